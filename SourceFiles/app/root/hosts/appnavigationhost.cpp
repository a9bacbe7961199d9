/*
 * Carries requests from the pages to the main widget, which does the actual work. There are two
 * ways to find that widget: calls without a page take the main window's, while calls that name a
 * page go through hubOf, which prefers the page's own parent. Both are looked up on each call and
 * nothing is stored, so a missing main widget turns an action into no action and a query into
 * null, false or zero.
 */
#include "app/root/hosts/apphostparts.h"

#include "app/shell/appsession.h"
#include "app/shell/appshell.h"
#include "app/window/appactions.h"
#include "app/window/mainwidget.h"
#include "app/root/messagealerts.h"
#include "app/platform/pspecific_linux.h"
#include "app/window/window.h"
#include "boxes/contactsbox.h"
#include "chatscreen/historywidget.h"
#include "chatscreen/topbarwidget.h"
#include "cloudfile/sessiontokens.h"
#include "gui/guihost.h"
#include "historyUI/attentionwidget.h"
#include "model/appart.h"
#include "model/appregistry.h"
#include "model/conversations.h"
#include "model/history.h"
#include "model/peerpictures.h"
#include "model/shellhost.h"
#include "model/structs.h"
#include "peximanager/grouptopmanager.h"
#include "profile/profilehost.h"
#include "records/xmpphost.h"
#include "records/xmppmessageobject.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"
#include "tee3OEM/tee3avdmanager.h"
#include "xmpp/xmppmanager.h"

#include <memory>

namespace {

// A page's main widget: its parent when that is one, else the main window's.
MainWidget *hubOf(const QWidget *page) {
	// Only the direct parent is tried, not the ancestors above it: a page nested one level deeper
	// falls back to the main window's widget. A null page takes the same fallback, and the result
	// can still be null.
	const auto parent = page ? qobject_cast<MainWidget*>(page->parentWidget()) : nullptr;
	return parent ? parent : App::mainWidget();
}

// The methods that take a page must keep going through hubOf: with App::mainWidget() instead, a
// page inside another main widget would change the top bar or the messages of the wrong one.
class AppNavigationHost final : public NavigationHost {
public:
	void showGroupVote(const QString &group, quint64 voteId) override {
		if (const auto main = App::mainWidget()) {
			main->showGroupVote(group, voteId);
		}
	}
	void showGroupReview(const QString &group, quint64 reviewId) override {
		if (const auto main = App::mainWidget()) {
			main->showGroupReview(group, reviewId);
		}
	}
	void resendMessage(const QString &peer, const QString &messageId) override {
		if (const auto main = App::mainWidget()) {
			// The signal is emitted on the main widget from outside, so what happens next depends
			// on the slots connected to it; with none connected the request has no effect.
			emit main->resendMsg(peer, messageId);
		}
	}
	void fetchGroupMessageStatus(const QString &group, const QString &messageId) override {
		if (const auto main = App::mainWidget()) {
			emit main->fetchGroupMsgStatus(group, messageId);
		}
	}
	void showArticle(const QString &channelInnerId, const QString &articleId, const QString &articleJson) override {
		if (const auto main = App::mainWidget()) {
			main->showArticle(channelInnerId, articleId, articleJson);
		}
	}
	void repaintMainWidget() override {
		if (const auto main = App::mainWidget()) {
			// update() only schedules a paint, so several calls before the next pass of the event
			// loop are merged into one.
			main->update();
		}
	}
	void takeScreenShot(int kind) override {
		if (const auto main = App::mainWidget()) {
			main->screenShot(kind);
		}
	}
	void showSelfCardMessage() override {
		if (const auto main = App::mainWidget()) {
			main->showSelfCardMessage();
		}
	}
	void showSelfCloudFiles(Xmpp::User *self) override {
		if (const auto main = App::mainWidget()) {
			// The overview that is open is closed first, then the one for the user's own files is
			// opened.
			main->closeOverview();
			main->openMediaOverview(self, 3, -3, false, -1);
		}
	}
	// Answers for the same widget that the calls below would use, so false means that those calls
	// with this page would do nothing.
	bool hasHub(const QWidget *page) override {
		return hubOf(page) != nullptr;
	}
	TWidget *topBar(const QWidget *page) override {
		const auto main = hubOf(page);
		return main ? main->topBar() : nullptr;
	}
	void setTopBarAnimating(const QWidget *page, bool animating) override {
		// The top bar is checked apart from the main widget, since a main widget may have none.
		if (const auto main = hubOf(page); main && main->topBar()) {
			if (animating) {
				main->topBar()->startAnim();
			} else {
				main->topBar()->stopAnim();
			}
		}
	}
	void showTopBarSelection(const QWidget *page, int count, bool canDelete) override {
		if (const auto main = hubOf(page); main && main->topBar()) {
			// The count and the delete right are set before the repaint is asked for, so the paint
			// shows the new selection.
			main->topBar()->showSelected(count, canDelete, true);
			main->topBar()->update();
		}
	}
	int scrollAddAfterResize(const QWidget *page) override {
		const auto main = hubOf(page);
		// Zero means no correction, so a page without a main widget can add the result to its
		// scroll position unconditionally.
		return main ? main->scrollAddAfterResize() : 0;
	}
	void showForwardBox(const QWidget *page, int what) override {
		if (const auto main = hubOf(page)) {
			main->showForwardBox(what);
		}
	}
	void deleteMessages(const QWidget *page, Xmpp::Peer *peer, const QVector<QString> &ids) override {
		if (const auto main = hubOf(page)) {
			main->deleteMessages(peer, ids);
		}
	}
	void remoteDestroyMessages(const QWidget *page, const QString &peer, const QStringList &ids) override {
		if (const auto main = hubOf(page)) {
			main->remoteDestroyMessages(peer, ids);
		}
	}
	void storeToCloud(const QWidget *page, const QStringList &ids) override {
		if (const auto main = hubOf(page)) {
			// Goes to the main widget's selection object, unlike the deletions above, which the
			// main widget takes itself.
			main->selection()->storeToCloud(ids);
		}
	}
};

} // namespace

std::unique_ptr<NavigationHost> makeAppNavigationHost() {
	return std::make_unique<AppNavigationHost>();
}
