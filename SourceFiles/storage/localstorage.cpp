/*
 * Keeps an in-memory index of a user's local files and stores it encrypted in one "map" file.
 * start() must run before anything is written, and loadMap() reads the map or, where none opens,
 * writes a new one. Setters change the shared state behind internal::map() and raise mapChanged;
 * the write then happens at once through writeMapNow() or after a delay through the Manager's
 * timer. A background write leaves a future that later reads, writes and finish() wait for. Two
 * keys are involved: the passcode opens a stored random key, and that key encrypts the content.
 */
#include "localstorage_p.h"

#include "localfs.h"
#include "taskqueue.h"

#include "core/hosts.h"
#include "core/logs.h"
#include "core/settings.h"

#include <QTimer>
#include <QtEndian>

#include <openssl/crypto.h>
#include "core/openssl_lazy.h"

#include <future>
#include <memory>
#include <system_error>

namespace Local {

namespace {

constexpr int kLocalTaskQueueStopMs = 5000;
constexpr int kMapWriteFastMs = 1;
constexpr int kMapWriteDelayedMs = 1000;
constexpr int32 kOldFileVersion = 20217; // files of this version or older are rewritten

// The name whose digest names the user folder.
const QString kDataName = QStringLiteral("data");

// These numbers are stored in the map file, so a value already in use can't be renumbered or given
// another layout without breaking existing maps. The order of blocks in the file is free, as the
// reader dispatches on the type.
enum MapBlock : quint32 {
	lskUserMap = 0,
	lskDraft = 1,
	lskDraftPosition = 2,
	lskImages = 3,
	lskKept7 = 7,
	lskBackground = 8,
	lskUserSettings = 9,
	lskRecentHashtags = 10,
	lskKept11 = 11,
	lskCloudImages = 14,
	lskServerConfig = 17,
	lskEnterpriseName = 18,
};

// Both pointers are null before start() and again after finish(); code here tests them to tell
// whether storage is open.
_local_inner::Manager *manager = nullptr;
TaskQueue *localQueue = nullptr;

void logInfo(const QString &text) {
	PEXI_LOG(LogLevelInfo, 0, QString(), text);
}

void logWarning(const QString &text) {
	PEXI_LOG(LogLevelWarning, 0, QString(), text);
}

// The folder name comes from the first 8 of the 16 digest bytes, read as little-endian so that the
// same name gives the same folder on any byte order.
QString computeUserBasePath() {
	uchar digest[16];
	const QByteArray name = kDataName.toUtf8();
	md5Digest(name.constData(), uint32(name.size()), digest);
	return internal::basePath() + fileNameForKey(qFromLittleEndian<quint64>(digest)) + '/';
}

// The blocks of the map as read, committed only when the whole list was read.
struct MapBlocks {
	QMap<QString, LocalFileKey> drafts, draftCursors;
	QSet<QString> draftsNotRead;
	QMap<StorageKey, StoredFileEntry> storedImages;
	qint64 storedImagesSize = 0;
	QMap<CloudFileKey, StoredFileEntry> cloudImages;
	qint64 cloudImagesSize = 0;
	LocalFileKey kept7 = 0, background = 0, userSettings = 0, hashtags = 0, kept11 = 0;
	QString loginUser, loginPassword, loginType, serverConfig, enterpriseName;
};

// Reads type-tagged blocks until the stream ends. The result goes into a separate MapBlocks, so a
// failure halfway leaves internal::map() without a half-read list.
bool readMapBlocks(QDataStream &stream, MapBlocks &blocks) {
	while (!stream.atEnd()) {
		quint32 type = 0;
		stream >> type;
		if (!_checkStreamStatus(stream)) {
			return false;
		}
		switch (type) {
		case lskUserMap:
			stream >> blocks.loginUser >> blocks.loginPassword >> blocks.loginType;
			break;
		// Both blocks share one layout, a count and then pairs of file key and peer; only the
		// target map differs. Each draft read is also put in draftsNotRead, which marks its text
		// as still on disk.
		case lskDraft:
		case lskDraftPosition: {
			quint32 count = 0;
			stream >> count;
			// Entries are added one by one: a damaged count never allocates on its own.
			for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
				quint64 key = 0;
				QString peer;
				stream >> key >> peer;
				if (type == lskDraft) {
					blocks.drafts.insert(peer, key);
					blocks.draftsNotRead.insert(peer);
				} else {
					blocks.draftCursors.insert(peer, key);
				}
			}
		} break;
		case lskImages: {
			quint32 count = 0;
			stream >> count;
			for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
				quint64 key = 0, first = 0, second = 0;
				qint32 size = 0;
				stream >> key >> first >> second >> size;
				blocks.storedImages.insert(StorageKey(first, second), StoredFileEntry{ key, size });
				blocks.storedImagesSize += size;
			}
		} break;
		case lskCloudImages: {
			quint32 count = 0;
			stream >> count;
			for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
				quint64 key = 0;
				QString first, second;
				qint32 size = 0;
				stream >> key >> first >> second >> size;
				blocks.cloudImages.insert(CloudFileKey(first, second), StoredFileEntry{ key, size });
				blocks.cloudImagesSize += size;
			}
		} break;
		case lskKept7: stream >> blocks.kept7; break;
		case lskBackground: stream >> blocks.background; break;
		case lskUserSettings: stream >> blocks.userSettings; break;
		case lskRecentHashtags: stream >> blocks.hashtags; break;
		case lskKept11: stream >> blocks.kept11; break;
		case lskServerConfig: stream >> blocks.serverConfig; break;
		case lskEnterpriseName: stream >> blocks.enterpriseName; break;
		// Blocks carry no length, so one of an unknown type can't be skipped: where the next
		// begins is unknown, and the whole map is refused.
		default:
			logWarning(QString("App Error: unknown key type in encrypted map: %1").arg(type));
			return false;
		}
		if (!_checkStreamStatus(stream)) {
			return false;
		}
	}
	return true;
}

