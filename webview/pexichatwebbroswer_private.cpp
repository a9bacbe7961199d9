/*
 * Runs the inside of a browser window: a title bar of buttons above a web page, and a download
 * list that can take the page's place. setUrl() trusts an address's origin and loads it; the page
 * then reaches the program through a script bridge and signals, and answers come back by plain
 * calls. The page view's hidden flag is the switch between page and list. Message boxes go through
 * openBox() and closeBox(), which keep the dimming layer in step with them. A mouse press records
 * where the window stood, and later moves compute from that record.
 */
#include "pexichatwebbroswer_private.h"

#include "downloadfile/downloadfiletree.h"
#include "pexichatwbconfigure.h"
#include "pexichatwebkitview.h"
#include "resource.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QNetworkReply>
#include <QPainter>
#include <QWebFrame>

// The message box.

InformBox::InformBox(QWidget *parent, const QString &information, const QString &confirmText, Action confirm,
	const QString &cancelText, Action cancel)
: QWidget(parent)
, _information(new QLabel(information, this))
, _confirmButton(this, confirmText, PexiChatWBConfigure::font(), Qt::black)
, _cancelButton(this, cancelText, PexiChatWBConfigure::font(), Qt::black)
, _confirm(std::move(confirm))
, _cancel(std::move(cancel)) {
	// The parent caps the box: a configured size of 400 by 200 in a parent 300 wide and 600 high
	// becomes 300 by 200. Without a parent the configured size stands.
	const auto size = PexiChatWBConfigure::InfoBoxSize();
	if (parent) {
		resize(std::min(size.width(), parent->width()), std::min(size.height(), parent->height()));
	} else {
		resize(size);
	}
	// No layout manages the label, so it has to be fitted to its text here; resizeEvent() moves it
	// but does not size it.
	_information->adjustSize();
	// An empty cancel text makes a box with one button. The second button still exists and is
	// positioned, but stays hidden.
	if (cancelText.isEmpty()) {
		_cancelButton.hide();
	}
	connect(&_confirmButton, &Button::clicked, this, &InformBox::onConfirm);
	connect(&_cancelButton, &Button::clicked, this, &InformBox::onCancel);
}

InformBox::~InformBox() {
	qDebug() << "~InformBox";
}

// An empty action is allowed and makes the click do nothing. The box does not close itself: the
// action receives the box and has to close it, for instance through closeBox().
void InformBox::onConfirm() {
	if (_confirm) {
		_confirm(this);
	}
}

void InformBox::onCancel() {
	if (_cancel) {
		_cancel(this);
	}
}

void InformBox::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	p.fillRect(e->rect(), Qt::white);
}

// Placed from the bottom right corner: cancel ends where confirm begins, and both share a top
// edge. With width 400, right margin 20 and a confirm button 60 wide, confirm sits at x 320, and a
// cancel button 70 wide at 250.
void InformBox::resizeEvent(QResizeEvent *e) {
	const auto m = PexiChatWBConfigure::InfoBoxMargins();
	_information->move(m.left(), m.top());
	_confirmButton.move(width() - m.right() - _confirmButton.width(), height() - m.bottom() - _confirmButton.height());
	_cancelButton.move(_confirmButton.x() - _cancelButton.width(), _confirmButton.y());
}

// The content of the browser window.

