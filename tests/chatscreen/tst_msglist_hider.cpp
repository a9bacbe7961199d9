// The overlay that asks for the target chat of a forward, a share or files from outside: the
// question for each kind of chat and mode, the refusals, the keys and clicks, and the fade.
#include "historyfixture.h"
#include "chatscreen/historyhider.h"

#include "model/shellhost.h"

#include "records/xmpppeers.h"
#include "records/xmppuser.h"

#include <QPointer>

#include <algorithm>
#include <QSignalSpy>
#include <QtTest>

using namespace Xmpp;

namespace {

class HiderHost : public HistoryHiderHost {
public:
	bool shareArticleToPeer(const PeerName &peer, const QString &articleId) override {
		calls << ("article " + peer + " " + articleId);
		return true;
	}
	bool forwardTo(const PeerName &peer, int what) override {
		calls << QString("forward %1 %2").arg(peer).arg(what);
		return accept;
	}
	bool shareCardToPeer(const PeerName &peer, Xmpp::Peer *card) override {
		calls << ("card " + peer + " " + (card ? card->name() : QString()));
		return true;
	}
	bool sendPathsToPeer(const PeerName &peer) override {
		calls << ("paths " + peer);
		return true;
	}
	bool shareUrlToPeer(const PeerName &peer, const QString &url, const QString &text) override {
		calls << ("url " + peer + " " + url + " " + text);
		return accept;
	}
	bool sendFilesToPeer(const PeerName &peer, const QStringList &files) override {
		calls << ("files " + peer + " " + files.join(","));
		return true;
	}
	void activateChatList() override { calls << "chat list"; }
	void hiderGone(HistoryHider *hider) override { calls << "gone"; }

	QStringList calls;
	bool accept = true;
};

// Records how far the title bar is dimmed.
struct DimmingShell : BoxLayerHost {
	QVector<double> levels;
	void setHiderOpacity(double opacity) override { levels.push_back(opacity); }
};

} // namespace

class HistoryHiderTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		startHistoryMedia();
	}
	void cleanupTestCase() {
		stopHistoryMedia();
	}
	void init() {
		_fixture = std::make_unique<HistoryFixture>();
		cSetWideMode(true);
		Xmpp::setSelf("u1");
	}
	void cleanup() {
		_fixture.reset();
	}

	// The question asked for each mode and chat: a group is named between guillemets when a card
	// is shared, plainly when an article is; long file names are cut; unsuitable chats refused.
	void questions_data() {
		QTest::addColumn<QString>("mode");
		QTest::addColumn<QString>("peer");
		QTest::addColumn<QString>("text");

		QTest::newRow("card to a group") << "card" << "u1_1" << QString::fromUtf8("Share contact to group «team»?");
		QTest::newRow("card to a friend") << "card" << "u2" << "Share contact to friend u2-nick?";
		QTest::newRow("card to the own cloud") << "card" << "u1" << "Share contact to my pexi cloud?";
		QTest::newRow("article to a group") << "article" << "u1_1" << "Share article to group team?";
		QTest::newRow("article to a friend") << "article" << "u2" << "Share article to friend u2-nick?";
		QTest::newRow("file of 11 characters") << "files:/tmp/abcdefg.txt" << "u2"
			<< QString::fromUtf8("Send «abcdefg...» to u2-nick?");
		QTest::newRow("file of 10 characters") << "files:/tmp/abcdef.txt" << "u2"
			<< QString::fromUtf8("Send «abcdef.txt» to u2-nick?");
		QTest::newRow("two files") << "files:/tmp/a,/tmp/b" << "u1_1"
			<< QString::fromUtf8("Send selected files to «team»?");
		QTest::newRow("no files") << "files:" << "u2" << "Send selected files to u2-nick?";
	}
	void questions() {
		QFETCH(QString, mode);
		QFETCH(QString, peer);
		QFETCH(QString, text);

		HiderHost hiderHost;
		QWidget window;
		window.resize(800, 600);
		HistoryHider *hider = nullptr;
		if (mode == "card") {
			hider = new HistoryHider(&window, &hiderHost, peerData()->peer("u3"));
		} else if (mode == "article") {
			hider = new HistoryHider(&window, &hiderHost, QString("article-7"));
		} else {
			const auto list = mode.mid(6);
			hider = new HistoryHider(&window, &hiderHost, list.isEmpty() ? QStringList() : list.split(','));
		}
		hider->resize(window.size());
		QVERIFY(hider->asksConfirmation());
		QVERIFY(hider->offerChat(peer));
		QVERIFY(hider->hasOfferedChat());
		QCOMPARE(hider->offeredText(), text);

		hider->forward();
		QCOMPARE(hiderHost.calls.size(), 1);
		QVERIFY(hiderHost.calls.front().contains(peer));
		delete hider;
	}

	void refusals_data() {
		QTest::addColumn<QString>("mode");
		QTest::addColumn<QString>("peer");

		QTest::newRow("card to customer service") << "card" << Xmpp::customerServerName();
		QTest::newRow("article to customer service") << "article" << Xmpp::customerServerName();
		QTest::newRow("unknown chat") << "card" << "u99";
	}
	void refusals() {
		QFETCH(QString, mode);
		QFETCH(QString, peer);

		if (peer == Xmpp::customerServerName()) {
			User user(peer);
			user.setNickname("Service");
		}
		HiderHost hiderHost;
		QWidget window;
		window.resize(800, 600);
		const auto hider = (mode == "card") ? new HistoryHider(&window, &hiderHost, peerData()->peer("u3"))
			: new HistoryHider(&window, &hiderHost, QString("article-7"));
		QVERIFY(hider->offerChat(peer)); // refused with a box
		QVERIFY(!hider->hasOfferedChat());
		hider->forward();
		QCOMPARE(hiderHost.calls, QStringList());
		delete hider;
	}

	// Forward acts at once and hides when the main widget took it; Escape takes back an offer,
	// a second Escape closes; a click in the box does nothing, one outside closes.
	void keysAndClicks() {
		HiderHost hiderHost;
		QWidget window;
		window.resize(800, 600);
		window.show();
		QPointer<HistoryHider> forward = new HistoryHider(&window, &hiderHost, true);
		forward->resize(window.size());
		QVERIFY(!forward->offerChat("u2"));
		QCOMPARE(hiderHost.calls, QStringList{ "forward u2 0" });
		QVERIFY(forward->isHiding());
		QTRY_VERIFY(!forward);
		QCOMPARE(hiderHost.calls.back(), QString("gone"));

		hiderHost.calls.clear();
		QPointer<HistoryHider> card = new HistoryHider(&window, &hiderHost, peerData()->peer("u3"));
		card->resize(window.size());
		card->show();
		QVERIFY(card->offerChat("u2"));
		QTest::keyClick(card, Qt::Key_Escape);
		QVERIFY(!card->hasOfferedChat());
		QCOMPARE(hiderHost.calls, QStringList{ "chat list" });
		QVERIFY(card->offerChat("u2"));
		QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, card->boxRect().center());
		QVERIFY(!card->isHiding());
		QTest::keyClick(card, Qt::Key_Return);
		QCOMPARE(hiderHost.calls.back(), QString("card u2 u3"));
		QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
		QVERIFY(card->isHiding());
		QTRY_VERIFY(!card);

		// In the narrow layout the overlay goes without a fade.
		cSetWideMode(false);
		QPointer<HistoryHider> narrow = new HistoryHider(&window, &hiderHost, peerData()->peer("u3"));
		narrow->startHide();
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
		QVERIFY(!narrow);
		cSetWideMode(true);
	}

	// The title bar is dimmed along with the overlay as it fades in, and no longer once the
	// overlay has gone.
	void titleDimmedWithTheOverlay() {
		DimmingShell shell;
		setBoxLayerHost(&shell);
		HiderHost hiderHost;
		QWidget window;
		window.resize(800, 600);
		QPointer<HistoryHider> hider = new HistoryHider(&window, &hiderHost, true);
		QTRY_VERIFY(!hider->isRunning());
		QVERIFY(!shell.levels.isEmpty());
		QCOMPARE(shell.levels.back(), 1.);
		QVERIFY(std::is_sorted(shell.levels.cbegin(), shell.levels.cend()));
		hider->startHide();
		QTRY_VERIFY(!hider);
		setBoxLayerHost(nullptr);
		QCOMPARE(shell.levels.back(), 0.);
	}

private:
	std::unique_ptr<HistoryFixture> _fixture;
};

QTEST_MAIN(HistoryHiderTest)
#include "tst_msglist_hider.moc"
