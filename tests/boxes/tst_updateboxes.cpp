// The update offer, the forced upgrade and the about box, driven by a scripted update source: the
// progress text, the Update button that works only once the update is ready, the restart it asks
// for, the about box's states, its help link and the test-mode switch.
#include "boxtestsupport.h"

#include "core/navigation.h"
#include "boxes/aboutbox.h"
#include "boxes/confirmbox.h"
#include "core/settings.h"
#include "gui/filedialog.h"
#include "gui/flatlabel.h"
#include "gui/inputs/flattextarea.h"
#include "gui/guihost.h"
#include "gui/text/text_links.h"
#include "gui/art_pictures.h"
#include "peximanager/networkmonitoring.h"
#include "lang/lang.h"
#include "records/xmppdeployment.h"
#include "records/xmppserver.h"

#include <QLabel>
#include <QScopeGuard>

namespace {

using BoxTest::UpdateSource;

// The program's network monitor answers as the internet were there (a name the system knows) or
// not (a look-up of nothing); its retries are put off past the test.
void setInternet(bool available) {
	const auto monitor = NetworkMonitoring::instance();
	monitor->setSecondLength(3600 * 1000);
	QSignalSpy answered(monitor, &NetworkMonitoring::internetStateChange);
	monitor->lookupHost(available ? QStringLiteral("localhost") : QString());
	QVERIFY(!answered.isEmpty() || answered.wait(5000));
	QCOMPARE(monitor->isInternetAvailable(), available);
}

// The recording host, with the updater's side of the boxes' host played by the test.
class Host : public BoxTest::RecordingHost {
public:
	QObject *updateSource() override {
		return &source;
	}
	int updatingState() override {
		return state;
	}
	void startUpdateCheck(bool forceWait, bool forceCheck) override {
		checks << QStringLiteral("%1 %2").arg(forceWait).arg(forceCheck);
	}
	bool checkReadyUpdate() override {
		++readyChecks;
		return state == 2 && !refusePrepared;
	}
	// As the application does: the state is idle again and the source says the update failed.
	void dropPreparedUpdate() override {
		++drops;
		state = 0;
		emit source.updateFailed();
	}
	bool updatesFromPackageManager() override {
		return packageManager;
	}
	bool updateWaitsForSpace() override {
		return noSpace;
	}
	void startTestPackage(const QString &path) override {
		packages << path;
	}
	void switchTestMode() override {
		++switches;
	}
	void quitApplication() override {
		++quits;
	}
	void openLink(const QString &url) override {
		links << url;
	}

	UpdateSource source;
	int state = 0;
	QStringList checks;
	int readyChecks = 0;
	bool refusePrepared = false;
	int drops = 0;
	bool packageManager = false;
	bool noSpace = false;
	QStringList packages;
	int switches = 0;
	int quits = 0;
	QStringList links;
};

class Links : public GuiHost {
public:
	void confirmLink(const QString &url) override {
		confirmed << url;
	}
	// The file dialogs answer from the test while set.
	QStringList runFileDialog(QWidget *parent, const QString &caption, const QString &startFile, const QString &filter,
			int mode) override {
		return dialogAnswer ? dialogAnswer() : GuiHost::runFileDialog(parent, caption, startFile, filter, mode);
	}
	QStringList confirmed;
	std::function<QStringList()> dialogAnswer;
};

// Each character pressed and released. With early shift "#" is let go of after Shift, as a quick
// typist does: its release then carries the unshifted "3".
void typeKeys(QWidget *widget, const QString &text, bool earlyShift) {
	for (const auto ch : text) {
		const auto released = (earlyShift && ch == QLatin1Char('#')) ? QStringLiteral("3") : QString(ch);
		QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
		QApplication::sendEvent(widget, &press);
		QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, released);
		QApplication::sendEvent(widget, &release);
	}
}

} // namespace

class UpdateBoxesTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
		setBoxHost(&_host);
		setNavigation(&_host);
		setGuiHost(&_links);
	}
	void cleanupTestCase() {
		setGuiHost(nullptr);
		setBoxHost(nullptr);
		setNavigation(nullptr);
		GuiTest::stopWidgetLayer();
	}
	void init() {
		_host.state = 0;
		_host.checks.clear();
		_host.readyChecks = 0;
		_host.refusePrepared = false;
		_host.drops = 0;
		_host.packageManager = false;
		_host.packages.clear();
		_host.switches = 0;
		_host.quits = 0;
		setInternet(true);
		_host.links.clear();
		_links.confirmed.clear();
		cSetRestarting(false);
		cSetRestartingUpdate(false);
		cSetRestartingToSettings(true);
	}

	void progressText_data() {
		QTest::addColumn<qint64>("ready");
		QTest::addColumn<qint64>("total");
		QTest::addColumn<QString>("readyText");
		QTest::addColumn<QString>("totalText");
		QTest::newRow("halves") << qint64(1572864) << qint64(12582912) << "1.5" << "12.0";
		QTest::newRow("just under a megabyte") << qint64(1048575) << qint64(1048575) << "0.9" << "0.9";
		QTest::newRow("nothing") << qint64(0) << qint64(0) << "0.0" << "0.0";
	}
	void progressText() {
		QFETCH(qint64, ready);
		QFETCH(qint64, total);
		QFETCH(QString, readyText);
		QFETCH(QString, totalText);
		QCOMPARE(updateProgressText(ready, total),
			QString(lng_settings_downloading(lt_ready, readyText, lt_total, totalText)));
	}

	void forcedUpgradeFollowsTheDownload() {
		BoxTest::Window window;
		auto box = new ForceUpgradeBox(QString());
		QCOMPARE(box->notes()->toPlainText(), lang(lng_version_upgrade_tips));
		QCOMPARE(_host.checks, QStringList{ "0 1" });
		window.layer->showBox(box, true, true);
		const auto placed = box->upgradeButton()->pos();
		// Update does nothing before the update is ready.
		QTest::mouseClick(box->upgradeButton(), Qt::LeftButton);
		QCOMPARE(_host.quits, 0);

		emit _host.source.updateDownloading(1572864, 12582912);
		QCOMPARE(box->progress()->text(), updateProgressText(1572864, 12582912));
		emit _host.source.updateReady();
		QCOMPARE(box->progress()->text(), lang(lng_settings_new_update_ready));
		_host.state = 2;
		QTest::mouseClick(box->upgradeButton(), Qt::LeftButton);
		QCOMPARE(_host.readyChecks, 1);
		QVERIFY(cRestartingUpdate());
		QVERIFY(!cRestarting());
		QCOMPARE(_host.quits, 1);

		// Its children keep their places when the window changes.
		window.widget.resize(900, 700);
		QCoreApplication::processEvents();
		QCOMPARE(box->upgradeButton()->pos(), placed);
		// Escape closes it like any box, even on a modal layer.
		QTest::keyClick(box, Qt::Key_Escape);
		QVERIFY(window.open()->hiding());
	}

	void forcedUpgradeWithNotesChecksNothing() {
		_host.state = 2;
		ForceUpgradeBox box(QStringLiteral("Important fixes"));
		QVERIFY(_host.checks.isEmpty());
		QCOMPARE(box.notes()->toPlainText(), QStringLiteral("Important fixes"));
		// Ready from the start: Update is usable, the progress still reads 0 of 0.
		QVERIFY(!(box.upgradeButton()->state() & Button::FlagDisabled));
		QCOMPARE(box.progress()->text(),
			QString(lng_settings_downloading(lt_ready, QStringLiteral("0"), lt_total, QStringLiteral("0"))));
	}

	// A download that failed for want of disk space says so, and that it is tried again.
	void failedUpgradeSaysSo_data() {
		QTest::addColumn<bool>("noSpace");
		QTest::addColumn<QString>("text");
		QTest::newRow("failed") << false << QString(lang(lng_version_upgrade_failed));
		QTest::newRow("disk full") << true << QString(lang(lng_update_no_space));
	}
	void failedUpgradeSaysSo() {
		QFETCH(bool, noSpace);
		QFETCH(QString, text);
		_host.noSpace = noSpace;
		const auto restore = qScopeGuard([this] { _host.noSpace = false; });
		BoxTest::Window window;
		QPointer<ForceUpgradeBox> box = new ForceUpgradeBox(QStringLiteral("notes"));
		window.layer->showBox(box, true, true);
		emit _host.source.updateFailed();
		const auto inform = qobject_cast<InformBox *>(window.open()->currentBox());
		QVERIFY(inform);
		QCOMPARE(inform->text().originalText(), text);
		BoxTest::settle();
		QVERIFY(box.isNull());
	}

	// The about box tells a download that waits for disk space, when it fails and when the box
	// opens later, and offers the check at once.
	void aboutBoxTellsNoSpace() {
		_host.noSpace = true;
		const auto restore = qScopeGuard([this] { _host.noSpace = false; });
		BoxTest::Window window;
		auto box = new AboutBox();
		window.layer->showBox(box, true);
		QTRY_VERIFY(box->updateStatusLink()->isVisible());
		QCOMPARE(box->updateState(), 6);
		QCOMPARE(box->updateStatusLink()->text(), lang(lng_update_no_space_status));
		QVERIFY(box->checkUpdateButton()->isVisible());
		emit _host.source.updateChecking();
		QCOMPARE(box->updateState(), 1);
		emit _host.source.updateFailed();
		QCOMPARE(box->updateState(), 6);
		QCOMPARE(box->updateStatusLink()->text(), lang(lng_update_no_space_status));
		_host.noSpace = false;
		emit _host.source.updateFailed();
		QCOMPARE(box->updateStatusLink()->text(), lang(lng_settings_update_fail));
	}

	void upgradeOffer() {
		for (const auto ok : { true, false }) {
			BoxTest::Window window;
			auto pressed = 0;
			auto box = new UpgradeBox([&] { ++pressed; }, QString());
			QVERIFY(box->notes()->toPlainText().isEmpty());
			window.layer->showBox(box, true);
			QVERIFY(box->okButton()->hasFocus() || !QApplication::focusWidget());
			QTest::mouseClick(ok ? box->okButton() : box->cancelButton(), Qt::LeftButton);
			QCOMPARE(pressed, ok ? 1 : 0);
			QVERIFY(window.open()->hiding());
		}
	}

	// In the language the program shows, the offer's tip names no button that its boxes lack (it
	// named a "提交" the update offer has not: its button is "确定", the forced upgrade's "更新").
	void upgradeTipNamesItsButtons() {
		const auto english = qScopeGuard([] {
			LangFileLoader(QStringLiteral(":/langs/lang_en.strings"), LangKeyRequest(),
				QStringLiteral(":/langs/lang_en_cover.strings"));
		});
		const LangFileLoader chinese(QStringLiteral(":/langs/lang_zh.strings"), LangKeyRequest(),
			QStringLiteral(":/langs/lang_zh_cover.strings"));
		QVERIFY(chinese.errorText().isEmpty());
		BoxTest::Window window;
		auto offer = new UpgradeBox([] {}, QString());
		window.layer->showBox(offer, true);
		const QStringList buttons{ offer->okButton()->shownText(), offer->cancelButton()->shownText(), lang(lng_menu_update) };
		const QRegularExpression quoted(QString::fromUtf8("“([^”]*)”"));
		for (auto match = quoted.globalMatch(lang(lng_version_upgrade_tips)); match.hasNext();) {
			const auto named = match.next().captured(1);
			QVERIFY2(buttons.contains(named), qPrintable(named));
		}
	}

	// Another version installed under the running program: the box says whether it is a newer one,
	// or that what the user asked for needs the restart; its button restarts, "later" does not.
	void installedVersionRestart_data() {
		QTest::addColumn<QString>("version");
		QTest::addColumn<bool>("needed");
		QTest::addColumn<QString>("text");
		QTest::addColumn<bool>("restart");
		QTest::newRow("upgraded") << "9.9.9" << false << QString(lng_update_installed_restart(lt_version, "9.9.9")) << true;
		QTest::newRow("downgraded") << "2.2.17" << false << QString(lng_update_installed_restart_other(lt_version, "2.2.17"))
			<< true;
		QTest::newRow("a part refused") << "2.2.17" << true << QString(lng_update_restart_needed(lt_version, "2.2.17")) << true;
		QTest::newRow("put off") << "9.9.9" << true << QString(lng_update_restart_needed(lt_version, "9.9.9")) << false;
	}
	void installedVersionRestart() {
		QFETCH(QString, version);
		QFETCH(bool, needed);
		QFETCH(QString, text);
		QFETCH(bool, restart);
		QCOMPARE(installedVersionText(version, needed), text);
		QVERIFY(!installedVersionText("2.2.17", false).contains("new", Qt::CaseInsensitive));
		BoxTest::Window window;
		const auto box = installedVersionBox(version, needed);
		window.layer->showBox(box, true);
		QCOMPARE(box->confirmButton()->shownText(), lang(lng_settings_restart_now));
		QTest::mouseClick(restart ? box->confirmButton() : box->cancelButton(), Qt::LeftButton);
		QCOMPARE(_host.quits, restart ? 1 : 0);
		QCOMPARE(cRestarting(), restart);
	}

	void plainRestartWithoutAReadyUpdate() {
		restartForUpdate();
		QVERIFY(cRestarting());
		QVERIFY(!cRestartingToSettings());
		QVERIFY(!cRestartingUpdate());
		QCOMPARE(_host.quits, 1);
	}

	// A ready update that checkReadyUpdate() cannot put in place is not "installed" by a restart
	// into the same version: the program stays, the update is dropped and the user is told, from
	// each place that offers the update.
	void failedPreparationIsTold_data() {
		QTest::addColumn<QString>("from");
		QTest::newRow("about box") << "about";
		QTest::newRow("forced upgrade") << "forced";
		QTest::newRow("update offer") << "offer";
	}
	void failedPreparationIsTold() {
		QFETCH(QString, from);
		BoxTest::Window window;
		_host.state = 2;
		_host.refusePrepared = true;
		if (from == "about") {
			auto box = new AboutBox();
			window.layer->showBox(box, true);
			QCOMPARE(box->updateState(), 5);
			QTest::mouseClick(box->updateButton(), Qt::LeftButton);
		} else if (from == "forced") {
			auto box = new ForceUpgradeBox(QStringLiteral("notes"));
			window.layer->showBox(box, true, true);
			QTest::mouseClick(box->upgradeButton(), Qt::LeftButton);
		} else {
			auto box = new UpgradeBox([] { restartForUpdate(); }, QStringLiteral("notes"));
			window.layer->showBox(box, true);
			QTest::mouseClick(box->okButton(), Qt::LeftButton);
		}
		QCOMPARE(_host.readyChecks, 1);
		QCOMPARE(_host.quits, 0);
		QVERIFY(!cRestartingUpdate());
		QVERIFY(!cRestarting());
		QCOMPARE(_host.drops, 1);
		QCOMPARE(_host.state, 0);
		BoxTest::settle();
		const auto inform = qobject_cast<InformBox *>(window.open()->currentBox());
		QVERIFY(inform);
		QCOMPARE(inform->text().originalText(), lang(lng_update_not_installed));
	}

	// Where the package manager owns the program's folder no update is looked for or offered: the
	// about box says where updates come from, in every state, and the forced upgrade says the same
	// instead of waiting for a download.
	void packageManagedInstall() {
		_host.packageManager = true;
		{
			BoxTest::Window window;
			auto box = new AboutBox();
			window.layer->showBox(box, true);
			QTRY_VERIFY(box->versionLink()->isVisible());
			QVERIFY(box->packageManagerLine());
			QVERIFY(box->packageManagerLine()->isVisible());
			QCOMPARE(box->packageManagerLine()->text().originalText(), lang(lng_update_from_package_manager));
			for (const auto state : { 0, 2, 4 }) {
				box->showUpdateState(state);
				QVERIFY2(box->checkUpdateButton()->isHidden(), qPrintable(QString::number(state)));
			}
		}
		ForceUpgradeBox box{ QString() };
		QVERIFY(_host.checks.isEmpty());
		QCOMPARE(box.progress()->text(), lang(lng_update_from_package_manager));
		QVERIFY(box.upgradeButton()->state() & Button::FlagDisabled);

		// Elsewhere no such line.
		_host.packageManager = false;
		AboutBox plain;
		QVERIFY(!plain.packageManagerLine());
	}

	void aboutBoxStates() {
		BoxTest::Window window;
		_host.state = 1;
		auto box = new AboutBox();
		window.layer->showBox(box, true);
		// Opened while downloading: the progress line, no check button.
		QCOMPARE(box->updateState(), 3);
		QVERIFY(box->checkUpdateButton()->isHidden());
		emit _host.source.updateDownloading(1048576, 2097152);
		QVERIFY(box->updateStatusLink()->isVisible());
		emit _host.source.updateReady();
		QCOMPARE(box->updateState(), 5);
		QVERIFY(box->updateButton()->isVisible());
		QTest::mouseClick(box->updateButton(), Qt::LeftButton);
		QCOMPARE(_host.quits, 1);
		// A failed check says so, and the check can be tried again.
		emit _host.source.updateFailed();
		QCOMPARE(box->updateState(), 4);
		QVERIFY(box->checkUpdateButton()->isVisible());
		QVERIFY(box->updateStatusLink()->isVisible());
		QCOMPARE(box->updateStatusLink()->text(), lang(lng_settings_update_fail));
		QVERIFY(box->versionLink()->isHidden());

		QTest::mouseClick(box->checkUpdateButton(), Qt::LeftButton);
		QCOMPARE(_host.checks, QStringList{ "0 0" });
		QCOMPARE(cLastUpdateCheck(), 0);
		emit _host.source.updateChecking();
		QCOMPARE(box->updateState(), 1);
		emit _host.source.updateLatest();
		QCOMPARE(box->updateState(), 2);
		QCOMPARE(box->updateStatusLink()->isVisible(), true);

		QTest::keyClick(box, Qt::Key_Return);
		QVERIFY(window.open()->hiding());
	}

	// The check button is answered at once with "checking", whatever the checker says next: a
	// check already under way sends no new "checking" but its outcome.
	void aboutBoxTellsTheCheckAtOnce() {
		BoxTest::Window window;
		auto box = new AboutBox();
		window.layer->showBox(box, true);
		// Shown as the user meets it: the box has come in and shows its parts.
		QTRY_VERIFY(box->versionLink()->isVisible());
		QCOMPARE(box->updateState(), 0);
		QTest::mouseClick(box->checkUpdateButton(), Qt::LeftButton);
		QCOMPARE(_host.checks, QStringList{ "0 0" });
		QCOMPARE(box->updateState(), 1);
		QVERIFY(box->updateStatusLink()->isVisible());
		QCOMPARE(box->updateStatusLink()->text(), lang(lng_settings_update_checking));
		QVERIFY(box->checkUpdateButton()->isHidden());
		QVERIFY(box->versionLink()->isHidden());
		emit _host.source.updateFailed();
		QCOMPARE(box->updateStatusLink()->text(), lang(lng_settings_update_fail));
		QVERIFY(box->checkUpdateButton()->isVisible());
	}

	// The about box shows the login screen's logo, and its texts and buttons keep apart, in both
	// languages and in each state of the check.
	void aboutBoxLogoAndLayout_data() {
		QTest::addColumn<bool>("chinese");
		QTest::addColumn<int>("state");
		QTest::addColumn<bool>("packageManager");
		QTest::newRow("English, version") << false << 0 << false;
		QTest::newRow("English, failed") << false << 4 << false;
		QTest::newRow("Chinese, version") << true << 0 << false;
		QTest::newRow("Chinese, checking") << true << 1 << false;
		QTest::newRow("Chinese, failed") << true << 4 << false;
		QTest::newRow("English, no disk space") << false << 6 << false;
		QTest::newRow("Chinese, no disk space") << true << 6 << false;
		QTest::newRow("English, package manager") << false << 0 << true;
		QTest::newRow("Chinese, package manager") << true << 0 << true;
	}
	void aboutBoxLogoAndLayout() {
		QFETCH(bool, chinese);
		QFETCH(int, state);
		QFETCH(bool, packageManager);
		_host.packageManager = packageManager;
		const GuiTest::ChineseTexts texts(chinese);
		QVERIFY2(texts.errorText().isEmpty(), qPrintable(texts.errorText()));
		Xmpp::server()->providerName = QStringLiteral("Example Provider");
		const auto provider = qScopeGuard([] { Xmpp::server()->providerName.clear(); });
		BoxTest::Window window;
		auto box = new AboutBox();
		window.layer->showBox(box, true);
		QTRY_VERIFY(box->versionLink()->isVisible());
		box->showUpdateState(state);
		QApplication::processEvents();
		const auto shot = box->grab().toImage();
		shot.save(QStringLiteral("aboutbox-%1-%2%3.png").arg(chinese ? "zh" : "en").arg(state).arg(packageManager ? "-pm" : ""));

		// The logo, where the box paints it, is the login screen's picture.
		const auto side = int(st::introLogoWidth);
		const auto logo = artPicture("about_icon_128").toImage().scaled(side, side, Qt::IgnoreAspectRatio,
			Qt::SmoothTransformation).convertToFormat(QImage::Format_ARGB32);
		const QRect logoRect((box->width() - side) / 2, int(st::boxTitleHeight), side, side);
		auto differing = 0;
		for (auto y = 0; y < side; y += 4) {
			for (auto x = 0; x < side; x += 4) {
				const QColor wanted = logo.pixelColor(x, y);
				if (wanted.alpha() < 250) {
					continue;
				}
				const QColor painted = shot.pixelColor(logoRect.x() + x, logoRect.y() + y);
				if (qAbs(painted.red() - wanted.red()) + qAbs(painted.green() - wanted.green())
						+ qAbs(painted.blue() - wanted.blue()) > 24) {
					++differing;
				}
			}
		}
		QVERIFY2(differing < 8, qPrintable(QString::number(differing)));

		// Neighbouring texts and buttons do not overlap, nor do they touch the logo.
		QVector<QPair<QString, QRect>> boxes{ { "logo", logoRect } };
		const QVector<QPair<QString, QWidget*>> parts{ { "version", box->versionLink() },
			{ "full version", box->fullVersionLink() }, { "status", box->updateStatusLink() },
			{ "provider", box->providerLine() }, { "check", box->checkUpdateButton() },
			{ "update", box->updateButton() }, { "help", box->helpButton() } };
		for (const auto &[name, widget] : parts) {
			if (widget->isVisible()) {
				boxes.append({ name, widget->geometry() });
			}
		}
		for (const auto label : box->findChildren<FlatLabel*>()) {
			if (label->isVisible() && label != box->providerLine()) {
				boxes.append({ "name", label->geometry() });
			}
		}
		QVERIFY(boxes.size() >= 4);
		for (auto i = 0; i != boxes.size(); ++i) {
			QVERIFY2(box->rect().contains(boxes[i].second), qPrintable(boxes[i].first));
			for (auto j = i + 1; j != boxes.size(); ++j) {
				QVERIFY2(!boxes[i].second.intersects(boxes[j].second),
					qPrintable(boxes[i].first + " overlaps " + boxes[j].first));
			}
		}
	}

	// With no update under way the version shows, and a click shows the full version and back.
	void aboutBoxVersion() {
		BoxTest::Window window;
		_host.state = 0;
		auto box = new AboutBox();
		window.layer->showBox(box, true);
		QCOMPARE(box->updateState(), 0);
		QVERIFY(box->versionLink()->isVisible());
		QVERIFY(box->updateStatusLink()->isHidden());
		QTest::mouseClick(box->versionLink(), Qt::LeftButton);
		QVERIFY(box->fullVersionLink()->isVisible());
		QVERIFY(box->versionLink()->isHidden());
		QTest::mouseClick(box->fullVersionLink(), Qt::LeftButton);
		QVERIFY(box->versionLink()->isVisible());
	}

	void aboutBoxHelpLink_data() {
		QTest::addColumn<bool>("internet");
		QTest::addColumn<QString>("url");
		QTest::addColumn<QStringList>("opened");
		QTest::addColumn<QStringList>("confirmed");
		QTest::newRow("web page") << true << "https://help.example.org/desktop"
			<< QStringList{ "https://help.example.org/desktop" } << QStringList();
		QTest::newRow("no internet") << false << "https://help.example.org/desktop" << QStringList() << QStringList();
		QTest::newRow("no address") << true << "" << QStringList() << QStringList();
		QTest::newRow("other scheme asks") << true << "file:///etc/passwd" << QStringList()
			<< QStringList{ "file:///etc/passwd" };
	}
	void aboutBoxHelpLink() {
		QFETCH(bool, internet);
		QFETCH(QString, url);
		QFETCH(QStringList, opened);
		QFETCH(QStringList, confirmed);
		setInternet(internet);
		Xmpp::server()->desktopHowToUseUrl = url;
		BoxTest::Window window;
		auto box = new AboutBox();
		window.layer->showBox(box, true);
		QCOMPARE(box->helpButton()->isVisible(), internet);
		box->onHelpLink();
		QCOMPARE(_host.links, opened);
		QCOMPARE(_links.confirmed, confirmed);
		setInternet(!internet);
		QCOMPARE(box->helpButton()->isVisible(), !internet);
		Xmpp::server()->desktopHowToUseUrl.clear();
	}

	void testModeSwitch_data() {
		QTest::addColumn<QString>("word");
		QTest::addColumn<QString>("typed");
		QTest::addColumn<bool>("earlyShift");
		QTest::addColumn<int>("switches");
		QTest::newRow("the word") << "abcdefgh" << "#abcdefgh#" << false << 1;
		QTest::newRow("the word, Shift let go of first") << "abcdefgh" << "#abcdefgh#" << true << 1;
		QTest::newRow("a wrong word") << "abcdefgh" << "#abcdefgx#" << false << 0;
		QTest::newRow("nothing between") << "abcdefgh" << "##" << false << 0;
		QTest::newRow("no word configured") << "" << "#abcdefgh#" << false << 0;
		QTest::newRow("no word typed with none configured") << "" << "##" << false << 0;
		QTest::newRow("twice") << "abcdefgh" << "#abcdefgh##abcdefgh#" << true << 2;
	}
	void testModeSwitch() {
		QFETCH(QString, word);
		QFETCH(QString, typed);
		QFETCH(bool, earlyShift);
		QFETCH(int, switches);
		auto values = Xmpp::deployment();
		values.testModeWord = word;
		Xmpp::setDeployment(values);
		AboutBox box;
		typeKeys(&box, typed, earlyShift);
		QCOMPARE(_host.switches, switches);
		values.testModeWord.clear();
		Xmpp::setDeployment(values);
	}

	void testModeOffersALocalPackage() {
		TestSupport::TempDir dir;
		const auto package = dir.filePath("update.bin");
		QFile file(package);
		QVERIFY(file.open(QIODevice::WriteOnly) && file.write("x") == 1);
		file.close();
		QStringList answer;
		_links.dialogAnswer = [&] { return answer; };
		cSetTestMode(true);
		for (const auto &picked : { package, dir.filePath("missing.bin"), QString() }) {
			_host.checks.clear();
			_host.packages.clear();
			answer = picked.isEmpty() ? QStringList() : QStringList{ picked };
			AboutBox box;
			box.onCheckUpdate();
			const auto local = (picked == package);
			QCOMPARE(_host.packages, local ? QStringList{ package } : QStringList());
			QCOMPARE(_host.checks, local ? QStringList() : QStringList{ "0 0" });
		}
		cSetTestMode(false);
		_links.dialogAnswer = nullptr;
	}

	void providerLineOnlyWhileConnected() {
		Xmpp::server()->providerName = QStringLiteral("Example Provider");
		AboutBox box;
		box.showChildren();
		// The session is not connected in this test.
		QVERIFY(box.providerLine()->isHidden());
		QVERIFY(box.providerLine()->text().originalText().contains(QStringLiteral("Example Provider")));
		Xmpp::server()->providerName.clear();
	}

private:
	Host _host;
	Links _links;
};

QTEST_MAIN(UpdateBoxesTest)
#include "tst_updateboxes.moc"
