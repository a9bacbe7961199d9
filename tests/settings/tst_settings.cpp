// The settings page on its own library, in a stand-in for the main window, signed in for real to
// the test chat server: the own profile shown, the privacy switches against the server's answers
// (accepted, refused, failed, silent, and clicked twice quickly), the password retention read back
// from the account file and kept after a reconnection or a password change, the change-password
// button by login, the profile boxes at their limits, pictures from files, the temporary folder
// clear, and the session buttons. What the main window and its main widget do for the page is
// tested in tests/app (tst_settings_window).
#include "apptestsupport.h"
#include "guitestsupport.h"
#include "chatserver.h"
#include "keyring.h"

#include "model/appart.h"
#include "model/shellhost.h"
#include "settings/settingsinner.h"
#include "settings/settingswidget.h"

#include "boxes/confirmbox.h"
#include "boxes/layerwidget.h"
#include "boxes/passcodebox.h"
#include "boxes/photocropbox.h"
#include "boxes/usernamebox.h"
#include "core/constants.h"
#include "core/settings.h"
#include "gui/flatbutton.h"
#include "gui/flatcheckbox.h"
#include "gui/guihost.h"
#include "gui/iconbutton.h"
#include "gui/inputs/inputfield.h"
#include "gui/programart.h"
#include "gui/scrollarea.h"
#include "lang/lang.h"
#include "storage/clearmanager.h"
#include "storage/localdb.h"
#include "storage/localstorage.h"
#include "xmpp/xmppaccounts.h"
#include "records/xmpppeers.h"
#include "xmpp/xmpprequesttracker.h"
#include "records/xmppuser.h"
#include "records/xmppusersettings.h"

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

// The main window as the settings page sees it: a plain widget with the box layer the window owns
// (the page's boxes open in it), the page opened and closed as the title bar's command does, and
// the download folder cleared by the storage's clearing manager. The session buttons' actions are
// only recorded: the window's questions about them are its own.
class PageWindow : public QWidget, public BoxLayerHost, public SettingsPageHost {
	Q_OBJECT

public:
	PageWindow() : _boxLayer(this) {
		setMainBoxLayer(&_boxLayer);
		setBoxLayerHost(this);
		setSettingsPageHost(this);
	}
	~PageWindow() override {
		delete _page.data();
		_boxLayer.hideBox(true);
		setSettingsPageHost(nullptr);
		setBoxLayerHost(nullptr);
		setMainBoxLayer(nullptr);
	}

	SettingsWidget *settingsWidget() const {
		return _page;
	}
	bool isSettingsShown() const {
		return _page != nullptr;
	}
	WindowBoxLayer &boxLayer() {
		return _boxLayer;
	}
	void showSettings() {
		_boxLayer.hideBox(false);
		if (_page) {
			hideSettings(false);
			return;
		}
		_page = new SettingsWidget(this);
		_page->animShow(QPixmap(), false);
	}
	// Nothing slides back under the page here: fast or not, it goes at once.
	void hideSettings(bool fast) {
		Q_UNUSED(fast);
		if (!_page) {
			return;
		}
		_page->stopShow();
		_page->hide();
		_page->deleteLater();
		_page = nullptr;
	}

	// What the session buttons asked, and the windows the page asked to open or close it.
	QStringList asked;
	QList<QWidget*> toggled;

	bool hasMainWindow() override {
		return true;
	}
	bool hasMainWidget() override {
		return false;
	}
	void showBox(LayeredWidget *box) override {
		_boxLayer.showBox(box);
	}
	void hideBox() override {
		_boxLayer.hideBox(false);
	}
	void replaceBox(LayeredWidget *box) override {
		_boxLayer.replaceBox(box);
	}
	void showModalBox(LayeredWidget *box) override {
		_boxLayer.showBox(box, false, true, false);
	}
	bool isBoxShown() override {
		return _boxLayer.isBoxShown();
	}
	QWidget *mainWindowWidget() override {
		return this;
	}

