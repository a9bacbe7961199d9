#include "app/columns/backstack.h"
#include "records/xmppuser.h"

#include <QtTest>

using Xmpp::User;

class BackStackTest : public QObject {
	Q_OBJECT

	User _a{ QStringLiteral("u1") };
	User _b{ QStringLiteral("u2") };
	User _c{ QStringLiteral("u3") };

	User *peer(int index) {
		User *peers[] = { nullptr, &_a, &_b, &_c };
		return peers[index];
	}

	// Steps as "c1 p2 o2 f1 <": push a chat, a profile or an overview of peer 1..3, forget peer 1;
	// '<' pops. Each pop is written to popped as the entry's type and peer.
	void play(BackStack &stack, const QString &steps, QString &popped) {
		for (const auto &step : steps.split(' ', Qt::SkipEmptyParts)) {
			const auto index = step.mid(1).toInt();
			switch (step.at(0).toLatin1()) {
			case 'c':
				stack.pushChat(peer(index), QStringLiteral("m%1").arg(index), { QStringLiteral("r") });
				break;
			case 'p':
				stack.push(std::make_unique<StackItemProfile>(peer(index), 10 * index));
				break;
			case 'o':
				stack.push(std::make_unique<StackItemOverview>(peer(index), 3, 100, 20 * index));
				break;
			case 'f':
				stack.forget(peer(index));
				break;
			default:
				if (const auto item = stack.pop()) {
					popped += QString::number(item->type()) + (item->peer ? item->peer->name() : QStringLiteral("-"));
				} else {
					popped += QStringLiteral("none");
				}
				popped += ' ';
			}
		}
	}

	// Writes each call as "kind:peer:..." so a row reads what going back showed.
	class RecordingTarget final : public BackTarget {
	public:
		QStringList calls;

		void showChat(const QString &peer, const QString &msgId, const QList<QString> &returnPoints) override {
			calls.append(QStringLiteral("chat:%1:%2:%3").arg(peer, msgId, QStringList(returnPoints).join(',')));
		}
		void showProfile(Xmpp::Peer *peer, int scrollTop) override {
			calls.append(QStringLiteral("profile:%1:%2").arg(name(peer)).arg(scrollTop));
		}
		void showOverview(Xmpp::Peer *peer, int kind, int scrollTop) override {
			calls.append(QStringLiteral("overview:%1:%2:%3").arg(name(peer)).arg(kind).arg(scrollTop));
		}

	private:
		static QString name(const Xmpp::Peer *peer) { return peer ? peer->name() : QStringLiteral("-"); }
	};

private slots:
	// Going back takes the entries in the reverse order they were pushed, and the chat stacked
	// is always the nearest chat still on the stack.
	void popsInReverseAndRestoresTheChatBelow_data() {
		QTest::addColumn<QString>("steps");
		QTest::addColumn<QString>("popped");
		QTest::addColumn<QString>("stacked");
		QTest::addColumn<QString>("msgId");
		QTest::addColumn<int>("left");

		QTest::newRow("chat, profile, overview, back to the chat")
			<< "c1 p2 o2 < <"
			<< "2u2 1u2 " << "u1" << "m1" << 1;
		QTest::newRow("back past the chat")
			<< "c1 p2 o2 < < <"
			<< "2u2 1u2 0u1 " << "" << "" << 0;
		QTest::newRow("the chat below comes back")
			<< "c1 p2 c3 o3 < <"
			<< "2u3 0u3 " << "u1" << "m1" << 2;
		QTest::newRow("a page popped keeps the chat")
			<< "c1 c2 p3 <"
			<< "1u3 " << "u2" << "m2" << 2;
		QTest::newRow("nothing to pop")
			<< "<"
			<< "none " << "" << "" << 0;
	}

