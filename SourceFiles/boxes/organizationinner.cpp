/*
 * Paints the rows of an organisation's public directory, keeps them as a tree with a flat list of
 * the rows on screen, and fetches its users from the server in pages. A page answer becomes
 * private record copies and row objects in OrganizationUserPages, which go to OrganizationTreeRows
 * as runs per department and reach a list view through the ListSync callbacks. Rows of users and
 * groups hold just a name and look the record up while painting, so the records must stay as long
 * as the rows. The tree, the expanded flags and the shown keys describe the same state, and
 * changes to one have to be followed in the others before the list is told.
 */
#include "boxes/organizationinner.h"

#include "boxes/organizationtree.h"
#include "gui/art_pictures.h"
#include "gui/listview/listview.h"
#include "gui/painter.h"
#include "gui/text/text.h"
#include "gui/text/text_elide.h"
#include "gui/text/text_commands.h"
#include "lang/lang.h"
#include "style/style.h"
#include "peximanager/departmentmanager.h"
#include "records/xmppgroup.h"
#include "records/xmpppeers.h"
#include "records/xmppuser.h"

#include <cstring>
#include <new>

// Both strings stand in the text half of a row key, where a user row has the user's name.
// placeKept compares against them to tell these special rows from users.
const QString OrganizationInnerTips::OrganizationInnerTipsSymbols = QStringLiteral("OrganizationInnerTipsSymbols");
const QString OrganizationInnerSwitch::OrganizationInnerSwitchSymbols = QStringLiteral("OrganizationInnerSwitchSymbols");

namespace {

// The line lies on the row's last pixel line, and it starts at the given offset so that it can
// follow the indent of the tree.
void separator(Painter &p, int from, const ListViewRow &row) {
	p.setPen(st::boxScrollShadowBg->pen);
	p.drawLine(from, row.height() - 1, row.width(), row.height() - 1);
}

} // namespace

// The depth of 0 holds just until the row is put into a tree: addDepartmentRow sets it from the
// parent, and clear gives the root -1.
OrganizationInnerOrgnization::OrganizationInnerOrgnization(quint64 parentId, quint64 id, const QString &name,
	quint64 memberCount)
: _parentId(parentId)
, _id(id)
, _name(name)
, _memberCount(memberCount) {
	setDepth(0);
}

// A name added again moves to the end of the list instead of being counted twice. The set answers
// whether it is known, so the linear removeAll runs for repeated names only.
void OrganizationInnerOrgnization::addLoadedUser(const QString &name) {
	if (_loadedSet.contains(name)) {
		_loadedUsers.removeAll(name);
	} else {
		_loadedSet.insert(name);
	}
	_loadedUsers.append(name);
}

