// The front of the SIP transport (voip/sipfront.h), without the stack: the framing that bounds a
// message before any of it goes on, the kernel filter that admits by source address and port, and
// the takeover of a listening socket, with a plain socket standing in for the stack's (accepted
// from on the same descriptor, as the stack polls it). The faults it guards against: a request of
// megabytes parsed by the stack for seconds, and a connection from another host made between the
// stack's listen() and the filter, which the stack then read.

#include "voip/sipfront.h"

#include "testsupport.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Voip::SipFraming;

constexpr int kMax = SipFraming::kMaxMessage;

// A message with the given start line and body; length is its Content-Length line ("-": none).
QByteArray message(const QByteArray &startLine, const QByteArray &body, const QByteArray &length = QByteArray(),
		const QByteArray &callId = "a84b4c76e66710") {
	QByteArray head = startLine + "\r\n"
		"Via: SIP/2.0/TCP 10.0.0.7:5060;branch=z9hG4bK776asdhds\r\n"
		"Via: SIP/2.0/TCP 10.0.0.8:5060;branch=z9hG4bKnashds8\r\n"
		"From: <sip:mcu@10.0.0.7>;tag=1928301774\r\n"
		"To: <sip:1001@10.0.0.2>\r\n"
		"Call-ID: " + callId + "\r\n"
		"CSeq: 314159 INVITE\r\n";
	if (length.isNull()) {
		head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
	} else if (length != "-") {
		head += length + "\r\n";
	}
	return head + "\r\n" + body;
}

QByteArray invite(const QByteArray &body, const QByteArray &length = QByteArray()) {
	return message("INVITE sip:1001@10.0.0.2:5070;transport=tcp SIP/2.0", body, length);
}

// A body that brings the invite to size bytes in all.
QByteArray inviteOf(int size) {
	const auto head = invite(QByteArray()).size() - 1; // "0" becomes more digits below
	auto body = QByteArray(size - head - QByteArray::number(size - head).size(), 'v');
	return invite(body);
}

struct Fed {
	QByteArray forwarded;
	bool refused = false;
	QByteArray answer;
};

Fed feed(const QByteArray &stream, int piece) {
	SipFraming framing;
	Fed result;
	for (auto i = 0; i < stream.size() && !framing.refused(); i += piece) {
		result.forwarded += framing.feed(stream.mid(i, piece));
	}
	result.refused = framing.refused();
	result.answer = framing.answer();
	return result;
}

// A listening socket on address, as the stack makes its own.
int listeningOn(const char *address) {
	const auto fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
	sockaddr_in a{};
	a.sin_family = AF_INET;
	::inet_pton(AF_INET, address, &a.sin_addr);
	if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(fd, 8) != 0) {
		return -1;
	}
	return fd;
}

quint16 portOf(int fd) {
	sockaddr_in a{};
	socklen_t length = sizeof(a);
	::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
	return ntohs(a.sin_port);
}

// A client bound to from (port 0: any), connecting without waiting.
int connecting(const char *from, quint16 fromPort, quint16 port, const char *to = "127.0.0.1") {
	const auto fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
	sockaddr_in a{};
	a.sin_family = AF_INET;
	a.sin_port = htons(fromPort);
	::inet_pton(AF_INET, from, &a.sin_addr);
	if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
		return -1;
	}
	a.sin_port = htons(port);
	::inet_pton(AF_INET, to, &a.sin_addr);
	::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
	return fd;
}

bool connectedWithin(int fd, int ms) {
	pollfd p{ fd, POLLOUT, 0 };
	if (::poll(&p, 1, ms) != 1) {
		return false;
	}
	auto error = 0;
	socklen_t size = sizeof(error);
	return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

bool readable(int fd) {
	pollfd p{ fd, POLLIN, 0 };
	return ::poll(&p, 1, 0) == 1;
}

// Everything the descriptor gives until it ends (true) or the time is up (false), the event
// loop turning meanwhile.
bool readToEnd(int fd, QByteArray *into, int ms) {
	return QTest::qWaitFor([&] {
		char buffer[4096];
		while (readable(fd)) {
			const auto got = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
			if (got <= 0) {
				return got == 0 || (errno != EAGAIN && errno != EINTR);
			}
			into->append(buffer, int(got));
		}
		return false;
	}, ms);
}

bool sendAll(int fd, const QByteArray &bytes) {
	auto sent = 0;
	QElapsedTimer timer;
	timer.start();
	while (sent < bytes.size() && timer.elapsed() < 10000) {
		const auto n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_DONTWAIT | MSG_NOSIGNAL);
		if (n > 0) {
			sent += int(n);
		} else if (errno == EAGAIN) {
			QTest::qWait(1);
		} else {
			return false;
		}
	}
	return sent == bytes.size();
}

} // namespace

