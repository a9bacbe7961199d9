/*
 * Keeps the program-wide registries: chat items by peer and message id, media records by id, and
 * the set of items that use a record. Attachments enter through the functions that take an
 * Xmpp::Attachment; most build image handles and pass them to a matching store function, which
 * makes the record or fills one made earlier by id alone. Registering and unregistering items also
 * passes replacement and removal on to the chat, the media host, the box layer and the remembered
 * item ids. forgetMedia only has records let go of what they loaded, while clearStorage deletes
 * them, after the items. Only the cloud directory map has a mutex; the other registries are used
 * without a lock.
 */
#include "model/appart.h"
#include "model/appregistry.h"

#include "model/audio.h"
#include "model/fileuploader.h"
#include "model/history.h"
#include "model/shellhost.h"
#include "model/structs.h"

#include "cloudfile/cloudfileloaders.h"
#include "core/logs.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "lang/lang.h"
#include "gui/text/format_text.h"
#include "gui/text/text_commands.h"
#include "gui/text/text_elide.h"
#include "gui/text/text.h"
#include "storage/imagereader.h"
#include "storage/localdb.h"
#include "storage/localstorage.h"
#include "xmpp/xmppaccounts.h"
#include "records/xmppattachment.h"
#include "xmpp/xmppmanager.h"
#include "records/xmppmessageobject.h"
#include "records/xmppserver.h"
#include "style/style.h"
#include "records/xmppmessagestore.h"
#include "records/xmpputils.h"
#include "records/xmppuser.h"

#include <QCryptographicHash>
#include <QBuffer>
#include <QResizeEvent>
#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinkedList>
#include <QMutexLocker>
#include <QNetworkInterface>
#include <QRegularExpression>

#include <map>
#include <memory>

namespace App {
namespace {

// Maps a peer to its items by message id. An item stands here as a plain pointer, so it must be
// unregistered before it is deleted elsewhere.
RegisteredItems gItems;

// Message ids the views remember between events. Ids are kept instead of item pointers, so a
// deleted item leaves no dangling pointer, only an id that no longer resolves. The struct points
// into itself through all, so it must not be copied: the copy's pointers would still lead to the
// first object's strings.
struct ItemIds {
	QString hover, press, hoverLink, pressLink, contextMenu, mouse;

