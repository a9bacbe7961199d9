// The settings page in the main window, signed in for real to the test chat server: the own profile
// shown, the privacy switches against the server's answers (accepted, refused, failed, silent, and
// clicked twice quickly), the password retention read back from the account file, the profile
// boxes at their limits, pictures from files, the temporary folder clear, and the account buttons.
#include "apptestsupport.h"
#include "../gui/guitestsupport.h"
#include "../xmpp/chatserver.h"

#include "app.h"
#include "pspecific_linux.h"
#include "settingsinner.h"
#include "settingswidget.h"
#include "window.h"

#include "boxes/confirmbox.h"
#include "boxes/usernamebox.h"
#include "core/constants.h"
#include "core/settings.h"
#include "gui/flatbutton.h"
#include "gui/flatcheckbox.h"
#include "gui/guihost.h"
#include "gui/inputs/inputfield.h"
#include "gui/scrollarea.h"
#include "lang/lang.h"
#include "storage/clearmanager.h"
#include "storage/localdb.h"
#include "storage/localstorage.h"
#include "xmpp/xmppaccounts.h"
#include "xmpp/xmpppeers.h"
#include "xmpp/xmpprequesttracker.h"
#include "xmpp/xmppuser.h"
#include "xmpp/xmppusersettings.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QtTest>

#include <memory>

using ChatTest::kWait;

namespace {

const auto kSelf = QStringLiteral("u1001");
const auto kSwitchPath = QStringLiteral("/protocol/xmpp/iq/userpropertiesset");
const auto kSearchPath = QStringLiteral("/protocol/xmpp/iq/user#setsearchswitch");
const auto kPublicPath = QStringLiteral("/protocol/xmpp/iq/userpublicinfo");

// Answers the file dialogs with the next prepared file.
class DialogAnswers : public GuiHost {
public:
	DialogAnswers() {
		setGuiHost(this);
	}
	~DialogAnswers() override {
		setGuiHost(nullptr);
	}
	QStringList runFileDialog(QWidget *parent, const QString &caption, const QString &startFile, const QString &filter,
			int mode) override {
		Q_UNUSED(parent);
		Q_UNUSED(caption);
		Q_UNUSED(startFile);
		Q_UNUSED(mode);
		lastFilter = filter;
		return next.isEmpty() ? QStringList() : QStringList(next);
	}

	QString next;
	QString lastFilter;
};

template <typename Widget>
Widget *child(QWidget *parent, const QString &name) {
	return parent->findChild<Widget*>(name);
}

} // namespace

class SettingsTest : public QObject {
	Q_OBJECT

private:
	InitOpenSSL _openssl;
	TestSupport::TempDir _dir;
	TestSupport::ServerProcess _bus;
	TestSupport::ServerProcess _keyring;
	ChatTest::ChatServer _server;
	std::unique_ptr<TWindow> _window;
	std::unique_ptr<DialogAnswers> _dialogs;

	SettingsWidget *page() const {
		return _window->settingsWidget();
	}
	SettingsInner *inner() const {
		return page() ? page()->inner() : nullptr;
	}
	FlatCheckbox *box(const QString &name) const {
		return child<FlatCheckbox>(inner(), name);
	}
	LinkButton *link(const QString &name) const {
		return child<LinkButton>(inner(), name);
	}

	// Opens the page and lets its slide end.
	bool openPage() {
		if (!page()) {
			_window->showSettings();
		}
		if (!page()) {
			return false;
		}
		page()->animStep_show(10000.);
		QCoreApplication::processEvents();
		return !page()->isSliding();
	}

	QJsonObject serverSettings() {
		return _server.control({ { "action", "settingsstate" }, { "user", kSelf } });
	}

	// The box clicked as a user does: the press and release on it.
	static void click(QWidget *widget) {
		QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(5, widget->height() / 2));
	}

	template <typename Box>
	Box *openBox() {
		QCoreApplication::processEvents();
		return _window->findChild<Box*>();
	}

	void closeBoxes() {
		_window->hideBox(true);
		for (auto i = 0; i != 3; ++i) {
			QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
			QCoreApplication::processEvents();
		}
	}