class SipFrontTest : public QObject {
	Q_OBJECT

private slots:
	// stream: what the far side sends; forwarded: what the stack is to get of it; answer: the
	// start of what the far side gets back ("": nothing); refused: whether the connection ends.
	void framing_data() {
		QTest::addColumn<QByteArray>("stream");
		QTest::addColumn<QByteArray>("forwarded");
		QTest::addColumn<bool>("refused");
		QTest::addColumn<QByteArray>("answer");
		const auto small = invite("v=0\r\n");
		const auto bye = message("BYE sip:1001@10.0.0.2 SIP/2.0", QByteArray());
		const auto atBound = inviteOf(kMax);
		const auto pastBound = inviteOf(kMax + 1);
		QTest::newRow("a request within the bound") << small << small << false << QByteArray();
		QTest::newRow("keep-alives around two messages") << QByteArray("\r\n\r\n" + small + "\r\n" + bye)
			<< QByteArray("\r\n\r\n" + small + "\r\n" + bye)
			<< false << QByteArray();
		QTest::newRow("a request at the bound") << atBound << atBound << false << QByteArray();
		QTest::newRow("one byte past the bound") << pastBound << QByteArray() << true << QByteArray("SIP/2.0 513 ");
		QTest::newRow("past the bound after a message within it") << QByteArray(small + pastBound + bye) << small << true
			<< QByteArray("SIP/2.0 513 ");
		QTest::newRow("a length of gigabytes") << invite("v=0", "Content-Length: 4000000000") << QByteArray() << true
			<< QByteArray("SIP/2.0 513 ");
		QTest::newRow("a head without end") << QByteArray("INVITE sip:1001@10.0.0.2 SIP/2.0\r\n" + QByteArray(kMax + 100, 'x'))
			<< QByteArray() << true << QByteArray();
		QTest::newRow("a head of header lines past the bound") << invite("", "Content-Length: 0\r\n" + QByteArray("X-A: b\r\n").repeated(kMax / 8))
			<< QByteArray() << true << QByteArray();
		QTest::newRow("the compact length") << invite("v=0\r\n", "l : 5") << invite("v=0\r\n", "l : 5") << false << QByteArray();
		QTest::newRow("a folded length") << invite("v=0\r\n", "Content-Length:\r\n 5") << invite("v=0\r\n", "Content-Length:\r\n 5")
			<< false << QByteArray();
		QTest::newRow("no length") << invite("", "-") << QByteArray() << true << QByteArray();
		QTest::newRow("two lengths") << invite("v=0\r\n", "Content-Length: 5\r\nl: 0") << QByteArray() << true << QByteArray();
		QTest::newRow("a length that is no number") << invite("v=0\r\n", "Content-Length: 5x") << QByteArray() << true
			<< QByteArray();
		QTest::newRow("a negative length") << invite("v=0\r\n", "Content-Length: -5") << QByteArray() << true << QByteArray();
		QTest::newRow("a line ended by LF alone") << QByteArray("INVITE sip:1001@10.0.0.2 SIP/2.0\nContent-Length: 0\r\n\r\n")
			<< QByteArray() << true << QByteArray();
		QTest::newRow("a response past the bound") << message("SIP/2.0 200 OK", QByteArray(kMax, 'v')) << QByteArray() << true
			<< QByteArray();
		QTest::newRow("an ACK past the bound") << message("ACK sip:1001@10.0.0.2 SIP/2.0", QByteArray(kMax, 'v')) << QByteArray()
			<< true << QByteArray();
	}
	void framing() {
		QFETCH(QByteArray, stream);
		QFETCH(QByteArray, forwarded);
		QFETCH(bool, refused);
		QFETCH(QByteArray, answer);
		// At once, and as the network may cut it: a byte at a time, and in uneven pieces.
		for (const auto piece : { int(stream.size()), 1, 1000 }) {
			const auto fed = feed(stream, std::max(piece, 1));
			QCOMPARE(fed.forwarded.size(), forwarded.size());
			QVERIFY(fed.forwarded == forwarded);
			QCOMPARE(fed.refused, refused);
			QVERIFY2(answer.isEmpty() ? fed.answer.isEmpty() : fed.answer.startsWith(answer), fed.answer.left(40).constData());
		}
	}

