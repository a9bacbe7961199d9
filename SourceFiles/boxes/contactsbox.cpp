#include "boxes/contactsbox.h"

#include "core/navigation.h"
#include "boxes/boxhost.h"
#include "boxes/filterrow.h"
#include "boxes/layerwidget.h"
#include "http/cloudsession.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/art_pictures.h"
#include "gui/flatbutton.h"
#include "gui/iconbutton.h"
#include "gui/inputs/inputfield.h"
#include "gui/scrollarea.h"
#include "gui/text/search_keys.h"
#include "gui/text/text_commands.h"
#include "boxes/confirmbox.h"
#include "lang/lang.h"
#include "model/appregistry.h"
#include "style/style.h"
#include "records/xmppgroup.h"
#include "xmpp/xmppiqgroup.h"
#include "records/xmpppeers.h"
#include "records/xmppuser.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>

#include <algorithm>
#include <functional>

namespace {

// Conferences take at most this many participants besides the signed-in user.
constexpr int kMaxChosen = 31;

int spriteHeight(const style::sprite &sprite) {
	return sprite.height() / qMax(cIntRetinaFactor(), 1);
}

int spriteWidth(const style::sprite &sprite) {
	return sprite.width() / qMax(cIntRetinaFactor(), 1);
}

// The characters of filter occur in name in their order.
bool matchesInOrder(const QString &name, const QString &filter) {
	auto from = 0;
	for (const auto ch : filter) {
		const auto at = name.indexOf(ch, from);
		if (at < 0) {
			return false;
		}
		from = at + 1;
	}
	return true;
}

// The ids in the order of the members' names in the group, each once; keep() picks them.
QStringList sortedMembers(const QString &groupName, const QStringList &ids, const std::function<bool(const QString &)> &keep) {
	const auto peers = Xmpp::peerData();
	QVector<QPair<QString, QString>> sorted;
	for (const auto &id : ids) {
		if (keep(id)) {
			sorted.append({ peers->memberPinyinName(groupName, id).toLower(), id });
		}
	}
	std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
	QStringList result;
	for (const auto &entry : sorted) {
		if (!result.contains(entry.second)) {
			result.append(entry.second);
		}
	}
	return result;
}

// A member's name in the group (else the display name) and the user's remark.
template <typename RowData>
void fillRowData(RowData &record, const QString &groupName, const QString &id, Xmpp::User *user) {
	auto name = user ? user->displayName() : id;
	if (!groupName.isEmpty()) {
		const auto inGroup = Xmpp::peerData()->memberDisplayName(groupName, id);
		if (!inGroup.isEmpty()) {
			name = inGroup;
		}
	}
	record.name.setText(st::contactsNameFont, name, _textNameOptions);
	record.status.setText(st::contactsStatusFont, user ? user->remark() : QString(), _textNameOptions);
}

} // namespace

// Lists that follow the mouse.

void MouseRowsInner::updateSel() {
	if (!_mouseSelection) {
		return;
	}
	const auto parent = parentWidget();
	const auto local = mapFromGlobal(_lastMousePosition);
	hoverAt(local, parent ? parent->rect().contains(parent->mapFromGlobal(_lastMousePosition)) : rect().contains(local));
}

void MouseRowsInner::mouseMoveEvent(QMouseEvent *e) {
	_mouseSelection = true;
	_lastMousePosition = e->globalPos();
	updateSel();
}

void MouseRowsInner::mousePressEvent(QMouseEvent *e) {
	mouseMoveEvent(e);
	if (e->button() == Qt::LeftButton) {
		leftPressed();
	}
}

void MouseRowsInner::enterEvent(QEvent *e) {
	setMouseTracking(true);
}

void MouseRowsInner::leaveEvent(QEvent *e) {
	_mouseSelection = false;
	setMouseTracking(false);
	hoverLost();
}

// The participant list.

ContactsInner::ContactsInner(int mode, Xmpp::Group *group)
: _rowHeight(int(st::contactsPadding.top()) + int(st::contactsPhotoSize) + int(st::contactsPadding.bottom()))
, _group(group)
, _mode(mode) {
	if (_group) {
		const auto me = Xmpp::self();
		const auto service = Xmpp::customerServerName();
		_members = sortedMembers(_group->name(), _group->members(), [&](const QString &id) {
			return id != me && id != service && Xmpp::peerData()->user(id);
		});
	}
	connect(cloudFile::cloudEvents(), SIGNAL(imageLoaded()), this, SLOT(update()));
	setAttribute(Qt::WA_OpaquePaintEvent);
	relayout();
	preloadPhotos(0);
}

ContactsInner::~ContactsInner() = default;

Xmpp::User *ContactsInner::userOf(const QString &id) const {
	if (const auto found = _found.value(id)) {
		return found.get();
	}
	return Xmpp::peerData()->user(id);
}

ContactsInner::RowData *ContactsInner::rowData(const QString &id) {
	auto &record = _records[id];
	if (!record) {
		record = std::make_shared<RowData>();
		fillRowData(*record, _group ? _group->name() : QString(), id, userOf(id));
	}
	return record.get();
}

QStringList ContactsInner::serverRows() const {
	return _filter.isEmpty() ? _kept : _results;
}

void ContactsInner::applyFilter(const QString &text) {
	const auto filter = searchKeyForText(text);
	if (filter == _filter) {
		return;
	}
	_filter = filter;
	_results.clear();
	_selected = _selectedServer = -1;
	stopMouseSelection();
	if (_filter.isEmpty()) {
		relayout();
		preloadPhotos(0);
		return;
	}
	_filtered.clear();
	const auto peers = Xmpp::peerData();
	for (const auto &id : _members) {
		const auto pinyin = peers->memberPinyinName(_group ? _group->name() : QString(), id).toLower();
		const auto user = userOf(id);
		const auto shown = user ? user->displayName().toLower() : QString();
		if (matchesInOrder(pinyin, _filter) || (user && matchesInOrder(user->pinyinName().toLower(), _filter))
			|| shown.contains(_filter)) {
			_filtered.append(id);
		}
	}
	_selected = _filtered.isEmpty() ? -1 : 0;
	relayout();
	emit searchByUsername();
	preloadPhotos(0);
}

QStringList ContactsInner::rememberUsers(const Xmpp::PeerRefs &peers) {
	QStringList result;
	for (const auto &peer : peers) {
		if (!peer || !peer->isUser() || peer->isSelf()) {
			continue;
		}
		const auto id = peer->name();
		auto copy = std::make_shared<Xmpp::User>(id);
		copy->setSaving(false);
		copy->parse(peer->asUser());
		_found.insert(id, copy);
		_records.remove(id);
		result.append(id);
	}
	return result;
}

