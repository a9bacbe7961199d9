// Pictures of the profile pages on a real X server, signed in against the test chat server as
// Alice: Bob's user page and the test group's page seen by its owner, with the member list. Every
// shown control lies within the window; the pictures are written to the build folder as
// profile_<page>.png for a person to look at.
#include "profiletestsupport.h"
#include "picturecolours.h"

#include "chatserver.h"

#include "gui/flatbutton.h"
#include "gui/scrollarea.h"
#include "lang/lang.h"
#include "profile/profilegroupinner.h"
#include "profile/profileuserinner.h"
#include "profile/profilewidget.h"
#include "style/style.h"
#include "records/xmppgroup.h"
#include "records/xmpppeers.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

using TestSupport::colours;

const auto kGroup = QStringLiteral("u1001_1");


} // namespace

class ProfileShotsTest : public QObject {
	Q_OBJECT

private:
	// The page in a window of its own, shown on the X server; its picture once painted.
	QImage shoot(ProfileWidget &page, const QString &name) {
		page.resize(900, 700);
		page.show();
		if (!QTest::qWaitForWindowExposed(&page)) {
			return QImage();
		}
		QTest::qWait(300);
		const auto image = page.grab().toImage();
		image.save(QDir::current().filePath(QStringLiteral("profile_%1.png").arg(name)));
		return image;
	}

	// Every visible child of the page's content within the window's width: nothing placed off the
	// page or over its edge.
	static QStringList misplaced(ProfileWidget &page) {
		QStringList result;
		const auto inner = page.inner();
		const auto window = QRect(QPoint(), page.size());
		for (const auto child : inner->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
			if (child->isHidden()) {
				continue;
			}
			const auto inWindow = QRect(child->mapTo(&page, QPoint()), child->size());
			if (inWindow.left() < 0 || inWindow.right() >= window.width() || child->width() <= 0) {
				result << QStringLiteral("%1 %2").arg(child->metaObject()->className(), child->objectName());
			}
		}
		return result;
	}

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
		QVERIFY(_session.start());
		QVERIFY(_session.discover());
		QVERIFY(_session.signIn(QStringLiteral("u1001"), QStringLiteral("alice-pass"),
			QStringLiteral("desktop.lnx.profileshots")));
		QTRY_VERIFY_WITH_TIMEOUT(Xmpp::peerData()->group(kGroup) != nullptr, ChatTest::kWait);
		QTRY_VERIFY_WITH_TIMEOUT(Xmpp::peerData()->user(QStringLiteral("u1003")) != nullptr, ChatTest::kWait);
	}
	void cleanupTestCase() {
		QTRY_VERIFY_WITH_TIMEOUT(ChatTest::settled(), ChatTest::kWait);
		_session.end();
		GuiTest::stopWidgetLayer();
	}

	void userPage() {
		ProfileWidget page(nullptr, Xmpp::peerData()->peer(QStringLiteral("u1002")), false);
		const auto inner = qobject_cast<ProfileUserInner*>(page.inner());
		QVERIFY(inner);
		const auto image = shoot(page, QStringLiteral("user"));
		QVERIFY(!image.isNull());
		QCOMPARE(misplaced(page), QStringList());
		// The cover: photo, name and the two buttons paint more than a plain background.
		const auto send = inner->sendButton();
		QVERIFY(send->isVisible());
		const auto sendAt = QRect(send->mapTo(&page, QPoint()), send->size());
		QVERIFY(colours(image, sendAt) > 2);
		QVERIFY(colours(image, QRect(sendAt.left(), 0, sendAt.width(), sendAt.top())) > 4);
	}

	void groupPageAsOwner() {
		const auto group = Xmpp::peerData()->group(kGroup);
		QCOMPARE(group->owner(), QStringLiteral("u1001"));
		ProfileWidget page(nullptr, Xmpp::peerData()->peer(kGroup), false);
		const auto inner = qobject_cast<ProfileGroupInner*>(page.inner());
		QVERIFY(inner);
		QVERIFY(!inner->inviteButton()->isHidden());
		const auto image = shoot(page, QStringLiteral("group_owner"));
		QVERIFY(!image.isNull());
		QCOMPARE(misplaced(page), QStringList());
		// The capacity value starts past its title, whatever the title's length.
		QTRY_VERIFY_WITH_TIMEOUT(!inner->capacityText().isEmpty(), ChatTest::kWait);
		QVERIFY(ProfileGroupInner::capacityValueSkip() > st::linkFont->width(lang(lng_profile_cloud_capacity)));

		// A refused picture says so on the cover, in the name column.
		inner->setPhotoImage(QImage());
		QCOMPARE(inner->photoStatus(), QString(lang(lng_bad_photo)));
		const auto refused = shoot(page, QStringLiteral("group_photo_status"));
		// Between the name and the ID line, over neither.
		const auto id = inner->pexiIdLink();
		const auto idAt = QRect(id->mapTo(&page, QPoint()), id->size());
		const auto nameBottom = inner->mapTo(&page, QPoint(0, inner->nameRect().bottom())).y();
		const QRect line(idAt.left(), nameBottom + 1, 200, idAt.top() - nameBottom - 1);
		QVERIFY(line.height() >= st::linkFont->height);
		QVERIFY(colours(refused, line) > colours(image, line) + 2);
		QCOMPARE(refused.copy(idAt), image.copy(idAt));
		// The member rows, scrolled into view, show the members' names.
		page.scrollArea()->scrollToY(inner->memberRowsTop());
		QTest::qWait(200);
		const auto members = page.grab().toImage();
		members.save(QDir::current().filePath(QStringLiteral("profile_group_members.png")));
		const auto top = inner->mapTo(&page, QPoint(0, inner->memberRowsTop())).y();
		QVERIFY(top >= 0 && top < members.height());
		QVERIFY(colours(members, QRect(0, top, members.width(), qMin(120, members.height() - top))) > 8);
	}

private:
	ChatTest::SignedInSession _session;
	ChatTest::ChatServer &_server = _session.server();
	ProfileTest::Boxes _boxes;
	ProfileTest::Hub _hub;
};

QTEST_MAIN(ProfileShotsTest)
#include "tst_profileshots.moc"
