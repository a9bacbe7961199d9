// The lower part of the group page: the join applications (owner and managers) and the members,
// their row links (remove, set or delete a manager, accept, reject) with a confirmation each, and
// the avatar preload while scrolling. Rows keep user ids; a user the store lost meanwhile is
// skipped when painted and makes a confirmation do nothing.

#include "profile/profilegroupinner.h"

#include "core/navigation.h"
#include "profile/profilehost.h"

#include "boxes/confirmbox.h"
#include "core/session_identity.h"
#include "xmppcore/XcStanza.h"
#include "gui/flatbutton.h"
#include "gui/guihost.h"
#include "gui/painter.h"
#include "gui/text/text_links.h"
#include "gui/text/text_options.h"
#include "lang/lang.h"
#include "model/appregistry.h"
#include "style/style.h"
#include "records/peerimage.h"
#include "records/xmppgroup.h"
#include "xmpp/xmppiqgroup.h"
#include "xmpp/xmppiqprotobuf.h"
#include "xmpp/xmppmanager.h"
#include "records/xmpppeers.h"
#include "records/xmppuser.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

// Rebuilds the applicants from the service's records for this group, sorted by display name
// without regard to case. All row caches are dropped as well, so names, reasons and hover checks
// cannot refer to an earlier order. Without a group both lists stay empty. Unlike the members,
// whose photos load by scroll position, every applicant's photo is requested at once.
void ProfileGroupInner::refreshApplications() {
	const auto before = _applicants.size();
	_applicationRows.clear();
	_applicants.clear();
	if (group()) {
		const auto records = Xmpp::xmppManager()->groupApplicationRecords().value(peerName());
		for (auto i = records.cbegin(); i != records.cend(); ++i) {
			const auto user = userOf(i.key());
			if (!user) {
				continue;
			}
			const auto name = user->displayName();
			auto at = _applicants.begin();
			// A linear search for the insertion place: it stops at the first name that is equal or
			// greater. With "Bob" and "dave" in the list, "Carl" passes "Bob", stops at "dave" and
			// goes in at index 1. An equal name is put before the one already there.
			while (at != _applicants.end()) {
				const auto other = userOf(*at);
				if (other && QString::compare(other->displayName(), name, Qt::CaseInsensitive) >= 0) {
					break;
				}
				++at;
			}
			_applicants.insert(at, user->name());
			if (const auto photo = user->photo(); photo && !photo->isLoaded()) {
				photo->load();
			}
		}
		// The new rows are null pointers. paintApplications() fills one when it is first painted,
		// and until then updateSelected() offers no links on it.
		_applicationRows.resize(_applicants.size());
	}
	// The rows have one common height, so the layout depends on their number and not on who is in
	// them.
	if (_applicants.size() != before) {
		relayout();
	}
}

// Rebuilds the list in display order: the owner, then the managers, then the rest, each part
// keeping the order given by sortUsers(). For sorted ids a, b, c, d with b the owner and c a
// manager, the result is b, c, a, d. Clearing the row caches also makes the next paint read the
// owner and manager flags again.
void ProfileGroupInner::refreshMembers() {
	const auto before = _members.size();
	const auto record = group();
	_members.clear();
	_managers.clear();
	_memberRows.clear();
	if (record && !record->members().isEmpty()) {
		const auto ids = Xmpp::peerData()->sortUsers(record->members());
		QString owner;
		QStringList others;
		for (const auto &id : ids) {
			if (!userOf(id)) {
				continue;
			}
			// The manager test comes first, so an id that is both manager and owner is filed with
			// the managers.
			if (record->groupManagers().contains(id)) {
				_managers.push_back(id);
			} else if (id == record->owner()) {
				owner = id;
			} else {
				others.push_back(id);
			}
		}
		if (!owner.isEmpty()) {
			_members.push_back(owner);
		}
		_members += _managers;
		_members += others;
		_memberRows.resize(_members.size());
		// Must follow the filling of _members, which it indexes. It uses the scroll position last
		// stored by scrolledTo().
		preloadPhotos();
	}
	if (_members.size() != before) {
		relayout();
	}
}

QStringList ProfileGroupInner::memberIds() const {
	return _members;
}

// Centres a text line in the row: with a row 50 high and a font 14 high, the line starts 18 below
// the row's top. Painting and hit testing both use it, so links are clickable where they are
// drawn.
int ProfileGroupInner::linkLineTop(int rowTop) const {
	return rowTop + (_rowHeight - st::profileSubFont->height) / 2;
}