void commitMapBlocks(MapBlocks &&blocks) {
	auto &m = internal::map();
	m.drafts = std::move(blocks.drafts);
	m.draftCursors = std::move(blocks.draftCursors);
	m.draftsNotRead = std::move(blocks.draftsNotRead);
	m.storedImages = std::move(blocks.storedImages);
	m.storedImagesSize = blocks.storedImagesSize;
	m.cloudImages = std::move(blocks.cloudImages);
	m.cloudImagesSize = blocks.cloudImagesSize;
	m.keptKey7 = blocks.kept7;
	m.backgroundKey = blocks.background;
	m.userSettingsKey = blocks.userSettings;
	m.recentHashtagsKey = blocks.hashtags;
	m.keptKey11 = blocks.kept11;
	m.loginUser = blocks.loginUser;
	m.loginPassword = blocks.loginPassword;
	m.loginType = blocks.loginType;
	m.serverConfig = blocks.serverConfig;
	m.enterpriseName = blocks.enterpriseName;
}

// Opens the map in layers: the file gives salt, wrapped key and content; passcode and salt give
// the key that unwraps the storage key; that one decrypts the blocks. MapPasscodeNeeded is
// returned only when the unwrapping fails, while other failures give MapReadFailed.
ReadMapState readMap(const QByteArray &passcode) {
	// A background write may still be replacing the very files read below, so it has to end first.
	waitForMapWrite();
	waitForUserSettingsWrite();
	auto &m = internal::map();
	const uint64 started = getms();
	internal::userBasePath() = computeUserBasePath();

	FileReadDescriptor mapData;
	if (!readFile(mapData, QStringLiteral("map"), UserFolder | SafeCopies)) {
		// mapNewer blocks every later writeMapNow() and keeps loadMap() from replacing the file
		// with a new map.
		if (mapData.newerVersion) {
			m.mapNewer = true;
			PEXI_LOG(LogLevelError, 0, QString(), QString("App Error: the map was written by a newer version, it is left untouched"));
		}
		return MapReadFailed;
	}
	logInfo(QString("App Info: reading map.."));

	QByteArray salt, keyEncrypted, mapEncrypted;
	mapData.stream >> salt >> keyEncrypted >> mapEncrypted;
	if (!_checkStreamStatus(mapData.stream)) {
		return MapReadFailed;
	}
	if (salt.size() != 32) {
		logWarning(QString("App Error: bad salt in map file, size: %1").arg(salt.size()));
		return MapReadFailed;
	}
	LocalAuthKey passcodeKey;
	deriveLocalKey(passcode, salt, passcodeKey);

	EncryptedDescriptor keyData;
	if (!decryptLocal(keyData, keyEncrypted, passcodeKey)) {
		logInfo(QString("App Info: could not decrypt pass-protected key from map file, maybe bad password.."));
		return MapPasscodeNeeded;
	}
	uchar key[kLocalKeySize];
	// The unwrapped data must be exactly kLocalKeySize bytes: too few fails the read, and any left
	// over fails atEnd().
	if (keyData.stream.readRawData(reinterpret_cast<char*>(key), kLocalKeySize) != kLocalKeySize || !keyData.stream.atEnd()) {
		logWarning(QString("App Error: could not read pass-protected key from map file"));
		return MapReadFailed;
	}
	// The key state changes only once the passcode has opened the stored key, so a wrong passcode
	// leaves the previous keys in place. The plain copy on the stack is wiped as soon as it has
	// been handed over.
	m.storageKey.setKey(key);
	OPENSSL_cleanse(key, sizeof(key));
	m.passcodeKey = passcodeKey;
	m.encryptedStorageKey = keyEncrypted;
	m.passcodeSalt = salt;

	EncryptedDescriptor blocksData;
	if (!decryptLocal(blocksData, mapEncrypted, m.storageKey)) {
		logWarning(QString("App Error: could not decrypt map."));
		return MapReadFailed;
	}
	logInfo(QString("App Info: reading encrypted map.."));
	MapBlocks blocks;
	if (!readMapBlocks(blocksData.stream, blocks)) {
		return MapReadFailed;
	}
	commitMapBlocks(std::move(blocks));

	m.mapFileVersion = mapData.version;
	// A map of version 20217 is marked changed and rewritten about a second later; one of 20218 is
	// left as it is.
	if (mapData.version <= kOldFileVersion) {
		m.mapChanged = true;
		_writeMap(MapWriteDelayed);
	} else {
		m.mapChanged = false;
	}

	// Comes after the commit, when the storage key and the file keys of this map are in place.
	_readUserSettings();

	logInfo(QString("Map read time: %1").arg(getms() - started));
	// An old settings file is rewritten at this version, once: a start that found none, or one it
	// could not read, has written it already.
	if (settingsFileVersion() <= kOldFileVersion && !m.settingsRewritten) {
		writeSettings();
	}
	return MapReadOk;
}

