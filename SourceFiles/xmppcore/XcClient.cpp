#include "XcClient.h"

#include "XcClientExtension.h"
#include "XcDiscoveryManager.h"
#include "XcEntityTime.h"
#include "XcOutgoingClient.h"
#include "XcRosterManager.h"

#include <QElapsedTimer>
#include <QTimer>

class XcClientPrivate {
public:
	XcPresence clientPresence = XcPresence(XcPresence::Available);
	QList<XcClientExtension*> extensions;
	XcLogger *logger = nullptr;
	XcOutgoingClient *stream = nullptr;
	bool receivedConflict = false;
	int reconnectionTries = 0;
	QTimer *reconnectionTimer = nullptr;
	int firstRetryMs = 1;
	int laterRetryMs = 5000;
	int keepAliveRetryMs = 1000;
	int stableMs = 60000;
	int networkChangeRetryMs = 500;
	QElapsedTimer upSince; // of the connection up now or lost last, invalid once its loss was counted
};

XcClient::XcClient(QObject *parent)
: XcLoggable(parent)
, d(std::make_unique<XcClientPrivate>()) {
	qRegisterMetaType<XcClient::Error>("XcClient::Error");
	qRegisterMetaType<QDomElement>("QDomElement");
	qRegisterMetaType<XcIq>("XcIq");
	qRegisterMetaType<XcMessage>("XcMessage");
	qRegisterMetaType<XcPresence>("XcPresence");
	qRegisterMetaType<QList<QSslError>>("QList<QSslError>");
	qRegisterMetaType<XcStanza::Error>("XcStanza::Error");
	qRegisterMetaType<XcDataForm>("XcDataForm");
	qRegisterMetaType<XcDiscoveryIq>("XcDiscoveryIq");
	qRegisterMetaType<XcEntityTimeIq>("XcEntityTimeIq");
	qRegisterMetaType<XcMucItem>("XcMucItem");
	qRegisterMetaType<QList<XcMucItem>>("QList<XcMucItem>");
	d->stream = new XcOutgoingClient(this);
	addCapabilities(d->clientPresence);

	bool check = true;
	check &= bool(connect(d->stream, &XcOutgoingClient::elementReceived, this, &XcClient::_q_elementReceived, Qt::DirectConnection));
	check &= bool(connect(d->stream, &XcOutgoingClient::messageReceived, this, &XcClient::messageReceived));
	check &= bool(connect(d->stream, &XcOutgoingClient::presenceReceived, this, &XcClient::presenceReceived));
	check &= bool(connect(d->stream, &XcOutgoingClient::iqReceived, this, &XcClient::iqReceived));
	check &= bool(connect(d->stream, &XcOutgoingClient::sslErrors, this, &XcClient::sslErrors));
	check &= bool(connect(d->stream, &XcOutgoingClient::outgoingWritten, this, &XcClient::outgoingWritten,
		Qt::DirectConnection));
	check &= bool(connect(d->stream, &XcOutgoingClient::connected, this, &XcClient::_q_streamConnected));
	check &= bool(connect(d->stream, &XcOutgoingClient::disconnected, this, &XcClient::_q_streamDisconnected));
	check &= bool(connect(d->stream, &XcOutgoingClient::error, this, &XcClient::_q_streamError));
	check &= bool(connect(d->stream, &XcOutgoingClient::saslLoginFailed, this, &XcClient::_q_saslError));
	Q_ASSERT(check);
	Q_UNUSED(check);

	d->reconnectionTimer = new QTimer(this);
	d->reconnectionTimer->setSingleShot(true);
	connect(d->reconnectionTimer, &QTimer::timeout, this, &XcClient::_q_reconnect);

	// Traffic is only formatted for the log when the logger would write it.
	d->stream->setTrafficLogFilter([this](XcLogger::MessageType type) {
		return d->logger && d->logger->accepts(type);
	});
	setLogger(XcLogger::sharedLogger());

	addExtension(new XcRosterManager(this));
	addExtension(new XcEntityTimeManager());
	addExtension(new XcDiscoveryManager());
}

XcClient::~XcClient() {
	// The stream goes first, so that no signal reaches a half-destroyed client.
	delete d->stream;
	d->stream = nullptr;
}

bool XcClient::addExtension(XcClientExtension *extension) {
	return insertExtension(d->extensions.size(), extension);
}

