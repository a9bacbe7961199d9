#include "voip/linphoneengine.h"

#include "voip/frameconverter.h"
#include "voip/ulawdecoder.h"
#include "voip/sipfront.h"
#include "voip/soundcard.h"

#include <linphone++/linphone.hh>
#include <linphone/core.h>
#include <linphone/factory.h>
#include <linphone/logging.h>
#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msinterfaces.h>
#include <mediastreamer2/msvideo.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace Voip {
namespace {

constexpr int kIterateMs = 20;
// A call whose far side sends nothing this long is over (the call service went away): the
// stack's own 30 s left the user facing a frozen picture for half a minute.
constexpr int kNoMediaSeconds = 15;
constexpr unsigned kVideoThreads = 1;
// A still picture is sent once a second (the stack's still-picture camera). An encoder set for the
// stack's 15 frames a second was set anew every 2 s, its rate measured against that.
constexpr float kStillPictureFps = 1.f;
constexpr char kStillPictureCamera[] = "StaticImage";
constexpr char kNoCameraPicture[] = "/usr/share/mediastreamer2/images/nowebcamCIF.jpg";

std::string utf8(const QString &text) {
	return text.toStdString();
}

QString qt(const std::string &text) {
	return QString::fromStdString(text);
}

int levelNumber(LinphoneLogLevel level) {
	switch (level) {
	case LinphoneLogLevelFatal: return 0;
	case LinphoneLogLevelError: return 1;
	case LinphoneLogLevelWarning: return 2;
	case LinphoneLogLevelMessage: return 3;
	case LinphoneLogLevelTrace: return 4;
	case LinphoneLogLevelDebug: return 5;
	}
	return 5;
}

// The stack's log lines go to the debug output only. They come from the stack's media threads too,
// so they are taken through its plain interface, which makes no wrapper objects per line.
void logLine(LinphoneLoggingService *, const char *, LinphoneLogLevel level, const char *message) {
	qDebug().noquote() << QStringLiteral("sip:level %1:%2").arg(levelNumber(level))
		.arg(QString::fromUtf8(message ? message : ""));
}

void installLogLines() {
	static bool installed = false;
	if (installed) {
		return;
	}
	installed = true;
	const auto service = linphone_logging_service_get();
	const auto callbacks = linphone_factory_create_logging_service_cbs(linphone_factory_get());
	linphone_logging_service_cbs_set_log_message_written(callbacks, logLine);
	linphone_logging_service_add_callbacks(service, callbacks);
	linphone_logging_service_cbs_unref(callbacks);
	linphone_logging_service_set_log_level(service, LinphoneLogLevelMessage);
}

// The stack's display of incoming video: every decoded picture goes to the video surface whose
// key the call was given as its window, to be painted by the window itself. (The stack's own
// displays draw through XVideo, which many X servers lack, or through GLX, which fails on the
// second call of a process on software rendering.)
constexpr char kSurfaceFilter[] = "PexiVideoSurface";

// Where decoded pictures go: the program's surfaces, handed over when the module made its engine.
std::atomic<DeliverFrame> Deliver{ nullptr };

struct SurfaceState {
	std::atomic<quintptr> surface{ 0 };
	// Pictures become images off the media engine's ticker (frameconverter.h).
	FrameConverter converter{ [](quintptr surface, const QImage &frame) {
		if (const auto deliver = Deliver.load()) {
			deliver(surface, frame);
		}
	} };
};

SurfaceState *surfaceState(MSFilter *f) {
	return static_cast<SurfaceState*>(f->data);
}

void surfaceInit(MSFilter *f) {
	f->data = new SurfaceState();
}

void surfaceUninit(MSFilter *f) {
	delete surfaceState(f);
	f->data = nullptr;
}

int surfaceSetWindow(MSFilter *f, void *arg) {
	surfaceState(f)->surface = reinterpret_cast<quintptr>(*static_cast<void**>(arg));
	return 0;
}

int surfaceGetWindow(MSFilter *f, void *arg) {
	*static_cast<void**>(arg) = reinterpret_cast<void*>(surfaceState(f)->surface.load());
	return 0;
}

// On the ticker: only the newest picture of the tick, copied for the converter.
void surfaceProcess(MSFilter *f) {
	mblk_t *last = nullptr;
	while (const auto m = ms_queue_get(f->inputs[0])) {
		if (last) {
			freemsg(last);
		}
		last = m;
	}
	if (last) {
		MSPicture picture;
		const auto state = surfaceState(f);
		const auto surface = state->surface.load();
		if (surface && Deliver.load() && ms_yuv_buf_init_from_mblk(&picture, last) == 0) {
			Yuv420 planes;
			planes.width = picture.w;
			planes.height = picture.h;
			for (auto i = 0; i != 3; ++i) {
				planes.planes[i] = picture.planes[i];
				planes.strides[i] = picture.strides[i];
			}
			state->converter.put(surface, planes);
		}
		freemsg(last);
	}
	// The local preview is not shown.
	if (f->inputs[1]) {
		ms_queue_flush(f->inputs[1]);
	}
}

MSFilterMethod SurfaceMethods[] = {
	{ int(MS_VIDEO_DISPLAY_SET_NATIVE_WINDOW_ID), surfaceSetWindow },
	{ int(MS_VIDEO_DISPLAY_GET_NATIVE_WINDOW_ID), surfaceGetWindow },
	{ 0, nullptr },
};

MSFilterDesc SurfaceFilter = {
	MS_FILTER_PLUGIN_ID,
	kSurfaceFilter,
	"Incoming video to the client's video window",
	MS_FILTER_OTHER,
	nullptr,
	2,
	0,
	surfaceInit,
	nullptr,
	surfaceProcess,
	nullptr,
	surfaceUninit,
	SurfaceMethods,
	0,
};

EngineCallState stateOf(linphone::Call::State state) {
	using S = linphone::Call::State;
	switch (state) {
	case S::OutgoingInit: return EngineCallState::Calling;
	case S::IncomingReceived:
	case S::PushIncomingReceived: return EngineCallState::Incoming;
	case S::OutgoingProgress:
	case S::OutgoingRinging:
	case S::OutgoingEarlyMedia:
	case S::IncomingEarlyMedia: return EngineCallState::Early;
	case S::Connected:
	case S::StreamsRunning:
	case S::Pausing:
	case S::Paused:
	case S::Resuming:
	case S::PausedByRemote:
	case S::UpdatedByRemote:
	case S::Updating:
	case S::EarlyUpdatedByRemote:
	case S::EarlyUpdating:
	case S::Referred: return EngineCallState::Confirmed;
	case S::Error:
	case S::End:
	case S::Released: return EngineCallState::Disconnected;
	case S::Idle: return EngineCallState::Null;
	}
	return EngineCallState::Null;
}

QString stateName(EngineCallState state) {
	switch (state) {
	case EngineCallState::Null: return QStringLiteral("NULL");
	case EngineCallState::Calling: return QStringLiteral("CALLING");
	case EngineCallState::Incoming: return QStringLiteral("INCOMING");
	case EngineCallState::Early: return QStringLiteral("EARLY");
	case EngineCallState::Connecting: return QStringLiteral("CONNECTING");
	case EngineCallState::Confirmed: return QStringLiteral("CONFIRMED");
	case EngineCallState::Disconnected: return QStringLiteral("DISCONNECTED");
	}
	return QString();
}

// When the far end gave no status (a transport failure, a local ending), the reason stands for one.
int statusOfReason(linphone::Reason reason) {
	using R = linphone::Reason;
	switch (reason) {
	case R::Declined: return 603;
	case R::Busy: return 486;
	case R::NotAnswered: return 408;
	case R::NoResponse: return 408;
	case R::IOError: return 503;
	case R::ServerTimeout: return 504;
	case R::TemporarilyUnavailable: return 480;
	case R::NotFound: return 404;
	case R::Forbidden: return 403;
	default: return 0;
	}
}

// The address the sending connection came from: the stack notes it on the top Via as "received"
// when it differs from what the sender wrote there.
QString viaSource(const std::string &via) {
	const auto text = qt(via).trimmed();
	if (text.isEmpty()) {
		return QString();
	}
	const auto top = text.section(QLatin1Char(','), 0, 0);
	const auto parts = top.split(QLatin1Char(';'));
	for (const auto &part : parts.mid(1)) {
		const auto param = part.trimmed();
		if (param.startsWith(QStringLiteral("received="), Qt::CaseInsensitive)) {
			return param.mid(9).trimmed();
		}
	}
	// "SIP/2.0/TCP host:port": the sent-by host.
	auto sentBy = parts.front().trimmed().section(QLatin1Char(' '), 1).trimmed();
	if (sentBy.startsWith(QLatin1Char('['))) {
		return sentBy.mid(1).section(QLatin1Char(']'), 0, 0);
	}
	return sentBy.section(QLatin1Char(':'), 0, 0);
}

// The SIP transport's guard. The stack opens its listening socket on the address that faces the
// MCU (sip bind_address); the front (sipfront.h) takes that socket over at once, before the stack
// turns: the kernel admits to it the MCU's addresses only, so a host that is not the call service
// cannot open a connection, nothing it sends is parsed and it is never answered (not even with
// 180), and what the MCU sends reaches the stack only as messages within the front's bound.

// The process's stream sockets that listen on the port, with their addresses.
QList<QPair<int, QHostAddress>> listenersOn(quint16 port) {
	QList<QPair<int, QHostAddress>> result;
	const auto folder = ::opendir("/proc/self/fd");
	if (!folder) {
		return result;
	}
	while (const auto entry = ::readdir(folder)) {
		auto ok = false;
		const auto fd = QByteArray(entry->d_name).toInt(&ok);
		if (!ok || fd == ::dirfd(folder)) {
			continue;
		}
		auto listening = 0;
		auto type = 0;
		socklen_t size = sizeof(int);
		if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening) {
			continue;
		}
		size = sizeof(int);
		if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) {
			continue;
		}
		sockaddr_storage address{};
		socklen_t length = sizeof(address);
		if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
			continue;
		}
		QHostAddress host;
		quint16 bound = 0;
		if (address.ss_family == AF_INET) {
			const auto v4 = reinterpret_cast<const sockaddr_in*>(&address);
			host = QHostAddress(ntohl(v4->sin_addr.s_addr));
			bound = ntohs(v4->sin_port);
		} else if (address.ss_family == AF_INET6) {
			const auto v6 = reinterpret_cast<const sockaddr_in6*>(&address);
			host = QHostAddress(v6->sin6_addr.s6_addr);
			bound = ntohs(v6->sin6_port);
		}
		if (bound == port) {
			result.push_back({ fd, host });
		}
	}
	::closedir(folder);
	return result;
}

