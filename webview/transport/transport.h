#pragma once

// The web-view program's end of the link to the main program: it connects once, checks that the
// main program runs as the same user, cuts the incoming bytes into frames and hands each command
// to the window's facade or the settings; one writer per request the program sends. Losing the
// link closes the window and ends the program 500 ms later.

#include "pwprotoc.h"

#include <QLocalSocket>
#include <QMutex>
#include <QObject>
#include <QStringList>

class transport : public QObject {
	Q_OBJECT

public:
	static constexpr int kExitDelayMs = 500;

	static transport *shareInstance();

	void connectToPexi(const QString &serverName);
	bool isConnected() const { return _socket.state() == QLocalSocket::ConnectedState && _peerChecked; }

	void refresh();
	void storeToPexi();
	void shareArtile();
	void showChannel();
	void openOutside();
	void savePosition(const QString &value);
	void goToChannel(const QString &channelId);
	void onReceiveLog(const QString &log);
	void getWebfileList(const QString &requestid);
	void getWebfileDownloadOffset(const QString &requestid, const QStringList &fileList);
	void openFileFoler(const QString &fileKey);
	void downloadFile(const QString &requestid, const QString &url, const QString &name);
	void redownloadFile(const QString &requestid, const QString &fileKey);
	void removeDownloadFile(const QString &requestid, const QString &fileKey);
	void removeAllDownloadFile(const QString &requestid);
	void currentUserInfo(const QString &requestid);

	// One frame as it arrived (white space around it removed); used by the reader and by tests.
	void parseCmd(const QString &cmd);
	// A "config" value: decoded and checked, then stored in the settings.
	static void parseConfigCmd(const QString &cmd, const QByteArray &value);

public slots:
	void socketConnected();
	void socketDisconnected();
	void socketError(QLocalSocket::LocalSocketError e);
	void socketWritten(qint64 bytes);
	void socketReading();

private:
	transport();
	void init();
	void writeFeedback(const QString &cmd, const QString &value);
	void writeWebfile(const QString &cmd, const QString &value);
	void writeIQ(const QString &cmd, const QString &value);
	void write(const QString &prefix, const QString &cmd, const QString &value);
	void parseEventCmd(const QString &cmd, const QByteArray &value);
	void parseFeedbackCmd(const QString &cmd, const QByteArray &value);
	void parseWebFileCmd(const QString &cmd, const QByteArray &value);
	void parseIQCmd(const QString &cmd, const QByteArray &value);
	void linkLost();

	QLocalSocket _socket;
	QMutex _receivedBytesMutex;
	pexi_web_protoc::FrameReader _receivedBytes;
	bool _peerChecked = false;
	bool _ending = false;
};
