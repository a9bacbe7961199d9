// The room link's line framing: lines cut into reads of any size, lines past the bound, and the
// engine dropping a room server that sends an endless line.

#include "tee3OEM/avd/avd_lines.h"
#include "tee3OEM/avd/avd_sdk.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace tee3::avd;

Q_DECLARE_METATYPE(QList<QByteArray>)

namespace {

// The same bytes in reads of the given size.
QList<QByteArray> cut(const QByteArray &bytes, int size) {
	QList<QByteArray> result;
	for (auto i = 0; i < bytes.size(); i += size) {
		result << bytes.mid(i, size);
	}
	return result;
}

std::atomic<int> scheduled{0};
std::atomic<uint32_t> scheduledRequest{0};

// A room server on loopback that admits the engine, answers once in bytes sent one at a time, then
// sends an unfinished line of the given length and reports whether the engine hung up.
class FakeRoomServer {
public:
	bool listen() {
		_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
		sockaddr_in address{};
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		socklen_t length = sizeof(address);
		if (_listener < 0 || ::bind(_listener, reinterpret_cast<sockaddr *>(&address), length)
			|| ::listen(_listener, 1) || ::getsockname(_listener, reinterpret_cast<sockaddr *>(&address), &length)) {
			return false;
		}
		port = ntohs(address.sin_port);
		return true;
	}
	~FakeRoomServer() {
		if (_peer >= 0) {
			::close(_peer);
		}
		if (_listener >= 0) {
			::close(_listener);
		}
	}

	bool admit() {
		pollfd waiting{_listener, POLLIN, 0};
		if (::poll(&waiting, 1, 5000) != 1 || (_peer = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC)) < 0) {
			return false;
		}
		const auto on = 1;
		setsockopt(_peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
		// The engine takes any challenge; the answer is not checked here.
		return write("{\"op\":\"challenge\",\"nonce\":\"n\"}\n") && !readLine().isEmpty() && write("{\"op\":\"ready\"}\n");
	}
	bool write(const QByteArray &bytes) {
		return ::send(_peer, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
	}
	QByteArray readLine() {
		QByteArray line;
		char c = 0;
		pollfd waiting{_peer, POLLIN, 0};
		while (::poll(&waiting, 1, 5000) == 1 && ::recv(_peer, &c, 1, 0) == 1 && c != '\n') {
			line.append(c);
		}
		return line;
	}
	// Sends up to size bytes of one line without its end; true when the engine closed the link
	// within the time given (its end reads as EOF, or the send fails).
	bool sendEndlessLineUntilClosed(qint64 size, int waitMs) {
		const QByteArray block(64 * 1024, 'x');
		const auto opening = QByteArray("{\"op\":\"scheduled\",\"room\":\"");
		if (!write(opening)) {
			return true;
		}
		for (qint64 sent = opening.size(); sent < size; sent += block.size()) {
			pollfd waiting{_peer, POLLOUT, 0};
			if (::poll(&waiting, 1, waitMs) != 1 || ::send(_peer, block.constData(), size_t(block.size()), MSG_NOSIGNAL) <= 0) {
				return true;
			}
		}
		pollfd waiting{_peer, POLLIN, 0};
		char c = 0;
		while (::poll(&waiting, 1, waitMs) == 1) {
			const auto got = ::recv(_peer, &c, 1, 0);
			if (got <= 0) {
				return true;
			}
		}
		return false;
	}

	quint16 port = 0;

private:
	int _listener = -1;
	int _peer = -1;
};

} // namespace

class AvdLinesTest : public QObject {
	Q_OBJECT

private slots:
	void linesAcrossReads_data() {
		QTest::addColumn<QList<QByteArray>>("reads");
		QTest::addColumn<QList<QByteArray>>("lines");
		QTest::addColumn<int>("pending");
		const auto three = QByteArray("{\"op\":\"a\"}\n\n{\"op\":\"bb\"}\n{\"op\":\"ccc\"}\n");
		const QList<QByteArray> threeLines{"{\"op\":\"a\"}", "", "{\"op\":\"bb\"}", "{\"op\":\"ccc\"}"};
		QTest::newRow("one read") << cut(three, three.size()) << threeLines << 0;
		QTest::newRow("a byte per read") << cut(three, 1) << threeLines << 0;
		QTest::newRow("reads of 7 bytes") << cut(three, 7) << threeLines << 0;
		QTest::newRow("ends cut apart") << QList<QByteArray>{"{\"op\":\"a\"}", "\n", "\n{\"op\"", ":\"bb\"}\n{"}
										<< QList<QByteArray>{"{\"op\":\"a\"}", "", "{\"op\":\"bb\"}"} << 1;
		const auto big = QByteArray(3 * 1024 * 1024, 'y');
		QTest::newRow("3 MiB line in 4 KiB reads") << cut(big + "\nz", 4096) << QList<QByteArray>{big} << 1;
	}
	void linesAcrossReads() {
		QFETCH(QList<QByteArray>, reads);
		QFETCH(QList<QByteArray>, lines);
		QFETCH(int, pending);
		avdlines::LineReader reader;
		QList<QByteArray> found;
		for (const auto &read : reads) {
			QVERIFY(reader.feed(read.constData(), read.size(), [&](const QByteArray &line) { found << line; }));
		}
		QCOMPARE(found.size(), lines.size());
		QCOMPARE(found, lines);
		QCOMPARE(reader.pending(), pending);
	}

