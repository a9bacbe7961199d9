#include "XcOutgoingClient.h"

#include "XcConstants.h"
#include "XcNonSASLAuthIq.h"
#include "XcSasl.h"
#include "XcSocketAcks.h"
#include "XcStreamFeatures.h"
#include "XcStreamIqs.h"
#include "XcStreamParser.h"
#include "XcUtils.h"
#include "core/constants.h"
#include "core/turn_budget.h"

#include <QDnsLookup>
#include <QHostAddress>
#include <QPointer>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QElapsedTimer>
#include <QSslSocket>
#include <QTimer>
#include <QXmlStreamWriter>

#include <deque>

namespace {

const QByteArray kStreamEnd = QByteArrayLiteral("</stream:stream>");
// The most the socket reads and decrypts in one turn of the event loop. Also the most the TLS
// library's input buffer grows to: it takes what the socket read at once and keeps that room for
// good (a megabyte, for the sync's replies, at a megabyte a piece).
constexpr qint64 kReadPiece = 256 * 1024;
// A keep-alive time-out that fires this much later than due was held up by a busy thread.
constexpr qint64 kLatePingTimeoutMs = 1000;
// What may wait in the socket while reading is held: a burst of that much still lets the end of
// the connection be seen behind it.
constexpr qint64 kHeldRoom = 1024 * 1024;

QByteArray escapeAttribute(const QString &value) {
	auto result = value.toHtmlEscaped();
	result.replace(QLatin1Char('\''), QStringLiteral("&apos;"));
	return result.toUtf8();
}

} // namespace

class XcOutgoingClientPrivate {
public:
	XcConfiguration configuration;
	int xmppStreamError = 0;
	QDnsLookup *dns = nullptr;
	QString streamId;
	QString streamFrom;
	QString streamVersion;
	QString redirectHost;
	quint16 redirectPort = 0;
	QString bindRequestId;
	QString sessionRequestId;
	QString sessionRequestTo;
	bool sessionAvailable = false;
	bool sessionStarted = false;
	bool authenticated = false;
	QPointer<XcSaslClient> saslClient;
	QTimer *pingTimer = nullptr;
	QTimer *pingTimeoutTimer = nullptr;
	QElapsedTimer pingSent;
	// Since the last bytes came from the server.
	QElapsedTimer heard;
	QTimer *connectWatchdog = nullptr;
	XcStreamParser parser;
	QSslSocket *socket = nullptr;
	std::function<bool(XcLogger::MessageType)> logFilter;
	bool processing = false;
	// Elements read and not handled yet wait for a later turn: the socket is not read meanwhile.
	bool continueQueued = false;
	// Held by a receiver: nothing is handed on or read until it lets go.
	bool readingHeld = false;
	int heldBy = 0; // the holders' bits

	// The connection ended: what it brought is handed on all at once, held or not.
	bool draining = false;
	bool srvLookupRunning = false;
	QAbstractSocket::SocketError lastSocketError = QAbstractSocket::UnknownSocketError;
	quint64 connections = 0;
	// On the connection up now: the bytes handed to the socket, and how many of them have reached
	// the server's system: taken by ours (everything encrypted so far once none waits encrypted: a
	// part of a record would be no use to the server), then acknowledged by the server's. What
	// ours still holds is dropped when it resets the connection, as a kill with bytes unread makes
	// it do: a kill took receipts counted as written from the server.
	qint64 handed = 0;
	qint64 writtenOut = 0;
	// What outgoingWritten last told: a look at the written count between two tellings moves
	// writtenOut on, and the next telling must still come.
	qint64 toldWritten = 0;
	// Taken by our system and not acknowledged yet: where each such part ends, with our system's
	// count of what it had taken by then. At most kTakenKept; past that the last one moves on.
	struct Taken {
		quint64 wire = 0;
		qint64 at = 0;
	};
	static constexpr std::size_t kTakenKept = 4096;
	std::deque<Taken> unacknowledged;
	qint64 takenOut = 0;

	qint64 writtenOutNow() {
		if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
			return writtenOut;
		}
		const auto everythingEncrypted = socket->encryptedBytesToWrite() == 0;
		XcSocketAcks acks;
		if (!readSocketAcks(socket->socketDescriptor(), &acks)) {
			// A system that cannot tell: what it took counts.
			if (everythingEncrypted) {
				writtenOut = qMax(writtenOut, handed - socket->bytesToWrite());
			}
			return writtenOut;
		}
		const auto taken = handed - socket->bytesToWrite();
		if (everythingEncrypted && taken > takenOut) {
			takenOut = taken;
			if (unacknowledged.size() >= kTakenKept) {
				unacknowledged.back() = { acks.taken, taken };
			} else {
				unacknowledged.push_back({ acks.taken, taken });
			}
		}
		while (!unacknowledged.empty() && unacknowledged.front().wire <= acks.acknowledged) {
			writtenOut = qMax(writtenOut, unacknowledged.front().at);
			unacknowledged.pop_front();
		}
		return writtenOut;
	}
};

