#include "calls/callbox.h"

#include "calls/callstate.h"

#include "boxes/layerwidget.h"
#include "core/constants.h"
#include "core/logs.h"
#include "core/settings.h"
#include "gui/flatlabel.h"
#include "gui/programart.h"
#include "gui/text/text_commands.h"
#include "gui/windowplace.h"
#include "lang/lang.h"
#include "model/appregistry.h"
#include "model/history.h"
#include "tee3OEM/tee3avdmanager.h"
#include "tee3OEM/window/videomainwindow.h"
#include "voip/vidgui.h"
#include "voip/vidwin.h"
#include "xmpp/xmppmanager.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"
#include "records/xmppuser.h"
#include "records/xmpputils.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>

namespace {

// Long enough to read why a call ended or could not be held (a click closes the box sooner): the
// 1 s a failure's reason stood and the fade of a hang-up's were too short to read.
constexpr int kReasonCloseMs = 5000;
// A call that began to end is gone by then even when the stack never reports its end.
constexpr int kEndingGuardMs = 6000;
constexpr int kCallIconSide = 64;
constexpr int kVideoWindowWidth = 800;
constexpr int kVideoWindowHeight = 600;
// The member line stands on this many lines at most, the rest elided, and on fewer where the window
// leaves the box less room: its buttons stay inside it.
constexpr int kMemberLinesMost = 4;

QString callTitle(bool video, bool conference) {
	if (video) {
		return lang(conference ? lng_voip_video_conf_in_call_title : lng_voip_video_in_call_title);
	}
	return lang(conference ? lng_voip_voice_conf_in_call_title : lng_voip_voice_in_call_title);
}

// A user by the name of his own record; one the client does not know, by his id.
QString recordName(const QString &id) {
	const auto peers = Xmpp::peerData();
	const auto user = peers ? peers->user(id) : nullptr;
	return user ? user->nicknameWithDepartment() : id;
}

Calls::Phase phaseOf(int state, bool incoming) {
	switch (state) {
	case VoipInCallBox::StateWaiting: return incoming ? Calls::Phase::Ringing : Calls::Phase::Calling;
	case VoipInCallBox::StateSetupMedia:
	case VoipInCallBox::StateJoiningRoom: return Calls::Phase::Calling;
	case VoipInCallBox::StateInCall:
	case VoipInCallBox::StateInRoom: return Calls::Phase::Connected;
	default: return Calls::Phase::Ending;
	}
}

} // namespace

VoipInCallBox::VoipInCallBox(bool incoming, const QString &callId, const QString &subject, const QString &caller,
	const QVariantList &callees, bool video, bool conference, const QString &groupId, const QString &pin)