private slots:
	void initTestCase() {
		// A session bus with a keyring of its own: passwords are kept only where the keyring is.
		QVERIFY(QDir().mkpath(_dir.filePath("run")));
		QFile::setPermissions(_dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
		const auto address = AppTest::startPrivateBus(_bus);
		QVERIFY(!address.isEmpty());
		auto env = QProcessEnvironment::systemEnvironment();
		env.insert("HOME", _dir.filePath("keyring"));
		env.insert("XDG_DATA_HOME", _dir.filePath("keyring/data"));
		env.insert("XDG_RUNTIME_DIR", _dir.filePath("run"));
		env.insert("DBUS_SESSION_BUS_ADDRESS", address);
		_keyring.setEnvironment(env);
		_keyring.setInput("test-keyring-password");
		QVERIFY(_keyring.start("gnome-keyring-daemon", { "--unlock", "--components=secrets", "--foreground" }, 15000, 0,
			QRegularExpression(), [address] {
				auto bus = QDBusConnection::connectToBus(address, "probe");
				return bus.isConnected() && bus.interface()->isServiceRegistered("org.freedesktop.secrets").value();
			}));
		QDBusConnection::disconnectFromBus("probe");
		qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());

		psInitResources();
		QVERIFY(GuiTest::startWidgetLayer());
		App::initMedia();
		cSetLang(0);
		QVERIFY(_server.start(_dir.path()));
		Local::readSettings();
		App::loadChatBackground(21, QImage(), true);
		QVERIFY(ChatTest::discoverServer());
		const auto accounts = XmppStorage::AccountManager::instance();
		QVERIFY(accounts->keepsPasswords());
		accounts->touchManualLogin(kSelf);
		accounts->setLoginType(kSelf, kSaslMechanismSignaturePwd);
		QVERIFY(ChatTest::signIn(kSelf, QStringLiteral("alice-pass"), QStringLiteral("desktop.lnx.test")));
		_dialogs = std::make_unique<DialogAnswers>();
		_window = std::make_unique<TWindow>();
		_window->setupWindow();
		_window->resize(1000, 720);
		_window->show();
	}

	void cleanupTestCase() {
		QTRY_VERIFY_WITH_TIMEOUT(ChatTest::settled(), kWait);
		_window.reset();
		_dialogs.reset();
		Xmpp::xmppManager()->logout(true);
		Local::DB::closeDB();
		App::releaseMedia(true);
		GuiTest::stopWidgetLayer();
	}

	void cleanup() {
		closeBoxes();
		_server.setMode(kSwitchPath, "ok");
		_server.setMode(kSearchPath, "ok");
		_server.setMode(kPublicPath, "ok");
		Xmpp::setRequestTickInterval(1000);
	}

	// The title bar's path to the page: it opens over the window with the signed-in user's
	// profile, and the same command closes it.
	void opensWithOwnProfile() {
		QVERIFY(openPage());
		QVERIFY(page()->isVisible());
		QCOMPARE(page()->geometry(), QRect(0, int(st::titleHeight), _window->width(), _window->height() - int(st::titleHeight)));
		QCOMPARE(inner()->phoneText(), QStringLiteral("1001"));
		QVERIFY(!link("lng_settings_choose_username")->isHidden());
		QCOMPARE(inner()->pexiIdText(), lang(lng_settings_choose_username));
		// The own capacity is asked when the page opens and shown when it comes.
		QTRY_COMPARE_WITH_TIMEOUT(inner()->capacityText(), QStringLiteral("0.0B / 1.0GB"), kWait);
		for (const auto name : { "lng_settings_send_message_recv_and_read_recipts", "lng_settings_search_me_by_pexiid",
				"lng_settings_save_password_never", "lng_settings_logout" }) {
			QVERIFY2(inner()->findChild<QWidget*>(name)->isVisible(), name);
		}
		QVERIFY(box("lng_settings_app_lock")->isHidden());
		page()->grab().save(QDir::current().filePath("settings-page.png"));

		_window->showSettings();
		QVERIFY(!_window->isSettingsShown());
	}

	// Each switch sends the tick its box now shows and waits disabled; the server's answer decides
	// what the box shows at the end and what the record holds.
	void privacySwitch_data() {
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("path");
		QTest::addColumn<QString>("key");
		QTest::addColumn<QString>("mode");
		QTest::addColumn<bool>("twice");
		QTest::addColumn<bool>("kept");
		const std::tuple<const char*, QString, const char*>switches[] = {
			{ "lng_settings_send_message_recv_and_read_recipts", kSwitchPath, "sendRecvReadReceipts" },
			{ "lng_settings_send_message_destroy_recipts", kSwitchPath, "sendDestroyReceipts" },
			{ "lng_settings_show_receipts_label", kSwitchPath, "showReceiptsLabel" },
			{ "lng_settings_sec_mode_hidden", kSwitchPath, "secModeSwitchHidden" },
			{ "lng_settings_show_friend_phone_number", kPublicPath, "show_phone_switch" },
			{ "lng_settings_screenshot_punish", kPublicPath, "screenshot_punish" },
			{ "lng_settings_search_me_by_phone_number", kSearchPath, "phonesearch" },
			{ "lng_settings_search_me_by_pexiid", kSearchPath, "pexiidsearch" },
		};
		for (const auto &[name, path, key] : switches) {
			QTest::addRow("%s accepted", key) << name << path << key << "ok" << false << true;
		}
		QTest::addRow("read receipts refused") << "lng_settings_send_message_recv_and_read_recipts" << kSwitchPath
			<< "sendRecvReadReceipts" << "error" << false << false;
		QTest::addRow("show phone refused") << "lng_settings_show_friend_phone_number" << kPublicPath
			<< "show_phone_switch" << "refuse" << false << false;
		QTest::addRow("search by phone timed out") << "lng_settings_search_me_by_phone_number" << kSearchPath
			<< "phonesearch" << "stall" << false << false;
		QTest::addRow("destroy receipts clicked twice") << "lng_settings_send_message_destroy_recipts" << kSwitchPath
			<< "sendDestroyReceipts" << "ok" << true << true;
	}

	void privacySwitch() {
		QFETCH(QString, name);
		QFETCH(QString, path);
		QFETCH(QString, key);
		QFETCH(QString, mode);
		QFETCH(bool, twice);
		QFETCH(bool, kept);
		QVERIFY(openPage());
		_server.setMode(path, mode);
		if (mode == "stall") {
			Xmpp::setRequestTickInterval(10);
		}
		_server.clearRecords();
		const auto target = box(name);
		QVERIFY(target && target->isVisible());
		const auto before = target->checked();
		click(target);
		QCOMPARE(target->checked(), !before);
		QVERIFY(target->state() & Button::FlagDisabled);
		if (twice) {
			// The second click lands on the waiting box: nothing is sent, nothing flips.
			click(target);
			QCOMPARE(target->checked(), !before);
		}
		QTRY_VERIFY_WITH_TIMEOUT(!(target->state() & Button::FlagDisabled), kWait);
		// One request, however often it was resent while unanswered.
		QSet<QString> sent;
		for (const auto &request : _server.requests(path)) {
			sent.insert(request.toObject().value("id").toString());
		}
		QCOMPARE(sent.size(), 1);
		const auto expected = kept ? !before : before;
		QCOMPARE(target->checked(), expected);
		if (path == kPublicPath) {
			const auto held = serverSettings().value("public").toObject();
			QCOMPARE(held.contains(key) ? held.value(key).toBool() : before, expected);
		} else {
			QCOMPARE(serverSettings().value("private").toObject().value(key).toBool(), expected);
		}
		// The record follows, and a refill from it (the server's push) keeps the tick.
		QTRY_VERIFY_WITH_TIMEOUT(ChatTest::settled(), kWait);
		QTest::qWait(200);
		inner()->reloadData();
		QCOMPARE(target->checked(), expected);
	}

	// The retention boxes are one radio group over the kept duration; "never" also erases the kept
	// password from the account file.
	void passwordRetention_data() {
		QTest::addColumn<QString>("name");
		QTest::addColumn<qint64>("duration");
		QTest::addColumn<bool>("passwordKept");
		using Accounts = XmppStorage::AccountManager;
		QTest::newRow("7 days") << "lng_settings_save_password_7_day" << Accounts::kOneWeek << true;
		QTest::newRow("same box again") << "lng_settings_save_password_7_day" << Accounts::kOneWeek << true;
		QTest::newRow("30 days") << "lng_settings_save_password_30_day" << Accounts::kOneMonth << true;
		QTest::newRow("forever") << "lng_settings_save_password_forever" << Accounts::kForever << true;
		QTest::newRow("never") << "lng_settings_save_password_never" << Accounts::kNeverKeep << false;
	}

	void passwordRetention() {
		QFETCH(QString, name);
		QFETCH(qint64, duration);
		QFETCH(bool, passwordKept);
		QVERIFY(openPage());
		const auto accounts = XmppStorage::AccountManager::instance();
		if (passwordKept) {
			accounts->setPassword(kSelf, QStringLiteral("alice-pass"));
		}
		click(box(name));
		QCOMPARE(accounts->passwordSavedDuration(kSelf), duration);
		for (const auto other : { "lng_settings_save_password_never", "lng_settings_save_password_7_day",
				"lng_settings_save_password_30_day", "lng_settings_save_password_forever" }) {
			QCOMPARE(box(other)->checked(), name == QLatin1String(other));
		}
		// Read back as the next start reads it.
		XmppStorage::AccountManager stored(cWorkingDir(), {});
		QCOMPARE(stored.passwordSavedDuration(kSelf), duration);
		QCOMPARE(stored.password(kSelf).isEmpty(), !passwordKept);
		QCOMPARE(accounts->password(kSelf).isEmpty(), !passwordKept);
	}

	// The account buttons ask first; cancelling leaves the session as it was.
	void accountButtonsConfirm_data() {
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("question");
		QTest::newRow("sync") << "lng_settings_sync_data" << QString(lang(lng_sure_sync_data));
		QTest::newRow("log out") << "lng_settings_logout" << QString(lang(lng_sure_logout));
		QTest::newRow("log out and quit") << "lng_settings_logout_and_quit" << QString(lang(lng_sure_logout_and_quit));
	}

	void accountButtonsConfirm() {
		QFETCH(QString, name);
		QFETCH(QString, question);
		QVERIFY(openPage());
		const auto button = child<FlatButton>(inner(), name);
		QVERIFY(button && button->isVisible());
		click(button);
		QCoreApplication::processEvents();
		const auto layer = _window->boxLayer().layer();
		const auto confirm = layer ? qobject_cast<ConfirmBox*>(layer->currentBox()) : nullptr;
		QVERIFY(confirm);
		QCOMPARE(confirm->text().originalText(), question);
		closeBoxes();
		QVERIFY(!Xmpp::self().isEmpty());
		QVERIFY(_window->isSettingsShown());
	}
};

QTEST_MAIN(SettingsTest)
#include "tst_settings.moc"
