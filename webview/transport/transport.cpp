/*
 * Keeps one local socket to the main program and moves commands both ways over it. Incoming bytes
 * go through a frame buffer to parseCmd, which decodes the payload and picks a parser by prefix;
 * the parsers change the settings or call the browser window. Outgoing requests all end in write,
 * which sends nothing until the peer check has passed. shareInstance wires the signals before it
 * hands out the object, so connectToPexi belongs on that instance. A lost socket leads to
 * linkLost, which closes the window and schedules the end of the process.
 */
#include "transport/transport.h"

#include "linux/pexiplatform.h"
#include "pexichatwbconfigure.h"
#include "pexichatwebbroswer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>
#include <QPixmap>
#include <QRect>
#include <QTimer>

#include <mutex>

namespace {

using namespace pexi_web_protoc;
namespace config = pexi_web_protoc_1_config;
namespace event = pexi_web_protoc_2_event;
namespace feedback = pexi_web_protoc_3_feedback;
namespace webfile = pexi_web_protoc_4_webfile;
namespace iq = pexi_web_protoc_5_iq;

// Text that is no whole number, or that overflows an int, gives 0, so callers can't tell it from a
// real zero: " 7 " gives 7, "7px" gives 0.
int readInteger(const QString &text) {
	auto ok = false;
	const auto result = text.trimmed().toInt(&ok);
	return ok ? result : 0;
}

// Empty parts are kept, so positions hold: "1,,3" gives three parts, and the middle one later
// reads as 0.
QStringList parts(const QString &text) {
	return text.split(',');
}

// "red,green,blue,alpha"; an invalid colour when a part lies outside 0..255, nothing (false) with
// fewer than four parts.
bool readColor(const QString &text, QColor *color) {
	const auto list = parts(text);
	if (list.size() < 4) {
		return false;
	}
	int values[4];
	for (int i = 0; i < 4; ++i) {
		values[i] = readInteger(list.at(i));
		// With "10,20,300,255" the loop stops at 300 and the result is true with an invalid
		// colour, so the caller still stores it. A part that is no number counts as 0 and passes.
		if (values[i] < 0 || values[i] > 255) {
			*color = QColor();
			return true;
		}
	}
	*color = QColor(values[0], values[1], values[2], values[3]);
	return true;
}

// The caller gets a new heap object and never a null pointer; bytes that can't be decoded give an
// empty pixmap.
QPixmap *readPicture(const QByteArray &bytes) {
	auto result = new QPixmap();
	result->loadFromData(bytes);
	// On Retina the pixels stay as they are and only the ratio changes: at factor 2, a picture 40
	// pixels wide covers 20 logical units. Otherwise the picture is resampled to the interface
	// scale, its height following the width.
	if (PexiChatWBConfigure::Retina()) {
		result->setDevicePixelRatio(PexiChatWBConfigure::RetinaFactor());
	} else if (PexiChatWBConfigure::EffectiveScale() != PexiChatWBConfigure::dbisOne && !result->isNull()) {
		const auto scaled = new QPixmap(result->scaledToWidth(convertScale(result->width()), Qt::SmoothTransformation));
		delete result;
		result = scaled;
	}
	return result;
}

// Only the word "true" counts, in any letter case; "1" and "yes" read as false.
bool readFlag(const QByteArray &value) {
	return QString::fromUtf8(value).trimmed().toLower() == QLatin1String("true");
}

} // namespace

// init runs inside the once block, so a second thread waits until the signals are connected. The
// object and its socket belong to the thread that calls first, and that thread needs a running
// event loop.
transport *transport::shareInstance() {
	static std::once_flag once;
	static transport *result = nullptr;
	std::call_once(once, [] {
		result = new transport();
		result->init();
	});
	return result;
}

transport::transport() = default;

// Connected before any connection attempt, because connectToServer may report success or failure
// before it returns.
void transport::init() {
	connect(&_socket, &QLocalSocket::connected, this, &transport::socketConnected);
	connect(&_socket, &QLocalSocket::disconnected, this, &transport::socketDisconnected);
	connect(&_socket, &QLocalSocket::errorOccurred, this, &transport::socketError);
	connect(&_socket, &QLocalSocket::bytesWritten, this, &transport::socketWritten);
	connect(&_socket, &QLocalSocket::readyRead, this, &transport::socketReading);
	_receivedBytes.clear();
}

