/*
 * Draws the member column of a meeting: a header panel with the signed-in user's own controls,
 * then a row for each other member listed. What is known of a member sits in a record found by id
 * in _memberMap, while _memberIds alone decides which rows exist and in what order. Clicks in the
 * header and the rows change no state here; they go out as signals carrying a member's id. The
 * pictures and colours follow later, when Tee3AVDManager reports what happened and the matching
 * slot updates the record and repaints its row, or swaps the header's buttons.
 */
#include "tee3OEM/window/videomemberlistview.h"

#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/art_pictures.h"
#include "gui/iconbutton.h"
#include "gui/text/text_elide.h"
#include "gui/twidget.h"
#include "lang/lang.h"
#include "style/style.h"
#include "tee3OEM/tee3avdmanager.h"
#include "records/xmpppeers.h"
#include "records/xmppuser.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace {

// Property on the remove button holding the index of the row it was last moved to. It is unset
// until the mouse first moves over a row, and -1 over a member who is in the room; onRemove() does
// nothing in either case.
const char kRemoveTarget[] = "video_remove_member_item_target_index";
// Marks this kind of list, so that eventFilter() can tell its scrolling area from other watched
// objects.
const char kListTag[] = "video_member_list_tag";
constexpr int kListTagValue = 10010;

int photoSize() {
	return int(st::msgPhotoSize);
}

// Names and subjects come from other users: labels never read them as markup.
void plain(QLabel *label, const QString &text) {
	label->setTextFormat(Qt::PlainText);
	label->setText(text);
	// The layout code places labels by their width and height, so the size has to match the text
	// at once.
	label->adjustSize();
}

// Width in logical pixels, the unit of widget and mouse coordinates: a picture 80 pixels wide with
// a ratio of 2 counts as 40. The ratio is held at 1 or more, so the division can neither enlarge
// the picture nor meet a zero.
int pictureWidth(const char *name) {
	const auto &picture = artPicture(name);
	return int(picture.width() / std::max(picture.devicePixelRatio(), 1.));
}

int pictureHeight(const char *name) {
	const auto &picture = artPicture(name);
	return int(picture.height() / std::max(picture.devicePixelRatio(), 1.));
}

} // namespace

// Never waits for a photo. Until it is loaded, each paint asks for it again and draws the default
// avatar in its place; a null photo goes straight to the default, and without a default nothing is
// drawn.
void paintMeetingAvatar(QPainter &p, const Xmpp::PeerImagePtr &photo, int x, int y, int side) {
	if (photo && photo->isLoaded()) {
		p.drawImage(x, y, photo->circleImage(side, side));
		return;
	}
	if (photo) {
		photo->load();
	}
	if (const auto fallback = Xmpp::defaultUserAvatar(0)) {
		p.drawImage(x, y, fallback->circleImage(side, side));
	}
}

