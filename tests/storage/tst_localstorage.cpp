#include "framedtestutil.h"
#include "loaderlock.h"
#include "localstorage.h"
#include "localstorage_p.h"
#include "testsupport.h"

#include "core/settings.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QtEndian>
#include <QtTest>

#include <openssl/crypto.h>

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

using namespace Local;

namespace {

// The disk's syncs, held while a test says so; who made them shows which thread waited for the disk.
struct SyncGate {
	std::mutex lock;
	std::condition_variable changed;
	bool held = false;
	std::thread::id caller;
	int callerSyncs = 0; // made on the caller's thread while held
	int entered = 0; // made on other threads while held
	int left = 0; // of those, the ones done
	int settingsFileSyncs = 0; // of a device settings file, held or not
};

SyncGate &syncGate() {
	static SyncGate gate;
	return gate;
}

void holdSyncs(bool held) {
	auto &gate = syncGate();
	std::lock_guard<std::mutex> lock(gate.lock);
	gate.held = held;
	gate.caller = std::this_thread::get_id();
	gate.changed.notify_all();
}

} // namespace

extern "C" int fsync(int fd) {
	using Sync = int (*)(int);
	static const auto real = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fsync"));
	auto &gate = syncGate();
	char path[PATH_MAX] = {};
	const auto length = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof(path) - 1);
	const auto settingsFile = length > 0 && QFileInfo(QString::fromLocal8Bit(path, int(length))).fileName().startsWith("settings");
	std::unique_lock<std::mutex> lock(gate.lock);
	gate.settingsFileSyncs += settingsFile ? 1 : 0;
	if (!gate.held) {
		lock.unlock();
		return real(fd);
	}
	if (std::this_thread::get_id() == gate.caller) {
		++gate.callerSyncs;
		lock.unlock();
		return real(fd);
	}
	++gate.entered;
	gate.changed.notify_all();
	gate.changed.wait(lock, [&] { return !gate.held; });
	lock.unlock();
	const int result = real(fd);
	lock.lock();
	++gate.left;
	gate.changed.notify_all();
	return result;
}

Q_DECLARE_METATYPE(Local::SettingsWrite)
Q_DECLARE_METATYPE(Local::MapWrite)

namespace {

QByteArray rawKey(const LocalAuthKey &key) {
	return QByteArray(reinterpret_cast<const char*>(key.data()), kLocalKeySize);
}

// A map file made by hand: the local key wrapped under the empty passcode and the given blocks.
void writeMapFile(const QByteArray &salt, const LocalAuthKey &localKey, const QByteArray &blocks) {
	LocalAuthKey passcodeKey;
	deriveLocalKey(QByteArray(), salt.size() == 32 ? salt : QByteArray(32, 'x'), passcodeKey);
	EncryptedDescriptor keyData(kLocalKeySize);
	localKey.write(keyData.stream);
	EncryptedDescriptor mapData(blocks.size());
	mapData.stream.writeRawData(blocks.constData(), blocks.size());
	FramedFileWriter map(QStringLiteral("map"), UserFolder | SafeCopies);
	map.writeRecord(salt);
	map.writeRecord(encryptBlock(keyData, passcodeKey));
	map.writeEncryptedRecord(mapData, localKey);
}

QByteArray blocks(std::function<void(QDataStream&)> fill) {
	QByteArray result;
	QDataStream stream(&result, QIODevice::WriteOnly);
	stream.setVersion(QDataStream::Qt_5_1);
	fill(stream);
	return result;
}

void resetGlobals() {
	cSetAutoStart(false);
	cSetLang(-2);
	cSetCurrentDevMode(QString());
	cSetWorkspaceWindowPos(WindowGeometry());
	cSetWindowPos(WindowPos());
	cSetConfigScale(0);
	cSetRealScale(0);
	cSetSongVolume(0.9);
	cSetAskDownloadPath(false);
	cSetDownloadPath(QString());
	cSetSecurityMode(true);
	cSetRecentEmojisPreload(RecentEmojiPreload());
}

std::atomic<long> gOpenSslAllocations{ 0 };

void *countedMalloc(size_t size, const char *, int) {
	++gOpenSslAllocations;
	return std::malloc(size ? size : 1);
}

void *countedRealloc(void *pointer, size_t size, const char *, int) {
	++gOpenSslAllocations;
	return std::realloc(pointer, size ? size : 1);
}

void countedFree(void *pointer, const char *, int) {
	std::free(pointer);
}

constexpr auto kStartsChildFolder = "PEXI_STARTS_WITHOUT_OPENSSL";

// In a fresh process: a first start (settings and map written) and the next (both read) leave
// OpenSSL untouched, so that neither its set-up's time nor its pages come before the first window.
int startsWithoutOpenSsl(int argc, char *argv[], const QString &folder) {
	if (!CRYPTO_set_mem_functions(countedMalloc, countedRealloc, countedFree)) {
		return 2;
	}
	InitOpenSSL openssl;
	QCoreApplication app(argc, argv);
	StorageTest::useWorkingDir(folder);
	internal::resetState();
	readSettings();
	const auto first = loadMap(QByteArray());
	Local::finish();
	internal::resetState();
	readSettings();
	const auto second = loadMap(QByteArray());
	Local::finish();
	std::fprintf(stderr, "map %d then %d, OpenSSL allocations: %ld\n", int(first), int(second), gOpenSslAllocations.load());
	return (first == MapReadFailed && second == MapReadOk && gOpenSslAllocations.load() == 0) ? 0 : 3;
}

} // namespace

