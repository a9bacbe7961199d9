// Network monitoring: the retry schedule of failed look-ups, and the monitor following a name
// server on the loopback address that goes down and comes back. That one runs in a network of the
// test's own (user, mount and network namespaces), and is skipped where the machine allows none.

#include "peximanager/networkmonitoring.h"

#include "records/xmppdeployment.h"

#include <QtTest>
#include <QUdpSocket>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const auto kHost = QByteArray("reach.pexi.test");
QString gNoOwnNetwork;

bool writeText(const char *path, const QByteArray &text) {
	const auto fd = ::open(path, O_WRONLY | O_CLOEXEC);
	if (fd < 0) {
		return false;
	}
	const auto ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
	::close(fd);
	return ok;
}

// Moves the process into a network of its own with the loopback interface up, and makes the name
// service ask 127.0.0.1. Must run before any thread starts. Why it could not, or an empty text.
QString enterOwnNetwork() {
	const auto uid = ::getuid();
	const auto gid = ::getgid();
	if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0) {
		return QStringLiteral("no network namespace allowed here: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
	}
	if (!writeText("/proc/self/setgroups", "deny") || !writeText("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1")
		|| !writeText("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1")) {
		return QStringLiteral("could not map the user into the namespace");
	}
	::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
	char config[] = "/tmp/pexi-resolv-XXXXXX";
	const auto fd = ::mkstemp(config);
	if (fd < 0) {
		return QStringLiteral("no temporary file");
	}
	const QByteArray text = "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n";
	const auto written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
	::close(fd);
	const auto mounted = written && ::mount(config, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
	::unlink(config);
	if (!mounted) {
		return QStringLiteral("could not put a name service configuration in place: %1")
			.arg(QString::fromLocal8Bit(std::strerror(errno)));
	}
	const auto sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	ifreq request = {};
	std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
	auto up = sock >= 0 && ::ioctl(sock, SIOCGIFFLAGS, &request) == 0;
	request.ifr_flags |= IFF_UP;
	up = up && ::ioctl(sock, SIOCSIFFLAGS, &request) == 0;
	if (sock >= 0) {
		::close(sock);
	}
	return up ? QString() : QStringLiteral("could not bring the loopback interface up");
}

// A name server on 127.0.0.1:53 that knows one host (127.0.0.1, no IPv6 address) and no other.
class NameServer : public QObject {
public:
	bool start() {
		_socket.reset(new QUdpSocket());
		connect(_socket.get(), &QUdpSocket::readyRead, this, [this] { answer(); });
		return _socket->bind(QHostAddress::LocalHost, 53);
	}
	void stop() {
		_socket.reset();
	}

private:
	void answer() {
		while (_socket && _socket->hasPendingDatagrams()) {
			QHostAddress from;
			quint16 port = 0;
			QByteArray query(int(_socket->pendingDatagramSize()), 0);
			_socket->readDatagram(query.data(), query.size(), &from, &port);
			if (query.size() < 17) {
				continue;
			}
			// The question: labels from byte 12 on, then type and class.
			QByteArrayList labels;
			auto at = 12;
			while (at < query.size() && query.at(at) != 0) {
				const auto length = int(uchar(query[at]));
				labels.append(query.mid(at + 1, length).toLower());
				at += length + 1;
			}
			if (at + 5 > query.size()) {
				continue;
			}
			const auto type = (uchar(query[at + 1]) << 8) | uchar(query[at + 2]);
			const auto question = query.mid(12, at + 5 - 12);
			const auto known = labels.join('.') == kHost;
			const auto withAddress = known && type == 1;
			QByteArray reply = query.left(2);
			reply += char(0x81);
			reply += char(known ? 0x80 : 0x83); // NXDOMAIN for names it does not know
			reply += QByteArray::fromHex("0001") + (withAddress ? QByteArray::fromHex("0001") : QByteArray::fromHex("0000"))
				+ QByteArray::fromHex("00000000") + question;
			if (withAddress) {
				reply += QByteArray::fromHex("c00c000100010000000000047f000001");
			}
			_socket->writeDatagram(reply, from, port);
		}
	}

	std::unique_ptr<QUdpSocket> _socket;
};

} // namespace

