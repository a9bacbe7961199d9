/*
 * Checks the settings' default values and what settingsParseArgs() makes of a command line. The
 * settings are process-wide, so a parsing case first calls resetCommandLineSettings(), then builds
 * an argv with Arguments, runs the parser and reads the result back through the getters. The
 * table-driven case compares a whole snapshot from commandLineSettings(), so a setting changed by
 * mistake fails as well as one left unset. Two separate cases cover what a snapshot does not hold:
 * the wiped and unlogged token, and the program's folder and name.
 */
#include "testsupport.h"

#include "core/settings.h"

#include <QtTest>

#include <vector>

namespace {

// The command-line settings as one comparable map.
QVariantMap commandLineSettings() {
	// The rows of parse_data() name settings by these keys, so a setting missing here cannot be
	// expected in a row, and a wrong change to it goes unnoticed. ExeDir and ExeName are left to
	// programFolderAndName().
	return {
		{ "AccessToken", cAccessToken() },
		{ "TestMode", cTestMode() },
		{ "Debug", cDebug() },
		{ "FromAutoStart", cFromAutoStart() },
		{ "NoStartUpdate", cNoStartUpdate() },
		{ "RestartingToSettings", cRestartingToSettings() },
		{ "SendPaths", cSendPaths() },
		{ "WorkingDir", cWorkingDir() },
		{ "StartUrl", cStartUrl() },
		{ "StartFromUrl", cStartFromUrl() },
		{ "ToPhoneNumber", cToPhoneNumber() },
		{ "ToGroupName", cToGroupName() },
		{ "ShareFromOutside", cShareFromOutside() },
		{ "ToShareContent", cToShareContent() },
	};
}

// Values set by one row would otherwise still be there in the next. A setting added to
// commandLineSettings() needs its line here too, since parse() takes the state after this call as
// its baseline.
void resetCommandLineSettings() {
	cSetAccessToken(QString());
	cSetTestMode(false);
	cSetDebug(false);
	cSetFromAutoStart(false);
	cSetNoStartUpdate(false);
	cSetRestartingToSettings(false);
	cSetSendPaths(QStringList());
	cSetWorkingDir(QString());
	cSetStartUrl(QString());
	cSetStartFromUrl(false);
	cSetToPhoneNumber(QString());
	cSetToGroupName(QString());
	cSetShareFromOutside(false);
	cSetToShareContent(QString());
	cSetExeDir(QString());
	cSetExeName(QString());
}

// What other programs put after "px-data=": the hex digits of the Base64 of the JSON text.
QString pxData(const QByteArray &json) {
	// Each Base64 character becomes two hex digits: a text starting with {"a is eyJh in Base64 and
	// 65794a68 here.
	return QString::fromLatin1(json.toBase64().toHex());
}

// argv as the process gets it: writable strings.
class Arguments {
public:
	explicit Arguments(const QStringList &list) {
		for (const auto &arg : list) {
			_storage.push_back(arg.toLocal8Bit());
		}
		// The pointers are taken in a second pass, once _storage has stopped growing; data() also
		// gives each string a buffer of its own that may be written to.
		for (auto &bytes : _storage) {
			_pointers.push_back(bytes.data());
		}
		// As in a real argv, a null pointer follows the last argument; argc() counts _storage and
		// so leaves it out.
		_pointers.push_back(nullptr);
	}
	int argc() const { return int(_storage.size()); }
	char **argv() { return _pointers.data(); }
	// Reads through the pointer up to the first zero byte, so it shows what the parser left in the
	// buffer; an argument whose first byte was zeroed comes back empty.
	QByteArray at(int i) const { return QByteArray(_pointers[i]); }

private:
	std::vector<QByteArray> _storage;
	std::vector<char *> _pointers;
};

} // namespace

