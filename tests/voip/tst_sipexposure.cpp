// What of the SIP user agent another host can reach: in a network of the test's own, the MCU at
// one address and another host at a second. The agent's transport listens on the address that
// faces the MCU, never on every address; the other host cannot connect at all, however large the
// request it would send; and a large request from the MCU itself is read off the window's thread,
// which keeps turning. The faults were a transport on 0.0.0.0 that answered any host with 180
// before declining, and one INVITE of thousands of m-lines that froze the window (the stack turned
// on the window's thread).

#include "siptestsupport.h"

#include "../support/meetingnet.h"

#include <QElapsedTimer>
#include <QtEndian>
#include <QTcpSocket>
#include <QTimer>

namespace {

using Voip::SipUserAgent;

// The MCU's address, and another host's beside it on the same link.
constexpr auto kMcu = MeetingNet::kAddress;
constexpr auto kOther = "198.18.91.2";
constexpr int kMediaLines = 8000;

// An INVITE to the transport with that many video streams in its offer.
QByteArray largeInvite(const QString &from, const QString &transport, int lines) {
	QByteArray body = "v=0\r\no=x 1 1 IN IP4 " + from.toLatin1() + "\r\ns=-\r\nc=IN IP4 " + from.toLatin1()
		+ "\r\nt=0 0\r\nm=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
	for (auto i = 0; i != lines; ++i) {
		body += "m=video " + QByteArray::number(40002 + 2 * (i % 10000)) + " RTP/AVP 96\r\na=rtpmap:96 VP8/90000\r\n";
	}
	const auto target = transport.toLatin1();
	QByteArray head = "INVITE sip:1001@" + target + ";transport=tcp SIP/2.0\r\n"
		"Via: SIP/2.0/TCP " + from.toLatin1() + ":5060;rport;branch=z9hG4bK-large-1\r\n"
		"From: <sip:mcu_caller@" + from.toLatin1() + ">;tag=large\r\n"
		"To: <sip:1001@" + target + ">\r\n"
		"Call-ID: large-offer@" + from.toLatin1() + "\r\n"
		"CSeq: 1 INVITE\r\n"
		"Contact: <sip:mcu_caller@" + from.toLatin1() + ":5060;transport=tcp>\r\n"
		"Max-Forwards: 70\r\n"
		"Content-Type: application/sdp\r\n"
		"Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
	return head + body;
}

// The longest pause of the window's thread while it waits for done: a timer of 10 ms counts.
class Heartbeat {
public:
	Heartbeat() {
		_timer.setInterval(10);
		QObject::connect(&_timer, &QTimer::timeout, [this] {
			_longest = std::max(_longest, _since.restart());
		});
	}
	qint64 during(const std::function<bool()> &done, int timeoutMs) {
		_longest = 0;
		_since.start();
		_timer.start();
		QTest::qWaitFor(done, timeoutMs);
		_timer.stop();
		return std::max(_longest, _since.elapsed());
	}

private:
	QTimer _timer;
	QElapsedTimer _since;
	qint64 _longest = 0;
};

// Where the process's TCP sockets listen on port, from the kernel's table.
QStringList listeningAddresses(quint16 port) {
	QStringList result;
	QFile table(QStringLiteral("/proc/net/tcp"));
	if (!table.open(QIODevice::ReadOnly)) {
		return result;
	}
	for (const auto &line : table.readAll().split('\n').mid(1)) {
		const auto fields = line.simplified().split(' ');
		// sl local_address rem_address st ...: 0A is LISTEN.
		if (fields.size() < 4 || fields[3] != "0A") {
			continue;
		}
		const auto local = fields[1].split(':');
		if (local.size() != 2 || local[1].toUInt(nullptr, 16) != port) {
			continue;
		}
		// The address in the kernel's byte order, as hexadecimal.
		const auto raw = local[0].toUInt(nullptr, 16);
		result.append(QHostAddress(qFromBigEndian(raw)).toString());
	}
	return result;
}

} // namespace

class SipExposureTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		if (!MeetingNet::refused().isEmpty()) {
			QSKIP(qPrintable(MeetingNet::refused()));
		}
		QVERIFY(MeetingNet::run({ "ip", "addr", "add", "198.18.91.2/24", "dev", "meet0" }));
		QVERIFY(_dir.isValid());
		_store = std::make_unique<StoreFixture>();
		QVERIFY(_store->isOpen());
		Xmpp::setSelf("u1001");
		const auto settings = SipTest::fileModeStack(_dir, 440, 2);
		QVERIFY(!settings.folder.isEmpty());
		Voip::setEngineFactory(Voip::linphoneEngineFactory(settings));
		_agent = std::make_unique<SipUserAgent>("u1001", kMcu, 5060);
		QVERIFY(_agent->account());
		_transport = _agent->engine()->transportAddress();
		QVERIFY2(_transport.startsWith(QString(kMcu) + ':'), qPrintable(_transport));
	}
	void cleanupTestCase() {
		_agent.reset();
		Voip::setEngineFactory(nullptr);
		_store.reset();
	}

	void transportListensOnTheMcusSideOnly() {
		const auto addresses = listeningAddresses(port());
		QCOMPARE(addresses, QStringList{ kMcu });
	}

	// The other host's connection never opens: its INVITE of thousands of m-lines is never read,
	// nothing answers it, and the window does not stop.
	void anotherHostIsRefused() {
		SipTest::AgentSignals seen(_agent.get());
		QTcpSocket other;
		QVERIFY(other.bind(QHostAddress(kOther), 0));
		other.connectToHost(QHostAddress(kMcu), port());
		other.write(largeInvite(kOther, _transport, kMediaLines));
		Heartbeat heartbeat;
		const auto longest = heartbeat.during([&] { return other.state() == QAbstractSocket::ConnectedState; },
			TestSupport::scaledMs(3000));
		QVERIFY(other.state() != QAbstractSocket::ConnectedState);
		QVERIFY(other.bytesToWrite() > 0);
		QVERIFY2(longest < TestSupport::scaledMs(250), qPrintable(QString("the window stopped %1 ms").arg(longest)));
		QVERIFY(seen.lines.isEmpty());
		QVERIFY(_agent->account()->keys().isEmpty());
	}

	// The MCU itself may send a request that takes the stack long to read: the stack reads it on
	// its own thread, and the window keeps turning until the answer comes (declined: no call was
	// placed).
	void largeRequestIsReadOffTheWindowsThread() {
		SipTest::AgentSignals seen(_agent.get());
		QTcpSocket mcu;
		QVERIFY(mcu.bind(QHostAddress(kMcu), 0));
		mcu.connectToHost(QHostAddress(kMcu), port());
		QVERIFY(mcu.waitForConnected(5000));
		mcu.write(largeInvite(kMcu, _transport, kMediaLines));
		QByteArray answer;
		QObject::connect(&mcu, &QTcpSocket::readyRead, [&] { answer += mcu.readAll(); });
		Heartbeat heartbeat;
		const auto longest = heartbeat.during([&] {
			return answer.contains("SIP/2.0 603") || answer.contains("SIP/2.0 4") || answer.contains("SIP/2.0 5")
				|| mcu.state() != QAbstractSocket::ConnectedState;
		}, TestSupport::scaledMs(60000));
		QVERIFY2(answer.startsWith("SIP/2.0"), answer.left(200).constData());
		QVERIFY2(longest < TestSupport::scaledMs(250), qPrintable(QString("the window stopped %1 ms").arg(longest)));
		QVERIFY(!seen.has("incomingCall mcu_caller video"));
		QVERIFY(QTest::qWaitFor([&] { return _agent->account()->keys().isEmpty(); }, 5000));
	}

private:
	quint16 port() const {
		return quint16(_transport.section(':', 1).toUInt());
	}

	TestSupport::TempDir _dir;
	std::unique_ptr<StoreFixture> _store;
	std::unique_ptr<SipUserAgent> _agent;
	QString _transport;
};

PEXI_MEETING_TEST_MAIN(SipExposureTest, QApplication)
#include "tst_sipexposure.moc"
