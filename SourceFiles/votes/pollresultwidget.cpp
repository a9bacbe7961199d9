#include "pollresultwidget.h"

#include "gui/art_pictures.h"
#include "gui/iconbutton.h"
#include "gui/inputs/flattextarea.h"
#include "gui/scrollarea.h"
#include "gui/text/text.h"
#include "lang/lang.h"
#include "pinyin/pinyin.h"
#include "pollcommon.h"
#include "style/style.h"
#include "xmpppeers.h"
#include "xmppuser.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>

namespace {

constexpr int kDetailLimit = 1000;

int rowsFor(int count, int columns) {
	return (count + columns - 1) / qMax(columns, 1);
}

void paintLine(QPainter &p, const style::font &font, const QString &text, int left, int top, int width,
		style::align align) {
	Text layout;
	layout.setText(font, text);
	p.setFont(font->qfont);
	layout.paintElided(p, left, top, width, 1, align);
}

} // namespace

// The shared grid.

PollResultInner::PollResultInner(QWidget *parent, const Metrics &metrics)
: TWidget(parent)
, _m(metrics) {
}

PollResultInner::~PollResultInner() {
	qDeleteAll(_records);
}

bool PollResultInner::addEntry(const QString &roomName, const QString &userId, const QString &feedback) {
	const auto peers = Xmpp::peerData();
	const auto user = peers ? peers->user(userId) : nullptr;
	if (!user) {
		return false;
	}
	const auto shown = user->isSelf() ? QString(lang(lng_from_you)) : peers->memberNameInGroup(roomName, user->name());
	auto record = _records.value(user->name());
	if (!record) {
		record = new ResultUserData;
		_records.insert(user->name(), record);
	}
	record->id = user->name();
	record->gender = (user->gender() != Xmpp::User::Male) ? 1 : 0;
	record->alias = user->alias();
	record->nickname = user->nickname();
	record->remark = user->remark();
	record->isContact = peers->isContact(user->name());
	if (record->name != shown) {
		record->name = shown;
		record->pinyinName = Pinyin::toPinyin(shown);
	}
	record->photo = user->photo();
	if (!_users.contains(record->id)) {
		_users.append(record->id);
	}
	if (!feedback.isEmpty()) {
		_feedbacks.insert(record->id, feedback);
		_feedbackUsers.removeAll(record->id);
		_feedbackUsers.append(record->id);
	}
	return true;
}

void PollResultInner::sortUsers() {
	if (const auto peers = Xmpp::peerData()) {
		_users = peers->sortUsers(_users);
	}
	_userCount = _users.size();
}

int PollResultInner::columnsFor(int width) const {
	return qMax(1, int(qMax(width, _m.cellWidth) / _m.cellWidth));
}

int PollResultInner::gridHeight() const {
	return rowsFor(_userCount, _columns) * _m.cellHeight;
}

int PollResultInner::feedbackTextHeight(const QString &text, int width, const style::font &font) {
	// A text made without a width measures one line however long it is.
	const auto w = qMax(width, 1);
	Text layout(w);
	layout.setText(font, text);
	return layout.heightForWidth(w);
}

void PollResultInner::refreshFeedbackHeights(int textWidth, const style::font &font) {
	for (const auto &id : std::as_const(_feedbackUsers)) {
		if (const auto record = _records.value(id)) {
			const auto text = _feedbacks.value(id);
			record->feedbackHeight = text.isEmpty() ? 0 : feedbackTextHeight(text, textWidth, font) + _m.topSkip;
		}
	}
}

void PollResultInner::paintCell(QPainter &p, const ResultUserData *record, int x, int y, int photoSpan) {
	const auto size = int(st::dlgPhotoSize);
	const auto photoTop = y + (photoSpan - 2 * _m.skip - size) / 2;
	const auto photoLeft = x + (_m.cellWidth - size) / 2;
	paintRoundAvatar(p, record->photo, QRect(photoLeft, photoTop, size, size), devicePixelRatioF());
	paintLine(p, st::mediaFont, record->name, x + _m.leftSkip, photoTop + size + _m.skip / 5,
		_m.cellWidth - 2 * _m.leftSkip, Qt::AlignHCenter | Qt::AlignVCenter);
}

void PollResultInner::paintGrid(QPainter &p, int top, int bottom) {
	if (!_userCount) {
		return;
	}
	const auto from = qMin((top / _m.cellHeight) * _columns, _userCount);
	const auto to = qMin((bottom / _m.cellHeight + 1) * _columns, _userCount);
	auto x = 0, y = (from / _columns) * _m.cellHeight, column = 0;
	for (auto i = from; i < to; ++i) {
		const auto record = _records.value(_users.at(i));
		if (!record) {
			continue;
		}
		paintCell(p, record, x, y, _m.photoSpan);
		if (++column == _columns) {
			column = 0;
			x = 0;
			y += _m.cellHeight;
		} else {
			x += _m.cellWidth;
		}
	}
}

