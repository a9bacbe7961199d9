#pragma once

#include "xmppcore/XcClientExtension.h"
#include "xmppcore/XcIq.h"

#include <QSharedPointer>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

// The request manager of the service's IQs: a request is kept under its stanza id, sent, counted
// down and sent again while tries remain; its reply is parsed into the very object that was sent.

namespace Xmpp {

// The outcome a result handler receives.
enum XmppResult {
	XmppResultOk = 0,      // a reply arrived (or, without time-out, the request was sent)
	XmppResultFailed = 1,  // sending failed, or the server answered with an error
	XmppResultTimeout = 2, // no reply after the last try
};

class XmppResultHandler {
public:
	virtual ~XmppResultHandler() = default;
	virtual void call(XcStanza *stanza, XmppResult result) = 0;
};
using XmppResultHandlerPtr = QSharedPointer<XmppResultHandler>;

// A handler made of a function.
XmppResultHandlerPtr makeResultHandler(std::function<void(XcStanza *stanza, XmppResult result)> callback);

class XmppIqManager : public XcClientExtension {
	Q_OBJECT

public:
	XmppIqManager();
	~XmppIqManager() override;

	// Takes the IQ unless the arguments are refused (a time-out of 0 with tries): the manager then
	// deletes it when the request ends. False also when the first send failed; the request then
	// stays pending for its resends and time-out.
	bool iqRequest(XcIq *iq, XmppResultHandlerPtr handler, quint16 timeoutSeconds, quint16 tries);

	bool handleStanza(const QDomElement &element) override;

	int pendingCount() const { return int(_pending.size()); }
	// Length of one count-down step (one second of a time-out); tests shorten it.
	void setTickInterval(int ms);

private:
	struct Task {
		std::unique_ptr<XcIq> iq;
		XmppResultHandlerPtr handler;
		quint16 timeout = 0;
		quint16 triesLeft = 0;
		int secondsLeft = 0;
		QString sentTo;
	};

	bool send(Task &task);
	void tick();
	void finish(const QString &id, XmppResult result);

	std::map<QString, Task> _pending;
	QTimer _timer;
};

} // namespace Xmpp
