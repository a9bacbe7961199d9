#pragma once

// The main widget of the signed-in window: it routes what the network layer reports to the views.
// For now the few entries the application shell calls, and a screen that tells who is signed in
// and how far the session got; the hub grows here.

#include <QStringList>
#include <QWidget>

class MainWidget : public QWidget {
	Q_OBJECT

public:
	explicit MainWidget(QWidget *parent);

	// After sign-in: loads the stored peers and starts the first fetch from the server.
	void start();

	// Opens the chat of a peer.
	void showPeerHistory(const QString &peer, const QString &messageId, bool back);
	// Handles an address of the client's own scheme.
	void openLocalUrl(const QString &url);
	// Opens the chat of a contact just added when a start from outside asked for it.
	void onNewPeerAdded(const QString &peer);

	// What the web view's title buttons ask of the chats; the chat screens fill these in. Until
	// then nothing is sent (empty ids) and nothing opens.
	// Sends text to peer; the new message's id, empty when nothing was sent.
	QString sendTextMessage(const QString &peer, const QString &text, const QString &quotedMessageId,
		const QStringList &mentions, bool flag);
	// Sends the articles of an articles JSON array to peer; the ids of the new messages.
	QStringList storeArticles(const QString &peer, const QString &articles);
	// Opens the chat chooser to share the articles, or an address with a text.
	void shareArticles(const QString &articles);
	void shareUrl(const QString &url, const QString &text);
	// Opens the profile page of a peer.
	void showPeerProfile(const QString &peer);

	QString currentPeer() const { return _peer; }

public slots:
	// A voice note's download: finished (the note is played when it was asked to), progressed,
	// failed.
	void onAudioDownloadSucceed(QString audioId);
	void onAudioDownloadProgress(QString audioId, qulonglong received, qulonglong total);
	void onAudioDownloadFailed(QString audioId);

protected:
	void paintEvent(QPaintEvent *e) override;

private:
	QString _peer;
};