class LocalStorageTest : public QObject {
	Q_OBJECT

private:
	InitOpenSSL _openssl;
	std::unique_ptr<TestSupport::TempDir> _dir;

	QString zdata() const { return _dir->path() + "/zdata/"; }
	QString settingsPath() const {
		return QFileInfo::exists(zdata() + "settings0") ? zdata() + "settings0" : zdata() + "settings1";
	}
	QString mapPath() const {
		const QString user = Local::internal::userBasePath();
		return QFileInfo::exists(user + "map0") ? user + "map0" : user + "map1";
	}

	// A fresh process on the same working folder.
	void restart() {
		Local::finish();
		internal::resetState();
		resetGlobals();
		readSettings();
	}

private slots:
	void init() {
		_dir = std::make_unique<TestSupport::TempDir>();
		StorageTest::useWorkingDir(_dir->path());
		internal::resetState();
		resetGlobals();
	}

	void cleanup() {
		Local::finish();
		internal::resetState();
		_dir.reset();
	}

	void firstStartWritesDefaults_data() {
		QTest::addColumn<SettingsWrite>("write");
		QTest::newRow("now") << SettingsWrite::Now;
		QTest::newRow("in the background") << SettingsWrite::InBackground;
	}

	void firstStartWritesDefaults() {
		QFETCH(SettingsWrite, write);
		readSettings(write);
		waitForSettingsWrite();
		QVERIFY(QFileInfo(zdata()).isDir());
		QCOMPARE(QFileInfo(zdata()).permissions() & 0x0077, QFileDevice::Permissions());
		QVERIFY(QFileInfo::exists(settingsPath()));
		QCOMPARE(QFileInfo(settingsPath()).permissions() & 0x0077, QFileDevice::Permissions());
		QCOMPARE(cCurrentDevMode(), QString("Release"));
	}

	// Also right after a first start's defaults were left to the background: the later write is the
	// one read back.
	void settingsRoundTrip_data() {
		firstStartWritesDefaults_data();
	}

	void settingsRoundTrip() {
		QFETCH(SettingsWrite, write);
		readSettings(write);
		cSetAutoStart(true);
		cSetLang(1);
		cSetConfigScale(3);
		WindowGeometry workspace;
		workspace.saved = true;
		workspace.x = 11;
		workspace.h = 400;
		cSetWorkspaceWindowPos(workspace);
		WindowPos pos;
		pos.x = 5;
		pos.moncrc = 77;
		pos.maximized = 1;
		cSetWindowPos(pos);
		writeSettings();
		restart();
		QCOMPARE(cAutoStart(), true);
		QCOMPARE(cLang(), 1);
		QCOMPARE(cConfigScale(), 3);
		QCOMPARE(cWorkspaceWindowPos().x, 11);
		QCOMPARE(cWorkspaceWindowPos().h, 400);
		QVERIFY(cWorkspaceWindowPos().saved);
		QCOMPARE(cWindowPos().moncrc, 77);
		QCOMPARE(cWindowPos().maximized, 1);
		QCOMPARE(settingsFileVersion(), 20218);
	}