// The command-line parser; the token service is absent on this bus (its own test covers it).
class SettingsTest : public QObject {
	Q_OBJECT

private:
	// A member, so that the folder outlives parse_data() and is still there when parse() runs the
	// row that names it.
	TestSupport::TempDir _existing;

private slots:
	// Qt Test runs the slots in the order they are declared, so this one, being first, reads the
	// values before the parser has run in this process.
	void defaults() {
		QCOMPARE(cDevVersion(), true);
		QCOMPARE(cAutoUpdate(), true);
		QCOMPARE(cUpdateDeviceType(), QStringLiteral("Desktop"));
		QCOMPARE(cUpdatePlatform(), QStringLiteral("linux"));
		QCOMPARE(cAppDevMode(), QStringLiteral("Release"));
		QCOMPARE(cPlatform(), 3);
		QCOMPARE(cSongVolume(), 0.9);
		QCOMPARE(cOnlineUpdatePeriod(), 120000);
		QCOMPARE(cOfflineBlurTimeout(), 5000);
		QCOMPARE(cOfflineIdleTimeout(), 30000);
		QCOMPARE(cOnlineFocusTimeout(), 1000);
		QCOMPARE(cAutoLock(), 3600);
		QCOMPARE(cScreenScale(), 1);
		QCOMPARE(cLang(), -2);
		QCOMPARE(cLangDir(), Qt::LeftToRight);
		QCOMPARE(cTimeFormat(), QStringLiteral("hh:mm"));
		QCOMPARE(cFileFilterAll(), QStringLiteral("All files (*)"));
		QCOMPARE(cWideMode(), true);
		QCOMPARE(cSecurityMode(), true);
		QCOMPARE(cChatBackground(), nullptr);
		QCOMPARE(cWindowPos().w, 0);
		QVERIFY(!cTopArticleWindowPos().saved);
		QVERIFY(cStorageSecretKey().isEmpty());
	}

