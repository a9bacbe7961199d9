#include "boxes/publicpeerbox.h"

#include "core/navigation.h"
#include "boxes/boxhost.h"
#include "boxes/confirmbox.h"
#include "boxes/filterrow.h"
#include "boxes/layerwidget.h"
#include "boxes/organizationinner.h"
#include "boxes/organizationpeerbox.h"
#include "boxes/organizationtree.h"
#include "http/cloudsession.h"
#include "core/logs.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/art_pictures.h"
#include "gui/flatbutton.h"
#include "gui/iconbutton.h"
#include "gui/inputs/inputfield.h"
#include "gui/painter.h"
#include "gui/scrollarea.h"
#include "gui/text/text_commands.h"
#include "gui/text/text_options.h"
#include "lang/lang.h"
#include "peximanager/departmentmanager.h"
#include "style/style.h"
#include "records/xmppgroup.h"
#include "records/xmpppeers.h"
#include "records/xmppuser.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QRegularExpression>

#include <algorithm>

namespace {

int spriteWidth(const style::sprite &sprite) {
	return sprite.width() / qMax(cIntRetinaFactor(), 1);
}

int spriteHeight(const style::sprite &sprite) {
	return sprite.height() / qMax(cIntRetinaFactor(), 1);
}

// The stored peer of a record, the server's record stored first when the store lacks it.
Xmpp::Peer *storedPeer(const publicPeerBoxInner::PublicPeerData *record) {
	const auto store = Xmpp::peerData();
	auto peer = store->peer(record->name);
	if (!peer && record->source) {
		if (const auto user = record->source->asUser()) {
			peer = store->addOrUpdateUser(user, false);
		} else if (const auto group = record->source->asGroup()) {
			peer = store->addOrUpdateGroup(group, false);
		}
	}
	if (peer && peer->pexiId().isEmpty()) {
		peer->setPexiId(record->pexiId);
	}
	return peer;
}

void openPeerProfile(const publicPeerBoxInner::PublicPeerData *record, const char *where) {
	const auto peer = storedPeer(record);
	if (!peer) {
		return;
	}
	if (record->isGroup() && !record->selfIsMember) {
		PEXI_LOG_WARN(QStringLiteral("%1 filter correct group member.%2").arg(QLatin1String(where), peer->name()));
	}
	hideMainWindowBox(false);
	navigation().showPeerProfile(peer->name());
}

} // namespace

// Records.

bool publicPeerBoxInner::PublicPeerData::isUser() const {
	return source ? source->isUser() : QRegularExpression(QStringLiteral("^u\\d*$")).match(name).hasMatch();
}

bool publicPeerBoxInner::PublicPeerData::isGroup() const {
	return source ? source->isGroup() : QRegularExpression(QStringLiteral("^u\\d*_\\d*$")).match(name).hasMatch();
}

Xmpp::Peer *publicPeerBoxInner::PublicPeerData::parseToPeer() const {
	if (const auto user = source ? source->asUser() : nullptr) {
		auto result = new Xmpp::User(user->name());
		result->setSaving(false);
		result->parse(user);
		return result;
	}
	if (const auto group = source ? source->asGroup() : nullptr) {
		auto result = new Xmpp::Group(group->name());
		result->setSaving(false);
		result->parse(group);
		return result;
	}
	return nullptr;
}

// The list.

publicPeerBoxInner::publicPeerBoxInner(int kind, publicPeerBox *box)
: TWidget(nullptr)
, _box(box)
, _kind(kind)
, _rowHeight(int(double(st::contactsPadding.top()) + double(st::contactsPhotoSize) + double(st::contactsPhotoSize) / 2.
	+ double(st::contactsPadding.top())))
, _topRowHeight(int(double(st::contactsPadding.top()) + double(st::contactsPhotoSize) + double(st::contactsPadding.bottom()))) {
}

publicPeerBoxInner::~publicPeerBoxInner() {
	_search.clear();
	_full.clear();
	qDeleteAll(_records);
}

void publicPeerBoxInner::init() {
	setAttribute(Qt::WA_OpaquePaintEvent);
	_preloadHeight = kPageSize * _rowHeight;
	updateFilter(QString());
	connect(cloudFile::cloudEvents(), SIGNAL(imageLoaded()), this, SLOT(update()));
	if (const auto manager = Xmpp::xmppManager()) {
		// A page or search that failed is told as a failed public search of its request id.
		connect(manager, &Xmpp::XmppManager::publicUsersSearchReceived, this,
			[this](QString id, Xmpp::XmppResult result, Xmpp::PeerRefs) {
				if (result != Xmpp::XmppResultSuccess) {
					onQueryFailed(id);
				}
			});
		connect(manager, &Xmpp::XmppManager::publicGroupsSearchReceived, this,
			[this](QString id, Xmpp::XmppResult result, Xmpp::PeerRefs) {
				if (result != Xmpp::XmppResultSuccess) {
					onQueryFailed(id);
				}
			});
	}
	resizeToRows();
}

void publicPeerBoxInner::updateFilter(const QString &filter) {
	_searchNames.clear();
	_search.clear();
	_filter = filter;
	_searchRequestId.clear();
	_searching = false;
	if (!filter.isEmpty()) {
		_searchRequestId = queryPeers(0, kSearchLimit, filter);
		_searching = !_searchRequestId.isEmpty();
	}
	_sel = -1;
	resizeToRows();
	onSelectionChanged();
}

void publicPeerBoxInner::reset() {
	_fullNames.clear();
	_full.clear();
	_searchNames.clear();
	_search.clear();
	_loadingPage = _searching = _mouseOver = _pageFailed = _endReached = false;
	_pageRequestId.clear();
	_searchRequestId.clear();
	_pageIndex = _currentIndex = 0;
	_total = 0;
	_filter.clear();
	_sel = -1;
	_lastMousePos = QPoint();
	resizeToRows();
	updateSelectedRow();
}

int publicPeerBoxInner::totalCount() const {
	return searchMode() ? _searchNames.size() : int(qMin(_total, qulonglong(INT_MAX)));
}

QList<publicPeerBoxInner::PublicPeerData*> publicPeerBoxInner::peers() const {
	QList<PublicPeerData*> result;
	for (const auto &name : searchMode() ? _searchNames : _fullNames) {
		result.append(_records.value(name));
	}
	return result;
}

QHash<QString, publicPeerBoxInner::PublicPeerData*> publicPeerBoxInner::selectedPeers() const {
	QHash<QString, PublicPeerData*> result;
	for (const auto record : peers()) {
		if (record && record->checked) {
			result.insert(record->name, record);
		}
	}
	return result;
}

void publicPeerBoxInner::setPeerChecked(const QString &name, bool on) {
	if (const auto found = _records.value(name)) {
		found->checked = on;
	}
}

void publicPeerBoxInner::setTopRowEnabled(bool enabled) {
	_topRowEnabled = enabled;
	update();
}