	void settingBlocks_data() {
		QTest::addColumn<quint32>("id");
		QTest::addColumn<QByteArray>("value");
		QTest::addColumn<bool>("accepted");
		QTest::addColumn<QString>("check");
		const auto i32 = [](qint32 v) { return blocks([&](QDataStream &s) { s << v; }); };
		QTest::newRow("scale 7 keeps") << 22u << i32(7) << true << "scale 2";
		QTest::newRow("scale 3") << 22u << i32(3) << true << "scale 3";
		QTest::newRow("lang 2 keeps") << 31u << i32(2) << true << "lang -2";
		QTest::newRow("lang 0") << 31u << i32(0) << true << "lang 0";
		QTest::newRow("volume above") << 41u << i32(1500000) << true << "volume 1";
		QTest::newRow("volume below") << 41u << i32(-5) << true << "volume 0";
		QTest::newRow("volume") << 41u << i32(900000) << true << "volume 0.9";
		QTest::newRow("old emojis, none") << 24u << blocks([](QDataStream &s) { s << quint32(0); }) << true << "emojis 1";
		QTest::newRow("old emojis, flag") << 24u << blocks([](QDataStream &s) {
			s << quint32(2) << quint32(0xD83CDDE8U) << quint16(3) << quint32(0x2764) << quint16(1);
		}) << true << "emojis 2";
		QTest::newRow("huge count") << 36u << blocks([](QDataStream &s) { s << quint32(0x7FFFFFFF) << quint64(1); }) << false << "emojis 1";
		QTest::newRow("short value") << 6u << QByteArray("\0\0", 2) << false << "";
		QTest::newRow("unknown id") << 99u << i32(1) << false << "";
	}

	void settingBlocks() {
		QFETCH(quint32, id);
		QFETCH(QByteArray, value);
		QFETCH(bool, accepted);
		QFETCH(QString, check);
		cSetRealScale(2);
		cSetRetina(false);
		cSetLang(-2);
		cSetRecentEmojisPreload(RecentEmojiPreload{ qMakePair(uint64(0x1F), ushort(9)) });
		QDataStream stream(value);
		stream.setVersion(QDataStream::Qt_5_1);
		QCOMPARE(_readSetting(id, stream, 20218), accepted);
		const QStringList parts = check.split(' ');
		if (parts.front() == "scale") {
			QCOMPARE(cRealScale(), parts.back().toInt());
			QCOMPARE(cConfigScale(), parts.back().toInt());
		} else if (parts.front() == "lang") {
			QCOMPARE(cLang(), parts.back().toInt());
		} else if (parts.front() == "volume") {
			QCOMPARE(cSongVolume(), parts.back().toDouble());
		} else if (parts.front() == "emojis") {
			QCOMPARE(cRecentEmojisPreload().size(), parts.back().toInt());
			if (cRecentEmojisPreload().size() == 2) {
				QCOMPARE(cRecentEmojisPreload().front().first, uint64(0xD83CDDE8D83CDDF3ULL));
				QCOMPARE(cRecentEmojisPreload().back().first, uint64(0x2764));
			}
		}
	}

	// An older writer without the dev-mode block: read, completed and rewritten with the same salt.
	void olderSettingsWithoutDevMode() {
		readSettings();
		Local::finish();
		internal::resetState();
		internal::basePath() = zdata();
		internal::started() = true;
		QByteArray salt(32, 'q');
		LocalAuthKey key;
		deriveLocalKey(QByteArray(), salt, key);
		EncryptedDescriptor data(16);
		data.stream << quint32(6) << qint32(1);
		{
			FramedFileWriter settings("settings", SafeCopies);
			settings.writeRecord(salt);
			settings.writeEncryptedRecord(data, key);
		}
		internal::started() = false;
		resetGlobals();
		readSettings();
		QCOMPARE(cCurrentDevMode(), QString("Release"));
		QCOMPARE(cAutoStart(), true);
		FileReadDescriptor file;
		QVERIFY(readFile(file, "settings", SafeCopies));
		QByteArray stored;
		file.stream >> stored;
		QCOMPARE(stored, salt);
	}