PexiChatWebBroswer_impl::PexiChatWebBroswer_impl(QWidget *parent, bool maxsized)
: QWidget(parent)
, _logo(this, Resource::ShareInstance()->channelLogo())
, _refresh(this, PexiChatWBConfigure::TitleRefreshText(), PexiChatWBConfigure::font(), Qt::white)
, _storeToPexi(this, PexiChatWBConfigure::TitleCollectText(), PexiChatWBConfigure::font(), Qt::white)
, _shareToFriend(this, PexiChatWBConfigure::TitleShareText(), PexiChatWBConfigure::font(), Qt::white)
, _checkChannel(this, PexiChatWBConfigure::TitleChannelText(), PexiChatWBConfigure::font(), Qt::white)
, _openOutside(this, PexiChatWBConfigure::TitleOpenOutsideText(), PexiChatWBConfigure::font(), Qt::white)
, _webFile(this, PexiChatWBConfigure::TitleWebFileText(), PexiChatWBConfigure::font(), Qt::white)
, _minisize(this, Resource::ShareInstance()->miniIcon())
, _maxsize(this, Resource::ShareInstance()->maxIcon())
, _restoresize(this, Resource::ShareInstance()->restoreIcon())
, _close(this, Resource::ShareInstance()->closeIcon())
, _webFileBack(this, PexiChatWBConfigure::WebFileBackText(), PexiChatWBConfigure::font(), Qt::white)
, _backgroudBlock(this) {
	// Nothing is connected to the logo's click, so it is disabled and serves as a picture.
	_logo.setDisabled(true);

	_webview = new PexiChatWebKitView(this);
	// The position is set here once, as layoutContent() changes only the view's size. The 1 keeps
	// a pixel free at the left edge.
	_webview->move(1, PexiChatWBConfigure::TitleHeight());
	_page = new PexiWebKitPage();
	_wekitNetworkManager = new PexiWebKitNetworkManager();
	_wekitNetworkManager->setAccessToken(PexiChatWBConfigure::AccessToken());
	_page->setNetworkAccessManager(_wekitNetworkManager);
	_webview->setPage(_page);
	connect(_page, &QWebPage::downloadRequested, this, &PexiChatWebBroswer_impl::downloadRequested);
	// A response the engine cannot show (a file sent as an attachment) is a download too.
	_page->setForwardUnsupportedContent(true);
	connect(_page, &QWebPage::unsupportedContent, this, [=](QNetworkReply *reply) {
		// The request is copied out before the reply is cancelled. deleteLater() is used because
		// the reply may still be in use by the code that delivered this signal. Whoever listens
		// has to start the transfer anew from the request.
		const auto request = reply->request();
		reply->abort();
		reply->deleteLater();
		emit downloadRequested(request);
	});

	// Offered anew to every document, and only to those of a trusted origin.
	connect(_page->mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, this, &PexiChatWebBroswer_impl::offerBridge);
	// The bridge object is one and the same for all documents, so connecting it once is enough,
	// however often the page changes.
	connect(&_jsbridge, &PexiJsBridge::getWebMessage, this, &PexiChatWebBroswer_impl::onGetWebMessage);
	connect(&_jsbridge, &PexiJsBridge::receiveLog, this, &PexiChatWebBroswer_impl::receiveLog);
	connect(&_jsbridge, &PexiJsBridge::currentUserInfo, this, &PexiChatWebBroswer_impl::currentUserInfo);

	connect(&_minisize, &Button::clicked, this, &PexiChatWebBroswer_impl::miniSizeClicked);
	connect(&_maxsize, &Button::clicked, this, &PexiChatWebBroswer_impl::maxSizeClicked);
	connect(&_restoresize, &Button::clicked, this, &PexiChatWebBroswer_impl::restoreClicked);
	connect(&_close, &Button::clicked, this, &PexiChatWebBroswer_impl::closeClicked);
	connect(&_refresh, &Button::clicked, this, &PexiChatWebBroswer_impl::refresh);
	connect(&_storeToPexi, &Button::clicked, this, &PexiChatWebBroswer_impl::storeToPexi);
	connect(&_shareToFriend, &Button::clicked, this, &PexiChatWebBroswer_impl::shareToFriend);
	connect(&_checkChannel, &Button::clicked, this, &PexiChatWebBroswer_impl::channel);
	connect(&_openOutside, &Button::clicked, this, &PexiChatWebBroswer_impl::openOutside);
	connect(&_webFile, &Button::clicked, this, &PexiChatWebBroswer_impl::onWebFile);
	connect(&_webFileBack, &Button::clicked, this, &PexiChatWebBroswer_impl::onWebFileBack);

	// The window manager's frame offers these; the title bar keeps them hidden.
	(maxsized ? _maxsize : _restoresize).hide();
	_minisize.hide();
	_maxsize.hide();
	_restoresize.hide();
	_close.hide();
	_webFileBack.hide();

	// No layout call is needed at this point, because the first resize event places the buttons.
	_checkChannel.setVisible(PexiChatWBConfigure::TitleCheckChannelShow());
	_openOutside.setVisible(PexiChatWBConfigure::TitleOpenOutsideShow());
	_storeToPexi.setVisible(PexiChatWBConfigure::TitleStoreToPexiShow());
	_shareToFriend.setVisible(PexiChatWBConfigure::TitleShareToFriendShow());

	_drag_type = DragNone;

	auto palette = _backgroudBlock.palette();
	// Black at 40 of 255, about 16 percent cover, so the content stays visible beneath. The colour
	// is painted only because auto fill is switched on below.
	palette.setBrush(QPalette::All, QPalette::Window, QBrush(QColor(0, 0, 0, 40)));
	_backgroudBlock.setPalette(palette);
	_backgroudBlock.setGeometry(0, 0, width(), height());
	_backgroudBlock.setAutoFillBackground(true);
	_backgroudBlock.hide();
}

