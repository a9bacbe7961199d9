#pragma once

// SIP calls: the user agent that dials the organisation's video unit, answers, hangs up and shows
// the remote video. No SIP stack is linked into this build yet: no agent exists, so
// sipUserAgent() stays null and every caller checks for that. The call operations are virtual so
// that a stack (or a scripted double in the tests) can stand behind them.

#include <QObject>
#include <QString>

namespace Voip {

class SipUserAgent : public QObject {
	Q_OBJECT

public:
	// Result codes of the call operations.
	enum {
		Done = 0,
		NoAccount = -1,
		Refused = -2,
		NoCall = -3,
		StackError = -4,
		NoMediaDevice = -5,
	};

	SipUserAgent(const QString &userId, const QString &host, int port);
	~SipUserAgent() override;

	// Dials the callee as a video call; NoAccount without a SIP account.
	virtual int videoCall(const QString &callee);
	virtual int hangup(const QString &callee);
	// Puts the call's incoming video into the video window titled title and shows it.
	virtual void startVideo(const QString &callee, const QString &title);
	virtual void hideVideoWidget();
	// Restores the video window when minimised, shows it when hidden and raises it.
	virtual void raiseVideoWidget();
	// The account's identity; empty without an account.
	virtual QString accountUri() const;

	QString sipUri(const QString &peer) const;

signals:
	void calling(QString callee, bool isVideo);
	void callTimeout(QString callee, bool isVideo);
	void callFailed(QString callee, bool isVideo);
	void callCancel(QString callee, bool isVideo);
	void incomingCall(QString caller, bool isVideo);
	void callAccept(QString callee, bool isVideo);
	void callReject(QString callee, bool isVideo);
	void callBusy(QString callee, bool isVideo);
	void callEnd(QString callee, bool isVideo);
	void videoReady(QString callee);

protected:
	QString _userId;
	QString _host;
	int _port = 0;
};

// The one agent, or null while there is none.
SipUserAgent *sipUserAgent();
// Installs the agent (not owned); the tests put a scripted one here.
void setSipUserAgent(SipUserAgent *agent);
void uninitSipUserAgent();

// A call box of the SIP back end is open: further invitations are answered as busy.
void setBusy(bool busy);
bool isBusy();

void raiseVideoWidget();

} // namespace Voip
