#include "boxes/channeltoparticlebox.h"

#include "boxes/abstractbox.h"
#include "boxes/boxhost.h"
#include "http/cloudsession.h"
#include "gui/art_pictures.h"
#include "gui/iconbutton.h"
#include "gui/text/text.h"
#include "gui/text/text_elide.h"
#include "gui/windowplace.h"
#include "lang/lang.h"
#include "storage/localstorage.h"
#include "style/style.h"
#include "xmpp/xmppmanager.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPaintEvent>
#include <QFontMetrics>
#include <QTimer>
#include <QPainter>
#include <QKeyEvent>

namespace {

constexpr int kTitleLimit = 100;

// The notice of a separate window: white text on a dark band, above everything else in it.
class WindowNotice final : public QWidget {
public:
	WindowNotice(QWidget *parent, const QString &text) : QWidget(parent), _text(text) {
		setAttribute(Qt::WA_TransparentForMouseEvents, false);
		setCursor(Qt::PointingHandCursor);
	}

	const QString &text() const {
		return _text;
	}
	// The band for the window's width: as wide as its lines, at most the window less the margins.
	QRect placeFor(const QSize &window) const {
		const auto margin = convertScale(16);
		const auto padding = convertScale(12);
		const QFontMetrics metrics(st::normalFont->qfont);
		const auto room = qMax(window.width() - 2 * margin - 2 * padding, convertScale(40));
		const auto bounds = metrics.boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap | Qt::AlignLeft, _text);
		const auto w = qMin(bounds.width(), room) + 2 * padding;
		const auto h = bounds.height() + 2 * padding;
		return QRect((window.width() - w) / 2, window.height() - margin - h, w, h);
	}

protected:
	void paintEvent(QPaintEvent *e) override {
		QPainter p(this);
		p.setRenderHint(QPainter::Antialiasing);
		p.setPen(Qt::NoPen);
		p.setBrush(QColor(0, 0, 0, 200));
		const auto radius = convertScale(4);
		p.drawRoundedRect(rect(), radius, radius);
		p.setPen(Qt::white);
		p.setFont(st::normalFont->qfont);
		const auto padding = convertScale(12);
		p.drawText(rect().adjusted(padding, padding, -padding, -padding), Qt::TextWordWrap | Qt::AlignLeft, _text);
	}
	void mousePressEvent(QMouseEvent *e) override {
		hide();
		deleteLater();
	}

private:
	QString _text;
};

} // namespace

SeparateWindow::SeparateWindow(PlaceGetter getPlace, PlaceSetter setPlace)
: QWidget(nullptr)
, _getPlace(getPlace)
, _setPlace(setPlace) {
	setAttribute(Qt::WA_DeleteOnClose, false);
	setWindowIcon(QApplication::windowIcon());
	_maximized = _getPlace().maximized;
}

SeparateWindow::~SeparateWindow() {
	takePlace();
	if (_getPlace().saved) {
		Local::writeSettings();
	}
}

QRect SeparateWindow::defaultPlace(const QRect &available, QSize size, int margin) {
	auto w = size.width();
	auto h = size.height();
	auto left = 0;
	auto top = 0;
	if (available.height() - h < margin) {
		h = available.height() - margin;
		top = margin / 2;
	} else {
		top = (available.height() - h) / 2;
	}
	if (available.width() - w < margin) {
		w = available.width() - margin;
		left = margin / 2;
	} else {
		left = (available.width() - w) / 2;
	}
	// Measured from the area's corner: a panel on the left or top, or another screen, moves it.
	return QRect(available.x() + left, available.y() + top, w, h);
}

void SeparateWindow::restorePlace() {
	const auto place = _getPlace();
	if (!restoreWindowPlace(this, place)) {
		const auto available = boxHost().availableDesktopRect();
		const QSize size(int(st::topArticleBoxWidth) + convertScale(180), int(st::topArticleBoxMinHeight) + convertScale(400));
		setGeometry(defaultPlace(available, size, convertScale(40)));
		if (place.maximized) {
			onMaxSize();
		}
	}
}

bool SeparateWindow::takePlace() {
	auto place = _getPlace();
	const auto minimized = isMinimized();
	if (!takeWindowPlace(this, place)) {
		return false;
	}
	if (minimized) {
		// A minimised window keeps the maximised state it had.
		place.maximized = _maximized;
	}
	_setPlace(place);
	return true;
}

void SeparateWindow::onClose() {
	close();
}

