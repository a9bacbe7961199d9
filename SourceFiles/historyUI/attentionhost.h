#pragma once

// What the attention panel asks of the program above it: the main widget its menu entries and
// clicks go to, the registry's pictures and rounded corners, the chat screen's date texts and
// water mark, and the audio player's progress. The application installs its own host
// (apphosts.cpp); without it the defaults below apply (plain drawing, nothing opens).

#include <QDate>
#include <QObject>
#include <QPixmap>
#include <QString>

class AttentionWidget;
class QPainter;

class AttentionHost : public QObject {
	Q_OBJECT

public:
	enum class Round { Service, DateImage, BubbleIn, BubbleOut };
	enum class Icon { Attention, Security, SendFailed };

	// Menu entries the chat's message list serves, by name ("storeToPexiCloud", "copyContextText",
	// ...), acting on the context-menu message. None by default: rows then offer no such entry.
	virtual bool canRelay(const char *entry);
	virtual void relayMenuEntry(const QByteArray &entry);
	// The message the open menu acts on (the registry's context-menu item).
	virtual void setContextMenuItemId(const QString &id);

	virtual void paintRounded(QPainter &p, const QRect &rect, Round kind);
	// A null pixmap by default.
	virtual QPixmap icon(Icon which);
	// The text of a date row; by default the month abbreviation and day.
	virtual QString dateText(const QDate &date);
	// Draws the slanted group water mark over a transparent picture of its size.
	virtual void paintWaterMark(QPixmap &picture, const QString &text);
	// The chat background, from the main widget's cache; false (the default) when there is none.
	virtual bool paintCachedBackground(QPainter &p, const QRect &target);

	// Cloud pictures by their cache key pair: requested once (the download starts), then read by
	// paint, which starts nothing; null while the data is missing (by default always).
	virtual void requestCloudImage(const QString &keyFirst, const QString &keySecond);
	virtual QPixmap cloudImage(const QString &keyFirst, const QString &keySecond, const QSize &size);

	// ms since the message's highlight started, 0 when it is not highlighted.
	virtual quint64 highlightElapsed(const QString &messageId);
	virtual void stopHighlight();

	// Clicks of the rows; nothing by default.
	virtual void fetchGroupMsgStatus(const QString &chatId, const QString &messageId);
	virtual void resendMessage(const QString &chatId, const QString &messageId);
	virtual void showPeerProfile(const QString &peerId);
	virtual void updateContextLink();
	virtual void openLink(const QString &url);
	virtual void showArticle(const QString &channelId, const QString &articleId, const QString &json);
	virtual void showGroupVote(const QString &groupId, quint64 voteId);
	virtual void showGroupReview(const QString &groupId, quint64 reviewId);

	// A new panel follows the voice player's progress (updateMsgAudioPlayStatus) and the arrival
	// of pictures and downloads (onMediaUpdated); nothing by default.
	virtual void followPanel(AttentionWidget *panel);
};

// Installs a host (not owned); null restores the default one.
void setAttentionHost(AttentionHost *host);
AttentionHost &attentionHost();