	void lineOverBound_data() {
		QTest::addColumn<QList<QByteArray>>("reads");
		QTest::addColumn<bool>("refused");
		QTest::addColumn<int>("found");
		const QByteArray bound(16, 'b');
		QTest::newRow("at the bound") << QList<QByteArray>{bound + "\n"} << false << 1;
		QTest::newRow("at the bound, cut") << cut(bound + "\n" + bound + "\n", 5) << false << 2;
		QTest::newRow("finished, one over") << QList<QByteArray>{"a\n" + bound + "b\n"} << true << 1;
		QTest::newRow("unfinished, one over") << QList<QByteArray>{"a\n" + bound + "b"} << true << 1;
		QTest::newRow("unfinished, over across reads") << cut(bound + "bbbb", 3) << true << 0;
		QTest::newRow("nothing read after") << QList<QByteArray>{bound + "b", "\nok\n"} << true << 0;
	}
	void lineOverBound() {
		QFETCH(QList<QByteArray>, reads);
		QFETCH(bool, refused);
		QFETCH(int, found);
		avdlines::LineReader reader(16);
		auto lines = 0;
		auto accepted = true;
		for (const auto &read : reads) {
			accepted = reader.feed(read.constData(), read.size(), [&](const QByteArray &) { ++lines; }) && accepted;
		}
		QCOMPARE(!accepted, refused);
		QCOMPARE(lines, found);
	}

	// The engine reads a normal answer sent a byte at a time, and hangs up on an endless line
	// instead of keeping it.
	void engineDropsEndlessLine() {
		QTemporaryDir dir;
		QVERIFY(dir.isValid());
		const auto logPath = dir.filePath(QStringLiteral("avd.log"));
		avd_engine_setLogParams("info", logPath.toUtf8().constData());
		FakeRoomServer server;
		QVERIFY(server.listen());
		std::atomic<bool> admitted{false};
		std::thread serverThread([&] { admitted = server.admit(); });
		EngineCallbacks callbacks{};
		callbacks.onScheduleRoomResult = [](uint32_t requestId, Result, const char *) {
			scheduledRequest = requestId;
			++scheduled;
		};
		const auto address = QByteArray("127.0.0.1:") + QByteArray::number(server.port);
		const auto result = avd_engine_init(&callbacks, address.constData(), "key", "secret");
		serverThread.join();
		QCOMPARE(result, Result(0));
		QVERIFY(admitted);

		for (const auto &byte : cut("{\"op\":\"scheduled\",\"req\":7,\"room\":\"r\",\"result\":0}\n", 1)) {
			QVERIFY(server.write(byte));
		}
		QTRY_COMPARE_WITH_TIMEOUT(scheduled.load(), 1, 5000);
		QCOMPARE(scheduledRequest.load(), 7u);

		QVERIFY(server.sendEndlessLineUntilClosed(avdlines::kMaxLine + 1024 * 1024, 5000));
		avd_engine_uninit();
		avd_engine_setLogParams("info", "");
		QFile log(logPath);
		QVERIFY(log.open(QIODevice::ReadOnly));
		QVERIFY2(log.readAll().contains("room link dropped: the server sent a line longer than"), "no log line");
		QCOMPARE(scheduled.load(), 1);
	}
};

QTEST_GUILESS_MAIN(AvdLinesTest)
#include "tst_avdlines.moc"
