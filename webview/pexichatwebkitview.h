#pragma once

// The browsing part of the browser window: the view with a short history of its own for pages that
// asked for a new window, the page, and its network access.
//
// The engine is only fit for trusted content, so the page keeps a set of trusted origins (those of
// the addresses the main program sent, or the one given in the test mode): the main frame and its
// sub-frames load only those; any other http(s) address a navigation, a new window or a redirect
// leads to goes to the desktop's browser. The access token goes only to the origin of the address
// it was sent with, request by request, so a redirect hop elsewhere carries none.

#include <QNetworkAccessManager>
#include <QQueue>
#include <QSet>
#include <QSslError>
#include <QUrl>
#include <QWebPage>
#include <QWebView>

// "scheme://host:port" with the scheme's default port filled in; empty for anything but http(s).
QString webOrigin(const QUrl &url);

// Adds the certification authorities a deployment trusts (the main program's deployment file,
// member "trustedCaFiles": PEM or DER files) to those the pages are verified with.
void loadDeploymentAuthorities(const QString &deploymentFile);

class PexiWebKitNetworkManager : public QNetworkAccessManager {
	Q_OBJECT

public:
	explicit PexiWebKitNetworkManager(QObject *parent = nullptr);

	// The token and the origin it belongs to; an empty token clears it.
	void setAccessToken(const QString &accessToken);
	void setTokenOrigin(const QUrl &url);
	QString accessToken() const { return _accessToken; }

protected:
	QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;

private slots:
	void onSslErrors(QNetworkReply *reply, QList<QSslError> error);

private:
	QString _accessToken;
	QString _tokenOrigin;
};

class PexiWebKitPage : public QWebPage {
	Q_OBJECT

public:
	explicit PexiWebKitPage(QObject *parent = nullptr);

	void trustOrigin(const QUrl &url);
	bool isTrusted(const QUrl &url) const;

	bool supportsExtension(Extension extension) const override;
	// A page that failed to load shows the main program's words for it, not the engine's.
	bool extension(Extension extension, const ExtensionOption *option, ExtensionReturn *output) override;

signals:
	// An address the view does not load, handed to the desktop's browser.
	void openedOutside(const QUrl &url);

protected:
	bool acceptNavigationRequest(QWebFrame *frame, const QNetworkRequest &request, NavigationType type) override;

private:
	QSet<QString> _trusted;
};

class PexiChatWebKitView : public QWebView {
	Q_OBJECT

public:
	static constexpr int kMaxHistory = 30;

	explicit PexiChatWebKitView(QWidget *parent = nullptr);

	void load(const QUrl &url);
	void load(const QNetworkRequest &request, QNetworkAccessManager::Operation operation = QNetworkAccessManager::GetOperation,
		const QByteArray &body = QByteArray());
	void setHtml(const QString &html, const QUrl &baseUrl = QUrl());
	void setContent(const QByteArray &data, const QString &mimeType = QString(), const QUrl &baseUrl = QUrl());
	void setPage(QWebPage *page);
	void setUrl(const QUrl &url);

	void storeHistory();
	const QQueue<QUrl> &savedHistory() const { return _history; }
	// Whether the context menu has somewhere to go back to.
	bool canGoBack() const;

public slots:
	void onClickBack();

protected:
	void contextMenuEvent(QContextMenuEvent *e) override;
	QWebView *createWindow(QWebPage::WebWindowType type) override;

private:
	QQueue<QUrl> _history;
};
