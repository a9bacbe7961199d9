/*
 * Keeps an embedded browser to a set of trusted origins. webOrigin() reduces an address to scheme,
 * host and port; the network manager compares the result to decide on the token header, and the
 * page to decide whether a navigation stays inside, goes to the system browser or is dropped.
 * Origins therefore have to be registered before loading. A failed load is answered with a
 * generated page, and the view keeps a list of addresses beside the engine's history for going
 * back.
 */
#include "pexichatwebkitview.h"

#include "pexichatwbconfigure.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDebug>
#include <QDesktopServices>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QWebFrame>
#include <QWebHistory>

namespace {

// Compares exactly, so callers pass the scheme in lower case.
bool isWebScheme(const QString &scheme) {
	return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

// Gives addresses of one origin the same text: https with host Intranet and no port yields https,
// intranet and 443, just as if 443 had been written out. Other schemes and addresses without a
// host yield an empty string, which callers must treat as matching nothing.
QString webOrigin(const QUrl &url) {
	const auto scheme = url.scheme().toLower();
	if (!isWebScheme(scheme) || url.host().isEmpty()) {
		return QString();
	}
	const auto port = url.port(scheme == QLatin1String("https") ? 443 : 80);
	return scheme + QStringLiteral("://") + url.host().toLower() + ':' + QString::number(port);
}

// Adds to the authorities already configured and replaces none. The result becomes the default for
// the whole process, so it should be called before the first request. If the file cannot be opened
// nothing changes, and unreadable JSON adds no certificates.
void loadDeploymentAuthorities(const QString &deploymentFile) {
	QFile file(deploymentFile);
	if (!file.open(QIODevice::ReadOnly)) {
		return;
	}
	const auto files = QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("trustedCaFiles")).toArray();
	auto config = QSslConfiguration::defaultConfiguration();
	auto authorities = config.caCertificates();
	for (const auto &entry : files) {
		// The format is found by trial: PEM first, then DER if that gave no certificate. A
		// relative path counts from the working directory, not from the deployment file.
		auto loaded = QSslCertificate::fromPath(entry.toString(), QSsl::Pem);
		if (loaded.isEmpty()) {
			loaded = QSslCertificate::fromPath(entry.toString(), QSsl::Der);
		}
		for (const auto &certificate : loaded) {
			if (!authorities.contains(certificate)) {
				authorities.append(certificate);
			}
		}
	}
	config.setCaCertificates(authorities);
	QSslConfiguration::setDefaultConfiguration(config);
}

PexiWebKitNetworkManager::PexiWebKitNetworkManager(QObject *parent) : QNetworkAccessManager(parent) {
	connect(this, &QNetworkAccessManager::sslErrors, this, &PexiWebKitNetworkManager::onSslErrors);
}

void PexiWebKitNetworkManager::setAccessToken(const QString &accessToken) {
	_accessToken = accessToken;
}

void PexiWebKitNetworkManager::setTokenOrigin(const QUrl &url) {
	// An address without a web origin stores an empty string, and createRequest() then attaches
	// the token to nothing.
	_tokenOrigin = webOrigin(url);
}

// Runs for every request the manager starts, including images and script calls of a page, so the
// origin is checked each time. With a token origin of https on port 443, the same host over http
// on port 80 does not match and gets no token.
QNetworkReply *PexiWebKitNetworkManager::createRequest(Operation op, const QNetworkRequest &request,
	QIODevice *outgoingData) {
	static const QByteArray header("X-Access-Token");
	QNetworkRequest copy(request);
	const auto origin = webOrigin(request.url());
	if (!_accessToken.isEmpty() && !origin.isEmpty() && origin == _tokenOrigin) {
		copy.setRawHeader(header, _accessToken.toUtf8());
	} else {
		// A null value removes the header, so one of this name already set on the request does not
		// go to another origin.
		copy.setRawHeader(header, QByteArray());
	}
	return QNetworkAccessManager::createRequest(op, copy, outgoingData);
}

void PexiWebKitNetworkManager::onSslErrors(QNetworkReply *reply, QList<QSslError> error) {
	// Not ignored: a page whose certificate does not verify fails to load.
	Q_UNUSED(reply);
	Q_UNUSED(error);
}

PexiWebKitPage::PexiWebKitPage(QObject *parent) : QWebPage(parent) {
	// These belong to this page's own settings, so other pages in the process keep theirs.
	settings()->setAttribute(QWebSettings::PluginsEnabled, false);
	settings()->setAttribute(QWebSettings::JavaEnabled, false);
	settings()->setAttribute(QWebSettings::LocalContentCanAccessFileUrls, false);
	settings()->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls, false);
}