XcOutgoingClient::XcOutgoingClient(QObject *parent)
: XcLoggable(parent)
, d(std::make_unique<XcOutgoingClientPrivate>()) {
	d->dns = new QDnsLookup(this);
	d->pingTimer = new QTimer(this);
	d->pingTimeoutTimer = new QTimer(this);
	d->pingTimeoutTimer->setSingleShot(true);
	d->connectWatchdog = new QTimer(this);
	d->connectWatchdog->setSingleShot(true);
	d->connectWatchdog->setInterval(kConnectTimeoutMs);
	// An element of megabytes (the roster of an organisation) is read into its tree over several
	// turns of the window's thread, in the turn's slice, the stream standing still meanwhile.
	d->parser.setReadSlice([this] { return !d->draining && TurnBudget::onWindowThread() && TurnBudget::over(); });

	bool check = true;
	check &= bool(connect(d->dns, &QDnsLookup::finished, this, &XcOutgoingClient::_q_dnsLookupFinished));
	check &= bool(connect(d->pingTimer, &QTimer::timeout, this, &XcOutgoingClient::pingSend));
	check &= bool(connect(d->pingTimeoutTimer, &QTimer::timeout, this, &XcOutgoingClient::pingTimeout));
	check &= bool(connect(this, &XcOutgoingClient::connected, this, &XcOutgoingClient::pingStart));
	check &= bool(connect(this, &XcOutgoingClient::disconnected, this, &XcOutgoingClient::pingStop));
	check &= bool(connect(d->connectWatchdog, &QTimer::timeout, this, &XcOutgoingClient::_connectionTimeout));
	check &= bool(connect(this, &XcOutgoingClient::connected, this, &XcOutgoingClient::_connectionTimerStop));
	check &= bool(connect(this, &XcOutgoingClient::disconnected, this, &XcOutgoingClient::_connectionTimerStop));
	Q_ASSERT(check);
	Q_UNUSED(check);
}

XcOutgoingClient::~XcOutgoingClient() {
	// Nothing may reach the signals of a half-destroyed stream.
	if (d->socket) {
		d->socket->disconnect(this);
	}
}

XcConfiguration &XcOutgoingClient::configuration() {
	return d->configuration;
}

QSslSocket *XcOutgoingClient::socket() const {
	if (!d->socket) {
		// Made when first needed: the first socket loads and sets up the TLS library (megabytes of
		// it read and kept), which a start that is not signed in never uses.
		const auto self = const_cast<XcOutgoingClient*>(this);
		const auto socket = new QSslSocket(self);
		// A reply of megabytes is taken in pieces, a turn of the event loop each: read and
		// decrypted at once, it held the window for tens of milliseconds.
		socket->setReadBufferSize(kReadPiece);
		bool check = true;
		check &= bool(connect(socket, &QSslSocket::connected, self, &XcOutgoingClient::_q_socketConnected));
		check &= bool(connect(socket, &QSslSocket::disconnected, self, &XcOutgoingClient::_q_socketDisconnected));
		check &= bool(connect(socket, &QSslSocket::readyRead, self, &XcOutgoingClient::_q_socketReadyRead));
		check &= bool(connect(socket, &QSslSocket::errorOccurred, self, &XcOutgoingClient::_q_socketError));
		check &= bool(connect(socket, &QSslSocket::encrypted, self, &XcOutgoingClient::_q_socketEncrypted));
		// Told as the system takes more of what was handed over: whoever keeps a record of what left
		// does it before the event loop turns again.
		const auto written = [self] {
			const auto now = self->d->writtenOutNow();
			if (now > self->d->toldWritten) {
				self->d->toldWritten = now;
				emit self->outgoingWritten();
			}
		};
		check &= bool(connect(socket, &QSslSocket::encryptedBytesWritten, self, written));
		check &= bool(connect(socket, &QSslSocket::bytesWritten, self, written));
		check &= bool(connect(socket, &QSslSocket::peerVerifyError, self, &XcOutgoingClient::_q_socketPeerVerifyErrors));
		check &= bool(connect(socket, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors),
			self, &XcOutgoingClient::_q_socketSslErrors));
		Q_ASSERT(check);
		Q_UNUSED(check);
		d->socket = socket;
	}
	return d->socket;
}

void XcOutgoingClient::setConnectTimeout(int ms) {
	d->connectWatchdog->setInterval(ms);
}

void XcOutgoingClient::setMaxElementSize(int bytes) {
	d->parser.setMaxElementSize(bytes);
}

void XcOutgoingClient::setMaxAnswerSize(int bytes) {
	d->parser.setMaxAnswerSize(bytes);
}

void XcOutgoingClient::setMaxElementDepth(int levels) {
	d->parser.setMaxElementDepth(levels);
}

void XcOutgoingClient::setReadingHeld(HeldBy holder, bool held) {
	const auto heldBy = held ? (d->heldBy | int(holder)) : (d->heldBy & ~int(holder));
	if (d->heldBy == heldBy) {
		return;
	}
	d->heldBy = heldBy;
	if (d->readingHeld == (heldBy != 0)) {
		return;
	}
	d->readingHeld = (heldBy != 0);
	if (d->socket) {
		d->socket->setReadBufferSize(d->readingHeld ? kHeldRoom : kReadPiece);
	}
	if (!d->readingHeld) {
		// In a later turn, not from within the release: the receiver handling what was read goes
		// on first.
		continueReceived();
	}
}

bool XcOutgoingClient::readingHeld() const {
	return d->readingHeld;
}

void XcOutgoingClient::setTrafficLogFilter(std::function<bool(XcLogger::MessageType)> filter) {
	d->logFilter = std::move(filter);
}

