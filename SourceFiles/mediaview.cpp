/*
 * Shows one photo over a whole screen, with paging, zoom, dragging, saving and copying. The three
 * ways to open it set the context first (history, message id, sender, rights) and then call
 * displayPhoto(), which resets the view, shows the window and rebuilds the texts and arrows.
 * Paging works on _listIndex, a place in the history's list of loaded photos; -1 means there is no
 * list, and then paging, preloading and the count are off. Messages are looked up by peer name and
 * id at each use rather than held as pointers, so one that has gone is simply not found.
 */
#include "mediaview.h"

#include "app.h"
#include "history.h"
#include "history/history_item.h"
#include "history/history_media.h"
#include "history/history_photo.h"
#include "mainwidget.h"
#include "structs.h"
#include "window.h"

#include "core/logs.h"
#include "core/settings.h"
#include "core/types.h"
#include "lang/lang.h"
#include "style/style.h"
#include "xmpp/xmpppeer.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTouchEvent>
#include <QWheelEvent>

#include <cmath>

namespace {

constexpr int kControlSize = 48;
// In pixels; a shorter sideways touch does not change the photo.
constexpr int kSwipeDistance = 80;
constexpr int kNoticeMs = 2500;

void logViewer(const QString &text) {
	qDebug().noquote() << QStringLiteral("MediaView: ") + text;
}

PhotoData *photoOfItem(HistoryItem *item) {
	// The type is checked before the cast, since a static_cast to HistoryPhoto is valid for photo
	// media alone. A null item or an item without media gives null, so callers can pass a lookup's
	// result straight in.
	const auto media = item ? item->media(false) : nullptr;
	return (media && media->type() == MediaTypePhoto) ? static_cast<HistoryPhoto*>(media)->photo() : nullptr;
}

QString plainNotice(QString text) {
	// The notice is painted as plain text, where the [c] and [/c] marks would show up as letters.
	return text.remove(QStringLiteral("[c]")).remove(QStringLiteral("[/c]"));
}

} // namespace

MediaView::MediaView() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::Tool) {
	// Closing the window just hides it, so the same object can show the next photo. It has no
	// parent widget, so whoever creates it must also delete it.
	setAttribute(Qt::WA_DeleteOnClose, false);
	setAttribute(Qt::WA_AcceptTouchEvents);
	setWindowTitle(QStringLiteral("MediaView"));
	setMouseTracking(true);
	setFocusPolicy(Qt::StrongFocus);
	_noticeTimer.setSingleShot(true);
	connect(&_noticeTimer, &QTimer::timeout, this, [this] {
		_noticeText.clear();
		update();
	});
}

void MediaView::showPhotoWindow() {
	// The place is chosen just when the viewer opens. While it is visible, paging also comes
	// through here and must not move it to another screen.
	if (!isVisible()) {
		// The screen the main window is on, else the primary one.
		const auto window = App::mainWindow();
		// screenAt() gives null when the window's centre lies on no screen, for example when it is
		// dragged mostly off the edge; the primary screen is used then.
		auto screen = window ? QGuiApplication::screenAt(window->geometry().center()) : nullptr;
		if (!screen) {
			screen = QGuiApplication::primaryScreen();
		}
		setGeometry(screen ? screen->geometry() : QRect(0, 0, 800, 600));
		show();
	}
	raise();
	activateWindow();
	setFocus();
}

void MediaView::showPhoto(PhotoData *photo, HistoryItem *item) {
	logViewer(QStringLiteral("show photo by history item"));
	_history = item ? item->history() : nullptr;
	_peerName = (_history && _history->peer()) ? _history->peer()->name() : QString();
	_messageId = item ? item->id() : QString();
	_canForward = item && item->type() == HistoryItemMessage;
	_canDelete = item != nullptr;
	const auto from = item ? item->from() : nullptr;
	_senderText = from ? from->displayName() : QString();
	// Must run after _history and _messageId are set and before displayPhoto(), because the header
	// and the arrows are worked out from _listIndex.
	findCurrent();
	displayPhoto(photo);
	preloadData(0);
}

void MediaView::showPhoto(PhotoData *photo, Xmpp::Peer *peer) {
	logViewer(QStringLiteral("show photo by peer avatar"));
	_history = nullptr;
	_peerName.clear();
	_messageId.clear();
	// An avatar belongs to no message list: with no history and index -1 the header shows the
	// single photo text, the arrows stay hidden and moveToNext() returns at once.
	_listIndex = -1;
	_canForward = _canDelete = false;
	_senderText = peer ? peer->displayName() : QString();
	displayPhoto(photo);
}