// The process's TCP connections on the port that are no listening socket, with their peers.
QList<QPair<int, QHostAddress>> connectionsOn(quint16 port) {
	QList<QPair<int, QHostAddress>> result;
	const auto folder = ::opendir("/proc/self/fd");
	if (!folder) {
		return result;
	}
	while (const auto entry = ::readdir(folder)) {
		auto ok = false;
		const auto fd = QByteArray(entry->d_name).toInt(&ok);
		if (!ok || fd == ::dirfd(folder)) {
			continue;
		}
		auto listening = 0;
		auto type = 0;
		socklen_t size = sizeof(int);
		if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening) {
			continue;
		}
		size = sizeof(int);
		if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) {
			continue;
		}
		sockaddr_in local{};
		sockaddr_in peer{};
		socklen_t length = sizeof(local);
		socklen_t peerLength = sizeof(peer);
		if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET
			|| ntohs(local.sin_port) != port
			|| ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) {
			continue;
		}
		result.push_back({ fd, QHostAddress(ntohl(peer.sin_addr.s_addr)) });
	}
	::closedir(folder);
	return result;
}

// The front in place of the transport's listening socket on port, which must be on facing only.
// Null, with why, when that is not so.
std::unique_ptr<SipFront> frontOf(quint16 port, const QHostAddress &facing, const QList<QHostAddress> &sources,
		QString *why) {
	const auto listeners = listenersOn(port);
	if (listeners.size() != 1) {
		*why = listeners.isEmpty() ? QStringLiteral("no listening socket on the transport's port")
			: QStringLiteral("the transport listens on several sockets");
		return nullptr;
	}
	const auto [fd, address] = listeners.front();
	if (address != facing) {
		*why = QStringLiteral("the transport listens on %1, not only on %2").arg(address.toString(), facing.toString());
		return nullptr;
	}
	auto result = std::make_unique<SipFront>();
	if (!result->take(fd, facing, sources, why)) {
		return nullptr;
	}
	// A connection the stack took before the front did (none is known: the stack has not turned
	// yet) is ended unless it is the MCU's.
	for (const auto &[connection, peer] : connectionsOn(port)) {
		if (!sources.contains(peer)) {
			qDebug().noquote() << QStringLiteral("sip: an early connection from %1 ended").arg(peer.toString());
			::shutdown(connection, SHUT_RDWR);
		}
	}
	return result;
}