: AbstractBox(int(st::aboutWidth))
, _membersText(int(st::aboutWidth - 6 * st::aboutSkip))
, _groupId(groupId)
, _callId(callId)
, _pin(pin)
, _subject(subject)
, _caller(caller)
, _callees(callees)
, _incoming(incoming)
, _video(video)
, _conference(conference) {
	_icon = productIcon(kCallIconSide);
	const auto server = Xmpp::server();
	_meeting = server && server->functionInfo.videoMcuThree;
	_sip = !_meeting && server && server->functionInfo.videoMcuOpenMcu;

	_title = new FlatLabel(this, QString(), st::aboutNameLabel, st::aboutTextStyle);
	_title->setText(callTitle(video, conference));
	_statusLabel = new FlatLabel(this, QString(), st::aboutNameLabel, st::aboutTextStyle);
	_subjectLink = new LinkButton(this, conference
		? (lang(lng_voip_conference_subject) + stripInlineCommands(subject)) : QString(), st::aboutVersionLink);
	_cancel = new FlatButton(this, lang(lng_voip_btn_cancel), st::btnLogout);
	// Accepting in green, apart from the red of rejecting, cancelling and ending.
	_accept = new FlatButton(this, lang(lng_voip_btn_accept), st::groupNewVoteButton);
	_reject = new FlatButton(this, lang(lng_voip_btn_reject), st::btnLogout);
	_end = new FlatButton(this, lang(lng_voip_btn_end), st::btnLogout);
	_showWindow = new BoxButton(this, lang(lng_voip_btn_show_window), st::cancelBoxButton);
	_hideBox = new BoxButton(this, lang(lng_voip_btn_hide_box), st::cancelBoxButton);
	_subjectLink->hide();
	_statusLabel->setText(statusText());

	// Names come from other users' records and are laid out as plain text.
	_membersText.setText(st::linkFont, stripInlineCommands(membersLine()), _textPlainOptions);

	setMaxHeight(countHeight());

	connect(_cancel, &Button::clicked, this, &VoipInCallBox::onCancel);
	connect(_accept, &Button::clicked, this, &VoipInCallBox::onAccept);
	connect(_reject, &Button::clicked, this, &VoipInCallBox::onReject);
	connect(_end, &Button::clicked, this, &VoipInCallBox::onStop);
	connect(_showWindow, &Button::clicked, this, &VoipInCallBox::onShowWindow);
	connect(_hideBox, &Button::clicked, this, &VoipInCallBox::onHideBox);
	connect(this, &LayeredWidget::closed, this, &VoipInCallBox::onCallBoxClosed);
	if (const auto manager = Xmpp::xmppManager()) {
		connect(manager, &Xmpp::XmppManager::logoutSucceed, this, &VoipInCallBox::onLogout);
		if (_incoming) {
			connect(manager, &Xmpp::XmppManager::incomingVoipKick, this, &VoipInCallBox::onIncomingVoipKick);
		}
	}
	if (_meeting) {
		if (const auto manager = Tee3AVDManager::instance()) {
			connect(manager, &Tee3AVDManager::joinRoomResult, this, &VoipInCallBox::onTee3JoinRoomResult);
			connect(manager, &Tee3AVDManager::leaveRoomResult, this, &VoipInCallBox::onTee3LeaveRoomResult);
			connect(manager, &Tee3AVDManager::createRoomResult, this, &VoipInCallBox::onTee3CreateRoomResult);
			// Somebody is under the user's id in the room: the host and the user's other sessions are
			// asked for the place, and the engine joins once it is free.
			connect(manager, &Tee3AVDManager::placeWanted, this, [this](QString roomid) {
				const auto session = Xmpp::xmppManager();
				if (roomid == _callId && session) {
					session->voipPlace(roomid, _caller, _callees, Tee3AVDManager::instance()->feedTag());
				}
			});
		}
		Calls::CallState::instance().open(this, Calls::Backend::Meeting);
	} else if (_sip) {
		if (const auto agent = Voip::sipUserAgent()) {
			connect(agent, &Voip::SipUserAgent::videoReady, this, &VoipInCallBox::onVideoReady);
			connect(agent, &Voip::SipUserAgent::callTimeout, this, &VoipInCallBox::onCallTimeout);
			connect(agent, &Voip::SipUserAgent::callFailed, this, &VoipInCallBox::onCallFailed);
			connect(agent, &Voip::SipUserAgent::callEnd, this, &VoipInCallBox::onCallEnd);
			connect(agent, &Voip::SipUserAgent::callCancel, this, &VoipInCallBox::onCallCancel);
			// Without these a busy or declining MCU left the box calling until the user cancelled.
			connect(agent, &Voip::SipUserAgent::callBusy, this, &VoipInCallBox::onCallBusy);
			connect(agent, &Voip::SipUserAgent::callReject, this, &VoipInCallBox::onCallReject);
			connect(agent, &Voip::SipUserAgent::callLost, this, &VoipInCallBox::onCallLost);
			connect(agent, &Voip::SipUserAgent::incomingCall, this, &VoipInCallBox::onIncomingSipCall);
		}
		Calls::CallState::instance().open(this, Calls::Backend::Sip);
	}
	Calls::CallState::instance().setPhase(this, phaseOf(_state, _incoming));
	prepareLayout();
	// Shown at once, not faded in: while a box fades in it shows a picture of itself, and an
	// Accept clicked then was lost.
	AbstractBox::animStep(1.);

	if (!_incoming) {
		if (_meeting) {
			_callId.clear();
			_createId = quint32(QDateTime::currentMSecsSinceEpoch() & 0xFFFFFFFFULL);
			// The room admits those who hold its pin: the invited, whom the call messages give it.
			_pin = Tee3AVDManager::newPin();
			const auto manager = Tee3AVDManager::instance();
			if (manager && manager->scheduleRoom(_createId, _caller, _subject, _pin)) {
				updateStatus(StateJoiningRoom);
			} else {
				_createId = 0;
				updateStatus(StateFailed);
				rejectLater(kReasonCloseMs);
			}
		} else if (_sip) {
			const auto manager = Xmpp::xmppManager();
			const auto agent = Voip::sipUserAgent();
			if (!agent || !manager || !manager->voipCall(_callId, _caller, _subject, _callees, _video, _conference)) {
				updateStatus(StateFailed);
				rejectLater(kReasonCloseMs);
			} else {
				_invited = true;
				const auto result = agent->videoCall(_callId);
				_dialled = (result >= 0);
				if (result < 0) {
					if (result == Voip::SipUserAgent::NoMediaDevice) {
						const auto all = allNames();
						const auto others = otherNames();
						if (!all.isEmpty() && !others.isEmpty()) {
							manager->voipVideoInviteRequest(_callId, _subject, all, others);
						}
					}
					sipCallFailed(result);
				}
			}
		}
	}
}

