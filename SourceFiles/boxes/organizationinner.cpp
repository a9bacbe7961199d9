#include "boxes/organizationinner.h"

#include "boxes/organizationtree.h"
#include "gui/art_pictures.h"
#include "gui/listview/listview.h"
#include "gui/painter.h"
#include "gui/text/text.h"
#include "lang/lang.h"
#include "style/style.h"
#include "xmpp/xmpppeers.h"
#include "xmpp/xmppuser.h"

const QString OrganizationInnerTips::OrganizationInnerTipsSymbols = QStringLiteral("OrganizationInnerTipsSymbols");

namespace {

void separator(Painter &p, int from, const ListViewRow &row) {
	p.setPen(st::boxScrollShadowBg->pen);
	p.drawLine(from, row.height() - 1, row.width(), row.height() - 1);
}

} // namespace

OrganizationInnerOrgnization::OrganizationInnerOrgnization(quint64 parentId, quint64 id, const QString &name,
	quint64 memberCount)
: _parentId(parentId)
, _id(id)
, _name(name)
, _memberCount(memberCount) {
	setDepth(0);
}

void OrganizationInnerOrgnization::addLoadedUser(const QString &name) {
	_loadedUsers.removeAll(name);
	_loadedUsers.append(name);
}

void OrganizationInnerOrgnization::paint(Painter &p, int left, QPoint mousePos, const ListViewRow &row, bool selected,
	const QColor &selectedBg, bool searching) {
	const auto height = row.height();
	const auto width = row.width();
	separator(p, left, row);
	const auto side = int(st::organizationSpreadIconSize);
	if (_hasChildDepartments || _memberCount != 0) {
		const QPoint mouse(mousePos.x(), mousePos.y() - row.top());
		Organization::paintSpreadTriangle(p, left, (height - side) / 2, side, _expanded,
			QRect(0, 0, width, height).contains(mouse));
	}
	left += side + int(st::publicPeerBoxPeerSpreadSkip);
	const auto &icon = artPicture("organization");
	const auto iconSize = Organization::logicalSize(icon);
	p.drawPixmapLeft(left, (height - iconSize.height()) / 2, width, icon, icon.rect());
	left += iconSize.width() + int(st::publicPeerBoxPeerSpreadSkip);

	const Text nameText(st::contactsNameFont, _name, _textNameOptions);
	const auto count = qint64(qMin<quint64>(_memberCount, quint64(INT_MAX)));
	const Text countText(st::contactsStatusFont,
		count < 1 ? QString() : QString(langPluralText(lng_chat_status_members__count0, lt_count, double(count))),
		_textNameOptions);
	const auto right = width - int(st::publicPeerBoxPeerMarginRight);
	p.setFont(st::contactsNameFont->qfont);
	p.setPen(st::linksDateColor->pen);
	nameText.paintElidedLeft(p, left, (height - nameText.minHeight()) / 2,
		qMax(right - left - countText.maxWidth() - int(st::publicPeerBoxPeerSpreadSkip), 0), width);
	if (!countText.isEmpty()) {
		p.setFont(st::contactsStatusFont->qfont);
		p.setPen(st::contactsStatusFg->pen);
		countText.paintElidedLeft(p, right - countText.maxWidth(), (height - countText.minHeight()) / 2,
			countText.maxWidth(), width);
	}
}

OrganizationInnerPeer::OrganizationInnerPeer(const QString &name, Lookup lookup)
: _name(name)
, _lookup(std::move(lookup)) {
	setDepth(0);
}

void OrganizationInnerPeer::paint(Painter &p, int left, QPoint mousePos, const ListViewRow &row, bool selected,
	const QColor &selectedBg, bool searching) {
	paintPeer(p, left, row, selected, selectedBg, searching, st::linksDateColor->color);
}