void MediaView::showSingleMsgPhoto(PhotoData *photo) {
	logViewer(QStringLiteral("show single photo"));
	_history = nullptr;
	_peerName.clear();
	_messageId.clear();
	_listIndex = -1;
	_canForward = _canDelete = false;
	_senderText.clear();
	displayPhoto(photo);
}

void MediaView::hideViewer() {
	// The photo is let go, but the history and index stay until the next showPhoto() or
	// showSingleMsgPhoto() sets them again.
	_photo = nullptr;
	_noticeTimer.stop();
	_noticeText.clear();
	hide();
}

void MediaView::displayPhoto(PhotoData *photo) {
	_photo = photo;
	// Zoom and offset belong to one photo; kept over, they would show the next one enlarged or
	// pushed aside.
	_zoom = 0;
	_offset = QPoint();
	_dragging = false;
	if (_photo) {
		_photo->full->load(false, true);
	}
	showPhotoWindow();
	updateControls();
}

void MediaView::findCurrent() {
	// Stays -1 when the message is not among the loaded photos; the photo is still shown, but
	// without a count or paging.
	_listIndex = -1;
	if (!_history || _messageId.isEmpty()) {
		return;
	}
	for (auto i = 0, count = _history->overviewCount(OverviewPhotos); i != count; ++i) {
		if (_history->overviewIdAt(OverviewPhotos, i) == _messageId) {
			_listIndex = i;
			break;
		}
	}
}

HistoryItem *MediaView::currentItem() const {
	return (_peerName.isEmpty() || _messageId.isEmpty()) ? nullptr : App::itemById(_peerName, _messageId);
}

bool MediaView::moveToNext(int delta) {
	logViewer(QStringLiteral("move to next, delta:%1").arg(delta));
	// A delta of 0 has to be refused: the loop below adds it to i and would never end on an item
	// without a photo.
	if (!_history || _listIndex < 0 || !delta) {
		return false;
	}
	const auto count = _history->overviewCount(OverviewPhotos);
	// Items without a photo are passed over; nothing moves when no photo lies that way.
	for (auto i = _listIndex + delta; i >= 0 && i < count; i += delta) {
		const auto item = App::itemById(_peerName, _history->overviewIdAt(OverviewPhotos, i));
		const auto photo = photoOfItem(item);
		if (!photo) {
			continue;
		}
		// The index, id, rights and sender are all set before displayPhoto(), which builds the
		// header and arrows from the index. The item needs no null check here, since photoOfItem()
		// gives no photo for a null one.
		_listIndex = i;
		_messageId = item->id();
		_canForward = item->type() == HistoryItemMessage;
		_canDelete = true;
		const auto from = item->from();
		_senderText = from ? from->displayName() : QString();
		displayPhoto(photo);
		preloadData(delta);
		return true;
	}
	return false;
}

void MediaView::preloadData(int delta) {
	if (!_history || _listIndex < 0) {
		return;
	}
	// Loads ahead in the direction of travel. At index 10 a delta of 1 gives 11 to 14, and a delta
	// of -1 gives 9 to 6, swapped to 6 to 9 for the loop. A delta of 0, used on opening, gives 9
	// to 11 and skips 10 itself.
	auto first = _listIndex + (delta ? delta : -1);
	auto last = _listIndex + (delta ? 4 * delta : 1);
	if (first > last) {
		std::swap(first, last);
	}
	const auto count = _history->overviewCount(OverviewPhotos);
	for (auto i = qMax(first, 0); i <= last && i < count; ++i) {
		if (i == _listIndex) {
			continue;
		}
		if (const auto photo = photoOfItem(App::itemById(_peerName, _history->overviewIdAt(OverviewPhotos, i)))) {
			photo->full->load(false, true);
		}
	}
	// Drops the photo two steps behind, so that long paging does not keep every picture in memory
	// while one step back is still at hand. At index 10 with a delta of 1 that is 8, with -1 it is
	// 12.
	const auto forget = _listIndex - 2 * delta;
	if (delta && forget >= 0 && forget < count) {
		if (const auto photo = photoOfItem(App::itemById(_peerName, _history->overviewIdAt(OverviewPhotos, forget)))) {
			photo->forget();
		}
	}
}