VoipInCallBox::~VoipInCallBox() {
	// A box that goes without closing (its window went, the program ends) ends its call too.
	if (!_closed) {
		withdrawInvitation();
	}
	Calls::CallState::instance().end(this);
}

void VoipInCallBox::rejectLater(int ms) {
	// The last reason given stands its whole time: one timer, made again by each.
	if (!_closeTimer) {
		_closeTimer = new QTimer(this);
		_closeTimer->setSingleShot(true);
		connect(_closeTimer, &QTimer::timeout, this, &VoipInCallBox::onReject);
	}
	_closeTimer->start(ms);
}

void VoipInCallBox::callOver() {
	// Nothing of the call is left while its reason is read: the next invitation is not turned
	// away as busy meanwhile.
	_over = true;
	Calls::CallState::instance().end(this);
}

void VoipInCallBox::mousePressEvent(QMouseEvent *e) {
	// Read: a click anywhere on a box that tells how its call ended closes it.
	if (_over || phaseOf(_state, _incoming) == Calls::Phase::Ending) {
		onReject();
		return;
	}
	AbstractBox::mousePressEvent(e);
}

void VoipInCallBox::sipCallFailed(int result) {
	updateStatus((result == Voip::SipUserAgent::NoMediaDevice) ? StateNoMediaDevice : StateFailed);
	rejectLater(kReasonCloseMs);
	callOver();
}

void VoipInCallBox::callEnded(int state, int closeMs) {
	// A call the user, or the caller's withdrawal, already ended here keeps saying so.
	if (_state != StateCancelled && _state != StateEnded) {
		updateStatus(state);
	}
	// A box taken out of the window is read by nobody: it goes at once.
	rejectLater((isHidden() && !parentWidget()) ? 0 : closeMs);
	// Nothing is left to see: the last picture does not stay on the screen (the call's end hides
	// the video window).
	if (_sip) {
		callOver();
	}
}

void VoipInCallBox::closeWhenEndingStalls() {
	if (_endingGuard) {
		return;
	}
	_endingGuard = true;
	rejectLater(kEndingGuardMs);
}

void VoipInCallBox::withdrawInvitation() {
	if (_incoming || !_sip || _conference || !_invited || _withdrawn) {
		return;
	}
	_withdrawn = true;
	const auto manager = Xmpp::xmppManager();
	if (!manager) {
		return;
	}
	// A callee who took the call has a call of his own, which the MCU ends: he ignores this.
	for (const auto &name : otherNames()) {
		manager->voipKick(_callId, _subject, name, _caller, _callees);
	}
}

