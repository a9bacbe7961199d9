#include "voip/vidwin.h"

#include <QBoxLayout>
#include <QCloseEvent>

namespace Voip {
namespace {

// The size the window asks for before the first picture arrives.
constexpr int kVideoWidth = 640;
constexpr int kVideoHeight = 480;

} // namespace

VidWin::VidWin(QWidget *parent, Qt::WindowFlags flags) : QWidget(parent, flags) {
	setAttribute(Qt::WA_NativeWindow);
	setAttribute(Qt::WA_UpdatesDisabled);
	setAttribute(Qt::WA_PaintOnScreen);
	setAttribute(Qt::WA_NoSystemBackground);
	setUpdatesEnabled(false);
	setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void VidWin::addToLayout(QBoxLayout *layout) {
	layout->addWidget(this, 1);
	show();
	activateWindow();
}

quintptr VidWin::nativeWindow() {
	return quintptr(winId());
}

QSize VidWin::sizeHint() const {
	return QSize(kVideoWidth, kVideoHeight);
}

QPaintEngine *VidWin::paintEngine() const {
	return nullptr;
}

void VidWin::paintEvent(QPaintEvent *e) {
}

VideoWidget::VideoWidget(QWidget *parent, Qt::WindowFlags flags)
: QWidget(parent, flags)
, _videoLayout(new QVBoxLayout(this)) {
	setLayout(_videoLayout);
}

VideoWidget::~VideoWidget() {
	delete _vidWin;
}

VidWin *VideoWidget::newVideoWindow() {
	delete _vidWin;
	_vidWin = new VidWin();
	_vidWin->addToLayout(_videoLayout);
	return _vidWin;
}

void VideoWidget::closeEvent(QCloseEvent *e) {
	emit closed();
	QWidget::closeEvent(e);
}

} // namespace Voip
