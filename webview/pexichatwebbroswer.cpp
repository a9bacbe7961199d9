#include "pexichatwebbroswer.h"

#include "pexichatwbconfigure.h"
#include "pexichatwebbroswer_private.h"
#include "pexijsbridge.h"
#include "pwprotoc.h"
#include "transport/transport.h"

#include <QDateTime>
#include <QDebug>
#include <QDialog>
#include <QFileDialog>
#include <QJsonObject>
#include <QPainter>
#include <QPointer>
#include <QWindow>

namespace {

QPointer<PexiChatWebBroswer> _webView;
QMutex _mutex;

QString askSaveName(QWidget *parent, const QString &proposed) {
	return QFileDialog::getSaveFileName(parent, QObject::tr("Save File"), proposed, QString());
}

PexiChatWebBroswer::SaveNameChooser saveNameChooser = &askSaveName;

} // namespace

PexiChatWebBroswer *PexiChatWebBroswer::window() {
	return _webView.data();
}

void PexiChatWebBroswer::setSaveNameChooser(SaveNameChooser chooser) {
	saveNameChooser = chooser ? chooser : &askSaveName;
}

PexiChatWebBroswer::PexiChatWebBroswer(QWidget *parent, bool maxsized) : QWidget(parent), _maximized(maxsized) {
	_impl = new PexiChatWebBroswer_impl(this, maxsized);
	_impl->move(1, 1);
	setMinimumSize(100, 100);
	setAttribute(Qt::WA_TranslucentBackground);

	connect(_impl, &PexiChatWebBroswer_impl::closeClicked, this, &PexiChatWebBroswer::onClosed);
	connect(_impl, &PexiChatWebBroswer_impl::miniSizeClicked, this, &PexiChatWebBroswer::onMiniSize);
	connect(_impl, &PexiChatWebBroswer_impl::maxSizeClicked, this, &PexiChatWebBroswer::onMaxSize);
	connect(_impl, &PexiChatWebBroswer_impl::restoreClicked, this, &PexiChatWebBroswer::onRestore);
	connect(_impl, &PexiChatWebBroswer_impl::clearWindowState, this, &PexiChatWebBroswer::onClearWindowState);
	connect(_impl, &PexiChatWebBroswer_impl::refresh, this, &PexiChatWebBroswer::onRefresh);
	connect(_impl, &PexiChatWebBroswer_impl::storeToPexi, this, &PexiChatWebBroswer::onStoreToPexi);
	connect(_impl, &PexiChatWebBroswer_impl::shareToFriend, this, &PexiChatWebBroswer::onShareToFriend);
	connect(_impl, &PexiChatWebBroswer_impl::channel, this, &PexiChatWebBroswer::onChannel);
	connect(_impl, &PexiChatWebBroswer_impl::goToChannel, this, &PexiChatWebBroswer::onGoToChannel);
	connect(_impl, &PexiChatWebBroswer_impl::openOutside, this, &PexiChatWebBroswer::onOpenOutside);
	connect(_impl, &PexiChatWebBroswer_impl::receiveLog, this, &PexiChatWebBroswer::onReceiveLog);
	connect(_impl, &PexiChatWebBroswer_impl::currentUserInfo, this, &PexiChatWebBroswer::onCurrentUserInfo);
	connect(_impl, &PexiChatWebBroswer_impl::downloadRequested, this, &PexiChatWebBroswer::onDownloadRequested);
	connect(_impl, &PexiChatWebBroswer_impl::requestFileList, this, &PexiChatWebBroswer::onRequestFileList);
	connect(_impl, &PexiChatWebBroswer_impl::requestFileDownloadOffset, this, &PexiChatWebBroswer::onRequestFileDownloadOffset);
	connect(_impl, &PexiChatWebBroswer_impl::openFileFoler, this, &PexiChatWebBroswer::onOpenFileFoler);
	connect(_impl, &PexiChatWebBroswer_impl::redownloadFile, this, &PexiChatWebBroswer::onRedownloadFile);
	connect(_impl, &PexiChatWebBroswer_impl::removeDownloadFile, this, &PexiChatWebBroswer::onRemoveDownloadFile);
	connect(_impl, &PexiChatWebBroswer_impl::removeAllDownloadFile, this, &PexiChatWebBroswer::onRemoveAllDownloadFile);

	setWindowTitle(PexiChatWBConfigure::Title());
	setWindowIcon(QIcon(*PexiChatWBConfigure::WindowIcon()));

	const auto rect = PexiChatWBConfigure::Geometry();
	_oldPosString = QStringLiteral("%1,%2,%3,%4,%5").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height())
		.arg(_maximized ? 1 : 0);
	_savePosTimer.setInterval(1000);
	connect(&_savePosTimer, &QTimer::timeout, this, &PexiChatWebBroswer::onSavePos);
}