void PollResultInner::paintSectionLabel(QPainter &p, const QString &text, int top) {
	p.setPen(st::black->pen);
	paintLine(p, st::voteListSubjectFont, text, _m.labelLeft, top, _m.labelWidth, Qt::AlignLeft | Qt::AlignVCenter);
}

void PollResultInner::enterEvent(QEvent *e) {
	setMouseTracking(true);
}

void PollResultInner::leaveEvent(QEvent *e) {
	QToolTip::hideText();
	setMouseTracking(false);
}

void PollResultInner::mouseMoveEvent(QMouseEvent *e) {
	const auto px = e->pos().x(), py = e->pos().y();
	const auto row = py / _m.cellHeight, column = px / _m.cellWidth;
	const auto cy = py - row * _m.cellHeight, cx = px - column * _m.cellWidth;
	const auto index = row * _columns + column;
	if (py >= 0 && px >= 0 && column < _columns && index < _userCount && cy >= _m.topSkip
			&& cy <= _m.cellHeight - _m.topSkip && cx >= _m.leftSkip && cx <= _m.cellWidth - _m.leftSkip) {
		const auto peers = Xmpp::peerData();
		if (const auto user = peers ? peers->user(_users.at(index)) : nullptr) {
			// Names are set by the members: shown as text, never as markup.
			QToolTip::showText(e->globalPos(), QStringLiteral("<p>%1</p>").arg(user->displayName().toHtmlEscaped()),
				this);
		}
		return;
	}
	QToolTip::hideText();
}

// Votes.

namespace {

PollResultInner::Metrics voteMetrics() {
	PollResultInner::Metrics m;
	m.cellWidth = int(st::voteStyleVoteInfoResultUserWidth);
	m.cellHeight = int(st::voteStyleVoteInfoResultUserHeight);
	m.leftSkip = int(st::voteStyleVoteInfoResultLeftSkip);
	m.topSkip = int(st::voteStyleVoteInfoResultTopSkip);
	m.skip = int(st::voteStyleSkip);
	m.labelLeft = int(st::voteStyleVoteInfoResultFeedbackLabelLeft);
	m.labelWidth = int(st::voteStyleVoteInfoResultFeedbackLabelWidth);
	m.labelHeight = int(st::voteStyleVoteInfoResultFeedbackLabelHeight);
	m.photoSpan = m.cellWidth;
	return m;
}

PollResultInner::Metrics reviewMetrics() {
	PollResultInner::Metrics m;
	m.cellWidth = int(st::reviewStyleReviewInfoResultUserWidth);
	m.cellHeight = int(st::reviewStyleReviewInfoResultUserHeight);
	m.leftSkip = int(st::reviewStyleReviewInfoResultLeftSkip);
	m.topSkip = int(st::reviewStyleReviewInfoResultTopSkip);
	m.skip = int(st::reviewStyleSkip);
	m.labelLeft = int(st::reviewStyleReviewInfoResultFeedbackLabelLeft);
	m.labelWidth = int(st::reviewStyleReviewInfoResultFeedbackLabelWidth);
	m.labelHeight = int(st::reviewStyleReviewInfoResultFeedbackLabelHeight);
	m.photoSpan = m.cellHeight;
	return m;
}

} // namespace

VoteInfoResultInner::VoteInfoResultInner(QWidget *parent, const QString &roomName,
	const QList<UserVoteResult*> &results)
: PollResultInner(parent, voteMetrics()) {
	for (const auto result : results) {
		if (result) {
			addEntry(roomName, result->voter, result->feedback);
		}
	}
	sortUsers();
	_columns = columnsFor(width());
	refreshFeedbackHeights(width() - (_m.skip / 2 + _m.cellWidth), st::mediaFont);
	const auto wanted = countHeight(width());
	if (wanted != height()) {
		resize(width(), wanted);
	}
}

int VoteInfoResultInner::countHeight(int width) {
	auto result = rowsFor(_userCount, columnsFor(width)) * _m.cellHeight;
	if (!_feedbackUsers.isEmpty()) {
		result += _m.labelHeight;
	}
	for (const auto &id : std::as_const(_feedbackUsers)) {
		if (const auto record = _records.value(id)) {
			result += record->feedbackHeight;
		}
	}
	return result;
}