void publicPeerBoxInner::setGroup(Xmpp::Group *group) {
	_group = group;
	update();
}

publicPeerBoxInner::PublicPeerData *publicPeerBoxInner::record(const QString &name) const {
	return _records.value(name);
}

QString publicPeerBoxInner::messageText() const {
	const auto &names = searchMode() ? _searchNames : _fullNames;
	if (!searchMode() && _pageFailed) {
		return lang(lng_public_load_more);
	}
	if (!names.isEmpty()) {
		return QString();
	}
	if (searchMode() ? _searching : _loadingPage) {
		return lang(lng_public_contacts_loading);
	}
	return lang(_kind ? lng_no_public_groups : lng_no_public_contacts);
}

void publicPeerBoxInner::loadNextPage() {
	if (_loadingPage || _endReached) {
		return;
	}
	_pageFailed = false;
	_pageRequestId = queryPeers(_pageIndex * kPageSize, kPageSize, QString());
	if (_pageRequestId.isEmpty()) {
		_pageFailed = true;
		resizeToRows();
		return;
	}
	_loadingPage = true;
	++_pageIndex;
}

void publicPeerBoxInner::preloadIfNeeded(int bottom) {
	if (!_loadingPage && !_pageFailed && !_endReached && !searchMode() && height() - bottom < _preloadHeight) {
		loadNextPage();
	}
}

publicPeerBoxInner::PublicPeerData *publicPeerBoxInner::fill(Xmpp::Peer *peer) {
	const auto name = peer->name();
	auto result = _records.value(name);
	if (!result) {
		result = new PublicPeerData();
		_records.insert(name, result);
	}
	result->name = name;
	// A copy: the session's records live only while their signal is delivered.
	result->source = OrganizationUserPages::recordCopy(peer);
	const auto store = Xmpp::peerData();
	if (const auto user = peer->asUser()) {
		result->nickname = user->nickname();
		result->remark = user->remark();
		result->gender = int(user->gender());
		result->location = user->location();
		result->pexiId = user->pexiId();
		result->departmentId = user->departmentID();
		result->department = user->department();
		result->departmentGroup = user->departmentGroup();
		const auto shown = user->alias().isEmpty() ? user->nickname() : user->alias();
		result->nameText.setText(st::contactsStatusFont, stripInlineCommands(shown), _textNameOptions);
		result->departmentGroupText.setText(st::contactsStatusFont, stripInlineCommands(result->departmentGroup),
			_textNameOptions);
		result->isContact = store->isContact(name);
	} else if (const auto group = peer->asGroup()) {
		result->nickname = group->nickname();
		result->remark = group->news();
		result->owner = group->owner();
		result->memberCount = group->memberCount;
		result->selfIsMember = group->isMember(Xmpp::self());
		result->pexiId = group->pexiId();
		result->security = group->security();
		result->nameText.setText(st::contactsStatusFont, stripInlineCommands(group->displayName()), _textNameOptions);
		const auto owner = store->user(result->owner);
		result->ownerNameText.setText(st::contactsStatusFont,
			owner ? stripInlineCommands(owner->displayName()) : QString(), _textNameOptions);
		result->isContact = result->selfIsMember;
	}
	result->pexiIdText.setText(st::contactsStatusFont, result->pexiId, _textNameOptions);
	if (const auto photo = result->source ? result->source->photo() : nullptr; photo && !photo->isLoaded()) {
		photo->load();
	}
	// A record delivered again keeps its tick: the box's own choice lists still hold it.
	result->over = false;
	result->chosen = _box && _box->isPeerChosen(name);
	return result;
}

void publicPeerBoxInner::onPublicPeerQueryReceived(const QString &id, const QVector<Xmpp::Peer*> &peers,
		qulonglong total) {
	if (id.isEmpty()) {
		return;
	}
	if (id == _pageRequestId) {
		_pageRequestId.clear();
		_total = total;
		auto added = false;
		for (const auto peer : peers) {
			if (!peer || peer->name().isEmpty() || (!peer->isUser() && !peer->isGroup())) {
				continue;
			}
			const auto record = fill(peer);
			if (!_full.contains(record->name)) {
				_fullNames.append(record->name);
				_full.insert(record->name, record);
				added = true;
			}
		}
		_loadingPage = false;
		// An empty page or a full list ends the paging; a page of known names goes on to the next.
		if (peers.isEmpty() || qulonglong(_fullNames.size()) >= _total) {
			_endReached = true;
		}
		if (added || !_total) {
			if (_box) {
				_box->updateTitle();
			}
		}
	} else if (id == _searchRequestId) {
		_searchRequestId.clear();
		_searching = false;
		_searchNames.clear();
		_search.clear();
		for (const auto peer : peers) {
			if (!peer || peer->name().isEmpty() || (!peer->isUser() && !peer->isGroup())) {
				continue;
			}
			const auto record = fill(peer);
			if (!_search.contains(record->name)) {
				_searchNames.append(record->name);
				_search.insert(record->name, record);
			}
		}
		if (_box) {
			_box->updateTitle();
		}
	} else {
		return;
	}
	resizeToRows();
}

void publicPeerBoxInner::onQueryFailed(const QString &id) {
	if (id.isEmpty()) {
		return;
	}
	if (id == _pageRequestId) {
		// The same page is asked again from the row at the end.
		_pageRequestId.clear();
		_loadingPage = false;
		_pageFailed = true;
		--_pageIndex;
	} else if (id == _searchRequestId) {
		_searchRequestId.clear();
		_searching = false;
	} else {
		return;
	}
	resizeToRows();
}

int publicPeerBoxInner::listHeight() const {
	if (searchMode()) {
		return _searchNames.isEmpty() ? int(st::noContactsHeight) : _searchNames.size() * _rowHeight;
	}
	auto result = _topRowHeight + (_fullNames.isEmpty() ? int(st::noContactsHeight) : _fullNames.size() * _rowHeight);
	if (_pageFailed && !_fullNames.isEmpty()) {
		result += int(st::noContactsHeight);
	}
	return result;
}

void publicPeerBoxInner::resizeToRows() {
	const auto w = parentWidget() ? parentWidget()->width() : width();
	resize(w, listHeight());
	update();
}

publicPeerBoxInner::PublicPeerData *publicPeerBoxInner::recordAt(int sel) const {
	if (searchMode()) {
		return (sel >= 0 && sel < _searchNames.size()) ? _search.value(_searchNames[sel]) : nullptr;
	}
	return (sel >= 1 && sel <= _fullNames.size()) ? _full.value(_fullNames[sel - 1]) : nullptr;
}

int publicPeerBoxInner::rowTopOf(int sel) const {
	return searchMode() ? sel * _rowHeight : sel > 0 ? _topRowHeight + (sel - 1) * _rowHeight : 0;
}

publicPeerBoxInner::PublicPeerData *publicPeerBoxInner::hoveredRecord(int *top) const {
	const auto result = (_sel >= 0) ? recordAt(_sel) : nullptr;
	if (result && top) {
		*top = rowTopOf(_sel);
	}
	return result;
}