PexiChatWebBroswer::~PexiChatWebBroswer() = default;

void PexiChatWebBroswer::newPexiChatWebBroswer(const QString &url, QWidget *parent) {
	QMutexLocker lock(&_mutex);
	if (const auto existing = _webView.data()) {
		existing->activateWindow();
		existing->setUrl(url);
		existing->show();
		return;
	}
	const auto maxsized = PexiChatWBConfigure::Maxsized();
	const auto window = new PexiChatWebBroswer(parent, maxsized);
	_webView = window;
	window->setMinimumWidth(PexiChatWBConfigure::MiniWidth());
	const auto rect = PexiChatWBConfigure::Geometry();
	// Placed before the native window exists, the corner is the frame's (as reported), not the
	// client's, so a window reopened where it was left does not creep by the frame's size.
	window->resize(rect.size());
	window->move(rect.topLeft());
	window->createWinId();
	window->setUrl(url);
	window->show();
	if (const auto handle = window->windowHandle()) {
		connect(handle, &QWindow::windowStateChanged, window, &PexiChatWebBroswer::stateChanged);
	}
	if (maxsized) {
		window->setWindowState(Qt::WindowMaximized);
	}
}

void PexiChatWebBroswer::activeWnd() {
	if (const auto window = _webView.data()) {
		if (window->isHidden()) {
			window->show();
		}
		window->activateWindow();
	}
}

void PexiChatWebBroswer::destory() {
	const auto window = _webView.data();
	_webView = nullptr;
	if (!window) {
		return;
	}
	PexiJsBridge::abortWaits();
	if (window->_choosingSaveName) {
		window->_destroyPending = true;
		for (const auto dialog : window->findChildren<QDialog*>()) {
			dialog->reject();
		}
		window->hide();
		return;
	}
	window->close();
	// A page script waiting in the bridge still runs inside this window: it goes once that call returned.
	if (PexiJsBridge::isWaiting()) {
		window->deleteLater();
	} else {
		delete window;
	}
}

void PexiChatWebBroswer::showInfo(const QString &information) {
	if (const auto window = _webView.data()) {
		window->showInfo_impl(information);
	}
}

void PexiChatWebBroswer::updateShareToFriend() {
	if (const auto window = _webView.data()) {
		window->updateShareToFriend_impl();
	}
}

void PexiChatWebBroswer::updateStoreToPexi() {
	if (const auto window = _webView.data()) {
		window->updateStoreToPexi_impl();
	}
}

void PexiChatWebBroswer::updateOpenOutside() {
	if (const auto window = _webView.data()) {
		window->updateOpenOutside_impl();
	}
}

void PexiChatWebBroswer::updateCheckChannel() {
	if (const auto window = _webView.data()) {
		window->updateCheckChannel_impl();
	}
}

void PexiChatWebBroswer::iqCurrentUserInfo(const QByteArray &json) {
	if (const auto window = _webView.data()) {
		window->iqCurrentUserInfo_impl(json);
	}
}

void PexiChatWebBroswer::webfileListResponse(const QByteArray &json) {
	if (const auto window = _webView.data()) {
		window->webfileListResponse_impl(json);
	}
}

void PexiChatWebBroswer::webfileDownloadOffsetResponse(const QByteArray &json) {
	if (const auto window = _webView.data()) {
		window->webfileDownloadOffsetResponse_impl(json);
	}
}