	// In the order the replacement and removal walk them.
	QString *all[6] = { &hover, &press, &hoverLink, &pressLink, &contextMenu, &mouse };
};
ItemIds gItemIds;

// Guards gPexiCloudStore; the three functions that touch the map hold it for their whole body.
QMutex gPexiCloudMutex;
QHash<QString, qint64> gPexiCloudStore;

// A hardware address that names a device: tunnels and some virtual interfaces have none or zeros.
bool usableHardwareAddress(const QString &address) {
	// An empty address never enters the loop and so is refused; "00:00:00:00:00:00" runs through
	// it without a hit and is refused too. One other character, as in "00:00:00:00:00:01", is
	// enough to accept.
	for (const auto ch : address) {
		if (ch != QLatin1Char('0') && ch != QLatin1Char(':')) {
			return true;
		}
	}
	return false;
}

} // namespace

QString platformResourceName() {
	return QStringLiteral("desktop.lnx");
}

QString localAddress() {
	for (const auto &address : QNetworkInterface::allAddresses()) {
		if (address.protocol() != QAbstractSocket::IPv4Protocol || address.isLoopback()) {
			continue;
		}
		if (address.toIPv4Address() != 0) {
			return address.toString();
		}
	}
	return QHostAddress(QHostAddress::LocalHost).toString();
}

// Names this installation: the platform name, a dot and the MD5 of the hardware address joined
// with the working folder. The folder is part of the key so that two copies run from different
// folders of one machine get different names.
QString resource() {
	static QString fallback;
	static QString hardwareAddress;
	// The random fallback is made once per run, so without a usable interface the name stays the
	// same within the run but differs in the next one.
	if (fallback.isEmpty()) {
		fallback = hashMd5Hex(Xmpp::generateUuid());
	}
	// The search is repeated on each call until an address is found, then its result is kept. A
	// call made while no interface is up uses the fallback, and a later call can therefore return
	// another name.
	if (hardwareAddress.isEmpty()) {
		for (const auto &interface : QNetworkInterface::allInterfaces()) {
			// The hardware address identifies the machine: only the interface's name is logged.
			PEXI_LOG_INFO(QStringLiteral("enum interface %1").arg(interface.name()));
			const auto flags = interface.flags();
			// An interface must be up, not loopback and have a non-zero address; the first that
			// passes wins.
			if ((flags & QNetworkInterface::IsUp) && !(flags & QNetworkInterface::IsLoopBack)
				&& usableHardwareAddress(interface.hardwareAddress())) {
				hardwareAddress = interface.hardwareAddress();
				PEXI_LOG_INFO(QStringLiteral("interface %1 names this device").arg(interface.name()));
				break;
			}
		}
	}
	const auto key = (hardwareAddress.isEmpty() ? fallback : hardwareAddress) + cWorkingDir();
	return platformResourceName() + '.' + hashMd5Hex(key);
}

const RegisteredItems &registeredItems() {
	return gItems;
}

// Gives null for an unknown peer as well as for an unknown id. The lookup is const, so asking
// about a peer adds no empty entry for it, as gItems[peer] would.
HistoryItem *itemById(const QString &peer, const QString &messageId) {
	const auto i = gItems.constFind(peer);
	return (i == gItems.cend()) ? nullptr : i->value(messageId);
}

// For callers that know only the message id: the stored message tells the peer, and the peer's
// items are then searched. The result is null when the message isn't stored, even if an item with
// that id is registered.
HistoryItem *itemByMessageId(const QString &messageId) {
	if (messageId.isEmpty()) {
		return nullptr;
	}
	const auto message = Xmpp::messageData()->message(messageId);
	return message ? itemById(message->with(), messageId) : nullptr;
}

// Returns null when the item now holds its id, or already did. Otherwise it returns the item that
// keeps the id; the new one is then not registered, and the caller has to deal with it.
HistoryItem *registerItem(const QString &peer, HistoryItem *item) {
	auto &items = gItems[peer];
	const auto id = item->messageId();
	const auto i = items.find(id);
	if (i == items.end()) {
		items.insert(id, item);
		return nullptr;
	}
	const auto other = i.value();
	if (other == item) {
		return nullptr;
	}
	// A detached item gives way to one that isn't. The replacement is announced while both objects
	// are alive, and only then is the old one deleted.
	if (other->detached() && !item->detached()) {
		itemReplaced(other, item);
		delete other;
		// The peer's entry is looked up anew, because the calls above run other code that may have
		// changed gItems since the reference was taken.
		gItems[peer].insert(id, item);
		return nullptr;
	}
	return other;
}

// Does nothing at all, not even notify, when the peer has no entry.
void unregisterItem(const QString &peer, HistoryItem *item, bool notify, bool fromOverview) {
	const auto i = gItems.find(peer);
	if (i == gItems.end()) {
		return;
	}
	const auto j = i->find(item->messageId());
	// The pointer is compared as well as the id: another item may hold this id by now, and
	// removing by id alone would drop that one.
	if (j != i->end() && j.value() == item) {
		i->erase(j);
	}
	if (notify) {
		itemRemoved(item);
		// The remembered ids and the box layer are updated even during shutdown; the media host is
		// told only while the program isn't quitting.
		if (!Xmpp::quiting()) {
			mediaHost().itemRemoved(item, fromOverview);
		}
	}
}

// Both items must still be alive here: the chat and the media host get the two pointers, and the
// ids are read from both.
void itemReplaced(HistoryItem *oldItem, HistoryItem *newItem) {
	if (const auto history = newItem->history()) {
		history->itemReplaced(oldItem, newItem);
	}
	mediaHost().itemReplaced(oldItem, newItem);
	const auto oldId = oldItem->messageId();
	for (const auto id : gItemIds.all) {
		if (*id == oldId) {
			*id = newItem->messageId();
		}
	}
}

// Clears by message id, so several remembered roles, such as hover and press on one message, are
// reset in one pass.
void clearItemIds(HistoryItem *item) {
	const auto removedId = item->messageId();
	for (const auto id : gItemIds.all) {
		if (*id == removedId) {
			id->clear();
		}
	}
}

void itemRemoved(HistoryItem *item) {
	clearItemIds(item);
	boxLayerHost().windowItemRemoved(item);
}

// Collects only items of type 0 from this sender; an unknown peer gives an empty list. The
// pointers are valid only as long as the items stay undeleted.
QList<HistoryItem*> itemsFromSender(const QString &peer, const QString &sender) {
	QList<HistoryItem*> result;
	const auto i = gItems.constFind(peer);
	if (i == gItems.cend()) {
		return result;
	}
	for (const auto item : *i) {
		if (item->type() == 0 && item->senderId() == sender) {
			result.push_back(item);
		}
	}
	return result;
}

// Empties the item registry. Only detached items are deleted here; the others are merely dropped
// from the registry.
void historyClearMsgs() {
	PEXI_LOG_INFO(QStringLiteral("historyClearMsgs"));
	QList<HistoryItem*> detached;
	for (const auto &items : qAsConst(gItems)) {
		for (const auto item : items) {
			if (item->detached()) {
				detached.push_back(item);
			}
		}
	}
	// The registry is emptied before the deletion, so an unregisterItem call made while an item is
	// destroyed finds no peer and returns at once instead of changing a map that is being walked.
	gItems.clear();
	qDeleteAll(detached);
	// The mouse id survives the clearing: it is saved, wiped with the rest by the loop and put
	// back.
	const auto mouse = gItemIds.mouse;
	for (const auto id : gItemIds.all) {
		id->clear();
	}
	gItemIds.mouse = mouse;
}

void setHoverItemId(const QString &id) { gItemIds.hover = id; }
QString hoverItemId() { return gItemIds.hover; }
void setPressItemId(const QString &id) { gItemIds.press = id; }
QString pressItemId() { return gItemIds.press; }
void setHoverLinkItemId(const QString &id) { gItemIds.hoverLink = id; }
QString hoverLinkItemId() { return gItemIds.hoverLink; }
void setPressLinkItemId(const QString &id) { gItemIds.pressLink = id; }
QString pressLinkItemId() { return gItemIds.pressLink; }
void setContextMenuItemId(const QString &id) { gItemIds.contextMenu = id; }
QString contextMenuItemId() { return gItemIds.contextMenu; }
void setMouseItemId(const QString &id) { gItemIds.mouse = id; }
QString mouseItemId() { return gItemIds.mouse; }


int measureRichText(const QString &text, const style::font &font) {
	return TextElide::measureRichText(text, font);
}

QString elideTextLeft(const QString &text, int width, const style::font &font) {
	return TextElide::elideTextLeft(text, width, font);
}

QString elideTextRight(const QString &text, int width, const style::font &font) {
	return TextElide::elideTextRight(text, width, font);
}

QString elideTextMiddle(const QString &text, int width, const style::font &font, int keepFrom) {
	return TextElide::elideTextMiddle(text, width, font, keepFrom);
}

// Shortens a department's name in its middle so that the end of the prefix and what follows it can
// be kept. Without a user or a prefix the name comes back in full, whatever the width.
QString departmentShortened(const QString &name, const Xmpp::User *user, int width, const style::font &font) {
	const auto shown = stripInlineCommands(name);
	// The position passed on is the last character of the prefix, counted from zero: a prefix of
	// 14 characters gives 13.
	const auto prefix = user ? user->departmentPrefix() : QString();
	// Measured in any other font the shortened name may not fit, and the painter's own ellipsis
	// then follows the one in the middle ("Head office - Front de......").
	return prefix.isEmpty() ? shown : TextElide::elideTextMiddle(shown, width, font, prefix.size() - 1);
}

QString peerRowName(Xmpp::Peer *peer, int width, const style::font &font) {
	return peer->isSelf() ? lang(lng_my_pexi_cloud) : departmentShortened(peer->displayName(), peer->asUser(), width, font);
}

// Accepts codes 33 to 127: a space (32) or an accented letter such as U+00E9 (233) is refused.
// Empty text passes, so a minimum length has to be checked separately.
bool isValidPasswordChars(const QString &text) {
	for (const auto ch : text) {
		if (ch.unicode() < 33 || ch.unicode() > 127) {
			return false;
		}
	}
	return true;
}

// Letters mean A-Z and a-z only, so "é1" fails and "a1" passes. The dot also matches line breaks,
// so a digit and a letter on different lines still count.
bool hasDigitAndLetter(const QString &text) {
	static const QRegularExpression digit(QStringLiteral("\\A(?:.*[0-9]+.*)\\z"),
		QRegularExpression::DotMatchesEverythingOption);
	static const QRegularExpression letter(QStringLiteral("\\A(?:.*[A-Za-z]+.*)\\z"),
		QRegularExpression::DotMatchesEverythingOption);
	return digit.match(text).hasMatch() && letter.match(text).hasMatch();
}

// Empty text passes, unlike in isDigitsOnly.
bool isLatinAlphanumeric(const QString &text) {
	for (const auto ch : text) {
		const auto c = ch.unicode();
		if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
			return false;
		}
	}
	return true;
}