int publicPeerBoxInner::statusPen(const PublicPeerData *record) const {
	return (record->checked || record->chosen) ? 1 : 0;
}

void publicPeerBoxInner::paintTopRowBase(Painter &p, const QPixmap &icon, int iconLeft, int iconTop,
		const QString &text, bool line) {
	const auto hovered = _topRowEnabled && _sel == 0;
	p.fillRect(0, 0, width(), _topRowHeight, (hovered ? st::contactsBgOver : st::white)->brush);
	p.drawPixmapLeft(iconLeft, iconTop, width(), icon, icon.rect());
	p.setFont(st::contactsNameFont->qfont);
	p.setPen((_topRowEnabled ? st::contactsNewItemFg : st::searchedBarColor)->pen);
	p.drawTextLeft(int(st::contactsPadding.left()) + int(st::contactsPhotoSize) + int(st::contactsPadding.left()),
		int(st::contactsNewItemTop), width(), text);
	if (line) {
		p.setPen(st::boxScrollShadowBg->pen);
		p.drawLine(10, _topRowHeight - 1, width(), _topRowHeight - 1);
	}
	p.translate(0, _topRowHeight);
}

void publicPeerBoxInner::paintMessage(Painter &p, int top) {
	const auto text = messageText();
	if (text.isEmpty()) {
		return;
	}
	const auto loading = (text == lang(lng_public_contacts_loading));
	const auto h = loading ? 0 : st::noContactsFont->height;
	p.setFont(st::noContactsFont->qfont);
	p.setPen(st::noContactsColor->pen);
	p.drawText(QRect(0, top, width(), int(st::noContactsHeight) - h), Qt::AlignCenter, text);
}

void publicPeerBoxInner::paintRow(Painter &p, PublicPeerData *record, bool separator) {
	const auto member = _group && _group->isMember(record->name);
	const auto marked = member || record->checked || record->chosen;
	p.fillRect(0, 0, width(), _rowHeight,
		(marked ? st::dlgActiveSecBG : record->over ? st::contactsBgOver : st::white)->brush);
	const auto photoSize = int(st::contactsPhotoSize);
	if (const auto photo = record->source ? record->source->photo() : nullptr) {
		if (!photo->isLoaded()) {
			photo->load();
		}
		const auto ratio = p.device() ? p.device()->devicePixelRatio() : 1;
		p.drawImage(QRect(int(st::contactsPadding.left()), (_rowHeight - photoSize) / 2, photoSize, photoSize),
			photo->circleImage(photoSize * ratio, photoSize * ratio));
	}
	p.setPen((marked ? st::white : st::black)->pen);
	auto x = int(st::contactsPadding.left()) + photoSize + int(st::contactsPadding.left());
	const auto nameWidth = width() - x - int(st::contactsPadding.right()) - int(st::publicPeerBoxNameSkip);
	const auto statusHeight = st::contactsStatusFont->height;
	auto y = int(st::contactsPadding.top());
	if (record->isUser()) {
		const auto lines = record->departmentGroup.isEmpty() ? 0
			: (nameWidth < record->departmentGroupText.maxWidth()) ? 3 : 2;
		y = lines ? (_rowHeight - statusHeight * lines - int(st::publicPeerBoxItemSkip)) / 2 : (_rowHeight - statusHeight) / 2;
	} else if (record->isGroup()) {
		const auto lines = record->pexiId.isEmpty() ? 2 : 3;
		y = (_rowHeight - statusHeight * lines - int(st::publicPeerBoxItemSkip)) / 2;
	}
	p.setFont(st::contactsStatusFont->qfont);
	record->nameText.paintElidedLeft(p, x, y, nameWidth, width());
	paintRowDetails(p, record, x, y);
	if (separator) {
		p.setPen(((record->checked || record->chosen) ? st::white : st::boxScrollShadowBg)->pen);
		p.drawLine(10, _rowHeight - 1, width(), _rowHeight - 1);
	}
}

void publicPeerBoxInner::paintEvent(QPaintEvent *e) {
	Painter p(this);
	auto y0 = e->rect().top();
	auto y1 = y0 + e->rect().height();
	p.fillRect(e->rect(), st::white->brush);
	const auto separatorAfter = [&](PublicPeerData *record, PublicPeerData *next) {
		return next && (!(record->checked || record->chosen) || next->checked || next->chosen);
	};
	if (searchMode()) {
		if (_searchNames.isEmpty()) {
			_currentIndex = 0;
			if (_box) {
				_box->updateTitle();
			}
			paintMessage(p, 0);
			return;
		}
		const auto first = y0 / _rowHeight;
		const auto last = qMin((y1 + _rowHeight - 1) / _rowHeight, _searchNames.size());
		_currentIndex = last;
		if (_box) {
			_box->updateTitle();
		}
		p.translate(0, first * _rowHeight);
		for (auto i = first; i < last; ++i) {
			const auto record = recordAt(i);
			if (record) {
				p.save();
				paintRow(p, record, separatorAfter(record, recordAt(i + 1)));
				p.restore();
			}
			p.translate(0, _rowHeight);
		}
		return;
	}
	if (_fullNames.isEmpty()) {
		if (y0 < _topRowHeight) {
			p.save();
			paintTopRow(p);
			p.restore();
		}
		_currentIndex = 0;
		if (_box) {
			_box->updateTitle();
		}
		paintMessage(p, _topRowHeight);
		preloadIfNeeded(y1);
		return;
	}
	if (_topRowHeight < y0) {
		y0 += _rowHeight - _topRowHeight;
		y1 += _rowHeight - _topRowHeight;
	}
	const auto first = y0 / _rowHeight;
	const auto last = qMin((y1 + _rowHeight - 1) / _rowHeight, _fullNames.size() + 1);
	if (last > 0) {
		_currentIndex = last - 1;
	}
	if (_box) {
		_box->updateTitle();
	}
	p.save();
	p.translate(0, first < 2 ? _topRowHeight * first : _topRowHeight + _rowHeight * (first - 1));
	for (auto i = first; i < last; ++i) {
		if (i == 0) {
			p.save();
			paintTopRow(p);
			p.restore();
			p.translate(0, _topRowHeight);
			continue;
		}
		if (const auto record = recordAt(i)) {
			p.save();
			paintRow(p, record, separatorAfter(record, recordAt(i + 1)));
			p.restore();
		}
		p.translate(0, _rowHeight);
	}
	p.restore();
	if (_pageFailed) {
		paintMessage(p, _topRowHeight + _fullNames.size() * _rowHeight);
	}
	preloadIfNeeded(y1);
}

void publicPeerBoxInner::enterEvent(QEvent *e) {
	setMouseTracking(true);
}

