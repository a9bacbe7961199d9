#pragma once

// Sends the presences the server acknowledges (room joins), with resend and time-out, and reads the
// service presences about sessions, messages and channels that other devices of the account cause.

#include "xmppcore/XcClientExtension.h"
#include "xmppcore/XcPresence.h"
#include "xmpprequesttracker.h"
#include "xmppresulthandler.h"

#include <QPointer>

class SingleTimer;

namespace Xmpp {

class XmppSessionEvents;
class XmppConfigSync;
class XmppFetch;

struct PresenceTask {
	~PresenceTask();

	XcPresence *presence = nullptr;
	XmppResultHandlerPtr handler;
	quint16 timeout = 0;
	quint16 retries = 0;
};

class XmppPresenceManager : public XcClientExtension, public TrackedRequests<PresenceTask> {
	Q_OBJECT

public:
	XmppPresenceManager();
	~XmppPresenceManager() override;

	// Gives the presence a new id, takes it once the parameters are accepted; true when written.
	bool sendPresence(XcPresence *presence, XmppResultHandlerPtr handler, quint16 timeout, quint16 retries);

	bool handleStanza(const XcNode &element) override;
	bool handleStanza(const QDomElement &element) override;
	QStringList discoveryFeatures() const override;

	// The session the server's pushes are told to: its outcomes, and its own work they set off.
	void setSession(XmppSessionEvents *events, XmppFetch *fetch, XmppConfigSync *sync);

signals:
	void taskResend(QString reqId);
	void taskTimeout(QString reqId);
	void taskFinish(QString reqId);

public slots:
	void timeoutHandler();
	void taskDone(QString reqId, Xmpp::XmppResult result, bool clear);
	void clearPresenceTask(QString reqId);

protected:
	virtual bool transmit(const XcStanza &stanza);

private slots:
	void presenceResend(QString reqId);
	void presenceTimeout(QString reqId);
	void presenceFinish(QString reqId);

private:
	template <typename Element>
	bool takeElement(const Element &element);
	template <typename Element>
	void handleServicePresence(const Element &x, const QString &from);

	SingleTimer *_timer = nullptr;
	QPointer<XmppSessionEvents> _events;
	XmppFetch *_fetch = nullptr;
	XmppConfigSync *_sync = nullptr;
};

} // namespace Xmpp