// A write of the map left to a thread of its own, until it is waited for.
std::future<bool> &pendingMapWrite() {
	static std::future<bool> value;
	return value;
}

void writeMapNow(MapWrite write = MapWrite::Now) {
	auto &m = internal::map();
	if (manager) {
		manager->stopMapTimer();
	}
	// Nothing to write: no wait for the write before it either (its syncs took a second and more
	// of the window's thread at sign-in on a busy disk).
	if (!m.mapChanged || !internal::started() || m.mapNewer) {
		return;
	}
	waitForMapWrite();
	if (internal::userBasePath().isEmpty()) {
		PEXI_LOG(LogLevelError, 0, QString(), QString("App Error: _userBasePath is empty in writeMap()"));
		return;
	}
	makePrivateFolder(internal::userBasePath());

	auto map = std::make_shared<FramedFileWriter>(QStringLiteral("map"), UserFolder | SafeCopies);
	// Runs only when no key has been loaded or made yet. The later writes reuse the salt and the
	// wrapped key, so files encrypted under the storage key stay readable.
	if (m.passcodeSalt.isEmpty() || m.encryptedStorageKey.isEmpty()) {
		// The key itself is random bytes: it is stored (under the passcode key), never derived
		// again, so a derivation of random input would only cost time before the first window.
		uchar key[kLocalKeySize];
		memset_rand(key, kLocalKeySize);
		m.storageKey.setKey(key);
		OPENSSL_cleanse(key, sizeof(key));

		m.passcodeSalt.resize(32);
		memset_rand(m.passcodeSalt.data(), 32);
		// A new key is wrapped under the empty passcode, so a map made here opens with an empty
		// passcode.
		deriveLocalKey(QByteArray(), m.passcodeSalt, m.passcodeKey);

		EncryptedDescriptor keyData(kLocalKeySize);
		m.storageKey.write(keyData.stream);
		m.encryptedStorageKey = encryptBlock(keyData, m.passcodeKey);
	}

	// Adds up the bytes that the streaming below produces, so a change to a block's layout belongs
	// in both places. An image entry, for example, is three 8-byte numbers and a 4-byte size, 28
	// bytes, so ten of them add 280.
	quint32 size = 0;
	const bool hasLogin = !m.loginUser.isEmpty();
	if (hasLogin) size += 4 + streamedSize(m.loginUser) + streamedSize(QString()) + streamedSize(m.loginType);
	for (auto i = m.drafts.cbegin(); i != m.drafts.cend(); ++i) size += 8 + streamedSize(i.key());
	for (auto i = m.draftCursors.cbegin(); i != m.draftCursors.cend(); ++i) size += 8 + streamedSize(i.key());
	size += 4 * 4 + m.storedImages.size() * (8 * 3 + 4);
	for (auto i = m.cloudImages.cbegin(); i != m.cloudImages.cend(); ++i) {
		size += 8 + streamedSize(i.key().first) + streamedSize(i.key().second) + 4;
	}
	size += 7 * (4 + 8) + 2 * 4 + streamedSize(m.serverConfig) + streamedSize(m.enterpriseName);

	EncryptedDescriptor mapData(size);
	if (hasLogin) {
		// Never keep a password in the map.
		mapData.stream << quint32(lskUserMap) << m.loginUser << QString() << m.loginType;
	}
	const auto writeKeyMap = [&](quint32 type, const QMap<QString, LocalFileKey> &keys) {
		// An empty list is left out altogether; the reader then keeps the empty default of
		// MapBlocks, which means the same.
		if (keys.isEmpty()) return;
		mapData.stream << type << quint32(keys.size());
		for (auto i = keys.cbegin(); i != keys.cend(); ++i) {
			mapData.stream << quint64(i.value()) << i.key();
		}
	};
	writeKeyMap(lskDraft, m.drafts);
	writeKeyMap(lskDraftPosition, m.draftCursors);
	if (!m.storedImages.isEmpty()) {
		mapData.stream << quint32(lskImages) << quint32(m.storedImages.size());
		for (auto i = m.storedImages.cbegin(); i != m.storedImages.cend(); ++i) {
			mapData.stream << quint64(i.value().key) << quint64(i.key().first) << quint64(i.key().second) << qint32(i.value().size);
		}
	}
	const auto writeKey = [&](quint32 type, LocalFileKey key) {
		// Zero stands for "no such file" and is not written, as an absent block reads back as
		// zero.
		if (key) mapData.stream << type << quint64(key);
	};
	writeKey(lskKept7, m.keptKey7);
	writeKey(lskKept11, m.keptKey11);
	writeKey(lskBackground, m.backgroundKey);
	writeKey(lskUserSettings, m.userSettingsKey);
	writeKey(lskRecentHashtags, m.recentHashtagsKey);
	if (!m.cloudImages.isEmpty()) {
		mapData.stream << quint32(lskCloudImages) << quint32(m.cloudImages.size());
		for (auto i = m.cloudImages.cbegin(); i != m.cloudImages.cend(); ++i) {
			mapData.stream << quint64(i.value().key) << i.key().first << i.key().second << qint32(i.value().size);
		}
	}
	if (!m.serverConfig.isEmpty()) {
		mapData.stream << quint32(lskServerConfig) << m.serverConfig;
	}
	if (!m.enterpriseName.isEmpty()) {
		mapData.stream << quint32(lskEnterpriseName) << m.enterpriseName;
	}

	// The order of the records is the file format: readMap() takes salt, wrapped key and content
	// in this order, and needs the first two to open the third.
	map->writeRecord(m.passcodeSalt);
	map->writeRecord(m.encryptedStorageKey);
	map->writeEncryptedRecord(mapData, m.storageKey);
	// Cleared before the file is finished, so that a change made while the thread still writes
	// raises the flag again and gets a write of its own.
	m.mapChanged = false;
	// Only the file's writing and syncs, which wait for the disk, are left to the thread: the
	// key and the content are made here, so whatever uses them goes on at once.
	if (write == MapWrite::InBackground) {
		try {
			// The lambda shares ownership of the writer, which must outlive this function. If no
			// thread can be started, the local pointer still holds it for the finish() below.
			pendingMapWrite() = std::async(std::launch::async, [map] { return map->finish(); });
			return;
		} catch (const std::system_error &) {
			// No thread to be had: written in place.
		}
	}
	map->finish();
}

} // namespace