VideoMemberInfoSelf::VideoMemberInfoSelf(const QString &subject, bool isCaller, bool conference, QWidget *parent)
: QWidget(parent)
, _isConference(conference) {
	// The own user may not be found; the name is then left empty, and paintEvent() makes the same
	// check.
	const auto self = Xmpp::peerData()->user(Xmpp::self());
	_subjectLabel = label(lang(lng_voip_conference_subject) + subject, true);
	_nameLabel = label(self ? self->nickname() : QString(), false);
	_nameLabel->setMaximumWidth(convertScale(100));
	_callerLabel = label(lang(lng_voip_caller), false, Qt::blue);
	_cameraOpenBtn = new ImageButton(this, artPicture("video_camera"));
	_cameraCloseBtn = new ImageButton(this, artPicture("video_camera_close"));
	_cameraLabel = label(lang(lng_voip_camera), false);
	_audioOpenBtn = new ImageButton(this, artPicture("video_mute"));
	_audioCloseBtn = new ImageButton(this, artPicture("video_mute_close"));
	_muteLabel = label(lang(lng_voip_mute), false);
	_quitBtn = new ImageButton(this, artPicture("video_quit"));
	_quitLabel = label(lang(lng_voip_quit), false);
	_subscribeBtn = new ImageButton(this, artPicture("video_subscribe"));
	_subscribeLabel = label(lang(lng_voip_subscribe), false);
	_addMemberBtn = new ImageButton(this, artPicture("video_add_member"));
	_addMemberLabel = label(lang(lng_voip_add_member), false);
	_switchFormatBtn = new ImageButton(this, artPicture("video_switch_format"));
	_switchFormatLabel = label(lang(lng_voip_switch_mode), false);
	_line = new PlainShadow(this, st::shadowColor);
	_membersLabel = label(lang(lng_voip_conference_members), true);

	_subjectLabel->hide();
	_nameLabel->show();
	// The caller's badge and the button for adding members depend on who started the call. The
	// conference check further down runs second and has the last word: in a call between two the
	// add button is hidden even for the caller.
	if (isCaller) {
		_callerLabel->show();
		_addMemberBtn->show();
		connect(_addMemberBtn, &ImageButton::clicked, this, &VideoMemberInfoSelf::addMemberClick);
	} else {
		_callerLabel->hide();
		_addMemberBtn->hide();
		_addMemberLabel->hide();
	}
	// The open and close buttons of a pair lie on the same spot with one of them shown, so the
	// visible one tells the current state: open showing means the device is off. A click does not
	// swap them; VideoMemberListView does that once the manager reports the change.
	_cameraOpenBtn->show();
	connect(_cameraOpenBtn, &ImageButton::clicked, this, &VideoMemberInfoSelf::onCameraOpenClick);
	_cameraCloseBtn->hide();
	connect(_cameraCloseBtn, &ImageButton::clicked, this, &VideoMemberInfoSelf::onCameraCloseClick);
	_audioOpenBtn->show();
	connect(_audioOpenBtn, &ImageButton::clicked, this, &VideoMemberInfoSelf::onAudioOpenClick);
	_audioCloseBtn->hide();
	connect(_audioCloseBtn, &ImageButton::clicked, this, &VideoMemberInfoSelf::onAudioCloseClick);
	_quitBtn->show();
	connect(_quitBtn, &ImageButton::clicked, this, &VideoMemberInfoSelf::onQuitClick);
	if (conference) {
		_subscribeBtn->show();
		_subscribeLabel->show();
		connect(_subscribeBtn, &ImageButton::clicked, this, &VideoMemberInfoSelf::subMemberClick);
	} else {
		_subscribeBtn->hide();
		_subscribeLabel->hide();
		_addMemberBtn->hide();
		_addMemberLabel->hide();
	}
	// The switch button has no arrangement to switch to.
	_switchFormatBtn->hide();
	_switchFormatLabel->hide();
	_line->resize(width() - convertScale(10), int(st::lineWidth));
	_line->show();
	_membersLabel->setVisible(conference);
	connect(Tee3AVDManager::instance(), &Tee3AVDManager::videoCameraPlugin, this,
		&VideoMemberInfoSelf::onVideoCameraPlugin);
	// The list view later sets the panel's width and keeps whatever height it has, so the full
	// height must be in place when the constructor ends.
	resize(width(), panelHeight());
}

// The font is set before the text because plain() sizes the label by the font it has at that
// moment. Setting it afterwards would leave a size that no longer fits.
QLabel *VideoMemberInfoSelf::label(const QString &text, bool large, QColor color) {
	const auto result = new QLabel(this);
	auto palette = result->palette();
	palette.setColor(QPalette::WindowText, color);
	result->setPalette(palette);
	auto font = st::contactsNameFont->qfont;
	font.setPointSize(large ? 13 : 10);
	result->setFont(font);
	plain(result, text);
	return result;
}

// Adds up the vertical steps that resizeEvent() uses, so a row added or moved there needs its
// share here too, or the panel is cut off. For a call between two, with a photo of 40, buttons of
// 30, captions of 15, a line of 1 and convertScale() changing nothing: 10 + 40 + 14 + 30 + 15 + 7
// + 1 = 117.
int VideoMemberInfoSelf::panelHeight() const {
	const auto s7 = convertScale(7);
	const auto a = convertScale(10) + (_isConference ? _subjectLabel->height() + 3 * s7 : 0);
	const auto b = int(a + st::msgPhotoSize + 2 * s7);
	auto result = b + _cameraOpenBtn->height() + _cameraLabel->height() + s7;
	if (_isConference) {
		result += _subscribeBtn->height() + _subscribeLabel->height() + 2 * s7;
	}
	result += _line->height();
	if (_isConference) {
		result += _membersLabel->height() + 2 * s7;
	}
	return result;
}

// The panel's requests carry the user's own id, so they can share the signals that the rows send
// with another member's id; the receiver tells the two apart by the name.
void VideoMemberInfoSelf::onQuitClick() {
	emit quitClick(Xmpp::self());
}

void VideoMemberInfoSelf::onCameraOpenClick() {
	emit cameraOpenClick(Xmpp::self());
}

void VideoMemberInfoSelf::onCameraCloseClick() {
	emit cameraCloseClick(Xmpp::self());
}

void VideoMemberInfoSelf::onAudioOpenClick() {
	emit audioOpenClick(Xmpp::self());
}

void VideoMemberInfoSelf::onAudioCloseClick() {
	emit audioCloseClick(Xmpp::self());
}

