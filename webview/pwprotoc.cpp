/*
 * Holds the wire format and the socket location that both programs have to agree on. For sending,
 * compactJson() and frame() turn a value into one text frame; on the receiving side FrameReader
 * cuts the stream into pieces, splitFrame() separates their fields, and decodePayload() and
 * jsonObject() recover the value. The socket path is built from serverPrefix(), which relies on
 * runtimeFolder(), and a digest of the web-view folder. Apart from the constants, the only state
 * is the unfinished frame kept in each FrameReader.
 */
#include "pwprotoc.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QUuid>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pexi_web_protoc {

// Neither ";" nor ":" is in the base64 alphabet, so an encoded value can hold anything without
// ending its frame or adding a field. The extern declarations in the header give these constants
// external linkage; a const defined here without one would be visible in this file alone.
const QString suffix = QStringLiteral(";");
const QString separator = QStringLiteral(":");

namespace pexi_web_protoc_1_config {
const QString prefix = QStringLiteral("config");
const QString _01_title = QStringLiteral("title");
const QString _02_titleIcon = QStringLiteral("Icon");
const QString _10_titleHeight = QStringLiteral("titleHeight");
const QString _11_titleLeft = QStringLiteral("titleLeft");
const QString _12_titleRight = QStringLiteral("titleRight");
const QString _13_titleSkip = QStringLiteral("titleSkip");
const QString _20_titleBackgroundColor = QStringLiteral("titleBackgroundColor");
const QString _21_containerBackgroundColor = QStringLiteral("containerBackgroundColor");
const QString _22_shadowColor = QStringLiteral("shadowColor");
const QString _30_refreshBtnText = QStringLiteral("refreshText");
const QString _31_collectBtnText = QStringLiteral("collectText");
const QString _32_shareBtnText = QStringLiteral("shareText");
const QString _33_channelBtnText = QStringLiteral("channelText");
const QString _34_openoutsideBtnText = QStringLiteral("openoutsideText");
const QString _40_titleLogoData = QStringLiteral("titleLogoData");
const QString _41_titleMinisizeIconData = QStringLiteral("titleMinisizeIconData");
const QString _42_titleMaxsizeIconData = QStringLiteral("titleMaxsizeIconData");
const QString _43_titleRestoreIconData = QStringLiteral("titleRestoreIconData");
const QString _44_titleCloseIconData = QStringLiteral("titleCloseIconData");
const QString _50_windowsRect = QStringLiteral("windowsRect");
const QString _51_miniWidth = QStringLiteral("miniWidth");
const QString _60_infoBoxOk = QStringLiteral("infoBoxOk");
const QString _61_infoBoxCancel = QStringLiteral("infoBoxCancel");
const QString _62_infoBoxSize = QStringLiteral("infoBoxSize");
const QString _63_infoBoxMargin = QStringLiteral("infoBoxMargin");
const QString _64_infoBoxDelete = QStringLiteral("infoBoxDelete");
const QString _65_infoBoxClean = QStringLiteral("infoBoxClean");
const QString _70_accessToken = QStringLiteral("accessToken");
const QString _80_webFileBtnText = QStringLiteral("webFileText");
const QString _81_webFileEmptyText = QStringLiteral("webFileEmptyText");
const QString _82_webFileSuccessText = QStringLiteral("webFileSuccessText");
const QString _83_webFileFailedText = QStringLiteral("webFileFailedText");
const QString _84_webFileOpenInFolderText = QStringLiteral("webFileOpenInFolderText");
const QString _85_webFileBackText = QStringLiteral("webFileBackText");
const QString _86_webFileRedownloadText = QStringLiteral("webFileRedownloadText");
const QString _87_webFileMissedText = QStringLiteral("webFileMissedText");
const QString _88_webFileRemoveAllText = QStringLiteral("webFileRemoveAllText");
const QString _890_webFileRemoveTipsText = QStringLiteral("webFileRemoveTipsText");
const QString _891_webFileRemoveAllTipsText = QStringLiteral("webFileRemoveAllTipsText");
const QString _92_pageLoadFailedText = QStringLiteral("pageLoadFailedText");
const QString _93_pageCertificateFailedText = QStringLiteral("pageCertificateFailedText");
const QString _90_tipsWebFileRemoveItem = QStringLiteral("tipsWebFileRemoveItem");
const QString _91_tipsWebFileRemoveAll = QStringLiteral("tipsWebFileRemoveAll");
} // namespace pexi_web_protoc_1_config

