#pragma once

#include "core/types.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <type_traits>

class QJsonObject;
class QPixmap;
class DocumentData;
struct EmojiData;

// Process-wide settings: a global gName with the getter cName(), the setter cSetName(value) and, for
// values edited in place, cRefName(). No lock guards them; they are used from the GUI thread, and
// gWorkingDir does not change after startDebugLog().
#define PEXI_DECLARE_SETTING(Type, Name) \
	extern Type g##Name; \
	inline std::add_const_t<Type> &c##Name() { return g##Name; } \
	inline void cSet##Name(std::add_const_t<Type> &value) { g##Name = value; }

#define PEXI_DECLARE_REF_SETTING(Type, Name) \
	PEXI_DECLARE_SETTING(Type, Name) \
	inline Type &cRef##Name() { return g##Name; }

// Main window: CRC-32 of the screen's name, maximised flag and the rectangle relative to that screen.
struct WindowPos {
	int32 moncrc = 0;
	int32 maximized = 0;
	int32 x = 0;
	int32 y = 0;
	int32 w = 0;
	int32 h = 0;
};

// Vote and review windows.
struct WindowPoint {
	bool saved = false;
	int32 x = 0;
	int32 y = 0;
};

// Other separate windows (top articles, web view, workspace).
struct WindowGeometry {
	bool saved = false;
	bool maximized = false;
	int32 x = 0;
	int32 y = 0;
	int32 w = 0;
	int32 h = 0;
};
using ChildWindowPos = WindowGeometry;

// Interface scale levels kept in gRealScale, gScreenScale and gConfigScale.
enum DBIScale {
	dbisAuto = 0,
	dbisOne = 1,
	dbisOneAndQuarter = 2,
	dbisOneAndHalf = 3,
	dbisTwo = 4,
	dbisScaleCount = 5,
};

// A pixel value at the interface scale in force (gRealScale, or gScreenScale while that is 0): 125 %
// and 150 % round half away from zero after taking 0.01 off (so exact halves round down), 200 %
// doubles.
int32 convertScale(int32 value);

using EmojiPtr = const EmojiData *;
using RecentEmojiPack = QVector<QPair<EmojiPtr, ushort>>;
using RecentEmojiPreload = QVector<QPair<uint64, ushort>>;
using EmojiColorVariants = QMap<uint32, uint64>;

struct StickerSet {
	uint64 id = 0;
	QString title;
	QVector<DocumentData *> stickers;
};
using StickerSets = QMap<uint64, StickerSet>;
using StickerSetsOrder = QList<uint64>;
using RecentStickerPack = QVector<QPair<DocumentData *, ushort>>;
using RecentStickerPreload = QVector<QPair<QString, ushort>>;
using RecentHashtagPack = QList<QPair<QString, ushort>>;

// Start-up, command line and hand-over.
PEXI_DECLARE_SETTING(QString, ExeDir)
PEXI_DECLARE_SETTING(QString, ExeName)
PEXI_DECLARE_SETTING(QString, WorkingDir)
PEXI_DECLARE_SETTING(bool, TestMode)
PEXI_DECLARE_SETTING(bool, Debug)
PEXI_DECLARE_SETTING(bool, FromAutoStart)
PEXI_DECLARE_SETTING(bool, NoStartUpdate)
PEXI_DECLARE_REF_SETTING(QStringList, SendPaths)
PEXI_DECLARE_SETTING(QString, StartUrl)
PEXI_DECLARE_SETTING(bool, StartFromUrl)
PEXI_DECLARE_SETTING(QString, ToPhoneNumber)
PEXI_DECLARE_SETTING(QString, ToGroupName)
PEXI_DECLARE_SETTING(bool, ShareFromOutside)
PEXI_DECLARE_SETTING(QString, ToShareContent)
PEXI_DECLARE_SETTING(QString, AccessToken)
PEXI_DECLARE_SETTING(QString, KetrovaDeviceToken)
// Port of the token service on the IPv4 loopback address that a start without a token asks;
// 11111, or the value of the environment variable PEXI_TOKEN_SERVICE_PORT (1 to 65535) read at start.
PEXI_DECLARE_SETTING(int32, TokenServicePort)