bool isDigitsOnly(const QString &text) {
	if (text.isEmpty()) {
		return false;
	}
	for (const auto byte : text.toLatin1()) {
		if (byte == 0) {
			break;
		} else if (byte < '0' || byte > '9') {
			return false;
		}
	}
	return true;
}

bool isValidPhone(const QString &text) {
	static const QRegularExpression notDigit(QStringLiteral("[^0-9]"));
	auto digits = text;
	// Only the digits are judged, so spaces, dashes and a plus sign don't matter. "+42 123"
	// becomes "42123", which starts with 42 and has five digits, and passes; "42-12" becomes
	// "4212", which has four digits and isn't 4242, and fails.
	digits.remove(notDigit);
	if (digits.size() > 7) {
		return true;
	} else if (digits == QLatin1String("777") || digits == QLatin1String("333") || digits == QLatin1String("111")) {
		return true;
	} else if (digits.startsWith(QLatin1String("42"))) {
		return (digits.size() == 2 || digits.size() == 5) || digits == QLatin1String("4242");
	}
	return false;
}

QString hashMd5Hex(const QString &text) {
	return textMd5Hex(text);
}

// Encodes twice, so the result holds only hex digits: "A" becomes "QQ==" in Base64 and then
// "51513d3d".
QString base64HexText(const QString &text) {
	return QString::fromLatin1(text.toUtf8().toBase64().toHex());
}

