/*
 * Carries a click on a link in a text to its destination. A web link is first made absolute and
 * encoded, then rewritten if it belongs to the public link host, and only then sorted by scheme
 * and ending: to the host program, a confirmation, the desktop services, or a short timer that
 * leads to the web view or the browser. The public host and the link server are kept in
 * function-local statics and read at click time, so a changed setting also affects links that
 * already exist.
 */
#include "gui/text/text_links.h"

#include "core/constants.h"
#include "gui/guihost.h"
#include "gui/text/text_utilities.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>
#include <QUrl>

namespace {

QString &publicLinkHost() {
	static QString result;
	return result;
}

QString &linkServer() {
	static QString result = QStringLiteral("https://") + kDefaultAppServerIp;
	return result;
}

const QRegularExpression &hasSchemeRegex() {
	static const QRegularExpression result(QStringLiteral("^[a-zA-Z]+://"));
	return result;
}

const QRegularExpression &ownSchemeRegex() {
	static const QRegularExpression result(QStringLiteral("^mv://[a-zA-Z0-9]+"), QRegularExpression::CaseInsensitiveOption);
	return result;
}

// Schemes a click opens at once; anything else is confirmed by the user first.
bool isDirectScheme(const QString &url) {
	const auto scheme = QUrl(url, QUrl::TolerantMode).scheme().toLower();
	return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp");
}

// A failure of the opener later than this is the browser's own end, not a start that failed.
constexpr int kBrowserStartMs = 10000;

void openUrlNow(const QString &url) {
	if (!guiHost().openInWebView(url)) {
		openInBrowser(url);
	}
}

bool clickButton(Qt::MouseButton button) {
	return button == Qt::LeftButton || button == Qt::MiddleButton;
}

} // namespace

// The base versions return references, so the empty string has to be a static; a temporary would
// be gone before the caller reads it.
const QString &ITextLink::text() const {
	static const QString result;
	return result;
}

const QString &ITextLink::readable() const {
	static const QString result;
	return result;
}

TextLink::TextLink(const QString &url, bool fullDisplayed) : _url(url), _fullDisplayed(fullDisplayed) {
	// The address is encoded and parsed again before it is made readable. If either parse fails,
	// the raw url is shown instead.
	const QUrl parsed(url, QUrl::TolerantMode);
	const auto good = parsed.isValid() ? QUrl(QString::fromUtf8(parsed.toEncoded()), QUrl::TolerantMode) : QUrl();
	_readable = good.isValid() ? good.toDisplayString() : _url;
}

QString TextLink::encoded() const {
	auto url = _url;
	if (url.startsWith(QChar('/')) && !url.startsWith(QLatin1String("//"))) {
		url = textLinkServer() + url;
	}
	const QUrl parsed(url, QUrl::TolerantMode);
	const auto text = parsed.isValid() ? QString::fromUtf8(parsed.toEncoded()) : QString();
	const QUrl again(text, QUrl::TolerantMode);
	// A url that failed to parse leaves text empty, and an empty QUrl is not valid, so the
	// unencoded url is kept here.
	auto result = again.isValid() ? QString::fromUtf8(again.toEncoded()) : url;
	if (!hasSchemeRegex().match(result).hasMatch()) {
		result = QStringLiteral("http://") + result;
	}
	return result;
}

void TextLink::onClick(Qt::MouseButton button) const {
	if (!clickButton(button)) {
		return;
	}
	const auto url = rewritePublicLink(encoded());
	// Tested before isDirectScheme, which does not accept "mv" and would send the program's own
	// links to the confirmation.
	if (ownSchemeRegex().match(url).hasMatch()) {
		guiHost().openLocalUrl(url);
	} else if (!isDirectScheme(url)) {
		guiHost().confirmLink(url);
	} else if (isFileLink(url)) {
		QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
	} else {
		openUrlLater(1, url);
	}
}

const QLatin1String &TextLink::type() const {
	static const QLatin1String result("TextLink");
	return result;
}

void CustomTextLink::onClick(Qt::MouseButton button) const {
	guiHost().confirmLink(text());
}

void EmailLink::onClick(Qt::MouseButton button) const {
	if (!clickButton(button)) {
		return;
	}
	const QUrl url(QStringLiteral("mailto:") + _email, QUrl::TolerantMode);
	if (!QDesktopServices::openUrl(url)) {
		guiHost().openWithSystem(QString::fromUtf8(url.toEncoded()));
	}
}

const QLatin1String &EmailLink::type() const {
	static const QLatin1String result("EmailLink");
	return result;
}

void MentionLink::onClick(Qt::MouseButton button) const {
	if (clickButton(button)) {
		// Drops the leading sign: "@news" is looked up as "news".
		guiHost().openMentionedPeer(_tag.mid(1), true, QString());
	}
}

const QLatin1String &MentionLink::type() const {
	static const QLatin1String result("MentionLink");
	return result;
}

void HashtagLink::onClick(Qt::MouseButton button) const {
	if (button == Qt::LeftButton) {
		guiHost().searchHashtag(_tag);
	}
}

const QLatin1String &HashtagLink::type() const {
	static const QLatin1String result("HashtagLink");
	return result;
}

void BotCommandLink::onClick(Qt::MouseButton button) const {
	if (clickButton(button)) {
		guiHost().runBotCommand(_cmd, QString());
	}
}

const QLatin1String &BotCommandLink::type() const {
	static const QLatin1String result("BotCommandLink");
	return result;
}

void setTextPublicLinkHost(const QString &host) {
	publicLinkHost() = host;
}