bool VoipInCallBox::ownsSipCall(const QString &key) const {
	return _sip && !_closed && !key.isEmpty() && (key == _callId || _callbackKeys.contains(key));
}

QStringList VoipInCallBox::allNames() const {
	QStringList result;
	// A call holds no more than these; the session refuses a longer list, and a box never shows one.
	for (const auto &entry : _callees.mid(0, kCallMembersMost)) {
		const auto name = entry.toMap().value(QStringLiteral("name")).toString();
		if (!name.isEmpty()) {
			result.push_back(name);
		}
	}
	return result;
}

QStringList VoipInCallBox::otherNames() const {
	const auto self = Xmpp::self();
	QStringList result;
	for (const auto &name : allNames()) {
		if (name != self) {
			result.push_back(name);
		}
	}
	return result;
}

QString VoipInCallBox::membersLine() const {
	const auto caller = Xmpp::callerUserId(_caller);
	if (_conference) {
		// The caller marked, and listed first when the list leaves him out.
		QStringList entries;
		const auto all = allNames();
		if (!caller.isEmpty() && !all.contains(caller)) {
			entries.push_back(recordName(caller) + lang(lng_voip_caller));
		}
		for (const auto &name : all) {
			entries.push_back(recordName(name) + ((name == caller) ? lang(lng_voip_caller) : QString()));
		}
		return lang(lng_voip_conference_members) + entries.join(QStringLiteral(", "));
	}
	if (_incoming) {
		// Who calls is the sender the session checked, whatever list he sent.
		return recordName(caller);
	}
	QStringList names;
	for (const auto &name : otherNames()) {
		names.push_back(recordName(name));
	}
	return names.join(QStringLiteral(", "));
}

QString VoipInCallBox::titleText() const {
	return _title->text().originalText();
}

QString VoipInCallBox::joinFailedText() const {
	// A meeting tells why it could not be held.
	const auto manager = _meeting ? Tee3AVDManager::instance() : nullptr;
	switch (manager ? manager->lastFailure() : Tee3AVDManager::Failure::None) {
	case Tee3AVDManager::Failure::Unreachable: return lang(lng_voip_status_meeting_unreachable);
	case Tee3AVDManager::Failure::Refused: return lang(lng_voip_status_meeting_refused);
	case Tee3AVDManager::Failure::NoRoom: return lang(lng_voip_status_meeting_no_room);
	case Tee3AVDManager::Failure::Taken: return lang(lng_voip_status_meeting_taken);
	default: break;
	}
	return lang(_conference ? lng_voip_status_join_room_failed_conference : lng_voip_status_join_room_failed);
}

QString VoipInCallBox::statusText() const {
	switch (_state) {
	case StateWaiting:
		if (_incoming) {
			return lang(_conference ? lng_voip_status_incoming_conference : lng_voip_status_incoming_call);
		}
		return lang(_conference ? lng_voip_status_conference_calling : lng_voip_status_calling);
	case StateCancelled: return lang(lng_voip_status_cancel);
	case StateTimedOut: return lang(lng_voip_status_connect_failed);
	case StateSetupMedia: return lang(lng_voip_status_setup_media);
	case StateInCall: return lang(_conference ? lng_voip_status_in_conference_call : lng_voip_status_in_call);
	case StateEnded: return lang(_conference ? lng_voip_status_conference_end : lng_voip_status_call_end);
	case StateFailed: return lang(lng_voip_status_connect_failed);
	case StateNoMediaDevice: return lang(lng_voip_status_no_media_device);
	case StateJoiningRoom:
		return lang(_conference ? lng_voip_status_joining_room_conference : lng_voip_status_joining_room);
	case StateInRoom:
		return lang(_conference ? lng_voip_status_joined_room_conference : lng_voip_status_joined_room);
	case StateJoinFailed:
		return joinFailedText();
	case StateBusy: return lang(lng_voip_status_busy);
	case StateRejected: return lang(lng_voip_status_rejected);
	case StateRemoved: return lang(lng_voip_status_removed);
	}
	return _statusLabel->text().originalText();
}