std::string toStdString(const QString &text) {
	const auto bytes = text.toUtf8();
	// The length is passed explicitly, so a zero character inside the text doesn't cut the result
	// short.
	return std::string(bytes.constData(), size_t(bytes.size()));
}

QString freeFileName(const QString &folder, const QString &name) {
	return cloudFile::uniqueFileName(folder, name);
}

// A second call for the same message replaces the directory stored before.
void storeToPexiCloud(const QString &messageId, qint64 directoryId) {
	QMutexLocker lock(&gPexiCloudMutex);
	gPexiCloudStore.insert(messageId, directoryId);
}

// Returns -1 when nothing is stored for the message. With remove false the entry stays and can be
// read again; lookup and removal happen under one lock, so two threads can't both take the same
// entry.
qint64 takePexiCloudStore(const QString &messageId, bool remove) {
	QMutexLocker lock(&gPexiCloudMutex);
	const auto i = gPexiCloudStore.find(messageId);
	if (i == gPexiCloudStore.end()) {
		return -1;
	}
	const auto result = i.value();
	if (remove) {
		gPexiCloudStore.erase(i);
	}
	return result;
}

void dropPexiCloudStore(const QString &messageId) {
	QMutexLocker lock(&gPexiCloudMutex);
	gPexiCloudStore.remove(messageId);
}