void VideoMemberInfoSelf::onVideoCameraPlugin() {
	// The open button not being hidden means the camera is off, so a camera plugged in now is
	// asked for as if the user had clicked. isHidden() looks at the button's own flag and stays
	// right while the whole column is folded away, where isVisible() would be false.
	if (!_cameraOpenBtn->isHidden()) {
		onCameraOpenClick();
	}
}

void VideoMemberInfoSelf::paintEvent(QPaintEvent *) {
	QPainter p(this);
	const auto left = convertScale(10) + (_isConference ? convertScale(7) : 0);
	const auto self = Xmpp::peerData()->user(Xmpp::self());
	paintMeetingAvatar(p, self ? self->photo() : Xmpp::PeerImagePtr(), left, convertScale(10), photoSize());
}

void VideoMemberInfoSelf::resizeEvent(QResizeEvent *e) {
	QWidget::resizeEvent(e);
	const auto s7 = convertScale(7);
	const auto left = convertScale(10), top = convertScale(10);
	const auto P = st::msgPhotoSize;
	_line->resize(width() - convertScale(10), int(st::lineWidth));
	_nameLabel->move(int(left + P + (_isConference ? 4 * s7 : convertScale(10))),
		int(top + (P - _nameLabel->height()) / 2));
	_callerLabel->move(_nameLabel->x() + _nameLabel->width() + s7, _nameLabel->y());

	// Centres a caption below its button. It reads the button's position, so the button has to be
	// moved first.
	const auto centreUnder = [](QWidget *button, QLabel *caption) {
		caption->move(button->x() + (button->width() - caption->width()) / 2, button->y() + button->height());
	};
	auto y = int(top + P + 2 * s7);
	// Three buttons leave four equal gaps: one before each and one after the last. The second row
	// reuses the same gap.
	const auto gap = (width() - _cameraOpenBtn->width() - _audioOpenBtn->width() - _quitBtn->width()) / 4;
	_cameraOpenBtn->move(gap, y);
	_cameraCloseBtn->move(gap, y);
	const auto audioX = gap + _cameraOpenBtn->width() + gap;
	_audioOpenBtn->move(audioX, y);
	_audioCloseBtn->move(audioX, y);
	_quitBtn->move(audioX + _audioOpenBtn->width() + gap, y);
	centreUnder(_cameraOpenBtn, _cameraLabel);
	centreUnder(_audioOpenBtn, _muteLabel);
	centreUnder(_quitBtn, _quitLabel);
	y += _cameraOpenBtn->height() + _cameraLabel->height() + s7;
	if (_isConference) {
		_subscribeBtn->move(gap, y);
		centreUnder(_subscribeBtn, _subscribeLabel);
		QWidget *previous = _subscribeBtn;
		QLabel *previousCaption = _subscribeLabel;
		// Places a button to the right of the one before and remembers it for the next call, so
		// the order of the calls is the order on screen. Say x is 100, the button 40 wide, its
		// caption 80 and the previous caption ends at 95: the caption would start at 80 but needs
		// 95 + 7 = 102, so the button moves by 22 to 122.
		const auto next = [&](QWidget *button, QLabel *caption) {
			auto x = previous->x() + previous->width() + gap;
			// The second row's captions are longer than their buttons: a button moves right as
			// far as its caption needs to keep clear of the one before.
			const auto clear = previousCaption->x() + previousCaption->width() + s7;
			x += std::max(0, clear - (x + (button->width() - caption->width()) / 2));
			button->move(x, y);
			centreUnder(button, caption);
			previous = button;
			previousCaption = caption;
		};
		// A hidden add button takes no place, and the button after it moves up. isHidden() is used
		// because this can run before the panel is on screen.
		if (!_addMemberBtn->isHidden()) {
			next(_addMemberBtn, _addMemberLabel);
		}
		next(_switchFormatBtn, _switchFormatLabel);
		y += _subscribeBtn->height() + _subscribeLabel->height() + 2 * s7;
	}
	_line->move(left, y);
	if (_isConference) {
		_membersLabel->move(left, y + _line->height() + 2 * s7);
	}
}

VideoMemberListView::VideoMemberListView(const QString &roomId, const QString &subject, const QStringList &members,
	const QString &caller, bool conference, QWidget *parent)
