#pragma once

// What the left column (chat list and address book) asks of the main widget around it. One host
// (core/hosts.h): the application installs one that asks the main window's main widget; where no
// host is installed (programs and tests without the application's hosts) a main widget installs its
// own. Without either a chat cannot be opened and the column only keeps its rows.

#include <QString>

class QMimeData;

class DialogsHost {
public:
	virtual ~DialogsHost() = default;

	// The chat shown on the chat screen and the message it was opened at.
	virtual QString currentPeer() const { return QString(); }
	virtual QString activeMessageId() const { return QString(); }
	// A chat is being chosen (forward, share); withConfirm: one that asks before sending.
	virtual bool isSelectingPeer(bool withConfirm) const { return false; }
	// Offers a chat to the pending choice.
	virtual void offerPeer(const QString &peer) {}

	// A row chosen: the chat opens, or the pending choice takes it (opening a chat or a profile
	// as such goes through core/navigation.h).
	virtual void choosePeer(const QString &peer, const QString &messageId) {}
	virtual void searchInPeer(const QString &peer) {}
	virtual void queryCloudCapacity() {}
	// The chat screen takes the changed controls of the open chat.
	virtual void refreshHistoryPeer() {}
	// A stranger chosen in the address book while friends are added on first message.
	virtual void notifyProfileToSendMessage(const QString &peer) {}

	virtual void deleteConversation(const QString &peer, bool deleteHistory, bool tellServer) {}
	virtual void remoteDestroyConversation(const QString &peer) {}
	// The empty list's buttons: the organisation contacts box, and the security mode switch.
	virtual void startChat() {}
	virtual void toggleSecurityMode() {}

	// Pixels the list must scroll by at the next layout (kept steady while the hub moves things).
	virtual int takePendingScroll() { return 0; }
	// Drags: the chooser overlay of a forward drag, what the chat screen makes of dropped data
	// (0: nothing it takes), and a drop on a chat row.
	virtual void showForwardChooser() {}
	virtual void dialogsCancelled() {}
	virtual int historyDragState(const QMimeData *data) { return 0; }
	virtual void dropOnPeer(const QString &peer, const QMimeData *data) {}
	virtual void dialogsUpdated() {}
};

// Not owned; null puts the default back.
void setDialogsHost(DialogsHost *host);
DialogsHost *dialogsHost(); // never null
bool dialogsHostInstalled();