bool XcOutgoingClient::wantsLog(XcLogger::MessageType type) const {
	return !d->logFilter || d->logFilter(type);
}

bool XcOutgoingClient::isSocketConnected() const {
	return d->socket && d->socket->state() == QAbstractSocket::ConnectedState;
}

quint64 XcOutgoingClient::connectionNumber() const {
	return isSocketConnected() ? d->connections : 0;
}

bool XcOutgoingClient::isSocketConnecting() const {
	if (d->srvLookupRunning) {
		return true;
	}
	return d->socket && (d->socket->state() == QAbstractSocket::HostLookupState
		|| d->socket->state() == QAbstractSocket::ConnectingState);
}

bool XcOutgoingClient::isConnected() const {
	return isSocketConnected() && d->sessionStarted;
}

bool XcOutgoingClient::isConnecting() const {
	return isSocketConnecting() || (isSocketConnected() && !d->sessionStarted);
}

bool XcOutgoingClient::isAuthenticated() const {
	return d->authenticated;
}

int XcOutgoingClient::xmppStreamError() const {
	return d->xmppStreamError;
}

void XcOutgoingClient::startConnection() {
	// A token left from an earlier login must never be carried into the next one.
	auto parameters = d->configuration.saslParameters();
	if (parameters.remove(QStringLiteral("access_token"))) {
		d->configuration.setSaslParameters(parameters);
	}
	const auto host = d->configuration.host();
	const auto port = d->configuration.port();
	if (!host.isEmpty() && port != 0) {
		connectSocket(host, quint16(port));
		return;
	}
	const auto domain = d->configuration.domain();
	logDebug(QStringLiteral("Looking up server for domain %1").arg(domain));
	d->srvLookupRunning = true;
	startSrvLookup(QStringLiteral("_xmpp-client._tcp.") + domain);
	_connectionTimerRestart();
}

void XcOutgoingClient::startSrvLookup(const QString &name) {
	d->dns->abort();
	d->dns->setName(name);
	d->dns->setType(QDnsLookup::SRV);
	d->dns->lookup();
}

void XcOutgoingClient::_q_dnsLookupFinished() {
	const auto records = d->dns->serviceRecords();
	if (d->dns->error() == QDnsLookup::NoError && !records.isEmpty()) {
		srvLookupFinished(true, records.first().target(), records.first().port(), QString());
	} else {
		srvLookupFinished(false, QString(), 0, d->dns->errorString());
	}
}

void XcOutgoingClient::srvLookupFinished(bool found, const QString &target, quint16 port,
		const QString &errorText) {
	if (!d->srvLookupRunning) {
		return; // abandoned
	}
	d->srvLookupRunning = false;
	if (found) {
		connectSocket(target, port);
	} else {
		logWarning(QStringLiteral("Lookup for domain %1 failed: %2")
			.arg(QStringLiteral("_xmpp-client._tcp.") + d->configuration.domain(), errorText));
		connectSocket(d->configuration.domain(), quint16(d->configuration.port()));
	}
}

void XcOutgoingClient::connectSocket(const QString &host, quint16 port) {
	logInfo(QStringLiteral("Connecting to XMPP server %1:%2").arg(host).arg(port));
	socket();
	if (d->socket->state() == QAbstractSocket::ClosingState) {
		// A dead connection still flushing must not block the new attempt.
		d->socket->abort();
	}
	if (d->socket->state() != QAbstractSocket::UnconnectedState) {
		logWarning(QStringLiteral("Attempting to Connecting while socket is in progress. drop this"));
		return;
	}
	d->parser.clear();
	auto ssl = d->socket->sslConfiguration();
	ssl.setProtocol(QSsl::SecureProtocols);
	// The pinned authorities are the only trust anchors: verification then proves the chain
	// ends at one of them, whatever else the server presents.
	const auto pinned = d->configuration.pinnedCaCertificates();
	const auto authorities = d->configuration.caCertificates();
	if (!pinned.isEmpty()) {
		ssl.setCaCertificates(pinned);
	} else if (!authorities.isEmpty()) {
		ssl.setCaCertificates(authorities);
	}
	d->socket->setSslConfiguration(ssl);
	d->socket->setProxy(d->configuration.networkProxy());
	d->socket->setPeerVerifyName(d->configuration.domain());
	_connectionTimerRestart();
	if (d->configuration.streamSecurityMode() != XcConfiguration::LegacySSL) {
		d->socket->connectToHost(host, port);
	} else if (QSslSocket::supportsSsl()) {
		d->socket->connectToHostEncrypted(host, port, d->configuration.domain());
	} else {
		logWarning(QStringLiteral("Not connecting as legacy SSL was requested, but SSL support is not available"));
	}
}

void XcOutgoingClient::_q_socketConnected() {
	++d->connections;
	d->handed = d->writtenOut = d->takenOut = d->toldWritten = 0;
	d->unacknowledged.clear();
	logInfo(QStringLiteral("Socket connected to %1 %2")
		.arg(d->socket->peerAddress().toString())
		.arg(d->socket->peerPort()));
	// With legacy SSL the stream opens once the socket is encrypted and checked.
	if (d->configuration.streamSecurityMode() != XcConfiguration::LegacySSL) {
		openStream();
	}
	_connectionTimerRestart();
}