void publicPeerBoxInner::leaveEvent(QEvent *e) {
	setCursor(Qt::ArrowCursor);
	_mouseOver = false;
	setMouseTracking(false);
	if (_sel >= 0) {
		if (const auto record = recordAt(_sel)) {
			record->over = false;
		}
		updateSelectedRow();
	}
	_sel = -1;
	onSelectionChanged();
}

void publicPeerBoxInner::mouseMoveEvent(QMouseEvent *e) {
	setCursor(Qt::PointingHandCursor);
	_mouseOver = true;
	_lastMousePos = e->globalPos();
	updateSel();
}

void publicPeerBoxInner::updateSel() {
	if (!_mouseOver) {
		onSelectionChanged();
		return;
	}
	if (_sel >= 0) {
		if (const auto record = recordAt(_sel)) {
			record->over = false;
		}
		updateSelectedRow();
	}
	_sel = -1;
	const auto p = mapFromGlobal(_lastMousePos);
	if (searchMode()) {
		_sel = (p.y() >= 0) ? p.y() / _rowHeight : -1;
	} else {
		_sel = (p.y() > _topRowHeight) ? (p.y() - _topRowHeight) / _rowHeight + 1 : (p.y() >= 0 ? 0 : -1);
		if (_sel == 0) {
			if (!_topRowEnabled) {
				setCursor(Qt::ArrowCursor);
			}
			updateSelectedRow();
			return;
		}
	}
	if (const auto record = recordAt(_sel)) {
		record->over = true;
		updateSelectedRow();
		return;
	}
	_sel = -1;
	onSelectionChanged();
}

void publicPeerBoxInner::updateSelectedRow() {
	if (_sel >= 0) {
		const auto top = rowTopOf(_sel);
		update(0, top, width(), (!searchMode() && _sel == 0) ? _topRowHeight : _rowHeight);
	}
	onSelectionChanged();
}

void publicPeerBoxInner::mousePressEvent(QMouseEvent *e) {
	_mouseOver = true;
	_lastMousePos = e->globalPos();
	if (e->button() == Qt::LeftButton) {
		chooseAt(e->pos());
	}
	onSelectionChanged();
}

void publicPeerBoxInner::chooseAt(QPoint point) {
	if (!searchMode() && _pageFailed && point.y() >= _topRowHeight + _fullNames.size() * _rowHeight
			&& !_fullNames.isEmpty()) {
		loadNextPage();
		return;
	}
	if (!searchMode() && _pageFailed && _fullNames.isEmpty() && point.y() >= _topRowHeight) {
		loadNextPage();
		return;
	}
	const auto row = searchMode() ? point.y() / _rowHeight
		: (point.y() > _topRowHeight) ? (point.y() - _topRowHeight) / _rowHeight + 1 : 0;
	if (!searchMode() && row == 0) {
		if (_topRowEnabled && _box) {
			_box->switchTag();
		}
		return;
	}
	const auto record = recordAt(row);
	if (!record || !_box) {
		return;
	}
	const QPointer<publicPeerBoxInner> guard(this);
	_box->choosePeer(record);
	if (!guard) {
		return;
	}
	update(0, rowTopOf(row), width(), _rowHeight);
	if (row > (searchMode() ? 0 : 1)) {
		update(0, rowTopOf(row - 1), width(), _rowHeight);
	}
}

// Public users.

publicUserBoxInner::publicUserBoxInner(int kind, publicPeerBox *box) : publicPeerBoxInner(kind, box) {
	if (const auto manager = Xmpp::xmppManager()) {
		connect(manager, &Xmpp::XmppManager::publicUserQueryReceived, this,
			[this](QString id, Xmpp::PeerRefs peers, qulonglong total, QString) {
				QVector<Xmpp::Peer*> list;
				for (const auto &peer : peers) {
					list.append(peer.data());
				}
				onPublicPeerQueryReceived(id, list, total);
			});
	}
	init();
}

QString publicUserBoxInner::queryPeers(int offset, int limit, const QString &filter) {
	const auto manager = Xmpp::xmppManager();
	return manager ? manager->queryPublicUsers(quint64(offset), quint64(limit), filter) : QString();
}

void publicUserBoxInner::paintTopRow(Painter &p) {
	const auto &icon = artPicture("public_group_1");
	paintTopRowBase(p, icon, int(st::contactsNewItemIconPosition.x()) - 7, int(st::contactsNewItemIconPosition.y()),
		lang(lng_public_group), !fullNames().isEmpty());
}

void publicUserBoxInner::paintRowDetails(Painter &p, const PublicPeerData *record, int &x, int &y) {
	const auto r = qMax(cIntRetinaFactor(), 1);
	if (!record->chosen) {
		if (record->checked || record->over) {
			const auto &check = record->checked ? st::contactsCheckActiveIcon : st::contactsCheckIcon;
			p.paintSpriteAt(int(st::contactsPadding.right()) + int(st::contactsCheckPosition.x()),
				(rowHeight() - spriteHeight(check)) / 2, width(), check);
		}
	}
	const auto &male = artPicture("n_sex_man_icon");
	const auto x1 = x + record->nameText.maxWidth() + 5;
	const auto iconTop = y + (record->nameText.minHeight() - male.height() / r) / 2;
	if (const auto mark = Organization::genderMark(record->gender)) {
		p.drawPixmapLeft(x1, iconTop, width(), *mark, mark->rect());
	}
	// The signed-in user is among the others, marked as such.
	if (record->name == Xmpp::self()) {
		p.setFont(st::contactsStatusFont->qfont);
		p.setPen((statusPen(record) ? st::white : st::contactsStatusFg)->pen);
		p.drawTextLeft(x1 + male.width() / r + 5, iconTop + male.height() / r - st::contactsStatusFont->height, width(),
			QStringLiteral("(%1)").arg(lang(lng_public_self_tip)));
	}
	y += record->nameText.minHeight() + st::contactsStatusFont->height;
	if (!record->departmentGroup.isEmpty()) {
		p.setFont(st::contactsStatusFont->qfont);
		p.setPen((statusPen(record) ? st::white : st::contactsStatusFg)->pen);
		record->departmentGroupText.paintElidedLeft(p, x, y, width() - x - spriteWidth(st::contactsCheckIcon)
			- int(st::contactsPadding.right()) - int(st::publicPeerBoxNameSkip), width());
		y += st::contactsStatusFont->height;
	}
}

// Public groups.

publicGroupBoxInner::publicGroupBoxInner(int kind, publicPeerBox *box) : publicPeerBoxInner(kind, box) {
	_ownerLabel.setText(st::contactsStatusFont, lang(lng_profile_admin) + QLatin1Char(':'), _textNameOptions);
	_pexiIdLabel.setText(st::contactsStatusFont, lang(lng_settings_pexi_id) + QLatin1Char(':'), _textNameOptions);
	if (const auto manager = Xmpp::xmppManager()) {
		connect(manager, &Xmpp::XmppManager::publicGroupQueryReceived, this,
			&publicGroupBoxInner::onPublicGroupQueryReceived);
	}
	init();
}