namespace {

QHash<QString, PhotoData*> gPhotos;
QHash<QString, VideoData*> gVideos;
QHash<QString, AudioData*> gAudios;
QHash<QString, DocumentData*> gDocuments;
QHash<QString, NormalFileData*> gNormalFiles;
QHash<QString, WebPageData*> gWebPages;

// The photos fed last keep their images; the oldest of more than 50 forgets them.
constexpr int kPhotosKept = 50;
// Ordered by last store, oldest first. gPhotoIndex holds each listed photo's own node so it can be
// moved without a search; the two must change together, and a deleted photo must be in neither.
QLinkedList<PhotoData*> gPhotoList;
QHash<PhotoData*, QLinkedList<PhotoData*>::iterator> gPhotoIndex;

QHash<VideoData*, ItemsSet> gVideoItems;
QHash<AudioData*, ItemsSet> gAudioItems;
QHash<DocumentData*, ItemsSet> gDocumentItems;
QHash<WebPageData*, ItemsSet> gWebPageItems;

// Defined after every registry its chats' items leave as they go, so destroyed before them: the
// normal end clears the chats first, but when Qt ends the program from inside its event loop (the
// X server gone) the chats go with the other statics.
Histories gHistories;

// The voice note the player holds: it must outlive the clearing of the records.
AudioData *playingAudio() {
	AudioMsgUid playing;
	if (const auto player = audioPlayer()) {
		player->currentVoiceState(&playing, nullptr, nullptr, nullptr, nullptr);
	}
	return playing.audio;
}

int32 defaultThumbSide() {
	return convertScale(320);
}

template <typename Record>
Record *recordOf(QHash<QString, Record*> &records, const QString &id) {
	// The subscript adds a null entry for a new id, which is filled at once, so the result is
	// never null. The reference is good only until something else is inserted into the same hash.
	auto &result = records[id];
	if (!result) {
		result = new Record(id);
	}
	return result;
}

template <typename Record>
void registerRecordItem(QHash<Record*, ItemsSet> &map, Record *record, HistoryItem *item) {
	// The set makes registering twice harmless: one item counts once per record.
	map[record].insert(item, true);
}

template <typename Record>
int unregisterRecordItem(QHash<Record*, ItemsSet> &map, Record *record, HistoryItem *item) {
	const auto i = map.find(record);
	// Returns how many entries were removed, 1 or 0. A record whose last item leaves keeps its
	// empty set in the map.
	return (i == map.end()) ? 0 : i->remove(item);
}

// A peer's picture as the chat's rows draw it (a peer may send one of tens of thousands of pixels
// a side as a thumbnail too).
ImageHandle rowPicture(const QString &id, const QString &key, int32 size, bool security, const QString &encryptHead,
		int32 w, int32 h) {
	return ImageHandle(rowCloudPicture(id, key, size, security, encryptHead, w, h));
}

// The thumbnail: the stored file of id + "thumb" when it is still there, else the cloud picture.
ImageHandle thumbnailOf(const QString &id, const Xmpp::Attachment &a, bool security, int32 w, int32 h) {
	// The given width and height reach only the cloud picture; a stored file is opened by its path
	// alone.
	const auto location = Local::readFileLocation(id + QStringLiteral("thumb"), true);
	if (!location.path.isEmpty()) {
		return ImageHandle(location.path, QByteArray());
	}
	return rowPicture(id, a.thumbKey, int32(a.thumbSize), security, a.encryptHead, w, h);
}

} // namespace

Histories &allHistories() {
	return gHistories;
}

History *historyForPeer(const QString &peer, int32 unreadCount) {
	return gHistories.getOrCreate(peer, unreadCount);
}

History *findHistory(const QString &peer) {
	return gHistories.find(peer);
}

// Looks up or creates: an unknown id gets a new record, which a later store call with a date can
// fill.
PhotoData *photoRecord(const QString &id) {
	return recordOf(gPhotos, id);
}

VideoData *videoRecord(const QString &id) {
	return recordOf(gVideos, id);
}

AudioData *audioRecord(const QString &id) {
	return recordOf(gAudios, id);
}

DocumentData *documentRecord(const QString &id) {
	return recordOf(gDocuments, id);
}

NormalFileData *normalFileRecord(const QString &id) {
	return recordOf(gNormalFiles, id);
}

WebPageData *webPageRecord(const QString &id) {
	return recordOf(gWebPages, id);
}

// Builds three images, thumbnail, medium and full, and hands them to storePhoto. They are built on
// every call, even when the record exists and keeps the ones it has.
PhotoData *storePhotoRecord(const QString &id, const Xmpp::Attachment &a, bool security, qint64 date) {
	const auto location = Local::readFileLocation(id, true);
	const auto thumb = thumbnailOf(id, a, security, a.pictureWidth(), a.pictureHeight());
	// The whole picture stays its bytes, decoded when the viewer or a save asks for it; the row
	// draws the medium one. A file the user sent is read the same way: a picture sent on is a
	// peer's as it came.
	const auto full = new CloudImage(id, a.key, int32(a.size), security, a.encryptHead, a.pictureWidth(),
		a.pictureHeight());
	full->setDecodedOnUse();
	const auto medium = rowCloudPicture(id, a.key, int32(a.size), security, a.encryptHead, a.pictureWidth(),
		a.pictureHeight());
	// With a stored file both sizes read from it instead of relying on the cloud copy.
	if (!location.path.isEmpty()) {
		full->setFile(location.path);
		medium->setFile(location.path);
	}
	return storePhoto(id, date, thumb, ImageHandle(medium), ImageHandle(full));
}