void ContactsInner::serverResultsReceived(const QStringList &ids) {
	for (const auto &id : ids) {
		if (_results.contains(id) || !_found.contains(id)) {
			continue;
		}
		if (const auto photo = _found.value(id)->photo(); photo && !photo->isLoaded()) {
			photo->load();
		}
		_results.append(id);
	}
	relayout();
}

void ContactsInner::toggle(const QString &id) {
	const auto before = _checked.size();
	if (_checked.contains(id)) {
		_checked.remove(id);
	} else {
		_checked.insert(id);
	}
	if (_checked.size() != before) {
		emit chosenChanged();
	}
}

void ContactsInner::chooseParticipant() {
	const auto &members = memberRows();
	const auto servers = serverRows();
	if (_selectedServer >= 0 && _selectedServer < servers.size()) {
		const auto id = servers[_selectedServer];
		toggle(id);
		if (!_filter.isEmpty() && !_kept.contains(id)) {
			_kept.append(id);
		}
	} else if (_selected >= 0 && _selected < members.size()) {
		toggle(members[_selected]);
	} else {
		return;
	}
	if (!_filter.isEmpty()) {
		emit selectAllQuery();
	}
	update();
}

QStringList ContactsInner::chosenIds() const {
	QStringList result;
	const auto me = Xmpp::self();
	for (const auto &id : _members + _kept) {
		if (_checked.contains(id) && id != me && !result.contains(id)) {
			result.append(id);
		}
	}
	return result;
}

int ContactsInner::serverTop() const {
	return memberRows().size() * _rowHeight + int(st::searchedBarHeight);
}

void ContactsInner::relayout() {
	const auto members = memberRows().size();
	const auto servers = serverRows().size();
	auto height = members * _rowHeight;
	if (servers > 0) {
		height += int(st::searchedBarHeight) + servers * _rowHeight;
	}
	resize(width(), height > 0 ? height : int(st::noContactsHeight));
	update();
}

void ContactsInner::repaintSelection() {
	if (_selected >= 0) {
		update(0, _selected * _rowHeight, width(), _rowHeight);
	}
	if (_selectedServer >= 0) {
		update(0, serverTop() + _selectedServer * _rowHeight, width(), _rowHeight);
	}
}

void ContactsInner::hoverAt(QPoint local, bool inside) {
	const auto y = local.y();
	const auto members = memberRows().size();
	const auto servers = serverRows().size();
	auto selected = -1;
	auto server = -1;
	if (inside && y >= 0 && y < members * _rowHeight) {
		selected = y / _rowHeight;
	} else if (inside && servers > 0 && y >= serverTop()) {
		server = (y - serverTop()) / _rowHeight;
		if (server >= servers) {
			server = -1;
		}
	}
	if (selected != _selected || server != _selectedServer) {
		repaintSelection();
		_selected = selected;
		_selectedServer = server;
		repaintSelection();
	}
}

void ContactsInner::moveSelection(int direction) {
	stopMouseSelection();
	const auto members = memberRows().size();
	const auto servers = serverRows().size();
	const auto total = members + servers;
	if (total == 0) {
		return;
	}
	auto current = (_selected >= 0) ? _selected : (_selectedServer >= 0) ? members + _selectedServer : -1;
	current = qBound(0, current + direction, total - 1);
	repaintSelection();
	if (current < members) {
		_selected = current;
		_selectedServer = -1;
		emit mustScrollTo(_selected * _rowHeight, (_selected + 1) * _rowHeight);
	} else {
		_selected = -1;
		_selectedServer = current - members;
		const auto top = serverTop() + _selectedServer * _rowHeight;
		emit mustScrollTo(top, top + _rowHeight);
	}
	repaintSelection();
}

void ContactsInner::moveSelectionPage(int pixels, int direction) {
	const auto rows = pixels / _rowHeight;
	if (rows != 0) {
		moveSelection(rows * direction);
	}
}

void ContactsInner::preloadPhotos(int top) {
	const auto viewport = parentWidget() ? parentWidget()->height() : height();
	const auto bottom = qMax(top, 0) + 5 * viewport;
	const auto &members = memberRows();
	const auto last = qMin(members.size(), bottom / _rowHeight + 1);
	for (auto i = qMax(top, 0) / _rowHeight; i < last; ++i) {
		if (const auto user = userOf(members[i])) {
			if (const auto photo = user->photo(); photo && !photo->isLoaded()) {
				photo->load();
			}
		}
	}
}

void ContactsInner::paintBar(Painter &p) {
	const QRect bar(0, 0, width(), int(st::searchedBarHeight));
	p.fillRect(bar, st::searchedBarBG->brush);
	p.setFont(st::searchedBarFont->qfont);
	p.setPen(st::searchedBarColor->pen);
	p.drawText(bar, Qt::AlignCenter, lang(lng_search_global_users_results));
}

void ContactsInner::paintRow(Painter &p, const QString &id, bool selected) {
	const auto checked = _checked.contains(id);
	selected = selected && !checked;
	const QRect area(0, 0, width(), _rowHeight);
	p.fillRect(area, (checked ? st::dlgActiveSecBG : selected ? st::contactsBgOver : st::white)->brush);
	const auto user = userOf(id);
	const auto &padding = st::contactsPadding;
	const auto photoSize = int(st::contactsPhotoSize);
	if (user) {
		if (const auto photo = user->photo()) {
			const auto ratio = p.device() ? p.device()->devicePixelRatio() : 1;
			p.drawImage(QRect(padding.left(), padding.top(), photoSize, photoSize),
				photo->circleImage(photoSize * ratio, photoSize * ratio));
		}
	}
	const auto record = rowData(id);
	const auto nameLeft = padding.left() + photoSize + padding.left();
	const auto checkArea = 2 * int(st::contactsCheckPosition.x()) + spriteWidth(st::contactsCheckIcon);
	const auto nameWidth = qMax(width() - nameLeft - padding.right() - checkArea - 20, 0);
	p.setFont(st::contactsNameFont->qfont);
	p.setPen((checked ? st::white : st::black)->pen);
	const auto twoLines = !record->status.isEmpty();
	const auto nameTop = twoLines ? padding.top() + int(st::contactsNameTop)
								  : (_rowHeight - st::contactsNameFont->height) / 2;
	const Text name(st::contactsNameFont, shownName(id, nameWidth, st::contactsNameFont), _textNameOptions);
	name.paintElidedLeft(p, nameLeft, nameTop, nameWidth, width());
	if (selected || checked) {
		const auto &check = checked ? st::contactsCheckActiveIcon : st::contactsCheckIcon;
		p.paintSpriteAt(padding.right() + int(st::contactsCheckPosition.x()),
			(_rowHeight - spriteHeight(check)) / 2, width(), check);
	}
	if (twoLines) {
		p.setFont(st::contactsStatusFont->qfont);
		p.setPen((checked ? st::white : st::contactsStatusFg)->pen);
		record->status.paintElidedLeft(p, nameLeft, padding.top() + int(st::contactsStatusTop), nameWidth, width());
	}
}