// Restart, update and desktop integration.
PEXI_DECLARE_SETTING(bool, DevVersion)
PEXI_DECLARE_SETTING(bool, RestartingUpdate)
PEXI_DECLARE_SETTING(bool, Restarting)
PEXI_DECLARE_SETTING(bool, RestartingToSettings)
PEXI_DECLARE_SETTING(bool, ClearData)
PEXI_DECLARE_SETTING(bool, AutoUpdate)
PEXI_DECLARE_SETTING(int32, LastUpdateCheck)
PEXI_DECLARE_SETTING(QString, UpdateDeviceType)
PEXI_DECLARE_SETTING(QString, UpdatePlatform)
PEXI_DECLARE_SETTING(QString, AppDevMode)
PEXI_DECLARE_SETTING(QString, CurrentDevMode)
PEXI_DECLARE_SETTING(bool, SupportTray)
PEXI_DECLARE_SETTING(bool, SeenTrayTooltip)
PEXI_DECLARE_SETTING(bool, AutoStart)
PEXI_DECLARE_SETTING(bool, SendToMenu)
PEXI_DECLARE_SETTING(int32, Platform)

// Credentials of the cloud storage for this deployment; never built into the program.
PEXI_DECLARE_SETTING(QString, StorageAccessKey)
PEXI_DECLARE_SETTING(QString, StorageSecretKey)

// Notifications, sound and presence timing.
PEXI_DECLARE_SETTING(bool, SoundNotify)
PEXI_DECLARE_SETTING(bool, DesktopNotify)
PEXI_DECLARE_SETTING(bool, WindowsNotifications)
PEXI_DECLARE_SETTING(bool, NewMsgRing)
PEXI_DECLARE_SETTING(bool, CustomNotifies)
PEXI_DECLARE_SETTING(int32, NotifyView)
PEXI_DECLARE_SETTING(double, SongVolume)
PEXI_DECLARE_SETTING(bool, HasAudioPlayer)
PEXI_DECLARE_SETTING(bool, HasAudioCapture)
PEXI_DECLARE_SETTING(int32, OnlineUpdatePeriod)
PEXI_DECLARE_SETTING(int32, OfflineBlurTimeout)
PEXI_DECLARE_SETTING(int32, OfflineIdleTimeout)
PEXI_DECLARE_SETTING(int32, OnlineFocusTimeout)
PEXI_DECLARE_SETTING(int32, AutoLock)

// Display, language and appearance.
PEXI_DECLARE_SETTING(int32, ScreenScale)
PEXI_DECLARE_SETTING(int32, RealScale)
PEXI_DECLARE_SETTING(int32, ConfigScale)
PEXI_DECLARE_SETTING(bool, Retina)
PEXI_DECLARE_SETTING(double, RetinaFactor)
PEXI_DECLARE_SETTING(int32, IntRetinaFactor)
PEXI_DECLARE_SETTING(bool, Rtl)
PEXI_DECLARE_SETTING(Qt::LayoutDirection, LangDir)
PEXI_DECLARE_SETTING(int32, Lang)
PEXI_DECLARE_SETTING(QString, LangFile)
PEXI_DECLARE_SETTING(QString, LangErrors)
PEXI_DECLARE_SETTING(QString, TimeFormat)
PEXI_DECLARE_SETTING(QString, MsgTimeFormat)
PEXI_DECLARE_SETTING(bool, WideMode)
PEXI_DECLARE_SETTING(bool, SecurityMode)
PEXI_DECLARE_SETTING(bool, BurnMode)
PEXI_DECLARE_SETTING(bool, ReplaceEmojis)
PEXI_DECLARE_SETTING(bool, CompressPastedImage)
PEXI_DECLARE_SETTING(QPixmap *, ChatBackground)
PEXI_DECLARE_SETTING(int32, ChatBackgroundId)
PEXI_DECLARE_SETTING(QPixmap *, ChatDogImage)
PEXI_DECLARE_SETTING(bool, TileBackground)