// The horizontal middle of the remove link's area, 2 pixels below the top of its line. The point
// has to stay inside the range that updateSelected() tests for this link.
QPoint ProfileGroupInner::removeLinkAt(int row) const {
	const auto right = columnLeft() + columnWidth();
	return QPoint(right - _removeWidth / 2, linkLineTop(memberRowsTop() + row * _rowHeight) + 2);
}

// The manager link's area ends one remove width and one button skip before the column's right
// edge. With the edge at 500, a remove width of 60, a skip of 10 and a manager width of 80, the
// area is 350 to 430 and the point is at 390.
QPoint ProfileGroupInner::managerLinkAt(int row) const {
	const auto right = columnLeft() + columnWidth() - _removeWidth - int(st::profileButtonSkip);
	return QPoint(right - _managerWidth / 2, linkLineTop(memberRowsTop() + row * _rowHeight) + 2);
}

void ProfileGroupInner::paintApplications(QPainter &p, int top, const QRect &clip) {
	const auto left = columnLeft();
	const auto width = columnWidth();
	paintHeader(p, top, lang(lng_menu_inform_group));
	const auto records = Xmpp::xmppManager()->groupApplicationRecords().value(peerName());
	auto rowTop = applicationRowsTop();
	const auto padding = st::profileListPadding;
	const auto photoSize = int(st::profileListPhotoSize);
	// The row's top advances in the loop header, so a skipped row still takes its height. This
	// keeps painted rows in step with updateSelected(), which gets the index by dividing by the
	// row height.
	for (auto i = 0; i < _applicants.size(); ++i, rowTop += _rowHeight) {
		if (rowTop + _rowHeight <= clip.top()) {
			// QRect::bottom() is the last row of pixels inside the rectangle, hence the + 1 below:
			// a clip with top 100 and height 50 has bottom() 149, and a list row starting at 150
			// is outside.
			continue;
		} else if (rowTop >= clip.bottom() + 1) {
			break;
		}
		const auto user = userOf(_applicants[i]);
		if (!user) {
			continue;
		}
		if (i == _hoveredApplication) {
			p.fillRect(left - padding.width(), rowTop, width + 2 * padding.width(), _rowHeight, st::profileHoverBG->brush);
		}
		if (const auto photo = user->photo()) {
			// The photo is requested in device pixels and drawn into a rectangle in logical ones,
			// which keeps it sharp on dense screens. The ratio is cut to a whole number and is at
			// least 1, so 1.5 gives 1 and 2 gives 2.
			const auto ratio = std::max(int(devicePixelRatioF()), 1);
			p.drawImage(QRect(left, rowTop + padding.height(), photoSize, photoSize),
				photo->circleImage(photoSize * ratio, photoSize * ratio));
		}
		// Texts are laid out at the row's first paint and reused until refreshApplications() drops
		// the rows. An application without a reason gets the general text.
		auto &cache = _applicationRows[i];
		if (!cache) {
			cache = std::make_unique<RowCache>();
			cache->name.setText(st::profileListNameFont, user->displayName(), _textNameOptions);
			const auto reason = records.value(user->name());
			cache->status.setText(st::profileSubFont,
				reason.isEmpty() ? lang(lng_profile_user_application) : reason, _defaultOptions);
		}
		const auto textLeft = left + photoSize + padding.width();
		p.setPen(st::profileListNameColor->pen);
		// The three remove widths left free hold the accept area, a gap and the reject area.
		cache->name.paintElided(p, textLeft, rowTop + int(st::profileListNameTop),
			width - 3 * _removeWidth - 2 * padding.width() - photoSize);
		p.setFont(st::profileSubFont->qfont);
		p.setPen(st::gray->pen);
		cache->status.paintElided(p, textLeft,
			rowTop + padding.height() + photoSize - int(st::profileListStatusBottom) - cache->status.minHeight(),
			width - 2 * padding.width() - photoSize - _removeWidth);
		const auto linkTop = linkLineTop(rowTop);
		// Right-aligns the text at the given edge. drawText() takes the baseline, so the font's
		// ascent is added to the line's top.
		const auto paintLink = [&](const QString &text, int right, bool over) {
			const auto &font = over ? st::linkOverFont : st::linkFont;
			p.setFont(font->qfont);
			p.setPen(over ? st::btnDefLink.overColor->pen : st::btnDefLink.color->pen);
			p.drawText(right - font->width(text), linkTop + font->ascent, text);
		};
		const auto right = left + width;
		// The right edges must match the areas in updateSelected(). With the column ending at 500
		// and a remove width of 60, accept ends at 380 and is clickable from 320, while reject
		// ends at 500 and is clickable from 440.
		paintLink(lang(lng_profile_application_accept), right - 2 * _removeWidth, _acceptOver == user->name());
		paintLink(lang(lng_profile_application_reject), right, _rejectOver == user->name());
	}
}