	int downloadFolderState() override {
		if (_clearing && _clearing->hasQueuedTask(Local::ClearManagerDownloads)) {
			return 0;
		}
		return QDir(Local::tempDownloadsFolder()).exists() ? 1 : 2;
	}
	void clearLocalData(int task) override {
		if (_clearing && _clearing->queueClearTask(task)) {
			return;
		}
		_clearing = new Local::ClearManager();
		_clearing->queueClearTask(task);
		const auto ended = [this](int task, void *manager, bool failed) {
			if (manager && manager == _clearing) {
				_clearing->deleteLater();
				_clearing = nullptr;
			}
			if (failed) {
				emit tempDirClearFailed(task);
			} else {
				emit tempDirCleared(task);
			}
		};
		connect(_clearing, &Local::ClearManager::succeed, this, [=](int task, void *manager) { ended(task, manager, false); });
		connect(_clearing, &Local::ClearManager::failed, this, [=](int task, void *manager) { ended(task, manager, true); });
		_clearing->startClearing();
	}
	void followLocalDataClearing(QObject *context, std::function<void(int)> cleared,
			std::function<void(int)> failed) override {
		connect(this, &PageWindow::tempDirCleared, context, std::move(cleared));
		connect(this, &PageWindow::tempDirClearFailed, context, std::move(failed));
	}
	void syncData() override {
		asked.append(QStringLiteral("sync"));
	}
	void logout() override {
		asked.append(QStringLiteral("logout"));
	}
	void logoutAndQuit() override {
		asked.append(QStringLiteral("logout and quit"));
	}
	void toggleSettings(QWidget *window) override {
		toggled.append(window);
		showSettings();
	}
	void followWindowResized(QWidget *window, QObject *context, std::function<void(const QSize &)> f) override {
		Q_UNUSED(window);
		connect(this, &PageWindow::resized, context, std::move(f));
	}
	void forgetSettings(QWidget *window, SettingsWidget *page) override {
		Q_UNUSED(window);
		if (_page == page) {
			_page = nullptr;
		}
	}

signals:
	void resized(const QSize &size);
	void tempDirCleared(int task);
	void tempDirClearFailed(int task);

protected:
	void resizeEvent(QResizeEvent *e) override {
		QWidget::resizeEvent(e);
		emit resized(size());
	}

private:
	WindowBoxLayer _boxLayer;
	QPointer<SettingsWidget> _page;
	QPointer<Local::ClearManager> _clearing;
};

class SettingsTest : public QObject {
	Q_OBJECT

private:
	InitOpenSSL _openssl;
	TestSupport::ServerProcess _bus;
	TestSupport::ServerProcess _keyring;
	ChatTest::SignedInSession _session;
	ChatTest::ChatServer &_server = _session.server();
	std::unique_ptr<PageWindow> _window;
	std::unique_ptr<DialogAnswers> _dialogs;
	QString _password = QStringLiteral("alice-pass"); // the account's on the server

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
		_window->boxLayer().hideBox(true);
		for (auto i = 0; i != 3; ++i) {
			QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
			QCoreApplication::processEvents();
		}
	}