void VoipInCallBox::updateStatus(int state) {
	hideChildren();
	const auto changed = (_state != state);
	_state = state;
	_statusLabel->setText(statusText());
	showChildren();
	resizeEvent(nullptr);
	update();
	const auto phase = phaseOf(state, _incoming);
	if (phase == Calls::Phase::Ending) {
		closeWhenEndingStalls();
	}
	Calls::CallState::instance().setPhase(this, phase);
	if (changed) {
		emit stateChanged(state);
	}
}

int VoipInCallBox::iconTop() const {
	return 3 * int(st::aboutSkip) + kCallIconSide / std::max(cIntRetinaFactor(), 1) + int(st::aboutSkip);
}

int VoipInCallBox::countHeight() const {
	return heightBesideMembers() + membersHeight(kMemberLinesMost);
}

int VoipInCallBox::heightBesideMembers() const {
	const auto skip = int(st::aboutSkip);
	auto result = iconTop() + _title->height() + 2 * skip;
	if (_conference) {
		result += _subjectLink->height() + skip;
	}
	result += 2 * skip;
	result += _statusLabel->height() + 2 * skip;
	// The centred button's row, then the row of "Show windows" and "Hide box" in the corner below
	// it: on one band the corner row ran into the End button.
	result += _cancel->height() + 2 * skip + _hideBox->height() + skip;
	return result;
}

int VoipInCallBox::membersHeight(int lines) const {
	const auto full = _membersText.heightForWidth(int(st::aboutWidth) - 6 * int(st::aboutSkip));
	return std::min(full, lines * int(st::linkFont->height));
}

int VoipInCallBox::memberLines() const {
	// As many as the box's height (which the window bounds) has room for beside the rest.
	const auto room = height() - heightBesideMembers();
	return std::clamp(room / std::max(int(st::linkFont->height), 1), 1, kMemberLinesMost);
}

void VoipInCallBox::resizeEvent(QResizeEvent *e) {
	const auto skip = int(st::aboutSkip);
	const auto top = iconTop();
	_title->move((width() - _title->width()) / 2, top);
	const auto y1 = top + _title->height() + 2 * skip;
	const auto y2 = y1 + membersHeight(memberLines()) + 2 * skip;
	_statusLabel->move((width() - _statusLabel->width()) / 2, y2);
	const auto y3 = y2 + _statusLabel->height() + 2 * skip;
	_cancel->move((width() - _cancel->width()) / 2, y3);
	_end->move((width() - _end->width()) / 2, y3);
	_accept->move((width() - _accept->width() - _reject->width() - skip) / 2, y3);
	_reject->move(_accept->x() + _accept->width() + skip, y3);
	_hideBox->move(width() - skip - _hideBox->width(), height() - skip - _hideBox->height());
	_showWindow->move(_hideBox->x() - skip - _showWindow->width(), _hideBox->y());
	AbstractBox::resizeEvent(e);
}

void VoipInCallBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	const auto skip = int(st::aboutSkip);
	const auto iconWidth = int(_icon.width() / std::max(_icon.devicePixelRatio(), 1.));
	p.drawPixmap((width() - iconWidth) / 2, 3 * skip, _icon);
	p.setPen(st::gray->pen);
	const auto room = int(st::aboutWidth) - 6 * skip;
	const auto natural = _membersText.maxWidth();
	const auto left = (natural > room) ? 3 * skip : (width() - natural) / 2;
	const auto y1 = iconTop() + _title->height() + 2 * skip;
	_membersText.paintElided(p, left, y1, int(st::aboutWidth) - 4 * skip, memberLines(), Qt::AlignLeft | Qt::AlignVCenter);
}

void VoipInCallBox::hideChildren() {
	_title->hide();
	_subjectLink->hide();
	_statusLabel->hide();
	_cancel->hide();
	_accept->hide();
	_reject->hide();
	_end->hide();
	_showWindow->hide();
	_hideBox->hide();
}