void SeparateWindow::showNotice(const QString &text, int durationMs) {
	if (_notice) {
		_notice->deleteLater();
	}
	const auto notice = new WindowNotice(this, text);
	_notice = notice;
	placeNotice();
	notice->show();
	notice->raise();
	QTimer::singleShot(durationMs, notice, [notice] {
		notice->hide();
		notice->deleteLater();
	});
}

QWidget *SeparateWindow::notice() const {
	return (_notice && _notice->isVisible()) ? _notice.data() : nullptr;
}

bool SeparateWindow::showNoticeInActiveWindow(const QString &text) {
	const auto window = qobject_cast<SeparateWindow*>(QApplication::activeWindow());
	if (!window) {
		return false;
	}
	window->showNotice(text);
	return true;
}

void SeparateWindow::placeNotice() {
	if (const auto notice = static_cast<WindowNotice*>(_notice.data())) {
		notice->setGeometry(notice->placeFor(size()));
	}
}

void SeparateWindow::keyPressEvent(QKeyEvent *e) {
	if (e->key() == Qt::Key_Escape) {
		close();
		return;
	}
	QWidget::keyPressEvent(e);
}

void SeparateWindow::resizeEvent(QResizeEvent *e) {
	QWidget::resizeEvent(e);
	placeNotice();
}

void SeparateWindow::onMinisize() {
	setWindowState(Qt::WindowMinimized);
}

void SeparateWindow::onMaxSize() {
	setWindowState(Qt::WindowMaximized);
}

void SeparateWindow::onRestore() {
	setWindowState(Qt::WindowNoState);
}

void SeparateWindow::onSecurityModeChange() {
	update();
}

void SeparateWindow::paintHeader(QPainter &p, const QString &title, int titleLeft) {
	p.fillRect(0, 0, width(), int(st::boxTitleHeight), (cSecurityMode() ? st::boxBlueTitleSecBg : st::boxBlueTitleBg)->brush);
	p.fillRect(0, int(st::titleHeight), width(), height() - int(st::titleHeight), st::topArticleBoxBG->brush);
	if (title.isEmpty()) {
		return;
	}
	p.setFont(st::workspaceBoxTitleFont->qfont);
	p.setPen(st::workspaceBoxTitleColor->pen);
	const auto titleWidth = st::workspaceBoxTitleFont->width(title);
	const auto x = (layoutDirection() == Qt::RightToLeft) ? (width() - titleLeft - titleWidth) : titleLeft;
	p.drawText(x, int((st::titleHeight - st::workspaceBoxTitleFont->height) / 2) + st::workspaceBoxTitleFont->ascent,
		title);
}

void SeparateWindow::closeEvent(QCloseEvent *e) {
	e->accept();
	emit closing();
	deleteLater();
}