PhotoData *storePhoto(const QString &id, qint64 date, const ImageHandle &thumb, const ImageHandle &medium,
		const ImageHandle &full) {
	// Three cases: a new id makes a record, a record without a date is filled when a date comes,
	// and a dated record keeps its images. In each of them the photo then moves to the end of the
	// kept list.
	auto &photo = gPhotos[id];
	if (!photo) {
		photo = new PhotoData(id, 0, uint64(date), thumb, medium, full);
	} else if (!photo->date && date) {
		photo->date = uint64(date);
		photo->thumb = thumb;
		photo->medium = medium;
		photo->full = full;
	}
	const auto i = gPhotoIndex.find(photo);
	if (i == gPhotoIndex.end()) {
		// The check comes before the insertion: with 50 photos listed, a 51st first makes the
		// oldest forget its images, and the list stays at 50. A photo already listed takes the
		// other branch and pushes nobody out.
		if (gPhotoList.size() >= kPhotosKept) {
			const auto oldest = gPhotoList.takeFirst();
			gPhotoIndex.remove(oldest);
			oldest->forget();
		}
	} else {
		gPhotoList.erase(i.value());
	}
	// The photo's old node was erased above, so the index must get the new one here; a stale
	// iterator would break the next store of this photo.
	gPhotoIndex.insert(photo, gPhotoList.insert(gPhotoList.end(), photo));
	return photo;
}

VideoData *storeVideoRecord(const QString &id, const Xmpp::Attachment &a, bool security, qint64 date) {
	// These sizes serve only the thumbnail, which is asked for at half of them: 640 by 480 gives
	// 320 by 240. A missing width or height is replaced by the default side here, while the record
	// still gets the attachment's own values.
	const auto w = a.width ? a.pictureWidth() : defaultThumbSide();
	const auto h = a.height ? a.pictureHeight() : defaultThumbSide();
	Local::readFileLocation(id, true);
	const auto thumb = thumbnailOf(id, a, security, w / 2, h / 2);
	return storeVideo(id, a.key, security, a.encryptHead, date, a.clipSeconds(), a.pictureWidth(), a.pictureHeight(), thumb,
		a.size);
}

VideoData *storeMessageVideo(Xmpp::Message *message) {
	return storeVideoRecord(message->uniqueId(), message->attachment(), message->security(),
		message->timestamp().toLongLong());
}

VideoData *storeVideo(const QString &id, const QString &key, bool security, const QString &encryptHead, qint64 date,
		int32 duration, int32 w, int32 h, const ImageHandle &thumb, qint64 size) {
	// A dated record is returned unchanged, and so is an undated one when the call brings no date
	// either. Only an undated record given a date takes over the new values.
	auto &video = gVideos[id];
	if (!video) {
		video = new VideoData(id, key, uint64(date), duration, w, h, thumb, security, encryptHead, size);
	} else if (!video->date && date) {
		video->date = uint64(date);
		video->duration = duration;
		video->w = w;
		video->h = h;
		video->thumb = thumb;
		video->size = size;
		video->cloudKey = CloudFileKey(id, key);
		video->security = security;
		video->encryptHead = encryptHead;
	}
	return video;
}

AudioData *storeAudioRecord(const QString &id, const Xmpp::Attachment &a, bool security, qint64 date,
		const QString &text) {
	return storeAudio(id, a.key, security, a.encryptHead, date, text, a.clipSeconds(), a.size);
}

