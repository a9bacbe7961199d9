// Signing in through the login screens for real: the whole client under X with a window manager,
// against the test chat server, typed and clicked with X input (xdotool). The positions clicked
// come from the same widgets laid out at the window's size in this process; the client's test probe
// tells when a step has slid in, as keys and clicks during a slide are dropped. Screenshots of every
// step stay in the test's folder.
#include "apptestsupport.h"
#include "clientsession.h"
#include "screenwords.h"
#include "xkeymap.h"
#include "guitestsupport.h"

#include "core/settings.h"
#include "gui/flatbutton.h"
#include "gui/inputs/countryinput.h"
#include "gui/inputs/flatinput.h"
#include "intro/enterprisebox.h"
#include "intro/intro.h"
#include "intro/introcode.h"
#include "intro/introphone.h"
#include "intro/introsignup.h"
#include "intro/introsteps.h"
#include "lang/lang.h"
#include "storage/localstorage.h"
#include "storage/localstorage_p.h"
#include "records/xmppserver.h"

#include <QGuiApplication>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QScreen>
#include <QTcpServer>
#include <QtTest>

#include <csignal>
#include <tuple>
#include <unistd.h>

namespace {

constexpr int kSignInWait = 90000;
constexpr quint16 kDiscoveryPort = 30149;
constexpr auto kCode = "24681";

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

using ClientSession::xdo;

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
	ClientSession::ChatServer _server;
	QString _busAddress;
	QString _address;
	quint16 _tokenPort = 0;

	QJsonObject control(const QJsonObject &command) { return _server.control(command); }
	QJsonObject state() { return _server.state(); }
	bool online(const QString &user) { return _server.online(user); }
	QString programFolder(const QString &name, bool serverHost) {
		return _server.programFolder(_dir.filePath(name), serverHost);
	}

	// Started and showing its window; the window's X id.
	QString startClient(TestSupport::ServerProcess &client, const QString &program, const QString &home,
			quint16 tokenPort = 0) {
		auto env = AppTest::clientEnvironment(home, _busAddress, tokenPort);
		env.insert("QT_QPA_PLATFORM", "xcb");
		env.insert("PEXI_TEST_PROBE", probePath());
		client.setEnvironment(env);
		if (!client.start(program + "pexichat", {}, 60000, 0, QRegularExpression(QStringLiteral("Application Info: showing\\.")))) {
			return QString();
		}
		const auto window = ClientSession::findWindow(client.pid());
		if (!window.isEmpty()) {
			xdo({ "windowactivate", "--sync", window });
			QTest::qWait(800);
		}
		return window;
	}

	QString probePath() const {
		return _dir.filePath("probe");
	}

	// Until the client shows the login step of this index with its slide over (0 the first page,
	// 1 the account step, 2 the login step of the chosen way, 3 and 4 the sign-up steps, 5 the reset).
	bool stepShown(int step) {
		return AppTest::waitFor([&] {
			const auto intro = ClientSession::askProbe(probePath()).value("intro").toObject();
			return intro.value("step").toInt(-1) == step && !intro.value("sliding").toBool(true);
		}, 30000);
	}

	QSize windowSize(const QString &window) {
		return ClientSession::windowGeometry(window).size();
	}

	void click(const QString &window, const QPoint &at) {
		xdo({ "mousemove", "--window", window, QString::number(at.x()), QString::number(at.y()) });
		QTest::qWait(150);
		xdo({ "click", "1" });
		QTest::qWait(400);
	}

	void type(const QString &text) {
		QVERIFY(XKeymap::bindCharacters(text));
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

	// Whether the screen shows the words, read in black on white: the placeholders are grey on grey.
	bool placeholderShows(const QStringList &words, const QString &ocrFile) {
		return AppTest::waitFor([&] {
			auto shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_Grayscale8);
			for (auto y = 0; y != shot.height(); ++y) {
				const auto line = shot.scanLine(y);
				for (auto x = 0; x != shot.width(); ++x) {
					line[x] = line[x] < 200 ? 0 : 255;
				}
			}
			return ScreenWords::find(shot, words, QDir::current().filePath(ocrFile)).isValid();
		}, 10000);
	}