void PexiChatWebBroswer::startDownloadResponse(const QByteArray &json) {
	if (const auto window = _webView.data()) {
		window->startDownloadResponse_impl(json);
	}
}

void PexiChatWebBroswer::restartDownloadResponse(const QByteArray &json) {
	if (const auto window = _webView.data()) {
		window->restartDownloadResponse_impl(json);
	}
}

void PexiChatWebBroswer::removeHistoryResponse(const QByteArray &json) {
	if (const auto window = _webView.data()) {
		window->removeHistoryResponse_impl(json);
	}
}

void PexiChatWebBroswer::removeAllHistoryResponse(const QByteArray &json) {
	if (const auto window = _webView.data()) {
		window->removeAllHistoryResponse_impl(json);
	}
}

void PexiChatWebBroswer::showInfo_impl(const QString &information) {
	_impl->showInfo(information);
}

void PexiChatWebBroswer::updateShareToFriend_impl() {
	_impl->updateShareToFriend();
}

void PexiChatWebBroswer::updateStoreToPexi_impl() {
	_impl->updateStoreToPexi();
}

void PexiChatWebBroswer::updateOpenOutside_impl() {
	_impl->updateOpenOutside();
}

void PexiChatWebBroswer::updateCheckChannel_impl() {
	_impl->updateCheckChannel();
}

void PexiChatWebBroswer::iqCurrentUserInfo_impl(const QByteArray &json) {
	_impl->iqCurrentUserInfo(json);
}

void PexiChatWebBroswer::webfileListResponse_impl(const QByteArray &json) {
	_impl->webfileListResponse(json);
}

void PexiChatWebBroswer::webfileDownloadOffsetResponse_impl(const QByteArray &json) {
	_impl->webfileDownloadOffsetResponse(json);
}

void PexiChatWebBroswer::restartDownloadResponse_impl(const QByteArray &json) {
	_impl->webfileRestartDownloadResponse(json);
}

void PexiChatWebBroswer::removeHistoryResponse_impl(const QByteArray &json) {
	_impl->webfileRemoveHistoryResponse(json);
}

void PexiChatWebBroswer::removeAllHistoryResponse_impl(const QByteArray &json) {
	_impl->webfileRemoveAllHistoryResponse(json);
}

void PexiChatWebBroswer::startDownloadResponse_impl(const QByteArray &json) {
	const auto object = pexi_web_protoc::jsonObject(json);
	const auto key = object.value(QLatin1String("key")).toString();
	if (key.isEmpty() || key != _downloadRequest) {
		return;
	}
	_downloadRequest.clear();
	const auto info = object.value(QLatin1String("info")).toString();
	if (!info.isEmpty()) {
		_impl->showInfo(info);
	}
}

void PexiChatWebBroswer::setUrl(const QString &url) {
	// A page script still waiting in the bridge must not see its page replaced under it.
	if (PexiJsBridge::isWaiting()) {
		QTimer::singleShot(50, this, [=] { setUrl(url); });
		return;
	}
	_impl->setUrl(url);
	setWindowState(Qt::WindowActive);
	if (_maximized) {
		onMaxSize();
	}
	_impl->show();
	if (!_savePosTimer.isActive()) {
		_savePosTimer.start();
	}
}

void PexiChatWebBroswer::onClosed() {
	onSavePos();
	QTimer::singleShot(100, this, [this] {
		close();
		deleteLater();
		if (_webView == this) {
			_webView = nullptr;
		}
	});
}

void PexiChatWebBroswer::onMiniSize() {
	setWindowState(Qt::WindowMinimized);
}

void PexiChatWebBroswer::onMaxSize() {
	setWindowState(Qt::WindowMaximized);
	_maximized = true;
}

void PexiChatWebBroswer::onRestore() {
	setWindowState(Qt::WindowNoState);
	_maximized = false;
}

void PexiChatWebBroswer::onClearWindowState() {
	if (windowState() & Qt::WindowMaximized) {
		setWindowState(windowState() & ~Qt::WindowMaximized);
		_maximized = false;
	}
}

void PexiChatWebBroswer::stateChanged(Qt::WindowState state) {
	Q_UNUSED(state);
}