bool XcClient::insertExtension(int index, XcClientExtension *extension) {
	if (d->extensions.contains(extension)) {
		logWarning(QStringLiteral("Cannot add extension, it has already been added"));
		return false;
	}
	extension->setParent(this);
	extension->setClient(this);
	d->extensions.insert(index, extension);
	return true;
}

bool XcClient::removeExtension(XcClientExtension *extension) {
	if (!d->extensions.contains(extension)) {
		logWarning(QStringLiteral("Cannot remove extension, it was never added"));
		return false;
	}
	d->extensions.removeAll(extension);
	delete extension;
	return true;
}

QList<XcClientExtension*> XcClient::extensions() const {
	return d->extensions;
}

XcRosterManager &XcClient::rosterManager() {
	return *findExtension<XcRosterManager>();
}

XcConfiguration &XcClient::configuration() {
	return d->stream->configuration();
}

XcOutgoingClient *XcClient::stream() const {
	return d->stream;
}

bool XcClient::isAuthenticated() const {
	return d->stream && d->stream->isAuthenticated();
}

bool XcClient::isConnected() const {
	return d->stream && d->stream->isConnected();
}

quint64 XcClient::connectionNumber() const {
	return d->stream ? d->stream->connectionNumber() : 0;
}

XcOutPosition XcClient::handedPosition() const {
	return d->stream ? d->stream->handedPosition() : XcOutPosition();
}

XcOutPosition XcClient::writtenPosition() const {
	return d->stream ? d->stream->writtenPosition() : XcOutPosition();
}

XcPresence XcClient::clientPresence() const {
	return d->clientPresence;
}

void XcClient::setClientPresence(const XcPresence &presence) {
	d->clientPresence = presence;
	addCapabilities(d->clientPresence);
	if (presence.type() == XcPresence::Unavailable) {
		d->reconnectionTimer->stop();
		if (d->stream->isConnected()) {
			sendPacket(d->clientPresence);
		}
		d->stream->closeConnection();
	} else if (d->stream->isConnected()) {
		sendPacket(d->clientPresence);
	} else {
		connectToServer(d->stream->configuration(), d->clientPresence);
	}
}

XcClient::State XcClient::state() const {
	if (d->stream->isConnected()) {
		return ConnectedState;
	} else if (d->stream->isConnecting()) {
		return ConnectingState;
	}
	return DisconnectedState;
}

int XcClient::xmppStreamError() const {
	return d->stream->xmppStreamError();
}

XcLogger *XcClient::logger() const {
	return d->logger;
}

void XcClient::setLogger(XcLogger *logger) {
	if (logger == d->logger) {
		return;
	}
	if (d->logger) {
		disconnect(this, &XcLoggable::logMessage, d->logger, &XcLogger::log);
		disconnect(this, &XcLoggable::setGauge, d->logger, &XcLogger::setGauge);
		disconnect(this, &XcLoggable::updateCounter, d->logger, &XcLogger::updateCounter);
	}
	d->logger = logger;
	if (d->logger) {
		connect(this, &XcLoggable::logMessage, d->logger, &XcLogger::log);
		connect(this, &XcLoggable::setGauge, d->logger, &XcLogger::setGauge);
		connect(this, &XcLoggable::updateCounter, d->logger, &XcLogger::updateCounter);
	}
	emit loggerChanged(d->logger);
}

void XcClient::setReconnectionDelays(int firstMs, int laterMs, int keepAliveMs) {
	d->firstRetryMs = firstMs;
	d->laterRetryMs = laterMs;
	d->keepAliveRetryMs = keepAliveMs;
}

void XcClient::setStableConnectionTime(int ms) {
	d->stableMs = ms;
}

void XcClient::setNetworkChangeRetryDelay(int ms) {
	d->networkChangeRetryMs = ms;
}

void XcClient::networkChanged() {
	if (d->reconnectionTimer->isActive()) {
		if (d->reconnectionTimer->remainingTime() > d->networkChangeRetryMs) {
			logDebug(QStringLiteral("Network changed: retrying soon"));
			d->reconnectionTimer->start(d->networkChangeRetryMs);
		}
	} else if (d->stream->isConnected()) {
		// The path the connection took may be gone: the keep-alive's time-out tells.
		d->stream->pingNow();
	}
}

bool XcClient::isReconnectionPending() const {
	return d->reconnectionTimer->isActive();
}

int XcClient::reconnectionInterval() const {
	return d->reconnectionTimer->interval();
}

