/*
 * Shows one message as a banner with a title, a foldable text view, an arrow button and a close
 * button. The outer widget asks PinnerWidgetInnerBase::create for a view and emits pinnerClose
 * when it gets none. Widths are handed down from the outer layout, while heights travel up: the
 * text area resizes its view, the view emits contentResized, and the banner grows or shrinks to
 * fit. Closing the banner marks the message as read and leaves the choice of the next one to
 * whoever receives updatePinner.
 */
#include "pinnerwidget.h"

#include "app.h"
#include "history.h"

#include "core/settings.h"
#include "gui/iconbutton.h"
#include "gui/inputs/flattextarea.h"
#include "lang/lang.h"
#include "peximanager/grouptopmanager.h"
#include "style/style.h"
#include "xmpp/xmppmanager.h"
#include "xmpp/xmppmessagestore.h"
#include "xmpp/xmpppeer.h"
#include "xmpp/xmpppeers.h"

#include <QPaintEvent>
#include <QPainter>

namespace {

constexpr int kCollapsedLength = 50;

} // namespace

PinnerWidgetInnerBase::PinnerWidgetInnerBase(QWidget *parent, const QString &uid, int width)
: TWidget(parent)
, _uid(uid)
, _contentHeight(height())
, _contentWidth(width) {
}

PinnerWidgetInnerBase::~PinnerWidgetInnerBase() = default;

// Null means that the message is not stored or the view could not load it; in the second case the
// unique_ptr deletes the half-built view. On success release() leaves the view to its Qt parent.
PinnerWidgetInnerBase *PinnerWidgetInnerBase::create(QWidget *parent, const QString &uid, int width) {
	if (!Xmpp::messageData()->message(uid)) {
		return nullptr;
	}
	// Every kind shows as text here: its chat-list text under the title.
	auto view = std::make_unique<PinnerWidgetInnerText>(parent, uid, width);
	if (!view->load()) {
		return nullptr;
	}
	return view.release();
}

// Fails for an empty uid, an unknown message, sender or chat, or when no row can be made. A
// message that fits several titles takes the first in the order attention, at-me, reply; one that
// fits none leaves _titleText as it was.
Xmpp::Message *PinnerWidgetInnerBase::lookUp(const QString &uid) {
	if (uid.isEmpty()) {
		return nullptr;
	}
	const auto message = Xmpp::messageData()->message(uid);
	if (!message) {
		return nullptr;
	}
	const auto sender = Xmpp::peerData()->user(message->src());
	const auto chat = Xmpp::peerData()->peer(message->with());
	if (!sender || !chat) {
		return nullptr;
	}
	_item = App::itemById(chat->name(), message->uniqueId());
	if (!_item) {
		// The chat's rows are not loaded: a detached row of the view's own, freed with it.
		_ownedItem.reset(App::historyForPeer(chat->name())->createItem(nullptr, message));
		_item = _ownedItem.get();
		if (!_item) {
			return nullptr;
		}
		// A row made here gets its width from this view; a row found through App keeps the size it
		// has.
		_item->resize(_contentWidth);
	}
	const auto name = sender->displayName();
	if (message->attention()) {
		_titleText = lng_pinner_attention_msg(lt_sender, name);
	} else if (message->isAtMe()) {
		_titleText = lng_pinner_attention_at(lt_sender, name);
	} else if (message->replyInfo()) {
		_titleText = lng_pinner_attention_reply(lt_sender, name);
	}
	return message;
}

void PinnerWidgetInnerBase::resizeEvent(QResizeEvent *e) {
	Q_UNUSED(e);
	_contentWidth = width();
	// Only a new height is announced. The outer layout sets the width itself, so a change of width
	// alone must not start another round of resizing.
	if (_contentHeight != height()) {
		_contentHeight = height();
		emit contentResized();
	}
}

PinnerWidgetInnerText::PinnerWidgetInnerText(QWidget *parent, const QString &uid, int width)
: PinnerWidgetInnerBase(parent, uid, width)
, _textArea(new FlatTextarea(this, st::taMsgField)) {
	_textArea->setReadOnly(true);
	_textArea->setFont(st::mentionFont->qfont);
	const auto initial = _textArea->height();
	_textArea->setMinHeight(initial);
	_textArea->setMaxHeight(int(st::pinnerContentHeight));
	resize(width, initial);
	_textArea->setGeometry(0, 0, width, initial);
	_textArea->show();
	// Connected after the first geometry is set, so the setup above does not run onContentResize.
	connect(_textArea, &FlatTextarea::resized, this, &PinnerWidgetInnerText::onContentResize);
}

