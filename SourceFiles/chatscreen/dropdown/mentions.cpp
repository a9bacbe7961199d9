#include "chatscreen/dropdown/mentions.h"

#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/painter.h"
#include "gui/scrollarea.h"
#include "gui/text/text.h"
#include "peximanager/topicserver.h"
#include "style/style.h"
#include "records/xmppgroup.h"
#include "records/xmpppeers.h"
#include "records/xmppuser.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>

#include <cmath>

namespace {

// At most four and a half rows show; the half row tells that there is more.
constexpr double kVisibleRows = 4.5;

int rowTop(int row) {
	return int(row * st::mentionHeight);
}

} // namespace

MentionsInner::MentionsInner(MentionsDropdown *parent, QList<Xmpp::User*> *rows, QStringList *hashtagRows)
: _parent(parent)
, _rows(rows)
, _hashtagRows(hashtagRows) {
}

int MentionsInner::rowCount() const {
	return _rows->isEmpty() ? _hashtagRows->size() : _rows->size();
}

QString MentionsInner::memberName(Xmpp::User *user) const {
	const auto group = _parent->group();
	return (user && group) ? Xmpp::peerData()->memberDisplayName(group->name(), user->name()) : QString();
}

void MentionsInner::setSelection(int row, bool scroll) {
	const auto repaint = [&](int index) {
		if (index >= 0) {
			update(0, rowTop(index), width(), int(st::mentionHeight));
		}
	};
	repaint(_selected);
	repaint(row);
	_selected = row;
	if (scroll && row >= 0 && row < rowCount()) {
		emit mustScrollTo(rowTop(row), rowTop(row + 1));
	}
}

void MentionsInner::resetSelection() {
	_mouseSelects = false;
	setSelection(rowCount() ? 0 : -1);
}

bool MentionsInner::moveSelection(int direction) {
	_mouseSelects = false;
	const auto count = rowCount();
	if (_selected >= 0 && _selected < count) {
		const auto next = _selected + direction;
		setSelection((next >= 0 && next < count) ? next : -1, true);
		return true;
	}
	setSelection((direction < 0) ? (count - 1) : (count ? 0 : -1), true);
	return _selected >= 0 && _selected < count;
}

QString MentionsInner::selectedText() const {
	if (_selected < 0 || _selected >= rowCount()) {
		return QString();
	}
	if (!_rows->isEmpty()) {
		return QStringLiteral("@") + memberName(_rows->at(_selected));
	}
	return QStringLiteral("#") + _hashtagRows->at(_selected);
}

bool MentionsInner::chooseSelected() {
	const auto text = selectedText();
	if (text.isEmpty()) {
		return false;
	}
	const auto id = _rows->isEmpty() ? _hashtagRows->at(_selected) : _rows->at(_selected)->name();
	emit chosen(text, id);
	return true;
}

void MentionsInner::enterEvent(QEvent *e) {
	setMouseTracking(true);
	_pointer = QCursor::pos();
	onUpdateSelected(true);
}

void MentionsInner::leaveEvent(QEvent *e) {
	setMouseTracking(false);
	if (_selected >= 0) {
		setSelection(-1);
	}
}

void MentionsInner::mouseMoveEvent(QMouseEvent *e) {
	_pointer = e->globalPos();
	_mouseSelects = true;
	onUpdateSelected(true);
}

void MentionsInner::mousePressEvent(QMouseEvent *e) {
	mouseMoveEvent(e);
	if (e->button() == Qt::LeftButton) {
		chooseSelected();
	}
}

void MentionsInner::onUpdateSelected(bool force) {
	const auto point = mapFromGlobal(_pointer);
	if (!_mouseSelects || (!force && !rect().contains(point))) {
		return;
	}
	const auto height = int(st::mentionHeight);
	auto row = height ? (point.y() / height) : 0;
	if (point.y() < 0 || row < 0 || row >= rowCount()) {
		row = -1;
	}
	if (row != _selected) {
		setSelection(row);
	}
}

void MentionsInner::onParentGeometryChanged() {
	_pointer = QCursor::pos();
	if (rect().contains(mapFromGlobal(_pointer))) {
		setMouseTracking(true);
		onUpdateSelected(true);
	}
}