void VoteInfoResultInner::resizeEvent(QResizeEvent *e) {
	_columns = columnsFor(width());
	refreshFeedbackHeights(width() - (_m.leftSkip + _m.cellWidth), st::mediaFont);
	const auto wanted = countHeight(width());
	if (wanted != height()) {
		resize(width(), wanted);
	}
}

void VoteInfoResultInner::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	const auto top = e->rect().top(), bottom = e->rect().bottom();
	paintGrid(p, top, bottom);
	const auto g = gridHeight();
	paintSectionLabel(p, lang(lng_group_vote_feedback_detail_title), g + _m.skip / 2);
	auto y = g + _m.labelHeight;
	p.setPen(st::shadowColor->pen);
	p.drawLine(_m.skip / 2, y, width() - _m.skip, y);
	if (y >= bottom) {
		return;
	}
	p.setPen(st::mediaInColor->pen);
	for (const auto &id : std::as_const(_feedbackUsers)) {
		const auto record = _records.value(id);
		if (!record) {
			continue;
		}
		paintLine(p, st::mediaFont, record->name + QStringLiteral(" : "), _m.leftSkip, y + _m.topSkip,
			_m.cellWidth - 2 * _m.leftSkip, Qt::AlignRight | Qt::AlignVCenter);
		const auto textWidth = qMax(width() - (_m.leftSkip + _m.cellWidth), 1);
		Text text(textWidth);
		text.setText(st::mediaFont, _feedbacks.value(id));
		p.setFont(st::mediaFont->qfont);
		text.draw(p, _m.leftSkip + _m.cellWidth, y + _m.topSkip, textWidth, Qt::AlignLeft);
		y += record->feedbackHeight;
	}
}

// Reviews.

GroupReviewInfoResultInner::GroupReviewInfoResultInner(QWidget *parent, const QString &roomName,
	const QList<UserReviewResult*> &results, const QList<ReviewItem> &items)
: PollResultInner(parent, reviewMetrics()) {
	for (const auto result : results) {
		if (!result || !addEntry(roomName, result->reviewer, result->feedback)) {
			continue;
		}
		if (!result->items.isEmpty()) {
			// Scores by item id: a reviewer who skipped an item shows "0" there, not the next score.
			QMap<quint64, QString> scores;
			for (const auto &item : result->items) {
				scores.insert(item.itemId, item.currentScore);
			}
			_scores.insert(result->reviewer, scores);
			_scoreUsers.append(result->reviewer);
		}
	}
	sortUsers();
	for (const auto &item : items) {
		ReviewItem copy;
		copy.itemId = item.itemId;
		copy.name = item.name;
		_scoreItems.append(copy);
	}
}

QString GroupReviewInfoResultInner::scoreOf(const QString &id, quint64 itemId) const {
	const auto scores = _scores.value(id);
	const auto found = scores.constFind(itemId);
	return (found != scores.cend()) ? found.value() : QStringLiteral("0");
}

int GroupReviewInfoResultInner::countHeight(int width) {
	const auto w = qMax(width, _m.cellWidth);
	_columns = columnsFor(w);
	_gridTop = 0;
	_gridBottom = gridHeight();
	// The scores' column is as wide as the widest score, up to a third of the area; a longer one is cut.
	const auto area = w - (2 * _m.leftSkip + _m.cellWidth);
	auto widest = 0;
	for (const auto &id : std::as_const(_scoreUsers)) {
		for (const auto &item : std::as_const(_scoreItems)) {
			widest = qMax(widest, st::reviewMsgSubjectFont->width(scoreOf(id, item.itemId)));
		}
	}
	_scoreColumnWidth = qMax(int(st::reviewStyleReviewInfoResultScoreWidth), qMin(widest + _m.leftSkip, area / 3));
	if (_scoreItems.isEmpty()) {
		_scoreRowHeight = 0;
		_scoreTop = _scoreBottom = _gridBottom;
	} else {
		_scoreTop = _gridBottom + _m.leftSkip;
		_scoreRowHeight = int(st::reviewStyleReviewInfoResultScoreSkip);
		for (const auto &item : std::as_const(_scoreItems)) {
			_scoreRowHeight += feedbackTextHeight(item.name, area - _scoreColumnWidth, st::reviewMsgSubjectFont);
			_scoreRowHeight += int(st::reviewStyleReviewInfoResultScoreItemSkip);
		}
		_scoreBottom = _scoreTop + int(st::reviewStyleReviewInfoResultScoreLabelHeight)
			+ _scoreRowHeight * _scoreUsers.size();
	}
	if (_feedbackUsers.isEmpty()) {
		_feedbackTop = _feedbackBottom = _scoreBottom;
	} else {
		_feedbackTop = _scoreBottom + _m.leftSkip;
		_feedbackBottom = _feedbackTop + _m.labelHeight;
		refreshFeedbackHeights(w - (2 * _m.leftSkip + _m.cellWidth), st::reviewMsgSubjectFont);
		for (const auto &id : std::as_const(_feedbackUsers)) {
			if (const auto record = _records.value(id)) {
				_feedbackBottom += record->feedbackHeight + _m.topSkip;
			}
		}
	}
	return _feedbackBottom;
}