namespace internal {

QString &basePath() {
	static QString path;
	return path;
}

QString &userBasePath() {
	static QString path;
	return path;
}

bool &started() {
	static bool value = false;
	return value;
}

MapState &map() {
	static MapState state;
	return state;
}

// The waits come first, as a write still running belongs to the state and paths cleared here.
void resetState() {
	waitForSettingsWrite();
	waitForUserSettingsWrite();
	waitForMapWrite();
	map() = MapState();
	basePath().clear();
	userBasePath().clear();
}

} // namespace internal

namespace _local_inner {

Manager::Manager() {
	_mapWriteTimer = new QTimer(this);
	_mapWriteTimer->setSingleShot(true);
	connect(_mapWriteTimer, &QTimer::timeout, this, &Manager::mapWriteTimeout);
}

// A delayed request does not restart a running timer, so a burst of changes ends in one write
// about 1000 ms after the first, however long it lasts. A fast request cuts the wait to 1 ms. If
// the timer is already due but has not fired, the write is made right here.
void Manager::scheduleMapWrite(bool fast) {
	if (!_mapWriteTimer->isActive() || fast) {
		_mapWriteTimer->start(fast ? kMapWriteFastMs : kMapWriteDelayedMs);
	} else if (_mapWriteTimer->remainingTime() <= 0) {
		mapWriteTimeout();
	}
}

void Manager::stopMapTimer() {
	_mapWriteTimer->stop();
}

// An active timer means a promised write that has not happened; it is made now, since the timer
// dies with the manager.
void Manager::finish() {
	if (_mapWriteTimer->isActive()) {
		mapWriteTimeout();
	}
}

void Manager::mapWriteTimeout() {
	writeMapNow();
}

} // namespace _local_inner