private slots:
	void initTestCase() {
		// A session bus with a keyring of its own: passwords are kept only where the keyring is.
		const auto address = AppTest::startPrivateBus(_bus);
		QVERIFY(!address.isEmpty());
		QVERIFY(DesktopTest::startKeyring(_keyring, _session.filePath("keyring"), address));
		qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());

		initProgramArt();
		QVERIFY(GuiTest::startWidgetLayer());
		App::initMedia();
		cSetLang(0);
		QVERIFY(_session.start());
		Local::readSettings();
		App::loadChatBackground(21, QImage(), true);
		QVERIFY(_session.discover());
		const auto accounts = XmppStorage::AccountManager::instance();
		QVERIFY(accounts->keepsPasswords());
		accounts->touchManualLogin(kSelf);
		accounts->setLoginType(kSelf, kSaslMechanismSignaturePwd);
		QVERIFY(_session.signIn(kSelf, QStringLiteral("alice-pass"), QStringLiteral("desktop.lnx.test")));
		_dialogs = std::make_unique<DialogAnswers>();
		_window = std::make_unique<PageWindow>();
		_window->resize(1000, 720);
		_window->show();
	}

	void cleanupTestCase() {
		QTRY_VERIFY_WITH_TIMEOUT(ChatTest::settled(), kWait);
		_window.reset();
		_dialogs.reset();
		_session.end();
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

	// The page opens over its window under the title bar with the signed-in user's profile; its
	// close button asks its own window to close it.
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

		_window->toggled.clear();
		emit page()->closeButton()->clicked();
		QCOMPARE(_window->toggled, QList<QWidget*>{ _window.get() });
		QVERIFY(!_window->isSettingsShown());
	}

	// The mark beside the own name is the gender the profile tells; without one there is none (the
	// female mark would say what is not known), as in the directory boxes and on the profile pages.
	void ownGenderMark_data() {
		QTest::addColumn<int>("gender");
		QTest::newRow("male") << int(Xmpp::User::Male);
		QTest::newRow("female") << int(Xmpp::User::Female);
		QTest::newRow("not known") << int(Xmpp::User::Unknown);
	}

	void ownGenderMark() {
		QFETCH(int, gender);
		QVERIFY(openPage());
		const auto user = Xmpp::peerData()->user(kSelf);
		QVERIFY(user);
		// The colour most of a mark is painted in.
		const auto colourOf = [](const QPixmap &mark) {
			const auto image = mark.toImage();
			QHash<QRgb, int> counts;
			for (auto y = 0; y != image.height(); ++y) {
				for (auto x = 0; x != image.width(); ++x) {
					const auto pixel = image.pixel(x, y);
					if (qAlpha(pixel) == 255 && pixel != qRgb(255, 255, 255)) {
						++counts[pixel];
					}
				}
			}
			auto best = counts.constBegin();
			for (auto i = counts.constBegin(); i != counts.constEnd(); ++i) {
				if (i.value() > best.value()) {
					best = i;
				}
			}
			return best.key();
		};
		const auto male = colourOf(App::maleIcon());
		const auto female = colourOf(App::femaleIcon());
		QVERIFY(male != female);
		const auto saved = user->gender();
		user->setGender(Xmpp::User::Gender(gender));
		const auto shot = inner()->grab().toImage();
		user->setGender(saved);
		// The colours on the name's line right of the name.
		const auto name = inner()->nameRect();
		QSet<QRgb> seen;
		for (auto y = int(st::setTop); y != int(st::setTop + st::setPhotoSize); ++y) {
			for (auto x = name.right() + 1; x != shot.width(); ++x) {
				seen.insert(shot.pixel(x, y));
			}
		}
		QCOMPARE(seen.contains(male), gender == Xmpp::User::Male);
		QCOMPARE(seen.contains(female), gender == Xmpp::User::Female);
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

	// The choice holds beyond the page: after "never" neither the client signing in again by itself
	// (its connection dropped) nor a changed password puts a password back into the account file; a
	// kept duration keeps the session's password again.
	void passwordChoiceHoldsAfterwards_data() {
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("changeTo");
		QTest::addColumn<bool>("kept");
		QTest::newRow("never, reconnected") << "lng_settings_save_password_never" << QString() << false;
		QTest::newRow("never, password changed") << "lng_settings_save_password_never" << "alice-pass-2" << false;
		QTest::newRow("7 days, reconnected") << "lng_settings_save_password_7_day" << QString() << true;
		QTest::newRow("7 days, password changed") << "lng_settings_save_password_7_day" << "alice-pass" << true;
	}

	void passwordChoiceHoldsAfterwards() {
		QFETCH(QString, name);
		QFETCH(QString, changeTo);
		QFETCH(bool, kept);
		QVERIFY(openPage());
		const auto accounts = XmppStorage::AccountManager::instance();
		const auto manager = Xmpp::xmppManager();
		click(box(name));
		if (changeTo.isEmpty()) {
			QSignalSpy back(manager, &Xmpp::XmppManager::reloginSucceed);
			QCOMPARE(_server.control({ { "action", "drop" }, { "user", kSelf } }).value("dropped").toInt(), 1);
			QVERIFY(back.wait(60000));
		} else {
			QSignalSpy changed(manager, &Xmpp::XmppManager::changePasswordResult);
			QVERIFY(manager->changePassword(changeTo));
			QVERIFY(changed.wait(kWait));
			QVERIFY(changed.first().first().toBool());
			_password = changeTo;
		}
		QTRY_VERIFY_WITH_TIMEOUT(ChatTest::settled(), kWait);
		const auto expected = kept ? _password : QString();
		QCOMPARE(accounts->password(kSelf), expected);
		XmppStorage::AccountManager stored(cWorkingDir(), {});
		QCOMPARE(stored.password(kSelf), expected);
	}

	// The change-password button is there for a password login only: after a code login there is no
	// old password to give, and a session opened with a token has none at all.
	void changePasswordButton_data() {
		QTest::addColumn<QString>("loginType");
		QTest::addColumn<QString>("token");
		QTest::addColumn<bool>("shown");
		QTest::newRow("password login") << kSaslMechanismSignaturePwd << QString() << true;
		QTest::newRow("code login") << kSaslMechanismDesktop << QString() << false;
		QTest::newRow("token session") << kSaslMechanismSignaturePwd << "token-1" << false;
	}

	void changePasswordButton() {
		QFETCH(QString, loginType);
		QFETCH(QString, token);
		QFETCH(bool, shown);
		_window->hideSettings(true);
		const auto accounts = XmppStorage::AccountManager::instance();
		accounts->setLoginType(kSelf, loginType);
		cSetAccessToken(token);
		QVERIFY(openPage());
		const auto button = child<FlatButton>(inner(), "lng_change_password_title");
		QVERIFY(button);
		QCOMPARE(button->isVisible(), shown);
		QVERIFY(QMetaObject::invokeMethod(inner(), "onChangePassword"));
		QCOMPARE(openBox<ChangePasswordBox>() != nullptr, shown);
		closeBoxes();
		_window->hideSettings(true);
		accounts->setLoginType(kSelf, kSaslMechanismSignaturePwd);
		cSetAccessToken(QString());
	}

	// The department and its group are set only in a session signed in with a password or a
	// code: in a token session they show as text, not as links that do nothing; the duty stays
	// a link.
	void departmentLinksNeedASignIn_data() {
		QTest::addColumn<QString>("token");
		QTest::addColumn<bool>("links");
		QTest::newRow("password session") << QString() << true;
		QTest::newRow("token session") << "token-1" << false;
	}

	void departmentLinksNeedASignIn() {
		QFETCH(QString, token);
		QFETCH(bool, links);
		_window->hideSettings(true);
		cSetAccessToken(token);
		QVERIFY(openPage());
		QCOMPARE(link("department")->isVisible(), links);
		QCOMPARE(link("departmentGroup")->isVisible(), links);
		QVERIFY(link("duty")->isVisible());
		inner()->resetDepartment();
		QCOMPARE(openBox<AbstractBox>() != nullptr, links);
		closeBoxes();
		_window->hideSettings(true);
		cSetAccessToken(QString());
	}

	// The Pexi ID box refuses what the rules refuse and sends the rest; the server's refusal is
	// told, its acceptance comes back as the updated record, which hides the link.
	void pexiIdAtItsLimits_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<QString>("error");
		QTest::addColumn<bool>("sent");
		QTest::newRow("3 characters") << "abc" << QString(lang(lng_set_pexiid_length_invalid)) << false;
		QTest::newRow("21 characters") << QString(21, 'a') << QString(lang(lng_set_pexiid_length_invalid)) << false;
		QTest::newRow("underscore") << "ab_cd" << QString(lang(lng_set_pexiid_content_invalid)) << false;
		QTest::newRow("4 characters, taken") << "abcd" << QString() << true;
		QTest::newRow("20 characters") << QString(20, 'b') << QString() << true;
	}

	void pexiIdAtItsLimits() {
		QFETCH(QString, text);
		QFETCH(QString, error);
		QFETCH(bool, sent);
		QVERIFY(openPage());
		_server.control({ { "action", "settings" }, { "taken", QJsonArray{ "abcd" } } });
		_server.clearRecords();
		const auto choose = link("lng_settings_choose_username");
		QVERIFY(choose->isVisible());
		click(choose);
		const auto box = openBox<PropertySetBox>();
		QVERIFY(box);
		box->field()->setText(text);
		box->onSubmit();
		QCOMPARE(box->errorText(), error);
		if (!sent) {
			QTest::qWait(100);
			QCOMPARE(_server.requests(kPublicPath).size(), 0);
			return;
		}
		QTRY_COMPARE_WITH_TIMEOUT(_server.requests(kPublicPath).size(), 1, kWait);
		QCOMPARE(_server.requests(kPublicPath)[0].toObject().value("payload").toObject().value("pexiid").toString(), text);
		if (text == "abcd") {
			QTRY_VERIFY_WITH_TIMEOUT(openBox<InformBox>(), kWait);
			QVERIFY(openBox<InformBox>()->text().originalText().startsWith(lang(lng_set_pexiid_failed).trimmed()));
			QVERIFY(choose->isVisible());
		} else {
			QTRY_VERIFY_WITH_TIMEOUT(choose->isHidden(), kWait);
			QCOMPARE(inner()->pexiIdText(), lang(lng_profile_pexiid) + ": " + text);
		}
	}

	// The duty box: 48 characters are sent and shown, 49 refused; a refusal of the server is told
	// and the duty shown as the server keeps it.
	void dutyAtItsLimits_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<QString>("mode");
		QTest::addColumn<QString>("error");
		QTest::addColumn<QString>("shown");
		QTest::newRow("49 characters") << QString(49, 'd') << "ok" << QString(lang(lng_duty_setting_too_long)) << QString();
		QTest::newRow("48 characters") << QString(48, 'd') << "ok" << QString() << QString(48, 'd');
		QTest::newRow("refused") << "Manager" << "refuse" << QString() << QString(48, 'd');
	}

	void dutyAtItsLimits() {
		QFETCH(QString, text);
		QFETCH(QString, mode);
		QFETCH(QString, error);
		QFETCH(QString, shown);
		QVERIFY(openPage());
		_server.setMode(kPublicPath, mode);
		click(link("duty"));
		const auto box = openBox<PropertySetBox>();
		QVERIFY(box);
		box->field()->setText(text);
		box->onSubmit();
		QCOMPARE(box->errorText(), error);
		if (!error.isEmpty()) {
			return;
		}
		if (mode == "refuse") {
			QTRY_VERIFY_WITH_TIMEOUT(openBox<InformBox>(), kWait);
			QCOMPARE(openBox<InformBox>()->text().originalText(), QString(lang(lng_set_nickname_error)));
		}
		QTRY_COMPARE_WITH_TIMEOUT(inner()->dutyCaption(), shown, kWait);
		QTRY_COMPARE_WITH_TIMEOUT(Xmpp::peerData()->user(kSelf)->duty(), shown, kWait);
	}

	// The server's editing flag hides the department, group and duty links as soon as it arrives;
	// a duty box opened before it closes on submit without sending.
	void editingForbidden() {
		QVERIFY(openPage());
		for (const auto name : { "department", "departmentGroup", "duty" }) {
			QVERIFY2(link(name)->isVisible(), name);
		}
		click(link("duty"));
		const auto box = openBox<PropertySetBox>();
		QVERIFY(box);
		_server.clearRecords();
		_server.control({ { "action", "settings" }, { "forbidden", true } });
		QTRY_VERIFY_WITH_TIMEOUT(link("department")->isHidden(), kWait);
		QVERIFY(link("departmentGroup")->isHidden());
		QVERIFY(link("duty")->isHidden());
		const QPointer<PropertySetBox> guard(box);
		box->field()->setText(QStringLiteral("Boss"));
		box->onSubmit();
		QCoreApplication::processEvents();
		QTest::qWait(100);
		QCOMPARE(_server.requests(kPublicPath).size(), 0);
		// The department box is not offered either.
		closeBoxes();
		inner()->resetDepartment();
		QVERIFY(!openBox<AbstractBox>());
		_server.control({ { "action", "settings" }, { "forbidden", false } });
		QTRY_VERIFY_WITH_TIMEOUT(link("department")->isVisible(), kWait);
	}

	// A profile picture goes to the crop box unless it is more than ten times wider than high (or
	// the reverse); a press on the photo without a picture asks for one.
	void profilePhotoAspect_data() {
		QTest::addColumn<QSize>("size");
		QTest::addColumn<bool>("cropped");
		QTest::newRow("1000 x 100") << QSize(1000, 100) << true;
		QTest::newRow("1001 x 100") << QSize(1001, 100) << false;
		QTest::newRow("100 x 1001") << QSize(100, 1001) << false;
	}

	void profilePhotoAspect() {
		QFETCH(QSize, size);
		QFETCH(bool, cropped);
		QVERIFY(openPage());
		QImage picture(size, QImage::Format_RGB32);
		picture.fill(Qt::darkCyan);
		const auto path = _session.filePath("photo.png");
		QVERIFY(picture.save(path));
		_dialogs->next = path;
		QTest::mouseClick(inner(), Qt::LeftButton, Qt::NoModifier, inner()->photoRect().center());
		QVERIFY(_dialogs->lastFilter.startsWith("Image files (*"));
		QCOMPARE(openBox<PhotoCropBox>() != nullptr, cropped);
	}

	// A background from a file: cut to 4096:1 at most, shown in the preview, and the reset link
	// offered; a file that is no picture is refused with a message.
	void backgroundFromFile_data() {
		QTest::addColumn<QSize>("size");
		QTest::addColumn<QSize>("kept");
		QTest::newRow("8193 x 2") << QSize(8193, 2) << QSize(8192, 2);
		QTest::newRow("8192 x 2") << QSize(8192, 2) << QSize(8192, 2);
		QTest::newRow("2 x 8193") << QSize(2, 8193) << QSize(2, 8192);
		QTest::newRow("not a picture") << QSize() << QSize();
	}

	void backgroundFromFile() {
		QFETCH(QSize, size);
		QFETCH(QSize, kept);
		QVERIFY(openPage());
		click(link("lng_settings_bg_clear")->isVisible() ? link("lng_settings_bg_clear") : link("lng_settings_bg_from_file"));
		closeBoxes();
		inner()->onBackReset();
		QVERIFY(link("lng_settings_bg_clear")->isHidden());
		const auto path = _session.filePath("background.png");
		if (size.isValid()) {
			QImage picture(size, QImage::Format_RGB32);
			picture.fill(Qt::red);
			QVERIFY(picture.save(path));
		} else {
			QFile file(path);
			QVERIFY(file.open(QIODevice::WriteOnly));
			file.write("not a picture");
		}
		_dialogs->next = path;
		click(link("lng_settings_bg_from_file"));
		if (!kept.isValid()) {
			QVERIFY(openBox<InformBox>());
			QCOMPARE(openBox<InformBox>()->text().originalText(), QString(lang(lng_settings_bg_from_file_invalid)));
			QCOMPARE(cChatBackgroundId(), 21);
			return;
		}
		QCOMPARE(cChatBackgroundId(), -1);
		QCOMPARE(cChatBackground()->size(), kept);
		QVERIFY(link("lng_settings_bg_clear")->isVisible());
		// The preview is the middle of the picture: red.
		const auto preview = inner()->backgroundPreview().toImage();
		QCOMPARE(QColor(preview.pixel(preview.width() / 2, preview.height() / 2)), QColor(Qt::red));
		click(link("lng_settings_bg_clear"));
		QCOMPARE(cChatBackgroundId(), 21);
		QVERIFY(link("lng_settings_bg_clear")->isHidden());
	}

	// The temporary download folder is offered for clearing while it exists; a clear, succeeding or
	// not, ends in its result and the folder is looked at again.
	void temporaryFolderClear() {
		cSetAskDownloadPath(false);
		cSetDownloadPath(QStringLiteral("tmp"));
		const auto folder = Local::tempDownloadsFolder();
		QVERIFY(QDir().mkpath(folder + "inner"));
		QFile file(folder + "inner/a.bin");
		QVERIFY(file.open(QIODevice::WriteOnly));
		file.write("x");
		file.close();
		_window->hideSettings(true);
		QVERIFY(openPage());
		QCOMPARE(inner()->tempDirState(), SettingsInner::Exists);
		const auto clear = link("lng_download_path_clear");
		QVERIFY(clear->isVisible());
		click(clear);
		const auto layer = _window->boxLayer().layer();
		const auto confirm = layer ? qobject_cast<ConfirmBox*>(layer->currentBox()) : nullptr;
		QVERIFY(confirm);
		QCOMPARE(confirm->text().originalText(), QString(lang(lng_sure_clear_downloads)));
		emit confirm->confirmed();
		QVERIFY(clear->isHidden());
		QTRY_COMPARE_WITH_TIMEOUT(inner()->tempDirState(), SettingsInner::Cleared, kWait);
		QVERIFY(!QFileInfo::exists(folder));
		QVERIFY(clear->isHidden());

		// Another clearing task leaves the state; a failed one of the folder is told and, the folder
		// still being there, offered again.
		inner()->onTempDirCleared(2);
		QCOMPARE(inner()->tempDirState(), SettingsInner::Cleared);
		QVERIFY(QDir().mkpath(folder));
		emit _window->tempDirClearFailed(Local::ClearManagerDownloads);
		QCOMPARE(inner()->tempDirState(), SettingsInner::ClearFailed);
		QVERIFY(clear->isVisible());
		cSetDownloadPath(QString());
		cSetAskDownloadPath(true);
		QDir(folder).removeRecursively();
	}

	// Each session button hands its action to the window, which asks the user first; the page
	// itself ends nothing.
	void sessionButtonsReachTheWindow_data() {
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("action");
		QTest::newRow("sync") << "lng_settings_sync_data" << "sync";
		QTest::newRow("log out") << "lng_settings_logout" << "logout";
		QTest::newRow("log out and quit") << "lng_settings_logout_and_quit" << "logout and quit";
	}

	void sessionButtonsReachTheWindow() {
		QFETCH(QString, name);
		QFETCH(QString, action);
		QVERIFY(openPage());
		const auto button = child<FlatButton>(inner(), name);
		QVERIFY(button && button->isVisible());
		_window->asked.clear();
		click(button);
		QCoreApplication::processEvents();
		QCOMPARE(_window->asked, QStringList{ action });
		QVERIFY(!Xmpp::self().isEmpty());
		QVERIFY(_window->isSettingsShown());
	}
};

QTEST_MAIN(SettingsTest)
#include "tst_settings.moc"
