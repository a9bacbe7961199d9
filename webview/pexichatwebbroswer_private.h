/*
 * Declares the browser content widget and the message box it opens. The owner steers the widget by
 * calls and hears from it by signals; some signals are questions whose answers must be returned
 * through a matching call, as requestFileList() is answered by webfileListResponse(). Other
 * signals run inward, from the widget to its download view. Buttons are members by value, while
 * view, page and network manager are pointers released in the destructor.
 */
#pragma once

// The content of the browser window: the title bar with its buttons, the web view (or the
// download view in its place), moving and resizing from the free areas, message boxes over a
// dimming layer; every user action and request leaves as a signal. And the message box itself.

#include "button.h"
#include "pexijsbridge.h"

#include <QNetworkRequest>
#include <QPointer>
#include <QWidget>

#include <functional>

class DownloadFileTree;
class PexiChatWebKitView;
class PexiWebKitNetworkManager;
class PexiWebKitPage;
class QLabel;

// A panel with a text and up to two buttons whose clicks run stored callbacks. It starts no event
// loop of its own, so the code that shows it continues at once and learns the choice only through
// the callback.
class InformBox : public QWidget {
	Q_OBJECT

public:
	using Action = std::function<void(QWidget*)>;

	InformBox(QWidget *parent, const QString &information, const QString &confirmText, Action confirm,
		const QString &cancelText, Action cancel);
	~InformBox() override;

	TextButton *confirmButton() { return &_confirmButton; }
	TextButton *cancelButton() { return &_cancelButton; }
	QLabel *information() const { return _information; }

public slots:
	void onConfirm();
	void onCancel();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	QLabel *_information = nullptr;
	TextButton _confirmButton;
	TextButton _cancelButton;
	Action _confirm;
	Action _cancel;
};

class PexiChatWebBroswer_impl : public QWidget {
	Q_OBJECT

public:
	// Says what a press at some point starts: moving the window, or resizing it by one edge or by
	// the two edges of a corner. hitTest() returns values from DragClient on; DragNone stands for
	// no drag in progress.
	enum DragType {
		DragNone = 0,
		DragClient = 1,
		DragTop = 2,
		DragLeft = 3,
		DragBottom = 4,
		DragRight = 5,
		DragTopLeft = 6,
		DragTopRight = 7,
		DragBottomLeft = 8,
		DragBottomRight = 9,
	};

	PexiChatWebBroswer_impl(QWidget *parent, bool maxsized);
	~PexiChatWebBroswer_impl() override;

	// Leaves the download view, hands the network access the current token for the address's
	// origin, trusts that origin and loads the address.
	void setUrl(const QString &url);
	void showInfo(const QString &information);
	// The four update calls read the configuration afresh, so they are to be called after the
	// setting behind the button has changed.
	void updateShareToFriend();
	void updateStoreToPexi();
	void updateOpenOutside();
	void updateCheckChannel();
	// The JSON of these five calls is handed to the download view as it is, without being parsed
	// here.
	void webfileListResponse(const QByteArray &json);
	void webfileDownloadOffsetResponse(const QByteArray &json);
	void webfileRestartDownloadResponse(const QByteArray &json);
	void webfileRemoveHistoryResponse(const QByteArray &json);
	void webfileRemoveAllHistoryResponse(const QByteArray &json);
	// Returns the answer to currentUserInfo() to the script bridge.
	void iqCurrentUserInfo(const QByteArray &json);

	// Takes coordinates relative to this widget, not to the screen.
	DragType hitTest(int x, int y) const;
	static Qt::CursorShape cursorFor(DragType type);
	void setParentPos(QPoint pos);
	// Sets the client area, whereas setParentPos() places the corner of the window including its
	// frame.
	void setParentGeometry(QRect rect);

