/*
 * Lays out a table of score rows and polices what is typed into them. setReview throws the old
 * rows away and builds new ones, and setRange parses an item's range once into the flags and
 * bounds that later steer both the correction while typing and the final check. Widths travel
 * downwards: the owner calls layoutHeight, relayout hands a row its column width and size, and the
 * row's resizeEvent then cuts and places its texts. Before sending, the owner calls checkScores
 * first and scores after it, since scores returns the texts unchecked.
 */
#include "groupreviewinfoscore.h"

#include "gui/inputs/flattextarea.h"
#include "lang/lang.h"
#include "style/style.h"
#include "voterecords.h"

#include <QRegularExpression>

namespace {

void setupLabel(QLabel *label, const QString &text) {
	// QLabel guesses the format by default, so a name such as "<b>A</b>" would be rendered as rich
	// text; plain text shows it as typed.
	label->setTextFormat(Qt::PlainText);
	label->setFont(st::reviewMsgSubjectFont->qfont);
	label->setText(text);
	label->adjustSize();
}

// Divides by ten until nothing is left, so 0 counts as one digit and 105 as three. A minus sign is
// not counted.
int digitCount(int value) {
	auto count = 1;
	for (auto rest = value / 10; rest != 0; rest /= 10) {
		++count;
	}
	return count;
}

// Fails on text that is no whole decimal number and also on one too large for an int, so
// "99999999999" is refused like a word.
bool readNumber(const QString &text, int *value) {
	bool ok = false;
	*value = text.toInt(&ok, 10);
	return ok;
}

} // namespace

GroupReviewInfoScoreItem::GroupReviewInfoScoreItem(QWidget *parent, quint64 itemId)
: TWidget(parent)
, _itemId(itemId)
, _name(this)
, _rangeLabel(this)
, _stored(this) {
	setupLabel(&_name, QString());
	setupLabel(&_rangeLabel, QString());
	setupLabel(&_stored, QString());
	_stored.hide();
	_field = new FlatTextarea(this, st::reviewStyleReviewInfoScoreField, lang(lng_group_review_score_number_input_ph));
	_field->setFont(st::reviewStyleCreateScoreNumberFont->qfont);
	_field->setStyleSheet(QStringLiteral("border:1px solid lightGray;"));
	_field->resize(st::reviewStyleScoreInfoNumberWidth, st::reviewStyleCreateScoreNumberHeight);
	connect(_field, &FlatTextarea::tabbed, this, &GroupReviewInfoScoreItem::nextFocus);
	connect(_field, &FlatTextarea::changed, this, &GroupReviewInfoScoreItem::onScoreChanged);
}

// The full name is kept beside the label because the label may hold only its elided form, from
// which a wider layout could not restore it.
void GroupReviewInfoScoreItem::setName(const QString &name) {
	_nameText = name;
	_name.setText(name);
	_name.adjustSize();
	// A new text does not resize the row, so the layout is run by hand; the handler never reads
	// its event, which makes the null harmless.
	resizeEvent(nullptr);
}

void GroupReviewInfoScoreItem::setRange(const QString &range) {
	_rangeLabel.setText(range);
	_rangeLabel.adjustSize();
	_range = range;
	// Either bound may be missing and then reads as 0, so "-10" means 0 to 10.
	static const QRegularExpression numeric(QStringLiteral("^(\\d*-\\d*)$"));
	static const QRegularExpression letters(QStringLiteral("^[a-zA-Z]-[a-zA-Z]$"));
	_numeric = numeric.match(range).hasMatch();
	_minimum = _maximum = 0;
	if (_numeric) {
		const auto parts = range.split(QLatin1Char('-'));
		_minimum = parts.at(0).toInt();
		_maximum = parts.at(1).toInt();
	}
	// The pattern fixes three characters, which is why positions 0 and 2 can be read without a
	// length check. A range matching neither pattern leaves both flags false, and the score is
	// then free text.
	_letter = letters.match(range).hasMatch();
	_low = _letter ? range.at(0) : QChar();
	_high = _letter ? range.at(2) : QChar();
	resizeEvent(nullptr);
}

void GroupReviewInfoScoreItem::setStoredScore(const QString &score) {
	_storedText = score;
	_stored.setText(score);
	_stored.adjustSize();
	_stored.show();
	// The hidden input receives the score too, because scoreText and checkScore read the input and
	// not the label.
	_field->setTextFast(score);
	_field->setAlignment(Qt::AlignCenter);
	_field->hide();
	resizeEvent(nullptr);
}

// Only stores the width; it takes effect at the next resizeEvent, so relayout sets it before
// resizing the row.
void GroupReviewInfoScoreItem::setScoreColumnWidth(int width) {
	_scoreColumnWidth = width;
}

QString GroupReviewInfoScoreItem::scoreText() const {
	return _field->lastText();
}