void XcOutgoingClient::openStream() {
	d->parser.restart();
	d->streamId.clear();
	d->streamFrom.clear();
	d->streamVersion.clear();
	if (d->saslClient) {
		d->configuration.setSaslParameters(d->saslClient->parameters());
		delete d->saslClient;
		d->saslClient = nullptr;
	}
	d->bindRequestId.clear();
	d->sessionRequestId.clear();
	d->sessionAvailable = false;
	d->sessionStarted = false;
	sendData(QByteArrayLiteral("<?xml version='1.0'?><stream:stream to='")
		+ escapeAttribute(d->configuration.domain())
		+ QByteArrayLiteral("' xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>"));
}

void XcOutgoingClient::readStreamHeader(const QDomElement &element) {
	if (d->streamId.isEmpty()) {
		d->streamId = element.attribute(QStringLiteral("id"));
	}
	if (d->streamFrom.isEmpty()) {
		d->streamFrom = element.attribute(QStringLiteral("from"));
	}
	if (d->streamVersion.isEmpty()) {
		d->streamVersion = element.attribute(QStringLiteral("version"));
	}
}

void XcOutgoingClient::_q_socketReadyRead() {
	if ((d->continueQueued || d->readingHeld) && !d->draining) {
		// What was read first goes first, and nothing while held: these bytes wait in the socket's
		// bounded buffer.
		return;
	}
	d->heard.start();
	d->parser.feed(d->socket->readAll());
	processReceived();
}

void XcOutgoingClient::continueReceived() {
	if (d->continueQueued) {
		return;
	}
	d->continueQueued = true;
	QMetaObject::invokeMethod(this, [this] {
		d->continueQueued = false;
		const QPointer<XcOutgoingClient> guard(this);
		processReceived();
		// Bytes that came meanwhile were left on the socket: no new signal tells of them.
		if (guard && !d->continueQueued && d->socket && isSocketConnected() && d->socket->bytesAvailable() > 0) {
			_q_socketReadyRead();
		}
	}, Qt::QueuedConnection);
}

void XcOutgoingClient::processReceived() {
	if (d->processing) {
		return; // the loop below is running further up the stack and will see the new bytes
	}
	d->processing = true;
	const QPointer<XcOutgoingClient> guard(this);
	// A megabyte read at once holds thousands of small stanzas (a flood of presences): they are
	// handed on in the window's share of the turn, the rest in the next turns.
	const auto sliced = !d->draining && TurnBudget::onWindowThread();
	if (sliced) {
		TurnBudget::start();
	}
	// One element at least, even when other work took the turn's time: else nothing moves on.
	auto first = true;
	while (guard && (!d->readingHeld || d->draining)) {
		if (sliced && !first && TurnBudget::over() && d->parser.bufferedBytes() > 0) {
			continueReceived();
			break;
		}
		d->parser.setMaskTraffic(wantsLog(XcLogger::ReceivedMessage));
		const auto event = d->parser.next();
		if (event == XcStreamParser::Event::None) {
			break;
		}
		if (event == XcStreamParser::Event::Pending) {
			continueReceived();
			break;
		}
		first = false;
		switch (event) {
		case XcStreamParser::Event::StreamOpened:
			if (wantsLog(XcLogger::ReceivedMessage)) {
				logReceived(QString::fromUtf8(d->parser.streamHeader()));
			}
			readStreamHeader(d->parser.element());
			break;
		case XcStreamParser::Event::Element:
			if (wantsLog(XcLogger::ReceivedMessage)) {
				logReceived(d->parser.maskedTraffic());
			}
			handleStreamElement(d->parser.node());
			break;
		case XcStreamParser::Event::Dropped:
			logWarning(QStringLiteral("Received element dropped: %1").arg(d->parser.droppedText()));
			// An answer's stand-in goes where the answer would have gone.
			if (!d->parser.node().isNull()) {
				handleStreamElement(d->parser.node());
			}
			break;
		case XcStreamParser::Event::KeepAlive:
			handleStreamElement(XcNode());
			break;
		case XcStreamParser::Event::StreamClosed:
			if (wantsLog(XcLogger::ReceivedMessage)) {
				logReceived(QString::fromUtf8(kStreamEnd));
			}
			break;
		case XcStreamParser::Event::Error:
			logWarning(QStringLiteral("Received data rejected: %1").arg(d->parser.errorText()));
			d->parser.clear();
			d->socket->abort();
			_connectionTimerStop();
			emit error(XcClient::SocketError, QDomElement());
			break;
		default:
			break;
		}
		if (!guard || (!isSocketConnected() && !d->draining)) {
			break;
		}
	}
	if (guard) {
		d->processing = false;
	}
}

bool XcOutgoingClient::sendPacket(const XcStanza &stanza) {
	if (const auto iq = dynamic_cast<const XcIq*>(&stanza);
			iq && iq->largeAnswer() && (iq->type() == XcIq::Get || iq->type() == XcIq::Set)) {
		d->parser.allowLargeAnswer(iq->id());
	}
	QByteArray data;
	QXmlStreamWriter writer(&data);
	stanza.toXml(&writer);
	// A stanza sent after the server was silent as long as a keep-alive may go unanswered asks it
	// whether the path is still there: a cut was told only by the next keep-alive, up to a minute
	// later, while what was sent meanwhile went nowhere.
	const auto silence = qint64(d->configuration.keepAliveTimeout()) * 1000;
	const auto check = silence > 0 && d->sessionStarted && d->heard.isValid() && d->heard.elapsed() >= silence
		&& !dynamic_cast<const XcPingIq*>(&stanza);
	const auto sent = sendData(data);
	if (sent && check) {
		pingNow();
	}
	return sent;
}