class NetworkMonitoringTest : public QObject {
	Q_OBJECT

private slots:
	void retryDelays() {
		const QList<QPair<int, int>> cases = { { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 4 }, { 5, 10 }, { 9, 18 }, { 10, 60 },
			{ 11, 60 }, { 1000, 60 } };
		for (const auto &[failures, seconds] : cases) {
			QCOMPARE(NetworkMonitoring::retryDelay(failures), seconds);
		}
	}

	// Failed look-ups are tried again after 1, 2, 3, 4 and 10 seconds (here 40 ms each); a retry of
	// a check without a host name looks up the default host; a success starts the count again.
	void failuresAreRetriedWithGrowingDelays() {
		auto values = Xmpp::deployment();
		const auto saved = values;
		values.reachabilityHost.clear();
		Xmpp::setDeployment(values);

		NetworkMonitoring monitor;
		monitor.setSecondLength(40);
		QElapsedTimer clock;
		QList<qint64> times;
		QList<bool> results;
		connect(&monitor, &NetworkMonitoring::internetStateChange, this, [&](bool available) {
			times.append(clock.elapsed());
			results.append(available);
		});
		QVERIFY(!monitor.isInternetAvailable());
		clock.start();
		monitor.lookupHost(QString());
		QTRY_COMPARE_WITH_TIMEOUT(times.size(), 6, 5000);
		const int expected[] = { 1, 2, 3, 4, 10 };
		for (auto i = 0; i < 5; ++i) {
			const auto gap = times[i + 1] - times[i];
			QVERIFY2(gap >= expected[i] * 40 * 9 / 10, qPrintable(QString::number(gap)));
		}
		QCOMPARE(monitor.failures(), 6);
		QVERIFY(!results.contains(true));

		// Two checks at once give one answer, for the second; it resets the count.
		const auto before = results.size();
		monitor.lookupHost(QString());
		monitor.lookupHost(QStringLiteral("localhost"));
		QTRY_VERIFY_WITH_TIMEOUT(monitor.isInternetAvailable(), 5000);
		QTest::qWait(50);
		QCOMPARE(results.mid(before), QList<bool>{ true });
		QCOMPARE(monitor.failures(), 0);

		// The retry still pending fails again and waits one second only.
		monitor.setSecondLength(1000);
		QTRY_COMPARE_WITH_TIMEOUT(monitor.failures(), 1, 5000);
		QVERIFY(!monitor.isInternetAvailable());
		const auto failedAt = clock.elapsed();
		QTRY_COMPARE_WITH_TIMEOUT(monitor.failures(), 2, 5000);
		QVERIFY(clock.elapsed() - failedAt >= 900);
		Xmpp::setDeployment(saved);
	}

	// Reachability follows the name server: down (each failure tried again), then up, after which
	// nothing is looked up any more. (The other way round is hidden for a minute by the look-up
	// cache of the network library, which keeps successful answers only.)
	void followsTheNameServer() {
		if (!gNoOwnNetwork.isEmpty()) {
			QSKIP(qPrintable(gNoOwnNetwork));
		}
		NameServer server;
		NetworkMonitoring monitor;
		monitor.setSecondLength(100);
		QSignalSpy changes(&monitor, &NetworkMonitoring::internetStateChange);
		monitor.lookupHost(QString::fromLatin1(kHost));
		QTRY_VERIFY_WITH_TIMEOUT(monitor.failures() >= 3, 10000);
		QVERIFY(!monitor.isInternetAvailable());
		for (const auto &change : changes) {
			QCOMPARE(change.at(0).toBool(), false);
		}

		QVERIFY(server.start());
		QTRY_VERIFY_WITH_TIMEOUT(monitor.isInternetAvailable(), 10000);
		QCOMPARE(monitor.failures(), 0);
		QCOMPARE(changes.last().at(0).toBool(), true);
		const auto settled = changes.size();
		QTest::qWait(1000);
		QCOMPARE(changes.size(), settled);

		// A name the server does not know is not the internet.
		monitor.lookupHost(QStringLiteral("other.pexi.test"));
		QTRY_VERIFY_WITH_TIMEOUT(!monitor.isInternetAvailable(), 10000);
		QCOMPARE(monitor.failures(), 1);
	}
};

int main(int argc, char *argv[]) {
	gNoOwnNetwork = enterOwnNetwork();
	QCoreApplication app(argc, argv);
	NetworkMonitoringTest test;
	return QTest::qExec(&test, argc, argv);
}

#include "tst_networkmonitoring.moc"