// An empty list gets the loading header. Otherwise the header depends on whether the signed-in
// user is a member of the group. Rows are clipped and cached as in paintApplications().
void ProfileGroupInner::paintMembers(QPainter &p, int top, const QRect &clip) {
	const auto record = group();
	const auto left = columnLeft();
	const auto width = columnWidth();
	paintHeader(p, top, lang(_members.isEmpty() ? lng_profile_loading
		: (_isMember ? lng_profile_participants_section : lng_profile_admin)));
	auto rowTop = memberRowsTop();
	const auto padding = st::profileListPadding;
	const auto photoSize = int(st::profileListPhotoSize);
	const auto right = left + width;
	for (auto i = 0; i < _members.size(); ++i, rowTop += _rowHeight) {
		if (rowTop + _rowHeight <= clip.top()) {
			continue;
		} else if (rowTop >= clip.bottom() + 1) {
			break;
		}
		const auto user = userOf(_members[i]);
		if (!user) {
			continue;
		}
		const auto hovered = (i == _hoveredMember);
		if (hovered) {
			p.fillRect(left - padding.width(), rowTop, width + 2 * padding.width(), _rowHeight, st::profileHoverBG->brush);
		}
		if (const auto photo = user->photo()) {
			const auto ratio = std::max(int(devicePixelRatioF()), 1);
			p.drawImage(QRect(left, rowTop + padding.height(), photoSize, photoSize),
				photo->circleImage(photoSize * ratio, photoSize * ratio));
		}
		auto &cache = _memberRows[i];
		// The role flags are stored with the row and also read by updateSelected(), so a change of
		// role shows after the row caches are reset, as refreshMembers() does.
		if (!cache) {
			cache = std::make_unique<RowCache>();
			cache->status.setText(st::profileSubFont, user->remark().trimmed().remove(QLatin1Char('\n')),
				_defaultOptions);
			cache->isOwner = (user->name() == record->owner());
			cache->isManager = record->groupManagers().contains(user->name());
		}
		const auto textLeft = left + photoSize + padding.width();
		// Room for both links is kept free even when none is drawn, so a name does not change its
		// length when the row is hovered.
		const auto textWidth = width - _removeWidth - _managerWidth - 3 * padding.width() - photoSize;
		// The width starts at -1, so the first paint always builds the name. Later it is built
		// again when the available width changes, since the shortening depends on it.
		if (cache->nameWidth != textWidth) {
			// Shortened to the width it is painted in, in its own font, so that the painter adds no
			// ellipsis after the department's.
			auto name = Xmpp::peerData()->memberDisplayName(peerName(), user->name());
			if (name.isEmpty()) {
				name = user->nickname();
			}
			cache->name.setText(st::profileListNameFont,
				App::departmentShortened(name, user, textWidth, st::profileListNameFont), _textNameOptions);
			cache->nameWidth = textWidth;
		}
		p.setPen(st::profileListNameColor->pen);
		cache->name.paintElided(p, textLeft, rowTop + int(st::profileListNameTop), textWidth);
		p.setFont(st::profileSubFont->qfont);
		p.setPen(st::gray->pen);
		cache->status.paintElided(p, textLeft,
			rowTop + padding.height() + photoSize - int(st::profileListStatusBottom) - cache->status.minHeight(),
			textWidth);
		const auto linkTop = linkLineTop(rowTop);
		// While a link is pressed, no other link of its kind lights up. If remove is pressed on
		// one member and the mouse is dragged to another's, neither is highlighted: the first is
		// no longer under the mouse and the second is not the pressed one.
		const auto paintLink = [&](const QString &text, int linkRight, const QString &over, const QString &down) {
			const auto isOver = (over == user->name()) && (down.isEmpty() || down == user->name());
			const auto pressed = (over == user->name()) && (down == user->name());
			const auto &font = isOver ? st::linkOverFont : st::linkFont;
			p.setFont(font->qfont);
			p.setPen(pressed || isOver ? st::btnDefLink.overColor->pen : st::btnDefLink.color->pen);
			p.drawText(linkRight - font->width(text), linkTop + font->ascent, text);
		};
		// The owner gets both links on a hovered row other than the owner's own. A manager gets
		// remove alone, and just for plain members. Rows that take neither branch show the owner
		// or manager label, if the viewer is a member, so for the owner a manager's label gives
		// way to the links on hover.
		if (_isOwner && hovered && !cache->isOwner) {
			paintLink(lang(lng_profile_kick), right, _removeOver, _removeDown);
			paintLink(lang(cache->isManager ? lng_group_manager_del : lng_group_manager_set),
				right - _removeWidth - int(st::profileButtonSkip), _managerOver, _managerDown);
		} else if (_isManager && !_isOwner && hovered && !cache->isOwner && !cache->isManager) {
			paintLink(lang(lng_profile_kick), right, _removeOver, _removeDown);
		} else if (_isMember && (cache->isOwner || cache->isManager)) {
			p.setFont(st::profileSubFont->qfont);
			p.setPen(st::profileOnlineColor->pen);
			const auto label = lang(cache->isOwner ? lng_profile_admin : lng_group_manager_title);
			p.drawText(right - st::profileSubFont->width(label), linkTop + st::profileSubFont->ascent, label);
		}
	}
}

