// Signing in through the login screens for real: the whole client under X with a window manager,
// against the test chat server, typed and clicked with X input (xdotool). The positions clicked
// come from the same widgets laid out at the window's size in this process. Screenshots of every
// step stay in the test's folder.
#include "../app/apptestsupport.h"
#include "../gui/guitestsupport.h"

#include "core/settings.h"
#include "gui/flatbutton.h"
#include "gui/inputs/countryinput.h"
#include "gui/inputs/flatinput.h"
#include "intro/enterprisebox.h"
#include "intro/intro.h"
#include "intro/introphone.h"
#include "storage/localstorage.h"
#include "storage/localstorage_p.h"
#include "xmpp/xmppserver.h"

#include <QGuiApplication>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QScreen>
#include <QTcpServer>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace {

constexpr int kSignInWait = 90000;
constexpr quint16 kDiscoveryPort = 30149;

bool writeFile(const QString &path, const QByteArray &data) {
	QDir().mkpath(QFileInfo(path).absolutePath());
	QFile file(path);
	return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// A loopback address whose discovery port is free: the server box cannot type a port, so the
// server listens on the fixed one at an address of this test's own.
QString freeDiscoveryAddress() {
	for (auto attempt = 0; attempt < 200; ++attempt) {
		const auto address = QStringLiteral("127.0.%1.%2")
			.arg(QRandomGenerator::global()->bounded(1, 255))
			.arg(QRandomGenerator::global()->bounded(2, 255));
		QTcpServer probe;
		if (probe.listen(QHostAddress(address), kDiscoveryPort)) {
			return address;
		}
	}
	return QString();
}

QByteArray run(const QString &program, const QStringList &arguments) {
	QProcess process;
	process.start(program, arguments);
	process.waitForFinished(20000);
	return process.readAllStandardOutput();
}

QByteArray xdo(const QStringList &arguments) {
	return run(QStringLiteral("xdotool"), arguments);
}

// What the client wrote, kept beside the screenshots however the test ends.
struct ClientLog {
	TestSupport::ServerProcess &client;
	~ClientLog() {
		QFile file(QDir::current().filePath(QStringLiteral("%1.client.log").arg(QTest::currentTestFunction())));
		if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
			file.write(client.output());
		}
	}
};

} // namespace

class IntroSignInTest : public QObject {
	Q_OBJECT

private:
	InitOpenSSL _openssl;
	TestSupport::TempDir _dir;
	TestSupport::ServerProcess _windowManager;
	TestSupport::ServerProcess _bus;
	TestSupport::ServerProcess _server;
	QString _busAddress;
	QString _address;
	QJsonObject _description;

	quint16 controlPort() const {
		return quint16(_description.value("control_port").toInt());
	}

	QJsonObject state() {
		QNetworkAccessManager network;
		auto reply = network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/state").arg(controlPort()))));
		QEventLoop loop;
		connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
		QTimer::singleShot(10000, &loop, &QEventLoop::quit);
		loop.exec();
		const auto result = QJsonDocument::fromJson(reply->readAll()).object();
		reply->deleteLater();
		return result;
	}

	bool online(const QString &user) {
		return state().value("online").toArray().contains(user);
	}

	// The client beside the deployment of the test server, with or without a server-host file.
	QString programFolder(const QString &name, bool serverHost) {
		const auto folder = _dir.filePath(name) + '/';
		QDir().mkpath(folder);
		QFile::remove(folder + "pexichat");
		if (::link(QFile::encodeName(AppTest::clientPath()).constData(), QFile::encodeName(folder + "pexichat").constData()) != 0
				&& !QFile::copy(AppTest::clientPath(), folder + "pexichat")) {
			return QString();
		}
		QFile::remove(folder + "deployment.json");
		QFile::remove(folder + "server_host");
		if (!QFile::copy(_dir.filePath("server/deployment.json"), folder + "deployment.json")) {
			return QString();
		}
		if (serverHost && !writeFile(folder + "server_host", _description.value("server_host").toString().toUtf8() + "\n")) {
			return QString();
		}
		return folder;
	}

	// A first run that chose English, so the texts compare with the built-in ones.
	bool chooseEnglish(const QString &home) {
		const auto working = AppTest::workingFolder(home);
		if (!QDir().mkpath(working)) {
			return false;
		}
		cSetWorkingDir(working);
		cSetLang(0);
		Local::readSettings();
		Local::finish();
		Local::internal::resetState();
		cSetWorkingDir(QString());
		return true;
	}

