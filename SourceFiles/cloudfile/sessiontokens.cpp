#include "sessiontokens.h"

#include "network/cloudsession.h"
#include "xmpp/xmppmanager.h"

#include <QPointer>

namespace cloudFile {

void connectSessionUploadTokens(Xmpp::XmppManager *session) {
	auto &hooks = sessionHooks();
	const QPointer<Xmpp::XmppManager> guard(session);
	// The asker hears every refusal, also one the session never saw.
	hooks.requestUploadToken = [guard](const PeerName &peer, const QString &policy, quint64 size,
			UploadTokenCallback callback) {
		if (!guard) {
			if (callback) {
				callback(false, QString(), -1, QString());
			}
			return false;
		}
		return guard->requestUploadToken(peer, policy, size, std::move(callback));
	};
	hooks.requestZurodazUploadToken = [guard](const PeerName &peer, quint64 size) {
		return guard ? guard->requestZurodazUploadToken(peer, size) : QString();
	};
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