namespace {

Hosts::Slot<Host> &hostSlot() {
	static Hosts::Slot<Host> slot("Local::Host");
	return slot;
}

// Makes the slot during static initialization instead of at the first call of host().
const bool kHostRegistered = (hostSlot(), true);

} // namespace

// Reached when the installed host does not override it, or none is installed; the use of the
// default is reported and an empty list returned.
RecentEmojiPreload Host::recentEmojiCodes() {
	Hosts::defaultAnswered("Local::Host::recentEmojiCodes");
	return {};
}

RecentStickerPreload Host::recentStickerCodes() {
	Hosts::defaultAnswered("Local::Host::recentStickerCodes");
	return {};
}

Host &host() {
	return hostSlot().get();
}

void setHost(Host *host) {
	hostSlot().install(host);
}

Events *events() {
	static Events value;
	return &value;
}

// Without a manager a delayed or fast request is dropped, but mapChanged stays set, so a later
// write still picks the change up. MapWriteNow runs on the caller's thread.
void _writeMap(WriteMapWhen when) {
	if (when != MapWriteNow) {
		if (manager) {
			manager->scheduleMapWrite(when == MapWriteFast);
		}
		return;
	}
	writeMapNow();
}

// A second call does nothing. Until started() is true, writeMapNow() returns without writing, so
// this has to precede loadMap() for a new map to reach the disk.
void start() {
	if (manager) {
		return;
	}
	manager = new _local_inner::Manager();
	localQueue = new TaskQueue(nullptr, kLocalTaskQueueStopMs);
	internal::started() = true;
}