	// Started and showing its window; the window's X id.
	QString startClient(TestSupport::ServerProcess &client, const QString &program, const QString &home) {
		auto env = AppTest::clientEnvironment(home, _busAddress);
		env.insert("QT_QPA_PLATFORM", "xcb");
		client.setEnvironment(env);
		if (!client.start(program + "pexichat", {}, 60000, 0, QRegularExpression(QStringLiteral("Application Info: showing\\.")))) {
			return QString();
		}
		QString window;
		AppTest::waitFor([&] {
			const auto found = QString::fromLatin1(xdo({ "search", "--onlyvisible", "--pid", QString::number(client.pid()) }))
				.split('\n', Qt::SkipEmptyParts);
			window = found.isEmpty() ? QString() : found.back();
			return !window.isEmpty();
		}, 30000);
		if (!window.isEmpty()) {
			xdo({ "windowactivate", "--sync", window });
			QTest::qWait(800);
		}
		return window;
	}

	QSize windowSize(const QString &window) {
		const auto lines = QString::fromLatin1(xdo({ "getwindowgeometry", "--shell", window })).split('\n');
		QSize result;
		for (const auto &line : lines) {
			if (line.startsWith("WIDTH=")) result.setWidth(line.mid(6).toInt());
			if (line.startsWith("HEIGHT=")) result.setHeight(line.mid(7).toInt());
		}
		return result;
	}

	void click(const QString &window, const QPoint &at) {
		xdo({ "mousemove", "--window", window, QString::number(at.x()), QString::number(at.y()) });
		QTest::qWait(150);
		xdo({ "click", "1" });
		QTest::qWait(400);
	}

	void type(const QString &text) {
		xdo({ "type", "--delay", "40", text });
		QTest::qWait(200);
	}

	void key(const QString &name) {
		xdo({ "key", name });
		QTest::qWait(500);
	}

	void screenshot(const QString &name) {
		QTest::qWait(600);
		const auto shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
		QVERIFY(shot.save(QDir::current().filePath(name)));
	}

	bool stop(TestSupport::ServerProcess &client) {
		::kill(pid_t(client.pid()), SIGTERM);
		return AppTest::waitFor([&] { return !client.isRunning(); }, 20000)
			&& client.output().contains("PexiChat done, result: 0");
	}

	// Where the account step's widgets are in a window of this size: the same step laid out here.
	struct AccountStepLayout {
		QPoint enterprise;
		QPoint phone;
		QPoint password;
		QPoint login;
	};
	AccountStepLayout accountStepLayout(const QSize &window) {
		IntroWidget host(nullptr);
		host.resize(window.width(), window.height() - st::titleHeight);
		host.onIntroNext();
		QTest::qWait(600);
		const auto step = qobject_cast<IntroPhone*>(host.currentStage());
		AccountStepLayout result;
		if (!step) {
			return result;
		}
		const auto centre = [&](QWidget *widget, int height = -1) {
			const auto rect = widget->geometry();
			return widget->parentWidget()->mapTo(&host, QPoint(rect.x() + qMin(rect.width() / 2, 60),
				rect.y() + (height < 0 ? rect.height() : height) / 2)) + QPoint(0, st::titleHeight);
		};
		result.enterprise = centre(step->enterpriseField(), st::introCountry.height);
		result.phone = centre(step->phoneField());
		result.password = centre(step->passwordField());
		result.login = centre(step->loginButton());
		return result;
	}

