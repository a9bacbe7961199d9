#include "historyUI/items/historyitemtime.h"

#include "historyUI/attentionhost.h"
#include "style/style.h"

#include <QDateTime>
#include <QPainter>

namespace {

const TextParseOptions kServiceOptions = { 31, 0, 0, Qt::LayoutDirectionAuto };

} // namespace

const QString HistoryItemTime::DateKeyPrefix = QStringLiteral("DateKeyPrefix:%1");

HistoryItemTime::HistoryItemTime(quint64 time, QObject *parent)
: HistoryItemBase(DateKeyPrefix.arg(time), parent)
, _time(time)
, _dateText(attentionHost().dateText(QDateTime::fromMSecsSinceEpoch(qint64(time)).date()))
, _textLayout(int(st::dlgMinWidth)) {
	_textLayout.setText(st::msgServiceFont, _dateText, kServiceOptions);
	const auto padding = st::msgServicePadding;
	_labelSize = QSize(_textLayout.maxWidth() + padding.left() + padding.right(),
		_textLayout.minHeight() + padding.top() + padding.bottom());
	_height = st::msgServiceMargin.top() + _labelSize.height() + st::msgServiceMargin.bottom();
}

int HistoryItemTime::resize(int width) {
	if (width > 0 && width != _width) {
		_width = width;
	}
	return _height;
}

void HistoryItemTime::paint(QPainter *painter, const PaintOption &option) {
	const auto rect = option.rect;
	const auto margin = st::msgServiceMargin;
	const auto padding = st::msgServicePadding;
	painter->save();
	setTextStyle(&st::serviceTextStyle);
	const QRect area(rect.left() + margin.left(), rect.top() + margin.top(), rect.width() - 2 * margin.left(),
		rect.height() - margin.top() - margin.bottom());
	const auto text = area.marginsRemoved(padding);
	auto left = area.left(), width = area.width();
	if (_labelSize.width() < area.width()) {
		left = area.left() + (area.width() - _labelSize.width()) / 2;
		width = _labelSize.width();
	}
	attentionHost().paintRounded(*painter, QRect(left, area.top(), width, area.height()), AttentionHost::Round::Service);
	setInkRight(left + width - 1);
	painter->setBrush(Qt::NoBrush);
	painter->setPen(st::msgServiceColor->pen);
	painter->setFont(st::msgServiceFont->qfont);
	_textLayout.draw(*painter, text.left(), text.top(), text.width(), Qt::AlignCenter);
	resetTextStyle();
	painter->restore();
}

HistoryItemTip::HistoryItemTip(const QString &text, const QString &key, quint64 time, QObject *parent)
: HistoryItemBase(key, parent)
, _text(text)
, _time(time)
, _textLayout(int(st::dlgMinWidth)) {
	_textLayout.setText(st::msgServiceFont, _text, kServiceOptions);
	_textWidth = _textLayout.maxWidth();
}

int HistoryItemTip::resize(int width) {
	if (width <= 0 || width == _width) {
		return _height;
	}
	_width = width;
	const auto padding = st::msgServicePadding;
	const auto available = width - 2 * st::msgServiceMargin.left();
	const auto natural = padding.left() + _textWidth + padding.right();
	const auto labelWidth = qMax(int(st::msgMinWidth), qMin(available, natural));
	const auto labelHeight = padding.top()
		+ _textLayout.heightForWidth(labelWidth - padding.left() - padding.right()) + padding.bottom();
	_labelSize = QSize(labelWidth, labelHeight);
	const auto height = st::msgServiceMargin.top() + labelHeight + st::msgServiceMargin.bottom();
	if (height != _height) {
		_height = height;
		emit heightChanged(this);
	}
	return _height;
}

void HistoryItemTip::paint(QPainter *painter, const PaintOption &option) {
	const auto rect = option.rect;
	const auto margin = st::msgServiceMargin;
	const auto padding = st::msgServicePadding;
	painter->save();
	setTextStyle(&st::serviceTextStyle);
	auto left = rect.left() + margin.left();
	if (_labelSize.width() < _width - 2 * margin.left()) {
		left = rect.left() + (rect.width() - _labelSize.width()) / 2;
	}
	const QRect label(left, rect.top() + margin.top(), _labelSize.width(), _labelSize.height());
	attentionHost().paintRounded(*painter, label, AttentionHost::Round::Service);
	setInkRight(label.right());
	painter->setBrush(Qt::NoBrush);
	painter->setPen(st::msgServiceColor->pen);
	painter->setFont(st::msgServiceFont->qfont);
	_textLayout.draw(*painter, label.left() + padding.left(), label.top() + padding.top(),
		label.width() - padding.left() - padding.right(), Qt::AlignCenter);
	resetTextStyle();
	painter->restore();
}
