#include "boxes/aboutbox.h"

#include "boxes/boxhost.h"
#include "boxes/confirmbox.h"
#include "boxes/layerwidget.h"
#include "core/logs.h"
#include "core/settings.h"
#include "core/version.h"
#include "gui/art_pictures.h"
#include "gui/filedialog.h"
#include "gui/guihost.h"
#include "gui/flatlabel.h"
#include "gui/iconbutton.h"
#include "gui/inputs/flattextarea.h"
#include "gui/text/text_commands.h"
#include "lang/lang.h"
#include "tee3OEM/tee3avdmanager.h"
#include "tee3OEM/window/videomainwindow.h"
#include "voip/vidgui.h"
#include "xmpp/xmppdeployment.h"
#include "xmpp/xmppmanager.h"
#include "xmpp/xmppserver.h"

#include <QDateTime>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>

static void initProgramArtResource() {
	Q_INIT_RESOURCE(app_art);
}

void initProgramArt() {
	static const auto done = [] {
		initProgramArtResource();
		return true;
	}();
	Q_UNUSED(done);
}

namespace {

constexpr qint64 kMegabyte = 1048576;
constexpr int kFailedCloseMs = 2000;
constexpr int kQuickCloseMs = 1000;
constexpr int kNotesHeight = 300;
constexpr int kCallIconSide = 64;
constexpr int kVideoWindowWidth = 800;
constexpr int kVideoWindowHeight = 600;

int closeIconSide() {
	return st::boxBlueCloseIcon.height() / std::max(cIntRetinaFactor(), 1);
}

QString callTitle(bool video, bool conference) {
	if (video) {
		return lang(conference ? lng_voip_video_conf_in_call_title : lng_voip_video_in_call_title);
	}
	return lang(conference ? lng_voip_voice_conf_in_call_title : lng_voip_voice_in_call_title);
}

} // namespace

QPixmap productIcon(int side) {
	initProgramArt();
	const auto ratio = std::max(cRetinaFactor(), 1.);
	// The login screen's logo: the program shows one face wherever it shows itself.
	auto result = QPixmap::fromImage(artPicture("about_icon_128").toImage()
		.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), Qt::ColorOnly);
	result.setDevicePixelRatio(ratio);
	return result;
}

QString updateProgressText(qint64 ready, qint64 total) {
	const auto readyTenths = ready * 10 / kMegabyte;
	const auto totalTenths = total * 10 / kMegabyte;
	const auto readyText = QString::number(ready / kMegabyte) + QLatin1Char('.') + QString::number(readyTenths % 10);
	const auto totalText = QString::number(totalTenths / 10) + QLatin1Char('.') + QString::number(totalTenths % 10);
	return lng_settings_downloading(lt_ready, readyText, lt_total, totalText);
}

void restartForUpdate() {
	auto &host = boxHost();
	host.checkReadyUpdate();
	if (host.updatingState() == 2) {
		cSetRestartingUpdate(true);
	} else {
		cSetRestarting(true);
		cSetRestartingToSettings(false);
	}
	host.quitApplication();
}