// A server search result in the filtered view wears the chat list's face: the users found are not
// members of the group, they are shown as the chat list shows people.
void ContactsInner::paintServerRow(Painter &p, const QString &id, bool selected) {
	const auto checked = _checked.contains(id);
	p.fillRect(QRect(0, 0, width(), _rowHeight),
		(checked ? st::dlgActiveSecBG : selected ? st::contactsBgOver : st::white)->brush);
	const auto user = userOf(id);
	const auto photoSize = int(st::dlgPhotoSize);
	if (const auto photo = user ? user->photo() : nullptr) {
		const auto ratio = p.device() ? p.device()->devicePixelRatio() : 1;
		p.drawImage(QRect(int(st::dlgPaddingHor), int(st::dlgPaddingVer), photoSize, photoSize),
			photo->circleImage(photoSize * ratio, photoSize * ratio));
	}
	const auto record = rowData(id);
	const auto nameLeft = int(st::dlgPaddingHor) + photoSize + int(st::dlgPhotoPadding);
	const auto nameWidth = qMax(width() - nameLeft - int(st::dlgPaddingHor), 0);
	const QRect nameArea(nameLeft, int(st::dlgPaddingVer) + int(st::dlgNameTop), nameWidth, st::msgNameFont->height);
	p.setFont(st::dlgHistFont->qfont);
	p.setPen(st::contactsStatusFg->pen);
	const auto status = record->status.sourceText();
	p.drawText(nameLeft, int(st::dlgPaddingVer) + st::dlgFont->height + int(st::dlgSep) + st::dlgHistFont->ascent,
		st::dlgHistFont->metrics.elidedText(status, Qt::ElideRight, nameWidth));
	p.setPen(st::dlgNameColor->pen);
	record->name.paintElided(p, nameArea.left(), nameArea.top(), nameArea.width(), 1, Qt::AlignLeft | Qt::AlignVCenter);
	if (user && Xmpp::xmppManager() && Xmpp::xmppManager()->hasAskedSubscription(id)) {
		const auto sent = lang(lng_subscribe_user_application_sent);
		p.setFont(st::dlgDateFont->qfont);
		p.setPen(st::dlgDateColor->pen);
		p.drawText(nameArea.right() + 1 - st::dlgDateFont->width(sent),
			(int(st::dlgHeight) - st::dlgDateFont->height) / 2 + st::dlgDateFont->ascent, sent);
	}
}

QString ContactsInner::shownName(const QString &id, int width, const style::font &font) {
	return App::departmentShortened(rowData(id)->name.sourceText(), userOf(id), width, font);
}

void ContactsInner::paintEvent(QPaintEvent *e) {
	Painter p(this);
	const auto clip = e->rect();
	p.setClipRect(clip);
	p.fillRect(clip, st::white->brush);
	const auto &members = memberRows();
	const auto servers = serverRows();
	if (!_filter.isEmpty() && members.isEmpty() && servers.isEmpty()) {
		p.setFont(st::noContactsFont->qfont);
		p.setPen(st::noContactsColor->pen);
		p.drawText(QRect(0, 0, width(), int(st::noContactsHeight)), Qt::AlignCenter, lang(lng_contacts_not_found));
		return;
	}
	const auto paintList = [&](const QStringList &ids, int top, int selected, bool found) {
		const auto from = qBound(0, (clip.top() - top) / _rowHeight, ids.size());
		const auto till = qBound(0, (clip.bottom() + 1 - top + _rowHeight - 1) / _rowHeight, ids.size());
		for (auto i = from; i < till; ++i) {
			p.save();
			p.translate(0, top + i * _rowHeight);
			if (found) {
				paintServerRow(p, ids[i], i == selected);
			} else {
				paintRow(p, ids[i], i == selected);
			}
			p.restore();
		}
	};
	paintList(members, 0, _selected, false);
	if (!servers.isEmpty()) {
		p.save();
		p.translate(0, members.size() * _rowHeight);
		paintBar(p);
		p.restore();
		// Kept results in the unfiltered view are shown as the members are.
		paintList(servers, serverTop(), _selectedServer, !_filter.isEmpty());
	}
}

void ContactsInner::leftPressed() {
	chooseParticipant();
}

void ContactsInner::hoverLost() {
	if (_selected >= 0 || _selectedServer >= 0) {
		repaintSelection();
		_selected = _selectedServer = -1;
	}
}

// The readers of a group message.

MembersReadGroupMessageInner::MembersReadGroupMessageInner(const QString &groupName, const QStringList &members)
: _groupName(groupName)
, _rowHeight(int(st::contactsPadding.top()) + int(st::contactsPhotoSize) + int(st::contactsPadding.bottom())) {
	// Ids the peer store cannot name are not rows, so that every row on screen is one for the mouse.
	_rows = sortedMembers(groupName, members, [](const QString &id) { return Xmpp::peerData()->peer(id) != nullptr; });
	connect(cloudFile::cloudEvents(), SIGNAL(imageLoaded()), this, SLOT(update()));
	setAttribute(Qt::WA_OpaquePaintEvent);
	refresh();
}

void MembersReadGroupMessageInner::refresh() {
	resize(width(), _rows.isEmpty() ? int(st::noContactsHeight) : _rows.size() * _rowHeight);
	update();
	preloadPhotos(0);
}

void MembersReadGroupMessageInner::preloadPhotos(int yFrom) {
	const auto viewport = parentWidget() ? parentWidget()->height() : height();
	const auto yTo = yFrom + 5 * viewport;
	if (yTo < 0 || _rows.isEmpty()) {
		return;
	}
	const auto last = qMin(_rows.size(), yTo / _rowHeight + 1);
	for (auto i = qMax(yFrom, 0) / _rowHeight; i < last; ++i) {
		if (const auto peer = Xmpp::peerData()->peer(_rows[i])) {
			if (const auto photo = peer->photo(); photo && !photo->isLoaded()) {
				photo->load();
			}
		}
	}
}

MembersReadGroupMessageInner::RowData *MembersReadGroupMessageInner::rowData(const QString &id) {
	auto &record = _records[id];
	if (!record) {
		record = std::make_shared<RowData>();
		fillRowData(*record, _groupName, id, Xmpp::peerData()->user(id));
	}
	return record.get();
}