	// For tests and screenshots.
	PexiChatWebKitView *webView() const { return _webview; }
	PexiWebKitPage *page() const { return _page; }
	PexiWebKitNetworkManager *networkManager() const { return _wekitNetworkManager; }
	DownloadFileTree *fileTree() const { return _fileTree; }
	PexiJsBridge *bridge() { return &_jsbridge; }
	TextButton *refreshButton() { return &_refresh; }
	TextButton *storeButton() { return &_storeToPexi; }
	TextButton *shareButton() { return &_shareToFriend; }
	TextButton *channelButton() { return &_checkChannel; }
	TextButton *openOutsideButton() { return &_openOutside; }
	TextButton *webFileButton() { return &_webFile; }
	TextButton *backButton() { return &_webFileBack; }
	ImageButton *logo() { return &_logo; }
	QWidget *dimmingLayer() { return &_backgroudBlock; }
	// Null before the first box and after the latest one is deleted. Right after closing it can
	// still return the hidden box, because deletion waits for the event loop.
	InformBox *openBox() const { return _box; }

signals:
	void closeClicked();
	void miniSizeClicked();
	void maxSizeClicked();
	void restoreClicked();
	// Goes out at every step of dragging the window, not just at the start.
	void clearWindowState();
	void refresh();
	void storeToPexi();
	void shareToFriend();
	void channel();
	void goToChannel(QString channelID);
	void openOutside();
	// Open boxes are connected to this for deletion. Emitting it alone leaves the dimming layer
	// up; hideBG() removes both.
	void hideInfoBox();
	void receiveLog(QString msg);
	void currentUserInfo(QString requestID);
	void downloadRequested(QNetworkRequest request);
	void requestFileList(QString key);
	// Meant for the download view inside this widget, as are the other signals that carry a
	// response; the owner uses the webfile calls instead.
	void requestFileListResponse(QByteArray response);
	void requestFileDownloadOffset(QString key, QStringList fileList);
	void requestFileDownloadOffsetResponse(QByteArray response);
	void restartDownloadResponse(QByteArray json);
	void removeHistoryResponse(QByteArray json);
	void removeAllHistoryResponse(QByteArray json);
	void openFileFoler(QString fileKey);
	void redownloadFile(QString key, QString fileKey);
	// Sent after the user has confirmed in a message box, as is removeAllDownloadFile().
	void removeDownloadFile(QString key, QString fileKey);
	void removeAllDownloadFile(QString key);

public slots:
	void onGetWebMessage(QString msg);
	void onWebFile();
	void onWebFileBack();
	void onRemoveDownloadFile(QString key, QString fileKey);
	void onRemoveAllDownloadFile(QString key);

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void mouseReleaseEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	void layoutContent();
	void showBG();
	void hideBG();
	void openBox(const QString &text, const QString &confirmText, InformBox::Action confirm,
		const QString &cancelText, InformBox::Action cancel);
	void closeBox(QWidget *box);
	void offerBridge();
	void setVisibility(TextButton &button, bool shown, bool relayout);

	PexiChatWebKitView *_webview = nullptr;
	PexiWebKitNetworkManager *_wekitNetworkManager = nullptr;
	PexiWebKitPage *_page = nullptr;
	PexiJsBridge _jsbridge;
	// Null until the download view is first opened. It is a child of this widget, so Qt deletes it
	// along with its parent.
	DownloadFileTree *_fileTree = nullptr;
	// Time of the last list request in milliseconds since the epoch, or 0 before the first.
	quint64 _lastRequestFileTime = 0;
	// The buttons are children held by value. As members they are destroyed before the QWidget
	// base and leave its list of children then, so Qt does not delete them a second time.
	ImageButton _logo;
	TextButton _refresh;
	TextButton _storeToPexi;
	TextButton _shareToFriend;
	TextButton _checkChannel;
	TextButton _openOutside;
	TextButton _webFile;
	ImageButton _minisize;
	ImageButton _maxsize;
	ImageButton _restoresize;
	ImageButton _close;
	TextButton _webFileBack;
	DragType _drag_type = DragNone;
	// These three are set at the press and stay unchanged during the drag: pointer position on the
	// screen, window with frame, window without frame.
	QPoint _down_pos;
	QRect _down_rc;
	QRect _down_client;
	int _round_radius = 0;
	QWidget _backgroudBlock;
	// Guarded because the box is deleted through the event loop, after which a plain pointer would
	// dangle.
	QPointer<InformBox> _box;
};