void OrganizationInnerOrgnization::paint(Painter &p, int left, QPoint mousePos, const ListViewRow &row, bool selected,
	const QColor &selectedBg, bool searching) {
	const auto height = row.height();
	const auto width = row.width();
	separator(p, left, row);
	const auto side = int(st::organizationSpreadIconSize);
	// The triangle is drawn when there is something to open: child departments or a member count.
	// Both can be known before any user of the department is loaded.
	if (_hasChildDepartments || _memberCount != 0) {
		// The mouse position comes in the list's coordinates while painting is relative to the
		// row, so the row's top is taken off before the hit test.
		const QPoint mouse(mousePos.x(), mousePos.y() - row.top());
		Organization::paintSpreadTriangle(p, left, (height - side) / 2, side, _expanded,
			QRect(0, 0, width, height).contains(mouse));
	}
	// The triangle's width is skipped even when none was drawn, which keeps the icons and names of
	// departments of one depth in line.
	left += side + int(st::publicPeerBoxPeerSpreadSkip);
	const auto &icon = artPicture("organization");
	const auto iconSize = Organization::logicalSize(icon);
	p.drawPixmapLeft(left, (height - iconSize.height()) / 2, width, icon, icon.rect());
	left += iconSize.width() + int(st::publicPeerBoxPeerSpreadSkip);

	const Text nameText(st::contactsNameFont, _name, _textNameOptions);
	// The count is unsigned 64-bit and is capped at INT_MAX before it becomes signed; otherwise a
	// huge value could turn negative and be taken for no members. A count of 0 gives an empty
	// text, and no number is painted.
	const auto count = qint64(qMin<quint64>(_memberCount, quint64(INT_MAX)));
	const Text countText(st::contactsStatusFont,
		count < 1 ? QString() : QString(langPluralText(lng_chat_status_members__count0, lt_count, double(count))),
		_textNameOptions);
	// The count is set against the right margin and the name gets what is left between them. In a
	// very narrow row that width would be negative, so it stops at 0.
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

// Shared by the plain row and the selectable one, which differ in the colour of the name. The
// record is looked up by name at each paint, and a name without a user record leaves the row
// blank.
void OrganizationInnerPeer::paintPeer(Painter &p, int left, const ListViewRow &row, bool selected,
	const QColor &selectedBg, bool searching, const QColor &nameColor) {
	const auto peer = _lookup ? _lookup(_name) : nullptr;
	const auto user = peer ? peer->asUser() : nullptr;
	if (!user) {
		return;
	}
	const auto height = row.height();
	const auto width = row.width();
	// The fill covers the pixel line where the separator would be, so a selected row draws none.
	// It starts one pixel down, which leaves the top line of the row unfilled.
	if (selected) {
		p.fillRect(QRect(0, 1, width, height - 1), selectedBg);
	} else {
		separator(p, left, row);
	}
	const auto photoSize = int(st::publicPeerBoxPeerPhotoSize);
	if (const auto photo = user->photo()) {
		// Photos are loaded when their row is first painted, so users who are never scrolled into
		// view cost no download.
		if (!photo->isLoaded()) {
			photo->load();
		}
		// The image is asked for in device pixels but drawn into a rectangle of logical ones. At a
		// ratio of 2 a 40 pixel photo is made 80 pixels wide and stays sharp.
		const auto ratio = p.device() ? p.device()->devicePixelRatio() : 1;
		p.drawImage(QRect(left, (height - photoSize) / 2, photoSize, photoSize),
			photo->circleImage(photoSize * ratio, photoSize * ratio));
	}
	const auto textLeft = left + photoSize + int(st::publicPeerBoxPeerSpreadSkip);
	const auto available = qMax(width - textLeft - int(st::publicPeerBoxPeerMarginRight), 0);
	const auto contact = Xmpp::peerData()->isContact(_name);
	// The shortened name is kept between paints, because measuring and cutting text is slow. It is
	// made again when the available width or the contact state differs from what it was made for.
	if (available != _textWidth || contact != _contact || _displayText.isEmpty()) {
		_contact = contact;
		auto text = stripInlineCommands(user->nickname());
		// The signed-in user is among the others, marked as such.
		if (_name == Xmpp::self()) {
			// The user's own name is tested before the contact state, so it gets the self mark
			// even if the user is also in the contacts.
			text += QStringLiteral("(%1)").arg(lang(lng_public_self_tip));
		} else if (contact) {
			text += QStringLiteral("(%1)").arg(lang(lng_public_already_friend_tip));
		}
		// Shortened once, in the fonts the lines are laid out in, so that painting adds no ellipsis.
		_displayText = TextElide::elideTextMiddle(text, available, st::contactsNameFont, text.size() - 6);
		_textWidth = available;
	}
	const Text nameText(st::contactsNameFont, _displayText, _textNameOptions);
	// The name is centred alone at first; a second line moves it up so that both are centred
	// together. With a height of 50, a name of 18 and a status of 14 the name starts at (50 - 18 -
	// 14) / 2 = 9 and the status at 27.
	auto nameTop = (height - nameText.minHeight()) / 2;
	// A search result stands outside the tree, so its second line names the organisation; inside
	// the tree the duty and group are enough.
	const auto organization = searching ? user->organizationText() : user->dutyAndGroupText();
	if (!organization.isEmpty()) {
		const Text statusText(st::contactsStatusFont,
			TextElide::elideTextMiddle(organization, available, st::contactsStatusFont, organization.size() - 6),
			_textNameOptions);
		nameTop = (height - nameText.minHeight() - statusText.minHeight()) / 2;
		p.setFont(st::contactsStatusFont->qfont);
		p.setPen(st::contactsStatusFg->pen);
		statusText.paintElidedLeft(p, textLeft, nameTop + nameText.minHeight(), available, width);
	}
	// Font and pen are set here again because the second line, painted before the name, has
	// changed both.
	p.setFont(st::contactsNameFont->qfont);
	p.setPen(nameColor);
	nameText.paintElidedLeft(p, textLeft, nameTop, available, width);
	if (const auto mark = Organization::genderMark(user->gender())) {
		const auto markSize = Organization::logicalSize(*mark);
		// The mark follows the end of the name. A name wider than its space ends at the available
		// width, so the mark is placed after that and not after the full text.
		p.drawPixmapLeft(textLeft + qMin(nameText.maxWidth(), available) + int(st::publicPeerBoxPeerSpreadSkip),
			nameTop + (nameText.minHeight() - markSize.height()) / 2, width, *mark, mark->rect());
	}
}

// The name turns white on the selection background and is black otherwise, whereas
// OrganizationInnerPeer uses one colour for both.
void PublicSelectInnerPeer::paint(Painter &p, int left, QPoint mousePos, const ListViewRow &row, bool selected,
	const QColor &selectedBg, bool searching) {
	paintPeer(p, left, row, selected, selectedBg, searching, (selected ? st::white : st::black)->color);
}

OrganizationInnerGroup::OrganizationInnerGroup(const QString &name, Lookup lookup)
: _name(name)
, _lookup(std::move(lookup)) {
	setDepth(0);
}

// The right edge moves left as the key and the member count are placed, and the name gets the
// rest. From a right edge of 300, a key 20 wide with a skip of 8 leaves 272 for what follows. The
// order matters, since each part is placed against the edge the former one left.
void OrganizationInnerGroup::paint(Painter &p, int left, QPoint mousePos, const ListViewRow &row, bool selected,
	const QColor &selectedBg, bool searching) {
	const auto peer = _lookup ? _lookup(_name) : nullptr;
	const auto group = peer ? peer->asGroup() : nullptr;
	if (!group) {
		return;
	}
	const auto height = row.height();
	const auto width = row.width();
	if (selected) {
		p.fillRect(QRect(0, 1, width, height - 1), selectedBg);
	}
	auto right = width - int(st::publicPeerBoxPeerMarginRight);
	const auto photoSize = int(st::publicPeerBoxPeerPhotoSize);
	if (const auto photo = group->photo()) {
		if (!photo->isLoaded()) {
			photo->load();
		}
		const auto ratio = p.device() ? p.device()->devicePixelRatio() : 1;
		p.drawImage(QRect(left, (height - photoSize) / 2, photoSize, photoSize),
			photo->circleImage(photoSize * ratio, photoSize * ratio));
	}
	const auto textLeft = left + photoSize + int(st::publicPeerBoxPeerSpreadSkip);
	if (group->security()) {
		const auto &key = artPicture("vorin_20");
		const auto keySize = Organization::logicalSize(key);
		p.drawPixmapLeft(right - keySize.width(), (height - keySize.height()) / 2, width, key, key.rect());
		right -= keySize.width() + int(st::publicPeerBoxPeerSpreadSkip);
	}
	if (group->memberCount > 0) {
		const Text count(st::contactsStatusFont, lng_chat_status_members(lt_count, group->memberCount), _textNameOptions);
		right -= count.maxWidth();
		p.setFont(st::contactsStatusFont->qfont);
		p.setPen(st::contactsStatusFg->pen);
		count.paintElidedLeft(p, right, (height - count.minHeight()) / 2, count.maxWidth(), width);
		right -= int(st::publicPeerBoxPeerSpreadSkip);
	}
	const auto available = qMax(right - textLeft, 0);
	// Asked at every paint, so that a membership shows as soon as it changes.
	auto shown = stripInlineCommands(group->nickname());
	if (group->isMember(Xmpp::self())) {
		shown += lang(lng_joined_group);
	}
	const Text nameText(st::contactsNameFont, shown, _textNameOptions);
	const Text ownerLabel(st::contactsStatusFont, lang(lng_profile_admin) + QLatin1Char(':'), _textNameOptions);
	// An owner who is not in the peer store gives an empty value after the label, and the line
	// keeps its height, so the layout does not depend on whether the owner is known.
	const auto ownerUser = Xmpp::peerData()->user(group->owner());
	const Text owner(st::contactsStatusFont, ownerUser ? stripInlineCommands(ownerUser->displayName()) : QString(),
		_textNameOptions);
	const Text idLabel(st::contactsStatusFont, lang(lng_settings_pexi_id) + QLatin1Char(':'), _textNameOptions);
	const Text id(st::contactsStatusFont, group->pexiId(), _textNameOptions);
	const auto hasId = !group->pexiId().isEmpty();
	// The block has three lines with an id and two without, centred as a whole. For a height of
	// 60, a name of 18 and labels of 14 it starts at (60 - 46) / 2 = 7 with an id and at (60 - 32)
	// / 2 = 14 without.
	auto top = (height - nameText.minHeight() - ownerLabel.minHeight() - (hasId ? idLabel.minHeight() : 0)) / 2;
	p.setFont(st::contactsNameFont->qfont);
	p.setPen(st::black->pen);
	nameText.paintElidedLeft(p, textLeft, top, available, width);
	top += nameText.minHeight();
	p.setFont(st::contactsStatusFont->qfont);
	p.setPen(st::contactsStatusFg->pen);
	const auto skip = int(st::publicPeerBoxPeerSpreadSkip);
	// The label takes its full width and the value is cut to what remains of the space shared with
	// the name, down to 0.
	const auto line = [&](const Text &label, const Text &value, int y) {
		label.paintElidedLeft(p, textLeft, y, label.maxWidth(), width);
		value.paintElidedLeft(p, textLeft + label.maxWidth() + skip, y, qMax(available - label.maxWidth() - skip, 0),
			width);
	};
	line(ownerLabel, owner, top);
	if (hasId) {
		line(idLabel, id, top + ownerLabel.minHeight());
	}
	if (!selected) {
		separator(p, skip, row);
	}
}

// The list type is asked through a callback at paint time, so the row needs only a repaint to show
// another type.
OrganizationInnerSwitch::OrganizationInnerSwitch(quint64 parentId, std::function<int()> listType)
: _parentId(parentId)
, _listType(std::move(listType)) {
	setDepth(0);
}

void OrganizationInnerSwitch::paint(Painter &p, int left, QPoint mousePos, const ListViewRow &row, bool selected,
	const QColor &selectedBg, bool searching) {
	// Without a callback the type is -1. That and any value but 0 and 1 paint just the separator.
	const auto type = _listType ? _listType() : -1;
	if (type == 0 || type == 1) {
		const auto &icon = artPicture(type == 0 ? "public_group_1" : "public_user_1");
		const auto iconSize = Organization::logicalSize(icon);
		p.drawPixmapLeft(left, (row.height() - iconSize.height()) / 2, row.width(), icon, icon.rect());
		p.setFont(st::contactsNameFont->qfont);
		p.setPen(st::contactsNewItemFg->pen);
		const auto text = lang(type == 0 ? lng_public_group : lng_public_user);
		const QFontMetrics metrics(st::contactsNameFont->qfont);
		p.drawTextLeft(left + iconSize.width() + int(st::publicPeerBoxPeerSpreadSkip),
			(row.height() - metrics.height()) / 2, row.width(), text);
	}
	separator(p, int(st::publicPeerBoxPeerSpreadSkip), row);
}

OrganizationInnerTips::OrganizationInnerTips(quint64 departmentId, const QString &text)
: _departmentId(departmentId)
, _text(text) {
	setDepth(0);
}

// Sets no font or pen of its own: OrganizationUserPages::paintRow picks them before calling,
// because their choice depends on whether the department has more users to load.
void OrganizationInnerTips::paint(Painter &p, int left, QPoint mousePos, const ListViewRow &row, bool selected,
	const QColor &selectedBg, bool searching) {
	p.drawText(QRect(0, 0, row.width(), row.height()), Qt::AlignCenter, _text);
}

// The rows of a department tree.

OrganizationTreeRows::OrganizationTreeRows(ListSync sync) : _sync(std::move(sync)) {
	// Makes the root record. Without it department(0) would be null, and no department or user
	// could be added.
	clear();
}

// Makes callbacks that pass row changes on to a list view. The test is asked at each change, and
// changes made while it answers false are dropped, so a list coming back into use has to be
// refreshed before its rows match again. The list is held as a plain pointer and must outlive the
// callbacks.
OrganizationTreeRows::ListSync OrganizationTreeRows::followList(ListView *list, std::function<bool()> shown) {
	const auto showing = [shown] { return !shown || shown(); };
	return { [=](int index) {
				if (showing()) {
					list->insertRow(index);
				}
			},
		[=](int index) {
			if (showing()) {
				list->removeRow(index);
			}
		},
		[=](int index, int count) {
			if (showing()) {
				list->insertRows(index, count);
			}
		},
		[=](int index, int count) {
			if (showing()) {
				list->removeRows(index, count);
			}
		},
		[=] {
			if (showing()) {
				list->refresh();
			}
		} };
}

// Files a row under the root without showing it; showTopLevel or a rebuild of the shown rows
// brings it on screen. The root's own key and keys already in use are refused.
bool OrganizationTreeRows::addTopRow(const OrganizationNodeKey &key, std::shared_ptr<OrganizationInnerNode> row) {
	if (!row || key == departmentKey(0) || _rows.contains(key)) {
		return false;
	}
	row->setDepth(0);
	_rows.insert(key, row);
	_tree.addChild(departmentKey(0), key);
	return true;
}

// The list view is not told here, so a caller with a list on screen has to refresh it afterwards.
void OrganizationTreeRows::clear() {
	_tree.clear();
	_rows.clear();
	_visible.clear();
	visibleReplaced();
	auto root = std::make_shared<OrganizationInnerOrgnization>(0, 0, QString(), 0);
	// With a depth of -1 the root's children come out at parent depth + 1 = 0 by the same rule as
	// everywhere else.
	root->setDepth(-1);
	_rows.insert(departmentKey(0), root);
}

// The pointer belongs to the table and ends when the row is removed, replaced or cleared;
// setDepartmentTips replaces one at each call. Null means that there is no such row.
OrganizationInnerNode *OrganizationTreeRows::row(const OrganizationNodeKey &key) const {
	return _rows.value(key).get();
}

OrganizationInnerOrgnization *OrganizationTreeRows::department(quint64 id) const {
	const auto found = row(departmentKey(id));
	return (found && found->type() == organizationPeerInnerNodeTypeOrgnization)
		? static_cast<OrganizationInnerOrgnization*>(found)
		: nullptr;
}

// Hangs a department under its parent without showing it. The parent must be in the tree already,
// so parents have to be added before their children; an unknown parent, the id 0 or a known id is
// refused. The row itself must not be null.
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

// A user has one row in the whole tree: a name that is filed already is refused, even for another
// department. The row shows at once at the top level or in an expanded department, and otherwise
// waits until its department is opened.
bool OrganizationTreeRows::addUserRow(std::unique_ptr<OrganizationInnerPeer> row, quint64 departmentId) {
	const auto dept = department(departmentId);
	const auto key = userKey(row->name());
	if (!dept || row->name().isEmpty() || _rows.contains(key)) {
		return false;
	}
	row->setDepth(dept->depth() + 1);
	dept->addLoadedUser(row->name());
	_rows.insert(key, std::shared_ptr<OrganizationInnerNode>(std::move(row)));
	// The key has to be among the children before placeOf is asked, because the place is counted
	// from its position there.
	_tree.addChild(departmentKey(departmentId), key);
	if (departmentId == 0 || dept->expanded()) {
		insertVisibleRow(placeOf(key, departmentId), key);
	}
	return true;
}

// New keys go in as one block placed by its first key. Rows that adoptUserRows refuses are not
// counted in the result, and a non-empty result implies that the department exists.
int OrganizationTreeRows::addUserRows(std::vector<std::unique_ptr<OrganizationInnerPeer>> rows, quint64 departmentId) {
	const auto keys = adoptUserRows(std::move(rows), departmentId);
	const auto dept = department(departmentId);
	if (!keys.isEmpty() && (departmentId == 0 || dept->expanded())) {
		insertVisibleRun(placeOf(keys.front(), departmentId), keys);
	}
	return keys.size();
}

int OrganizationTreeRows::addUserPage(std::vector<UserRun> runs) {
	// The place of a run under a department depends only on the rows shown and on its own
	// department's rows: with each department once and none at the top level, every place is found
	// before any run is shown, and the shown rows are moved once for the whole page.
	QSet<quint64> departments;
	for (const auto &run : runs) {
		// A repeated department or the top level makes a place depend on runs shown before it. A
		// page with the departments 5, 7, 5 is such a case: the second run of 5 goes after the
		// users of the first. These pages are added run by run, each place being found after the
		// former run is shown.
		if (run.first == 0 || departments.contains(run.first)) {
			auto added = 0;
			for (auto &each : runs) {
				added += addUserRows(std::move(each.second), each.first);
			}
			return added;
		}
		departments.insert(run.first);
	}
	std::vector<std::pair<int, QVector<OrganizationNodeKey>>> staged;
	auto added = 0;
	for (auto &run : runs) {
		auto keys = adoptUserRows(std::move(run.second), run.first);
		added += keys.size();
		if (!keys.isEmpty() && department(run.first)->expanded()) {
			// The index counts the rows as they are before any run of this page is shown;
			// insertVisibleRuns makes up for the runs placed above it.
			const auto index = placeOf(keys.front(), run.first);
			staged.emplace_back(index, std::move(keys));
		}
	}
	insertVisibleRuns(std::move(staged));
	return added;
}

// Files the rows in the table and the tree but shows nothing, and returns the keys that were new,
// in their order. Null rows, empty names and users with a row are left out.
QVector<OrganizationNodeKey> OrganizationTreeRows::adoptUserRows(std::vector<std::unique_ptr<OrganizationInnerPeer>> rows,
	quint64 departmentId) {
	const auto dept = department(departmentId);
	if (!dept) {
		return {};
	}
	QVector<OrganizationNodeKey> keys;
	keys.reserve(int(rows.size()));
	for (auto &row : rows) {
		if (!row || row->name().isEmpty()) {
			continue;
		}
		// One look into a table of every row (a large one misses the caches on each look): the
		// slot is made empty, and a filled one means the user has a row already.
		const auto key = userKey(row->name());
		// The reference points into the hash and holds until the next insertion, so nothing else
		// may be added to the table before the slot is filled.
		auto &slot = _rows[key];
		if (slot) {
			continue;
		}
		row->setDepth(dept->depth() + 1);
		dept->addLoadedUser(row->name());
		slot = std::shared_ptr<OrganizationInnerNode>(std::move(row));
		keys.append(key);
	}
	if (!keys.isEmpty()) {
		_tree.addNewChildren(departmentKey(departmentId), keys);
	}
	return keys;
}

// A department has one such row, under a key made from its id, so a new one replaces the former
// and pointers to that one end here.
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
		// A shown row is taken out and put in again, because users added since then belong above
		// it. Its place is counted after the removal, when the shown rows no longer include it.
		const auto shown = visibleIndexOf(key);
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
	// The row leaves the shown keys before its record is dropped, so no key on screen is left
	// without a row behind it.
	const auto shown = visibleIndexOf(key);
	if (shown >= 0) {
		removeVisibleRow(shown);
	}
	if (const auto node = _tree.node(departmentKey(departmentId))) {
		node->removeChild(key);
	}
	_rows.remove(key);
}

