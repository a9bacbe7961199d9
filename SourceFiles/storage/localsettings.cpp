/*
 * Keeps the application's settings and the user's settings in two encrypted files, each a run of
 * blocks made of an id and its value, and the passcode tries in a third. Both settings files are
 * read block by block through _readSetting, and a read that breaks off rewrites the file from the
 * values then in force. A write puts the values into a buffer on the caller's thread, and a
 * background one leaves the file to a single writer thread that keeps the order asked for. Each
 * settings file has a future for its last posted write, which its reader waits for first.
 * readSettings sets the base path, without which writeSettingsNow writes nothing.
 */
#include "localstorage_p.h"

#include "localfs.h"

#include "core/logs.h"
#include "core/settings.h"

#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

#include <pthread.h>

namespace Local {

namespace {

// These numbers are stored in the files ahead of each value, so an id in use must keep its number
// and its value's layout. Some are still read though nothing here writes them any more, such as
// dbiRecentEmojisOld and the ignored ones.
enum SettingsBlock : quint32 {
	dbiKey = 0,
	dbiAutoStart = 6,
	dbiSoundNotify = 8,
	dbiSeenTrayTooltip = 10,
	dbiDesktopNotify = 11,
	dbiAutoUpdate = 12,
	dbiLastUpdateCheck = 13,
	dbiWindowPosition = 14,
	dbiDefaultAttach = 17,
	dbiIgnored18 = 18,
	dbiReplaceEmojis = 19,
	dbiAskDownloadPath = 20,
	dbiDownloadPath = 21,
	dbiScale = 22,
	dbiIgnored23 = 23,
	dbiRecentEmojisOld = 24,
	dbiNotifyView = 28,
	dbiSendToMenu = 29,
	dbiCompressPastedImage = 30,
	dbiLang = 31,
	dbiLangFile = 32,
	dbiTileBackground = 33,
	dbiAutoLock = 34,
	dbiDialogLastPath = 35,
	dbiRecentEmojis = 36,
	dbiEmojiVariants = 37,
	dbiRecentStickers = 38,
	dbiSongVolume = 41,
	dbiWindowsNotifications = 48,
	dbiSecurityMode = 66,
	dbiCurrentDevMode = 67,
	dbiNewMsgRing = 68,
	dbiScreenShotType = 69,
	dbiVoteWindowPos = 70,
	dbiReviewWindowPos = 71,
	dbiTopArticleWindowPos = 72,
	dbiWebbroswerWindowPos = 73,
	dbiWorkspaceWindowPos = 80,
};

constexpr int32 kOldFileVersion = 20217;
constexpr int32 kTileBackgroundVersion = 8004;

void logInfo(const QString &text) {
	PEXI_LOG(LogLevelInfo, 0, QString(), text);
}

void logWarning(const QString &text) {
	PEXI_LOG(LogLevelWarning, 0, QString(), text);
}

// Codes of the old recent-emoji form that held only the first half of a flag.
uint64 migratedEmojiCode(uint32 code) {
	switch (code) {
	case 0xD83CDDE8U: return 0xD83CDDE8D83CDDF3ULL;
	case 0xD83CDDE9U: return 0xD83CDDE9D83CDDEAULL;
	case 0xD83CDDEAU: return 0xD83CDDEAD83CDDF8ULL;
	case 0xD83CDDEBU: return 0xD83CDDEBD83CDDF7ULL;
	case 0xD83CDDECU: return 0xD83CDDECD83CDDE7ULL;
	case 0xD83CDDEEU: return 0xD83CDDEED83CDDF9ULL;
	case 0xD83CDDEFU: return 0xD83CDDEFD83CDDF5ULL;
	case 0xD83CDDF0U: return 0xD83CDDF0D83CDDF7ULL;
	case 0xD83CDDF7U: return 0xD83CDDF7D83CDDFAULL;
	case 0xD83CDDFAU: return 0xD83CDDFAD83CDDF8ULL;
	}
	// Other codes are whole already and are just widened to 64 bits.
	return code;
}

// Eight bytes, an id and a 32-bit number, the same layout as writeInt; the reader takes 1 as true
// and any other number as false.
void writeFlag(QDataStream &stream, quint32 id, bool value) {
	stream << id << qint32(value ? 1 : 0);
}

void writeInt(QDataStream &stream, quint32 id, int32 value) {
	stream << id << qint32(value);
}

// 22 bytes: the id, four 32-bit numbers and two one-byte flags. readGeometry takes them back in
// this order, after the id.
void writeGeometry(QDataStream &stream, quint32 id, const WindowGeometry &pos) {
	stream << id << qint32(pos.x) << qint32(pos.y) << qint32(pos.w) << qint32(pos.h) << pos.saved << pos.maximized;
}

void writePoint(QDataStream &stream, quint32 id, const WindowPoint &pos) {
	stream << id << qint32(pos.x) << qint32(pos.y) << pos.saved;
}

bool readGeometry(QDataStream &stream, WindowGeometry &pos) {
	qint32 x = 0, y = 0, w = 0, h = 0;
	bool saved = false, maximized = false;
	stream >> x >> y >> w >> h >> saved >> maximized;
	if (!_checkStreamStatus(stream)) {
		return false;
	}
	// Set after the whole block was read, so a block cut short leaves pos as it was.
	pos.x = x;
	pos.y = y;
	pos.w = w;
	pos.h = h;
	pos.saved = saved;
	pos.maximized = maximized;
	return true;
}

// A write of the settings left to a thread of its own, until it is waited for.
std::future<bool> &pendingWrite() {
	static std::future<bool> value;
	return value;
}

// Whether that write makes the settings' key: the key is read only once it is waited for.
bool &pendingWriteMakesKey() {
	static bool value = false;
	return value;
}

// Every settings file is written on one thread, in the order the writes were asked for, started
// with the first write and kept: a thread started for each write waited for the dynamic loader's
// lock, which another thread's load of a library holds for its whole load (the sound's, some
// 70 ms, at the moment a sign-in's update check wrote the settings).
class SettingsWriter {
public:
	// The write's result to come, or no future when there is no thread to be had.
	std::future<bool> post(std::function<bool()> write) {
		// Wrapped so that the result, or an exception thrown by the write, goes to the future and
		// not into the writer thread's loop.
		std::packaged_task<bool()> task(std::move(write));
		auto result = task.get_future();
		std::lock_guard<std::mutex> lock(_mutex);
		// Checked under the mutex, so two first posts cannot start two threads.
		if (!_started) {
			// A plain thread: nothing of it is left to free, as it never ends.
			pthread_t thread;
			if (pthread_create(&thread, nullptr, &SettingsWriter::run, this) != 0) {
				// The task is dropped without having run, and the empty future tells the caller
				// so. _started stays false, so the next post tries again.
				return std::future<bool>();
			}
			pthread_detach(thread);
			_started = true;
		}
		_queue.push_back(std::move(task));
		_wake.notify_one();
		return result;
	}

private:
	static void *run(void *that) {
		const auto writer = static_cast<SettingsWriter*>(that);
		while (true) {
			std::unique_lock<std::mutex> lock(writer->_mutex);
			// The condition is checked before sleeping too, so a task queued before the thread got
			// here is not missed.
			writer->_wake.wait(lock, [writer] { return !writer->_queue.empty(); });
			auto task = std::move(writer->_queue.front());
			writer->_queue.pop_front();
			// Unlocked before the task runs: a post made during a slow disk write only has to
			// queue its task.
			lock.unlock();
			task();
		}
		return nullptr;
	}

