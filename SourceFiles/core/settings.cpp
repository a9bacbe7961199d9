/*
 * Holds the program's settings as plain globals with their start values, and fills some of them
 * from the command line and from a token service on the session bus. settingsParseArgs runs the
 * steps in order: ask the service, parse the options, then settle the token, where the service's
 * answer wins over one given as an argument. Launch addresses and shared content arrive as encoded
 * JSON, which is decoded here and turned into start flags and values. The globals carry no lock.
 */
#include "core/settings.h"

#include "core/logs.h"
#include "core/platform_folders.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDebug>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

#include <cstring>

QString gExeDir;
QString gExeName;
QString gWorkingDir;
bool gTestMode = false;
bool gDebug = false;
bool gFromAutoStart = false;
bool gNoStartUpdate = false;
QStringList gSendPaths;
QString gStartUrl;
bool gStartFromUrl = false;
QString gToPhoneNumber;
QString gToGroupName;
bool gShareFromOutside = false;
QString gToShareContent;
QString gAccessToken;
QString gKetrovaDeviceToken;
int32 gTokenServicePort = 11111;

bool gDevVersion = true;
bool gRestartingUpdate = false;
bool gRestarting = false;
bool gRestartingToSettings = false;
bool gClearData = false;
bool gAutoUpdate = true;
int32 gLastUpdateCheck = 0;
QString gUpdateDeviceType = QStringLiteral("Desktop");
QString gUpdatePlatform = QStringLiteral("linux");
QString gAppDevMode = QStringLiteral("Release");
QString gCurrentDevMode;
bool gSupportTray = true;
bool gSeenTrayTooltip = false;
bool gAutoStart = false;
bool gSendToMenu = false;
int32 gPlatform = 3;

QString gStorageAccessKey;
QString gStorageSecretKey;

bool gSoundNotify = true;
bool gDesktopNotify = true;
bool gWindowsNotifications = true;
bool gNewMsgRing = true;
bool gCustomNotifies = true;
int32 gNotifyView = 0;
double gSongVolume = 0.9;
bool gHasAudioPlayer = true;
bool gHasAudioCapture = true;
int32 gOnlineUpdatePeriod = 120000;
int32 gOfflineBlurTimeout = 5000;
int32 gOfflineIdleTimeout = 30000;
int32 gOnlineFocusTimeout = 1000;
int32 gAutoLock = 3600;

int32 gScreenScale = 1;
// Zero means not set: convertScale then goes by gScreenScale.
int32 gRealScale = 0;
int32 gConfigScale = 0;
bool gRetina = false;
double gRetinaFactor = 1.0;
int32 gIntRetinaFactor = 1;
bool gRtl = false;
// Computed once, from the start value of gRtl; setting gRtl later does not change it.
Qt::LayoutDirection gLangDir = gRtl ? Qt::RightToLeft : Qt::LeftToRight;
int32 gLang = -2;
QString gLangFile;
QString gLangErrors;
QString gTimeFormat = QStringLiteral("hh:mm");
QString gMsgTimeFormat = QStringLiteral("hh:mm");
bool gWideMode = true;
bool gSecurityMode = true;
bool gBurnMode = false;
bool gReplaceEmojis = true;
bool gCompressPastedImage = true;
QPixmap *gChatBackground = nullptr;
int32 gChatBackgroundId = 0;
QPixmap *gChatDogImage = nullptr;
bool gTileBackground = false;

WindowPos gWindowPos;
WindowPoint gVoteWindowPos;
WindowPoint gReviewWindowPos;
WindowGeometry gTopArticleWindowPos;
WindowGeometry gWebbroswerWindowPos;
WindowGeometry gWorkspaceWindowPos;

QString gDialogLastPath;
QString gDownloadPath;
bool gAskDownloadPath = false;
int32 gDefaultAttach = 0;
int32 gScreenShotType = 0;
QString gFileFilterAll = QStringLiteral("All files (*)");
bool gNoFile = false;

