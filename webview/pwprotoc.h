#pragma once

// The link between the main program and the web-view program, compiled into both: the socket
// name, the frame "prefix:command:base64(value);", every prefix and command, the request keys and
// the cutting of a byte stream into frames.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace pexi_web_protoc {

extern const QString suffix; // ";" ends every frame
extern const QString separator; // ":" between the fields of a frame

// main program -> web-view program: one setting, text or the access token
namespace pexi_web_protoc_1_config {
extern const QString prefix;
extern const QString _01_title;
extern const QString _02_titleIcon;
extern const QString _10_titleHeight;
extern const QString _11_titleLeft;
extern const QString _12_titleRight;
extern const QString _13_titleSkip;
extern const QString _20_titleBackgroundColor;
extern const QString _21_containerBackgroundColor;
extern const QString _22_shadowColor;
extern const QString _30_refreshBtnText;
extern const QString _31_collectBtnText;
extern const QString _32_shareBtnText;
extern const QString _33_channelBtnText;
extern const QString _34_openoutsideBtnText;
extern const QString _40_titleLogoData;
extern const QString _41_titleMinisizeIconData;
extern const QString _42_titleMaxsizeIconData;
extern const QString _43_titleRestoreIconData;
extern const QString _44_titleCloseIconData;
extern const QString _50_windowsRect;
extern const QString _51_miniWidth;
extern const QString _60_infoBoxOk;
extern const QString _61_infoBoxCancel;
extern const QString _62_infoBoxSize;
extern const QString _63_infoBoxMargin;
extern const QString _64_infoBoxDelete;
extern const QString _65_infoBoxClean;
extern const QString _70_accessToken;
extern const QString _80_webFileBtnText;
extern const QString _81_webFileEmptyText;
extern const QString _82_webFileSuccessText;
extern const QString _83_webFileFailedText;
extern const QString _84_webFileOpenInFolderText;
extern const QString _85_webFileBackText;
extern const QString _86_webFileRedownloadText;
extern const QString _87_webFileMissedText;
extern const QString _88_webFileRemoveAllText;
extern const QString _890_webFileRemoveTipsText;
extern const QString _891_webFileRemoveAllTipsText;
extern const QString _92_pageLoadFailedText;
extern const QString _93_pageCertificateFailedText;
// Named but neither sent nor understood.
extern const QString _90_tipsWebFileRemoveItem;
extern const QString _91_tipsWebFileRemoveAll;
} // namespace pexi_web_protoc_1_config

// main program -> web-view program: something to do now
namespace pexi_web_protoc_2_event {
extern const QString prefix;
extern const QString _10_active;
extern const QString _20_showUrl;
extern const QString _30_updateOpenOutside;
extern const QString _40_updateCheckChannel;
extern const QString _41_updateStoreToPexi;
extern const QString _42_updateShareToFriend;
extern const QString _50_showBoxMessage;
} // namespace pexi_web_protoc_2_event

// web-view program -> main program: user actions and page reports
namespace pexi_web_protoc_3_feedback {
extern const QString prefix;
extern const QString _10_storeToPexi;
extern const QString _11_share;
extern const QString _12_channel;
extern const QString _13_refresh;
extern const QString _14_savePossition;
extern const QString _15_openOutside;
extern const QString _16_goto_channel;
extern const QString _17_receive_log;
} // namespace pexi_web_protoc_3_feedback

// downloads and their history: requests of the web-view program, answers ("...Res") of the main one
namespace pexi_web_protoc_4_webfile {
extern const QString prefix;
extern const QString _10_getFileList;
extern const QString _11_getFileList;
extern const QString _20_getDownloadOffset;
extern const QString _21_getDownloadOffset;
extern const QString _30_openFileFolder;
extern const QString _40_startDownload;
extern const QString _41_startDownload;
extern const QString _50_restartDownload;
extern const QString _51_restartDownload;
extern const QString _60_removeHistory;
extern const QString _61_removeHistory;
extern const QString _62_removeAllHistory;
extern const QString _63_removeAllHistory;
} // namespace pexi_web_protoc_4_webfile

namespace pexi_web_protoc_5_iq {
extern const QString prefix;
extern const QString _10_currentUserInfo;
extern const QString _11_currentUserInfo;
} // namespace pexi_web_protoc_5_iq

// The user's runtime folder: XDG_RUNTIME_DIR, else "runtime-" and the user's name in the temporary
// folder (made when missing), as long as it is a folder of this user's that no one else may enter;
// empty otherwise. Nobody else can put a socket there.
QString runtimeFolder();

// Where the local servers of both programs live: the runtime folder and "/", or "/tmp/" when the
// user has none.
QString serverPrefix();

// serverPrefix + MD5 (32 lower-case hex digits) of the folder path + "-ChannelWebBroswerProcess";
// the folder is the web-view program's own. The path is cut at a NUL character.
QString socketName(const QString &serverPrefix, const QString &webViewFolder);

// A fresh key for a request that expects an answer: 32 lower-case hex digits.
QString requestKey();

// prefix ":" command ":" base64(value) ";" as ASCII bytes; an empty value gives "prefix:command:;".
QByteArray frame(const QString &prefix, const QString &command, const QByteArray &value);

// The fields of one frame; count is the number of ":"-separated fields found (at least 1).
struct FrameFields {
	int count = 0;
	QString prefix;
	QString command;
	QString payload;
};
FrameFields splitFrame(const QString &piece);

// The bytes of a payload field: base64, characters outside the alphabet skipped.
QByteArray decodePayload(const QString &payload);
// The top-level object of JSON bytes; an empty object for anything else.
QJsonObject jsonObject(const QByteArray &bytes);
// Compact JSON text of an object, members in sorted key order.
QByteArray compactJson(const QJsonObject &object);

// Cuts a byte stream into frames. Bytes after a zero byte in one read are dropped (the frames
// are ASCII); an unfinished frame is kept until its ";" arrives.
class FrameReader {
public:
	// Appends the bytes and hands out the complete frames in order, empty pieces included (";;").
	QStringList append(const QByteArray &bytes);
	void clear() { _buffer.clear(); }
	int pendingBytes() const { return _buffer.size(); }

private:
	QByteArray _buffer;
};

} // namespace pexi_web_protoc