AudioData *storeAudio(const QString &id, const QString &key, bool security, const QString &encryptHead, qint64 date,
		const QString &text, int32 duration, qint64 size) {
	auto &audio = gAudios[id];
	if (!audio) {
		audio = new AudioData(id, key, uint64(date), uint64(size), security, encryptHead, duration, QString());
		// The text is set only when the record is made; the refill below leaves it alone.
		audio->text = text;
	}
	// Unlike a video, a dated voice note is refilled when another date comes. With 100 stored, a
	// call with 100 or 0 returns the record as it is, while 200 overwrites the key, duration, size
	// and the rest. A record just made with this date also leaves here.
	if (!date || uint64(date) == audio->date) {
		return audio;
	}
	audio->cloudKey = CloudFileKey(id, key);
	audio->security = security;
	audio->date = uint64(date);
	audio->encryptHead = encryptHead;
	audio->duration = duration;
	audio->size = uint64(size);
	return audio;
}

DocumentData *storeDocumentRecord(const QString &id, const Xmpp::Attachment &a, bool security, qint64 date) {
	const auto w = a.width ? a.pictureWidth() : defaultThumbSide();
	const auto h = a.height ? a.pictureHeight() : defaultThumbSide();
	// Splitting an empty address still gives one empty part, so last() has something to return.
	const auto name = peerFileName(a.srcUri.split(QLatin1Char('/')).last());
	const auto location = Local::readFileLocation(id + QStringLiteral("thumb"), true);
	// Tried in order: the stored thumbnail file, the cloud thumbnail if it has a key, else an
	// empty handle, which storeDocument doesn't let replace a picture.
	const auto thumb = !location.path.isEmpty()
		? ImageHandle(location.path, QByteArray())
		: !a.thumbKey.isEmpty()
		? rowPicture(id, a.thumbKey, int32(a.thumbSize), security, a.encryptHead, w, h)
		: ImageHandle();
	return storeDocument(id, name, a.key, security, a.encryptHead, date, thumb, a.size);
}

DocumentData *storeDocument(const QString &id, const QString &name, const QString &key, bool security,
		const QString &encryptHead, qint64 date, const ImageHandle &thumb, qint64 size) {
	auto &document = gDocuments[id];
	if (!document) {
		document = new DocumentData(id, name, key, uint64(date), QString(), security, encryptHead, size);
		document->thumb = thumb;
	} else if (!document->date && date) {
		document->date = uint64(date);
		document->name = name;
		document->thumb = thumb;
		document->size = size;
		document->cloudKey = CloudFileKey(id, key);
		document->security = security;
		document->encryptHead = encryptHead;
	} else if (!thumb->isNull()) {
		const auto &current = document->thumb;
		// A dated document changes only its thumbnail, and one larger side is enough: 90 by 120
		// replaces 100 by 80, since 80 is less than 120.
		if (current->isNull() || current->width() < thumb->width() || current->height() < thumb->height()) {
			document->thumb = thumb;
		}
	}
	return document;
}

WebPageData *createShareWebPage(const QString &id, const QString &jsonText) {
	// Text that isn't valid JSON gives an empty object, and a missing or non-string value reads as
	// an empty string, so the page is still made, with empty fields.
	const auto object = QJsonDocument::fromJson(jsonText.toUtf8()).object();
	const auto value = [&](const char *key) {
		return object.value(QLatin1String(key)).toString().trimmed();
	};
	// The new page isn't entered in gWebPages here, so clearStorage won't delete it on its own
	// account.
	return new WebPageData(id, webPageType(QStringLiteral("profile")), value("px_share_web_url"),
		value("px_share_app_icon"), value("px_share_app_name"), value("px_share_web_title"),
		value("px_share_web_des"), value("px_share_web_thumb"), -1);
}

WebPageData *createArticleWebPage(const QString &id, const Xmpp::Attachment &a) {
	return new WebPageData(id, webPageType(QStringLiteral("profile")), a.aUrl, a.aImgUrl, articleSiteName(a.aUrl),
		a.aTitle, a.aDesc, QString(), -1);
}

QString articleSiteName(const QString &address) {
	// Matches anywhere in the address and is case-sensitive; an address containing both words
	// counts as the first.
	if (address.contains(QLatin1String("weixin"))) {
		return lang(lng_msg_article_site_wechat);
	} else if (address.contains(QLatin1String("sina"))) {
		return lang(lng_msg_article_site_sina);
	}
	return lang(lng_msg_article_site_unknow);
}