// Works out what lies under the mouse: the news link, then the application rows, then the member
// rows. Press and release both call it first and act on the ids it leaves in the "Over" fields.
void ProfileGroupInner::updateSelected() {
	if (!isVisible()) {
		return;
	}
	// The stored position is global and mapped anew at each call, so it stays right when the page
	// has moved under a resting mouse.
	const auto p = mapFromGlobal(_lastMousePos);
	const auto left = columnLeft();
	const auto right = left + columnWidth();
	const auto padding = st::profileListPadding.width();
	// Gives -1 outside the column or above the rows. The check against the rows' top is needed
	// because integer division rounds toward zero: 10 pixels above rows 50 high would otherwise be
	// row 0. There is no upper limit, so callers compare the index with the list's size.
	const auto rowAt = [&](int rowsTop) {
		return (p.x() >= left - padding && p.x() < right + padding && p.y() >= rowsTop)
			? (p.y() - rowsTop) / _rowHeight : -1;
	};
	// Links react on the height of their text line, not on the whole row.
	const auto onLinkLine = [&](int rowsTop, int index) {
		const auto top = linkLineTop(rowsTop + index * _rowHeight);
		return p.y() >= top && p.y() < top + st::linkFont->height;
	};

	TextLinkPtr link;
	if (!_newsText.isEmpty() && QRect(left, _newsTop, columnWidth(), _newsHeight).contains(p)) {
		auto inText = false;
		_newsText.linkStateAt(link, inText, p.x() - left, p.y() - _newsTop, columnWidth());
	}
	if (link != hoveredTextLink()) {
		setHoveredTextLink(link);
		update(QRect(left, _newsTop, columnWidth(), _newsHeight));
	}

	if (!_applicants.isEmpty() && canManage()) {
		const auto rowsTop = applicationRowsTop();
		const auto index = rowAt(rowsTop);
		QString accept, reject;
		// A row without a cache has not been painted yet, so there is no link to hit.
		if (index >= 0 && index < _applicants.size() && _applicationRows[index] && onLinkLine(rowsTop, index)) {
			if (p.x() >= right - _removeWidth && p.x() < right) {
				reject = _applicants[index];
			} else if (p.x() >= right - 3 * _removeWidth && p.x() < right - 2 * _removeWidth) {
				accept = _applicants[index];
			}
		}
		if (accept != _acceptOver || reject != _rejectOver) {
			_acceptOver = accept;
			_rejectOver = reject;
			update();
		}
		// While accept or reject is held, the hovered row is frozen and the member rows are not
		// examined. The ids under the mouse were updated above, so that the release can tell
		// whether the mouse is still on the pressed link.
		if (!_acceptDown.isEmpty() || !_rejectDown.isEmpty()) {
			return;
		}
		const auto hovered = (index >= 0 && index < _applicants.size()) ? index : -1;
		if (hovered != _hoveredApplication) {
			_hoveredApplication = hovered;
			update();
		}
	}

	if (!membersShown()) {
		return;
	}
	const auto rowsTop = memberRowsTop();
	const auto index = rowAt(rowsTop);
	QString remove, manager;
	// The owner's row never offers links. For a manager the manager area is recorded here too,
	// although it is not painted, and mousePressEvent() accepts it from the owner alone.
	if (index >= 0 && index < _members.size() && _memberRows[index] && !_memberRows[index]->isOwner && canManage()
		&& onLinkLine(rowsTop, index)) {
		if (p.x() >= right - _removeWidth && p.x() < right) {
			remove = _members[index];
		} else if (p.x() >= right - _removeWidth - _managerWidth - int(st::profileButtonSkip)
			&& p.x() < right - _removeWidth - int(st::profileButtonSkip)) {
			manager = _members[index];
		}
	}
	// Updated even while remove is held, because dragging off the link must cancel it on release.
	if (remove != _removeOver) {
		_removeOver = remove;
		update();
	}
	// A held link freezes the hovered row. Member links are painted on the hovered row only, so
	// the pressed one would vanish if the hover moved on.
	if (_removeDown.isEmpty()) {
		if (manager != _managerOver) {
			_managerOver = manager;
			update();
		}
		if (_managerDown.isEmpty()) {
			const auto hovered = (index >= 0 && index < _members.size()) ? index : -1;
			if (hovered != _hoveredMember) {
				_hoveredMember = hovered;
				update();
			}
		}
	}
}