: QWidget(parent)
, _roomId(roomId)
, _subject(subject)
, _caller(caller)
, _isCaller(Xmpp::self() == caller)
, _isConference(conference) {
	// The caller's rows are taller because they have a line of controls below the photo; other
	// users get the photo and name alone.
	_rowHeight = convertScale(_isCaller ? 120 : 50);
	_listView = new ListView(this, this, this);
	// Made without a parent. In a conference it is handed to the list view; in a call between two
	// it stays on its own, which the destructor has to allow for.
	_removeButton = new ImageButton(nullptr, artPicture("white_close"));
	if (_isConference) {
		_listView->addInnerWidget(_removeButton);
		_removeButton->hide();
		connect(_removeButton, &ImageButton::clicked, this, &VideoMemberListView::onRemove);
		_listView->installScrollEventFilter(this);
		_listView->setInnerProperty(kListTag, kListTagValue);
	}
	// Ids for which makeRecord() gives nothing, the user's own among them, get no row. Records are
	// filed under the name they carry, the same string that goes into _memberIds, so the two
	// always match.
	for (const auto &id : members) {
		if (const auto record = makeRecord(id)) {
			_memberMap.insert(record->name, record);
			_memberIds.push_back(record->name);
		}
	}
	_listView->setGeometry(rect());
	_listView->margins = QMargins(convertScale(1), convertScale(1), convertScale(1), convertScale(1));
	// Comes after the members are filled in, since rowCount() answers from _memberIds.
	_listView->refresh();

	// The signals are connected before the room is asked who is present, so a join reported from
	// here on is not missed. Hearing of the same member twice does no harm: a listed name is not
	// added again.
	const auto manager = Tee3AVDManager::instance();
	connect(manager, &Tee3AVDManager::userPublicCamera, this, &VideoMemberListView::onUserPublicCamera);
	connect(manager, &Tee3AVDManager::userUnpublicCamera, this, &VideoMemberListView::onUserUnpublicCamera);
	connect(manager, &Tee3AVDManager::userMicrophoneOpen, this, &VideoMemberListView::onUserMicrophoneOpen);
	connect(manager, &Tee3AVDManager::userMicrophoneClose, this, &VideoMemberListView::onUserMicrophoneClose);
	connect(manager, &Tee3AVDManager::userSubscribed, this, &VideoMemberListView::onUserSubscribed);
	connect(manager, &Tee3AVDManager::userUnsubscribed, this, &VideoMemberListView::onUserUnsubscribed);
	connect(manager, &Tee3AVDManager::userJoinedRoom, this, &VideoMemberListView::onUserJoinedRoom);
	connect(manager, &Tee3AVDManager::userLeftRoom, this, &VideoMemberListView::onUserLeftRoom);
	// Who is in the room comes from the room: members already there who were not called (another
	// program's, or one who joined by itself) are listed too.
	QStringList present;
	manager->participants(present);
	for (const auto &id : present) {
		if (const auto record = _memberMap.value(id)) {
			// Invited members start as not joined; those already in the room when the window opens
			// are put right here.
			record->joined = true;
		} else {
			onUserJoinedRoom(_roomId, id);
		}
	}
}

// The records belong to _memberMap, which also keeps those of members whose rows are gone, so
// deleting through the map frees them too. The remove button is deleted by hand only if no widget
// has become its parent.
VideoMemberListView::~VideoMemberListView() {
	_memberIds.clear();
	qDeleteAll(_memberMap);
	if (!_removeButton->parent()) {
		delete _removeButton;
	}
}

// Makes a new record that the caller must put into _memberMap, which frees it in the end. Null
// means the id gets no row: it is the signed-in user, who has the header instead, or somebody with
// neither a user entry nor a name in the room.
VideoMemberRecord *VideoMemberListView::makeRecord(const QString &id) const {
	const auto user = Xmpp::peerData()->user(id);
	if (!user) {
		// A member of the room who is no user of the chat service (another program's): listed by
		// the name it goes by in the room.
		const auto name = (id == Xmpp::self()) ? QString() : Tee3AVDManager::instance()->participantName(id);
		if (name.isEmpty()) {
			return nullptr;
		}
		const auto result = new VideoMemberRecord();
		result->name = id;
		result->nickname = result->displayName = result->elided = name;
		result->isCaller = (id == _caller);
		result->guest = true;
		return result;
	}
	if (user->isSelf()) {
		return nullptr;
	}
	const auto result = new VideoMemberRecord();
	result->name = user->name();
	result->nickname = user->nickname();
	result->departmentPrefix = user->departmentPrefix();
	result->displayName = user->displayName();
	result->elided = result->displayName;
	result->pinyinName = user->pinyinName();
	result->isCaller = (result->name == _caller);
	result->photo = user->photo();
	return result;
}

// Goes through _memberIds, not the map, so the result follows the order on screen and leaves out
// members whose rows were removed but whose records remain.
QStringList VideoMemberListView::subscribedMembers() const {
	QStringList result;
	for (const auto &id : _memberIds) {
		if (const auto record = _memberMap.value(id); record && record->subscribed) {
			result.push_back(id);
		}
	}
	return result;
}

