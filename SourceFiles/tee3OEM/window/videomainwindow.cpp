/*
 * Runs the window of one meeting, joining three sources of events: the engine behind
 * Tee3AVDManager, the control messages of the chat session and the clicks of the member list.
 * Requests about the user's own camera and microphone go to the engine, while those about somebody
 * else's go out as chat messages. Pictures reach the grid through addVideoWidget, and questions
 * are boxes laid over a tinted mask that is cut out around the tiles. The window can end by
 * leaveMeeting, by closeEvent or by its destructor; they share _isLeft, so that the room is left
 * once, whichever comes first.
 */
#include "tee3OEM/window/videomainwindow.h"

#include "core/hosts.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/art_pictures.h"
#include "gui/iconbutton.h"
#include "lang/lang.h"
#include "style/style.h"
#include "tee3OEM/window/videoboxes.h"
#include "tee3OEM/window/videolayout.h"
#include "tee3OEM/window/videomemberlistview.h"
#include "records/xmppgroup.h"
#include "xmpp/xmppmanager.h"
#include "records/xmpppeers.h"
#include "records/xmppuser.h"

#include <QBitmap>
#include <QCloseEvent>
#include <QDebug>
#include <QExposeEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSignalTransition>
#include <QTimer>
#include <QWindow>

namespace {

// Counts the pictures received from others; the user's own tile is let in regardless of it.
constexpr int kMaxReceivedVideos = kMeetingReceivedVideosMax; // VIDEO_MEMBER_MAX_SELECT_COUNT

// The slot is a local static, made at the first call, so it is ready even when another file's
// static initialiser asks for it first.
Hosts::Slot<MeetingWindowHost> &hostSlot() {
	static Hosts::Slot<MeetingWindowHost> slot("MeetingWindowHost");
	return slot;
}

// The comma expression is there for its side effect: the slot is made while the program starts,
// before anybody installs or asks for a host.
const bool kHostRegistered = (hostSlot(), true);

double titleHeight() {
	return st::titleHeight;
}

// Picture sizes are in pixels of the artwork, so the layout divides them by this to get window
// units.
double retinaFactor() {
	return cRetina() ? 2. : 1.;
}

} // namespace

// An unknown name gives an empty map and sets found to false; found may be null for a caller that
// has no use for it. The key "name" is read back when the lists of an invitation are built, so it
// has to stay the same there.
QVariantMap meetingMemberMap(const QString &name, bool *found) {
	const auto user = Xmpp::peerData()->user(name);
	if (found) {
		*found = (user != nullptr);
	}
	if (!user) {
		return {};
	}
	return {{QStringLiteral("name"), user->name()}, {QStringLiteral("nick"), user->nicknameWithDepartment()}};
}

// Type 0 gets an arrow to the right, type 2 an arrow to the left; another value gives a plain
// filled rectangle without arrow or mask.
SideToggleBtn::SideToggleBtn(QWidget *parent, int type, QColor background)
: QWidget(parent)
, _type(type)
, _background(background) {
}

void SideToggleBtn::mouseReleaseEvent(QMouseEvent *e) {
	if (e->button() == Qt::LeftButton) {
		e->accept();
		emit clicked();
	}
}

// Tracking is on between enter and leave, so moves arrive here without a pressed button and the
// hand cursor is set while the pointer is over the widget.
void SideToggleBtn::mouseMoveEvent(QMouseEvent *) {
	if (hasMouseTracking()) {
		setCursor(Qt::PointingHandCursor);
	}
}

void SideToggleBtn::enterEvent(QEvent *) {
	setMouseTracking(true);
}

void SideToggleBtn::leaveEvent(QEvent *) {
	setMouseTracking(false);
}