	void startsWithoutOpenSsl() {
		QProcess child;
		auto env = QProcessEnvironment::systemEnvironment();
		env.insert(kStartsChildFolder, _dir->path());
		child.setProcessEnvironment(env);
		child.start(QCoreApplication::applicationFilePath(), QStringList());
		QVERIFY(child.waitForFinished(30000));
		const auto output = child.readAllStandardError();
		QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
		QVERIFY(QFileInfo::exists(settingsPath()));
	}

	void mapCreatedAndReadAgain_data() {
		QTest::addColumn<MapWrite>("write");
		QTest::newRow("now") << MapWrite::Now;
		QTest::newRow("in the background") << MapWrite::InBackground;
	}

	// Also when the new map was left to the background: it is on disk once waited for, and a write
	// made right after it is the one read back.
	void mapCreatedAndReadAgain() {
		QFETCH(MapWrite, write);
		readSettings();
		QCOMPARE(loadMap(QByteArray(), write), MapReadFailed);
		waitForMapWrite();
		QVERIFY(QFileInfo::exists(mapPath()));
		const QByteArray key = rawKey(internal::map().storageKey);
		restart();
		QCOMPARE(loadMap(QByteArray()), MapReadOk);
		QCOMPARE(rawKey(internal::map().storageKey), key);
		QCOMPARE(enterpriseName(), QString());
		QVERIFY(userBasePath().endsWith('/'));
		QCOMPARE(loadMap("wrong passcode"), MapPasscodeNeeded);
		QCOMPARE(rawKey(internal::map().storageKey), key);

		Local::finish();
		internal::resetState();
		QVERIFY(QDir(zdata()).removeRecursively());
		readSettings();
		QCOMPARE(loadMap(QByteArray(), write), MapReadFailed);
		setEnterpriseName(QStringLiteral("acme"), true);
		const QByteArray second = rawKey(internal::map().storageKey);
		restart();
		QCOMPARE(loadMap(QByteArray()), MapReadOk);
		QCOMPARE(rawKey(internal::map().storageKey), second);
		QCOMPARE(enterpriseName(), QStringLiteral("acme"));
	}

	// A change that leaves nothing to write does not wait for the write left to the background
	// before it (the sign-in's unchanged tenant name waited for the first map's syncs, a second on
	// a busy disk); one that writes waits for it, so that the two reach the disk in order.
	void unchangedMapWaitsForNoWrite() {
		readSettings();
		QCOMPARE(loadMap(QByteArray(), MapWrite::InBackground), MapReadFailed);
		QVERIFY(mapWritePending());
		setEnterpriseName(QStringLiteral("tenant"), false);
		QVERIFY(mapWritePending());
		setEnterpriseName(QStringLiteral("tenant2"), true);
		QVERIFY(!mapWritePending());
		restart();
		QCOMPARE(loadMap(QByteArray()), MapReadOk);
		QCOMPARE(enterpriseName(), QStringLiteral("tenant2"));
	}

	// A first start makes the new local key while the map is written, before the first window: random
	// bytes, without a key derivation's work (4000 rounds of PBKDF2, tens of milliseconds). The map
	// then written opens with that key; a quit before the map is written leaves no map at all; and a
	// map already on disk keeps its own key.
	void newLocalKey() {
		const auto mapFiles = [&] {
			QStringList found;
			QDirIterator i(zdata(), { "map0", "map1" }, QDir::Files, QDirIterator::Subdirectories);
			while (i.hasNext()) {
				found.push_back(i.next());
			}
			return found;
		};
		const auto processorMs = [] {
			timespec now = {};
			clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
			return now.tv_sec * 1000. + now.tv_nsec / 1e6;
		};
		readSettings();
		Local::finish();
		QVERIFY(mapFiles().isEmpty());

		restart();
		const auto before = processorMs();
		QCOMPARE(loadMap(QByteArray()), MapReadFailed);
		const auto spent = processorMs() - before;
		QVERIFY2(spent < 15., qPrintable(QString::number(spent)));
		QCOMPARE(mapFiles().size(), 1);
		const QByteArray key = rawKey(internal::map().storageKey);
		QVERIFY(key != QByteArray(kLocalKeySize, '\0'));
		restart();
		QCOMPARE(loadMap(QByteArray()), MapReadOk);
		QCOMPARE(rawKey(internal::map().storageKey), key);
		resetUserData(); // rewrites the map under the key it has
		restart();
		QCOMPARE(loadMap(QByteArray()), MapReadOk);
		QCOMPARE(rawKey(internal::map().storageKey), key);

		// Another first start gets a key of its own.
		Local::finish();
		QVERIFY(QDir(zdata()).removeRecursively());
		restart();
		QCOMPARE(loadMap(QByteArray()), MapReadFailed);
		QVERIFY(rawKey(internal::map().storageKey) != key);
	}

