/*
 * Implements the rows that are not chat messages proper: centred service texts, among them day
 * separators and tips, and the unread bar, together with the highlight painting and the date
 * wording. A service row keeps its words and makes their layout late: setServiceText() and
 * computeLayout() only mark it pending, and ensureLaidOut(), called from resize() and draw(),
 * builds the text and takes the sizes. dropLaidOutText() gives the text up again but keeps the
 * sizes. Day separators take their start and text from a small per-thread cache.
 */
#include "model/history/history_service.h"

#include "model/appart.h"
#include "model/history.h"

#include "core/local_time.h"
#include "core/settings.h"
#include "core/thread_cache.h"
#include "gui/painter.h"
#include "gui/text/text_commands.h"
#include "lang/lang.h"
#include "style/style.h"
#include "historyUI/tipstexts.h"
#include "records/xmppmessageobject.h"

#include <array>


namespace {

constexpr int32 kNotificationTextLimit = 255;

// A text of 300 characters comes out as its first 255 and two dots, 257 in all; one of exactly 255
// is left whole.
QString cutNotification(const QString &text) {
	return (text.size() > kNotificationTextLimit) ? (text.left(kNotificationTextLimit) + QStringLiteral("..")) : text;
}

// The start of a day and its separator's text. A chat list opening from the store makes a separator
// for every chat, nearly all of a few days, and each is three local-time conversions (each a look at
// the time zone file): the last days asked are kept while TZ holds, for a second at most, as the
// other local-time conversions are (core/local_time.h). The start carries its offset from UTC.
struct DaySeparator {
	QDate date;
	int32 lang = -1;
	QDateTime start;
	QString text;
};

// The reference points into a ring of eight slots that later calls overwrite or clear, so callers
// have to copy what they need at once. The ninth different day takes the slot of the oldest.
const DaySeparator &daySeparator(const QDate &date) {
	constexpr auto kDays = 8;
	using Days = std::array<DaySeparator, kDays>;
	auto &days = Core::threadCache<Days>();
	thread_local ZoneStamp stamp;
	thread_local int next = 0;
	if (!stamp.fresh()) {
		days.fill(DaySeparator());
		stamp.take();
	}
	for (const auto &day : days) {
		// The language is part of the key because the text depends on it. Empty slots hold a null
		// date, which equals any other null date; isValid() keeps an invalid date from matching
		// one.
		if (day.date == date && day.lang == cLang() && date.isValid()) {
			return day;
		}
	}
	auto &day = days[size_t(next)];
	next = (next + 1) % kDays;
	day.date = date;
	day.lang = cLang();
	const auto start = date.startOfDay();
	// An invalid start is stored as it is, since it has no moment to convert. Where clocks jump at
	// midnight, startOfDay() gives the first moment that exists, not 00:00.
	day.start = start.isValid() ? localDateTimeOf(start.toMSecsSinceEpoch()) : start;
	day.text = historyDateText(date);
	return day;
}

} // namespace

// Fades an overlay in and out over the whole row by the time elapsed, where 0 means no highlight.
// The highlight is ended from here too, by the first paint after both durations have passed.
void paintItemHighlight(Painter &p, const HistoryItem *item) {
	const auto ms = historyHost()->highlightElapsed(item->id());
	if (!ms) {
		return;
	}
	const auto fadeIn = double(st::activeFadeInDuration);
	const auto fadeOut = double(st::activeFadeOutDuration);
	if (ms > fadeIn + fadeOut) {
		historyHost()->stopHighlight();
		return;
	}
	// Rises to 1 over fadeIn, then falls to 0 over fadeOut: with 200 and 600, 500 ms gives 1 - 300
	// / 600 = 0.5.
	const auto dt = (ms <= fadeIn) ? (ms / fadeIn) : (1. - (ms - fadeIn) / fadeOut);
	const auto o = p.opacity();
	p.setOpacity(o * dt);
	const auto width = item->history() ? item->history()->width() : 0;
	p.fillRect(0, 0, width, item->height(), ensureTextStyle()->selectOverlay->brush);
	p.setOpacity(o);
}

