// Where the settings page puts its controls, as golden lists of (control, x, y, shown) for the
// interface scales, both languages, with and without the signed-in user's record, password or code
// login, online or not, and 0, 1 or 6 labels. The page's layout truncates at fixed points; a slip
// moves a control by a pixel at some scale, which these lists catch. PEXI_WRITE_GOLDEN=1 rewrites
// the list file in the source tree (look at the screenshots before keeping it).
#include "guitestsupport.h"
#include "chatserver.h"

#include "model/appart.h"
#include "settings/settingsinner.h"

#include "core/constants.h"
#include "core/settings.h"
#include "gui/programart.h"
#include "lang/lang.h"
#include "lang/langloader.h"
#include "peximanager/networkmonitoring.h"
#include "storage/localdb.h"
#include "storage/localstorage.h"
#include "xmpp/xmppaccounts.h"
#include "records/xmpppeers.h"
#include "records/xmppuser.h"

#include <QtTest>

using ChatTest::kWait;

namespace {

const auto kSelf = QStringLiteral("u1001");
const auto kGoldenPath = QStringLiteral("tests/settings/settings_geometry.golden");

QMap<QString, QStringList> readGolden() {
	QMap<QString, QStringList> result;
	QFile file(TestSupport::sourcePath(kGoldenPath));
	if (!file.open(QIODevice::ReadOnly)) {
		return result;
	}
	QString section;
	for (const auto &line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
		if (line.startsWith('[')) {
			section = line.mid(1, line.size() - 2);
		} else {
			result[section].append(line);
		}
	}
	return result;
}

} // namespace

class SettingsGeometryTest : public QObject {
	Q_OBJECT

private:
	InitOpenSSL _openssl;
	ChatTest::SignedInSession _session;
	ChatTest::ChatServer &_server = _session.server();
	QMap<QString, QStringList> _golden;
	QMap<QString, QStringList> _written;

	// The page built as the container builds it, at the given width; its controls in order.
	QStringList layout(const QString &name, bool record, int width = 1000) {
		const auto self = Xmpp::self();
		if (!record) {
			Xmpp::setSelf(QStringLiteral("u9999"));
		}
		QStringList result;
		{
			SettingsInner page(nullptr, record ? Xmpp::peerData()->user(kSelf) : nullptr);
			page.updateSize(width);
			for (const auto child : page.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
				if (!child->objectName().isEmpty()) {
					result.append(QStringLiteral("%1 %2 %3 %4").arg(child->objectName()).arg(child->x()).arg(child->y())
						.arg(child->isHidden() ? 0 : 1));
				}
			}
			for (const auto &at : page.labelPositions()) {
				result.append(QStringLiteral("label %1 %2").arg(at.x()).arg(at.y()));
			}
			result.append(QStringLiteral("height %1").arg(page.height()));
			if (cRealScale() == dbisOne) {
				page.grab().save(QDir::current().filePath(QStringLiteral("settings-geometry-%1.png").arg(name)));
			}
		}
		Xmpp::setSelf(self);
		return result;
	}

	void setScale(int scale) {
		if (cRealScale() == scale) {
			return;
		}
		style::stopManager();
		cSetRealScale(scale);
		style::initStyles();
	}

	void setLabels(int count) {
		QStringList labels;
		for (auto i = 0; i != count; ++i) {
			labels.append(QStringLiteral("Label number %1").arg(i + 1));
		}
		Xmpp::peerData()->user(kSelf)->setLabels(labels);
	}

private slots:
	void initTestCase() {
		initProgramArt();
		QVERIFY(GuiTest::startWidgetLayer());
		App::initMedia();
		cSetLang(0);
		QVERIFY(_session.start());
		Local::readSettings();
		App::loadChatBackground(21, QImage(), true);
		QVERIFY(_session.discover());
		QVERIFY(_session.signIn(kSelf, QStringLiteral("alice-pass"), QStringLiteral("desktop.lnx.test")));
		// The account's record, in memory only (no keyring here), gives the login type.
		XmppStorage::AccountManager::instance()->touchManualLogin(kSelf);
		XmppStorage::AccountManager::instance()->setLoginType(kSelf, kSaslMechanismSignaturePwd);
		// A long remark and a location give the contact rows their heights.
		const auto user = Xmpp::peerData()->user(kSelf);
		user->setLocation(QStringLiteral("Building 3, floor 2"));
		user->setRemark(QString(130, 'r'));
		_golden = readGolden();
	}