	bool stop(TestSupport::ServerProcess &client) {
		return ClientSession::stopClient(client);
	}

	// Where the account step's widgets are in a window of this size: the same step laid out here.
	struct AccountStepLayout {
		QPoint enterprise;
		QPoint phone;
		QPoint password;
		QPoint login;
		QPoint codeLogin;
		QPoint ldapLogin;
		QPoint reset;
		QPoint codeStepSend; // the code step's Send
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
		result.codeLogin = centre(step->codeLoginLink());
		result.ldapLogin = centre(step->ldapLoginLink());
		result.reset = centre(step->resetLink());
		emit host.loginTypeChanged(IntroWidget::VerificationCodeLogin);
		host.onIntroNext();
		QTest::qWait(600);
		if (const auto code = qobject_cast<IntroCode*>(host.currentStage())) {
			result.codeStepSend = centre(code->codeButton());
		}
		return result;
	}

	// Where the sign-up steps' widgets are: the first page's SIGN UP, the phone step's Send, the
	// form's female avatar and its SIGN UP.
	struct SignUpLayout {
		QPoint signup;
		QPoint send;
		QPoint female;
		QPoint submit;
	};
	SignUpLayout signUpLayout(const QSize &window) {
		IntroWidget host(nullptr);
		host.resize(window.width(), window.height() - st::titleHeight);
		SignUpLayout result;
		const auto at = [&](QWidget *widget, QPoint point) {
			return widget->mapTo(&host, point) + QPoint(0, st::titleHeight);
		};
		const auto centre = [&](QWidget *widget) {
			return at(widget, QPoint(qMin(widget->width() / 2, 60), widget->height() / 2));
		};
		if (const auto first = qobject_cast<IntroSteps*>(host.currentStage())) {
			result.signup = centre(first->signupButton());
		}
		host.onIntroSignup();
		QTest::qWait(600);
		if (const auto request = qobject_cast<IntroSignupRequest*>(host.currentStage())) {
			result.send = centre(request->resendButton());
		}
		host.onIntroNext();
		QTest::qWait(600);
		if (const auto form = qobject_cast<IntroSignup*>(host.currentStage())) {
			result.female = at(form, form->femaleChoicePoint());
			result.submit = centre(form->signupButton());
		}
		return result;
	}