	void damagedMaps_data() {
		QTest::addColumn<QByteArray>("salt");
		QTest::addColumn<QByteArray>("blocks");
		QTest::addColumn<bool>("keepsKey");
		QTest::newRow("salt of 31 bytes") << QByteArray(31, 's') << QByteArray() << false;
		QTest::newRow("salt of 33 bytes") << QByteArray(33, 's') << QByteArray() << false;
		QTest::newRow("unknown block 4") << QByteArray(32, 's')
			<< blocks([](QDataStream &s) { s << quint32(8) << quint64(77) << quint32(4) << quint64(1); }) << true;
		QTest::newRow("cut block") << QByteArray(32, 's')
			<< blocks([](QDataStream &s) { s << quint32(1) << quint32(5) << quint64(1); }) << true;
	}

	// A map that cannot be read is rewritten at once: with the same local key when it could be
	// decrypted (so the user's other files stay readable), but without its blocks.
	void damagedMaps() {
		QFETCH(QByteArray, salt);
		QFETCH(QByteArray, blocks);
		QFETCH(bool, keepsKey);
		readSettings();
		internal::userBasePath() = QString(); // computed by the map reader
		QCOMPARE(loadMap(QByteArray()), MapReadFailed);
		LocalAuthKey localKey;
		deriveLocalKey("some key", QByteArray(32, 'k'), localKey);
		writeMapFile(salt, localKey, blocks);
		restart();
		QCOMPARE(loadMap(QByteArray()), MapReadFailed);
		QCOMPARE(rawKey(internal::map().storageKey) == rawKey(localKey), keepsKey);
		QCOMPARE(internal::map().backgroundKey, LocalFileKey(0));
		restart();
		QCOMPARE(loadMap(QByteArray()), MapReadOk);
		QCOMPARE(rawKey(internal::map().storageKey) == rawKey(localKey), keepsKey);
	}

	void oldMapIsRewritten() {
		readSettings();
		loadMap(QByteArray());
		StorageTest::setFramedVersion(mapPath(), 20217);
		restart();
		QCOMPARE(loadMap(QByteArray()), MapReadOk);
		QTRY_COMPARE_WITH_TIMEOUT(qFromLittleEndian<qint32>(StorageTest::readAll(mapPath()).constData() + 4), 20218, 5000);

		const QString path = mapPath();
		const QByteArray before = StorageTest::readAll(path);
		restart();
		QCOMPARE(loadMap(QByteArray()), MapReadOk);
		QTest::qWait(1200);
		QCOMPARE(StorageTest::readAll(path), before);
	}

