#pragma once

// SIP calls: the user agent that dials the organisation's video unit (MCU), answers, hangs up and
// shows the remote video. The agent exists once a login configured the "openmcu" provider; it
// keeps one account that never registers and that account's calls, each under one key: the far
// end's user part (the call id for the calls we dial). The call operations are virtual so that a
// scripted double can stand in for the whole agent in the call box's tests.

#include "voip/sipengine.h"

#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <memory>

namespace Voip {

class SipAccount;
class SipUserAgent;
class VideoWidget;

// One call of the account. It turns the stack's call and media events into the agent's signals.
class SipCall {
public:
	SipCall(SipUserAgent *agent, SipAccount *account, EngineCallId id, const QString &key, bool incoming);

	EngineCallId id() const {
		return _id;
	}
	const QString &key() const {
		return _key;
	}
	bool incoming() const {
		return _incoming;
	}
	EngineCallState state() const {
		return _state;
	}
	// The media of the last report; the video window takes the first receiving video stream.
	const QList<EngineMedia> &media() const {
		return _media;
	}

	void onCallState(const EngineCallInfo &info);
	void onCallMediaState(const EngineCallInfo &info, const QList<EngineMedia> &media);

private:
	SipUserAgent *_agent = nullptr;
	SipAccount *_account = nullptr;
	EngineCallId _id = 0;
	QString _key;
	bool _incoming = false;
	EngineCallState _state = EngineCallState::Null;
	QList<EngineMedia> _media;
};

// The one account of the agent: the call map, dialling, answering and hanging up, and the
// incoming calls, which are declined unless the agent expects one from the MCU.
class SipAccount : public EngineListener {
public:
	SipAccount(SipUserAgent *agent, SipEngine *engine);
	~SipAccount() override;

	// Dials the callee at the MCU; 0, -2, -4 or -5.
	int call(const QString &callee, bool video);
	// Answers, or hangs up, the call stored under the key; 0, -3 or -4.
	int answer(const QString &key);
	int hangup(const QString &key);
	SipCall *findCall(const QString &key) const;
	void removeCall(const QString &key);
	QStringList keys() const;
	// Rebuilds the identity with the current display name.
	bool updateIdUri(EngineError *error);

	void engineIncomingCall(EngineCallId call, const EngineCallInfo &info) override;
	void engineCallState(EngineCallId call, const EngineCallInfo &info) override;
	void engineCallMedia(EngineCallId call, const EngineCallInfo &info, const QList<EngineMedia> &media) override;
	void engineSoundDevices(bool microphoneGone, bool speakerGone) override;

private:
	SipCall *byId(EngineCallId id) const;

	SipUserAgent *_agent = nullptr;
	SipEngine *_engine = nullptr;
	QMap<QString, SipCall*> _calls;
};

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

	// Starts the stack for the user, calls going to the MCU at host:port.
	SipUserAgent(const QString &userId, const QString &host, int port);
	~SipUserAgent() override;

	// The next login: the same agent with the new user and MCU; the stack and account are rebuilt.
	int reinit(const QString &userId, const QString &host, int port);
	// 0, or -1 when the stack failed (what was built is taken down again).
	int init();
	int uninit();

	// Dials the callee (a call id) at the MCU as a video call; NoAccount without a SIP account,
	// Refused for a call id outside the service's form or while a call is stored.
	virtual int videoCall(const QString &callee);
	// Answers the incoming call stored under the caller's user part.
	virtual int answer(const QString &caller);
	virtual int hangup(const QString &callee);
	// Puts the call's incoming video into the video window titled title and shows it.
	virtual void startVideo(const QString &callee, const QString &title);
	virtual void hideVideoWidget();
	// Restores the video window when minimised, shows it when hidden and raises it.
	virtual void raiseVideoWidget();
	// The account's identity; empty without an account.
	virtual QString accountUri() const;

	QString sipUri(const QString &peer) const;
	void stopRingTone();

	QString userId() const {
		return _userId;
	}
	QString host() const {
		return _host;
	}
	int port() const {
		return _port;
	}
	SipAccount *account() const {
		return _account.get();
	}
	SipEngine *engine() const {
		return _engine.get();
	}
	VideoWidget *videoWidget() const {
		return _videoWidget;
	}

	// An incoming call is taken only from the MCU, and only while the call box holds a call the
	// user placed or accepted.
	bool acceptsIncomingFrom(const QString &source) const;

	// The display name of the identity: the signed-in user's department and name.
	static QString displayName(bool shortened);
	// The user number of an id: what follows its last "u".
	static QString userNumber(const QString &userId);
	// Call ids of the service: letters, digits, "_", "." and "-", at most 64.
	static bool validCallId(const QString &callId);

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
	// A call ended with a status none of the signals above names (480, 404, 500...): without it
	// the call box went on calling a call that was gone.
	void callLost(QString callee, bool isVideo);
	// The calls' microphone or speaker went from the sound server, or is there again: the call
	// goes on meanwhile and takes it again when it is back.
	void soundDevices(bool microphoneGone, bool speakerGone);

private:
	void onVideoWidgetClose();
	void lookUpMcu();

	QString _userId;
	QString _host;
	int _port = 0;
	std::unique_ptr<SipEngine> _engine;
	std::unique_ptr<SipAccount> _account;
	VideoWidget *_videoWidget = nullptr;
	// The call box (counted by its closings) in which the user placed or accepted a call; -1 none.
	int _expectingInBox = -1;
	QList<QHostAddress> _mcuAddresses;
	int _lookupId = -1;
};

// The one agent: created by the first login with the "openmcu" provider, then re-initialised by
// each later login; null before.
void initSipUserAgent(const QString &userId, const QString &host, int port);
SipUserAgent *sipUserAgent();
// Installs an agent (not owned); the call box's tests put a scripted one here.
void setSipUserAgent(SipUserAgent *agent);
// Log-out and exit: stops the stack; the agent stays.
void uninitSipUserAgent();

// A call box of the SIP back end is open: further invitations are answered as busy.
void setBusy(bool busy);
bool isBusy();

void raiseVideoWidget();

} // namespace Voip
