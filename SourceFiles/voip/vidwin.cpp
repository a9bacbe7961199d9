#include "voip/vidwin.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QHash>
#include <QLabel>
#include <QMutex>
#include <QPainter>

namespace Voip {
namespace {

// The size the window asks for before the first picture arrives.
constexpr int kVideoWidth = 640;
constexpr int kVideoHeight = 480;

// Surfaces live on the GUI thread; pictures wait here for it, newest only.
QMutex FramesMutex;
QHash<quintptr, QImage> PendingFrames;
QHash<quintptr, VidWin*> Surfaces;
quintptr LastSurface = 0;

void showPendingFrame(quintptr surface) {
	QImage frame;
	{
		QMutexLocker lock(&FramesMutex);
		frame = PendingFrames.take(surface);
	}
	if (const auto window = Surfaces.value(surface)) {
		window->setFrame(frame);
	}
}

} // namespace

void deliverVideoFrame(quintptr surface, const QImage &frame) {
	const auto app = QCoreApplication::instance();
	if (!surface || frame.isNull() || !app) {
		return;
	}
	auto post = false;
	{
		QMutexLocker lock(&FramesMutex);
		post = !PendingFrames.contains(surface);
		PendingFrames.insert(surface, frame);
	}
	if (post) {
		QMetaObject::invokeMethod(app, [=] { showPendingFrame(surface); }, Qt::QueuedConnection);
	}
}

VidWin::VidWin(QWidget *parent, Qt::WindowFlags flags)
: QWidget(parent, flags)
, _surface(++LastSurface) {
	setAttribute(Qt::WA_OpaquePaintEvent);
	setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
	Surfaces.insert(_surface, this);
}

VidWin::~VidWin() {
	Surfaces.remove(_surface);
	QMutexLocker lock(&FramesMutex);
	PendingFrames.remove(_surface);
}

void VidWin::addToLayout(QBoxLayout *layout) {
	layout->addWidget(this, 1);
	show();
	activateWindow();
}

void VidWin::setFrame(const QImage &frame) {
	_frame = frame;
	update();
}

QSize VidWin::sizeHint() const {
	return QSize(kVideoWidth, kVideoHeight);
}

void VidWin::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	p.fillRect(rect(), Qt::black);
	if (_frame.isNull()) {
		return;
	}
	// The whole picture, as large as fits, centred.
	const auto size = _frame.size().scaled(this->size(), Qt::KeepAspectRatio);
	const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
	p.setRenderHint(QPainter::SmoothPixmapTransform);
	p.drawImage(target, _frame);
}

VideoWidget::VideoWidget(QWidget *parent, Qt::WindowFlags flags)
: QWidget(parent, flags)
, _videoLayout(new QVBoxLayout(this)) {
	setLayout(_videoLayout);
	// Shown the first time at the picture's size, so that the window manager places it whole.
	const auto margins = _videoLayout->contentsMargins();
	resize(kVideoWidth + margins.left() + margins.right(), kVideoHeight + margins.top() + margins.bottom());
	_soundNotice = new QLabel(this);
	_soundNotice->setWordWrap(true);
	_soundNotice->hide();
	_videoLayout->addWidget(_soundNotice);
}

void VideoWidget::setSoundNotice(const QString &text) {
	_soundNotice->setText(text);
	_soundNotice->setVisible(!text.isEmpty());
}

QString VideoWidget::soundNotice() const {
	return _soundNotice->isHidden() ? QString() : _soundNotice->text();
}

VideoWidget::~VideoWidget() {
	delete _vidWin;
}

VidWin *VideoWidget::newVideoWindow() {
	delete _vidWin;
	_vidWin = new VidWin();
	_vidWin->addToLayout(_videoLayout);
	// The first picture gets its room: the window grows to the video's size, never shrinks.
	_videoLayout->activate();
	resize(size().expandedTo(sizeHint()));
	return _vidWin;
}

void VideoWidget::closeEvent(QCloseEvent *e) {
	emit closed();
	QWidget::closeEvent(e);
}

} // namespace Voip
