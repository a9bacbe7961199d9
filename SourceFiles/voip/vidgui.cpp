/*
 * Carries SIP calls between the call box and the SIP engine. Requests go down from the agent
 * through its account to the engine; the engine's events come back through the account, which is
 * its listener, to the matching call and leave as signals of the agent. The agent owns the engine,
 * the account and the video window, and the account owns its calls. The listener is set only once
 * the account exists and is cleared before the engine stops, so no event reaches a freed account.
 * The busy flag and the count of closed boxes are shared by the whole process and decide whether
 * an incoming call is expected.
 */
#include "voip/vidgui.h"

#include "voip/vidwin.h"

#include "core/logs.h"
#include "lang/lang.h"
#include "core/session_identity.h"
#include "records/xmpppeers.h"
#include "records/xmppuser.h"

#include <QDebug>
#include <QHostInfo>
#include <QRegularExpression>

namespace Voip {
namespace {

// Set by the first initSipUserAgent() or by setSipUserAgent(). An agent that is destroyed clears
// it only if it is still the installed one.
SipUserAgent *Agent = nullptr;
bool Busy = false;
// How many call boxes have closed: an incoming call is expected only in the box that placed one.
int ClosedBoxes = 0;
// Empty until setEngineFactory() is called; without it init() fails with -1 and the agent has no
// account.
EngineFactory Factory;

constexpr int kMaxCallIdLength = 64;

void debugLine(const QString &text) {
	qDebug().noquote() << text;
}

} // namespace

void setEngineFactory(EngineFactory factory) {
	Factory = std::move(factory);
}

EngineFactory engineFactory() {
	return Factory;
}

SipCall::SipCall(SipUserAgent *agent, SipAccount *account, EngineCallId id, const QString &key, bool incoming)
: _agent(agent), _account(account), _id(id), _key(key), _incoming(incoming) {
}

// Records the state and turns it into one signal at most. On Disconnected this object is gone when
// the function returns, so callers must not touch the call afterwards.
void SipCall::onCallState(const EngineCallInfo &info) {
	_state = info.state;
	debugLine(QStringLiteral("*** Call: %1 [%2] [%3]").arg(info.remoteUri, info.stateText).arg(info.lastStatus));
	// Copies, not members: removeCall() below deletes this call, and the signals after it still
	// need the agent and the key.
	const auto agent = _agent;
	const auto peer = _key;
	const auto isVideo = (info.remoteVideoCount > 0);
	switch (info.state) {
	case EngineCallState::Calling:
		emit agent->calling(peer, isVideo);
		break;
	case EngineCallState::Confirmed:
		emit agent->callAccept(peer, isVideo);
		break;
	case EngineCallState::Disconnected: {
		if (_incoming) {
			agent->stopRingTone();
		}
		// The dump has to come before removeCall(), which releases the engine's id.
		if (const auto engine = agent->engine()) {
			debugLine(QStringLiteral("call dump: \n%1").arg(engine->callDump(_id)));
		}
		// The call leaves the map before anyone hears of the ending, so a receiver may dial again.
		_account->removeCall(_key); // deletes this
		// The last SIP status picks the signal: 486 gives callBusy, 503 and 504 both give
		// callFailed, and a status without a case, such as 480, gives callLost. Exactly one ending
		// signal is sent for each Disconnected report.
		switch (info.lastStatus) {
		case 200: emit agent->callEnd(peer, isVideo); break;
		case 603: emit agent->callReject(peer, isVideo); break;
		case 503:
		case 504: emit agent->callFailed(peer, isVideo); break;
		case 408: emit agent->callTimeout(peer, isVideo); break;
		case 487: emit agent->callCancel(peer, isVideo); break;
		case 486: emit agent->callBusy(peer, isVideo); break;
		default: emit agent->callLost(peer, isVideo); break;
		}
	} break;
	default:
		break;
	}
}

// Replaces the stored media with the new report, then emits videoReady once for each video stream,
// whether or not it is receiving yet; startVideo() makes that check. The list is stored first, so
// a receiver that calls startVideo() at once finds the current streams.
void SipCall::onCallMediaState(const EngineCallInfo &info, const QList<EngineMedia> &media) {
	_media = media;
	debugLine(QStringLiteral("call media total size %1").arg(media.size()));
	const auto agent = _agent;
	const auto peer = _key;
	for (auto i = 0; i != media.size(); ++i) {
		debugLine(QStringLiteral("call media %1, type %2").arg(i).arg(int(media[i].type)));
		if (media[i].type == EngineMedia::Video) {
			emit agent->videoReady(peer);
		}
	}
}

SipAccount::SipAccount(SipUserAgent *agent, SipEngine *engine) : _agent(agent), _engine(engine) {
}

// Frees the calls without releasing their ids in the engine; the agent stops the engine before it
// drops the account.
SipAccount::~SipAccount() {
	qDeleteAll(_calls);
}

// Refreshes the identity first, so that a changed display name is used for this call. The call
// enters the map only after the engine has given it an id, so a failed dial leaves nothing to
// remove.
int SipAccount::call(const QString &callee, bool video) {
	debugLine(QStringLiteral("make new call for %1, video %2").arg(_agent->sipUri(callee)).arg(video ? 1 : 0));
	EngineError error;
	if (!updateIdUri(&error)) {
		PEXI_LOG_ERROR(QStringLiteral("SIP UA call exception: %1").arg(error.text));
		return SipUserAgent::StackError;
	}
	if (const auto existing = findCall(callee)) {
		if (existing->state() != EngineCallState::Null && existing->state() != EngineCallState::Disconnected) {
			PEXI_LOG_WARN(QStringLiteral("%1 already has an active call with this user").arg(_agent->sipUri(callee)));
			return SipUserAgent::Refused;
		}
	}
	// One call at a time: a stored call with anyone, even one that is just ending, refuses the new
	// one until its Disconnected report removes it.
	if (!_calls.isEmpty()) {
		PEXI_LOG_WARN(QStringLiteral("current calls exceeds maximum number %1").arg(_calls.size()));
		return SipUserAgent::Refused;
	}
	const auto id = _engine->dial(callee, video, &error);
	// An id of 0 means that the dial failed. A missing audio device gets its own code, so that the
	// caller can tell it from other engine errors.
	if (!id) {
		PEXI_LOG_ERROR(QStringLiteral("SIP UA call exception: %1").arg(error.text));
		return (error.status == EngineError::kNoAudioDevice) ? SipUserAgent::NoMediaDevice : SipUserAgent::StackError;
	}
	_calls.insert(callee, new SipCall(_agent, this, id, callee, false));
	return SipUserAgent::Done;
}

int SipAccount::answer(const QString &key) {
	const auto call = findCall(key);
	if (!call) {
		debugLine(QStringLiteral("no incoming call from %1").arg(key));
		return SipUserAgent::NoCall;
	}
	auto result = int(SipUserAgent::Done);
	EngineError error;
	if (!_engine->answer(call->id(), &error)) {
		PEXI_LOG_ERROR(QStringLiteral("SIP UA answer exception: %1").arg(error.text));
		result = SipUserAgent::StackError;
	}
	// The ringing stops even when answering failed.
	_agent->stopRingTone();
	return result;
}

// Only asks the engine to end the call. The entry stays in the map until the engine reports
// Disconnected, and that report, not this return value, brings the ending signal.
int SipAccount::hangup(const QString &key) {
	const auto call = findCall(key);
	if (!call) {
		PEXI_LOG_WARN(QStringLiteral("no active call with %1").arg(key));
		return SipUserAgent::NoCall;
	}
	if (call->incoming()) {
		_agent->stopRingTone();
	}
	EngineError error;
	// A call still in the Incoming state is declined with 603; an answered or dialled one is hung
	// up.
	const auto done = (call->state() == EngineCallState::Incoming)
		? _engine->decline(call->id(), 603, &error)
		: _engine->hangup(call->id(), &error);
	if (!done) {
		PEXI_LOG_ERROR(QStringLiteral("SIP UA hangup exception: %1").arg(error.text));
		return SipUserAgent::StackError;
	}
	return SipUserAgent::Done;
}

SipCall *SipAccount::findCall(const QString &key) const {
	return _calls.value(key);
}

// The engine names calls by id while the map is keyed by user part, so this searches the values.
// Null means that the call was never stored or is already removed.
SipCall *SipAccount::byId(EngineCallId id) const {
	for (const auto call : _calls) {
		if (call->id() == id) {
			return call;
		}
	}
	return nullptr;
}

// The key may be a reference to the call's own _key, as in onCallState(), so it must not be read
// after the delete. An unknown key is ignored.
void SipAccount::removeCall(const QString &key) {
	const auto call = _calls.take(key);
	if (!call) {
		return;
	}
	_engine->release(call->id());
	delete call;
}

QStringList SipAccount::keys() const {
	return _calls.keys();
}

// Gives the engine the shortened name, unlike init(), which uses the full one.
bool SipAccount::updateIdUri(EngineError *error) {
	return _engine->setIdentity(SipUserAgent::displayName(true), SipUserAgent::userNumber(Xmpp::self()),
		_engine->transportAddress(), error);
}

void SipAccount::engineIncomingCall(EngineCallId id, const EngineCallInfo &info) {
	debugLine(QStringLiteral("*** Incoming Call from %1, %2").arg(info.remoteUri, info.sourceHost));
	const auto key = info.remoteUser;
	// An empty key could not name a call later, and a second call under a stored key would replace
	// the first in the map and lose its pointer.
	if (key.isEmpty() || _calls.contains(key) || !_agent->acceptsIncomingFrom(info.sourceHost)) {
		// Never answered on its own: only the MCU, and only while the user is in a call.
		PEXI_LOG_WARN(QStringLiteral("declined an incoming call from %1").arg(info.sourceHost));
		// This call never enters the map; engineCallState() releases its id when it ends.
		_engine->decline(id, 603, nullptr);
		return;
	}
	const auto call = new SipCall(_agent, this, id, key, true);
	_calls.insert(key, call);
	// Records the reported state, which hangup() reads to choose between declining and hanging up.
	// The call is stored first because a Disconnected report would remove it from the map, and the
	// pointer is not used after this line.
	call->onCallState(info);
	debugLine(QStringLiteral("new incoming call for %1").arg(key));
	emit _agent->incomingCall(key, info.remoteVideoCount > 0);
}

void SipAccount::engineCallState(EngineCallId id, const EngineCallInfo &info) {
	if (const auto call = byId(id)) {
		call->onCallState(info);
	} else if (info.state == EngineCallState::Disconnected) {
		// A declined call ended.
		_engine->release(id);
	}
}

void SipAccount::engineCallMedia(EngineCallId id, const EngineCallInfo &info, const QList<EngineMedia> &media) {
	if (const auto call = byId(id)) {
		call->onCallMediaState(info, media);
	}
}

void SipAccount::engineSoundDevices(bool microphoneGone, bool speakerGone) {
	PEXI_LOG_INFO(QStringLiteral("sip sound: microphone %1, speaker %2").arg(microphoneGone ? "gone" : "there",
		speakerGone ? "gone" : "there"));
	emit _agent->soundDevices(microphoneGone, speakerGone);
}

SipUserAgent::SipUserAgent(const QString &userId, const QString &host, int port)
: _userId(userId), _host(host), _port(port), _videoWidget(new VideoWidget()) {
	connect(_videoWidget, &VideoWidget::closed, this, &SipUserAgent::onVideoWidgetClose);
	// The call's window names what is gone, in the user's words.
	connect(this, &SipUserAgent::soundDevices, this, [=](bool microphoneGone, bool speakerGone) {
		QStringList lines;
		if (microphoneGone) {
			lines.push_back(lang(lng_voip_microphone_gone));
		}
		if (speakerGone) {
			lines.push_back(lang(lng_voip_speaker_gone));
		}
		// Both lines are joined by a space. When both devices are there the text is empty, which
		// hides the notice.
		_videoWidget->setSoundNotice(lines.join(QLatin1Char(' ')));
	});
	// The result is not kept: after a failure the agent stays without an account, and videoCall(),
	// answer() and hangup() return NoAccount until a reinit() succeeds.
	init();
}

// The window goes last: uninit() still hides it, and the engine may hold one of its surfaces until
// it is destroyed.
SipUserAgent::~SipUserAgent() {
	uninit();
	_engine.reset();
	delete _videoWidget;
	if (Agent == this) {
		Agent = nullptr;
	}
}

// Stops the engine and starts the same object again with the new host and port; the factory is not
// asked for another one. A failed stop does not prevent the new start.
int SipUserAgent::reinit(const QString &userId, const QString &host, int port) {
	_userId = userId;
	_host = host;
	_port = port;
	uninit();
	return init();
}

int SipUserAgent::init() {
	PEXI_LOG_INFO(QStringLiteral("init sip stack."));
	const auto fail = [&](const QString &text) {
		PEXI_LOG_ERROR(QStringLiteral("SIP UA init exception: %1").arg(text));
		// Nothing half-built stays: the next start begins clean.
		if (_engine) {
			// The listener is cleared before the stop, so that events raised while stopping do not
			// reach the account freed below.
			_engine->setListener(nullptr);
			_engine->stop(nullptr);
		}
		_account.reset();
		return -1;
	};
	if (!_engine) {
		const auto factory = engineFactory();
		if (!factory) {
			return fail(QStringLiteral("no SIP stack in this build"));
		}
		_engine = factory();
		if (!_engine) {
			return fail(QStringLiteral("no SIP stack in this build"));
		}
	}
	EngineError error;
	if (!_engine->start(_host, _port, &error)) {
		return fail(error.text);
	}
	// The identity contains the transport address, so it is set only after the engine has started.
	const auto address = _engine->transportAddress();
	if (!_engine->setIdentity(displayName(false), userNumber(_userId), address, &error)) {
		return fail(error.text);
	}
	_account = std::make_unique<SipAccount>(this, _engine.get());
	_engine->setListener(_account.get());
	lookUpMcu();
	PEXI_LOG_INFO(QStringLiteral("*** SIP UA STARTED ***"));
	return 0;
}

// Stops the engine but keeps the object for the next init(). Calls still stored are freed without
// an ending signal, since the listener is already gone. A failed stop returns -1, yet the rest is
// still taken down; without an engine there is nothing to do and the result is 0.
int SipUserAgent::uninit() {
	PEXI_LOG_INFO(QStringLiteral("uninit sip stack."));
	if (!_engine) {
		return 0;
	}
	// A late answer for the old host would otherwise fill the address list of the next one.
	if (_lookupId >= 0) {
		QHostInfo::abortHostLookup(_lookupId);
		_lookupId = -1;
	}
	// ClosedBoxes starts at 0 and only grows, so -1 never matches it.
	_expectingInBox = -1;
	auto result = 0;
	EngineError error;
	_engine->setListener(nullptr);
	if (!_engine->stop(&error)) {
		PEXI_LOG_ERROR(QStringLiteral("SIP UA destroy exception: %1").arg(error.text));
		result = -1;
	}
	_account.reset();
	_videoWidget->hide();
	if (result == 0) {
		PEXI_LOG_INFO(QStringLiteral("SIP UA uninit success"));
	} else {
		PEXI_LOG_WARN(QStringLiteral("SIP UA uninit failed"));
	}
	return result;
}

int SipUserAgent::videoCall(const QString &callee) {
	debugLine(QStringLiteral("make a new call to %1").arg(callee));
	if (!_account) {
		return NoAccount;
	}
	if (!validCallId(callee)) {
		// The call id comes from another user's invitation: it must not pick the host we dial.
		PEXI_LOG_WARN(QStringLiteral("refused to dial a call id outside the service's form"));
		return Refused;
	}
	const auto result = _account->call(callee, true);
	// Only a successful dial from an open call box lets an incoming call through.
	if (result == Done && isBusy()) {
		_expectingInBox = ClosedBoxes;
	}
	return result;
}

int SipUserAgent::answer(const QString &caller) {
	debugLine(QStringLiteral("answer an incoming call from %1").arg(caller));
	return _account ? _account->answer(caller) : int(NoAccount);
}

int SipUserAgent::hangup(const QString &callee) {
	debugLine(QStringLiteral("hangup current call for %1").arg(callee));
	return _account ? _account->hangup(callee) : int(NoAccount);
}

// Does nothing when the call is unknown or its last media report has no receiving video stream;
// the window then keeps its title and stays as it was.
void SipUserAgent::startVideo(const QString &callee, const QString &title) {
	const auto call = _account ? _account->findCall(callee) : nullptr;
	if (!call) {
		return;
	}
	const auto &media = call->media();
	const auto video = std::find_if(media.begin(), media.end(), [](const EngineMedia &stream) {
		return (stream.type == EngineMedia::Video) && stream.receiving;
	});
	if (video == media.end()) {
		return;
	}
	PEXI_LOG_INFO(QStringLiteral("found vid window, start video..."));
	_videoWidget->setWindowTitle(title);
	_videoWidget->show();
	// The stack's pictures go to the new surface; those still on their way to the old one are dropped.
	const auto window = _videoWidget->newVideoWindow();
	_engine->setVideoWindow(call->id(), window->surface());
}

void SipUserAgent::hideVideoWidget() {
	_videoWidget->hide();
}

void SipUserAgent::raiseVideoWidget() {
	if (_videoWidget->isMinimized()) {
		_videoWidget->showNormal();
	}
	if (_videoWidget->isHidden()) {
		_videoWidget->show();
	}
	_videoWidget->raise();
	_videoWidget->activateWindow();
}

QString SipUserAgent::accountUri() const {
	return (_account && _engine) ? _engine->identity() : QString();
}

QString SipUserAgent::sipUri(const QString &peer) const {
	return QStringLiteral("sip:") + peer + QLatin1Char('@') + _host + QLatin1Char(':') + QString::number(_port)
		+ QStringLiteral(";transport=tcp");
}

void SipUserAgent::stopRingTone() {
	if (_engine) {
		_engine->stopRinging();
	}
}

// The box must be open and be the one that dialled. Say two boxes have closed and the user dials
// in the third: 2 is stored and matches. Closing that box makes the count 3, so a call arriving in
// the fourth is refused until the user dials there. The source must be a literal IP address; a
// host name does not parse and is refused.
bool SipUserAgent::acceptsIncomingFrom(const QString &source) const {
	if (!isBusy() || _expectingInBox != ClosedBoxes) {
		return false;
	}
	const QHostAddress address(source);
	if (address.isNull()) {
		return false;
	}
	for (const auto &mcu : _mcuAddresses) {
		// An IPv4 address reported in its IPv6-mapped form still matches the plain one.
		if (mcu.isEqual(address, QHostAddress::ConvertV4MappedToIPv4)) {
			return true;
		}
	}
	return false;
}

// A literal address is known at once. A host name is looked up in the background; until the answer
// comes, or if it brings no addresses, the list is empty and incoming calls are declined. Dialling
// does not wait for it.
void SipUserAgent::lookUpMcu() {
	_mcuAddresses.clear();
	const QHostAddress literal(_host);
	if (!literal.isNull()) {
		_mcuAddresses.push_back(literal);
		return;
	}
	_lookupId = QHostInfo::lookupHost(_host, this, [=](const QHostInfo &info) {
		_lookupId = -1;
		_mcuAddresses = info.addresses();
	});
}

void SipUserAgent::onVideoWidgetClose() {
	if (!_account) {
		return;
	}
	// keys() returns a copy, so the loop stays valid if a hangup removes its call from the map.
	for (const auto &key : _account->keys()) {
		_account->hangup(key);
	}
}

// Empty when the signed-in user has no record. The shortened form has at most 30 characters: 20 of
// the department prefix and 10 of the name.
QString SipUserAgent::displayName(bool shortened) {
	const auto user = Xmpp::peerData()->user(Xmpp::self());
	if (!user) {
		return QString();
	}
	return shortened ? (user->departmentPrefix().left(20) + user->aliasOrNickname().left(10))
		: user->nicknameWithDepartment();
}

// For "c12u345" the last "u" is at index 3, so the result is "345". An id without a "u" is
// returned whole.
QString SipUserAgent::userNumber(const QString &userId) {
	const auto last = userId.lastIndexOf(QLatin1Char('u'));
	return (last >= 0) ? userId.mid(last + 1) : userId;
}

// "room-12" passes; an empty id or "room@host" does not. The "@" and ":" that could change the
// host or port in a SIP address are outside the set.
bool SipUserAgent::validCallId(const QString &callId) {
	static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_.\\-]{1,%1}$").arg(kMaxCallIdLength));
	return form.match(callId).hasMatch();
}

void initSipUserAgent(const QString &userId, const QString &host, int port) {
	if (Agent) {
		// The object stays the same, so connections to its signals survive a new login.
		Agent->reinit(userId, host, port);
	} else {
		Agent = new SipUserAgent(userId, host, port);
	}
}

SipUserAgent *sipUserAgent() {
	return Agent;
}

// The previous agent is not deleted. After null is installed, the next initSipUserAgent() creates
// a new one.
void setSipUserAgent(SipUserAgent *agent) {
	Agent = agent;
}

void uninitSipUserAgent() {
	if (Agent) {
		Agent->uninit();
	}
}

// Only a change from busy to free counts as a closed box; a repeated false leaves the count, and
// with it the expected call, as it was.
void setBusy(bool busy) {
	if (Busy && !busy) {
		++ClosedBoxes;
	}
	Busy = busy;
}

bool isBusy() {
	return Busy;
}

void raiseVideoWidget() {
	if (Agent) {
		Agent->raiseVideoWidget();
	}
}

} // namespace Voip