// The outcome arrives later through socketConnected or socketError, so a return from here doesn't
// mean there is a link.
void transport::connectToPexi(const QString &serverName) {
	_socket.connectToServer(serverName, QIODevice::ReadWrite);
}

// Until _peerChecked is set, socketReading leaves the bytes in the socket and isConnected is
// false, so nothing is parsed or sent before the check.
void transport::socketConnected() {
	qDebug() << "socketConnected";
	// Only the user's own main program may configure this one and hear what its pages do.
	if (!psPeerIsSameUser(_socket.socketDescriptor())) {
		qDebug() << "the main program's socket belongs to another user";
		_socket.abort();
		// abort may itself emit disconnected and so reach linkLost first; _ending keeps the two
		// calls to one exit timer.
		linkLost();
		return;
	}
	_peerChecked = true;
	// Bytes that came before the check were left unread, and readyRead isn't emitted again for
	// them, so they are drained here.
	if (_socket.bytesAvailable() > 0) {
		socketReading();
	}
}

void transport::socketDisconnected() {
	qDebug() << "socketDisconnected";
	linkLost();
}

// Every socket error is final, a failed connection attempt included; there is no retry.
void transport::socketError(QLocalSocket::LocalSocketError e) {
	qDebug() << "QLocalSocket::LocalSocketError e:" << int(e);
	linkLost();
}

void transport::socketWritten(qint64 bytes) {
	qDebug() << "socketWritten:" << bytes;
}

void transport::linkLost() {
	// Cleared before the window goes, so that write drops whatever its closing might still send.
	_peerChecked = false;
	PexiChatWebBroswer::destory();
	if (_ending) {
		return;
	}
	_ending = true;
	// The event loop keeps running for the delay, then ends with code 0, even when an error broke
	// the link.
	QTimer::singleShot(kExitDelayMs, [] { QCoreApplication::exit(0); });
}

void transport::socketReading() {
	qDebug() << "socketReading";
	if (!_peerChecked) {
		return;
	}
	// Local to this call: if a handler starts a nested event loop, the inner run has its own list
	// and finishes its newer frames before the rest of these.
	QStringList frames;
	{
		// The mutex isn't recursive, so a nested read on the same thread would deadlock if it were
		// still held while the frames are handled.
		QMutexLocker lock(&_receivedBytesMutex);
		frames = _receivedBytes.append(_socket.readAll());
	}
	// Handled after the buffer is released: a handler may run a nested event loop that reads again.
	for (const auto &frame : frames) {
		parseCmd(frame.trimmed());
	}
}

void transport::parseCmd(const QString &cmd) {
	const auto fields = splitFrame(cmd);
	if (fields.count < 2) {
		return;
	}
	// Only events may come without a payload. An update event sent that way reads as false and
	// switches its option off.
	if (fields.prefix == event::prefix && fields.count == 2) {
		parseEventCmd(fields.command, QByteArray());
		return;
	}
	if (fields.count < 3) {
		return;
	}
	// Decoded once for every prefix, so the parsers below receive plain bytes. An unknown prefix
	// is ignored.
	const auto value = decodePayload(fields.payload);
	if (fields.prefix == config::prefix) {
		parseConfigCmd(fields.command, value);
	} else if (fields.prefix == event::prefix) {
		parseEventCmd(fields.command, value);
	} else if (fields.prefix == feedback::prefix) {
		parseFeedbackCmd(fields.command, value);
	} else if (fields.prefix == webfile::prefix) {
		parseWebFileCmd(fields.command, value);
	} else if (fields.prefix == iq::prefix) {
		parseIQCmd(fields.command, value);
	}
}