	// Guards the queue and _started.
	std::mutex _mutex;
	std::condition_variable _wake;
	std::deque<std::packaged_task<bool()>> _queue;
	bool _started = false;
};

SettingsWriter &settingsWriter() {
	// Never destroyed: its thread waits on it until the process ends; the end waits for the writes.
	static auto &writer = *new SettingsWriter();
	return writer;
}

// write runs on the writers' thread after the writes asked for before it, so that they reach the
// disk in order while the caller goes on (its wait for the syncs of a write before, twice in one
// update check, was 60 ms of the window's at a start). The file is opened there too: which copy it
// replaces depends on what the write before left.
void writeAfterPending(std::future<bool> &pending, std::function<bool()> write) {
	// A copy is posted, so write can still be called below if there was no thread for it.
	auto posted = settingsWriter().post(write);
	if (posted.valid()) {
		// The future replaced here may belong to a write still queued. Dropping it does not cancel
		// that write, and as the queue runs in order, waiting for the newest future covers the
		// earlier ones too.
		pending = std::move(posted);
		return;
	}
	// No thread to be had: written in place.
	if (pending.valid()) {
		pending.get();
	}
	write();
}

void writeSettingsNow(SettingsWrite write = SettingsWrite::Now) {
	// A write in place must not overlap one on the writer thread. A background write waits as well
	// if the one before it is making the key: the thread sets m.settingsKey, which is read below.
	if (write == SettingsWrite::Now || pendingWriteMakesKey()) {
		waitForSettingsWrite();
	}
	auto &m = internal::map();
	if (internal::basePath().isEmpty()) {
		logWarning(QString("App Error: _basePath is empty in writeSettings()"));
		return;
	}
	// The file on disk comes from a newer version, as readSettings found, and must not be replaced
	// by this one's form.
	if (m.settingsNewer) {
		return;
	}
	m.settingsRewritten = true;
	makePrivateFolder(internal::basePath());

	// Salt and key are made as a pair: if either is missing both are replaced, since the salt
	// stored in the file has to be the one its key was derived from. The salt is set here at once,
	// the key later in finish.
	const auto newKey = m.settingsSalt.isEmpty() || !m.settingsKey.created();
	if (newKey) {
		m.settingsSalt.resize(32);
		memset_rand(m.settingsSalt.data(), 32);
	}
	// Filled in before the size is counted, as the string is part of it.
	if (cCurrentDevMode().isEmpty()) {
		cSetCurrentDevMode(cAppDevMode());
	}
	// The bytes written below: eight flags and numbers (64), the ids of the two strings (8), the
	// window position (28), two points (26) and three geometries (66), so 192 plus the two
	// strings. A block added below has to be counted here as well.
	const quint32 size = 8 * (4 + 4) + 2 * 4 + streamedSize(cLangFile()) + streamedSize(cCurrentDevMode())
		+ (4 + 6 * 4) + 2 * (4 + 2 * 4 + 1) + 3 * (4 + 4 * 4 + 2);
	EncryptedDescriptor data(size);
	QDataStream &stream = data.stream;
	writeFlag(stream, dbiAutoStart, cAutoStart());
	writeFlag(stream, dbiSendToMenu, cSendToMenu());
	writeFlag(stream, dbiSeenTrayTooltip, cSeenTrayTooltip());
	writeFlag(stream, dbiAutoUpdate, cAutoUpdate());
	writeInt(stream, dbiLastUpdateCheck, cLastUpdateCheck());
	writeInt(stream, dbiScale, cConfigScale());
	writeInt(stream, dbiLang, cLang());
	writeFlag(stream, dbiNewMsgRing, cNewMsgRing());
	stream << quint32(dbiLangFile) << cLangFile();
	stream << quint32(dbiCurrentDevMode) << cCurrentDevMode();
	const WindowPos &pos = cWindowPos();
	// Unlike in writeGeometry, maximized takes four bytes here and moncrc comes before it, so this
	// block has a reader case of its own.
	stream << quint32(dbiWindowPosition) << qint32(pos.x) << qint32(pos.y) << qint32(pos.w) << qint32(pos.h)
		<< qint32(pos.moncrc) << qint32(pos.maximized);
	writePoint(stream, dbiVoteWindowPos, cVoteWindowPos());
	writePoint(stream, dbiReviewWindowPos, cReviewWindowPos());
	writeGeometry(stream, dbiTopArticleWindowPos, cTopArticleWindowPos());
	writeGeometry(stream, dbiWebbroswerWindowPos, cWebbroswerWindowPos());
	writeGeometry(stream, dbiWorkspaceWindowPos, cWorkspaceWindowPos());

	data.finish();

	// The key's derivation, the encryption and the file's writing and syncs: what may wait for the
	// disk or take the first use of a cipher. A key made there is read only after a wait for it.
	auto finish = [&m, newKey, salt = m.settingsSalt, key = m.settingsKey, plain = data.data] {
		// The salt, the block and a key that already exists are copies taken when the write was
		// asked for, so settings changed since do not reach this file. A new key goes straight
		// into m, where later writes find it.
		if (newKey) {
			deriveLocalKey(QByteArray(), salt, m.settingsKey);
		}
		EncryptedDescriptor block;
		block.data = plain;
		FramedFileWriter settings(QStringLiteral("settings"), SafeCopies);
		settings.writeRecord(salt);
		// The copied key was taken before the derivation above, so with a new key it is still the
		// one not created.
		settings.writeEncryptedRecord(block, newKey ? m.settingsKey : key);
		return settings.finish();
	};
	if (write == SettingsWrite::InBackground) {
		// Set before the write is posted, so the next caller knows to wait. Overwriting a true
		// with false loses nothing: a pending write that makes the key was waited for at the top,
		// which cleared the flag.
		pendingWriteMakesKey() = newKey;
		writeAfterPending(pendingWrite(), finish);
		return;
	}
	finish();
}

// A write of the user settings left to a thread of its own, until it is waited for.
std::future<bool> &pendingUserSettingsWrite() {
	static std::future<bool> value;
	return value;
}

} // namespace

// Reads the value of one block, its id already taken from the stream. Blocks carry no length, so
// each case has to consume exactly what was written, even for a value it drops; otherwise the next
// id is read from the middle of a value. Values are read into locals and applied after the
// stream's status was checked. On false the caller stops reading and rewrites its file.
bool _readSetting(quint32 blockId, QDataStream &stream, int version) {
	logInfo(QString("Core Info: read settings block id %1").arg(blockId));
	const auto readInt = [&](qint32 &value) {
		stream >> value;
		return _checkStreamStatus(stream);
	};
	qint32 v = 0;
	switch (blockId) {
	case dbiKey: {
		// The key is read to move past it and is not kept; the slot number is just logged.
		QByteArray key(kLocalKeySize, Qt::Uninitialized);
		if (!readInt(v)) return false;
		if (stream.readRawData(key.data(), kLocalKeySize) != kLocalKeySize) {
			// A short raw read shows in its result, so the status is set by hand for the check
			// below to see it.
			stream.setStatus(QDataStream::ReadPastEnd);
		}
		if (!_checkStreamStatus(stream)) return false;
		logInfo(QString("Core Info: key found, slot %1").arg(v));
	} break;
	case dbiAutoStart: if (!readInt(v)) return false; cSetAutoStart(v == 1); break;
	case dbiSoundNotify: if (!readInt(v)) return false; cSetSoundNotify(v == 1); break;
	case dbiSeenTrayTooltip: if (!readInt(v)) return false; cSetSeenTrayTooltip(v == 1); break;
	case dbiDesktopNotify:
		if (!readInt(v)) return false;
		cSetDesktopNotify(v == 1);
		emit events()->desktopNotifyRead();
		break;
	case dbiAutoUpdate: if (!readInt(v)) return false; cSetAutoUpdate(v == 1); break;
	case dbiLastUpdateCheck: if (!readInt(v)) return false; cSetLastUpdateCheck(v); break;
	case dbiWindowPosition: {
		qint32 x = 0, y = 0, w = 0, h = 0, moncrc = 0, maximized = 0;
		stream >> x >> y >> w >> h >> moncrc >> maximized;
		if (!_checkStreamStatus(stream)) return false;
		WindowPos pos;
		pos.x = x;
		pos.y = y;
		pos.w = w;
		pos.h = h;
		pos.moncrc = moncrc;
		pos.maximized = maximized;
		cSetWindowPos(pos);
	} break;
	case dbiDefaultAttach: if (!readInt(v)) return false; cSetDefaultAttach(v == 1 ? 1 : 0); break;
	case dbiIgnored18:
	// Read and dropped, to get to the next block.
	case dbiIgnored23: if (!readInt(v)) return false; break;
	case dbiReplaceEmojis: if (!readInt(v)) return false; cSetReplaceEmojis(v == 1); break;
	case dbiAskDownloadPath: if (!readInt(v)) return false; cSetAskDownloadPath(v == 1); break;
	case dbiDownloadPath: {
		QString path;
		stream >> path;
		if (!_checkStreamStatus(stream)) return false;
		cSetDownloadPath(path);
	} break;
	case dbiScale: {
		if (!readInt(v)) return false;
		// A number outside the known range keeps the scale in use, and a retina screen overrides
		// either with dbisOne. The result goes to the configured scale too, so the next write
		// stores it in place of the number read.
		int32 scale = cRealScale();
		if (v >= dbisAuto && v <= dbisTwo) {
			scale = v;
		}
		if (cRetina()) {
			scale = dbisOne;
		}
		cSetConfigScale(scale);
		cSetRealScale(scale);
	} break;
	case dbiRecentEmojisOld: {
		quint32 count = 0;
		stream >> count;
		RecentEmojiPreload list;
		// The count comes from the file, so the status ends the loop as well: with a count of 1000
		// and three entries present, the fourth pass fails and is the last, and the whole list is
		// then discarded.
		for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
			quint32 code = 0;
			quint16 weight = 0;
			stream >> code >> weight;
			list.push_back(qMakePair(migratedEmojiCode(code), weight));
		}
		if (!_checkStreamStatus(stream)) return false;
		// An empty old list leaves the present one alone, while an empty dbiRecentEmojis list
		// replaces it.
		if (count) {
			cSetRecentEmojisPreload(list);
		}
	} break;
	case dbiNotifyView: if (!readInt(v)) return false; cSetNotifyView((v == 1 || v == 2) ? v : 0); break;
	case dbiSendToMenu: if (!readInt(v)) return false; cSetSendToMenu(v == 1); break;
	case dbiCompressPastedImage: if (!readInt(v)) return false; cSetCompressPastedImage(v == 1); break;
	case dbiLang:
		if (!readInt(v)) return false;
		// Any other number leaves the language as it was.
		if (v == -1 || v == 0 || v == 1) {
			cSetLang(v);
		}
		break;
	case dbiLangFile:
	case dbiDialogLastPath:
	case dbiCurrentDevMode: {
		QString text;
		stream >> text;
		if (!_checkStreamStatus(stream)) return false;
		if (blockId == dbiLangFile) {
			cSetLangFile(text);
		} else if (blockId == dbiDialogLastPath) {
			cSetDialogLastPath(text);
		} else if (!text.isEmpty()) {
			cSetCurrentDevMode(text);
		}
	} break;
	case dbiTileBackground:
		if (!readInt(v)) return false;
		// In files up to version 8004 a stored 1 counts only if the map has a background key.
		// Without one, 1 reads as false from version 8004 and as true from 8005.
		cSetTileBackground((version <= kTileBackgroundVersion && !internal::map().backgroundKey) ? false : (v == 1));
		break;
	case dbiAutoLock: if (!readInt(v)) return false; cSetAutoLock(v); break;
	case dbiRecentEmojis: {
		quint32 count = 0;
		stream >> count;
		RecentEmojiPreload list;
		for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
			quint64 code = 0;
			quint16 weight = 0;
			stream >> code >> weight;
			list.push_back(qMakePair(code, weight));
		}
		if (!_checkStreamStatus(stream)) return false;
		cSetRecentEmojisPreload(list);
	} break;
	case dbiEmojiVariants: {
		quint32 count = 0;
		stream >> count;
		EmojiColorVariants variants;
		for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
			quint32 key = 0;
			quint64 value = 0;
			stream >> key >> value;
			variants.insert(key, value);
		}
		if (!_checkStreamStatus(stream)) return false;
		cSetEmojiVariants(variants);
	} break;
	case dbiRecentStickers: {
		quint32 count = 0;
		stream >> count;
		RecentStickerPreload list;
		for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
			QString sticker;
			quint16 weight = 0;
			stream >> sticker >> weight;
			list.push_back(qMakePair(sticker, weight));
		}
		if (!_checkStreamStatus(stream)) return false;
		cSetRecentStickersPreload(list);
	} break;
	case dbiSongVolume:
		if (!readInt(v)) return false;
		// Stored in millionths: 500000 gives 0.5, and 2000000 is cut to 1.
		cSetSongVolume(qBound(0., v / 1000000., 1.));
		break;
	case dbiWindowsNotifications: if (!readInt(v)) return false; cSetWindowsNotifications(v == 1); break;
	case dbiSecurityMode: if (!readInt(v)) return false; cSetSecurityMode(v == 1); break;
	case dbiNewMsgRing: if (!readInt(v)) return false; cSetNewMsgRing(v == 1); break;
	case dbiScreenShotType: if (!readInt(v)) return false; cSetScreenShotType((v == 1 || v == 2) ? v : 0); break;
	case dbiVoteWindowPos:
	case dbiReviewWindowPos: {
		qint32 x = 0, y = 0;
		bool saved = false;
		stream >> x >> y >> saved;
		if (!_checkStreamStatus(stream)) return false;
		WindowPoint pos;
		pos.x = x;
		pos.y = y;
		pos.saved = saved;
		if (blockId == dbiVoteWindowPos) {
			cSetVoteWindowPos(pos);
		} else {
			cSetReviewWindowPos(pos);
		}
	} break;
	case dbiTopArticleWindowPos:
	case dbiWebbroswerWindowPos:
	case dbiWorkspaceWindowPos: {
		WindowGeometry pos;
		if (!readGeometry(stream, pos)) return false;
		if (blockId == dbiTopArticleWindowPos) {
			cSetTopArticleWindowPos(pos);
		} else if (blockId == dbiWebbroswerWindowPos) {
			cSetWebbroswerWindowPos(pos);
		} else {
			cSetWorkspaceWindowPos(pos);
		}
	} break;
	default:
		// Without a length there is no telling where an unknown block ends, so the rest of the
		// file cannot be read either.
		logWarning(QString("App Error: unknown blockId in _readSetting: %1").arg(blockId));
		return false;
	}
	return true;
}