	// Select, once the box found a server: the box buttons' text colour on the screen, in the lowest
	// band that has it (the buttons' row), leftmost (Search is to its right). Screen coordinates.
	QPoint selectButtonOnScreen() {
		const auto shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
		const auto colour = st::defaultBoxButton.textFg->color;
		const auto matches = [&](QRgb pixel) {
			return qAbs(qRed(pixel) - colour.red()) < 12 && qAbs(qGreen(pixel) - colour.green()) < 12
				&& qAbs(qBlue(pixel) - colour.blue()) < 12;
		};
		auto lowest = -1;
		for (auto y = shot.height() - 1; y >= 0 && lowest < 0; --y) {
			for (auto x = 0; x < shot.width(); ++x) {
				if (matches(shot.pixel(x, y))) {
					lowest = y;
					break;
				}
			}
		}
		if (lowest < 0) {
			return QPoint();
		}
		auto left = shot.width();
		for (auto y = qMax(lowest - 14, 0); y <= lowest; ++y) {
			for (auto x = 0; x < shot.width(); ++x) {
				if (matches(shot.pixel(x, y))) {
					left = qMin(left, x);
					break;
				}
			}
		}
		return QPoint(left + 15, lowest - 6);
	}

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
		QVERIFY(ClientSession::startWindowManager(_windowManager));
		// No keyring is started on demand: the account records then keep no password.
		QDir().mkpath(_dir.filePath("bus"));
		_busAddress = AppTest::startBareBus(_bus, _dir.filePath("bus"));
		QVERIFY(!_busAddress.isEmpty());
		_address = freeDiscoveryAddress();
		QVERIFY(!_address.isEmpty());
		// The code field takes five digits: the accounts get codes of that length.
		QJsonArray accounts;
		for (const auto &[user, password, phone, nickname] : { std::make_tuple("u1001", "alice-pass", "13800000001", "Alice"),
				std::make_tuple("u1002", "bob-pass", "13800000002", "Bob"),
				std::make_tuple("u1003", "carol-pass", "13800000003", "Carol") }) {
			accounts.push_back(QJsonObject{ { "user", user }, { "password", password }, { "phone", phone },
				{ "code", kCode }, { "nickname", nickname }, { "token", QStringLiteral("%1-token").arg(user) } });
		}
		QVERIFY(writeFile(_dir.filePath("config.json"), QJsonDocument(QJsonObject{ { "accounts", accounts } }).toJson()));
		// Only a client started with this port gets u1001's token.
		_tokenPort = TestSupport::freeLoopbackPort();
		QVERIFY2(_server.start(_dir.filePath("server"), { "--config", _dir.filePath("config.json"), "--host", _address,
			QStringLiteral("--http-port=%1").arg(kDiscoveryPort),
			"--token-service", QStringLiteral("%1=u1001").arg(_tokenPort) }), _server.output().constData());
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
		QVERIFY(ClientSession::chooseEnglish(home.path()));
		TestSupport::ServerProcess client;
		ClientLog log{ client };
		const auto window = startClient(client, program, home.path());
		QVERIFY2(!window.isEmpty(), client.output().right(4000).constData());
		screenshot("intro_first_page.png");

		key("Return");
		QVERIFY(stepShown(1));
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

private:
	// What the first page shows: its buttons (text and place in the window) and its picture below
	// the title bar, saved under name.
	struct FirstPage {
		QStringList buttons;
		QImage picture;
	};
	FirstPage firstPage(const QString &window, const QString &name) {
		FirstPage result;
		QTest::qWait(1200);
		for (const auto &value : ClientSession::askProbe(probePath()).value("buttons").toArray()) {
			const auto button = value.toObject();
			if (button.value("y").toInt() < st::titleHeight) {
				continue;
			}
			result.buttons.append(QStringLiteral("%1 at %2,%3 %4x%5").arg(button.value("text").toString())
				.arg(button.value("x").toInt()).arg(button.value("y").toInt())
				.arg(button.value("w").toInt()).arg(button.value("h").toInt()));
		}
		result.buttons.sort();
		const auto shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
		shot.save(QDir::current().filePath(name));
		const auto at = ClientSession::windowGeometry(window);
		result.picture = shot.copy(at.adjusted(0, st::titleHeight, 0, 0));
		return result;
	}

private slots:

	// Out through the settings page (its log-out button is at the end of the page) and agreed to;
	// true once the server saw the user go and the first page stands.
	bool signOutBySettings(const QString &window, const QString &user) {
		const auto button = [&](const QString &text) {
			for (const auto &value : ClientSession::askProbe(probePath()).value("buttons").toArray()) {
				if (value.toObject().value("text").toString() == text) {
					const auto rect = value.toObject();
					return QPoint(rect.value("x").toInt() + rect.value("w").toInt() / 2,
						rect.value("y").toInt() + rect.value("h").toInt() / 2);
				}
			}
			return QPoint();
		};
		QPoint settings;
		if (!AppTest::waitFor([&] { settings = button(lang(lng_menu_settings)); return !settings.isNull(); }, 30000)) {
			return false;
		}
		click(window, settings);
		if (!AppTest::waitFor([&] { return !button(lang(lng_settings_logout)).isNull(); }, 30000)) {
			return false;
		}
		xdo({ "mousemove", "--window", window, "500", "400" });
		xdo({ "click", "--repeat", "30", "--delay", "20", "5" });
		QTest::qWait(500);
		const auto logout = button(lang(lng_settings_logout));
		if (logout.isNull()) {
			return false;
		}
		click(window, logout);
		QTest::qWait(500);
		key("Return");
		return AppTest::waitFor([&] { return !online(user); }, kSignInWait) && stepShown(0);
	}