	// Where Select is once the box found a server, in a window of this size.
	QPoint selectButtonAt(const QSize &window) {
		EnterpriseBox box;
		Xmpp::server()->serverName = _description.value("server_name").toString();
		box.onSearchedSucceed();
		const auto select = box.selectButton()->geometry().center();
		return QPoint((window.width() - box.width()) / 2, (window.height() - box.height()) / 2) + select;
	}

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
		QVERIFY(_windowManager.start("openbox", { "--sm-disable" }, 15000, 0, QRegularExpression(), [] {
			QProcess probe;
			probe.start("xprop", { "-root", "_NET_SUPPORTING_WM_CHECK" });
			probe.waitForFinished(5000);
			return probe.readAllStandardOutput().contains("window id");
		}));
		// No keyring is started on demand: the account records then keep no password.
		QDir().mkpath(_dir.filePath("bus"));
		_busAddress = AppTest::startBareBus(_bus, _dir.filePath("bus"));
		QVERIFY(!_busAddress.isEmpty());
		_address = freeDiscoveryAddress();
		QVERIFY(!_address.isEmpty());
		QVERIFY2(_server.start("/usr/bin/python3", { TestSupport::sourcePath("tests/testserver/pexiserver.py"),
			"--data", _dir.filePath("server"), "--host", _address, QStringLiteral("--http-port=%1").arg(kDiscoveryPort),
			"--xmpp-port=0", "--control-port=0" },
			60000, 0, QRegularExpression("pexiserver ready \\{")), _server.output().constData());
		QFile description(_dir.filePath("server/server.json"));
		QVERIFY(description.open(QIODevice::ReadOnly));
		_description = QJsonDocument::fromJson(description.readAll()).object();
		_description.insert("server_name", "Pexi test server");
	}

	void cleanupTestCase() {
		GuiTest::stopWidgetLayer();
	}


	// The main road: the server named beside the program, Enter on the first page, the account and
	// the password typed, Enter twice; the server sees the user online, and the password is in no
	// log. A wrong password first shows its refusal and leaves the step usable.
	void passwordLoginByKeyboard() {
		const auto program = programFolder("program-known", true);
		QVERIFY(!program.isEmpty());
		TestSupport::TempDir home;
		QVERIFY(chooseEnglish(home.path()));
		TestSupport::ServerProcess client;
		ClientLog log{ client };
		const auto window = startClient(client, program, home.path());
		QVERIFY2(!window.isEmpty(), client.output().right(4000).constData());
		screenshot("intro_first_page.png");

		key("Return");
		QTest::qWait(500);
		screenshot("intro_account_step.png");
		type("1001");
		key("Return");
		type("wrong-pass");
		screenshot("intro_typed.png");
		key("Return");
		const auto refused = QStringLiteral("App Info: sign-in failure shown: Invalid password. Please try again.");
		QVERIFY2(AppTest::waitFor([&] { return client.output().contains(refused.toUtf8()); }, kSignInWait),
			client.output().right(6000).constData());
		screenshot("intro_wrong_password.png");
		QVERIFY(!online("u1001"));

		// The refused password is selected: typing replaces it.
		type("alice-pass");
		key("Return");
		QVERIFY2(AppTest::waitFor([&] { return online("u1001"); }, kSignInWait), client.output().right(6000).constData());
		QTest::qWait(1500);
		screenshot("intro_signed_in.png");
		QVERIFY(stop(client));
		QVERIFY(!client.output().contains("alice-pass"));
		QVERIFY(!AppTest::logText(home.path()).contains("alice-pass"));
		QVERIFY(!AppTest::logText(home.path()).contains("wrong-pass"));
		QVERIFY(AppTest::waitFor([&] { return !online("u1001"); }, 15000));
	}

	// Nothing known: the server field opens the search box, the test server's address is searched
	// and selected, and the sign-in goes on from there with the mouse.
	void serverSearchThenLogin() {
		const auto program = programFolder("program-unknown", false);
		QVERIFY(!program.isEmpty());
		TestSupport::TempDir home;
		QVERIFY(chooseEnglish(home.path()));
		TestSupport::ServerProcess client;
		ClientLog log{ client };
		const auto window = startClient(client, program, home.path());
		QVERIFY2(!window.isEmpty(), client.output().right(4000).constData());
		const auto size = windowSize(window);
		QVERIFY(size.isValid());
		const auto layout = accountStepLayout(size);
		QVERIFY(!layout.enterprise.isNull());

		key("Return");
		// LOGIN without a server says so.
		click(window, layout.phone);
		type("1002");
		click(window, layout.password);
		type("bob-pass");
		click(window, layout.login);
		const auto noServer = QStringLiteral("App Info: sign-in failure shown: Invalid enterprise. Please choose enterprise first.");
		QVERIFY2(AppTest::waitFor([&] { return client.output().contains(noServer.toUtf8()); }, 10000),
			client.output().right(6000).constData());
		screenshot("intro_no_server.png");

		click(window, layout.enterprise);
		QTest::qWait(500);
		type(_address);
		screenshot("intro_server_box.png");
		key("Return");
		QVERIFY2(AppTest::waitFor([&] { return client.output().contains("server discovered."); }, 30000),
			client.output().right(6000).constData());
		QTest::qWait(800);
		screenshot("intro_server_found.png");
		click(window, selectButtonAt(size));
		QTest::qWait(800);
		screenshot("intro_server_selected.png");

		click(window, layout.login);
		QVERIFY2(AppTest::waitFor([&] { return online("u1002"); }, kSignInWait), client.output().right(6000).constData());
		QTest::qWait(1500);
		screenshot("intro_signed_in_after_search.png");
		QVERIFY(stop(client));
		QVERIFY(!AppTest::logText(home.path()).contains("bob-pass"));
	}
};

QTEST_MAIN(IntroSignInTest)
#include "tst_intro_signin.moc"
