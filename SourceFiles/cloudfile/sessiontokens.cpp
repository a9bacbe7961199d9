#include "sessiontokens.h"

#include "http/cloudsession.h"
#include "xmpp/xmppmanager.h"
#include "records/xmppserver.h"

#include <QPointer>

namespace cloudFile {
namespace {

class SessionBackedHost final : public SessionHost {
public:
	QPointer<Xmpp::XmppManager> session;

	QString accessToken() override {
		return session ? session->accessToken() : QString();
	}
	QString appServerHost() override {
		return session ? Xmpp::server()->appSrvHost : QString();
	}
	quint16 appServerPort() override {
		return session ? Xmpp::server()->appSrvPort : 0;
	}
	// The asker hears every refusal, also one the session never saw.
	bool requestUploadToken(const PeerName &peer, const QString &policy, quint64 size,
			UploadTokenCallback callback) override {
		if (!session) {
			if (callback) {
				callback(false, QString(), -1, QString());
			}
			return false;
		}
		return session->requestUploadToken(peer, policy, size, std::move(callback));
	}
	QString requestZurodazUploadToken(const PeerName &peer, quint64 size) override {
		return session ? session->requestZurodazUploadToken(peer, size) : QString();
	}
};

SessionBackedHost &sessionBackedHost() {
	static SessionBackedHost host;
	return host;
}

} // namespace

void installSessionHost(Xmpp::XmppManager *session) {
	auto &host = sessionBackedHost();
	host.session = session;
	setSessionHost(&host);
	if (!session) {
		return;
	}
	const auto events = cloudEvents();
	QObject::connect(session, &Xmpp::XmppManager::getZurodazChunksUploadTokenSucc, events,
		&CloudEvents::getZurodazChunksUploadTokenSucc, Qt::UniqueConnection);
	QObject::connect(session, &Xmpp::XmppManager::getZurodazChunksUploadTokenFailed, events,
		&CloudEvents::getZurodazChunksUploadTokenFailed, Qt::UniqueConnection);
}

} // namespace cloudFile