UpgradeBox::UpgradeBox(std::function<void()> callback, const QString &notes)
: AbstractBox(int(st::boxWideWidth))
, _boxTitle(lang(lng_menu_update))
, _ok(this, lang(lng_box_ok), st::attentionBoxButton)
, _cancelButton(this, lang(lng_cancel), st::cancelBoxButton)
, _tipText(int(st::boxWideWidth - st::boxPadding.left() - st::boxPadding.right()))
, _notes(new FlatTextarea(this, st::taMsgField))
, _callback(std::move(callback)) {
	_notes->setFont(st::mentionFont->qfont);
	_notes->setReadOnly(true);
	if (!notes.isEmpty()) {
		_notes->setTextFast(notes);
		_notes->resize(width() - 2 * st::passcodePadding.top(), kNotesHeight);
		_notes->show();
	}
	setClosable(false);
	setBlueTitle(true);
	_closeButton = new ImageButton(this, artPicture("close_white_12"));
	connect(_closeButton, &Button::clicked, this, &AbstractBox::onClose);

	_tipText.setText(st::linkFont, lang(lng_version_upgrade_tips), _defaultOptions);
	const auto tipHeight = _tipText.heightForWidth(width() - st::boxPadding.left() - st::boxPadding.right());
	_notes->move(st::passcodePadding.top(), int(st::boxTitleHeight) + st::passcodePadding.top() + tipHeight);
	setMaxHeight(int(st::boxTitleHeight) + st::passcodePadding.top() + tipHeight + _notes->height()
		+ int(st::passcodeSkip) + st::boxButtonPadding.top() + _ok.height() + st::boxButtonPadding.bottom());

	connect(&_ok, &Button::clicked, this, &UpgradeBox::onSubmit);
	connect(&_cancelButton, &Button::clicked, this, &AbstractBox::onClose);
	prepareLayout();
}

void UpgradeBox::onSubmit() {
	if (_callback) {
		_callback();
	}
	onClose();
}

void UpgradeBox::hideChildren() {
	_ok.hide();
	_cancelButton.hide();
	AbstractBox::hideChildren();
}

void UpgradeBox::showChildren() {
	_ok.show();
	_cancelButton.show();
	AbstractBox::showChildren();
}

void UpgradeBox::onShown() {
	_ok.setFocus();
}

void UpgradeBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	paintTitle(p, _boxTitle);
	p.setPen(st::black->pen);
	_tipText.draw(p, st::boxPadding.left(), int(st::boxTitleHeight) + st::passcodePadding.top(),
		width() - st::boxPadding.left() - st::boxPadding.right(), Qt::AlignLeft | Qt::AlignVCenter);
}

void UpgradeBox::resizeEvent(QResizeEvent *e) {
	const auto d = (int(st::boxTitleHeight) - closeIconSide()) / 2;
	_closeButton->move(width() - d - _closeButton->width(), d);
	const auto top = height() - st::boxButtonPadding.bottom() - _ok.height();
	_ok.move(width() - st::boxButtonPadding.right() - _ok.width(), top);
	_cancelButton.move(width() - st::boxButtonPadding.right() - _ok.width() - st::boxButtonPadding.left()
		- _cancelButton.width(), top);
}

ForceUpgradeBox::ForceUpgradeBox(const QString &notes)
: AbstractBox(int(st::aboutWidth))
, _boxTitle(lang(lng_menu_update))
, _notes(new FlatTextarea(this, st::taMsgField))
, _progress(new QLabel(this))
, _upgrade(this, lang(lng_menu_update), st::attentionBoxButton) {
	setClosable(false);
	setBlueTitle(true);
	_notes->setFont(st::mentionFont->qfont);
	_notes->setReadOnly(true);
	if (!notes.isEmpty()) {
		_notes->setTextFast(notes);
	} else {
		_notes->setTextFast(lang(lng_version_upgrade_tips));
		boxHost().startUpdateCheck(false, true);
	}
	_notes->resize(width() - 2 * st::passcodePadding.top(), kNotesHeight);
	_notes->show();
	if (boxHost().updatingState() != 2) {
		_upgrade.setDisabled(true);
	}
	_upgrade.show();
	_progress->setTextFormat(Qt::PlainText);
	_progress->setText(lng_settings_downloading(lt_ready, QStringLiteral("0"), lt_total, QStringLiteral("0")));
	_progress->resize(width() - 2 * st::passcodePadding.top() - _upgrade.width() - st::boxButtonPadding.right(),
		_progress->sizeHint().height());
	_progress->show();
	setMaxHeight(int(st::boxTitleHeight) + st::passcodePadding.top() + _notes->height() + st::boxButtonPadding.top()
		+ _upgrade.height() + st::boxButtonPadding.bottom());

	if (const auto source = boxHost().updateSource()) {
		connect(source, SIGNAL(updateDownloading(qint64,qint64)), this, SLOT(onUpdateDownloading(qlonglong,qlonglong)));
		connect(source, SIGNAL(updateReady()), this, SLOT(onUpdateReady()));
		connect(source, SIGNAL(updateFailed()), this, SLOT(onUpdateFailed()));
	}
	connect(&_upgrade, &Button::clicked, this, &ForceUpgradeBox::onUpgrade);

	_notes->move(st::passcodePadding.top(), int(st::boxTitleHeight) + st::passcodePadding.top());
	_upgrade.move(width() - st::boxButtonPadding.right() - _upgrade.width(),
		height() - st::boxButtonPadding.bottom() - _upgrade.height());
	const auto below = _notes->y() + _notes->height();
	_progress->move(st::passcodePadding.top(), below + (height() - below - _progress->height()) / 2);
}