void PexiChatWebBroswer::onRefresh() {
	transport::shareInstance()->refresh();
}

void PexiChatWebBroswer::onStoreToPexi() {
	transport::shareInstance()->storeToPexi();
}

void PexiChatWebBroswer::onShareToFriend() {
	transport::shareInstance()->shareArtile();
}

void PexiChatWebBroswer::onChannel() {
	transport::shareInstance()->showChannel();
}

void PexiChatWebBroswer::onGoToChannel(QString channelId) {
	transport::shareInstance()->goToChannel(channelId);
}

void PexiChatWebBroswer::onOpenOutside() {
	transport::shareInstance()->openOutside();
}

void PexiChatWebBroswer::onReceiveLog(QString msg) {
	transport::shareInstance()->onReceiveLog(msg);
}

void PexiChatWebBroswer::onCurrentUserInfo(QString requestID) {
	transport::shareInstance()->currentUserInfo(requestID);
}

void PexiChatWebBroswer::onRequestFileList(QString key) {
	transport::shareInstance()->getWebfileList(key);
}

void PexiChatWebBroswer::onRequestFileDownloadOffset(QString key, QStringList fileList) {
	transport::shareInstance()->getWebfileDownloadOffset(key, fileList);
}

void PexiChatWebBroswer::onOpenFileFoler(QString fileKey) {
	transport::shareInstance()->openFileFoler(fileKey);
}

void PexiChatWebBroswer::onRedownloadFile(QString requestid, QString key) {
	transport::shareInstance()->redownloadFile(requestid, key);
}

void PexiChatWebBroswer::onRemoveDownloadFile(QString requestid, QString key) {
	transport::shareInstance()->removeDownloadFile(requestid, key);
}

void PexiChatWebBroswer::onRemoveAllDownloadFile(QString requestid) {
	transport::shareInstance()->removeAllDownloadFile(requestid);
}

void PexiChatWebBroswer::onDownloadRequested(const QNetworkRequest &request) {
	const auto now = quint64(QDateTime::currentMSecsSinceEpoch());
	if (now - _lastDownloadTime <= 300) {
		return;
	}
	_lastDownloadTime = now;
	_downloadRequest = pexi_web_protoc::requestKey();
	const auto url = request.url();
	const auto path = url.path(QUrl::FullyDecoded);
	const auto name = path.split('/').last();
	_choosingSaveName = true;
	const auto chosen = saveNameChooser(this, name);
	_choosingSaveName = false;
	if (_destroyPending) {
		close();
		deleteLater();
		return;
	}
	if (chosen.isEmpty()) {
		return;
	}
	qDebug() << "onDownloadRequested, path:" << path << ", fileName:" << chosen;
	transport::shareInstance()->downloadFile(_downloadRequest, url.toString(), chosen);
}

QString PexiChatWebBroswer::positionText() const {
	// The frame's corner (where move() puts the window) with the client size (what resize()
	// sets): the main program's next configuration then reopens the window exactly here.
	const auto frame = frameGeometry();
	return QStringLiteral("%1,%2,%3,%4,%5").arg(frame.x()).arg(frame.y()).arg(width()).arg(height())
		.arg(_maximized ? 1 : 0);
}

void PexiChatWebBroswer::onSavePos() {
	const auto text = positionText();
	if (text == _oldPosString) {
		return;
	}
	_oldPosString = text;
	transport::shareInstance()->savePosition(text);
}

void PexiChatWebBroswer::DrawBorder(QPainter &painterDc) {
	painterDc.setPen(PexiChatWBConfigure::ShadowColor());
	painterDc.setBrush(PexiChatWBConfigure::ShadowColor());
	painterDc.setRenderHint(QPainter::Antialiasing);
	painterDc.drawRect(0, 0, width(), height());
}

void PexiChatWebBroswer::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	p.save();
	DrawBorder(p);
	p.restore();
}

void PexiChatWebBroswer::resizeEvent(QResizeEvent *e) {
	_impl->resize(width() - 2, height() - 2);
	PexiChatWBConfigure::SetGeometry(QRect(pos(), size()));
}