	void cleanupTestCase() {
		setScale(dbisOne);
		if (qEnvironmentVariableIntValue("PEXI_WRITE_GOLDEN")) {
			QFile file(TestSupport::sourcePath(kGoldenPath));
			QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
			for (auto i = _written.cbegin(); i != _written.cend(); ++i) {
				file.write(QStringLiteral("[%1]\n%2\n").arg(i.key(), i.value().join('\n')).toUtf8());
			}
		}
		QTRY_VERIFY_WITH_TIMEOUT(ChatTest::settled(), kWait);
		_session.end();
		App::releaseMedia(true);
		GuiTest::stopWidgetLayer();
	}

	// Rows run in this order: offline before the first look-up of the network, Chinese last.
	void geometry_data() {
		QTest::addColumn<int>("scale");
		QTest::addColumn<bool>("chinese");
		QTest::addColumn<bool>("record");
		QTest::addColumn<bool>("password");
		QTest::addColumn<bool>("online");
		QTest::addColumn<int>("labels");
		QTest::newRow("100-en-offline") << 1 << false << true << true << false << 1;
		QTest::newRow("100-en-no-record") << 1 << false << false << true << false << 0;
		QTest::newRow("100-en") << 1 << false << true << true << true << 1;
		QTest::newRow("100-en-code-login") << 1 << false << true << false << true << 1;
		QTest::newRow("100-en-no-labels") << 1 << false << true << true << true << 0;
		QTest::newRow("100-en-six-labels") << 1 << false << true << true << true << 6;
		QTest::newRow("125-en") << 2 << false << true << true << true << 6;
		QTest::newRow("150-en") << 3 << false << true << true << true << 6;
		QTest::newRow("200-en") << 4 << false << true << true << true << 6;
		QTest::newRow("100-zh") << 1 << true << true << true << true << 6;
		QTest::newRow("125-zh") << 2 << true << true << true << true << 6;
		QTest::newRow("150-zh") << 3 << true << true << true << true << 6;
		QTest::newRow("200-zh") << 4 << true << true << true << true << 6;
	}

	void geometry() {
		QFETCH(int, scale);
		QFETCH(bool, chinese);
		QFETCH(bool, record);
		QFETCH(bool, password);
		QFETCH(bool, online);
		QFETCH(int, labels);
		const auto monitor = NetworkMonitoring::instance();
		if (online && !monitor->isInternetAvailable()) {
			QSignalSpy looked(monitor, &NetworkMonitoring::internetStateChange);
			monitor->lookupHost(QStringLiteral("localhost"));
			QVERIFY(looked.wait(kWait));
			QVERIFY(monitor->isInternetAvailable());
		}
		QCOMPARE(monitor->isInternetAvailable(), online);
		if (chinese && cLang() == 0) {
			const LangFileLoader chineseTexts(QStringLiteral(":/langs/lang_zh.strings"), LangKeyRequest(),
				QStringLiteral(":/langs/lang_zh_cover.strings"));
			cSetLang(1);
		}
		XmppStorage::AccountManager::instance()->setLoginType(kSelf,
			password ? kSaslMechanismSignaturePwd : kSaslMechanismDesktop);
		setLabels(labels);
		setScale(scale);
		const auto name = QString::fromLatin1(QTest::currentDataTag());
		const auto list = layout(name, record);
		_written[name] = list;
		if (qEnvironmentVariableIntValue("PEXI_WRITE_GOLDEN")) {
			return;
		}
		QVERIFY2(_golden.contains(name), qPrintable(name));
		QCOMPARE(list, _golden.value(name));
	}
};

QTEST_MAIN(SettingsGeometryTest)
#include "tst_settings_geometry.moc"