	void mapValues() {
		readSettings();
		loadMap(QByteArray());
		const QByteArray first = StorageTest::readAll(mapPath());
		setServerConfig(QString());
		QCOMPARE(StorageTest::readAll(mapPath()), first);
		setServerConfig("{\"server\":1}");
		const QByteArray second = StorageTest::readAll(mapPath());
		QVERIFY(second != first);
		setEnterpriseName("tenant", false);
		QCOMPARE(StorageTest::readAll(mapPath()), second);
		QCOMPARE(enterpriseName(), QString("tenant"));
		setEnterpriseName("tenant2", true);
		QVERIFY(StorageTest::readAll(mapPath()) != second);

		internal::map().backgroundKey = 5;
		internal::map().drafts.insert("peer", 6);
		internal::map().userSettingsKey = 7;
		internal::map().loginUser = "old";
		internal::map().loginPassword = "never stored";
		internal::map().cloudImages.insert(CloudFileKey("a", "b"), StoredFileEntry{ 8, 100 });
		internal::map().mapChanged = true;
		_writeMap(MapWriteNow);
		QVERIFY(!StorageTest::readAll(mapPath()).contains("never stored"));
		restart();
		QCOMPARE(loadMap(QByteArray()), MapReadOk);
		QCOMPARE(savedLoginUser(), QString("old"));
		QCOMPARE(savedLoginPassword(), QString());
		resetUserData();
		restart();
		QCOMPARE(loadMap(QByteArray()), MapReadOk);
		const auto &m = internal::map();
		QCOMPARE(m.backgroundKey, LocalFileKey(5));
		QCOMPARE(m.cloudImages.size(), 1);
		QCOMPARE(m.cloudImagesSize, qint64(100));
		QCOMPARE(serverConfig(), QString("{\"server\":1}"));
		QCOMPARE(enterpriseName(), QString("tenant2"));
		QVERIFY(m.drafts.isEmpty());
		QVERIFY(m.userSettingsKey != 7); // a new user settings file was made after the reset
		QVERIFY(savedLoginUser().isEmpty());
	}

	// Files of a newer version are left untouched for the whole run, whatever else is written.
	void newerFilesAreLeftAlone() {
		readSettings();
		loadMap(QByteArray());
		writeUserSettings();
		Local::finish();
		const QString settingsFile = settingsPath();
		StorageTest::setFramedVersion(settingsFile, 30000);
		StorageTest::setFramedVersion(mapPath(), 30000);
		const QByteArray settings = StorageTest::readAll(settingsFile);
		const QString map = mapPath();
		const QByteArray mapBytes = StorageTest::readAll(map);

		restart();
		QCOMPARE(loadMap(QByteArray()), MapReadFailed);
		QVERIFY(newerVersionFound());
		writeSettings();
		writeUserSettings();
		setServerConfig("changed");
		Local::finish();
		QCOMPARE(StorageTest::readAll(settingsFile), settings);
		QCOMPARE(StorageTest::readAll(map), mapBytes);
	}

	void settingsWritesLeaveTheCaller_data() {
		QTest::addColumn<bool>("user");
		QTest::newRow("device settings") << false;
		QTest::newRow("user settings") << true;
	}

	// The settings' syncs wait for the disk (up to 600 ms at a start beside busy programs): the
	// window's thread that writes them makes none and waits for none, also with the write before
	// still syncing. The writes reach the disk in order, a read sees the last one, and the
	// program's end waits for what is still being written.
	void settingsWritesLeaveTheCaller() {
		QFETCH(bool, user);
		const auto write = [&](int value) {
			if (user) {
				cSetAutoLock(value);
				writeUserSettings();
			} else {
				cSetLastUpdateCheck(value);
				writeSettings();
			}
		};
		const auto read = [&] {
			cSetAutoLock(0);
			cSetLastUpdateCheck(0);
			if (user) {
				loadMap(QByteArray());
				return cAutoLock();
			}
			readSettings();
			return cLastUpdateCheck();
		};
		auto &gate = syncGate();
		const auto heldSyncs = [&] {
			std::unique_lock<std::mutex> lock(gate.lock);
			gate.changed.wait_for(lock, std::chrono::seconds(5), [&] { return gate.entered > 0; });
			return gate.entered;
		};
		// Lets the held syncs go a moment later; a failed check still lets them go.
		struct ReleaseLater {
			explicit ReleaseLater(int ms) : thread([ms] {
				std::this_thread::sleep_for(std::chrono::milliseconds(ms));
				holdSyncs(false);
			}) {
			}
			~ReleaseLater() { thread.join(); }
			std::thread thread;
		};
		struct Unhold {
			~Unhold() { holdSyncs(false); }
		} unhold;
		readSettings();
		QCOMPARE(loadMap(QByteArray()), MapReadFailed);
		write(1);
		writeOut();
		gate.callerSyncs = gate.entered = gate.left = 0;

		holdSyncs(true);
		write(2);
		QCOMPARE(gate.callerSyncs, 0);
		QVERIFY(heldSyncs() > 0);
		{
			// Were they to wait for it, the writes would come back only once this let it go.
			const ReleaseLater release(1000);
			write(3);
			write(5);
			write(3);
			std::lock_guard<std::mutex> lock(gate.lock);
			QCOMPARE(gate.callerSyncs, 0);
			QCOMPARE(gate.left, 0);
		}
		QCOMPARE(read(), 3);

		writeOut(); // what the read wrote, unheld
		gate.callerSyncs = gate.entered = gate.left = 0;
		holdSyncs(true);
		write(4);
		QVERIFY(heldSyncs() > 0);
		{
			const ReleaseLater release(100);
			Local::writeOut();
			std::lock_guard<std::mutex> lock(gate.lock);
			QCOMPARE(gate.callerSyncs, 0);
			QCOMPARE(gate.left, gate.entered);
		}
		restart();
		QCOMPARE(read(), 4);
	}