void VoipInCallBox::showChildren() {
	_title->show();
	_statusLabel->show();
	_cancel->setVisible(_state == StateWaiting && !_incoming);
	_accept->setVisible(_state == StateWaiting && _incoming);
	_reject->setVisible(_state == StateWaiting && _incoming);
	_end->setVisible(_state == StateInCall);
	_showWindow->setVisible(_state == StateInCall || _state == StateInRoom);
	_hideBox->setVisible(_state == StateInCall || _state == StateInRoom);
}

void VoipInCallBox::keyPressEvent(QKeyEvent *e) {
	// Escape does not end a call: only the box's buttons do.
	QWidget::keyPressEvent(e);
}

void VoipInCallBox::onAccept() {
	if (_meeting) {
		const auto manager = Tee3AVDManager::instance();
		if (manager && manager->joinRoomByRoomID(_callId, _pin)) {
			updateStatus(StateJoiningRoom);
		} else {
			updateStatus(StateJoinFailed);
			rejectLater(kReasonCloseMs);
		}
	} else if (_sip) {
		const auto agent = Voip::sipUserAgent();
		const auto result = agent ? agent->videoCall(_callId) : int(Voip::SipUserAgent::NoAccount);
		if (result < 0) {
			sipCallFailed(result);
		} else {
			_dialled = true;
			updateStatus(StateSetupMedia);
		}
	}
	App::allHistories().clearIncomingCallMark();
}

void VoipInCallBox::onReject() {
	AbstractBox::onClose();
	App::allHistories().clearIncomingCallMark();
}

void VoipInCallBox::onCancel() {
	updateStatus(StateCancelled);
	withdrawInvitation();
	if (_meeting) {
		_createId = 0;
		rejectLater(kReasonCloseMs);
	} else if (_sip) {
		const auto agent = Voip::sipUserAgent();
		if (!agent || agent->hangup(_callId) < 0) {
			rejectLater(kReasonCloseMs);
		}
	} else {
		rejectLater(kReasonCloseMs);
	}
	App::allHistories().clearIncomingCallMark();
}

void VoipInCallBox::onStop() {
	auto ending = false;
	if (_sip) {
		const auto agent = Voip::sipUserAgent();
		// With no call left to hang up no end will be reported: the box closes by itself.
		ending = agent && agent->hangup(_callId) >= 0;
	}
	withdrawInvitation();
	updateStatus(StateEnded);
	if (!ending) {
		rejectLater(kReasonCloseMs);
	}
	App::allHistories().clearIncomingCallMark();
}

void VoipInCallBox::onLogout() {
	// The session is gone: the call ends on both back ends and the box with it.
	if (_sip) {
		if (const auto agent = Voip::sipUserAgent()) {
			agent->hangup(_callId);
		}
	} else if (_meeting && !_callId.isEmpty() && _state == StateInRoom) {
		if (const auto manager = Tee3AVDManager::instance()) {
			manager->leaveRoom(_callId);
		}
	}
	AbstractBox::onClose();
}

void VoipInCallBox::onShowWindow() {
	if (_meeting) {
		if (const auto manager = Tee3AVDManager::instance()) {
			manager->showHostWindow();
		}
	} else if (_sip) {
		Voip::raiseVideoWidget();
	}
}

void VoipInCallBox::onHideBox() {
	takeOutMainWindowBox(this);
}

void VoipInCallBox::onVideoReady(QString peer) {
	if (!ownsSipCall(peer)) {
		return;
	}
	// A call cancelled or ended here whose media still came up is not shown again: it is ending.
	if (!_dialled || (_state != StateWaiting && _state != StateSetupMedia && _state != StateInCall)) {
		PEXI_LOG_INFO(QStringLiteral("sip stack notify video ready of a call that is ending."));
		return;
	}
	PEXI_LOG_INFO(QStringLiteral("sip stack notify video ready."));
	updateStatus(StateSetupMedia);
	if (_sip) {
		if (const auto agent = Voip::sipUserAgent()) {
			// A new call's video window opens over this client's own main window, wherever the
			// window manager (or, without one, the screen's corner) would put it.
			const auto video = agent->videoWidget();
			if (video && video->isHidden() && window() != this) {
				centreWindowOn(video, window()->frameGeometry());
			}
			agent->startVideo(peer, lang(_conference ? lng_voip_video_conf_in_call_title : lng_voip_video_in_call_title));
		}
	}
	updateStatus(StateInCall);
}

