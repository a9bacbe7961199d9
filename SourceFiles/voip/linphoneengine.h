#pragma once

// The SIP stack of the user agent: Debian's SIP user-agent library behind our engine interface.
// Its core lives on a thread of its own (ThreadedEngine): it is iterated by a timer there, so every
// stack callback arrives there, and a request however large is parsed there, never on the window's
// thread. Events reach the listener queued on the thread that owns the ThreadedEngine, after the
// operation that caused them.

#include "voip/sipmodule.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <memory>

namespace linphone {
class Account;
class Address;
class Call;
class Core;
} // namespace linphone

namespace Voip {

// The engine on its own thread: every operation runs there (the caller waits for it), and every
// event comes back to the thread that made this object.
class ThreadedEngine : public SipEngine, private EngineListener {
public:
	ThreadedEngine(const LinphoneEngineSettings &settings, DeliverFrame deliver);
	~ThreadedEngine() override;

	void setListener(EngineListener *listener) override;
	bool start(const QString &mcuHost, int mcuPort, EngineError *error) override;
	bool stop(EngineError *error) override;
	bool running() const override;
	QString transportAddress() const override;
	bool setIdentity(const QString &displayName, const QString &user, const QString &hostPort,
		EngineError *error) override;
	QString identity() const override;
	EngineCallId dial(const QString &user, bool video, EngineError *error) override;
	bool answer(EngineCallId call, EngineError *error) override;
	bool decline(EngineCallId call, int status, EngineError *error) override;
	bool hangup(EngineCallId call, EngineError *error) override;
	EngineCallInfo callInfo(EngineCallId call) const override;
	QString callDump(EngineCallId call) const override;
	void release(EngineCallId call) override;
	void setVideoWindow(EngineCallId call, quintptr surface) override;
	void stopRinging() override;

private:
	void engineIncomingCall(EngineCallId call, const EngineCallInfo &info) override;
	void engineCallState(EngineCallId call, const EngineCallInfo &info) override;
	void engineCallMedia(EngineCallId call, const EngineCallInfo &info, const QList<EngineMedia> &media) override;
	void engineSoundDevices(bool microphoneGone, bool speakerGone) override;

	// Runs f on the stack's thread and hands back its result.
	template <typename F>
	auto onStack(F &&f) const -> decltype(f());

	QThread _thread;
	// Lives on the stack's thread: what the operations are run by.
	QObject *_stackSide = nullptr;
	// Lives on the owner's thread: what the events are delivered by.
	QObject _ownerSide;
	SipEngine *_engine = nullptr;
	EngineListener *_listener = nullptr;
};

class SipFront;

class LinphoneEngine : public QObject, public SipEngine {
public:
	LinphoneEngine(const LinphoneEngineSettings &settings, DeliverFrame deliver);
	~LinphoneEngine() override;

	void setListener(EngineListener *listener) override;
	bool start(const QString &mcuHost, int mcuPort, EngineError *error) override;
	bool stop(EngineError *error) override;
	bool running() const override;
	QString transportAddress() const override;
	bool setIdentity(const QString &displayName, const QString &user, const QString &hostPort,
		EngineError *error) override;
	QString identity() const override;
	EngineCallId dial(const QString &user, bool video, EngineError *error) override;
	bool answer(EngineCallId call, EngineError *error) override;
	bool decline(EngineCallId call, int status, EngineError *error) override;
	bool hangup(EngineCallId call, EngineError *error) override;
	EngineCallInfo callInfo(EngineCallId call) const override;
	QString callDump(EngineCallId call) const override;
	void release(EngineCallId call) override;
	void setVideoWindow(EngineCallId call, quintptr surface) override;
	void stopRinging() override;

private:
	class CoreEvents;
	friend class CoreEvents;

	struct CallEntry {
		std::shared_ptr<linphone::Call> call;
		bool connected = false;
	};

	void callStateChanged(const std::shared_ptr<linphone::Call> &call, int state);
	EngineCallId idOf(const linphone::Call *call) const;
	EngineCallInfo infoOf(const CallEntry &entry) const;
	QString sourceOf(const std::shared_ptr<linphone::Call> &call) const;
	void post(std::function<void()> event);
	void guardNewListener();
	void reloadSoundDevices();
	void paceCamera();
	void followSoundDevices();

	LinphoneEngineSettings _settings;
	std::shared_ptr<linphone::Address> mcuAddress(const QString &user) const;

	std::shared_ptr<linphone::Core> _core;
	std::shared_ptr<linphone::Account> _account;
	QString _mcuHost;
	int _mcuPort = 0;
	// Who may reach the transport, on which address, and the port whose socket is guarded.
	QList<QHostAddress> _mcuSources;
	QHostAddress _facing;
	int _guardedPort = 0;
	std::unique_ptr<SipFront> _front;
	int _turns = 0;
	std::shared_ptr<CoreEvents> _events;
	QTimer _iterate;
	QHash<EngineCallId, CallEntry> _calls;
	EngineCallId _lastId = 0;
	EngineListener *_listener = nullptr;
	QString _address;
	QString _identity;
	bool _microphoneGone = false;
	bool _speakerGone = false;
};

} // namespace Voip