	void popsInReverseAndRestoresTheChatBelow() {
		QFETCH(QString, steps);
		QFETCH(QString, popped);
		QFETCH(QString, stacked);
		QFETCH(QString, msgId);
		QFETCH(int, left);

		BackStack stack;
		QString got;
		play(stack, steps, got);
		QCOMPARE(got, popped);
		QCOMPARE(stack.stackedPeerId(), stacked);
		QCOMPARE(stack.stackedMsgId(), msgId);
		QCOMPARE(int(stack.items().size()), left);
	}

	// A removed peer leaves no pointer behind: not as the stacked chat, not in any entry; the
	// entries stay, so going back still walks the same steps.
	void removedPeerIsForgotten() {
		BackStack stack;
		QString popped;
		play(stack, "c1 p2 o1", popped);
		stack.forget(&_a);
		QVERIFY(!stack.stackedPeer());
		QCOMPARE(stack.stackedMsgId(), QString());
		QCOMPARE(int(stack.items().size()), 3);
		play(stack, "< < <", popped);
		QCOMPARE(popped, QStringLiteral("2- 1u2 0- "));

		play(stack, "c2 p3", popped);
		stack.forget(&_c);
		stack.forget(nullptr);
		QCOMPARE(stack.stackedPeer(), &_b);
		QCOMPARE(stack.items().back()->peer, nullptr);
	}

	// The stacked chat's row is repainted while it is still stacked and again once the new one is:
	// repainting only after a change would leave the old row painted as marked.
	void rowRepaintedAroundEachChange() {
		BackStack stack;
		QStringList seen;
		stack.setRowRepaint([&] { seen.append(stack.stackedPeer() ? stack.stackedPeerId() : QStringLiteral("-")); });
		QString popped;
		play(stack, "c1 p2 c3", popped);
		QCOMPARE(seen.join(' '), QStringLiteral("- u1 u1 u3"));
		seen.clear();
		play(stack, "< < <", popped);
		QCOMPARE(seen.join(' '), QStringLiteral("u3 u1 u1"));
		seen.clear();
		stack.keepChat(&_b, QString());
		stack.forget(&_b);
		stack.clear();
		QVERIFY(seen.isEmpty());
	}

	// Going back shows each entry as it was kept: the chat at its message with its return points,
	// the profile and overview at their scroll; a forgotten chat shows no chat and no message.
	void backShowsWhatEachEntryKept_data() {
		QTest::addColumn<QString>("steps");
		QTest::addColumn<QString>("shown");

		QTest::newRow("overview, profile, chat") << "c1 p2 o2"
			<< "overview:u2:3:40 profile:u2:20 chat:u1:m1:r";
		QTest::newRow("the chat below a chat") << "c1 c3 p2" << "profile:u2:20 chat:u3:m3:r chat:u1:m1:r";
		QTest::newRow("a forgotten chat") << "c1 f1" << "chat:::r";
		QTest::newRow("forgotten pages") << "p2 f2 o3 f3" << "overview:-:3:60 profile:-:20";
		QTest::newRow("nothing to go back to") << "" << "";
	}

	void backShowsWhatEachEntryKept() {
		QFETCH(QString, steps);
		QFETCH(QString, shown);

		BackStack stack;
		QString popped;
		play(stack, steps, popped);
		const auto entries = int(stack.items().size());
		RecordingTarget target;
		auto backs = 0;
		while (stack.back(target) && backs <= entries) {
			++backs;
		}
		QCOMPARE(target.calls.join(' '), shown);
		QCOMPARE(backs, entries);
		QVERIFY(stack.empty());
		QVERIFY(!stack.stackedPeer());
	}

	void clearForgetsTheChat() {
		BackStack stack;
		stack.pushChat(&_a, QStringLiteral("m"), {});
		stack.clear();
		QVERIFY(stack.empty());
		QVERIFY(!stack.stackedPeer());
		QCOMPARE(stack.stackedMsgId(), QString());
		stack.keepChat(&_b, QStringLiteral("k"));
		QVERIFY(stack.empty());
		QCOMPARE(stack.stackedPeerId(), QStringLiteral("u2"));
	}
};

QTEST_GUILESS_MAIN(BackStackTest)
#include "tst_backstack.moc"
