/*
 * Keeps the department tree of the organisation views and paints its rows. A department holds
 * ordered lists of child ids and contact names, and the walks turn these into keys for a visitor,
 * which looks up the items and returns true to stop. Painting works in row coordinates: a
 * department draws its triangle, icon, name and member count, and a contact draws what the shared
 * peer data holds for its name at that moment. The helpers at the top supply picture sizes, gender
 * marks, shortened text and the triangle. The edits of the lists take the node's mutex.
 */
#include "boxes/organizationtree.h"

#include "boxes/organizationbox.h"
#include "gui/art_pictures.h"
#include "gui/listview/listview.h"
#include "gui/painter.h"
#include "gui/text/text.h"
#include "gui/text/text_elide.h"
#include "lang/lang.h"
#include "style/style.h"
#include "records/xmpppeers.h"
#include "records/xmppuser.h"

#include <QDebug>
#include <QFontMetrics>
#include <QMutexLocker>
#include <QPolygon>

namespace Organization {

// Converts device pixels to the units the painter works in: 40 pixels at ratio 2 give 20.
// Fractions are dropped, so 41 pixels give 20 as well, and a ratio of zero or less counts as 1.
QSize logicalSize(const QPixmap &pixmap) {
	const auto ratio = pixmap.devicePixelRatio() > 0 ? pixmap.devicePixelRatio() : 1.;
	return QSize(int(pixmap.width() / ratio), int(pixmap.height() / ratio));
}

// The result points at one of the two arguments, so both pictures must outlive its use; a
// temporary passed here would leave it dangling.
const QPixmap *genderMark(int gender, const QPixmap &male, const QPixmap &female) {
	// A gender the profile does not tell wears no mark: the female one would say what is not known.
	switch (gender) {
	case Xmpp::User::Male: return &male;
	case Xmpp::User::Female: return &female;
	}
	return nullptr;
}

const QPixmap *genderMark(int gender) {
	return genderMark(gender, artPicture("n_sex_man_icon"), artPicture("n_sex_woman_icon"));
}

// Drops one more leading character on each pass until the rest fits behind the dots, so the
// longest fitting tail wins. "North" may become "...rth". If not even the last character fits, the
// dots alone are returned, and these may still be wider than the given width.
QString elideFromStart(const QString &text, int width, const QFont &font) {
	const QFontMetrics metrics(font);
	if (metrics.horizontalAdvance(text) <= width) {
		return text;
	}
	for (auto from = 1; from < text.size(); ++from) {
		const auto candidate = QStringLiteral("...") + text.mid(from);
		if (metrics.horizontalAdvance(candidate) <= width) {
			return candidate;
		}
	}
	return QStringLiteral("...");
}

void paintSpreadTriangle(Painter &p, int left, int top, int side, bool expanded, bool grown) {
	const auto d = grown ? 1 : 0;
	p.save();
	p.setRenderHint(QPainter::Antialiasing);
	QPolygon triangle;
	// Open is a filled right triangle with its right angle at the bottom right; closed is an
	// outline with an upright left edge and its tip to the right.
	if (expanded) {
		const auto t = int(st::organizationSpreadTriangleWidth);
		triangle << QPoint(left - d, top + side + d) << QPoint(left + t + d, top + side - t - d)
				 << QPoint(left + t + d, top + side + d);
		p.setPen(QColor(Qt::gray));
		p.setBrush(QColor(Qt::gray));
	} else {
		// The middle pixel row of the side: top 10 and side 9 cover rows 10 to 18, so the tip sits
		// at 14. Growing moves the tip only sideways, which keeps the triangle centred.
		const auto centre = (top + (top + side - 1)) / 2;
		triangle << QPoint(left - d, top - d) << QPoint(left - d, top + side + d)
				 << QPoint(left + int(st::organizationSpreadTriangleInWidth) + d, centre);
		p.setPen(QColor(Qt::lightGray));
		p.setBrush(Qt::NoBrush);
	}
	p.drawPolygon(triangle, Qt::OddEvenFill);
	p.restore();
}

} // namespace Organization

namespace {

int scrollBarWidth() {
	return int(st::contactsScroll.width);
}

// Zero or less gives an empty string, which the department row takes as a sign to draw no count.
QString membersText(qint64 count) {
	return count > 0 ? QString(langPluralText(lng_chat_status_members__count0, lt_count, double(count))) : QString();
}

} // namespace

OrganizTreeNode::OrganizTreeNode(quint64 id, const QString &name, quint64 count, quint64 parentId,
	bool strictIndependent)
