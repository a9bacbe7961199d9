#include "historyUI/items/historyitemtext.h"

#include "gui/popupmenu.h"
#include "gui/text/text_utilities.h"
#include "historyUI/attentionhost.h"
#include "lang/lang.h"
#include "style/style.h"

#include <QApplication>
#include <QClipboard>
#include <QPainter>

HistoryItemText::HistoryItemText(const QString &key, QObject *parent)
: HistoryItemMessageBase(key, parent) {
	_maxBubbleWidth = int(st::msgMaxWidth);
	_minBubbleWidth = int(st::msgMinWidth);
}

void HistoryItemText::setText(const QString &text) {
	_text = text;
	_textLayout = Text(int(st::msgMinWidth));
	_textHeightWidth = -1;
	countInfoWidth();
	// Only what the row can show is prepared and laid out, as prepared: the entities belong to
	// that text.
	TextEntities entities;
	const auto prepared = parseTextEntities(shownTextPart(text), entities, _historyTextOptions.flags);
	_textLayout.setTextWithEntities(st::msgFont, prepared + timeSkipBlock(), entities, _historyTextOptions);
}

void HistoryItemText::setSelection(ushort from, ushort to) {
	_selectionFrom = from;
	_selectionTo = to;
}

QString HistoryItemText::selectedText() const {
	if (_selectionFrom >= _selectionTo) {
		return QString();
	}
	// The skip block at the end is not the user's text.
	return _textLayout.sourceText(_selectionFrom, _selectionTo).left(_text.size());
}

bool HistoryItemText::showsSenderName() const {
	return groupSenderKnown();
}

bool HistoryItemText::showsAvatar() const {
	return showsSenderName();
}

void HistoryItemText::countBubbleWidth() {
	const auto margin = st::msgMargin;
	auto available = _width - margin.left() - margin.right();
	if (!_outgoing && isGroupId(_chatId)) {
		available = int(available - (st::msgPhotoSize + st::msgPhotoSkip));
	} else if (_outgoing) {
		available = int(available - (st::msgReceiptDelta + st::msgReceiptWidth + st::msgReceiptPadding));
	}
	const auto textWidth = (_maxBubbleWidth < available) ? _textLayout.maxWidth() : _maxBubbleWidth;
	auto w = qMax(qMax(senderNameWidth(), replyQuoteWidth()), textWidth) + st::msgPadding.left()
		+ st::msgPadding.right();
	w = qMax(qMin(w, _maxBubbleWidth), _minBubbleWidth);
	_bubbleSize.setWidth(qMin(w, available));
}

void HistoryItemText::countBubbleHeight() {
	const auto cw = _bubbleSize.width() - st::msgPadding.left() - st::msgPadding.right();
	_textHeight = _textLayout.heightForWidth(cw);
	_textHeightWidth = cw;
	_bubbleSize.setHeight(st::msgPadding.top() + senderNameHeight(cw) + replyQuoteHeight(cw) + _textHeight
		+ st::msgPadding.bottom());
}

void HistoryItemText::relayout() {
	countBubbleWidth();
	_contentWidth = _bubbleSize.width() - st::msgPadding.left() - st::msgPadding.right();
	countBubbleHeight();
	setHeight(st::msgMargin.top() + _bubbleSize.height() + st::msgMargin.bottom());
}

void HistoryItemText::paint(QPainter *painter, const PaintOption &option) {
	paintFrame(painter, option);
}

void HistoryItemText::paintContent(QPainter *painter, QRect &r, const PaintOption &option) {
	Q_UNUSED(option);
	painter->setPen(st::msgColor->pen);
	painter->setFont(st::msgFont->qfont);
	const auto cw = r.width() - st::msgPadding.left() - st::msgPadding.right();
	const auto left = r.left() + st::msgPadding.left();
	_textLayout.draw(*painter, left, r.top(), cw, Qt::AlignLeft, 0, -1, _selectionFrom, _selectionTo);
	_textRect = QRect(left, r.top(), cw, (cw == _textHeightWidth) ? _textHeight : _textLayout.heightForWidth(cw));
}