void MembersReadGroupMessageInner::paintRow(Painter &p, const QString &id, bool hovered) {
	p.fillRect(QRect(0, 0, width(), _rowHeight), (hovered ? st::contactsBgOver : st::white)->brush);
	const auto peer = Xmpp::peerData()->peer(id);
	if (!peer) {
		return;
	}
	const auto &padding = st::contactsPadding;
	const auto photoSize = int(st::contactsPhotoSize);
	if (const auto photo = peer->photo()) {
		const auto ratio = p.device() ? p.device()->devicePixelRatio() : 1;
		p.drawImage(QRect(padding.left(), padding.top(), photoSize, photoSize),
			photo->circleImage(photoSize * ratio, photoSize * ratio));
	}
	const auto record = rowData(id);
	const auto user = peer->asUser();
	const auto nameLeft = padding.left() + photoSize + padding.left();
	const auto checkArea = 2 * int(st::contactsCheckPosition.x()) + spriteWidth(st::contactsCheckIcon);
	const auto nameWidth = qMax(width() - nameLeft - padding.right() - checkArea - 20, 0);
	const auto twoLines = user && !record->status.isEmpty();
	p.setFont(st::contactsNameFont->qfont);
	p.setPen(st::black->pen);
	record->name.paintElidedLeft(p, nameLeft,
		twoLines ? padding.top() + int(st::contactsNameTop) : (_rowHeight - st::contactsNameFont->height) / 2,
		nameWidth, width());
	if (!user) {
		return;
	}
	p.setFont(st::contactsStatusFont->qfont);
	p.setPen(st::contactsStatusFg->pen);
	record->status.paintElidedLeft(p, nameLeft, padding.top() + int(st::contactsStatusTop), nameWidth, width());
	const auto type = user->pexiType();
	if (type == Xmpp::User::Hesper || type == Xmpp::User::Vorin) {
		const auto &icon = artPicture(type == Xmpp::User::Hesper ? "hesper_20" : "vorin_20");
		const auto ratio = qMax(icon.devicePixelRatio(), 1.);
		p.drawPixmapRight(padding.right() + int(st::contactsCheckPosition.x()),
			int((_rowHeight - icon.height() / ratio) / 2), width(), icon, icon.rect());
	}
}

void MembersReadGroupMessageInner::paintEvent(QPaintEvent *e) {
	Painter p(this);
	const auto clip = e->rect();
	p.setClipRect(clip);
	p.fillRect(clip, st::white->brush);
	if (_rows.isEmpty()) {
		return;
	}
	const auto from = qMax(clip.top(), 0) / _rowHeight;
	const auto till = qMin(_rows.size(), (clip.bottom() + 1 + _rowHeight - 1) / _rowHeight);
	p.translate(0, from * _rowHeight);
	for (auto i = from; i < till; ++i) {
		paintRow(p, _rows[i], i == _hovered);
		p.translate(0, _rowHeight);
	}
}

void MembersReadGroupMessageInner::updateRow(int index) {
	if (index >= 0) {
		update(0, index * _rowHeight, width(), _rowHeight);
	}
}

void MembersReadGroupMessageInner::hoverAt(QPoint local, bool inside) {
	const auto hovered = (inside && local.y() >= 0 && local.y() < _rows.size() * _rowHeight) ? local.y() / _rowHeight : -1;
	if (hovered != _hovered) {
		updateRow(_hovered);
		_hovered = hovered;
		updateRow(_hovered);
	}
}

void MembersReadGroupMessageInner::chooseParticipant() {
	if (_hovered < 0 || _hovered >= _rows.size() || !Xmpp::peerData()->peer(_rows[_hovered])) {
		update();
		return;
	}
	const auto id = _rows[_hovered];
	auto &host = boxHost();
	host.hideSettings();
	hideMainWindowBox(false);
	// The profile takes the place of the view the box was opened over: the back step leads past it.
	if (navigation().canGoBack()) {
		navigation().goBack();
	}
	navigation().showPeerProfile(id);
	update();
}

void MembersReadGroupMessageInner::leftPressed() {
	chooseParticipant();
}

void MembersReadGroupMessageInner::hoverLost() {
	updateRow(_hovered);
	_hovered = -1;
}

MembersReadGroupMessageBox::MembersReadGroupMessageBox(const QString &groupName, int burnType,
	const QStringList &unreadMembers, const QStringList &readMembers)
: DoubleItemListBox(st::contactsScroll, int(st::boxWideWidth))
, _groupName(groupName)
, _burnType(burnType)
, _unreadMembers(unreadMembers)
, _readMembers(readMembers)
, _upper(new MembersReadGroupMessageInner(groupName, unreadMembers))
, _lower(new MembersReadGroupMessageInner(groupName, readMembers)) {
	const auto rowHeight = _upper->rowHeight();
	const auto titles = 2 * int(st::boxTitleHeight);
	const auto skips = 2 * int(st::boxScrollSkip);
	const auto windowHeight = (mainBoxLayer() && mainBoxLayer()->window()) ? mainBoxLayer()->window()->height()
																			: int(st::boxMaxListHeight);
	auto rowsPerList = int((windowHeight - int(st::organizationContactFootHeight) - titles + skips) / double(rowHeight) / 2.0);
	const auto group = Xmpp::peerData()->group(groupName);
	const auto members = group ? group->members().size() : 0;
	if (2 * rowsPerList > members) {
		rowsPerList = members / 2 + 1;
	}
	setMaxHeight(titles + skips + rowHeight * rowsPerList * 2);
	init(_upper, _lower, int(st::boxScrollSkip), int(st::boxTitleHeight), 0);
	for (const auto &[area, list] : { std::pair(firstScrollArea(), _upper), std::pair(secondScrollArea(), _lower) }) {
		connect(area, &ScrollArea::scrolled, list, &MembersReadGroupMessageInner::updateSel);
		connect(area, &ScrollArea::scrolled, this, &MembersReadGroupMessageBox::onScroll);
		connect(list, &MembersReadGroupMessageInner::mustScrollTo, area, &ScrollArea::scrollToY);
	}
	prepareLayout();
}

QString MembersReadGroupMessageBox::upperTitle() const {
	const QString title = lang(_burnType == 1 ? lng_not_burn_message_members : lng_unread_message_members);
	return _unreadMembers.isEmpty() ? title : title + QStringLiteral(" (%1)").arg(_unreadMembers.size());
}

QString MembersReadGroupMessageBox::lowerTitle() const {
	const QString title = lang(_burnType == 1 ? lng_burn_message_members : lng_read_message_members);
	return _readMembers.isEmpty() ? title : title + QStringLiteral(" (%1)").arg(_readMembers.size());
}

void MembersReadGroupMessageBox::onScroll() {
	_upper->preloadPhotos(firstScrollArea()->scrollPosition());
	_lower->preloadPhotos(secondScrollArea()->scrollPosition());
}

void MembersReadGroupMessageBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	paintTitle(p, upperTitle());
	const auto half = height() / 2;
	p.fillRect(QRect(0, half, width(), int(st::boxTitleHeight)),
		(cSecurityMode() ? st::boxBlueTitleSecBg : st::boxBlueTitleBg)->brush);
	p.setFont(st::boxTitleFont->qfont);
	p.setPen(st::white->pen);
	const auto lower = lowerTitle();
	p.drawTextLeft(int(st::boxBlueTitlePosition.x()), half + int(st::boxBlueTitlePosition.y()), width(), lower,
		st::boxTitleFont->width(lower));
}

