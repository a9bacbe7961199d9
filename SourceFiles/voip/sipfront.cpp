#include "voip/sipfront.h"

#include <QDebug>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <linux/filter.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Voip {
namespace {

// What waits for the stack on one connection before the front reads on from the far side.
constexpr qint64 kMaxWaiting = 2 * SipFraming::kMaxMessage;
constexpr int kKeptInvites = 32;
// How long a refused connection's far side has to read the answer and close.
constexpr int kRefusedLingerMs = 10000;

bool spaceOrTab(char c) {
	return c == ' ' || c == '\t';
}

// The head's lines with folded lines joined (a line that starts with a space or tab goes on the
// one before it). The head ends with the empty line.
QList<QByteArray> unfolded(const QByteArray &head) {
	QList<QByteArray> result;
	for (const auto &line : head.split('\n')) {
		const auto text = line.endsWith('\r') ? line.chopped(1) : line;
		if (text.isEmpty()) {
			continue;
		}
		if (spaceOrTab(text[0]) && !result.isEmpty()) {
			result.back() += ' ' + text.trimmed();
		} else {
			result.push_back(text);
		}
	}
	return result;
}

// A header line's name (lower case) and value; an empty name when the line is none.
QPair<QByteArray, QByteArray> headerOf(const QByteArray &line) {
	const auto colon = line.indexOf(':');
	if (colon <= 0) {
		return {};
	}
	return { line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed() };
}

QByteArray firstWord(const QByteArray &line) {
	const auto space = line.indexOf(' ');
	return space < 0 ? line : line.left(space);
}

bool named(const QByteArray &name, const char *full, const char *compact) {
	return name == full || name == compact;
}

} // namespace

QByteArray SipFraming::feed(const QByteArray &bytes) {
	QByteArray result;
	auto pos = 0;
	const auto size = bytes.size();
	while (pos < size && !_refused) {
		switch (_state) {
		case State::Between:
			// Keep-alives between messages (a CR LF pair, or two).
			if (bytes[pos] == '\r' || bytes[pos] == '\n') {
				result += bytes[pos++];
			} else {
				_state = State::Head;
			}
			break;
		case State::Head: {
			const auto had = _head.size();
			const auto room = kMaxMessage + 4 - had;
			const auto taken = std::min(room, size - pos);
			_head += bytes.mid(pos, taken);
			const auto end = _head.indexOf("\r\n\r\n", std::max(0, had - 3));
			if (end < 0) {
				if (_head.size() >= kMaxMessage + 4) {
					refuse(QByteArray());
				} else {
					pos += taken;
				}
				break;
			}
			const auto headSize = end + 4;
			pos += headSize - had;
			_head.truncate(headSize);
			if (!takeHead()) {
				break;
			}
			result += _head;
			_head.clear();
			_state = _bodyLeft ? State::Body : State::Between;
		} break;
		case State::Body: {
			const auto taken = int(std::min<qint64>(_bodyLeft, size - pos));
			result += bytes.mid(pos, taken);
			pos += taken;
			_bodyLeft -= taken;
			if (!_bodyLeft) {
				_state = State::Between;
			}
		} break;
		}
	}
	return result;
}

bool SipFraming::takeHead() {
	// CR and LF only as a pair: a parser that ends a line at a lone LF would cut the head elsewhere.
	for (auto i = 0; i != _head.size(); ++i) {
		const auto c = _head[i];
		if ((c == '\r' && (i + 1 == _head.size() || _head[i + 1] != '\n'))
			|| (c == '\n' && (i == 0 || _head[i - 1] != '\r')) || c == '\0') {
			refuse(QByteArray());
			return false;
		}
	}
	const auto lines = unfolded(_head);
	if (lines.isEmpty()) {
		refuse(QByteArray());
		return false;
	}
	const auto request = !lines.front().startsWith("SIP/");
	auto lengths = 0;
	qint64 length = 0;
	QByteArray callId;
	for (const auto &line : lines.mid(1)) {
		const auto [name, value] = headerOf(line);
		if (named(name, "content-length", "l")) {
			++lengths;
			auto ok = !value.isEmpty() && value.size() <= 18;
			for (const auto c : value) {
				ok = ok && c >= '0' && c <= '9';
			}
			if (!ok) {
				refuse(QByteArray());
				return false;
			}
			length = value.toLongLong();
		} else if (named(name, "call-id", "i")) {
			callId = value;
		}
	}
	// Over a stream the length is what ends the message: without it, or with two, there is no
	// telling where the next one starts.
	if (lengths != 1) {
		refuse(QByteArray());
		return false;
	}
	if (_head.size() + length > kMaxMessage) {
		refuse(tooLargeAnswer(_head));
		return false;
	}
	_bodyLeft = length;
	if (request && onRequest) {
		onRequest(firstWord(lines.front()), callId);
	}
	return true;
}