void ForceUpgradeBox::onUpgrade() {
	// Update is usable only once the update is ready.
	if (_upgrade.state() & Button::FlagDisabled) {
		return;
	}
	restartForUpdate();
}

void ForceUpgradeBox::onUpdateDownloading(qlonglong ready, qlonglong total) {
	_progress->setText(updateProgressText(ready, total));
}

void ForceUpgradeBox::onUpdateReady() {
	_progress->setText(lang(lng_settings_new_update_ready));
	_upgrade.setDisabled(false);
}

void ForceUpgradeBox::onUpdateFailed() {
	onClose();
	showBoxInMainWindow(new InformBox(lang(lng_version_upgrade_failed), QString(), st::defaultBoxButton));
}

void ForceUpgradeBox::hideChildren() {
	_notes->hide();
	_upgrade.hide();
	AbstractBox::hideChildren();
}

void ForceUpgradeBox::showChildren() {
	_notes->show();
	_upgrade.show();
	AbstractBox::showChildren();
}

void ForceUpgradeBox::onShown() {
}

void ForceUpgradeBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	paintTitle(p, _boxTitle);
}

void ForceUpgradeBox::resizeEvent(QResizeEvent *e) {
}

VoipInCallBox::VoipInCallBox(bool incoming, const QString &callId, const QString &subject, const QString &caller,
	const QVariantList &callees, bool video, bool conference, const QString &groupId)
