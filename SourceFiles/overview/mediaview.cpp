/*
 * Shows one photo at a time in a frameless window covering a screen, and lets the user step
 * through the chat's loaded photos, zoom, drag, save, copy, forward and delete. The three show
 * methods record where the photo comes from and end in displayPhoto(), which resets the picture
 * state, fits the photo and shows the window; each paint then calls choosePicture() to take the
 * best picture at hand. _shownCount goes up when a photo is shown or the viewer hides, so that a
 * decode finishing late can tell that it belongs to an earlier photo. Mouse input passes through
 * updateHover() first, because presses and releases act on the area it finds.
 */
#include "overview/mediaview.h"

#include "core/navigation.h"
#include "model/appart.h"
#include "model/appregistry.h"
#include "model/history.h"
#include "model/history/history_item.h"
#include "model/history/history_media.h"
#include "model/history/history_photo.h"
#include "model/photofiles.h"
#include "model/shellhost.h"
#include "model/structs.h"

#include "boxes/confirmbox.h"
#include "core/logs.h"
#include "chatscreen/dropdown/dropdown.h"
#include "gui/iconbutton.h"
#include "gui/popupmenu.h"
#include "gui/text/text_commands.h"
#include "gui/text/text_options.h"
#include "core/settings.h"
#include "core/types.h"
#include "lang/lang.h"
#include "style/style.h"
#include "records/xmpppeer.h"
#include "records/xmpppeers.h"
#include "storage/imagereader.h"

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
#include <QWindow>

#include <cmath>

namespace {

// Frames of the hover and controls fades.
constexpr int kTickMs = 16;
// Repaints of the loading dots and the notice while they move.
constexpr int kRepaintMs = 7;

void logViewer(const QString &text) {
	PEXI_LOG(LogLevelInfo, 0, QStringLiteral("MediaView"), text);
}

// A null item and an item whose media is not a photo both give null, so the result of a lookup by
// id can be passed in unchecked.
PhotoData *photoOfItem(HistoryItem *item) {
	const auto media = item ? item->media(false) : nullptr;
	return (media && media->type() == MediaTypePhoto) ? static_cast<HistoryPhoto*>(media)->photo() : nullptr;
}

// The shared blank stand-in is no picture: it must not hide a thumb that has one.
bool hasPicture(const ImageHandle &image) {
	return image->isLoaded() && !image->isNull();
}

int spriteWidth(const style::sprite &sprite) {
	// The sprite is measured in pixels of the sheet, the layout in widget units: with a factor of
	// 2, a sprite 48 pixels wide takes 24 units.
	return sprite.width() / cIntRetinaFactor();
}

int spriteHeight(const style::sprite &sprite) {
	return sprite.height() / cIntRetinaFactor();
}

// Centres the icon: 20 units wide in an area of 44, it starts 12 from the left edge.
QRect iconIn(const QRect &area, const style::sprite &sprite) {
	const auto w = spriteWidth(sprite), h = spriteHeight(sprite);
	return QRect(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2, w, h);
}

// The notice's link: a left click shows the folder of the saved file.
class SaveMsgLink final : public ITextLink {
public:
	explicit SaveMsgLink(MediaView *view) : _view(view) {
	}

	void onClick(Qt::MouseButton button) const override {
		if (button == Qt::LeftButton && _view) {
			_view->showSaveMsgFile();
		}
	}
	const QLatin1String &type() const override {
		static const QLatin1String result("SaveMsgLink");
		return result;
	}

private:
	// The link is shared through TextLinkPtr and may outlive the viewer; the pointer then turns
	// null and a click does nothing.
	QPointer<MediaView> _view;
};

} // namespace

MediaView::MediaView()
: QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::Tool)
, _senderName(kTextNoResizeWidth)
, _noticeText(kTextNoResizeWidth) {
	// The window manager keeps the window, unlike a bypassing one: the viewer takes the keyboard
	// from the main window and its file dialogs stack above it.
	setAttribute(Qt::WA_DeleteOnClose, false);
	setAttribute(Qt::WA_AcceptTouchEvents);
	setWindowTitle(QStringLiteral("MediaView"));
	// Without tracking, moves arrive just while a button is held, and neither hovering nor
	// bringing the controls back would work.
	setMouseTracking(true);
	setFocusPolicy(Qt::StrongFocus);
	const auto d = int(st::mvDeltaFromLastAction);
	// Stands for "no arrow click yet". The negative x is what mouseMoveEvent() tests, and the
	// point lies at least 2 * d from any place in the window, so a plain click passes the distance
	// test in mouseReleaseEvent().
	_lastNavClick = QPoint(-d, -d);
	_loaderStart = qint64(getms());

	QMap<QChar, QStringList> tags;
	// The tag "c" in the translated text opens link 1, the same number under which setLink()
	// registers the click handler below.
	tags.insert(QChar('c'), { inlineLinkStart(1), inlineLinkEnd() });
	_noticeText.setRichText(st::medviewSaveMsgFont, lang(lng_mediaview_saved), _textDlgOptions, tags);
	_noticeText.setLink(1, TextLinkPtr(new SaveMsgLink(this)));
	const auto padding = st::medviewSaveMsgPadding;
	// Just the size is settled here; layoutEdges() moves the rectangle to the centre once the
	// window has its own size.
	_noticeRect = QRect(0, 0, _noticeText.maxWidth() + padding.left() + padding.right(),
		st::medviewSaveMsgFont->height + padding.top() + padding.bottom());

	_controlsHideTimer.setSingleShot(true);
	connect(&_controlsHideTimer, &QTimer::timeout, this, [this] { onHideControls(); });
	connect(&_tickTimer, &QTimer::timeout, this, &MediaView::tick);
	_repaintTimer.setSingleShot(true);
	connect(&_repaintTimer, &QTimer::timeout, this, &MediaView::updateImage);
	_touchTimer.setSingleShot(true);
	connect(&_touchTimer, &QTimer::timeout, this, &MediaView::onTouchTimer);
	if (const auto window = boxLayerHost().mainWindowWidget(); window && window->windowHandle()) {
		connect(window->windowHandle(), &QWindow::activeChanged, this, &MediaView::onCheckActive);
	}

	// The actions behind the "more" mark: the same five the context menu lists.
	_dropdown = new Dropdown(this, st::mvDropdown);
	// The slot comes as a string, so a name that matches no slot fails at run time and not when
	// compiling. The order of the calls below is also the order of the context menu, which walks
	// _menuButtons.
	const auto button = [&](LangKey text, const char *slot) {
		const auto result = _dropdown->addButton(new IconedButton(this, st::mvButton, lang(text)));
		connect(result, SIGNAL(clicked()), this, slot);
		_menuButtons.append(result);
		return result;
	};
	_toMessageButton = button(lng_context_to_msg, SLOT(onToMessage()));
	_copyButton = button(lng_mediaview_copy, SLOT(onCopy()));
	_forwardButton = button(lng_mediaview_forward, SLOT(onForward()));
	_deleteButton = button(lng_mediaview_delete, SLOT(onDelete()));
	_saveAsButton = button(lng_mediaview_save_as, SLOT(onSaveAs()));
	connect(_dropdown, &Dropdown::hiding, this, &MediaView::onDropdownHiding);
	_dropdown->hideNow();
}

PopupMenu *MediaView::contextMenu() const {
	// The cast holds because contextMenuEvent() stores a PopupMenu here.
	return static_cast<PopupMenu*>(_menu.data());
}

MediaView::~MediaView() {
	logViewer(QStringLiteral("~MediaView"));
	if (_menu) {
		delete _menu.data();
	}
}

void MediaView::closeViewer() {
	logViewer(QStringLiteral("close"));
	if (const auto menu = contextMenu()) {
		menu->closeMenu(true);
	}
	// The host gets the first say in hiding the viewer; hideViewer() is called directly when it
	// declines.
	if (!mediaHost().hideWindowViewer(this)) {
		hideViewer();
	}
}

void MediaView::showPhotoWindow() {
	// The screen the main window is on, else the primary one.
	auto screen = boxLayerHost().mainWindowScreen();
	if (!screen) {
		screen = QGuiApplication::primaryScreen();
	}
	const auto target = screen ? screen->geometry() : QRect(0, 0, 800, 600);
	if (geometry() != target) {
		setGeometry(target);
	}
	// Needed also when the geometry did not change, since no resizeEvent() comes then to place the
	// areas.
	layoutEdges();
}

void MediaView::resetInput() {
	_noticeStart = 0;
	_hovered = _pressedArea = Area::None;
	_pressed = false;
	_dragMode = 0;
	setCursor(Qt::ArrowCursor);
	_fades.clear();
	// Has to follow the clearing of _fades: the tick timer stops here unless the controls are
	// still fading.
	updateAnimating();
	// With -1 there is no stepping, no preloading and no place in the header, so showPhoto() for a
	// chat calls findCurrent() after this.
	_listIndex = -1;
}