void readSettings(SettingsWrite firstWrite) {
	// A write still under way may be replacing the file and setting the key, both of which are
	// used below.
	waitForSettingsWrite();
	auto &m = internal::map();
	m.settingsRewritten = false;
	start();
	internal::basePath() = cWorkingDir() + QStringLiteral("zdata/");
	makePrivateFolder(internal::basePath());

	FileReadDescriptor settingsData;
	if (!readFile(settingsData, QStringLiteral("settings"), SafeCopies)) {
		// A file that is there but too new is told apart from one that could not be read: the
		// first is kept and blocks later writes, the second is written anew.
		if (settingsData.newerVersion) {
			m.settingsNewer = true;
			PEXI_LOG(LogLevelError, 0, QString(), QString("App Error: the settings file was written by a newer version, it is left untouched"));
			return;
		}
		// firstWrite applies to this case alone; the rewrites after a damaged file below are done
		// in place.
		writeSettingsNow(firstWrite);
		return;
	}
	logInfo(QString("App Info: reading settings.."));

	QByteArray salt, settingsEncrypted;
	settingsData.stream >> salt >> settingsEncrypted;
	if (!_checkStreamStatus(settingsData.stream)) {
		return writeSettingsNow();
	}
	if (salt.size() != 32) {
		logWarning(QString("App Error: bad salt in settings file, size: %1").arg(salt.size()));
		return writeSettingsNow();
	}
	deriveLocalKey(QByteArray(), salt, m.settingsKey);

	EncryptedDescriptor settings;
	if (!decryptLocal(settings, settingsEncrypted, m.settingsKey)) {
		logWarning(QString("App Error: could not decrypt settings from settings file, maybe bad passcode.."));
		return writeSettingsNow();
	}
	logInfo(QString("App Info: reading encrypted settings.."));
	while (!settings.stream.atEnd()) {
		quint32 blockId = 0;
		settings.stream >> blockId;
		if (!_checkStreamStatus(settings.stream) || !_readSetting(blockId, settings.stream, settingsData.version)) {
			// The blocks before the bad one have been applied already, so the rewritten file keeps
			// them, with the current values for the rest.
			return writeSettingsNow();
		}
	}
	m.settingsVersion = settingsData.version;
	// Kept once every block has been read. If a first read fails before this, the salt in the map
	// is still empty, so the rewrite makes a new salt and key.
	m.settingsSalt = salt;
	if (cCurrentDevMode().isEmpty()) {
		cSetCurrentDevMode(cAppDevMode());
		// Comes after the salt was set, so this write goes on with the salt and key of the file
		// just read.
		writeSettingsNow();
	}
}