void registerVideoItem(VideoData *video, HistoryItem *item) { registerRecordItem(gVideoItems, video, item); }
int unregisterVideoItem(VideoData *video, HistoryItem *item) { return unregisterRecordItem(gVideoItems, video, item); }
const QHash<VideoData*, ItemsSet> &videoItems() { return gVideoItems; }
void registerAudioItem(AudioData *audio, HistoryItem *item) { registerRecordItem(gAudioItems, audio, item); }
int unregisterAudioItem(AudioData *audio, HistoryItem *item) { return unregisterRecordItem(gAudioItems, audio, item); }
const QHash<AudioData*, ItemsSet> &audioItems() { return gAudioItems; }
void registerDocumentItem(DocumentData *document, HistoryItem *item) {
	registerRecordItem(gDocumentItems, document, item);
}
int unregisterDocumentItem(DocumentData *document, HistoryItem *item) {
	return unregisterRecordItem(gDocumentItems, document, item);
}
const QHash<DocumentData*, ItemsSet> &documentItems() { return gDocumentItems; }
void repaintItems(const ItemsSet &items) {
	for (auto i = items.cbegin(); i != items.cend(); ++i) {
		// Items that belong to no chat are skipped.
		if (const auto history = i.key()->history()) {
			history->itemChanged(i.key());
		}
	}
}
void registerWebPageItem(WebPageData *page, HistoryItem *item) { registerRecordItem(gWebPageItems, page, item); }
int unregisterWebPageItem(WebPageData *page, HistoryItem *item) {
	return unregisterRecordItem(gWebPageItems, page, item);
}
const QHash<WebPageData*, ItemsSet> &webPageItems() { return gWebPageItems; }

// The records themselves stay registered, so pointers held by items remain valid. Web pages and
// plain files aren't touched.
void forgetMedia() {
	PEXI_LOG_INFO(QStringLiteral("forget media"));
	// The kept list is emptied along with the images, so later stores start counting the 50 from
	// zero.
	gPhotoList.clear();
	gPhotoIndex.clear();
	for (const auto photo : qAsConst(gPhotos)) {
		photo->forget();
	}
	for (const auto video : qAsConst(gVideos)) {
		video->forget();
	}
	for (const auto audio : qAsConst(gAudios)) {
		audio->forget();
	}
	for (const auto document : qAsConst(gDocuments)) {
		document->forget();
	}
}

void clearStorage() {
	// Items go first, while the media records they may refer to still exist.
	historyClearMsgs();
	qDeleteAll(gPhotos);
	gPhotos.clear();
	qDeleteAll(gVideos);
	gVideos.clear();
	// Asked before the loop, which must compare each record with it. That record stays alive for
	// the player but leaves the registry, so a later lookup of its id makes a new one.
	const auto playing = playingAudio();
	for (const auto audio : qAsConst(gAudios)) {
		if (audio != playing) {
			delete audio;
		}
	}
	gAudios.clear();
	qDeleteAll(gDocuments);
	gDocuments.clear();
	qDeleteAll(gWebPages);
	gWebPages.clear();
	// The next account must not see the plain files of this one.
	clearNormalFileRecords();
	cRefRecentStickers().clear();
	cSetStickersHash(QByteArray());
	cRefStickerSets().clear();
	cRefStickerSetsOrder().clear();
	cSetLastStickersUpdate(0);
	// The keys of these maps are records deleted above, so the maps must be emptied before a new
	// record can reuse such an address and inherit its items.
	gVideoItems.clear();
	gAudioItems.clear();
	gDocumentItems.clear();
	gWebPageItems.clear();
	gPhotoList.clear();
	gPhotoIndex.clear();
	clearStorageImages(false);
}

void clearNormalFileRecords() {
	// The pointers are copied out and the registry emptied before anything is deleted, so code run
	// by a destructor can't find a record that is already gone.
	const auto all = gNormalFiles.values();
	gNormalFiles.clear();
	qDeleteAll(all);
}

int mediaRecordsCount() {
	return gPhotos.size() + gVideos.size() + gAudios.size() + gDocuments.size() + gNormalFiles.size()
		+ gWebPages.size();
}

QImage readImage(const QByteArray &data, QByteArray *format, bool opaque, bool *animated) {
	return Images::read(data, format, opaque, animated);
}

QImage loadImageFile(const QString &path, QByteArray *format, bool opaque, bool *animated, QByteArray *content) {
	return Images::readFile(path, format, opaque, animated, content);
}

} // namespace App
