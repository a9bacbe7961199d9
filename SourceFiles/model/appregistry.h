#pragma once

// The process-wide data registry of the client (App::): the chat histories, the message items with
// the item ids the message lists share, the media records and the items that show them, the image
// reader, and small text and value helpers that many views use.

#include "core/types.h"
#include "style/style_core.h"

#include <QImage>
#include <QList>
#include <QHash>
#include <QMap>
#include <QString>

#include <string>

class History;
class HistoryItem;
class Histories;
class PhotoData;
class VideoData;
class AudioData;
class DocumentData;
class NormalFileData;
class WebPageData;
class ImageHandle;

namespace Xmpp {
struct Attachment;
class Message;
class Peer;
class User;
} // namespace Xmpp

namespace App {

// The platform word of this client, "desktop.lnx".
QString platformResourceName();
// The first IPv4 address of the machine that is not the loopback address, else "127.0.0.1".
QString localAddress();
// The XMPP resource of this installation: the platform word, "." and 32 lower-case hex digits of
// the MD5 of the first running non-loopback interface's hardware address (a per-run text when
// there is none) followed by the working folder.
QString resource();

// Chat histories: thin forwards to the one registry.
Histories &allHistories();
History *historyForPeer(const QString &peer, int32 unreadCount = 0);
History *findHistory(const QString &peer);

// Message items by peer name and message id. The registry does not own the items.
using ItemsById = QMap<QString, HistoryItem*>;
// Hashed by peer: an organisation's account holds tens of thousands of chats.
using RegisteredItems = QHash<QString, ItemsById>;
const RegisteredItems &registeredItems();
HistoryItem *itemById(const QString &peer, const QString &messageId);
HistoryItem *itemByMessageId(const QString &messageId);
// Null when the item took its id (a detached item registered before it is replaced and deleted);
// otherwise the item already registered under the id, and the registry stays as it was.
HistoryItem *registerItem(const QString &peer, HistoryItem *item);
void unregisterItem(const QString &peer, HistoryItem *item, bool notify = true, bool fromOverview = false);
void itemReplaced(HistoryItem *oldItem, HistoryItem *newItem);
void itemRemoved(HistoryItem *item);
// Forgets the mouse-related ids that name the item (it leaves its place but stays alive).
void clearItemIds(HistoryItem *item);
QList<HistoryItem*> itemsFromSender(const QString &peer, const QString &sender);
// Deletes every detached item, empties the item registry and the item ids but the mouse item's.
void historyClearMsgs();

// The message ids of the items under the mouse, pressed, with a link hovered or pressed, with the
// context menu open, and under the mouse at the last press or move of the message list.
void setHoverItemId(const QString &id);
QString hoverItemId();
void setPressItemId(const QString &id);
QString pressItemId();
void setHoverLinkItemId(const QString &id);
QString hoverLinkItemId();
void setPressLinkItemId(const QString &id);
QString pressLinkItemId();
void setContextMenuItemId(const QString &id);
QString contextMenuItemId();
void setMouseItemId(const QString &id);
QString mouseItemId();

// Media records by id: each getter makes an empty record on first request and never fails. The
// registry owns the records; they stay valid until clearStorage deletes them all.
PhotoData *photoRecord(const QString &id);
VideoData *videoRecord(const QString &id);
AudioData *audioRecord(const QString &id);
DocumentData *documentRecord(const QString &id);
NormalFileData *normalFileRecord(const QString &id);
WebPageData *webPageRecord(const QString &id);

// Records made or completed from a message's attachment (date 0: not from a message yet).
PhotoData *storePhotoRecord(const QString &id, const Xmpp::Attachment &a, bool security, qint64 date);
PhotoData *storePhoto(const QString &id, qint64 date, const ImageHandle &thumb, const ImageHandle &medium,
	const ImageHandle &full);
VideoData *storeVideoRecord(const QString &id, const Xmpp::Attachment &a, bool security, qint64 date);
VideoData *storeMessageVideo(Xmpp::Message *message);
VideoData *storeVideo(const QString &id, const QString &key, bool security, const QString &encryptHead, qint64 date,
	int32 duration, int32 w, int32 h, const ImageHandle &thumb, qint64 size);
AudioData *storeAudioRecord(const QString &id, const Xmpp::Attachment &a, bool security, qint64 date,
	const QString &text = QString());
AudioData *storeAudio(const QString &id, const QString &key, bool security, const QString &encryptHead, qint64 date,
	const QString &text, int32 duration, qint64 size);
DocumentData *storeDocumentRecord(const QString &id, const Xmpp::Attachment &a, bool security, qint64 date);
DocumentData *storeDocument(const QString &id, const QString &name, const QString &key, bool security,
	const QString &encryptHead, qint64 date, const ImageHandle &thumb, qint64 size);

// Web-page cards of shared links and articles; the caller owns them.
WebPageData *createShareWebPage(const QString &id, const QString &jsonText);
WebPageData *createArticleWebPage(const QString &id, const Xmpp::Attachment &a);
QString articleSiteName(const QString &address);

// The message items that show a record (the items register themselves).
using ItemsSet = QMap<HistoryItem*, bool>;
void registerVideoItem(VideoData *video, HistoryItem *item);
int unregisterVideoItem(VideoData *video, HistoryItem *item);
const QHash<VideoData*, ItemsSet> &videoItems();
void registerAudioItem(AudioData *audio, HistoryItem *item);
int unregisterAudioItem(AudioData *audio, HistoryItem *item);
const QHash<AudioData*, ItemsSet> &audioItems();
void registerDocumentItem(DocumentData *document, HistoryItem *item);
int unregisterDocumentItem(DocumentData *document, HistoryItem *item);
const QHash<DocumentData*, ItemsSet> &documentItems();
void registerWebPageItem(WebPageData *page, HistoryItem *item);
int unregisterWebPageItem(WebPageData *page, HistoryItem *item);
const QHash<WebPageData*, ItemsSet> &webPageItems();
// Each item's history tells its row changed (a record's download or playback moved on).
void repaintItems(const ItemsSet &items);

// Every photo, video, voice note and document forgets its images (decoded again when drawn).
void forgetMedia();
// Deletes every record (the voice note the player holds stays alive for it) and the images of the
// session; run once the histories are cleared.
void clearStorage();
// Forgets every plain-file record (their downloads are cancelled).
void clearNormalFileRecords();
int mediaRecordsCount();

// Pictures from bytes or from a file, through the one image reader: format hint in and detected
// format out, transparency flattened onto white when opaque, animated told.
QImage readImage(const QByteArray &data, QByteArray *format = nullptr, bool opaque = false, bool *animated = nullptr);
QImage loadImageFile(const QString &path, QByteArray *format = nullptr, bool opaque = false, bool *animated = nullptr,
	QByteArray *content = nullptr);
// Over 64 MiB of new decoded pictures since the last release, every media record forgets its images.
void checkImageCacheSize();
int64 imageCacheBaseline();

// Texts cut to a pixel width with "...", as the rich text layout measures them.
int measureRichText(const QString &text, const style::font &font);
QString elideTextLeft(const QString &text, int width, const style::font &font);
QString elideTextRight(const QString &text, int width, const style::font &font);
// keepFrom is the index of the last character that may go; every character after it is kept.
QString elideTextMiddle(const QString &text, int width, const style::font &font, int keepFrom);
// A name that begins with the user's department prefix, shortened in that prefix to fit width as
// laid out in font, the font its row or bar draws it in: the person's own name stays whole where it
// fits, and drawn elided to that width it gains no second ellipsis. Inline commands become spaces.
QString departmentShortened(const QString &name, const Xmpp::User *user, int width, const style::font &font);
// A chat's name in a row or bar: the own chat's name, else the display name, shortened as above.
QString peerRowName(Xmpp::Peer *peer, int width, const style::font &font);

// Checks of typed texts.
bool isValidPasswordChars(const QString &text);
bool hasDigitAndLetter(const QString &text);
bool isLatinAlphanumeric(const QString &text);
bool isDigitsOnly(const QString &text);
bool isValidPhone(const QString &text);

// MD5 of the text's local 8-bit bytes, 32 lower-case hex digits.
QString hashMd5Hex(const QString &text);
// The Base64 text of the UTF-8 bytes, itself written as lower-case hex ("abc" gives "59574a6a").
QString base64HexText(const QString &text);
std::string toStdString(const QString &text);
// name, or name + " (2)", " (3)"... the first that is no entry of folder; name when folder is missing.
QString freeFileName(const QString &folder, const QString &name);

// Messages whose copies wait to be filed into a cloud-disk directory (any thread).
void storeToPexiCloud(const QString &messageId, qint64 directoryId);
// The directory recorded for the message, -1 when none; with remove the entry goes.
qint64 takePexiCloudStore(const QString &messageId, bool remove);
void dropPexiCloudStore(const QString &messageId);

} // namespace App
