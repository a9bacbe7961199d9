// The request tracking shared by the IQ, presence and message request managers: one table of
// scenarios run through each manager, ticked by hand so that minute-long waits take no time.

#include "xmppctrlmessages.h"
#include "xmppiqmanager.h"
#include "xmppmessagemanager.h"
#include "xmpppresencemanager.h"
#include "xmppserver.h"
#include "xmppslices.h"

#include <QDomDocument>
#include <QElapsedTimer>
#include <QtTest>

#include <functional>
#include <limits>
#include <memory>

using namespace Xmpp;

namespace {

const auto kDomain = QStringLiteral("pexi.test");
const auto kPrefix = QStringLiteral("http://pexi.example.com");

struct Outcome {
	int tick = 0;
	int result = -1;
	QString peer;
	QString id;
};

// Records every outcome with the tick it came in.
class Recorder final : public XmppAbstractResultHandler {
public:
	explicit Recorder(const int *tick) : _tick(tick) {}
	void stanzaResult(XmppResult result, XcStanza *stanza) override {
		outcomes.append({ *_tick, int(result), QString(), stanza ? stanza->id() : QString() });
	}
	void messageResult(XmppResult result, QString messageId) override {
		outcomes.append({ *_tick, int(result), QString(), messageId });
	}
	void ctrlMessageResult(XmppResult result, QString peer, QString messageId) override {
		outcomes.append({ *_tick, int(result), peer, messageId });
	}
	void messageLoadResult(QString, QVector<QString>, TaskId) override {}
	void messageSearchResult(bool, int, QVector<Message*>, TaskId) override {}
	void dialogLoadResult(QMap<QString, Dialog>, TaskId) override {}

	QList<Outcome> outcomes;

private:
	const int *_tick;
};

// Each manager's transmissions go to a list instead of a stream; connection counts the
// connections the stream made.
struct Wire {
	int tick = 0;
	bool up = true;
	quint64 connection = 1;
	QList<int> sends;
	QStringList ids; // of the messages sent
};

template <typename Manager>
class Wired final : public Manager {
public:
	explicit Wired(Wire *wire) : _wire(wire) {}

protected:
	bool transmit(const XcStanza &) override {
		if (!_wire->up) {
			return false;
		}
		_wire->sends.append(_wire->tick);
		return true;
	}

private:
	Wire *_wire;
};

// The message manager also asks which connection the stream is on.
class WiredMessages final : public XmppMessageManager {
public:
	explicit WiredMessages(Wire *wire) : _wire(wire) {}

protected:
	bool transmit(const XcStanza &stanza) override {
		if (!_wire->up) {
			return false;
		}
		_wire->sends.append(_wire->tick);
		_wire->ids.append(stanza.id());
		return true;
	}
	quint64 connectionNumber() const override {
		return _wire->up ? _wire->connection : 0;
	}

private:
	Wire *_wire;
};

QDomElement element(const QString &xml) {
	static QList<QDomDocument> keep;
	QDomDocument document;
	document.setContent(xml, true);
	keep.append(document);
	return document.documentElement();
}

QString receipt(const QString &id) {
	return QStringLiteral("<message xmlns='jabber:client' from='serverreceipts.%1'><received xmlns='%2"
		"/protocol/xmpp/extend/server-receipts' id='%3'/></message>").arg(kDomain, kPrefix, id);
}

// The operations a scenario needs, for one manager.
struct Driver {
	Wire wire;
	QSharedPointer<Recorder> recorder = QSharedPointer<Recorder>::create(&wire.tick);
	std::function<bool(quint16, quint16)> submit;
	std::function<bool(bool error)> reply; // answers the last request
	std::function<bool()> pending;
	std::function<void()> tick;
	std::function<void(bool)> pause;
	QString lastId;