void publicGroupBoxInner::onPublicGroupQueryReceived(QString id, Xmpp::PeerRefs peers, qulonglong total,
		QString filter) {
	QVector<Xmpp::Peer*> list;
	for (const auto &peer : peers) {
		list.append(peer.data());
	}
	onPublicPeerQueryReceived(id, list, total);
}

QString publicGroupBoxInner::queryPeers(int offset, int limit, const QString &filter) {
	const auto manager = Xmpp::xmppManager();
	// The server counts the group pages from 1.
	return manager ? manager->queryPublicGroups(quint64(offset ? offset : 1), quint64(limit), filter) : QString();
}

void publicGroupBoxInner::paintTopRow(Painter &p) {
	const auto &icon = artPicture("public_user_1");
	paintTopRowBase(p, icon, int(st::contactsNewItemIconPosition.x()) - 1, int(st::contactsNewItemIconPosition.y()),
		lang(lng_public_user), !fullNames().isEmpty());
}

void publicGroupBoxInner::paintRowDetails(Painter &p, const PublicPeerData *record, int &x0, int &y) {
	const auto r = qMax(cIntRetinaFactor(), 1);
	const auto pen = (statusPen(record) ? st::white : st::contactsStatusFg)->pen;
	auto x = x0 + record->nameText.maxWidth() + 5;
	auto right = width() - 15;
	p.setFont(st::contactsStatusFont->qfont);
	p.setPen(pen);
	if (record->isContact) {
		const auto joined = st::contactsStatusFont->elided(lang(lng_joined_group), qMax(right - x - 5, 0));
		p.drawText(QRect(x, y, qMax(right - x - 5, 0), record->nameText.minHeight()), Qt::AlignLeft | Qt::AlignVCenter,
			joined);
	}
	if (record->security) {
		const auto &key = artPicture("vorin_20");
		p.drawPixmapLeft(right - key.width() / r, (rowHeight() - key.height() / r) / 2, width(), key, key.rect());
		right -= key.width() / r + 5;
	}
	auto m = 0;
	if (record->memberCount > 0) {
		const auto count = lng_chat_status_members(lt_count, record->memberCount);
		m = st::contactsStatusFont->width(count);
		p.setPen(pen);
		p.drawText(QRect(right - m, 0, m, rowHeight()), Qt::AlignRight | Qt::AlignVCenter, count);
	}
	y += record->nameText.minHeight();
	const auto v = x0 + qMax(_ownerLabel.maxWidth(), _pexiIdLabel.maxWidth()) + 5;
	const auto valueWidth = qMax(width() - v - spriteWidth(st::contactsCheckIcon) - m - 5
		- int(st::contactsPadding.right()), 0);
	p.setPen(pen);
	_ownerLabel.paintElidedLeft(p, x0, y, _ownerLabel.maxWidth(), width());
	record->ownerNameText.paintElidedLeft(p, v, y, valueWidth, width());
	y += _ownerLabel.minHeight();
	if (!record->pexiId.isEmpty()) {
		_pexiIdLabel.paintElidedLeft(p, x0, y, _pexiIdLabel.maxWidth(), width());
		record->pexiIdText.paintElidedLeft(p, v, y, valueWidth, width());
		y += _pexiIdLabel.minHeight();
	}
}

// The boxes.

TwoTagItemListBox::TwoTagItemListBox(const style::flatScroll &scroll, int width)
: TwoTagScrollableBox(scroll, width) {
	setMaxHeight(int(st::boxMaxListHeight));
}

publicPeerBox::publicPeerBox()
: TwoTagItemListBox(st::dlgScroll, int(st::boxWideWidth))
, _users(new publicUserBoxInner(0, this))
, _groups(new publicGroupBoxInner(1, this))
, _filter(new InputField(this, st::boxSearchField, lang(lng_public_user_filter)))
, _filterCancel(new IconedButton(this, st::boxSearchCancel))
, _topShadow(new ScrollableBoxShadow(this)) {
}

void publicPeerBox::init() {
	const auto topSkip = int(st::boxTitleHeight) + _filter->height() + topExtraHeight();
	const auto bottomSkip = int(st::boxScrollSkip) + bottomExtraHeight();
	TwoTagScrollableBox::init(_users, _groups, bottomSkip, topSkip);
	// A scroll repaints what comes into view, which asks for the next page near the end.
	connect(firstScrollArea(), &ScrollArea::scrolled, _users, &publicPeerBoxInner::updateSel);
	connect(secondScrollArea(), &ScrollArea::scrolled, _groups, &publicPeerBoxInner::updateSel);
	FilterRow::connect(this, _filter, _filterCancel);
	_searchTimer.setSingleShot(true);
	connect(&_searchTimer, &QTimer::timeout, this, &publicPeerBox::onAutoSearchByPeername);
	prepareLayout();
}

bool publicPeerBox::showingUsers() const {
	return !firstScrollArea()->isHidden();
}

void publicPeerBox::updateTitle() {
	update(0, 0, width(), int(st::boxTitleHeight));
}

QString publicPeerBox::trimmedFilter() const {
	return _filter->lastText().trimmed();
}

void publicPeerBox::onFilterUpdate() {
	if (_filter->lastText().isEmpty()) {
		_filterCancel->hide();
		_searchTimer.start(0);
	} else {
		_filterCancel->show();
		_searchTimer.start(kSearchDelay);
	}
}

void publicPeerBox::onAutoSearchByPeername() {
	const auto text = trimmedFilter();
	const auto list = !firstScrollArea()->isHidden() ? static_cast<publicPeerBoxInner*>(_users)
		: !secondScrollArea()->isHidden() ? static_cast<publicPeerBoxInner*>(_groups)
		: nullptr;
	// An unchanged text sends nothing.
	if (list && list->filter() != text) {
		list->updateFilter(text);
	}
}

void publicPeerBox::onFilterCancel() {
	_filter->setText(QString());
}

void publicPeerBox::switchTag() {
	if (firstScrollArea()->isHidden()) {
		secondScrollArea()->hide();
		firstScrollArea()->show();
		_filter->setPlaceholder(lang(lng_public_user_filter));
	} else {
		firstScrollArea()->hide();
		secondScrollArea()->show();
		_filter->setPlaceholder(lang(lng_public_group_filter));
	}
	update();
}

void publicPeerBox::keyPressEvent(QKeyEvent *e) {
	if (_filter->hasFocus()) {
		switch (e->key()) {
		case Qt::Key_Enter:
		case Qt::Key_Return:
			return;
		case Qt::Key_Down:
		case Qt::Key_Up:
		case Qt::Key_PageDown:
		case Qt::Key_PageUp:
			_users->update();
			return;
		default:
			break;
		}
	}
	TwoTagItemListBox::keyPressEvent(e);
}

