/*
 * Lists the subscribed channels or bots and, once the filter has text, the results of a search
 * through XmppManager instead. PeerSearchBox owns the filter field and passes its text to
 * SubscribedPeerList::updateFilter(), which drops the previous search and starts a delay;
 * onAutoSearch() then sends the request and onSearchResult() takes the answer. _items holds the
 * record for each id, while _subscribed and _results hold just the order of rows. The list widget
 * calls back for row count, painting and clicks, and these all go through shownIds(), so an index
 * means the same peer in each.
 */
#include "boxes/channelbox.h"

#include "core/navigation.h"
#include "boxes/botbox.h"
#include "boxes/boxhost.h"
#include "boxes/filterrow.h"
#include "boxes/layerwidget.h"
#include "http/cloudsession.h"
#include "core/settings.h"
#include "gui/iconbutton.h"
#include "gui/inputs/inputfield.h"
#include "gui/text/text.h"
#include "gui/text/text_elide.h"
#include "lang/lang.h"
#include "style/style.h"
#include "records/xmppbot.h"
#include "records/xmppchannel.h"
#include "xmpp/xmppmanager.h"
#include "records/xmpppeers.h"

#include <QPaintEvent>
#include <QTimerEvent>

namespace {

// Milliseconds without a further change of the filter before a search is sent.
constexpr int kSearchDelay = 900;
constexpr int kDotsInterval = 600;
constexpr int kMinSearchLength = 2;

const QStringList &dots() {
	static const QStringList result{ QStringLiteral("."), QStringLiteral(".."), QStringLiteral("...") };
	return result;
}

int rowHeight() {
	return int(st::contactsPadding.top() + st::contactsPhotoSize + st::contactsPadding.bottom());
}

} // namespace

SubscribedPeerList::SubscribedPeerList(QWidget *parent, Kind kind)
: TWidget(parent)
, _kind(kind)
, _list(new ListView(this, this, this)) {
	// paintRow() starts loading missing photos; this repaint shows them once they arrive.
	connect(cloudFile::cloudEvents(), SIGNAL(imageLoaded()), this, SLOT(update()));
	_searchTimer.setSingleShot(true);
	_searchTimer.setInterval(kSearchDelay);
	// Fills _searchingText, so the first search already has a text to show.
	setDots(2);
}

void SubscribedPeerList::setSearchDelay(int ms) {
	_searchTimer.setInterval(ms);
}

// To be called once after construction. Without it the list stays empty and no search is sent; a
// second call would connect the timer again, and one timeout would search twice.
void SubscribedPeerList::init() {
	connect(&_searchTimer, &QTimer::timeout, this, [this] { onAutoSearch(false); });
	// Without a manager the subscribed peers are still listed, but searches do nothing.
	if (const auto manager = Xmpp::xmppManager()) {
		connect(manager, (_kind == Kind::Channel) ? &Xmpp::XmppManager::searchChannelResult
			: &Xmpp::XmppManager::searchBotResult, this, &SubscribedPeerList::onSearchResult);
	}
	const auto ids = (_kind == Kind::Channel) ? Xmpp::peerData()->channels() : Xmpp::peerData()->bots();
	for (const auto &id : ids) {
		Item item;
		if (!makeItem(id, item)) {
			continue;
		}
		// A listed twice id takes the place of its last occurrence.
		_subscribed.removeAll(item.id);
		_subscribed.append(item.id);
		_items.insert(item.id, item);
	}
	_list->move(0, 0);
	_list->refresh();
}

Xmpp::Peer *SubscribedPeerList::lookup(const QString &id) const {
	if (_kind == Kind::Channel) {
		return Xmpp::peerData()->channel(id);
	}
	return Xmpp::peerData()->bot(id);
}

bool SubscribedPeerList::isSubscribed(const QString &id) const {
	return (_kind == Kind::Channel) ? Xmpp::peerData()->isSubscribedChannel(id) : Xmpp::peerData()->isSubscribedBot(id);
}

bool SubscribedPeerList::makeItem(const QString &id, Item &item) const {
	const auto peer = id.isEmpty() ? nullptr : lookup(id);
	if (!peer) {
		return false;
	}
	// The key is the peer's own name, not the id that was looked up, so two ids that lead to the
	// same peer share one row.
	item.id = peer->name();
	item.nickname = peer->displayName();
	item.pexiId = peer->pexiId();
	return true;
}

// Goes by the filter, not by whether results exist: from the first character on, the subscribed
// peers give way to the results, even while there are none.
const QStringList &SubscribedPeerList::shownIds() const {
	return _filter.isEmpty() ? _subscribed : _results;
}