// The three tables are searched first, then the single cases; a match in a table ends the call
// even if its value is rejected, and an unknown key does nothing.
void transport::parseConfigCmd(const QString &cmd, const QByteArray &value) {
	using C = PexiChatWBConfigure;
	const auto text = QString::fromUtf8(value);
	const struct {
		const QString &key;
		void (*set)(const QString&);
	} texts[] = {
		{ config::_01_title, &C::SetTitle },
		{ config::_30_refreshBtnText, &C::SetTitleRefreshText },
		{ config::_31_collectBtnText, &C::SetTitleCollectText },
		{ config::_32_shareBtnText, &C::SetTitleShareText },
		{ config::_33_channelBtnText, &C::SetTitleChannelText },
		{ config::_34_openoutsideBtnText, &C::SetTitleOpenOutsideText },
		{ config::_60_infoBoxOk, &C::SetInfoOK },
		{ config::_61_infoBoxCancel, &C::SetInfoCancel },
		{ config::_64_infoBoxDelete, &C::SetInfoDelete },
		{ config::_65_infoBoxClean, &C::SetInfoClean },
		{ config::_80_webFileBtnText, &C::SetTitleWebFileText },
		{ config::_81_webFileEmptyText, &C::SetWebFileEmptyText },
		{ config::_82_webFileSuccessText, &C::SetWebFileSuccessText },
		{ config::_83_webFileFailedText, &C::SetWebFileFailedText },
		{ config::_84_webFileOpenInFolderText, &C::SetWebFileOpenInFolderText },
		{ config::_85_webFileBackText, &C::SetWebFileBackText },
		{ config::_86_webFileRedownloadText, &C::SetWebFileRedownloadText },
		{ config::_87_webFileMissedText, &C::SetWebFileMissedText },
		{ config::_88_webFileRemoveAllText, &C::SetWebFileRemoveAllText },
		{ config::_890_webFileRemoveTipsText, &C::SetWebFileRemoveTipsText },
		{ config::_891_webFileRemoveAllTipsText, &C::SetWebFileRemoveAllTipsText },
		{ config::_92_pageLoadFailedText, &C::SetPageLoadFailedText },
		{ config::_93_pageCertificateFailedText, &C::SetPageCertificateFailedText },
	};
	for (const auto &entry : texts) {
		if (cmd == entry.key) {
			// An empty text leaves the earlier setting in place.
			if (!text.isEmpty()) {
				entry.set(text);
			}
			return;
		}
	}
	const struct {
		const QString &key;
		void (*set)(int);
	} integers[] = {
		{ config::_10_titleHeight, &C::SetTitleHeight },
		{ config::_11_titleLeft, &C::SetTitleLeft },
		{ config::_12_titleRight, &C::SetTitleRight },
		{ config::_13_titleSkip, &C::SetTitleSkip },
		{ config::_51_miniWidth, &C::SetMiniWidth },
	};
	for (const auto &entry : integers) {
		if (cmd == entry.key) {
			const auto number = readInteger(text);
			// Zero, negative and unreadable numbers change nothing: "32" is stored, "-5" and "abc"
			// are not.
			if (number > 0) {
				entry.set(number);
			}
			return;
		}
	}
	const struct {
		const QString &key;
		void (*set)(QPixmap*);
	} pictures[] = {
		{ config::_02_titleIcon, &C::SetWindowIcon },
		{ config::_40_titleLogoData, &C::SetTitleChannelLogo },
		{ config::_41_titleMinisizeIconData, &C::SetTitleMiniIcon },
		{ config::_42_titleMaxsizeIconData, &C::SetTitleMaxIcon },
		{ config::_43_titleRestoreIconData, &C::SetTitleRestoreIcon },
		{ config::_44_titleCloseIconData, &C::SetTitleCloseIcon },
	};
	for (const auto &entry : pictures) {
		if (cmd == entry.key) {
			// Takes the raw bytes, since passing picture data through UTF-8 text would damage it.
			entry.set(readPicture(value));
			return;
		}
	}
	if (cmd == config::_70_accessToken) {
		// Unlike the texts above, an empty token is stored too and replaces the earlier one.
		C::SetAccessToken(text);
	} else if (cmd == config::_20_titleBackgroundColor) {
		QColor color;
		if (readColor(text, &color)) {
			C::SetTitleBG(QBrush(color));
		}
	} else if (cmd == config::_22_shadowColor) {
		QColor color;
		if (readColor(text, &color)) {
			C::SetShadowColor(color);
		}
	} else if (cmd == config::_21_containerBackgroundColor) {
		auto ok = false;
		// This colour is one decimal number, not four parts: 16711680 is 0xFF0000, red. The mask
		// drops the alpha bits and the colour is opaque. 0 is ignored, so black needs some alpha
		// bit set, as in 4278190080 (0xFF000000).
		const auto rgb = text.trimmed().toUInt(&ok);
		if (ok && rgb != 0) {
			C::SetContainerBG(QBrush(QColor(QRgb(rgb & 0xFFFFFF))));
		}
	} else if (cmd == config::_50_windowsRect) {
		const auto list = parts(text);
		// "100,50,800,600,1" means x 100, y 50, 800 wide, 600 high and maximised. A fifth part
		// other than 1 doesn't clear an earlier maximised setting.
		if (list.size() >= 4) {
			C::SetGeometry(QRect(readInteger(list.at(0)), readInteger(list.at(1)), readInteger(list.at(2)),
				readInteger(list.at(3))));
			if (list.size() >= 5 && readInteger(list.at(4)) == 1) {
				C::SetMaxsized(true);
			}
		}
	} else if (cmd == config::_62_infoBoxSize) {
		const auto list = parts(text);
		if (list.size() >= 2) {
			C::SetInfoBoxSize(QSize(readInteger(list.at(0)), readInteger(list.at(1))));
		}
	} else if (cmd == config::_63_infoBoxMargin) {
		const auto list = parts(text);
		if (list.size() >= 4) {
			// The order is that of QMargins: left, top, right, bottom.
			C::SetInfoBoxMargins(QMargins(readInteger(list.at(0)), readInteger(list.at(1)), readInteger(list.at(2)),
				readInteger(list.at(3))));
		}
	}
}