QStringList VideoMemberListView::publishedMembers() const {
	QStringList result;
	for (const auto &id : _memberIds) {
		if (const auto record = _memberMap.value(id); record && record->cameraPublished) {
			result.push_back(id);
		}
	}
	return result;
}

bool VideoMemberListView::isJoined(const QString &id) const {
	const auto record = _memberMap.value(id);
	// The list is checked as well, because a record outlives its row.
	return record && record->joined && _memberIds.contains(id);
}

// Looks at the record alone, so the answer stays true for a guest who has already left the list.
bool VideoMemberListView::isGuest(const QString &id) const {
	const auto record = _memberMap.value(id);
	return record && record->guest;
}

// Finds the control under a point given relative to the row. It repeats the geometry of paintRow()
// and must change with it; captions lie outside the area. With a row 240 wide and pictures of 40,
// the gap is (240 - 120) / 4 = 30 and the pictures start at 30, 100 and 170: x = 110 hits the
// microphone, x = 80 falls between two and gives ControlNone. The widths come from one picture of
// each kind, so its alternatives should be equally wide.
VideoMemberListView::Control VideoMemberListView::controlAt(int x, int y, int w) {
	const auto P = st::msgPhotoSize;
	const auto top = convertScale(10);
	const auto T = int(top + P + convertScale(10));
	const auto w1 = pictureWidth("video_camera"), w2 = pictureWidth("video_mute"), w3 = pictureWidth("video_quit");
	const auto gap = (w - w1 - w2 - w3) / 4;
	if (x < gap || y < T || x > w - gap || y > T + pictureHeight("video_quit")) {
		return ControlNone;
	}
	const auto x1 = gap, x2 = x1 + w1 + gap, x3 = x2 + w2 + gap;
	if (x1 < x && x < x1 + w1) {
		return ControlCamera;
	} else if (x2 < x && x < x2 + w2) {
		return ControlMicrophone;
	} else if (x3 < x && x < x3 + w3) {
		return ControlMembership;
	}
	return ControlNone;
}

void VideoMemberListView::paintRow(Painter &p, ListView *view, int index, int state) {
	if (index < 0 || index >= _memberIds.size()) {
		return;
	}
	const auto record = _memberMap.value(_memberIds[index]);
	const auto row = view->row(index);
	if (!record || !row) {
		return;
	}
	p.save();
	const auto W = row->width(), H = row->height();
	const auto left = convertScale(10), top = convertScale(10);
	const auto P = photoSize();
	// A green wash marks the members whose picture is being received. The opacity goes back to 1
	// straight after, or the rest of the row would be drawn faint.
	if (record->joined && record->subscribed) {
		p.setPen(Qt::NoPen);
		p.setOpacity(0.3);
		p.fillRect(QRect(convertScale(10), 1, W - convertScale(10) - 1, H - 2), QBrush(Qt::green));
		p.setOpacity(1.);
	}
	paintMeetingAvatar(p, record->photo, left, top, P);
	const auto namePen = QPen(record->joined ? Qt::black : Qt::lightGray);
	p.setPen(namePen);
	p.setFont(st::contactsNameFont->qfont);
	const auto callerText = lang(lng_voip_caller);
	const auto C = record->isCaller ? TextElide::measureRichText(callerText, st::contactsNameFont) : 0;
	// Shortening is redone only when the row's width changes, not on each paint. The shortened
	// text is kept in the record together with the width it was made for.
	if (W != record->elideWidth) {
		// Shortened from the full name each time, so a wider row shows more again.
		record->elided = record->displayName;
		// Only names with a department prefix are shortened; others, guests included, are drawn
		// whole. For a row of 240 with a photo of 40 and a caller mark of 30, the room left is 240
		// - (10 + 40 + 10 + 30 + 10) = 140.
		if (!record->departmentPrefix.isEmpty()) {
			const auto avail = W - (left + P + convertScale(10) + C + convertScale(10));
			record->elided = TextElide::elideTextMiddle(record->displayName, avail, st::contactsNameFont,
				record->departmentPrefix.size() - 1);
		}
		record->elideWidth = W;
	}
	const auto baseline = top + (P - st::contactsStatusFont->height) / 2 + st::contactsStatusFont->ascent;
	p.drawText(left + P + convertScale(10), baseline, record->guest
		? QString(QChar(0x201C)) + record->elided + QChar(0x201D) + QLatin1Char(' ') + lang(lng_voip_guest)
		: record->elided);
	if (record->isCaller) {
		p.setPen(Qt::blue);
		p.drawText(W - C - convertScale(10), baseline, callerText);
	}
	if (_isCaller) {
		// A guest has the one control that needs nothing of it: the caller puts it out.
		const auto T = top + P + convertScale(10);
		// Each picture shows what a click will do, not the present state: a published camera gets
		// the closing picture. The conditions must agree with those in mouseEventItemIndex(), or a
		// click would do something other than what is drawn.
		const char *images[3] = {
			record->cameraPublished ? "video_camera_close" : "video_camera",
			record->micClosed ? "video_mute" : "video_mute_close",
			record->joined ? "video_quit" : "video_invite",
		};
		const QString captions[3] = {
			lang(lng_voip_camera),
			lang(lng_voip_mute),
			lang(record->joined ? lng_voip_quit : lng_voip_reinvite),
		};
		int widths[3];
		for (auto i = 0; i != 3; ++i) {
			widths[i] = pictureWidth(images[i]);
		}
		const auto gap = (W - widths[0] - widths[1] - widths[2]) / 4;
		auto x = gap;
		p.setPen(namePen);
		p.setFont(st::contactsStatusFont->qfont);
		// A guest's loop starts at the third control and skips the two before it. Its x is worked
		// out directly, three gaps and two widths, so the button stands where controlAt() looks
		// for it: 3 * 30 + 40 + 40 = 170 in a row of 240.
		for (auto i = record->guest ? 2 : 0; i != 3; ++i) {
			if (record->guest) {
				x = gap * 3 + widths[0] + widths[1];
			}
			p.drawPixmap(x, T, artPicture(images[i]));
			const auto captionWidth = TextElide::measureRichText(captions[i], st::contactsStatusFont);
			p.drawText(x + (widths[i] - captionWidth) / 2, T + pictureHeight(images[i]) + st::contactsStatusFont->ascent,
				captions[i]);
			x += widths[i] + gap;
		}
	}
	p.setPen(st::shadowColor->pen);
	p.drawLine(convertScale(10), H - 1, W, H - 1);
	p.restore();
}

