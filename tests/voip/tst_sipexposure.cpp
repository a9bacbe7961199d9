// What of the SIP user agent another host can reach: in a network of the test's own, the MCU at
// one address and another host at a second. The agent's sockets listen on the address that faces
// the MCU, never on every address; the other host cannot connect at all, however large the
// request it would send, and a connection it made before the transport was guarded is closed
// unread; a request from the MCU itself past the bound is refused before the stack reads it, and
// one within the bound is read off the window's thread, which keeps turning. The faults were a
// transport on 0.0.0.0 that answered any host with 180 before declining, one INVITE of thousands
// of m-lines that froze the window (the stack turned on the window's thread) and, from the MCU's
// address, still kept the stack parsing for seconds, and a connection taken between the stack's
// listen() and its filter, which the stack then read.

#include "siptestsupport.h"

#include "meetingnet.h"

#include "voip/sipfront.h"

#include <QElapsedTimer>
#include <QtEndian>
#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Voip::SipUserAgent;

// The MCU's address, and another host's beside it on the same link.
constexpr auto kMcu = MeetingNet::kAddress;
constexpr auto kOther = "198.18.91.2";
constexpr int kMediaLines = 8000;
// An offer just within the front's bound.
constexpr int kMediaLinesWithin = 1200;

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

// Where the TCP sockets of the test's network listen (port 0: on any port), from the kernel's table.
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
		if (local.size() != 2 || (port && local[1].toUInt(nullptr, 16) != port)) {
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
		QVERIFY(SipTest::openSelf(_store));
		auto settings = SipTest::fileModeStack(_dir, 440, 2);
		QVERIFY(!settings.folder.isEmpty());
		// The other host connects and sends as soon as the stack listens, before the guard.
		settings.beforeGuard = [this](quint16 port) {
			_early = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
			sockaddr_in address{};
			address.sin_family = AF_INET;
			::inet_pton(AF_INET, kOther, &address.sin_addr);
			::bind(_early, reinterpret_cast<sockaddr*>(&address), sizeof(address));
			address.sin_port = htons(port);
			::inet_pton(AF_INET, kMcu, &address.sin_addr);
			_earlyConnected = ::connect(_early, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
			const auto invite = largeInvite(kOther, QString(kMcu) + ':' + QString::number(port), 10);
			_earlyConnected = _earlyConnected && ::send(_early, invite.constData(), size_t(invite.size()), MSG_NOSIGNAL) == invite.size();
		};
		Voip::setEngineFactory(Voip::linphoneEngineFactory(settings));
		_agent = std::make_unique<SipUserAgent>("u1001", kMcu, 5060);
		QVERIFY(_agent->account());
		_transport = _agent->engine()->transportAddress();
		QVERIFY2(_transport.startsWith(QString(kMcu) + ':'), qPrintable(_transport));
	}
	void cleanupTestCase() {
		if (_early >= 0) {
			::close(_early);
		}
		_agent.reset();
		Voip::setEngineFactory(nullptr);
		_store.reset();
	}

	void transportListensOnTheMcusSideOnly() {
		QCOMPARE(listeningAddresses(port()), QStringList{ kMcu });
		// The socket the stack itself accepts from now is on that side too.
		const auto all = listeningAddresses(0);
		QVERIFY2(all.size() >= 2 && all.count(kMcu) == all.size(), qPrintable(all.join(' ')));
	}

	// The other host's connection, made before the transport was guarded, is closed without a
	// byte read or answered.
	void connectionBeforeTheGuardIsClosedUnread() {
		SipTest::AgentSignals seen(_agent.get());
		QVERIFY(_earlyConnected);
		QByteArray answer;
		const auto ended = QTest::qWaitFor([&] {
			char buffer[4096];
			const auto got = ::recv(_early, buffer, sizeof(buffer), MSG_DONTWAIT);
			if (got > 0) {
				answer.append(buffer, int(got));
			}
			return got == 0 || (got < 0 && errno != EAGAIN);
		}, TestSupport::scaledMs(5000));
		QVERIFY2(ended, answer.left(200).constData());
		QVERIFY2(answer.isEmpty(), answer.left(200).constData());
		QTest::qWait(200);
		QVERIFY(seen.lines.isEmpty());
		QVERIFY(_agent->account()->keys().isEmpty());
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

	// From the MCU's own address (any program on the MCU's host can send from there): a request
	// past the bound is answered 513 by the front, its connection ends, and the stack never reads
	// it; the window goes on turning.
	void requestPastTheBoundIsRefused() {
		SipTest::AgentSignals seen(_agent.get());
		QTcpSocket mcu;
		QVERIFY(mcu.bind(QHostAddress(kMcu), 0));
		mcu.connectToHost(QHostAddress(kMcu), port());
		QVERIFY(mcu.waitForConnected(5000));
		const auto invite = largeInvite(kMcu, _transport, kMediaLines);
		QVERIFY(invite.size() > Voip::SipFraming::kMaxMessage);
		mcu.write(invite);
		QByteArray answer;
		QObject::connect(&mcu, &QTcpSocket::readyRead, [&] { answer += mcu.readAll(); });
		QElapsedTimer timer;
		timer.start();
		Heartbeat heartbeat;
		const auto longest = heartbeat.during([&] { return mcu.state() != QAbstractSocket::ConnectedState; },
			TestSupport::scaledMs(10000));
		QVERIFY2(answer.startsWith("SIP/2.0 513 Message Too Large\r\n"), answer.left(200).constData());
		QVERIFY2(answer.contains("\r\nCall-ID: large-offer@"), answer.constData());
		QVERIFY(mcu.state() != QAbstractSocket::ConnectedState);
		QVERIFY2(timer.elapsed() < TestSupport::scaledMs(3000), qPrintable(QString("answered after %1 ms").arg(timer.elapsed())));
		QVERIFY2(longest < TestSupport::scaledMs(250), qPrintable(QString("the window stopped %1 ms").arg(longest)));
		QTest::qWait(200);
		QVERIFY(seen.lines.isEmpty());
		QVERIFY(_agent->account()->keys().isEmpty());
	}

	// The MCU may send a request within the bound that takes the stack a while to read: the stack
	// reads it on its own thread, and the window keeps turning until the answer comes (declined:
	// no call was placed).
	void requestWithinTheBoundIsReadOffTheWindowsThread() {
		SipTest::AgentSignals seen(_agent.get());
		QTcpSocket mcu;
		QVERIFY(mcu.bind(QHostAddress(kMcu), 0));
		mcu.connectToHost(QHostAddress(kMcu), port());
		QVERIFY(mcu.waitForConnected(5000));
		const auto invite = largeInvite(kMcu, _transport, kMediaLinesWithin);
		QVERIFY(invite.size() <= Voip::SipFraming::kMaxMessage && invite.size() > Voip::SipFraming::kMaxMessage * 9 / 10);
		mcu.write(invite);
		QByteArray answer;
		QObject::connect(&mcu, &QTcpSocket::readyRead, [&] { answer += mcu.readAll(); });
		Heartbeat heartbeat;
		const auto longest = heartbeat.during([&] {
			return answer.contains("SIP/2.0 603") || answer.contains("SIP/2.0 4") || answer.contains("SIP/2.0 5")
				|| mcu.state() != QAbstractSocket::ConnectedState;
		}, TestSupport::scaledMs(60000));
		QVERIFY2(answer.startsWith("SIP/2.0"), answer.left(200).constData());
		QVERIFY2(!answer.contains("SIP/2.0 513"), answer.left(200).constData());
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
	// The other host's connection made before the guard.
	int _early = -1;
	bool _earlyConnected = false;
};

PEXI_MEETING_TEST_MAIN(SipExposureTest, QApplication)
#include "tst_sipexposure.moc"