// Trust has two effects: navigation to the origin stays in the view, and its documents are offered
// the script bridge. Repeated origins are stored once, and addresses without a web origin are
// ignored.
void PexiWebKitPage::trustOrigin(const QUrl &url) {
	const auto origin = webOrigin(url);
	if (!origin.isEmpty()) {
		_trusted.insert(origin);
	}
}

bool PexiWebKitPage::isTrusted(const QUrl &url) const {
	const auto origin = webOrigin(url);
	return !origin.isEmpty() && _trusted.contains(origin);
}

// The engine asks extension() for an error page only if this reports support for it.
bool PexiWebKitPage::supportsExtension(Extension extension) const {
	return extension == ErrorPageExtension || QWebPage::supportsExtension(extension);
}

bool PexiWebKitPage::extension(Extension extension, const ExtensionOption *option, ExtensionReturn *output) {
	if (extension != ErrorPageExtension) {
		return QWebPage::extension(extension, option, output);
	}
	const auto error = static_cast<const ErrorPageExtensionOption*>(option);
	const auto page = static_cast<ErrorPageExtensionReturn*>(output);
	if (!error || !page) {
		return false;
	}
	// A load we stopped ourselves (a refused navigation, a cancelled request) is no failure.
	if (error->domain == WebKit
		|| (error->domain == QtNetwork && error->error == QNetworkReply::OperationCanceledError)) {
		// Returning false supplies no page of our own for this event.
		return false;
	}
	// Since onSslErrors() ignores nothing, a certificate that does not verify arrives here as a
	// failed handshake and gets its own text.
	const auto certificate = (error->domain == QtNetwork && error->error == QNetworkReply::SslHandshakeFailedError);
	const auto text = certificate ? PexiChatWBConfigure::PageCertificateFailedText()
		: PexiChatWBConfigure::PageLoadFailedText();
	qDebug() << "page load failed:" << webOrigin(error->url) << error->domain << error->error;
	page->baseUrl = error->url;
	page->contentType = QStringLiteral("text/html");
	page->encoding = QStringLiteral("utf-8");
	// Both texts go through a single arg() call, so a percent mark with a digit inside the first
	// is not mistaken for a placeholder. They are escaped, as the address could otherwise bring
	// markup into the page, and user info, query and fragment are left out of what is shown.
	page->content = QStringLiteral(
		"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
		"<body style=\"font-family:sans-serif;color:#333;margin:48px 24px;text-align:center\">"
		"<p id=\"failed\" style=\"font-size:16px\">%1</p>"
		"<p style=\"font-size:12px;color:#999;word-break:break-all\">%2</p></body></html>")
		.arg(text.toHtmlEscaped(), error->url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toHtmlEscaped()).toUtf8();
	return true;
}

// The cases are tried in order: about addresses pass, trusted origins follow the normal rules, and
// the rest is refused. A link to an untrusted http address in the main frame opens in the system
// browser, while a mailto link is refused without opening anything.
bool PexiWebKitPage::acceptNavigationRequest(QWebFrame *frame, const QNetworkRequest &request, NavigationType type) {
	const auto url = request.url();
	if (url.scheme() == QLatin1String("about")) {
		return true;
	}
	if (isTrusted(url)) {
		return QWebPage::acceptNavigationRequest(frame, request, type);
	}
	// Only what the page itself shows (the main frame or a new window) goes outside; an untrusted
	// sub-frame simply stays empty.
	if ((!frame || frame == mainFrame()) && isWebScheme(url.scheme().toLower())) {
		qDebug() << "open outside the web view:" << webOrigin(url);
		QDesktopServices::openUrl(url);
		emit openedOutside(url);
	}
	return false;
}