void SipFraming::refuse(const QByteArray &answer) {
	_refused = true;
	_answer = answer;
	_head.clear();
}

QByteArray tooLargeAnswer(const QByteArray &head) {
	const auto lines = unfolded(head);
	if (lines.isEmpty() || lines.front().startsWith("SIP/") || firstWord(lines.front()) == "ACK") {
		return QByteArray();
	}
	QByteArray result = "SIP/2.0 513 Message Too Large\r\n";
	auto complete = 0;
	for (const auto &line : lines.mid(1)) {
		const auto [name, value] = headerOf(line);
		if (named(name, "via", "v")) {
			result += "Via: " + value + "\r\n";
		} else if (named(name, "from", "f")) {
			result += "From: " + value + "\r\n";
			++complete;
		} else if (named(name, "to", "t")) {
			auto to = value;
			// The answer's side of the dialog needs a tag of its own.
			if (!to.toLower().contains(";tag=")) {
				to += ";tag=" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
			}
			result += "To: " + to + "\r\n";
			++complete;
		} else if (named(name, "call-id", "i")) {
			result += "Call-ID: " + value + "\r\n";
			++complete;
		} else if (named(name, "cseq", "cseq")) {
			result += "CSeq: " + value + "\r\n";
			++complete;
		}
	}
	if (complete != 4 || !result.contains("\r\nVia: ")) {
		return QByteArray();
	}
	return result + "Content-Length: 0\r\n\r\n";
}

bool admitOnly(int socket, const QList<QHostAddress> &sources, const QList<quint16> &ports) {
	if (sources.isEmpty() || sources.size() > 100 || ports.size() > 100) {
		return false;
	}
	const auto count = int(sources.size());
	const auto portCount = int(ports.size());
	std::vector<sock_filter> code;
	code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, __u32(SKF_NET_OFF + 12)));
	// Each source compared in turn; equal: on past the drop that follows the comparisons.
	for (auto i = 0; i != count; ++i) {
		code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, sources[i].toIPv4Address(), __u8(count - i), 0));
	}
	code.push_back(BPF_STMT(BPF_RET | BPF_K, 0));
	if (portCount) {
		// The TCP source port, behind an IPv4 header of the length it gives (options included:
		// a sender chooses those).
		code.push_back(BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, __u32(SKF_NET_OFF)));
		code.push_back(BPF_STMT(BPF_LD | BPF_H | BPF_IND, __u32(SKF_NET_OFF)));
		for (auto i = 0; i != portCount; ++i) {
			code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ports[i], __u8(portCount - i), 0));
		}
		code.push_back(BPF_STMT(BPF_RET | BPF_K, 0));
	}
	code.push_back(BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFFu));
	sock_fprog program{ static_cast<unsigned short>(code.size()), code.data() };
	return ::setsockopt(socket, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof(program)) == 0;
}

struct SipFront::Relay {
	QTcpSocket *outside = nullptr;
	QTcpSocket *inside = nullptr;
	// The connection to the stack until it is up.
	int connecting = -1;
	std::unique_ptr<QSocketNotifier> connected;
	// This connection's own port, from which the stack's socket admits it.
	quint16 port = 0;
	QHostAddress source;
	SipFraming framing;
	// For the stack, before its connection is up.
	QByteArray waiting;
	bool refused = false;

	qint64 queued() const {
		return inside ? inside->bytesToWrite() : waiting.size();
	}
};

SipFront::SipFront() = default;

SipFront::~SipFront() {
	// A socket deleted says it disconnected: nothing is told any more.
	const auto relays = std::exchange(_relays, {});
	for (const auto relay : relays) {
		relay->outside->disconnect(this);
		if (relay->inside) {
			relay->inside->disconnect(this);
		}
		if (relay->connecting >= 0) {
			::close(relay->connecting);
		}
		delete relay->outside;
		delete relay->inside;
		delete relay;
	}
	_outside.reset();
	if (_inside >= 0) {
		::close(_inside);
	}
}

