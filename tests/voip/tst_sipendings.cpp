// The user agent on the real SIP stack against a scripted SIP peer on loopback: how each ending of
// a call reaches the call box, the refusals that keep calls to the MCU and to the user's intent,
// and the identity the far end reads.

#include "siptestsupport.h"

#include <QTcpSocket>

namespace {

using Voip::SipUserAgent;

// One run of the scripted SIP peer, over TCP on loopback.
class Sipp {
public:
	~Sipp() {
		stop();
	}

	// As the MCU: waits for our call on 127.0.0.1:port; status is the final one of ending.xml.
	bool serve(const QString &scenario, quint16 port, int status = 0) {
		_port = port;
		auto path = scenarioPath(scenario);
		QFile source(path);
		if (!source.open(QIODevice::ReadOnly)) {
			return false;
		}
		auto text = source.readAll();
		if (text.contains("[code]")) {
			// The peer checks status codes when it reads the scenario, so they are written into it;
			// without one, the lines that would carry it are left out.
			if (status) {
				text.replace("[code]", QByteArray::number(status));
			} else {
				QList<QByteArray> kept;
				for (const auto &line : text.split('\n')) {
					if (!line.contains("[code]")) {
						kept.push_back(line);
					}
				}
				text = kept.join('\n');
			}
			path = _dir.filePath("scenario.xml");
			QFile target(path);
			if (!target.open(QIODevice::WriteOnly) || target.write(text) < 0) {
				return false;
			}
		}
		return run(QStringList{ "-sf", path, "-t", "t1", "-i", "127.0.0.1", "-p", QString::number(port) }, true);
	}
	// As a caller from the given address towards our transport.
	bool call(const QString &scenario, const QString &from, const QString &target, const QStringList &extra = {}) {
		return run(QStringList{ "-sf", scenarioPath(scenario), "-t", "t1", "-i", from, "-p", "0", "-s", "1001",
			target } + extra, false);
	}
	// True when the scenario ended and passed.
	bool passed(int timeoutMs) {
		// The stack runs on this thread's event loop: keep it turning while waiting.
		if (!QTest::qWaitFor([&] { return finished(); }, timeoutMs)) {
			return false;
		}
		return (_process.exitStatus() == QProcess::NormalExit) && (_process.exitCode() == 0);
	}
	bool finished() const {
		return _process.state() == QProcess::NotRunning;
	}
	QString messages() const {
		QFile file(_messages);
		return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
	}
	// What the peer said and, last, the messages it saw: for the failure report.
	QString output() {
		QFile errors(_dir.filePath("errors.log"));
		const auto said = errors.open(QIODevice::ReadOnly) ? QString::fromUtf8(errors.readAll()) : QString();
		return QString::fromUtf8(_process.readAll()) + said + messages().right(3000);
	}
	void stop() {
		if (_process.state() != QProcess::NotRunning) {
			_process.kill();
			_process.waitForFinished(3000);
		}
	}

private:
	static QString scenarioPath(const QString &name) {
		return TestSupport::sourcePath("tests/voip/peers/" + name);
	}
	bool run(QStringList arguments, bool listening) {
		_messages = _dir.filePath("messages.log");
		arguments << "-m" << "1" << "-nostdin" << "-timeout" << "20s" << "-trace_msg" << "-message_file"
			<< _messages << "-trace_err" << "-error_file" << _dir.filePath("errors.log");
		_process.setProcessChannelMode(QProcess::MergedChannels);
		auto env = QProcessEnvironment::systemEnvironment();
		env.insert("TERM", "dumb");
		_process.setProcessEnvironment(env);
		_process.setWorkingDirectory(_dir.path());
		_process.start("sipp", arguments);
		if (!_process.waitForStarted(5000)) {
			return false;
		}
		if (listening) {
			// Ready once its socket listens (checked without connecting to it).
			return QTest::qWaitFor([&] { return listens(_port) || finished(); }, 5000) && !finished();
		}
		return true;
	}
	static bool listens(quint16 port) {
		QFile tcp("/proc/net/tcp");
		if (!tcp.open(QIODevice::ReadOnly)) {
			return false;
		}
		const auto needle = QString(":%1 00000000:0000 0A").arg(port, 4, 16, QChar('0')).toUpper();
		return QString::fromLatin1(tcp.readAll()).toUpper().contains(needle);
	}