void HistoryServiceMsg::setServiceText(const QString &text) {
	_words = stripInlineCommands(text);
	_text = Text(int32(st::dlgMinWidth));
	_layoutPending = true;
	_textDropped = false;
	// No real wrap width is negative, as resize() clamps it at 0, so -1 forces the next resize()
	// to measure again.
	_wrapWidth = -1;
}

// _naturalWidth and _minHeight keep their former values until ensureLaidOut() runs.
void HistoryServiceMsg::computeLayout() {
	// Laid out when first sized: each chat has a date row, shown or not.
	_layoutPending = true;
}

// Const because draw() needs it. A dropped text is only remade, as its sizes still hold; a pending
// row also gets new sizes and loses its cached wrap height.
void HistoryServiceMsg::ensureLaidOut() const {
	if (!_layoutPending && !_textDropped) {
		return;
	}
	const auto self = const_cast<HistoryServiceMsg*>(this);
	self->_text = wordsText();
	self->_textDropped = false;
	if (_layoutPending) {
		self->_layoutPending = false;
		self->_naturalWidth = _text.maxWidth() + st::msgServicePadding.left() + st::msgServicePadding.right();
		self->_minHeight = _text.minHeight();
		self->_wrapWidth = -1;
	}
}

// Builds a separate Text and leaves the row untouched, so the chat list and notifications can read
// the words of a row that is not laid out.
Text HistoryServiceMsg::wordsText() const {
	Text result(static_cast<int32>(st::dlgMinWidth));
	result.setText(st::msgServiceFont, _words, serviceTextOptions);
	return result;
}

void HistoryServiceMsg::dropLaidOutText() {
	// A pending row has no valid sizes to keep, so it stays pending and gets text and sizes
	// together later.
	if (_layoutPending || _textDropped) {
		return;
	}
	// The sizes stay: the same words are laid out again when the row is next painted.
	_text = Text(int32(st::dlgMinWidth));
	_textDropped = true;
}

int32 HistoryServiceMsg::resize(int32 width) {
	// Must come first: the natural width, the minimal height and the text used below are made by
	// it.
	ensureLaidOut();
	auto w = width - 2 * st::msgServiceMargin.left();
	const auto least = st::msgServicePadding.left() + st::msgServicePadding.right() + 1;
	if (w < least) {
		w = least;
	}
	const auto wrap = qMax(0, w - st::msgPadding.left() - st::msgPadding.right());
	// Measuring the wrapped text is repeated only when the wrap width changes.
	if (wrap != _wrapWidth) {
		_wrapWidth = wrap;
		_wrapHeight = _text.heightForWidth(wrap);
	}
	_height = (w >= _naturalWidth) ? _minHeight : _wrapHeight;
	// _height includes the margins, which outerRect() takes off again.
	_height += st::msgServicePadding.top() + st::msgServicePadding.bottom()
		+ st::msgServiceMargin.top() + st::msgServiceMargin.bottom();
	return _height;
}

// Without a history the width goes negative, which is why draw() and containsPoint() test it
// before use.
QRect HistoryServiceMsg::outerRect() const {
	const auto width = history() ? history()->width() : 0;
	const auto &margin = st::msgServiceMargin;
	return QRect(margin.left(), margin.top(), width - 2 * margin.left(), _height - margin.top() - margin.bottom());
}