	// Signing out leads to the first page of a first run with the same means of signing in. By
	// password: the same buttons in the same places and the same picture as the first run's,
	// nothing left of the session that ended. With a token from the token service (signed in at
	// start without the login screens): the token's own first page, START MESSAGING alone, which
	// signs the same account in again.
	void firstPageAgainAfterSignOut_data() {
		QTest::addColumn<bool>("token");
		QTest::newRow("password") << false;
		QTest::newRow("token") << true;
	}
	void firstPageAgainAfterSignOut() {
		QFETCH(bool, token);
		const auto program = programFolder("program-known", true);
		QVERIFY(!program.isEmpty());
		TestSupport::TempDir home;
		QVERIFY(ClientSession::chooseEnglish(home.path()));
		TestSupport::ServerProcess client;
		ClientLog log{ client };
		const auto window = startClient(client, program, home.path(), token ? _tokenPort : 0);
		QVERIFY2(!window.isEmpty(), client.output().right(4000).constData());
		const auto name = QString::fromLatin1(QTest::currentDataTag());
		// Online at the server and the chat screen shown.
		const auto signedInToMain = [&] {
			return AppTest::waitFor([&] { return online("u1001"); }, kSignInWait) && AppTest::waitFor([&] {
				return ClientSession::askProbe(probePath()).value("screen").toString() == "main";
			}, kSignInWait);
		};
		FirstPage first;
		if (!token) {
			QVERIFY(stepShown(0));
			first = firstPage(window, "firstpage_first_run_" + name + ".png");
			QVERIFY(!first.buttons.isEmpty());
			key("Return");
			QVERIFY(stepShown(1));
			type("1001");
			key("Return");
			type("alice-pass");
			key("Return");
		}
		QVERIFY2(signedInToMain(), client.output().right(6000).constData());
		QTest::qWait(1500);

		QVERIFY(signOutBySettings(window, "u1001"));
		const auto again = firstPage(window, "firstpage_after_sign_out_" + name + ".png");
		if (!token) {
			QCOMPARE(again.buttons, first.buttons);
			QCOMPARE(again.picture.size(), first.picture.size());
			auto differing = 0;
			for (auto y = 0; y != first.picture.height(); ++y) {
				for (auto x = 0; x != first.picture.width(); ++x) {
					differing += (first.picture.pixel(x, y) != again.picture.pixel(x, y)) ? 1 : 0;
				}
			}
			QCOMPARE(differing, 0);
		} else {
			QCOMPARE(again.buttons.size(), 1);
			QVERIFY2(again.buttons.front().startsWith(lang(lng_start_msgs) + " at "), qPrintable(again.buttons.front()));
			key("Return");
			QVERIFY(stepShown(1));
			screenshot("firstpage_token_account_step.png");
			key("Return");
			QVERIFY2(signedInToMain(), client.output().right(6000).constData());
			screenshot("firstpage_token_signed_in_again.png");
		}
		QVERIFY(stop(client));
	}