void GroupReviewInfoResultInner::resizeEvent(QResizeEvent *e) {
	const auto wanted = countHeight(width());
	if (wanted != height()) {
		resize(width(), wanted);
	}
}

void GroupReviewInfoResultInner::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	const auto top = e->rect().top(), bottom = e->rect().bottom();
	paintGrid(p, top, bottom);
	const auto L = _m.leftSkip, W = _m.cellWidth, T = _m.topSkip;
	if (!_scoreUsers.isEmpty() && !_scoreItems.isEmpty() && _scoreBottom >= top && _scoreTop <= bottom) {
		paintSectionLabel(p, lang(lng_group_review_score_title), _scoreTop);
		auto y = _scoreTop + _m.labelHeight;
		p.setPen(st::shadowColor->pen);
		p.drawLine(L, y, width() - 2 * L, y);
		const auto R = width() - 2 * L;
		const auto N = qMax(width() - (2 * L + W) - _scoreColumnWidth, 1);
		for (const auto &id : std::as_const(_scoreUsers)) {
			const auto record = _records.value(id);
			if (!record) {
				continue;
			}
			p.save();
			auto y0 = y + int(st::reviewStyleReviewInfoResultScoreSkip);
			p.setPen(st::mediaInColor->pen);
			paintLine(p, st::mediaFont, record->name + QStringLiteral(" : "), L, y0, W - 2 * L,
				Qt::AlignRight | Qt::AlignVCenter);
			for (const auto &item : std::as_const(_scoreItems)) {
				Text name(N);
				name.setText(st::reviewMsgSubjectFont, item.name);
				p.setFont(st::reviewMsgSubjectFont->qfont);
				name.draw(p, L + W, y0, N, Qt::AlignLeft | Qt::AlignTop);
				const auto score = st::reviewMsgSubjectFont->elided(scoreOf(id, item.itemId),
					qMax(_scoreColumnWidth - L, 1));
				const auto scoreWidth = st::reviewMsgSubjectFont->width(score);
				p.drawText(R - scoreWidth, y0 + st::reviewMsgSubjectFont->ascent, score);
				y0 += name.heightForWidth(N) + int(st::reviewStyleReviewInfoResultScoreItemSkip);
			}
			y0 -= int(st::reviewStyleReviewInfoResultScoreItemSkip) / 2;
			p.setPen(st::shadowColor->pen);
			p.drawLine(L + W, y0, R, y0);
			p.restore();
			y += _scoreRowHeight;
			if (y > bottom) {
				break;
			}
		}
	}
	if (!_feedbackUsers.isEmpty() && _feedbackBottom >= top && _feedbackTop <= bottom) {
		paintSectionLabel(p, lang(lng_group_review_feedback_detail_title), _feedbackTop);
		auto y = _feedbackTop + _m.labelHeight;
		p.setPen(st::shadowColor->pen);
		p.drawLine(L, y, width() - 2 * L, y);
		if (y < bottom) {
			p.setPen(st::mediaInColor->pen);
			y += T;
			for (const auto &id : std::as_const(_feedbackUsers)) {
				const auto record = _records.value(id);
				if (!record) {
					continue;
				}
				paintLine(p, st::mediaFont, record->name + QStringLiteral(" : "), L, y, W - 2 * L,
					Qt::AlignRight | Qt::AlignVCenter);
				const auto textWidth = qMax(width() - (2 * L + W), 1);
				Text text(textWidth);
				text.setText(st::reviewMsgSubjectFont, _feedbacks.value(id));
				p.setFont(st::reviewMsgSubjectFont->qfont);
				text.draw(p, L + W, y, textWidth, Qt::AlignLeft | Qt::AlignTop);
				y += record->feedbackHeight;
				if (y > bottom) {
					break;
				}
			}
		}
	}
}

// The panel.

PollResultWidget::PollResultWidget(QWidget *parent, const QString &title, const QString &detail, int gap, int bottom,
	int subjectMinHeight, int subjectMaxHeight)
