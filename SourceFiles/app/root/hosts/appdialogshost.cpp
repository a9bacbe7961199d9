/*
 * Forwards the chat list's questions and commands to the DialogsHost that the main widget
 * provides. Each call fetches that host anew through hubHost and keeps no pointer, so a main
 * widget that is replaced or destroyed is followed without any notice to this class. Questions
 * fall back to the base class, while commands are dropped when there is no host to take them.
 */
#include "app/root/hosts/apphostparts.h"

#include "app/shell/appshell.h"
#include "app/window/appactions.h"
#include "app/window/mainwidget.h"
#include "chatlist/dialogshost.h"
#include "chatscreen/historywidget.h"
#include "model/appart.h"
#include "model/appregistry.h"
#include "model/peerpictures.h"
#include "storage/localstorage.h"

#include <memory>

namespace {

// The chat list asks the main window's main widget; while there is none its defaults answer.
class AppDialogsHost final : public DialogsHost {
public:
	QString currentPeer() const override {
		const auto hub = hubHost();
		// The base is named explicitly because a plain currentPeer() would call this override
		// again and never end. The same holds for the other methods that return a value.
		return hub ? hub->currentPeer() : DialogsHost::currentPeer();
	}
	QString activeMessageId() const override {
		const auto hub = hubHost();
		return hub ? hub->activeMessageId() : DialogsHost::activeMessageId();
	}
	bool isSelectingPeer(bool withConfirm) const override {
		const auto hub = hubHost();
		return hub ? hub->isSelectingPeer(withConfirm) : DialogsHost::isSelectingPeer(withConfirm);
	}
	// A command gives no sign of being dropped, so the chat list must not count on an effect, here
	// or in the other methods without a return value.
	void offerPeer(const QString &peer) override {
		if (const auto hub = hubHost()) {
			hub->offerPeer(peer);
		}
	}
	void choosePeer(const QString &peer, const QString &messageId) override {
		if (const auto hub = hubHost()) {
			hub->choosePeer(peer, messageId);
		}
	}
	void searchInPeer(const QString &peer) override {
		if (const auto hub = hubHost()) {
			hub->searchInPeer(peer);
		}
	}
	void queryCloudCapacity() override {
		if (const auto hub = hubHost()) {
			hub->queryCloudCapacity();
		}
	}
	void refreshHistoryPeer() override {
		if (const auto hub = hubHost()) {
			hub->refreshHistoryPeer();
		}
	}
	void notifyProfileToSendMessage(const QString &peer) override {
		if (const auto hub = hubHost()) {
			hub->notifyProfileToSendMessage(peer);
		}
	}
	void deleteConversation(const QString &peer, bool deleteHistory, bool tellServer) override {
		if (const auto hub = hubHost()) {
			hub->deleteConversation(peer, deleteHistory, tellServer);
		}
	}
	void remoteDestroyConversation(const QString &peer) override {
		if (const auto hub = hubHost()) {
			hub->remoteDestroyConversation(peer);
		}
	}
	void startChat() override {
		if (const auto hub = hubHost()) {
			hub->startChat();
		}
	}
	void toggleSecurityMode() override {
		if (const auto hub = hubHost()) {
			hub->toggleSecurityMode();
		}
	}
	int takePendingScroll() override {
		const auto hub = hubHost();
		// The fallback comes from the base, so a caller gets a usable number even before the main
		// widget exists.
		return hub ? hub->takePendingScroll() : DialogsHost::takePendingScroll();
	}
	void showForwardChooser() override {
		if (const auto hub = hubHost()) {
			hub->showForwardChooser();
		}
	}
	void dialogsCancelled() override {
		if (const auto hub = hubHost()) {
			hub->dialogsCancelled();
		}
	}
	int historyDragState(const QMimeData *data) override {
		const auto hub = hubHost();
		// The drag data is only passed through; this class neither keeps nor frees it, and
		// dropOnPeer treats it the same way.
		return hub ? hub->historyDragState(data) : DialogsHost::historyDragState(data);
	}
	void dropOnPeer(const QString &peer, const QMimeData *data) override {
		if (const auto hub = hubHost()) {
			hub->dropOnPeer(peer, data);
		}
	}
	void dialogsUpdated() override {
		if (const auto hub = hubHost()) {
			hub->dialogsUpdated();
		}
	}

private:
	// A main widget answers from its construction to the start of its destruction.
	static DialogsHost *hubHost() {
		// The result is borrowed and is to be used within the call at hand. A null from
		// chatListHost is handled like a missing main widget, so the callers need a single check.
		const auto main = App::mainWidget();
		return main ? main->chatListHost() : nullptr;
	}
};

} // namespace

std::unique_ptr<DialogsHost> makeAppDialogsHost() {
	return std::make_unique<AppDialogsHost>();
}