void MembersReadGroupMessageBox::resizeEvent(QResizeEvent *e) {
	DoubleItemListBox::resizeEvent(e);
	_upper->resize(width(), _upper->height());
	_lower->resize(width(), _lower->height());
}

// The box.

ContactsBox::ContactsBox(const QString &conferenceName, const QString &subject, const QImage &picture, int mode,
	Xmpp::Group *group)
: ItemListBox(st::boxScroll, int(st::boxWideWidth))
, _inner(new ContactsInner(mode, group))
, _filterField(new InputField(this, st::boxSearchField, lang(lng_participant_filter)))
, _filterCancel(new IconedButton(this, st::boxSearchCancel))
, _createButton(new BoxButton(this, lang(lng_create_group_create), st::defaultBoxButton))
, _topShadow(new ScrollableBoxShadow(this))
, _bottomShadow(new ScrollableBoxShadow(this))
, _conferenceName(conferenceName)
, _subject(subject) {
	const auto &padding = st::boxButtonPadding;
	init(_inner, padding.top() + _createButton->height() + padding.bottom(),
		int(st::boxTitleHeight) + _filterField->height());
	connect(_inner, &ContactsInner::chosenChanged, this, &ContactsBox::onChosenChanged);
	connect(_createButton, &Button::clicked, this, &ContactsBox::onCreate);
	connect(scrollArea(), &ScrollArea::scrolled, _inner, &ContactsInner::updateSel);
	connect(scrollArea(), &ScrollArea::scrolled, this, &ContactsBox::onScroll);
	FilterRow::connect(this, _filterField, _filterCancel);
	// The field keeps Enter to itself and tells it as a submit.
	connect(_filterField, &BoxTextInput::submitted, _inner, [this] { _inner->chooseParticipant(); });
	connect(_inner, &ContactsInner::mustScrollTo, scrollArea(), &ScrollArea::scrollToY);
	connect(_inner, &ContactsInner::selectAllQuery, _filterField, &InputField::selectAll);
	connect(_inner, &ContactsInner::searchByUsername, this, &ContactsBox::onNeedSearchByUsername);
	const auto session = Xmpp::xmppManager();
	connect(session, &Xmpp::XmppManager::peersContactsUpdated, this, &ContactsBox::onContactsUpdated);
	connect(session, &Xmpp::XmppManager::usersSearched, this, &ContactsBox::onPeersSearched);
	connect(session, &Xmpp::XmppManager::publicUsersSearchReceived, this, &ContactsBox::onPeersSearched);
	_searchTimer.setSingleShot(true);
	connect(&_searchTimer, &QTimer::timeout, this, [this] { onSearchByUsername(false); });
	_createButton->hide();
	prepareLayout();
}

void ContactsBox::onFilterUpdate() {
	scrollArea()->scrollToY(0);
	_filterCancel->setVisible(!_filterField->lastText().isEmpty());
	_inner->applyFilter(_filterField->lastText());
}

void ContactsBox::onFilterCancel() {
	_filterField->setText(QString());
}

void ContactsBox::onChosenChanged() {
	const auto count = _inner->chosenCount();
	_createButton->setVisible(count >= 1 && count <= kMaxChosen);
	update();
}

void ContactsBox::onScroll() {
	_inner->preloadPhotos(scrollArea()->scrollPosition());
}

void ContactsBox::onCreate() {
	const auto count = _inner->chosenCount();
	if (count < 1 || count > kMaxChosen) {
		return;
	}
	const auto members = QStringList{ Xmpp::self() } + _inner->chosenIds();
	const auto group = _inner->conferenceGroup();
	const auto groupId = group ? group->name() : QString();
	const auto name = _conferenceName;
	const auto subject = _subject;
	hideMainWindowBox(false);
	boxHost().startVideoMeeting(name, subject, members, true, groupId);
}

bool ContactsBox::onSearchByUsername(bool searchCache) {
	const auto query = _filterField->lastText().trimmed();
	if (query.isEmpty()) {
		_searchRequest.clear();
		return true;
	}
	if (query.size() < 2) {
		return false;
	}
	if (searchCache) {
		const auto cached = _resultCache.find(query);
		if (cached == _resultCache.end()) {
			return false;
		}
		_searchQuery = query;
		_searchRequest.clear();
		showResults(*cached);
		return true;
	}
	if (query != _searchQuery) {
		_searchQuery = query;
		_searchRequest = Xmpp::xmppManager()->searchPublicUsers(query);
		if (!_searchRequest.isEmpty()) {
			_pendingQueries.insert(_searchRequest, query);
		}
	}
	return false;
}

void ContactsBox::onNeedSearchByUsername() {
	if (!onSearchByUsername(true)) {
		_searchTimer.start(900);
	}
}

void ContactsBox::onPeersSearched(QString id, Xmpp::XmppResult result, Xmpp::PeerRefs peers) {
	if (id.isEmpty() || !_pendingQueries.contains(id)) {
		return;
	}
	const auto query = _pendingQueries.take(id);
	if (result != Xmpp::XmppResultSuccess) {
		if (id == _searchRequest) {
			_searchRequest.clear();
			_searchQuery.clear(); // the same text may be asked again
		}
		return;
	}
	// Kept for a later return to the same text.
	const auto ids = _inner->rememberUsers(peers);
	_resultCache.insert(query, ids);
	// An answer for an older text would show under the new one: it is only cached.
	if (id == _searchRequest && query == _filterField->lastText().trimmed()) {
		_searchRequest.clear();
		showResults(ids);
	}
}

void ContactsBox::showResults(const QStringList &ids) {
	_inner->serverResultsReceived(ids);
	_inner->updateSel();
	onScroll();
}

void ContactsBox::onContactsUpdated() {
	_inner->relayout();
	update();
}

void ContactsBox::keyPressEvent(QKeyEvent *e) {
	if (!_filterField->hasFocus()) {
		ItemListBox::keyPressEvent(e);
		return;
	}
	switch (e->key()) {
	case Qt::Key_Return:
	case Qt::Key_Enter: _inner->chooseParticipant(); break;
	case Qt::Key_Down: _inner->moveSelection(1); break;
	case Qt::Key_Up: _inner->moveSelection(-1); break;
	case Qt::Key_PageDown: _inner->moveSelectionPage(scrollArea()->height(), 1); break;
	case Qt::Key_PageUp: _inner->moveSelectionPage(scrollArea()->height(), -1); break;
	default: ItemListBox::keyPressEvent(e); break;
	}
}

void ContactsBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	paintTitle(p, lang(lng_voip_conference_invitation), QStringLiteral("%1").arg(_inner->chosenCount()));
}

