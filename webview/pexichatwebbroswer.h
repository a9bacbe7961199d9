#pragma once

// The one browser window of the web-view program and the process-wide functions through which the
// link reaches it. The window has the window manager's ordinary frame; inside, a 1-pixel border
// around the content. It reports its position once a second when it changed, turns the page's
// downloads into requests of the main program and forwards every action to the link.

#include <QMutex>
#include <QNetworkRequest>
#include <QTimer>
#include <QWidget>

class PexiChatWebBroswer_impl;

class PexiChatWebBroswer : public QWidget {
	Q_OBJECT

public:
	static void newPexiChatWebBroswer(const QString &url, QWidget *parent = nullptr);
	static void activeWnd();
	static void destory();
	static void showInfo(const QString &information);
	static void updateShareToFriend();
	static void updateStoreToPexi();
	static void updateOpenOutside();
	static void updateCheckChannel();
	static void iqCurrentUserInfo(const QByteArray &json);
	static void webfileListResponse(const QByteArray &json);
	static void webfileDownloadOffsetResponse(const QByteArray &json);
	static void startDownloadResponse(const QByteArray &json);
	static void restartDownloadResponse(const QByteArray &json);
	static void removeHistoryResponse(const QByteArray &json);
	static void removeAllHistoryResponse(const QByteArray &json);

	// The window, or null.
	static PexiChatWebBroswer *window();

	PexiChatWebBroswer(QWidget *parent, bool maxsized);
	~PexiChatWebBroswer() override;

	void setUrl(const QString &url);
	void DrawBorder(QPainter &painterDc);

	PexiChatWebBroswer_impl *content() const { return _impl; }
	bool maximizedMark() const { return _maximized; }
	// The position text: frame left, top, then the client width and height, then 1 when maximized.
	QString positionText() const;
	// Where a page's download is to be saved; the save dialog by default, replaceable for tests.
	using SaveNameChooser = QString (*)(QWidget *parent, const QString &proposed);
	static void setSaveNameChooser(SaveNameChooser chooser);

public slots:
	void onClosed();
	void onMiniSize();
	void onMaxSize();
	void onRestore();
	void onClearWindowState();
	void onRefresh();
	void onStoreToPexi();
	void onShareToFriend();
	void onChannel();
	void onGoToChannel(QString channelId);
	void onOpenOutside();
	void onReceiveLog(QString msg);
	void onCurrentUserInfo(QString requestID);
	void onDownloadRequested(const QNetworkRequest &request);
	void onRequestFileList(QString key);
	void onRequestFileDownloadOffset(QString key, QStringList fileList);
	void onOpenFileFoler(QString fileKey);
	void onRedownloadFile(QString requestid, QString key);
	void onRemoveDownloadFile(QString requestid, QString key);
	void onRemoveAllDownloadFile(QString requestid);
	void onSavePos();
	void stateChanged(Qt::WindowState state);

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	void showInfo_impl(const QString &information);
	void updateShareToFriend_impl();
	void updateStoreToPexi_impl();
	void updateOpenOutside_impl();
	void updateCheckChannel_impl();
	void iqCurrentUserInfo_impl(const QByteArray &json);
	void webfileListResponse_impl(const QByteArray &json);
	void webfileDownloadOffsetResponse_impl(const QByteArray &json);
	void startDownloadResponse_impl(const QByteArray &json);
	void restartDownloadResponse_impl(const QByteArray &json);
	void removeHistoryResponse_impl(const QByteArray &json);
	void removeAllHistoryResponse_impl(const QByteArray &json);

	PexiChatWebBroswer_impl *_impl = nullptr;
	bool _maximized = false;
	QTimer _savePosTimer;
	QString _oldPosString;
	QString _downloadRequest;
	quint64 _lastDownloadTime = 0;
	// The save dialog runs its own event loop inside this window's slot: a link lost meanwhile
	// closes the dialog and leaves the deletion to the slot once the dialog has returned.
	bool _choosingSaveName = false;
	bool _destroyPending = false;
};
