#include "voip/vidgui.h"

#include <QDebug>

namespace Voip {
namespace {

SipUserAgent *Agent = nullptr;
bool Busy = false;

} // namespace

SipUserAgent::SipUserAgent(const QString &userId, const QString &host, int port)
: _userId(userId), _host(host), _port(port) {
}

SipUserAgent::~SipUserAgent() {
	if (Agent == this) {
		Agent = nullptr;
	}
}

int SipUserAgent::videoCall(const QString &callee) {
	qDebug() << QStringLiteral("make a new call to %1").arg(callee);
	return NoAccount;
}

int SipUserAgent::hangup(const QString &callee) {
	qDebug() << QStringLiteral("hangup current call for %1").arg(callee);
	return NoAccount;
}

void SipUserAgent::startVideo(const QString &callee, const QString &title) {
}

void SipUserAgent::hideVideoWidget() {
}

void SipUserAgent::raiseVideoWidget() {
}

QString SipUserAgent::accountUri() const {
	return QString();
}

QString SipUserAgent::sipUri(const QString &peer) const {
	return QStringLiteral("sip:") + peer + QLatin1Char('@') + _host + QLatin1Char(':') + QString::number(_port)
		+ QStringLiteral(";transport=tcp");
}

SipUserAgent *sipUserAgent() {
	return Agent;
}

void setSipUserAgent(SipUserAgent *agent) {
	Agent = agent;
}

void uninitSipUserAgent() {
}

void setBusy(bool busy) {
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
