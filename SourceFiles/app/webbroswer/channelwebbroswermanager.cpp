#include "app/webbroswer/channelwebbroswermanager.h"

#include "core/navigation.h"
#include "model/appregistry.h"
#include "app/shell/appsession.h"
#include "http/cloudsession.h"
#include "core/logs.h"
#include "core/settings.h"
#include "model/structs.h"
#include "lang/lang.h"
#include "app/platform/pspecific_linux.h"
#include "app/platform/singleinstance.h"
#include "style/style.h"
#include "app/webbroswer/webfilemanager.h"
#include "app/webbroswer/webvieweffects.h"
#include "records/xmppdeployment.h"
#include "xmpp/xmppmanager.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"
#include "records/xmppuser.h"
#include "model/shellhost.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QTimer>
#include <QUrl>

namespace {

using namespace pexi_web_protoc;
namespace config = pexi_web_protoc_1_config;
namespace event = pexi_web_protoc_2_event;
namespace feedback = pexi_web_protoc_3_feedback;
namespace webfile = pexi_web_protoc_4_webfile;
namespace iq = pexi_web_protoc_5_iq;

void logWeb(int level, const QString &text) {
	PEXI_LOG(level, LogCategoryWebBrowser, QString(), text);
}

QString number(double value) {
	return QString::number(value, 'g', 6);
}

QString flag(bool value) {
	return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool isWebScheme(const QUrl &url) {
	const auto scheme = url.scheme().toLower();
	return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The origin the application server's pages come from: https on its HTTPS port, or plain http on
// its HTTP port where the deployment allows it for an address host.
struct AppOrigin {
	QString scheme;
	QString host;
	int port = -1; // -1: the scheme's default
};

AppOrigin appServerOrigin() {
	const auto server = Xmpp::server();
	AppOrigin result;
	result.host = server->appSrvHost;
	const auto plain = !Xmpp::Server::isHostName(server->appSrvHost) && Xmpp::deployment().plainHttpAppServer;
	if (plain) {
		result.scheme = QStringLiteral("http");
		result.port = server->appSrvHttpPort ? int(server->appSrvHttpPort) : -1;
	} else {
		result.scheme = QStringLiteral("https");
		result.port = server->appSrvPort ? int(server->appSrvPort) : -1;
	}
	return result;
}

bool sameOrigin(const QUrl &url, const AppOrigin &origin) {
	if (origin.host.isEmpty() || url.scheme().toLower() != origin.scheme
		|| url.host().compare(origin.host, Qt::CaseInsensitive) != 0) {
		return false;
	}
	const auto defaultPort = (origin.scheme == QLatin1String("https")) ? 443 : 80;
	return url.port(defaultPort) == (origin.port < 0 ? defaultPort : origin.port);
}

int interfaceMargin() {
	switch (effectiveScale()) {
	case dbisOneAndQuarter: return 25;
	case dbisOneAndHalf: return 30;
	case dbisTwo: return 40;
	default: return 20;
	}
}

} // namespace

// The link.

ChannelWebBroswerProcess::ChannelWebBroswerProcess() = default;

ChannelWebBroswerProcess *ChannelWebBroswerProcess::instance() {
	static ChannelWebBroswerProcess *result = nullptr;
	if (!result) {
		result = new ChannelWebBroswerProcess();
		result->init();
	}
	return result;
}

QString ChannelWebBroswerProcess::webViewFolder() {
	const auto folder = QString::fromUtf8(
		(QCoreApplication::applicationDirPath() + QStringLiteral("/PexiWebBroswer")).toUtf8());
	// The web-view program names its folder canonically; symbolic links must not part the two.
	const QFileInfo info(folder);
	if (info.exists()) {
		return info.canonicalFilePath();
	}
	return QDir::cleanPath(info.absoluteFilePath());
}

void ChannelWebBroswerProcess::init() {
	_name = socketName(psServerPrefix(), webViewFolder());
	// Only this user may reach the socket; every client is checked again when it connects.
	_server.setSocketOptions(QLocalServer::UserAccessOption);
	connect(&_server, &QLocalServer::newConnection, this, &ChannelWebBroswerProcess::newWebBroswerConnected);
	connect(this, &ChannelWebBroswerProcess::onGetFileList, this, &ChannelWebBroswerProcess::onGetFileListToSend);
	connect(this, &ChannelWebBroswerProcess::onGeDownloadOffset, this, &ChannelWebBroswerProcess::onGeDownloadOffsetToSend);
	connect(this, &ChannelWebBroswerProcess::onStartDownload, this, &ChannelWebBroswerProcess::onStartDownloadToSend);
	connect(this, &ChannelWebBroswerProcess::onRestartDownload, this, &ChannelWebBroswerProcess::onRestartDownloadToSend);
	connect(this, &ChannelWebBroswerProcess::onRemoveHistory, this, &ChannelWebBroswerProcess::onRemoveHistoryToSend);
	connect(this, &ChannelWebBroswerProcess::onRemoveAllHistory, this, &ChannelWebBroswerProcess::onRemoveAllHistoryToSend);
	connect(this, &ChannelWebBroswerProcess::onGetCurrentUserInfo, this, &ChannelWebBroswerProcess::onGetCurrentUserInfoToSend);
	checkAndListening();
}

void ChannelWebBroswerProcess::checkAndListening() {
	if (_server.isListening()) {
		return;
	}
	// A socket file left by an earlier run of ours goes; one of another user is never touched.
	if (QFile::exists(_name) && !SingleInstance::nameTakenByOtherUser(_name)) {
		QLocalServer::removeServer(_name);
	}
	if (!_server.listen(_name)) {
		logWeb(LogLevelError, QStringLiteral("can not listen webbroswer socket %1").arg(_name));
	}
}

void ChannelWebBroswerProcess::newWebBroswerConnected() {
	while (const auto socket = _server.nextPendingConnection()) {
		if (_socket) {
			socket->abort();
			socket->deleteLater();
			continue;
		}
		if (!SingleInstance::peerIsSameUser(socket->socketDescriptor())) {
			logWeb(LogLevelWarning, QStringLiteral("webbroswer socket of another user refused"));
			socket->abort();
			socket->deleteLater();
			continue;
		}
		qDebug() << "new webbroswer socket connected";
		_socket = socket;
		_buffer.clear();
		connect(socket, &QLocalSocket::readyRead, this, &ChannelWebBroswerProcess::readClients);
		connect(socket, &QLocalSocket::disconnected, this, &ChannelWebBroswerProcess::removeClients);
		connect(socket, &QLocalSocket::bytesWritten, this, &ChannelWebBroswerProcess::socketWritten, Qt::UniqueConnection);
	}
	if (!_socket) {
		return;
	}
	// While a client is connected nobody else can connect.
	_server.close();
	emit clientConnected();
	// Bytes the client sent before it was accepted.
	if (_socket && _socket->bytesAvailable() > 0) {
		readClients();
	}
}

void ChannelWebBroswerProcess::readClients() {
	if (!_socket) {
		return;
	}
	const auto bytes = _socket->readAll();
	qDebug() << "read webbroswer clients data" << bytes.size();
	receive(bytes);
}

void ChannelWebBroswerProcess::receive(const QByteArray &bytes) {
	const auto pieces = _buffer.append(bytes);
	for (const auto &piece : pieces) {
		if (!piece.isEmpty()) {
			parseCmd(piece);
		}
	}
}

void ChannelWebBroswerProcess::removeClients() {
	qDebug() << "remove webbroswer clients slot called";
	const auto socket = _socket.data();
	if (!socket || sender() != socket) {
		return;
	}
	if (socket->state() == QLocalSocket::ConnectedState) {
		return;
	}
	qDebug() << "removing webbroswer client";
	_buffer.clear();
	checkAndListening();
	_socket = nullptr;
	socket->deleteLater();
	emit clientDisconnected();
}

void ChannelWebBroswerProcess::socketWritten(qint64 bytes) {
	qDebug() << "socket bytes written" << bytes;
}

void ChannelWebBroswerProcess::write(const QString &prefix, const QString &command, const QByteArray &value) {
	if (!_socket) {
		return;
	}
	_socket->write(frame(prefix, command, value));
}

void ChannelWebBroswerProcess::writeConfig(const QString &command, const QString &value) {
	write(config::prefix, command, value.toUtf8());
}

void ChannelWebBroswerProcess::writeEvent(const QString &command, const QString &value) {
	write(event::prefix, command, value.toUtf8());
}

void ChannelWebBroswerProcess::writeWebfile(const QString &command, const QByteArray &value) {
	write(webfile::prefix, command, value);
}

void ChannelWebBroswerProcess::writeIQ(const QString &command, const QByteArray &value) {
	write(iq::prefix, command, value);
}

void ChannelWebBroswerProcess::activeWebBroswer() {
	if (_socket) {
		writeEvent(event::_10_active, QString());
		emit clientConnected();
		return;
	}
	checkAndListening();
	webViewEffects().startWebView();
}

void ChannelWebBroswerProcess::closeSocket() {
	if (_socket) {
		_socket->close();
	}
}

void ChannelWebBroswerProcess::stop() {
	_server.close();
}

void ChannelWebBroswerProcess::parseCmd(const QString &command) {
	// Configuration and events never come this way; every other prefix needs all three fields.
	const auto fields = splitFrame(command);
	if (fields.count < 3) {
		return;
	}
	const auto value = decodePayload(fields.payload);
	if (fields.prefix == feedback::prefix) {
		parseFeedbackCmd(fields.command, value);
	} else if (fields.prefix == webfile::prefix) {
		parseWebFileCmd(fields.command, value);
	} else if (fields.prefix == iq::prefix) {
		parseIQCmd(fields.command, value);
	}
}

void ChannelWebBroswerProcess::parseFeedbackCmd(const QString &command, const QByteArray &value) {
	const auto text = QString::fromUtf8(value);
	if (command == feedback::_10_storeToPexi) {
		emit storeToPexi();
	} else if (command == feedback::_11_share) {
		emit shareToFriend();
	} else if (command == feedback::_12_channel) {
		emit channelInfo();
	} else if (command == feedback::_13_refresh) {
		emit refresh();
	} else if (command == feedback::_14_savePossition) {
		emit savePosition(text);
	} else if (command == feedback::_15_openOutside) {
		emit openOutside();
	} else if (command == feedback::_16_goto_channel) {
		emit goToChannel(text);
	} else if (command == feedback::_17_receive_log) {
		emit receiveLog(text);
	}
}

void ChannelWebBroswerProcess::parseWebFileCmd(const QString &command, const QByteArray &value) {
	const auto text = [&](const char *name) {
		return jsonObject(value).value(QLatin1String(name)).toString();
	};
	if (command == webfile::_10_getFileList) {
		emit getFileList(QString::fromUtf8(value));
	} else if (command == webfile::_20_getDownloadOffset) {
		QStringList list;
		for (const auto &element : jsonObject(value).value(QLatin1String("fileList")).toArray()) {
			list.append(element.toString());
		}
		emit getDownloadOffset(text("key"), list);
	} else if (command == webfile::_30_openFileFolder) {
		emit openFileFolder(QString::fromUtf8(value));
	} else if (command == webfile::_40_startDownload) {
		emit startDownload(text("key"), text("url"), text("name"));
	} else if (command == webfile::_50_restartDownload) {
		emit restartDownload(text("key"), text("fileKey"));
	} else if (command == webfile::_60_removeHistory) {
		emit removeHistory(text("key"), text("fileKey"));
	} else if (command == webfile::_62_removeAllHistory) {
		emit removeAllHistory(text("key"));
	}
}

void ChannelWebBroswerProcess::parseIQCmd(const QString &command, const QByteArray &value) {
	if (command == iq::_10_currentUserInfo) {
		emit getCurrentUserInfo(QString::fromUtf8(value));
	}
}

namespace {

QJsonArray arrayOf(const QByteArray &json) {
	return QJsonDocument::fromJson(json).array();
}

} // namespace

void ChannelWebBroswerProcess::onGetFileListToSend(QString requestID, QByteArray fileList) {
	QJsonObject object;
	object.insert(QStringLiteral("data"), arrayOf(fileList));
	object.insert(QStringLiteral("key"), requestID);
	writeWebfile(webfile::_11_getFileList, compactJson(object));
}

void ChannelWebBroswerProcess::onGeDownloadOffsetToSend(QString requestID, QByteArray fileList) {
	QJsonObject object;
	object.insert(QStringLiteral("data"), arrayOf(fileList));
	object.insert(QStringLiteral("key"), requestID);
	writeWebfile(webfile::_21_getDownloadOffset, compactJson(object));
}

void ChannelWebBroswerProcess::onStartDownloadToSend(QString requestID) {
	QJsonObject object;
	object.insert(QStringLiteral("info"), QString(lang(lng_channel_webbroswer_webfile_start_download)));
	object.insert(QStringLiteral("key"), requestID);
	writeWebfile(webfile::_41_startDownload, compactJson(object));
}

void ChannelWebBroswerProcess::onRestartDownloadToSend(QString requestID, QString fileKey) {
	QJsonObject object;
	object.insert(QStringLiteral("fileKey"), fileKey);
	object.insert(QStringLiteral("key"), requestID);
	writeWebfile(webfile::_51_restartDownload, compactJson(object));
}

void ChannelWebBroswerProcess::onRemoveHistoryToSend(QString requestID, QString fileKey) {
	QJsonObject object;
	object.insert(QStringLiteral("fileKey"), fileKey);
	object.insert(QStringLiteral("key"), requestID);
	writeWebfile(webfile::_61_removeHistory, compactJson(object));
}

void ChannelWebBroswerProcess::onRemoveAllHistoryToSend(QString requestID) {
	QJsonObject object;
	object.insert(QStringLiteral("key"), requestID);
	writeWebfile(webfile::_63_removeAllHistory, compactJson(object));
}

void ChannelWebBroswerProcess::onGetCurrentUserInfoToSend(QByteArray result) {
	writeIQ(iq::_11_currentUserInfo, result);
}

// The session.

namespace {

ChannelWebBroswer *&sessionInstance() {
	static ChannelWebBroswer *result = nullptr;
	return result;
}

} // namespace

ChannelWebBroswer::ChannelWebBroswer() = default;

ChannelWebBroswer *ChannelWebBroswer::instance() {
	auto &result = sessionInstance();
	if (!result) {
		result = new ChannelWebBroswer();
		result->init();
	}
	return result;
}

ChannelWebBroswer *ChannelWebBroswer::existing() {
	return sessionInstance();
}

void ChannelWebBroswer::init() {
	const auto link = ChannelWebBroswerProcess::instance();
	connect(link, &ChannelWebBroswerProcess::clientConnected, this, &ChannelWebBroswer::onWebbroswerConnected);
	connect(link, &ChannelWebBroswerProcess::clientDisconnected, this, &ChannelWebBroswer::onWebbroswerDisconnected);
	connect(link, &ChannelWebBroswerProcess::storeToPexi, this, &ChannelWebBroswer::onStoreToPexi);
	connect(link, &ChannelWebBroswerProcess::shareToFriend, this, &ChannelWebBroswer::onShareToFriend);
	connect(link, &ChannelWebBroswerProcess::channelInfo, this, &ChannelWebBroswer::onChannelInfo);
	connect(link, &ChannelWebBroswerProcess::refresh, this, &ChannelWebBroswer::onRefresh);
	connect(link, &ChannelWebBroswerProcess::openOutside, this, &ChannelWebBroswer::onOpenOutside);
	connect(link, &ChannelWebBroswerProcess::savePosition, this, &ChannelWebBroswer::onSavePosition);
	connect(link, &ChannelWebBroswerProcess::goToChannel, this, &ChannelWebBroswer::onGoToChannel);
	connect(link, &ChannelWebBroswerProcess::receiveLog, this, &ChannelWebBroswer::onReceiveLog);
	connect(link, &ChannelWebBroswerProcess::getFileList, this, &ChannelWebBroswer::onGetFileList);
	connect(link, &ChannelWebBroswerProcess::getDownloadOffset, this, &ChannelWebBroswer::onGetDownloadOffset);
	connect(link, &ChannelWebBroswerProcess::openFileFolder, this, &ChannelWebBroswer::onOpenFileFolder);
	connect(link, &ChannelWebBroswerProcess::startDownload, this, &ChannelWebBroswer::onStartDownload);
	connect(link, &ChannelWebBroswerProcess::restartDownload, this, &ChannelWebBroswer::onRestartDownload);
	connect(link, &ChannelWebBroswerProcess::removeHistory, this, &ChannelWebBroswer::onRemoveHistory);
	connect(link, &ChannelWebBroswerProcess::removeAllHistory, this, &ChannelWebBroswer::onRemoveAllHistory);
	connect(link, &ChannelWebBroswerProcess::getCurrentUserInfo, this, &ChannelWebBroswer::onGetCurrentUserInfo);
	_allowForwarding = true;
	_withToken = false;
	connectSession();
}

// The session manager comes and goes with sign-in; its channel searches are followed once it is there.
void ChannelWebBroswer::connectSession() {
	const auto manager = AppSession::manager();
	if (!manager || _session == manager) {
		return;
	}
	_session = manager;
	connect(manager, &Xmpp::XmppManager::searchChannelResult, this, &ChannelWebBroswer::onSearchChannelResult);
}

bool ChannelWebBroswer::isTrustedAddress(const QString &url) {
	const QUrl parsed(url, QUrl::TolerantMode);
	return parsed.isValid() && isWebScheme(parsed) && sameOrigin(parsed, appServerOrigin());
}

QString ChannelWebBroswer::articleAddress(const QString &articleId, const QString &userName) {
	const auto origin = appServerOrigin();
	auto result = origin.scheme + QStringLiteral("://") + origin.host;
	if (origin.port >= 0) {
		result += ':' + QString::number(origin.port);
	}
	// The id is percent-encoded: an article cannot add parameters of its own to the address.
	return result + QStringLiteral("/app/show_article?article_id=")
		+ QString::fromLatin1(QUrl::toPercentEncoding(articleId)) + QStringLiteral("&username=")
		+ App::base64HexText(userName);
}

void ChannelWebBroswer::showArticle(const QString &userName, const QString &channelId, const QString &articleId,
	const QString &articles) {
	_userName = userName;
	_channelId = channelId;
	_articleId = articleId;
	_articles = articles;
	_allowForwarding = true;
	const auto array = QJsonDocument::fromJson(articles.toUtf8()).array();
	if (!array.isEmpty()) {
		const auto first = array.at(0).toObject();
		if (first.contains(QLatin1String("allow_forwarding"))) {
			_allowForwarding = first.value(QLatin1String("allow_forwarding")).toBool();
		}
	}
	_channelInfoRequestId.clear();
	_gotoChannelRequestId.clear();
	_gotoChannelId.clear();
	_url.clear();
	_withToken = true;
	_mode = 0;
	ChannelWebBroswerProcess::instance()->activeWebBroswer();
}

void ChannelWebBroswer::showUrl(const QString &url, bool withToken) {
	const QUrl parsed(url, QUrl::TolerantMode);
	if (!parsed.isValid() || !isWebScheme(parsed)) {
		logWeb(LogLevelWarning, QStringLiteral("web broswer refuses an address that is not http(s)"));
		return;
	}
	if (!withToken && !isTrustedAddress(url)) {
		// Only the application server's pages and pages sent with the token are shown inside.
		webViewEffects().openOutside(parsed);
		return;
	}
	_userName.clear();
	_channelId.clear();
	_articleId.clear();
	_articles.clear();
	_allowForwarding = true;
	_channelInfoRequestId.clear();
	_gotoChannelRequestId.clear();
	_gotoChannelId.clear();
	_url = url;
	_withToken = withToken;
	_mode = 1;
	ChannelWebBroswerProcess::instance()->activeWebBroswer();
}

void ChannelWebBroswer::closeWebBroswer() {
	ChannelWebBroswerProcess::instance()->closeSocket();
}

void ChannelWebBroswer::release() {
	if (existing()) {
		ChannelWebBroswerProcess::instance()->stop();
	}
}

void ChannelWebBroswer::onWebbroswerConnected() {
	qDebug() << "web broswer connected";
	sendConfig();
	if (_mode == 0) {
		sendArticlePage();
	} else {
		sendUrlPage();
	}
}

void ChannelWebBroswer::onWebbroswerDisconnected() {
}

QString ChannelWebBroswer::windowsRect() const {
	const auto pos = cWebbroswerWindowPos();
	if (pos.saved) {
		return QStringLiteral("%1,%2,%3,%4,%5").arg(pos.x).arg(pos.y).arg(pos.w).arg(pos.h).arg(pos.maximized ? 1 : 0);
	}
	const auto desktop = psAvailableDesktopRect(boxLayerHost().mainWindowWidget());
	const auto width = int(st::webbroswerDefaultWidth);
	auto height = int(st::webbroswerDefaultHeight);
	const auto margin = interfaceMargin();
	if ((desktop.height() - height) / 2 < margin) {
		height = desktop.height() - 2 * margin;
	}
	// Placed on the screen of the main window, wherever that screen lies on the desktop.
	const auto left = desktop.x() + std::max(0, (desktop.width() - width) / 2);
	const auto top = desktop.y() + std::max(0, (desktop.height() - height) / 2);
	return QStringLiteral("%1,%2,%3,%4,0").arg(left).arg(top).arg(width).arg(height);
}

void ChannelWebBroswer::sendConfig() {
	const auto link = ChannelWebBroswerProcess::instance();
	const auto title = st::titleSecBG->color;
	link->writeConfig(config::_20_titleBackgroundColor, QStringLiteral("%1,%2,%3,%4")
		.arg(title.red()).arg(title.green()).arg(title.blue()).arg(title.alpha()));
	link->writeConfig(config::_01_title, lang(lng_app_title));
	link->writeConfig(config::_10_titleHeight, number(st::titleHeight));
	link->writeConfig(config::_11_titleLeft, QString::number(st::titleIconPos.x()));
	link->writeConfig(config::_12_titleRight, number(st::sysBtnDelta));
	link->writeConfig(config::_30_refreshBtnText, lang(lng_channel_webbroswer_title_refresh));
	link->writeConfig(config::_31_collectBtnText, lang(lng_channel_webbroswer_title_favor));
	link->writeConfig(config::_32_shareBtnText, lang(lng_channel_webbroswer_title_share));
	link->writeConfig(config::_33_channelBtnText, lang(lng_channel_webbroswer_title_channel));
	link->writeConfig(config::_34_openoutsideBtnText, lang(lng_channel_webbroswer_title_openOutSide));
	link->writeConfig(config::_80_webFileBtnText, lang(lng_channel_webbroswer_title_webfile));
	link->writeConfig(config::_81_webFileEmptyText, lang(lng_channel_webbroswer_webfile_empty));
	link->writeConfig(config::_82_webFileSuccessText, lang(lng_channel_webbroswer_webfile_download_succeed));
	link->writeConfig(config::_83_webFileFailedText, lang(lng_channel_webbroswer_webfile_download_failed));
	link->writeConfig(config::_84_webFileOpenInFolderText, lang(lng_msg_doc_open_dir));
	link->writeConfig(config::_85_webFileBackText, lang(lng_menu_back));
	link->writeConfig(config::_86_webFileRedownloadText, lang(lng_channel_webbroswer_webfile_download_again));
	link->writeConfig(config::_87_webFileMissedText, lang(lng_channel_webbroswer_webfile_missed));
	link->writeConfig(config::_88_webFileRemoveAllText, lang(lng_channel_webbroswer_webfile_remove_all));
	link->writeConfig(config::_890_webFileRemoveTipsText, lang(lng_channel_webbroswer_webfile_remove_item_tips));
	link->writeConfig(config::_891_webFileRemoveAllTipsText, lang(lng_channel_webbroswer_webfile_remove_all_tips));
	link->writeConfig(config::_50_windowsRect, windowsRect());
	link->writeConfig(config::_51_miniWidth, number(st::webbroswerDefaultWidth));
	link->writeConfig(config::_60_infoBoxOk, lang(lng_box_ok));
	link->writeConfig(config::_61_infoBoxCancel, lang(lng_cancel));
	link->writeConfig(config::_64_infoBoxDelete, lang(lng_box_delete));
	link->writeConfig(config::_65_infoBoxClean, lang(lng_box_clean));
	link->writeConfig(config::_62_infoBoxSize, number(st::reviewStyleInformBoxWidth) + ','
		+ number(st::reviewStyleInformBoxHeight));
	link->writeConfig(config::_63_infoBoxMargin, number(st::reviewStyleInformBoxMarginLeft) + ','
		+ number(st::reviewStyleInformBoxMarginTop) + ',' + QString::number(st::boxButtonPadding.right()) + ','
		+ QString::number(st::boxButtonPadding.bottom()));
	// After the others: a web-view program of before these texts ignores them.
	link->writeConfig(config::_92_pageLoadFailedText, lang(lng_channel_webbroswer_load_failed));
	link->writeConfig(config::_93_pageCertificateFailedText, lang(lng_channel_webbroswer_load_failed_certificate));
}

QString ChannelWebBroswer::pageToken(const QString &address) const {
	const auto token = cloudFile::accessToken();
	if (token.isEmpty()) {
		return QString();
	}
	const QUrl url(address, QUrl::TolerantMode);
	if (url.scheme().toLower() == QLatin1String("https")) {
		return token;
	}
	// Plain http carries the token only to the application server the deployment allows it for.
	const auto origin = appServerOrigin();
	return (origin.scheme == QLatin1String("http") && sameOrigin(url, origin)) ? token : QString();
}

void ChannelWebBroswer::sendArticlePage() {
	if (_articleId.isEmpty()) {
		return;
	}
	const auto link = ChannelWebBroswerProcess::instance();
	const auto address = articleAddress(_articleId, _userName);
	const auto token = _withToken ? pageToken(address) : QString();
	_tokenSent = !token.isEmpty();
	link->writeConfig(config::_70_accessToken, token);
	link->writeEvent(event::_30_updateOpenOutside, flag(false));
	link->writeEvent(event::_40_updateCheckChannel, flag(true));
	link->writeEvent(event::_41_updateStoreToPexi, flag(_allowForwarding));
	link->writeEvent(event::_42_updateShareToFriend, flag(_allowForwarding));
	link->writeEvent(event::_20_showUrl, address);
}

void ChannelWebBroswer::sendUrlPage() {
	if (_url.isEmpty()) {
		return;
	}
	const auto link = ChannelWebBroswerProcess::instance();
	const auto token = _withToken ? pageToken(_url) : QString();
	_tokenSent = !token.isEmpty();
	link->writeConfig(config::_70_accessToken, token);
	link->writeEvent(event::_40_updateCheckChannel, flag(false));
	link->writeEvent(event::_30_updateOpenOutside, flag(true));
	link->writeEvent(event::_41_updateStoreToPexi, flag(true));
	link->writeEvent(event::_42_updateShareToFriend, flag(true));
	link->writeEvent(event::_20_showUrl, _url);
}

void ChannelWebBroswer::onRefresh() {
	if (!_url.isEmpty()) {
		showUrl(_url, _withToken);
	} else if (!_articleId.isEmpty()) {
		showArticle(_userName, _channelId, _articleId, _articles);
	}
}

void ChannelWebBroswer::onStoreToPexi() {
	auto stored = 0;
	if (!_url.isEmpty()) {
		stored = webViewEffects().storeUrl(_url);
	} else if (_allowForwarding && !_articles.isEmpty() && !_userName.isEmpty()) {
		stored = webViewEffects().storeArticle(_userName, _articles);
	}
	// Success is told only when something was stored.
	if (stored > 0) {
		ChannelWebBroswerProcess::instance()->writeEvent(event::_50_showBoxMessage,
			lang(lng_channel_webbroswer_box_store_succ));
	}
}

void ChannelWebBroswer::onShareToFriend() {
	QTimer::singleShot(100, this, [=] { bringMainWindowForward(); });
	if (!_url.isEmpty()) {
		webViewEffects().shareUrl(_url);
	} else if (_allowForwarding && !_articles.isEmpty()) {
		webViewEffects().shareText(_articleId);
	}
}

void ChannelWebBroswer::showChannel(const QString &channelId, QString *requestId) {
	QTimer::singleShot(100, this, [=] { bringMainWindowForward(); });
	const auto peers = Xmpp::peerData();
	const auto channel = peers ? peers->channel(channelId) : nullptr;
	if (!channel) {
		connectSession();
		*requestId = webViewEffects().searchChannel(channelId);
	} else {
		navigation().showPeerProfile(channelId);
	}
}

void ChannelWebBroswer::onChannelInfo() {
	if (!_channelId.isEmpty()) {
		showChannel(_channelId, &_channelInfoRequestId);
	}
}

void ChannelWebBroswer::onGoToChannel(QString channelID) {
	_gotoChannelId = channelID;
	if (!_gotoChannelId.isEmpty()) {
		showChannel(_gotoChannelId, &_gotoChannelRequestId);
	}
}

void ChannelWebBroswer::onSearchChannelResult(QString id, QString key, QStringList resultIDs, int errorcode, QString info) {
	Q_UNUSED(resultIDs);
	Q_UNUSED(errorcode);
	Q_UNUSED(info);
	QString channelId;
	if (!id.isEmpty() && id == _channelInfoRequestId && key == _channelId) {
		channelId = _channelId;
		_channelInfoRequestId.clear();
	} else if (!id.isEmpty() && id == _gotoChannelRequestId && key == _gotoChannelId) {
		channelId = _gotoChannelId;
		_gotoChannelRequestId.clear();
	} else {
		return;
	}
	const auto peers = Xmpp::peerData();
	if (peers && peers->channel(channelId)) {
		navigation().showPeerProfile(channelId);
	}
}

void ChannelWebBroswer::bringMainWindowForward() {
	webViewEffects().bringMainWindowForward();
}

void ChannelWebBroswer::onSavePosition(QString value) {
	const auto parts = value.split(',');
	if (parts.size() < 5) {
		return;
	}
	auto pos = cWebbroswerWindowPos();
	if (parts.at(4).toInt() == 1) {
		pos.maximized = true;
	} else {
		const auto w = parts.at(2).toInt();
		const auto h = parts.at(3).toInt();
		// A window has a size; anything else is not a position to open at.
		if (w <= 0 || h <= 0) {
			return;
		}
		pos.maximized = false;
		pos.x = parts.at(0).toInt();
		pos.y = parts.at(1).toInt();
		pos.w = w;
		pos.h = h;
	}
	pos.saved = true;
	cSetWebbroswerWindowPos(pos);
	webViewEffects().writeSettings();
}

void ChannelWebBroswer::onOpenOutside() {
	if (_url.isEmpty()) {
		return;
	}
	const QUrl url(_url, QUrl::TolerantMode);
	if (!isWebScheme(url)) {
		return;
	}
	QTimer::singleShot(1, this, [url] { webViewEffects().openOutside(url); });
}

QString ChannelWebBroswer::escapeLogText(const QString &text) {
	QString result;
	const auto size = std::min(text.size(), kLogMaxLength);
	result.reserve(size);
	for (int i = 0; i < size; ++i) {
		const auto ch = text.at(i);
		if (ch.unicode() < 0x20 || ch.unicode() == 0x7f || ch == QChar::LineSeparator || ch == QChar::ParagraphSeparator) {
			result += QStringLiteral("\\x%1").arg(ch.unicode(), 2, 16, QLatin1Char('0'));
		} else {
			result += ch;
		}
	}
	if (text.size() > kLogMaxLength) {
		result += QStringLiteral("...");
	}
	return result;
}

void ChannelWebBroswer::onReceiveLog(QString log) {
	const auto now = QDateTime::currentMSecsSinceEpoch();
	if (now - _logWindowStart >= kLogWindowMs || now < _logWindowStart) {
		if (_logDropped > 0) {
			logWeb(LogLevelInfo, QStringLiteral("receive web log: %1 lines dropped").arg(_logDropped));
		}
		_logWindowStart = now;
		_logLines = 0;
		_logDropped = 0;
	}
	if (++_logLines > kLogBurst) {
		++_logDropped;
		return;
	}
	logWeb(LogLevelInfo, QStringLiteral("receive web log: %1").arg(escapeLogText(log)));
}

void ChannelWebBroswer::onGetFileList(QString requestID) {
	qDebug() << "onGetFileList:" << requestID;
	const auto data = WebFileManager::instance()->getFileList(0, 1000);
	emit ChannelWebBroswerProcess::instance()->onGetFileList(requestID, data);
}

void ChannelWebBroswer::onGetDownloadOffset(QString requestID, QStringList fileList) {
	const auto data = WebFileManager::instance()->getDownloadOffset(fileList);
	emit ChannelWebBroswerProcess::instance()->onGeDownloadOffset(requestID, data);
}

void ChannelWebBroswer::onOpenFileFolder(QString fileKey) {
	webViewEffects().openFileFolder(fileKey);
}

QString ChannelWebBroswer::savePathFor(const QString &name) {
	const QFileInfo info(name);
	const auto base = info.fileName();
	if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..")) {
		return QString();
	}
	// The web-view program sends the path its save dialog returned: honoured when it names a
	// file in an existing folder.
	if (QDir::isAbsolutePath(name) && QFileInfo(info.absolutePath()).isDir() && !info.isDir()) {
		return QDir::cleanPath(info.absoluteFilePath());
	}
	return webViewEffects().chooseSavePath(base);
}

void ChannelWebBroswer::onStartDownload(QString requestID, QString url, QString filename) {
	const QUrl address(url, QUrl::TolerantMode);
	if (!address.isValid() || !isWebScheme(address)) {
		logWeb(LogLevelWarning, QStringLiteral("web file download refused: not an http(s) address"));
		return;
	}
	// A cancelled dialog or an unusable name starts nothing and claims nothing.
	const auto path = savePathFor(filename);
	if (path.isEmpty()) {
		return;
	}
	const auto manager = WebFileManager::instance();
	const auto key = manager->startDownload(url, QFileInfo(path).fileName());
	webViewEffects().downloadFile(key, path);
	emit ChannelWebBroswerProcess::instance()->onStartDownload(requestID);
}

void ChannelWebBroswer::onRestartDownload(QString requestID, QString fileKey) {
	if (fileKey.isEmpty()) {
		return;
	}
	const auto manager = WebFileManager::instance();
	const auto name = manager->restartDownload(fileKey);
	if (name.isEmpty()) {
		return;
	}
	const auto path = webViewEffects().chooseSavePath(name);
	if (path.isEmpty()) {
		return;
	}
	webViewEffects().downloadFile(fileKey, path);
	emit ChannelWebBroswerProcess::instance()->onRestartDownload(requestID, fileKey);
}

void ChannelWebBroswer::onRemoveHistory(QString requestID, QString fileKey) {
	if (fileKey.isEmpty()) {
		return;
	}
	WebFileManager::instance()->removeHistory(fileKey);
	emit ChannelWebBroswerProcess::instance()->onRemoveHistory(requestID, fileKey);
}

void ChannelWebBroswer::onRemoveAllHistory(QString requestID) {
	WebFileManager::instance()->removeAllHistory();
	emit ChannelWebBroswerProcess::instance()->onRemoveAllHistory(requestID);
}

void ChannelWebBroswer::onGetCurrentUserInfo(QString requestID) {
	QJsonObject info;
	// Who the user is goes only to a page that was opened with the token.
	const auto peers = _tokenSent ? Xmpp::peerData() : nullptr;
	if (const auto user = peers ? peers->user(Xmpp::self()) : nullptr) {
		const auto name = user->name();
		info.insert(QStringLiteral("phonenumber"), name.mid(name.lastIndexOf('u') + 1));
		info.insert(QStringLiteral("name"), user->nickname());
		info.insert(QStringLiteral("idcard"), QString());
		info.insert(QStringLiteral("sex"), user->gender() == Xmpp::User::Male ? QStringLiteral("male") : QStringLiteral("female"));
		info.insert(QStringLiteral("group"), user->departmentGroup());
		info.insert(QStringLiteral("photo_thumb_url"), user->avatarThumb());
	}
	QJsonObject answer;
	answer.insert(QStringLiteral("info"), App::base64HexText(QString::fromUtf8(compactJson(info))));
	answer.insert(QStringLiteral("key"), requestID);
	emit ChannelWebBroswerProcess::instance()->onGetCurrentUserInfo(compactJson(answer));
}