// Emptying _requestId makes onSearchResult() refuse an answer that is still on its way.
void SubscribedPeerList::clearSearch() {
	_requestId.clear();
	_searching = false;
	_searchDone = true;
	_results.clear();
	_failure.clear();
}

void SubscribedPeerList::updateFilter(const QString &filter) {
	if (filter == _filter) {
		return;
	}
	const auto was = _filter;
	_filter = filter;
	clearSearch();
	if (was.isEmpty() && !_filter.isEmpty()) {
		_list->refresh();
	}
	if (_filter.isEmpty()) {
		_searchTimer.stop();
		_list->refresh();
		update();
		return;
	}
	// Has to follow clearSearch(), which sets the flag to true; otherwise stateText() would claim
	// "nothing found" before any search ran.
	_searchDone = false;
	// The local pass only refreshes, so that rows of the old results vanish at once. Starting the
	// timer again restarts its delay: "ab" typed at 0 ms and "abc" at 500 ms send one search, for
	// "abc", at 1400 ms.
	onAutoSearch(true);
	_searchTimer.start();
}

void SubscribedPeerList::onAutoSearch(bool local) {
	if (_filter.isEmpty()) {
		_searchDone = true;
		return;
	}
	if (local) {
		_list->refresh();
		update();
		return;
	}
	// A filter this short leaves _searchDone false, so the list shows neither rows nor a message.
	if (_filter.size() < kMinSearchLength) {
		return;
	}
	const auto manager = Xmpp::xmppManager();
	if (!manager) {
		return;
	}
	_requestId = (_kind == Kind::Channel) ? manager->searchChannelByKey(_filter, false)
		: manager->searchBotByKey(_filter, false);
	// An empty id means there is no answer to wait for, so the searching state is not entered.
	if (!_requestId.isEmpty()) {
		_searching = true;
		// Only the bot text has moving dots; the channel text stands still. timerEvent() ends this
		// timer itself.
		if (_kind == Kind::Bot) {
			startTimer(kDotsInterval);
		}
	}
	update();
}

void SubscribedPeerList::onSearchResult(QString id, QString key, QStringList resultIDs, int errorcode, QString info) {
	// The empty id is refused first because _requestId is empty too while no search is pending,
	// and the two would match. The key must still equal the filter, so results never appear under
	// a different text.
	if (id.isEmpty() || id != _requestId || key != _filter) {
		return;
	}
	_searching = false;
	_searchDone = true;
	_requestId.clear();
	if (errorcode != 0) {
		// A failure is no empty result: the user reads why nothing came.
		_failure = info.isEmpty() ? lang(lng_pexi_error_server_error) : info;
		update();
		return;
	}
	// Ids that peerData() can't resolve are left out; if none remains, stateText() reports that
	// nothing was found.
	for (const auto &resultId : resultIDs) {
		Item item;
		if (!makeItem(resultId, item)) {
			continue;
		}
		// A peer named twice gets one row at its last position: a, b, a becomes b, a.
		_results.removeAll(item.id);
		_results.append(item.id);
		// A peer already shown keeps the record made when the box opened.
		if (!_items.contains(item.id)) {
			_items.insert(item.id, item);
		}
	}
	_list->refresh();
	update();
}

// index must be 0 to 2, one for each entry of dots().
void SubscribedPeerList::setDots(int index) {
	_dotIndex = index;
	_searchingText = lang(lng_bot_filtering) + dots().at(index);
}

// Runs at each tick while a search is pending, and 2 wraps to 0, so "..." is followed by ".". The
// first tick after the search ended or the list was hidden stops the timer and puts the three dots
// back for the next search.
void SubscribedPeerList::timerEvent(QTimerEvent *e) {
	if (isHidden() || !_searching) {
		killTimer(e->timerId());
		setDots(2);
	} else {
		setDots((_dotIndex + 1) % 3);
	}
	update();
}

// The message to show in place of rows, or empty for none. With a filter, a running search comes
// first, then the failure, then "nothing found"; the delay before a search gives an empty text.
// Without a filter it speaks only if nothing is subscribed.
QString SubscribedPeerList::stateText() const {
	const auto channel = (_kind == Kind::Channel);
	if (!_filter.isEmpty()) {
		if (_searching) {
			return channel ? lang(lng_channel_filtering) : _searchingText;
		} else if (_searchDone && _results.isEmpty()) {
			if (!_failure.isEmpty()) {
				return _failure;
			}
			return channel ? lang(lng_channel_filter_no_channel) : lang(lng_bot_filter_no_bot);
		}
		return QString();
	}
	if (_subscribed.isEmpty()) {
		return channel ? lang(lng_channel_no_subscribed) : lang(lng_bot_no_subscribed);
	}
	return QString();
}