void publicPeerBox::resizeEvent(QResizeEvent *e) {
	TwoTagItemListBox::resizeEvent(e);
	FilterRow::place(_filter, _filterCancel, nullptr, width());
	_users->resize(width(), _users->height());
	_groups->resize(width(), _groups->height());
	_topShadow->setGeometry(0, int(st::boxTitleHeight) + _filter->height(), width(), int(st::lineWidth));
}

void publicPeerBox::hideChildren() {
	_filter->hide();
	_filterCancel->hide();
	_topShadow->hide();
	TwoTagItemListBox::hideChildren();
}

void publicPeerBox::showChildren() {
	_topShadow->show();
	_filter->show();
	_filterCancel->setVisible(!_filter->lastText().isEmpty());
	TwoTagItemListBox::showChildren();
}

void publicPeerBox::onShown() {
	_filter->setFocus();
}

// Browse box.

publicPeerScanBox::publicPeerScanBox() {
	init();
}

void publicPeerScanBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	const auto list = showingUsers() ? static_cast<publicPeerBoxInner*>(_users) : static_cast<publicPeerBoxInner*>(_groups);
	paintTitle(p, lang(showingUsers() ? lng_public_user : lng_public_group),
		lng_public_peer_current_and_all(lt_current_index, QString::number(list->currentIndex()),
			lt_total_members, QString::number(list->totalCount())));
}

void publicPeerScanBox::choosePeer(publicPeerBoxInner::PublicPeerData *record) {
	openPeerProfile(record, "publicPeerScanBox::choosePeer.");
}

// Select box.

publicUserSelectBox::publicUserSelectBox(int mode)
: _mode(mode)
, _action(new BoxButton(this, lang(mode == CreateMode ? lng_create_group_create : lng_participant_invite),
	st::defaultBoxButton))
, _back(new BoxButton(this, lang(lng_create_group_back), st::cancelBoxButton))
, _bottomShadow(new ScrollableBoxShadow(this)) {
	_bottomExtra = _action->height() + int(st::boxButtonPadding.bottom()) + int(st::boxButtonPadding.top())
		- int(st::boxScrollSkip);
	init();
	connect(_action, &BoxButton::clicked, this, &publicUserSelectBox::onCreate);
	connect(_back, &BoxButton::clicked, this, &publicUserSelectBox::onClose);
	_users->setTopRowEnabled(false);
}

void publicUserSelectBox::setSelected(const QStringList &selected) {
	_selected = selected;
	_users->update();
}

void publicUserSelectBox::setGroup(Xmpp::Group *group) {
	_users->setGroup(group);
}

int publicUserSelectBox::selectedCount() const {
	return _selected.size() + _checkedIds.size();
}

bool publicUserSelectBox::isPeerChosen(const QString &name) const {
	return name == Xmpp::self() || _selected.contains(name);
}

void publicUserSelectBox::choosePeer(publicPeerBoxInner::PublicPeerData *record) {
	if (record->chosen || isPeerChosen(record->name) || !record->isUser()) {
		return;
	}
	record->checked = !record->checked;
	_checkedIds.removeAll(record->name);
	if (record->checked) {
		_checkedIds.append(record->name);
	}
	updateTitle();
}

void publicUserSelectBox::onCreate() {
	if (_mode == CreateMode) {
		if (!_createRequestId.isEmpty()) {
			return;
		}
		connect(Xmpp::xmppManager(), &Xmpp::XmppManager::groupCreated, this, &publicUserSelectBox::onGroupCreated,
			Qt::UniqueConnection);
		QStringList members;
		for (const auto &id : _selected + _checkedIds + QStringList{ Xmpp::self() }) {
			if (!id.isEmpty() && !members.contains(id)) {
				members.append(id);
			}
		}
		_createRequestId = Xmpp::xmppManager()->createGroup(_creationName, members, _creationSubject, false);
		if (_createRequestId.isEmpty()) {
			_filter->showError();
			replaceBoxInMainWindow(new InformBox(lang(lng_create_group_fail_dialog)));
		}
		return;
	}
	const auto members = _selected + _checkedIds;
	if (members.isEmpty()) {
		_filter->setFocus();
		_filter->showError();
		return;
	}
	if (const auto group = Xmpp::peerData()->group(_creationName)) {
		QStringList invited;
		for (const auto &id : members) {
			if (!group->isMember(id) && !invited.contains(id)) {
				invited.append(id);
			}
		}
		if (!invited.isEmpty()) {
			Xmpp::xmppManager()->inviteGroupMembers(_creationName, invited);
		}
		const auto name = _creationName;
		hideMainWindowBox(false);
		navigation().showPeerHistory(name);
		return;
	}
	hideMainWindowBox(false);
}

void publicUserSelectBox::onGroupCreated(QString id, Xmpp::XmppResult result, QString info) {
	if (id.isEmpty() || id != _createRequestId) {
		return;
	}
	_createRequestId.clear();
	if (result != Xmpp::XmppResultSuccess) {
		_filter->setFocus();
		_filter->showError();
		update();
		// Over this box, which keeps its choice for another try.
		replaceBoxInMainWindow(new InformBox(lang(lng_create_group_fail_dialog)));
		return;
	}
	const auto name = _creationName;
	const auto photo = _creationPhoto;
	hideMainWindowBox(false);
	if (!photo.isNull()) {
		boxHost().uploadProfilePhoto(photo, name);
	}
}

void publicUserSelectBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	paintTitle(p, lang(lng_public_user), lng_public_peer_select_and_current_and_all(
		lt_selected_number, QString::number(selectedCount()),
		lt_current_index, QString::number(_users->currentIndex()),
		lt_total_members, QString::number(_users->totalCount())));
}

void publicUserSelectBox::resizeEvent(QResizeEvent *e) {
	publicPeerBox::resizeEvent(e);
	const auto &padding = st::boxButtonPadding;
	const auto top = height() - int(padding.bottom()) / 2 - _action->height();
	_action->move(width() - int(padding.right()) - _action->width(), top);
	_back->move(_action->x() - int(padding.left()) - _back->width(), top);
	_bottomShadow->setGeometry(0, height() - int(padding.bottom()) - _action->height() - int(padding.top())
		- int(st::lineWidth), width(), int(st::lineWidth));
}

void publicUserSelectBox::hideChildren() {
	_action->hide();
	_back->hide();
	_bottomShadow->hide();
	publicPeerBox::hideChildren();
}

void publicUserSelectBox::showChildren() {
	_action->show();
	_back->show();
	_bottomShadow->show();
	publicPeerBox::showChildren();
}

// The public users of one department.