: AbstractBox(int(st::aboutWidth))
, _membersText(int(st::aboutWidth - 6 * st::aboutSkip))
, _groupId(groupId)
, _callId(callId)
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
	_accept = new FlatButton(this, lang(lng_voip_btn_accept), st::btnLogout);
	_reject = new FlatButton(this, lang(lng_voip_btn_reject), st::btnLogout);
	_end = new FlatButton(this, lang(lng_voip_btn_end), st::btnLogout);
	_showWindow = new BoxButton(this, lang(lng_voip_btn_show_window), st::cancelBoxButton);
	_hideBox = new BoxButton(this, lang(lng_voip_btn_hide_box), st::cancelBoxButton);
	_subjectLink->hide();
	_statusLabel->setText(statusText());

	// The member line: nicks come from other users and are laid out as plain text.
	QString members;
	const auto self = Xmpp::self();
	if (conference) {
		members = lang(lng_voip_conference_members);
		const auto first = _callees.isEmpty() ? QVariant() : _callees.front();
		const auto last = _callees.isEmpty() ? QVariant() : _callees.back();
		for (const auto &entry : qAsConst(_callees)) {
			members += entry.toMap().value(QStringLiteral("nick")).toString();
			if (entry == first) {
				members += lang(lng_voip_caller);
			}
			if (entry != last) {
				members += QStringLiteral(", ");
			}
		}
	} else {
		auto added = 0;
		for (const auto &entry : qAsConst(_callees)) {
			const auto map = entry.toMap();
			if (map.value(QStringLiteral("name")).toString() == self) {
				continue;
			}
			if (added++) {
				members += QStringLiteral(", ");
			}
			members += map.value(QStringLiteral("nick")).toString();
		}
	}
	_membersText.setText(st::linkFont, stripInlineCommands(members), _textPlainOptions);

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
	}
	if (_meeting) {
		if (const auto manager = Tee3AVDManager::instance()) {
			connect(manager, &Tee3AVDManager::joinRoomResult, this, &VoipInCallBox::onTee3JoinRoomResult);
			connect(manager, &Tee3AVDManager::leaveRoomResult, this, &VoipInCallBox::onTee3LeaveRoomResult);
			connect(manager, &Tee3AVDManager::createRoomResult, this, &VoipInCallBox::onTee3CreateRoomResult);
			manager->setBusy(1);
		}
	} else if (_sip) {
		if (const auto agent = Voip::sipUserAgent()) {
			connect(agent, &Voip::SipUserAgent::videoReady, this, &VoipInCallBox::onVideoReady);
			connect(agent, &Voip::SipUserAgent::callTimeout, this, &VoipInCallBox::onCallTimeout);
			connect(agent, &Voip::SipUserAgent::callFailed, this, &VoipInCallBox::onCallFailed);
			connect(agent, &Voip::SipUserAgent::callEnd, this, &VoipInCallBox::onCallEnd);
			connect(agent, &Voip::SipUserAgent::callCancel, this, &VoipInCallBox::onCallCancel);
		}
		Voip::setBusy(true);
	}
	prepareLayout();

	if (!_incoming) {
		if (_meeting) {
			_callId.clear();
			_createId = quint32(QDateTime::currentMSecsSinceEpoch() & 0xFFFFFFFFULL);
			const auto manager = Tee3AVDManager::instance();
			if (manager && manager->scheduleRoom(_createId, _caller, _subject)) {
				updateStatus(StateJoiningRoom);
			} else {
				_createId = 0;
				updateStatus(StateFailed);
				rejectLater(kFailedCloseMs);
			}
		} else if (_sip) {
			const auto manager = Xmpp::xmppManager();
			const auto agent = Voip::sipUserAgent();
			if (!agent || !manager || !manager->voipCall(_callId, _caller, _subject, _callees, _video, _conference)) {
				updateStatus(StateFailed);
				rejectLater(kFailedCloseMs);
			} else {
				const auto result = agent->videoCall(_callId);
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
	boxHost().setVideoConference(this);
}

VoipInCallBox::~VoipInCallBox() {
	boxHost().destroyVideoConference(this);
}

bool VoipInCallBox::meetingBackEnd() const {
	return _meeting;
}

bool VoipInCallBox::sipBackEnd() const {
	return _sip;
}

void VoipInCallBox::rejectLater(int ms) {
	QTimer::singleShot(ms, this, &VoipInCallBox::onReject);
}

void VoipInCallBox::sipCallFailed(int result) {
	updateStatus((result == Voip::SipUserAgent::NoMediaDevice) ? StateNoMediaDevice : StateFailed);
	rejectLater(kFailedCloseMs);
}

QStringList VoipInCallBox::allNames() const {
	QStringList result;
	for (const auto &entry : _callees) {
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

QString VoipInCallBox::titleText() const {
	return _title->text().originalText();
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
		return lang(_conference ? lng_voip_status_join_room_failed_conference : lng_voip_status_join_room_failed);
	}
	return _statusLabel->text().originalText();
}

void VoipInCallBox::updateStatus(int state) {
	hideChildren();
	_state = state;
	_statusLabel->setText(statusText());
	showChildren();
	resizeEvent(nullptr);
	update();
}

int VoipInCallBox::iconTop() const {
	return 3 * int(st::aboutSkip) + kCallIconSide / std::max(cIntRetinaFactor(), 1) + int(st::aboutSkip);
}

int VoipInCallBox::countHeight() const {
	const auto skip = int(st::aboutSkip);
	auto result = iconTop() + _title->height() + 2 * skip;
	if (_conference) {
		result += _subjectLink->height() + skip;
	}
	result += _membersText.heightForWidth(int(st::aboutWidth) - 6 * skip) + 2 * skip;
	result += _statusLabel->height() + 2 * skip;
	result += _cancel->height() + 3 * skip;
	return result;
}

void VoipInCallBox::resizeEvent(QResizeEvent *e) {
	const auto skip = int(st::aboutSkip);
	const auto top = iconTop();
	_title->move((width() - _title->width()) / 2, top);
	const auto y1 = top + _title->height() + 2 * skip;
	const auto y2 = y1 + _membersText.heightForWidth(int(st::aboutWidth) - 6 * skip) + 2 * skip;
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
	_membersText.draw(p, left, y1, int(st::aboutWidth) - 4 * skip, Qt::AlignLeft | Qt::AlignVCenter);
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
		if (manager && manager->joinRoomByRoomID(_callId)) {
			updateStatus(StateJoiningRoom);
		} else {
			updateStatus(StateJoinFailed);
			rejectLater(kQuickCloseMs);
		}
	} else if (_sip) {
		const auto agent = Voip::sipUserAgent();
		const auto result = agent ? agent->videoCall(_callId) : int(Voip::SipUserAgent::NoAccount);
		if (result < 0) {
			sipCallFailed(result);
		} else {
			updateStatus(StateSetupMedia);
		}
	}
	boxHost().clearIncomingCallMark();
}

void VoipInCallBox::onReject() {
	AbstractBox::onClose();
	boxHost().clearIncomingCallMark();
}

void VoipInCallBox::onCancel() {
	updateStatus(StateCancelled);
	if (_meeting) {
		_createId = 0;
		rejectLater(kFailedCloseMs);
	} else if (_sip) {
		const auto agent = Voip::sipUserAgent();
		if (!agent || agent->hangup(_callId) < 0) {
			rejectLater(kFailedCloseMs);
		}
	} else {
		rejectLater(kFailedCloseMs);
	}
	boxHost().clearIncomingCallMark();
}

void VoipInCallBox::onStop() {
	if (_sip) {
		if (const auto agent = Voip::sipUserAgent()) {
			agent->hangup(_callId);
		}
	}
	updateStatus(StateEnded);
	boxHost().clearIncomingCallMark();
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
	PEXI_LOG_INFO(QStringLiteral("sip stack notify video ready."));
	updateStatus(StateSetupMedia);
	if (_sip) {
		if (const auto agent = Voip::sipUserAgent()) {
			agent->startVideo(peer, lang(_conference ? lng_voip_video_conf_in_call_title : lng_voip_video_in_call_title));
		}
	}
	updateStatus(StateInCall);
}

void VoipInCallBox::onCallEnd(QString peer, bool isVideo) {
	if (_sip) {
		PEXI_LOG_INFO(QStringLiteral("sip stack notify call end."));
		if (const auto agent = Voip::sipUserAgent()) {
			agent->hideVideoWidget();
		}
	}
	AbstractBox::onClose();
}

void VoipInCallBox::onCallTimeout(QString peer, bool isVideo) {
	PEXI_LOG_INFO(QStringLiteral("sip stack notify call timeout."));
	updateStatus(StateTimedOut);
	rejectLater(kFailedCloseMs);
}

void VoipInCallBox::onCallFailed(QString peer, bool isVideo) {
	PEXI_LOG_INFO(QStringLiteral("sip stack notify call failed."));
	updateStatus(StateFailed);
	rejectLater(kQuickCloseMs);
}

void VoipInCallBox::onCallCancel(QString peer, bool isVideo) {
	PEXI_LOG_INFO(QStringLiteral("sip stack notify call cancelled."));
	updateStatus(StateCancelled);
	rejectLater(kQuickCloseMs);
}

void VoipInCallBox::onTee3CreateRoomResult(uint createId, QString roomid, bool result) {
	if (!_meeting || !_createId || createId != _createId) {
		return;
	}
	_createId = 0;
	if (!result) {
		updateStatus(StateFailed);
		rejectLater(kFailedCloseMs);
		return;
	}
	_callId = roomid;
	const auto manager = Xmpp::xmppManager();
	if (!manager || !manager->voipCall(roomid, _caller, _subject, _callees, _video, _conference)) {
		updateStatus(StateFailed);
		rejectLater(kFailedCloseMs);
		return;
	}
	const auto all = allNames();
	const auto others = otherNames();
	if (!all.isEmpty() && !others.isEmpty()) {
		manager->voipVideoInviteRequest(roomid, _subject, all, others);
	}
	const auto meetings = Tee3AVDManager::instance();
	if (meetings && meetings->joinRoomByRoomID(roomid)) {
		updateStatus(StateJoiningRoom);
	} else {
		updateStatus(StateJoinFailed);
		rejectLater(kQuickCloseMs);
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
		window->setMoveOnly(true);
		window->show();
		if (const auto manager = Tee3AVDManager::instance()) {
			manager->setHostWidget(window);
		}
		PEXI_LOG_INFO(QStringLiteral("tee 3 join room succeed for %1").arg(roomid));
		updateStatus(StateInRoom);
	} else {
		PEXI_LOG_WARN(QStringLiteral("tee 3 join room failed for %1").arg(roomid));
		updateStatus(StateJoinFailed);
		rejectLater(kQuickCloseMs);
	}
}

void VoipInCallBox::onTee3LeaveRoomResult(QString roomid, bool result) {
	if (_meeting && roomid == _callId) {
		AbstractBox::onClose();
	}
}

void VoipInCallBox::onCallBoxClosed() {
	Voip::setBusy(false);
	if (_meeting) {
		if (const auto manager = Tee3AVDManager::instance()) {
			manager->setBusy(0);
		}
	}
	boxHost().setVideoConference(nullptr);
	boxHost().clearIncomingCallMark();
	if (isHidden() && !parentWidget()) {
		deleteLater();
	}
}

AboutBox::AboutBox()
: AbstractBox(int(st::aboutWidth))
, _version(new LinkButton(this, lng_about_version(lt_version, QString::fromLatin1(AppVersionStr)), st::aboutVersionLink))
, _fullVersion(new LinkButton(this, lng_about_version(lt_version, QString::fromLatin1(AppVersionFullStr)),
	st::aboutVersionLink))
, _updateStatus(new LinkButton(this, lang(lng_settings_update_checking), st::aboutVersionLink))
, _name(new FlatLabel(this, QString(), st::aboutNameLabel, st::aboutTextStyle))
, _providerLine(new FlatLabel(this, QString(), st::aboutLabel, st::aboutTextStyle))
, _closeBox(new BoxButton(this, lang(lng_close), st::defaultBoxButton))
, _checkUpdate(new BoxButton(this, lang(lng_settings_check_now), st::defaultBoxButton))
, _update(new BoxButton(this, lang(lng_menu_update), st::defaultBoxButton))
, _help(new BoxButton(this, lang(lng_menu_about_help_link), st::defaultBoxButton))
, _icon(productIcon(int(st::introLogoWidth))) {
	_name->setText(lang(lng_app_name));
	const auto server = Xmpp::server();
	// The provider's name comes from the server configuration: plain text.
	_providerLine->setText(lang(lng_copyright).replace(QStringLiteral("%1"),
		stripInlineCommands(server ? server->providerName : QString())));
	_version->show();
	_fullVersion->hide();
	_closeBox->hide();
	const auto skip = int(st::aboutSkip);
	setMaxHeight(int(st::boxTitleHeight) + int(st::introLogoWidth / std::max(cRetinaFactor(), 1.)) + 2 * skip
		+ _name->height() + skip + _version->height() + skip + _providerLine->height() + st::boxButtonPadding.top()
		+ _closeBox->height() + st::boxButtonPadding.bottom());

	connect(_version, &Button::clicked, this, &AboutBox::onVersion);
	connect(_fullVersion, &Button::clicked, this, &AboutBox::onVersion);
	connect(_closeBox, &Button::clicked, this, &AbstractBox::onClose);
	connect(_checkUpdate, &Button::clicked, this, &AboutBox::onCheckUpdate);
	connect(_update, &Button::clicked, this, &AboutBox::onUpdate);
	connect(_help, &Button::clicked, this, &AboutBox::onHelpLink);
	if (const auto source = boxHost().updateSource()) {
		connect(source, SIGNAL(updateChecking()), this, SLOT(onUpdateChecking()));
		connect(source, SIGNAL(updateLatest()), this, SLOT(onUpdateLatest()));
		connect(source, SIGNAL(updateDownloading(qint64,qint64)), this, SLOT(onUpdateDownloading(qlonglong,qlonglong)));
		connect(source, SIGNAL(updateReady()), this, SLOT(onUpdateReady()));
		connect(source, SIGNAL(updateFailed()), this, SLOT(onUpdateFailed()));
	}
	if (const auto monitor = boxHost().networkMonitor()) {
		connect(monitor, SIGNAL(internetStateChange(bool)), this, SLOT(onInternetStateChange(bool)));
	}
	_updateStatus->hide();
	_update->hide();
	const auto manager = Xmpp::xmppManager();
	_providerLine->setVisible(manager && manager->xmppConnectState() == 2);
	prepareLayout();
}

void AboutBox::showUpdateState(int state, bool force) {
	if (state == _updateState && !force) {
		return;
	}
	_updateState = state;
	switch (state) {
	case 1: _updateStatus->setText(lang(lng_settings_update_checking)); break;
	case 2: _updateStatus->setText(lang(lng_settings_latest_installed)); break;
	case 4: _updateStatus->setText(lang(lng_settings_update_fail)); break;
	case 5: _updateStatus->setText(lang(lng_settings_new_update_ready)); break;
	default: break;
	}
	_checkUpdate->setVisible(state == 0 || state == 2 || state == 4);
	_update->setVisible(state == 5);
	// A failed check is told where the version stands, like the other outcomes.
	_updateStatus->setVisible(state != 0);
	if (state == 0) {
		_version->show();
		_fullVersion->hide();
	} else {
		_version->hide();
		_fullVersion->hide();
	}
	if (state != 3) {
		resizeEvent(nullptr);
		update();
	}
}

void AboutBox::onVersion() {
	if (!_version->isHidden()) {
		_version->hide();
		_fullVersion->show();
	} else {
		_fullVersion->hide();
		_version->show();
	}
}

void AboutBox::onUpdate() {
	restartForUpdate();
}

void AboutBox::onCheckUpdate() {
	if (cTestMode()) {
		QString file;
		QByteArray remoteContent;
		if (fileDialogGetOpenFile(file, remoteContent, lang(lng_choose_update_test_files), cFileFilterAll())
			&& !file.isEmpty() && QFileInfo::exists(file)) {
			// The package goes through the same signature check as a downloaded one.
			boxHost().startTestPackage(file);
			return;
		}
	}
	_checkUpdate->hide();
	_updateState = 0;
	cSetLastUpdateCheck(0);
	// Told at once: a check already under way reports its outcome without a new "checking".
	showUpdateState(1);
	boxHost().startUpdateCheck(false, false);
}

void AboutBox::onUpdateChecking() {
	showUpdateState(1);
}

void AboutBox::onUpdateLatest() {
	showUpdateState(2);
}

void AboutBox::onUpdateDownloading(qlonglong ready, qlonglong total) {
	showUpdateState(3);
	_updateStatus->setText(updateProgressText(ready, total));
	resizeEvent(nullptr);
	update();
}

void AboutBox::onUpdateFailed() {
	showUpdateState(4);
}

void AboutBox::onUpdateReady() {
	showUpdateState(5);
}

void AboutBox::onHelpLink() {
	if (!boxHost().isInternetAvailable()) {
		return;
	}
	const auto server = Xmpp::server();
	const auto url = server ? server->desktopHowToUseUrl : QString();
	if (url.isEmpty()) {
		return;
	}
	// The address comes from the server configuration: only a web page opens at once.
	const QUrl parsed(url, QUrl::TolerantMode);
	const auto scheme = parsed.scheme().toLower();
	if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
		boxHost().openLink(url);
	} else {
		guiHost().confirmLink(url);
	}
}

void AboutBox::onInternetStateChange(bool isAvailable) {
	_help->setVisible(boxHost().isInternetAvailable());
	resizeEvent(nullptr);
}

void AboutBox::hideChildren() {
	_name->hide();
	_version->hide();
	_fullVersion->hide();
	_updateStatus->hide();
	_providerLine->hide();
	_closeBox->hide();
	_checkUpdate->hide();
	_update->hide();
	_help->hide();
}

void AboutBox::showChildren() {
	_name->show();
	_version->show();
	_fullVersion->hide();
	const auto manager = Xmpp::xmppManager();
	_providerLine->setVisible(manager && manager->xmppConnectState() == 2);
	_checkUpdate->show();
	_update->hide();
	_updateStatus->hide();
	_help->setVisible(boxHost().isInternetAvailable());
	const auto updating = boxHost().updatingState();
	showUpdateState((updating == 1) ? 3 : (updating == 2) ? 5 : 0, true);
	resizeEvent(nullptr);
}

void AboutBox::keyPressEvent(QKeyEvent *e) {
	if (e->key() == Qt::Key_Enter || e->key() == Qt::Key_Return) {
		onClose();
	} else {
		AbstractBox::keyPressEvent(e);
	}
}

void AboutBox::keyReleaseEvent(QKeyEvent *e) {
	const auto text = e->text();
	if (text == QLatin1String("#")) {
		// The switch exists only where the deployment names its word; nothing is built in.
		const auto word = Xmpp::deployment().testModeWord;
		if (!_typed.isEmpty() && !word.isEmpty() && _typed == word) {
			boxHost().switchTestMode();
		}
		_typed.clear();
		_recording = !_recording;
	} else if (_recording && !text.isEmpty()) {
		_typed += text;
	}
	AbstractBox::keyReleaseEvent(e);
}

void AboutBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	const auto iconWidth = int(_icon.width() / std::max(_icon.devicePixelRatio(), 1.));
	p.drawPixmap((width() - iconWidth) / 2, int(st::boxTitleHeight), _icon);
}