void VoipInCallBox::onCallEnd(QString peer, bool isVideo) {
	if (!ownsSipCall(peer)) {
		return;
	}
	withdrawInvitation();
	PEXI_LOG_INFO(QStringLiteral("sip stack notify call end."));
	if (_state == StateEnded || _state == StateCancelled) {
		// Ended here: the box goes on saying so until it is read.
		callEnded(_state, kReasonCloseMs);
		return;
	}
	// Ended by the other side (or the MCU): the box says so a moment.
	callEnded(StateEnded, kReasonCloseMs);
}

void VoipInCallBox::onCallTimeout(QString peer, bool isVideo) {
	if (!ownsSipCall(peer)) {
		return;
	}
	PEXI_LOG_INFO(QStringLiteral("sip stack notify call timeout."));
	withdrawInvitation();
	callEnded(StateTimedOut, kReasonCloseMs);
}

void VoipInCallBox::onCallFailed(QString peer, bool isVideo) {
	if (!ownsSipCall(peer)) {
		return;
	}
	PEXI_LOG_INFO(QStringLiteral("sip stack notify call failed."));
	withdrawInvitation();
	callEnded(StateFailed, kReasonCloseMs);
}

void VoipInCallBox::onCallCancel(QString peer, bool isVideo) {
	if (!ownsSipCall(peer)) {
		return;
	}
	PEXI_LOG_INFO(QStringLiteral("sip stack notify call cancelled."));
	withdrawInvitation();
	callEnded(StateCancelled, kReasonCloseMs);
}

void VoipInCallBox::onCallBusy(QString peer, bool isVideo) {
	if (!ownsSipCall(peer)) {
		return;
	}
	PEXI_LOG_INFO(QStringLiteral("sip stack notify call busy."));
	withdrawInvitation();
	callEnded(StateBusy, kReasonCloseMs);
}

void VoipInCallBox::onCallReject(QString peer, bool isVideo) {
	if (!ownsSipCall(peer)) {
		return;
	}
	PEXI_LOG_INFO(QStringLiteral("sip stack notify call rejected."));
	withdrawInvitation();
	callEnded(StateRejected, kReasonCloseMs);
}

void VoipInCallBox::onCallLost(QString peer, bool isVideo) {
	if (!ownsSipCall(peer)) {
		return;
	}
	PEXI_LOG_INFO(QStringLiteral("sip stack notify call lost."));
	withdrawInvitation();
	callEnded(StateFailed, kReasonCloseMs);
}

void VoipInCallBox::onIncomingSipCall(QString key, bool isVideo) {
	Q_UNUSED(isVideo);
	// The agent lets through only the MCU calling back into the call the user placed or accepted,
	// which is this box's while it is open.
	if (_sip && _dialled && !_closed && !key.isEmpty() && key != _callId && !_callbackKeys.contains(key)) {
		_callbackKeys.push_back(key);
	}
}

void VoipInCallBox::onIncomingVoipKick(QString peer, QString callId, QString caller, QVariantList callees) {
	Q_UNUSED(caller);
	Q_UNUSED(callees);
	// Only the caller of this very call withdraws it.
	if (_closed || !_incoming || callId != _callId || peer.isEmpty() || peer != Xmpp::callerUserId(_caller)) {
		return;
	}
	if (_state == StateWaiting) {
		PEXI_LOG_INFO(QStringLiteral("the caller withdrew call %1.").arg(callId));
		updateStatus(StateCancelled);
		App::allHistories().clearIncomingCallMark();
		rejectLater(kReasonCloseMs);
		return;
	}
	// Accepted here while the caller cancelled or hung up: the MCU ends this side only when both
	// calls met in its room; otherwise this side would go on alone (or ring on at a far end).
	if (!_sip || _conference || !_dialled || (_state != StateSetupMedia && _state != StateInCall)) {
		return;
	}
	PEXI_LOG_INFO(QStringLiteral("the caller ended call %1 after it was accepted here.").arg(callId));
	updateStatus((_state == StateInCall) ? StateEnded : StateCancelled);
	const auto agent = Voip::sipUserAgent();
	if (!agent || agent->hangup(_callId) < 0) {
		// Nothing left to hang up: no end will be reported.
		rejectLater(kReasonCloseMs);
	}
}