void SeparateWindow::changeEvent(QEvent *e) {
	QWidget::changeEvent(e);
	if (e->type() != QEvent::WindowStateChange) {
		return;
	}
	const auto state = windowState();
	if (state & Qt::WindowMinimized) {
		return;
	}
	_maximized = (state & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0;
	auto place = _getPlace();
	place.maximized = _maximized;
	_setPlace(place);
}

void SeparateWindow::enterEvent(QEvent *e) {
	setMouseTracking(true);
	QWidget::enterEvent(e);
}

void SeparateWindow::leaveEvent(QEvent *e) {
	setMouseTracking(false);
	QWidget::leaveEvent(e);
}

void SeparateWindow::mouseReleaseEvent(QMouseEvent *e) {
	if (!rect().contains(e->pos())) {
		setCursor(Qt::ArrowCursor);
		setMouseTracking(false);
	}
	QWidget::mouseReleaseEvent(e);
}

QString TopArticleItem::toJson() const {
	const QJsonObject object{
		{ QStringLiteral("article_id"), article_id },
		{ QStringLiteral("channel_inner_id"), channel_inner_id },
		{ QStringLiteral("title"), title },
		{ QStringLiteral("digest"), digest },
		{ QStringLiteral("title_img_key"), title_img_key },
		{ QStringLiteral("update_time"), double(update_time) },
		{ QStringLiteral("channel_name"), channel_name },
		{ QStringLiteral("allow_forwarding"), allow_forwarding },
	};
	return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

ChannelTopArticleListView::ChannelTopArticleListView(QWidget *parent)
: TWidget(parent)
, _list(new ListView(this, this, this)) {
	connect(cloudFile::cloudEvents(), SIGNAL(imageLoaded()), this, SLOT(update()));
}

ChannelTopArticleListView::~ChannelTopArticleListView() {
	_ids.clear();
	qDeleteAll(_articles);
	_articles.clear();
}

void ChannelTopArticleListView::init() {
	if (const auto manager = Xmpp::xmppManager()) {
		connect(manager, &Xmpp::XmppManager::queryChannelTopArticleResult, this,
			&ChannelTopArticleListView::queryChannelTopArticleResult);
		// A page that could not be asked is asked again once the session is back.
		connect(manager, &Xmpp::XmppManager::xmppOnline, this, &ChannelTopArticleListView::onScrolled);
	}
	connect(_list, &ListView::scrolled, this, &ChannelTopArticleListView::onScrolled);
	_ids.clear();
	_list->move(0, 0);
	_list->refresh();
}

void ChannelTopArticleListView::onScrolled() {
	// Refreshing the list scrolls it again: one page at a time, no re-entry.
	if (_loading || _ended || _inScroll) {
		return;
	}
	const auto remaining = _list->innerHeight() - _list->visibleBottom();
	if (remaining < 3 * _list->height()) {
		_inScroll = true;
		requestNextPage();
		_inScroll = false;
	}
}

void ChannelTopArticleListView::requestNextPage() {
	const auto manager = Xmpp::xmppManager();
	_requestId = manager ? manager->queryChannelTopArticle(quint64(_ids.size() + 1), kPageSize) : QString();
	// A request that was not sent leaves the list ready to ask again.
	_loading = !_requestId.isEmpty();
	if (_loading) {
		_failure.clear();
	}
	update();
}

void ChannelTopArticleListView::queryChannelTopArticleResult(QString id, QString articleContent, qulonglong total,
		int errorcode, QString info) {
	if (id.isEmpty() || id != _requestId) {
		return;
	}
	_requestId.clear();
	if (errorcode != 0) {
		// Not stuck on "Searching...": the reason shows and the next scroll asks again.
		_loading = false;
		_failure = info.isEmpty() ? lang(lng_pexi_error_server_error) : info;
		update();
		return;
	}
	if (qint64(total) != qint64(_total)) {
		_total = int(total);
		if (const auto parent = parentWidget()) {
			parent->update();
		}
	}
	appendArticles(articleContent);
	update();
	_list->refresh();
}

void ChannelTopArticleListView::appendArticles(const QString &text) {
	const auto articles = text.isEmpty() ? QJsonArray() : QJsonDocument::fromJson(text.toUtf8()).array();
	_loading = false;
	// Only a full page allows a further one.
	if (articles.size() < kPageSize) {
		_ended = true;
	}
	for (const auto &entry : articles) {
		const auto object = entry.toObject();
		auto item = new TopArticleItem(object.value(QStringLiteral("article_id")).toString());
		item->title = object.value(QStringLiteral("title")).toString();
		item->title_img_key = object.value(QStringLiteral("title_img_key")).toString();
		if (!item->title_img_key.isEmpty()) {
			item->cover = windowPicture(item->article_id, item->title_img_key);
		}
		item->digest = object.value(QStringLiteral("digest")).toString();
		item->channel_inner_id = object.value(QStringLiteral("channel_inner_id")).toString();
		const auto time = object.value(QStringLiteral("update_time")).toDouble();
		item->update_time = (time == qint64(time)) ? qint64(time) : 0;
		item->channel_name = object.value(QStringLiteral("channel_name")).toString();
		if (object.contains(QStringLiteral("allow_forwarding"))) {
			item->allow_forwarding = object.value(QStringLiteral("allow_forwarding")).toBool();
		}
		_ids.removeAll(item->article_id);
		_ids.append(item->article_id);
		if (_articles.contains(item->article_id)) {
			delete item;
		} else {
			_articles.insert(item->article_id, item);
		}
	}
}

QString ChannelTopArticleListView::stateText() const {
	if (!_requestId.isEmpty()) {
		return _ids.isEmpty() ? lang(lng_channel_filtering) : QString();
	}
	if (!_failure.isEmpty() && _ids.isEmpty()) {
		return _failure;
	}
	return lang(lng_top_article_empty);
}

void ChannelTopArticleListView::paintEvent(QPaintEvent *e) {
	const auto text = stateText();
	if (text.isEmpty()) {
		return;
	}
	Painter p(this);
	p.setFont(st::noContactsFont->qfont);
	p.setPen(st::noContactsColor->pen);
	p.drawText(QRect(0, 0, width(), int(st::noContactsHeight)), text, QTextOption(Qt::AlignCenter));
}

void ChannelTopArticleListView::resizeEvent(QResizeEvent *e) {
	_list->setGeometry(0, 0, width(), height());
}

int ChannelTopArticleListView::rowCount(ListView *view) {
	return _ids.isEmpty() ? 0 : (_ids.size() + 1);
}

void ChannelTopArticleListView::prepareRow(ListView *view, int index, int width) {
	if (const auto row = view->row(index)) {
		row->setHeight(int(st::topArticleItemHeight));
	}
}

QString ChannelTopArticleListView::cutTitle(const QString &title, int width, int &height) {
	const auto &font = st::topArticleItemTitleFont;
	auto candidate = title.left(kTitleLimit);
	Text text(width);
	text.setText(font, candidate, _defaultOptions);
	auto shown = candidate;
	height = text.minHeight();
	while (candidate.size() > 2) {
		height = text.heightForWidth(width);
		if (height <= 2 * font->height) {
			break;
		}
		candidate.chop(1);
		shown = candidate + QStringLiteral("...");
		text.setText(font, shown, _defaultOptions);
	}
	return shown;
}

QSize ChannelTopArticleListView::coverSize(QSize image, QSize target) {
	qint64 w = image.width();
	qint64 h = image.height();
	if (w <= 0 || h <= 0 || target.isEmpty()) {
		return QSize();
	}
	if (w != target.width()) {
		h = h * target.width() / w;
		w = target.width();
	}
	// A very wide picture would scale to no height: keep one line of it.
	h = qMax<qint64>(h, 1);
	if (h < target.height()) {
		w = w * target.height() / h;
		h = target.height();
	}
	return QSize(int(qMin<qint64>(w, 1 << 20)), int(qMin<qint64>(h, 1 << 20)));
}

bool ChannelTopArticleListView::inCardColumn(int x, int w) const {
	const auto cardWidth = double(st::topArticleBoxWidth);
	return (x > (w - cardWidth) / 2.) && (x < (w + cardWidth) / 2.);
}

void ChannelTopArticleListView::paintRow(Painter &p, ListView *view, int index, int state) {
	const auto row = view->row(index);
	if (!row) {
		return;
	}
	const auto w = row->width();
	const auto h = row->height();
	p.fillRect(0, 0, w, h, st::topArticleBoxBG->brush);
	if (index < _ids.size()) {
		const auto item = _articles.value(_ids.at(index));
		if (!item) {
			return;
		}
		if (!_highlightedId.isEmpty() && item->article_id == _highlightedId) {
			p.fillRect(0, 1, w, h - 1, st::dlgActiveSecBG->brush);
		}
		paintArticle(p, item, w, h);
	} else if (index > 0) {
		p.setFont(st::noContactsFont->qfont);
		p.setPen(st::noContactsColor->pen);
		const auto top = int(st::topArticleResultTop);
		p.drawText(QRect(0, top, w, h - top), lang(lng_top_article_no_result), QTextOption(Qt::AlignHCenter | Qt::AlignTop));
	}
}

void ChannelTopArticleListView::paintArticle(Painter &p, TopArticleItem *item, int w, int h) {
	const auto cardWidth = int(st::topArticleBoxWidth);
	const auto left = (w - cardWidth) / 2;
	p.setPen(Qt::NoPen);
	p.setBrush(Qt::NoBrush);
	p.fillRect(left, 1, cardWidth, h - 1, st::topArticleContainerBG->brush);
	p.setPen(st::boxScrollShadowBg->pen);
	p.drawLine(left, h - 1, left + cardWidth, h - 1);

	const QSize cover = st::topArticleImagSize;
	const auto x = left + int(st::topArticleItemLeft);
	const auto textWidth = int(cardWidth - st::topArticleItemLeft - st::topArticleImagTextSkip - cover.width()
		- st::topArticleImagSizeRight);
	if (item->layoutWidth != cardWidth) {
		item->layoutWidth = cardWidth;
		item->cutTitle = cutTitle(item->title, textWidth, item->titleHeight);
	}
	Text title(textWidth);
	title.setText(st::topArticleItemTitleFont, item->cutTitle, _defaultOptions);
	Text channel(kTextNoResizeWidth);
	channel.setText(st::topArticleItemChannelNameFont,
		TextElide::elideTextRight(item->channel_name, textWidth, st::topArticleItemChannelNameFont), _defaultOptions);
	auto y = (h - item->titleHeight - int(st::topArticleTextChannelNameSkip) - channel.minHeight()) / 2;
	p.setFont(st::topArticleItemTitleFont->qfont);
	p.setPen(st::topArticleItemTitleFontColor->pen);
	title.draw(p, x, y, textWidth, Qt::AlignLeft | Qt::AlignVCenter);
	y += item->titleHeight - st::contactsStatusFont->descent + int(st::topArticleTextChannelNameSkip);
	p.setFont(st::topArticleItemChannelNameFont->qfont);
	p.setPen(st::topArticleItemChannelNameFontColor->pen);
	channel.draw(p, x, y, textWidth, Qt::AlignLeft);

	if (!item->cover) {
		return;
	}
	if (!item->cover->isLoaded()) {
		item->cover->load();
		return;
	}
	const auto scaled = coverSize(item->cover->size(), cover);
	if (scaled.isEmpty()) {
		return;
	}
	const auto ratio = p.device() ? p.device()->devicePixelRatio() : 1;
	auto pixmap = item->cover->pixmap(scaled.width() * ratio, scaled.height() * ratio, false);
	pixmap.setDevicePixelRatio(ratio);
	const auto coverLeft = (w + cardWidth) / 2 - cover.width() - int(st::topArticleImagSizeRight);
	p.drawPixmap(QPoint(coverLeft, (h - cover.height()) / 2), pixmap,
		QRect(0, 0, cover.width() * ratio, cover.height() * ratio));
}

void ChannelTopArticleListView::rowCursor(ListView *view, int index, MouseEventType type, int *cursorShape) {
	const auto row = (index >= 0 && index < _ids.size()) ? view->row(index) : nullptr;
	if (row && inCardColumn(view->mousePosition().x(), row->width())) {
		*cursorShape = Qt::PointingHandCursor;
	}
}

void ChannelTopArticleListView::mouseEventItemIndex(ListView *view, qint32 index, MouseEventType type) {
	const auto row = (index >= 0 && index < _ids.size()) ? view->row(index) : nullptr;
	if (!row || type != MouseEventTypeClick || !inCardColumn(view->mousePosition().x(), row->width())) {
		return;
	}
	if (const auto item = _articles.value(_ids.at(index))) {
		emit articleChosen(item->channel_inner_id, item->article_id, item->toJson());
	}
}

ChannelTopArticleBox::ChannelTopArticleBox()
: SeparateWindow(&cTopArticleWindowPos, &cSetTopArticleWindowPos)
, _list(new ChannelTopArticleListView(this))
, _titleShadow(new ScrollableBoxShadow(this))
, _listTop(int(st::titleHeight)) {
	setMinimumSize(int(st::topArticleBoxWidth + 2), int(st::topArticleBoxMinHeight));
	_list->init();
	setWindowTitle(lang(lng_top_article_title_button));
	_list->setVisible(cSecurityMode());
	restorePlace();
}

void ChannelTopArticleBox::onSecurityModeChange() {
	_list->setVisible(cSecurityMode());
	update();
}

void ChannelTopArticleBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	paintHeader(p, QString(), 0);
	const auto &logo = artPicture("channel_top_article_logo");
	if (!logo.isNull()) {
		const auto ratio = qMax(logo.devicePixelRatio(), 1.);
		p.drawPixmap(int(st::titleIconPos.x()), int((st::titleHeight - logo.height() / ratio) / 2), logo);
	}
	const auto title = lang(lng_top_article_title_button);
	p.setFont(st::boxTitleFont->qfont);
	p.setPen(st::white->pen);
	p.drawText((width() - st::boxTitleFont->width(title)) / 2,
		int((st::titleHeight - st::boxTitleFont->height) / 2) + st::boxTitleFont->ascent, title);
	p.setPen(st::shadowColor->pen);
	p.setBrush(Qt::NoBrush);
	p.drawRect(0, 0, width() - 1, height() - 1);
}

void ChannelTopArticleBox::resizeEvent(QResizeEvent *e) {
	SeparateWindow::resizeEvent(e);
	_titleShadow->setGeometry(0, int(st::titleHeight), width(), int(st::lineWidth));
	const auto listWidth = width() - convertScale(10);
	_list->setGeometry((width() - listWidth) / 2, _listTop, listWidth, height() - _listTop - convertScale(3));
}