bool HistoryItemText::textPositionAt(const QPoint &pos, ushort &symbol, bool &after, bool &upon) const {
	if (!_textRect.isValid() || !_textRect.contains(pos)) {
		return false;
	}
	_textLayout.positionAt(symbol, after, upon, pos.x() - _textRect.left(), pos.y() - _textRect.top(),
		_textRect.width());
	return true;
}

bool HistoryItemText::cursorAt(const QPoint &pos, int *cursorShape) {
	if (HistoryItemMessageBase::cursorAt(pos, cursorShape)) {
		return true;
	}
	setHoveredTextLink(TextLinkPtr());
	if (!_textRect.isValid() || !_textRect.contains(pos)) {
		return false;
	}
	auto inText = false;
	_textLayout.linkStateAt(_link, inText, pos.x() - _textRect.left(), pos.y() - _textRect.top(), _textRect.width());
	if (_link) {
		if (cursorShape) {
			*cursorShape = Qt::PointingHandCursor;
		}
		setHoveredTextLink(_link);
	} else if (inText && cursorShape) {
		*cursorShape = Qt::IBeamCursor;
	}
	return true;
}

bool HistoryItemText::clickAt(const QPoint &pos) {
	if (HistoryItemMessageBase::clickAt(pos)) {
		return true;
	}
	if (_link && _link == hoveredTextLink()) {
		_link->onClick(Qt::LeftButton);
		return true;
	}
	return false;
}

bool HistoryItemText::linkMatches() const {
	return _link && _link == hoveredTextLink();
}

void HistoryItemText::addOpenActions(PopupMenu *menu, const QPoint &pos) {
	if (!_textRect.isValid() || !_textRect.contains(pos) || !linkMatches()) {
		return;
	}
	const auto link = _link.data();
	const auto key = dynamic_cast<TextLink*>(link) ? lng_context_open_link
		: dynamic_cast<EmailLink*>(link) ? lng_context_open_email
		: dynamic_cast<MentionLink*>(link) ? lng_context_open_mention
		: dynamic_cast<HashtagLink*>(link) ? lng_context_open_hashtag
		: LangKey(-1);
	if (key == LangKey(-1)) {
		return;
	}
	attentionHost().updateContextLink();
	addRelayed(menu, lang(key), "openContextUrl");
}

void HistoryItemText::addCopyActions(PopupMenu *menu, const QPoint &pos) {
	if (!_textRect.isValid() || !_textRect.contains(pos)) {
		return;
	}
	if (_selectionFrom < _selectionTo) {
		ushort symbol = 0;
		bool after = false, upon = false;
		if (textPositionAt(pos, symbol, after, upon) && symbol >= _selectionFrom && symbol < _selectionTo) {
			// Copied here: the chat's message list cannot know this row's selection.
			const auto action = menu->addAction(new QAction(lang(lng_context_copy_selected), menu));
			const auto text = selectedText();
			connect(action, &QAction::triggered, this, [text] {
				QApplication::clipboard()->setText(text);
			});
			action->setEnabled(true);
			return;
		}
	}
	if (!linkMatches()) {
		addRelayed(menu, lang(lng_context_copy_text), "copyContextText");
		return;
	}
	const auto link = _link.data();
	const auto key = dynamic_cast<TextLink*>(link) ? lng_context_copy_link
		: dynamic_cast<EmailLink*>(link) ? lng_context_copy_email
		: dynamic_cast<MentionLink*>(link) ? lng_context_copy_mention
		: dynamic_cast<HashtagLink*>(link) ? lng_context_copy_hashtag
		: LangKey(-1);
	if (key == LangKey(-1)) {
		return;
	}
	attentionHost().updateContextLink();
	addRelayed(menu, lang(key), "copyContextUrl");
}