void XcClient::resetReconnection() {
	d->receivedConflict = false;
	d->reconnectionTries = 0;
	d->reconnectionTimer->stop();
	d->upSince.invalidate();
}

int XcClient::nextReconnectionDelay(bool keepAlive) {
	// A connection that lasted is a working one: its loss is retried as the first.
	if (d->upSince.isValid() && d->upSince.elapsed() >= d->stableMs) {
		d->reconnectionTries = 0;
	}
	d->upSince.invalidate();
	// A keep-alive failure is no refused attempt: it is retried soon and not counted.
	if (keepAlive) {
		return d->keepAliveRetryMs;
	}
	++d->reconnectionTries;
	return d->reconnectionTries == 1 ? d->firstRetryMs : d->laterRetryMs;
}

void XcClient::connectToServer(const XcConfiguration &configuration, const XcPresence &initialPresence) {
	resetReconnection();
	d->stream->configuration() = configuration;
	d->clientPresence = initialPresence;
	addCapabilities(d->clientPresence);
	d->stream->startConnection();
}

void XcClient::connectToServer(const QString &jid, const QString &password) {
	resetReconnection();
	XcConfiguration configuration;
	configuration.setJid(jid);
	configuration.setPassword(password);
	connectToServer(configuration, XcPresence(XcPresence::Available));
}

void XcClient::disconnectFromServer() {
	d->reconnectionTimer->stop();
	d->clientPresence.setType(XcPresence::Unavailable);
	d->clientPresence.setStatus(QStringLiteral("Logged out"));
	if (d->stream->isConnected()) {
		sendPacket(d->clientPresence);
	}
	d->stream->closeConnection();
}

bool XcClient::sendPacket(const XcStanza &stanza) {
	return d->stream->sendPacket(stanza);
}

bool XcClient::flushOutgoing(int ms) {
	return d->stream->flushOutgoing(ms);
}

void XcClient::sendMessage(const QString &bareJid, const QString &message) {
	const auto resources = rosterManager().resources(bareJid);
	if (resources.isEmpty()) {
		sendPacket(XcMessage(QString(), bareJid, message));
		return;
	}
	for (const auto &resource : resources) {
		sendPacket(XcMessage(QString(), bareJid + QLatin1Char('/') + resource, message));
	}
}

void XcClient::_q_saslError(const QByteArray &ba) {
	if (d->receivedConflict) {
		logDebug(QStringLiteral("clear conflict flag when sasl auth failed."));
		d->receivedConflict = false;
	}
	emit saslError(ba);
}

void XcClient::_q_elementReceived(const XcNode &element, bool &handled) {
	for (const auto extension : qAsConst(d->extensions)) {
		if (extension->handleStanza(element)) {
			handled = true;
			return;
		}
	}
}

void XcClient::_q_reconnect() {
	if (d->stream->configuration().autoReconnectionEnabled() && !d->receivedConflict) {
		logDebug(QStringLiteral("Reconnecting to server"));
		d->stream->startConnection();
	}
}

void XcClient::_q_streamConnected() {
	// The tries are counted on until the connection has lasted.
	d->receivedConflict = false;
	d->reconnectionTimer->stop();
	d->upSince.start();
	emit connected();
	if (d->stream->isAuthenticated() && d->stream->configuration().sendInitialPresence()) {
		sendPacket(d->clientPresence);
	}
}

void XcClient::_q_streamDisconnected() {
	emit disconnected();
}

void XcClient::_q_streamError(XcClient::Error error, const QDomElement &nodeRecv) {
	const auto autoReconnect = d->stream->configuration().autoReconnectionEnabled();
	if (autoReconnect) {
		if (error == XmppStreamError) {
			if (d->stream->xmppStreamError() == XcStanza::Error::Conflict) {
				d->receivedConflict = true;
			}
		} else if (error == SocketError) {
			if (!d->receivedConflict) {
				d->reconnectionTimer->start(nextReconnectionDelay(false));
			}
		} else if (error == KeepAliveError) {
			d->reconnectionTimer->start(nextReconnectionDelay(true));
		}
	}
	emit this->error(error, nodeRecv);
}

void XcClient::addCapabilities(XcPresence &presence) const {
	const auto discovery = findExtension<XcDiscoveryManager>();
	if (!discovery) {
		return;
	}
	presence.setCapsHash(QStringLiteral("sha-1"));
	presence.setCapsNode(discovery->clientCapabilitiesNode());
	presence.setCapsVer(discovery->capabilities().verificationString());
}