// This body runs before the members are destroyed, so the page, whose scripts may hold the bridge,
// is gone while _jsbridge still exists.
PexiChatWebBroswer_impl::~PexiChatWebBroswer_impl() {
	// The view goes before the page it shows, the page before its network access.
	delete _webview;
	_webview = nullptr;
	delete _page;
	delete _wekitNetworkManager;
}

// The check uses the address the main frame has when its script objects are reset, so a document
// of an untrusted origin gets no bridge even if the one before it had it. Sub-frames get none,
// since only the main frame's signal is connected.
void PexiChatWebBroswer_impl::offerBridge() {
	const auto frame = _page->mainFrame();
	if (_page->isTrusted(frame->url())) {
		// Page scripts find the bridge under this name, so changing it breaks them. QtOwnership
		// keeps the script engine from deleting what is a member of this object.
		frame->addToJavaScriptWindowObject(QStringLiteral("pexiwebkitbridge"), &_jsbridge, QWebFrame::QtOwnership);
	}
}

void PexiChatWebBroswer_impl::setUrl(const QString &url) {
	// This also closes the download list and its back button, which the show() at the end would
	// not do.
	onWebFileBack();
	const QUrl address(url, QUrl::TolerantMode);
	// Token, token origin and trust must be in place before load(): the manager compares origins
	// as a request is created, and the page refuses to navigate to an origin it does not trust.
	// The token origin is replaced on each call, while trusted origins add up.
	_wekitNetworkManager->setAccessToken(PexiChatWBConfigure::AccessToken());
	_wekitNetworkManager->setTokenOrigin(address);
	_page->trustOrigin(address);
	_webview->load(address);
	_webview->show();
}

void PexiChatWebBroswer_impl::openBox(const QString &text, const QString &confirmText, InformBox::Action confirm,
	const QString &cancelText, InformBox::Action cancel) {
	// Removes a box that is still open. This has to come before the new box is connected to the
	// same signal, or the new one would be marked for deletion as well.
	emit hideInfoBox();
	showBG();
	const auto box = new InformBox(this, text, confirmText, std::move(confirm), cancelText, std::move(cancel));
	connect(this, &PexiChatWebBroswer_impl::hideInfoBox, box, &QObject::deleteLater);
	box->move((width() - box->width()) / 2, (height() - box->height()) / 2);
	box->show();
	box->raise();
	_box = box;
}

// The box is hidden at once but deleted later, because this runs inside the box's own click
// handler, and deleting it here would destroy the action being executed. hideBG() then requests
// the deletion a second time through hideInfoBox(), which Qt permits.
void PexiChatWebBroswer_impl::closeBox(QWidget *box) {
	box->hide();
	box->deleteLater();
	hideBG();
}

void PexiChatWebBroswer_impl::showBG() {
	if (_backgroudBlock.isHidden()) {
		_backgroudBlock.show();
		_backgroudBlock.raise();
	}
}