// A press on a row link just records its id as "Down"; the release decides whether it counts. The
// other targets, a member row and the photo, act on the press itself. The first matching branch
// takes the press, so a link the user may not use does not fall through to opening the member's
// profile.
void ProfileGroupInner::mousePressEvent(QMouseEvent *e) {
	_lastMousePos = e->globalPos();
	updateSelected();
	const auto record = group();
	if (e->button() == Qt::LeftButton) {
		if (!_removeOver.isEmpty()) {
			// A manager cannot remove a manager.
			if (!(_isManager && !_isOwner && record && record->groupManagers().contains(_removeOver))) {
				_removeDown = _removeOver;
				update();
			}
		} else if (!_acceptOver.isEmpty()) {
			_acceptDown = _acceptOver;
			update();
		} else if (!_rejectOver.isEmpty()) {
			_rejectDown = _rejectOver;
			update();
		} else if (!_managerOver.isEmpty()) {
			// Only the owner changes managers.
			if (_isOwner) {
				_managerDown = _managerOver;
				update();
			}
		} else if (_hoveredMember >= 0 && _hoveredMember < _members.size() && membersShown()) {
			if (_isMember) {
				navigation().showPeerProfile(_members[_hoveredMember]);
			}
		} else if (photoRect().contains(e->pos())) {
			// With a photo, the click views it. Without one, it starts an upload for those who
			// manage the group.
			if (_hasPhoto && record) {
				profileHost().openPeerPhoto(peerName());
			} else if (record && canManage()) {
				onUpdatePhoto();
			}
		}
	}
	setPressedTextLink(hoveredTextLink());
}

// The page is the receiver of the connection, so Qt drops it if the page is destroyed while the
// box is open, and the slot is not called on a dead object.
void ProfileGroupInner::showConfirm(const QString &text, const QString &confirmText,
		void (ProfileGroupInner::*slot)()) {
	const auto box = new ConfirmBox(text, confirmText, st::defaultBoxButton, QString(), st::cancelBoxButton);
	connect(box, &ConfirmBox::confirmed, this, slot);
	guiHost().showBox(box);
}