bool SipFront::take(int stackSocket, const QHostAddress &facing, const QList<QHostAddress> &sources, QString *why) {
	const auto fail = [&](const QString &text) {
		*why = QStringLiteral("%1 (%2)").arg(text).arg(errno);
		return false;
	};
	_facing = facing;
	_sources = sources;
	// From here on the kernel admits the call service only; what came before is checked below.
	if (!admitOnly(stackSocket, sources)) {
		return fail(QStringLiteral("the transport's source filter could not be set"));
	}
	const auto mode = ::fcntl(stackSocket, F_GETFL);
	const auto outside = ::fcntl(stackSocket, F_DUPFD_CLOEXEC, 0);
	if (mode < 0 || outside < 0) {
		return fail(QStringLiteral("the transport's socket could not be taken"));
	}
	// The stack's socket from now on: reached by the front's own connections only (none yet), on
	// the facing address, whose packets no other host can send.
	const auto inside = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(facing.toIPv4Address());
	socklen_t length = sizeof(address);
	if (inside < 0 || !admitOnly(inside, { facing }, { 0 })
		|| ::bind(inside, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
		|| ::listen(inside, kMaxConnections) != 0
		|| ::getsockname(inside, reinterpret_cast<sockaddr*>(&address), &length) != 0
		|| ::fcntl(inside, F_SETFL, mode) != 0
		|| ::dup3(inside, stackSocket, O_CLOEXEC) < 0) {
		const auto text = QStringLiteral("the stack's own socket could not be made");
		if (inside >= 0) {
			::close(inside);
		}
		::close(outside);
		return fail(text);
	}
	_inside = inside;
	_insidePort = ntohs(address.sin_port);
	_outside = std::make_unique<QTcpServer>();
	_outside->setMaxPendingConnections(kMaxConnections);
	connect(_outside.get(), &QTcpServer::newConnection, this, [=] { accept(); });
	if (!_outside->setSocketDescriptor(outside)) {
		::close(outside);
		return fail(QStringLiteral("the transport's socket could not be watched"));
	}
	return true;
}

QHostAddress SipFront::sourceOf(const QByteArray &callId) const {
	for (auto i = _invites.crbegin(); i != _invites.crend(); ++i) {
		if (i->first == callId) {
			return i->second;
		}
	}
	return QHostAddress();
}

void SipFront::accept() {
	while (const auto socket = _outside->nextPendingConnection()) {
		socket->setParent(nullptr);
		socket->setReadBufferSize(SipFraming::kMaxMessage);
		const auto peer = QHostAddress(socket->peerAddress().toIPv4Address());
		// A connection made before the kernel's filter was set is closed unread here.
		if (!_sources.contains(peer) || _relays.size() >= kMaxConnections) {
			qDebug().noquote() << QStringLiteral("sip: a connection from %1 closed unread").arg(peer.toString());
			socket->abort();
			socket->deleteLater();
			continue;
		}
		const auto relay = new Relay();
		relay->outside = socket;
		relay->source = peer;
		relay->framing.onRequest = [=](const QByteArray &method, const QByteArray &callId) {
			if (method == "INVITE") {
				_invites.push_back({ callId, relay->source });
				if (_invites.size() > kKeptInvites) {
					_invites.pop_front();
				}
			}
		};
		_relays.push_back(relay);
		connect(socket, &QTcpSocket::readyRead, this, [=] { fromOutside(relay); });
		connect(socket, &QTcpSocket::disconnected, this, [=] { close(relay); });
		connectInside(relay);
	}
}

void SipFront::connectInside(Relay *relay) {
	const auto fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(_facing.toIPv4Address());
	socklen_t length = sizeof(address);
	// Bound without sharing its address: no other socket can take this port while it is held, so
	// the stack's socket admits by it.
	if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
		|| ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
		if (fd >= 0) {
			::close(fd);
		}
		relay->outside->abort();
		close(relay);
		return;
	}
	relay->port = ntohs(address.sin_port);
	relay->connecting = fd;
	address.sin_port = htons(_insidePort);
	if (!admitPorts() || (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 && errno != EINPROGRESS)) {
		relay->outside->abort();
		close(relay);
		return;
	}
	relay->connected = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
	connect(relay->connected.get(), &QSocketNotifier::activated, this, [=] { insideConnected(relay); });
}

