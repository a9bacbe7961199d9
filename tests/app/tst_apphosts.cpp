#include "app/root/apphosts.h"
#include "core/navigation.h"
#include "chatlist/dialogshost.h"
#include "model/history.h"
#include "model/images.h"
#include "model/shellhost.h"

#include "http/cloudsession.h"
#include "boxes/windowpicture.h"
#include "core/hosts.h"
#include "gui/guihost.h"
#include "historyUI/attentionhost.h"
#include "lang/lang.h"
#include "peximanager/departmentmanager.h"
#include "tee3OEM/window/videomainwindow.h"
#include "votes/voteshost.h"
#include "records/peerimage.h"
#include "records/xmpphost.h"

#include <QtTest>

#include <functional>
#include <map>

namespace {

const QStringList kHosts = { "Local::Host", "Xmpp::Host", "GuiHost", "BoxHost", "BoxLayerHost", "MediaHost",
	"NavigationHost", "SettingsPageHost", "HistoryHost", "AttentionHost", "VotesHost", "DialogsHost", "WindowPictureHost",
	"MeetingWindowHost", "cloudFile::SessionHost", "Navigation" };

// Takes one host of the installed ones away again.
const std::map<QString, std::function<void()>> kUninstall = {
	{ "GuiHost", [] { setGuiHost(nullptr); } },
	{ "BoxLayerHost", [] { setBoxLayerHost(nullptr); } },
	{ "MediaHost", [] { setMediaHost(nullptr); } },
	{ "NavigationHost", [] { setNavigationHost(nullptr); } },
	{ "SettingsPageHost", [] { setSettingsPageHost(nullptr); } },
	{ "HistoryHost", [] { setHistoryHost(nullptr); } },
	{ "AttentionHost", [] { setAttentionHost(nullptr); } },
	{ "VotesHost", [] { setVotesHost(nullptr); } },
	{ "DialogsHost", [] { setDialogsHost(nullptr); } },
	{ "WindowPictureHost", [] { setWindowPictureHost(nullptr); } },
	{ "MeetingWindowHost", [] { setMeetingWindowHost(nullptr); } },
	{ "Navigation", [] { setNavigation(nullptr); } },
};

QStringList gMessages;

void collect(QtMsgType, const QMessageLogContext &, const QString &message) {
	gMessages.append(message);
}

} // namespace

// The composition root: every host of the layers below is installed at start, the parts whose
// owners are not built yet are listed with them, and the start-up check names a host that is
// missing.
class AppHostsTest : public QObject {
	Q_OBJECT

private slots:
	void cleanup() {
		qInstallMessageHandler(nullptr);
		removeAppHosts();
	}

	void everyHostInstalled() {
		installAppHosts();
		QCOMPARE(Hosts::uninstalled(), QStringList());
		// The language table answers, not the default (which would give the key name back).
		QCOMPARE(Xmpp::uiText(QStringLiteral("lng_no_such_key")), QString());
		// Keys with tags as the network layer names them, tags filled in: the notices of a new group.
		QCOMPARE(Xmpp::uiText(QStringLiteral("lng_tips_join_group_by_create__tagged"),
			{ { QStringLiteral("others"), QStringLiteral("Bob") } }), lng_tips_join_group_by_create(lt_others, QStringLiteral("Bob")));
		QCOMPARE(Xmpp::uiText(QStringLiteral("lng_tips_join_group_by_create_single")),
			QString(lang(lng_tips_join_group_by_create_single)));
		QStringList owners;
		for (const auto &part : Hosts::awaiting()) {
			owners.append(part.owner);
		}
		for (const auto owner : { "sticker panel" }) {
			QVERIFY2(owners.contains(owner), owner);
		}
		// The main widget answers its parts (links, calls, meetings, activation).
		QVERIFY(!owners.contains(QStringLiteral("main widget")));
		// Department names and topics come from their managers.
		QVERIFY(!owners.contains(QStringLiteral("department manager")) && !owners.contains(QStringLiteral("topic list")));
		DepartmentManager::instance()->loadFromJson(R"([{"department_id":7,"name":"Sales","parent_department_id":0}])");
		QCOMPARE(Xmpp::departmentName(7), QStringLiteral("Sales"));
		QCOMPARE(Xmpp::topicOf(QStringLiteral("#plan for today")), QStringLiteral("plan"));
		DepartmentManager::instance()->reset();
	}