// Finds the index in the shown rows where a child belongs. At the top level this is the number of
// siblings before it plus the open rows below them: after two siblings, one of them open with 3
// rows, it is 2 + 3 = 5. Inside a department the other rows stand above the child departments, so
// only those are counted: with the parent at row 4 and one user and one child department before
// the key it is 4 + 1 + 1 = 6.
int OrganizationTreeRows::placeOf(const OrganizationNodeKey &key, quint64 departmentId) const {
	const auto parentKey = departmentKey(departmentId);
	const auto children = _tree.children(parentKey);
	// A key missing from the children gives -1, which becomes 0, the place of a first child.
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
	auto place = visibleIndexOf(parentKey) + 1;
	for (auto i = 0; i != n; ++i) {
		const auto child = row(children[i]);
		if (child && child->type() != organizationPeerInnerNodeTypeOrgnization) {
			++place;
		}
	}
	return place;
}

// Counts from the tree and the expanded flags, not from the shown rows, so the flags must be right
// when it is called. A collapsed department counts 0 whatever it holds.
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

// Shows the root's children and nothing below them. The list is not told; buildDepartments resets
// it afterwards.
void OrganizationTreeRows::showTopLevel() {
	_visible = _tree.children(_tree.rootKey());
	visibleReplaced();
}