void MediaView::updateHeader() {
	if (_history && _listIndex >= 0) {
		const auto loaded = _history->overviewCount(OverviewPhotos);
		// A stale total never puts the photo before the first place.
		const auto total = qMax(_history->overviewTotal(OverviewPhotos), loaded);
		// The loaded photos are counted as the last ones of the total. With 20 loaded of 50, index
		// 0 is number 0 + 30 + 1 = 31 and index 19 is number 50.
		const auto index = _listIndex + (total - loaded) + 1;
		_headerText = lng_mediaview_n_of_count(lt_n, QString::number(index), lt_count, QString::number(total));
	} else {
		_headerText = lang(lng_mediaview_single_photo);
	}
	// Only a loaded photo can be stepped back to.
	_prevVisible = _nextVisible = false;
	if (_history && _listIndex >= 0) {
		const auto count = _history->overviewCount(OverviewPhotos);
		for (auto i = _listIndex - 1; i >= 0 && !_prevVisible; --i) {
			_prevVisible = photoOfItem(App::itemById(_peerName, _history->overviewIdAt(OverviewPhotos, i))) != nullptr;
		}
		for (auto i = _listIndex + 1; i < count && !_nextVisible; ++i) {
			_nextVisible = photoOfItem(App::itemById(_peerName, _history->overviewIdAt(OverviewPhotos, i))) != nullptr;
		}
	}
}

void MediaView::updateDate() {
	_dateText.clear();
	// A date of 0 counts as unknown and leaves the line blank.
	if (!_photo || !_photo->date) {
		return;
	}
	const auto date = QDateTime::fromSecsSinceEpoch(qint64(_photo->date));
	const auto now = QDateTime::fromSecsSinceEpoch(serverUnixtime());
	const auto time = date.time().toString(cTimeFormat().isEmpty() ? QStringLiteral("hh:mm") : cTimeFormat());
	// Compares calendar days, not spans of 24 hours: a photo from 23:50 seen at 00:10 is already
	// yesterday's. Now is the server's time, so a wrong local clock does not shift the wording.
	if (date.date() == now.date()) {
		_dateText = lng_mediaview_today(lt_time, time);
	} else if (date.date().addDays(1) == now.date()) {
		_dateText = lng_mediaview_yesterday(lt_time, time);
	} else {
		_dateText = lng_mediaview_date_time(lt_date, date.date().toString(QStringLiteral("yyyy.MM.dd")), lt_time, time);
	}
}

void MediaView::updateControls() {
	updateHeader();
	updateDate();
	update();
}

QSize MediaView::photoSize() const {
	if (!_photo) {
		return QSize();
	}
	// The full picture's size when known, else the thumb's: a size of 0 scales nothing.
	for (const auto image : { &_photo->full, &_photo->medium, &_photo->thumb }) {
		if ((*image)->width() > 0 && (*image)->height() > 0) {
			return QSize((*image)->width(), (*image)->height());
		}
	}
	return QSize();
}

QRect MediaView::pictureRect() const {
	const auto size = photoSize();
	// With no known size there is no rectangle: paintEvent() draws no picture, and a click outside
	// the buttons counts as one beside the photo.
	if (size.isEmpty()) {
		return QRect();
	}
	auto fitted = size;
	// Shrinks to fit but never enlarges: 4000x3000 on a 1920x1080 screen becomes 1440x1080, while
	// 300x200 stays as it is.
	if (fitted.width() > width() || fitted.height() > height()) {
		fitted.scale(this->size(), Qt::KeepAspectRatio);
	}
	// Zoom steps are counted from the fitted size: 1 doubles it, 2 triples it, -1 halves it and -2
	// gives a third. The 1440x1080 picture at zoom 1 is 2880x2160 and starts at -480, -540 before
	// the offset is added.
	auto scale = 1.;
	if (_zoom > 0) {
		scale = _zoom + 1.;
	} else if (_zoom < 0) {
		scale = 1. / (1. - _zoom);
	}
	const QSize shown(qMax(1, qRound(fitted.width() * scale)), qMax(1, qRound(fitted.height() * scale)));
	return QRect(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2) + _offset, shown);
}

QRect MediaView::closeRect() const {
	return QRect(width() - kControlSize, 0, kControlSize, kControlSize);
}

QRect MediaView::prevRect() const {
	// The strips leave the corners free for the close and save buttons. At a height of 1080 they
	// run from 48 to 984, and the save button starts at 1032.
	return QRect(0, kControlSize, kControlSize * 2, height() - 3 * kControlSize);
}