void HistoryServiceMsg::draw(Painter &p, uint32 selection) const {
	// The text may have been dropped since the last resize().
	ensureLaidOut();
	setTextStyle(&st::inTextStyle);
	// The highlight takes its colour from the current text style, so it is painted before the
	// switch to the service style. Both ways out of this method reset the style.
	paintItemHighlight(p, this);
	setTextStyle(&st::serviceTextStyle);
	const auto r = outerRect();
	if (r.width() < 1) {
		resetTextStyle();
		return;
	}
	auto plate = r;
	if (_naturalWidth < r.width()) {
		// The plate is centred: 100 wide in 400 starts 150 further right. setLeft() keeps the
		// right edge and so changes the width, hence setWidth() after it.
		plate.setLeft(r.left() + (r.width() - _naturalWidth) / 2);
		plate.setWidth(_naturalWidth);
	}
	const auto full = (selection == FullItemSelection);
	App::paintRoundedRect(p, plate.x(), plate.y(), plate.width(), plate.height(), App::serviceMessageBackground(),
		full ? CornerStyle::ServiceSelectBg : CornerStyle::ServiceBg);
	p.setBrush(Qt::NoBrush);
	p.setPen(st::msgServiceColor->pen);
	p.setFont(st::msgServiceFont->qfont);
	const auto t = r.marginsRemoved(st::msgServicePadding);
	// A partial selection packs its start in the high 16 bits and its end in the low ones:
	// 0x00020005 is 2 to 5. A fully selected row marks no text and changes its plate instead.
	const auto from = full ? 0 : uint16(selection >> 16);
	const auto to = full ? 0 : uint16(selection & 0xFFFF);
	_text.draw(p, t.left(), t.top(), t.width(), Qt::AlignCenter, 0, -1, from, to);
	resetTextStyle();
}

bool HistoryServiceMsg::containsPoint(int32 x, int32 y) const {
	const auto r = outerRect();
	return r.width() >= 1 && r.contains(x, y);
}

void HistoryServiceMsg::linkStateAt(TextLinkPtr &link, int32 &state, int32 x, int32 y) const {
	link = TextLinkPtr();
	state = HistoryDefaultCursorState;
}

void HistoryServiceMsg::textPositionAt(uint16 &symbol, bool &after, bool &upon, int32 x, int32 y) const {
	symbol = 0xFFFF;
	after = upon = false;
}

uint32 HistoryServiceMsg::adjustTextSelection(uint16 from, uint16 to, SelectionUnit type) const {
	return serviceText().expandSelection(from, to, type);
}

QString HistoryServiceMsg::inDialogsText() const {
	// A row without its text reads the words from a temporary one, so listing chats does not lay
	// their rows out.
	return textLaidOut() ? _text.sourceText(0, 0xFFFF, LinkExpandNone)
		: wordsText().sourceText(0, 0xFFFF, LinkExpandNone);
}

QString HistoryServiceMsg::notificationText() const {
	return cutNotification(textLaidOut() ? _text.sourceText(0, 0xFFFF, LinkExpandShortened)
		: wordsText().sourceText(0, 0xFFFF, LinkExpandShortened));
}

void HistoryServiceMsg::paintChatListPreview(Painter &p, const QRect &r, bool active,
	const HistoryItem *&cachedFor, Text &cache) const {
	// The caller's cache is keyed by the row's address alone. New words set on the same row show
	// up only after the caller resets cachedFor.
	if (cachedFor != this) {
		cachedFor = this;
		cache.setText(st::dlgHistFont, inDialogsText(), _textDlgOptions);
	}
	p.setPen((active ? st::dlgActiveColor : st::dlgSystemColor)->pen);
	p.setFont(st::dlgHistFont->qfont);
	// The number of lines is what fits whole: a height of 40 with a font of 18 gives 2.
	cache.paintElided(p, r.left(), r.top(), r.width(), r.height() / st::dlgHistFont->height, Qt::AlignLeft | Qt::AlignVCenter);
}

HistoryDateMsg::HistoryDateMsg(History *history, HistoryBlock *block, const QDate &date)
: HistoryServiceMsg(history, block, QString(), daySeparator(date).start, QString()) {
	// The base is built with no words and gets them here; the second lookup normally finds the
	// slot filled by the first.
	setServiceText(daySeparator(date).text);
}

HistoryTipsMsg::HistoryTipsMsg(History *history, HistoryBlock *block, Xmpp::Message *message)
: HistoryServiceMsg(history, block, message->uniqueId(),
	QDateTime::fromMSecsSinceEpoch(message->timestamp().toLongLong()), QString()) {
	setServiceText(tipsText(message));
}