QWidget *VideoMemberListView::headerWidget(ListView *view) {
	// The panel is built the first time the list asks for it and the same one is returned
	// afterwards. Building it once also keeps the signals below from being connected twice. Until
	// then _selfInfo is null, which is why the slots check it.
	if (!_selfInfo) {
		_selfInfo = new VideoMemberInfoSelf(_subject, Xmpp::self() == _caller, _isConference, this);
		_selfInfo->resize(view->width(), _selfInfo->height());
		connect(_selfInfo, &VideoMemberInfoSelf::quitClick, this, &VideoMemberListView::quitClick);
		connect(_selfInfo, &VideoMemberInfoSelf::cameraOpenClick, this, &VideoMemberListView::cameraOpenClick);
		connect(_selfInfo, &VideoMemberInfoSelf::cameraCloseClick, this, &VideoMemberListView::cameraCloseClick);
		connect(_selfInfo, &VideoMemberInfoSelf::audioOpenClick, this, &VideoMemberListView::audioOpenClick);
		connect(_selfInfo, &VideoMemberInfoSelf::audioCloseClick, this, &VideoMemberListView::audioCloseClick);
		connect(_selfInfo, &VideoMemberInfoSelf::subMemberClick, this, &VideoMemberListView::subMemberClick);
		connect(_selfInfo, &VideoMemberInfoSelf::addMemberClick, this, &VideoMemberListView::addMemberClick);
		connect(_selfInfo, &VideoMemberInfoSelf::switchFormatClick, this, &VideoMemberListView::switchFormatClick);
	}
	return _selfInfo;
}

int VideoMemberListView::headerSpacing(ListView *) {
	return 1;
}

int VideoMemberListView::rowCount(ListView *) {
	return _memberIds.size();
}

void VideoMemberListView::prepareRow(ListView *view, int index, int) {
	if (const auto row = view->row(index)) {
		row->margins = QMargins(convertScale(10), 0, convertScale(10), 0);
		row->setHeight(_rowHeight);
	}
}