void transport::parseEventCmd(const QString &cmd, const QByteArray &value) {
	using C = PexiChatWBConfigure;
	if (cmd == event::_10_active) {
		PexiChatWebBroswer::activeWnd();
	} else if (cmd == event::_20_showUrl) {
		PexiChatWebBroswer::newPexiChatWebBroswer(QString::fromUtf8(value), nullptr);
	} else if (cmd == event::_30_updateOpenOutside) {
		// Stored before the window is told, because the update call carries no value; the three
		// branches below keep the same order.
		C::SetTitleOpenOutsideShow(readFlag(value));
		PexiChatWebBroswer::updateOpenOutside();
	} else if (cmd == event::_40_updateCheckChannel) {
		C::SetTitleCheckChannelShow(readFlag(value));
		PexiChatWebBroswer::updateCheckChannel();
	} else if (cmd == event::_41_updateStoreToPexi) {
		C::SetTitleStoreToPexiShow(readFlag(value));
		PexiChatWebBroswer::updateStoreToPexi();
	} else if (cmd == event::_42_updateShareToFriend) {
		C::SetTitleShareToFriendShow(readFlag(value));
		PexiChatWebBroswer::updateShareToFriend();
	} else if (cmd == event::_50_showBoxMessage) {
		const auto text = QString::fromUtf8(value);
		if (!text.isEmpty()) {
			PexiChatWebBroswer::showInfo(text);
		}
	}
}

void transport::parseFeedbackCmd(const QString &cmd, const QByteArray &value) {
}

// Answers come back under a different command from the request: getWebfileList sends
// _10_getFileList and the reply is _11_getFileList. The bytes are passed on without being parsed
// here, and an empty answer is dropped.
void transport::parseWebFileCmd(const QString &cmd, const QByteArray &value) {
	if (value.isEmpty()) {
		return;
	}
	if (cmd == webfile::_11_getFileList) {
		PexiChatWebBroswer::webfileListResponse(value);
	} else if (cmd == webfile::_21_getDownloadOffset) {
		PexiChatWebBroswer::webfileDownloadOffsetResponse(value);
	} else if (cmd == webfile::_41_startDownload) {
		PexiChatWebBroswer::startDownloadResponse(value);
	} else if (cmd == webfile::_51_restartDownload) {
		PexiChatWebBroswer::restartDownloadResponse(value);
	} else if (cmd == webfile::_61_removeHistory) {
		PexiChatWebBroswer::removeHistoryResponse(value);
	} else if (cmd == webfile::_63_removeAllHistory) {
		PexiChatWebBroswer::removeAllHistoryResponse(value);
	}
}

