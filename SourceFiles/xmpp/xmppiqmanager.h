#pragma once

// Carries every service request of the session: registers the request IQ with its result handler,
// sends it, sends it again while it stays unanswered, matches the reply by stanza id and reports the
// outcome exactly once.

#include "xmppcore/XcClientExtension.h"
#include "xmppcore/XcIq.h"
#include "xmpprequesttracker.h"
#include "xmppresulthandler.h"

#include <QPointer>

#include <deque>

class SingleTimer;

namespace Xmpp {

struct IqTask {
	~IqTask();

	XcIq *stanza = nullptr;
	XmppResultHandlerPtr handler;
	quint16 timeout = 0;
	quint16 retries = 0;
	// The type the request was built with; a resend restores it after a reply changed it.
	XcIq::Type savedType = XcIq::Get;
	// Where the first transmission went: only an answer from there (or the server) counts.
	QString sentTo;
};

class XmppIqManager : public XcClientExtension, public TrackedRequests<IqTask> {
	Q_OBJECT

public:
	XmppIqManager();
	~XmppIqManager() override;

	// Takes the IQ once the parameters are accepted. True when it was written to the stream.
	bool iqRequest(XcIq *iq, XmppResultHandlerPtr handler, quint16 timeout, quint16 retries);

	bool handleStanza(const XcNode &element) override;
	bool handleStanza(const QDomElement &element) override;
	QStringList discoveryFeatures() const override;

	// Length of one count-down step for this manager; requestTickInterval() until set.
	void setTickInterval(int ms);
	int tickInterval() const { return _tickInterval ? _tickInterval : requestTickInterval(); }

signals:
	void taskResend(QString reqId);
	void taskTimeout(QString reqId);
	void taskFinish(QString reqId, XcIq *result);

public slots:
	void timeoutHandler();
	void taskDone(QString reqId, Xmpp::XmppResult result, XcIq *iqResult, bool clear);
	void clearIqTask(QString reqId);

protected:
	// Writes one stanza; the client's sendPacket unless a test replaces it.
	virtual bool transmit(const XcStanza &stanza);

private slots:
	void iqResend(QString reqId);
	void iqTimeout(QString reqId);
	void iqFinish(QString reqId, XcIq *result);

private:
	template <typename Element>
	bool takeReply(const Element &element);
	// Hands an answered request to its handler, in this turn of the event loop while the turn's
	// answers took less than a slice, else in a later one (in the order the answers came).
	void finishAnswered(const QString &reqId);
	void finishWaiting();

	SingleTimer *_timer = nullptr;
	// Answers that wait for a later turn.
	std::deque<QString> _answered;
	QTimer *_finishWaiting = nullptr;
	int _tickInterval = 0;
};

} // namespace Xmpp