// The MCU's IPv4 addresses: the literal, or what its name resolves to.
QList<QHostAddress> mcuAddresses(const QString &host, const QHostAddress &probed) {
	QList<QHostAddress> result;
	const auto add = [&](const QHostAddress &address) {
		auto ok = false;
		const auto v4 = address.toIPv4Address(&ok);
		if (ok && !result.contains(QHostAddress(v4))) {
			result.push_back(QHostAddress(v4));
		}
	};
	const QHostAddress literal(host);
	if (!literal.isNull()) {
		add(literal);
	} else {
		for (const auto &address : QHostInfo::fromName(host).addresses()) {
			add(address);
		}
	}
	if (!probed.isNull()) {
		add(probed);
	}
	return result;
}

} // namespace

class LinphoneEngine::CoreEvents : public linphone::CoreListener {
public:
	explicit CoreEvents(LinphoneEngine *engine) : _engine(engine) {
	}
	void detach() {
		_engine = nullptr;
	}
	void onCallStateChanged(const std::shared_ptr<linphone::Core> &, const std::shared_ptr<linphone::Call> &call,
		linphone::Call::State state, const std::string &) override {
		if (_engine) {
			_engine->callStateChanged(call, int(state));
		}
	}

private:
	LinphoneEngine *_engine = nullptr;
};

LinphoneEngine::LinphoneEngine(const LinphoneEngineSettings &settings, DeliverFrame deliver) : _settings(settings) {
	Deliver = deliver;
	_iterate.setInterval(kIterateMs);
	connect(&_iterate, &QTimer::timeout, this, [=] {
		if (_core) {
			_core->iterate();
			// About once a second.
			if (++_turns % 50 == 0) {
				guardNewListener();
			}
			// About twice a second.
			if (_turns % 25 == 0) {
				followSoundDevices();
			}
		}
	});
}

LinphoneEngine::~LinphoneEngine() {
	stop(nullptr);
}

void LinphoneEngine::setListener(EngineListener *listener) {
	_listener = listener;
}