QRect MediaView::nextRect() const {
	return QRect(width() - kControlSize * 2, kControlSize, kControlSize * 2, height() - 3 * kControlSize);
}

QRect MediaView::saveRect() const {
	return QRect(width() - kControlSize, height() - kControlSize, kControlSize, kControlSize);
}

void MediaView::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	// Source mode writes the colour with its alpha as it is instead of blending it over older
	// pixels. It must be switched back before the picture and texts are drawn, or their
	// see-through parts would replace the background too.
	p.setCompositionMode(QPainter::CompositionMode_Source);
	p.fillRect(e->rect(), QColor(0, 0, 0, 235));
	p.setCompositionMode(QPainter::CompositionMode_SourceOver);
	const auto rect = pictureRect();
	if (_photo && !rect.isEmpty()) {
		const auto &full = _photo->full;
		// The best picture that is ready: full, then medium, then the thumb. It is drawn into the
		// same rectangle, so the view does not jump when a better one arrives with the same
		// proportions.
		const auto &image = (full->isLoaded() && !full->isNull()) ? full
			: (_photo->medium->isLoaded() && !_photo->medium->isNull()) ? _photo->medium : _photo->thumb;
		if (!image->isNull()) {
			p.setRenderHint(QPainter::SmoothPixmapTransform);
			p.drawPixmap(rect, image->pixmap(rect.width(), rect.height()));
		}
	}
	p.setPen(QColor(255, 255, 255, 220));
	p.setFont(st::semiboldFont->qfont);
	const auto line = st::semiboldFont->height;
	const auto bottom = height() - kControlSize / 2;
	p.drawText(QRect(16, bottom - line * 2, width() / 2, line), Qt::AlignLeft | Qt::AlignVCenter, _senderText);
	p.setFont(st::normalFont->qfont);
	p.drawText(QRect(16, bottom - line, width() / 2, line), Qt::AlignLeft | Qt::AlignVCenter, _dateText);
	const auto header = QFontMetrics(st::semiboldFont->qfont).elidedText(_headerText, Qt::ElideMiddle, width() / 3);
	p.setFont(st::semiboldFont->qfont);
	p.drawText(QRect(0, 0, width(), kControlSize), Qt::AlignCenter, header);

	// Close cross, arrows and save mark, drawn as lines so that no picture is needed.
	QPen pen(QColor(255, 255, 255, 200), 2);
	p.setPen(pen);
	p.setRenderHint(QPainter::Antialiasing);
	const auto c = closeRect().center();
	p.drawLine(c + QPoint(-8, -8), c + QPoint(8, 8));
	p.drawLine(c + QPoint(-8, 8), c + QPoint(8, -8));
	if (_prevVisible) {
		const auto a = prevRect().center();
		p.drawPolyline(QPolygon({ a + QPoint(6, -12), a + QPoint(-6, 0), a + QPoint(6, 12) }));
	}
	if (_nextVisible) {
		const auto a = nextRect().center();
		p.drawPolyline(QPolygon({ a + QPoint(-6, -12), a + QPoint(6, 0), a + QPoint(-6, 12) }));
	}
	// The save mark shows under the same condition that mouseReleaseEvent() asks for; the two must
	// change together, or a mark could be seen that does nothing.
	if (_photo && _photo->full->isLoaded()) {
		const auto s = saveRect().center();
		p.drawLine(s + QPoint(0, -9), s + QPoint(0, 5));
		p.drawPolyline(QPolygon({ s + QPoint(-6, -1), s + QPoint(0, 5), s + QPoint(6, -1) }));
		p.drawLine(s + QPoint(-8, 9), s + QPoint(8, 9));
	}
	if (!_noticeText.isEmpty()) {
		const auto fm = QFontMetrics(st::normalFont->qfont);
		const auto w = fm.horizontalAdvance(_noticeText) + 40;
		const QRect notice((width() - w) / 2, (height() - line * 2) / 2, w, line * 2);
		p.setPen(Qt::NoPen);
		p.setBrush(QColor(0, 0, 0, 200));
		p.drawRoundedRect(notice, 6, 6);
		p.setPen(Qt::white);
		p.setFont(st::normalFont->qfont);
		p.drawText(notice, Qt::AlignCenter, _noticeText);
	}
}