void AboutBox::resizeEvent(QResizeEvent *e) {
	const auto skip = int(st::aboutSkip);
	const auto nameTop = int(st::boxTitleHeight) + int(st::introLogoWidth / std::max(cRetinaFactor(), 1.)) + 2 * skip;
	_name->move((width() - _name->width()) / 2, nameTop);
	const auto versionTop = _name->y() + _name->height() + skip;
	_version->move((width() - _version->width()) / 2, versionTop);
	_fullVersion->move((width() - _fullVersion->width()) / 2, versionTop);
	_updateStatus->move((width() - _updateStatus->width()) / 2, versionTop);
	_providerLine->move((width() - _providerLine->width()) / 2, versionTop + _version->height() + skip);
	const auto buttonTop = height() - st::boxButtonPadding.bottom() - _help->height();
	_help->move(width() - st::boxButtonPadding.right() - _help->width(), buttonTop);
	const auto right = st::boxButtonPadding.right() + (_help->isHidden() ? 0 : _help->width());
	_checkUpdate->move(width() - right - _checkUpdate->width(), buttonTop);
	_update->move(width() - right - _update->width(), buttonTop);
	_closeBox->move(width() - st::boxButtonPadding.right() - _closeBox->width(), buttonTop);
	AbstractBox::resizeEvent(e);
}