	void run(int ticks) {
		for (int i = 0; i != ticks; ++i) {
			++wire.tick;
			tick();
		}
	}
};

std::unique_ptr<Driver> iqDriver(std::shared_ptr<QObject> &keep) {
	auto driver = std::make_unique<Driver>();
	auto manager = std::make_shared<Wired<XmppIqManager>>(&driver->wire);
	keep = manager;
	const auto d = driver.get();
	d->submit = [=](quint16 timeout, quint16 retries) {
		auto iq = new XcIq(XcIq::Get);
		d->lastId = iq->id();
		const auto reported = d->recorder->outcomes.size();
		const auto sent = manager->iqRequest(iq, d->recorder, timeout, retries);
		if (!sent && !manager->isPending(d->lastId) && d->recorder->outcomes.size() == reported) {
			delete iq; // refused: still the caller's
		}
		return sent;
	};
	d->reply = [=](bool error) {
		return manager->handleStanza(element(QStringLiteral("<iq xmlns='jabber:client' type='%1' id='%2'/>")
			.arg(error ? QStringLiteral("error") : QStringLiteral("result"), d->lastId)));
	};
	d->pending = [=] { return manager->isPending(d->lastId); };
	d->tick = [=] { manager->timeoutHandler(); };
	d->pause = [=](bool on) { on ? manager->pauseTracking() : manager->resumeTracking(); };
	return driver;
}

std::unique_ptr<Driver> presenceDriver(std::shared_ptr<QObject> &keep) {
	auto driver = std::make_unique<Driver>();
	auto manager = std::make_shared<Wired<XmppPresenceManager>>(&driver->wire);
	keep = manager;
	const auto d = driver.get();
	d->submit = [=](quint16 timeout, quint16 retries) {
		auto presence = new XcPresence(XcPresence::Available);
		presence->setTo(QStringLiteral("u1_1@conference.") + kDomain + QStringLiteral("/u1"));
		const auto reported = d->recorder->outcomes.size();
		const auto sent = manager->sendPresence(presence, d->recorder, timeout, retries);
		const auto taken = sent || manager->pendingCount() || d->recorder->outcomes.size() != reported;
		d->lastId = manager->pendingCount() ? presence->id() : QString();
		if (!taken) {
			delete presence;
		}
		return sent;
	};
	d->reply = [=](bool) { return manager->handleStanza(element(receipt(d->lastId))); };
	d->pending = [=] { return manager->isPending(d->lastId); };
	d->tick = [=] { manager->timeoutHandler(); };
	d->pause = [=](bool on) { on ? manager->pauseTracking() : manager->resumeTracking(); };
	return driver;
}

std::unique_ptr<Driver> messageDriver(std::shared_ptr<QObject> &keep) {
	auto driver = std::make_unique<Driver>();
	auto manager = std::make_shared<WiredMessages>(&driver->wire);
	keep = manager;
	const auto d = driver.get();
	d->submit = [=](quint16 timeout, quint16 retries) {
		// A receipt: confirmed by the server's acknowledgement, reported per message id.
		auto message = new ReadReceiptMessage(QStringLiteral("u2"), QStringLiteral("m-1"));
		message->setUniqueId(QStringLiteral("r-%1").arg(d->wire.sends.size() + d->recorder->outcomes.size()));
		d->lastId = message->id();
		const auto reported = d->recorder->outcomes.size();
		const auto sent = manager->sendMessage(message, d->recorder, timeout, retries);
		if (!sent && !manager->isPending(d->lastId) && d->recorder->outcomes.size() == reported) {
			delete message;
		}
		return sent;
	};
	d->reply = [=](bool) { return manager->handleStanza(element(receipt(d->lastId))); };
	d->pending = [=] { return manager->isPending(d->lastId); };
	d->tick = [=] { manager->timeoutHandler(); };
	// A pause is a lost connection: the stream comes back on a new one.
	d->pause = [=](bool on) {
		if (on) {
			manager->pauseTracking();
		} else {
			++d->wire.connection;
			manager->resumeTracking();
		}
	};
	return driver;
}

using Factory = std::unique_ptr<Driver>(*)(std::shared_ptr<QObject> &);

} // namespace

class RequestTrackerTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		// The cases drive the managers without turning an event loop, so one turn lasts the whole
		// test: past a slice's time, answers would wait for a turn that never comes.
		Xmpp::SliceQueue::setSliceMs(std::numeric_limits<qint64>::max() / 2);
		setXmppServer(XmppServer { kDomain });
		setServiceNamespacePrefix(kPrefix);
	}

	void schedule_data() {
		QTest::addColumn<int>("manager");
		QTest::addColumn<int>("timeout");
		QTest::addColumn<int>("retries");
		QTest::addColumn<bool>("accepted");
		QTest::addColumn<QList<int>>("sends");
		QTest::addColumn<int>("resultTick");
		QTest::addColumn<int>("result");
		const char *names[] = { "iq", "presence", "message" };
		for (int m = 0; m != 3; ++m) {
			const auto row = [&](const char *name) {
				return &QTest::newRow(QStringLiteral("%1 %2").arg(names[m], name).toUtf8().constData());
			};
			// A message is not written again while the connection it went out on stays up.
			const auto resent = [&](QList<int> sends) {
				return (m == 2) ? QList<int>{ sends.front() } : sends;
			};
			*row("0 s and 3 tries refused") << m << 0 << 3 << false << QList<int>() << -1 << -1;
			*row("0 s and 0 tries reported at once") << m << 0 << 0 << true << QList<int>{ 0 } << 0 << 0;
			*row("10 s and 6 tries") << m << 10 << 6 << true << resent({ 0, 10, 20, 30, 40, 50 }) << 60 << 2;
			*row("10 s and 1 try") << m << 10 << 1 << true << QList<int>{ 0 } << 10 << 2;
			*row("10 s and 0 tries") << m << 10 << 0 << true << QList<int>{ 0 } << 10 << 2;
			*row("1 s and 1 try") << m << 1 << 1 << true << QList<int>{ 0 } << 1 << 2;
			*row("60 s and 3 tries") << m << 60 << 3 << true << resent({ 0, 60, 120 }) << 180 << 2;
		}
	}

	void schedule() {
		QFETCH(int, manager);
		QFETCH(int, timeout);
		QFETCH(int, retries);
		QFETCH(bool, accepted);
		QFETCH(QList<int>, sends);
		QFETCH(int, resultTick);
		QFETCH(int, result);
		std::shared_ptr<QObject> keep;
		const auto driver = kFactories[manager](keep);
		QCOMPARE(driver->submit(quint16(timeout), quint16(retries)), accepted);
		driver->run(200);
		QCOMPARE(driver->wire.sends, sends);
		if (resultTick < 0) {
			QVERIFY(driver->recorder->outcomes.isEmpty());
		} else {
			QCOMPARE(driver->recorder->outcomes.size(), 1);
			QCOMPARE(driver->recorder->outcomes[0].tick, resultTick);
			QCOMPARE(driver->recorder->outcomes[0].result, result);
		}
		QVERIFY(!driver->pending());
	}

	void answers_data() {
		QTest::addColumn<int>("manager");
		QTest::addRow("iq") << 0;
		QTest::addRow("presence") << 1;
		QTest::addRow("message") << 2;
	}

	// An answer after the second transmission ends the request; a late copy of it is not consumed.
	void answers() {
		QFETCH(int, manager);
		std::shared_ptr<QObject> keep;
		const auto driver = kFactories[manager](keep);
		QVERIFY(driver->submit(10, 6));
		driver->run(15);
		QVERIFY(driver->reply(false));
		driver->run(100);
		QCOMPARE(driver->wire.sends, (manager == 2 ? QList<int>{ 0 } : QList<int>{ 0, 10 }));
		QCOMPARE(driver->recorder->outcomes.size(), 1);
		QCOMPARE(driver->recorder->outcomes[0].tick, 15);
		QCOMPARE(driver->recorder->outcomes[0].result, 0);
		QVERIFY(!driver->reply(false));
		QCOMPARE(driver->recorder->outcomes.size(), 1);
	}

	// Paused for 30 ticks in the middle of a 10 s wait: the wait resumes where it stopped. A message
	// goes again as soon as the new connection is up, and not again on it.
	void pausedThenResumed_data() {
		answers_data();
	}

	void pausedThenResumed() {
		QFETCH(int, manager);
		std::shared_ptr<QObject> keep;
		const auto driver = kFactories[manager](keep);
		QVERIFY(driver->submit(10, 3));
		driver->run(5);
		driver->pause(true);
		driver->run(30);
		QVERIFY(driver->recorder->outcomes.isEmpty());
		driver->pause(false);
		driver->run(100);
		QCOMPARE(driver->wire.sends, (manager == 2 ? QList<int>{ 0, 35 } : QList<int>{ 0, 40, 50 }));
		QCOMPARE(driver->recorder->outcomes.size(), 1);
		QCOMPARE(driver->recorder->outcomes[0].tick, 60);
		QCOMPARE(driver->recorder->outcomes[0].result, 2);
	}

	void answerWhilePaused_data() {
		answers_data();
	}

	void answerWhilePaused() {
		QFETCH(int, manager);
		std::shared_ptr<QObject> keep;
		const auto driver = kFactories[manager](keep);
		QVERIFY(driver->submit(10, 3));
		driver->pause(true);
		driver->run(50);
		QVERIFY(driver->reply(false));
		QCOMPARE(driver->recorder->outcomes.size(), 1);
		QCOMPARE(driver->recorder->outcomes[0].result, 0);
	}

	void firstSendFailsThenResent_data() {
		answers_data();
	}

	// Made while the stream is down: refused at once, sent when its first wait ends after resuming
	// (a message: as soon as the stream is back).
	void firstSendFailsThenResent() {
		QFETCH(int, manager);
		std::shared_ptr<QObject> keep;
		const auto driver = kFactories[manager](keep);
		driver->wire.up = false;
		driver->pause(true);
		QVERIFY(!driver->submit(10, 3));
		QVERIFY(driver->pending());
		driver->run(20);
		driver->wire.up = true;
		driver->pause(false);
		driver->run(10);
		QCOMPARE(driver->wire.sends, (manager == 2 ? QList<int>{ 20 } : QList<int>{ 30 }));
		QVERIFY(driver->reply(false));
		QCOMPARE(driver->recorder->outcomes.size(), 1);
		QCOMPARE(driver->recorder->outcomes[0].result, 0);
	}

	void immediateReportOfAFailedSend_data() {
		answers_data();
	}

	void immediateReportOfAFailedSend() {
		QFETCH(int, manager);
		std::shared_ptr<QObject> keep;
		const auto driver = kFactories[manager](keep);
		driver->wire.up = false;
		QVERIFY(!driver->submit(0, 0));
		QCOMPARE(driver->recorder->outcomes.size(), 1);
		QCOMPARE(driver->recorder->outcomes[0].result, 1);
		QVERIFY(!driver->pending());
	}

	// A stalled server does not get each message six times: one copy per connection, again at
	// once on a new one (in the order they were handed over) and when the tick finds the
	// connection changed without a pause; the time-out stays at a minute.
	void messageGoesOncePerConnection() {
		Wire wire;
		WiredMessages manager(&wire);
		auto recorder = QSharedPointer<Recorder>::create(&wire.tick);
		QStringList ids;
		for (const auto id : { "m-z", "m-a", "m-k" }) {
			auto text = new TextMessage();
			text->setUniqueId(QString::fromLatin1(id));
			text->setChatType(QStringLiteral("single"));
			QVERIFY(manager.sendMessage(text, recorder, 10, 6));
		}
		const auto run = [&](int ticks) {
			for (int i = 0; i != ticks; ++i) {
				++wire.tick;
				manager.timeoutHandler();
			}
		};
		run(25);
		QCOMPARE(wire.sends, (QList<int>{ 0, 0, 0 }));
		++wire.connection;
		run(10);
		QCOMPARE(wire.sends, (QList<int>{ 0, 0, 0, 30, 30, 30 }));
		manager.pauseTracking();
		wire.up = false;
		run(5);
		wire.up = true;
		++wire.connection;
		wire.sends.clear();
		wire.ids.clear();
		manager.resumeTracking();
		QCOMPARE(wire.sends, (QList<int>{ 40, 40, 40 }));
		QCOMPARE(wire.ids, (QStringList{ "m-z", "m-a", "m-k" }));
		run(60);
		QCOMPARE(wire.sends.size(), 3);
		QCOMPARE(recorder->outcomes.size(), 3);
		QCOMPARE(recorder->outcomes[0].tick, 65);
		QCOMPARE(recorder->outcomes[0].result, 2);
	}

	void iqErrorAnswer() {
		std::shared_ptr<QObject> keep;
		const auto driver = iqDriver(keep);
		QVERIFY(driver->submit(10, 6));
		QVERIFY(driver->reply(true));
		QCOMPARE(driver->recorder->outcomes.size(), 1);
		QCOMPARE(driver->recorder->outcomes[0].result, 1);
	}

	void iqKeepsItsIdOrGetsOne() {
		Wire wire;
		Wired<XmppIqManager> manager(&wire);
		auto named = new XcIq(XcIq::Get);
		named->setId(QStringLiteral("given"));
		QVERIFY(manager.iqRequest(named, XmppResultHandlerPtr(), 10, 1));
		QVERIFY(manager.isPending(QStringLiteral("given")));
		auto unnamed = new XcIq(XcIq::Get);
		unnamed->setId(QString());
		QVERIFY(manager.iqRequest(unnamed, XmppResultHandlerPtr(), 10, 1));
		QCOMPARE(manager.pendingCount(), 2);
	}

	// A receipt for three messages is reported once per message id; call signalling, which lists
	// no message, reports to no one.
	void controlMessagesReportPerId() {
		Wire wire;
		Wired<XmppMessageManager> manager(&wire);
		auto recorder = QSharedPointer<Recorder>::create(&wire.tick);
		auto receipt = new GroupReadReceiptMessage(QStringLiteral("u1_7"),
			{ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") });
		receipt->setUniqueId(QStringLiteral("group-receipt"));
		QVERIFY(manager.sendMessage(receipt, recorder, 10, 6));
		QVERIFY(manager.handleStanza(element(::receipt(QStringLiteral("group-receipt")))));
		QCOMPARE(recorder->outcomes.size(), 3);
		for (int i = 0; i != 3; ++i) {
			QCOMPARE(recorder->outcomes[i].peer, QStringLiteral("u1_7"));
			QCOMPARE(recorder->outcomes[i].result, 0);
		}
		QCOMPARE(recorder->outcomes[2].id, QStringLiteral("c"));

		auto call = new VoipKickMessage(QStringLiteral("u2"), QStringLiteral("call"), QStringLiteral("u1"), {});
		call->setUniqueId(QStringLiteral("kick"));
		QVERIFY(manager.sendMessage(call, recorder, 10, 6));
		QVERIFY(manager.handleStanza(element(::receipt(QStringLiteral("kick")))));
		QCOMPARE(recorder->outcomes.size(), 3);
		QVERIFY(!manager.isPending(QStringLiteral("kick")));
	}

	// An acknowledgement confirms control messages only: a chat message waits for the server's copy,
	// and a receipt that does not come from the server confirms nothing.
	void acknowledgementsConfirmOnlyWhatTheyMay() {
		Wire wire;
		Wired<XmppMessageManager> manager(&wire);
		auto text = new TextMessage();
		text->setUniqueId(QStringLiteral("text-1"));
		text->setTo(QStringLiteral("u2@") + kDomain);
		QVERIFY(manager.sendMessage(text, XmppResultHandlerPtr(), 10, 6));
		QVERIFY(!manager.handleStanza(element(receipt(QStringLiteral("text-1")))));
		QVERIFY(manager.isPending(QStringLiteral("text-1")));

		auto receiptMessage = new RecvReceiptMessage(QStringLiteral("u2"), QStringLiteral("m"));
		receiptMessage->setUniqueId(QStringLiteral("recv-1"));
		QVERIFY(manager.sendMessage(receiptMessage, XmppResultHandlerPtr(), 10, 6));
		const auto forged = QStringLiteral("<message xmlns='jabber:client' from='u9@%1/x'><received xmlns='%2"
			"/protocol/xmpp/extend/server-receipts' id='recv-1'/></message>").arg(kDomain, kPrefix);
		QVERIFY(!manager.handleStanza(element(forged)));
		QVERIFY(manager.isPending(QStringLiteral("recv-1")));
		QVERIFY(manager.handleStanza(element(receipt(QStringLiteral("recv-1")))));
		QVERIFY(!manager.isPending(QStringLiteral("recv-1")));
	}

	// A callback that pauses the tracking (a time-out that ends the connection) stops the walk: the
	// requests it did not reach keep the wait they had, as if that tick had not come for them.
	void pauseInsideAWalk() {
		RequestTracker<PlainTask> tracker;
		for (const auto &id : { "a", "b", "c", "d" }) {
			tracker.add(QString::fromLatin1(id), new PlainTask { 3 }, id == QLatin1String("a") ? 1 : 3, 2);
		}
		QStringList resent;
		const auto resend = [&](const QString &id, quint16, quint16) { resent.append(id); };
		// Tick 1: "a" is due, its resend pauses the walk before the others are counted.
		tracker.tick([&](const QString &id, quint16 seconds, quint16 tries) {
			resend(id, seconds, tries);
			tracker.pause();
		}, [](const QString &) {});
		QCOMPARE(resent, QStringList { "a" });
		QCOMPARE(tracker.countdown("b").secondsLeft, quint16(3));
		tracker.resume();
		QStringList timedOut;
		const auto out = [&](const QString &id) { timedOut.append(id); };
		tracker.tick(resend, out);
		tracker.tick(resend, out);
		QCOMPARE(resent, QStringList { "a" });
		QVERIFY(timedOut.isEmpty());
		// The fourth tick: the others' waits end a tick late, and "a", resent at the first with a
		// wait of 3 and its last try, times out.
		tracker.tick(resend, out);
		QCOMPARE(resent, (QStringList { "a", "b", "c", "d" }));
		QCOMPARE(timedOut, QStringList { "a" });
	}

	// A tick looks at the requests whose wait ends there, not at every pending one: fifty thousand
	// chat pulls pending at a sign-in made each tick a stall of the window.
	void tickCostsWhatIsDue() {
		const auto ticksOf = [](int pending) {
			RequestTracker<PlainTask> tracker;
			for (auto i = 0; i != pending; ++i) {
				tracker.add(QStringLiteral("pull-%1").arg(i, 6, 10, QLatin1Char('0')), new PlainTask { 600 }, 600, 3);
			}
			tracker.add(QStringLiteral("soon"), new PlainTask { 1 }, 1, 1000);
			auto resends = 0;
			QElapsedTimer timer;
			timer.start();
			for (auto tick = 0; tick != 200; ++tick) {
				tracker.tick([&](const QString &, quint16, quint16) { ++resends; }, [](const QString &) {});
			}
			return std::make_pair(timer.nsecsElapsed(), resends);
		};
		const auto [few, fewResends] = ticksOf(100);
		const auto [many, manyResends] = ticksOf(100000);
		QCOMPARE(fewResends, 200);
		QCOMPARE(manyResends, 200);
		// Walking every pending request, the second took a thousand times the first.
		QVERIFY2(many < 20 * qMax<qint64>(few, 2000000), qPrintable(QStringLiteral("%1 ms with 100, %2 ms with 100 000")
			.arg(few / 1e6).arg(many / 1e6)));
	}

private:
	struct PlainTask {
		quint16 timeout = 0;
	};

	static constexpr Factory kFactories[3] = { iqDriver, presenceDriver, messageDriver };
};

QTEST_GUILESS_MAIN(RequestTrackerTest)
#include "tst_requesttracker.moc"