bool LinphoneEngine::start(const QString &mcuHost, int mcuPort, EngineError *error) {
	if (_core) {
		return true;
	}
	installLogLines();
	_mcuHost = mcuHost;
	_mcuPort = mcuPort;
	const auto fail = [&](const QString &text) {
		if (error) {
			error->status = -1;
			error->text = text;
		}
		stop(nullptr);
		return false;
	};
	if (!_settings.folder.isEmpty() && !QDir().mkpath(_settings.folder)) {
		return fail(QStringLiteral("cannot create the folder of the stack"));
	}
	// The local address on the way to the host calls go to (no packet is sent).
	QString local = QStringLiteral("127.0.0.1");
	QHostAddress probed;
	{
		QUdpSocket probe;
		probe.connectToHost(mcuHost, quint16(mcuPort));
		if (probe.waitForConnected(2000)) {
			const auto address = probe.localAddress();
			if (!address.isNull() && address.protocol() == QAbstractSocket::IPv4Protocol) {
				local = address.toString();
			}
			probed = probe.peerAddress();
		}
	}
	// The SIP transport opens on that address only, and only the MCU reaches it.
	_mcuSources = mcuAddresses(mcuHost, probed);
	if (_mcuSources.isEmpty()) {
		return fail(QStringLiteral("the MCU's address is not known"));
	}
	const auto factory = linphone::Factory::get();
	if (!_settings.folder.isEmpty()) {
		factory->setDataDir(utf8(_settings.folder));
		factory->setConfigDir(utf8(_settings.folder));
		factory->setDownloadDir(utf8(_settings.folder));
	}
	// A configuration in memory: nothing of it is written back. No database of calls or messages.
	const auto config = factory->createConfigFromString(std::string());
	if (!config) {
		return fail(QStringLiteral("no configuration"));
	}
	config->setString("storage", "uri", "null");
	config->setString("storage", "call_logs_db_uri", "null");
	config->setString("storage", "friends_db_uri", "null");
	config->setInt("misc", "max_calls", 1);
	// TCP only, on a port the system chooses, from the first moment.
	config->setInt("sip", "sip_port", 0);
	config->setInt("sip", "sip_tcp_port", -1);
	config->setInt("sip", "sip_tls_port", 0);
	config->setInt("sip", "ping_with_options", 0);
	config->setString("sip", "bind_address", utf8(local));
	config->setInt("sound", "echocancellation", 0);
	// Media on the interface that faces the MCU, and that address in the offers.
	config->setString("rtp", "bind_address", utf8(local));
	config->setString("net", "nat_address", utf8(local));
	config->setInt("net", "firewall_policy", 1);
	_core = factory->createCoreWithConfig(config, nullptr);
	if (!_core) {
		return fail(QStringLiteral("cannot create the SIP core"));
	}
	_events = std::make_shared<CoreEvents>(this);
	_core->addListener(_events);
	_core->enableAutoIterate(false);
	_core->setMaxCalls(1);
	_core->disableChat(linphone::Reason::NotAcceptable);
	_core->enableIpv6(false);
	_core->setNortpTimeout(kNoMediaSeconds);

	// TCP only, on a port the system chooses.
	const auto transports = factory->createTransports();
	transports->setUdpPort(0);
	transports->setTcpPort(-1);
	transports->setTlsPort(0);
	transports->setDtlsPort(0);
	_core->setTransports(transports);

	// Media go only to the addresses the two sides negotiated.
	const auto nat = _core->createNatPolicy();
	nat->enableIce(false);
	nat->enableStun(false);
	nat->enableTurn(false);
	nat->enableUpnp(false);
	_core->setNatPolicy(nat);

	// Video shown and sent on its own, on the default devices.
	const auto video = factory->createVideoActivationPolicy();
	video->setAutomaticallyAccept(true);
	video->setAutomaticallyInitiate(true);
	_core->setVideoActivationPolicy(video);
	_core->enableVideoCapture(true);
	_core->enableVideoDisplay(true);
	// Pictures go to our own video window.
	const auto media = linphone_core_get_ms_factory(_core->cPtr());
	if (!ms_factory_lookup_filter_by_name(media, kSurfaceFilter)) {
		ms_factory_register_filter(media, &SurfaceFilter);
	}
	_core->setVideoDisplayFilter(kSurfaceFilter);
	// The video codec runs a thread for each of the machine's cores, and its threads wait for one
	// another by spinning: on a machine of 15 cores they burnt 30-60 % of a core in each call of
	// pictures of 320 x 240, the more the idler the machine. Two of them still spun, the more the
	// busier the machine (0.4 to 6 % of a core in a held call): the sizes a call sends need one.
	ms_factory_set_cpu_count(media, std::min(kVideoThreads, ms_factory_get_cpu_count(media)));
	// Lost G.711 packets filled in phase with the sound around them.
	Voip::useUlawDecoder(media);

	// Media ports chosen by the system, so that several clients on one machine do not collide.
	_core->setAudioPort(-1);
	_core->setVideoPort(-1);

	// Nothing rings: an incoming call is answered or declined by the agent.
	_core->setRing(std::string());
	// The identity keeps the transport address we give it.
	_core->setGuessHostname(false);

	if (!_settings.playFile.isEmpty() || !_settings.recordFile.isEmpty()) {
		_core->setUseFiles(true);
		_core->setPlayFile(utf8(_settings.playFile));
		_core->setRecordFile(utf8(_settings.recordFile));
	}
	// Without a camera the stack sends a still picture: its own "no webcam" one, which it looks for
	// where Debian does not put it (the other side saw black).
	const auto picture = !_settings.staticPicture.isEmpty() ? _settings.staticPicture
		: QFile::exists(QString::fromLatin1(kNoCameraPicture)) ? QString::fromLatin1(kNoCameraPicture) : QString();
	if (!picture.isEmpty()) {
		_core->setStaticPicture(utf8(picture));
	}
	if (!_settings.staticPicture.isEmpty()) {
		for (const auto &device : _core->getVideoDevicesList()) {
			if (qt(device).startsWith(QLatin1String(kStillPictureCamera))) {
				_core->setVideoDevice(device);
				break;
			}
		}
	}

	paceCamera();

	if (_core->start() != linphone::Status(0)) {
		return fail(QStringLiteral("the SIP core did not start"));
	}
	if (!_core->getUseFiles()) {
		installSoundCard(media);
		reloadSoundDevices();
	}
	const auto used = _core->getTransportsUsed();
	const auto port = used ? used->getTcpPort() : 0;
	if (port <= 0) {
		return fail(QStringLiteral("no TCP transport"));
	}
	if (_settings.beforeGuard) {
		_settings.beforeGuard(quint16(port));
	}
	// Before the core turns once: nothing has been read from the socket yet.
	QString why;
	_facing = QHostAddress(local);
	_front = frontOf(quint16(port), _facing, _mcuSources, &why);
	if (!_front) {
		return fail(why);
	}
	_guardedPort = port;

	_address = local + QLatin1Char(':') + QString::number(port);
	_iterate.start();
	return true;
}