	// The settings' writes share one thread kept from the first: a thread started for each write
	// waited 40-70 ms at a sign-in for the loader's lock, held by the sound libraries' load.
	void settingsWritesStartNoThread() {
		readSettings();
		QCOMPARE(loadMap(QByteArray()), MapReadFailed);
		writeSettings();
		writeUserSettings();
		writeOut();
		const auto before = LoaderLock::threadStarts.load();
		for (int value = 1; value <= 5; ++value) {
			cSetLastUpdateCheck(value);
			writeSettings();
			cSetAutoLock(value);
			writeUserSettings();
		}
		writeOut();
		QCOMPARE(LoaderLock::threadStarts.load() - before, 0);
		cSetLastUpdateCheck(0);
		cSetAutoLock(0);
		restart();
		QCOMPARE(loadMap(QByteArray()), MapReadOk);
		QCOMPARE(cLastUpdateCheck(), 5);
		QCOMPARE(cAutoLock(), 5);
	}

	// What a start finds on disk it reads and leaves as it is: a start with nothing changed writes
	// no file (the second start wrote the user settings' defaults, with their syncs, on the
	// window's thread), and the first change still makes the file and names it in the map.
	void restartWritesNothing() {
		const auto files = [&] {
			QStringList found;
			QDirIterator i(zdata(), QDir::Files, QDirIterator::Subdirectories);
			while (i.hasNext()) {
				const QFileInfo file(i.next());
				found.push_back(file.filePath() + ' '
					+ QString::number(file.lastModified().toMSecsSinceEpoch()) + ' '
					+ QString::fromLatin1(StorageTest::readAll(file.filePath()).toHex()));
			}
			found.sort();
			return found;
		};
		readSettings();
		QCOMPARE(loadMap(QByteArray()), MapReadFailed);
		for (int start = 2; start <= 3; ++start) {
			restart();
			const auto before = files();
			QTest::qWait(20); // a write now would show in the times too
			QCOMPARE(loadMap(QByteArray()), MapReadOk);
			Local::finish();
			QCOMPARE(files(), before);
			QCOMPARE(internal::map().userSettingsKey, LocalFileKey(0));
		}
		restart();
		QCOMPARE(loadMap(QByteArray()), MapReadOk);
		cSetSongVolume(0.3);
		writeUserSettings();
		restart();
		QCOMPARE(loadMap(QByteArray()), MapReadOk);
		QCOMPARE(cSongVolume(), 0.3);
		const auto written = files();
		restart();
		QCOMPARE(loadMap(QByteArray()), MapReadOk);
		Local::finish();
		QCOMPARE(files(), written);
	}

	// A start that finds the map but no settings file, or one it cannot read, or one of an old
	// version, writes the settings once, as they were read or made (the start with none wrote them
	// twice, both the same, with their syncs). Told by the syncs of the settings' files, one a write.
	void settingsWrittenOnceAtStart_data() {
		QTest::addColumn<QString>("found");
		QTest::newRow("missing") << "missing";
		QTest::newRow("damaged") << "damaged";
		QTest::newRow("old") << "old";
	}