bool XcOutgoingClient::sendData(const QByteArray &data) {
	if (wantsLog(XcLogger::SentMessage)) {
		logSent(maskTrafficForLog(data));
	}
	if (!isSocketConnected()) {
		return false;
	}
	const auto taken = d->socket->write(data);
	d->handed += qMax<qint64>(0, taken);
	return taken == data.size();
}

XcOutgoingClient::OutPosition XcOutgoingClient::handedPosition() const {
	return { d->connections, d->handed };
}

XcOutgoingClient::OutPosition XcOutgoingClient::writtenPosition() const {
	return { d->connections, d->writtenOutNow() };
}

bool XcOutgoingClient::flushOutgoing(int ms) {
	if (!isSocketConnected()) {
		return false;
	}
	const auto socket = d->socket;
	const auto left = [socket] { return socket->bytesToWrite() + socket->encryptedBytesToWrite(); };
	QElapsedTimer waited;
	waited.start();
	socket->flush();
	while (left() > 0 && waited.elapsed() < ms && socket->state() == QAbstractSocket::ConnectedState) {
		socket->waitForBytesWritten(int(qMax<qint64>(1, ms - waited.elapsed())));
	}
	return left() == 0;
}

void XcOutgoingClient::closeConnection() {
	if (isSocketConnected()) {
		sendData(kStreamEnd);
		d->socket->flush();
	}
	d->srvLookupRunning = false;
	d->dns->abort();
	if (d->socket) {
		d->socket->disconnectFromHost();
	}
	_connectionTimerStop();
}

bool XcOutgoingClient::handOnRemaining() {
	const auto waiting = d->continueQueued || (d->readingHeld && d->parser.bufferedBytes() > 0);
	if (d->draining || !d->socket || !(waiting || d->socket->bytesAvailable() > 0)) {
		return true;
	}
	// Read before the end and not handed on yet (a burst, then the server's stream error): all of
	// it now, before the end is told, as it would have been had it been handled as it came.
	const QPointer<XcOutgoingClient> guard(this);
	d->draining = true;
	if (d->socket->bytesAvailable() > 0) {
		d->parser.feed(d->socket->readAll());
	}
	processReceived();
	if (!guard) {
		return false;
	}
	d->draining = false;
	return true;
}

void XcOutgoingClient::_q_socketDisconnected() {
	logDebug(QStringLiteral("Socket disconnected"));
	if (!handOnRemaining()) {
		return;
	}
	d->authenticated = false;
	if (!d->redirectHost.isEmpty() && d->redirectPort != 0) {
		const auto host = d->redirectHost;
		const auto port = d->redirectPort;
		d->redirectHost.clear();
		d->redirectPort = 0;
		// The redirected attempt runs under the watchdog like any other.
		connectSocket(host, port);
		return;
	}
	emit disconnected();
	_connectionTimerStop();
}

QAbstractSocket::SocketError XcOutgoingClient::lastSocketError() const {
	return d->lastSocketError;
}

void XcOutgoingClient::_q_socketError(QAbstractSocket::SocketError socketError) {
	d->lastSocketError = socketError;
	logWarning(QStringLiteral("Socket error: %1 %2").arg(int(socketError)).arg(d->socket->errorString()));
	if (socketError != QAbstractSocket::OperationError) {
		if (!handOnRemaining()) {
			return;
		}
		_connectionTimerStop();
		emit error(XcClient::SocketError, QDomElement());
	}
}

void XcOutgoingClient::_q_socketPeerVerifyErrors(const QSslError &sslError) {
	logWarning(QStringLiteral("SSL errors"));
	logWarning(sslError.errorString());
	emit sslErrors({ sslError });
	if (d->configuration.ignoreSslErrors()) {
		d->socket->ignoreSslErrors();
	}
}

void XcOutgoingClient::_q_socketSslErrors(const QList<QSslError> &errors) {
	logWarning(QStringLiteral("SSL errors"));
	for (const auto &sslError : errors) {
		logWarning(sslError.errorString());
	}
	emit sslErrors(errors);
	if (d->configuration.ignoreSslErrors()) {
		d->socket->ignoreSslErrors();
	}
}

void XcOutgoingClient::_q_socketEncrypted() {
	logDebug(QStringLiteral("Socket encrypted"));
	if (checkPinnedAuthority()) {
		openStream();
		_connectionTimerRestart();
	}
}

bool XcOutgoingClient::checkPinnedAuthority() {
	if (d->configuration.ignoreSslErrors()) {
		d->socket->ignoreSslErrors();
		return true;
	}
	logInfo(QStringLiteral("ssl peer cert verify"));
	const auto pinned = d->configuration.pinnedCaCertificates();
	if (pinned.isEmpty()) {
		return true;
	}
	for (const auto &certificate : d->socket->peerCertificateChain()) {
		if (pinned.contains(certificate)) {
			logInfo(QStringLiteral("ssl peer cert match"));
			return true;
		}
	}
	emit sslErrors({ QSslError(QSslError::CertificateUntrusted) });
	return false;
}