	// Bob's account has a key passcode: his first sign-in on this computer asks for it in the
	// passcode box. A wrong one shows its refusal, the right one turns the security mode on. None of
	// the secrets reaches the log.
	void keyPasscodeAtFirstSignIn() {
		control({ { "action", "account" }, { "user", "u1002" }, { "passcode", "135790" } });
		const auto program = programFolder("program-known", true);
		QVERIFY(!program.isEmpty());
		TestSupport::TempDir home;
		QVERIFY(ClientSession::chooseEnglish(home.path()));
		TestSupport::ServerProcess client;
		ClientLog log{ client };
		const auto window = startClient(client, program, home.path());
		QVERIFY2(!window.isEmpty(), client.output().right(4000).constData());
		key("Return");
		QVERIFY(stepShown(1));
		type("1002");
		key("Return");
		type("bob-pass");
		key("Return");
		QVERIFY2(AppTest::waitFor([&] { return online("u1002"); }, kSignInWait), client.output().right(6000).constData());
		const auto asked = QByteArray("the security key passcode is needed at first sign-in");
		QVERIFY2(AppTest::waitFor([&] { return client.output().contains(asked); }, 30000),
			client.output().right(4000).constData());
		QTest::qWait(1000);
		screenshot("passcode_box.png");

		const auto checks = [&] { return state().value("vorin").toArray().size(); };
		const auto before = checks();
		type("135791");
		key("Return");
		QVERIFY(AppTest::waitFor([&] { return checks() > before; }, 15000));
		// The box stands in the middle of the screen; the dimmed rest only confuses the reading. The
		// box answers once the client has the server's answer: read the screen until it does.
		const auto shows = [&](const QString &name, const QStringList &phrase) {
			return AppTest::waitFor([&] {
				const auto shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
				shot.save(QDir::current().filePath(name));
				const auto middle = QRect(QPoint(), QSize(640, 400)).translated(shot.rect().center() - QPoint(320, 200));
				return !ScreenWords::find(shot.copy(middle), phrase, QDir::current().filePath("passcode-ocr.png")).isNull();
			}, 15000);
		};
		QVERIFY2(shows("passcode_wrong.png", { "Wrong", "Pexi", "passcode" }), "the refusal is shown");

		// The refused passcode is selected: typing replaces it.
		type("135790");
		key("Return");
		QVERIFY(AppTest::waitFor([&] { return checks() > before + 1; }, 15000));
		QVERIFY2(shows("passcode_accepted.png", { "Opened", "the", "security", "mode" }), "the security mode is on");

		// Off and on again in the same session: the account's key is bound, so the switch asks for
		// its passcode once more (not that no key is bound).
		key("Return");
		QTest::qWait(1000);
		key("ctrl+s");
		QVERIFY2(shows("security_off_question.png", { "close", "the", "security" }), "the switch asks before it turns off");
		key("Return");
		QTest::qWait(1500);
		key("ctrl+s");
		QVERIFY2(shows("passcode_box_again.png", { "Authenticate", "Pexi", "passcode" }), "the switch asks for the passcode");
		const auto again = checks();
		type("135790");
		key("Return");
		QVERIFY(AppTest::waitFor([&] { return checks() > again; }, 15000));
		QVERIFY2(shows("passcode_accepted_again.png", { "Opened", "the", "security", "mode" }), "the security mode is on again");
		QVERIFY(stop(client));
		for (const auto secret : { "135790", "135791", "bob-pass" }) {
			QVERIFY(!client.output().contains(secret));
			QVERIFY(!AppTest::logText(home.path()).contains(secret));
		}
		QVERIFY(AppTest::waitFor([&] { return !online("u1002"); }, 15000));
	}