departmentPublicUserBoxInner::departmentPublicUserBoxInner(int kind, organizationPeerBox *box)
: publicPeerBoxInner(kind, box)
, _organizationBox(box)
, _details(new LinkButton(this, lang(lng_box_show_profile), st::btnDefLink)) {
	_tag = QStringLiteral("departmentpublic-%1").arg(quintptr(this), 0, 16);
	_groupLabel.setText(st::contactsStatusFont, lang(lng_department_setting_title) + QLatin1Char(':'), _textNameOptions);
	if (const auto manager = Xmpp::xmppManager()) {
		connect(manager, &Xmpp::XmppManager::queryDepartmentPublicUserResult, this,
			&departmentPublicUserBoxInner::onQueryDepartmentPublicUserResult);
		connect(manager, &Xmpp::XmppManager::publicUserQueryReceived, this,
			[this](QString id, Xmpp::PeerRefs peers, qulonglong total, QString) {
				QVector<Xmpp::Peer*> list;
				for (const auto &peer : peers) {
					list.append(peer.data());
				}
				nameDepartments(list);
				onPublicPeerQueryReceived(id, list, total);
			});
	}
	init();
	_details->hide();
	connect(_details, &LinkButton::clicked, this, &departmentPublicUserBoxInner::onDeatils);
}

void departmentPublicUserBoxInner::probeTotal() {
	if (const auto manager = Xmpp::xmppManager()) {
		_probeId = manager->queryDepartmentPublicUser(0, 0, 1, _tag);
	}
}

QString departmentPublicUserBoxInner::queryPeers(int offset, int limit, const QString &filter) {
	const auto manager = Xmpp::xmppManager();
	if (!manager) {
		return QString();
	}
	if (!filter.isEmpty()) {
		return manager->queryPublicUsers(quint64(offset), quint64(limit), filter);
	}
	// The users without a department are those of department 0.
	_pageDepartment = (_departmentId == OrganizationListView::kNoDepartmentId) ? 0 : _departmentId;
	return manager->queryDepartmentPublicUser(_pageDepartment, quint64(offset), quint64(limit), _tag);
}

void departmentPublicUserBoxInner::nameDepartments(const QVector<Xmpp::Peer*> &peers) {
	if (!_organizationBox) {
		return;
	}
	for (const auto peer : peers) {
		if (const auto user = peer ? peer->asUser() : nullptr) {
			user->setDepartment(_organizationBox->departmentName(user->departmentID()));
		}
	}
}

void departmentPublicUserBoxInner::onQueryDepartmentPublicUserResult(bool flag, qulonglong departmentid,
		Xmpp::UserRefs users, qulonglong total, QString filter, QString info) {
	// The tag tells this list's answers from those of other views; a failure carries its error
	// text where the request id would be.
	if (filter != _tag) {
		return;
	}
	if (!flag) {
		if (departmentid == _pageDepartment) {
			onQueryFailed(currentPageRequest());
		}
		return;
	}
	if (info == _probeId || departmentid == 0) {
		_publicUserTotal = int(total);
		if (_organizationBox) {
			_organizationBox->setPublicUserTotal(_publicUserTotal);
		}
	}
	if (info != _probeId) {
		QVector<Xmpp::Peer*> list;
		for (const auto &user : users) {
			list.append(user.data());
		}
		nameDepartments(list);
		onPublicPeerQueryReceived(info, list, total);
	} else {
		_probeId.clear();
	}
	if (_organizationBox) {
		_organizationBox->updateCountTitle();
	}
}

void departmentPublicUserBoxInner::paintTopRow(Painter &p) {
	const auto &icon = artPicture("go_back");
	const auto iconHeight = Organization::logicalSize(icon).height();
	paintTopRowBase(p, icon, int(st::contactsNewItemIconPosition.x()) - 2, (topRowHeight() - iconHeight) / 2,
		lang(lng_menu_back), true);
}

void departmentPublicUserBoxInner::paintRowDetails(Painter &p, const PublicPeerData *record, int &x, int &y) {
	const auto r = qMax(cIntRetinaFactor(), 1);
	const auto &male = artPicture("n_sex_man_icon");
	const auto x1 = x + record->nameText.maxWidth() + 5;
	const auto iconTop = y + (record->nameText.minHeight() - male.height() / r) / 2;
	if (const auto mark = Organization::genderMark(record->gender)) {
		p.drawPixmapLeft(x1, iconTop, width(), *mark, mark->rect());
	}
	// The signed-in user is among the others, marked as such.
	const auto self = (record->name == Xmpp::self());
	if (self || record->isContact) {
		p.setFont(st::contactsStatusFont->qfont);
		p.setPen((statusPen(record) ? st::white : st::contactsStatusFg)->pen);
		p.drawTextLeft(x1 + male.width() / r + 5, iconTop + male.height() / r - st::contactsStatusFont->height, width(),
			QStringLiteral("(%1)").arg(lang(self ? lng_public_self_tip : lng_public_already_friend_tip)));
	}
	y += record->nameText.minHeight();
	if (!record->departmentGroup.isEmpty()) {
		p.setFont(st::contactsStatusFont->qfont);
		p.setPen((statusPen(record) ? st::white : st::contactsStatusFg)->pen);
		record->departmentGroupText.paintElidedLeft(p, x, y, width() - x - spriteWidth(st::contactsCheckIcon)
			- int(st::contactsPadding.right()) - int(st::publicPeerBoxNameSkip), width());
		y += _groupLabel.minHeight();
	}
}

void departmentPublicUserBoxInner::onSelectionChanged() {
	auto top = 0;
	const auto record = hoveredRecord(&top);
	if (!record) {
		_details->hide();
		return;
	}
	_details->setStyle((record->checked || record->chosen) ? st::btnDefCheckLink : st::btnDefLink);
	_details->move(width() - _details->width() - int(st::contactPhoneSkip), top + (rowHeight() - _details->height()) / 2);
	_details->show();
}

void departmentPublicUserBoxInner::onDeatils() {
	const auto record = hoveredRecord();
	if (!record) {
		return;
	}
	const auto box = _organizationBox;
	openPeerProfile(record, "departmentPublicUserBoxInner::onDeatils.");
	if (box) {
		box->onClose();
	}
}

// The organisation peer box.

organizationPeerBox::organizationPeerBox()
: _tree(new OrganizationListView(this, this))
, _departmentList(new departmentPublicUserBoxInner(0, this))
, _footer(new organizationPeerBoxBottom(this))
, _title(lang(lng_public_user)) {
	// The base's user list is not shown here; the department list takes its place.
	_users->setParent(this);
	_users->hide();
	_addition = countText(DepartmentManager::instance()->totalCount());
	_tree->setShowNoDepartment(true);
	_tree->setSelectable(false);
	_tree->onDepartmentLoaded();
	_departmentList->probeTotal();
	_topSkip = int(st::boxTitleHeight) + _filter->height() + topExtraHeight();
	_bottomSkip = int(st::boxScrollSkip);
	TwoTagScrollableBox::init(_departmentList, _groups, _bottomSkip + bottomExtraHeight(), _topSkip);
	setFirstSkips(int(st::boxScrollSkip) + int(st::organizationContactFootHeight), _topSkip);
	connect(firstScrollArea(), &ScrollArea::scrolled, _departmentList, &publicPeerBoxInner::updateSel);
	connect(secondScrollArea(), &ScrollArea::scrolled, _groups, &publicPeerBoxInner::updateSel);
	FilterRow::connect(this, _filter, _filterCancel);
	_searchTimer.setSingleShot(true);
	connect(&_searchTimer, &QTimer::timeout, this, &organizationPeerBox::onAutoSearchByPeername);
	_tree->move(0, _topSkip);
	hideChildren();
	prepareLayout();
}

