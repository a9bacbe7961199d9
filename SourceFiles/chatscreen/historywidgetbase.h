// What the message list of one chat may ask of the chat screen that hosts it: the user's commands
// on the context-menu item or on the list's selection. The list knows only this base, so it can be
// built and tried against a stand-in of the chat screen. The chat screen is the hub's right-hand
// pane, so the base is one, and plays the pane's roles: what the histories report, the top bar's
// selection actions, the composer's sends.
#pragma once

#include "model/hubpanes.h"

class HistoryWidgetBase : public ChatScreenPane, public ChatHistoryReports, public ChatSelectionPane,
	public ChatComposerPane {
	Q_OBJECT

public:
	explicit HistoryWidgetBase(QWidget *parent = nullptr) : ChatScreenPane(parent) {
	}

	// Escape in the list: clears the selection when messages are selected, else closes the chat.
	virtual void cancelOrClearSelection() = 0;
	// Inserts a mention ("@" with the member's id), a hashtag ("#") into the composer; a bot
	// command ("/") inserts nothing.
	virtual void onMentionHashtagOrBotCommandInsert(QString str, QString jid) = 0;
	// The list's selection changed.
	virtual void updateSelection() = 0;
	virtual void forwardMessage() = 0;
	virtual void onForwardSelected() = 0;
	virtual void deleteMessage() = 0;
	virtual void onDeleteSelected() = 0;
	virtual void remoteDestroyMessage() = 0;
	virtual void onRemoteDestroySelected() = 0;
	virtual void selectMessage() = 0;
	virtual void onClearSelected() = 0;
	virtual void onClearOneSelected() = 0;
	virtual void groupMessageStatusFetch() = 0;
	virtual void onReplyToMessage() = 0;
	virtual bool isAttentionPanelShown() = 0;
	// The hub's selection and forwards the screen was given; null when none.
	virtual ChatSelectionHub *selectionHub() const { return nullptr; }
	// The top bar's attention button: the group's attention panel slides in.
	virtual void showAttentionPanel() {}
};
