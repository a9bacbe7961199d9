#pragma once

// The session manager: its session-wide identity values, readable from any thread, and the
// signals through which the peer store announces its changes.

#include <QObject>
#include <QString>
#include <QStringList>

class XcStanza;

namespace Xmpp {

class Peer;
class User;
class Group;

// The signed-in account's user name (local part of its address); empty before the first connection.
QString self();
void setSelf(const QString &name);

// Name of the customer-service account; "customerservice" until configured.
QString customerServerName();
void setCustomerServerName(const QString &name);

// This client's XMPP resource, sent as the source device of its messages.
QString resource();
void setResource(const QString &resource);

// Set once when the application begins to quit; stored records then stop loading.
bool quiting();
void setQuiting();

// The hub between the network layer and the views. It lives on the thread of the application
// object; signals emitted on other threads reach the views queued.
class XmppManager : public QObject {
	Q_OBJECT

public:
	explicit XmppManager(QObject *parent = nullptr);

	// Asks the server for the messages of a peer's session from sequence number start on, count
	// of them (a negative count: before start). Until the message pulls are in place the request
	// is announced through sessionMessagesRequested.
	bool fetchSessionMessages(const QString &peer, qint64 start, qint64 count);

	// Queries the stored key data of a user (operation 3) and returns the request's stanza id;
	// empty when nothing was sent, as while there is no connection. The outcome arrives through
	// vorinOperateReceived.
	QString queryVorinData(const QString &username);
	// The result function of that query: announces every outcome, failures included, so that a
	// waiting passcode check always gets its answer.
	void onVorinOperateResult(XcStanza *stanza, int requestResult);

signals:
	void sessionMessagesRequested(QString peer, qint64 start, qint64 count);

	// The outcome of a key-data operation: the result code (0 a reply arrived), the request's
	// stanza id, the operation and the reply's base64 text.
	void vorinOperateReceived(int requestResult, QString id, int type, QString responseBase64);

	// The peer store's changes.
	void peersLoaded();
	void peersUserUpdated(Xmpp::User *user);
	void peersUserAdded(Xmpp::User *user);
	void peersGroupUpdated(Xmpp::Group *group);
	void peersGroupAdded(Xmpp::Group *group);
	void peersPeerRemoved(Xmpp::Peer *peer);
	void peersGroupMembersRemoved(Xmpp::Peer *group, QStringList members);
	void peersContactsUpdated();
	void peersGroupsUpdated();
	void peersSubscribedChannelsUpdated();
	void peersChannelsUpdated(QString id);
	void peersChannelsAdded(QString id);
	void peersChannelsRemoved(QString id);
	void peersSubscribedBotsUpdated();
	void peersBotsUpdated(QString id);
	void peersBotsAdded(QString id);
	void peersBotsRemoved(QString id);
};

// The one session manager, created on first use.
XmppManager *xmppManager();

} // namespace Xmpp