void MediaView::showPhoto(PhotoData *photo, HistoryItem *item) {
	logViewer(QStringLiteral("show photo by history item"));
	_history = item ? item->history() : nullptr;
	// An empty name makes currentItem() give null, which switches off the actions that need a
	// message.
	_peerName = (_history && _history->peer()) ? _history->peer()->name() : QString();
	_avatarPeer.clear();
	resetInput();
	_messageId = item ? item->id() : QString();
	// An item of another type than a message can be deleted from here but not forwarded.
	_canForward = item && item->type() == HistoryItemMessage;
	_canDelete = item != nullptr;
	_photo = photo;
	// The order matters: findCurrent() reads _history and _messageId set above, and displayPhoto()
	// needs the index it finds for the header and the arrows.
	findCurrent();
	displayPhoto(photo, item);
	preloadData(0);
	showControls();
}

void MediaView::showPhoto(PhotoData *photo, Xmpp::Peer *peer) {
	logViewer(QStringLiteral("show photo by peer avatar"));
	_history = nullptr;
	_peerName.clear();
	// Serves as the sender's name in displayPhoto() and makes updateHeader() choose the profile
	// photo text. With _history null there is nothing to step through and the header is no link.
	_avatarPeer = peer ? peer->name() : QString();
	resetInput();
	_messageId.clear();
	_canForward = _canDelete = false;
	_photo = photo;
	displayPhoto(photo, nullptr);
	showControls();
}

void MediaView::showSingleMsgPhoto(PhotoData *photo) {
	logViewer(QStringLiteral("show single photo"));
	_history = nullptr;
	_peerName.clear();
	_avatarPeer.clear();
	resetInput();
	_messageId.clear();
	_canForward = _canDelete = false;
	_photo = photo;
	displayPhoto(photo, nullptr);
	showControls();
}

void MediaView::hideViewer() {
	_controlsHideTimer.stop();
	// The controls return to fully shown without a fade, so the next photo opens with them
	// visible.
	_controlsState = Controls::Shown;
	_controlsNow = _controlsFrom = _controlsTo = 1.;
	_tickTimer.stop();
	_repaintTimer.stop();
	_fades.clear();
	_hovered = Area::None;
	_noticeStart = 0;
	_dropdown->hideNow();
	if (_menu) {
		_menu->deleteLater();
		_menu = nullptr;
	}
	// The whole picture is kept only while it is shown.
	++_shownCount;
	// The count has moved on by now, so a decode that ends later leaves these fields alone.
	_fittedAsked = false;
	_whole = QImage();
	_wholeFailed = false;
	// Drops the viewer's own hold on the list; a running decode keeps it alive through its
	// callback and still answers those who wait.
	_wholeWaiters = nullptr;
	hide();
}

// Controls and notice fades.

double MediaView::controlsOpacity() const {
	return _controlsNow;
}

// Opacity follows the time since the start through three phases. If they lasted 200, 2000 and 500
// ms, the notice would be at 0.5 after 100 ms, at 1 after 1000 ms and at 0.5 again after 2450 ms.
// A start of 0 means that no notice is up.
double MediaView::noticeOpacity() const {
	if (!_noticeStart) {
		return 0.;
	}
	const auto showing = double(st::medviewSaveMsgShowing);
	const auto shown = double(st::medviewSaveMsgShown);
	const auto hiding = double(st::medviewSaveMsgHiding);
	const auto t = double(qint64(getms()) - _noticeStart);
	if (t < showing) {
		return t / showing;
	} else if (t < showing + shown) {
		return 1.;
	}
	return qMax(0., 1. - (t - showing - shown) / hiding);
}

bool MediaView::loadingShown() const {
	// The quality is -1 with nothing or a thumb, 0 with the blurred medium picture, and 1 once the
	// full one is there or was refused.
	return _photo && _pictureQuality < 1;
}

bool MediaView::animating() const {
	return _controlsState == Controls::Showing || _controlsState == Controls::Hiding || !_fades.isEmpty();
}

// Call this after a change to _fades or _controlsState: the timer runs just as long as one of them
// needs frames and the window is visible.
void MediaView::updateAnimating() {
	if (animating() && isVisible()) {
		// Starting an active timer would restart its interval, and frequent calls could then hold
		// back the tick.
		if (!_tickTimer.isActive()) {
			_tickTimer.start(kTickMs);
		}
	} else {
		_tickTimer.stop();
	}
}

void MediaView::startControlsFade(Controls state) {
	_controlsState = state;
	// Begins at the opacity reached so far, so turning round in the middle does not jump: a hiding
	// stopped at 0.4 fades from 0.4 up to 1.
	_controlsFrom = _controlsNow;
	_controlsTo = (state == Controls::Showing) ? 1. : 0.;
	_controlsStart = qint64(getms());
	updateAnimating();
}

void MediaView::showControls() {
	// Each call starts the wait anew, which keeps the controls up while the user is active; a fade
	// begins just when they are hidden or on the way there.
	_controlsHideTimer.start(int(st::mvWaitHide));
	if (_controlsState == Controls::Hiding || _controlsState == Controls::Hidden) {
		startControlsFade(Controls::Showing);
	}
}

void MediaView::onHideControls(bool force) {
	// The wait does not run out while the drop-down is open: it hides when the panel closes.
	if (!force && !_dropdown->isHidden() && !_dropdown->isHiding()) {
		// The single-shot timer is left stopped. onDropdownHiding() takes that as the sign that
		// the wait ran out and hides the controls then.
		return;
	}
	if (_controlsState == Controls::Hidden || _controlsState == Controls::Hiding) {
		return;
	}
	startControlsFade(Controls::Hiding);
}

void MediaView::tick() {
	const auto now = qint64(getms());
	for (auto i = _fades.begin(); i != _fades.end();) {
		// Comes before the fade is erased, so the area is painted once more at its final level.
		update(areaRect(i.key()));
		if (now - i->start >= qint64(st::mvFadeDuration)) {
			// erase() returns the next entry; advancing the old iterator after it would be
			// invalid.
			i = _fades.erase(i);
		} else {
			++i;
		}
	}
	if (_controlsState == Controls::Showing || _controlsState == Controls::Hiding) {
		const auto duration = double((_controlsState == Controls::Hiding) ? st::mvHideDuration : st::mvShowDuration);
		const auto dt = (now - _controlsStart) / duration;
		if (dt >= 1.) {
			// Takes the exact end value, since the last tick rarely falls on the end of the
			// duration.
			_controlsNow = _controlsTo;
			_controlsState = (_controlsState == Controls::Hiding) ? Controls::Hidden : Controls::Shown;
			setCursor((_controlsState == Controls::Hidden) ? Qt::BlankCursor
				: (_hovered != Area::None) ? Qt::PointingHandCursor : Qt::ArrowCursor);
		} else {
			_controlsNow = _controlsFrom + (_controlsTo - _controlsFrom) * dt;
		}
		// Uniting QRects gives their bounding rectangle, here a large part of the window. A
		// hovered edge counts with its whole area, because its dark background fades along with
		// the icon.
		update(((_hovered == Area::Prev) ? _prevArea : _prevIcon) | ((_hovered == Area::Next) ? _nextArea : _nextIcon)
			| ((_hovered == Area::Close) ? _closeArea : _closeIcon) | _saveIcon | _moreIcon | _headerArea | _nameArea
			| _dateArea);
	}
	updateAnimating();
}

// The drop-down and the context menu.

void MediaView::updateDropdown() {
	// The visibility set here also decides what the context menu offers, since contextMenuEvent()
	// calls this and then skips hidden buttons. A new condition for an action therefore belongs
	// here.
	logViewer(QStringLiteral("update dropdown"));
	const auto item = currentItem();
	_toMessageButton->setVisible(_history && item && item->type() == HistoryItemMessage);
	_saveAsButton->setVisible(true);
	_copyButton->setVisible(_photo && hasPicture(_photo->full));
	_forwardButton->setVisible(_canForward);
	_deleteButton->setVisible(_canDelete);
	// The panel's height depends on which buttons are visible, and its position below depends on
	// that height.
	_dropdown->relayoutButtons();
	// Above the "more" mark rather than over it: hovering the mark opens the panel, and an item
	// that came up under the pointer would take the click meant for the mark.
	_dropdown->move(width() - _dropdown->width(), _moreArea.top() - _dropdown->height());
}

void MediaView::onDropdown() {
	updateDropdown();
	_dropdown->raise();
	_dropdown->showStart();
	_dropdown->setFocus();
}

void MediaView::onDropdownHiding() {
	// The panel had the focus; without this the viewer's keys would not reach it after closing.
	setFocus();
	// Still over the mark: the panel that just closed does not open again at once.
	_suppressDropdown = true;
	// The pointer moved over the panel without the viewer seeing it, so the last known position is
	// out of date and is read afresh.
	_lastMousePos = mapFromGlobal(QCursor::pos());
	updateHover(_lastMousePos);
	_suppressDropdown = false;
	// The wait ran out while the drop-down was open: hide now.
	if (!_controlsHideTimer.isActive()) {
		onHideControls(true);
	}
}