: TWidget(parent)
, _gap(gap)
, _bottom(bottom) {
	_title = new QLabel(this);
	_title->setTextFormat(Qt::PlainText);
	_title->setText(title);
	auto palette = _title->palette();
	palette.setColor(QPalette::WindowText, Qt::white);
	_title->setPalette(palette);
	_title->adjustSize();
	_close = new ImageButton(this, artPicture("close"));
	connect(_close, &Button::clicked, this, &PollResultWidget::onClosed);
	const auto text = detail.trimmed();
	_subjectArea = new FlatTextarea(this, st::taMsgField, QString(), text);
	auto font = st::contactsNameFont->qfont;
	font.setPixelSize(groupVoteSubjectFontSize(text.size()));
	_subjectArea->setFont(font);
	_subjectArea->setReadOnly(true);
	_subjectArea->setEnabled(false);
	_subjectArea->setMinHeight(subjectMinHeight);
	_subjectArea->setMaxHeight(subjectMaxHeight);
	_subjectArea->setMaxLength(kDetailLimit);
	connect(_subjectArea, &FlatTextarea::resized, this, &PollResultWidget::onResultOptionResize);
	_subjectArea->show();
	_line = new PlainShadow(this, st::shadowColor);
	_scroll = new ScrollArea(this, st::scrollDef, true);
	_scroll->setFocusPolicy(Qt::NoFocus);
}

void PollResultWidget::setInner(PollResultInner *inner) {
	_inner = inner;
	_scroll->setWidget(inner);
}

void PollResultWidget::onClosed() {
	deleteLater();
	emit closed();
}

void PollResultWidget::onResultOptionResize() {
	resizeEvent(nullptr);
}

void PollResultWidget::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	p.fillRect(0, 0, width(), st::titleHeight, st::titleSecBG->brush);
	p.fillRect(0, st::titleHeight, width(), height() - st::titleHeight, Qt::white);
	p.setPen(st::shadowColor->pen);
	p.drawRect(0, 0, width() - 1, height() - 1);
}

void PollResultWidget::resizeEvent(QResizeEvent *e) {
	if (_laying) {
		// The detail area refits itself when it is placed and says so; one pass is enough.
		return;
	}
	_laying = true;
	const auto ML = int(st::voteStyleVoteInfoResultMarginLeft), MR = int(st::voteStyleVoteInfoResultMarginRight);
	const auto MT = int(st::voteStyleVoteInfoResultMarginTop);
	const auto title = int(st::titleHeight);
	_close->move(width() - st::sysBtnDelta - _close->width(), (title - _close->height()) / 2);
	_title->move(st::titleIconPos.x(), (title - _title->height()) / 2);
	_subjectArea->setGeometry(ML, st::boxTitleHeight + MT, width() - ML - MR, _subjectArea->height());
	_subjectArea->fitHeight();
	_subjectArea->setGeometry(ML, st::boxTitleHeight + MT, width() - ML - MR, _subjectArea->height() + 2);
	const auto subjectBottom = _subjectArea->y() + _subjectArea->height();
	_line->setGeometry(ML, subjectBottom + _gap, width() - ML - MR, st::lineWidth);
	const auto lineBottom = _line->y() + _line->height();
	_scroll->setGeometry(ML, lineBottom + _gap, _line->width(), height() - lineBottom - _gap - _bottom);
	if (_inner) {
		const auto h = _inner->countHeight(_scroll->width());
		if (_inner->height() != h || _inner->width() != _scroll->width()) {
			_inner->resize(_scroll->width(), h);
		}
	}
	_laying = false;
}

GroupVoteInfoResultWidget::GroupVoteInfoResultWidget(QWidget *parent, const QString &title, const QString &detail,
	const QString &roomName, const QList<UserVoteResult*> &results)
: PollResultWidget(parent, title, detail, int(st::voteStyleSkip), int(st::voteStyleVoteInfoResultMarginRight),
	int(st::voteStyleVoteInfoSubjectMinHeight), int(st::voteStyleVoteInfoSubjectMaxHeight)) {
	setInner(new VoteInfoResultInner(this, roomName, results));
}

GroupReviewInfoResultWidget::GroupReviewInfoResultWidget(QWidget *parent, const QString &title,
	const QString &detail, const QString &roomName, const QList<UserReviewResult*> &results,
	const QList<ReviewItem> &items)
: PollResultWidget(parent, title, detail, int(st::reviewStyleReviewInfoResultMarginTop),
	int(st::reviewStyleReviewInfoResultMarginBottom), int(st::reviewStyleReviewInfoSubjectMinHeight),
	int(st::reviewStyleReviewInfoSubjectMaxHeight)) {
	setInner(new GroupReviewInfoResultInner(this, roomName, results, items));
}