QString organizationPeerBox::countText(quint64 count) const {
	return lng_box_title_members(lt_count, double(count));
}

QString organizationPeerBox::departmentName(quint64 id) const {
	if (id == 0) {
		return QString();
	}
	const auto node = _tree->nodeById(id);
	return node ? node->name() : QString();
}

void organizationPeerBox::setPublicUserTotal(int total) {
	_tree->setNoDepartmentCount(total);
	_tree->update();
	_tree->listView()->update();
}

void organizationPeerBox::updateCountTitle() {
	if (_departmentList->departmentId() == 0 && _showingTree) {
		_addition = countText(DepartmentManager::instance()->totalCount() + quint64(qMax(_departmentList->publicUserTotal(), 0)));
		updateTitle();
	}
}

void organizationPeerBox::showFaceWidgets(Face face) {
	_tree->setVisible(face == Face::Tree);
	firstScrollArea()->setVisible(face == Face::Users);
	_footer->setVisible(face == Face::Users);
	secondScrollArea()->setVisible(face == Face::Groups);
}

void organizationPeerBox::showFace(Face face) {
	showFaceWidgets(face);
	if (face == Face::Tree) {
		_showingTree = true;
		_title = lang(lng_public_user);
		_addition = countText(DepartmentManager::instance()->totalCount()
			+ quint64(qMax(_departmentList->publicUserTotal(), 0)));
	} else if (face == Face::Users) {
		_showingTree = false;
		_title = lang(lng_public_user);
	} else {
		_title = lang(lng_public_group);
		_addition.clear();
	}
	_filter->setPlaceholder(lang(face == Face::Groups ? lng_public_group_filter : lng_public_user_filter));
	updateTitle();
}

void organizationPeerBox::switchTag() {
	showFace(Face::Tree);
}

void organizationPeerBox::headerRowClicked(OrganizationListView *view) {
	showFace(Face::Groups);
}

void organizationPeerBox::departmentClicked(OrganizationListView *view, int row, OrganizationItem *node) {
	if (!node || node->strictIndependent()) {
		return;
	}
	const auto id = node->id();
	if (_departmentList->departmentId() != id) {
		_departmentList->reset();
		_departmentList->setDepartmentId(id);
	}
	const auto count = (id == OrganizationListView::kNoDepartmentId) ? quint64(qMax(_departmentList->publicUserTotal(), 0))
		: DepartmentManager::instance()->publicUserCount(id);
	_addition = QStringLiteral("-  ") + Organization::elideFromStart(node->name() + QLatin1Char(' ') + countText(count),
		180, st::normalFont->qfont);
	showFace(Face::Users);
}

void organizationPeerBox::paintHeaderRow(Painter &p, OrganizationListView *view, QPoint mousePos, QSize rowSize,
		bool hovered) {
	p.fillRect(QRect(0, 1, rowSize.width(), rowSize.height()), (hovered ? st::contactsBgOver : st::white)->brush);
	const auto &icon = artPicture("public_group_1");
	const auto iconSize = Organization::logicalSize(icon);
	p.drawPixmapLeft(int(st::contactsNewItemIconPosition.x()) - 6, (rowSize.height() - iconSize.height()) / 2,
		rowSize.width(), icon, icon.rect());
	p.setFont(st::contactsNameFont->qfont);
	p.setPen(st::contactsNewItemFg->pen);
	p.drawTextLeft(int(st::contactsPadding.left()) + int(st::contactsPhotoSize) + int(st::contactsPadding.left()),
		(rowSize.height() - st::contactsNameFont->height) / 2, rowSize.width(), lang(lng_public_group));
	p.setPen(st::boxScrollShadowBg->pen);
	p.drawLine(10, rowSize.height() - 1, rowSize.width(), rowSize.height() - 1);
}

void organizationPeerBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	paintTitle(p, _title, _addition);
}

void organizationPeerBox::resizeEvent(QResizeEvent *e) {
	publicPeerBox::resizeEvent(e);
	_tree->setGeometry(0, _topSkip, width(), height() - _topSkip - _bottomSkip);
	_footer->setGeometry(0, height() - int(st::boxScrollSkip) - int(st::organizationContactFootHeight)
		- int(st::lineWidth), width(), int(st::organizationContactFootHeight));
	_departmentList->resize(width(), _departmentList->height());
}

void organizationPeerBox::hideChildren() {
	_tree->hide();
	_footer->hide();
	publicPeerBox::hideChildren();
	_users->hide();
}

void organizationPeerBox::showChildren() {
	publicPeerBox::showChildren();
	_users->hide();
	showFaceWidgets(_showingTree ? Face::Tree : Face::Users);
}

void organizationPeerBox::onFilterUpdate() {
	const auto groups = !secondScrollArea()->isHidden();
	if (!_filter->lastText().isEmpty()) {
		_filterCancel->show();
		_searchTimer.start(kSearchDelay);
		if (!groups) {
			showFaceWidgets(Face::Users);
		}
	} else {
		_filterCancel->hide();
		_searchTimer.start(0);
		if (!groups && _showingTree) {
			showFaceWidgets(Face::Tree);
		}
	}
}

void organizationPeerBox::onAutoSearchByPeername() {
	const auto text = trimmedFilter();
	const auto list = !firstScrollArea()->isHidden() ? static_cast<publicPeerBoxInner*>(_departmentList)
		: !secondScrollArea()->isHidden() ? static_cast<publicPeerBoxInner*>(_groups)
		: nullptr;
	if (list && list->filter() != text) {
		list->updateFilter(text);
	}
}

void organizationPeerBox::choosePeer(publicPeerBoxInner::PublicPeerData *record) {
	if (record->isUser()) {
		record->checked = !record->checked;
		updateTitle();
	} else if (record->isGroup()) {
		openPeerProfile(record, "organizationPeerBox::choosePeer.");
		onClose();
	}
}

void organizationPeerBox::onSelectAllPeer() {
	if (_departmentList->isHidden()) {
		return;
	}
	for (const auto record : _departmentList->peers()) {
		if (record) {
			_departmentList->setPeerChecked(record->name, true);
		}
	}
	_departmentList->update();
}

void organizationPeerBox::onAddFriends() {
	const auto checked = _departmentList->selectedPeers();
	auto names = checked.keys();
	std::sort(names.begin(), names.end());
	QVector<QPair<QString, QString>> users;
	for (const auto &name : names) {
		if (const auto record = checked.value(name)) {
			users.push_back({ name, record->nickname });
		}
	}
	// Over this box, which keeps its list and ticks.
	sendFriendRequests(users);
}
