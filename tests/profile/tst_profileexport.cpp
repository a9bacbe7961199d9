// The group page's exports and the QR code request, without a server: the members and history
// files read back with Python's csv module, the history walk over a gap, a cycle and burnt messages,
// writes that fail, and the QR request text, address and fallback (decoded with zbarimg).
#include "profiletestsupport.h"
#include "zoneoverride.h"

#include "chatfixture.h"

#include "boxes/qrcodebox.h"
#include "core/settings.h"
#include "lang/lang.h"
#include "profile/profileexport.h"
#include "profile/profileqrcode.h"
#include "records/xmppserver.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QtTest>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>


namespace {

// The rows of a CSV file as Python's csv module reads them (one JSON array per file).
QJsonArray readCsv(const QString &path) {
	QProcess python;
	// The path goes in as an argument, not into the script text, so its characters need no
	// quoting. newline='' hands the line ends to the csv module unchanged, which keeps a line
	// break inside a quoted field apart from one that ends a row.
	python.start(QStringLiteral("/usr/bin/python3"), { QStringLiteral("-c"),
		QStringLiteral("import csv, json, sys\n"
			"with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
			"    print(json.dumps(list(csv.reader(f))))\n"), path });
	// Python not starting, running over 20 seconds or exiting with an error gives an empty array.
	// No expected table here is empty, so the caller's compare fails and the log holds the reason.
	if (!python.waitForFinished(20000) || python.exitCode() != 0) {
		qWarning() << python.readAllStandardError();
		return {};
	}
	// json.dumps escapes what is outside ASCII by default, so the result does not depend on the
	// encoding of Python's output.
	return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

QJsonArray row(const QStringList &fields) {
	return QJsonArray::fromStringList(fields);
}

// A file that cannot be opened gives the same empty bytes as an empty file. A check that some text
// is absent therefore needs another one on the content, as the history tests have.
QByteArray bytesOf(const QString &path) {
	QFile file(path);
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Stores a message and links it into the group's chain, then caches it again with its links set.
// The links are plain ids: they may name a message stored later, or one never stored, which is how
// the tests build gaps and cycles.
Xmpp::Message *chained(const QString &group, const Recipe &recipe, const QString &prev, const QString &next) {
	const auto message = stored(group, recipe);
	message->setPrev(prev);
	message->setNext(next);
	Xmpp::messageData()->cacheMessage(group, message);
	return message;
}

} // namespace

// The widget layer, the time zone and the language are set once for all tests. Tests that need
// users or stored messages build a ChatFixture of their own, and the two that request a code from
// a server set the shared server record before they ask.
class ProfileExportTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer(GuiTest::Emoji::With));
		// The expected times are written in UTC: a message at 1000 ms must read 1970-01-01
		// 00:00:01:000 whatever the zone of the machine.
		qputenv("TZ", "UTC");
		cSetLang(0);
	}
	void cleanupTestCase() {
		GuiTest::stopWidgetLayer();
	}

	void membersFileReadsBack() {
		ChatFixture fixture;
		QTemporaryDir dir;
		const auto peers = Xmpp::peerData();
		const auto first = peers->user(QStringLiteral("u1"));
		first->setNickname(QStringLiteral("Smith, John"));
		first->setDepartmentGroup(QStringLiteral("Sales"));
		first->setGender(Xmpp::User::Male);
		const auto second = peers->user(QStringLiteral("u2"));
		// Quotes inside a field are doubled in the file and must come back single. This user has
		// no department either, so the first column stays empty.
		second->setNickname(QStringLiteral("Ann \"A\""));
		second->setGender(Xmpp::User::Unknown);
		const auto third = peers->user(QStringLiteral("u3"));
		// A spreadsheet would take a leading "=" for a formula, so the file carries an apostrophe
		// before it, which the expected row keeps. The line break must stay inside the one field
		// and not start a row.
		third->setNickname(QStringLiteral("=two\nlines"));
		third->setGender(Xmpp::User::Female);
		const auto path = dir.filePath(QStringLiteral("members.csv"));
		QString error;
		// "nobody" is not set up as a user: four ids go in and three rows come out, in the order
		// of the ids.
		QVERIFY(ProfileExport::writeMembers(path, { "u1", "u2", "nobody", "u3" }, &error));
		// The raw bytes are checked as well, because the csv reader would also accept bare line
		// feeds and needless quotes. Only the field with the comma is quoted, and lines end in
		// CRLF.
		const auto bytes = bytesOf(path);
		QVERIFY(bytes.startsWith("Organization,Name,Gender\r\n"));
		QVERIFY(bytes.contains("Sales,\"Smith, John\",male\r\n"));
		const auto rows = readCsv(path);
		QCOMPARE(rows, (QJsonArray{
			row({ "Organization", "Name", "Gender" }),
			row({ "Sales", "Smith, John", "male" }),
			// No gender given: the field stays empty rather than reading "female".
			row({ "", "Ann \"A\"", "" }),
			row({ "", "'=two\nlines", "female" }),
		}));
	}

	// A folder that is not there, and a device that takes no byte: nothing reports success.
	void failedWritesAreReported_data() {
		QTest::addColumn<QString>("path");
		QTest::newRow("missing folder") << QStringLiteral("/nonexistent-profile-test/out.csv");
		// This device opens normally and refuses the data with "no space left", so a successful
		// open proves nothing here and the result of the writing itself has to be looked at.
		QTest::newRow("full device") << QStringLiteral("/dev/full");
	}
	void failedWritesAreReported() {
		QFETCH(QString, path);
		ChatFixture fixture;
		QString error;
		QVERIFY(!ProfileExport::writeMembers(path, { "u2" }, &error));
		QVERIFY(!error.isEmpty());
		ProfileExport::HistoryExport exporter(QStringLiteral("u1_1"), QStringLiteral("team"), path);
		QSignalSpy finished(&exporter, &ProfileExport::HistoryExport::finished);
		// The export may notice the failure when it starts or only while it writes. Either is
		// accepted, as long as start() gives a reason or finished carries false.
		if (exporter.start(&error)) {
			QVERIFY(finished.wait(5000));
			QCOMPARE(finished.at(0).at(0).toBool(), false);
		} else {
			QVERIFY(!error.isEmpty());
		}
	}

	void historyWalksTheChainOnce_data() {
		QTest::addColumn<bool>("cycle");
		QTest::newRow("gap before the oldest") << false;
		QTest::newRow("next leads back") << true;
	}
	void historyWalksTheChainOnce() {
		QFETCH(bool, cycle);
		ChatFixture fixture;
		QTemporaryDir dir;
		const auto group = QStringLiteral("u1_1");
		// m1 points back at a message that is not stored: the walk starts at m1.
		auto picture = Recipe{ "m1", 1000, 1, false, "u2", QString(), false, Xmpp::Message::Image };
		chained(group, picture, QStringLiteral("gone"), QStringLiteral("m2"));
		// The four bytes are one emoji, U+1F600, which the file shows as "[emoji]".
		chained(group, Recipe{ "m2", 2000, 2, false, "u1", QString::fromUtf8("hi \xF0\x9F\x98\x80"), false }, "m1", "m3");
		// A tips message stays in the chain and is walked through, but gets no row: the expected
		// times go from 2 seconds to 4.
		auto tips = Recipe{ "m3", 3000, 3, false, "u2", QStringLiteral("joined"), false, Xmpp::Message::Tips };
		chained(group, tips, "m2", "m4");
		// With the cycle the links run m1, m2, m3, m4 and back to m2, which is already written, so
		// the walk has to end there. Without it they go on to m5.
		auto burnt = chained(group, Recipe{ "m4", 4000, 4, false, "u3", QStringLiteral("secret"), false }, "m3",
			cycle ? "m2" : "m5");
		burnt->setBurnType(Xmpp::Message::BurnShould);
		chained(group, Recipe{ "m5", quint64(QString(QStringLiteral("x")).isEmpty() ? 0 : 5000), 5, false, "u1",
			QStringLiteral("a, \"b\""), false }, "m4", QString());
		// The newest message is where the way back to the oldest begins. In the cycle case that is
		// m4; m5 is stored too, but no link leads to it, so it must not appear.
		Xmpp::peerData()->group(group)->setLastMessage(cycle ? QStringLiteral("m4") : QStringLiteral("m5"));

		const auto path = dir.filePath(QStringLiteral("history.csv"));
		ProfileExport::HistoryExport exporter(group, QStringLiteral("team"), path);
		QSignalSpy finished(&exporter, &ProfileExport::HistoryExport::finished);
		QString error;
		QVERIFY(exporter.start(&error));
		// wait() counts only signals that arrive while it waits. The export must therefore finish
		// from the event loop after start() has returned; one that finished inside start() would
		// time out here.
		QVERIFY(finished.wait(10000));
		QCOMPARE(finished.at(0).at(0).toBool(), true);

		auto expected = QJsonArray{
			row({ "team's messages" }),
			row({ "Organization", "Sender", "Time", "MSG Content" }),
			row({ "", "u2-nick", "1970-01-01 00:00:01:000", "sent you a picture" }),
			row({ "", "u1-nick", "1970-01-01 00:00:02:000", "hi [emoji]" }),
			row({ "", "u3-nick", "1970-01-01 00:00:04:000", "sent you a self-destroy message" }),
		};
		if (!cycle) {
			expected.append(row({ "", "u1-nick", "1970-01-01 00:00:05:000", "a, \"b\"" }));
		}
		QCOMPARE(readCsv(path), expected);
		QVERIFY(!bytesOf(path).contains("secret"));
		// Decrypted messages: for the owner only.
		QCOMPARE(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup
			| QFile::WriteOther), QFile::Permissions());
	}

	// A long chain whose oldest message points back at the newest and whose newest points forward
	// into its middle: each message once, in order, the same bytes walked in slices through the
	// event loop and walked at once.
	void longChainWithCyclesOnce() {
		ChatFixture fixture;
		QTemporaryDir dir;
		const auto group = QStringLiteral("u1_1");
		constexpr auto kCount = 1500;
		const auto id = [](int i) { return QStringLiteral("m%1").arg(i); };
		for (auto i = 0; i != kCount; ++i) {
			// The ends are bent: m0 has m1499 as its previous message, and m1499 has m750 as its
			// next. Neither direction ever meets a missing message, so only remembering what was
			// visited ends the walk.
			chained(group, Recipe{ id(i), quint64(1000 * (i + 1)), i + 1, false, "u2", QStringLiteral("c%1").arg(i) },
				id(i ? i - 1 : kCount - 1), id(i + 1 < kCount ? i + 1 : kCount / 2));
		}
		Xmpp::peerData()->group(group)->setLastMessage(id(kCount - 1));

		const auto sliced = dir.filePath(QStringLiteral("sliced.csv"));
		ProfileExport::HistoryExport exporter(group, QStringLiteral("team"), sliced);
		QSignalSpy finished(&exporter, &ProfileExport::HistoryExport::finished);
		QString error;
		QVERIFY(exporter.start(&error));
		QVERIFY(finished.wait(20000));
		QCOMPARE(finished.at(0).at(0).toBool(), true);
		QCOMPARE(exporter.exported(), kCount);

		const auto whole = dir.filePath(QStringLiteral("whole.csv"));
		ProfileExport::HistoryExport atOnce(group, QStringLiteral("team"), whole);
		QSignalSpy done(&atOnce, &ProfileExport::HistoryExport::finished);
		QVERIFY(atOnce.start(&error));
		// No event loop runs between this call and the check of the spy, so finished must be
		// emitted before runToEnd() returns, and exactly once.
		atOnce.runToEnd();
		QCOMPARE(done.size(), 1);
		QCOMPARE(bytesOf(whole), bytesOf(sliced));

		const auto lines = bytesOf(sliced).split('\n');
		QCOMPARE(lines.size(), kCount + 3); // title, header, the messages, nothing after the last line end
		for (auto i = 0; i != kCount; ++i) {
			// Splitting at the line feed leaves the carriage return. With the comma in front and
			// "\r" behind, the whole last field is compared: "c1" cannot pass for "c11".
			QVERIFY2(lines.at(i + 2).endsWith(",c" + QByteArray::number(i) + "\r"), lines.at(i + 2).constData());
		}
	}

	void contentTexts_data() {
		QTest::addColumn<int>("type");
		QTest::addColumn<bool>("sent");
		QTest::addColumn<QString>("text");
		// Data functions run after initTestCase, so lang() already answers in the language set
		// there.
		QTest::newRow("audio sent") << int(Xmpp::Message::Audio) << true << QString(lang(lng_in_dlg_audio_sent));
		QTest::newRow("file received") << int(Xmpp::Message::File) << false << QString(lang(lng_in_dlg_file_recv));
		QTest::newRow("vote") << int(Xmpp::Message::GroupVote) << false << QString(lang(lng_in_dlg_vote_recv));
		QTest::newRow("article") << int(Xmpp::Message::ChannelArticle) << true << "article";
		QTest::newRow("unknown") << int(Xmpp::Message::Unknown) << true << "unkown";
	}
	void contentTexts() {
		QFETCH(int, type);
		QFETCH(bool, sent);
		QFETCH(QString, text);
		// The message is neither stored nor given a text: type and direction alone must decide the
		// wording.
		Xmpp::Message message(QStringLiteral("x"));
		message.setType(Xmpp::Message::ChatMessageType(type));
		message.setDir(sent ? Xmpp::Message::Send : Xmpp::Message::Recv);
		QCOMPARE(ProfileExport::messageContent(&message), text);
	}

	void timeOfAMessage() {
		// 86400000 ms are one day, and the remaining 123 are the milliseconds. A time that is not
		// a number counts as 0.
		QCOMPARE(ProfileExport::timeText(QStringLiteral("86400123")), QStringLiteral("1970-01-02 00:00:00:123"));
		QCOMPARE(ProfileExport::timeText(QStringLiteral("soon")), QStringLiteral("1970-01-01 00:00:00:000"));
	}

	// The time column is the local time of the zone at that moment, as Qt writes it: across the
	// switches to and from summer time, before 1970 and after the year 9999, one line after another.
	void timeOfAMessageInZones_data() {
		QTest::addColumn<QByteArray>("zone");
		QTest::addColumn<qint64>("ms");
		// The moments are given in UTC. Berlin changes at 01:00 UTC on 29 March 2026, so 00:59
		// reads 01:59 there and 01:00 reads 03:00.
		const auto at = [](int y, int m, int d, int h, int min) {
			return QDateTime(QDate(y, m, d), QTime(h, min), Qt::UTC).toMSecsSinceEpoch();
		};
		QTest::newRow("Berlin, spring, before") << QByteArray("Europe/Berlin") << at(2026, 3, 29, 0, 59);
		QTest::newRow("Berlin, spring, after") << QByteArray("Europe/Berlin") << at(2026, 3, 29, 1, 0);
		// 00:30 UTC is 02:30 in summer time, and the step of one hour below gives 02:30 again in
		// winter time.
		QTest::newRow("Berlin, autumn, twice 02:30") << QByteArray("Europe/Berlin") << at(2026, 10, 25, 0, 30);
		QTest::newRow("St. John's, spring") << QByteArray("America/St_Johns") << at(2026, 3, 8, 5, 30);
		// One hour before the epoch, so the number is negative (-3600000), while the local time is
		// already 07:00 on 1 January 1970.
		QTest::newRow("Shanghai, before 1970") << QByteArray("Asia/Shanghai") << at(1969, 12, 31, 23, 0);
		QTest::newRow("Shanghai, year 12000") << QByteArray("Asia/Shanghai") << at(12000, 1, 1, 0, 0);
	}
	void timeOfAMessageInZones() {
		QFETCH(QByteArray, zone);
		QFETCH(qint64, ms);
		ZoneOverride zones;
		zones.set(zone);
		const auto format = QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz");
		// The steps go forward and back across a switch, so an offset carried over from the call
		// before would show as a wrong hour.
		for (const auto step : { qint64(0), qint64(3600000), qint64(-3600000), qint64(1), qint64(86399999) }) {
			const auto expected = QDateTime::fromMSecsSinceEpoch(ms + step).toString(format);
			QCOMPARE(ProfileExport::timeText(QString::number(ms + step)), expected);
		}
		// The zone changes between two calls in the same process, and the next text must follow
		// it.
		zones.set("UTC");
		QCOMPARE(ProfileExport::timeText(QString::number(ms)), QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(format));
	}

	void qrRequestText() {
		const auto card = ProfileQrCode::encodedCard(QStringLiteral("teamx"), QStringLiteral("u1_1"),
			QStringLiteral("groupinfo"));
		QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]+$")).match(card).hasMatch());
		const auto base64 = QByteArray::fromHex(card.toLatin1());
		// fromHex skips what is not a hex digit, so the sizes are compared to show that each pair
		// of digits gave one byte.
		QCOMPARE(card.size(), 2 * base64.size());
		// The card is compact JSON, then base64, then hex. The first argument lands in "info" and
		// the second in "name".
		QCOMPARE(QByteArray::fromBase64(base64), QByteArray("{\"info\":\"teamx\",\"name\":\"u1_1\",\"type\":\"groupinfo\"}"));
		const auto text = ProfileQrCode::requestText(QStringLiteral("teamx"), QStringLiteral("u1_1"),
			QStringLiteral("groupinfo"));
		QCOMPARE(text, QStringLiteral("{\"bi\":\"%1\",\"ver\":\"2\"}").arg(card));
		// Outside ASCII the card carries UTF-8 bytes, not escapes.
		const auto named = QByteArray::fromBase64(QByteArray::fromHex(ProfileQrCode::encodedCard(
			QStringLiteral("\u961f"), QStringLiteral("u1_2"), QStringLiteral("botinfo")).toLatin1()));
		QVERIFY(named.contains("\xE9\x98\x9F"));
	}

	void qrAddress_data() {
		QTest::addColumn<QString>("host");
		QTest::addColumn<int>("port");
		QTest::addColumn<QString>("url");
		QTest::addColumn<int>("flags");
		QTest::newRow("name, no port") << "app.example.org" << 0 << "https://app.example.org/app/get_qr_code" << 2;
		QTest::newRow("address, port") << "10.1.2.3" << 8443 << "https://10.1.2.3:8443/app/get_qr_code" << 4;
	}
	void qrAddress() {
		QFETCH(QString, host);
		QFETCH(int, port);
		QFETCH(QString, url);
		QFETCH(int, flags);
		QCOMPARE(ProfileQrCode::requestUrl(host, quint16(port)), url);
		// The flags follow from the host alone: 2 for a name, 4 for a numeric address. Port 0 is
		// left out of the address.
		QCOMPARE(ProfileQrCode::connectionFlags(host), flags);
	}

	void qrReply_data() {
		QTest::addColumn<bool>("failed");
		QTest::addColumn<QByteArray>("body");
		QTest::addColumn<bool>("picture");
		QTest::addColumn<QString>("text");
		QTest::newRow("network error") << true << QByteArray("{\"return_code\":0,\"qr_code\":\"AA\"}") << false << "req";
		QTest::newRow("not json") << false << QByteArray("<html>") << false << "req";
		QTest::newRow("no code") << false << QByteArray("{\"qr_code\":\"AA\"}") << false << "req";
		QTest::newRow("refused") << false << QByteArray("{\"return_code\":3,\"qr_code\":\"AA\"}") << false << "req";
		QTest::newRow("picture") << false << QByteArray("{\"return_code\":0,\"qr_code\":\"AA\"}") << true << "AA";
		QTest::newRow("code as text") << false << QByteArray("{\"return_code\":\"ok\",\"qr_code\":\"AA\"}") << true << "AA";
		QTest::newRow("no picture") << false << QByteArray("{\"return_code\":0}") << true << "";
	}
	void qrReply() {
		QFETCH(bool, failed);
		QFETCH(QByteArray, body);
		QFETCH(bool, picture);
		QFETCH(QString, text);
		// The request text "req" comes back whenever the server's answer cannot be used, even if a
		// failed request has a complete body. With an accepted code the answer's own text is
		// taken, which is empty when the field is missing.
		const auto shown = ProfileQrCode::shownFor(failed, body, QStringLiteral("req"));
		QCOMPARE(shown.picture, picture);
		QCOMPARE(shown.text, text);
	}

	// No application server listening: the box draws the request text itself, and a reader gets it
	// back from the picture.
	void unreachableServerDrawsTheLocalCode() {
		// Installs itself as the host that receives boxes, so it has to exist before the request
		// is made.
		ProfileTest::Boxes boxes;
		const auto server = Xmpp::server();
		server->appSrvHost = QStringLiteral("127.0.0.1");
		server->appSrvPort = 9;
		QWidget page;
		ProfileQrCode::request(&page, QStringLiteral("teamx"), QStringLiteral("u1_1"), QStringLiteral("groupinfo"));
		QTRY_VERIFY_WITH_TIMEOUT(boxes.last<QRCodeBox>() != nullptr, 10000);
		const auto box = boxes.last<QRCodeBox>();
		QVERIFY(box->hasCode());
		QTemporaryDir dir;
		const auto path = dir.filePath(QStringLiteral("code.png"));
		QVERIFY(box->codeImage().save(path));
		QProcess zbar;
		// --raw prints the content without the name of the code type in front, and -q leaves out
		// the summary. Only the final line end remains to be trimmed.
		zbar.start(QStringLiteral("zbarimg"), { QStringLiteral("--raw"), QStringLiteral("-q"), path });
		QVERIFY(zbar.waitForFinished(20000));
		QCOMPARE(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), ProfileQrCode::requestText(
			QStringLiteral("teamx"), QStringLiteral("u1_1"), QStringLiteral("groupinfo")));
	}

	// A reply after its page closed opens nothing.
	void replyAfterThePageClosedIsDropped() {
		ProfileTest::Boxes boxes;
		Xmpp::server()->appSrvHost = QStringLiteral("127.0.0.1");
		Xmpp::server()->appSrvPort = 9;
		auto page = new QWidget();
		ProfileQrCode::request(page, QStringLiteral("teamx"), QStringLiteral("u1_1"), QStringLiteral("groupinfo"));
		// The page goes before the event loop has run again, so the reply is still outstanding at
		// this point.
		delete page;
		// There is no signal for something that does not happen, so the test gives the failed
		// request a fixed time to come back.
		QTest::qWait(1500);
		QVERIFY(boxes.shown.empty());
	}
};

QTEST_MAIN(ProfileExportTest)
#include "tst_profileexport.moc"