void MediaView::onMenuDestroy(QObject *obj) {
	if (obj == _menu.data()) {
		_menu = nullptr;
	}
	// The click that closed the menu must not act on the viewer too.
	_acceptMouse = false;
	// Clicks are taken again from the next pass of the event loop, when the one being handled has
	// been dealt with.
	QTimer::singleShot(0, this, &MediaView::receiveMouse);
}

void MediaView::receiveMouse() {
	_acceptMouse = true;
}

void MediaView::onCheckActive() {
	const auto window = boxLayerHost().mainWindowWidget();
	// When the main window is activated while the viewer is up, the viewer takes the keyboard
	// back.
	if (window && isVisible() && window->isActiveWindow() && window->hasFocus()) {
		activateWindow();
		setFocus();
	}
}

// Showing a photo.

QSize MediaView::photoSize() const {
	if (!_photo) {
		return QSize();
	}
	// The full picture's size when known, else the medium's or the thumb's: a size of 0 shows nothing.
	// A loaded picture is looked at first: until then a cloud picture tells the message's size.
	for (const auto image : { &_photo->full, &_photo->medium, &_photo->thumb }) {
		(*image)->isLoaded();
		if ((*image)->width() > 0 && (*image)->height() > 0) {
			return QSize((*image)->width(), (*image)->height());
		}
	}
	return QSize();
}

void MediaView::fitPicture() {
	const auto size = photoSize();
	// Remembered so that updateControls() can notice a size that became known later and fit the
	// photo again.
	_fittedFor = size;
	_zoom = 0;
	_w = convertScale(size.width());
	_h = convertScale(size.height());
	// The unfitted width: zoomTo() and choosePicture() compute from it, not from _w, which the
	// steps below shrink.
	_photoWidth = _w;
	const auto w = double(_w);
	if (_w > width()) {
		_h = qRound(_h * double(width()) / _w);
		_w = width();
		// The level nearest to the reduction: 4000 shown as 1000 is a quarter, so 1 - 4 = -3,
		// which zoomTo() reads as 1 / 4.
		_zoom = 1 - qRound(w / _w);
	}
	if (_h > height()) {
		_w = qRound(_w * double(height()) / _h);
		_h = height();
		// Measured against the original width again, because both steps may apply. In a viewer of
		// 1000 x 800, a photo of 4000 x 4000 first becomes 1000 x 1000, then 800 x 800, and the
		// level is 1 - 5 = -4. The lower bound of 1 guards the division for a very narrow photo
		// whose width rounds to 0.
		_zoom = 1 - qRound(w / qMax(_w, 1));
	}
	_x = (width() - _w) / 2;
	_y = (height() - _h) / 2;
}

void MediaView::displayPhoto(PhotoData *photo, HistoryItem *item) {
	logViewer(QStringLiteral("display photo"));
	_photo = photo;
	_zoom = 0;
	// Together with the empty _picture this makes choosePicture() start over at the next paint.
	_pictureQuality = -1;
	_picture = QPixmap();
	++_shownCount;
	_fittedAsked = false;
	_whole = QImage();
	_wholeFailed = false;
	_wholeWaiters = nullptr;
	_pressedArea = Area::None;
	// The window is sized before fitPicture(), which reads width() and height().
	if (isHidden()) {
		showPhotoWindow();
	}
	fitPicture();
	// Without a message the name is the avatar's peer, or empty when there is none.
	const auto from = (!_messageId.isEmpty() && item) ? item->from() : nullptr;
	_sender = from ? from->name() : _avatarPeer;
	updateControls();
	if (_photo) {
		_photo->full->load(false, true);
	}
	if (isHidden()) {
		logViewer(QStringLiteral("display photo, is hidden, to show"));
		show();
	}
	raise();
	activateWindow();
	setFocus();
	logViewer(QStringLiteral("display photo end"));
}

void MediaView::findCurrent() {
	logViewer(QStringLiteral("find current"));
	// The index counts the loaded photos, not all of the chat's; updateHeader() turns it into a
	// place among all.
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
	// Looked up on each call from the stored name and id, so no item pointer is kept between
	// events.
	return (_peerName.isEmpty() || _messageId.isEmpty()) ? nullptr : App::itemById(_peerName, _messageId);
}

Xmpp::Peer *MediaView::senderPeer() const {
	return _sender.isEmpty() ? nullptr : Xmpp::peerData()->peer(_sender);
}

// Steps to the nearest photo in the direction of delta and tells whether there was one. From index
// 5 with -1, when item 4 has no photo, it lands on 3.
bool MediaView::moveToNext(int delta) {
	logViewer(QStringLiteral("move to next, delta:%1").arg(delta));
	if (!_history || _listIndex < 0 || !delta) {
		return false;
	}
	const auto count = _history->overviewCount(OverviewPhotos);
	// Items without a photo are passed over: the texts and actions would be the other message's
	// while the photo stays. Nothing moves when no photo lies that way.
	for (auto i = _listIndex + delta; i >= 0 && i < count; i += delta) {
		const auto item = App::itemById(_peerName, _history->overviewIdAt(OverviewPhotos, i));
		const auto photo = photoOfItem(item);
		if (!photo) {
			continue;
		}
		// The state changes just after a photo has been found, so a failed step leaves the viewer
		// as it was. The id has to be set before displayPhoto(), which shows a sender only for a
		// message.
		_listIndex = i;
		_messageId = item->id();
		_canForward = item->type() == HistoryItemMessage;
		_canDelete = true;
		displayPhoto(photo, item);
		preloadData(delta);
		return true;
	}
	if (delta < 0) {
		// Older photos than the loaded ones are not asked for.
		logViewer(QStringLiteral("load back"));
	}
	return false;
}

