#pragma once

// Content shared from another application is sent once that application is known: its name and
// icons are looked up on the application server and written into the content to share, then the
// chat screen that waits sends it (or tells it failed).

#include <QObject>
#include <QString>

class HistoryWidget;

class ShareLookup final : public QObject {
	Q_OBJECT

public:
	explicit ShareLookup(QObject *parent = nullptr);

	// The outcome is told under uuid by found or failed; nothing of the shared content is logged.
	void lookUp(const QString &appId, const QString &uuid);
	// The chat screen sends or drops the shared message on the outcome.
	void follow(HistoryWidget *screen);

signals:
	void found(const QString &uuid);
	void failed(const QString &uuid);
};
