/*
 * Runs the chooser for chat backgrounds: it fetches the server's list, loads thumbnails and hands
 * the clicked entry to ChatBackground::apply(). The list lives in the static vector behind
 * serverBackgrounds(), so a reopened box has it at once and asks only for thumbnails still
 * missing. A new BackgroundInner either requests the list or goes straight to
 * applyWallpaperList(), which sets the counts that painting and hit testing rely on. Until then
 * _rows is 0 and paintEvent() shows a loading or error text. A click travels as an index through
 * backgroundChosen() to BackgroundBox, which applies the entry and closes.
 */
#include "boxes/backgroundbox.h"

#include "boxes/chatbackgroundloader.h"

#include "core/logs.h"
#include "core/settings.h"
#include "gui/art_pictures.h"
#include "gui/scrollarea.h"
#include "lang/lang.h"
#include "storage/imagereader.h"
#include "records/xmppdeployment.h"
#include "xmpp/xmppmanager.h"
#include "records/xmppserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPainter>

namespace {

constexpr int kColumns = 3;
// These are requested as soon as the list is known; later ones wait until paintEvent() meets their
// empty cell.
constexpr int kFirstThumbs = 9;

// The list address and both picture addresses of an entry must pass this: a relative address has
// no host and a local file has the wrong scheme.
bool isWebUrl(const QUrl &url) {
	const auto scheme = url.scheme().toLower();
	return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QUrl listUrl() {
	return QUrl(Xmpp::deployment().wallpaperListUrl);
}

QImage builtInPicture() {
	QByteArray format;
	auto animated = false;
	QString path = st::msgBG0;
	QByteArray content;
	return Images::readFile(path, &format, true, &animated, &content);
}

int cellWidth() {
	return st::backgroundSize.width();
}

int cellHeight() {
	return st::backgroundSize.height();
}

int padding() {
	return int(st::backgroundPadding);
}

} // namespace

// References into the vector become invalid when httpRequestFinished() assigns a new list, so work
// that waits for the network keeps an id instead.
QVector<WallPaper> &serverBackgrounds() {
	static QVector<WallPaper> result;
	return result;
}

QVector<WallPaper> parseWallPaperList(const QByteArray &json) {
	QVector<WallPaper> result;
	WallPaper builtIn;
	builtIn.id = kBuiltInWallPaperId;
	builtIn.thumb = builtInPicture();
	result.push_back(builtIn);
	// Unreadable JSON gives an empty document and so an empty array, leaving just the built-in
	// entry. The result is thus never empty, and the constructor can read an empty vector as "not
	// fetched yet".
	const auto document = QJsonDocument::fromJson(json);
	const auto list = document.object().value(QStringLiteral("desktop")).toArray();
	for (const auto &value : list) {
		const auto entry = value.toObject();
		const auto id = entry.value(QStringLiteral("id")).toInt();
		const auto thumb = entry.value(QStringLiteral("thumb")).toObject();
		const auto full = entry.value(QStringLiteral("full")).toObject();
		// toInt() gives 0 for a missing or non-numeric id, so such entries are dropped here too.
		if (id < 1 || thumb.isEmpty() || full.isEmpty()) {
			continue;
		}
		WallPaper paper;
		paper.id = id;
		paper.thumbUrl = thumb.value(QStringLiteral("url")).toString();
		paper.fullUrl = full.value(QStringLiteral("url")).toString();
		// Pictures come over the web only: anything else is never requested.
		if (!isWebUrl(QUrl(paper.thumbUrl)) || !isWebUrl(QUrl(paper.fullUrl))) {
			continue;
		}
		result.push_back(paper);
	}
	return result;
}

QNetworkRequest wallpaperListRequest(const QUrl &url, const QString &token, const QString &appServerHost) {
	QNetworkRequest request(url);
	// The token is the user's login: never in the clear, never to another host.
	if (!token.isEmpty() && url.scheme().toLower() == QLatin1String("https") && !appServerHost.isEmpty()
		&& url.host().compare(appServerHost, Qt::CaseInsensitive) == 0) {
		request.setRawHeader("X-Access-Token", token.toUtf8());
	}
	return request;
}

BackgroundInner::BackgroundInner() : _manager(new QNetworkAccessManager(this)) {
	// Requests go out directly, whatever proxy is set for the application.
	_manager->setProxy(QNetworkProxy::NoProxy);
	// A failed fetch leaves the vector empty, so the next box that opens tries again.
	if (serverBackgrounds().isEmpty()) {
		// Room for two rows, which holds the loading or error text until the real row count is
		// known.
		resize((cellWidth() + padding()) * kColumns + padding(), (cellHeight() + padding()) * 2 + padding());
		requestList();
	} else {
		applyWallpaperList();
	}
	setMouseTracking(true);
}

BackgroundInner::~BackgroundInner() = default;

void BackgroundInner::requestList() {
	const auto url = listUrl();
	if (!isWebUrl(url)) {
		// _rows is still 0, so the first paint shows the error text instead of the loading one.
		_failed = true;
		return;
	}
	const auto manager = Xmpp::xmppManager();
	const auto server = Xmpp::server();
	// Without a manager or a server record the token or the host is empty, and the request goes
	// out without the token header.
	const auto reply = _manager->get(wallpaperListRequest(url, manager ? manager->accessToken() : QString(),
		server ? server->appSrvHost : QString()));
	// With this as the context object, the handler can't run once the widget is destroyed.
	connect(reply, &QNetworkReply::finished, this, [=] { httpRequestFinished(reply); });
}

void BackgroundInner::httpRequestFinished(QNetworkReply *reply) {
	// The reply is still emitting finished() here, so it must not be deleted directly.
	reply->deleteLater();
	if (reply->error() != QNetworkReply::NoError) {
		PEXI_LOG(LogLevelError, 0, QString(), QStringLiteral("wallpaper get api failed: %1").arg(int(reply->error())));
		_failed = true;
		update();
		return;
	}
	// A reply for an address that is no longer the configured one is dropped and changes nothing.
	if (reply->request().url() != listUrl()) {
		return;
	}
	serverBackgrounds() = parseWallPaperList(reply->readAll());
	applyWallpaperList();
}

void BackgroundInner::applyWallpaperList() {
	_failed = false;
	_bgCount = serverBackgrounds().size();
	// Rounds up: 9 backgrounds give 3 rows, 10 give 3 + 1 = 4.
	_rows = _bgCount / kColumns + ((_bgCount % kColumns) ? 1 : 0);
	resize((cellWidth() + padding()) * kColumns + padding(), _rows * (cellHeight() + padding()) + padding());
	// Index 0 is the built-in background, which has no address, so at most eight requests start
	// here.
	for (auto i = 0; i < std::min(_bgCount, kFirstThumbs); ++i) {
		requestThumb(i);
	}
	update();
}

void BackgroundInner::requestThumb(int index) {
	auto &list = serverBackgrounds();
	if (index < 0 || index >= list.size()) {
		return;
	}
	const auto &paper = list[index];
	// _requested keeps repaints from asking again while a thumbnail is loading, and also after it
	// failed: this widget asks once for each id, a new box starts afresh.
	if (!paper.thumb.isNull() || paper.thumbUrl.isEmpty() || _requested.contains(paper.id)) {
		return;
	}
	_requested.push_back(paper.id);
	const auto reply = _manager->get(QNetworkRequest(QUrl(paper.thumbUrl)));
	const auto id = paper.id;
	connect(reply, &QNetworkReply::finished, this, [=] { thumbFinished(reply, id); });
}

void BackgroundInner::thumbFinished(QNetworkReply *reply, int id) {
	reply->deleteLater();
	if (reply->error() != QNetworkReply::NoError) {
		return;
	}
	QByteArray format;
	auto animated = false;
	const auto image = Images::read(reply->readAll(), &format, true, &animated);
	// Looks the entry up by id, since the list may have been replaced while the picture was
	// loading. An unreadable picture leaves thumb null and the cell keeps its plain fill.
	for (auto &paper : serverBackgrounds()) {
		if (paper.id == id) {
			paper.thumb = image;
		}
	}
	update();
}

// Must mirror the cell rectangles of paintEvent(). With cells 100 wide and padding 10, x = 109
// gives column 0 with a rest of 99, a hit; x = 110 has a rest of 100 and falls in the gap. The
// early test for the outer padding is needed because division rounds negative values towards zero,
// which would count them as column or row 0.
int BackgroundInner::indexAt(const QPoint &pos) const {
	const auto w = cellWidth();
	const auto h = cellHeight();
	const auto p = padding();
	if (pos.x() < p || pos.y() < p) {
		return -1;
	}
	const auto column = (pos.x() - p) / (w + p);
	const auto row = (pos.y() - p) / (h + p);
	// Points in the padding between the thumbnails choose nothing.
	if (pos.x() - p - column * (w + p) >= w || pos.y() - p - row * (h + p) >= h || column >= kColumns) {
		return -1;
	}
	const auto index = row * kColumns + column;
	// The last row may be partly filled: with 10 backgrounds, row 3 and column 1 give index 10,
	// which is no cell.
	return (index < _bgCount) ? index : -1;
}

void BackgroundInner::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	const auto clip = e->rect();
	p.fillRect(clip, st::white->brush);
	if (!_rows) {
		p.setFont(st::noContactsFont->qfont);
		p.setPen(st::noContactsColor->pen);
		p.drawText(QRect(0, 0, width(), int(st::noContactsHeight)),
			lang(_failed ? lng_pexi_error_server_tiemout : lng_contacts_loading), QTextOption(Qt::AlignCenter));
		return;
	}
	const auto w = cellWidth();
	const auto h = cellHeight();
	const auto pad = padding();
	const auto &list = serverBackgrounds();
	const auto &check = artPicture("checked_gray_22");
	const auto checkWidth = int(check.width() / std::max(check.devicePixelRatio(), 1.));
	const auto checkHeight = int(check.height() / std::max(check.devicePixelRatio(), 1.));
	for (auto i = 0; i < _rows; ++i) {
		// Rows that end above the area to repaint are skipped, and their thumbnails are not
		// requested.
		if ((h + pad) * (i + 1) <= clip.top()) {
			continue;
		}
		for (auto j = 0; j < kColumns; ++j) {
			const auto index = i * kColumns + j;
			if (index >= _bgCount || index >= list.size()) {
				break;
			}
			const QRect cell(pad + j * (w + pad), pad + i * (h + pad), w, h);
			const auto &paper = list[index];
			if (paper.thumb.isNull()) {
				const_cast<BackgroundInner *>(this)->requestThumb(index);
				p.fillRect(cell, st::confirmBg->brush);
			} else {
				// The scaled picture covers the cell in both directions; the source rectangle then
				// cuts off what sticks out at the right or the bottom.
				p.drawImage(cell, paper.thumb.scaled(w, h, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation),
					QRect(0, 0, w, h));
			}
			if (paper.id == cChatBackgroundId()) {
				// QRect::right() and bottom() name the last pixel inside, so 1 is added to set the
				// mark flush into the corner.
				p.drawPixmap(cell.right() + 1 - checkWidth, cell.bottom() + 1 - checkHeight, check);
			}
		}
	}
}