void setTextLinkServer(const QString &server) {
	// Relative links bring their own leading slash, so one at the end of the server would be
	// doubled.
	linkServer() = server.endsWith(QChar('/')) ? server.left(server.size() - 1) : server;
}

const QString &textLinkServer() {
	return linkServer();
}

bool isFileLink(const QString &url) {
	static const QStringList extensions = QStringLiteral(
		".aac,.avi,.bin,.bmp,.class,.conf,.doc,.docx,.dotx,.dotm,.dir,.dll,.dmp,.gif,.jar,.java,.jpg,"
		".log,.mp2,.mp3,.mp4,.rpm,.sql,.pdf,.PDF,.txt,.xls,.csv,.css,xlsx,.ppt,.pptx,.ipa,.apk,.exe,.tar,"
		".taz,.tar.gz,.dmg,.bz,.zip,.dat,.iso,.msi,.rar,.json,.mpeg,.3gp,.wav,.jpeg,.png").split(QChar(','));
	const auto dot = url.lastIndexOf(QChar('.'));
	if (dot < 0) {
		return false;
	}
	const auto last = url.mid(dot + 1);
	for (const auto &extension : extensions) {
		// A link's text after its last dot: ".tar.gz" is known by its "gz".
		const auto name = extension.midRef(extension.lastIndexOf(QChar('.')) + 1);
		if (name == last) {
			return true;
		}
	}
	return false;
}

void openInBrowser(const QString &url) {
	const QUrl address(url, QUrl::TolerantMode);
	// The desktop services start the same opener, but detached: whether a browser came up is
	// never known there.
	const auto opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
	if (opener.isEmpty() || !QCoreApplication::instance()) {
		if (!QDesktopServices::openUrl(address)) {
			guiHost().linkNotOpened(url);
		}
		return;
	}
	// Owned by the application so that it outlives this call; both handlers below release it
	// earlier with deleteLater.
	const auto process = new QProcess(QCoreApplication::instance());
	process->setProgram(opener);
	process->setArguments({ QString::fromUtf8(address.toEncoded()) });
	process->setStandardInputFile(QProcess::nullDevice());
	process->setStandardOutputFile(QProcess::nullDevice());
	process->setStandardErrorFile(QProcess::nullDevice());
	QElapsedTimer started;
	started.start();
	// The timer is captured by value and keeps its starting point. A failure after 2 seconds is
	// reported, one after 60 seconds only cleans up.
	const auto failed = [process, url, started] {
		// An opener still running when the program ends is stopped then: nothing to tell.
		if (!QCoreApplication::closingDown() && started.elapsed() < kBrowserStartMs) {
			guiHost().linkNotOpened(url);
		}
		process->deleteLater();
	};
	QObject::connect(process, &QProcess::errorOccurred, process, [failed](QProcess::ProcessError error) {
		// Other errors are left alone because a crash also emits finished, and handling it twice
		// would tell the user twice. A failed start never emits finished.
		if (error == QProcess::FailedToStart) {
			failed();
		}
	});
	QObject::connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process,
		[process, failed](int code, QProcess::ExitStatus status) {
			if (status != QProcess::NormalExit || code != 0) {
				failed();
			} else {
				process->deleteLater();
			}
		});
	// Started only after both signals are connected, since a failed start may be signalled from
	// within this call.
	process->start();
}

void openUrlLater(int32 delayMs, const QString &url) {
	// The url is captured by value, as the caller's string may be gone when the timer fires.
	QTimer::singleShot(delayMs, (delayMs < 2000) ? Qt::PreciseTimer : Qt::CoarseTimer, [url] {
		openUrlNow(url);
	});
}

QString rewritePublicLink(const QString &url) {
	const auto &host = publicLinkHost();
	if (host.isEmpty()) {
		return url;
	}
	// Escaping makes the dots of the host match only dots. The patterns are built on each call
	// because the host can change.
	const auto prefix = QStringLiteral("^https?://") + QRegularExpression::escape(host);
	const auto options = QRegularExpression::CaseInsensitiveOption;
	const QRegularExpression user(prefix + QStringLiteral("/([a-zA-Z0-9\\.\\_]+)/?(\\?|$)"), options);
	const QRegularExpression join(prefix + QStringLiteral("/joingroup/([a-zA-Z0-9\\.\\_\\-]+)(\\?|$)"), options);
	const QRegularExpression sticker(prefix + QStringLiteral("/stickerset/([a-zA-Z0-9\\.\\_]+)(\\?|$)"), options);
	const QRegularExpression share(prefix + QStringLiteral("/share/url\\?(.+)$"), options);
	if (const auto m = user.match(url); m.hasMatch()) {
		auto result = QStringLiteral("mv://resolve/?name=") + urlPercentEncode(m.captured(1));
		if (m.capturedEnd() < url.size()) {
			result += QChar('&') + url.mid(m.capturedEnd());
		}
		return result;
	} else if (const auto m = join.match(url); m.hasMatch()) {
		// Only the captured name is carried over; a query after it is dropped, here and for
		// sticker sets.
		return QStringLiteral("mv://join?invite=") + urlPercentEncode(m.captured(1));
	} else if (const auto m = sticker.match(url); m.hasMatch()) {
		return QStringLiteral("mv://stickerset?set=") + urlPercentEncode(m.captured(1));
	} else if (const auto m = share.match(url); m.hasMatch()) {
		// The query is passed on as it stands, because encoding it again would also escape its "&"
		// and "=" separators.
		return QStringLiteral("mv://msg_url?") + m.captured(1);
	}
	return url;
}