namespace pexi_web_protoc_2_event {
const QString prefix = QStringLiteral("event");
const QString _10_active = QStringLiteral("active");
const QString _20_showUrl = QStringLiteral("showUrl");
const QString _30_updateOpenOutside = QStringLiteral("updateOpenOutside");
const QString _40_updateCheckChannel = QStringLiteral("updateCheckChannel");
const QString _41_updateStoreToPexi = QStringLiteral("updateStoreToPexi");
const QString _42_updateShareToFriend = QStringLiteral("updateShareToFriend");
const QString _50_showBoxMessage = QStringLiteral("showBoxMessage");
} // namespace pexi_web_protoc_2_event

namespace pexi_web_protoc_3_feedback {
const QString prefix = QStringLiteral("feedback");
const QString _10_storeToPexi = QStringLiteral("storeToPexi");
const QString _11_share = QStringLiteral("share");
const QString _12_channel = QStringLiteral("channel");
const QString _13_refresh = QStringLiteral("refresh");
const QString _14_savePossition = QStringLiteral("savePosition");
const QString _15_openOutside = QStringLiteral("openOutside");
const QString _16_goto_channel = QStringLiteral("gotoChannel");
const QString _17_receive_log = QStringLiteral("receiveLog");
} // namespace pexi_web_protoc_3_feedback

namespace pexi_web_protoc_4_webfile {
const QString prefix = QStringLiteral("webfile");
const QString _10_getFileList = QStringLiteral("getFileList");
// The number tells a request from its answer where the rest of the name is the same:
// _10_getFileList is the request, _11_getFileList the answer, whose text ends in "Res".
const QString _11_getFileList = QStringLiteral("getFileListRes");
const QString _20_getDownloadOffset = QStringLiteral("getDownloadOffset");
const QString _21_getDownloadOffset = QStringLiteral("getDownloadOffsetRes");
const QString _30_openFileFolder = QStringLiteral("openFileFolder");
const QString _40_startDownload = QStringLiteral("startDownload");
const QString _41_startDownload = QStringLiteral("startDownloadRes");
const QString _50_restartDownload = QStringLiteral("restartDownload");
const QString _51_restartDownload = QStringLiteral("restartDownloadRes");
const QString _60_removeHistory = QStringLiteral("removeHistory");
const QString _61_removeHistory = QStringLiteral("removeHistoryRes");
const QString _62_removeAllHistory = QStringLiteral("removeAllHistory");
const QString _63_removeAllHistory = QStringLiteral("removeAllHistoryRes");
} // namespace pexi_web_protoc_4_webfile

namespace pexi_web_protoc_5_iq {
const QString prefix = QStringLiteral("iq");
const QString _10_currentUserInfo = QStringLiteral("currentuserinfo");
const QString _11_currentUserInfo = QStringLiteral("currentuserinfoRes");
} // namespace pexi_web_protoc_5_iq

namespace {

// A folder (not a link to one) of this user's that nobody else may enter; a looser one of this
// user's is made so.
bool isPrivateFolder(const QByteArray &path) {
	struct stat status = {};
	// lstat() looks at the link itself, so a symbolic link fails the S_ISDIR test even when it
	// leads to a suitable folder.
	if (::lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
		return false;
	}
	// The mask 077 picks the rights of group and others. Mode 0700 leaves 0 and passes at once;
	// 0755 leaves 055, so the folder is accepted only if chmod() succeeds.
	return !(status.st_mode & 077) || ::chmod(path.constData(), 0700) == 0;
}

} // namespace

QString runtimeFolder() {
	const auto given = qgetenv("XDG_RUNTIME_DIR");
	if (!given.isEmpty()) {
		// A folder that is named but unsuitable ends the search with an empty result; the
		// temporary folder is tried only when the variable is unset or empty.
		return isPrivateFolder(given) ? QFile::decodeName(given) : QString();
	}
	const auto user = ::getpwuid(::geteuid());
	// A user without a password entry still gets a name of their own from the number: with the
	// temporary folder "/tmp", user id 1000 gives "/tmp/runtime-1000".
	const auto name = (user && user->pw_name) ? QFile::decodeName(user->pw_name) : QString::number(::geteuid());
	const auto folder = QFile::encodeName(QDir::tempPath() + QStringLiteral("/runtime-") + name);
	::mkdir(folder.constData(), 0700);
	// The result of mkdir() is not needed: it also fails when the folder already exists, and this
	// check decides on whatever is there now.
	return isPrivateFolder(folder) ? QFile::decodeName(folder) : QString();
}