	// A new user: SIGN UP, a phone number nobody has, the SMS code, then the nick name, the
	// password (the form tells its rule before anything is typed), the Pexi passcode and the female
	// avatar; the new account signs in by itself, with the security mode on and without being asked
	// again for the passcode just set, and the server got the form as typed.
	void signUp() {
		const auto program = programFolder("program-signup", true);
		QVERIFY(!program.isEmpty());
		TestSupport::TempDir home;
		QVERIFY(ClientSession::chooseEnglish(home.path()));
		TestSupport::ServerProcess client;
		ClientLog log{ client };
		const auto window = startClient(client, program, home.path());
		QVERIFY2(!window.isEmpty(), client.output().right(4000).constData());
		const auto layout = signUpLayout(windowSize(window));
		QVERIFY(!layout.signup.isNull() && !layout.female.isNull());

		click(window, layout.signup);
		QVERIFY(stepShown(3));
		type("138 0000 0009");
		screenshot("signup_phone.png");
		key("Return");
		const auto smsSent = [&] {
			for (const auto &sms : state().value("sms").toArray()) {
				if (sms.toObject().value("user").toString() == "u13800000009") {
					return true;
				}
			}
			return false;
		};
		QVERIFY2(AppTest::waitFor(smsSent, 30000),
			client.output().right(4000).constData());
		QTest::qWait(1500);
		screenshot("signup_code_sent.png");
		type("24680");
		key("Return");
		const auto wrong = QStringLiteral("App Info: sign-in failure shown: Wrong verification code");
		QVERIFY2(AppTest::waitFor([&] { return client.output().contains(wrong.toUtf8()); }, 30000),
			client.output().right(4000).constData());
		screenshot("signup_wrong_code.png");
		key("ctrl+a");
		type("13579");
		key("Return");
		QVERIFY2(stepShown(4), client.output().right(4000).constData());
		screenshot("signup_form.png");
		QVERIFY2(placeholderShows({ "letters", "and", "digits" }, "signup-ocr.png"), "the password's rule is on the form");

		type("Dana Zoë");
		key("Return");
		const auto password = QStringLiteral("Sign+up%41&x=1");
		type(password);
		key("Return");
		type(password);
		key("Return");
		type("135790");
		key("Return");
		type("135790");
		click(window, layout.female);
		screenshot("signup_form_filled.png");
		click(window, layout.submit);
		const auto signedIn = AppTest::waitFor([&] { return online("u13800000009"); }, kSignInWait);
		QVERIFY2(signedIn, client.output().right(6000).constData());
		const auto setAtSignUp = QByteArray("the security key passcode was set at sign-up; the security mode is on");
		QVERIFY2(AppTest::waitFor([&] { return client.output().contains(setAtSignUp); }, 30000),
			client.output().right(6000).constData());
		QTest::qWait(1500);
		screenshot("signup_signed_in.png");
		QVERIFY2(!client.output().contains("the security key passcode is needed at first sign-in"),
			"the passcode just set is asked for again");
		const auto registrations = state().value("registrations").toArray();
		QCOMPARE(registrations.size(), 1);
		const auto form = registrations.at(0).toObject();
		QCOMPARE(form.value("name").toString(), QString("u13800000009"));
		QCOMPARE(form.value("nickname").toString(), QString("Dana Zoë"));
		QCOMPARE(form.value("sex").toString(), QString("female"));
		QCOMPARE(form.value("app_ver").toString(), QString("020218"));
		QVERIFY(form.value("sn").toString().startsWith("pexi.sw_S"));
		QVERIFY(stop(client));
		QVERIFY(!AppTest::logText(home.path()).contains("Pass%41"));
		QVERIFY(!AppTest::logText(home.path()).contains("up%41"));
		QVERIFY(!AppTest::logText(home.path()).contains("135790"));
	}

	// Nothing known: the server field opens the search box, the test server's address is searched
	// and selected, and the sign-in goes on from there with the mouse.
	void serverSearchThenLogin() {
		const auto program = programFolder("program-unknown", false);
		QVERIFY(!program.isEmpty());
		TestSupport::TempDir home;
		QVERIFY(ClientSession::chooseEnglish(home.path()));
		TestSupport::ServerProcess client;
		ClientLog log{ client };
		const auto window = startClient(client, program, home.path());
		QVERIFY2(!window.isEmpty(), client.output().right(4000).constData());
		const auto size = windowSize(window);
		QVERIFY(size.isValid());
		const auto layout = accountStepLayout(size);
		QVERIFY(!layout.enterprise.isNull());

		key("Return");
		QVERIFY(stepShown(1));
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
		const auto select = selectButtonOnScreen();
		QVERIFY(!select.isNull());
		xdo({ "mousemove", QString::number(select.x()), QString::number(select.y()) });
		QTest::qWait(150);
		xdo({ "click", "1" });
		QTest::qWait(800);
		screenshot("intro_server_selected.png");

		click(window, layout.login);
		QVERIFY2(AppTest::waitFor([&] { return online("u1002"); }, kSignInWait), client.output().right(6000).constData());
		QTest::qWait(1500);
		screenshot("intro_signed_in_after_search.png");
		QVERIFY(stop(client));
		QVERIFY(!AppTest::logText(home.path()).contains("bob-pass"));
	}