// Window positions.
PEXI_DECLARE_SETTING(WindowPos, WindowPos)
PEXI_DECLARE_SETTING(WindowPoint, VoteWindowPos)
PEXI_DECLARE_SETTING(WindowPoint, ReviewWindowPos)
PEXI_DECLARE_SETTING(WindowGeometry, TopArticleWindowPos)
PEXI_DECLARE_SETTING(WindowGeometry, WebbroswerWindowPos)
PEXI_DECLARE_SETTING(WindowGeometry, WorkspaceWindowPos)

// Files, dialogs and downloads.
PEXI_DECLARE_SETTING(QString, DialogLastPath)
PEXI_DECLARE_SETTING(QString, DownloadPath)
PEXI_DECLARE_SETTING(bool, AskDownloadPath)
PEXI_DECLARE_SETTING(int32, DefaultAttach)
PEXI_DECLARE_SETTING(int32, ScreenShotType)
PEXI_DECLARE_SETTING(QString, FileFilterAll)
PEXI_DECLARE_SETTING(bool, NoFile)

// Emoji, stickers and hashtags.
PEXI_DECLARE_REF_SETTING(RecentEmojiPack, RecentEmojis)
PEXI_DECLARE_REF_SETTING(RecentEmojiPreload, RecentEmojisPreload)
PEXI_DECLARE_REF_SETTING(EmojiColorVariants, EmojiVariants)
PEXI_DECLARE_SETTING(QByteArray, StickersHash)
PEXI_DECLARE_REF_SETTING(RecentStickerPreload, RecentStickersPreload)
PEXI_DECLARE_REF_SETTING(RecentStickerPack, RecentStickers)
PEXI_DECLARE_REF_SETTING(StickerSets, StickerSets)
PEXI_DECLARE_REF_SETTING(StickerSetsOrder, StickerSetsOrder)
PEXI_DECLARE_SETTING(uint64, LastStickersUpdate)
PEXI_DECLARE_REF_SETTING(RecentHashtagPack, RecentWriteHashtags)
PEXI_DECLARE_REF_SETTING(RecentHashtagPack, RecentSearchHashtags)

// Passcode and login state.
PEXI_DECLARE_SETTING(bool, HasPasscode)
PEXI_DECLARE_SETTING(int32, PasscodeBadTries)
PEXI_DECLARE_SETTING(uint64, PasscodeLastTry)
PEXI_DECLARE_SETTING(int32, PexiPasscodeBadTries)
PEXI_DECLARE_SETTING(uint64, PexiPasscodeLastTry)
PEXI_DECLARE_SETTING(bool, PasswordRecovered)
PEXI_DECLARE_SETTING(QByteArray, LocalSalt)
PEXI_DECLARE_SETTING(bool, ContactsReceived)
PEXI_DECLARE_SETTING(bool, DialogsReceived)
PEXI_DECLARE_SETTING(bool, GroupsReceived)

// Fills the command-line settings: the program's folder and name, the access token (from the desktop's
// login-token service on the session bus, or a lone argument), the options, the launch URL and share
// data. Never fails. The token itself is never logged, only its length. The same as the three steps
// below in a row; main runs the service request beside the rest of the start.
void settingsParseArgs(int argc, char *argv[]);
// The token the desktop's login-token service on the session bus gives, empty without one; waits at
// most kTokenServiceTimeoutMs. Callable from any thread once the main thread has touched Qt.
QString settingsRequestServiceToken();
// The program's folder and name and the options, the access token aside.
void settingsParseOptions(int argc, char *argv[]);
// After settingsParseOptions: the access token is serviceToken when it is not empty, else a lone
// argument, which is then blanked in argv.
void settingsTakeToken(int argc, char *argv[], const QString &serviceToken);
// The content shared from another program as gToShareContent keeps it: compact JSON of the eight
// share keys, six of them the texts of source (empty when missing or not a text), the application
// name and icon empty.
QString shareContentJson(const QJsonObject &source);

// Index of the argument that settingsParseArgs took as the access token (and blanked), or -1.
int settingsTokenArgumentIndex();
// Whether argv[index] is the lone argument settingsTakeToken takes as the token when the service
// gives none: known before the service answers.
bool settingsIsTokenArgument(int argc, char *argv[], int index);

// Milliseconds settingsParseArgs waits for the login-token service before going on without a token.
constexpr int kTokenServiceTimeoutMs = 3000;
