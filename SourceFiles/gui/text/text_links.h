// Clickable parts of laid-out texts: web addresses, e-mail addresses, links whose shown text differs
// from their target, mentions, hashtags and bot commands, and where a click on each of them goes.
#pragma once

#include "core/types.h"

#include <QLatin1String>
#include <QSharedPointer>
#include <QString>

class ITextLink {
public:
	ITextLink() = default;
	virtual ~ITextLink() = default;

	virtual void onClick(Qt::MouseButton button) const = 0;
	virtual const QString &text() const;
	virtual const QString &readable() const;
	virtual bool isFullyDisplayed() const {
		return true;
	}
	virtual QString encoded() const {
		return QString();
	}
	virtual const QLatin1String &type() const = 0;
};
using TextLinkPtr = QSharedPointer<ITextLink>;

class TextLink : public ITextLink {
public:
	TextLink(const QString &url, bool fullDisplayed = true);

	void onClick(Qt::MouseButton button) const override;
	const QString &text() const override {
		return _url;
	}
	const QString &readable() const override {
		return _readable;
	}
	bool isFullyDisplayed() const override {
		return _fullDisplayed;
	}
	// The target to open or copy: encoded, resolved against the server when relative, with
	// "http://" in front when it has no scheme.
	QString encoded() const override;
	const QLatin1String &type() const override;

private:
	QString _url;
	QString _readable;
	bool _fullDisplayed = true;
};

// A link whose shown text differs from its target: opened only after the user confirmed it.
class CustomTextLink : public TextLink {
public:
	explicit CustomTextLink(const QString &url) : TextLink(url, false) {
	}

	void onClick(Qt::MouseButton button) const override;
};

class EmailLink : public ITextLink {
public:
	explicit EmailLink(const QString &email) : _email(email) {
	}

	void onClick(Qt::MouseButton button) const override;
	const QString &text() const override {
		return _email;
	}
	const QString &readable() const override {
		return _email;
	}
	QString encoded() const override {
		return _email;
	}
	const QLatin1String &type() const override;

private:
	QString _email;
};

class MentionLink : public ITextLink {
public:
	explicit MentionLink(const QString &tag) : _tag(tag) {
	}

	void onClick(Qt::MouseButton button) const override;
	const QString &text() const override {
		return _tag;
	}
	const QString &readable() const override {
		return _tag;
	}
	QString encoded() const override {
		return _tag;
	}
	const QLatin1String &type() const override;

private:
	QString _tag;
};

class HashtagLink : public ITextLink {
public:
	explicit HashtagLink(const QString &tag) : _tag(tag) {
	}

	void onClick(Qt::MouseButton button) const override;
	const QString &text() const override {
		return _tag;
	}
	const QString &readable() const override {
		return _tag;
	}
	QString encoded() const override {
		return _tag;
	}
	const QLatin1String &type() const override;

private:
	QString _tag;
};

class BotCommandLink : public ITextLink {
public:
	explicit BotCommandLink(const QString &cmd) : _cmd(cmd) {
	}

	void onClick(Qt::MouseButton button) const override;
	const QString &text() const override {
		return _cmd;
	}
	const QString &readable() const override {
		return _cmd;
	}
	QString encoded() const override {
		return _cmd;
	}
	const QLatin1String &type() const override;

private:
	QString _cmd;
};

// The host of the outside public-link service whose links become own-scheme links (a setting;
// empty: no rewriting).
void setTextPublicLinkHost(const QString &host);
// The server that relative links ("/help") are resolved against: scheme and host, for example
// "https://chat.example.org".
void setTextLinkServer(const QString &server);
const QString &textLinkServer();

// True when the last dot-part of url is one of the known file extensions (whole, case as listed).
bool isFileLink(const QString &url);

// Opens url on the next turn of the event loop: in the web-view program when installed, else
// in the desktop's browser (openInBrowser).
void openUrlLater(int32 delayMs, const QString &url);

// Opens a web address in the desktop's browser. The user is told (GuiHost::linkNotOpened) when
// none starts: no opener is found, or the desktop's opener ends within a few seconds with a
// failure, as it does when the browser it starts refuses to run and ends at once.
void openInBrowser(const QString &url);

// The form TextLink::onClick gives a url: public links of the configured host rewritten to the
// program's own scheme, anything else unchanged.
QString rewritePublicLink(const QString &url);