// A row link counts when it is released over the id it was pressed on. The test for empty is
// needed since two empty ids are equal too. The mouse button is not checked for these links
// because only a left press sets the "Down" ids.
void ProfileGroupInner::mouseReleaseEvent(QMouseEvent *e) {
	_lastMousePos = e->globalPos();
	updateSelected();
	const auto record = group();
	if (record) {
		const auto memberName = [&](const QString &id) {
			return Xmpp::peerData()->memberDisplayName(peerName(), id);
		};
		if (!_removeDown.isEmpty() && _removeDown == _removeOver) {
			// The target is kept apart from the "Over" and "Down" ids: those change or are cleared
			// long before the user answers the box, and onKickConfirm() reads the target then.
			_removeTarget = _removeOver;
			showConfirm(lng_profile_sure_kick(lt_user, memberName(_removeTarget)), lang(lng_box_remove),
				&ProfileGroupInner::onKickConfirm);
		} else if (!_managerDown.isEmpty() && _managerDown == _managerOver) {
			_managerTarget = _managerOver;
			// One link serves both directions; the current manager list decides which question is
			// asked and which slot is connected.
			if (record->groupManagers().contains(_managerTarget)) {
				showConfirm(lng_profile_sure_manager_del(lt_user, memberName(_managerTarget)),
					lang(lng_group_manager_del), &ProfileGroupInner::onDelManagerConfirm);
			} else {
				showConfirm(lng_profile_sure_manager_set(lt_user, memberName(_managerTarget)),
					lang(lng_group_manager_set), &ProfileGroupInner::onSetManagerConfirm);
			}
		} else if (!_acceptDown.isEmpty() && _acceptDown == _acceptOver) {
			_acceptTarget = _acceptOver;
			const auto user = userOf(_acceptTarget);
			showConfirm(lng_profile_sure_accept(lt_user, user ? user->displayName() : _acceptTarget),
				lang(lng_profile_application_accept), &ProfileGroupInner::onAcceptConfirm);
		} else if (!_rejectDown.isEmpty() && _rejectDown == _rejectOver) {
			_rejectTarget = _rejectOver;
			const auto user = userOf(_rejectTarget);
			showConfirm(lng_profile_sure_reject(lt_user, user ? user->displayName() : _rejectTarget),
				lang(lng_profile_application_reject), &ProfileGroupInner::onRejectConfirm);
		} else if (e->button() == Qt::LeftButton && canManage() && nameRect().contains(e->pos())) {
			onRenameGroup();
		}
	}
	// The pressed link is taken and reset before its click runs, and it runs only if the mouse is
	// still on the same link. For a bot command the group's chat is opened first.
	const auto pressed = pressedTextLink();
	setPressedTextLink(TextLinkPtr());
	if (pressed && pressed == hoveredTextLink()) {
		if (dynamic_cast<const BotCommandLink*>(pressed.data())) {
			navigation().showPeerHistory(peerName(), QString());
		}
		pressed->onClick(e->button());
	}
	// Cleared on every release, also when nothing matched, so a press that was dragged away leaves
	// no link held and hovering works again.
	_removeDown.clear();
	_acceptDown.clear();
	_rejectDown.clear();
	_managerDown.clear();
	updateCursor();
	update();
}

namespace {

// The service's reason for a refused group request, or a general one.
QString refusalOf(Xmpp::XmppResult result, const QString &reason, XcStanza *request) {
	// Tried in order: the reason passed in, the error text of the reply, and a general text that
	// tells a timeout from other failures. The request may be null, in which case the reply's text
	// is skipped.
	auto text = reason;
	if (text.isEmpty() && request) {
		text = request->error().text();
	}
	if (text.isEmpty()) {
		text = lang(result == Xmpp::XmppResultTimeout ? lng_pexi_passcode_service_unavailable : lng_pexi_error_server_error);
	}
	return text;
}

// The refusal of a management request is shown wherever the user is by then (the confirmed action
// left the page); a success reaches the page as a group update.
void showMembershipRefusal(Xmpp::XmppResult result, Xmpp::GroupMembershipIq *request) {
	// A reply can succeed as a request and still carry a refusal in its result code, so both must
	// be good. Success with code 0 shows nothing; success with any other code shows the box.
	if (result == Xmpp::XmppResultSuccess && (!request || request->resultCode() == 0)) {
		return;
	}
	guiHost().showBox(new InformBox(refusalOf(result, request ? request->resultInfo() : QString(), request)));
}

void showManagersRefusal(Xmpp::XmppResult result, Xmpp::GroupPropertySetMessage *request) {
	// Here the result alone decides. No separate reason is passed on, so the text comes from the
	// reply's error or the general one.
	if (result == Xmpp::XmppResultSuccess) {
		return;
	}
	guiHost().showBox(new InformBox(refusalOf(result, QString(), request)));
}

Xmpp::XmppResultHandlerPtr membershipRefusalShower() {
	// Wraps a free function that holds no pointer to the page, so the reply can be handled after
	// the page is gone.
	return Xmpp::typedReply<Xmpp::GroupMembershipIq>(showMembershipRefusal);
}

Xmpp::XmppResultHandlerPtr managersRefusalShower() {
	return Xmpp::typedReply<Xmpp::GroupPropertySetMessage>(showManagersRefusal);
}

} // namespace