void SipFront::insideConnected(Relay *relay) {
	relay->connected.reset();
	auto error = 0;
	socklen_t size = sizeof(error);
	const auto fd = relay->connecting;
	relay->connecting = -1;
	const auto inside = new QTcpSocket();
	if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0
		|| !inside->setSocketDescriptor(fd, QAbstractSocket::ConnectedState)) {
		::close(fd);
		delete inside;
		relay->outside->abort();
		close(relay);
		return;
	}
	relay->inside = inside;
	connect(inside, &QTcpSocket::readyRead, this, [=] { fromInside(relay); });
	connect(inside, &QTcpSocket::bytesWritten, this, [=] { fromOutside(relay); });
	connect(inside, &QTcpSocket::disconnected, this, [=] { close(relay); });
	inside->write(relay->waiting);
	relay->waiting.clear();
	if (relay->refused) {
		inside->disconnectFromHost();
	} else {
		fromOutside(relay);
	}
}

void SipFront::fromOutside(Relay *relay) {
	if (relay->refused) {
		// What follows a refused message is read and dropped until the far side closes.
		relay->outside->readAll();
		return;
	}
	while (relay->outside->bytesAvailable() > 0 && relay->queued() < kMaxWaiting) {
		const auto bytes = relay->framing.feed(relay->outside->read(16 * 1024));
		if (relay->inside) {
			relay->inside->write(bytes);
		} else {
			relay->waiting += bytes;
		}
		if (relay->framing.refused()) {
			refuse(relay);
			return;
		}
	}
}

void SipFront::refuse(Relay *relay) {
	// What came before the refused message still goes on to the stack, which is then let go. The
	// far side gets the answer and the end of the stream; its socket is closed when it closes its
	// own (closed now, with bytes unread, the kernel would reset the connection, and the answer
	// could be lost), or after a while.
	relay->refused = true;
	qDebug().noquote() << QStringLiteral("sip: a message from %1 refused (not framed, or past %2 bytes)")
		.arg(relay->source.toString()).arg(SipFraming::kMaxMessage);
	if (relay->inside) {
		relay->inside->disconnectFromHost();
	}
	const auto outside = relay->outside;
	outside->write(relay->framing.answer());
	const auto endStream = [=] {
		if (outside->bytesToWrite() == 0 && outside->state() == QAbstractSocket::ConnectedState) {
			::shutdown(int(outside->socketDescriptor()), SHUT_WR);
		}
	};
	connect(outside, &QTcpSocket::bytesWritten, this, endStream);
	outside->flush();
	endStream();
	QTimer::singleShot(kRefusedLingerMs, outside, [=] { outside->abort(); });
	outside->readAll();
}

void SipFront::fromInside(Relay *relay) {
	const auto bytes = relay->inside->readAll();
	if (!relay->refused && relay->outside->state() == QAbstractSocket::ConnectedState) {
		relay->outside->write(bytes);
	}
}

void SipFront::close(Relay *relay) {
	if (!_relays.contains(relay)) {
		return;
	}
	// One side gone: the other is let go once what it was sent has gone out (a refused far side
	// closes on its own).
	const auto outsideUp = relay->outside->state() != QAbstractSocket::UnconnectedState;
	const auto insideUp = relay->inside && relay->inside->state() != QAbstractSocket::UnconnectedState;
	const auto insideComing = !relay->inside && relay->connecting >= 0;
	if (outsideUp && !insideUp && !insideComing && !relay->refused) {
		relay->outside->disconnectFromHost();
		return;
	}
	if (insideUp && !outsideUp) {
		relay->inside->disconnectFromHost();
		return;
	}
	if (outsideUp || insideUp) {
		return;
	}
	_relays.removeOne(relay);
	if (relay->connecting >= 0) {
		::close(relay->connecting);
	}
	relay->connected.reset();
	relay->outside->disconnect(this);
	relay->outside->deleteLater();
	if (relay->inside) {
		relay->inside->disconnect(this);
		relay->inside->deleteLater();
	}
	delete relay;
	admitPorts();
}

bool SipFront::admitPorts() {
	QList<quint16> ports;
	for (const auto relay : _relays) {
		if (relay->port) {
			ports.push_back(relay->port);
		}
	}
	// Port 0 is no one's: none admitted.
	if (ports.isEmpty()) {
		ports.push_back(0);
	}
	return admitOnly(_inside, { _facing }, ports.mid(0, 100));
}

} // namespace Voip
