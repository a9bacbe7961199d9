// The message store's work at a sign-in as the chats grow: each chat's last message stored, a turn
// every few chats (the sign-in applies its sections a slice a turn), and the chat list's rows holding
// every one of them, so that no trim finds anything to release.
#include "chatfixture.h"
#include "testsupport.h"

#include <QScopeGuard>
#include <QtTest>

#include <algorithm>
#include <ctime>
#include <limits>
#include <memory>

using namespace Xmpp;

namespace {

qint64 threadNs() {
	timespec now {};
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
	return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

class StoreScaleTest : public QObject {
	Q_OBJECT

private:
	std::unique_ptr<ChatFixture> _fixture;

private slots:
	void init() {
		_fixture = std::make_unique<ChatFixture>();
		QVERIFY(_fixture->isOpen());
	}
	void cleanup() {
		messageData()->setInUse(nullptr);
		_fixture.reset();
	}

	// The store's time a chat stays about the same at ten times the chats. Each trim that found
	// nothing to release looked through the orders of every chat for long ones to cut: a sign-in of
	// fifty thousand chats (an entry or two each) spent a seventh of its window thread there, and
	// its time a chat grew 1.7x over one of ten thousand.
	void signInStoredInLinearTime() {
		constexpr int kSmall = 2000;
		constexpr int kLarge = 20000;
		constexpr int kChatsATurn = 10;
		const auto signIn = [&](int count) {
			// A store of its own each time, with the chats' records: a first sign-in.
			_fixture.reset();
			_fixture = std::make_unique<ChatFixture>();
			QStringList chats;
			for (int i = 0; i != count; ++i) {
				chats.append(QStringLiteral("u%1").arg(20000 + i));
				User user(chats.back());
				user.setNickname(chats.back());
			}
			peerData()->setContacts(chats, false);
			// The rows of the chat list show every chat's last message.
			messageData()->setInUse([](const Message *) { return true; });
			const auto start = threadNs();
			for (int i = 0; i != count; ++i) {
				add(chats[i], { QStringLiteral("s%1").arg(i), quint64(1000 + i), 1, true, chats[i] });
				if (i % kChatsATurn == kChatsATurn - 1) {
					QCoreApplication::processEvents();
				}
			}
			QCoreApplication::processEvents();
			const auto perChat = double(threadNs() - start) / count;
			return messageData()->heldCount() == count ? perChat : -1.;
		};
		// As the linear open's test: a busy machine moves either side's time, each round signs in
		// both, and one round within the bound is enough.
		auto best = std::numeric_limits<double>::max();
		QStringList rounds;
		for (auto round = 0; round != 5 && !(best < 1.4); ++round) {
			const auto small = signIn(kSmall);
			QVERIFY(small > 0);
			const auto large = signIn(kLarge);
			QVERIFY(large > 0);
			best = std::min(best, large / small);
			rounds.append(QStringLiteral("%1 / %2 us").arg(small / 1000, 0, 'f', 1).arg(large / 1000, 0, 'f', 1));
		}
		const auto told = QStringLiteral("a chat of 2 000 / of 20 000: %1; at best %2x")
			.arg(rounds.join(QStringLiteral(", "))).arg(best, 0, 'f', 2);
		qInfo("%s", qPrintable(told));
		// 1.1-1.2x here; 1.5-2.7x when every quiet trim looked through every chat's orders.
		QVERIFY2(best < 1.4, qPrintable(told));
	}
};

QTEST_GUILESS_MAIN(StoreScaleTest)
#include "tst_storescale.moc"