// Shows the direct children but leaves the expanded flag to the caller, as toggleDepartment does.
// One level is enough because collapseDepartment also closes the branches below, so child
// departments come back closed. A department that is not on screen itself is left alone.
void OrganizationTreeRows::expandDepartment(quint64 id) {
	const auto key = departmentKey(id);
	const auto at = (id == 0) ? 0 : visibleIndexOf(key) + 1;
	if (id != 0 && at == 0) {
		return;
	}
	QVector<OrganizationNodeKey> first;
	QVector<OrganizationNodeKey> departments;
	for (const auto &child : _tree.children(key)) {
		const auto found = row(child);
		if (!found || _shown.contains(child)) {
			continue;
		}
		(id != 0 && found->type() == organizationPeerInnerNodeTypeOrgnization ? departments : first).append(child);
	}
	// Users and the tips row come before child departments. placeOf and appendVisibleTree follow
	// the same order, and a change to one needs the same change in the others.
	insertVisibleRun(at, first + departments);
}

// Takes the rows below a department off the screen and closes the open branches among them. The
// department's own flag is left to the caller.
void OrganizationTreeRows::collapseDepartment(quint64 id) {
	const auto key = departmentKey(id);
	const auto at = visibleIndexOf(key) + 1;
	// What shows below it is one run: the shown children and the open branches under them.
	std::function<int(const OrganizationNodeKey &)> below = [&](const OrganizationNodeKey &parent) {
		auto count = 0;
		for (const auto &child : _tree.children(parent)) {
			if (!_shown.contains(child)) {
				continue;
			}
			++count;
			const auto found = row(child);
			if (found && found->type() == organizationPeerInnerNodeTypeOrgnization
				&& static_cast<OrganizationInnerOrgnization*>(found)->expanded()) {
				count += below(child);
			}
		}
		return count;
	};
	// Counted before fold runs, since the count follows the expanded flags that fold clears. Two
	// users and an open child department with 3 users give 2 + 1 + 3 = 6 rows.
	const auto count = (at > 0) ? below(key) : 0;
	std::function<void(const OrganizationNodeKey &)> fold = [&](const OrganizationNodeKey &parent) {
		for (const auto &child : _tree.children(parent)) {
			const auto found = row(child);
			if (found && found->type() == organizationPeerInnerNodeTypeOrgnization) {
				const auto sub = static_cast<OrganizationInnerOrgnization*>(found);
				if (sub->expanded()) {
					fold(child);
					sub->setExpanded(false);
				}
			}
		}
	};
	// Runs even when nothing is shown below, so a department that is off screen does not keep open
	// branches for later.
	fold(key);
	if (count > 0) {
		removeVisibleRun(at, count);
	}
}

// Writes the rows below a key in screen order, following the expanded flags of the departments
// inside. The flag of the key itself is not looked at. The root's children keep their tree order,
// while elsewhere the child departments go last, each followed by its own open rows.
void OrganizationTreeRows::appendVisibleTree(const OrganizationNodeKey &key, QVector<OrganizationNodeKey> &to) const {
	const auto isRoot = (key == departmentKey(0));
	QVector<OrganizationNodeKey> departments;
	for (const auto &child : _tree.children(key)) {
		const auto found = row(child);
		if (!found) {
			continue;
		}
		const auto isDepartment = (found->type() == organizationPeerInnerNodeTypeOrgnization);
		if (isDepartment && !isRoot) {
			departments.append(child);
			continue;
		}
		to.append(child);
		if (isDepartment && static_cast<OrganizationInnerOrgnization*>(found)->expanded()) {
			appendVisibleTree(child, to);
		}
	}
	for (const auto &child : departments) {
		to.append(child);
		if (static_cast<OrganizationInnerOrgnization*>(row(child))->expanded()) {
			appendVisibleTree(child, to);
		}
	}
}