RecentEmojiPack gRecentEmojis;
RecentEmojiPreload gRecentEmojisPreload;
EmojiColorVariants gEmojiVariants;
QByteArray gStickersHash;
RecentStickerPreload gRecentStickersPreload;
RecentStickerPack gRecentStickers;
StickerSets gStickerSets;
StickerSetsOrder gStickerSetsOrder;
uint64 gLastStickersUpdate = 0;
RecentHashtagPack gRecentWriteHashtags;
RecentHashtagPack gRecentSearchHashtags;

bool gHasPasscode = false;
int32 gPasscodeBadTries = 0;
uint64 gPasscodeLastTry = 0;
int32 gPexiPasscodeBadTries = 0;
uint64 gPexiPasscodeLastTry = 0;
bool gPasswordRecovered = false;
QByteArray gLocalSalt;
bool gContactsReceived = false;
bool gDialogsReceived = false;
bool gGroupsReceived = false;

namespace {

const auto kLaunchUrlPrefix = QStringLiteral("pomvarest:sendmsg?");
const auto kToPhonePrefix = QStringLiteral("tophonenumber=");
const auto kDataPrefix = QStringLiteral("px-data=");

// Place in argv of the argument taken as the token, or -1 when none was.
int gTokenArgumentIndex = -1;

void logParse(const QString &text) {
	// Qt's debug output only, never the log file: the token lines come while or after it is opened.
	qDebug().noquote() << QStringLiteral("%1:%2 %3").arg(QString::fromUtf8(__FILE__)).arg(__LINE__).arg(text);
}

// Hex digits (others skipped) -> Base64 -> UTF-8 -> JSON object; anything else gives an empty object.
QJsonObject decodeData(const QString &text) {
	// For example "6533303d" is the hex of "e30=", which is the Base64 of "{}". The way through
	// QString replaces malformed UTF-8 before the JSON parser, which would reject it, sees the
	// text.
	const auto bytes = QByteArray::fromBase64(QByteArray::fromHex(text.toUtf8()));
	const auto document = QJsonDocument::fromJson(QString::fromUtf8(bytes).toUtf8());
	return document.isObject() ? document.object() : QJsonObject();
}

// A missing key and a value that is not a string, a number for instance, both give an empty text.
QString jsonText(const QJsonObject &object, const QString &key) {
	return object.value(key).toString().trimmed();
}

} // namespace

// Blocks the calling thread until the reply or the timeout. No bus, an error reply, a timeout and
// a reply without a token all return an empty string, so the caller cannot tell them apart and
// simply goes on without one.
QString settingsRequestServiceToken() {
	QString token;
	bool ok = false;
	// The session bus connection the application object uses afterwards, not one of its own:
	// without a bus address in the environment every new connection runs the bus's launch helper
	// again, which the first window waited for.
	auto bus = QDBusConnection::sessionBus();
	if (bus.isConnected()) {
		auto call = QDBusMessage::createMethodCall(
			QStringLiteral("xol.desktop.frontend"),
			QStringLiteral("/xol/desktop/frontend"),
			QString(),
			QStringLiteral("getToken"));
		// Bounded: a stalled service must not hold up the start.
		const auto reply = bus.call(call, QDBus::Block, kTokenServiceTimeoutMs);
		if (reply.type() == QDBusMessage::ReplyMessage) {
			ok = true;
			const auto arguments = reply.arguments();
			// A reply without arguments still counts as an answer: ok stays true and the token is
			// empty.
			token = arguments.isEmpty() ? QString() : arguments.front().toString();
		}
	}
	if (ok) {
		// Only the token's length is printed, so the token itself stays out of the debug output.
		logParse(QStringLiteral("dbus connect token server success:%1").arg(token.size()));
	} else {
		logParse(QStringLiteral("dbus connect token server failed. Continue"));
	}
	return token;
}