void BackgroundInner::mouseMoveEvent(QMouseEvent *e) {
	const auto index = indexAt(e->pos());
	if (index != _over) {
		_over = index;
		setCursor((_over < 0 && _overDown < 0) ? Qt::ArrowCursor : Qt::PointingHandCursor);
	}
}

void BackgroundInner::mousePressEvent(QMouseEvent *e) {
	// Brings _over up to date first, as a press may come without a move before it.
	mouseMoveEvent(e);
	_overDown = _over;
}

void BackgroundInner::mouseReleaseEvent(QMouseEvent *e) {
	mouseMoveEvent(e);
	// A choice needs press and release on the same cell. Both are -1 after a click in a gap, hence
	// the second test.
	if (_overDown == _over && _over >= 0) {
		emit backgroundChosen(_over);
	} else if (_over < 0) {
		setCursor(Qt::ArrowCursor);
	}
}

BackgroundBox::BackgroundBox()
: ItemListBox(st::backgroundScroll, int(st::boxWideWidth))
, _inner(new BackgroundInner()) {
	init(_inner, int(st::boxScrollSkip), int(st::boxTitleHeight));
	connect(_inner, &BackgroundInner::backgroundChosen, this, &BackgroundBox::onBackgroundChosen);
	prepareLayout();
}

void BackgroundBox::onBackgroundChosen(int index) {
	const auto &list = serverBackgrounds();
	// An index outside the current list applies nothing, but the box closes all the same.
	if (index >= 0 && index < list.size()) {
		ChatBackground::apply(list[index]);
	}
	onClose();
}

void BackgroundBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	paintTitle(p, lang(lng_backgrounds_header));
}