QString serverPrefix() {
	const auto folder = runtimeFolder();
	// Both results end in "/", because socketName() puts the digest straight after the prefix.
	return folder.isEmpty() ? QStringLiteral("/tmp/") : folder + '/';
}

// The digest gives a folder path of any length a name of fixed size: 32 digits and the 25
// characters of the ending make 57, so below "/run/user/1000/" (15) the whole path takes 72 bytes.
// Both programs must pass the same spelling of the folder, since even an extra "/" at its end
// changes the digest.
QString socketName(const QString &serverPrefix, const QString &webViewFolder) {
	auto folder = webViewFolder;
	const auto zero = folder.indexOf(QChar(0));
	if (zero >= 0) {
		folder.truncate(zero);
	}
	// UTF-8, not the locale's encoding: both programs then meet whatever locale each was started in.
	const auto digest = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Md5).toHex();
	// Without the fixed identifier the single-instance socket's name ends with: below
	// "/run/user/<uid>/" the name would not fit a socket address (107 bytes), and in a folder of
	// the user's own it is not needed to keep clear of other programs' names.
	return serverPrefix + QString::fromLatin1(digest) + QStringLiteral("-ChannelWebBroswerProcess");
}

QString requestKey() {
	// Id128 leaves out the braces and dashes of the usual UUID text. As each request has its own
	// key, PexiJsBridge can tell a late answer to an earlier question from the one it waits for.
	auto text = QUuid::createUuid().toString(QUuid::Id128);
	return text.toLower();
}

// For example, "event", "active" and the bytes "hi" give "event:active:aGk=;". Only the value is
// encoded: prefix and command go out as they are, so they must be ASCII and free of ":" and ";".
QByteArray frame(const QString &prefix, const QString &command, const QByteArray &value) {
	return prefix.toLatin1() + ':' + command.toLatin1() + ':' + value.toBase64() + ';';
}

// Expects a piece without its ";", as FrameReader hands it out. "event:active:aGk=" gives a count
// of 3 with all fields set. Further fields are counted but not kept, so a caller has to look at
// count to notice them.
FrameFields splitFrame(const QString &piece) {
	const auto fields = piece.split(separator);
	FrameFields result;
	result.count = fields.size();
	// Splitting an empty text still yields one empty field, so the first element exists even for
	// the empty piece between two ";".
	result.prefix = fields.at(0);
	if (fields.size() > 1) {
		result.command = fields.at(1);
	}
	if (fields.size() > 2) {
		result.payload = fields.at(2);
	}
	return result;
}

QByteArray decodePayload(const QString &payload) {
	return QByteArray::fromBase64(payload.toLatin1());
}

QJsonObject jsonObject(const QByteArray &bytes) {
	// Unreadable JSON gives a null document and a top-level array has no object, so both end as an
	// empty object; looking up a member then yields an empty string rather than an error.
	return QJsonDocument::fromJson(bytes).object();
}

QByteArray compactJson(const QJsonObject &object) {
	return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QStringList FrameReader::append(const QByteArray &bytes) {
	auto text = bytes;
	const auto zero = text.indexOf('\0');
	if (zero >= 0) {
		text.truncate(zero);
	}
	// Only the new bytes can end a frame: an unfinished one is not searched again on every read.
	const auto lastNew = text.lastIndexOf(';');
	// Worked out before the append, while the buffer size is still the offset of the new bytes.
	// With "ev" kept and "ent:a:;fe" arriving, the ";" at 6 becomes position 8 of the joined
	// buffer.
	const auto last = (lastNew < 0) ? -1 : _buffer.size() + lastNew;
	_buffer.append(text);
	if (last < 0) {
		return {};
	}
	// The final ";" is left out of the text but removed from the buffer, so the split adds no
	// empty piece at the end. In the example above "event:a:" is handed out and "fe" stays for the
	// next read.
	const auto complete = QString::fromLatin1(_buffer.constData(), last);
	_buffer.remove(0, last + 1);
	return complete.split(suffix);
}

} // namespace pexi_web_protoc