	// The other ways from the account step, each to a signed-in client: a code sent to the mobile
	// app, a directory ID, and a forgotten password reset with an SMS code (the form tells the new
	// password's rule before anything is typed; a new password holding "+", "%", "&" and "=" reaches
	// the server as typed, and the password step signs in with it).
	void otherWaysToSignIn_data() {
		QTest::addColumn<QString>("way");
		QTest::addColumn<QString>("user");
		QTest::newRow("code") << "code" << "u1002";
		QTest::newRow("directory") << "directory" << "u1002";
		QTest::newRow("reset") << "reset" << "u1003";
	}

	void otherWaysToSignIn() {
		QFETCH(QString, way);
		QFETCH(QString, user);
		const auto program = programFolder("program-" + way, true);
		QVERIFY(!program.isEmpty());
		TestSupport::TempDir home;
		QVERIFY(ClientSession::chooseEnglish(home.path()));
		TestSupport::ServerProcess client;
		ClientLog log{ client };
		const auto window = startClient(client, program, home.path());
		QVERIFY2(!window.isEmpty(), client.output().right(4000).constData());
		const auto size = windowSize(window);
		const auto layout = accountStepLayout(size);
		QVERIFY(!layout.codeStepSend.isNull());
		key("Return");
		QVERIFY(stepShown(1));
		if (way == "code") {
			type(user.mid(1));
			click(window, layout.codeLogin);
			QVERIFY(stepShown(2));
			click(window, layout.codeStepSend);
			QVERIFY2(AppTest::waitFor([&] { return client.output().contains("desktopLoginRequestResult error code: 0"); }, 30000),
				client.output().right(4000).constData());
			QTest::qWait(1500);
			screenshot("intro_code_sent.png");
			type(kCode);
			key("Return");
		} else if (way == "directory") {
			click(window, layout.ldapLogin);
			QVERIFY(stepShown(2));
			screenshot("intro_directory_step.png");
			type("bob");
			key("Return");
			type("bob-pass");
			key("Return");
		} else {
			type(user.mid(1));
			click(window, layout.reset);
			QVERIFY2(AppTest::waitFor([&] { return client.output().contains("send sms code to reset pwd"); }, 30000),
				client.output().right(4000).constData());
			QVERIFY(stepShown(5));
			screenshot("intro_reset_step.png");
			// The new password's rule is told before anything is typed, as on the sign-up form.
			QVERIFY2(placeholderShows({ "letters", "and", "digits" }, "reset-ocr.png"), "the password's rule is on the form");
			type("13579");
			key("Return");
			const auto newPassword = QStringLiteral("New+Pass%41&x=1");
			type(newPassword);
			key("Return");
			type(newPassword);
			key("Return");
		}
		const auto signedIn = AppTest::waitFor([&] { return online(user); }, kSignInWait);
		QTest::qWait(1500);
		screenshot(QStringLiteral("intro_signed_in_by_%1.png").arg(way));
		QVERIFY2(signedIn, client.output().right(6000).constData());
		QVERIFY(stop(client));
		QVERIFY(!AppTest::logText(home.path()).contains("Pass%41"));
		QVERIFY(AppTest::waitFor([&] { return !online(user); }, 15000));
	}
};

QTEST_MAIN(IntroSignInTest)
#include "tst_intro_signin.moc"
