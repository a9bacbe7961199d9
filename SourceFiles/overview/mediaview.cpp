#include "overview/mediaview.h"

#include "model/appregistry.h"
#include "model/history.h"
#include "model/history/history_item.h"
#include "model/history/history_media.h"
#include "model/history/history_photo.h"
#include "model/shellhost.h"
#include "model/structs.h"

#include "boxes/confirmbox.h"
#include "core/logs.h"
#include "chatscreen/dropdown/dropdown.h"
#include "gui/iconbutton.h"
#include "gui/popupmenu.h"
#include "core/settings.h"
#include "core/types.h"
#include "lang/lang.h"
#include "style/style.h"
#include "xmpp/xmpppeer.h"
#include "xmpp/xmpppeers.h"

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
constexpr int kSwipeDistance = 80;
// Frames of the fades.
constexpr int kTickMs = 16;

void logViewer(const QString &text) {
	qDebug().noquote() << QStringLiteral("MediaView: ") + text;
}

PhotoData *photoOfItem(HistoryItem *item) {
	const auto media = item ? item->media(false) : nullptr;
	return (media && media->type() == MediaTypePhoto) ? static_cast<HistoryPhoto*>(media)->photo() : nullptr;
}

QString plainNotice(QString text) {
	return text.remove(QStringLiteral("[c]")).remove(QStringLiteral("[/c]"));
}

} // namespace

MediaView::MediaView() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::Tool) {
	setAttribute(Qt::WA_DeleteOnClose, false);
	setAttribute(Qt::WA_AcceptTouchEvents);
	setWindowTitle(QStringLiteral("MediaView"));
	setMouseTracking(true);
	setFocusPolicy(Qt::StrongFocus);
	_controlsHideTimer.setSingleShot(true);
	connect(&_controlsHideTimer, &QTimer::timeout, this, [this] { onHideControls(); });
	connect(&_tickTimer, &QTimer::timeout, this, &MediaView::tick);

	// The actions behind the "more" mark: the same five the context menu lists.
	_dropdown = new Dropdown(this, st::mvDropdown);
	const auto button = [&](LangKey text, const char *slot) {
		const auto result = _dropdown->addButton(new IconedButton(this, st::mvButton, lang(text)));
		connect(result, SIGNAL(clicked()), this, slot);
		_menuButtons.append(result);
		return result;
	};
	_toMessageButton = button(lng_context_to_msg, SLOT(onToMessage()));
	_saveAsButton = button(lng_mediaview_save_as, SLOT(onSaveAs()));
	_copyButton = button(lng_mediaview_copy, SLOT(onCopy()));
	_forwardButton = button(lng_mediaview_forward, SLOT(onForward()));
	_deleteButton = button(lng_mediaview_delete, SLOT(onDelete()));
	connect(_dropdown, &Dropdown::hiding, this, &MediaView::onDropdownHiding);
	_dropdown->hideNow();
}

PopupMenu *MediaView::contextMenu() const {
	return static_cast<PopupMenu*>(_menu.data());
}

MediaView::~MediaView() {
	if (_menu) {
		delete _menu.data();
	}
}

void MediaView::closeViewer() {
	if (!shellHost().hideWindowViewer(this)) {
		hideViewer();
	}
}