void writeSettings() {
	writeSettingsNow(SettingsWrite::InBackground);
}

void waitForSettingsWrite() {
	auto &pending = pendingWrite();
	if (pending.valid()) {
		// get() leaves the future empty, so a second wait returns at once.
		pending.get();
	}
	// With no write under way the key in the map can be read again.
	pendingWriteMakesKey() = false;
}

int32 settingsFileVersion() {
	return internal::map().settingsVersion;
}

namespace {

const auto kPasscodeTriesFile = QStringLiteral("ptries");

} // namespace

// Written on the caller's thread, unlike the settings: on true, the writing has finished without
// an error.
bool writePasscodeTries(int32 badTries, qint64 lastTryMs) {
	if (!internal::storageReady(FramedFileOptions())) {
		return false;
	}
	makePrivateFolder(internal::basePath());
	QByteArray data;
	{
		QDataStream stream(&data, QIODevice::WriteOnly);
		// Fixed here and in readPasscodeTries, so both agree on the form whichever Qt runs them:
		// four bytes of tries, then eight of time.
		stream.setVersion(QDataStream::Qt_5_6);
		stream << qint32(badTries) << qint64(lastTryMs);
	}
	FramedFileWriter file(kPasscodeTriesFile, SafeCopies);
	return file.isOpen() && file.writeRecord(data) && file.finish();
}