void VoipInCallBox::onTee3CreateRoomResult(uint createId, QString roomid, bool result) {
	if (!_meeting || !_createId || createId != _createId) {
		return;
	}
	_createId = 0;
	if (!result) {
		updateStatus(StateJoinFailed);
		rejectLater(kReasonCloseMs);
		return;
	}
	_callId = roomid;
	const auto manager = Xmpp::xmppManager();
	const auto meetings = Tee3AVDManager::instance();
	// Each callee's message carries the room's pin: the room admits nobody else.
	if (!manager || !manager->voipCall(roomid, _caller, _subject, _callees, _video, _conference, _pin)) {
		updateStatus(StateFailed);
		rejectLater(kReasonCloseMs);
		return;
	}
	const auto all = allNames();
	const auto others = otherNames();
	if (!all.isEmpty() && !others.isEmpty()) {
		manager->voipVideoInviteRequest(roomid, _subject, all, others);
	}
	if (meetings && meetings->joinRoomByRoomID(roomid, _pin)) {
		updateStatus(StateJoiningRoom);
	} else {
		updateStatus(StateJoinFailed);
		rejectLater(kReasonCloseMs);
	}
}

void VoipInCallBox::onTee3JoinRoomResult(QString roomid, bool result) {
	if (!_meeting || roomid != _callId) {
		return;
	}
	if (result) {
		const auto window = new VideoMainWindow(_groupId, roomid, _caller, _subject, otherNames(), _video, _conference,
			nullptr, Qt::FramelessWindowHint);
		window->resize(convertScale(kVideoWindowWidth), convertScale(kVideoWindowHeight));
		// Over this client's own main window, wherever the window manager would put a new one.
		centreWindowOn(window, this->window()->frameGeometry());
		window->setMoveOnly(true);
		// Whom the window invites gets the room's pin, as the callees did.
		window->setMeetingPin(_pin);
		// An ending the user did not choose is told here once the room is left.
		connect(window, &VideoMainWindow::endedByOthers, this, [this](int ending) { _endedBy = ending; });
		window->show();
		if (const auto manager = Tee3AVDManager::instance()) {
			manager->setHostWidget(window);
		}
		// The others show this user under its name once the chat service carried this.
		if (const auto session = Xmpp::xmppManager()) {
			session->voipJoined(roomid, _caller, _callees, QString(), Tee3AVDManager::instance()->feedTag());
		}
		PEXI_LOG_INFO(QStringLiteral("tee 3 join room succeed for %1").arg(roomid));
		updateStatus(StateInRoom);
	} else {
		PEXI_LOG_WARN(QStringLiteral("tee 3 join room failed for %1").arg(roomid));
		updateStatus(StateJoinFailed);
		rejectLater(kReasonCloseMs);
	}
}

void VoipInCallBox::onTee3LeaveRoomResult(QString roomid, bool result) {
	if (!_meeting || roomid != _callId) {
		return;
	}
	if (!_endedBy || _closed) {
		AbstractBox::onClose();
		return;
	}
	// Ended by the others: the box says how a moment, and the next invitation rings meanwhile.
	const auto state = (_endedBy == VideoMainWindow::EndedRemoved) ? StateRemoved : StateEnded;
	_endedBy = 0;
	callEnded(state, kReasonCloseMs);
	callOver();
}

void VoipInCallBox::onCallBoxClosed() {
	// Closed once: a second closing (a late timer, say) must not take the busy mark or the
	// host's call box from the next call's box.
	if (_closed) {
		return;
	}
	_closed = true;
	withdrawInvitation();
	Calls::CallState::instance().end(this);
	if (isHidden() && !parentWidget()) {
		deleteLater();
	}
}