// Takes an open box away together with the layer, so that no box is left standing without it.
void PexiChatWebBroswer_impl::hideBG() {
	emit hideInfoBox();
	_backgroudBlock.hide();
}

void PexiChatWebBroswer_impl::showInfo(const QString &information) {
	// The empty cancel text and the null action give a box with a single button.
	openBox(information, PexiChatWBConfigure::InfoOK(), [=](QWidget *box) { closeBox(box); }, QString(), nullptr);
}

// The request is passed on only from the confirm action. The captured keys live in the action
// stored in the box, and stay valid after closeBox() because the deletion is deferred. Closing
// before emitting lets a listener open a new box that this action will not close again.
void PexiChatWebBroswer_impl::onRemoveDownloadFile(QString key, QString fileKey) {
	openBox(PexiChatWBConfigure::WebFileRemoveTipsText(), PexiChatWBConfigure::InfoDelete(), [=](QWidget *box) {
		closeBox(box);
		emit removeDownloadFile(key, fileKey);
	}, PexiChatWBConfigure::InfoCancel(), [=](QWidget *box) { closeBox(box); });
}

void PexiChatWebBroswer_impl::onRemoveAllDownloadFile(QString key) {
	openBox(PexiChatWBConfigure::WebFileRemoveAllTipsText(), PexiChatWBConfigure::InfoClean(), [=](QWidget *box) {
		closeBox(box);
		emit removeAllDownloadFile(key);
	}, PexiChatWBConfigure::InfoCancel(), [=](QWidget *box) { closeBox(box); });
}

void PexiChatWebBroswer_impl::onGetWebMessage(QString msg) {
	// Text that is not a JSON object yields an empty object and so empty strings, and is ignored.
	// The data must be a JSON string: "c7" emits goToChannel("c7"), while the number 7 reads as an
	// empty string and is dropped.
	const auto object = QJsonDocument::fromJson(msg.toUtf8()).object();
	const auto action = object.value(QLatin1String("action")).toString();
	const auto data = object.value(QLatin1String("data")).toString();
	if (action == QLatin1String("go_to_channel_info") && !data.isEmpty()) {
		emit goToChannel(data);
	}
}

void PexiChatWebBroswer_impl::onWebFile() {
	// The list is built on first use and connected once; connecting on each opening would deliver
	// every signal several times. Its two remove signals lead to slots that ask for confirmation,
	// the others are passed straight on.
	if (!_fileTree) {
		_fileTree = new DownloadFileTree(this);
		_fileTree->setGeometry(_webview->geometry());
		connect(_fileTree, &DownloadFileTree::requestFileList, this, &PexiChatWebBroswer_impl::requestFileList);
		connect(_fileTree, &DownloadFileTree::requestFileDownloadOffsetList, this,
			&PexiChatWebBroswer_impl::requestFileDownloadOffset);
		connect(this, &PexiChatWebBroswer_impl::requestFileListResponse, _fileTree, &DownloadFileTree::onRequestFileList);
		connect(this, &PexiChatWebBroswer_impl::requestFileDownloadOffsetResponse, _fileTree,
			&DownloadFileTree::onRequestFileDownloadOffset);
		connect(this, &PexiChatWebBroswer_impl::restartDownloadResponse, _fileTree,
			&DownloadFileTree::onRestartDownloadResponse);
		connect(this, &PexiChatWebBroswer_impl::removeHistoryResponse, _fileTree, &DownloadFileTree::onRemoveHistoryResponse);
		connect(this, &PexiChatWebBroswer_impl::removeAllHistoryResponse, _fileTree,
			&DownloadFileTree::onRemoveAllHistoryResponse);
		connect(_fileTree, &DownloadFileTree::openFileFoler, this, &PexiChatWebBroswer_impl::openFileFoler);
		connect(_fileTree, &DownloadFileTree::redownloadFile, this, &PexiChatWebBroswer_impl::redownloadFile);
		connect(_fileTree, &DownloadFileTree::removeDownloadFile, this, &PexiChatWebBroswer_impl::onRemoveDownloadFile);
		connect(_fileTree, &DownloadFileTree::removeAllDownloadFile, this, &PexiChatWebBroswer_impl::onRemoveAllDownloadFile);
	}
	// A hidden page view means the list is already showing, so a further click does nothing, not
	// even request the list again.
	if (_webview->isHidden()) {
		return;
	}
	_webview->hide();
	const auto now = quint64(QDateTime::currentMSecsSinceEpoch());
	// Limits requests when the user switches back and forth. After a request at 10000, opening
	// again at 10800 shows the old content, and at 11001 asks anew. The first opening passes
	// because the stored time is 0. If the clock is set back, the unsigned difference wraps to a
	// huge value and the request goes out.
	if (now - _lastRequestFileTime > 1000) {
		_fileTree->toRequestFileList();
		_lastRequestFileTime = now;
	}
	_fileTree->show();
	_webFileBack.show();
	layoutContent();
}