: _parentId(parentId)
, _id(id)
, _name(name)
, _strictIndependent(strictIndependent)
, _count(count) {
}

// removeAll() tells a known id from a new one, so the counter rises only for the latter. With
// children 3 and 5, adding 3 again gives 5, 3 and a count still at 2.
quint64 OrganizTreeNode::addChild(quint64 id) {
	QMutexLocker lock(&_mutex);
	if (_children.removeAll(id) == 0) {
		++_childrenCount;
	}
	_children.append(id);
	return id;
}

// Answers with the id itself, or 0 when it is not a child. Id 0 therefore gives 0 whether it is
// listed or not.
quint64 OrganizTreeNode::hasChild(quint64 id) {
	QMutexLocker lock(&_mutex);
	return _children.contains(id) ? id : 0;
}

void OrganizTreeNode::clearChildren() {
	QMutexLocker lock(&_mutex);
	_children.clear();
}

bool OrganizTreeNode::traverseChildren(const std::function<bool(quint64)> &visitor, bool forward) const {
	// The loop runs over a copy, so a visitor that adds or removes children of this node does not
	// shift the indexes under it. The mutex is not held during the calls either; it is not
	// recursive, and a visitor calling addChild() here would otherwise deadlock.
	const auto children = _children;
	for (auto i = 0; i != children.size(); ++i) {
		if (visitor(children[forward ? i : children.size() - 1 - i])) {
			return false;
		}
	}
	return true;
}

OrganizationItem::OrganizationItem(quint64 id, const QString &name, quint64 memberCount, quint64 parentId,
	bool strictIndependent)
: OrganizTreeNode(id, name, memberCount, parentId, strictIndependent)
, _expanded(id == 0) {
}

void OrganizationItem::setExpanded(bool expanded) {
	// A request to close id 0 is ignored, in line with the constructor, which opens it from the
	// start.
	_expanded = expanded || id() == 0;
}

// Both keys are fixed here and have no setters, so placing a row under another parent takes a new
// item.
OrganizationContactBase::OrganizationContactBase(int type, const OrganizationContactKey &key,
	const OrganizationContactKey &parentKey)
: _type(type)
, _key(key)
, _parentKey(parentKey) {
}

// The id is stored twice, in the row's key and in the tree node, and both come from the same
// argument. The last argument makes each department a row that only opens and closes.
OCDepartmentItem::OCDepartmentItem(quint64 id, const QString &name, quint64 memberCount, quint64 parentId)
: OrganizationContactBase(Department, { QString(), id }, { QString(), parentId })
, OrganizationItem(id, name, memberCount, parentId, true) {
}

QString OCDepartmentItem::addContact(const QString &name) {
	QMutexLocker lock(&_mutex);
	_contactNames.removeAll(name);
	_contactNames.append(name);
	return name;
}

void OCDepartmentItem::removeContact(const QString &name) {
	QMutexLocker lock(&_mutex);
	_contactNames.removeAll(name);
}

// The key is built afresh for each call, so a visitor that changes it does not alter the stored
// children.
bool OCDepartmentItem::visitDepartments(const std::function<bool(OrganizationContactKey &)> &visitor,
	bool forward) const {
	return traverseChildren([&](quint64 id) {
		OrganizationContactKey key{ QString(), id };
		return visitor(key);
	}, forward);
}

bool OCDepartmentItem::visitContacts(const std::function<bool(OrganizationContactKey &)> &visitor,
	bool forward) const {
	const auto names = _contactNames;
	for (auto i = 0; i != names.size(); ++i) {
		OrganizationContactKey key{ names[forward ? i : names.size() - 1 - i], 0 };
		if (visitor(key)) {
			return false;
		}
	}
	return true;
}

bool OCDepartmentItem::forEachChild(const std::function<bool(OrganizationContactKey &)> &visitor, bool forward) const {
	if (forward) {
		// Each half returns false once the visitor has stopped it, and && then skips the other
		// half, so one true from the visitor ends the whole walk.
		return visitDepartments(visitor, true) && visitContacts(visitor, true);
	}
	return visitContacts(visitor, false) && visitDepartments(visitor, false);
}

// With sub-departments 1, 2 and contacts a, b the order is b, a, 2, 1 when contactsFirst is set,
// the same as forEachChild() backward, and 2, 1, b, a when it is not.
bool OCDepartmentItem::forEachChildBackward(const std::function<bool(OrganizationContactKey &)> &visitor,
	bool contactsFirst) const {
	if (contactsFirst) {
		return visitContacts(visitor, false) && visitDepartments(visitor, false);
	}
	return visitDepartments(visitor, false) && visitContacts(visitor, false);
}