void ContactsBox::resizeEvent(QResizeEvent *e) {
	ItemListBox::resizeEvent(e);
	const auto &padding = st::boxButtonPadding;
	FilterRow::place(_filterField, _filterCancel, _topShadow, width());
	_inner->resize(width(), _inner->height());
	_createButton->move(width() - padding.right() - _createButton->width(),
		height() - padding.bottom() - _createButton->height());
	_bottomShadow->setGeometry(0,
		height() - padding.bottom() - _createButton->height() - padding.top() - int(st::lineWidth), width(),
		int(st::lineWidth));
}

void ContactsBox::hideChildren() {
	_filterField->hide();
	_filterCancel->hide();
	_createButton->hide();
	_topShadow->hide();
	_bottomShadow->hide();
	ItemListBox::hideChildren();
}

void ContactsBox::showChildren() {
	_filterField->show();
	_filterCancel->setVisible(!_filterField->lastText().isEmpty());
	const auto count = _inner->chosenCount();
	_createButton->setVisible(count >= 1 && count <= kMaxChosen);
	_topShadow->show();
	_bottomShadow->show();
	ItemListBox::showChildren();
}

void ContactsBox::onShown() {
	_filterField->setFocus();
}

void ContactsBox::focusInner() {
	_filterField->setFocus();
}

// The boxes that send a request with a comment.

namespace {

// The server takes comments of at most this many UTF-16 units.
constexpr int kCommentLimit = 15;

} // namespace

CommentRequestBox::CommentRequestBox(Xmpp::Peer *peer, const Texts &texts)
: AbstractBox(int(st::boxWideWidth))
, _title(texts.title)
, _hint(int(st::boxWideWidth) - st::boxPadding.left() - st::boxPadding.right())
, _submit(new BoxButton(this, texts.submit, st::defaultBoxButton))
, _field(new InputField(this, st::defaultInputField, texts.placeholder))
, _peer(peer) {
	setBlueTitle(true);
	// Names come from other users: plain text, one line.
	_name.setText(st::contactsNameFont, peer ? peer->displayName() : QString(), _textNameOptions);
	_secondLine.setText(st::contactsNameFont, texts.secondLine, _textNameOptions);
	_hint.setText(st::normalFont, texts.hint, _textPlainOptions);
	_hintHeight = _hint.heightForWidth(textWidth());
	_field->show();
	const auto &padding = st::boxButtonPadding;
	setMaxHeight(int(st::boxTitleHeight) + st::passcodePadding.top() + _field->height() + st::passcodePadding.bottom()
		+ int(st::passcodeSkip) + _hintHeight + int(st::passcodeSkip) + int(st::dlgHeight) + padding.top()
		+ _submit->height() + padding.bottom());
	connect(_submit, &Button::clicked, this, &CommentRequestBox::onSubmit);
	connect(_field, &BoxTextInput::submitted, this, &CommentRequestBox::onSubmit);
	prepareLayout();
}

Xmpp::Peer *CommentRequestBox::peer() const {
	return _peer.data();
}

int CommentRequestBox::textWidth() const {
	return int(st::boxWideWidth) - st::boxPadding.left() - st::boxPadding.right();
}

void CommentRequestBox::onSubmit() {
	const auto comment = _field->lastText().trimmed();
	if (comment.size() > kCommentLimit) {
		showError(lang(lng_comments_limited_fifteen_chars));
		return;
	}
	send(comment);
}

void CommentRequestBox::showError(const QString &text) {
	_error = text;
	_field->selectAll();
	_field->setFocus();
	_field->showError();
	update();
}

void CommentRequestBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	paintTitle(p, _title);
	const auto left = st::boxPadding.left();
	const auto width = textWidth();
	const auto was = setTextStyle(&st::usernameTextStyle);
	const auto hintTop = _field->y() + _field->height() + st::passcodePadding.bottom() + int(st::passcodeSkip);
	p.setPen(st::black->pen);
	p.setFont(st::normalFont->qfont);
	_hint.draw(p, left, hintTop, width);
	if (!_error.isEmpty()) {
		p.setPen(st::setErrColor->pen);
		p.drawText(QRect(left, _field->y() + _field->height(), width, int(st::passcodeSkip)),
			Qt::AlignLeft | Qt::AlignVCenter, _error);
	}
	setTextStyle(was);

	const auto peerTop = hintTop + _hintHeight + int(st::passcodeSkip) / 2 + int(st::dlgPaddingVer);
	const auto photoSize = int(st::dlgPhotoSize);
	if (_peer) {
		if (const auto photo = _peer->photo()) {
			const auto ratio = p.device() ? p.device()->devicePixelRatio() : 1;
			p.drawImage(QRect(left, peerTop, photoSize, photoSize), photo->circleImage(photoSize * ratio, photoSize * ratio));
		}
	}
	const auto nameLeft = left + photoSize + int(st::dlgPhotoPadding);
	const auto nameWidth = qMax(width - nameLeft - int(st::dlgPaddingHor), 0);
	p.setFont(st::contactsNameFont->qfont);
	p.setPen(st::dlgNameColor->pen);
	_name.paintElided(p, nameLeft, peerTop + int(st::dlgNameTop), nameWidth);
	p.setPen(st::dlgDateColor->pen);
	_secondLine.paintElided(p, nameLeft, peerTop + st::dlgFont->height + int(st::dlgSep), nameWidth);
}

void CommentRequestBox::resizeEvent(QResizeEvent *e) {
	_field->resize(textWidth(), _field->height());
	_field->move(st::boxPadding.left(), int(st::boxTitleHeight) + st::passcodePadding.top());
	_submit->move(width() - st::boxButtonPadding.right() - _submit->width(),
		height() - st::boxButtonPadding.bottom() - _submit->height());
	AbstractBox::resizeEvent(e);
}

void CommentRequestBox::hideChildren() {
	_field->hide();
	_submit->hide();
	AbstractBox::hideChildren();
}

void CommentRequestBox::showChildren() {
	_field->show();
	_submit->show();
	AbstractBox::showChildren();
}

void CommentRequestBox::onShown() {
	_field->setFocus();
}

void CommentRequestBox::focusInner() {
	_field->setFocus();
}

JoinGroupBox::JoinGroupBox(Xmpp::Peer *group)
: CommentRequestBox(group, { lang(lng_join_group_title), lang(lng_join_group_submit_application),
	lang(lng_join_group_application_comments), lang(lng_join_group_application_hint),
	QStringLiteral("@") + (group ? group->pexiId() : QString()) }) {
}

void JoinGroupBox::send(const QString &comment) {
	if (!peer()) {
		return;
	}
	// The handler holds the box by a guarded pointer: an answer after the box is gone is dropped.
	const auto id = Xmpp::xmppManager()->sendGroupJoinApplication(peer()->name(), comment,
		Xmpp::typedReply(this, &JoinGroupBox::applicationResult));
	if (id.isEmpty()) {
		showError(lang(lng_server_error));
	}
}

