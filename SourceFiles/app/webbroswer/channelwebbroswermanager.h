#pragma once

// The main program's side of the web-view program: the local-socket link to it (one client at a
// time, frames in both directions) and the session that says what it shows, configures it and
// serves its feedback, download and user-information requests.

#include "pwprotoc.h"

#include <QDateTime>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class ChannelWebBroswerProcess : public QObject {
	Q_OBJECT

public:
	// The process-wide link, listening from its first use on.
	static ChannelWebBroswerProcess *instance();

	// The local server's name, derived from the web-view program's folder.
	QString serverName() const { return _name; }
	// The folder the name is derived from: "<program folder>/PexiWebBroswer", canonical when it exists.
	static QString webViewFolder();
	bool isListening() const { return _server.isListening(); }
	bool hasClient() const { return _socket != nullptr; }

	void checkAndListening();
	// Bytes from the web-view program as its socket delivers them: whole frames are handled, the
	// rest waits for the next bytes.
	void receive(const QByteArray &bytes);

	void writeConfig(const QString &command, const QString &value);
	void writeEvent(const QString &command, const QString &value);
	void writeWebfile(const QString &command, const QByteArray &value);
	void writeIQ(const QString &command, const QByteArray &value);

	// A page is to be shown: with a client, "active" and clientConnected(); without, the program starts.
	void activeWebBroswer();
	void closeSocket();
	// At program end: stops listening; a connected client ends with the process.
	void stop();

signals:
	void clientConnected();
	void clientDisconnected();
	void refresh();
	void storeToPexi();
	void shareToFriend();
	void channelInfo();
	void openOutside();
	void savePosition(QString value);
	void goToChannel(QString channelID);
	void receiveLog(QString log);
	void getFileList(QString requestID);
	void getDownloadOffset(QString requestID, QStringList fileList);
	void openFileFolder(QString fileKey);
	void onGetFileList(QString requestID, QByteArray fileList);
	void onGeDownloadOffset(QString requestID, QByteArray fileList);
	void startDownload(QString requestID, QString url, QString filename);
	void onStartDownload(QString requestID);
	void onRestartDownload(QString requestID, QString fileKey);
	void onRemoveHistory(QString requestID, QString fileKey);
	void onRemoveAllHistory(QString requestID);
	void restartDownload(QString requestID, QString fileKey);
	void removeHistory(QString requestID, QString fileKey);
	void removeAllHistory(QString requestID);
	void getCurrentUserInfo(QString requestID);
	void onGetCurrentUserInfo(QByteArray result);

public slots:
	void newWebBroswerConnected();
	void readClients();
	void removeClients();
	void socketWritten(qint64 bytes);
	void onGetFileListToSend(QString requestID, QByteArray fileList);
	void onGeDownloadOffsetToSend(QString requestID, QByteArray fileList);
	void onStartDownloadToSend(QString requestID);
	void onRestartDownloadToSend(QString requestID, QString fileKey);
	void onRemoveHistoryToSend(QString requestID, QString fileKey);
	void onRemoveAllHistoryToSend(QString requestID);
	void onGetCurrentUserInfoToSend(QByteArray result);

private:
	ChannelWebBroswerProcess();
	void init();
	void write(const QString &prefix, const QString &command, const QByteArray &value);
	void parseCmd(const QString &command);
	void parseFeedbackCmd(const QString &command, const QByteArray &value);
	void parseWebFileCmd(const QString &command, const QByteArray &value);
	void parseIQCmd(const QString &command, const QByteArray &value);

	QString _name;
	QLocalServer _server;
	QPointer<QLocalSocket> _socket;
	pexi_web_protoc::FrameReader _buffer;
};

class ChannelWebBroswer : public QObject {
	Q_OBJECT

public:
	static ChannelWebBroswer *instance();
	// The session when it was created, else null (nothing to stop or close then).
	static ChannelWebBroswer *existing();

	void showArticle(const QString &userName, const QString &channelId, const QString &articleId, const QString &articles);
	// A web page. Without the token only an address of the application server's own origin is
	// shown in the web view; any other http(s) address goes to the desktop's browser.
	void showUrl(const QString &url, bool withToken);
	QString articles() const { return _articles; }
	void closeWebBroswer();
	// At program end: stops the link.
	static void release();

	// True when the address may be shown in the web view without the token: http(s) on the
	// application server's own origin (the origin article pages come from).
	static bool isTrustedAddress(const QString &url);
	// The article page address on the application server.
	static QString articleAddress(const QString &articleId, const QString &userName);

	// Where the page log lines go, with control characters escaped, the length capped and at most
	// kLogBurst lines per kLogWindowMs; the rest of a window is dropped and counted.
	static constexpr int kLogMaxLength = 2048;
	static constexpr int kLogBurst = 20;
	static constexpr int kLogWindowMs = 10000;
	static QString escapeLogText(const QString &text);

public slots:
	void onSearchChannelResult(QString id, QString key, QStringList resultIDs, int errorcode, QString info);
	void onWebbroswerConnected();
	void onWebbroswerDisconnected();
	void onRefresh();
	void onStoreToPexi();
	void onShareToFriend();
	void onChannelInfo();
	void onSavePosition(QString value);
	void onOpenOutside();
	void onGoToChannel(QString channelID);
	void onReceiveLog(QString log);
	void onGetFileList(QString requestID);
	void onGetDownloadOffset(QString requestID, QStringList fileList);
	void onOpenFileFolder(QString fileKey);
	void onStartDownload(QString requestID, QString url, QString filename);
	void onRestartDownload(QString requestID, QString fileKey);
	void onRemoveHistory(QString requestID, QString fileKey);
	void onRemoveAllHistory(QString requestID);
	void onGetCurrentUserInfo(QString requestID);

private:
	ChannelWebBroswer();
	void init();
	void connectSession();
	void sendConfig();
	void sendArticlePage();
	void sendUrlPage();
	QString windowsRect() const;
	void showChannel(const QString &channelId, QString *requestId);
	void bringMainWindowForward();
	// The token for the pending page: only when it was asked for and the address may carry it.
	QString pageToken(const QString &address) const;
	// The save path for a page's download name: the folder the web-view program's dialog chose
	// when usable, else the download folder's rules. Empty when nothing is to be saved.
	static QString savePathFor(const QString &name);

	QString _userName;
	QString _channelId;
	QString _articleId;
	QString _articles;
	bool _allowForwarding = true;
	QString _channelInfoRequestId;
	QString _gotoChannelRequestId;
	QString _gotoChannelId;
	QString _url;
	bool _withToken = false;
	int _mode = 0;
	// Whether the page now pending was sent with the token: only such a page learns who the user is.
	bool _tokenSent = false;
	QPointer<QObject> _session;
	qint64 _logWindowStart = 0;
	int _logLines = 0;
	int _logDropped = 0;
};