void XcOutgoingClient::pingStart() {
	d->heard.start();
	const auto interval = d->configuration.keepAliveInterval();
	if (interval > 0) {
		d->pingTimer->setInterval(interval * 1000);
		d->pingTimer->start();
	}
}

void XcOutgoingClient::pingStop() {
	d->pingTimer->stop();
	d->pingTimeoutTimer->stop();
}

void XcOutgoingClient::pingSend() {
	XcPingIq ping;
	ping.setType(XcIq::Get);
	ping.setTo(d->configuration.domain());
	sendPacket(ping);
	const auto timeout = d->configuration.keepAliveTimeout();
	if (timeout > 0) {
		d->pingTimeoutTimer->setInterval(timeout * 1000);
		d->pingTimeoutTimer->start();
		d->pingSent.start();
	}
}

void XcOutgoingClient::pingNow() {
	if (isConnected() && !d->pingTimeoutTimer->isActive()) {
		pingSend();
	}
}

void XcOutgoingClient::pingTimeout() {
	if (d->readingHeld && d->socket
			&& (d->socket->bytesAvailable() > 0 || d->parser.bufferedBytes() > 0)) {
		// Bytes wait unread because reading is held: the answer may be among them. The wait starts
		// again; the hold ends once what was read is handled.
		d->pingTimeoutTimer->start();
		return;
	}
	// Bytes came since the keep-alive went, or wait on the socket: the path is there, the answer
	// queued behind them at the server (an answer of hundreds of megabytes takes longer than the
	// time-out to arrive, and ending the link then asked it all again, for ever). The wait starts
	// again; once nothing comes, the next one ends the link.
	const auto heardSince = d->pingSent.isValid() && d->heard.isValid() && d->heard.elapsed() < d->pingSent.elapsed();
	if (heardSince || (d->socket && d->socket->bytesAvailable() > 0)) {
		d->pingSent.start();
		d->pingTimeoutTimer->start();
		return;
	}
	// The time-out is short: one that came late because this thread was busy (the answer may
	// wait unread on the socket) counts from when the thread could look again.
	if (d->pingSent.isValid() && d->pingSent.elapsed() > d->pingTimeoutTimer->interval() + kLatePingTimeoutMs) {
		d->pingSent.invalidate();
		d->pingTimeoutTimer->start();
		return;
	}
	logWarning(QStringLiteral("Ping timeout"));
	// The path is dead: a graceful close could leave the socket closing and block the reconnect.
	if (d->socket) {
		d->socket->abort();
	}
	_connectionTimerStop();
	emit error(XcClient::KeepAliveError, QDomElement());
}

void XcOutgoingClient::_connectionTimeout() {
	logWarning(QStringLiteral("Xmpp(socket + tls + sasl) connecting timeout"));
	d->srvLookupRunning = false;
	d->dns->abort();
	if (d->socket) {
		d->socket->abort();
	}
	_q_socketError(QAbstractSocket::SocketTimeoutError);
}

void XcOutgoingClient::_connectionTimerRestart() {
	logInfo(QStringLiteral("Xmpp(socket + tls + sasl) connecting timer restart"));
	d->connectWatchdog->start();
}

void XcOutgoingClient::_connectionTimerStop() {
	logInfo(QStringLiteral("Xmpp(socket + tls + sasl) connecting timer stop"));
	d->connectWatchdog->stop();
}

void XcOutgoingClient::handleStreamElement(const XcNode &node) {
	d->pingTimeoutTimer->stop();

	auto handled = false;
	emit elementReceived(node, handled);
	if (handled) {
		return;
	}
	const auto ns = node.namespaceURI();
	if (ns == ns_client) {
		handleClientElement(node);
		return;
	}
	// Negotiation elements are few: they are read from their DOM tree.
	const auto element = node.domElement();
	if (XcStreamFeatures::isStreamFeatures(element)) {
		handleFeatures(element);
	} else if (element.tagName() == QLatin1String("error") && ns == ns_stream) {
		handleStreamError(element);
	} else if (ns == ns_tls) {
		if (element.tagName() == QLatin1String("proceed")) {
			logDebug(QStringLiteral("Starting encryption"));
			d->socket->startClientEncryption();
			_connectionTimerRestart();
		}
	} else if (ns == ns_sasl) {
		handleSasl(element);
	}
}

void XcOutgoingClient::failNegotiation(const QString &reason, const QDomElement &element) {
	logWarning(reason);
	d->xmppStreamError = XcStanza::Error::NotAuthorized;
	emit error(XcClient::XmppStreamError, element);
	closeConnection();
}