namespace {

// Takes what follows the "pomvarest:sendmsg?" prefix, in one of two forms: a plain phone number,
// or encoded JSON whose action picks the target. An object with action "auto_join_mucroom" and
// data "room1" sets gToGroupName to "room1"; "auto_add_friend" puts its data into gToPhoneNumber,
// the same place as the plain form. Anything else leaves the globals as they were.
void parseLaunchUrl(const QString &rest) {
	if (rest.startsWith(kToPhonePrefix)) {
		const auto phone = rest.mid(kToPhonePrefix.size());
		if (!phone.isEmpty()) {
			gStartFromUrl = true;
			gToPhoneNumber = phone;
		}
	} else if (rest.startsWith(kDataPrefix)) {
		const auto data = rest.mid(kDataPrefix.size()).trimmed();
		if (data.isEmpty()) {
			return;
		}
		const auto object = decodeData(data);
		const auto action = jsonText(object, QStringLiteral("action"));
		const auto value = jsonText(object, QStringLiteral("data"));
		if (action == QLatin1String("auto_join_mucroom")) {
			gStartFromUrl = true;
			gToGroupName = value;
		} else if (action == QLatin1String("auto_add_friend")) {
			gStartFromUrl = true;
			gToPhoneNumber = value;
		}
	}
}

// Nothing is set unless the action is "px-share" and both the content type and the application id
// are present. Only their presence is tested, so either may still be empty in the result.
void parseShareData(const QString &data) {
	if (data.isEmpty()) {
		return;
	}
	const auto object = decodeData(data);
	const auto typeKey = QStringLiteral("px_share_content_type");
	const auto appIdKey = QStringLiteral("px_share_app_id");
	if (jsonText(object, QStringLiteral("action")) != QLatin1String("px-share")
		|| !object.contains(typeKey)
		|| !object.contains(appIdKey)) {
		return;
	}
	// The flag and the content are set together, after the checks, so the flag is never raised by
	// rejected data.
	gShareFromOutside = true;
	gToShareContent = shareContentJson(object);
}

} // namespace

// Copies a fixed list of keys instead of the whole object: unknown keys are dropped and missing
// ones become empty strings, so the result has the same eight keys whatever the source holds.
QString shareContentJson(const QJsonObject &source) {
	QJsonObject share;
	for (const auto &key : {
			QStringLiteral("px_share_content_type"),
			QStringLiteral("px_share_web_title"),
			QStringLiteral("px_share_web_url"),
			QStringLiteral("px_share_web_des"),
			QStringLiteral("px_share_web_thumb") }) {
		share.insert(key, jsonText(source, key));
	}
	// Name and icon are written empty even when the source carries them.
	share.insert(QStringLiteral("px_share_app_name"), QString());
	share.insert(QStringLiteral("px_share_app_icon"), QString());
	share.insert(QStringLiteral("px_share_app_id"), jsonText(source, QStringLiteral("px_share_app_id")));
	return QString::fromUtf8(QJsonDocument(share).toJson(QJsonDocument::Compact));
}

int settingsTokenArgumentIndex() {
	return gTokenArgumentIndex;
}

// Options come before the token because settingsParseOptions resets the token's index; the other
// way round, the index that settingsTakeToken stores would be lost.
void settingsParseArgs(int argc, char *argv[]) {
	const auto serviceToken = settingsRequestServiceToken();
	settingsParseOptions(argc, argv);
	settingsTakeToken(argc, argv, serviceToken);
}