void JoinGroupBox::applicationResult(Xmpp::XmppResult result, Xmpp::GroupJoinApplicationIq *answer) {
	switch (result) {
	case Xmpp::XmppResultSuccess:
		Xmpp::xmppManager()->fetchGroupApplicationRecords();
		onClose();
		break;
	case Xmpp::XmppResultTimeout:
		showError(lang(lng_pexi_passcode_service_unavailable));
		break;
	default:
		showError(answer ? answer->resultInfo() : QString());
		break;
	}
}

SubscribeUserBox::SubscribeUserBox(Xmpp::Peer *user)
: CommentRequestBox(user, { lang(lng_subscribe_user_title), lang(lng_subscribe_user_submit_application),
	lang(lng_subscribe_user_comments), lang(lng_subscribe_user_hint),
	(user && user->asUser()) ? user->asUser()->remark() : QString() }) {
}

void SubscribeUserBox::send(const QString &comment) {
	if (peer() && Xmpp::xmppManager()->subscribeUser(peer()->name(), comment)) {
		onClose();
	} else {
		showError(lang(lng_server_error));
	}
}

// The requests box.

ApplicationInformInner::ApplicationInformInner(ApplicationInformBox *box)
: _box(box)
, _profileLink(new LinkButton(this, lang(lng_box_show_profile), st::btnDefLink))
, _rowHeight(int(st::contactsPadding.top()) + int(st::contactsPhotoSize) + int(st::contactsPadding.bottom())) {
	const auto session = Xmpp::xmppManager();
	connect(session, &Xmpp::XmppManager::userAndGroupInform, this, &ApplicationInformInner::reload);
	session->fetchGroupApplicationRecords();
	_profileLink->hide();
	connect(_profileLink, &Button::clicked, this, &ApplicationInformInner::onDeatils);
	connect(cloudFile::cloudEvents(), SIGNAL(imageLoaded()), this, SLOT(update()));
	fillRows();
	setAttribute(Qt::WA_OpaquePaintEvent);
	relayout();
}

void ApplicationInformInner::fillRows() {
	// Only what can be shown is a row, so that row i on screen is row i under the mouse.
	const auto session = Xmpp::xmppManager();
	const auto peers = Xmpp::peerData();
	for (const auto &id : session->pendingSubscriptions().keys() + session->pendingGroupApplications().keys()) {
		if (peers->peer(id) && !_rows.contains(id)) {
			_rows.append(id);
		}
	}
}

void ApplicationInformInner::reload() {
	_rows.clear();
	_records.clear();
	fillRows();
	_box->keepSelectionOf(_rows);
	if (!_rows.contains(_hovered)) {
		_hovered.clear();
	}
	updateProfileLink();
	relayout();
}

void ApplicationInformInner::relayout() {
	resize(width(), _rows.isEmpty() ? int(st::noContactsHeight) : _rows.size() * _rowHeight);
	update();
}

ApplicationInformInner::RowData *ApplicationInformInner::rowData(const QString &id) {
	auto &record = _records[id];
	if (record) {
		return record.get();
	}
	const auto peer = Xmpp::peerData()->peer(id);
	if (!peer) {
		return nullptr;
	}
	record = std::make_shared<RowData>();
	record->name.setText(st::contactsNameFont, peer->displayName(), _textNameOptions);
	const auto session = Xmpp::xmppManager();
	QString status;
	if (peer->isUser()) {
		const auto pending = session->pendingSubscriptions();
		if (pending.contains(id)) {
			const auto reason = pending.value(id);
			status = reason.isEmpty() ? QString(lang(lng_box_inform_user_subscription))
									  : QString(lng_box_inform_user_sub_reason(lt_reason, reason));
		}
	} else if (peer->isGroup()) {
		const auto counts = session->groupApplicationCounts();
		const auto count = counts.contains(id) ? counts.value(id) : session->pendingGroupApplicationsOf(id).size();
		status = lng_box_inform_group_application(lt_count, QString::number(count));
	}
	// Reasons come from other users: plain text.
	record->status.setText(st::contactsStatusFont, status, _textNameOptions);
	return record.get();
}

void ApplicationInformInner::paintRow(Painter &p, Xmpp::Peer *peer, RowData *data, bool hovered, bool selected) {
	const auto width = this->width();
	p.fillRect(QRect(0, 0, width, _rowHeight - 1),
		(selected ? st::dlgActiveSecBG : hovered ? st::contactsBgOver : st::white)->brush);
	const auto &padding = st::contactsPadding;
	const auto photoSize = int(st::contactsPhotoSize);
	if (const auto photo = peer->photo()) {
		if (!photo->isLoaded()) {
			photo->load();
		}
		const auto ratio = p.device() ? p.device()->devicePixelRatio() : 1;
		p.drawImage(QRect(padding.left(), padding.top(), photoSize, photoSize),
			photo->circleImage(photoSize * ratio, photoSize * ratio));
	}
	const auto nameLeft = padding.left() + photoSize + padding.left();
	const auto nameWidth = qMax(width - nameLeft - padding.right(), 0);
	auto nameStart = nameLeft;
	auto nameSpace = nameWidth;
	if (peer->isGroup()) {
		p.paintSpriteAt(width - nameLeft - int(st::dlgChatImgPos.x()) - spriteWidth(st::dlgChatImg),
			padding.top() + int(st::contactsNameTop) + int(st::dlgChatImgPos.y()), width, st::dlgChatImg);
		nameStart += int(st::dlgImgSkip);
		nameSpace -= int(st::dlgImgSkip);
	}
	const auto linkSpace = hovered ? _profileLink->width() + int(st::contactPhoneSkip) : 0;
	p.setFont(st::contactsNameFont->qfont);
	p.setPen((selected ? st::white : st::black)->pen);
	data->name.paintElidedLeft(p, nameStart, padding.top() + int(st::contactsNameTop), qMax(nameSpace - linkSpace, 0),
		width);
	p.setFont(st::contactsStatusFont->qfont);
	p.setPen((selected ? st::white : st::contactsStatusFg)->pen);
	data->status.paintElidedLeft(p, nameLeft, padding.top() + int(st::contactsStatusTop),
		qMax(nameWidth - linkSpace, 0), width);
	p.setPen((selected ? st::white : st::boxScrollShadowBg)->pen);
	p.drawLine(10, _rowHeight - 1, width, _rowHeight - 1);
}

void ApplicationInformInner::paintEvent(QPaintEvent *e) {
	Painter p(this);
	p.setClipRect(e->rect());
	p.fillRect(e->rect(), st::white->brush);
	const auto peers = Xmpp::peerData();
	for (const auto &id : _rows) {
		const auto peer = peers->peer(id);
		const auto data = peer ? rowData(id) : nullptr;
		if (data) {
			paintRow(p, peer, data, id == _hovered, _box->isSelected(id));
		}
		p.translate(0, _rowHeight);
	}
}