void XcOutgoingClient::handleFeatures(const QDomElement &element) {
	XcStreamFeatures features;
	features.parse(element);
	const auto encrypted = d->socket->isEncrypted();
	logInfo(QStringLiteral("socket isEncrypted:%1").arg(encrypted ? 1 : 0));

	if (!encrypted) {
		const auto local = d->configuration.streamSecurityMode();
		const auto remote = features.tlsMode();
		logInfo(QStringLiteral("socket local security mode:%1 and remote:%2").arg(int(local)).arg(int(remote)));
		const auto tlsAvailable = QSslSocket::supportsSsl();
		if (!tlsAvailable && (local == XcConfiguration::TLSRequired || remote == XcStreamFeatures::Required)) {
			logWarning(QStringLiteral("Disconnecting as TLS is required, but SSL support is not available"));
			closeConnection();
			return;
		}
		if (local == XcConfiguration::TLSRequired && remote == XcStreamFeatures::Disabled) {
			logWarning(QStringLiteral("Disconnecting as TLS is required, but not supported by the server"));
			closeConnection();
			return;
		}
		if (tlsAvailable && local != XcConfiguration::TLSDisabled && remote != XcStreamFeatures::Disabled) {
			sendData(QByteArrayLiteral("<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"));
			_connectionTimerRestart();
			return;
		}
	}

	if (!features.authMechanisms().isEmpty() && d->configuration.useSASLAuthentication()) {
		QStringList supported;
		const auto available = XcSaslClient::availableMechanisms();
		for (const auto &mechanism : features.authMechanisms()) {
			if (available.contains(mechanism)) {
				supported.append(mechanism);
			}
		}
		if (supported.isEmpty()) {
			logWarning(QStringLiteral("No supported SASL Authentication mechanism available"));
			closeConnection();
			return;
		}
		const auto name = d->configuration.saslAuthMechanism();
		if (!supported.contains(name)) {
			logWarning(QStringLiteral("No SASL Authentication mechanism available"));
			closeConnection();
			return;
		}
		delete d->saslClient;
		d->saslClient = XcSaslClient::create(name, this);
		if (!d->saslClient) {
			logWarning(QStringLiteral("SASL mechanism negotiation failed"));
			closeConnection();
			return;
		}
		logInfo(QStringLiteral("SASL mechanism '%1' selected").arg(d->saslClient->mechanism()));
		const auto &config = d->configuration;
		d->saslClient->setHost(config.domain());
		d->saslClient->setUsername(config.user());
		d->saslClient->setPassword(config.password());
		d->saslClient->setAppPlatform(config.appPlatform());
		d->saslClient->setAppVersion(config.appVersion());
		d->saslClient->setSignatureKey(config.signatureKey());
		d->saslClient->setParameters(config.saslParameters());
		if (name == kSaslMechanismDesktop) {
			d->saslClient->setSessionId(config.sessionId());
		} else {
			d->saslClient->setResource(config.resource());
			d->saslClient->setLdapLogin(config.ldapLogin());
		}
		QByteArray response;
		if (d->saslClient->respond(QByteArray(), response)) {
			sendPacket(XcSaslAuth(d->saslClient->mechanism(), response));
			_connectionTimerRestart();
		} else {
			logWarning(QStringLiteral("SASL initial response failed"));
			closeConnection();
		}
		return;
	}

	if (features.nonSaslAuthMode() != XcStreamFeatures::Disabled && d->configuration.useNonSASLAuthentication()) {
		logWarning(QStringLiteral("nonSaslAvailable and configuration useNonSASLAuthentication"));
		closeConnection();
		return;
	}

	// A stream is never up without a completed authentication.
	if (!d->authenticated) {
		failNegotiation(QStringLiteral("Server offers no authentication this client can perform"), QDomElement());
		return;
	}

	d->sessionAvailable = (features.sessionMode() != XcStreamFeatures::Disabled);
	if (features.bindMode() != XcStreamFeatures::Disabled) {
		XcBindIq bind;
		bind.setType(XcIq::Set);
		bind.setResource(d->configuration.resource());
		d->bindRequestId = bind.id();
		sendPacket(bind);
		_connectionTimerRestart();
	} else if (d->sessionAvailable) {
		sendSessionRequest();
	} else {
		d->sessionStarted = true;
		emit connected();
	}
}

void XcOutgoingClient::sendSessionRequest() {
	XcSessionIq session;
	session.setType(XcIq::Set);
	session.setTo(d->configuration.domain());
	d->sessionRequestId = session.id();
	d->sessionRequestTo = session.to();
	sendPacket(session);
	_connectionTimerRestart();
}

void XcOutgoingClient::handleStreamError(const QDomElement &element) {
	const auto seeOtherHost = element.firstChildElement(QStringLiteral("see-other-host"));
	if (!seeOtherHost.isNull()) {
		static const QRegularExpression pattern(QStringLiteral("^([^:]+)(:[0-9]+)?$"));
		const auto match = pattern.match(seeOtherHost.text());
		const auto secure = d->socket->isEncrypted()
			|| d->configuration.streamSecurityMode() != XcConfiguration::TLSRequired;
		if (match.hasMatch() && secure) {
			auto port = quint16(5222);
			if (match.capturedLength(2)) {
				auto ok = false;
				port = match.captured(2).mid(1).toUShort(&ok);
				if (!ok) {
					port = 0;
				}
			}
			if (port) {
				d->redirectHost = match.captured(1);
				d->redirectPort = port;
				closeConnection();
				return;
			}
			logWarning(QStringLiteral("Unusable redirect: %1").arg(seeOtherHost.text()));
		}
	}
	if (!element.firstChildElement(QStringLiteral("conflict")).isNull()) {
		d->xmppStreamError = XcStanza::Error::Conflict;
		logInfo(QStringLiteral("kicked by cellphone"));
	} else if (!element.firstChildElement(QStringLiteral("not-authorized")).isNull()) {
		d->xmppStreamError = XcStanza::Error::NotAuthorized;
	} else {
		d->xmppStreamError = XcStanza::Error::UndefinedCondition;
	}
	emit error(XcClient::XmppStreamError, element);
}

