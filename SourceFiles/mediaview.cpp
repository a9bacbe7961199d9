#include "mediaview.h"

#include "structs.h"

#include "core/settings.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

MediaView::MediaView() : QWidget(nullptr, Qt::Window) {
	setAttribute(Qt::WA_DeleteOnClose, false);
	setWindowTitle(QStringLiteral("MediaView"));
}

void MediaView::showPhotoWindow(PhotoData *photo) {
	_photo = photo;
	if (!isVisible()) {
		const auto screen = QGuiApplication::primaryScreen();
		setGeometry(screen ? screen->availableGeometry() : QRect(0, 0, 800, 600));
		show();
	}
	updateControls();
}

void MediaView::showPhoto(PhotoData *photo, HistoryItem *item) {
	Q_UNUSED(item);
	showPhotoWindow(photo);
}

void MediaView::showPhoto(PhotoData *photo, Xmpp::Peer *peer) {
	Q_UNUSED(peer);
	showPhotoWindow(photo);
}

void MediaView::showSingleMsgPhoto(PhotoData *photo) {
	showPhotoWindow(photo);
}

void MediaView::hideViewer() {
	_photo = nullptr;
	hide();
}

void MediaView::updateControls() {
	update();
}

void MediaView::paintEvent(QPaintEvent *e) {
	Q_UNUSED(e);
	QPainter p(this);
	p.fillRect(rect(), QColor(0, 0, 0, 235));
	if (!_photo) {
		return;
	}
	const auto &full = _photo->full;
	full->load(false, true);
	const auto &image = (full->isLoaded() && !full->isNull()) ? full : _photo->thumb;
	const auto w = image->width();
	const auto h = image->height();
	if (w <= 0 || h <= 0) {
		return;
	}
	QSize size(w, h);
	size.scale(this->size().boundedTo(QSize(w, h)), Qt::KeepAspectRatio);
	const auto &pixmap = image->pixmap(size.width(), size.height());
	p.drawPixmap((width() - size.width()) / 2, (height() - size.height()) / 2, pixmap);
}

void MediaView::keyPressEvent(QKeyEvent *e) {
	if (e->key() == Qt::Key_Escape) {
		hideViewer();
	}
}

void MediaView::mousePressEvent(QMouseEvent *e) {
	Q_UNUSED(e);
	hideViewer();
}