	TestSupport::TempDir _dir;
	QProcess _process;
	QString _messages;
	quint16 _port = 0;
};

class SipEndingsTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(_dir.isValid());
		QVERIFY(SipTest::openSelf(_store));
		const auto settings = SipTest::fileModeStack(_dir, 440, 2);
		QVERIFY(!settings.folder.isEmpty());
		Voip::setEngineFactory(Voip::linphoneEngineFactory(settings));
		_port = TestSupport::freeLoopbackPort();
		_agent = std::make_unique<SipUserAgent>("u1001", "127.0.0.1", _port);
		QVERIFY(_agent->account());
	}
	void cleanupTestCase() {
		_agent.reset();
		Voip::setEngineFactory(nullptr);
		_store.reset();
	}
	void cleanup() {
		Voip::setBusy(false);
	}

	// Each final status of the far end reaches the call box as its signal, one the table does not
	// name as callLost; the call always leaves the map so the next one can be dialled.
	void endingsGiveTheirSignal_data() {
		QTest::addColumn<int>("status");
		QTest::addColumn<QString>("signal");
		QTest::newRow("603 declined") << 603 << "callReject";
		QTest::newRow("503 unavailable") << 503 << "callFailed";
		QTest::newRow("504 server time-out") << 504 << "callFailed";
		QTest::newRow("408 time-out") << 408 << "callTimeout";
		QTest::newRow("487 cancelled") << 487 << "callCancel";
		QTest::newRow("486 busy") << 486 << "callBusy";
		QTest::newRow("480 unavailable for now") << 480 << "callLost";
		QTest::newRow("500 server error") << 500 << "callLost";
	}
	void endingsGiveTheirSignal() {
		QFETCH(int, status);
		QFETCH(QString, signal);
		Sipp peer;
		QVERIFY(peer.serve("ending.xml", _port, status));
		SipTest::AgentSignals seen(_agent.get());
		QCOMPARE(_agent->videoCall("u2_1700000000000"), int(SipUserAgent::Done));
		QVERIFY(_agent->account()->findCall("u2_1700000000000"));
		// A second call while one is stored is refused without dialling.
		QCOMPARE(_agent->videoCall("u3_1700000000000"), int(SipUserAgent::Refused));
		QVERIFY2(peer.passed(15000), qPrintable(peer.output()));
		QVERIFY(QTest::qWaitFor([&] { return !_agent->account()->findCall("u2_1700000000000"); }, 5000));
		QTest::qWait(100);
		QCOMPARE(seen.endings(), signal.isEmpty() ? QStringList() : QStringList{ signal + " u2_1700000000000 audio" });
		QVERIFY(seen.has("calling u2_1700000000000 audio"));
		QVERIFY(_agent->account()->keys().isEmpty());
	}

	// A call the far end answered and then hung up ends with 200, or with the reason its hang-up
	// gives (the call service ending one side because the other failed).
	void answeredCallEnds_data() {
		QTest::addColumn<int>("reason");
		QTest::addColumn<QString>("signal");
		QTest::newRow("no reason") << 0 << "callEnd";
		QTest::newRow("503 unavailable") << 503 << "callFailed";
		QTest::newRow("408 time-out") << 408 << "callTimeout";
		QTest::newRow("500 server error") << 500 << "callLost";
	}
	void answeredCallEnds() {
		QFETCH(int, reason);
		QFETCH(QString, signal);
		Sipp peer;
		QVERIFY(peer.serve("answer.xml", _port, reason));
		SipTest::AgentSignals seen(_agent.get());
		QCOMPARE(_agent->videoCall("u2_1700000000001"), int(SipUserAgent::Done));
		QVERIFY2(peer.passed(15000), qPrintable(peer.output()));
		QVERIFY(QTest::qWaitFor([&] { return !seen.endings().isEmpty(); }, 5000));
		QCOMPARE(seen.endings(), QStringList{ signal + " u2_1700000000001 audio" });
		QVERIFY(seen.has("callAccept u2_1700000000001 audio"));
		QVERIFY(_agent->account()->keys().isEmpty());
	}

	// The MCU calling while the user is in no call box with a call of his own is declined.
	void mcuCallIsDeclinedUnlessExpected() {
		SipTest::AgentSignals seen(_agent.get());
		Sipp caller;
		QVERIFY(caller.call("invite.xml", "127.0.0.1", _agent->engine()->transportAddress(),
			{ "-key", "via_host", "127.0.0.1" }));
		QVERIFY2(caller.passed(15000), qPrintable(caller.output()));
		QTest::qWait(200);
		QVERIFY(!seen.has("incomingCall mcu_caller audio"));
		QVERIFY(_agent->account()->keys().isEmpty());
	}

	// Another host cannot even connect, whether or not the user placed a call: what it would send
	// is never read, so it is never answered (not even with 180).
	void otherHostsCannotConnect_data() {
		QTest::addColumn<bool>("expected");
		QTest::newRow("nothing placed") << false;
		QTest::newRow("call placed") << true;
	}
	void otherHostsCannotConnect() {
		QFETCH(bool, expected);
		if (expected) {
			expectACall();
		}
		SipTest::AgentSignals seen(_agent.get());
		const auto transport = _agent->engine()->transportAddress();
		QTcpSocket other;
		QVERIFY(other.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
		other.connectToHost(QHostAddress(transport.section(':', 0, 0)), quint16(transport.section(':', 1).toUInt()));
		QVERIFY(!other.waitForConnected(1500));
		QTcpSocket mcu;
		mcu.connectToHost(QHostAddress(transport.section(':', 0, 0)), quint16(transport.section(':', 1).toUInt()));
		QVERIFY(mcu.waitForConnected(5000));
		QVERIFY(seen.lines.isEmpty());
		QVERIFY(_agent->account()->keys().isEmpty());
	}

	// The MCU calling back while the user's call box waits for it: signalled, answered, ended.
	void expectedCallFromTheMcuIsAnswered() {
		expectACall();
		SipTest::AgentSignals seen(_agent.get());
		connect(_agent.get(), &SipUserAgent::incomingCall, this, [=](QString caller) {
			QCOMPARE(_agent->answer(caller), int(SipUserAgent::Done));
		});
		Sipp caller;
		QVERIFY(caller.call("invite_answered.xml", "127.0.0.1", _agent->engine()->transportAddress()));
		QVERIFY2(caller.passed(15000), qPrintable(caller.output()));
		disconnect(_agent.get(), &SipUserAgent::incomingCall, this, nullptr);
		QVERIFY(seen.has("incomingCall mcu_caller audio"));
		QVERIFY(seen.waitFor("callEnd mcu_caller audio", 5000));
	}

	// A call id that is no call id of the service never reaches the network.
	void foreignCallIdsSendNothing() {
		Sipp peer;
		QVERIFY(peer.serve("ending.xml", _port, 486));
		const QStringList ids{ "x@127.0.0.2:5060;transport=tcp", "u2_1>", "a b", QString(65, 'a'), QString(),
			"u2_1\r\nVia: x" };
		for (const auto &id : ids) {
			QCOMPARE(_agent->videoCall(id), int(SipUserAgent::Refused));
		}
		QTest::qWait(300);
		QVERIFY(_agent->account()->keys().isEmpty());
		QVERIFY(!peer.messages().contains("INVITE"));
	}

	// Quotes, backslashes and line breaks in the user's name stay inside one From header.
	void displayNameStaysOneHeader() {
		Xmpp::User self("u1001");
		self.setNickname(QString::fromUtf8("A\"b\\c\r\nVia: evil"));
		Sipp peer;
		QVERIFY(peer.serve("ending.xml", _port, 486));
		QCOMPARE(_agent->videoCall("u2_1700000000002"), int(SipUserAgent::Done));
		QVERIFY2(peer.passed(15000), qPrintable(peer.output()));
		const auto messages = peer.messages();
		const auto start = messages.indexOf("INVITE sip:");
		QVERIFY(start >= 0);
		const auto headers = messages.mid(start, messages.indexOf("\r\n\r\n", start) - start).split("\r\n");
		QStringList from;
		for (const auto &line : headers) {
			if (line.startsWith("From:", Qt::CaseInsensitive) || line.startsWith("Via: evil")) {
				from << line;
			}
		}
		QCOMPARE(from.size(), 1);
		QVERIFY2(from.front().contains("<sip:1001@127.0.0.1"), qPrintable(from.front()));
		QVERIFY2(from.front().contains("A\\\"b\\\\c"), qPrintable(from.front()));
	}

	// The next login moves the agent to another MCU: calls go there.
	void reinitDialsTheNewPort() {
		const auto port = TestSupport::freeLoopbackPort();
		QCOMPARE(_agent->reinit("u1001", "127.0.0.1", port), 0);
		Sipp peer;
		QVERIFY(peer.serve("ending.xml", port, 486));
		SipTest::AgentSignals seen(_agent.get());
		QCOMPARE(_agent->videoCall("u2_1700000000003"), int(SipUserAgent::Done));
		QVERIFY2(peer.passed(15000), qPrintable(peer.output()));
		QVERIFY(seen.waitFor("callBusy u2_1700000000003 audio", 5000));
		QVERIFY(peer.messages().contains(QString("INVITE sip:u2_1700000000003@127.0.0.1:%1").arg(port)));
		_port = port;
	}

private:
	// The user placed a call (here one the far end declines at once) and his call box stays open.
	void expectACall() {
		Voip::setBusy(true);
		Sipp peer;
		QVERIFY(peer.serve("ending.xml", _port, 603));
		QCOMPARE(_agent->videoCall("u2_1700000000009"), int(SipUserAgent::Done));
		QVERIFY2(peer.passed(15000), qPrintable(peer.output()));
		QVERIFY(QTest::qWaitFor([&] { return _agent->account()->keys().isEmpty(); }, 5000));
	}

	TestSupport::TempDir _dir;
	std::unique_ptr<StoreFixture> _store;
	std::unique_ptr<SipUserAgent> _agent;
	quint16 _port = 0;
};

} // namespace

QTEST_MAIN(SipEndingsTest)
#include "tst_sipendings.moc"
