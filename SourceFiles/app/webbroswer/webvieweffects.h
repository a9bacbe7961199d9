#pragma once

// What the session's handlers of the web-view program's requests do outside themselves: start
// the program, open an address in the desktop's browser, reach the main window, write the
// settings, ask where a download goes and start or show one (a profile opens through
// core/navigation.h). The base class does each for real but what reaches the main window and its
// main widget, which it answers as without them: the composition root installs the effects that
// reach them (app/root/hosts/appwebvieweffects.cpp). A test or fuzz run installs one that records
// instead, so the handlers run as they are.

#include <QString>

class QUrl;

class WebViewEffects {
public:
	virtual ~WebViewEffects() = default;

	virtual void startWebView();
	// Only http(s) addresses come here.
	virtual void openOutside(const QUrl &url);
	virtual void bringMainWindowForward();

	// Stores into the user's cloud folder, the address as a message to themselves or each part of
	// the articles; how many were stored (none without a main widget).
	virtual int storeUrl(const QString &url);
	virtual int storeArticle(const QString &userName, const QString &articles);
	virtual void shareUrl(const QString &url);
	virtual void shareText(const QString &text);
	// Asks the session for the channel; the request's id, empty without a session.
	virtual QString searchChannel(const QString &channelId);

	virtual void writeSettings();

	// Where a download of that file name goes by the download folder's rules (a dialog when the
	// user asked for one); empty when it is not to be saved.
	virtual QString chooseSavePath(const QString &name);
	// The download record's transfer to path, and the folder of a finished one shown.
	virtual void downloadFile(const QString &key, const QString &path);
	virtual void openFileFolder(const QString &key);
};

// The installed effects, else the base class's.
WebViewEffects &webViewEffects();
// Not owned; null puts the base class's back.
void setWebViewEffects(WebViewEffects *effects);