void OCDepartmentItem::printOC() const {
}

void OCDepartmentItem::paint(Painter &p, int left, QPoint mouse, const ListViewRow &row,
	const OCPaintOptions &options) {
	const auto height = row.height();
	const auto width = row.width();
	p.setPen(Qt::NoPen);
	p.setBrush(Qt::NoBrush);
	p.setPen(st::boxScrollShadowBg->pen);
	p.drawLine(left, height - 1, width, height - 1);

	const auto side = int(st::organizationSpreadIconSize);
	if (hasChildren()) {
		// The painter starts at the row's corner but the mouse is given in list coordinates, so
		// the row's top is taken off before the hit test. The triangle grows while the mouse is
		// anywhere in the row, not just over the triangle.
		const QPoint inRow(mouse.x(), mouse.y() - row.top());
		const auto grown = QRect(0, 0, width, height).contains(inRow);
		Organization::paintSpreadTriangle(p, left, (height - side) / 2, side, expanded(), grown);
	}
	// The triangle's room is skipped even when none was drawn, so icons and names of childless
	// departments line up with the others at the same depth.
	left += side + int(st::publicPeerBoxPeerSpreadSkip);

	const auto &icon = artPicture("organization");
	const auto iconSize = Organization::logicalSize(icon);
	p.drawPixmapLeft(left, (height - iconSize.height()) / 2, width, icon, icon.rect());
	left += iconSize.width() + 2 * int(st::organizationSpreadIconSkip);

	const Text nameText(st::contactsNameFont, this->name(), _textNameOptions);
	// The count starts at -1 until it is set; qMax turns that into 0, which yields an empty text.
	const Text countText(st::contactsStatusFont, membersText(qMax(contactCount(), 0)), _textNameOptions);
	const auto right = width - scrollBarWidth() - row.marginRight();
	p.setPen((options.active ? st::white : st::linksDateColor)->pen);
	p.setFont(st::contactsNameFont->qfont);
	// The count keeps its full width at the right and the name gets what is left, down to 0 in a
	// narrow row.
	nameText.paintElidedLeft(p, left, (height - nameText.minHeight()) / 2, qMax(right - left - countText.maxWidth(), 0),
		width, 1, Qt::AlignLeft | Qt::AlignVCenter);
	if (!countText.isEmpty()) {
		p.setPen((options.active ? st::white : st::contactsStatusFg)->pen);
		p.setFont(st::contactsStatusFont->qfont);
		countText.paintElidedLeft(p, right - countText.maxWidth(), (height - countText.minHeight()) / 2,
			countText.maxWidth(), width);
	}
}

// The hovered row is repainted so that its triangle can change size; without children there is no
// triangle and nothing to refresh.
void OCDepartmentItem::mouseMove(OrganizationContactListView *view, int index, const ListViewRow &row, QPoint pos) {
	if (hasChildren()) {
		view->updateRow(index);
	}
}

OCContactItem::OCContactItem(const QString &peerName, quint64 departmentId)
: OrganizationContactBase(Contact, { peerName, 0 }, { QString(), departmentId })
, _peerName(peerName) {
}

void OCContactItem::printOC() const {
	qDebug() << "OCContactItem, _peerName:" << _peerName << ", parent id:" << parentKey().id << ", _dep:" << dep();
}