void MediaView::keyPressEvent(QKeyEvent *e) {
	const auto ctrl = e->modifiers().testFlag(Qt::ControlModifier);
	if (e->key() == Qt::Key_Escape) {
		// The main window closes the viewer when there is one; hideViewer() is called directly
		// just when there is no window to ask.
		if (const auto window = App::mainWindow()) {
			window->hideMediaViewer();
		} else {
			hideViewer();
		}
	} else if (e->matches(QKeySequence::Save) || e->matches(QKeySequence::SaveAs)) {
		onSaveAs();
	} else if (e->matches(QKeySequence::Copy) || (ctrl && e->key() == Qt::Key_C)) {
		onCopy();
	} else if (e->key() == Qt::Key_Left) {
		moveToNext(-1);
	} else if (e->key() == Qt::Key_Right) {
		moveToNext(1);
	} else if (ctrl && (e->key() == Qt::Key_Plus || e->key() == Qt::Key_Equal)) {
		zoomIn();
	} else if (ctrl && e->key() == Qt::Key_Minus) {
		zoomOut();
	} else if (ctrl && e->key() == Qt::Key_0) {
		zoomReset();
	}
}

void MediaView::zoomIn() {
	_zoom = qMin(_zoom + 1, kMaxZoom);
	update();
}

void MediaView::zoomOut() {
	_zoom = qMax(_zoom - 1, kMinZoom);
	update();
}

void MediaView::zoomReset() {
	_zoom = 0;
	// Zooming in or out keeps the offset; just the reset brings the picture back to the centre.
	_offset = QPoint();
	update();
}

void MediaView::mousePressEvent(QMouseEvent *e) {
	_pressPos = e->pos();
	// The offset at the press is kept because each move is measured from the press point, not from
	// the move before, so no error adds up.
	_pressOffset = _offset;
	_dragging = false;
}

void MediaView::mouseMoveEvent(QMouseEvent *e) {
	if (!(e->buttons() & Qt::LeftButton)) {
		return;
	}
	// Only a picture larger than the screen can be dragged around.
	const auto rect = pictureRect();
	if (rect.width() > width() || rect.height() > height()) {
		// Small shakes of the hand during a click stay below the drag distance. Once passed,
		// dragging holds until release, even if the pointer comes back near its start.
		_dragging = _dragging || (e->pos() - _pressPos).manhattanLength() > QApplication::startDragDistance();
		if (_dragging) {
			_offset = _pressOffset + (e->pos() - _pressPos);
			update();
		}
	}
}

void MediaView::mouseReleaseEvent(QMouseEvent *e) {
	// The end of a drag is not a click; without this return, letting go over a button or beside
	// the photo would trigger it.
	if (_dragging || e->button() != Qt::LeftButton) {
		_dragging = false;
		return;
	}
	const auto pos = e->pos();
	if (closeRect().contains(pos)) {
		if (const auto window = App::mainWindow()) {
			window->hideMediaViewer();
		} else {
			hideViewer();
		}
	} else if (_photo && _photo->full->isLoaded() && saveRect().contains(pos)) {
		onDownload();
	} else if (_prevVisible && prevRect().contains(pos)) {
		moveToNext(-1);
	} else if (_nextVisible && nextRect().contains(pos)) {
		moveToNext(1);
	} else if (!pictureRect().contains(pos)) {
		if (const auto window = App::mainWindow()) {
			window->hideMediaViewer();
		} else {
			hideViewer();
		}
	}
}

void MediaView::wheelEvent(QWheelEvent *e) {
	// One notch of a usual wheel is 120. Smaller turns give 0 and are ignored; a bigger one still
	// moves a single photo or zoom step, since just the sign is used.
	const auto steps = e->angleDelta().y() / 120;
	if (!steps) {
		return;
	}
	if (e->modifiers().testFlag(Qt::ControlModifier)) {
		steps > 0 ? zoomIn() : zoomOut();
	} else {
		moveToNext(steps > 0 ? -1 : 1);
	}
}