// Loads the neighbours and lets go of a photo left behind. At index 10, delta 1 loads 11 to 14 and
// forgets 8; delta -1 loads 9 down to 6 and forgets 12; delta 0, on opening, loads 9 and 11 and
// forgets nothing.
void MediaView::preloadData(int delta) {
	logViewer(QStringLiteral("preload data, delta:%1").arg(delta));
	if (!_history || _listIndex < 0) {
		return;
	}
	auto first = _listIndex + (delta ? delta : -1);
	auto last = _listIndex + (delta ? 4 * delta : 1);
	if (first > last) {
		// Going back puts the far end first, and the loop below runs upwards.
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
	// The test of delta matters: with 0 the place to forget would be the current photo itself.
	if (delta && forget >= 0 && forget < count) {
		if (const auto photo = photoOfItem(App::itemById(_peerName, _history->overviewIdAt(OverviewPhotos, forget)))) {
			photo->forget();
		}
	}
}

void MediaView::updateHeader() {
	logViewer(QStringLiteral("update header"));
	auto count = 0;
	auto index = _listIndex;
	if (_history) {
		const auto loaded = _history->overviewCount(OverviewPhotos);
		// The chat's photo count is not asked of the server: an unknown count is the loaded one,
		// and a stale one never puts the photo before the first place.
		const auto total = _history->overviewTotal(OverviewPhotos);
		// The loaded photos count as the last ones of the chat. With a total of 100, 30 loaded and
		// index 29, the index becomes 29 + 70 = 99 and the header reads 100 of 100.
		count = (total > 0) ? qMax(total, loaded) : loaded;
		if (index >= 0) {
			index += count - loaded;
		}
	} else if (!_avatarPeer.isEmpty()) {
		count = 1;
	}
	if (_listIndex >= 0 && index < count && count > 1) {
		_headerText = lng_mediaview_n_of_count(lt_n, QString::number(index + 1), lt_count, QString::number(count));
	} else if (!_avatarPeer.isEmpty()) {
		_headerText = lang(lng_mediaview_profile_photo);
	} else if (_history) {
		const auto peer = _history->peer();
		_headerText = lang((peer && peer->isGroup()) ? lng_mediaview_group_photo : lng_mediaview_single_photo);
	}
	_headerIsLink = (_history != nullptr);
	// The same third of the width limits the header's area in layoutBottom().
	if (st::mvThickFont->width(_headerText) > width() / 3) {
		_headerText = st::mvThickFont->elided(_headerText, width() / 3, Qt::ElideMiddle);
	}
	// Only a loaded photo can be stepped to.
	_prevVisible = _nextVisible = false;
	if (_history && _listIndex >= 0) {
		const auto loaded = _history->overviewCount(OverviewPhotos);
		// Looks past items without a photo just as moveToNext() does, so an arrow is shown exactly
		// when a step that way can succeed.
		for (auto i = _listIndex - 1; i >= 0 && !_prevVisible; --i) {
			_prevVisible = photoOfItem(App::itemById(_peerName, _history->overviewIdAt(OverviewPhotos, i))) != nullptr;
		}
		for (auto i = _listIndex + 1; i < loaded && !_nextVisible; ++i) {
			_nextVisible = photoOfItem(App::itemById(_peerName, _history->overviewIdAt(OverviewPhotos, i))) != nullptr;
		}
	}
	// Comes last because the areas are measured from the texts; updateControls() has set the date
	// and the sender before it calls this.
	layoutBottom();
}

void MediaView::updateDate() {
	_dateText.clear();
	// A date of 0 counts as unknown and leaves the text empty.
	if (!_photo || !_photo->date) {
		return;
	}
	// Photos carry their message's time, in milliseconds.
	const auto date = QDateTime::fromMSecsSinceEpoch(qint64(_photo->date));
	// "Today" is taken from the server's time, then compared as calendar days and not as 24 hours:
	// a photo of 23:50 seen at 00:10 is yesterday's.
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
	logViewer(QStringLiteral("update controls"));
	// The whole picture's size came after the photo was shown (its bytes were still coming, or
	// had not been looked at): fitted again, not stretched to a size of the message's.
	if (_photo && photoSize() != _fittedFor) {
		fitPicture();
	}
	_saveVisible = _photo && hasPicture(_photo->full);
	updateDate();
	const auto sender = senderPeer();
	_senderText = sender ? sender->displayName() : QString();
	_senderName.setText(st::mvFont, _senderText, _defaultOptions);
	updateHeader();
	// The areas may have moved under a still pointer, so what it is over is worked out again after
	// the layout.
	updateHover(_lastMousePos);
	update();
	logViewer(QStringLiteral("update controls end"));
}

// Layout.

void MediaView::resizeEvent(QResizeEvent *e) {
	QWidget::resizeEvent(e);
	layoutEdges();
	layoutBottom();
}

void MediaView::layoutEdges() {
	const auto size = int(st::mvControlSize);
	const auto margin = int(st::mvControlMargin);
	// Keeps the arrow columns clear of the corners, where the close button sits. With a size of 90
	// and a margin of 10 the skip is 110, and in a window 1000 high the columns run from 110 to
	// 890.
	const auto navSkip = 2 * margin + size;
	_closeArea = QRect(width() - margin - size, margin, size, size);
	_prevArea = QRect(margin, navSkip, size, height() - 2 * navSkip);
	_nextArea = QRect(width() - margin - size, navSkip, size, height() - 2 * navSkip);
	_closeIcon = iconIn(_closeArea, st::mvClose);
	_prevIcon = iconIn(_prevArea, st::mvLeft);
	_nextIcon = iconIn(_nextArea, st::mvRight);
	_noticeRect.moveTo((width() - _noticeRect.width()) / 2, (height() - _noticeRect.height()) / 2);
}

void MediaView::layoutBottom() {
	const auto iw = st::mvIconSize.width(), ih = st::mvIconSize.height();
	_saveArea = QRect(width() - 2 * iw, height() - ih, iw, ih);
	_moreArea = QRect(width() - iw, height() - ih, iw, ih);
	_saveIcon = iconIn(_saveArea, st::mvSave);
	_moreIcon = iconIn(_moreArea, st::mvMore);
	const auto left = int(st::mvTextLeft);
	const auto top = height() - int(st::mvTextTop);
	if (!_senderText.isEmpty()) {
		// A long name is cut to a third of the window, and the date follows right after the width
		// that is left.
		_nameArea = QRect(left, top, qMin(_senderName.maxWidth(), width() / 3), st::mvFont->height);
		_dateArea = QRect(left + _nameArea.width() + int(st::mvTextSkip), top, st::mvFont->width(_dateText),
			st::mvFont->height);
	} else {
		// An empty rectangle takes the name out of both painting and hit testing.
		_nameArea = QRect();
		_dateArea = QRect(left, top, st::mvFont->width(_dateText), st::mvFont->height);
	}
	_headerArea = QRect(left, height() - int(st::mvHeaderTop), qMin(st::mvThickFont->width(_headerText), width() / 3),
		st::mvThickFont->height);
}

QRect MediaView::areaRect(Area area) const {
	switch (area) {
	case Area::Prev: return _prevArea;
	case Area::Next: return _nextArea;
	case Area::Close: return _closeArea;
	case Area::Header: return _headerArea;
	case Area::Name: return _nameArea;
	case Area::Date: return _dateArea;
	case Area::Save: return _saveArea;
	case Area::More: return _moreArea;
	case Area::None: break;
	}
	// Asking for an update of an empty rectangle repaints nothing, so callers may pass Area::None.
	return QRect();
}

// Zoom and position.

void MediaView::clampPosition() {
	const auto dw = width() - _w;
	// One formula for both cases. In a viewer 1000 wide, a picture of 1600 gives dw = -600 and x
	// may run from -600 to 0, so no gap opens at the sides; a picture of 600 gives dw = 400 and
	// both limits are 200, which centres it.
	_x = qMin(qMax(_x, qMin(dw, dw / 2)), qMax(0, dw / 2));
	const auto dh = height() - _h;
	_y = qMin(qMax(_y, qMin(dh, dh / 2)), qMax(0, dh / 2));
}

void MediaView::zoomTo(int level) {
	// Never out to a negative level that would shrink the picture below one pixel per step.
	while (level < 0 && (1 - level > _w || 1 - level > _h)) {
		// Level -3 means a quarter, which a picture 3 pixels wide cannot show, so the level is
		// raised until it fits.
		++level;
	}
	if (level == _zoom) {
		update();
		return;
	}
	// Sizes are derived from the natural size each time, so rounding does not build up over
	// several steps.
	const auto w0 = double(_photoWidth);
	const auto h0 = double(convertScale(photoSize().height()));
	const auto z = _zoom;
	// Level 0 is the natural size, 2 is three times as large and -1 is half.
	const auto scaleOf = [](int level) { return (level >= 0) ? double(level + 1) : 1. / (1 - level); };
	// The corner's distance from the window's centre, freed of the old scale, is multiplied by the
	// new one, so the point at the centre stays there. In a viewer 1000 wide with x = 200, going
	// from level 0 to 1 gives -300 * 2 + 500 = -100.
	const auto nx = (_x - width() / 2.) / scaleOf(z);
	const auto ny = (_y - height() / 2.) / scaleOf(z);
	_zoom = level;
	const auto scale = scaleOf(level);
	_w = qRound(w0 * scale);
	_h = qRound(h0 * scale);
	_x = qRound(nx * scale + width() / 2.);
	_y = qRound(ny * scale + height() / 2.);
	// Overrides the kept centre where the picture would leave a gap or has become smaller than the
	// window.
	clampPosition();
	update();
}

void MediaView::zoomIn() {
	// At the limit the same level is passed on, and zoomTo() then does no more than repaint.
	zoomTo((_zoom <= kMaxZoom - 1) ? _zoom + 1 : _zoom);
}

void MediaView::zoomOut() {
	zoomTo((_zoom >= kMinZoom + 1) ? _zoom - 1 : _zoom);
}

void MediaView::zoomReset() {
	// The picture is centred at the level it has, then shown at its natural size.
	const auto h0 = double(convertScale(photoSize().height()));
	const auto scale = (_zoom >= 0) ? double(_zoom + 1) : 1. / (1 - _zoom);
	// zoomTo() keeps what is at the window's centre, so centring the picture before the change
	// leaves it centred after it.
	_x = qRound(-_photoWidth / 2. * scale) + width() / 2;
	_y = qRound(-h0 / 2. * scale) + height() / 2;
	zoomTo(0);
}

// Painting.

QSize MediaView::fittedSize(const QSize &natural) const {
	// In device pixels, so that a picture made to this size is sharp on a high-density screen.
	const QSize viewer(width() * cIntRetinaFactor(), height() * cIntRetinaFactor());
	if (natural.isEmpty() || viewer.isEmpty() || (natural.width() <= viewer.width() && natural.height() <= viewer.height())) {
		return natural;
	}
	// Scaling an extreme shape can round a side down to 0: 10000 x 1 in a viewer of 1000 x 800
	// would lose its height, and 1 is kept instead.
	return natural.scaled(viewer, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QSize MediaView::drawnResolution() const {
	// The same test as in paintEvent(), so the answer matches what is painted; the two have to
	// change together.
	const auto whole = !_whole.isNull() && _w * cIntRetinaFactor() > _picture.width();
	return whole ? _whole.size() : _picture.size();
}

// Gives the undivided picture to the callback, at once when the outcome is known and otherwise
// after the decode. Callers must be ready for both, and for a null image when there is no picture
// or it could not be decoded.
void MediaView::requestWhole(std::function<void(const QImage &whole)> then) {
	if (!_photo || !hasPicture(_photo->full)) {
		then(QImage());
		return;
	} else if (!_whole.isNull() || _wholeFailed) {
		then(_whole);
		return;
	} else if (_wholeWaiters) {
		// A decode is already running for this photo; joining its list avoids a second one.
		_wholeWaiters->push_back(std::move(then));
		return;
	}
	const auto waiters = std::make_shared<WholeWaiters>();
	waiters->push_back(std::move(then));
	// The list is held here so that others can join, and by the callback below, so that changing
	// the photo does not lose those who wait.
	_wholeWaiters = waiters;
	const auto shown = _shownCount;
	PhotoFiles::wholePicture(_photo->full.v(), this, [this, shown, waiters](QImage whole) {
		// Kept while its photo is shown; those who asked get it also when another shows by then.
		if (shown == _shownCount) {
			_whole = whole;
			_wholeFailed = whole.isNull();
			// Cleared before the waiters run, so one that asks again is answered from _whole and
			// does not join a finished list.
			_wholeWaiters = nullptr;
			update();
		}
		for (const auto &waiter : *waiters) {
			waiter(whole);
		}
	});
}

void MediaView::choosePicture() {
	if (!_photo) {
		return;
	}
	const auto size = photoSize();
	const auto w = _photoWidth * cIntRetinaFactor();
	// Keeps the photo's proportions and rounds up nearly any fraction: 1000 x 333 at a width of
	// 500 gives 166.5 + 0.9999, cut to 167. An unknown width gives 0 instead of a division by
	// zero.
	const auto h = size.width() ? int(size.height() * (double(w) / size.width()) + 0.9999) : 0;
	// A stand-in is made no larger than the viewer shows it: the photo's own size may be tens of
	// thousands of pixels a side.
	const auto fitted = fittedSize(QSize(w, h));
	const auto full = _photo->full.v();
	// A peer's picture is kept as its bytes: decoded here off the window's thread, to the viewer.
	const auto bytes = PhotoFiles::undecodedBytes(full);
	// Marks a pixmap made here in device pixels, which needs the pixel ratio set below.
	auto made = false;
	if (_pictureQuality <= 0 && hasPicture(_photo->full) && bytes.isEmpty()) {
		logViewer(QStringLiteral("MediaView paintEvent reset full current"));
		_picture = full->pixmapNoCache(w, h, ImageOptionSmooth);
		_pictureQuality = 1;
		made = true;
	} else {
		if (_pictureQuality <= 0 && hasPicture(_photo->full) && !_fittedAsked) {
			// This runs on each paint; without the flag every repaint before the answer would
			// start another decode.
			_fittedAsked = true;
			const auto shown = _shownCount;
			Images::readLater(this, bytes, QSize(width(), height()) * cIntRetinaFactor(), Qt::KeepAspectRatio, true,
				[this, shown](QImage image, QByteArray) {
				// Another photo is shown, or the viewer was hidden, since the request: the result
				// would replace the wrong picture.
				if (shown != _shownCount) {
					return;
				}
				logViewer(QStringLiteral("MediaView paintEvent reset full current"));
				// Refused or damaged: the stand-in stays, without the dots, and the whole one is not tried.
				_wholeFailed = image.isNull();
				if (!image.isNull()) {
					_picture = QPixmap::fromImage(std::move(image), Qt::ColorOnly);
					if (cRetina()) {
						_picture.setDevicePixelRatio(cRetinaFactor());
					}
				}
				_pictureQuality = 1;
				update();
			});
		}
		// A thumb leaves the quality at -1, so the medium picture still replaces it when it
		// arrives, while a thumb is taken just when there is no picture yet.
		if (_pictureQuality < 0 && hasPicture(_photo->medium)) {
			logViewer(QStringLiteral("MediaView paintEvent reset medium current"));
			_picture = _photo->medium->pixmapNoCache(fitted.width(), fitted.height(), ImageOptionSmooth | ImageOptionBlurred);
			_pictureQuality = 0;
			made = true;
		} else if (_picture.isNull() && hasPicture(_photo->thumb)) {
			logViewer(QStringLiteral("MediaView paintEvent reset thumb current"));
			_picture = _photo->thumb->pixmapNoCache(fitted.width(), fitted.height(), ImageOptionSmooth | ImageOptionBlurred);
			made = true;
		} else if (_picture.isNull() && !_photo->thumb->isNull()) {
			logViewer(QStringLiteral("MediaView paintEvent reset thumb pix current"));
			_picture = _photo->thumb->pixmap(0, 0);
		}
	}
	if (made && cRetina()) {
		_picture.setDevicePixelRatio(cRetinaFactor());
	}
	// Zoomed past the picture decoded to the viewer: the whole one, once.
	if (_pictureQuality > 0 && !bytes.isEmpty() && !_picture.isNull() && _w * cIntRetinaFactor() > _picture.width()
		&& _picture.width() < full->width() && _whole.isNull() && !_wholeFailed && !_wholeWaiters) {
		// Nothing is to be done with the result here: requestWhole() stores it in _whole and asks
		// for a repaint, which then draws from it.
		requestWhole([](const QImage &) {});
	}
}

void MediaView::paintEvent(QPaintEvent *e) {
	const auto clip = e->rect();
	QPainter p(this);
	p.setClipRegion(e->region());
	// The background replaces what was painted before instead of being blended over it.
	p.setCompositionMode(QPainter::CompositionMode_Source);
	auto background = st::mvBgColor->color;
	background.setAlphaF(double(st::mvBgOpacity));
	for (const auto &rect : e->region()) {
		p.fillRect(rect, background);
	}
	p.setCompositionMode(QPainter::CompositionMode_SourceOver);

	// Choosing at paint time is how a picture that has loaded since the last paint gets onto the
	// screen.
	choosePicture();
	const auto picture = pictureRect();
	// An empty rectangle, as with a size not known yet, is let through so that the loader and the
	// notice are still painted.
	if ((_photo || !_picture.isNull()) && (picture.intersects(clip) || picture.isEmpty())) {
		if (!_picture.isNull() && !picture.isEmpty()) {
			// The sheet's pattern lies under a picture that has transparency and shows through it.
			if (_picture.hasAlphaChannel()) {
				p.fillRect(picture, QBrush(App::spriteSheet().copy(st::mvTransparentBrush)));
			}
			if (!_whole.isNull() && _w * cIntRetinaFactor() > _picture.width()) {
				// Zoomed past the picture at the viewer's size: drawn from the whole one, only where
				// the region asks.
				const auto smooth = p.testRenderHint(QPainter::SmoothPixmapTransform);
				p.setRenderHint(QPainter::SmoothPixmapTransform);
				p.drawImage(picture, _whole);
				p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
			} else if (_picture.width() == _w * cIntRetinaFactor()) {
				// The pixmap already has the shown width in device pixels, so it is copied without
				// the cost and blur of scaling.
				p.drawPixmap(picture.topLeft(), _picture);
			} else {
				const auto smooth = p.testRenderHint(QPainter::SmoothPixmapTransform);
				p.setRenderHint(QPainter::SmoothPixmapTransform);
				p.drawPixmap(picture, _picture);
				p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
			}
		}
		if (_pictureQuality < 1) {
			paintLoader(p);
		}
		paintNotice(p);
	}
	if (_controlsNow > 0.) {
		paintControls(p, clip);
	}
}

void MediaView::paintLoader(QPainter &p) {
	const auto box = QRect((width() - st::mediaviewLoader.width()) / 2, (height() - st::mediaviewLoader.height()) / 2,
		st::mediaviewLoader.width(), st::mediaviewLoader.height());
	p.fillRect(box, st::photoLoaderBg->brush);
	const auto count = int(st::photoLoaderCnt);
	const auto dot = st::mediaviewLoaderPoint;
	const auto skip = int(st::mediaviewLoaderSkip);
	// Centres the row of dots: three dots of 10 with gaps of 5 in a box of 100 leave 60, so the
	// row starts 30 in.
	const auto x0 = box.left() + int((box.width() - count * dot.width() - (count - 1) * skip) / 2.);
	const auto y0 = box.top() + (box.height() - dot.height()) / 2;
	const auto period = qint64(st::photoLoaderPeriod);
	const auto d1 = double(st::photoLoaderDuration1), d2 = double(st::photoLoaderDuration2);
	const auto minimum = double(st::photoLoaderAlphaMin);
	auto t = (qint64(getms()) - _loaderStart) % period;
	for (auto i = 0; i != count; ++i) {
		// Each dot lags behind the one before it, which makes the light travel along the row; the
		// loop below brings a negative time back into the period.
		t -= qint64(st::photoLoaderDelta);
		while (t < 0) {
			t += period;
		}
		// Brightness rises over d1, falls over d2 and then rests. If both were 150 ms, it would be
		// 0.5 at 75, 0.5 again at 225 and 0 at 400.
		const auto a = (t >= d1 + d2) ? 0. : (t > d1) ? (d1 + d2 - t) / d2 : t / d1;
		QColor color(Qt::white);
		color.setAlphaF(minimum + (1. - minimum) * a);
		p.fillRect(QRect(QPoint(x0 + i * (dot.width() + skip), y0), dot), color);
	}
	// Each paint of the dots asks for the next, so the animation ends by itself once the loader is
	// no longer painted.
	_repaintTimer.start(kRepaintMs);
}

void MediaView::paintNotice(QPainter &p) {
	if (!_noticeStart) {
		return;
	}
	const auto showing = qint64(st::medviewSaveMsgShowing);
	const auto shown = qint64(st::medviewSaveMsgShown);
	const auto hiding = qint64(st::medviewSaveMsgHiding);
	const auto dt = qint64(getms()) - _noticeStart;
	if (dt >= showing + shown + hiding) {
		// Besides ending the painting, this makes the place where the notice was react to the
		// mouse as usual again.
		_noticeStart = 0;
		return;
	}
	const auto opacity = noticeOpacity();
	if (opacity > 0.) {
		const auto padding = st::medviewSaveMsgPadding;
		p.setOpacity(opacity);
		App::paintRoundedRect(p, _noticeRect.x(), _noticeRect.y(), _noticeRect.width(), _noticeRect.height(),
			st::medviewSaveMsg, CornerStyle::MediaViewSaveMsg);
		p.drawPixmap(_noticeRect.topLeft() + st::medviewSaveMsgCheckPos, App::spriteSheet(), st::medviewSaveMsgCheck);
		p.setPen(Qt::white);
		setTextStyle(&st::medviewSaveAsTextStyle);
		_noticeText.draw(p, _noticeRect.x() + padding.left(), _noticeRect.y() + padding.top(),
			_noticeRect.width() - padding.left() - padding.right(), Qt::AlignLeft | Qt::AlignVCenter);
		resetTextStyle();
		p.setOpacity(1.);
	}
	const auto fading = (dt < showing) || (dt >= showing + shown);
	// While the notice stands still, one repaint just after that phase is enough: with phases of
	// 200 and 2000 ms and 500 ms gone, the timer waits 1701 ms.
	_repaintTimer.start(fading ? kRepaintMs : int(showing + shown + 1 - dt));
}

void MediaView::paintText(QPainter &p, Area area, const QRect &rect, const QString &text, const QFont &font,
		const QRect &clip) {
	if (rect.isEmpty() || !rect.intersects(clip)) {
		return;
	}
	// A header that leads nowhere does not light up or get an underline.
	const auto level = (area == Area::Header && !_headerIsLink) ? 0. : areaLevel(area);
	const auto rest = double(st::mvIconOpacity), lit = double(st::mvIconOverOpacity);
	p.setOpacity((level * lit + (1. - level) * rest) * _controlsNow);
	p.setFont(font);
	const QFontMetrics metrics(font);
	if (area == Area::Name) {
		_senderName.paintElided(p, rect.x(), rect.y(), rect.width());
	} else {
		// drawText() places the baseline, so the ascent is added to the top of the rectangle.
		p.drawText(rect.x(), rect.y() + metrics.ascent(), text);
	}
	if (level > 0.) {
		// Hovered: underlined as a link.
		p.setOpacity(level * _controlsNow);
		const auto y = rect.y() + metrics.ascent() + 1;
		p.drawLine(rect.x(), y, rect.x() + rect.width(), y);
	}
}

void MediaView::paintControls(QPainter &p, const QRect &clip) {
	const auto co = _controlsNow;
	const auto rest = double(st::mvIconOpacity), lit = double(st::mvIconOverOpacity);
	// Mixes the resting and the lit opacity by the hover level, then applies the controls' own
	// fade on top, so that both fades can run at once.
	const auto iconOpacity = [&](double level) { return (level * lit + (1. - level) * rest) * co; };
	const auto edge = [&](Area area, bool visible, const QRect &rect, const QRect &icon, const style::sprite &sprite) {
		if (!visible || !rect.intersects(clip)) {
			return;
		}
		const auto level = areaLevel(area);
		if (level > 0.) {
			p.setOpacity(double(st::mvControlBgOpacity) * level * co);
			p.fillRect(rect & clip, Qt::black);
		}
		// Tested apart from the area: a repaint may touch the tall column without reaching the
		// icon in its middle.
		if (icon.intersects(clip)) {
			p.setOpacity(iconOpacity(level));
			p.drawPixmap(icon.topLeft(), App::spriteSheet(), sprite);
		}
	};
	edge(Area::Prev, _prevVisible, _prevArea, _prevIcon, st::mvLeft);
	edge(Area::Next, _nextVisible, _nextArea, _nextIcon, st::mvRight);
	edge(Area::Close, true, _closeArea, _closeIcon, st::mvClose);
	if (_saveVisible && _saveIcon.intersects(clip)) {
		p.setOpacity(iconOpacity(areaLevel(Area::Save)));
		p.drawPixmap(_saveIcon.topLeft(), App::spriteSheet(), st::mvSave);
	}
	if (_moreIcon.intersects(clip)) {
		p.setOpacity(iconOpacity(areaLevel(Area::More)));
		p.drawPixmap(_moreIcon.topLeft(), App::spriteSheet(), st::mvMore);
	}
	p.setPen(Qt::white);
	paintText(p, Area::Header, _headerArea, _headerText, st::mvThickFont->qfont, clip);
	if (!_senderText.isEmpty()) {
		paintText(p, Area::Name, _nameArea, _senderText, st::mvFont->qfont, clip);
	}
	paintText(p, Area::Date, _dateArea, _dateText, st::mvFont->qfont, clip);
	p.setOpacity(1.);
}

void MediaView::updateImage() {
	update(_noticeRect);
}

// Hover.

MediaView::Area MediaView::areaAt(const QPoint &pos) const {
	// The first match wins where areas overlap. Arrows, texts and the save mark count just while
	// they are shown, so a hidden one cannot be clicked.
	if (_prevVisible && _prevArea.contains(pos)) {
		return Area::Prev;
	} else if (_nextVisible && _nextArea.contains(pos)) {
		return Area::Next;
	} else if (!_nameArea.isEmpty() && _nameArea.contains(pos)) {
		return Area::Name;
	} else if (!_messageId.isEmpty() && _dateArea.contains(pos)) {
		return Area::Date;
	} else if (_headerIsLink && _headerArea.contains(pos)) {
		return Area::Header;
	} else if (_saveVisible && _saveArea.contains(pos)) {
		return Area::Save;
	} else if (_moreIcon.contains(pos)) {
		// The mark itself is the target here and not the wider _moreArea, since resting on it
		// already opens the panel.
		return Area::More;
	} else if (_closeArea.contains(pos)) {
		return Area::Close;
	}
	return Area::None;
}

void MediaView::updateHover(QPoint pos) {
	// Stays empty unless the pointer is on the notice's text, and the comparison below then clears
	// a link that was hovered before.
	TextLinkPtr link;
	if (_noticeStart && _noticeRect.contains(pos)) {
		const auto padding = st::medviewSaveMsgPadding;
		auto inText = false;
		_noticeText.linkStateAt(link, inText, pos.x() - _noticeRect.x() - padding.left(),
			pos.y() - _noticeRect.y() - padding.top(), _noticeRect.width() - padding.left() - padding.right(),
			Qt::AlignLeft | Qt::AlignVCenter);
	}
	// A position equal to the width lies one past the last pixel; moved back by one, it still hits
	// what touches the edge.
	if (pos.x() == width()) {
		pos.setX(pos.x() - 1);
	}
	if (pos.y() == height()) {
		pos.setY(pos.y() - 1);
	}
	if (link != hoveredTextLink()) {
		setHoveredTextLink(link);
		setCursor((hoveredTextLink() || pressedTextLink()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
		update(_noticeRect);
	}
	// During a press or a drag the hovered area is frozen, so the picture can be pulled across the
	// arrows without lighting them.
	if (_pressed || _dragMode) {
		return;
	}
	const auto area = areaAt(pos);
	if (area != Area::None || _hovered != Area::None) {
		setHoveredArea(area);
	}
}

double MediaView::areaLevel(Area area) const {
	const auto i = _fades.constFind(area);
	if (i == _fades.cend()) {
		// With no fade running the level is at its end: 1 for the hovered area and 0 for the
		// others.
		return (area != Area::None && area == _hovered) ? 1. : 0.;
	}
	const auto dt = (qint64(getms()) - i->start) / double(st::mvFadeDuration);
	// The fade may be over before tick() has removed it, so its end value is taken rather than one
	// beyond it.
	return (dt >= 1.) ? i->to : (i->from + (i->to - i->from) * dt);
}

double MediaView::hoverLevel(Area area) const {
	return areaLevel(area);
}

void MediaView::setHoveredArea(Area area) {
	if (area == _hovered) {
		return;
	}
	// Suppressed while onDropdownHiding() refreshes the hover, otherwise closing the panel over
	// the mark would open it again.
	if (area == Area::More && !_suppressDropdown) {
		// Resting on the "more" mark opens the drop-down.
		QTimer::singleShot(0, this, &MediaView::onDropdown);
	}
	update(areaRect(_hovered));
	update(areaRect(area));
	const auto now = qint64(getms());
	for (const auto changed : { _hovered, area }) {
		if (changed != Area::None) {
			// Read before the new fade is inserted and while _hovered is still the old area: the
			// area being left starts from 1, or from wherever its running fade stands.
			const auto from = areaLevel(changed);
			_fades.insert(changed, Fade{ from, (changed == area) ? 1. : 0., now });
		}
	}
	_hovered = area;
	setCursor((area != Area::None) ? Qt::PointingHandCursor : Qt::ArrowCursor);
	updateAnimating();
}

// Input.

void MediaView::keyPressEvent(QKeyEvent *e) {
	const auto ctrl = e->modifiers().testFlag(Qt::ControlModifier);
	if (e->key() == Qt::Key_Escape) {
		// While the context menu is open, Escape does not close the viewer as well.
		if (!_menu) {
			closeViewer();
		}
	} else if (e->matches(QKeySequence::Save) || e->matches(QKeySequence::SaveAs)) {
		onSaveAs();
	} else if (e->matches(QKeySequence::Copy) || (ctrl && e->key() == Qt::Key_C)) {
		onCopy();
	} else if (e->key() == Qt::Key_Left) {
		moveToNext(-1);
	} else if (e->key() == Qt::Key_Right) {
		moveToNext(1);
	} else if (ctrl) {
		switch (e->key()) {
		// Several keys are taken because plus and equals commonly share one, and which is reported
		// depends on the layout and Shift.
		case Qt::Key_Plus: case Qt::Key_Equal: case Qt::Key_Asterisk: case Qt::Key_BracketRight:
			zoomIn();
			break;
		case Qt::Key_Minus: case Qt::Key_Underscore: case Qt::Key_BracketLeft:
			zoomOut();
			break;
		case Qt::Key_0:
			zoomReset();
			break;
		default:
			break;
		}
	}
}

void MediaView::mousePressEvent(QMouseEvent *e) {
	// Refreshed before anything else, since the branches below decide by _hovered and the hovered
	// link.
	updateHover(e->pos());
	if (_menu || !_acceptMouse) {
		return;
	}
	if (pressedTextLink() != hoveredTextLink()) {
		setPressedTextLink(hoveredTextLink());
	}
	if (e->button() == Qt::LeftButton) {
		_pressedArea = Area::None;
		if (!pressedTextLink()) {
			// The arrows act on the press, while the other areas wait for a release over the same
			// area.
			if (_hovered == Area::Prev && _listIndex >= 0) {
				moveToNext(-1);
				// Remembered so that a quick next click, when the arrow has gone at the end of the
				// list, does not count as a click that closes.
				_lastNavClick = e->pos();
			} else if (_hovered == Area::Next && _listIndex >= 0) {
				moveToNext(1);
				_lastNavClick = e->pos();
			} else if (_hovered == Area::Name || _hovered == Area::Date || _hovered == Area::Header
				|| _hovered == Area::Save || _hovered == Area::More || _hovered == Area::Close) {
				_pressedArea = _hovered;
			} else if (!(_noticeStart && _noticeRect.contains(e->pos()))) {
				// The press may become a drag or a closing click; mouseMoveEvent() and the release
				// decide which.
				_pressed = true;
				_dragMode = 0;
				setCursor(Qt::ArrowCursor);
				_pressPoint = e->pos();
				_dragStartX = _x;
				_dragStartY = _y;
			}
		}
	}
	showControls();
}

void MediaView::mouseMoveEvent(QMouseEvent *e) {
	// Only a real move: a repaint under a still pointer sends moves too.
	const auto moved = (e->pos() != _lastMousePos);
	_lastMousePos = e->pos();
	updateHover(e->pos());
	const auto d = int(st::mvDeltaFromLastAction);
	// Once the pointer has travelled far enough, the arrow click is forgotten and a plain click
	// can close again.
	if (_lastNavClick.x() >= 0 && (e->pos() - _lastNavClick).manhattanLength() >= d) {
		_lastNavClick = QPoint(-d, -d);
	}
	if (_pressed) {
		if (!_dragMode && (e->pos() - _pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
			// 1 drags the picture; -1 is a drag begun outside it, which moves nothing but also
			// keeps the release from closing the viewer.
			_dragMode = pictureRect().contains(_pressPoint) ? 1 : -1;
			if (_dragMode > 0) {
				setCursor((_w > width() || _h > height()) ? Qt::SizeAllCursor : Qt::ArrowCursor);
			}
		}
		if (_dragMode > 0) {
			// Counted from the press and not from the previous move, so the picture follows the
			// pointer exactly even after it was held at a limit.
			_x = _dragStartX + (e->pos() - _pressPoint).x();
			_y = _dragStartY + (e->pos() - _pressPoint).y();
			clampPosition();
			update();
		}
	}
	if (moved) {
		showControls();
	}
}

void MediaView::mouseReleaseEvent(QMouseEvent *e) {
	logViewer(QStringLiteral("mouse release"));
	updateHover(e->pos());
	// Taken before the pressed link is cleared; the click counts just when the release is over the
	// same link.
	const auto link = pressedTextLink();
	setPressedTextLink(TextLinkPtr());
	if (link && link == hoveredTextLink()) {
		// The viewer gets out of the way first, as the link opens a folder that it would otherwise
		// cover.
		closeViewer();
		link->onClick(e->button());
	} else if (_hovered != Area::None && _hovered == _pressedArea) {
		switch (_hovered) {
		case Area::Name:
			if (const auto sender = senderPeer(); sender && boxLayerHost().hasMainWindow()) {
				closeViewer();
				navigation().showPeerProfile(sender->name());
			}
			break;
		case Area::Date: onToMessage(); break;
		case Area::Header: onOverview(); break;
		case Area::Save: onDownload(); break;
		case Area::More: QTimer::singleShot(0, this, &MediaView::onDropdown); break;
		case Area::Close: closeViewer(); break;
		default: break;
		}
	} else if (_pressed) {
		if (_dragMode) {
			if (_dragMode > 0) {
				_x = _dragStartX + (e->pos() - _pressPoint).x();
				_y = _dragStartY + (e->pos() - _pressPoint).y();
				clampPosition();
				update();
			}
			_dragMode = 0;
			setCursor(Qt::ArrowCursor);
		} else if ((e->pos() - _lastNavClick).manhattanLength() >= int(st::mvDeltaFromLastAction) && !_picture.isNull()) {
			// A plain click closes, except just after an arrow click.
			_pressed = false;
			closeViewer();
		}
		_pressed = false;
	}
	_pressedArea = Area::None;
	showControls();
}

void MediaView::contextMenuEvent(QContextMenuEvent *e) {
	// A click beside the picture brings no menu, while a menu asked for by the keyboard opens
	// wherever the pointer is.
	if (e->reason() == QContextMenuEvent::Mouse && !pictureRect().contains(e->pos())) {
		return;
	}
	if (_menu) {
		_menu->deleteLater();
		_menu = nullptr;
	}
	const auto menu = new PopupMenu(st::mvPopupMenu);
	// Brings the buttons' visibility up to date, as the drop-down may not have been opened for
	// this photo.
	updateDropdown();
	// The visible actions of the drop-down, each running its button's slot.
	for (const auto button : qAsConst(_menuButtons)) {
		// isHidden() tells the button's own state. isVisible() would be false for each of them
		// while the drop-down around them is closed.
		if (!button->isHidden()) {
			// Choosing the action emits the button's clicked(), so the menu and the drop-down run
			// the same slot.
			menu->addAction(button->getText(), button, SIGNAL(clicked()))->setEnabled(true);
		}
	}
	connect(menu, &QObject::destroyed, this, &MediaView::onMenuDestroy);
	_menu = menu;
	menu->setSelfDeleting(true);
	menu->popup(e->globalPos());
	e->accept();
}

bool MediaView::event(QEvent *e) {
	switch (e->type()) {
	case QEvent::Leave:
		if (_hovered != Area::None) {
			setHoveredArea(Area::None);
		}
		break;
	case QEvent::TouchBegin:
	case QEvent::TouchUpdate:
	case QEvent::TouchEnd:
	case QEvent::TouchCancel: {
		const auto touch = static_cast<QTouchEvent*>(e);
		if (touch->device() && touch->device()->type() == QTouchDevice::TouchScreen) {
			if (e->type() == QEvent::TouchBegin && !touch->touchPoints().isEmpty()
				&& childAt(mapFromGlobal(touch->touchPoints().front().screenPos().toPoint()))) {
				// A touch that begins on a child, such as the drop-down, is left to Qt's usual
				// handling.
				break;
			}
			handleTouch(touch);
			return true;
		}
	} break;
	case QEvent::Wheel: {
		const auto wheel = static_cast<QWheelEvent*>(e);
		if (wheel->modifiers().testFlag(Qt::ControlModifier) && wheel->angleDelta().y()) {
			// Zooming with Control held, as the keys do.
			wheel->angleDelta().y() > 0 ? zoomIn() : zoomOut();
			return true;
		}
		if (wheel->phase() == Qt::ScrollBegin) {
			// A scroll gesture is summed from its begin to its end and steps by one photo at most,
			// however many events it brings.
			_wheelSum = wheel->angleDelta();
		} else {
			_wheelSum += wheel->angleDelta();
		}
		if (wheel->phase() == Qt::ScrollEnd) {
			const auto x = _wheelSum.x(), y = _wheelSum.y();
			// Steps just when the movement is more sideways than vertical: a sum of (-240, 60)
			// goes to the next photo. The squares are 64-bit and do away with the signs.
			if (x && qint64(x) * x > qint64(y) * y) {
				moveToNext((x > 0) ? -1 : 1);
			}
			_wheelSum = QPoint();
		}
	} break;
	default:
		break;
	}
	return QWidget::event(e);
}

void MediaView::handleTouch(QTouchEvent *e) {
	const auto points = e->touchPoints();
	switch (e->type()) {
	case QEvent::TouchBegin:
		// A touch already being followed is not started over.
		if (_touchPressed || points.isEmpty()) {
			return;
		}
		// If the finger is still down when this runs out, onTouchTimer() marks the touch as a long
		// press.
		_touchTimer.start(QApplication::startDragTime());
		_touchPressed = true;
		_touchMoved = _touchLongPress = false;
		_touchStart = points.front().screenPos().toPoint();
		break;
	case QEvent::TouchUpdate:
		if (_touchPressed && !points.isEmpty() && !_touchMoved
			&& (points.front().screenPos().toPoint() - _touchStart).manhattanLength()
				>= QApplication::startDragDistance()) {
			// Stays set until the touch ends, so a finger that returns to its start is not taken
			// for a tap.
			_touchMoved = true;
		}
		break;
	case QEvent::TouchEnd: {
		if (!_touchPressed) {
			return;
		}
		if (!_touchMoved && boxLayerHost().hasMainWindow()) {
			// A tap clicks; a long press is a right click with the menu.
			const auto button = _touchLongPress ? Qt::RightButton : Qt::LeftButton;
			const auto local = mapFromGlobal(_touchStart);
			QMouseEvent press(QEvent::MouseButtonPress, local, local, _touchStart, button, button, Qt::NoModifier);
			// The tap goes through the mouse handlers, so the same rules for areas, links and
			// closing apply to touch.
			mousePressEvent(&press);
			QMouseEvent release(QEvent::MouseButtonRelease, local, local, _touchStart, button, Qt::NoButton,
				Qt::NoModifier);
			mouseReleaseEvent(&release);
			// The click above may have closed the viewer, and then no menu should come up.
			if (_touchLongPress && isVisible()) {
				QContextMenuEvent menu(QContextMenuEvent::Mouse, local, _touchStart);
				contextMenuEvent(&menu);
			}
		} else if (_touchMoved) {
			const auto start = mapFromGlobal(_touchStart);
			// A movement that starts on a visible arrow is not a swipe.
			const auto onArrow = (_prevVisible && _prevArea.contains(start)) || (_nextVisible && _nextArea.contains(start));
			if (!onArrow && !points.isEmpty()) {
				const auto d = points.front().screenPos().toPoint() - _touchStart;
				// A finger moved 80 right and 30 down goes to the previous photo, provided that 80
				// exceeds the swipe distance.
				if (qint64(d.x()) * d.x() > qint64(d.y()) * d.y() && std::abs(d.x()) > int(st::mvSwipeDistance)) {
					moveToNext((d.x() > 0) ? -1 : 1);
				}
			}
		}
		_touchTimer.stop();
		_touchPressed = _touchMoved = _touchLongPress = false;
	} break;
	case QEvent::TouchCancel:
		_touchPressed = false;
		_touchTimer.stop();
		break;
	default:
		break;
	}
}

void MediaView::onTouchTimer() {
	// Just a mark: the right click and the menu follow when the finger lifts without having moved.
	_touchLongPress = true;
}

// Actions.

void MediaView::saveTo(const QString &path, std::function<void(bool ok)> done) {
	if (path.isEmpty() || !_photo || !hasPicture(_photo->full)) {
		done(false);
		return;
	}
	const auto folder = QFileInfo(path).absoluteDir();
	if (!folder.exists() && !QDir().mkpath(folder.absolutePath())) {
		done(false);
		return;
	}
	const auto full = _photo->full.v();
	if (PhotoFiles::savedAsItsBytes(full)) {
		// The stored bytes are used here, so nothing has to be decoded for this route.
		PhotoFiles::saveJpeg(full, path, this, std::move(done));
		return;
	}
	// Encoded from the whole picture: the one shown when it is here, else decoded once and kept.
	requestWhole([this, path, done = std::move(done)](const QImage &whole) mutable {
		PhotoFiles::saveJpeg(whole, path, this, std::move(done));
	});
}

void MediaView::onDownload() {
	if (cAskDownloadPath()) {
		onSaveAs();
		return;
	}
	if (!_photo || !hasPicture(_photo->full)) {
		// The mark is taken away, since there is no picture behind it to save.
		_saveVisible = false;
		update(_saveArea);
		return;
	}
	const auto path = chooseSaveFileName(lang(lng_save_photo), QStringLiteral("JPEG Image (*.jpg);;") + cFileFilterAll(),
		QStringLiteral("photo"), QStringLiteral(".jpg"), false);
	saveTo(path, [this, path](bool ok) {
		if (!ok) {
			// A download that could not be written is said, not left to look like a success.
			boxLayerHost().showBox(new InformBox(lang(lng_download_path_failed)));
			return;
		}
		// Set just after a successful write, so the link in the notice leads to the file that was
		// saved. The start time and the repaint set the notice going, and paintNotice() then
		// schedules its own frames.
		_savedFilePath = path;
		_noticeStart = qint64(getms());
		updateImage();
	});
}

void MediaView::onSaveAs() {
	if (!_photo || !hasPicture(_photo->full)) {
		return;
	}
	// The dialog takes the viewer as its parent (the main window gives it), so it comes up in front.
	const auto path = chooseSaveFileName(lang(lng_save_photo), QStringLiteral("JPEG Image (*.jpg);;") + cFileFilterAll(),
		QStringLiteral("photo"), QStringLiteral(".jpg"), true);
	if (path.isEmpty()) {
		// No path was chosen, which is not a failure, so no error box is shown.
		return;
	}
	saveTo(path, [](bool ok) {
		if (!ok) {
			boxLayerHost().showBox(new InformBox(lang(lng_download_path_failed)));
		}
	});
}

void MediaView::showSaveMsgFile() {
	logViewer(QStringLiteral("show save msg file"));
	if (!_savedFilePath.isEmpty()) {
		boxLayerHost().showFileInFolder(_savedFilePath);
	}
}

void MediaView::onCopy() {
	if (!_dropdown->isHidden()) {
		_dropdown->hideStart();
	}
	// The whole picture, at its own depth: decoded off the window's thread unless it is here.
	requestWhole([](const QImage &whole) {
		// After a failed decode the clipboard keeps what it had.
		if (!whole.isNull()) {
			QGuiApplication::clipboard()->setImage(whole);
		}
	});
}

void MediaView::onForward() {
	const auto item = currentItem();
	if (!item || !_canForward || !boxLayerHost().hasMainWindow()) {
		return;
	}
	closeViewer();
	if (boxLayerHost().hasMainWidget()) {
		App::setContextMenuItemId(item->id());
		navigationHost().showForwardBox(nullptr, 0);
	}
}

void MediaView::onDelete() {
	logViewer(QStringLiteral("on delete"));
	// The message and its peer are looked up before the viewer closes; the checks follow after it,
	// so the viewer closes even when nothing can be deleted.
	const auto item = currentItem();
	const auto peer = item ? item->history()->peer() : nullptr;
	closeViewer();
	if (!item || !_canDelete || !peer || !boxLayerHost().hasMainWidget() || !boxLayerHost().hasMainWindow()) {
		return;
	}
	// The viewer deletes nothing itself: the user confirms first, over the main window.
	const auto id = _messageId;
	// The callback gets copies of the name and the id instead of pointers, and looks the peer up
	// again, as the box may stay open for long.
	const auto peerName = peer->name();
	App::setContextMenuItemId(id);
	const auto box = new ConfirmBox(lang(lng_selected_delete_sure_this), lang(lng_box_delete));
	// The box is also the receiver, so the connection ends with it.
	connect(box, &ConfirmBox::confirmed, box, [peerName, id] {
		if (const auto record = Xmpp::peerData()->peer(peerName)) {
			navigationHost().deleteMessages(nullptr, record, { id });
		}
		boxLayerHost().hideBox();
	});
	boxLayerHost().showBox(box);
}

void MediaView::onToMessage() {
	if (!currentItem() || !boxLayerHost().hasMainWindow()) {
		return;
	}
	// Copied before closing, so the navigation below does not depend on what closing does to the
	// viewer's state.
	const auto peer = _peerName;
	const auto id = _messageId;
	closeViewer();
	if (boxLayerHost().hasMainWidget()) {
		navigation().showPeerHistory(peer, id);
	}
}

void MediaView::onOverview() {
	logViewer(QStringLiteral("on overview"));
	if (const auto menu = contextMenu()) {
		menu->closeMenu(true);
	}
	// The header names the chat's photo list: a click goes back to the chat.
	if (_history) {
		closeViewer();
	} else {
		update();
	}
}