// Compares character codes, so case matters: with "A-E", "C" passes and "c" does not. A range
// written backwards, such as "E-A", works the same with its ends swapped.
bool GroupReviewInfoScoreItem::letterInRange(const QString &text) const {
	if (text.size() != 1 || !text.at(0).isLetter()) {
		return false;
	}
	const auto letter = text.at(0).unicode();
	const auto low = _low.unicode(), high = _high.unicode();
	return (low < high) ? (low <= letter && letter <= high) : (high <= letter && letter <= low);
}

void GroupReviewInfoScoreItem::reject() {
	_field->setTextFast(QString());
	_field->setAlignment(Qt::AlignCenter);
}

// Tests only the upper bound while typing, because a number below the minimum may be unfinished:
// with "10-50", "3" must stay so that "35" can follow, while "60" is cleared at once. The early
// return on empty text also ends any further call caused by reject emptying the input.
void GroupReviewInfoScoreItem::onScoreChanged() {
	const auto text = _field->lastText();
	if (text.isEmpty()) {
		return;
	}
	if (_numeric) {
		auto value = 0;
		if (!readNumber(text, &value) || value > _maximum) {
			// The whole input is cleared, not just the last character typed.
			reject();
		} else if (text.size() != digitCount(value)) {
			// Leading zeros or a sign: the number as it is written.
			_field->setTextFast(QString::number(value));
			_field->setAlignment(Qt::AlignCenter);
			// Typing goes on after the corrected number, not before it.
			_field->moveCursor(QTextCursor::End);
		}
	} else if (_letter && !letterInRange(text)) {
		reject();
	}
}

// Adds what typing lets through: an empty score and, for numbers, one below the minimum. With
// "10-50" a lone "3" survives onScoreChanged and is refused here. Free text only has to be
// non-empty.
QString GroupReviewInfoScoreItem::checkScore() const {
	const auto text = scoreText();
	if (text.isEmpty()) {
		return lang(lng_group_review_submit_empty_score);
	}
	if (_numeric) {
		auto value = 0;
		if (!readNumber(text, &value) || value < _minimum || value > _maximum) {
			return lang(lng_group_review_submit_invalid_score);
		}
	} else if (_letter && !letterInRange(text)) {
		return lang(lng_group_review_submit_invalid_score);
	}
	return QString();
}

void GroupReviewInfoScoreItem::focusScore() {
	// A row with a stored score has its input hidden, so it takes no focus.
	if (!_field->isHidden()) {
		_field->setFocus();
	}
}

void GroupReviewInfoScoreItem::paintEvent(QPaintEvent *e) {
}

// Always cuts from the full text passed in, never from what the label shows, so the text grows
// back when the column widens. The final resize covers columns too narrow even for the ellipsis,
// and a negative width counts as 0.
void GroupReviewInfoScoreItem::fit(QLabel *label, const QString &text, int width) {
	const auto shown = label->fontMetrics().elidedText(text, Qt::ElideRight, qMax(width, 0));
	if (label->text() != shown) {
		label->setText(shown);
	}
	label->setToolTip((shown == text) ? QString() : text);
	label->adjustSize();
	if (label->width() > width) {
		label->resize(qMax(width, 0), label->height());
	}
}

void GroupReviewInfoScoreItem::resizeEvent(QResizeEvent *e) {
	const auto w = width(), h = height();
	// Each text keeps to its column: the range about the middle, the name before it, the stored
	// score over the input's place; the texts are other members' and may be of any length.
	const auto gap = int(st::reviewStyleCreateScoreMarginLeft);
	const auto scoreWidth = qMax(_field->width(), _scoreColumnWidth);
	const auto scoreLeft = w - scoreWidth;
	// The widest label centred in the row that still ends a gap before the score column. With a
	// row of 400, a score column of 80 and a gap of 10, scoreLeft is 320 and the range may take 2
	// * (320 - 10 - 200) = 220, reaching from 90 to 310.
	fit(&_rangeLabel, _range, 2 * (scoreLeft - gap - w / 2));
	// Without a range the name may run on to the score column. In the same row a range 60 wide
	// starts at 170, leaving the name 160.
	const auto rangeLeft = _range.isEmpty() ? scoreLeft : (w - _rangeLabel.width()) / 2;
	fit(&_name, _nameText, rangeLeft - gap);
	if (!_storedText.isEmpty()) {
		fit(&_stored, _storedText, scoreWidth);
	}
	_name.move(0, (h - _name.height()) / 2);
	_rangeLabel.move((w - _rangeLabel.width()) / 2, (h - _rangeLabel.height()) / 2);
	// Centres the stored score in its column: a score 20 wide in a column of 80 is moved 30 in
	// from the right edge.
	const auto offset = (_scoreColumnWidth > 0) ? qMax((_scoreColumnWidth - _stored.width()) / 2, 0) : 0;
	_stored.move(w - _stored.width() - offset, (h - _stored.height()) / 2);
	_field->move(w - _field->width(), (h - _field->height()) / 2);
}