void PexiChatWebBroswer_impl::onWebFileBack() {
	// With the page already showing there is nothing to undo, which lets setUrl() call this
	// unconditionally.
	if (!_webview->isHidden()) {
		return;
	}
	_webview->show();
	if (_fileTree) {
		_fileTree->hide();
	}
	_webFileBack.hide();
	layoutContent();
}

void PexiChatWebBroswer_impl::setVisibility(TextButton &button, bool shown, bool relayout) {
	// isHidden() reads the button's own flag, whereas isVisible() is false for all buttons as long
	// as the window is not on screen. An unchanged state returns early and saves a layout.
	if (shown == !button.isHidden()) {
		return;
	}
	button.setVisible(shown);
	if (relayout) {
		layoutContent();
	}
}

// The share and store buttons have others to their right, so showing or hiding them must move the
// rest of the row.
void PexiChatWebBroswer_impl::updateShareToFriend() {
	setVisibility(_shareToFriend, PexiChatWBConfigure::TitleShareToFriendShow(), true);
}

void PexiChatWebBroswer_impl::updateStoreToPexi() {
	setVisibility(_storeToPexi, PexiChatWBConfigure::TitleStoreToPexiShow(), true);
}

// This button and the channel button share the last place in the row, so nothing else has to move
// when one of them comes or goes.
void PexiChatWebBroswer_impl::updateOpenOutside() {
	setVisibility(_openOutside, PexiChatWBConfigure::TitleOpenOutsideShow(), false);
}

void PexiChatWebBroswer_impl::updateCheckChannel() {
	setVisibility(_checkChannel, PexiChatWBConfigure::TitleCheckChannelShow(), false);
}

// The five response calls reach the download list through signals connected in onWebFile(). Until
// the list is first opened, no slot of it receives them.
void PexiChatWebBroswer_impl::webfileListResponse(const QByteArray &json) {
	emit requestFileListResponse(json);
}

void PexiChatWebBroswer_impl::webfileDownloadOffsetResponse(const QByteArray &json) {
	emit requestFileDownloadOffsetResponse(json);
}

void PexiChatWebBroswer_impl::webfileRestartDownloadResponse(const QByteArray &json) {
	emit restartDownloadResponse(json);
}

void PexiChatWebBroswer_impl::webfileRemoveHistoryResponse(const QByteArray &json) {
	emit removeHistoryResponse(json);
}

void PexiChatWebBroswer_impl::webfileRemoveAllHistoryResponse(const QByteArray &json) {
	emit removeAllHistoryResponse(json);
}

void PexiChatWebBroswer_impl::iqCurrentUserInfo(const QByteArray &json) {
	_jsbridge.onCurrentUserInfo(json);
}

void PexiChatWebBroswer_impl::resizeEvent(QResizeEvent *e) {
	layoutContent();
}