// The still picture goes at its own pace, a camera at the stack's.
void LinphoneEngine::paceCamera() {
	const auto still = qt(_core->getVideoDevice()).startsWith(QLatin1String(kStillPictureCamera));
	_core->setPreferredFramerate(still ? kStillPictureFps : 0.f);
}

// The devices as the sound server has them now, not as it had them when the stack started (it
// may have restarted, a headset may have come or gone); our card is the default when listed.
void LinphoneEngine::reloadSoundDevices() {
	_core->reloadSoundDevices();
	using Capability = linphone::AudioDevice::Capabilities;
	for (const auto &device : _core->getExtendedAudioDevices()) {
		if (device->getId() != kSoundCardId) {
			continue;
		}
		if (device->hasCapability(Capability::CapabilityRecord)) {
			_core->setDefaultInputAudioDevice(device);
		}
		if (device->hasCapability(Capability::CapabilityPlay)) {
			_core->setDefaultOutputAudioDevice(device);
			_core->setRingerDevice(device->getId());
		}
		break;
	}
}

// The calls' devices as the sound card finds them: told when they change.
void LinphoneEngine::followSoundDevices() {
	const auto microphone = soundCaptureLost();
	const auto speaker = soundPlaybackLost();
	if (microphone == _microphoneGone && speaker == _speakerGone) {
		return;
	}
	_microphoneGone = microphone;
	_speakerGone = speaker;
	post([=] { _listener->engineSoundDevices(microphone, speaker); });
}

void LinphoneEngine::guardNewListener() {
	// A transport the stack made again (another port) is guarded again at once.
	const auto used = _core->getTransportsUsed();
	const auto port = used ? used->getTcpPort() : 0;
	if (port <= 0 || port == _guardedPort) {
		return;
	}
	QString why;
	if (auto front = frontOf(quint16(port), _facing, _mcuSources, &why)) {
		_front = std::move(front);
		_guardedPort = port;
	} else {
		qDebug().noquote() << QStringLiteral("sip: the new transport is not guarded: %1; the stack stops").arg(why);
		stop(nullptr);
	}
}

bool LinphoneEngine::stop(EngineError *error) {
	_iterate.stop();
	_guardedPort = 0;
	_calls.clear();
	_account.reset();
	_identity.clear();
	_address.clear();
	if (!_core) {
		return true;
	}
	if (_events) {
		_events->detach();
		_core->removeListener(_events);
	}
	_core->terminateAllCalls();
	_core->stop();
	_core.reset();
	_events.reset();
	_front.reset();
	return true;
}

bool LinphoneEngine::running() const {
	return _core != nullptr;
}

QString LinphoneEngine::transportAddress() const {
	return _address;
}

bool LinphoneEngine::setIdentity(const QString &displayName, const QString &user, const QString &hostPort,
		EngineError *error) {
	const auto fail = [&](const QString &text) {
		if (error) {
			error->status = -1;
			error->text = text;
		}
		return false;
	};
	if (!_core) {
		return fail(QStringLiteral("the SIP stack is not running"));
	}
	const auto factory = linphone::Factory::get();
	const auto identity = factory->createAddress(utf8(QStringLiteral("sip:") + hostPort));
	if (!identity) {
		return fail(QStringLiteral("bad transport address"));
	}
	// The stack escapes quotes and backslashes in a display name but passes line breaks on, which
	// would end the header: control characters have no place in a name and are dropped.
	QString name;
	for (const auto ch : displayName) {
		if (ch.category() != QChar::Other_Control) {
			name.append(ch);
		}
	}
	if (identity->setUsername(utf8(user)) != linphone::Status(0)
		|| identity->setDisplayName(utf8(name)) != linphone::Status(0)) {
		return fail(QStringLiteral("bad identity"));
	}
	// An account that never registers: the MCU is its server only so that the local addresses
	// are the ones facing it; requests go straight to the address dialled.
	const auto server = mcuAddress(QString());
	if (!server) {
		return fail(QStringLiteral("bad MCU address"));
	}
	const auto params = _account ? _account->getParams()->clone() : _core->createAccountParams();
	if (params->setIdentityAddress(identity) != linphone::Status(0)
		|| params->setServerAddress(server) != linphone::Status(0)) {
		return fail(QStringLiteral("the stack refused the identity"));
	}
	params->enableRegister(false);
	params->enableOutboundProxy(false);
	params->enablePublish(false);
	if (_account) {
		if (_account->setParams(params) != 0) {
			return fail(QStringLiteral("the stack refused the identity"));
		}
	} else {
		const auto account = _core->createAccount(params);
		if (!account || _core->addAccount(account) != linphone::Status(0)) {
			return fail(QStringLiteral("the stack refused the account"));
		}
		_account = account;
		_core->setDefaultAccount(account);
	}
	_identity = qt(identity->asString());
	return true;
}