void XcOutgoingClient::handleSasl(const QDomElement &element) {
	if (!d->saslClient) {
		logWarning(QStringLiteral("SASL stanza received, but no mechanism selected"));
		return;
	}
	const auto name = element.tagName();
	if (name == QLatin1String("success")) {
		if (!d->saslClient->hasResponded()) {
			// Success before the client has answered proves nothing about the account.
			failNegotiation(QStringLiteral("SASL success before the response was sent"), element);
			return;
		}
		logDebug(QStringLiteral("Authenticated"));
		d->authenticated = true;
		openStream();
		_connectionTimerRestart();
	} else if (name == QLatin1String("challenge")) {
		XcSaslChallenge challenge;
		challenge.parse(element);
		QByteArray response;
		if (d->saslClient->respond(challenge.value(), response)) {
			sendPacket(XcSaslResponse(response));
			_connectionTimerRestart();
		} else {
			logWarning(QStringLiteral("Could not respond to SASL challenge"));
			closeConnection();
			emit saslLoginFailed(response);
		}
	} else if (name == QLatin1String("failure")) {
		XcSaslFailure failure;
		failure.parse(element);
		const auto condition = failure.condition();
		d->xmppStreamError = (condition == QLatin1String("not-authorized") || condition == QLatin1String("bad-auth"))
			? XcStanza::Error::NotAuthorized
			: XcStanza::Error::UndefinedCondition;
		emit error(XcClient::XmppStreamError, element);
		logWarning(QStringLiteral("Authentication failure"));
		closeConnection();
	}
}

void XcOutgoingClient::handleClientElement(const XcNode &element) {
	const auto name = element.tagName();
	if (name == QLatin1String("iq")) {
		const auto id = element.attribute(QStringLiteral("id"));
		const auto type = element.attribute(QStringLiteral("type"));
		const auto from = element.attribute(QStringLiteral("from"));
		if (type.isEmpty()) {
			logWarning(QStringLiteral("XcStream: iq type can't be empty"));
		}
		const auto fromServer = isExpectedReplySender(from, QString(),
			d->configuration.jidBare(), d->configuration.domain());
		if (!d->sessionRequestId.isEmpty() && id == d->sessionRequestId
				&& isExpectedReplySender(from, d->sessionRequestTo, d->configuration.jidBare(), d->configuration.domain())) {
			XcSessionIq session;
			session.parse(element.domElement());
			d->sessionRequestId.clear();
			if (session.type() == XcIq::Error) {
				logWarning(QStringLiteral("Session establishment refused"));
				d->xmppStreamError = XcStanza::Error::UndefinedCondition;
				emit error(XcClient::XmppStreamError, element.domElement());
				closeConnection();
				return;
			}
			d->sessionStarted = true;
			emit connected();
		} else if (!d->bindRequestId.isEmpty() && id == d->bindRequestId && fromServer) {
			// Matched by id: a refusal usually carries no "bind" child.
			const auto dom = element.domElement();
			XcBindIq bind;
			bind.parse(dom);
			d->bindRequestId.clear();
			if (bind.type() != XcIq::Result || !XcBindIq::isBindIq(dom)) {
				logWarning(QStringLiteral("Resource binding refused"));
				d->xmppStreamError = XcStanza::Error::UndefinedCondition;
				emit error(XcClient::XmppStreamError, dom);
				closeConnection();
				return;
			}
			static const QRegularExpression pattern(QStringLiteral("^(u[^@/]+)@([^@/]+)/(.+)$"));
			const auto match = pattern.match(bind.jid());
			if (!bind.jid().isEmpty() && match.hasMatch()) {
				d->configuration.setUser(match.captured(1));
				d->configuration.setDomain(match.captured(2));
				d->configuration.setResource(match.captured(3));
			} else {
				logWarning(QStringLiteral("XcOutgoingClient ") + bind.jid());
			}
			if (d->sessionAvailable) {
				sendSessionRequest();
			} else {
				d->sessionStarted = true;
				emit connected();
			}
		} else if (XcNonSASLAuthIq::isNonSASLAuthIq(element)) {
			// Legacy authentication is never carried out; the request is dropped.
		} else if (XcPingIq::isPingIq(element)) {
			XcIq reply(XcIq::Result);
			reply.setId(id);
			reply.setTo(from);
			sendPacket(reply);
		} else {
			XcIq iq(XcIq::Get);
			iq.parse(element);
			if (type == QLatin1String("result") || type == QLatin1String("error")) {
				emit iqReceived(iq);
			} else {
				XcIq reply(XcIq::Error);
				reply.setId(id);
				reply.setTo(from);
				reply.setError(XcStanza::Error(XcStanza::Error::Cancel, XcStanza::Error::FeatureNotImplemented));
				sendPacket(reply);
			}
		}
	} else if (name == QLatin1String("presence")) {
		XcPresence presence(XcPresence::Available);
		presence.parse(element);
		emit presenceReceived(presence);
	} else if (name == QLatin1String("message")) {
		XcMessage message;
		message.parse(element);
		emit messageReceived(message);
	}
}