void transport::parseIQCmd(const QString &cmd, const QByteArray &value) {
	if (cmd == iq::_11_currentUserInfo && !value.isEmpty()) {
		PexiChatWebBroswer::iqCurrentUserInfo(value);
	}
}

// A request made without a checked link is dropped, not queued, and the caller isn't told.
void transport::write(const QString &prefix, const QString &cmd, const QString &value) {
	if (!isConnected()) {
		return;
	}
	_socket.write(frame(prefix, cmd, value.toUtf8()));
}

void transport::writeFeedback(const QString &cmd, const QString &value) {
	write(feedback::prefix, cmd, value);
}

void transport::writeWebfile(const QString &cmd, const QString &value) {
	write(webfile::prefix, cmd, value);
}

void transport::writeIQ(const QString &cmd, const QString &value) {
	write(iq::prefix, cmd, value);
}

// Requests whose command says everything pass an empty value.
void transport::refresh() {
	writeFeedback(feedback::_13_refresh, QString());
}

void transport::storeToPexi() {
	writeFeedback(feedback::_10_storeToPexi, QString());
}

void transport::shareArtile() {
	writeFeedback(feedback::_11_share, QString());
}

void transport::showChannel() {
	writeFeedback(feedback::_12_channel, QString());
}

void transport::openOutside() {
	writeFeedback(feedback::_15_openOutside, QString());
}

void transport::savePosition(const QString &value) {
	writeFeedback(feedback::_14_savePossition, value);
}

void transport::goToChannel(const QString &channelId) {
	writeFeedback(feedback::_16_goto_channel, channelId);
}

void transport::onReceiveLog(const QString &log) {
	writeFeedback(feedback::_17_receive_log, log);
}

// The id is the whole value here; requests with more arguments send a JSON object with the id
// under "key".
void transport::getWebfileList(const QString &requestid) {
	writeWebfile(webfile::_10_getFileList, requestid);
}

// Id "7" with files a and b becomes {"fileList":["a","b"],"key":"7"}. QJsonObject sorts its keys,
// so the order of the inserts doesn't matter.
void transport::getWebfileDownloadOffset(const QString &requestid, const QStringList &fileList) {
	QJsonObject object;
	object.insert(QStringLiteral("fileList"), QJsonArray::fromStringList(fileList));
	object.insert(QStringLiteral("key"), requestid);
	writeWebfile(webfile::_20_getDownloadOffset, QString::fromUtf8(compactJson(object)));
}

// Carries no request id, and parseWebFileCmd has no branch for an answer to it.
void transport::openFileFoler(const QString &fileKey) {
	writeWebfile(webfile::_30_openFileFolder, fileKey);
}

void transport::downloadFile(const QString &requestid, const QString &url, const QString &name) {
	QJsonObject object;
	object.insert(QStringLiteral("key"), requestid);
	object.insert(QStringLiteral("name"), name);
	object.insert(QStringLiteral("url"), url);
	writeWebfile(webfile::_40_startDownload, QString::fromUtf8(compactJson(object)));
}

// Names the file by its key alone, where downloadFile sends an address and a name.
void transport::redownloadFile(const QString &requestid, const QString &fileKey) {
	QJsonObject object;
	object.insert(QStringLiteral("fileKey"), fileKey);
	object.insert(QStringLiteral("key"), requestid);
	writeWebfile(webfile::_50_restartDownload, QString::fromUtf8(compactJson(object)));
}

void transport::removeDownloadFile(const QString &requestid, const QString &fileKey) {
	QJsonObject object;
	object.insert(QStringLiteral("fileKey"), fileKey);
	object.insert(QStringLiteral("key"), requestid);
	writeWebfile(webfile::_60_removeHistory, QString::fromUtf8(compactJson(object)));
}

void transport::removeAllDownloadFile(const QString &requestid) {
	QJsonObject object;
	object.insert(QStringLiteral("key"), requestid);
	writeWebfile(webfile::_62_removeAllHistory, QString::fromUtf8(compactJson(object)));
}

// The answer arrives in parseIQCmd as _11_currentUserInfo.
void transport::currentUserInfo(const QString &requestid) {
	writeIQ(iq::_10_currentUserInfo, requestid);
}