void PexiChatWebBroswer_impl::layoutContent() {
	const auto W = width();
	const auto H = height();
	const auto TH = PexiChatWBConfigure::TitleHeight();
	const auto S = PexiChatWBConfigure::TitleSkip();
	// Centres a button in the title bar: with a title height of 40 and a button height of 20 its
	// top lies at 10.
	const auto place = [&](QWidget &button, int x) { button.move(x, (TH - button.height()) / 2); };
	// x runs along the row from the left, and a hidden optional button takes neither width nor
	// gap. With a left margin of 10, a logo 24 wide and a gap of 8, the next button starts at 42.
	auto x = PexiChatWBConfigure::TitleLeft();
	place(_logo, x);
	x += _logo.width() + S;
	if (!_webFileBack.isHidden()) {
		place(_webFileBack, x);
		x += _webFileBack.width() + S;
	}
	place(_refresh, x);
	x += _refresh.width() + S;
	for (auto button : { &_storeToPexi, &_shareToFriend }) {
		if (!button->isHidden()) {
			place(*button, x);
			x += button->width() + S;
		}
	}
	place(_webFile, x);
	x += _webFile.width() + S;
	place(_checkChannel, x);
	place(_openOutside, x);

	// This group is counted inwards from the right edge. Maximize and restore are alternatives and
	// get the same position.
	auto r = W - PexiChatWBConfigure::TitleRight() - _close.width();
	place(_close, r);
	r -= S + _maxsize.width();
	place(_maxsize, r);
	place(_restoresize, r);
	place(_minisize, r - S - _minisize.width());

	// As the view starts at x 1, these sizes leave one pixel free at the left, right and bottom.
	// The view is resized before the download list, which copies its geometry.
	_webview->resize(W - 2, H - TH - 1);
	if (_fileTree) {
		_fileTree->setGeometry(_webview->geometry());
	}
	_backgroudBlock.setGeometry(0, 0, W, H);
}

void PexiChatWebBroswer_impl::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	const auto TH = PexiChatWBConfigure::TitleHeight();
	p.fillRect(0, 0, width(), TH, PexiChatWBConfigure::TitleBG());
	p.fillRect(0, TH, width(), height() - TH, Qt::white);
}

// Corners are tested first and reach 11 pixels, edges only 5, so a corner is easier to catch. In a
// window of 800 by 600 the point (8, 8) is the top left corner, (8, 300) lies past the edge zone
// and moves the window, and (796, 300) is the right edge.
PexiChatWebBroswer_impl::DragType PexiChatWebBroswer_impl::hitTest(int x, int y) const {
	const auto W = width();
	const auto H = height();
	if (x <= 11 && y <= 11) {
		return DragTopLeft;
	} else if (x <= 11 && y >= H - 11) {
		return DragBottomLeft;
	} else if (x >= W - 11 && y <= 11) {
		return DragTopRight;
	} else if (x >= W - 11 && y >= H - 11) {
		return DragBottomRight;
	} else if (x <= 5) {
		return DragLeft;
	} else if (x >= W - 5) {
		return DragRight;
	} else if (y <= 5) {
		return DragTop;
	} else if (y >= H - 5) {
		return DragBottom;
	}
	return DragClient;
}

Qt::CursorShape PexiChatWebBroswer_impl::cursorFor(DragType type) {
	switch (type) {
	case DragTopLeft:
	case DragBottomRight: return Qt::SizeFDiagCursor;
	case DragBottomLeft:
	case DragTopRight: return Qt::SizeBDiagCursor;
	case DragLeft:
	case DragRight: return Qt::SizeHorCursor;
	case DragTop:
	case DragBottom: return Qt::SizeVerCursor;
	// DragNone and DragClient end up here, so moving the window shows the ordinary arrow.
	default: return Qt::ArrowCursor;
	}
}

void PexiChatWebBroswer_impl::setParentPos(QPoint pos) {
	// Emitted ahead of the move, so a directly connected listener can change the window state
	// before the new position is set. Without a parent the signal still goes out, but nothing
	// moves.
	emit clearWindowState();
	if (const auto window = parentWidget()) {
		window->move(pos);
	}
}

void PexiChatWebBroswer_impl::setParentGeometry(QRect rect) {
	if (const auto window = parentWidget()) {
		window->setGeometry(rect);
	}
}