// Sets the flags first and builds the shown rows once from the tree, instead of inserting the
// children of one department after another and moving the later rows each time.
void OrganizationTreeRows::expandAll() {
	for (const auto &entry : _rows) {
		if (entry && entry->type() == organizationPeerInnerNodeTypeOrgnization) {
			static_cast<OrganizationInnerOrgnization*>(entry.get())->setExpanded(true);
		}
	}
	QVector<OrganizationNodeKey> visible;
	visible.reserve(_rows.size());
	appendVisibleTree(departmentKey(0), visible);
	const auto was = _visible.size();
	_visible = visible;
	visibleReplaced();
	if (_sync.reset) {
		_sync.reset();
	} else {
		if (was) {
			if (_sync.removedRun) {
				_sync.removedRun(0, was);
			} else if (_sync.removed) {
				// Removed from the last row to the first, so that each index is still valid for a
				// list that has already dropped the rows after it.
				for (auto i = was; i != 0;) {
					_sync.removed(--i);
				}
			}
		}
		if (_sync.insertedRun) {
			_sync.insertedRun(0, _visible.size());
		} else if (_sync.inserted) {
			for (auto i = 0; i != _visible.size(); ++i) {
				_sync.inserted(i);
			}
		}
	}
}

// The root's flag is cleared too, which hides nothing: its children are shown by the test for id
// 0, and appendVisibleTree does not ask the flag of the key it starts from.
void OrganizationTreeRows::collapseAll() {
	for (const auto &entry : _rows) {
		if (entry && entry->type() == organizationPeerInnerNodeTypeOrgnization) {
			static_cast<OrganizationInnerOrgnization*>(entry.get())->setExpanded(false);
		}
	}
	QVector<OrganizationNodeKey> visible;
	appendVisibleTree(departmentKey(0), visible);
	_visible = visible;
	visibleReplaced();
	if (_sync.reset) {
		_sync.reset();
	}
}

// Tells the keys whose index is kept in _places. Those with a number that is not 0, with no text
// or with one of the special texts are kept; user names are not. There can be very many users, and
// leaving them out keeps the map small enough for shiftPlaces to walk through on each change.
bool OrganizationTreeRows::placeKept(const OrganizationNodeKey &key) {
	return key.first != 0 || key.second.isEmpty() || key.second == OrganizationInnerTips::OrganizationInnerTipsSymbols
		|| key.second == OrganizationInnerSwitch::OrganizationInnerSwitchSymbols;
}

// Has to follow any assignment of the whole list of shown rows. The set is rebuilt now because
// insertions test it, while the places wait for the next lookup that needs them.
void OrganizationTreeRows::visibleReplaced() {
	_shown = QSet<OrganizationNodeKey>(_visible.cbegin(), _visible.cend());
	_placesStale = true;
}

// Returns -1 for a key that is not shown. Departments and special rows come from the kept places,
// which are rebuilt here if stale; a user key costs a scan over all shown rows, so avoid asking
// for many of them in a loop.
int OrganizationTreeRows::visibleIndexOf(const OrganizationNodeKey &key) const {
	if (!placeKept(key)) {
		return _visible.indexOf(key);
	}
	if (_placesStale) {
		_places.clear();
		for (auto i = 0; i != _visible.size(); ++i) {
			if (placeKept(_visible[i])) {
				_places.insert(_visible[i], i);
			}
		}
		_placesStale = false;
	}
	return _places.value(key, -1);
}

// Moves the kept places at or after an index. From 3 by 2, a place of 3 becomes 5 and a place of 2
// stays. Stale places are left alone, as they are built anew before use.
void OrganizationTreeRows::shiftPlaces(int from, int by) {
	if (_placesStale) {
		return;
	}
	for (auto i = _places.begin(); i != _places.end(); ++i) {
		if (i.value() >= from) {
			i.value() += by;
		}
	}
}

bool OrganizationTreeRows::insertVisibleRow(int index, const OrganizationNodeKey &key) {
	if (index < 0 || index > _visible.size() || _shown.contains(key)) {
		return false;
	}
	// The old places move before the new key is entered; the other way round the new key would be
	// moved off its own index.
	shiftPlaces(index, 1);
	if (!_placesStale && placeKept(key)) {
		_places.insert(key, index);
	}
	_visible.insert(index, key);
	_shown.insert(key);
	// Told last, when the shown rows, the set and the places agree, so that a callback reading the
	// rows back sees the new state.
	if (_sync.inserted) {
		_sync.inserted(index);
	}
	return true;
}

// Inserts several keys as one block. Keys shown already, or repeated in the run, are dropped
// first, so the block can be shorter than what was passed, and an empty one tells the list
// nothing.
void OrganizationTreeRows::insertVisibleRun(int index, const QVector<OrganizationNodeKey> &keys) {
	if (index < 0 || index > _visible.size()) {
		return;
	}
	QVector<OrganizationNodeKey> run;
	run.reserve(keys.size());
	for (const auto &key : keys) {
		if (!_shown.contains(key)) {
			_shown.insert(key);
			run.append(key);
		}
	}
	if (run.isEmpty()) {
		return;
	}
	shiftPlaces(index, run.size());
	if (!_placesStale) {
		for (auto i = 0; i != run.size(); ++i) {
			if (placeKept(run[i])) {
				_places.insert(run[i], index + i);
			}
		}
	}
	// Opens the whole gap with one move of the later rows and then fills it. Inserting key by key
	// would move those rows once for each.
	_visible.insert(index, run.size(), OrganizationNodeKey());
	std::copy(run.cbegin(), run.cend(), _visible.begin() + index);
	if (_sync.insertedRun) {
		_sync.insertedRun(index, run.size());
	} else if (_sync.inserted) {
		for (auto i = 0; i != run.size(); ++i) {
			_sync.inserted(index + i);
		}
	}
}

