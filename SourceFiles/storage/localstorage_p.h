#pragma once

// Module state of local storage shared by its files.

#include "framedfile.h"
#include "localstorage.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

class QTimer;

namespace Local {

struct StoredFileEntry {
	LocalFileKey key = 0;
	int32 size = 0;
};
using StorageKey = QPair<uint64, uint64>;

enum WriteMapWhen {
	MapWriteNow = 0,
	MapWriteFast = 1,
	MapWriteDelayed = 2,
};
void _writeMap(WriteMapWhen when = MapWriteNow);
// Applies one settings block read from a settings or user settings file.
bool _readSetting(quint32 blockId, QDataStream &stream, int version);
void _readUserSettings();

namespace internal {

// The data folder ("zdata/" below the working folder) and the signed-in user's folder inside it.
QString &basePath();
QString &userBasePath();
// True from Local::start() to Local::finish(): the map-write manager exists.
bool &started();

inline bool storageReady(FramedFileOptions options) {
	return started() && !basePath().isEmpty() && (!(options & UserFolder) || !userBasePath().isEmpty());
}

inline QString folderFor(FramedFileOptions options) {
	return (options & UserFolder) ? userBasePath() : basePath();
}

struct MapState {
	QByteArray passcodeSalt;
	QByteArray encryptedStorageKey;
	LocalAuthKey passcodeKey;
	LocalAuthKey storageKey;

	QMap<QString, LocalFileKey> drafts;
	QMap<QString, LocalFileKey> draftCursors;
	QSet<QString> draftsNotRead;
	QMap<StorageKey, StoredFileEntry> storedImages;
	qint64 storedImagesSize = 0;
	QMap<CloudFileKey, StoredFileEntry> cloudImages;
	qint64 cloudImagesSize = 0;

	LocalFileKey keptKey7 = 0;
	LocalFileKey backgroundKey = 0;
	LocalFileKey userSettingsKey = 0;
	LocalFileKey recentHashtagsKey = 0;
	LocalFileKey keptKey11 = 0;

	QString loginUser;
	QString loginPassword;
	QString loginType;
	QString serverConfig;
	QString enterpriseName;

	bool mapChanged = false;
	int32 mapFileVersion = 0;
	// The map file on disk was written by a newer version: it is never written this run.
	bool mapNewer = false;
	bool settingsNewer = false;

	QByteArray settingsSalt;
	LocalAuthKey settingsKey;
	int32 settingsVersion = 0;
	// The settings file was written at this version after the start read it (or found none):
	// an old file read then needs no rewrite.
	bool settingsRewritten = false;

	bool backgroundRead = false;
	bool hashtagsRead = false;
};
MapState &map();

// For tests: forgets everything read or written, as at the start of a process.
void resetState();

} // namespace internal

namespace _local_inner {

class Manager : public QObject {
	Q_OBJECT

public:
	Manager();

	void scheduleMapWrite(bool fast);
	void stopMapTimer();
	void finish();

public slots:
	void mapWriteTimeout();

private:
	QTimer *_mapWriteTimer = nullptr;
};

} // namespace _local_inner
} // namespace Local