HistoryUnreadBar::HistoryUnreadBar(History *history, HistoryBlock *block, int32 count, const QDateTime &date)
: HistoryItem(history, block, QString(), date, QString()) {
	setCount(count);
	computeLayout();
}

void HistoryUnreadBar::setCount(int32 count) {
	// A zero count freezes the bar with its last text: after 3, 0 and 5 it still tells of 3.
	if (!count) {
		_frozen = true;
	}
	if (!_frozen) {
		_text = lng_unread_bar(lt_count, count);
	}
}

void HistoryUnreadBar::computeLayout() {
	_naturalWidth = st::msgPadding.left() + st::msgPadding.right() + 1;
	_minHeight = int32(st::unreadBarHeight);
}

int32 HistoryUnreadBar::resize(int32 width) {
	_height = int32(st::unreadBarHeight);
	return _height;
}

void HistoryUnreadBar::draw(Painter &p, uint32 selection) const {
	const auto width = history() ? history()->width() : 0;
	const auto lw = double(st::lineWidth);
	const auto h = double(st::unreadBarHeight);
	// With a height of 32 and a line of 1, the fill covers rows 1 to 30 and the border row 31; row
	// 0 stays unpainted.
	p.fillRect(0, int(lw), width, int(h - 2 * lw), st::unreadBarBG->brush);
	p.fillRect(0, int(h - lw), width, int(lw), st::unreadBarBorder->brush);
	p.setFont(st::unreadBarFont->qfont);
	p.setPen(st::unreadBarColor->pen);
	p.drawText(QRect(0, 0, width, int(h - lw)), Qt::AlignCenter, _text);
}

HistoryItem *createDateSeparator(History *history, HistoryBlock *block, const QDateTime &dateTime) {
	return registerHistoryItem(history->peerName(), new HistoryDateMsg(history, block, dateTime.date()), false);
}

QString historyDateText(const QDate &date, const QDate &today) {
	const auto year = date.year(), month = date.month(), day = date.day();
	// An invalid QDate has month 0, so this also guards the index into months below.
	if (month < 1 || month > 12) {
		return QStringLiteral("MONTH_ERR");
	}
	static const char *months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
	const auto monthText = (cLang() == 0) ? QString::fromLatin1(months[month - 1]) : QString::number(month);
	const auto nowYear = today.year(), nowMonth = today.month();
	// The year is left out within the same year and up to three months across a year's end. In
	// January, the previous October goes without it (13 > 13 fails) and September gets it (13 >
	// 12).
	const auto showYear = (year != nowYear)
		&& (year > nowYear + 1 || year < nowYear - 1
			|| (year == nowYear + 1 && month + 12 > nowMonth + 3)
			|| (year == nowYear - 1 && nowMonth + 12 > month + 3));
	// English days carry their ordinal ending (1st, 2nd, 3rd, 11th, 22nd); other languages put the
	// day's sign in the text itself.
	auto dayText = QString::number(day);
	if (cLang() == 0) {
		const auto last = day % 10;
		// True for 10 to 19 and tested ahead of the last digit, so 12 gets "th" and not "nd".
		const auto teen = (day % 100) / 10 == 1;
		dayText += (teen || last == 0 || last > 3) ? "th" : (last == 1) ? "st" : (last == 2) ? "nd" : "rd";
	}
	return showYear
		? lng_month_day_year(lt_month, monthText, lt_day, dayText, lt_year, QString::number(year))
		: lng_month_day(lt_month, monthText, lt_day, dayText);
}

QString weekdayShortText(const QDate &date) {
	// QDate counts from Monday as 1 to Sunday as 7 and gives 0 for an invalid date, which ends in
	// the default.
	switch (date.dayOfWeek()) {
	case 1: return lang(lng_weekday1);
	case 2: return lang(lng_weekday2);
	case 3: return lang(lng_weekday3);
	case 4: return lang(lng_weekday4);
	case 5: return lang(lng_weekday5);
	case 6: return lang(lng_weekday6);
	case 7: return lang(lng_weekday7);
	default: return QStringLiteral("DAY_ERR");
	}
}