// Inserts several blocks whose indexes all count the rows as they were before the call. Take 10
// shown rows, 3 keys for index 2 and 2 keys for index 7: rows 7 to 9 move to 12 to 14, the 2 keys
// take 10 and 11, rows 2 to 6 move to 5 to 9, and the 3 keys take 2 to 4. Runs with the same index
// keep the order given.
void OrganizationTreeRows::insertVisibleRuns(std::vector<std::pair<int, QVector<OrganizationNodeKey>>> runs) {
	std::stable_sort(runs.begin(), runs.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
	auto total = 0;
	for (auto &run : runs) {
		// A run with an index outside the list loses its keys but stays in the vector, with its
		// index brought into range, because the moves below compute their sizes from the index of
		// every run.
		if (run.first < 0 || run.first > _visible.size()) {
			run.first = qBound(0, run.first, _visible.size());
			run.second.clear();
		}
		QVector<OrganizationNodeKey> fresh;
		fresh.reserve(run.second.size());
		for (const auto &key : run.second) {
			// The set's size tells whether the key was new, which saves a separate lookup. It also
			// drops a key that occurs twice among the runs.
			const auto shown = _shown.size();
			_shown.insert(key);
			if (_shown.size() != shown) {
				fresh.append(key);
			}
		}
		run.second = std::move(fresh);
		total += run.second.size();
	}
	if (!total) {
		return;
	}
	if (!_placesStale) {
		// A kept place moves by the rows of the runs at or before it.
		std::vector<int> at;
		std::vector<int> before;
		auto sum = 0;
		for (const auto &run : runs) {
			sum += run.second.size();
			at.push_back(run.first);
			before.push_back(sum);
		}
		for (auto i = _places.begin(); i != _places.end(); ++i) {
			// Finds how many runs start at or before the kept place. With 3 keys at 2 and 2 keys
			// at 7, a place of 7 moves by 5 to 12, a place of 5 moves by 3 to 8, and a place of 1
			// stays.
			const auto upTo = int(std::upper_bound(at.begin(), at.end(), i.value()) - at.begin());
			if (upTo) {
				i.value() += before[size_t(upTo - 1)];
			}
		}
	}
	// From the end backwards: the rows after a run move once, as bytes (as QVector moves them), by
	// the rows of the runs up to it; each run's keys are made in the places left behind, which hold
	// either rows moved away or the empty keys the resize added, neither owning anything.
	static_assert(QTypeInfo<OrganizationNodeKey>::isRelocatable, "shown rows are moved as bytes");
	const auto old = _visible.size();
	_visible.resize(old + total);
	// Taken after the resize, which may move the rows to other memory.
	const auto rows = _visible.data();
	auto write = old + total;
	auto readEnd = old;
	for (auto k = runs.size(); k != 0;) {
		const auto &run = runs[--k];
		const auto count = readEnd - run.first;
		write -= count;
		// Source and target can overlap when a run is shorter than the rows being moved, which
		// memmove allows and memcpy does not.
		std::memmove(static_cast<void*>(rows + write), static_cast<const void*>(rows + run.first),
			size_t(count) * sizeof(OrganizationNodeKey));
		write -= run.second.size();
		for (auto i = 0; i != run.second.size(); ++i) {
			new (rows + write + i) OrganizationNodeKey(run.second[i]);
		}
		readEnd = run.first;
	}
	auto shift = 0;
	for (const auto &run : runs) {
		if (run.second.isEmpty()) {
			continue;
		}
		// The list is told from the top down, so an index includes the runs told before it: the
		// run for index 7 is announced at 7 + 3 = 10 after 3 keys went in above.
		const auto index = run.first + shift;
		shift += run.second.size();
		if (!_placesStale) {
			for (auto i = 0; i != run.second.size(); ++i) {
				if (placeKept(run.second[i])) {
					_places.insert(run.second[i], index + i);
				}
			}
		}
		if (_sync.insertedRun) {
			_sync.insertedRun(index, run.second.size());
		} else if (_sync.inserted) {
			for (auto i = 0; i != run.second.size(); ++i) {
				_sync.inserted(index + i);
			}
		}
	}
}

// The key is read for the set and the places before it leaves the shown rows. The places after it
// then move up by one, and the list is told at the end.
void OrganizationTreeRows::removeVisibleRow(int index) {
	if (index < 0 || index >= _visible.size()) {
		return;
	}
	_shown.remove(_visible[index]);
	if (!_placesStale) {
		_places.remove(_visible[index]);
	}
	_visible.remove(index);
	shiftPlaces(index + 1, -1);
	if (_sync.removed) {
		_sync.removed(index);
	}
}

// A range that does not lie fully inside the shown rows is refused as a whole, not cut to fit.
void OrganizationTreeRows::removeVisibleRun(int index, int count) {
	if (index < 0 || count <= 0 || index + count > _visible.size()) {
		return;
	}
	for (auto i = index; i != index + count; ++i) {
		_shown.remove(_visible[i]);
		if (!_placesStale) {
			_places.remove(_visible[i]);
		}
	}
	_visible.remove(index, count);
	// With 3 rows removed at index 4, the places from 7 on move by -3, so 7 becomes 4. No kept
	// place is left between 4 and 6, as those keys were removed just before.
	shiftPlaces(index + count, -count);
	if (_sync.removedRun) {
		_sync.removedRun(index, count);
	} else if (_sync.removed) {
		// Without a callback for runs the rows are reported from last to first, so the indexes
		// still to come stay valid.
		for (auto i = count; i != 0;) {
			_sync.removed(index + --i);
		}
	}
}

// The public users of the organisation, page by page.

std::shared_ptr<Xmpp::Peer> OrganizationUserPages::recordCopy(Xmpp::Peer *peer) {
	// Makes a detached copy of a user or a group; any other kind gives null. Saving is switched
	// off before the fields are parsed in, so that it is off while they are set. The peer must not
	// be null.
	if (const auto user = peer->asUser()) {
		auto copy = std::make_shared<Xmpp::User>(peer->name());
		copy->setSaving(false);
		copy->parse(user);
		return copy;
	}
	if (const auto group = peer->asGroup()) {
		auto copy = std::make_shared<Xmpp::Group>(peer->name());
		copy->setSaving(false);
		copy->parse(group);
		copy->memberCount = group->memberCount;
		return copy;
	}
	return nullptr;
}

OrganizationUserPages::OrganizationUserPages(QObject *parent, const QString &tagPrefix,
	OrganizationTreeRows::ListSync sync, RowMaker rowMaker)
: QObject(parent)
, _tagPrefix(tagPrefix)
, _rows(std::move(sync))
, _rowMaker(std::move(rowMaker)) {
	// The object's address tells its requests from those of other live objects with the same
	// prefix. A prefix of "x" and an address of 5a0 in hex give "x-5a0".
	_tag = QStringLiteral("%1-%2").arg(_tagPrefix).arg(quintptr(this), 0, 16);
	// Without a manager nothing is connected, and requestPage reports that no request went out.
	if (const auto manager = Xmpp::xmppManager()) {
		connect(manager, &Xmpp::XmppManager::queryDepartmentPublicUserResult, this,
			&OrganizationUserPages::onQueryDepartmentPublicUserResult);
		connect(manager, &Xmpp::XmppManager::publicUsersSearchReceived, this,
			&OrganizationUserPages::onPublicPeerSearchReceived);
		connect(manager, &Xmpp::XmppManager::publicGroupQueryReceived, this,
			&OrganizationUserPages::onPublicGroupQueryReceived);
		connect(manager, &Xmpp::XmppManager::publicGroupsSearchReceived, this,
			&OrganizationUserPages::onPublicGroupsSearchReceived);
	}
}

Xmpp::Peer *OrganizationUserPages::peer(const QString &id) const {
	return _peers.value(id).get();
}

// The function holds this object, so a row made with it must not be painted after the object is
// gone.
OrganizationInnerPeer::Lookup OrganizationUserPages::lookup() const {
	return [this](const QString &id) { return peer(id); };
}

// Answers whether a record is there afterwards. The first copy under a name stays; a later record
// with the same name does not replace it.
bool OrganizationUserPages::keep(Xmpp::Peer *peer) {
	if (!peer) {
		return false;
	}
	if (_peers.contains(peer->name())) {
		return true;
	}
	auto copy = recordCopy(peer);
	if (!copy) {
		return false;
	}
	_peers.insert(peer->name(), std::move(copy));
	return true;
}

// Turns a row's id into a peer of the shared store. A peer the store lacks is added there from the
// private copy, so this call can change the store although it is const here. The result is null
// when neither side knows the id.
Xmpp::Peer *OrganizationUserPages::resolve(const QString &id) const {
	const auto store = Xmpp::peerData();
	auto result = store->peer(id);
	const auto record = _peers.value(id);
	if (!result && record) {
		if (const auto user = record->asUser()) {
			result = store->addOrUpdateUser(user, false);
		} else if (const auto group = record->asGroup()) {
			result = store->addOrUpdateGroup(group, false);
		}
	}
	if (result && result->pexiId().isEmpty() && record) {
		result->setPexiId(record->pexiId());
	}
	return result;
}

// Asks for the users that follow those already received. An empty request id means that nothing
// was sent. A department has one pending entry that a second request would overwrite, so callers
// test _pending first.
bool OrganizationUserPages::requestPage(quint64 departmentId) {
	const auto manager = Xmpp::xmppManager();
	const auto id = manager
		? manager->queryDepartmentPublicUser(departmentId, _received.value(departmentId), kPageSize, _tag)
		: QString();
	if (id.isEmpty()) {
		return false;
	}
	_pending.insert(departmentId, id);
	return true;
}

bool OrganizationUserPages::requestFirstPage() {
	if (_pending.contains(0) || !requestPage(0)) {
		return false;
	}
	// Until the tree is built the id is remembered, so that a failure of this request can be told
	// as firstPageFailed and not just as a failed page.
	if (!_built) {
		_firstRequestId = _pending.value(0);
	}
	emit changed();
	return true;
}

void OrganizationUserPages::buildDepartments() {
	for (const auto &record : DepartmentManager::instance()->departments()) {
		if (!_rows.department(record.id)) {
			_rows.addDepartmentRow(
				std::make_unique<OrganizationInnerOrgnization>(record.parentId, record.id, record.name, record.count));
		}
	}
	// Replaces the shown rows without telling the list, which is why resetList follows once the
	// tree is marked as built.
	_rows.showTopLevel();
	_built = true;
	_rows.resetList();
}

void OrganizationUserPages::onQueryDepartmentPublicUserResult(bool flag, qulonglong departmentid,
	Xmpp::UserRefs users, qulonglong total, QString filter, QString info) {
	// The tag tells this object's answers from those of other views; a failure carries its error
	// text where the request id would be.
	if (filter != _tag || !_pending.contains(departmentid) || (flag && info != _pending.value(departmentid))) {
		return;
	}
	// Taken out before anything else, so the department can be asked again from whatever the
	// signals below set off.
	const auto requestId = _pending.take(departmentid);
	const auto first = (requestId == _firstRequestId);
	if (first) {
		_firstRequestId.clear();
	}
	const auto department = _rows.department(departmentid);
	if (!flag) {
		// On failure the info argument is the error text, which treeStatus shows while the tree
		// has next to no rows.
		_failure = info;
		// The root record exists before the tree is built, so a failed first page also gets its
		// row to click, at the top level.
		if (department) {
			// Asked again from the same place with a click.
			department->setHasMore(true);
			_rows.setDepartmentTips(std::make_unique<OrganizationInnerTips>(departmentid, lang(lng_public_load_more)));
		}
		if (first) {
			emit firstPageFailed(info);
		}
		emit changed();
		return;
	}
	_failure.clear();
	// Read before addPage, which builds the tree on its first call and sets the flag.
	const auto building = !_built;
	addPage(departmentid, users);
	if (building) {
		emit firstPageLoaded(total);
	}
	emit changed();
}

// Users are filed under their own department, which may differ from the one asked for, while the
// progress and the tips row belong to the one asked for. The first page builds the department rows
// before any user is placed.
void OrganizationUserPages::addPage(quint64 departmentid, const Xmpp::UserRefs &users) {
	if (!_built) {
		buildDepartments();
	}
	const auto department = _rows.department(departmentid);
	const auto names = DepartmentManager::instance();
	// A page goes to the tree as one run of rows per department.
	std::vector<std::pair<quint64, std::vector<std::unique_ptr<OrganizationInnerPeer>>>> runs;
	for (const auto &user : users) {
		if (!user) {
			continue;
		}
		const auto id = user->name();
		if (!_peers.contains(id)) {
			const auto copy = recordCopy(user.data());
			copy->asUser()->setDepartment(names->departmentName(user->departmentID()));
			_peers.insert(id, copy);
		}
		const auto copy = _peers.value(id)->asUser();
		// A user who has a row from an earlier page, and a name kept for a peer that is no user,
		// get no new row.
		if (!copy || _rows.row(OrganizationTreeRows::userKey(id))) {
			continue;
		}
		const auto departmentId = copy->departmentID();
		// Only neighbours with the same department share a run. Users in the departments 5, 5, 7,
		// 5 make three runs, and addUserPage then adds them one after another.
		if (runs.empty() || runs.back().first != departmentId) {
			runs.emplace_back(departmentId, std::vector<std::unique_ptr<OrganizationInnerPeer>>());
		}
		runs.back().second.push_back(_rowMaker ? _rowMaker(id) : std::make_unique<OrganizationInnerPeer>(id, lookup()));
	}
	_rows.addUserPage(std::move(runs));
	// Counts every entry of the answer, even those that got no row. The sum is where the next page
	// starts on the server, and counting rows instead would ask for some users again.
	_received[departmentid] += quint64(users.size());
	if (department) {
		// A full page is taken to mean that more follow, so a department that ends exactly with a
		// full page costs one more, empty request. The closing row is shown only once a department
		// has loaded at least a page worth of users; a smaller one ends without it.
		department->setHasMore(quint64(users.size()) >= kPageSize);
		if (department->hasMore() || quint64(department->loadedUserCount()) >= kPageSize) {
			_rows.setDepartmentTips(std::make_unique<OrganizationInnerTips>(departmentid,
				lang(department->hasMore() ? lng_public_load_more : lng_public_load_finished)));
		} else {
			// The row that asked again is not needed any more.
			_rows.removeDepartmentTips(departmentid);
		}
	}
}

// The rows are changed first and the department's flag after that. Opening a department whose
// users were never loaded also asks for its first page.
void OrganizationUserPages::toggleDepartment(quint64 id) {
	const auto department = _rows.department(id);
	if (!department) {
		return;
	}
	if (department->expanded()) {
		_rows.collapseDepartment(id);
		department->setExpanded(false);
		return;
	}
	_rows.expandDepartment(id);
	department->setExpanded(true);
	if (department->loadedUserCount() == 0 && department->hasMore() && !_pending.contains(id)) {
		// Cleared while the request is out, so its row offers nothing to click, and set back if
		// nothing could be sent. An answer then sets it anew.
		department->setHasMore(false);
		if (!requestPage(id)) {
			department->setHasMore(true);
		}
	}
	emit changed();
}

// Answers whether a request went out; nothing is asked while one is pending or when no users are
// left.
bool OrganizationUserPages::loadMore(quint64 departmentId) {
	const auto department = _rows.department(departmentId);
	if (!department || !department->hasMore() || _pending.contains(departmentId)) {
		return false;
	}
	department->setHasMore(false);
	if (!requestPage(departmentId)) {
		department->setHasMore(true);
		return false;
	}
	// Replaces the row that was clicked, so a pointer to that row must not be used after this
	// call.
	_rows.setDepartmentTips(std::make_unique<OrganizationInnerTips>(departmentId, lang(lng_public_load_excute)));
	emit changed();
	return true;
}

void OrganizationUserPages::expandAll() {
	// One pass opens the whole tree; then every department without users asks for its first page.
	_rows.expandAll();
	// The requests go out together, one for each department that has no users yet and none
	// pending. Their answers are told apart by department id.
	for (const auto &record : DepartmentManager::instance()->departments()) {
		const auto department = _rows.department(record.id);
		if (department && department->loadedUserCount() == 0 && department->hasMore()
			&& !_pending.contains(record.id)) {
			department->setHasMore(false);
			if (!requestPage(record.id)) {
				department->setHasMore(true);
			}
		}
	}
	emit changed();
}

// Drops rows, records and requests and starts anew. The raised generation changes the tag, to
// something like "x-5a0.1", so a late answer to an earlier request fails the filter test and
// cannot fill the new tree. The list is not told.
void OrganizationUserPages::clear() {
	_tag = QStringLiteral("%1-%2.%3").arg(_tagPrefix).arg(quintptr(this), 0, 16).arg(++_generation);
	_rows.clear();
	_peers.clear();
	_pending.clear();
	_received.clear();
	_firstRequestId.clear();
	_built = false;
	_failure.clear();
	_searchRows.clear();
	_searchRequestId.clear();
	_found.clear();
}

// True for a tips row whose department has more users to ask for. While a page is loading the flag
// is off, so the same row then reads as plain status.
bool OrganizationUserPages::offersMore(const OrganizationInnerNode *row) const {
	if (!row || row->type() != organizationPeerInnerNodeTypeTips) {
		return false;
	}
	const auto department = _rows.department(static_cast<const OrganizationInnerTips*>(row)->departmentId());
	return department && department->hasMore();
}

// A new search first forgets the former one, whose late answer then no longer matches the request
// id. An empty text just clears the result.
void OrganizationUserPages::search(const QString &text, bool groups) {
	clearSearch();
	const auto manager = Xmpp::xmppManager();
	if (text.isEmpty() || !manager) {
		return;
	}
	_searchRequestId = groups ? manager->queryPublicGroups(1, 1000, text) : manager->searchPublicUsers(text);
}

// The row objects of earlier searches stay and are used again when the same peer is found; clear
// drops them.
void OrganizationUserPages::clearSearch() {
	_searchRequestId.clear();
	_found.clear();
}

OrganizationInnerNode *OrganizationUserPages::foundRow(const QString &id) const {
	return _searchRows.value(id).get();
}

void OrganizationUserPages::onPublicPeerSearchReceived(QString id, Xmpp::XmppResult result, Xmpp::PeerRefs peers) {
	// No running search leaves the stored id empty, so an empty id would match it; the first test
	// keeps such an answer out.
	if (id.isEmpty() || id != _searchRequestId) {
		return;
	}
	_searchRequestId.clear();
	_found.clear();
	if (result == Xmpp::XmppResultSuccess) {
		setFound(peers);
	}
	// Sent after a failure too, with an empty result, so that a view waiting for the search can
	// stop waiting.
	emit searchFinished();
	emit changed();
}

// Keeps the server's order and drops names that come twice. The record is kept before its row is
// made, because the row finds its data by name among the kept records.
void OrganizationUserPages::setFound(const Xmpp::PeerRefs &peers) {
	_found.clear();
	QSet<QString> listed;
	for (const auto &peer : peers) {
		// Only users and groups have a row; anything else found is left out.
		if (!peer || !keep(peer.data())) {
			continue;
		}
		const auto name = peer->name();
		if (!_searchRows.contains(name)) {
			if (peer->isUser()) {
				_searchRows.insert(name, std::make_shared<OrganizationInnerPeer>(name, lookup()));
			} else {
				_searchRows.insert(name, std::make_shared<OrganizationInnerGroup>(name, lookup()));
			}
		}
		if (!listed.contains(name)) {
			listed.insert(name);
			_found.append(name);
		}
	}
}

void OrganizationUserPages::onPublicGroupQueryReceived(QString id, Xmpp::PeerRefs peers, qulonglong total,
	QString filter) {
	Q_UNUSED(total);
	Q_UNUSED(filter);
	// This signal carries no result code, so an answer counts as success; failures arrive through
	// the groups search signal.
	onPublicPeerSearchReceived(id, Xmpp::XmppResultSuccess, peers);
}

void OrganizationUserPages::onPublicGroupsSearchReceived(QString id, Xmpp::XmppResult result,
	Xmpp::PeerRefs peers) {
	// Also how a group page that failed is told.
	onPublicPeerSearchReceived(id, result, peers);
}

void OrganizationUserPages::paintRow(Painter &p, OrganizationInnerNode *row, const ListViewRow &record, int state,
	bool selected, const style::Color &hoverBg, const QColor &selectedBg, QPoint mousePos, bool searching,
	bool offersMore) {
	const auto hovered = (state & RowStateOver) != 0;
	const QRect background(0, 1, record.width(), record.height() - 1);
	if (hovered && row->hoverable()) {
		p.fillRect(background, hoverBg->brush);
	}
	if (row->type() == organizationPeerInnerNodeTypeTips) {
		if (hovered && offersMore) {
			p.fillRect(background, st::contactsBgOver->brush);
		}
		// Set before the painter is saved, so they are in force when the tips row paints its text
		// with them. Other rows choose their own.
		p.setFont(st::contactsStatusFont->qfont);
		p.setPen((offersMore ? st::contactsNewItemFg : st::contactsStatusFg)->pen);
	}
	p.save();
	// The indent grows with the depth: a margin of 10 and a step of 16 put a row of depth 2 at 42.
	// The root's depth of -1 counts as 0.
	const auto left = int(st::publicPeerBoxPeerMarginLeft) + int(st::publicPeerBoxPeerDeepSkip) * qMax(row->depth(), 0);
	row->paint(p, left, mousePos, record, selected, selectedBg, searching);
	p.restore();
}

// Picks the text shown in place of a nearly empty tree: loading comes before a failure, and a
// failure before the note that nothing is left. One row is still treated as empty, since the tips
// row of a failed first page can stand there alone. While the first page is still to be asked for,
// an empty tree gets no text.
QString OrganizationUserPages::treeStatus(bool firstWanted) const {
	if (!_pending.isEmpty()) {
		return lang(lng_channel_filtering);
	} else if (!_failure.isEmpty() && _rows.visible().size() <= 1) {
		// A first page that failed tells why.
		return _failure;
	} else if (_rows.visible().size() <= 1 && !firstWanted) {
		return lang(lng_public_load_finished);
	}
	return QString();
}
