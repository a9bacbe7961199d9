#pragma once

// What the attention panel asks of the program above it: the main widget its menu entries and
// clicks go to, the registry's pictures and rounded corners, the chat screen's date texts and
// water mark, and the audio player's progress. The application installs its own host
// (apphosts.cpp); without it the defaults below apply (plain drawing, nothing opens).

#include "xmppattachment.h"

#include <QDate>
#include <QObject>
#include <QPixmap>
#include <QString>

class AttentionWidget;
class QPainter;

class AttentionHost : public QObject {
	Q_OBJECT

public:
	// SaveButton and SaveButtonOver: the save button beside an incoming media bubble, with its shadow.
	enum class Round { Service, DateImage, BubbleIn, BubbleOut, SaveButton, SaveButtonOver };
	enum class Icon { Attention, Security, SendFailed };
	enum class Media { Photo, Video, Audio, Document };
	enum class MediaAction { Open, Save, SaveAs, Cancel, ShowInFolder };

	// How the voice player stands for one message: current while it plays or pauses there.
	struct VoicePlayback {
		bool current = false;
		bool playing = false;
		qint64 seconds = 0; // played so far
	};

	// A message's file as the registry keeps it.
	struct MediaState {
		bool known = false; // the registry holds a record
		int status = 1; // -1 failed, 0 uploading, else on the server
		qint64 size = 0;
		qint64 uploadOffset = 0;
		bool downloading = false;
		qint64 received = 0; // bytes of the running download
		QString downloadedPath; // empty while not on this computer
		bool inMemory = false; // the bytes are held although no file is
		QString name;
		int duration = 0;
		QSize dimensions; // of the full picture
	};

	// Menu entries the chat's message list serves, by name ("storeToPexiCloud", "copyContextText",
	// ...), acting on the context-menu message. None by default: rows then offer no such entry.
	virtual bool canRelay(const char *entry);
	virtual void relayMenuEntry(const QByteArray &entry);
	// The message the open menu acts on (the registry's context-menu item).
	virtual void setContextMenuItemId(const QString &id);
	// The message under the mouse when a row is clicked (the registry's mouse item), which link
	// clicks read: a hashtag opens the topic of that message's chat.
	virtual void setMouseItemId(const QString &id);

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

	// The registry's record of a message's file: made once by the row, then read by paint.
	virtual void storeMedia(Media kind, const QString &key, const Xmpp::Attachment &attachment, bool security,
		qint64 time);
	virtual MediaState mediaState(Media kind, const QString &key, bool recheck);
	// The thumbnail, else the full picture, when held; null otherwise. Reads only.
	virtual QPixmap mediaPicture(Media kind, const QString &key, const QSize &size);
	// What paint found missing; the host loads it after the paint, once for many requests.
	virtual void requestMediaPicture(Media kind, const QString &key, bool full);
	// A small voice note not on this computer yet, seen by a paint: fetched after it, once.
	virtual void requestVoiceNote(const QString &key);
	virtual VoicePlayback voicePlayback(const QString &key);
	virtual void mediaAction(Media kind, const QString &key, MediaAction action);
	// The photo viewer with the message's picture.
	virtual void openPhoto(const QString &key);

	// ms since the message's highlight started, 0 when it is not highlighted.
	virtual quint64 highlightElapsed(const QString &messageId);
	virtual void stopHighlight();

	// Clicks of the rows; nothing by default (a profile and a link open through core/navigation.h).
	virtual void fetchGroupMsgStatus(const QString &chatId, const QString &messageId);
	virtual void resendMessage(const QString &chatId, const QString &messageId);
	virtual void updateContextLink();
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
