#pragma once

// The SIP stack of the user agent: Debian's SIP user-agent library behind our engine interface.
// Its core is iterated by a timer on the thread that owns the engine, so every stack callback
// arrives there; events reach the listener queued, after the operation that caused them.

#include "voip/sipmodule.h"

#include <QHash>
#include <QObject>
#include <QTimer>

#include <memory>

namespace linphone {
class Account;
class Address;
class Call;
class Core;
} // namespace linphone

namespace Voip {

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
	void post(std::function<void()> event);

	LinphoneEngineSettings _settings;
	std::shared_ptr<linphone::Address> mcuAddress(const QString &user) const;

	std::shared_ptr<linphone::Core> _core;
	std::shared_ptr<linphone::Account> _account;
	QString _mcuHost;
	int _mcuPort = 0;
	std::shared_ptr<CoreEvents> _events;
	QTimer _iterate;
	QHash<EngineCallId, CallEntry> _calls;
	EngineCallId _lastId = 0;
	EngineListener *_listener = nullptr;
	QString _address;
	QString _identity;
};

} // namespace Voip