bool PinnerWidgetInnerText::setMessage(const QString &uid) {
	if (!lookUp(uid)) {
		return false;
	}
	_fullText = item()->inDialogsText();
	// toggleCollapse flips this at once, so a new message starts folded and goes through the same
	// text and height steps as a click.
	_collapsed = false;
	toggleCollapse();
	return true;
}

// Keeps the first line, marks further lines with "..." and cuts at 50 characters: "Hi\nthere"
// gives "Hi...", and a single line of 60 characters gives its first 50 plus " ...". Empty text
// splits into one empty line, so front() is valid.
QString PinnerWidgetInnerText::collapsedText(const QString &text) {
	const auto lines = text.split('\n');
	auto result = lines.front();
	if (lines.size() > 1) {
		result += QStringLiteral("...");
	}
	if (result.size() > kCollapsedLength) {
		result = result.left(kCollapsedLength) + QStringLiteral(" ...");
	}
	return result;
}

void PinnerWidgetInnerText::toggleCollapse() {
	_collapsed = !_collapsed;
	if (_collapsed) {
		const auto width = _contentWidth - convertScale(10);
		_textArea->setTextFast(st::mentionFont->elided(collapsedText(_fullText), width, Qt::ElideLeft));
	} else {
		_textArea->setTextFast(_fullText);
	}
	_textArea->fitHeightAndNotify();
}

void PinnerWidgetInnerText::onContentResize() {
	resize(_textArea->width(), _textArea->height());
}

// Passes only the width down and keeps the text area's own height, which depends on the text. The
// base call then reports a changed height.
void PinnerWidgetInnerText::resizeEvent(QResizeEvent *e) {
	_textArea->resize(width(), _textArea->height());
	PinnerWidgetInnerBase::resizeEvent(e);
}

PinnerToggleButton::PinnerToggleButton(QWidget *parent)
: FlatButton(parent, lang(lng_channel_hide_comments), st::collapseButton) {
}

void PinnerToggleButton::paintEvent(QPaintEvent *e) {
	Q_UNUSED(e);
	QPainter p(this);
	App::paintRoundedRect(p, 0, 0, width(), height(), App::serviceMessageBackground(), CornerStyle::ServiceBg);
	if (_state != 0 && _state != 1) {
		return;
	}
	p.setRenderHint(QPainter::Antialiasing);
	p.setPen(QPen(Qt::white, convertScale(2)));
	// State 0 runs through y 5, 3, 5 and so points up; state 1 runs through 3, 5, 3 and points
	// down. Another state has already returned with just the background drawn.
	const auto a = (_state == 0) ? 5 : 3, b = (_state == 0) ? 3 : 5;
	const QPoint points[] = { { convertScale(20), convertScale(a) }, { convertScale(25), convertScale(b) },
		{ convertScale(30), convertScale(a) } };
	p.drawPolyline(points, 3);
}

PinnerWidget::PinnerWidget(QWidget *parent, const QString &uid)
: TWidget(parent)
, _titleLabel(new QLabel(this))
, _closeButton(new IconedButton(this, st::notifyClose))
, _toggleButton(new PinnerToggleButton(this))
, _bottomLine(new PlainShadow(this, st::shadowColor))
, _leftBar(new PlainShadow(this, st::msgOutDateColor)) {
	setGeometry(0, 0, parent ? parent->width() : 0, int(st::pinnerMinHeight));
	_closeButton->show();
	connect(_closeButton, &IconedButton::clicked, this, &PinnerWidget::onLastPinner);
	_bottomLine->show();
	_leftBar->show();
	auto palette = _titleLabel->palette();
	palette.setColor(QPalette::WindowText, st::msgOutDateColor->color);
	_titleLabel->setPalette(palette);
	_titleLabel->setFont(st::mentionFont->qfont);
	_titleLabel->show();
	_toggleButton->setGeometry((width() - int(st::pinnerDetailWidth)) / 2,
		height() - int(st::pinnerDetailHeigh) - 5, int(st::pinnerDetailWidth), int(st::pinnerDetailHeigh));
	_toggleButton->show();
	_toggleButton->setText(QStringLiteral("-"));
	connect(_toggleButton, &FlatButton::clicked, this, &PinnerWidget::onCollapse);
	// viewWidth reads the positions of the close button and the left bar, so a layout must run
	// before setPinnerId. Signals emitted during construction have no outside receiver yet; an
	// empty pinnerId() afterwards shows that no view was made.
	resizeEvent(nullptr);
	setPinnerId(uid);
}

// The room between the left bar and the close button less one skip on either side: a bar at 10
// with width 3, a button at 300 and a skip of 8 leave 271.
int PinnerWidget::viewWidth() const {
	return _closeButton->x() - _leftBar->x() - _leftBar->width() - 2 * int(st::pinnerHorizonSkip);
}

