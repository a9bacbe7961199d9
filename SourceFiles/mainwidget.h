#pragma once

// The main widget of the signed-in window: it routes what the network layer reports to the views.
// For now the few entries the application shell calls, and a screen that tells who is signed in
// and how far the session got; the hub grows here.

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

	QString currentPeer() const { return _peer; }

protected:
	void paintEvent(QPaintEvent *e) override;

private:
	QString _peer;
};