	// The records' pictures come from the registry: the avatars of the art, cloud pictures by key.
	void registryPicturesAnswer() {
		installAppHosts();
		gMessages.clear();
		qInstallMessageHandler(collect);
		const auto female = Xmpp::defaultUserAvatar(1);
		const auto male = Xmpp::defaultUserAvatar(0);
		const auto cloud = Xmpp::cloudPeerImage(QStringLiteral("u1"), QStringLiteral("avatar-key"));
		const auto group = Xmpp::defaultGroupAvatar();
		qInstallMessageHandler(nullptr);
		QVERIFY(!gMessages.join('\n').contains("default answer"));
		QVERIFY(female != male);
		QCOMPARE(Xmpp::defaultUserAvatar(1), female);
		const auto circle = female->circleImage(150, 150);
		QCOMPARE(circle.size(), QSize(150, 150));
		QCOMPARE(qAlpha(circle.pixel(0, 0)), 0);
		QCOMPARE(qAlpha(circle.pixel(75, 75)), 255);
		QVERIFY(!group->isNull());
		QCOMPARE(cloud->cloudKey(), QStringLiteral("avatar-key"));
		QVERIFY(!cloud->isLoaded());
		// The registry's images end with the session; the picture the record keeps stays usable.
		clearStorageImages(true);
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
		QCOMPARE(cloud->circleImage(20, 20).size(), QSize(20, 20));
		clearStorageImages(true);
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	}

	void missingHostNamed_data() {
		QTest::addColumn<QString>("name");
		QTest::newRow("widget layer") << QStringLiteral("GuiHost");
		QTest::newRow("window and box layer") << QStringLiteral("BoxLayerHost");
		QTest::newRow("media follow-up") << QStringLiteral("MediaHost");
		QTest::newRow("navigation") << QStringLiteral("NavigationHost");
		QTest::newRow("settings page") << QStringLiteral("SettingsPageHost");
		QTest::newRow("histories") << QStringLiteral("HistoryHost");
		QTest::newRow("attention panel") << QStringLiteral("AttentionHost");
		QTest::newRow("vote windows") << QStringLiteral("VotesHost");
		QTest::newRow("chat list") << QStringLiteral("DialogsHost");
		QTest::newRow("article and workspace window pictures") << QStringLiteral("WindowPictureHost");
		QTest::newRow("meeting window") << QStringLiteral("MeetingWindowHost");
		QTest::newRow("where the user goes") << QStringLiteral("Navigation");
	}
	void missingHostNamed() {
		QFETCH(QString, name);
		installAppHosts();
		kUninstall.at(name)();
		gMessages.clear();
		qInstallMessageHandler(collect);
		const auto missing = Hosts::checkInstalled();
		qInstallMessageHandler(nullptr);
		QCOMPARE(missing, QStringList{ name });
		QVERIFY(gMessages.join('\n').contains("host not installed: " + name));
	}

	void removedHostsAreDefaultsAgain() {
		installAppHosts();
		removeAppHosts();
		const auto missing = Hosts::uninstalled();
		for (const auto &name : kHosts) {
			QVERIFY2(missing.contains(name), qPrintable(name));
		}
		QVERIFY(Hosts::awaiting().isEmpty());
		QCOMPARE(Xmpp::uiText(QStringLiteral("lng_no_such_key")), QStringLiteral("lng_no_such_key"));
	}
};

QTEST_GUILESS_MAIN(AppHostsTest)
#include "tst_apphosts.moc"