void PinnerWidget::setPinnerId(const QString &uid) {
	if (_inner) {
		_inner->hide();
		// Deferred deletion keeps the old view valid until control is back in the event loop, even
		// if this call began in one of its signals.
		_inner->deleteLater();
		_inner = nullptr;
	}
	const auto width = viewWidth();
	_inner = PinnerWidgetInnerBase::create(this, uid, width);
	if (!_inner) {
		emit pinnerClose();
		return;
	}
	_inner->resize(width, _inner->height());
	connect(_inner, &PinnerWidgetInnerBase::contentResized, this, &PinnerWidget::onContentResize);
	_inner->show();
	_titleLabel->setText(_inner->title());
	// The view settled its height before contentResized was connected, so the first fit is made by
	// hand.
	onContentResize();
	_toggleButton->setState(_inner->collapseState());
	_toggleButton->update();
	// Needed even after a fit: that may have changed nothing, and a hidden widget receives its
	// resize event only when shown. This call places the new view.
	resizeEvent(nullptr);
}

QString PinnerWidget::pinnerId() const {
	return _inner ? _inner->messageId() : QString();
}

void PinnerWidget::updateItem(HistoryItem *item) {
	if (_inner && item && item->message() && item->message()->uniqueId() == _inner->messageId()) {
		_inner->updateStatus();
	}
}

void PinnerWidget::paintEvent(QPaintEvent *e) {
	QPainter(this).fillRect(e->rect(), Qt::white);
}

void PinnerWidget::resizeEvent(QResizeEvent *e) {
	Q_UNUSED(e);
	const auto w = width(), h = height();
	const auto line = int(st::lineWidth);
	_closeButton->move(w - _closeButton->width() - int(st::pinnerMarginRight), int(st::pinnerMarginTop));
	if (cWideMode()) {
		_bottomLine->setGeometry(line, h - line, w - line, line);
	} else {
		_bottomLine->setGeometry(0, h - line, w, line);
	}
	_leftBar->setGeometry(int(st::pinnerMarginLeft), int(st::pinnerMarginTop), 3,
		h - int(st::pinnerMarginTop) - int(st::pinnerMarginBottom));
	// Must follow the placing of the button and the bar above, which viewWidth measures. The title
	// is placed next because the view hangs below it.
	const auto width = viewWidth();
	_titleLabel->setGeometry(_leftBar->x() + _leftBar->width() + int(st::pinnerHorizonSkip), int(st::pinnerMarginTop),
		width, _titleLabel->sizeHint().height());
	_toggleButton->move((w - _toggleButton->width()) / 2,
		h - _toggleButton->height() - int(st::pinnerMarginBottom / 5));
	if (!_inner) {
		emit pinnerClose();
		return;
	}
	_inner->move(_titleLabel->x(), _titleLabel->y() + _titleLabel->height() + int(st::pinnerVerticalSkip));
	_inner->resize(width, _inner->height());
	emit pinnerResize();
}

// The new height mirrors the button position in resizeEvent, so the second pass finds a perfect
// fit and stops. With top 30, view 20, skip 4, button 12 and margin part 2 the height is 68; the
// button then stands at 54, and 54 - 4 - 30 is 20 again.
void PinnerWidget::onContentResize() {
	if (!_inner) {
		emit pinnerClose();
		return;
	}
	const auto top = _titleLabel->y() + _titleLabel->height() + int(st::pinnerVerticalSkip);
	const auto space = (_toggleButton->y() - int(st::pinnerVerticalSkip)) - top;
	if (space == _inner->height()) {
		return;
	}
	resize(width(), top + _inner->height() + int(st::pinnerVerticalSkip) + _toggleButton->height()
		+ int(st::pinnerMarginBottom / 5));
}

void PinnerWidget::onCollapse() {
	if (!_inner) {
		emit pinnerClose();
		return;
	}
	_inner->toggleCollapse();
	_toggleButton->setState(_inner->collapseState());
	_toggleButton->update();
}

void PinnerWidget::onLastPinner() {
	if (!_inner) {
		emit pinnerClose();
		return;
	}
	// The message may have left the store while it was shown; then there is nothing to confirm and
	// the banner just asks to be closed.
	const auto message = Xmpp::messageData()->message(_inner->messageId());
	if (!message) {
		emit pinnerClose();
		return;
	}
	message->setTopIsRead(true);
	GroupTopManager::instance()->removeTopMsg(message->with(), message->uniqueId());
	Xmpp::xmppManager()->confirmGroupTopMsgs(message->with(), { quint64(message->seqNo()) });
	emit updatePinner();
}