	void settingsWrittenOnceAtStart() {
		QFETCH(QString, found);
		const auto syncs = [] {
			std::lock_guard<std::mutex> lock(syncGate().lock);
			return syncGate().settingsFileSyncs;
		};
		const auto settingsFiles = [&] {
			QStringList result;
			for (const auto name : { "settings0", "settings1" }) {
				if (QFileInfo::exists(zdata() + name)) {
					result.push_back(zdata() + name);
				}
			}
			return result;
		};
		cSetLastUpdateCheck(1234);
		readSettings();
		QCOMPARE(loadMap(QByteArray()), MapReadFailed);
		Local::finish();
		restart();
		QCOMPARE(loadMap(QByteArray()), MapReadOk);
		auto before = syncs();
		writeSettings();
		waitForSettingsWrite();
		QCOMPARE(syncs() - before, 1);
		Local::finish();
		internal::resetState();
		resetGlobals();

		for (const auto &path : settingsFiles()) {
			if (found == QLatin1String("missing")) {
				QVERIFY(QFile::remove(path));
			} else if (found == QLatin1String("damaged")) {
				QFile file(path);
				QVERIFY(file.open(QIODevice::ReadWrite));
				QVERIFY(file.seek(file.size() - 8));
				QCOMPARE(file.write("damaged!"), qint64(8));
			} else {
				StorageTest::setFramedVersion(path, 20217);
			}
		}
		cSetLastUpdateCheck(found == QLatin1String("old") ? 0 : 1234);
		before = syncs();
		readSettings();
		QCOMPARE(loadMap(QByteArray()), MapReadOk);
		waitForSettingsWrite();
		Local::finish();
		QCOMPARE(syncs() - before, 1);
		QCOMPARE(cLastUpdateCheck(), 1234);

		// Written at this version: the next start reads it and writes nothing.
		const auto written = settingsFiles();
		QVERIFY(!written.isEmpty());
		QCOMPARE(qFromLittleEndian<qint32>(StorageTest::readAll(settingsPath()).constData() + 4), 20218);
		internal::resetState();
		resetGlobals();
		before = syncs();
		readSettings();
		QCOMPARE(loadMap(QByteArray()), MapReadOk);
		Local::finish();
		QCOMPARE(syncs() - before, 0);
		QCOMPARE(cLastUpdateCheck(), 1234);
	}

	void userSettingsSurvive() {
		readSettings();
		QCOMPARE(loadMap(QByteArray()), MapReadFailed);
		restart();
		QCOMPARE(loadMap(QByteArray()), MapReadOk);
		QCOMPARE(internal::map().userSettingsKey, LocalFileKey(0));
		cSetSongVolume(0.3);
		cSetSecurityMode(false);
		cSetAskDownloadPath(true);
		cSetDownloadPath("/tmp/downloads");
		cSetRecentEmojisPreload(RecentEmojiPreload{ qMakePair(uint64(0x2764), ushort(4)) });
		writeUserSettings();
		// The map named no user settings file: one was made and the map scheduled within 1 ms.
		QVERIFY(internal::map().userSettingsKey != 0);
		QVERIFY(internal::map().mapChanged);
		QTRY_VERIFY(!internal::map().mapChanged);
		restart();
		QCOMPARE(loadMap(QByteArray()), MapReadOk);
		QCOMPARE(cSongVolume(), 0.3);
		QCOMPARE(cSecurityMode(), false);
		QCOMPARE(cAskDownloadPath(), true);
		QCOMPARE(cDownloadPath(), QString());
		QCOMPARE(cRecentEmojisPreload().size(), 1);
		QCOMPARE(cRecentEmojisPreload().front().second, ushort(4));

		// With no pending stored list the list in use is written.
		cSetRecentEmojisPreload(RecentEmojiPreload());
		struct InUse final : Host {
			RecentEmojiPreload recentEmojiCodes() override {
				return RecentEmojiPreload{ qMakePair(uint64(0x1F602), ushort(2)) };
			}
		} inUse;
		setHost(&inUse);
		writeUserSettings();
		setHost(nullptr);
		restart();
		QCOMPARE(loadMap(QByteArray()), MapReadOk);
		QCOMPARE(cRecentEmojisPreload().size(), 1);
		QCOMPARE(cRecentEmojisPreload().front().first, uint64(0x1F602));
	}
};

int main(int argc, char *argv[]) {
	const auto folder = qEnvironmentVariable(kStartsChildFolder);
	if (!folder.isEmpty()) {
		return startsWithoutOpenSsl(argc, argv, folder);
	}
	QCoreApplication app(argc, argv);
	LocalStorageTest test;
	return QTest::qExec(&test, argc, argv);
}
#include "tst_localstorage.moc"