void MentionsInner::paintEvent(QPaintEvent *e) {
	Painter p(this);
	const auto r = e->rect();
	const auto count = rowCount();
	const auto from = int(std::floor(r.top() / st::mentionHeight));
	const auto to = qMin(int(std::floor(r.bottom() / st::mentionHeight)) + 1, count);
	const auto n = _parent->filterText().size();
	const auto &font = st::mentionFont;
	for (auto i = qMax(from, 0); i < to; ++i) {
		const auto y = i * st::mentionHeight;
		const auto selected = (i == _selected);
		if (selected) {
			p.fillRect(0, int(y), width(), int(st::mentionHeight), st::mentionBgOver->brush);
		}
		const auto textTop = int(y + st::mentionTop);
		const auto &activeColor = selected ? st::mentionFgOverActive : st::mentionFgActive;
		const auto &restColor = selected ? st::mentionFgOver : st::mentionFg;
		QString first, second;
		auto x = 0;
		if (!_rows->isEmpty()) {
			const auto user = _rows->at(i);
			if (!user || !_parent->group()) {
				continue;
			}
			const auto name = memberName(user);
			if (n >= 2) {
				first = name.left(n - 1);
				second = name.mid(n - 1);
			} else {
				second = name;
			}
			const auto photo = user->photo();
			photo->load();
			const auto size = int(st::mentionPhotoSize);
			p.drawImage(QRect(st::mentionPadding.left(), int(y + st::mentionPadding.top()), size, size),
				photo->circleImage(size * cIntRetinaFactor(), size * cIntRetinaFactor()));
			x = 2 * st::mentionPadding.left() + size;
		} else {
			const auto subject = _hashtagRows->at(i);
			if (n >= 2) {
				first = QStringLiteral("#") + subject.left(n - 1);
				second = subject.mid(n - 1);
			} else {
				second = QStringLiteral("#") + subject;
			}
			x = int(st::htagLeft);
			const auto available = int(width() - st::mentionPadding.right() - int(st::htagLeft) - st::mentionScroll.width);
			const auto firstWidth = font->width(first), secondWidth = font->width(second);
			if (firstWidth + secondWidth > available) {
				if (firstWidth + font->ellipsisWidth > available) {
					first = font->elided(first + second, available);
					second = QString();
				} else {
					second = font->elided(second, available - firstWidth);
				}
			}
		}
		const auto firstWidth = font->width(first);
		const auto drawPart = [&](const QString &text, int left, const style::color &color) {
			if (text.isEmpty()) {
				return;
			}
			p.setPen(color->pen);
			Text part(font, text, _defaultOptions);
			part.draw(p, left, textTop, part.maxWidth());
		};
		drawPart(first, x, activeColor);
		drawPart(second, x + firstWidth, restColor);
	}
	const auto x0 = cWideMode() ? int(st::lineWidth) : 0;
	p.fillRect(x0, _parent->visibleTop(), width() - x0, int(st::lineWidth), st::shadowColor->brush);
	p.fillRect(x0, _parent->visibleBottom() - int(st::lineWidth), width() - x0, int(st::lineWidth), st::shadowColor->brush);
}

MentionsDropdown::MentionsDropdown(QWidget *parent)
: TWidget(parent)
, _opacity(0) {
	_scroll = new ScrollArea(this, st::mentionScroll);
	_inner = new MentionsInner(this, &_rows, &_hashtagRows);
	connect(_inner, SIGNAL(chosen(QString, QString)), this, SIGNAL(chosen(QString, QString)));
	connect(_inner, SIGNAL(mustScrollTo(int, int)), _scroll, SLOT(scrollToY(int, int)));
	setFocusPolicy(Qt::NoFocus);
	_scroll->setFocusPolicy(Qt::NoFocus);
	_scroll->viewport()->setFocusPolicy(Qt::NoFocus);
	_inner->setGeometry(rect());
	_scroll->setGeometry(rect());
	_scroll->setWidget(_inner);
	_scroll->show();
	_inner->show();
	connect(_scroll, SIGNAL(geometryChanged()), _inner, SLOT(onParentGeometryChanged()));
	connect(_scroll, SIGNAL(scrolled()), _inner, SLOT(onUpdateSelected()));
}

MentionsDropdown::~MentionsDropdown() {
	// The scroll area lets go of its widget without deleting it.
	delete _inner;
}

int MentionsDropdown::visibleTop() const {
	return _scroll->scrollPosition();
}

int MentionsDropdown::visibleBottom() const {
	return _scroll->scrollPosition() + _scroll->height();
}

QString MentionsDropdown::selectedText() const {
	return _inner->selectedText();
}

bool MentionsDropdown::chooseSelected() {
	return _inner->chooseSelected();
}

void MentionsDropdown::showFor(Xmpp::Peer *peer, QString word) {
	_group = peer ? peer->asGroup() : nullptr;
	word = word.toLower();
	const auto changed = (word != _filter);
	if (changed) {
		_filter = word;
	}
	rebuildRows(changed);
}