	// A row lists only the settings that differ from the reset state; parse() expects the others
	// unchanged.
	void parse_data() {
		QTest::addColumn<QStringList>("args");
		QTest::addColumn<QVariantMap>("changed");

		const auto program = QStringLiteral("/nonexistent/pexichat");
		const auto launch = QStringLiteral("pomvarest:sendmsg?");

		QTest::newRow("no arguments") << QStringList{ program } << QVariantMap{};
		QTest::newRow("lone argument is the token") << QStringList{ program, "abc.TOKEN-123" }
			<< QVariantMap{ { "AccessToken", "abc.TOKEN-123" } };
		QTest::newRow("lone option is no token") << QStringList{ program, "-token" } << QVariantMap{};
		QTest::newRow("two plain arguments set no token") << QStringList{ program, "abc", "def" } << QVariantMap{};
		// One argument plays both roles: it is stored whole as the token and then read as a launch
		// URL. The later launch and share rows put -debug in front, which makes two arguments and
		// keeps the token out of the result.
		QTest::newRow("lone token is also scanned") << QStringList{ program, launch + "tophonenumber=555" }
			<< QVariantMap{ { "AccessToken", launch + "tophonenumber=555" }, { "StartFromUrl", true },
				{ "ToPhoneNumber", "555" } };
		QTest::newRow("options") << QStringList{ program, "-testmode", "-debug", "-autostart", "-noupdate" }
			<< QVariantMap{ { "TestMode", true }, { "Debug", true }, { "FromAutoStart", true },
				{ "NoStartUpdate", true } };
		QTest::newRow("restart to the settings") << QStringList{ program, "-noupdate", "-tosettings", "-debug" }
			<< QVariantMap{ { "NoStartUpdate", true }, { "RestartingToSettings", true }, { "Debug", true } };
		QTest::newRow("options are case-sensitive") << QStringList{ program, "-TestMode", "-debug " }
			<< QVariantMap{};
		// What follows -sendpath is no longer read as options: -testmode ends up among the paths
		// and TestMode stays false.
		QTest::newRow("sendpath takes the rest") << QStringList{ program, "-debug", "-sendpath", "a b.txt", "/x/c.png", "-testmode" }
			<< QVariantMap{ { "Debug", true }, { "SendPaths", QStringList{ "a b.txt", "/x/c.png", "-testmode" } } };
		QTest::newRow("sendpath as last argument") << QStringList{ program, "-debug", "-sendpath" }
			<< QVariantMap{ { "Debug", true } };
		QTest::newRow("workdir that exists") << QStringList{ program, "-workdir", _existing.path(), "-debug" }
			<< QVariantMap{ { "WorkingDir", _existing.path() }, { "Debug", true } };
		// The bad folder is dropped together with its option, and the scan goes on: -debug after
		// it still counts.
		QTest::newRow("workdir that does not exist") << QStringList{ program, "-workdir", "/nonexistent/dir", "-debug" }
			<< QVariantMap{ { "Debug", true } };
		QTest::newRow("workdir as last argument") << QStringList{ program, "-debug", "-workdir" }
			<< QVariantMap{ { "Debug", true } };
		// Here -testmode is taken as the folder's name; no such folder exists, so neither
		// WorkingDir nor TestMode changes.
		QTest::newRow("workdir consumes its value") << QStringList{ program, "-workdir", "-testmode" }
			<< QVariantMap{};
		// The argument after -- is only stored: the same URL that sets StartFromUrl and
		// ToPhoneNumber elsewhere leaves both alone here.
		QTest::newRow("start url after --") << QStringList{ program, "--", launch + "tophonenumber=555" }
			<< QVariantMap{ { "StartUrl", launch + "tophonenumber=555" } };
		QTest::newRow("-- as last argument") << QStringList{ program, "-debug", "--" }
			<< QVariantMap{ { "Debug", true } };
		QTest::newRow("launch url with a user") << QStringList{ program, "-debug", launch + "tophonenumber=555" }
			<< QVariantMap{ { "Debug", true }, { "StartFromUrl", true }, { "ToPhoneNumber", "555" } };
		QTest::newRow("launch url keeps a leading blank") << QStringList{ program, "-debug", launch + "tophonenumber= 555" }
			<< QVariantMap{ { "Debug", true }, { "StartFromUrl", true }, { "ToPhoneNumber", " 555" } };
		// An empty number does not count as a start from a URL, so StartFromUrl stays false too.
		QTest::newRow("launch url without a user") << QStringList{ program, "-debug", launch + "tophonenumber=" }
			<< QVariantMap{ { "Debug", true } };
		// Unlike the plain tophonenumber value above, the action and the data from the JSON are
		// trimmed: "  room1 " gives "room1".
		QTest::newRow("launch url joins a group") << QStringList{ program, "-debug",
				launch + "px-data=" + pxData("{\"action\":\" auto_join_mucroom \",\"data\":\"  room1 \"}") }
			<< QVariantMap{ { "Debug", true }, { "StartFromUrl", true }, { "ToGroupName", "room1" } };
		QTest::newRow("launch url adds a friend") << QStringList{ program, "-debug",
				launch + "px-data=  " + pxData("{\"action\":\"auto_add_friend\",\"data\":\"13800000000\"}") + " " }
			<< QVariantMap{ { "Debug", true }, { "StartFromUrl", true }, { "ToPhoneNumber", "13800000000" } };
		QTest::newRow("launch url, other action") << QStringList{ program, "-debug",
				launch + "px-data=" + pxData("{\"action\":\"delete_all\",\"data\":\"x\"}") }
			<< QVariantMap{ { "Debug", true } };
		QTest::newRow("launch url, not JSON") << QStringList{ program, "-debug", launch + "px-data=zz" }
			<< QVariantMap{ { "Debug", true } };
		// Valid JSON, but the fields are looked up in an object, so an array changes nothing.
		QTest::newRow("launch url, JSON array") << QStringList{ program, "-debug",
				launch + "px-data=" + pxData("[\"auto_add_friend\",\"x\"]") }
			<< QVariantMap{ { "Debug", true } };
		auto spaced = pxData("{\"action\":\"auto_add_friend\",\"data\":\"42\"}");
		// The second position counts the three characters just inserted: 65794a68 becomes
		// 6579-g:4a6 8 with two blanks before the 8. That splits a digit pair, so the digits must
		// be paired after the others are skipped.
		spaced.insert(4, "-g:").insert(10, "  ");
		QTest::newRow("non-hex characters are skipped") << QStringList{ program, "-debug", launch + "px-data=" + spaced }
			<< QVariantMap{ { "Debug", true }, { "StartFromUrl", true }, { "ToPhoneNumber", "42" } };

		const auto share = pxData("{\"action\":\"px-share\",\"px_share_content_type\":\" web \",\"px_share_app_id\":\" app1 \","
			"\"px_share_web_title\":\"Title\",\"px_share_web_url\":\"https://example.com/a\",\"px_share_app_name\":\"ignored\","
			"\"px_share_web_thumb\":7}");
		// The result is compared as text, so the order of keys and the compact form matter. All
		// eight keys are present: the app name is left empty though one was sent, and so is the
		// thumb, whose value 7 is a number and not a string.
		QTest::newRow("share data") << QStringList{ program, "-debug", "px-data=" + share }
			<< QVariantMap{ { "Debug", true }, { "ShareFromOutside", true }, { "ToShareContent",
				"{\"px_share_app_icon\":\"\",\"px_share_app_id\":\"app1\",\"px_share_app_name\":\"\","
				"\"px_share_content_type\":\"web\",\"px_share_web_des\":\"\",\"px_share_web_thumb\":\"\","
				"\"px_share_web_title\":\"Title\",\"px_share_web_url\":\"https://example.com/a\"}" } };
		// Content type alone is not enough: without an app id neither ShareFromOutside nor
		// ToShareContent is set.
		QTest::newRow("share without app id") << QStringList{ program, "-debug",
				"px-data=" + pxData("{\"action\":\"px-share\",\"px_share_content_type\":\"web\"}") }
			<< QVariantMap{ { "Debug", true } };
		QTest::newRow("share, other action") << QStringList{ program, "-debug",
				"px-data=" + pxData("{\"action\":\"share\",\"px_share_content_type\":\"web\",\"px_share_app_id\":\"a\"}") }
			<< QVariantMap{ { "Debug", true } };
		QTest::newRow("share data is not trimmed") << QStringList{ program, "-debug",
				"px-data= " + pxData("{\"action\":\"px-share\",\"px_share_content_type\":\"w\",\"px_share_app_id\":\"a\"}") }
			<< QVariantMap{ { "Debug", true }, { "ShareFromOutside", true }, { "ToShareContent",
				"{\"px_share_app_icon\":\"\",\"px_share_app_id\":\"a\",\"px_share_app_name\":\"\",\"px_share_content_type\":\"w\","
				"\"px_share_web_des\":\"\",\"px_share_web_thumb\":\"\",\"px_share_web_title\":\"\",\"px_share_web_url\":\"\"}" } };
	}