void SubscribedPeerList::paintEvent(QPaintEvent *e) {
	const auto text = stateText();
	if (text.isEmpty()) {
		return;
	}
	Painter p(this);
	p.setFont(st::noContactsFont->qfont);
	p.setPen(st::noContactsColor->pen);
	p.drawText(QRect(0, 0, width(), int(st::noContactsHeight)), text, QTextOption(Qt::AlignCenter));
}

void SubscribedPeerList::resizeEvent(QResizeEvent *e) {
	_list->setGeometry(0, 0, width(), height());
}

int SubscribedPeerList::rowCount(ListView *view) {
	return shownIds().size();
}

void SubscribedPeerList::prepareRow(ListView *view, int index, int width) {
	if (const auto row = view->row(index)) {
		row->margins = QMargins(5, 0, 5, 0);
		row->setHeight(rowHeight());
	}
}

void SubscribedPeerList::paintRow(Painter &p, ListView *view, int index, int state) {
	const auto row = view->row(index);
	const auto &ids = shownIds();
	// The contains() test also protects the lookup below: operator[] on a non-const hash or map
	// would insert a blank record for an unknown id.
	if (!row || index < 0 || index >= ids.size() || !_items.contains(ids.at(index))) {
		return;
	}
	const auto &item = _items[ids.at(index)];
	const auto w = row->width();
	const auto h = row->height();
	if (state & RowStateOver) {
		p.fillRect(0, 1, w, h - 1, st::contactsBgOver->brush);
	}
	p.setPen(st::boxScrollShadowBg->pen);
	p.drawLine(row->marginLeft(), h - 1, w - int(st::contactsScroll.width) - row->marginRight(), h - 1);
	// The record holds just texts; photos come from the live peer. If that is gone, the row keeps
	// only its background and separator.
	const auto peer = lookup(item.id);
	if (!peer) {
		return;
	}
	const auto &padding = st::contactsPadding;
	const auto photoSize = int(st::contactsPhotoSize);
	if (const auto photo = peer->photo()) {
		if (!photo->isLoaded()) {
			photo->load();
		}
		const auto ratio = p.device() ? p.device()->devicePixelRatio() : 1;
		const auto x = (layoutDirection() == Qt::RightToLeft) ? (w - padding.left() - photoSize) : padding.left();
		// The picture is requested in device pixels and drawn into logical ones, which keeps it
		// sharp: a size of 40 at ratio 2 asks for 80 by 80 and fills a 40 by 40 square.
		p.drawImage(QRect(x, (h - photoSize) / 2, photoSize, photoSize),
			photo->circleImage(photoSize * ratio, photoSize * ratio));
	}
	const auto left = padding.left() + photoSize + padding.left();
	// In a very narrow row the subtraction could go below zero, so the text width stops at 0.
	const auto textWidth = qMax(w - left - padding.right() - int(st::organizationContactNameSkip), 0);
	Text name(kTextNoResizeWidth);
	name.setText(st::contactsNameFont, TextElide::elideTextLeft(item.nickname, textWidth, st::contactsNameFont), _textNameOptions);
	p.setPen(st::black->pen);
	// Subscribed peers show the name alone, centred; search results add pexiId as a second line.
	if (_filter.isEmpty()) {
		p.setFont(st::contactsNameFont->qfont);
		name.paintElidedLeft(p, left, (h - name.minHeight()) / 2, textWidth, w, 1, Qt::AlignLeft | Qt::AlignVCenter);
		return;
	}
	Text pexiId(kTextNoResizeWidth);
	pexiId.setText(st::contactsStatusFont, TextElide::elideTextLeft(item.pexiId, textWidth, st::contactsStatusFont), _defaultOptions);
	const auto gap = convertScale(3);
	// Centres both lines as one block: in a row of 60 with lines of 18 and 15 and a gap of 3, the
	// name starts at (60 - 36) / 2 = 12 and pexiId at 12 + 18 + 3 = 33.
	const auto top = (h - name.minHeight() - gap - pexiId.minHeight()) / 2;
	p.setFont(st::contactsNameFont->qfont);
	name.paintElidedLeft(p, left, top, textWidth, w, 1, Qt::AlignLeft | Qt::AlignVCenter);
	p.setFont(st::contactsStatusFont->qfont);
	p.setPen(st::contactsStatusFg->pen);
	pexiId.paintElidedLeft(p, left, top + name.minHeight() + gap, textWidth, w, 1, Qt::AlignLeft | Qt::AlignVCenter);
}