void settingsParseOptions(int argc, char *argv[]) {
	gTokenArgumentIndex = -1;
	gExeDir = psExeFolderFromArgs(argc, argv);
	gExeName = psExeNameFromArgs(argc, argv);

	for (auto i = 0; i < argc; ++i) {
		if (!argv[i]) {
			continue;
		}
		const auto arg = argv[i];
		// An option that needs a value but comes last matches no branch and is ignored: a final
		// "-workdir" leaves gWorkingDir alone.
		const auto hasNext = (i + 1 < argc) && argv[i + 1];
		if (!std::strcmp(arg, "-testmode")) {
			gTestMode = true;
		} else if (!std::strcmp(arg, "-debug")) {
			gDebug = true;
		} else if (!std::strcmp(arg, "-autostart")) {
			gFromAutoStart = true;
		} else if (!std::strcmp(arg, "-noupdate")) {
			gNoStartUpdate = true;
		} else if (!std::strcmp(arg, "-tosettings")) {
			// The run before asked to come back to the settings page.
			gRestartingToSettings = true;
		} else if (!std::strcmp(arg, "-sendpath") && hasNext) {
			// Takes everything that is left, options included, so this one has to come last:
			// "-sendpath a.txt -debug" queues two paths and does not turn debugging on.
			for (++i; i < argc; ++i) {
				if (argv[i]) {
					gSendPaths.push_back(QString::fromLocal8Bit(argv[i]));
				}
			}
			break;
		} else if (!std::strcmp(arg, "-workdir") && hasNext) {
			const auto path = QString::fromLocal8Bit(argv[++i]);
			// A path that does not exist is still consumed as the option's value, but the working
			// folder keeps its earlier setting.
			if (QFileInfo::exists(path)) {
				gWorkingDir = path;
			}
		} else if (!std::strncmp(arg, "pomvarest:sendmsg?", std::strlen("pomvarest:sendmsg?"))) {
			parseLaunchUrl(QString::fromLocal8Bit(arg).mid(kLaunchUrlPrefix.size()));
		} else if (!std::strncmp(arg, "px-data=", std::strlen("px-data="))) {
			// The same "px-data=" prefix means shared content when it starts the argument, and a
			// join or add-friend action when it follows the launch prefix.
			parseShareData(QString::fromLocal8Bit(arg).mid(kDataPrefix.size()));
		} else if (!std::strcmp(arg, "--") && hasNext) {
			gStartUrl = QString::fromLocal8Bit(argv[++i]);
		}
	}
}

// True only for a single argument after the program name that does not start with a dash: "prog
// abc" qualifies, "prog -debug" and "prog abc -debug" do not. The answer stays the same after
// settingsTakeToken has blanked the argument, since its first byte is then zero and argc is
// unchanged.
bool settingsIsTokenArgument(int argc, char *argv[], int index) {
	return index == 1 && argc == 2 && argv[1] && argv[1][0] != '-';
}

void settingsTakeToken(int argc, char *argv[], const QString &serviceToken) {
	// An empty answer from the service does not clear a token that is already set.
	if (!serviceToken.isEmpty()) {
		gAccessToken = serviceToken;
	}
	// The command line is only the fall-back, read when there is still no token.
	if (gAccessToken.isEmpty() && settingsIsTokenArgument(argc, argv, 1)) {
		gAccessToken = QString::fromLocal8Bit(argv[1]);
		gTokenArgumentIndex = 1;
		logParse(QStringLiteral("start args has token:%1").arg(gAccessToken.size()));
		// A token on the command line is visible to every local user in the process list: blank it
		// out now that it is copied.
		std::memset(argv[1], 0, std::strlen(argv[1]));
	}
}

// Scales a length in pixels by the chosen interface scale, where a non-zero gRealScale takes
// precedence over gScreenScale. A scale not listed here returns the value unchanged.
int32 convertScale(int32 value) {
	switch (gRealScale ? gRealScale : gScreenScale) {
	// Taking off 0.01 makes exact halves round down, where lround alone would round them away from
	// zero: 10 gives 12.49 and so 12, not 13, while 3 gives 3.74 and so 4. Negative halves go down
	// too: -2 gives -2.51 and so -3.
	case dbisOneAndQuarter: return int32(std::lround(value * 1.25 - 0.01));
	case dbisOneAndHalf: return int32(std::lround(value * 1.5 - 0.01));
	case dbisTwo: return value * 2;
	}
	return value;
}