	void parse() {
		QFETCH(QStringList, args);
		QFETCH(QVariantMap, changed);

		resetCommandLineSettings();
		auto expected = commandLineSettings();
		for (auto i = changed.cbegin(); i != changed.cend(); ++i) {
			// A misspelt key in a row stops here with its name, instead of being added as a
			// setting that commandLineSettings() does not return.
			QVERIFY2(expected.contains(i.key()), qPrintable(i.key()));
			expected[i.key()] = i.value();
		}
		Arguments arguments(args);
		settingsParseArgs(arguments.argc(), arguments.argv());
		const auto actual = commandLineSettings();
		for (auto i = expected.cbegin(); i != expected.cend(); ++i) {
			// Both conversions are printed because a list of several paths gives an empty
			// toString(), and a bool gives an empty list.
			QVERIFY2(actual.value(i.key()) == i.value(),
				qPrintable(i.key() + ": " + actual.value(i.key()).toStringList().join("|") + actual.value(i.key()).toString()));
		}
	}

	void tokenArgumentIsBlankedAndNeverLogged() {
		resetCommandLineSettings();
		// Static because the message handler is a plain function pointer: its lambda can capture
		// nothing and reaches only static variables.
		static QStringList messages;
		messages.clear();
		const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
			messages << text;
		});
		const auto token = QStringLiteral("0123456789abcdef0123456789ABCDEF");
		Arguments arguments({ "/nonexistent/pexichat", token });
		settingsParseArgs(arguments.argc(), arguments.argv());
		// Restored before the first check, as a failing check returns from the function and would
		// leave the handler installed.
		qInstallMessageHandler(previous);

		QCOMPARE(cAccessToken(), token);
		QCOMPARE(settingsTokenArgumentIndex(), 1);
		// Other local users see the process's arguments; the token is gone from them.
		QVERIFY(arguments.at(1).isEmpty());
		// The log may tell the token's length, 32 characters here, but not its text.
		QVERIFY(messages.join('\n').contains("start args has token:32"));
		QVERIFY(!messages.join('\n').contains(token));
	}

	void programFolderAndName() {
		resetCommandLineSettings();
		const auto self = QCoreApplication::applicationFilePath();
		Arguments direct({ self, "-debug" });
		settingsParseArgs(direct.argc(), direct.argv());
		QCOMPARE(cExeDir(), QFileInfo(self).absolutePath() + '/');
		QCOMPARE(cExeName(), QFileInfo(self).fileName());

		// Started through a symbolic link: the target's folder and name.
		TestSupport::TempDir links;
		const auto link = links.path() + QStringLiteral("/linked-name");
		QVERIFY(QFile::link(self, link));
		Arguments linked({ link, "-debug" });
		settingsParseArgs(linked.argc(), linked.argv());
		QCOMPARE(cExeDir(), QFileInfo(self).absolutePath() + '/');
		QCOMPARE(cExeName(), QFileInfo(self).fileName());

		// No reset comes before this call, so it also shows that the parser clears the folder and
		// name found by the calls above when the program's path does not exist.
		Arguments missing({ "/nonexistent/pexichat" });
		settingsParseArgs(missing.argc(), missing.argv());
		QCOMPARE(cExeDir(), QString());
		QCOMPARE(cExeName(), QString());
	}
};

QTEST_GUILESS_MAIN(SettingsTest)
#include "tst_settings.moc"