bool readPasscodeTries(int32 &badTries, qint64 &lastTryMs) {
	if (!internal::storageReady(FramedFileOptions())) {
		return false;
	}
	FileReadDescriptor file;
	if (!readFile(file, kPasscodeTriesFile, SafeCopies)) {
		return false;
	}
	QByteArray data;
	file.stream >> data;
	if (!_checkStreamStatus(file.stream)) {
		return false;
	}
	QDataStream stream(data);
	stream.setVersion(QDataStream::Qt_5_6);
	qint32 tries = 0;
	qint64 last = 0;
	stream >> tries >> last;
	// A negative count is refused like a short record. The caller's variables are set after this
	// check, so on false they hold what they held before.
	if (stream.status() != QDataStream::Ok || tries < 0) {
		return false;
	}
	badTries = tries;
	lastTryMs = last;
	return true;
}

void waitForUserSettingsWrite() {
	auto &pending = pendingUserSettingsWrite();
	if (pending.valid()) {
		pending.get();
	}
}

void writeUserSettings() {
	auto &m = internal::map();
	// Without the storage key there is nothing to encrypt with, so the call does nothing.
	if (!m.storageKey.created()) {
		return;
	}
	// The first write picks the file's key and saves it in the map at once, as the next start
	// finds the file through the map. With no key to be had, nothing is written.
	if (!m.userSettingsKey) {
		m.userSettingsKey = newFileKey(UserFolder | SafeCopies);
		if (!m.userSettingsKey) {
			return;
		}
		m.mapChanged = true;
		_writeMap(MapWriteFast);
	}

	RecentEmojiPreload emojis = cRecentEmojisPreload();
	// With no preloaded list set, the host's list is stored, so that the block does not go out
	// empty while the host has entries. The stickers below work the same way.
	if (emojis.isEmpty()) {
		emojis = host().recentEmojiCodes();
	}
	RecentStickerPreload stickers = cRecentStickersPreload();
	if (stickers.isEmpty()) {
		stickers = host().recentStickerCodes();
	}
	// While the user is asked for a folder each time, the path is stored empty; the one in memory
	// is not touched.
	const QString downloadPath = cAskDownloadPath() ? QString() : cDownloadPath();

	quint32 size = 13 * (4 + 4) + streamedSize(downloadPath) + streamedSize(cDialogLastPath())
		+ 3 * (4 + 4) + emojis.size() * (8 + 2) + cEmojiVariants().size() * (4 + 8);
	for (const auto &sticker : stickers) {
		// The string as streamed, and two bytes for its weight.
		size += streamedSize(sticker.first) + 2;
	}
	EncryptedDescriptor data(size);
	QDataStream &stream = data.stream;
	writeFlag(stream, dbiTileBackground, cTileBackground());
	writeInt(stream, dbiAutoLock, cAutoLock());
	writeFlag(stream, dbiReplaceEmojis, cReplaceEmojis());
	writeInt(stream, dbiDefaultAttach, cDefaultAttach());
	writeFlag(stream, dbiSoundNotify, cSoundNotify());
	writeFlag(stream, dbiDesktopNotify, cDesktopNotify());
	writeInt(stream, dbiNotifyView, cNotifyView());
	writeFlag(stream, dbiWindowsNotifications, cWindowsNotifications());
	writeFlag(stream, dbiAskDownloadPath, cAskDownloadPath());
	writeFlag(stream, dbiCompressPastedImage, cCompressPastedImage());
	// Rounded to a whole number of millionths, which the reader divides back.
	writeInt(stream, dbiSongVolume, qRound(cSongVolume() * 1000000));
	writeFlag(stream, dbiSecurityMode, cSecurityMode());
	writeInt(stream, dbiScreenShotType, cScreenShotType());
	stream << quint32(dbiDownloadPath) << downloadPath;
	stream << quint32(dbiDialogLastPath) << cDialogLastPath();
	// The count goes ahead of the entries, as the reader has nothing else to tell where the list
	// ends. Entries here have 64-bit codes; the old form's 32-bit ones are only read.
	stream << quint32(dbiRecentEmojis) << quint32(emojis.size());
	for (const auto &emoji : emojis) {
		stream << quint64(emoji.first) << quint16(emoji.second);
	}
	stream << quint32(dbiEmojiVariants) << quint32(cEmojiVariants().size());
	for (auto i = cEmojiVariants().cbegin(); i != cEmojiVariants().cend(); ++i) {
		stream << quint32(i.key()) << quint64(i.value());
	}
	stream << quint32(dbiRecentStickers) << quint32(stickers.size());
	for (const auto &sticker : stickers) {
		stream << sticker.first << quint16(sticker.second);
	}

	// Only the file's writing and syncs, which wait for the disk (up to 600 ms at a start on a
	// busy one), are left to the thread.
	writeAfterPending(pendingUserSettingsWrite(), [key = m.userSettingsKey, encrypted = encryptBlock(data, m.storageKey)] {
		// The block was encrypted when the capture was made, on the caller's thread, so neither
		// the settings nor the storage key are read here.
		FramedFileWriter file(key, UserFolder | SafeCopies);
		file.writeRecord(encrypted);
		return file.finish();
	});
}

void _readUserSettings() {
	// Otherwise the file could be read while a posted write is replacing it, or before that write
	// has begun.
	waitForUserSettingsWrite();
	auto &m = internal::map();
	// None stored yet: the defaults are in use, and the first change writes the file. Written here
	// it cost the next start a file and a map, with their syncs, for nothing.
	if (!m.userSettingsKey) {
		return;
	}
	FileReadDescriptor userSettings;
	if (!readEncryptedFramedFile(userSettings, m.userSettingsKey, UserFolder | SafeCopies, m.storageKey)) {
		// The key in the map is kept, so the new file goes under the same key, filled with the
		// values now in force.
		return writeUserSettings();
	}
	logInfo(QString("App Info: reading encrypted user settings.."));
	while (!userSettings.stream.atEnd()) {
		quint32 blockId = 0;
		userSettings.stream >> blockId;
		if (!_checkStreamStatus(userSettings.stream) || !_readSetting(blockId, userSettings.stream, userSettings.version)) {
			// As in readSettings, the blocks read so far stay applied and go into the rewritten
			// file.
			return writeUserSettings();
		}
	}
}

} // namespace Local
