#pragma once

// What the chat-screen benchmarks share: the program's start, a signed-in account with two
// contacts and its groups, a chat screen that answers nothing (the message list needs one above
// it), the mixed texts of a lively group chat and the wheel steps that scroll it.

#include "model/appart.h"
#include "model/appregistry.h"
#include "model/history.h"
#include "chatscreen/historyinner.h"
#include "chatscreen/historywidgetbase.h"
#include "app/platform/pspecific_linux.h"

#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/animation.h"
#include "gui/emoji/emoji_config.h"
#include "gui/scrollarea.h"
#include "storage/localdb.h"
#include "style/style.h"
#include "records/xmppgroup.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"
#include "records/xmppuser.h"

#include <QCoreApplication>
#include <QImage>
#include <QStringList>

#include <memory>
#include <random>

namespace BenchChat {

// What the chat screen needs of the program's start, after the QApplication exists.
inline void startApp() {
	psInitResources();
	style::initResources();
	style::registerFonts();
	cSetRealScale(dbisOne);
	style::initStyles();
	initEmojiTable();
	anim::createManager();
	App::initMedia();
	App::loadChatBackground(21, QImage(), true);
	cSetLang(0);
}

// u1 signed in with its database in workingDir, u2 and u3 its contacts, and groups of all three.
inline void signIn(const QString &workingDir, const QStringList &groups) {
	cSetWorkingDir(workingDir + '/');
	Local::DB::initDB(QStringLiteral("u1@example.org"), QByteArray(32, 'k'));
	Xmpp::setSelf(QStringLiteral("u1"));
	Xmpp::setCustomerServerName(QStringLiteral("customerservice"));
	Xmpp::setXmppServer(Xmpp::XmppServer { QStringLiteral("example.org") });
	cSetSecurityMode(true);
	for (const char *id : { "u1", "u2", "u3" }) {
		Xmpp::User user(id);
		user.setNickname(QString::fromLatin1(id) + "-nick");
	}
	Xmpp::peerData()->setContacts({ "u2", "u3" }, false);
	for (const auto &id : groups) {
		Xmpp::Group group(id);
		group.setNickname("team");
		group.setMembers({ "u1", "u2", "u3" });
	}
	Xmpp::peerData()->setGroups(groups, false);
}

// Where one wheel step takes a view from position; at either end the direction turns.
inline int nextScroll(int position, int minimum, int maximum, int step, int &direction) {
	auto result = position + direction * step;
	if (result <= minimum || result >= maximum) {
		direction = -direction;
		result = qBound(minimum, result, maximum);
	}
	return result;
}

class ChatScreen : public HistoryWidgetBase {
public:
	PeerName peer() const override { return PeerName(); }
	void showPeerHistory(const PeerName &, const QString &) override {}
	void cancelOrClearSelection() override {}
	void onMentionHashtagOrBotCommandInsert(QString, QString) override {}
	void updateSelection() override {}
	void forwardMessage() override {}
	void onForwardSelected() override {}
	void deleteMessage() override {}
	void onDeleteSelected() override {}
	void remoteDestroyMessage() override {}
	void onRemoteDestroySelected() override {}
	void selectMessage() override {}
	void onClearSelected() override {}
	void onClearOneSelected() override {}
	void groupMessageStatusFetch() override {}
	void onReplyToMessage() override {}
	bool isAttentionPanelShown() override { return false; }
};

// Mostly short lines, some paragraphs, now and then a link, a mention, a tag, emoji or Chinese.
inline QString messageText(std::mt19937 &random) {
	static const QStringList words = { "meeting", "tomorrow", "please", "review", "the", "document", "project",
		"release", "server", "thanks", "agreed", "later", "budget", "plans", "room", "floor", "team", "video" };
	static const QStringList extras = { "https://docs.example.org/plans/q3", "@alice", "#release", "😀", "👍", "你好",
		"会议" };
	const auto kind = int(random() % 100);
	const auto length = (kind < 55) ? (1 + int(random() % 8))
		: (kind < 90) ? (8 + int(random() % 40)) : (60 + int(random() % 200));
	QStringList result;
	for (auto i = 0; i != length; ++i) {
		result.append((random() % 12 == 0) ? extras[int(random() % uint(extras.size()))]
			: words[int(random() % uint(words.size()))]);
	}
	return result.join((random() % 4 == 0) ? "\n" : " ");
}

// A chat's message list in a stand-in screen, scrolled by the benchmark itself.
struct MessageList {
	std::unique_ptr<ChatScreen> screen;
	ScrollArea *scroll = nullptr;
	HistoryInner *list = nullptr;

	// Shows the chat's history at the given size and loads it to its top.
	void open(const QString &peer, int width, int height) {
		screen = std::make_unique<ChatScreen>();
		screen->resize(width, height);
		scroll = new ScrollArea(screen.get(), st::scrollDef, false);
		scroll->setGeometry(0, 0, width, height);
		const auto history = App::historyForPeer(peer);
		list = new HistoryInner(screen.get(), scroll, history);
		scroll->setWidget(list);
		list->showHistoryAt(QString());
		while (!list->firstLoadIdle() || history->isEmpty()) {
			QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
		}
		while (!history->isLoadedAtTop()) {
			list->loadMessages();
			QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
		}
	}

	void scrollStep(int step, int &direction) {
		scroll->scrollToY(nextScroll(scroll->scrollPosition(), 0, scroll->maxScrollPosition(), step, direction));
	}
};

} // namespace BenchChat
