#pragma once

// Context menus outside the message lists (the attention panel's rows) set the registry's
// context-menu item and emit one of these; every message list followed acts on that item.

#include <QObject>

class HistoryInnerBase;

class ContextActions final : public QObject {
	Q_OBJECT

public:
	explicit ContextActions(QObject *parent = nullptr);

	// The list acts on each of these while it lives.
	void follow(HistoryInnerBase *list);

signals:
	void mentionContextPeer(bool checked);
	void setMsgToCategory(bool checked);
	void storeToPexiCloud(bool checked);
	void replyMessage(bool checked);
	void openArticle(bool checked);
	void updateContextLink();
	void openContextFile(bool checked);
	void openContextUrl(bool checked);
	void openSharedUrl(bool checked);
	void openAttentionContextImage(bool checked);
	void saveContextImage(bool checked);
	void saveContextFile(bool checked);
	void saveAttentionContextImage(bool checked);
	void copyContextImage(bool checked);
	void copyContextText(bool checked);
	void copyContextUrl(bool checked);
	void copySelectedText(bool checked);
	void copyAttentionContextImage(bool checked);
	void cancelContextDownload(bool checked);
	void showContextInFolder(bool checked);
	void forwardContextMessage(bool checked);
	void deleteContextMessage(bool checked);
	void remoteDestroyContextMessage(bool checked);
	void addContextToAttention(bool checked);
	void groupContextMessageStatusFetch(bool checked);
};