void OrganizationInnerPeer::paintPeer(Painter &p, int left, const ListViewRow &row, bool selected,
	const QColor &selectedBg, bool searching, const QColor &nameColor) {
	const auto peer = _lookup ? _lookup(_name) : nullptr;
	const auto user = peer ? peer->asUser() : nullptr;
	if (!user) {
		return;
	}
	const auto height = row.height();
	const auto width = row.width();
	if (selected) {
		p.fillRect(QRect(0, 1, width, height - 1), selectedBg);
	} else {
		separator(p, left, row);
	}
	const auto photoSize = int(st::publicPeerBoxPeerPhotoSize);
	if (const auto photo = user->photo()) {
		if (!photo->isLoaded()) {
			photo->load();
		}
		const auto ratio = p.device() ? p.device()->devicePixelRatio() : 1;
		p.drawImage(QRect(left, (height - photoSize) / 2, photoSize, photoSize),
			photo->circleImage(photoSize * ratio, photoSize * ratio));
	}
	const auto textLeft = left + photoSize + int(st::publicPeerBoxPeerSpreadSkip);
	const auto available = qMax(width - textLeft - int(st::publicPeerBoxPeerMarginRight), 0);
	const auto contact = Xmpp::peerData()->isContact(_name);
	if (available != _textWidth || contact != _contact || _displayText.isEmpty()) {
		_contact = contact;
		auto text = user->nickname();
		if (contact) {
			text += QStringLiteral("(%1)").arg(lang(lng_public_already_friend_tip));
		}
		_displayText = Organization::elideKeepingTail(text, available, st::dlgDateFont->qfont, text.size() - 5);
		_textWidth = available;
	}
	const Text nameText(st::contactsNameFont, _displayText, _textNameOptions);
	auto nameTop = (height - nameText.minHeight()) / 2;
	auto organization = searching ? user->organizationText() : user->dutyAndGroupText();
	if (!organization.isEmpty()) {
		organization = Organization::elideKeepingTail(organization, available, st::dlgDateFont->qfont,
			organization.size() - 5);
		organization = Organization::elideFromStart(organization, available, st::contactsNameFont->qfont);
		const Text statusText(st::contactsStatusFont, organization, _textNameOptions);
		nameTop = (height - nameText.minHeight() - statusText.minHeight()) / 2;
		p.setFont(st::contactsStatusFont->qfont);
		p.setPen(st::contactsStatusFg->pen);
		statusText.paintElidedLeft(p, textLeft, nameTop + nameText.minHeight(), available, width);
	}
	p.setFont(st::contactsNameFont->qfont);
	p.setPen(nameColor);
	nameText.paintElidedLeft(p, textLeft, nameTop, available, width);
	const auto &mark = artPicture(user->gender() == Xmpp::User::Male ? "n_sex_man_icon" : "n_sex_woman_icon");
	const auto markSize = Organization::logicalSize(mark);
	p.drawPixmapLeft(textLeft + qMin(nameText.maxWidth(), available) + int(st::publicPeerBoxPeerSpreadSkip),
		nameTop + (nameText.minHeight() - markSize.height()) / 2, width, mark, mark.rect());
}

void PublicSelectInnerPeer::paint(Painter &p, int left, QPoint mousePos, const ListViewRow &row, bool selected,
	const QColor &selectedBg, bool searching) {
	paintPeer(p, left, row, selected, selectedBg, searching, (selected ? st::white : st::black)->color);
}

OrganizationInnerTips::OrganizationInnerTips(quint64 departmentId, const QString &text)
: _departmentId(departmentId)
, _text(text) {
	setDepth(0);
}

void OrganizationInnerTips::paint(Painter &p, int left, QPoint mousePos, const ListViewRow &row, bool selected,
	const QColor &selectedBg, bool searching) {
	p.drawText(QRect(0, 0, row.width(), row.height()), Qt::AlignCenter, _text);
}

// The rows of a department tree.

OrganizationTreeRows::OrganizationTreeRows(ListSync sync) : _sync(std::move(sync)) {
	auto root = std::make_shared<OrganizationInnerOrgnization>(0, 0, QString(), 0);
	root->setDepth(-1);
	_rows.insert(departmentKey(0), root);
}

OrganizationInnerNode *OrganizationTreeRows::row(const OrganizationNodeKey &key) const {
	return _rows.value(key).get();
}

OrganizationInnerOrgnization *OrganizationTreeRows::department(quint64 id) const {
	const auto found = row(departmentKey(id));
	return (found && found->type() == organizationPeerInnerNodeTypeOrgnization)
		? static_cast<OrganizationInnerOrgnization*>(found)
		: nullptr;
}

bool OrganizationTreeRows::addDepartmentRow(std::unique_ptr<OrganizationInnerOrgnization> row) {
	const auto parent = department(row->parentId());
	if (!parent || row->id() == 0 || _rows.contains(departmentKey(row->id()))) {
		return false;
	}
	parent->setHasChildDepartments(true);
	row->setDepth(parent->depth() + 1);
	const auto key = departmentKey(row->id());
	_tree.addChild(departmentKey(parent->id()), key);
	_rows.insert(key, std::shared_ptr<OrganizationInnerNode>(std::move(row)));
	return true;
}

bool OrganizationTreeRows::addUserRow(std::unique_ptr<OrganizationInnerPeer> row, quint64 departmentId) {
	const auto dept = department(departmentId);
	const auto key = userKey(row->name());
	if (!dept || row->name().isEmpty() || _rows.contains(key)) {
		return false;
	}
	row->setDepth(dept->depth() + 1);
	dept->addLoadedUser(row->name());
	_rows.insert(key, std::shared_ptr<OrganizationInnerNode>(std::move(row)));
	_tree.addChild(departmentKey(departmentId), key);
	if (departmentId == 0 || dept->expanded()) {
		insertVisibleRow(placeOf(key, departmentId), key);
	}
	return true;
}