void OCContactItem::paint(Painter &p, int left, QPoint mouse, const ListViewRow &row, const OCPaintOptions &options) {
	const auto height = row.height();
	const auto width = row.width();
	p.setPen(Qt::NoPen);
	p.setBrush(Qt::NoBrush);
	p.setPen(st::boxScrollShadowBg->pen);
	p.drawLine(left, height - 1, width - scrollBarWidth() - row.marginRight(), height - 1);

	// The row stores only the name and asks for the user on each paint, so changed details appear
	// with the next repaint. An unknown user leaves just the separator line.
	const auto user = Xmpp::peerData()->user(_peerName);
	if (!user) {
		return;
	}
	const auto photoSize = int(st::publicPeerBoxPeerPhotoSize);
	if (const auto photo = user->photo()) {
		if (!photo->isLoaded()) {
			photo->load();
		}
		const auto ratio = p.device() ? p.device()->devicePixelRatio() : 1;
		// The picture is requested in device pixels and drawn into a rectangle in logical ones,
		// which keeps it sharp: size 40 at ratio 2 asks for 80 by 80.
		const auto image = photo->circleImage(photoSize * ratio, photoSize * ratio);
		p.drawImage(QRect(left, (height - photoSize) / 2, photoSize, photoSize), image);
	}
	const auto x = left + photoSize + int(st::publicPeerBoxPeerSpreadSkip);
	const auto textWidth = qMax(width - x - int(st::contactsPadding.right()) - int(st::organizationContactNameSkip), 0);

	const auto suffix = (options.notAddedTip && !Xmpp::peerData()->isContact(_peerName))
		? QStringLiteral("(%1)").arg(lang(lng_public_not_friend_tip))
		: QString();
	// Each line is shortened once, in the font it is laid out in, keeping its last five characters (and
	// the suffix): shortened in one font and again in another it ended in two ellipses.
	const auto name = user->aliasOrNickname() + suffix;
	// The suffix is part of the string, so its length comes off as well: 20 characters plus a
	// suffix of 5 give 25 - 6 - 5 = 14, the same position as for the bare name.
	const Text nameText(st::contactsNameFont,
		TextElide::elideTextMiddle(name, textWidth, st::contactsNameFont, name.size() - 6 - suffix.size()), _textNameOptions);

	const auto second = options.withOrganization ? user->organizationText() : user->dutyAndGroupText();
	Text secondText;
	if (!second.isEmpty()) {
		secondText.setText(st::contactsStatusFont,
			TextElide::elideTextMiddle(second, textWidth, st::contactsStatusFont, second.size() - 6), _textNameOptions);
	}
	// Centres the two lines as one block, or the name alone. In a row 60 high with lines of 20 and
	// 16, the name starts at 12 and the second line at 32; a lone name starts at 20.
	const auto top = secondText.isEmpty() ? (height - nameText.minHeight()) / 2
		: (height - (nameText.minHeight() + secondText.minHeight())) / 2;
	if (!secondText.isEmpty()) {
		p.save();
		p.setPen(st::contactsStatusFg->pen);
		p.setFont(st::contactsStatusFont->qfont);
		secondText.paintElidedLeft(p, x, top + nameText.minHeight(), textWidth, width);
		p.restore();
	}
	p.setPen((options.active ? st::white : st::black)->pen);
	p.setFont(st::contactsNameFont->qfont);
	nameText.paintElidedLeft(p, x, top, textWidth, width);

	if (const auto mark = Organization::genderMark(user->gender())) {
		const auto &male = artPicture("n_sex_man_icon");
		// The mark follows the end of the name as drawn: a short name pulls it left, and a
		// shortened one holds it at the text width. Its height is worked out from the male picture
		// for both marks, so they start at the same level.
		const auto markX = x + qMin(nameText.maxWidth(), textWidth) + int(st::organizationSpreadTriangleInWidth);
		p.drawPixmapLeft(markX, top + (nameText.minHeight() - Organization::logicalSize(male).height()) / 2, width,
			*mark, mark->rect());
	}
}

// The key has the same form as a department's, an empty name and an id, so the id must differ from
// those of the departments it is looked up among.
OCOtherItem::OCOtherItem(quint64 id, quint64 parentId)
: OrganizationContactBase(Other, { QString(), id }, { QString(), parentId }) {
}

void OCOtherItem::printOC() const {
	qDebug() << "OCOtherItem, id:" << key().id << ", parent id:" << parentKey().id;
}

void OCOtherItem::paint(Painter &p, int left, QPoint mouse, const ListViewRow &row, const OCPaintOptions &options) {
	const auto height = row.height();
	const auto width = row.width();
	const auto &icon = artPicture("public_user_1");
	const auto iconSize = Organization::logicalSize(icon);
	p.drawPixmapLeft(left, (height - iconSize.height()) / 2, width, icon, icon.rect());
	p.setFont(st::contactsNameFont->qfont);
	p.setPen(st::contactsNewItemFg->pen);
	p.drawTextLeft(left + iconSize.width() + int(st::publicPeerBoxPeerSpreadSkip),
		(height - st::contactsNameFont->height) / 2, width, lang(lng_public_user));
	p.setPen(st::boxScrollShadowBg->pen);
	// The separator starts at a fixed inset and not at the left passed in, so the row's
	// indentation does not move it.
	p.drawLine(int(st::publicPeerBoxPeerSpreadSkip), height - 1, width, height - 1);
}
