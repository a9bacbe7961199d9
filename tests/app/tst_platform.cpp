#include "apptestsupport.h"

#include "model/appregistry.h"
#include "app/platform/pspecific_linux.h"
#include "app/platform/translator.h"
#include "app/crashReport/pexichatcrash.h"

#include "core/modules.h"
#include "core/settings.h"
#include "core/version.h"
#include "lang/lang.h"
#include "versionnote.h"

#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <QDirIterator>
#include <QScopeGuard>

#include <memory>

#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int modeOf(const QString &path) {
	struct stat st = {};
	if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
		return -1;
	}
	return int(st.st_mode & 07777);
}

bool writeFile(const QString &path, const QByteArray &data, int mode = 0644) {
	QDir().mkpath(QFileInfo(path).absolutePath());
	QFile file(path);
	if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size()) {
		return false;
	}
	file.close();
	return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

QByteArray readFile(const QString &path) {
	QFile file(path);
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each fake desktop tool appends its name and arguments, each followed by a zero byte, and an end mark.
const QByteArray kRecorder =
	"#!/bin/sh\n"
	"{ printf '%s\\0' \"$(basename \"$0\")\" \"$@\"; printf '%s\\0' '--end--'; } >> \"$PEXI_TOOL_RECORD\"\n";

QList<QStringList> recordedCalls(const QString &path) {
	QList<QStringList> result;
	QStringList current;
	for (const auto &part : readFile(path).split('\0')) {
		if (part == "--end--") {
			result.push_back(current);
			current.clear();
		} else if (!part.isEmpty() || !current.isEmpty()) {
			current.push_back(QString::fromUtf8(part));
		}
	}
	return result;
}

} // namespace

class PlatformTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		cSetWorkingDir(QString());
	}

	// The target is replaced whole, keeps the source's bytes and mode, and the source goes; a
	// missing source leaves an existing target as it was and creates none.
	void replaceFile() {
		TestSupport::TempDir dir;
		const auto source = dir.filePath("from");
		const auto target = dir.filePath("to");
		QVERIFY(writeFile(target, "old target", 0644));
		QVERIFY(writeFile(source, QByteArray(200000, 'x') + "end", 0751));
		QVERIFY(psReplaceFile(source, target));
		QCOMPARE(readFile(target), QByteArray(200000, 'x') + "end");
		QCOMPARE(modeOf(target), 0751);
		QVERIFY(!QFileInfo::exists(source));
		QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{ "to" });

		QVERIFY(!psReplaceFile(dir.filePath("missing"), target));
		QCOMPARE(readFile(target), QByteArray(200000, 'x') + "end");
		QVERIFY(!psReplaceFile(dir.filePath("missing"), dir.filePath("new")));
		QVERIFY(!QFileInfo::exists(dir.filePath("new")));
		QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{ "to" });
	}

	// A file name that is taken gets " (2)", " (3)"... ; a missing folder leaves the name alone.
	void uniqueFileName() {
		TestSupport::TempDir dir;
		QCOMPARE(App::freeFileName(dir.path(), "pic"), QStringLiteral("pic"));
		QVERIFY(writeFile(dir.filePath("pic"), "1"));
		QCOMPARE(App::freeFileName(dir.path(), "pic"), QStringLiteral("pic (2)"));
		QVERIFY(writeFile(dir.filePath("pic (2)"), "2"));
		QCOMPARE(App::freeFileName(dir.path(), "pic"), QStringLiteral("pic (3)"));
		QCOMPARE(App::freeFileName(dir.filePath("missing"), "pic"), QStringLiteral("pic"));
		QCOMPARE(App::hashMd5Hex("abc"), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
	}

	// The window place is stored relative to the screen nearest to the window (the earlier of two
	// as near); maximised, the last normal place stays as it was, with its screen. That screen was
	// chosen again from the place itself, as if it lay on the whole desktop: a window maximised on
	// the second screen came back on the first.
	void windowPlaceToSave_data() {
		QTest::addColumn<bool>("maximized");
		QTest::addColumn<QRect>("geometry");
		QTest::addColumn<int>("screen");
		QTest::addColumn<QRect>("place");
		QTest::newRow("on the second screen") << false << QRect(1380, 50, 900, 700) << 22 << QRect(100, 50, 900, 700);
		QTest::newRow("on the first screen") << false << QRect(200, 80, 900, 700) << 11 << QRect(200, 80, 900, 700);
		QTest::newRow("equally near both") << false << QRect(830, 50, 900, 700) << 11 << QRect(830, 50, 900, 700);
		QTest::newRow("maximised on the second") << true << QRect(1280, 0, 1280, 1024) << 22
			<< QRect(300, 60, 800, 600);
	}

	void windowPlaceToSave() {
		QFETCH(bool, maximized);
		QFETCH(QRect, geometry);
		QFETCH(int, screen);
		QFETCH(QRect, place);
		const QVector<PsScreenArea> screens = { { 11, QRect(0, 0, 1280, 1024) }, { 22, QRect(1280, 0, 1280, 1024) } };
		WindowPos stored;
		stored.moncrc = 22;
		stored.x = 300;
		stored.y = 60;
		stored.w = 800;
		stored.h = 600;
		const auto saved = psWindowPosToSave(stored, maximized, geometry, screens);
		QCOMPARE(saved.moncrc, screen);
		QCOMPARE(QRect(saved.x, saved.y, saved.w, saved.h), place);
		QCOMPARE(saved.maximized, maximized ? 1 : 0);
	}

	void idleTime() {
		psNoteUserAction();
		QVERIFY(psIdleTime() < 50);
		QTest::qWait(120);
		QVERIFY(psIdleTime() >= 100);
	}

	// A listening socket on the port, of either family and on any address, is seen; a connected
	// socket on it is not, nor a port nobody listens on.
	void tcpPortMayListen_data() {
		QTest::addColumn<QString>("address");
		QTest::newRow("IPv4 loopback") << "127.0.0.1";
		QTest::newRow("IPv4 any") << "0.0.0.0";
		QTest::newRow("IPv6 loopback") << "::1";
	}

	void tcpPortMayListen() {
		QFETCH(QString, address);
		// Without the kernel's socket diagnostics (qemu-user has none) every port may listen.
		const auto diagnostics = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
		if (diagnostics < 0) {
			QVERIFY(psTcpPortMayListen(1));
			QSKIP("no socket diagnostics here");
		}
		::close(diagnostics);
		QTcpServer server;
		if (!server.listen(QHostAddress(address))) {
			QSKIP(qPrintable(QStringLiteral("no listening on %1 here").arg(address)));
		}
		const auto port = int(server.serverPort());
		QVERIFY(psTcpPortMayListen(port));
		QTcpSocket client;
		client.connectToHost(QHostAddress(address == QLatin1String("0.0.0.0") ? QStringLiteral("127.0.0.1") : address), quint16(port));
		QVERIFY(client.waitForConnected(5000));
		QVERIFY(server.waitForNewConnection(5000));
		const auto accepted = server.nextPendingConnection();
		server.close();
		QVERIFY(accepted->state() == QAbstractSocket::ConnectedState);
		// Another program may listen on the same number at another address (tests beside this one
		// take ports of the same range): a port it answers on says nothing of the check.
		const auto othersListen = [](int number) {
			for (const auto other : { QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6) }) {
				QTcpSocket probe;
				probe.connectToHost(other, quint16(number));
				if (probe.waitForConnected(1000)) {
					return true;
				}
			}
			return false;
		};
		QVERIFY(!psTcpPortMayListen(port) || othersListen(port));
		QVERIFY(!psTcpPortMayListen(client.localPort()) || othersListen(client.localPort()));
	}

	// A tool runs with its arguments as they are: no shell sees them.
	void runCommand() {
		TestSupport::TempDir dir;
		const auto marker = dir.filePath("PWNED");
		QVERIFY(_psRunCommand("true", { QStringLiteral("$(touch %1)").arg(marker), "`touch " + marker + "`", "; touch " + marker }));
		QVERIFY(!_psRunCommand("sh", { "-c", "exit 3" }));
		QVERIFY(!_psRunCommand(dir.filePath("no-such-tool"), {}));
		QVERIFY(_psRunCommand("sh", { "-c", "printf '%s' \"$1\" > \"$2\"", "sh", "a b;$HOME", dir.filePath("out") }));
		QCOMPARE(readFile(dir.filePath("out")), QByteArray("a b;$HOME"));
		QVERIFY(!QFileInfo::exists(marker));
	}

	// What a tool starts with does not depend on the caller's state: an empty input (a tool that
	// reads it ends instead of waiting for us), the signal state of a fresh process, and a tool
	// that a signal ends is a failure.
	void runCommandProcessState_data() {
		QTest::addColumn<QString>("script");
		QTest::addColumn<bool>("succeeds");
		QTest::newRow("input is empty") << QStringLiteral("test -z \"$(cat)\"") << true;
		QTest::newRow("SIGPIPE not ignored")
			<< QStringLiteral("i=$(sed -n 's/^SigIgn:\\t//p' /proc/$$/status); test $((0x$i & 0x1000)) -eq 0") << true;
		QTest::newRow("no signal blocked")
			<< QStringLiteral("test \"$(sed -n 's/^SigBlk:\\t//p' /proc/$$/status)\" = 0000000000000000") << true;
		QTest::newRow("ended by a signal") << QStringLiteral("kill -KILL $$") << false;
	}

	void runCommandProcessState() {
		QFETCH(QString, script);
		QFETCH(bool, succeeds);
		const auto oldPipe = std::signal(SIGPIPE, SIG_IGN);
		sigset_t blocked, old;
		sigemptyset(&blocked);
		sigaddset(&blocked, SIGUSR1);
		pthread_sigmask(SIG_BLOCK, &blocked, &old);
		const auto result = _psRunCommand("sh", { "-c", script });
		pthread_sigmask(SIG_SETMASK, &old, nullptr);
		std::signal(SIGPIPE, oldPipe);
		QCOMPARE(result, succeeds);
	}

	void fixedAnswers() {
		QCOMPARE(psSystemCountry(), QStringLiteral("CN"));
		QCOMPARE(psSystemLanguage(), QStringLiteral("zh"));
		QVERIFY(!psSuppressSoundNotify());
		QVERIFY(!psHasOpenWithMenu(0, 0, "/tmp/x"));
		QCOMPARE(psRunFixPrevious(), 0);
		QCOMPARE(psRunCleanup(), 0);
	}

	void translator() {
		Translator translator;
		QCOMPARE(cPlatform(), 3);
		QCOMPARE(translator.translate("QLineEdit", "&Undo"), QString(lang(lng_linux_menu_undo)));
		QCOMPARE(translator.translate("QWidgetTextControl", "&Redo"), QString(lang(lng_linux_menu_redo)));
		QCOMPARE(translator.translate("QLineEdit", "&Paste"), QString(lang(lng_mac_menu_paste)));
		QVERIFY(translator.translate("QLineEdit", "Paste").isNull());
		QCOMPARE(translator.translate("QMenuBar", "Hide %1"), QStringLiteral("Hide %1"));
		QCOMPARE(translator.translate("QMenuBar", "Quit %1"), QStringLiteral("Quit %1"));
		QVERIFY(translator.translate("QMenuBar", "Other").isNull());
		QCOMPARE(translator.translate("QUnicodeControlCharacterMenu", "Insert Unicode control character"),
			QString(lang(lng_menu_insert_unicode)));
		QVERIFY(translator.translate("QPushButton", "&Undo").isNull());
		QVERIFY(translator.translate(nullptr, "&Undo").isNull());
	}

	// In Chinese the toolkit's own dialogs and buttons speak Chinese too; our texts are asked first.
	void toolkitTranslations() {
		QVERIFY(!loadToolkitTranslations(QStringLiteral("en")));
		QVERIFY(!loadToolkitTranslations(QString()));
		std::unique_ptr<QTranslator> toolkit(loadToolkitTranslations(QStringLiteral("zh")));
		QVERIFY(toolkit);
		Translator ours;
		QCoreApplication::installTranslator(toolkit.get());
		QCoreApplication::installTranslator(&ours);
		const auto cancel = QCoreApplication::translate("QPlatformTheme", "Cancel");
		const auto open = QCoreApplication::translate("QFileDialog", "Open");
		const auto undo = QCoreApplication::translate("QLineEdit", "&Undo");
		QCoreApplication::removeTranslator(&ours);
		QCoreApplication::removeTranslator(toolkit.get());
		QCOMPARE(cancel, QString::fromUtf8("取消"));
		QCOMPARE(open, QString::fromUtf8("打开"));
		QCOMPARE(undo, QString(lang(lng_linux_menu_undo)));
	}

	void updaterArguments_data() {
		QTest::addColumn<bool>("install");
		QTest::addColumn<bool>("autostart");
		QTest::addColumn<bool>("testmode");
		QTest::addColumn<bool>("cleardata");
		QTest::addColumn<bool>("toSettings");
		QTest::addColumn<QString>("workdir");
		QTest::addColumn<QStringList>("expected");
		const auto work = QStringLiteral("/home/u/.Dorvatine Desktop/");
		QTest::newRow("restart to the settings in test mode") << false << false << true << false << true << work
			<< QStringList{ "-noupdate", "-tosettings", "-debug", "-testmode", "-workpath", work };
		QTest::newRow("restart the settings page did not ask for") << false << false << false << false << false << work
			<< QStringList{ "-noupdate", "-tosettings", "-debug", "-workpath", work };
		QTest::newRow("update from autostart") << true << true << false << false << true << work
			<< QStringList{ "-autostart", "-debug", "-workpath", work };
		QTest::newRow("clear data") << true << false << false << true << false << work
			<< QStringList{ "-debug", "-cleardata", "-workpath", work };
		const auto longFolder = QString(70000, 'a');
		QTest::newRow("folder too long") << true << false << false << false << false << longFolder
			<< QStringList{ "-debug" };
	}

	void updaterArguments() {
		QFETCH(bool, install);
		QFETCH(bool, autostart);
		QFETCH(bool, testmode);
		QFETCH(bool, cleardata);
		QFETCH(bool, toSettings);
		QFETCH(QString, workdir);
		QFETCH(QStringList, expected);
		cSetFromAutoStart(autostart);
		cSetTestMode(testmode);
		cSetClearData(cleardata);
		cSetRestartingToSettings(toSettings);
		cSetWorkingDir(workdir);
		QCOMPARE(psUpdaterArguments(install), expected);
		cSetRestartingToSettings(false);
		cSetFromAutoStart(false);
		cSetTestMode(false);
		cSetClearData(false);
		cSetWorkingDir(QString());
	}

	// The updater is started detached with its argument list; a missing updater is reported, and
	// then an update install drops the prepared update.
	void launchUpdater() {
		TestSupport::TempDir dir;
		const auto exeDir = dir.filePath("program dir/");
		const auto work = dir.filePath("work;$(x)/");
		const auto record = dir.filePath("args");
		cSetExeDir(exeDir);
		cSetWorkingDir(work);
		QVERIFY(writeFile(work + "zupdates/temp/ready", "1"));

		QVERIFY(!psLaunchUpdater(false));
		psRunUpdaterForUpdate();
		QVERIFY(!QDir(work + "zupdates/temp").exists());

		QVERIFY(writeFile(exeDir + "Updater",
			"#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record.toUtf8() + ".tmp\"\n"
			"mv \"" + record.toUtf8() + ".tmp\" \"" + record.toUtf8() + "\"\n", 0755));
		cSetRestartingToSettings(true);
		QVERIFY(psRunUpdaterForRestart());
		cSetRestartingToSettings(false);
		QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), 5000);
		QCOMPARE(QString::fromUtf8(readFile(record)).split('\n', Qt::SkipEmptyParts),
			(QStringList{ exeDir + "Updater", "-noupdate", "-tosettings", "-debug", "-workpath", work }));
		cSetExeDir(QString());
		cSetWorkingDir(QString());
	}

	// The web-view program counts as installed only with both of its files beside this program,
	// and is started only when it is of this program's version: another version's (a newer
	// package installed under the running client) is refused, and the application hears of it.
	void webbroswer_data() {
		QTest::addColumn<QString>("kind");
		QTest::addColumn<bool>("started");
		QTest::addColumn<QString>("reported");
		QTest::newRow("this version") << "same" << true << QString();
		QTest::newRow("another version") << "other" << false << "9.9.9";
		QTest::newRow("no version") << "none" << false << QString();
	}
	void webbroswer() {
		QFETCH(QString, kind);
		QFETCH(bool, started);
		QFETCH(QString, reported);
		const auto folder = QCoreApplication::applicationDirPath() + "/PexiWebBroswer/";
		QDir(folder).removeRecursively();
		QVERIFY(!psWebbroswerInstalled());
		const auto startedFile = folder + "started";
		QVERIFY(writeFile(folder + "PexiChatWebBroswer.sh",
			"#!/bin/sh\npwd > \"" + startedFile.toUtf8() + ".tmp\" && mv \"" + startedFile.toUtf8() + ".tmp\" \"" + startedFile.toUtf8() + "\"\n", 0755));
		QVERIFY(!psWebbroswerInstalled());
		// A program of this build stands in for the web view: it carries the build's version.
		const auto own = readFile(qEnvironmentVariable("PEXI_UPDATER_BIN"));
		const auto program = (kind == "same") ? own
			: (kind == "other") ? TestSupport::withVersionNote(own, AppVersionStr, "9.9.9")
			: QByteArray("#!/bin/sh\n");
		QVERIFY(!program.isEmpty());
		QVERIFY(writeFile(folder + "PexiChatWebBroswer", program, 0755));
		QVERIFY(psWebbroswerInstalled());
		QStringList heard;
		Modules::setOtherVersionHandler([&](const QString &version) { heard.push_back(version); });
		const auto restore = qScopeGuard([&] {
			Modules::setOtherVersionHandler(nullptr);
			QDir(folder).removeRecursively();
		});
		psExecWebbroswer();
		if (started) {
			QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(startedFile), 5000);
			QCOMPARE(QString::fromUtf8(readFile(startedFile)).trimmed(), QDir::currentPath());
			QVERIFY(heard.isEmpty());
		} else {
			QTest::qWait(500);
			QVERIFY(!QFileInfo::exists(startedFile));
			QCOMPARE(heard, QStringList{ reported });
		}
	}

	void desktopExecArgument_data() {
		QTest::addColumn<QString>("argument");
		QTest::addColumn<QString>("expected");
		QTest::newRow("plain") << "/opt/pexi/pexichat.sh" << "/opt/pexi/pexichat.sh";
		QTest::newRow("space") << "/opt/a b/p" << "\"/opt/a b/p\"";
		QTest::newRow("dollar and backtick") << "/o/$x`y`" << "\"/o/\\\\$x\\\\`y\\\\`\"";
		QTest::newRow("percent") << "/o/100%/p" << "/o/100%%/p";
		QTest::newRow("backslash") << "/o/a\\b" << "\"/o/a\\\\\\\\b\"";
	}

	void desktopExecArgument() {
		QFETCH(QString, argument);
		QFETCH(QString, expected);
		QCOMPARE(psDesktopExecArgument(argument), expected);
	}

	// Registration with a program folder full of shell characters: every tool gets its arguments
	// as they are, the launchers read the program path back unchanged, and nothing else runs.
	void registerCustomScheme() {
		TestSupport::TempDir dir;
		const auto home = dir.filePath("home/");
		const auto tools = dir.filePath("tools");
		const auto record = dir.filePath("calls");
		const auto exeDir = dir.filePath("opt/a b$(touch PWNED)`touch PWNED`;\\x\"y/");
		const auto work = dir.filePath("work dir/");
		for (const auto tool : { "desktop-file-install", "update-desktop-database", "xdg-mime", "gconftool-2" }) {
			auto script = kRecorder;
			if (!std::strcmp(tool, "desktop-file-install")) {
				script += "[ -n \"$PEXI_FAIL_INSTALL\" ] && exit 1\n"
					"for a in \"$@\"; do case \"$a\" in --dir=*) dir=\"${a#--dir=}\";; --*) ;; *) file=\"$a\";; esac; done\n"
					"cp \"$file\" \"$dir/\" && rm \"$file\"\n";
			}
			QVERIFY(writeFile(tools + '/' + tool, script, 0755));
		}
		QVERIFY(QDir().mkpath(home + ".local"));
		QVERIFY(QDir().mkpath(home + ".kde4"));
		QVERIFY(QDir().mkpath(home + ".kde"));
		QVERIFY(writeFile(exeDir + "pexichat", "#!/bin/sh\n", 0755));
		const auto oldHome = qgetenv("HOME");
		const auto oldPath = qgetenv("PATH");
		qputenv("HOME", home.toUtf8());
		qputenv("PATH", tools.toUtf8() + ':' + oldPath);
		qputenv("PEXI_TOOL_RECORD", record.toUtf8());
		cSetExeDir(exeDir);
		cSetExeName("pexichat");
		cSetWorkingDir(work);
		QVERIFY(QDir().mkpath(work));

		psRegisterCustomScheme();

		const auto applications = home + ".local/share/applications";
		const auto entry = applications + "/dorvatinedesktop.desktop";
		auto expected = QList<QStringList>{
			{ "desktop-file-install", "--dir=" + applications, "--delete-original", work + "zdata/dorvatinedesktop.desktop" },
			{ "update-desktop-database", applications },
		};
		for (const auto scheme : { "pexichat", "mv", "pomvarest" }) {
			expected.push_back({ "xdg-mime", "default", "dorvatinedesktop.desktop", QStringLiteral("x-scheme-handler/") + scheme });
		}
		const auto handler = "\"" + QString(exeDir).replace("\\", "\\\\").replace("$", "\\$").replace("`", "\\`").replace("\"", "\\\"") + "pexichat\" -- %s";
		for (const auto scheme : { "pexichat", "mv", "pomvarest" }) {
			const auto key = QStringLiteral("/desktop/gnome/url-handlers/%1/").arg(scheme);
			expected.push_back({ "gconftool-2", "-t", "string", "-s", key + "command", handler });
			expected.push_back({ "gconftool-2", "-t", "bool", "-s", key + "needs_terminal", "false" });
			expected.push_back({ "gconftool-2", "-t", "bool", "-s", key + "enabled", "true" });
		}
		QCOMPARE(recordedCalls(record), expected);
		QVERIFY(QFileInfo::exists(entry));
		QVERIFY(!QFileInfo::exists(work + "zdata/dorvatinedesktop.desktop"));
		QVERIFY(QFileInfo(work + "zdata/icon.png").size() > 0);
		QVERIFY(QDir(dir.path()).entryList({ "PWNED" }, QDir::AllEntries).isEmpty());
		QVERIFY(QDir::current().entryList({ "PWNED" }, QDir::AllEntries).isEmpty());

		const auto lines = QString::fromUtf8(readFile(entry)).split('\n', Qt::SkipEmptyParts);
		QCOMPARE(lines.size(), 12);
		QCOMPARE(lines[0], QStringLiteral("[Desktop Entry]"));
		QCOMPARE(lines[6], "Icon=" + work + "zdata/icon.png");
		QCOMPARE(lines[11], QStringLiteral("MimeType=application/x-xdg-protocol-pexichat;x-scheme-handler/pexichat;x-scheme-handler/mv;x-scheme-handler/pomvarest;"));

		// What a launcher makes of the Exec key: the program path, "--" and the URL.
		QProcess parse;
		parse.start("/usr/bin/python3", { "-c",
			"import sys, gi\n"
			"gi.require_version('Gio', '2.0')\n"
			"from gi.repository import Gio, GLib\n"
			"info = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])\n"
			"ok, argv = GLib.shell_parse_argv(info.get_commandline())\n"
			"sys.stdout.write('\\n'.join(argv))\n", entry });
		QVERIFY(parse.waitForFinished(20000));
		QVERIFY2(parse.exitCode() == 0, parse.readAllStandardError().constData());
		QCOMPARE(QString::fromUtf8(parse.readAllStandardOutput()).split('\n'),
			(QStringList{ exeDir + "pexichat", "--", "%u" }));

		QProcess validate;
		validate.start("desktop-file-validate", { entry });
		QVERIFY(validate.waitForFinished(20000));
		const auto report = QString::fromUtf8(validate.readAllStandardOutput() + validate.readAllStandardError());
		QVERIFY2(!report.contains("error:"), qPrintable(report));

		// Only the first KDE folder gets the protocol files, one per scheme.
		const auto services = home + ".kde4/share/kde4/services/";
		for (const auto scheme : { "pexichat", "mv", "pomvarest" }) {
			const auto protocol = QString::fromUtf8(readFile(services + scheme + ".protocol")).split('\n', Qt::SkipEmptyParts);
			QCOMPARE(protocol.size(), 11);
			QCOMPARE(protocol[2], QStringLiteral("protocol=") + scheme);
		}
		QVERIFY(!QDir(home + ".kde/share").exists());

		// A failing install keeps the entry and runs neither of the tools that depend on it; an icon
		// already there is kept.
		QFile::remove(record);
		QVERIFY(writeFile(work + "zdata/icon.png", "mine"));
		qputenv("PEXI_FAIL_INSTALL", "1");
		psRegisterCustomScheme();
		qunsetenv("PEXI_FAIL_INSTALL");
		const auto calls = recordedCalls(record);
		QCOMPARE(calls.front().front(), QStringLiteral("desktop-file-install"));
		QCOMPARE(calls[1].front(), QStringLiteral("gconftool-2"));
		for (const auto &call : calls) {
			QVERIFY(call.front() != "update-desktop-database" && call.front() != "xdg-mime");
		}
		QVERIFY(QFileInfo::exists(work + "zdata/dorvatinedesktop.desktop"));
		QCOMPARE(readFile(work + "zdata/icon.png"), QByteArray("mine"));

		qputenv("HOME", oldHome);
		qputenv("PATH", oldPath);
		cSetExeDir(QString());
		cSetExeName(QString());
		cSetWorkingDir(QString());
	}

	// A program folder its package marks as the package manager's: the package's menu entry and MIME
	// registration stand, so no tool runs and nothing is written into the user's home; what an
	// earlier version of this installation registered there (an entry and protocol files naming
	// this folder, its link defaults) is removed, another installation's and the user's own stay.
	void registerCustomSchemePackaged() {
		TestSupport::TempDir dir;
		const auto home = dir.filePath("home/");
		const auto tools = dir.filePath("tools");
		const auto record = dir.filePath("calls");
		const auto exeDir = dir.filePath("usr/lib/pexichat/");
		const auto work = dir.filePath("work/");
		for (const auto tool : { "desktop-file-install", "update-desktop-database", "xdg-mime", "gconftool-2" }) {
			QVERIFY(writeFile(tools + '/' + tool, kRecorder, 0755));
		}
		QVERIFY(writeFile(exeDir + "pexichat", "#!/bin/sh\n", 0755));
		QVERIFY(writeFile(exeDir + "packaged", "kept by the package manager\n"));
		QVERIFY(QDir().mkpath(work));
		const auto applications = home + ".local/share/applications/";
		const auto services = home + ".kde4/share/kde4/services/";
		const auto mimeapps = home + ".config/mimeapps.list";
		const auto oldHome = qgetenv("HOME");
		const auto oldPath = qgetenv("PATH");
		const auto oldConfig = qgetenv("XDG_CONFIG_HOME");
		const auto restore = qScopeGuard([&] {
			qputenv("HOME", oldHome);
			qputenv("PATH", oldPath);
			qputenv("XDG_CONFIG_HOME", oldConfig);
			cSetExeDir(QString());
			cSetExeName(QString());
			cSetWorkingDir(QString());
		});
		qputenv("HOME", home.toUtf8());
		qputenv("PATH", tools.toUtf8() + ':' + oldPath);
		qunsetenv("XDG_CONFIG_HOME");
		qputenv("PEXI_TOOL_RECORD", record.toUtf8());
		cSetExeDir(exeDir);
		cSetExeName("pexichat");
		cSetWorkingDir(work);
		const auto files = [&] {
			QStringList result;
			QDirIterator it(home, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
			while (it.hasNext()) {
				result << it.next().mid(home.size());
			}
			result.sort();
			return result;
		};

		// A fresh home: nothing runs, nothing is written.
		QVERIFY(QDir().mkpath(home + ".local"));
		QVERIFY(QDir().mkpath(home + ".kde4"));
		psRegisterCustomScheme();
		QVERIFY(!QFileInfo::exists(record));
		QCOMPARE(files(), QStringList());
		QVERIFY(!QDir(work + "zdata").exists());

		// What an earlier version registered for this folder goes.
		QVERIFY(writeFile(applications + "dorvatinedesktop.desktop",
			"[Desktop Entry]\nName=Dorvatine\nExec=" + exeDir.toUtf8() + "pexichat -- %u\nType=Application\n"));
		for (const auto scheme : { "pexichat", "mv", "pomvarest" }) {
			QVERIFY(writeFile(services + scheme + ".protocol",
				"[Protocol]\nexec=" + exeDir.toUtf8() + "pexichat -- %u\nprotocol=" + scheme + "\n"));
		}
		QVERIFY(writeFile(mimeapps, "[Default Applications]\ntext/html=firefox.desktop\n"
			"x-scheme-handler/pexichat=dorvatinedesktop.desktop\nx-scheme-handler/mv=dorvatinedesktop.desktop;\n"
			"x-scheme-handler/pomvarest=dorvatinedesktop.desktop\n"));
		psRegisterCustomScheme();
		QCOMPARE(files(), QStringList{ ".config/mimeapps.list" });
		QCOMPARE(readFile(mimeapps), QByteArray("[Default Applications]\ntext/html=firefox.desktop\n"));
		QCOMPARE(recordedCalls(record), (QList<QStringList>{ { "update-desktop-database", applications.chopped(1) } }));

		// Another installation's entry and protocol files stay, and so do defaults without an entry of ours.
		QFile::remove(record);
		const auto other = QByteArray("[Desktop Entry]\nName=Dorvatine\nExec=/opt/pexichat/pexichat -- %u\nType=Application\n");
		QVERIFY(writeFile(applications + "dorvatinedesktop.desktop", other));
		QVERIFY(writeFile(services + "mv.protocol", "[Protocol]\nexec=/opt/pexichat/pexichat -- %u\nprotocol=mv\n"));
		QVERIFY(writeFile(mimeapps, "[Default Applications]\nx-scheme-handler/mv=dorvatinedesktop.desktop\n"));
		psRegisterCustomScheme();
		QCOMPARE(readFile(applications + "dorvatinedesktop.desktop"), other);
		QVERIFY(QFileInfo::exists(services + "mv.protocol"));
		QCOMPARE(readFile(mimeapps), QByteArray("[Default Applications]\nx-scheme-handler/mv=dorvatinedesktop.desktop\n"));
		QVERIFY(!QFileInfo::exists(record));
	}

	// The crash counter: more than three crashes move "zdata" aside, fewer are forgotten after a while.
	void crashCounter() {
		TestSupport::TempDir dir;
		const auto work = dir.path() + '/';
		cSetWorkingDir(work);
		const auto counter = work + "zdata/crashCount.log";

		QVERIFY(writeFile(counter, "4"));
		QVERIFY(writeFile(work + "zdata/settings", "keep?"));
		QCOMPARE(PexiChatCrash::crashCounter(), 4);
		PexiChatCrash::checkCrashCount();
		QVERIFY(!QDir(work + "zdata").exists());
		const auto aside = QDir(work).entryList({ "zdata-crashed-*" }, QDir::Dirs);
		QCOMPARE(aside.size(), 1);
		QCOMPARE(readFile(work + aside.front() + "/settings"), QByteArray("keep?"));

		PexiChatCrash::setCounterKeepSeconds(1);
		QVERIFY(writeFile(counter, "2"));
		PexiChatCrash::checkCrashCount();
		QVERIFY(QFileInfo::exists(counter));
		QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(counter), 5000);

		QVERIFY(writeFile(counter, "bad"));
		PexiChatCrash::checkCrashCount();
		QTest::qWait(1300);
		QVERIFY(QFileInfo::exists(counter));
		PexiChatCrash::setCounterKeepSeconds(120);

		QVERIFY(writeFile(work + "zdata/dumps/1.txt", "dump"));
		PexiChatCrash::checkAndReportDumpFiles();
		QVERIFY(!QDir(work + "zdata/dumps").exists());
		cSetWorkingDir(QString());
	}
};

QTEST_GUILESS_MAIN(PlatformTest)
#include "tst_platform.moc"