void OrganizationTreeRows::setDepartmentTips(std::unique_ptr<OrganizationInnerTips> row) {
	const auto departmentId = row->departmentId();
	const auto dept = department(departmentId);
	if (!dept) {
		return;
	}
	const auto key = tipsKey(departmentId);
	row->setDepth(dept->depth() + 1);
	_rows.insert(key, std::shared_ptr<OrganizationInnerNode>(std::move(row)));
	_tree.addTailChild(departmentKey(departmentId), key);
	if (departmentId == 0 || dept->expanded()) {
		const auto shown = _visible.indexOf(key);
		if (shown >= 0) {
			removeVisibleRow(shown);
		}
		insertVisibleRow(placeOf(key, departmentId), key);
	}
}

void OrganizationTreeRows::removeDepartmentTips(quint64 departmentId) {
	const auto key = tipsKey(departmentId);
	if (!_rows.contains(key)) {
		return;
	}
	const auto shown = _visible.indexOf(key);
	if (shown >= 0) {
		removeVisibleRow(shown);
	}
	if (const auto node = _tree.node(departmentKey(departmentId))) {
		node->removeChild(key);
	}
	_rows.remove(key);
}

int OrganizationTreeRows::placeOf(const OrganizationNodeKey &key, quint64 departmentId) const {
	const auto parentKey = departmentKey(departmentId);
	const auto children = _tree.children(parentKey);
	const auto n = qBound(0, children.indexOf(key), children.size());
	if (departmentId == 0) {
		auto place = n;
		for (auto i = 0; i != n; ++i) {
			const auto child = row(children[i]);
			if (child && child->type() == organizationPeerInnerNodeTypeOrgnization) {
				place += visibleDescendants(children[i]);
			}
		}
		return place;
	}
	auto place = _visible.indexOf(parentKey) + 1;
	for (auto i = 0; i != n; ++i) {
		const auto child = row(children[i]);
		if (child && child->type() != organizationPeerInnerNodeTypeOrgnization) {
			++place;
		}
	}
	return place;
}

int OrganizationTreeRows::visibleDescendants(const OrganizationNodeKey &key) const {
	const auto found = row(key);
	if (!found || found->type() != organizationPeerInnerNodeTypeOrgnization
		|| !static_cast<OrganizationInnerOrgnization*>(found)->expanded()) {
		return 0;
	}
	auto result = 0;
	for (const auto &child : _tree.children(key)) {
		result += 1 + visibleDescendants(child);
	}
	return result;
}

void OrganizationTreeRows::showTopLevel() {
	_visible = _tree.children(_tree.rootKey());
}

void OrganizationTreeRows::expandDepartment(quint64 id) {
	const auto key = departmentKey(id);
	const auto at = (id == 0) ? 0 : _visible.indexOf(key) + 1;
	if (id != 0 && at == 0) {
		return;
	}
	QVector<OrganizationNodeKey> first;
	QVector<OrganizationNodeKey> departments;
	for (const auto &child : _tree.children(key)) {
		const auto found = row(child);
		if (!found) {
			continue;
		}
		(id != 0 && found->type() == organizationPeerInnerNodeTypeOrgnization ? departments : first).append(child);
	}
	auto index = at;
	for (const auto &child : first + departments) {
		if (insertVisibleRow(index, child)) {
			++index;
		}
	}
}

void OrganizationTreeRows::collapseDepartment(quint64 id) {
	for (const auto &child : _tree.children(departmentKey(id))) {
		const auto found = row(child);
		if (found && found->type() == organizationPeerInnerNodeTypeOrgnization) {
			const auto sub = static_cast<OrganizationInnerOrgnization*>(found);
			if (sub->expanded()) {
				collapseDepartment(sub->id());
				sub->setExpanded(false);
			}
		}
		const auto shown = _visible.indexOf(child);
		if (shown >= 0) {
			removeVisibleRow(shown);
		}
	}
}

bool OrganizationTreeRows::insertVisibleRow(int index, const OrganizationNodeKey &key) {
	if (index < 0 || index > _visible.size() || _visible.contains(key)) {
		return false;
	}
	_visible.insert(index, key);
	if (_sync.inserted) {
		_sync.inserted(index);
	}
	return true;
}

void OrganizationTreeRows::removeVisibleRow(int index) {
	if (index < 0 || index >= _visible.size()) {
		return;
	}
	_visible.remove(index);
	if (_sync.removed) {
		_sync.removed(index);
	}
}