void PexiChatWebBroswer_impl::enterEvent(QEvent *e) {
	// Without tracking, Qt delivers move events only while a button is held, and the cursor would
	// not change when hovering over an edge.
	setMouseTracking(true);
}

void PexiChatWebBroswer_impl::leaveEvent(QEvent *e) {
	setMouseTracking(false);
}

void PexiChatWebBroswer_impl::mousePressEvent(QMouseEvent *e) {
	if (e->button() != Qt::LeftButton) {
		return;
	}
	const auto window = parentWidget() ? parentWidget() : this;
	// Global coordinates are needed because the window moves under the pointer during a drag,
	// which would shift local ones.
	_down_pos = e->globalPos();
	// Moving goes by the frame (what move() places), resizing by the client area (what
	// setGeometry() sets), so neither jumps under a window manager's frame.
	_down_rc = window->frameGeometry();
	_down_client = window->geometry();
	e->accept();
	window->activateWindow();
	setFocus(Qt::MouseFocusReason);
	_drag_type = hitTest(e->localPos().toPoint().x(), e->localPos().toPoint().y());
	setCursor(cursorFor(_drag_type));
}

void PexiChatWebBroswer_impl::mouseMoveEvent(QMouseEvent *e) {
	// No drag is running, so this is plain hovering, and only the cursor follows the zone under
	// the pointer.
	if (_drag_type == DragNone) {
		const auto pos = e->localPos().toPoint();
		setCursor(cursorFor(hitTest(pos.x(), pos.y())));
		return;
	}
	setCursor(cursorFor(_drag_type));
	if (e->buttons() != Qt::LeftButton) {
		return;
	}
	e->accept();
	// Measured from the press and not from the previous move, so small differences cannot add up
	// and the pointer keeps its place on the window.
	const auto delta = e->globalPos() - _down_pos;
	if (_drag_type == DragClient) {
		setParentPos(_down_rc.topLeft() + delta);
		return;
	}
	const auto window = parentWidget() ? parentWidget() : this;
	// At least 1, so that a window without a minimum size cannot be dragged to an empty or
	// inverted rectangle.
	const auto minWidth = std::max(window->minimumWidth(), 1);
	const auto minHeight = std::max(window->minimumHeight(), 1);
	auto left = _down_client.left();
	auto top = _down_client.top();
	auto right = _down_client.right();
	auto bottom = _down_client.bottom();
	// A corner counts for two of these flags, an edge for one, and each flag moves its own side
	// while the opposite side stays put.
	const auto moveLeft = (_drag_type == DragLeft || _drag_type == DragTopLeft || _drag_type == DragBottomLeft);
	const auto moveRight = (_drag_type == DragRight || _drag_type == DragTopRight || _drag_type == DragBottomRight);
	const auto moveTop = (_drag_type == DragTop || _drag_type == DragTopLeft || _drag_type == DragTopRight);
	const auto moveBottom = (_drag_type == DragBottom || _drag_type == DragBottomLeft || _drag_type == DragBottomRight);
	// QRect includes its right edge, so width is right - left + 1. With left 100, right 899 and a
	// minimum width of 400, a drag of 600 to the right gives min(700, 500) = 500, a width of
	// exactly 400. The other three sides are limited in the same way.
	if (moveLeft) {
		left = std::min(left + delta.x(), right - minWidth + 1);
	}
	if (moveRight) {
		right = std::max(right + delta.x(), left + minWidth - 1);
	}
	if (moveTop) {
		top = std::min(top + delta.y(), bottom - minHeight + 1);
	}
	if (moveBottom) {
		bottom = std::max(bottom + delta.y(), top + minHeight - 1);
	}
	setParentGeometry(QRect(QPoint(left, top), QPoint(right, bottom)));
}

void PexiChatWebBroswer_impl::mouseReleaseEvent(QMouseEvent *e) {
	releaseMouse();
	// Must be reset, or mouseMoveEvent() would treat later hovering as a drag in progress.
	_drag_type = DragNone;
	setCursor(Qt::ArrowCursor);
}