// Of the mouse events only a click acts. The box and the settings page close first, then a
// subscribed peer opens its chat and any other its profile.
void SubscribedPeerList::mouseEventItemIndex(ListView *view, qint32 index, MouseEventType type) {
	if (type != MouseEventTypeClick) {
		return;
	}
	const auto &ids = shownIds();
	if (index < 0 || index >= ids.size() || !_items.contains(ids.at(index))) {
		return;
	}
	const auto peer = lookup(ids.at(index));
	if (!peer) {
		return;
	}
	const auto id = peer->name();
	hideMainWindowBox(false);
	boxHost().hideSettings();
	if (isSubscribed(id)) {
		navigation().showPeerHistory(id);
	} else {
		navigation().showPeerProfile(id);
	}
}

// Outside the rows cursorShape keeps the value the caller gave it.
void SubscribedPeerList::rowCursor(ListView *view, int index, MouseEventType type, int *cursorShape) {
	if (index >= 0 && index < shownIds().size()) {
		*cursorShape = Qt::PointingHandCursor;
	}
}

// The kind is fixed here by the choice of list class; the title and the peer source later follow
// _inner->kind(). The cast gives both branches of the conditional one common type.
PeerSearchBox::PeerSearchBox(int width, SubscribedPeerList::Kind kind)
: AbstractBox(width)
, _inner((kind == SubscribedPeerList::Kind::Channel) ? static_cast<SubscribedPeerList*>(new ChannelListView(this))
	: new BotListView(this))
, _filter(new InputField(this, st::boxSearchField,
	lang((kind == SubscribedPeerList::Kind::Channel) ? lng_channel_filter : lng_bot_filter)))
, _filterCancel(new IconedButton(this, st::boxSearchCancel))
, _topShadow(new ScrollableBoxShadow(this))
, _innerTop(int(st::boxTitleHeight)) {
	setBlueTitle(true);
	setMaxHeight(int(st::boxMaxListHeight));
	// Only now is the height of the field known, so this replaces the value from the initialiser;
	// the list starts right below the field.
	_innerTop = int(st::boxTitleHeight) + _filter->height();
	_inner->init();
	_inner->move(0, _innerTop);
	_filterCancel->hide();
	FilterRow::connect(this, _filter, _filterCancel);
	prepareLayout();
}

// The count is read from peerData() at each paint and so follows changes while the box is open; it
// does not depend on the filter. Zero is left out of the title.
QString PeerSearchBox::title() const {
	const auto channel = (_inner->kind() == SubscribedPeerList::Kind::Channel);
	const auto count = channel ? Xmpp::peerData()->channels().size() : Xmpp::peerData()->bots().size();
	auto result = lang(channel ? lng_channel_box_title : lng_bot_box_title);
	if (count > 0) {
		result += QStringLiteral(" (%1)").arg(count);
	}
	return result;
}

void PeerSearchBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	paintTitle(p, title());
}

void PeerSearchBox::resizeEvent(QResizeEvent *e) {
	AbstractBox::resizeEvent(e);
	FilterRow::place(_filter, _filterCancel, _topShadow, width(), layoutDirection() == Qt::RightToLeft);
	// The list gets what remains below the field: a height of 400 with _innerTop 90 and a skip of
	// 10 leaves 300. A box lower than that gives 0, not a negative height.
	_inner->setGeometry(0, _innerTop, width(), qMax(height() - _innerTop - int(st::boxScrollSkip), 0));
}

void PeerSearchBox::hideChildren() {
	_filter->hide();
	_filterCancel->hide();
	_topShadow->hide();
	_inner->hide();
	AbstractBox::hideChildren();
}

void PeerSearchBox::showChildren() {
	_filter->show();
	// The cancel button returns only if there is text to clear, the same rule as in
	// onFilterUpdate().
	_filterCancel->setVisible(!_filter->lastText().isEmpty());
	_topShadow->show();
	_inner->show();
	AbstractBox::showChildren();
}

void PeerSearchBox::onShown() {
	_filter->setFocus();
}

void PeerSearchBox::onFilterUpdate() {
	const auto text = _filter->lastText();
	_filterCancel->setVisible(!text.isEmpty());
	// updateFilter() ignores an unchanged text, so a repeated notification does not restart the
	// search.
	_inner->updateFilter(text);
}

void PeerSearchBox::onFilterCancel() {
	_filter->setText(QString());
}
