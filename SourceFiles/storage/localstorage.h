#pragma once

#include "core/settings.h"
#include "core/types.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPair>
#include <QString>


class TaskQueue;

// A cloud file: the pair of texts the cloud storage names it by.
using CloudFileKey = QPair<QString, QString>;

// The signed-in user's local files: the map that indexes them under the local key, the settings
// files, drafts, the chat background, recent hashtags and cached cloud images.
namespace Local {

// What local storage asks of the layers above it (core/hosts.h); the application installs it.
class Host {
public:
	virtual ~Host() = default;
	// The recent emoji and sticker lists in use, as stored codes; asked when no stored list is
	// pending. By default none.
	virtual RecentEmojiPreload recentEmojiCodes();
	virtual RecentStickerPreload recentStickerCodes();
};
Host &host();
// Not owned; null puts the default back.
void setHost(Host *host);

// What local storage tells the layers above it, on the thread that read or packed it.
class Events : public QObject {
	Q_OBJECT

public:
	using QObject::QObject;

signals:
	// The desktop-notification switch was read from the settings (the tray menu follows it).
	void desktopNotifyRead();
	// The stored chat background was read: its id and, for a picture of the user's own, the
	// picture; the background setup takes it without writing it back.
	void backgroundRead(qint32 id, QImage image);
	// A log archive (below "DebugLogs/") asked for by the service is packed and waits for upload.
	void logsPacked(QString collectId, QString zipName);
};
Events *events();

void start();
// What finish() writes (the map, a settings write under way) written now; the storage stays open.
void writeOut();
void finish();
TaskQueue *localTaskQueue();

// The device-wide settings file.
enum class SettingsWrite {
	Now,
	// The key is derived, the content encrypted and the file written and synced on a thread of its
	// own (the syncs wait for the disk); later writes follow it there in order, and a later read of
	// the settings, finish() and waitForSettingsWrite() wait for them.
	InBackground,
};
// Where there is no readable file yet, the defaults are written as firstWrite says.
void readSettings(SettingsWrite firstWrite = SettingsWrite::Now);
// In the background (SettingsWrite::InBackground): the callers are the window's.
void writeSettings();
void waitForSettingsWrite();
int32 settingsFileVersion();

// The wrong security-key passcodes since the last right one, and when (ms since the epoch) the last
// one was typed: a wait they impose must outlive a restart. A file of its own beside the settings.
// False when storage is not started or nothing (readable) is stored.
bool writePasscodeTries(int32 badTries, qint64 lastTryMs);
bool readPasscodeTries(int32 &badTries, qint64 &lastTryMs);

enum ReadMapState {
	MapReadFailed = 0,
	MapReadOk = 1,
	MapPasscodeNeeded = 2,
};
enum class MapWrite {
	Now,
	// The file is written and synced on a thread of its own (the syncs wait for the disk); a later
	// read or write of the map, finish() and waitForMapWrite() wait for it.
	InBackground,
};
// Where no map opens, a new one is written as firstWrite says.
ReadMapState loadMap(const QByteArray &passcode, MapWrite firstWrite = MapWrite::Now);
void waitForMapWrite();
// Whether a write left to the background has not been waited for yet.
bool mapWritePending();
// True when the passcode opens the local key of the map read last; nothing is read or changed
// (the lock screen of a signed-in window checks a typed passcode with it).
bool checkPasscode(const QByteArray &passcode);
// True when the map or the settings file was written by a newer version of the program: such a
// file is left untouched for the whole run (the user's files and preferences are then not saved).
bool newerVersionFound();

QString userBasePath();
void resetUserData();

QString serverConfig();
void setServerConfig(const QString &config);
QString enterpriseName();
void setEnterpriseName(const QString &name, bool markChanged);
QString savedLoginUser();
QString savedLoginPassword();
QString savedLoginType();

// The signed-in user's settings: the content is encrypted here, the file written and synced on a
// thread of its own, the writes in the order made; a later read of them, a sign-out
// (resetUserData), writeOut() and finish() wait for them.
void writeUserSettings();
void waitForUserSettingsWrite();

// The unsent text of a chat.
struct DraftRecord {
	QString extraText; // kept empty by the composer
	QString text;
	bool flag = false;
	bool isEmpty() const { return extraText.isEmpty() && text.isEmpty(); }
};
void writeDraft(const QString &peer, const DraftRecord &draft);
// A chat's draft is read from disk at most once per map load; later calls give the empty draft.
DraftRecord readDraft(const QString &peer);

// The composer's cursor and scroll position in a chat; all zero means none.
struct DraftCursor {
	qint32 position = 0;
	qint32 anchor = 0;
	qint32 scroll = 0;
	bool isZero() const { return !position && !anchor && !scroll; }
};
void writeDraftCursor(const QString &peer, const DraftCursor &cursor);
DraftCursor readDraftCursor(const QString &peer);
bool hasDraftCursor(const QString &peer);

// The chosen chat background: its id and, for a picture of the user's own, the picture.
void writeBackground(int32 id, const QImage &image);
// Hands the stored background to the background setup; false when there is none to apply.
bool readBackground();

// The recent hashtag lists (cRefRecentWriteHashtags, cRefRecentSearchHashtags).
void writeRecentHashtags();
void readRecentHashtags();
// Counts one use of tag (without its "#") into a recent-hashtag list, most used first: a tag used
// as often as the one before it goes ahead, a new tag ahead of those used once; at most 64 tags,
// and all counts above 1 halve once one passes 16384.
void countRecentHashtag(RecentHashtagPack &list, const QString &tag);

} // namespace Local