std::shared_ptr<linphone::Address> LinphoneEngine::mcuAddress(const QString &user) const {
	const auto address = linphone::Factory::get()->createAddress("sip:" + utf8(_mcuHost));
	if (!address
		|| (!user.isEmpty() && address->setUsername(utf8(user)) != linphone::Status(0))
		|| address->setPort(_mcuPort) != linphone::Status(0)
		|| address->setTransport(linphone::TransportType::Tcp) != linphone::Status(0)) {
		return nullptr;
	}
	return address;
}

QString LinphoneEngine::identity() const {
	return _identity;
}

EngineCallId LinphoneEngine::dial(const QString &user, bool video, EngineError *error) {
	const auto fail = [&](int status, const QString &text) {
		if (error) {
			error->status = status;
			error->text = text;
		}
		return EngineCallId(0);
	};
	if (!_core) {
		return fail(-1, QStringLiteral("the SIP stack is not running"));
	}
	if (!_core->getUseFiles()) {
		reloadSoundDevices();
		if (!_core->getDefaultInputAudioDevice() && !_core->getDefaultOutputAudioDevice()) {
			return fail(EngineError::kNoAudioDevice, QStringLiteral("no default audio device"));
		}
	}
	const auto address = mcuAddress(user);
	if (!address) {
		return fail(-1, QStringLiteral("bad address"));
	}
	const auto params = _core->createCallParams(nullptr);
	if (!params) {
		return fail(-1, QStringLiteral("no call parameters"));
	}
	params->enableVideo(video);
	paceCamera();
	const auto call = _core->inviteAddressWithParams(address, params);
	if (!call) {
		return fail(-1, QStringLiteral("the call could not be placed"));
	}
	// The stack reported the call's first state from inside the invite, and it got its id then.
	auto id = idOf(call.get());
	if (!id) {
		id = ++_lastId;
		_calls.insert(id, CallEntry{ call, false });
	}
	return id;
}

bool LinphoneEngine::answer(EngineCallId id, EngineError *error) {
	const auto entry = _calls.value(id);
	if (!_core || !entry.call) {
		if (error) {
			*error = EngineError{ -1, QStringLiteral("no such call") };
		}
		return false;
	}
	if (!_core->getUseFiles()) {
		reloadSoundDevices();
	}
	paceCamera();
	const auto params = _core->createCallParams(entry.call);
	if (params) {
		params->enableVideo(true);
	}
	if (entry.call->acceptWithParams(params) != linphone::Status(0)) {
		if (error) {
			*error = EngineError{ -1, QStringLiteral("the call could not be answered") };
		}
		return false;
	}
	return true;
}

bool LinphoneEngine::decline(EngineCallId id, int status, EngineError *error) {
	const auto entry = _calls.value(id);
	if (!entry.call) {
		if (error) {
			*error = EngineError{ -1, QStringLiteral("no such call") };
		}
		return false;
	}
	const auto info = linphone::Factory::get()->createErrorInfo();
	info->setProtocol("SIP");
	info->setProtocolCode(status);
	info->setReason(status == 486 ? linphone::Reason::Busy : linphone::Reason::Declined);
	entry.call->declineWithErrorInfo(info);
	return true;
}

bool LinphoneEngine::hangup(EngineCallId id, EngineError *error) {
	const auto entry = _calls.value(id);
	if (!entry.call) {
		if (error) {
			*error = EngineError{ -1, QStringLiteral("no such call") };
		}
		return false;
	}
	if (entry.call->terminate() != linphone::Status(0)) {
		if (error) {
			*error = EngineError{ -1, QStringLiteral("the call could not be ended") };
		}
		return false;
	}
	return true;
}