// The two strokes of an arrow meet at its tip on the middle line: for type 0 at w + s3, right of
// the centre, for type 2 at w - s3, left of it.
void SideToggleBtn::paintEvent(QPaintEvent *) {
	QPainter p(this);
	p.fillRect(rect(), _background);
	p.setRenderHint(QPainter::Antialiasing);
	p.setPen(QPen(QColor(20, 124, 183, 255), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
	const auto w = width() / 2, h = height() / 2;
	const auto s3 = convertScale(3), s6 = convertScale(6);
	if (_type == 0) {
		p.drawLine(w - s3, h - s6, w + s3, h);
		p.drawLine(w + s3, h, w - s3, h + s6);
	} else if (_type == 2) {
		p.drawLine(w + s3, h - s6, w - s3, h);
		p.drawLine(w - s3, h, w + s3, h + s6);
	}
}

// Cuts the button to a tab whose one long side is shorter than the other. At 14 by 100, type 0
// keeps the whole left edge, curves from (0, 0) to (14, 14), runs straight down to (14, 86) and
// curves back to (0, 100); type 2 is its mirror image.
void SideToggleBtn::resizeEvent(QResizeEvent *e) {
	QWidget::resizeEvent(e);
	if (_type != 0 && _type != 2) {
		return;
	}
	// The mask of the former size would go on clipping the button, above all where the check below
	// returns early.
	clearMask();
	const auto w = width(), h = height();
	// Each curved end takes a height equal to the width, so a 14 wide button needs at least 28; a
	// lower one stays a rectangle.
	if (h < 2 * w) {
		return;
	}
	QBitmap mask(size());
	mask.clear();
	QPainter p(&mask);
	p.setRenderHint(QPainter::Antialiasing);
	QPainterPath path;
	if (_type == 0) {
		path.moveTo(0, 0);
		path.cubicTo(w / 4, w / 2 + w / 12, w / 4 + w / 2, w / 4, w, w);
		path.lineTo(w, h - w);
		path.cubicTo(w / 4 + w / 2, h - w / 4, w / 4, h - w / 4 - w / 3, 0, h);
		path.lineTo(0, 0);
	} else {
		path.moveTo(w, 0);
		path.cubicTo(w / 2 + w / 4, w / 12 + w / 2, w / 4, w / 4, 0, w);
		path.lineTo(0, h - w);
		path.cubicTo(w / 4, h - w / 4, w / 2 + w / 4, h - w / 4 - w / 3, w, h);
	}
	path.closeSubpath();
	// In a bitmap used as a mask the color1 pixels are the ones that stay visible; clear() has set
	// the rest to color0.
	p.setPen(Qt::color1);
	p.setBrush(Qt::color1);
	p.drawPath(path);
	// The painter has to be done with the bitmap before the bitmap is handed on as the mask.
	p.end();
	setMask(mask);
}

// Builds the children and connects the signals first, and only then opens the user's camera and
// microphone, so that what the engine reports in answer finds its slots connected.
VideoMainWindow::VideoMainWindow(QString groupName, QString callId, QString caller, QString subject,
	QStringList members, bool isVideo, bool isConference, QWidget *parent, Qt::WindowFlags flags)
: FrameWindow(parent, flags)
, _groupName(groupName)
, _callId(callId)
, _caller(caller)
, _subject(subject)
, _isVideo(isVideo)
, _isConference(isConference) {
	_titleIcon = new ImageButton(this, artPicture("title_icon_20"));
	// The caller waits for an answer: until somebody else is in the room the title says so.
	_titleLabel = new QLabel(lang(callTitle(_caller == Xmpp::self())), this);
	_mediaNotice = new QLabel(lang(lng_voip_meeting_media_failing), this);
	_mediaNotice->hide();
	_minimizeBtn = new ImageButton(this, artPicture("minimize"));
	_closeBtn = new ImageButton(this, artPicture("close"));
	_videoArea = new QWidget(this);
	// Made without a parent: adding it to the grid below makes it a child of _videoArea, which
	// then owns it.
	_videoLayout = new VideoLayout(nullptr, _isConference);
	_videoLayout->setNameSource([](const QString &id) { return Tee3AVDManager::instance()->participantName(id); });
	_memberListview = new VideoMemberListView(callId, subject, members, caller, isConference, this);
	_sideLeftBtn = new SideToggleBtn(this, 0, QColor(136, 204, 243, 255));
	_sideLeftState = new QState();
	_sideRightBtn = new SideToggleBtn(this, 2, QColor(136, 204, 243, 255));
	_sideRightState = new QState();
	_sideMachine = new QStateMachine(this);
	_mask = new QWidget(this);

	const auto grid = new QGridLayout(_videoArea);
	grid->addWidget(_videoLayout, 0, 0);
	grid->setContentsMargins(0, 0, 0, 0);
	grid->setSpacing(0);

	_sideLeftBtn->hide();
	_sideRightBtn->hide();
	// A state is left by the button it shows. In the left state the list is pushed out and the
	// left button brings it back; in the right state the list stands and the right button pushes
	// it out.
	_sideLeftState->addTransition(_sideLeftBtn, &SideToggleBtn::clicked, _sideRightState);
	_sideRightState->addTransition(_sideRightBtn, &SideToggleBtn::clicked, _sideLeftState);
	connect(_sideLeftState, &QState::entered, this, [=] {
		onSideLeftState();
		_sideLeftBtn->show();
		_sideRightBtn->hide();
	});
	connect(_sideRightState, &QState::entered, this, [=] {
		onSideRightState();
		_sideRightBtn->show();
		_sideLeftBtn->hide();
	});
	_sideMachine->addState(_sideLeftState);
	_sideMachine->addState(_sideRightState);
	_sideMachine->setInitialState(_sideRightState);
	// The machine enters its initial state when control returns to the event loop. Until then both
	// buttons stay hidden and the list keeps the place it is given below.
	_sideMachine->start();

	_sideLeftBtn->resize(convertScale(14), convertScale(100));
	_sideRightBtn->resize(convertScale(14), convertScale(100));
	// Leaves a margin of 5 scaled units at the left, under the title and at the bottom, hence the
	// 10 taken off the height. Later layouts change the height of the list but keep its width.
	_memberListview->setGeometry(convertScale(5), int(titleHeight() + convertScale(5)), convertScale(280),
		int(height() - titleHeight() - convertScale(10)));

	auto palette = _titleLabel->palette();
	palette.setColor(QPalette::WindowText, Qt::white);
	_titleLabel->setPalette(palette);
	_titleLabel->adjustSize();
	// In amber, apart from the white title: something is wrong.
	auto noticePalette = _mediaNotice->palette();
	noticePalette.setColor(QPalette::WindowText, QColor(255, 204, 102));
	_mediaNotice->setPalette(noticePalette);
	_mediaNotice->adjustSize();

	connect(_closeBtn, &ImageButton::clicked, this, &VideoMainWindow::onClosed);
	connect(_minimizeBtn, &ImageButton::clicked, this, &VideoMainWindow::onMinimize);

	// Each way out of the meeting takes this back only while the manager still names this window,
	// so a window that became the host in the meantime is not unset.
	Tee3AVDManager::instance()->setHostWidget(this);

	auto maskPalette = _mask->palette();
	// Black at an alpha of 40 out of 255, about 16 percent, so what lies under the mask stays
	// readable.
	maskPalette.setColor(QPalette::Window, QColor(0, 0, 0, 40));
	_mask->setPalette(maskPalette);
	_mask->setGeometry(0, int(titleHeight()), width(), int(height() - titleHeight()));
	_mask->setAutoFillBackground(true);
	// The filter hears of the mask's own moves and resizes too, and cuts the holes for the tiles
	// anew.
	_mask->installEventFilter(this);
	_mask->hide();

	const auto list = _memberListview;
	connect(list, &VideoMemberListView::quitClick, this, &VideoMainWindow::onQuitClick);
	connect(list, &VideoMemberListView::inviteClick, this, &VideoMainWindow::onInviteClick);
	connect(list, &VideoMemberListView::cameraOpenClick, this, &VideoMainWindow::onCameraOpenClick);
	connect(list, &VideoMemberListView::cameraCloseClick, this, &VideoMainWindow::onCameraCloseClick);
	connect(list, &VideoMemberListView::audioOpenClick, this, &VideoMainWindow::onAudioOpenClick);
	connect(list, &VideoMemberListView::audioCloseClick, this, &VideoMainWindow::onAudioCloseClick);
	connect(list, &VideoMemberListView::scribeClick, this, &VideoMainWindow::onUserSubscribeClick);
	connect(list, &VideoMemberListView::unScribeClick, this, &VideoMainWindow::onUserUnsubscribeClick);
	connect(list, &VideoMemberListView::subMemberClick, this, &VideoMainWindow::onSubMemberClick);
	connect(list, &VideoMemberListView::addMemberClick, this, &VideoMainWindow::onAddMemberClick);
	connect(list, &VideoMemberListView::switchFormatClick, this, &VideoMainWindow::onSwitchFormatClick);

	const auto manager = Tee3AVDManager::instance();
	connect(manager, &Tee3AVDManager::userPublicCamera, this, &VideoMainWindow::onUserPublicCamera);
	connect(manager, &Tee3AVDManager::userUnpublicCamera, this, &VideoMainWindow::onUserUnpublicCamera);
	connect(manager, &Tee3AVDManager::userDuplicateJoin, this, &VideoMainWindow::onUserDuplicateJoin);
	connect(manager, &Tee3AVDManager::userLeftRoom, this, &VideoMainWindow::onUserLeftRoom);
	// The request has been answered, so it no longer counts as pending in receivedVideos().
	connect(manager, &Tee3AVDManager::userSubscribed, this, [this](QString name) { _subscribing.removeAll(name); });
	// The user's own join and joins to other rooms do not count as an answer.
	connect(manager, &Tee3AVDManager::userJoinedRoom, this, [this](QString roomid, QString name) {
		if (roomid == _callId && name != Xmpp::self()) {
			setAnswered();
		}
	});
	connect(manager, &Tee3AVDManager::meetingLost, this, &VideoMainWindow::onMeetingLost);
	connect(manager, &Tee3AVDManager::mediaFailing, this, &VideoMainWindow::onMediaFailing);
	connect(manager, &Tee3AVDManager::soundDevice, this, &VideoMainWindow::onSoundDevice);
	// Members who came in before the connections above were made are not announced to this window
	// any more, so the room is asked for them once.
	QStringList present;
	manager->participants(present);
	present.removeAll(Xmpp::self());
	if (!present.isEmpty()) {
		setAnswered();
	}

	// Without a chat session the meeting window still opens, but it gets no control messages and
	// no word of a logout.
	if (const auto session = Xmpp::xmppManager()) {
		connect(session, &Xmpp::XmppManager::incomingVoipKick, this, &VideoMainWindow::onIncomingVoipKick);
		connect(session, &Xmpp::XmppManager::incomingVoipAudioCtrl, this, &VideoMainWindow::onIncomingVoipAudioCtrl);
		connect(session, &Xmpp::XmppManager::incomingVoipVideoCtrl, this, &VideoMainWindow::onIncomingVoipVideoCtrl);
		connect(session, &Xmpp::XmppManager::logoutSucceed, this, &VideoMainWindow::onLogout);
	}

	onCameraOpenClick(Xmpp::self());
	onAudioOpenClick(Xmpp::self());
	if (manager->placeWasTaken(_callId)) {
		// Put off until the event loop runs, when the constructor is through; the call is dropped
		// if the window is destroyed before that.
		QTimer::singleShot(0, this, &VideoMainWindow::showPlaceTaken);
	}
}

void VideoMainWindow::showPlaceTaken() {
	// Somebody was in the meeting under this user's id (the user elsewhere, or somebody else): the
	// join put that one out, and the user hears of it.
	if (_isLeft || _lostShown) {
		// Between the constructor and this call the meeting may have ended or the box about the
		// lost server may have come up; a second box is then not wanted.
		return;
	}
	showMask();
	const auto box = new VideoInformBox(this, lang(lng_voip_meeting_place_taken), lang(lng_box_ok),
		[this](QWidget *box) { closeBox(box); }, QString(), nullptr);
	centreBox(box, true);
}

// The last way out, for a window destroyed without leaveMeeting or a close before it. The host's
// main window is not brought up here, unlike in the other two.
VideoMainWindow::~VideoMainWindow() {
	qDebug() << "VideoMainWindow::~VideoMainWindow release";
	if (!_isLeft) {
		_isLeft = true;
		const auto manager = Tee3AVDManager::instance();
		manager->leaveRoom(_callId);
		if (manager->hostWidget() == this) {
			manager->setHostWidget(nullptr);
		}
	}
	// removeState gives the ownership of a state back from the machine, so the two are deleted
	// here; the machine itself is a child of the window and goes with it.
	_sideMachine->stop();
	_sideMachine->removeState(_sideLeftState);
	_sideMachine->removeState(_sideRightState);
	delete _sideLeftState;
	delete _sideRightState;
}

void MeetingWindowHost::activateMainWindow() {
	Hosts::defaultAnswered("MeetingWindowHost::activateMainWindow");
}

void setMeetingWindowHost(MeetingWindowHost *host) {
	hostSlot().install(host);
}

// Takes charge of the widget whether it is placed or not. With a limit of N and N others
// subscribed, a member who is one of them is left out of the count, so N - 1 remain and his new
// picture is accepted; a member beyond those N is refused.
void VideoMainWindow::addVideoWidget(QString userId, QWidget *widget) {
	// A member's pictures made anew (his connection renewed) take his own place again.
	auto others = _memberListview->subscribedMembers();
	others.removeAll(userId);
	if (userId == Xmpp::self() || others.size() < kMaxReceivedVideos) {
		_videoLayout->addVideoWidget(userId, widget);
		repaintVideo();
	} else {
		// Not placed: nothing else owns it.
		widget->deleteLater();
	}
}

void VideoMainWindow::removeVideoWidget(QString userId) {
	_videoLayout->removeVideoWidget(userId);
	repaintVideo();
}

void VideoMainWindow::repaintVideo() {
	// The tiles are native windows: where one went or moved, the area around them is not painted
	// again by itself, and it kept the old tiles and their names.
	_videoLayout->update();
	for (const auto child : _videoLayout->findChildren<QWidget *>()) {
		child->update();
	}
	if (_mask->isVisible()) {
		shapeMask();
		_mask->update();
	}
	// Tiles that have just been placed may have native windows of their own by now, and these need
	// the expose filter as well.
	watchExposes();
}

// A widget without a native window of its own has no handle and is passed over, which is why this
// is called again after the tiles change and around the mask.
void VideoMainWindow::watchExposes() {
	// Installing again only moves the filter to the front.
	for (const auto widget : exposedVideoWidgets()) {
		if (const auto handle = widget->windowHandle()) {
			handle->installEventFilter(this);
		}
	}
}

// The area and the layout are named outright, since findChildren gives the descendants of the
// layout but not the layout itself.
QList<QWidget *> VideoMainWindow::exposedVideoWidgets() const {
	// The engine draws the video itself: those are left alone.
	QList<QWidget *> result{_videoArea, _videoLayout};
	for (const auto child : _videoLayout->findChildren<QWidget *>()) {
		if (!child->testAttribute(Qt::WA_PaintOnScreen)) {
			result.push_back(child);
		}
	}
	return result;
}

// Serves two kinds of watched objects: widgets (the mask and the tiles) whose changes reshape the
// mask, and native windows whose exposes lead to a fresh paint. The event is passed on to the base
// class in either case, so nothing is swallowed here.
bool VideoMainWindow::eventFilter(QObject *watched, QEvent *event) {
	const auto type = event->type();
	if ((type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show || type == QEvent::Hide)
		&& watched->isWidgetType() && _mask->isVisible()) {
		// A tile placed anew under the mask: the tint keeps around it.
		shapeMask();
	}
	if (event->type() == QEvent::Expose && watched->isWindowType()) {
		// An expose only copies the shared backing store to the window, and there, where the
		// native tiles and the mask lay, it may still hold what was drawn before them (or by the
		// mask over them). What the window system uncovered is painted afresh instead.
		const auto region = static_cast<QExposeEvent *>(event)->region();
		for (const auto widget : exposedVideoWidgets()) {
			if (static_cast<QObject *>(widget->windowHandle()) == watched) {
				widget->update(region);
				break;
			}
		}
	}
	return FrameWindow::eventFilter(watched, event);
}

QWidget *VideoMainWindow::createVideoWidget(QString userId) {
	return _videoLayout->createVideoWidget(userId);
}

// Brought back from minimized first, then shown, then raised.
void VideoMainWindow::showHostWindow() {
	if (isMinimized()) {
		setWindowState(Qt::WindowNoState);
	}
	if (!isVisible()) {
		setVisible(true);
	}
	raise();
}

// An empty roomId stands for the window's own call. A second call does nothing, so several signals
// that end the meeting at the same time do no harm.
void VideoMainWindow::leaveMeeting(const QString &roomId) {
	if (_isLeft) {
		return;
	}
	// The room is named, so that the call box hears of the end also where the engine has let the
	// room go already (a lost server): the result then carries the id it was given.
	const auto manager = Tee3AVDManager::instance();
	manager->leaveRoom(roomId.isEmpty() ? _callId : roomId);
	if (manager->hostWidget() == this) {
		manager->setHostWidget(nullptr);
	}
	exitMeeting();
}

void VideoMainWindow::exitMeeting() {
	// Set before close(), because closeEvent would otherwise take this for a close by the window
	// system, leave the room again and call the host a second time.
	_isLeft = true;
	hostSlot().get().activateMainWindow();
	close();
	deleteLater();
}

// The holes are cut before the mask is shown, so the tint does not flash over the tiles. It is
// then raised above the other children; centreBox puts the box on top of it afterwards, so
// showMask has to come first.
void VideoMainWindow::showMask() {
	watchExposes();
	shapeMask();
	_mask->show();
	_mask->raise();
}

void VideoMainWindow::shapeMask() {
	// The tint lies around the tiles, not over them: the engine paints the pictures on screen
	// only, and under the question they go on being drawn.
	QRegion region(_mask->rect());
	for (const auto &member : _videoLayout->members()) {
		if (const auto tile = _videoLayout->tile(member)) {
			tile->removeEventFilter(this);
			tile->installEventFilter(this);
		}
		// Hidden tiles get the filter above but no hole here; once one is shown, the filter brings
		// control back and the hole is cut then.
		if (const auto tile = _videoLayout->tile(member); tile && tile->isVisible()) {
			// The region is in the mask's coordinates: a tile at (300, 80) in the window, with the
			// mask at (0, 30), gives a hole at (300, 50).
			region -= QRect(tile->mapTo(this, QPoint()) - _mask->pos(), tile->size());
		}
	}
	// This runs on each move or resize of a tile while the mask is up, so an unchanged shape is
	// not set again.
	if (_mask->mask() != region) {
		_mask->setMask(region);
	}
}

void VideoMainWindow::hideMask() {
	// The whole area the mask covered is painted again from the window down, native children
	// included (the backing store under the mask holds the mask's tint), and what the window
	// system uncovers is painted again on its expose.
	watchExposes();
	// Hiding comes before repaintVideo, which would otherwise shape and paint the mask once more.
	const auto covered = _mask->geometry();
	_mask->hide();
	update(covered);
	repaintVideo();
}

// Places everything from the current position of the list, so whoever moves the list or changes
// the title or the notice calls this afterwards. At scale 1 and a width of 1000, a list at 5 with
// a width of 280 gives the video 705 from 295 on; pushed out to -280, it gives 990 from 10 on.
void VideoMainWindow::layoutChildren() {
	const auto W = width(), H = height();
	const auto TH = titleHeight();
	const auto list = _memberListview;
	list->resize(list->width(), int(H - TH - convertScale(10)));
	_videoArea->setGeometry(list->x() + list->width() + convertScale(10), list->y(),
		W - list->x() - list->width() - convertScale(10), list->height());
	// The left button stands just outside the list's right edge, at 0 when the list is pushed out;
	// the right button stands inside that edge, over the list.
	_sideLeftBtn->move(list->x() + list->width(), (H - _sideLeftBtn->height()) / 2);
	_sideRightBtn->move(list->x() + list->width() - _sideRightBtn->width(), (H - _sideRightBtn->height()) / 2);
	_sideLeftBtn->raise();
	_sideRightBtn->raise();
	_titleIcon->move(st::titleIconPos);
	_titleLabel->move(_titleIcon->x() + _titleIcon->width() + st::titleIconPos.x(),
		int((TH - _titleLabel->height()) / 2));
	const auto factor = retinaFactor();
	const auto &closePicture = artPicture("close");
	const auto &minimizePicture = artPicture("minimize");
	// Two 40 pixel pictures take 20 each at a factor of 2. The minimize button is placed from the
	// left edge of the close button.
	const auto closeLeft = int(W - st::sysBtnDelta) - int(closePicture.width() / factor);
	const auto top = int((TH - _closeBtn->height() / factor) / 2);
	_closeBtn->move(closeLeft, top);
	_minimizeBtn->move(int(closeLeft - minimizePicture.width() / factor - st::sysBtnDelta / 2), top);
	// The notice ends before the title bar's buttons: cut short there, whole in its tip.
	const auto noticeLeft = _titleLabel->x() + _titleLabel->width() + 2 * st::titleIconPos.x();
	// In a narrow window the title may reach the buttons; the room is then 0 and not negative.
	const auto noticeRoom = std::max(0, _minimizeBtn->x() - int(st::sysBtnDelta / 2) - noticeLeft);
	// Shortened from the full text each time, not from what the label shows, so a wider window
	// brings the whole notice back.
	const auto shown = _mediaNotice->fontMetrics().elidedText(_mediaNoticeText, Qt::ElideRight, noticeRoom);
	if (_mediaNotice->text() != shown) {
		_mediaNotice->setText(shown);
		_mediaNotice->setToolTip(shown == _mediaNoticeText ? QString() : _mediaNoticeText);
	}
	_mediaNotice->adjustSize();
	_mediaNotice->resize(std::min(_mediaNotice->width(), noticeRoom), _mediaNotice->height());
	_mediaNotice->move(noticeLeft, int((TH - _mediaNotice->height()) / 2));
	_mask->setGeometry(0, int(TH), W, int(H - TH));
	// The side buttons were raised above, over an open box as well, so the boxes are put in front
	// again.
	if (_mask->isVisible()) {
		shapeMask();
		for (const auto child : children()) {
			const auto box = qobject_cast<QWidget *>(child);
			if (box && (qobject_cast<VideoInformBox *>(box) || qobject_cast<VideoMemberListBox *>(box))) {
				box->raise();
			}
		}
	}
}

void VideoMainWindow::resizeEvent(QResizeEvent *e) {
	FrameWindow::resizeEvent(e);
	layoutChildren();
}

void VideoMainWindow::onSideLeftState() {
	// Just past the left edge of the window; the layout then gives the freed room to the video.
	_memberListview->move(-_memberListview->width(), _memberListview->y());
	layoutChildren();
}

void VideoMainWindow::onSideRightState() {
	_memberListview->move(convertScale(5), _memberListview->y());
	layoutChildren();
}

void VideoMainWindow::paintEvent(QPaintEvent *) {
	QPainter p(this);
	const auto W = width(), H = height();
	const auto TH = titleHeight();
	p.fillRect(0, 0, W, int(TH), st::titleSecBG->brush);
	p.fillRect(0, int(TH), W, int(H - TH), Qt::white);
	p.setPen(QPen(st::shadowColor->color, 1));
	// A one pixel outline covers one pixel more than the size it is given, so the size is reduced
	// by one to keep the right and bottom lines inside the window.
	p.drawRect(0, 0, W - 1, H - 1);
}

// When exitMeeting has come first, the room is left already and only the base class handling
// remains.
void VideoMainWindow::closeEvent(QCloseEvent *e) {
	if (_isLeft) {
		FrameWindow::closeEvent(e);
		return;
	}
	// Closed by the window system: the room is left here, once.
	const auto manager = Tee3AVDManager::instance();
	manager->leaveRoom(_callId);
	if (manager->hostWidget() == this) {
		manager->setHostWidget(nullptr);
	}
	// Set before the deferred deletion, so that the destructor does not leave the room again.
	_isLeft = true;
	hostSlot().get().activateMainWindow();
	e->accept();
	// Nothing of the meeting stays behind the closed window (its renders, their displays).
	deleteLater();
}

void VideoMainWindow::onLogout() {
	leaveMeeting(QString());
}

void VideoMainWindow::onMinimize() {
	setWindowState(Qt::WindowMinimized);
}

// The close button asks the same question as quitting from the member list; the window goes only
// after a yes.
void VideoMainWindow::onClosed() {
	onQuitClick(Xmpp::self());
}

// Counts the members whose video is received or asked for, each once: with A and B subscribed and
// B and C pending the result is 3.
int VideoMainWindow::receivedVideos() const {
	auto result = _memberListview->subscribedMembers();
	for (const auto &name : _subscribing) {
		if (!result.contains(name)) {
			result.push_back(name);
		}
	}
	return result.size();
}

// A name becomes pending only when the engine accepts the request, and once at most. It goes again
// when the subscription is answered or ended, the camera is withdrawn or the member leaves; an
// entry left behind would keep a place taken.
void VideoMainWindow::askVideo(const QString &name) {
	if (Tee3AVDManager::instance()->subscribeUser(name) && !_subscribing.contains(name)) {
		_subscribing.push_back(name);
	}
}

void VideoMainWindow::onUserPublicCamera(QString name) {
	// The subscriptions asked for and not answered yet count: cameras told of at once (those in the
	// room at the join) all found none subscribed, and every one of them was received.
	const auto subscribed = receivedVideos();
	qDebug() << "============VideoMainWindow::onUserPublicCamera :" << name
			 << ", _memberListview.subscribedMembers().count():" << subscribed
			 << ", VIDEO_MEMBER_MAX_SELECT_COUNT:" << kMaxReceivedVideos;
	const auto manager = Tee3AVDManager::instance();
	if (name == Xmpp::self()) {
		manager->attachLocalCamera();
	} else if (subscribed <= kMaxReceivedVideos - 1) {
		// With a limit of N, the Nth video is still asked for and the next is not.
		askVideo(name);
	}
}

// The user's own tile is taken down here; for somebody else only the subscription is ended.
void VideoMainWindow::onUserUnpublicCamera(QString name) {
	_subscribing.removeAll(name);
	if (name == Xmpp::self()) {
		removeVideoWidget(name);
	} else {
		Tee3AVDManager::instance()->unsubscribeUser(name);
	}
}

void VideoMainWindow::onUserLeftRoom(QString roomid, QString name) {
	_subscribing.removeAll(name);
	// The meeting of the user who called does not end because others go. An empty room id is taken
	// to mean this room.
	if (_caller == Xmpp::self() || (!roomid.isEmpty() && roomid != _callId)) {
		return;
	}
	if (!_isConference) {
		// A call between two is over when the caller hangs up.
		if (name == _caller) {
			endMeeting(EndedByCaller);
		}
		return;
	}
	// A conference goes on without its caller while others are in it. Left alone in it once the
	// caller went, the user is in a meeting no more: only the caller brings anybody in.
	QStringList present;
	Tee3AVDManager::instance()->participants(present);
	present.removeAll(Xmpp::self());
	// The one who is leaving is taken out by name, so the result does not depend on whether the
	// engine still lists him at this moment.
	present.removeAll(name);
	if (present.isEmpty()) {
		endMeeting(EndedByCaller);
	}
}

void VideoMainWindow::endMeeting(Ending ending) {
	if (_isLeft) {
		return;
	}
	// Sent before leaving, so that listeners learn the reason while the window is still in the
	// meeting; leaveMeeting closes it and schedules its deletion.
	emit endedByOthers(int(ending));
	leaveMeeting(QString());
}

LangKey VideoMainWindow::callTitle(bool ringing) const {
	if (ringing) {
		return _isConference ? lng_voip_status_conference_calling : lng_voip_status_calling;
	}
	return _isConference ? lng_voip_video_conf_in_call_title : lng_voip_video_in_call_title;
}

// Works once, for the first other member found or reported. The layout is done again because the
// notice stands to the right of the title, whose width has changed.
void VideoMainWindow::setAnswered() {
	if (_answered) {
		return;
	}
	_answered = true;
	_titleLabel->setText(lang(callTitle(false)));
	_titleLabel->adjustSize();
	layoutChildren();
}

QString VideoMainWindow::titleText() const {
	return _titleLabel->text();
}

// Gives the full text, not the shortened one on the label. isHidden() tells whether the notice
// itself was hidden, so the answer holds even while the window is not on screen.
QString VideoMainWindow::mediaNoticeText() const {
	return _mediaNotice->isHidden() ? QString() : _mediaNoticeText;
}

void VideoMainWindow::onMediaFailing(QString roomid, bool failing) {
	if (roomid != _callId || _isLeft) {
		return;
	}
	// The engine keeps making the connections anew; the notice goes once they are up.
	_mediaFailing = failing;
	showMediaNotice();
}

// The conditional expression below picks which of the two flags is assigned; the other keeps its
// value, so both devices can be missing at once.
void VideoMainWindow::onSoundDevice(QString roomid, bool microphone, bool gone) {
	if (roomid != _callId || _isLeft) {
		return;
	}
	(microphone ? _microphoneGone : _speakerGone) = gone;
	showMediaNotice();
}

// A device that went is named: the meeting server is not at fault for it.
void VideoMainWindow::showMediaNotice() {
	QStringList lines;
	if (_microphoneGone) {
		lines.push_back(lang(lng_voip_microphone_gone));
	}
	if (_speakerGone) {
		lines.push_back(lang(lng_voip_speaker_gone));
	}
	// The connection is mentioned only when no device is missing. Its flag stays set meanwhile, so
	// when the device comes back the notice changes to the connection instead of going away.
	if (lines.isEmpty() && _mediaFailing) {
		lines.push_back(lang(lng_voip_meeting_media_failing));
	}
	// The notice is a native window, as the tiles beside it are: where it shrinks or goes, the title
	// under it is not painted again by itself, and the screen went on showing what it said.
	const auto covered = _mediaNotice->isVisible() ? _mediaNotice->geometry() : QRect();
	// Set before the layout, which shortens this text to the room there is and puts it on the
	// label.
	_mediaNoticeText = lines.join(QLatin1Char(' '));
	_mediaNotice->setVisible(!lines.isEmpty());
	layoutChildren();
	if (!covered.isEmpty()) {
		update(covered);
	}
}

void VideoMainWindow::onMeetingLost(QString roomid) {
	if (roomid != _callId || _isLeft || _lostShown) {
		return;
	}
	// The meeting server is gone: the room is over; the window says why before it closes.
	_lostShown = true;
	// Boxes still open ask about a meeting that is over. Their deletion is deferred, so the list
	// of children does not change during the loop.
	for (const auto child : children()) {
		if (const auto box = qobject_cast<VideoInformBox *>(child)) {
			box->deleteLater();
		} else if (const auto list = qobject_cast<VideoMemberListBox *>(child)) {
			list->deleteLater();
		}
	}
	showMask();
	const auto box = new VideoInformBox(this, lang(lng_voip_meeting_server_lost), lang(lng_box_ok),
		[this](QWidget *box) {
			closeBox(box);
			leaveMeeting(QString());
		},
		QString(), nullptr);
	centreBox(box, true);
}

void VideoMainWindow::onUserDuplicateJoin(QString roomid, QString) {
	if (roomid == _callId) {
		leaveMeeting(roomid);
	}
}

void VideoMainWindow::onSwitchFormatClick() {
	_videoLayout->onSwitchFormat();
}

// Builds the list of members that goes out with a message, each once and in the order first met.
// With the caller A, the members A and B and the user C, callerFirst and withSelf give A, A, B, C
// and so A, B, C. Members the chat service does not know are left out.
QVariantList VideoMainWindow::baseCallees(bool withSelf, bool callerFirst) const {
	QVariantList result;
	QStringList seen;
	auto names = _memberListview->members();
	names.push_back(Xmpp::self());
	if (callerFirst) {
		// An invitation lists the caller first, as the first one did: the invitee's box marks the
		// first of the list as the caller.
		names.push_front(_caller);
	}
	for (const auto &name : names) {
		if (seen.contains(name) || (!withSelf && name == Xmpp::self())) {
			continue;
		}
		bool found = false;
		const auto map = meetingMemberMap(name, &found);
		if (found) {
			seen.push_back(name);
			result.push_back(map);
		}
	}
	return result;
}

// The user's own camera is opened through the engine. For another member a message is sent, and it
// is his side that acts on it. The user is in the list sent here, while the three handlers below
// leave him out.
void VideoMainWindow::onCameraOpenClick(QString peerName) {
	const auto manager = Tee3AVDManager::instance();
	if (peerName == Xmpp::self()) {
		manager->publishCamera();
	} else if (const auto session = Xmpp::xmppManager()) {
		session->voipVideoCtrl(_callId, _memberListview->subject(), peerName, _memberListview->caller(),
			baseCallees(true), true);
	}
}

void VideoMainWindow::onCameraCloseClick(QString peerName) {
	const auto manager = Tee3AVDManager::instance();
	if (peerName == Xmpp::self()) {
		manager->unpublishCamera();
	} else if (const auto session = Xmpp::xmppManager()) {
		session->voipVideoCtrl(_callId, _memberListview->subject(), peerName, _memberListview->caller(),
			baseCallees(false), false);
	}
}

void VideoMainWindow::onAudioOpenClick(QString peerName) {
	const auto manager = Tee3AVDManager::instance();
	if (peerName == Xmpp::self()) {
		manager->openMicrophone();
	} else if (const auto session = Xmpp::xmppManager()) {
		session->voipAudioCtrl(_callId, _memberListview->subject(), peerName, _memberListview->caller(),
			baseCallees(false), true);
	}
}

void VideoMainWindow::onAudioCloseClick(QString peerName) {
	const auto manager = Tee3AVDManager::instance();
	if (peerName == Xmpp::self()) {
		manager->closeMicrophone();
	} else if (const auto session = Xmpp::xmppManager()) {
		session->voipAudioCtrl(_callId, _memberListview->subject(), peerName, _memberListview->caller(),
			baseCallees(false), false);
	}
}

// No count is checked for a video chosen by hand; addVideoWidget holds to the limit when the
// picture arrives.
void VideoMainWindow::onUserSubscribeClick(QString name) {
	if (name != Xmpp::self()) {
		askVideo(name);
	}
}

void VideoMainWindow::onUserUnsubscribeClick(QString name) {
	_subscribing.removeAll(name);
	if (name != Xmpp::self()) {
		Tee3AVDManager::instance()->unsubscribeUser(name);
	}
}

// Called from the box's own callbacks, so the box is only hidden and its deletion deferred:
// deleting it at once would destroy it while its code still runs.
void VideoMainWindow::closeBox(QWidget *box) {
	box->hide();
	box->deleteLater();
	hideMask();
}

// With belowTitle the box is centred in the area under the title bar: in a window 600 high with a
// title of 30, a box of 200 stands at 215 instead of 200.
void VideoMainWindow::centreBox(QWidget *box, bool belowTitle) {
	if (belowTitle) {
		const auto TH = titleHeight();
		box->move((width() - box->width()) / 2, int(TH + ((height() - TH) - box->height()) / 2));
	} else {
		box->move((width() - box->width()) / 2, (height() - box->height()) / 2);
	}
	box->show();
	// Raised last, to lie above the mask that showMask has put in front.
	box->raise();
}

void VideoMainWindow::onSubMemberClick() {
	showMask();
	const auto box = new VideoMemberListBox(this, _memberListview->members(), lang(lng_voip_subscribe),
		lang(lng_voip_subscribe_title_desc), VideoMemberListBox::ModeSubscribe,
		[this](QWidget *box, QStringList chosen) {
			// Only the differences are acted on: with A and B subscribed and B and C chosen, A is
			// dropped, B is left as it is and C is asked for. Dropping comes first, so places are
			// given up before new ones are taken. The list's signals lead to the same handlers as
			// its clicks.
			for (const auto &member : _memberListview->subscribedMembers()) {
				if (chosen.contains(member)) {
					chosen.removeAll(member);
				} else {
					emit _memberListview->unScribeClick(member);
				}
			}
			for (const auto &name : chosen) {
				emit _memberListview->scribeClick(name);
			}
			closeBox(box);
		},
		[this](QWidget *box) { closeBox(box); });
	box->setChosenMembers(_memberListview->subscribedMembers());
	box->setCameraMembers(_memberListview->publishedMembers());
	centreBox(box, false);
}

void VideoMainWindow::onAddMemberClick() {
	const auto group = Xmpp::peerData()->group(_groupName);
	// Checked before the mask goes up, since without a box nothing would take the mask down again.
	if (!group) {
		return;
	}
	showMask();
	const auto box = new VideoMemberListBox(this, group->members(), lang(lng_voip_add_member),
		lang(lng_voip_add_member_title_desc), VideoMemberListBox::ModeAdd,
		[this](QWidget *box, QStringList chosen) {
			// callees is everybody in the meeting, the new ones included; invitees is just the new
			// ones. With A as the caller, B and the user C in the meeting and B and D chosen,
			// callees is A, B, C, D and invitees is D.
			QVariantList callees, invitees;
			QStringList calleeNames, inviteeNames;
			// The caller first, as in the first invitation.
			auto base = _memberListview->members();
			base.push_back(Xmpp::self());
			base.push_front(_caller);
			for (const auto &name : base) {
				// Whoever is in the meeting already is taken out of the choice, even if the chat
				// service does not know him.
				chosen.removeAll(name);
				bool found = false;
				const auto map = meetingMemberMap(name, &found);
				if (found && !calleeNames.contains(name)) {
					calleeNames.push_back(name);
					callees.push_back(map);
				}
			}
			for (const auto &name : chosen) {
				bool found = false;
				const auto map = meetingMemberMap(name, &found);
				if (!found) {
					continue;
				}
				if (!calleeNames.contains(name)) {
					calleeNames.push_back(name);
					callees.push_back(map);
				}
				if (!inviteeNames.contains(name)) {
					inviteeNames.push_back(name);
					invitees.push_back(map);
					_memberListview->onUserJoinedVideo(_callId, name);
				}
			}
			const auto session = Xmpp::xmppManager();
			// The second request goes out only if there is somebody new, a session exists and the
			// call message was accepted.
			if (!invitees.isEmpty() && session
				&& session->voipCallDuringVideo(_callId, _caller, _subject, callees, invitees, _isVideo, _isConference,
					_pin)) {
				QStringList memberlist, pushlist;
				for (const auto &entry : callees) {
					const auto name = entry.toMap().value(QStringLiteral("name")).toString();
					if (!name.isEmpty()) {
						memberlist.push_back(name);
					}
				}
				// Unlike memberlist, which names everybody in the call, this one holds the newly
				// invited alone, and never the user.
				for (const auto &name : inviteeNames) {
					if (!name.isEmpty() && name != Xmpp::self()) {
						pushlist.push_back(name);
					}
				}
				if (!memberlist.isEmpty() && !pushlist.isEmpty()) {
					session->voipVideoInviteRequest(_callId, _subject, memberlist, pushlist);
				}
			}
			closeBox(box);
		},
		[this](QWidget *box) { closeBox(box); });
	box->setChosenMembers(_memberListview->members());
	box->setCameraMembers(_memberListview->publishedMembers());
	centreBox(box, false);
}

// Invites one member to the running meeting. The whole list goes along, caller first and the user
// included, but the invitation is for this one name.
void VideoMainWindow::onInviteClick(QString name) {
	bool found = false;
	const auto map = meetingMemberMap(name, &found);
	const auto session = Xmpp::xmppManager();
	if (!found || !session) {
		return;
	}
	const auto callees = baseCallees(true, true);
	// The invitation carries the room's pin, as the caller's did: the room admits nobody else.
	if (session->voipCallDuringVideo(_callId, _caller, _subject, callees, {map}, _isVideo, _isConference,
			_pin)) {
		QStringList memberlist;
		for (const auto &entry : callees) {
			const auto member = entry.toMap().value(QStringLiteral("name")).toString();
			if (!member.isEmpty()) {
				memberlist.push_back(member);
			}
		}
		session->voipVideoInviteRequest(_callId, _subject, memberlist, {name});
	}
}

// Used for the user's own leaving and for removing somebody else; the name decides which question
// is put, and nothing happens before the answer.
void VideoMainWindow::onQuitClick(QString peerName) {
	showMask();
	VideoInformBox *box = nullptr;
	if (peerName == Xmpp::self()) {
		box = new VideoInformBox(this, lang(lng_voip_self_quit_confirm), lang(lng_box_ok),
			[this](QWidget *box) {
				closeBox(box);
				leaveMeeting(QString());
			},
			lang(lng_cancel), [this](QWidget *box) { closeBox(box); });
	} else {
		// The name is copied into the callback, because the box is answered after this method has
		// returned.
		box = new VideoInformBox(this, lang(lng_voip_kick_member_confirm), lang(lng_box_ok),
			[this, peerName](QWidget *box) {
				closeBox(box);
				// Looked up when the question is answered, not when it was put, so the member's
				// standing at that moment counts.
				if (_memberListview->isGuest(peerName)) {
					// Somebody who is nobody the chat service knows in the meeting (under a colleague's id
					// without his word, or another program's): the room's host puts it out itself.
					Tee3AVDManager::instance()->putOut(_callId, peerName);
				} else if (const auto session = Xmpp::xmppManager()) {
					session->voipKick(_callId, _subject, peerName, _caller, baseCallees(true));
				}
			},
			lang(lng_cancel), [this](QWidget *box) { closeBox(box); });
	}
	centreBox(box, true);
}

// Control messages are obeyed only from the caller of this very call; other members and other
// calls are ignored.
bool VideoMainWindow::fromCaller(const QString &peer, const QString &callId) const {
	return callId == _callId && peer == _caller;
}

// Puts a remote request to open a device before the user. A yes goes through the same handler as
// the user's own click; a cancel just closes the box and leaves the device as it is.
void VideoMainWindow::confirmOpen(bool camera) {
	showMask();
	const auto box = new VideoInformBox(this,
		lang(camera ? lng_voip_remote_camera_open : lng_voip_remote_mute_open), lang(lng_box_ok),
		[this, camera](QWidget *box) {
			closeBox(box);
			if (camera) {
				onCameraOpenClick(Xmpp::self());
			} else {
				onAudioOpenClick(Xmpp::self());
			}
		},
		lang(lng_cancel), [this](QWidget *box) { closeBox(box); });
	centreBox(box, true);
}

void VideoMainWindow::onIncomingVoipKick(QString peer, QString callId, QString, QVariantList) {
	if (fromCaller(peer, callId)) {
		// Ends with a reason of its own, so listeners can tell a removal from a caller who hung
		// up.
		endMeeting(EndedRemoved);
	}
}

void VideoMainWindow::onIncomingVoipAudioCtrl(QString peer, QString callId, QString, QVariantList, bool flag) {
	if (!fromCaller(peer, callId)) {
		return;
	}
	// Closing is obeyed at once; opening the microphone waits for the user's yes.
	if (flag) {
		confirmOpen(false);
	} else {
		onAudioCloseClick(Xmpp::self());
	}
}

void VideoMainWindow::onIncomingVoipVideoCtrl(QString peer, QString callId, QString, QVariantList, bool flag) {
	if (!fromCaller(peer, callId)) {
		return;
	}
	// The same rule as for the microphone: opening the camera needs the user's yes, closing it
	// does not.
	if (flag) {
		confirmOpen(true);
	} else {
		onCameraCloseClick(Xmpp::self());
	}
}