PexiChatWebKitView::PexiChatWebKitView(QWidget *parent) : QWebView(parent) {
}

// This hides the load() of QWebView instead of overriding it, so it takes effect only when called
// on this class. The list is cleared because a load by the program starts a new trail; links
// followed within a page do not pass here and keep it.
void PexiChatWebKitView::load(const QUrl &url) {
	qDebug() << "PexiChatWebKitView::load";
	_history.clear();
	QWebView::load(url);
}

void PexiChatWebKitView::load(const QNetworkRequest &request, QNetworkAccessManager::Operation operation,
	const QByteArray &body) {
	qDebug() << "PexiChatWebKitView::load request";
	_history.clear();
	QWebView::load(request, operation, body);
}

void PexiChatWebKitView::setHtml(const QString &html, const QUrl &baseUrl) {
	qDebug() << "PexiChatWebKitView::setHtml";
	_history.clear();
	QWebView::setHtml(html, baseUrl);
}

void PexiChatWebKitView::setContent(const QByteArray &data, const QString &mimeType, const QUrl &baseUrl) {
	qDebug() << "PexiChatWebKitView::setContent";
	_history.clear();
	QWebView::setContent(data, mimeType, baseUrl);
}

void PexiChatWebKitView::setPage(QWebPage *page) {
	qDebug() << "PexiChatWebKitView::setPage";
	// The engine's history belongs to the page, so stored addresses of the previous page are
	// dropped with it.
	_history.clear();
	QWebView::setPage(page);
}

void PexiChatWebKitView::setUrl(const QUrl &url) {
	qDebug() << "PexiChatWebKitView::setUrl";
	_history.clear();
	QWebView::setUrl(url);
}

void PexiChatWebKitView::storeHistory() {
	const auto engine = history();
	if (!engine) {
		return;
	}
	// Walks from the current entry towards the oldest, so at index 2 the entries go in as 2, 1, 0,
	// and the page that was showing comes before its predecessors.
	for (auto i = engine->currentItemIndex(); i >= 0; --i) {
		_history.enqueue(engine->itemAt(i).url());
		if (_history.size() > kMaxHistory) {
			_history.dequeue();
		}
	}
}

bool PexiChatWebKitView::canGoBack() const {
	const auto engine = history();
	return (engine && engine->canGoBack()) || !_history.isEmpty();
}

// A page that asks for a new browser window gets this same view, so its content loads here. The
// addresses visited so far are stored first, to remain available for going back.
QWebView *PexiChatWebKitView::createWindow(QWebPage::WebWindowType type) {
	if (type == QWebPage::WebBrowserWindow) {
		storeHistory();
		return this;
	}
	return QWebView::createWindow(type);
}

void PexiChatWebKitView::contextMenuEvent(QContextMenuEvent *e) {
	// With nothing to go back to, no menu appears, and the engine's own menu is not shown either.
	if (!canGoBack()) {
		return;
	}
	// popup() returns at once, so the menu must outlive this method and is deleted when it hides.
	// Deletion is deferred because hiding can happen while the click on the entry is still being
	// handled.
	const auto menu = new QMenu();
	const auto back = menu->addAction(QStringLiteral("back"));
	connect(back, &QAction::triggered, this, &PexiChatWebKitView::onClickBack);
	connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
	menu->popup(e->globalPos());
}

void PexiChatWebKitView::onClickBack() {
	const auto engine = history();
	// The engine's history comes first, as it goes back without a new load() from here. A stored
	// address is taken out before setUrl() runs, since setUrl() clears the list.
	if (engine && engine->canGoBack()) {
		engine->back();
	} else if (!_history.isEmpty()) {
		setUrl(_history.dequeue());
	}
}