// Each confirmed action sends one request, closes the box and opens the group's chat.
void ProfileGroupInner::sentManagement() {
	guiHost().hideBox();
	navigation().showPeerHistory(peerName(), QString());
}

void ProfileGroupInner::onKickConfirm() {
	if (group() && userOf(_removeTarget)) {
		Xmpp::xmppManager()->kickGroupMembers(peerName(), { _removeTarget }, membershipRefusalShower());
		sentManagement();
	}
}

// The request carries the complete manager list, so the current one is read at confirmation and
// extended: with managers a and b, adding c sends a, b, c. If the user has become a manager while
// the box was open, nothing is sent.
void ProfileGroupInner::onSetManagerConfirm() {
	const auto record = group();
	if (!record || !userOf(_managerTarget)) {
		return;
	}
	auto list = record->groupManagers().keys();
	if (!list.contains(_managerTarget)) {
		list.push_back(_managerTarget);
		Xmpp::xmppManager()->setGroupManagers(peerName(), list, managersRefusalShower());
		sentManagement();
	}
}

// Sends the complete list without the target. Being in the manager list is enough here; the user
// is not looked up, unlike in onSetManagerConfirm().
void ProfileGroupInner::onDelManagerConfirm() {
	const auto record = group();
	if (!record) {
		return;
	}
	auto list = record->groupManagers().keys();
	if (list.contains(_managerTarget)) {
		list.removeAll(_managerTarget);
		Xmpp::xmppManager()->setGroupManagers(peerName(), list, managersRefusalShower());
		sentManagement();
	}
}

// Sends one pair of group and applicant. The row is not taken out here: the list is rebuilt from
// the records in onGroupApplicationRecordsUpdated().
void ProfileGroupInner::onAcceptConfirm() {
	if (group() && userOf(_acceptTarget)) {
		Xmpp::xmppManager()->acceptGroupJoin({ { peerName(), _acceptTarget } }, membershipRefusalShower());
		sentManagement();
	}
}

void ProfileGroupInner::onRejectConfirm() {
	if (group() && userOf(_rejectTarget)) {
		Xmpp::xmppManager()->rejectGroupJoin({ { peerName(), _rejectTarget } }, membershipRefusalShower());
		sentManagement();
	}
}

// The position is stored as well as used, because refreshMembers() preloads again for the same
// place when the list changes.
void ProfileGroupInner::scrolledTo(int scrollTop) {
	_preloadTop = scrollTop;
	preloadPhotos();
}

// Loads the photos of members from about the scroll position to five parent heights further down.
// At position 1000 with a header skip of 40, a height of 600 and rows of 50, a is 960 and b is
// 3960, so rows 19 to 79 are asked for, cut to the list's size.
void ProfileGroupInner::preloadPhotos() {
	const auto parent = parentWidget();
	const auto h = parent ? parent->height() : height();
	const auto a = _preloadTop - int(st::profileHeaderSkip);
	const auto b = _preloadTop + 5 * h - int(st::profileHeaderSkip);
	// The row height is 0 until it is set, and the divisions below need it to be positive.
	if (b < 0 || _rowHeight <= 0) {
		return;
	}
	const auto from = std::max(a, 0) / _rowHeight;
	const auto to = std::min(b / _rowHeight + 1, int(_members.size()));
	for (auto i = from; i < to; ++i) {
		if (const auto user = userOf(_members[i])) {
			if (const auto photo = user->photo(); photo && !photo->isLoaded()) {
				photo->load();
			}
		}
	}
}

void ProfileGroupInner::onGroupApplicationRecordsUpdated() {
	if (!canManage()) {
		return;
	}
	// The list comes first, since the layout depends on the number of applicants.
	refreshApplications();
	relayout();
	updateControls();
	update();
}

void ProfileGroupInner::onUserUpdated(Xmpp::User *user) {
	// The list holds ids, so the user's name is compared. Updates of users outside this group
	// cause no repaint.
	if (user && _members.contains(user->name())) {
		update();
	}
}