void writeOut() {
	waitForSettingsWrite();
	waitForUserSettingsWrite();
	// Needed although writeMapNow() waits too: that one returns before its wait when nothing has
	// changed, and a background write could then still be running.
	waitForMapWrite();
	if (manager) {
		writeMapNow();
	}
}

void finish() {
	writeOut();
	if (manager) {
		manager->finish();
		// Deleted at once: finish() runs after the event loop, when a later deletion never comes.
		delete manager;
		manager = nullptr;
		// With the flag down and the pointers null, later map writes do nothing and start() can
		// open the storage again.
		internal::started() = false;
		delete localQueue;
		localQueue = nullptr;
	}
}

TaskQueue *localTaskQueue() {
	return localQueue;
}

ReadMapState loadMap(const QByteArray &passcode, MapWrite firstWrite) {
	const ReadMapState result = readMap(passcode);
	// Only a failed read is answered with a new map. After MapPasscodeNeeded the file on disk is
	// intact and must survive until the right passcode is typed, and a newer version's map is not
	// replaced either.
	if (result == MapReadFailed && !internal::map().mapNewer) {
		internal::map().mapChanged = true;
		writeMapNow(firstWrite);
	}
	return result;
}

bool mapWritePending() {
	return pendingMapWrite().valid();
}

void waitForMapWrite() {
	auto &pending = pendingMapWrite();
	if (pending.valid()) {
		// Taking the result also makes the future invalid, so a second wait returns at once and
		// mapWritePending() turns false.
		pending.get();
	}
}

// Tries to unwrap the stored key with a key derived from the passcode and the salt in memory;
// success of the decryption is the answer. Both results are local and dropped. Without a loaded or
// newly made key it returns false.
bool checkPasscode(const QByteArray &passcode) {
	const auto &m = internal::map();
	if (m.passcodeSalt.size() != 32 || m.encryptedStorageKey.isEmpty()) {
		return false;
	}
	LocalAuthKey key;
	deriveLocalKey(passcode, m.passcodeSalt, key);
	EncryptedDescriptor keyData;
	return decryptLocal(keyData, m.encryptedStorageKey, key);
}

bool newerVersionFound() {
	return internal::map().mapNewer || internal::map().settingsNewer;
}

QString userBasePath() {
	return internal::userBasePath();
}

// Forgets the drafts, stored images, login and settings keys and writes the map at once. The salt
// and storage key are kept, so the new map is encrypted under the same key; background, cloud
// images, server configuration and enterprise name stay listed as well.
void resetUserData() {
	// The user's files go after this: none may still be written.
	waitForUserSettingsWrite();
	auto &m = internal::map();
	if (localQueue) {
		localQueue->stop();
	}
	m.drafts.clear();
	m.draftCursors.clear();
	m.storedImages.clear();
	m.storedImagesSize = 0;
	m.draftsNotRead.clear();
	m.keptKey7 = m.userSettingsKey = m.recentHashtagsKey = m.keptKey11 = 0;
	m.loginUser.clear();
	m.loginPassword.clear();
	m.loginType.clear();
	m.mapChanged = true;
	_writeMap(MapWriteNow);
}

QString serverConfig() {
	return internal::map().serverConfig;
}

// An unchanged value costs no disk write; a changed one is written before the call returns, if
// storage is started.
void setServerConfig(const QString &config) {
	auto &m = internal::map();
	if (m.serverConfig != config) {
		m.serverConfig = config;
		m.mapChanged = true;
		_writeMap(MapWriteNow);
	}
}

QString enterpriseName() {
	return internal::map().enterpriseName;
}

// With markChanged false the name changes in memory, and the call below writes the map only if
// some other change is already waiting; the name then goes to disk with it.
void setEnterpriseName(const QString &name, bool markChanged) {
	auto &m = internal::map();
	if (m.enterpriseName != name) {
		m.enterpriseName = name;
		if (markChanged) {
			m.mapChanged = true;
		}
		_writeMap(MapWriteNow);
	}
}

QString savedLoginUser() {
	return internal::map().loginUser;
}

QString savedLoginPassword() {
	return internal::map().loginPassword;
}

QString savedLoginType() {
	return internal::map().loginType;
}

} // namespace Local