GroupReviewInfoScore::GroupReviewInfoScore(QWidget *parent, GroupReviewInfo *review)
: TWidget(parent)
, _title(this)
, _nameHeading(this)
, _rangeHeading(this)
, _scoreHeading(this) {
	setupLabel(&_title, lang(lng_group_review_score_info_title));
	setupLabel(&_nameHeading, lang(lng_group_review_score_info_name));
	setupLabel(&_rangeHeading, lang(lng_group_review_score_info_max_score));
	setupLabel(&_scoreHeading, lang(lng_group_review_score_info_my_score));
	setReview(review);
}

void GroupReviewInfoScore::setReview(GroupReviewInfo *review) {
	for (const auto row : std::as_const(_rows)) {
		row->hide();
		// Deletion waits for the event loop, so a row whose signal is still being handled stays
		// valid; hiding it first takes it off the screen meanwhile.
		row->deleteLater();
	}
	_rows.clear();
	if (!review || review->items.isEmpty()) {
		// Forgetting the width makes the next layoutHeight call lay out again even if the width it
		// asks for is unchanged.
		_laidOutWidth = _contentHeight = 0;
		relayout();
		hide();
		return;
	}
	// The stored scores by item id: a skipped item stays empty instead of taking the next score.
	QMap<quint64, QString> stored;
	if (const auto mine = review->result.myResult) {
		for (const auto &item : mine->items) {
			stored.insert(item.itemId, item.currentScore);
		}
	}
	// One stored score switches all rows to the read-only form; an own result without item scores
	// leaves the inputs open.
	const auto scored = !stored.isEmpty();
	for (const auto &item : std::as_const(review->items)) {
		auto row = new GroupReviewInfoScoreItem(this, item.itemId);
		row->setName(item.name);
		row->setRange(item.maxScore);
		if (scored) {
			row->setStoredScore(stored.value(item.itemId));
		}
		row->show();
		_rows.append(row);
		connect(row, &GroupReviewInfoScoreItem::nextFocus, this, &GroupReviewInfoScore::onNextFocus);
	}
	relayout();
	show();
}

void GroupReviewInfoScore::relayout() {
	const auto W = _laidOutWidth;
	const auto M = int(st::reviewStyleCreateScoreMarginLeft);
	const auto left = M, right = W - M, inner = right - left;
	_title.move(0, 0);
	const auto y = _title.y() + _title.height() + int(st::reviewStyleScoreInfoNameTop);
	_nameHeading.move(left, y);
	_rangeHeading.move(left + (inner - _rangeHeading.width()) / 2, y);
	_scoreHeading.move(right - _scoreHeading.width(), y);
	if (_rows.isEmpty()) {
		_contentHeight = 0;
	} else {
		_contentHeight = y + _nameHeading.height() + int(st::reviewStyleScoreInfoItemSkip);
		for (const auto row : std::as_const(_rows)) {
			// Must come before the resize, whose event reads this width.
			row->setScoreColumnWidth(_scoreHeading.width());
			row->resize(inner, st::reviewStyleCreateScoreItemHeight);
			row->move(left, _contentHeight);
			// Each row adds its height and one skip: starting at 50 with rows of 30 and a skip of
			// 5, three rows end at 155.
			_contentHeight += row->height() + int(st::reviewStyleScoreInfoItemSkip);
		}
	}
	// The width equals _laidOutWidth here, so the resizeEvent this causes does not start another
	// layout.
	resize(W, _contentHeight);
}

// The height is cached per width; setReview calls relayout itself, so new rows are counted even
// when the width stays the same.
int GroupReviewInfoScore::layoutHeight(int width) {
	if (width != _laidOutWidth) {
		_laidOutWidth = width;
		relayout();
	}
	return _contentHeight;
}

// Stops at the first bad row from the top and puts the focus there, so errors are shown one at a
// time.
QString GroupReviewInfoScore::checkScores() {
	for (const auto row : std::as_const(_rows)) {
		const auto error = row->checkScore();
		if (!error.isEmpty()) {
			row->focusScore();
			return error;
		}
	}
	return QString();
}

QList<QPair<quint64, QString>> GroupReviewInfoScore::scores() const {
	QList<QPair<quint64, QString>> result;
	for (const auto row : _rows) {
		result.append(qMakePair(row->itemId(), row->scoreText()));
	}
	return result;
}

void GroupReviewInfoScore::onNextFocus() {
	// The sender is only compared as a pointer. A row no longer in the list gives -1 and is
	// ignored, and the last row passes the focus nowhere.
	const auto index = _rows.indexOf(static_cast<GroupReviewInfoScoreItem*>(sender()));
	if (index >= 0 && index + 1 < _rows.size()) {
		_rows.at(index + 1)->focusScore();
	}
}

void GroupReviewInfoScore::paintEvent(QPaintEvent *e) {
}

void GroupReviewInfoScore::resizeEvent(QResizeEvent *e) {
	if (width() != _laidOutWidth) {
		_laidOutWidth = width();
		relayout();
	}
}