EngineCallInfo LinphoneEngine::infoOf(const CallEntry &entry) const {
	EngineCallInfo result;
	const auto &call = entry.call;
	if (!call) {
		return result;
	}
	if (const auto remote = call->getRemoteAddress()) {
		result.remoteUri = qt(remote->asString());
		result.remoteUser = qt(remote->getUsername());
	}
	result.state = stateOf(call->getState());
	result.stateText = stateName(result.state);
	result.incoming = (call->getDir() == linphone::Call::Dir::Incoming);
	if (const auto remoteParams = call->getRemoteParams()) {
		result.remoteVideoCount = remoteParams->videoEnabled() ? 1 : 0;
		if (result.incoming) {
			result.sourceHost = sourceOf(call);
		}
	}
	if (result.state == EngineCallState::Disconnected) {
		const auto info = call->getErrorInfo();
		auto status = info ? info->getProtocolCode() : 0;
		if (status <= 0) {
			const auto reason = info ? info->getReason() : call->getReason();
			if (entry.connected) {
				status = 200;
			} else if (reason == linphone::Reason::None) {
				// Ended before it was answered, by a cancel from either side: the request was
				// terminated.
				status = 487;
			} else {
				status = statusOfReason(reason);
			}
		}
		result.lastStatus = status;
	} else if (entry.connected) {
		result.lastStatus = 200;
	}
	return result;
}

QString LinphoneEngine::sourceOf(const std::shared_ptr<linphone::Call> &call) const {
	// What came through the front came from where the front took its connection; the stack's own
	// connections to the MCU are the MCU's, which the stack names on the top Via.
	const auto log = call->getCallLog();
	const auto source = (_front && log) ? _front->sourceOf(QByteArray::fromStdString(log->getCallId())) : QHostAddress();
	if (!source.isNull()) {
		return source.toString();
	}
	const auto remoteParams = call->getRemoteParams();
	return remoteParams ? viaSource(remoteParams->getCustomHeader("Via")) : QString();
}

EngineCallInfo LinphoneEngine::callInfo(EngineCallId id) const {
	return infoOf(_calls.value(id));
}

QString LinphoneEngine::callDump(EngineCallId id) const {
	const auto entry = _calls.value(id);
	if (!entry.call) {
		return QString();
	}
	const auto info = infoOf(entry);
	QStringList lines;
	lines << QStringLiteral("Call %1 %2 [%3], %4 s").arg(info.remoteUri, info.stateText)
		.arg(info.lastStatus).arg(entry.call->getDuration());
	if (const auto error = entry.call->getErrorInfo()) {
		lines << QStringLiteral("ending %1 %2 reason %3").arg(error->getProtocolCode())
			.arg(qt(error->getPhrase())).arg(int(error->getReason()));
	}
	if (const auto params = entry.call->getCurrentParams()) {
		if (const auto audio = params->getUsedAudioPayloadType()) {
			lines << QStringLiteral("audio %1/%2").arg(qt(audio->getMimeType())).arg(audio->getClockRate());
		}
		if (const auto video = params->getUsedVideoPayloadType()) {
			lines << QStringLiteral("video %1").arg(qt(video->getMimeType()));
		}
	}
	for (auto &line : lines) {
		line = QStringLiteral(">>> ") + line;
	}
	return lines.join(QLatin1Char('\n'));
}

void LinphoneEngine::release(EngineCallId id) {
	_calls.remove(id);
}

void LinphoneEngine::setVideoWindow(EngineCallId id, quintptr surface) {
	const auto entry = _calls.value(id);
	if (entry.call) {
		entry.call->setNativeVideoWindowId(reinterpret_cast<void*>(surface));
	}
}

void LinphoneEngine::stopRinging() {
	if (_core) {
		_core->stopRinging();
	}
}

EngineCallId LinphoneEngine::idOf(const linphone::Call *call) const {
	for (auto i = _calls.cbegin(); i != _calls.cend(); ++i) {
		if (i.value().call.get() == call) {
			return i.key();
		}
	}
	return 0;
}

void LinphoneEngine::post(std::function<void()> event) {
	QMetaObject::invokeMethod(this, [=] {
		if (_listener) {
			event();
		}
	}, Qt::QueuedConnection);
}

void LinphoneEngine::callStateChanged(const std::shared_ptr<linphone::Call> &call, int state) {
	using S = linphone::Call::State;
	const auto value = S(state);
	auto id = idOf(call.get());
	if (value == S::IncomingReceived) {
		if (!id) {
			id = ++_lastId;
			_calls.insert(id, CallEntry{ call, false });
		}
		const auto info = infoOf(_calls.value(id));
		post([=] { _listener->engineIncomingCall(id, info); });
		return;
	}
	if (!id) {
		if (value != S::OutgoingInit) {
			return;
		}
		id = ++_lastId;
		_calls.insert(id, CallEntry{ call, false });
	}
	auto &entry = _calls[id];
	if (value == S::Connected || value == S::StreamsRunning) {
		entry.connected = true;
	}
	const auto info = infoOf(entry);
	switch (value) {
	case S::OutgoingInit:
	case S::OutgoingRinging:
	case S::OutgoingEarlyMedia:
	case S::IncomingEarlyMedia:
	case S::Connected:
	case S::End:
	case S::Error:
		post([=] { _listener->engineCallState(id, info); });
		break;
	case S::StreamsRunning: {
		QList<EngineMedia> media;
		if (const auto params = call->getCurrentParams()) {
			if (params->audioEnabled()) {
				media.push_back(EngineMedia{ EngineMedia::Audio, true });
			}
			if (params->videoEnabled()) {
				const auto direction = params->getVideoDirection();
				const auto receiving = (direction == linphone::MediaDirection::RecvOnly)
					|| (direction == linphone::MediaDirection::SendRecv);
				media.push_back(EngineMedia{ EngineMedia::Video, receiving });
			}
		}
		post([=] { _listener->engineCallMedia(id, info, media); });
	} break;
	default:
		break;
	}
}