void ApplicationInformInner::hoverLost() {
	if (!_hovered.isEmpty()) {
		_hovered.clear();
		update();
	}
	updateProfileLink();
}

void ApplicationInformInner::leftPressed() {
	if (!_hovered.isEmpty()) {
		_box->select(_hovered, false);
		updateProfileLink();
		update();
	}
}

void ApplicationInformInner::hoverAt(QPoint local, bool inside) {
	QString hovered;
	if (inside && local.y() >= 0 && local.y() < _rows.size() * _rowHeight) {
		hovered = _rows[local.y() / _rowHeight];
	}
	if (hovered != _hovered) {
		_hovered = hovered;
		update();
		updateProfileLink();
	}
}

void ApplicationInformInner::updateProfileLink() {
	if (_hovered.isEmpty()) {
		_profileLink->hide();
		return;
	}
	_profileLink->setStyle(_box->isSelected(_hovered) ? st::btnDefCheckLink : st::btnDefLink);
	_profileLink->move(width() - _profileLink->width() - int(st::contactPhoneSkip),
		_rows.indexOf(_hovered) * _rowHeight + (_rowHeight - _profileLink->height()) / 2);
	_profileLink->show();
	_profileLink->update();
}

void ApplicationInformInner::onDeatils() {
	const auto id = _hovered;
	const auto peer = id.isEmpty() ? nullptr : Xmpp::peerData()->peer(id);
	if (!peer) {
		return;
	}
	if (peer->isUser()) {
		Xmpp::xmppManager()->searchUsers(id);
	}
	boxHost().hideSettings();
	hideMainWindowBox(false);
	navigation().showPeerProfile(id);
}

ApplicationInformBox::ApplicationInformBox()
: ItemListBox(st::contactsScroll, int(st::boxWideWidth))
, _inner(new ApplicationInformInner(this))
, _footShadow(new ScrollableBoxShadow(this))
, _selectAll(new BoxButton(this, lang(lng_box_select_all), st::cancelBoxButton))
, _accept(new BoxButton(this, lang(lng_box_accept), st::defaultBoxButton))
, _ignore(new BoxButton(this, lang(lng_box_ignore), st::defaultBoxButton)) {
	init(_inner, int(st::boxScrollSkip) + int(st::organizationContactFootHeight), int(st::boxTitleHeight) + 1);
	connect(scrollArea(), &ScrollArea::scrolled, _inner, &ApplicationInformInner::updateSel);
	connect(_inner, &ApplicationInformInner::mustScrollTo, scrollArea(), &ScrollArea::scrollToY);
	connect(_selectAll, &Button::clicked, this, &ApplicationInformBox::onSelectAll);
	connect(_accept, &Button::clicked, this, &ApplicationInformBox::onAccept);
	connect(_ignore, &Button::clicked, this, &ApplicationInformBox::onIgnore);
	prepareLayout();
}

void ApplicationInformBox::select(const QString &id, bool force) {
	if (force) {
		_selection.removeAll(id);
		_selection.append(id);
	} else if (_selection.contains(id)) {
		_selection.removeAll(id);
	} else {
		_selection.append(id);
	}
}

void ApplicationInformBox::keepSelectionOf(const QStringList &rows) {
	QStringList kept;
	for (const auto &id : _selection) {
		if (rows.contains(id)) {
			kept.append(id);
		}
	}
	_selection = kept;
}

void ApplicationInformBox::onSelectAll() {
	_selection.clear();
	for (const auto &id : _inner->rows()) {
		select(id, true);
	}
	_inner->update();
}

void ApplicationInformBox::onAccept() {
	answer(true);
}

void ApplicationInformBox::onIgnore() {
	answer(false);
}

void ApplicationInformBox::answer(bool accept) {
	const auto session = Xmpp::xmppManager();
	const auto peers = Xmpp::peerData();
	QString users;
	QString groups;
	// Each answer reloads the rows and with them the selection: walk a copy.
	const auto selection = _selection;
	for (const auto &id : selection) {
		const auto peer = peers->peer(id);
		if (!peer) {
			continue;
		}
		if (peer->isUser()) {
			if (!session->hasPendingSubscription(id)) {
				continue;
			}
			const auto sent = accept ? session->acceptSubscription(id, QString(), true)
									 : session->refuseSubscription(id, QString());
			// Only what went out is reported.
			if (sent) {
				users += QLatin1Char('\t') + stripInlineCommands(peer->displayName()) + QLatin1Char('\n');
			}
		} else if (peer->isGroup()) {
			// Only applications still waiting are answered.
			auto count = 0;
			for (const auto &applicant : session->pendingGroupApplicationsOf(id).keys()) {
				const QVariantMap one{ { id, applicant } };
				const auto request = accept ? session->acceptGroupApplications(one) : session->rejectGroupApplications(one);
				if (!request.isEmpty()) {
					++count;
				}
			}
			const auto name = stripInlineCommands(peer->displayName());
			groups += (accept ? lng_public_accept_group_member_count(lt_count, QString::number(count), lt_group, name)
							  : lng_public_ignored_group_member_count(lt_count, QString::number(count), lt_group, name))
				+ QLatin1Char('\n');
		}
	}
	QString message;
	if (!users.isEmpty()) {
		message = (accept ? lng_public_added_friend_list(lt_list, QStringLiteral("\n"))
						  : lng_public_ignored_friend_list(lt_list, QStringLiteral("\n")))
			+ users;
	}
	message += groups;
	if (!message.isEmpty()) {
		showBoxInMainWindow(new TipsMessageBox(message));
	}
}

void ApplicationInformBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	paintTitle(p, lang(lng_box_inform_title));
}

void ApplicationInformBox::resizeEvent(QResizeEvent *e) {
	ItemListBox::resizeEvent(e);
	_inner->resize(width(), _inner->height());
	const auto footHeight = int(st::organizationContactFootHeight);
	const auto footTop = height() - footHeight;
	_footShadow->setGeometry(0, footTop, width(), int(st::lineWidth));
	const auto &padding = st::boxButtonPadding;
	const auto top = footTop + (footHeight - _accept->height()) / 2;
	_accept->move(width() - padding.right() - _accept->width(), top);
	_ignore->move(_accept->x() - padding.left() - _ignore->width(), top);
	_selectAll->move(_ignore->x() - padding.right() - _selectAll->width(), top);
}

void ApplicationInformBox::hideChildren() {
	ItemListBox::hideChildren();
	_footShadow->hide();
	_accept->hide();
	_ignore->hide();
	_selectAll->hide();
}

void ApplicationInformBox::showChildren() {
	ItemListBox::showChildren();
	_footShadow->show();
	_accept->show();
	_ignore->show();
	_selectAll->show();
}
