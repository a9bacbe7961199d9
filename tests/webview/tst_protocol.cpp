// The link protocol both programs share: frames written and cut from a byte stream, payloads,
// the socket name and the request keys.
#include "pwprotoc.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/un.h>

using namespace pexi_web_protoc;

class ProtocolTest : public QObject {
	Q_OBJECT

private slots:
	void framesAreWrittenAsTheLinkReadsThem() {
		QCOMPARE(frame(pexi_web_protoc_2_event::prefix, pexi_web_protoc_2_event::_10_active, QByteArray()),
			QByteArray("event:active:;"));
		QCOMPARE(frame(pexi_web_protoc_1_config::prefix, pexi_web_protoc_1_config::_01_title, QByteArray("Hello")),
			QByteArray("config:title:SGVsbG8=;"));
		// Non-ASCII text travels as the base64 of its UTF-8 bytes, so the frame stays ASCII.
		const auto bytes = frame(pexi_web_protoc_1_config::prefix, pexi_web_protoc_1_config::_01_title,
			QStringLiteral("频道文章").toUtf8());
		for (const auto ch : bytes) {
			QVERIFY(uchar(ch) < 128);
		}
		QCOMPARE(QString::fromUtf8(decodePayload(splitFrame(QString::fromLatin1(bytes.chopped(1))).payload)),
			QStringLiteral("频道文章"));
	}

	void readerCutsTheStream_data() {
		QTest::addColumn<QList<QByteArray>>("reads");
		QTest::addColumn<QList<QStringList>>("handed");
		QTest::addColumn<int>("pending");

		QTest::newRow("one frame") << QList<QByteArray>{ "event:active:;" }
			<< QList<QStringList>{ { "event:active:" } } << 0;
		QTest::newRow("split over two reads") << QList<QByteArray>{ "config:title:SGVs", "bG8=;" }
			<< QList<QStringList>{ {}, { "config:title:SGVsbG8=" } } << 0;
		QTest::newRow("whole frame then half a frame")
			<< QList<QByteArray>{ "event:active:;event:showUrl:aHR0", "cDovL2E=;" }
			<< QList<QStringList>{ { "event:active:" }, { "event:showUrl:aHR0cDovL2E=" } } << 0;
		QTest::newRow("no terminator keeps everything") << QList<QByteArray>{ "feedback:refresh:" }
			<< QList<QStringList>{ {} } << 17;
		QTest::newRow("two terminators in a row") << QList<QByteArray>{ "a:b:;;c:d:;" }
			<< QList<QStringList>{ { "a:b:", "", "c:d:" } } << 0;
		QTest::newRow("a zero byte ends the read") << QList<QByteArray>{ QByteArray("a:b:;c:d", 8) + QByteArray(1, '\0') + "e:f:;" }
			<< QList<QStringList>{ { "a:b:" } } << 3;
	}

	void readerCutsTheStream() {
		QFETCH(QList<QByteArray>, reads);
		QFETCH(QList<QStringList>, handed);
		QFETCH(int, pending);
		FrameReader reader;
		for (int i = 0; i < reads.size(); ++i) {
			QCOMPARE(reader.append(reads.at(i)), handed.at(i));
		}
		QCOMPARE(reader.pendingBytes(), pending);
	}

	// A long frame in small reads costs its length once, not once per read: 2 MiB in 64-byte
	// reads took seconds when every read searched the whole unfinished frame again.
	void longFrameInSmallReads() {
		const auto payload = QByteArray(2 * 1024 * 1024, 'A');
		const auto bytes = "config:titleLogoData:" + payload + ";event:active:;";
		FrameReader reader;
		QStringList handed;
		QElapsedTimer timer;
		timer.start();
		for (auto at = 0; at < bytes.size(); at += 64) {
			handed += reader.append(bytes.mid(at, 64));
		}
		const auto elapsed = timer.elapsed();
		QCOMPARE(handed.size(), 2);
		QCOMPARE(handed.at(0).size(), payload.size() + 21);
		QCOMPARE(handed.at(1), QStringLiteral("event:active:"));
		QCOMPARE(reader.pendingBytes(), 0);
		QVERIFY2(elapsed < 1500, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
	}

	void fieldsAndPayloads() {
		const auto two = splitFrame(QStringLiteral("event:active"));
		QCOMPARE(two.count, 2);
		QCOMPARE(two.command, QStringLiteral("active"));
		QVERIFY(two.payload.isEmpty());
		const auto more = splitFrame(QStringLiteral("config:title:SGVsbG8=:extra"));
		QCOMPARE(more.count, 4);
		QCOMPARE(more.payload, QStringLiteral("SGVsbG8="));
		QCOMPARE(splitFrame(QStringLiteral("nocolon")).count, 1);

		// Characters outside the alphabet are stepped over, never an error.
		QCOMPARE(decodePayload(QStringLiteral("SG*VsbG!8=")), QByteArray("Hello"));
		QVERIFY(jsonObject("[1,2]").isEmpty());
		QVERIFY(jsonObject("{not json").isEmpty());
		QJsonObject object;
		object.insert(QStringLiteral("key"), QStringLiteral("k"));
		object.insert(QStringLiteral("data"), QJsonArray());
		QCOMPARE(compactJson(object), QByteArray(R"({"data":[],"key":"k"})"));
	}

	// Below the user's runtime folder the name still fits a socket address (107 bytes and a NUL).
	void socketNameOfAFolder() {
		const auto name = socketName(QStringLiteral("/run/user/1000/"), QStringLiteral("/opt/pexichat/PexiWebBroswer"));
		QVERIFY(QRegularExpression(QStringLiteral(
			"^/run/user/1000/[0-9a-f]{32}-ChannelWebBroswerProcess$")).match(name).hasMatch());
		QVERIFY(QFile::encodeName(name).size() < int(sizeof(sockaddr_un::sun_path)));
		QCOMPARE(name.mid(15, 32), QString::fromLatin1(
			QCryptographicHash::hash("/opt/pexichat/PexiWebBroswer", QCryptographicHash::Md5).toHex()));
		// Everything after a NUL character is not part of the path.
		QCOMPARE(socketName(QStringLiteral("/run/user/1000/"), QStringLiteral("/opt/pexichat/PexiWebBroswer") + QChar(0) + "x"), name);
		QVERIFY(socketName(QStringLiteral("/run/user/1000/"), QStringLiteral("/opt/other/PexiWebBroswer")) != name);
	}

	// Both programs put the server into the user's runtime folder (which folders count is the
	// single-instance test's); without one, into the temporary folder.
	void serverPrefixIsTheRuntimeFolder() {
		QTemporaryDir dir;
		QVERIFY(dir.isValid());
		QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
		const auto saved = qgetenv("XDG_RUNTIME_DIR");
		const auto wasSet = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
		qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
		const auto inRuntime = serverPrefix();
		qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.filePath("missing")));
		const auto without = serverPrefix();
		if (wasSet) {
			qputenv("XDG_RUNTIME_DIR", saved);
		} else {
			qunsetenv("XDG_RUNTIME_DIR");
		}
		QCOMPARE(inRuntime, dir.path() + '/');
		QCOMPARE(without, QStringLiteral("/tmp/"));
	}

	void requestKeysAreFreshHex() {
		const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
		QSet<QString> seen;
		for (int i = 0; i < 100; ++i) {
			const auto key = requestKey();
			QVERIFY2(hex.match(key).hasMatch(), qPrintable(key));
			seen.insert(key);
		}
		QCOMPARE(seen.size(), 100);
	}
};

QTEST_GUILESS_MAIN(ProtocolTest)
#include "tst_protocol.moc"