template <typename F>
auto ThreadedEngine::onStack(F &&f) const -> decltype(f()) {
	using Result = decltype(f());
	if (QThread::currentThread() == &_thread) {
		return f();
	}
	if constexpr (std::is_void_v<Result>) {
		QMetaObject::invokeMethod(_stackSide, std::forward<F>(f), Qt::BlockingQueuedConnection);
	} else {
		Result result{};
		QMetaObject::invokeMethod(_stackSide, [&] { result = f(); }, Qt::BlockingQueuedConnection);
		return result;
	}
}

ThreadedEngine::ThreadedEngine(const LinphoneEngineSettings &settings, DeliverFrame deliver) {
	_thread.setObjectName(QStringLiteral("sip stack"));
	_stackSide = new QObject();
	_stackSide->moveToThread(&_thread);
	_thread.start();
	onStack([&] {
		_engine = new LinphoneEngine(settings, deliver);
		_engine->setListener(this);
	});
}

ThreadedEngine::~ThreadedEngine() {
	onStack([&] {
		delete _engine;
		_engine = nullptr;
	});
	_thread.quit();
	_thread.wait();
	delete _stackSide;
}

void ThreadedEngine::setListener(EngineListener *listener) {
	_listener = listener;
}

// The stack's events, on its thread, go on to the owner's; one that arrives after the listener
// went is dropped there.
void ThreadedEngine::engineIncomingCall(EngineCallId call, const EngineCallInfo &info) {
	QMetaObject::invokeMethod(&_ownerSide, [=] {
		if (_listener) {
			_listener->engineIncomingCall(call, info);
		}
	}, Qt::QueuedConnection);
}

void ThreadedEngine::engineCallState(EngineCallId call, const EngineCallInfo &info) {
	QMetaObject::invokeMethod(&_ownerSide, [=] {
		if (_listener) {
			_listener->engineCallState(call, info);
		}
	}, Qt::QueuedConnection);
}

void ThreadedEngine::engineCallMedia(EngineCallId call, const EngineCallInfo &info, const QList<EngineMedia> &media) {
	QMetaObject::invokeMethod(&_ownerSide, [=] {
		if (_listener) {
			_listener->engineCallMedia(call, info, media);
		}
	}, Qt::QueuedConnection);
}

void ThreadedEngine::engineSoundDevices(bool microphoneGone, bool speakerGone) {
	QMetaObject::invokeMethod(&_ownerSide, [=] {
		if (_listener) {
			_listener->engineSoundDevices(microphoneGone, speakerGone);
		}
	}, Qt::QueuedConnection);
}

bool ThreadedEngine::start(const QString &mcuHost, int mcuPort, EngineError *error) {
	return onStack([&] { return _engine->start(mcuHost, mcuPort, error); });
}

bool ThreadedEngine::stop(EngineError *error) {
	return onStack([&] { return _engine->stop(error); });
}

bool ThreadedEngine::running() const {
	return onStack([&] { return _engine->running(); });
}

QString ThreadedEngine::transportAddress() const {
	return onStack([&] { return _engine->transportAddress(); });
}

bool ThreadedEngine::setIdentity(const QString &displayName, const QString &user, const QString &hostPort,
		EngineError *error) {
	return onStack([&] { return _engine->setIdentity(displayName, user, hostPort, error); });
}

QString ThreadedEngine::identity() const {
	return onStack([&] { return _engine->identity(); });
}

EngineCallId ThreadedEngine::dial(const QString &user, bool video, EngineError *error) {
	return onStack([&] { return _engine->dial(user, video, error); });
}

bool ThreadedEngine::answer(EngineCallId call, EngineError *error) {
	return onStack([&] { return _engine->answer(call, error); });
}

bool ThreadedEngine::decline(EngineCallId call, int status, EngineError *error) {
	return onStack([&] { return _engine->decline(call, status, error); });
}

bool ThreadedEngine::hangup(EngineCallId call, EngineError *error) {
	return onStack([&] { return _engine->hangup(call, error); });
}

EngineCallInfo ThreadedEngine::callInfo(EngineCallId call) const {
	return onStack([&] { return _engine->callInfo(call); });
}

QString ThreadedEngine::callDump(EngineCallId call) const {
	return onStack([&] { return _engine->callDump(call); });
}

void ThreadedEngine::release(EngineCallId call) {
	onStack([&] { _engine->release(call); });
}

void ThreadedEngine::setVideoWindow(EngineCallId call, quintptr surface) {
	onStack([&] { _engine->setVideoWindow(call, surface); });
}

void ThreadedEngine::stopRinging() {
	onStack([&] { _engine->stopRinging(); });
}

} // namespace Voip

// The module's one entry. A program of another version gets nothing: its interface may differ.
extern "C" Q_DECL_EXPORT Voip::SipEngine *pexichat_sip_engine(int version,
		const Voip::LinphoneEngineSettings &settings, Voip::DeliverFrame deliver) {
	if (version != Voip::kSipModuleVersion) {
		return nullptr;
	}
	return new Voip::ThreadedEngine(settings, deliver);
}