void MediaView::showPhotoWindow() {
	if (!isVisible()) {
		// The screen the main window is on, else the primary one.
		auto screen = shellHost().mainWindowScreen();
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
	findCurrent();
	displayPhoto(photo);
	preloadData(0);
}

void MediaView::showPhoto(PhotoData *photo, Xmpp::Peer *peer) {
	logViewer(QStringLiteral("show photo by peer avatar"));
	_history = nullptr;
	_peerName.clear();
	_messageId.clear();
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
	_photo = nullptr;
	_noticeText.clear();
	_controlsHideTimer.stop();
	_tickTimer.stop();
	_fades.clear();
	_hovered = Area::None;
	_dropdown->hideNow();
	if (_menu) {
		_menu->deleteLater();
		_menu = nullptr;
	}
	hide();
}

// Controls and notice fades.

double MediaView::controlsOpacity() const {
	return _controlsNow;
}

double MediaView::noticeOpacity() const {
	if (_noticeText.isEmpty()) {
		return 0.;
	}
	const auto showing = double(st::medviewSaveMsgShowing);
	const auto shown = double(st::medviewSaveMsgShown);
	const auto hiding = double(st::medviewSaveMsgHiding);
	const auto t = double(QDateTime::currentMSecsSinceEpoch() - _noticeStart);
	if (t < showing) {
		return t / showing;
	} else if (t < showing + shown) {
		return 1.;
	}
	return qMax(0., 1. - (t - showing - shown) / hiding);
}

bool MediaView::animating() const {
	return _controlsState == Controls::Showing || _controlsState == Controls::Hiding || !_noticeText.isEmpty()
		|| !_fades.isEmpty();
}

void MediaView::updateAnimating() {
	if (animating() && isVisible()) {
		if (!_tickTimer.isActive()) {
			_tickTimer.start(kTickMs);
		}
	} else {
		_tickTimer.stop();
	}
}

void MediaView::startControlsFade(Controls state) {
	_controlsState = state;
	_controlsFrom = _controlsNow;
	_controlsTo = (state == Controls::Showing) ? 1. : 0.;
	_controlsStart = QDateTime::currentMSecsSinceEpoch();
	updateAnimating();
}

void MediaView::activateControls() {
	// The wait does not run out while the drop-down is open: it closes first.
	if (!_dropdown->isHidden() && !_dropdown->isHiding()) {
		_controlsHideTimer.stop();
	} else {
		_controlsHideTimer.start(int(st::mvWaitHide));
	}
	if (_controlsState == Controls::Hiding || _controlsState == Controls::Hidden) {
		startControlsFade(Controls::Showing);
		setCursor(Qt::ArrowCursor);
	}
}

void MediaView::onHideControls(bool force) {
	if (!force && !_dropdown->isHidden() && !_dropdown->isHiding()) {
		_hideWhenDropdownCloses = true;
		return;
	}
	if (_controlsState == Controls::Hidden || _controlsState == Controls::Hiding) {
		return;
	}
	startControlsFade(Controls::Hiding);
}

void MediaView::tick() {
	const auto now = QDateTime::currentMSecsSinceEpoch();
	if (_controlsState == Controls::Showing || _controlsState == Controls::Hiding) {
		const auto duration = double((_controlsState == Controls::Hiding) ? st::mvHideDuration : st::mvShowDuration);
		const auto dt = (now - _controlsStart) / duration;
		if (dt >= 1.) {
			_controlsNow = _controlsTo;
			_controlsState = (_controlsState == Controls::Hiding) ? Controls::Hidden : Controls::Shown;
			setCursor((_controlsState == Controls::Hidden) ? Qt::BlankCursor
				: (_hovered != Area::None) ? Qt::PointingHandCursor : Qt::ArrowCursor);
		} else {
			_controlsNow = _controlsFrom + (_controlsTo - _controlsFrom) * dt;
		}
	}
	if (!_noticeText.isEmpty() && noticeOpacity() <= 0.) {
		_noticeText.clear();
	}
	for (auto i = _fades.begin(); i != _fades.end();) {
		if (now - i->start >= qint64(st::mvFadeDuration)) {
			i = _fades.erase(i);
		} else {
			++i;
		}
	}
	update();
	updateAnimating();
}

// The drop-down and the context menu.

void MediaView::updateDropdown() {
	const auto item = currentItem();
	_toMessageButton->setVisible(item && item->type() == HistoryItemMessage);
	_saveAsButton->setVisible(true);
	_copyButton->setVisible(!fullImage().isNull());
	_forwardButton->setVisible(_canForward);
	_deleteButton->setVisible(_canDelete);
	_dropdown->relayoutButtons();
	// Above the "more" mark rather than over it: hovering the mark opens the panel, and an item
	// that came up under the pointer would take the click meant for the mark.
	_dropdown->move(width() - _dropdown->width(), moreRect().top() - _dropdown->height());
}

void MediaView::onDropdown() {
	updateDropdown();
	_dropdown->raise();
	_dropdown->showStart();
	_dropdown->setFocus();
	_controlsHideTimer.stop();
}

void MediaView::onDropdownHiding() {
	setFocus();
	// The wait ran out while the drop-down was open: hide now.
	if (_hideWhenDropdownCloses) {
		_hideWhenDropdownCloses = false;
		onHideControls(true);
	} else {
		_controlsHideTimer.start(int(st::mvWaitHide));
	}
}

void MediaView::onMenuDestroy(QObject *obj) {
	if (obj == _menu.data()) {
		_menu = nullptr;
	}
	// The click that closed the menu must not act on the viewer too.
	_acceptMouse = false;
	QTimer::singleShot(0, this, &MediaView::receiveMouse);
}

void MediaView::receiveMouse() {
	_acceptMouse = true;
}

void MediaView::displayPhoto(PhotoData *photo) {
	_photo = photo;
	_zoom = 0;
	_offset = QPoint();
	_dragging = false;
	if (_photo) {
		_photo->full->load(false, true);
	}
	showPhotoWindow();
	activateControls();
	updateControls();
}

void MediaView::findCurrent() {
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
	if (!_photo || !_photo->date) {
		return;
	}
	// Photos carry their message's time, in milliseconds.
	const auto date = QDateTime::fromMSecsSinceEpoch(qint64(_photo->date));
	const auto now = QDateTime::fromSecsSinceEpoch(serverUnixtime());
	const auto time = date.time().toString(cTimeFormat().isEmpty() ? QStringLiteral("hh:mm") : cTimeFormat());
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
	if (size.isEmpty()) {
		return QRect();
	}
	auto fitted = size;
	if (fitted.width() > width() || fitted.height() > height()) {
		fitted.scale(this->size(), Qt::KeepAspectRatio);
	}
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
	return QRect(0, kControlSize, kControlSize * 2, height() - 3 * kControlSize);
}

QRect MediaView::nextRect() const {
	return QRect(width() - kControlSize * 2, kControlSize, kControlSize * 2, height() - 3 * kControlSize);
}

QRect MediaView::saveRect() const {
	return QRect(width() - 2 * kControlSize, height() - kControlSize, kControlSize, kControlSize);
}

QRect MediaView::moreRect() const {
	return QRect(width() - kControlSize, height() - kControlSize, kControlSize, kControlSize);
}

void MediaView::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	p.setCompositionMode(QPainter::CompositionMode_Source);
	p.fillRect(e->rect(), QColor(0, 0, 0, 235));
	p.setCompositionMode(QPainter::CompositionMode_SourceOver);
	const auto rect = pictureRect();
	if (_photo && !rect.isEmpty()) {
		const auto &full = _photo->full;
		const auto &image = (full->isLoaded() && !full->isNull()) ? full
			: (_photo->medium->isLoaded() && !_photo->medium->isNull()) ? _photo->medium : _photo->thumb;
		if (!image->isNull()) {
			p.setRenderHint(QPainter::SmoothPixmapTransform);
			p.drawPixmap(rect, image->pixmap(rect.width(), rect.height()));
		}
	}
	p.setOpacity(_controlsNow);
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

	paintControls(p);
	p.setOpacity(1.);
	if (const auto fade = noticeOpacity(); fade > 0.) {
		p.setOpacity(fade);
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

void MediaView::paintControls(QPainter &p) {
	// Close cross, arrows, save and "more" marks, drawn as lines so that no picture is needed;
	// each lit by the pointer's hover.
	const auto rest = double(st::mvIconOpacity);
	const auto lit = double(st::mvIconOverOpacity);
	const auto opacityOf = [&](Area area) { return _controlsNow * (rest + (lit - rest) * hoverLevel(area)); };
	p.setPen(QPen(Qt::white, 2));
	p.setRenderHint(QPainter::Antialiasing);
	p.setOpacity(opacityOf(Area::Close));
	const auto c = closeRect().center();
	p.drawLine(c + QPoint(-8, -8), c + QPoint(8, 8));
	p.drawLine(c + QPoint(-8, 8), c + QPoint(8, -8));
	if (_prevVisible) {
		p.setOpacity(opacityOf(Area::Prev));
		const auto a = prevRect().center();
		p.drawPolyline(QPolygon({ a + QPoint(6, -12), a + QPoint(-6, 0), a + QPoint(6, 12) }));
	}
	if (_nextVisible) {
		p.setOpacity(opacityOf(Area::Next));
		const auto a = nextRect().center();
		p.drawPolyline(QPolygon({ a + QPoint(-6, -12), a + QPoint(6, 0), a + QPoint(-6, 12) }));
	}
	if (_photo && _photo->full->isLoaded()) {
		p.setOpacity(opacityOf(Area::Save));
		const auto s = saveRect().center();
		p.drawLine(s + QPoint(0, -9), s + QPoint(0, 5));
		p.drawPolyline(QPolygon({ s + QPoint(-6, -1), s + QPoint(0, 5), s + QPoint(6, -1) }));
		p.drawLine(s + QPoint(-8, 9), s + QPoint(8, 9));
	}
	p.setOpacity(opacityOf(Area::More));
	const auto m = moreRect().center();
	p.setPen(Qt::NoPen);
	p.setBrush(Qt::white);
	for (const auto dx : { -7, 0, 7 }) {
		p.drawEllipse(m + QPoint(dx, 0), 2, 2);
	}
}

MediaView::Area MediaView::areaAt(const QPoint &pos) const {
	if (closeRect().contains(pos)) {
		return Area::Close;
	} else if (moreRect().contains(pos)) {
		return Area::More;
	} else if (_photo && _photo->full->isLoaded() && saveRect().contains(pos)) {
		return Area::Save;
	} else if (_prevVisible && prevRect().contains(pos)) {
		return Area::Prev;
	} else if (_nextVisible && nextRect().contains(pos)) {
		return Area::Next;
	}
	return Area::None;
}

double MediaView::hoverLevel(Area area) const {
	const auto i = _fades.constFind(area);
	if (i == _fades.cend()) {
		return (area != Area::None && area == _hovered) ? 1. : 0.;
	}
	const auto dt = (QDateTime::currentMSecsSinceEpoch() - i->start) / double(st::mvFadeDuration);
	return (dt >= 1.) ? i->to : (i->from + (i->to - i->from) * dt);
}

void MediaView::setHoveredArea(Area area) {
	if (area == _hovered) {
		return;
	}
	const auto now = QDateTime::currentMSecsSinceEpoch();
	for (const auto changed : { _hovered, area }) {
		if (changed != Area::None) {
			const auto from = hoverLevel(changed);
			_fades.insert(changed, Fade{ from, (changed == area) ? 1. : 0., now });
		}
	}
	_hovered = area;
	setCursor((area != Area::None) ? Qt::PointingHandCursor : Qt::ArrowCursor);
	updateAnimating();
}

void MediaView::keyPressEvent(QKeyEvent *e) {
	const auto ctrl = e->modifiers().testFlag(Qt::ControlModifier);
	if (e->key() == Qt::Key_Escape) {
		closeViewer();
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
	_offset = QPoint();
	update();
}

void MediaView::mousePressEvent(QMouseEvent *e) {
	activateControls();
	if (_menu || !_acceptMouse) {
		return;
	}
	_pressPos = e->pos();
	_pressOffset = _offset;
	_dragging = false;
}

void MediaView::mouseMoveEvent(QMouseEvent *e) {
	// Only a real move: a repaint under a still pointer sends moves too.
	if (e->pos() != _lastMousePos) {
		_lastMousePos = e->pos();
		activateControls();
		setHoveredArea(areaAt(e->pos()));
		if (moreRect().contains(e->pos()) && _dropdown->isHidden() && !_menu) {
			QTimer::singleShot(0, this, &MediaView::onDropdown);
		}
	}
	if (!(e->buttons() & Qt::LeftButton)) {
		return;
	}
	// Only a picture larger than the screen can be dragged around.
	const auto rect = pictureRect();
	if (rect.width() > width() || rect.height() > height()) {
		_dragging = _dragging || (e->pos() - _pressPos).manhattanLength() > QApplication::startDragDistance();
		if (_dragging) {
			_offset = _pressOffset + (e->pos() - _pressPos);
			update();
		}
	}
}

void MediaView::mouseReleaseEvent(QMouseEvent *e) {
	activateControls();
	if (_menu || !_acceptMouse) {
		return;
	}
	if (_dragging || e->button() != Qt::LeftButton) {
		_dragging = false;
		return;
	}
	const auto pos = e->pos();
	if (closeRect().contains(pos)) {
		closeViewer();
	} else if (_photo && _photo->full->isLoaded() && saveRect().contains(pos)) {
		onDownload();
	} else if (moreRect().contains(pos)) {
		QTimer::singleShot(0, this, &MediaView::onDropdown);
	} else if (_prevVisible && prevRect().contains(pos)) {
		moveToNext(-1);
	} else if (_nextVisible && nextRect().contains(pos)) {
		moveToNext(1);
	} else if (!pictureRect().contains(pos)) {
		closeViewer();
	}
}

void MediaView::wheelEvent(QWheelEvent *e) {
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
	case QEvent::Leave:
		setHoveredArea(Area::None);
		return QWidget::event(e);
	case QEvent::TouchBegin: {
		const auto touch = static_cast<QTouchEvent*>(e);
		if (!touch->touchPoints().isEmpty()) {
			_touchStart = touch->touchPoints().front().pos().toPoint();
		}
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
	if (e->reason() == QContextMenuEvent::Mouse && !pictureRect().contains(e->pos())) {
		return;
	}
	if (_menu) {
		_menu->deleteLater();
		_menu = nullptr;
	}
	const auto menu = new PopupMenu(st::mvPopupMenu);
	updateDropdown();
	// The visible actions of the drop-down, each running its button's slot.
	for (const auto button : qAsConst(_menuButtons)) {
		if (!button->isHidden()) {
			menu->addAction(button->getText(), button, SIGNAL(clicked()))->setEnabled(true);
		}
	}
	connect(menu, &QObject::destroyed, this, &MediaView::onMenuDestroy);
	_menu = menu;
	menu->setSelfDeleting(true);
	menu->popup(e->globalPos());
	e->accept();
}

QImage MediaView::fullImage() const {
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
	if (!folder.exists() && !QDir().mkpath(folder.absolutePath())) {
		return false;
	}
	return image.save(path, "JPG");
}

void MediaView::showNotice(const QString &text) {
	_noticeText = text;
	_noticeStart = QDateTime::currentMSecsSinceEpoch();
	update();
	updateAnimating();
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
	auto &host = shellHost();
	if (!item || !_canForward || !host.hasMainWidget()) {
		return;
	}
	App::setContextMenuItemId(item->id());
	host.hideMediaViewer();
	host.showForwardBox(nullptr, 0);
}

void MediaView::onDelete() {
	const auto item = currentItem();
	const auto main = shellHost().mainWidgetObject();
	const auto peer = item ? item->history()->peer() : nullptr;
	if (!item || !_canDelete || !main || !peer) {
		return;
	}
	// The viewer deletes nothing itself: the user confirms first, over the main window.
	const auto id = _messageId;
	const auto peerName = peer->name();
	closeViewer();
	if (!shellHost().hasMainWindow()) {
		return;
	}
	const auto box = new ConfirmBox(lang(lng_selected_delete_sure_this), lang(lng_box_delete));
	connect(box, &ConfirmBox::confirmed, main, [peerName, id] {
		if (const auto record = Xmpp::peerData()->peer(peerName)) {
			shellHost().deleteMessages(nullptr, record, { id });
		}
		shellHost().hideBox();
	});
	shellHost().showBox(box);
}

void MediaView::onToMessage() {
	auto &host = shellHost();
	if (!currentItem() || !host.hasMainWidget()) {
		return;
	}
	const auto peer = _peerName;
	const auto id = _messageId;
	host.hideMediaViewer();
	host.showPeerHistory(nullptr, peer, id);
}