	// The answer to a request past the bound names the request's transaction: every Via in
	// order, From, To with a tag of its own (a tag the request had stays), Call-ID and CSeq.
	void tooLargeAnswerNamesTheRequest() {
		const auto answer = Voip::tooLargeAnswer(invite(QByteArray()));
		const auto lines = answer.split('\n');
		QVERIFY2(answer.endsWith("Content-Length: 0\r\n\r\n"), answer.constData());
		QCOMPARE(lines[0], QByteArray("SIP/2.0 513 Message Too Large\r"));
		QCOMPARE(lines[1], QByteArray("Via: SIP/2.0/TCP 10.0.0.7:5060;branch=z9hG4bK776asdhds\r"));
		QCOMPARE(lines[2], QByteArray("Via: SIP/2.0/TCP 10.0.0.8:5060;branch=z9hG4bKnashds8\r"));
		QCOMPARE(lines[3], QByteArray("From: <sip:mcu@10.0.0.7>;tag=1928301774\r"));
		QVERIFY2(lines[4].startsWith("To: <sip:1001@10.0.0.2>;tag=") && lines[4].size() > 30, lines[4].constData());
		QCOMPARE(lines[5], QByteArray("Call-ID: a84b4c76e66710\r"));
		QCOMPARE(lines[6], QByteArray("CSeq: 314159 INVITE\r"));
		auto tagged = invite(QByteArray());
		tagged.replace("To: <sip:1001@10.0.0.2>", "t: <sip:1001@10.0.0.2>;tag=kept");
		QVERIFY(Voip::tooLargeAnswer(tagged).contains("\r\nTo: <sip:1001@10.0.0.2>;tag=kept\r\n"));
		// A head that does not name its transaction gets no answer.
		QVERIFY(Voip::tooLargeAnswer("INVITE sip:1001@10.0.0.2 SIP/2.0\r\nContent-Length: 9\r\n\r\n").isEmpty());
	}

	// Each request that goes on is told with its method and Call-ID; responses are not.
	void requestsAreTold() {
		SipFraming framing;
		QList<QByteArray> told;
		framing.onRequest = [&](const QByteArray &method, const QByteArray &callId) { told << method + ' ' + callId; };
		framing.feed(message("INVITE sip:a@b SIP/2.0", "v=0", QByteArray(), "first") + message("SIP/2.0 200 OK", "")
			+ message("BYE sip:a@b SIP/2.0", "", QByteArray(), "second"));
		QCOMPARE(told, (QList<QByteArray>{ "INVITE first", "BYE second" }));
	}

	// The kernel's filter with ports: only the source address and port admitted connect; another
	// port of that address, or that port of another address, does not.
	void filterAdmitsBySourceAndPort() {
		const auto listener = listeningOn("127.0.0.1");
		QVERIFY(listener >= 0);
		const auto admitted = connecting("127.0.0.1", 0, 0);
		const auto port = portOf(admitted);
		::close(admitted);
		QVERIFY(Voip::admitOnly(listener, { QHostAddress("127.0.0.1") }, { quint16(port + 1), port }));
		const auto other = connecting("127.0.0.1", 0, portOf(listener));
		const auto otherAddress = connecting("127.0.0.2", port, portOf(listener));
		const auto good = connecting("127.0.0.1", port, portOf(listener));
		QVERIFY(connectedWithin(good, 5000));
		QVERIFY(!connectedWithin(other, 300));
		QVERIFY(!connectedWithin(otherAddress, 300));
		for (const auto fd : { listener, other, otherAddress, good }) {
			::close(fd);
		}
	}