bool MediaView::event(QEvent *e) {
	switch (e->type()) {
	case QEvent::TouchBegin: {
		const auto touch = static_cast<QTouchEvent*>(e);
		if (!touch->touchPoints().isEmpty()) {
			_touchStart = touch->touchPoints().front().pos().toPoint();
		}
		// Qt sends the later events of a touch just to a widget that accepted its begin, so
		// without this the swipe's end would not arrive.
		e->accept();
		return true;
	}
	case QEvent::TouchUpdate:
		e->accept();
		return true;
	case QEvent::TouchEnd: {
		const auto touch = static_cast<QTouchEvent*>(e);
		if (!touch->touchPoints().isEmpty()) {
			const auto dx = touch->touchPoints().front().pos().toPoint().x() - _touchStart.x();
			if (std::abs(dx) >= kSwipeDistance) {
				// The photos follow the finger: from x 500 to 400 dx is -100, which goes to the
				// next one; to the right goes back. From 500 to 430 is below the distance and does
				// nothing.
				moveToNext(dx < 0 ? 1 : -1);
			}
		}
		e->accept();
		return true;
	}
	default:
		return QWidget::event(e);
	}
}

void MediaView::contextMenuEvent(QContextMenuEvent *e) {
	Q_UNUSED(e);
}

QImage MediaView::fullImage() const {
	// Null unless the full picture is loaded, so a medium picture or thumb on the screen is never
	// saved or copied in its place.
	if (!_photo || !_photo->full->isLoaded() || _photo->full->isNull()) {
		return QImage();
	}
	return _photo->full->pixmap().toImage();
}

bool MediaView::saveTo(const QString &path) {
	const auto image = fullImage();
	if (path.isEmpty() || image.isNull()) {
		return false;
	}
	const auto folder = QFileInfo(path).absoluteDir();
	// A missing folder is created with its parents; if that fails, nothing is written and the
	// caller gets false.
	if (!folder.exists() && !QDir().mkpath(folder.absolutePath())) {
		return false;
	}
	// The format is given outright, so the name does not decide it: a file called photo.png still
	// holds a JPEG.
	return image.save(path, "JPG");
}

void MediaView::showNotice(const QString &text) {
	_noticeText = text;
	// Starting a running timer restarts it, so a second notice gets its full time instead of being
	// cut off by the first one's end.
	_noticeTimer.start(kNoticeMs);
	update();
}

void MediaView::onDownload() {
	if (fullImage().isNull()) {
		return;
	}
	const auto path = chooseSaveFileName(lang(lng_save_photo), QStringLiteral("JPEG Image (*.jpg);;All files (*)"),
		QStringLiteral("photo"), QStringLiteral(".jpg"), false);
	if (path.isEmpty()) {
		return;
	}
	// Tells of success as well as failure, unlike onSaveAs(), which speaks up just when saving
	// fails. An empty path above means no file was chosen, and no notice appears.
	showNotice(saveTo(path) ? plainNotice(lang(lng_mediaview_saved)) : lang(lng_download_path_failed));
}

void MediaView::onSaveAs() {
	if (fullImage().isNull()) {
		return;
	}
	const auto path = chooseSaveFileName(lang(lng_save_photo), QStringLiteral("JPEG Image (*.jpg);;All files (*)"),
		QStringLiteral("photo"), QStringLiteral(".jpg"), true);
	if (!path.isEmpty() && !saveTo(path)) {
		showNotice(lang(lng_download_path_failed));
	}
}

void MediaView::onCopy() {
	const auto image = fullImage();
	if (!image.isNull()) {
		QGuiApplication::clipboard()->setImage(image);
	}
}

void MediaView::onForward() {
	const auto item = currentItem();
	const auto main = App::mainWidget();
	if (!item || !_canForward || !main) {
		return;
	}
	// The item is used before the viewer is hidden, and the id handed to App is what names the
	// message for the forward box opened last.
	App::setContextMenuItemId(item->id());
	if (const auto window = App::mainWindow()) {
		window->hideMediaViewer();
	}
	main->showForwardBox(0);
}

void MediaView::onDelete() {
	const auto item = currentItem();
	const auto main = App::mainWidget();
	// Read through the item, so it stays null when the message is no longer found; the check below
	// then stops before anything is hidden.
	const auto peer = item ? item->history()->peer() : nullptr;
	if (!item || !_canDelete || !main || !peer) {
		return;
	}
	if (const auto window = App::mainWindow()) {
		window->hideMediaViewer();
	}
	main->deleteMessages(peer, { _messageId });
}

void MediaView::onToMessage() {
	const auto main = App::mainWidget();
	if (!currentItem() || !main) {
		return;
	}
	// Copied before hiding, so the jump to the message does not depend on what hiding does to the
	// viewer's fields.
	const auto peer = _peerName;
	const auto id = _messageId;
	if (const auto window = App::mainWindow()) {
		window->hideMediaViewer();
	}
	main->showPeerHistory(peer, id, false);
}