void MentionsDropdown::rebuildRows(bool reset) {
	QList<Xmpp::User*> rows;
	QStringList hashtags;
	const auto typed = _filter.mid(1);
	if (_filter.startsWith('@') && _group) {
		const auto self = Xmpp::self();
		for (const auto &id : _group->members()) {
			const auto user = Xmpp::peerData()->user(id);
			if (!user || id == self) {
				continue;
			}
			const auto name = Xmpp::peerData()->memberDisplayName(_group->name(), user->name());
			if (_filter.size() > 1) {
				// A typed name that is already whole offers nothing more for that member.
				if (!name.startsWith(typed, Qt::CaseInsensitive) || name.size() == _filter.size() - 1) {
					continue;
				}
			}
			auto at = 0;
			while (at < rows.size() && rows[at]->pinyinName().compare(user->pinyinName(), Qt::CaseInsensitive) < 0) {
				++at;
			}
			rows.insert(at, user);
		}
	} else if (_filter.startsWith('#')) {
		const auto topics = TopicServer::instance();
		for (const auto &id : topics->topicList()) {
			const auto topic = topics->topic(id);
			if (!topic || !topic->subject().startsWith(typed, Qt::CaseInsensitive)) {
				continue;
			}
			hashtags.append(topic->subject());
		}
	}
	if (rows.isEmpty() && hashtags.isEmpty()) {
		if (!isHidden()) {
			hideStart();
		}
		_rows.clear();
		_hashtagRows.clear();
		return;
	}
	_rows = rows;
	_hashtagRows = hashtags;
	const auto wasHidden = _hiding || isHidden();
	if (wasHidden) {
		show();
		_scroll->show();
	}
	fitToRows(reset);
	if (wasHidden) {
		hide();
		showStart();
	}
}

void MentionsDropdown::setBounds(QRect bounds) {
	_bounds = bounds;
	resize(_bounds.width(), height());
	_scroll->resize(size());
	_inner->resize(width(), _inner->height());
	fitToRows(false);
}

void MentionsDropdown::fitToRows(bool reset) {
	const auto count = _rows.isEmpty() ? _hashtagRows.size() : _rows.size();
	auto h = int(count * st::mentionHeight);
	const auto oldTop = _scroll->scrollPosition();
	if (_inner->height() != h) {
		_inner->resize(width(), h);
	}
	h = qMin(h, _bounds.height());
	h = qMin(h, int(kVisibleRows * st::mentionHeight));
	const auto y = _bounds.y() + _bounds.height() - h;
	if (height() != h) {
		setGeometry(0, y, width(), h);
		_scroll->resize(width(), h);
	} else if (this->y() != y) {
		move(0, y);
	}
	if (reset) {
		if (oldTop) {
			_scroll->scrollToY(0);
		}
		_inner->resetSelection();
	}
	_inner->update();
}

bool MentionsDropdown::overlaps(const QRect &globalRect) const {
	if (isHidden() || !testAttribute(Qt::WA_OpaquePaintEvent)) {
		return false;
	}
	return rect().contains(QRect(mapFromGlobal(globalRect.topLeft()), globalRect.size()));
}

void MentionsDropdown::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (isRunning()) {
		p.setOpacity(_opacity.current());
		p.drawPixmap(0, 0, _cache);
		return;
	}
	p.fillRect(rect(), st::white->brush);
}

void MentionsDropdown::hideStart() {
	if (_hiding) {
		return;
	}
	if (_cache.isNull()) {
		_scroll->show();
		_cache = grabWidget(this);
	}
	_scroll->hide();
	_hiding = true;
	_opacity.start(0);
	setAttribute(Qt::WA_OpaquePaintEvent, false);
	anim::startAnimation(this);
}

void MentionsDropdown::showStart() {
	if (!isHidden() && _opacity.current() == 1. && !_hiding) {
		return;
	}
	if (_cache.isNull()) {
		_scroll->show();
		_cache = grabWidget(this);
	}
	_scroll->hide();
	_hiding = false;
	show();
	_opacity.start(1);
	setAttribute(Qt::WA_OpaquePaintEvent, false);
	anim::startAnimation(this);
}

void MentionsDropdown::hideFinish() {
	hide();
	_hiding = false;
	// The next showFor always counts as a change.
	_filter = QStringLiteral("-");
	_inner->resetSelection();
}

bool MentionsDropdown::animStep(double ms) {
	const auto dt = ms / st::dropdownDef.duration;
	auto result = true;
	if (dt >= 1) {
		_opacity.finish();
		_cache = QPixmap();
		setAttribute(Qt::WA_OpaquePaintEvent);
		if (_hiding) {
			hideFinish();
		} else {
			_scroll->show();
			_inner->resetSelection();
		}
		result = false;
	} else {
		_opacity.update(dt, anim::linear);
	}
	update();
	return result;
}

bool MentionsDropdown::eventFilter(QObject *obj, QEvent *e) {
	if (isHidden() || e->type() != QEvent::KeyPress) {
		return QObject::eventFilter(obj, e);
	}
	const auto key = static_cast<QKeyEvent*>(e)->key();
	if (key == Qt::Key_Up) {
		_inner->moveSelection(-1);
		return true;
	} else if (key == Qt::Key_Down) {
		return _inner->moveSelection(1);
	} else if (key == Qt::Key_Enter || key == Qt::Key_Return) {
		return _inner->chooseSelected();
	}
	return QObject::eventFilter(obj, e);
}