	// Through the front: what the admitted host sends reaches the stack, which accepts on its
	// own descriptor as before, and the stack's answer comes back; the INVITE's source is known
	// by its Call-ID. A message past the bound is answered 513 and its stream ended, and the
	// stack reads nothing of it.
	void frontRelaysAndBounds() {
		const auto stack = listeningOn("127.0.0.1");
		QVERIFY(stack >= 0);
		const auto port = portOf(stack);
		Voip::SipFront front;
		QString why;
		QVERIFY2(front.take(stack, QHostAddress("127.0.0.1"), { QHostAddress("127.0.0.2") }, &why), qPrintable(why));
		const auto mcu = connecting("127.0.0.2", 0, port);
		QVERIFY(connectedWithin(mcu, 5000));
		const auto first = invite("v=0\r\n");
		QVERIFY(sendAll(mcu, first));
		int accepted = -1;
		QVERIFY(QTest::qWaitFor([&] { return (accepted = ::accept(stack, nullptr, nullptr)) >= 0; }, 5000));
		QByteArray got;
		QVERIFY(QTest::qWaitFor([&] {
			char buffer[4096];
			const auto n = ::recv(accepted, buffer, sizeof(buffer), MSG_DONTWAIT);
			if (n > 0) {
				got.append(buffer, int(n));
			}
			return got.size() >= first.size();
		}, 5000));
		QVERIFY(got == first);
		QCOMPARE(front.sourceOf("a84b4c76e66710"), QHostAddress("127.0.0.2"));
		QVERIFY(front.sourceOf("another").isNull());
		QVERIFY(sendAll(accepted, "SIP/2.0 180 Ringing\r\nContent-Length: 0\r\n\r\n"));
		QVERIFY(QTest::qWaitFor([&] { return readable(mcu); }, 5000));
		char buffer[64];
		QVERIFY(::recv(mcu, buffer, sizeof(buffer), 0) > 0);
		QVERIFY(QByteArray(buffer, 19) == "SIP/2.0 180 Ringing");

		QElapsedTimer timer;
		timer.start();
		QVERIFY(sendAll(mcu, inviteOf(20 * kMax)));
		QByteArray answer;
		QVERIFY2(readToEnd(mcu, &answer, 10000), answer.constData());
		QVERIFY2(answer.startsWith("SIP/2.0 513 Message Too Large\r\n"), answer.constData());
		QVERIFY2(timer.elapsed() < TestSupport::scaledMs(5000), qPrintable(QString::number(timer.elapsed())));
		QByteArray rest;
		QVERIFY(readToEnd(accepted, &rest, 5000));
		QVERIFY(rest.isEmpty());
		for (const auto fd : { mcu, accepted }) {
			::close(fd);
		}
	}

	// Who reaches the stack: a host the front does not admit, connected between the stack's
	// listen() and the takeover, is closed unread and never accepted by the stack; after the
	// takeover it cannot connect at all; nor can anyone reach the stack's new socket but the front.
	void onlyTheAdmittedReachTheStack() {
		const auto stack = listeningOn("127.0.0.1");
		QVERIFY(stack >= 0);
		const auto port = portOf(stack);
		const auto early = connecting("127.0.0.3", 0, port);
		QVERIFY(connectedWithin(early, 5000));
		QVERIFY(sendAll(early, invite("v=0\r\n")));
		const auto earlyMcu = connecting("127.0.0.2", 0, port);
		QVERIFY(connectedWithin(earlyMcu, 5000));
		Voip::SipFront front;
		QString why;
		QVERIFY2(front.take(stack, QHostAddress("127.0.0.1"), { QHostAddress("127.0.0.2") }, &why), qPrintable(why));
		const auto inside = portOf(stack);
		QVERIFY(inside != port);

		QByteArray answer;
		QVERIFY(readToEnd(early, &answer, 5000));
		QVERIFY(answer.isEmpty());
		// The MCU's own early connection goes through.
		QVERIFY(sendAll(earlyMcu, invite("v=0\r\n")));
		int accepted = -1;
		QVERIFY(QTest::qWaitFor([&] { return (accepted = ::accept(stack, nullptr, nullptr)) >= 0; }, 5000));
		sockaddr_in peer{};
		socklen_t length = sizeof(peer);
		QVERIFY(::getpeername(accepted, reinterpret_cast<sockaddr*>(&peer), &length) == 0);
		QCOMPARE(ntohl(peer.sin_addr.s_addr), QHostAddress("127.0.0.1").toIPv4Address());

		const auto late = connecting("127.0.0.3", 0, port);
		const auto direct = connecting("127.0.0.1", 0, inside);
		QVERIFY(!connectedWithin(late, 300));
		QVERIFY(!connectedWithin(direct, 300));
		QTest::qWait(100);
		QVERIFY(::accept(stack, nullptr, nullptr) < 0);
		for (const auto fd : { early, earlyMcu, accepted, late, direct }) {
			::close(fd);
		}
	}
};

QTEST_GUILESS_MAIN(SipFrontTest)
#include "tst_sipfront.moc"