void VideoMemberListView::mouseEventItemIndex(ListView *view, qint32 index, MouseEventType type) {
	// The rows answer the mouse for the meeting's caller alone; the index is checked because the
	// list can change under the pointer.
	if (!_isCaller || index < 0 || index >= _memberIds.size()) {
		return;
	}
	const auto name = _memberIds[index];
	const auto record = _memberMap.value(name);
	const auto row = view->row(index);
	if (!record || !row) {
		return;
	}
	if (type == MouseEventTypeMove) {
		if (!_isConference) {
			return;
		}
		// A member in the room cannot be taken off the list this way, so the button is hidden and
		// its target cleared. For one who is absent it is placed halfway down the strip below the
		// photo: in a row 120 high with the strip starting at 60, a button of 20 goes 80 below the
		// row's top.
		if (record->joined) {
			_removeButton->setProperty(kRemoveTarget, -1);
			_removeButton->hide();
		} else {
			const auto T = int(convertScale(10) + st::msgPhotoSize + convertScale(10));
			_removeButton->move(convertScale(15), row->top() + T + (row->height() - T - _removeButton->height()) / 2);
			_removeButton->setProperty(kRemoveTarget, index);
			if (_removeButton->isHidden()) {
				_removeButton->show();
				_removeButton->raise();
			}
		}
	} else if (type == MouseEventTypeClick) {
		// The mouse position is that of the whole list, so the row's top is taken off to get the
		// coordinates controlAt() expects.
		const auto position = view->mousePosition();
		const auto control = controlAt(position.x(), position.y() - row->top(), row->width());
		// The camera and microphone of a guest cannot be controlled, and paintRow() draws no
		// buttons for them; without this check the empty places would still react.
		if (record->guest && control != ControlMembership) {
			return;
		}
		switch (control) {
		case ControlCamera:
			if (record->cameraPublished) {
				emit cameraCloseClick(name);
			} else {
				emit cameraOpenClick(name);
			}
			break;
		case ControlMicrophone:
			if (record->micClosed) {
				emit audioOpenClick(name);
			} else {
				emit audioCloseClick(name);
			}
			break;
		case ControlMembership:
			if (record->joined) {
				emit quitClick(name);
			} else {
				emit inviteClick(name);
			}
			break;
		case ControlNone: break;
		}
	}
}

void VideoMemberListView::rowCursor(ListView *view, int index, MouseEventType type, int *cursorShape) {
	if (!_isCaller || index < 0 || index >= _memberIds.size() || !_memberMap.value(_memberIds[index])) {
		return;
	}
	if (type != MouseEventTypeMove && type != MouseEventTypeClick) {
		return;
	}
	const auto row = view->row(index);
	const auto position = view->mousePosition();
	const auto control = row ? controlAt(position.x(), position.y() - row->top(), row->width()) : ControlNone;
	// Shows the hand exactly where a click would act, by the same guest rule as the click itself.
	// Elsewhere the cursor shape is left as it was passed in.
	if (control == ControlMembership || (control != ControlNone && !_memberMap.value(_memberIds[index])->guest)) {
		*cursorShape = Qt::PointingHandCursor;
	}
}

// Shows the remove button while the caller's mouse is inside the list's scrolling area and hides
// it on leaving. Returning false lets the event continue, so the list still handles its own mouse
// events.
bool VideoMemberListView::eventFilter(QObject *watched, QEvent *event) {
	if (watched->inherits("ListViewScrollInner")
		&& watched->property(kListTag).toInt() == _listView->innerProperty(kListTag).toInt()) {
		if (event->type() == QEvent::Enter && _isCaller) {
			_removeButton->show();
		} else if (event->type() == QEvent::Leave && _removeButton->isVisible()) {
			_removeButton->hide();
		}
	}
	return false;
}

// Takes an absent member's row off this list and no more: no signal is sent and nobody is told.
// The property may never have been set or may hold -1, so both are ruled out before the index is
// used.
void VideoMemberListView::onRemove() {
	if (!_isCaller) {
		return;
	}
	const auto value = _removeButton->property(kRemoveTarget);
	if (value.isNull()) {
		return;
	}
	const auto index = value.toInt();
	if (index < 0 || index >= _memberIds.size() || !_memberMap.value(_memberIds[index])) {
		return;
	}
	onUserLeftVideo(_roomId, _memberIds[index]);
}

void VideoMemberListView::repaintMember(const QString &name) {
	// A member can have a record without a row, and then there is no row to repaint.
	const auto index = _memberIds.indexOf(name);
	if (index >= 0) {
		_listView->updateRow(index);
	}
	update();
}

void VideoMemberListView::switchSelf(ImageButton *hide, ImageButton *show) {
	hide->hide();
	show->show();
}

void VideoMemberListView::onUserPublicCamera(QString name) {
	// The signed-in user has no record, so reports about the own camera go to the header's buttons
	// instead. The same split is used in the slots that follow.
	if (name == Xmpp::self()) {
		if (_selfInfo) {
			switchSelf(_selfInfo->cameraOpenButton(), _selfInfo->cameraCloseButton());
		}
	} else if (const auto record = _memberMap.value(name)) {
		record->cameraPublished = true;
		repaintMember(name);
	}
}

void VideoMemberListView::onUserUnpublicCamera(QString name) {
	if (name == Xmpp::self()) {
		if (_selfInfo) {
			switchSelf(_selfInfo->cameraCloseButton(), _selfInfo->cameraOpenButton());
		}
	} else if (const auto record = _memberMap.value(name)) {
		record->cameraPublished = false;
		// Without a published camera there is no picture to receive, so the green mark goes as
		// well.
		record->subscribed = false;
		repaintMember(name);
	}
}

