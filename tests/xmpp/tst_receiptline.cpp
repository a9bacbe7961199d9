// The line of receipts waiting their turn: in order across its growth, each slot keeping copies of
// its texts and no reference to the message's (which kept freed messages' pages resident).

#include "xmppreceiptline.h"

#include <QtTest>

using namespace Xmpp;

namespace {

QString idOf(int n, int length) {
	return QStringLiteral("%1-").arg(n).leftJustified(length, QLatin1Char('x'));
}

} // namespace

class ReceiptLineTest : public QObject {
	Q_OBJECT

private slots:
	void keepsCopiesNotReferences_data() {
		QTest::addColumn<int>("length");
		QTest::newRow("short") << 5;
		QTest::newRow("a generated id") << 36;
		QTest::newRow("longer than a slot holds") << 100;
	}
	void keepsCopiesNotReferences() {
		QFETCH(int, length);
		ReceiptLine line;
		// Texts of their own, as a parsed message's are (a literal's text is never detached).
		auto peer = QString::fromLatin1("u1002").repeated(length / 5);
		peer.detach();
		auto id = idOf(1, length);
		auto device = QStringLiteral("desktop.lnx.%1").arg(QString(length, QLatin1Char('d')));
		line.push({ peer, id, device });
		QVERIFY(peer.isDetached());
		QVERIFY(id.isDetached());
		QVERIFY(device.isDetached());
		const auto taken = line.take();
		QCOMPARE(taken.peer, peer);
		QCOMPARE(taken.messageId, id);
		QCOMPARE(taken.sourceDevice, device);
		QVERIFY(!taken.read);
		QVERIFY(line.empty());
	}

	// Taken from the middle while more come: the ring wraps and grows, the order stays.
	void keepsTheOrderAcrossGrowth() {
		ReceiptLine line;
		const auto handler = XmppResultHandlerPtr();
		auto pushed = 0;
		auto taken = 0;
		for (const auto [push, take] : { std::pair{ 64, 30 }, std::pair{ 200, 100 }, std::pair{ 1000, 1134 } }) {
			for (auto i = 0; i != push; ++i, ++pushed) {
				line.push({ QStringLiteral("u%1").arg(pushed % 7), idOf(pushed, 36), QString(), pushed % 2 == 1, handler });
			}
			for (auto i = 0; i != take; ++i, ++taken) {
				const auto receipt = line.take();
				QCOMPARE(receipt.messageId, idOf(taken, 36));
				QCOMPARE(receipt.peer, QStringLiteral("u%1").arg(taken % 7));
				QCOMPARE(receipt.read, taken % 2 == 1);
			}
			QCOMPARE(int(line.size()), pushed - taken);
		}
		QVERIFY(line.empty());
	}
};

QTEST_MAIN(ReceiptLineTest)
#include "tst_receiptline.moc"