void VideoMemberListView::onUserSubscribed(QString name) {
	// For the user's own id this counts as the camera being on, as in onUserPublicCamera().
	// Swapping the buttons twice changes nothing, so both reports may arrive.
	if (name == Xmpp::self()) {
		if (_selfInfo) {
			switchSelf(_selfInfo->cameraOpenButton(), _selfInfo->cameraCloseButton());
		}
	} else if (const auto record = _memberMap.value(name)) {
		record->subscribed = true;
		repaintMember(name);
	}
}

void VideoMemberListView::onUserUnsubscribed(QString name) {
	if (name == Xmpp::self()) {
		if (_selfInfo) {
			switchSelf(_selfInfo->cameraCloseButton(), _selfInfo->cameraOpenButton());
		}
	} else if (const auto record = _memberMap.value(name)) {
		record->subscribed = false;
		repaintMember(name);
	}
}

void VideoMemberListView::onUserMicrophoneOpen(QString name) {
	if (name == Xmpp::self()) {
		if (_selfInfo) {
			switchSelf(_selfInfo->audioOpenButton(), _selfInfo->audioCloseButton());
		}
	} else if (const auto record = _memberMap.value(name)) {
		record->micClosed = false;
		repaintMember(name);
	}
}

void VideoMemberListView::onUserMicrophoneClose(QString name) {
	if (name == Xmpp::self()) {
		if (_selfInfo) {
			switchSelf(_selfInfo->audioCloseButton(), _selfInfo->audioOpenButton());
		}
	} else if (const auto record = _memberMap.value(name)) {
		record->micClosed = true;
		repaintMember(name);
	}
}

void VideoMemberListView::onUserJoinedRoom(QString roomid, QString name) {
	// Adds a row if there is none; an invited member who joins keeps the existing one. Adding sets
	// joined to false, so it has to come before the flag is set here. If no record could be made,
	// the check below ends it.
	onUserJoinedVideo(roomid, name);
	if (const auto record = _memberMap.value(name); record && _memberIds.contains(name)) {
		record->joined = true;
		_listView->updateRow(_memberIds.indexOf(name));
	}
}

void VideoMemberListView::onUserLeftRoom(QString roomid, QString name) {
	// The caller keeps the invited who left, to invite them again; a guest is nobody to invite.
	const auto left = _memberMap.value(name);
	if (!_isCaller || (left && left->guest)) {
		onUserLeftVideo(roomid, name);
		return;
	}
	if (const auto record = _memberMap.value(name); record && _memberIds.contains(name)) {
		// The row stays, but everything known of the member's media is reset, so on coming back
		// they start with camera and microphone shown as off until the manager reports otherwise.
		record->joined = record->cameraPublished = record->subscribed = false;
		record->micClosed = true;
		_listView->updateRow(_memberIds.indexOf(name));
	}
}

void VideoMemberListView::onUserJoinedVideo(QString, QString name) {
	if (_memberIds.contains(name)) {
		return;
	}
	// Somebody who was listed before gets the old record back, which avoids a second one under the
	// same name. New rows go at the end, and the name is in _memberIds before the list view is
	// told, so the row can be looked up at once.
	auto record = _memberMap.value(name);
	if (!record) {
		record = makeRecord(name);
		if (!record) {
			return;
		}
		_memberMap.insert(name, record);
	}
	record->joined = false;
	const auto index = _memberIds.size();
	_memberIds.push_back(name);
	_listView->insertRow(index);
	update();
}

void VideoMemberListView::onUserLeftVideo(QString, QString name) {
	// The index is taken before the name is removed, as it could not be found afterwards, and the
	// list view needs it to drop the right row.
	const auto index = _memberIds.indexOf(name);
	if (index < 0) {
		return;
	}
	_memberIds.removeAll(name);
	_listView->removeRow(index);
	update();
	// The record is kept for a later return and only its state is cleared. Deleting it here would
	// require taking it out of _memberMap too, as the destructor deletes whatever the map holds.
	if (const auto record = _memberMap.value(name)) {
		record->joined = record->cameraPublished = record->subscribed = false;
		record->micClosed = true;
	}
}

void VideoMemberListView::paintEvent(QPaintEvent *) {
	QPainter p(this);
	p.setPen(st::shadowColor->pen);
	p.drawLine(width() - 1, 0, width() - 1, height());
}

void VideoMemberListView::resizeEvent(QResizeEvent *e) {
	QWidget::resizeEvent(e);
	_listView->setGeometry(rect());
	// A resize can come before the list has asked for its header. Only the width follows the
	// column; the height is the one the panel gave itself.
	if (_selfInfo) {
		_selfInfo->resize(_listView->width(), _selfInfo->height());
	}
}
