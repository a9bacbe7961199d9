/*
 * Builds two boxes of hand-painted peer rows: one picks the member who becomes a group's owner,
 * the other shows the user's groups in folds and turns into a result list while its filter holds
 * text. In both, the box handles title and layout, while an inner widget sets its own height, maps
 * the mouse to a row index and acts on a press. Typing runs the local filter first and then asks
 * the server, whose answer is matched by request id. Setters that merely store data need a
 * refresh() after them to resize and repaint.
 */
#include "boxes/simplelistbox.h"

#include "core/navigation.h"
#include "boxes/addcontactbox.h"
#include "boxes/boxhost.h"
#include "boxes/confirmbox.h"
#include "boxes/filterrow.h"
#include "boxes/layerwidget.h"
#include "http/cloudsession.h"
#include "core/settings.h"
#include "gui/art_pictures.h"
#include "gui/flatbutton.h"
#include "gui/iconbutton.h"
#include "gui/inputs/inputfield.h"
#include "gui/text/search_keys.h"
#include "gui/text/text.h"
#include "model/appregistry.h"
#include "lang/lang.h"
#include "style/style.h"
#include "records/xmppgroup.h"
#include "xmpp/xmppiqgroup.h"
#include "xmpp/xmppmanager.h"
#include "records/xmpppeers.h"
#include "records/xmppuser.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>

#include <algorithm>

namespace {

int peerRowHeight() {
	return int(st::contactsPadding.top() + st::contactsPhotoSize + st::contactsPadding.bottom());
}

int halfTitle() {
	return int(st::boxTitleHeight / 2);
}

// A refused transfer says why; a done one shows as the group's update.
void showTransferRefusal(Xmpp::XmppResult result, Xmpp::GroupTranserIq *request) {
	// Success takes both a success result and a zero code in the reply, so a delivered reply with
	// a non-zero code is still reported. Without a request object the result alone decides.
	if (result == Xmpp::XmppResultSuccess && (!request || request->resultCode() == 0)) {
		return;
	}
	// The text falls back in steps: the reply's own info, then its error text, then a general
	// server error. A null request goes straight to the last step.
	auto text = request ? request->resultInfo() : QString();
	if (text.isEmpty() && request) {
		text = request->error().text();
	}
	showBoxInMainWindow(new InformBox(text.isEmpty() ? lang(lng_pexi_error_server_error) : text));
}

// The handler works from its arguments alone and touches no widget, so a refusal can be shown
// after the member list has closed.
Xmpp::XmppResultHandlerPtr transferRefusalShower() {
	return Xmpp::typedReply<Xmpp::GroupTranserIq>(showTransferRefusal);
}

} // namespace

void paintPeerRow(Painter &p, Xmpp::Peer *peer, int width, int height, bool selected) {
	// The background is filled before the null check, so a null peer still gives a clean strip
	// with the right highlight.
	p.fillRect(0, 0, width, height, (selected ? st::contactsBgOver : st::white)->brush);
	if (!peer) {
		return;
	}
	const auto &padding = st::contactsPadding;
	const auto photoSize = int(st::contactsPhotoSize);
	const auto rtl = (p.layoutDirection() == Qt::RightToLeft);
	if (const auto photo = peer->photo()) {
		// Loading starts from the paint itself. Both inner widgets repaint on imageLoaded(), which
		// is how a photo that arrives later gets onto the row.
		if (!photo->isLoaded()) {
			photo->load();
		}
		// The circle is requested in device pixels and drawn into a logical rectangle: a 40 pixel
		// photo at ratio 2 is asked for as 80 x 80, which keeps it sharp.
		const auto ratio = p.device() ? p.device()->devicePixelRatio() : 1;
		const auto x = rtl ? (width - padding.left() - photoSize) : padding.left();
		p.drawImage(QRect(x, padding.top(), photoSize, photoSize), photo->circleImage(photoSize * ratio, photoSize * ratio));
	}
	const auto left = padding.left() + photoSize + padding.left();
	// Keeps the name clear of the icon at the far end, with the icon's offset counted on both
	// sides. The retina factor is held to at least 1 so that the division cannot fail.
	const auto checkArea = 2 * int(st::contactsCheckPosition.x()) + st::contactsCheckIcon.width() / qMax(cIntRetinaFactor(), 1);
	// A very narrow row would give a negative width here, so it stops at 0.
	const auto nameWidth = qMax(width - left - padding.right() - checkArea - 20, 0);
	Text text(kTextNoResizeWidth);
	text.setText(st::contactsNameFont,
		App::departmentShortened(peer->displayName(), peer->asUser(), nameWidth, st::contactsNameFont), _textNameOptions);
	p.setFont(st::contactsNameFont->qfont);
	p.setPen(st::black->pen);
	text.paintElidedLeft(p, left, padding.top() + int(st::contactsNameTop), nameWidth, width, 1,
		Qt::AlignLeft | Qt::AlignVCenter);
	const auto group = peer->asGroup();
	if (group && group->security()) {
		const auto &icon = artPicture("vorin_20");
		const auto ratio = qMax(icon.devicePixelRatio(), 1.);
		// The offset is measured from the far edge: it is the x itself in a right-to-left layout
		// and is subtracted from the width otherwise. The pixmap's size is divided by its ratio
		// because the painter works in logical pixels.
		const auto x = padding.right() + int(st::contactsCheckPosition.x());
		p.drawPixmap(rtl ? x : int(width - x - icon.width() / ratio), int((height - icon.height() / ratio) / 2), icon);
	}
}

ContentInner::ContentInner(const QStringList &memberIds, Xmpp::Peer *group)
: _rowHeight(peerRowHeight())
, _memberIds(memberIds)
, _group(group) {
	connect(cloudFile::cloudEvents(), SIGNAL(imageLoaded()), this, SLOT(update()));
}

void ContentInner::onGroupOwnerTransfer() {
	const auto manager = Xmpp::xmppManager();
	// _group is a QPointer and reads as null once the group object is destroyed, which can happen
	// while the confirmation is open. _chosen stays empty until a member has been pressed.
	if (!_group || _chosen.isEmpty() || !manager) {
		return;
	}
	manager->transferGroupOwner(_group->name(), _chosen, transferRefusalShower());
	hideMainWindowBox(false);
}

void ContentInner::paintEvent(QPaintEvent *e) {
	Painter p(this);
	for (auto i = 0; i != _memberIds.size(); ++i) {
		// An id without a user in the store leaves a blank row. The translate below still runs, so
		// row i stays at i * _rowHeight, which updateSelected() relies on.
		if (const auto user = Xmpp::peerData()->user(_memberIds.at(i))) {
			paintPeerRow(p, user, width(), _rowHeight, i == _selected);
		}
		p.translate(0, _rowHeight);
	}
}

void ContentInner::resizeEvent(QResizeEvent *e) {
	const auto wanted = _memberIds.size() * _rowHeight;
	// Resizing from inside the resize handler brings another resize event. The comparison ends
	// that loop as soon as the height fits the member count.
	if (height() != wanted) {
		resize(width(), wanted);
	}
}

void ContentInner::updateSelected() {
	const auto local = mapFromGlobal(_lastMousePos);
	const auto parent = parentWidget();
	const auto inParent = parent ? parent->rect().contains(parent->mapFromGlobal(_lastMousePos)) : true;
	// With rows of 60, y = 130 gives row 2. Negative y has to be caught first, since -5 / 60
	// truncates to 0 and would pick the first row. The index is not limited at the upper end, so
	// users of _selected must check it against the list.
	_selected = (inParent && local.y() >= 0) ? (local.y() / _rowHeight) : -1;
	update();
}

void ContentInner::mouseMoveEvent(QMouseEvent *e) {
	_lastMousePos = e->globalPos();
	updateSelected();
}

void ContentInner::enterEvent(QEvent *e) {
	// Without tracking, Qt reports moves only while a button is held, so hover highlighting needs
	// it on for as long as the cursor is inside.
	setMouseTracking(true);
}

void ContentInner::leaveEvent(QEvent *e) {
	setMouseTracking(false);
	_selected = -1;
	update();
}

void ContentInner::mousePressEvent(QMouseEvent *e) {
	_lastMousePos = e->globalPos();
	// The row is worked out again at the press, because scrolling may have moved the list under a
	// still cursor since the last move event.
	updateSelected();
	if (e->button() != Qt::LeftButton || _selected < 0 || _selected >= _memberIds.size()) {
		return;
	}
	const auto user = Xmpp::peerData()->user(_memberIds.at(_selected));
	// The user's own row does nothing, as does a row whose user has left the store.
	if (!user || user->name() == Xmpp::self()) {
		return;
	}
	// onGroupOwnerTransfer() takes no argument and reads the name from here, so it is stored
	// before the confirmation can be accepted.
	_chosen = user->name();
	const auto box = new ConfirmBox(lng_profile_transfer_group_owner_with_peer(lt_user, user->displayName()),
		lang(lng_profile_transfer_group_owner), st::defaultBoxButton, QString(), st::cancelBoxButton);
	connect(box, &ConfirmBox::confirmed, this, &ContentInner::onGroupOwnerTransfer);
	replaceBoxInMainWindow(box);
}

SimpleListBox::SimpleListBox(const QStringList &memberIds, Xmpp::Peer *group, const QString &title)
: ItemListBox(st::boxScroll, int(st::boxWideWidth))
, _content(new ContentInner(memberIds, group))
, _title(title) {
	init(_content, int(st::boxScrollSkip), int(st::boxTitleHeight));
	prepareLayout();
}

void SimpleListBox::keyPressEvent(QKeyEvent *e) {
	AbstractBox::keyPressEvent(e);
}

void SimpleListBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	// When paint() returns true the frame is finished, and the title must not be drawn over it.
	if (paint(p)) {
		return;
	}
	p.setClipRect(e->rect());
	p.fillRect(e->rect(), st::white->brush);
	paintTitle(p, _title);
}

void SimpleListBox::resizeEvent(QResizeEvent *e) {
	ItemListBox::resizeEvent(e);
	// The content follows the box's width and keeps its height. Its own resizeEvent() then
	// corrects the height from the row count if needed.
	_content->resize(width(), _content->height());
}

int GroupFold::height() const {
	// With a header of 24 and two rows of 60 an open fold takes 144 and a closed one 24. Painting,
	// hit testing and the widget's height all add up this value, so they have to change together.
	return open ? (headerHeight + rows.size() * rowHeight) : headerHeight;
}

FoldContentInner::FoldContentInner()
: _rowHeight(peerRowHeight()) {
	connect(cloudFile::cloudEvents(), SIGNAL(imageLoaded()), this, SLOT(update()));
}

void FoldContentInner::setFolds(const QVector<GroupFold> &folds) {
	// Folds keep their open state across rebuilds.
	auto result = folds;
	for (auto &fold : result) {
		for (const auto &was : std::as_const(_folds)) {
			// Folds are matched by kind, not by title or position. On the first call there is
			// nothing to match and the default, open, stands; setting an empty list also forgets
			// the remembered states.
			if (was.kind == fold.kind) {
				fold.open = was.open;
			}
		}
		for (auto &row : fold.rows) {
			row.height = fold.rowHeight;
			row.width = fold.width;
		}
	}
	_folds = result;
	// The old index may point at another fold or past the end of the new list, so hovering starts
	// afresh.
	_hoveredFold = -1;
	refresh();
}

void FoldContentInner::setSearching(bool searching) {
	_searching = searching;
	// _selected counts through the search results, so a row picked in the previous results means
	// nothing now. Neither the height nor the screen changes until refresh().
	_selected = -1;
}

void FoldContentInner::clearFilterResults() {
	_filterResults.clear();
}

void FoldContentInner::clearServerResults() {
	_serverResults.clear();
}

void FoldContentInner::addFilterResult(const QString &id) {
	_filterResults.append(id);
}

void FoldContentInner::addServerResult(const QString &id) {
	// An id that is already in either list is dropped, so local finds should be added before
	// server ones to keep their place at the top.
	if (!_filterResults.contains(id) && !_serverResults.contains(id)) {
		_serverResults.append(id);
	}
}

void FoldContentInner::removeResult(const QString &id) {
	_filterResults.removeAll(id);
	_serverResults.removeAll(id);
}

void FoldContentInner::refresh() {
	// The handler is called directly to recompute the height even when the width has not changed.
	// It gets a null event, so it must not read its argument.
	resizeEvent(nullptr);
	update();
}

int FoldContentInner::barHeight() const {
	return halfTitle();
}

Xmpp::Peer *FoldContentInner::resultPeer(int index) const {
	if (index < 0) {
		return nullptr;
	} else if (index < _filterResults.size()) {
		return Xmpp::peerData()->group(_filterResults.at(index));
	}
	// With 3 filter results and 2 server results, index 4 becomes server result 1 and index 5
	// gives null. paintEvent() numbers its rows in the same way.
	index -= _filterResults.size();
	return (index < _serverResults.size()) ? Xmpp::peerData()->group(_serverResults.at(index)) : nullptr;
}

void FoldContentInner::resizeEvent(QResizeEvent *e) {
	auto wanted = 0;
	if (_searching) {
		const auto count = _filterResults.size() + _serverResults.size();
		// An empty search still keeps the height of two rows, which leaves room for the "not
		// found" text. Otherwise one bar is added to the rows of both lists.
		wanted = count ? (count * _rowHeight + barHeight()) : (2 * _rowHeight);
	} else {
		for (const auto &fold : std::as_const(_folds)) {
			wanted += fold.height();
		}
	}
	if (height() != wanted) {
		resize(width(), wanted);
	}
}

void FoldContentInner::paintEvent(QPaintEvent *e) {
	Painter p(this);
	p.fillRect(rect(), st::white->brush);
	if (!_searching) {
		for (const auto &fold : std::as_const(_folds)) {
			// The rows move the painter's origin. Restoring it afterwards lets the step to the
			// next fold be a single translate by fold.height().
			p.save();
			const auto header = fold.headerHeight;
			p.fillRect(0, 0, width(), header, (cSecurityMode() ? st::searchedBarBG : st::boxBlueTitleBg)->brush);
			p.setPen(st::searchedBarColor->pen);
			p.setFont(st::noContactsFont->qfont);
			p.drawText(QRect(int(st::boxBlueTitlePosition.x()), 0, width(), header), Qt::AlignLeft | Qt::AlignVCenter,
				fold.title + QStringLiteral(" (%1)").arg(fold.count));
			p.setPen(st::boxScrollShadowBg->pen);
			p.drawLine(0, header - 1, width(), header - 1);
			if (fold.open) {
				p.translate(0, header);
				for (auto i = 0; i != fold.rows.size(); ++i) {
					// Both conditions are needed: leaveEvent() clears the hovered flags but leaves
					// hoveredRow as it was, so the index alone would keep a row lit after the
					// cursor has gone.
					paintPeerRow(p, Xmpp::peerData()->group(fold.rows.at(i).id), width(), fold.rowHeight,
						i == fold.hoveredRow && fold.rows.at(i).hovered);
					p.translate(0, fold.rowHeight);
				}
			}
			p.restore();
			p.translate(0, fold.height());
		}
		return;
	}
	if (_filterResults.isEmpty() && _serverResults.isEmpty()) {
		p.setFont(st::noContactsFont->qfont);
		p.setPen(st::noContactsColor->pen);
		p.drawText(QRect(0, 0, width(), int(st::noContactsHeight)), lang(lng_groups_not_found),
			QTextOption(Qt::AlignCenter));
		return;
	}
	// One counter runs through both lists and skips the bar, so it can be compared with _selected
	// directly.
	auto index = 0;
	for (const auto &id : std::as_const(_filterResults)) {
		paintPeerRow(p, Xmpp::peerData()->group(id), width(), _rowHeight, index++ == _selected);
		p.translate(0, _rowHeight);
	}
	if (_serverResults.isEmpty()) {
		return;
	}
	p.fillRect(0, 0, width(), barHeight(), st::searchedBarBG->brush);
	p.setFont(st::searchedBarFont->qfont);
	p.setPen(st::searchedBarColor->pen);
	p.drawText(QRect(0, 0, width(), barHeight()), lang(lng_search_global_groups_results), QTextOption(Qt::AlignCenter));
	p.translate(0, barHeight());
	for (const auto &id : std::as_const(_serverResults)) {
		paintPeerRow(p, Xmpp::peerData()->group(id), width(), _rowHeight, index++ == _selected);
		p.translate(0, _rowHeight);
	}
}

void FoldContentInner::updateSelected() {
	const auto local = mapFromGlobal(_lastMousePos);
	const auto parent = parentWidget();
	if (parent && !parent->rect().contains(parent->mapFromGlobal(_lastMousePos))) {
		update();
		return;
	}
	const auto y = local.y();
	if (!_searching) {
		// Walks the folds from the top with the same heights that paintEvent() uses, to find the
		// one under the cursor.
		auto top = 0;
		for (auto i = 0; i != _folds.size(); ++i) {
			auto &fold = _folds[i];
			if (top < y && y < top + fold.height()) {
				// The flag of the previously hovered row is cleared before a new one is set, even
				// within the same fold, so two rows are not lit at once.
				if (_hoveredFold >= 0 && _hoveredFold < _folds.size()) {
					auto &was = _folds[_hoveredFold];
					if (was.hoveredRow >= 0 && was.hoveredRow < was.rows.size()) {
						was.rows[was.hoveredRow].hovered = false;
					}
				}
				_hoveredFold = i;
				const auto inFold = y - top;
				// A hoveredRow of -1 stands for the header, and a press then toggles the fold
				// instead of opening a group.
				if (inFold < fold.headerHeight || !fold.open) {
					fold.hoveredRow = -1;
				} else {
					// With a header of 24 and rows of 60, a cursor 100 below the fold's top gives
					// (100 - 24) / 60 = row 1.
					const auto row = (inFold - fold.headerHeight) / fold.rowHeight;
					fold.hoveredRow = (row < fold.rows.size()) ? row : -1;
					if (fold.hoveredRow >= 0) {
						fold.rows[fold.hoveredRow].hovered = true;
					}
				}
			}
			top += fold.height();
		}
	} else {
		const auto local = _filterResults.size() * _rowHeight;
		if (y < local) {
			_selected = (y >= 0) ? (y / _rowHeight) : -1;
		} else if (y < local + barHeight()) {
			// The results bar is no row.
			_selected = -1;
		} else {
			// With 3 local rows of 60 and a bar of 24, y = 210 gives 3 + (210 - 180 - 24) / 60 =
			// 3, the first server result. Below the last row the index runs past the lists, and
			// resultPeer() answers null for it.
			_selected = _filterResults.size() + (y - local - barHeight()) / _rowHeight;
		}
	}
	update();
}

void FoldContentInner::mouseMoveEvent(QMouseEvent *e) {
	_lastMousePos = e->globalPos();
	updateSelected();
}

void FoldContentInner::enterEvent(QEvent *e) {
	setMouseTracking(true);
}

void FoldContentInner::leaveEvent(QEvent *e) {
	setMouseTracking(false);
	if (!_searching) {
		// _hoveredFold stays set, since mousePressEvent() works it out again; clearing the flags
		// is enough to remove the highlight.
		if (_hoveredFold >= 0 && _hoveredFold < _folds.size()) {
			for (auto &row : _folds[_hoveredFold].rows) {
				row.hovered = false;
			}
		}
	} else {
		_selected = -1;
	}
	update();
}

void FoldContentInner::openGroup(const QString &id) {
	boxHost().hideSettings();
	hideMainWindowBox(false);
	navigation().showPeerHistory(id);
}

void FoldContentInner::mousePressEvent(QMouseEvent *e) {
	if (e->button() != Qt::LeftButton) {
		return;
	}
	_lastMousePos = e->globalPos();
	// Brings _hoveredFold or _selected up to date for the place pressed, since the code below acts
	// on them.
	updateSelected();
	if (!_searching) {
		if (_hoveredFold < 0 || _hoveredFold >= _folds.size()) {
			return;
		}
		auto &fold = _folds[_hoveredFold];
		if (fold.hoveredRow >= 0 && fold.hoveredRow < fold.rows.size()) {
			openGroup(fold.rows.at(fold.hoveredRow).id);
		} else {
			fold.open = !fold.open;
			// The fold's height has just changed, so the widget must be resized as well as
			// repainted, or the scroll range would be wrong.
			refresh();
		}
		return;
	}
	const auto peer = resultPeer(_selected);
	const auto group = peer ? peer->asGroup() : nullptr;
	if (!group) {
		return;
	}
	// The server's results can include groups the user has not joined. Those lead to the profile,
	// while a member goes straight to the history.
	if (group->isMember(Xmpp::self())) {
		openGroup(group->name());
	} else {
		boxHost().hideSettings();
		hideMainWindowBox(false);
		navigation().showPeerProfile(group->name());
	}
}

QStringList SimpleFoldListBox::filterGroups(const QVector<GroupKey> &groups, const QString &text) {
	// A new filter has no earlier key, so this form scans the full list on each call.
	GroupFilter filter;
	filter.setGroups(groups);
	return filter.filter(text);
}

void SimpleFoldListBox::GroupFilter::setGroups(const QVector<GroupKey> &groups) {
	// The sizes are compared first because this form of std::equal reads as many elements from
	// _groups as groups holds.
	const auto same = (groups.size() == _groups.size()) && std::equal(groups.cbegin(), groups.cend(),
		_groups.cbegin(), [](const GroupKey &a, const GroupKey &b) {
			return a.id == b.id && a.name == b.name && a.pinyin == b.pinyin;
		});
	if (same) {
		return;
	}
	_groups = groups;
	_names.clear();
	_pinyins.clear();
	_names.reserve(groups.size());
	_pinyins.reserve(groups.size());
	for (const auto &group : groups) {
		// Both lower-cased: "be" finds "Beta", a Latin key finds a Chinese name by its pinyin.
		_names.append(group.name.toLower());
		_pinyins.append(group.pinyin.toLower());
	}
	// _lastFound holds indexes into the old list. Dropping it together with the key forces a full
	// scan next time, so stale indexes are not used.
	_lastKey.clear();
	_lastFound.clear();
}

QStringList SimpleFoldListBox::GroupFilter::filter(const QString &text) {
	const auto key = searchKeyForText(text);
	// Typing "be" and then "bet" rechecks just the finds of "be". Changing to "bt" or deleting a
	// letter does not extend the last key and scans everything again.
	const auto narrow = !_lastKey.isEmpty() && key.startsWith(_lastKey);
	_lastKey = key;
	// An empty key finds nothing rather than everything. Since it is also stored as the last key,
	// the next text starts with a full scan.
	if (key.isEmpty()) {
		_lastFound.clear();
		return {};
	}
	const auto first = key.at(0);
	QVector<int> byLetters;
	QVector<int> byName;
	const auto check = [&](int i) {
		const auto &name = _names.at(i);
		const auto &pinyin = _pinyins.at(i);
		// For the key "bt" and the pinyin "beta", b is found at 0 and t at 2, so the group matches
		// by letters. "tb" fails because no b follows the t, and then matches only if the name
		// contains "tb" as a whole.
		const auto start = pinyin.indexOf(first);
		if (start < 0 && !name.contains(first)) {
			return;
		}
		// The rest of the key's letters in order in the pinyin, each after the one before (from
		// the start when only the name holds the first letter).
		auto from = start + 1;
		auto inOrder = true;
		for (auto j = 1; j < key.size(); ++j) {
			const auto at = pinyin.indexOf(key.at(j), from);
			if (at < 0) {
				inOrder = false;
				break;
			}
			from = at + 1;
		}
		if (inOrder) {
			byLetters.append(i);
		} else if (name.contains(key)) {
			byName.append(i);
		}
	};
	if (narrow) {
		for (const auto i : std::as_const(_lastFound)) {
			check(i);
		}
	} else {
		for (auto i = 0; i != _groups.size(); ++i) {
			check(i);
		}
	}
	QStringList result;
	result.reserve(byLetters.size() + byName.size());
	for (const auto i : std::as_const(byLetters)) {
		result.append(_groups.at(i).id);
	}
	for (const auto i : std::as_const(byName)) {
		result.append(_groups.at(i).id);
	}
	// The lists are joined for display but merged for reuse: letter matches 0 and 3 with name
	// match 1 are shown as 0, 3, 1 and stored as 0, 1, 3. The ascending order keeps groups in list
	// order when the next key narrows the finds. The resize comes first because std::merge writes
	// into existing elements.
	_lastFound.resize(byLetters.size() + byName.size());
	std::merge(byLetters.cbegin(), byLetters.cend(), byName.cbegin(), byName.cend(), _lastFound.begin());
	return result;
}

SimpleFoldListBox::SimpleFoldListBox(const QStringList &groupIds)
: ItemListBox(st::boxScroll, int(st::boxWideWidth))
, _groupIds(groupIds)
, _content(new FoldContentInner())
, _filter(new InputField(this, st::boxSearchField, lang(lng_group_filter)))
, _link(new LinkButton(this, lang(lng_create_group_button), st::btnDefLink))
, _cancel(new IconedButton(this, st::boxSearchCancel)) {
	// The skip includes the filter's height, so the field has to exist by now. The extra half
	// title is the strip for the "create group" link.
	init(_content, int(st::boxScrollSkip), int(st::boxTitleHeight + _filter->height() + st::boxTitleHeight / 2));
	prepareLayout();
	_cancel->hide();
	FilterRow::connect(this, _filter, _cancel, false);
	connect(_link, &Button::clicked, this, [] {
		replaceBoxInMainWindow(new GroupInfoBox(GroupInfoBox::NewGroupKind, false));
	});
	if (const auto manager = Xmpp::xmppManager()) {
		connect(manager, &Xmpp::XmppManager::publicGroupsSearchReceived, this,
			[this](QString id, Xmpp::XmppResult result, Xmpp::PeerRefs groups) {
				// The refs are reduced to names, and null ones are dropped, before the result is
				// handed on.
				QStringList ids;
				for (const auto &group : groups) {
					if (group) {
						ids.append(group->name());
					}
				}
				onSearchServerResult(id, int(result), ids);
			});
		connect(manager, &Xmpp::XmppManager::peersGroupAdded, this, &SimpleFoldListBox::onGroupsUpdated);
		connect(manager, &Xmpp::XmppManager::peersPeerRemoved, this, &SimpleFoldListBox::onGroupsUpdated4Delect);
	}
	buildFolds();
}

void SimpleFoldListBox::buildFolds() {
	QVector<GroupFold> folds;
	// With no groups there are no folds at all. With at least one id both folds are added, even if
	// one is empty and shows a count of 0.
	if (!_groupIds.isEmpty()) {
		GroupFold owned;
		owned.title = lang(lng_group_list_owned);
		owned.kind = 1;
		GroupFold others;
		others.title = lang(lng_group_list_in);
		others.kind = 2;
		const auto me = Xmpp::self();
		for (const auto &id : std::as_const(_groupIds)) {
			const auto group = Xmpp::peerData()->group(id);
			// Ids unknown to the store are passed over, so the fold counts can add up to less than
			// the number in the box's title.
			if (!group) {
				continue;
			}
			GroupFoldItem row;
			row.id = group->name();
			((group->owner() == me) ? owned : others).rows.append(row);
		}
		// The loop runs over pointers so that the two local folds are filled in themselves; each
		// is then copied into the list.
		for (auto fold : { &owned, &others }) {
			fold->count = fold->rows.size();
			fold->headerHeight = halfTitle();
			fold->rowHeight = _content->rowHeight();
			fold->width = width();
			folds.append(*fold);
		}
	}
	_content->setFolds(folds);
}

void SimpleFoldListBox::keyPressEvent(QKeyEvent *e) {
	AbstractBox::keyPressEvent(e);
}

void SimpleFoldListBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	auto title = lang(lng_group_list);
	if (!_groupIds.isEmpty()) {
		title += QStringLiteral(" (%1)").arg(_groupIds.size());
	}
	paintTitle(p, title);
	const auto top = 2 * int(st::boxTitleHeight);
	if (_filtering) {
		p.setPen(st::boxScrollShadowBg->pen);
		p.drawLine(0, top - 1, width(), top - 1);
	} else if (_groupIds.isEmpty()) {
		p.setFont(st::noContactsFont->qfont);
		p.setPen(st::noContactsColor->pen);
		p.drawText(QRect(0, top, width(), int(st::noContactsHeight)), lang(lng_no_groups), QTextOption(Qt::AlignCenter));
	} else {
		// The icon belongs to the "create group" link, which resizeEvent() places at the same top.
		// Both have to move together.
		p.paintSpriteAt(int(st::contactsNewItemIconPosition.x()), top, width(), st::contactsNewItemIcon);
	}
}

void SimpleFoldListBox::resizeEvent(QResizeEvent *e) {
	ItemListBox::resizeEvent(e);
	const auto rtl = (layoutDirection() == Qt::RightToLeft);
	FilterRow::place(_filter, _cancel, nullptr, width(), rtl);
	// The link's strip is given to the results while filtering: with a title height of 48 and a
	// field of 40 the skip is 112 normally and 88 in a search.
	const auto skip = _filtering ? (int(st::boxTitleHeight) + _filter->height())
		: int(st::boxTitleHeight + _filter->height() + st::boxTitleHeight / 2);
	if (skip != _topSkip) {
		// The scroll area's relayout comes back here once, with the skip in place.
		_topSkip = skip;
		// _topSkip has to be stored before this call. The nested resize then finds it equal and
		// does the rest of the layout, which is why this pass can return.
		setTopSkip(skip);
		return;
	}
	if (!_filtering) {
		if (_groupIds.isEmpty()) {
			_link->move((width() - _link->width()) / 2,
				int(2 * st::boxTitleHeight + st::noContactsHeight / 2 + st::noContactsFont->height));
		} else {
			const auto x = int(st::contactsPadding.left() + st::contactsPhotoSize + st::contactsPadding.left());
			_link->move(rtl ? (width() - x - _link->width()) : x, 2 * int(st::boxTitleHeight));
		}
	}
	_content->resize(width(), _content->height());
}

void SimpleFoldListBox::hideChildren() {
	_filter->hide();
	_link->hide();
	_content->hide();
	ItemListBox::hideChildren();
}

void SimpleFoldListBox::showChildren() {
	_filter->show();
	// Showing the children during a search must not bring back the link that onFilterUpdate() hid.
	_link->setVisible(!_filtering);
	_content->show();
	ItemListBox::showChildren();
}

void SimpleFoldListBox::onShown() {
	_filter->setFocus();
}

void SimpleFoldListBox::leaveSearch() {
	_cancel->hide();
	_link->show();
	_filtering = false;
	// With the id cleared, an answer still on its way no longer matches and is ignored.
	_searchId.clear();
	_searchKey.clear();
	_content->setSearching(false);
	_content->clearFilterResults();
	_content->clearServerResults();
	// Comes after the mode and the lists are reset, so that the height is taken from the folds.
	// The resizeEvent() below then gives the link its strip back.
	_content->refresh();
	resizeEvent(nullptr);
	update();
}

void SimpleFoldListBox::onFilterUpdate() {
	const auto text = _filter->lastText();
	if (text.isEmpty()) {
		leaveSearch();
		return;
	}
	_cancel->show();
	_link->hide();
	// Both flags are set before filter(), whose refresh and relayout choose their sizes by them.
	_filtering = true;
	_content->setSearching(true);
	filter(text);
}

void SimpleFoldListBox::filter(const QString &text) {
	// Server results stay in place here; a new successful answer replaces them.
	_content->clearFilterResults();
	QVector<GroupKey> keys;
	keys.reserve(_groupIds.size());
	for (const auto &id : std::as_const(_groupIds)) {
		if (const auto group = Xmpp::peerData()->group(id)) {
			keys.append({ group->name(), group->displayName(), group->pinyinName() });
		}
	}
	// A renamed, added or removed group makes the filter prepare its names again.
	_groupFilter.setGroups(keys);
	for (const auto &id : _groupFilter.filter(text)) {
		_content->addFilterResult(id);
	}
	_content->refresh();
	resizeEvent(nullptr);
	update();
	const auto key = searchKeyForText(text);
	// A key of one letter is searched locally but not sent to the server.
	if (key.size() > 1) {
		searchServer(key);
	}
}

void SimpleFoldListBox::searchServer(const QString &key) {
	if (const auto manager = Xmpp::xmppManager()) {
		_searchKey = key;
		// Each request overwrites the id, so an answer to an earlier key is dropped in
		// onSearchServerResult().
		_searchId = manager->searchPublicGroups(key);
	}
}

void SimpleFoldListBox::onSearchServerResult(QString id, int result, QStringList groups) {
	// Only the answer to the last search of this box, while it still searches.
	if (!_filtering || id.isEmpty() || id != _searchId) {
		return;
	}
	// Cleared before the result is looked at, so one request is answered at most once. A failed
	// search keeps the server results already shown.
	_searchId.clear();
	if (result != Xmpp::XmppResultSuccess) {
		return;
	}
	_content->clearServerResults();
	for (const auto &group : groups) {
		_content->addServerResult(group);
	}
	_content->refresh();
	update();
}

void SimpleFoldListBox::onFilterCancel() {
	_filter->setText(QString());
	leaveSearch();
}

void SimpleFoldListBox::onGroupsUpdated() {
	_groupIds = Xmpp::peerData()->groups();
	// The folds are rebuilt during a search too, where they stay out of sight. The local finds are
	// not recomputed until the filter text is handled again.
	buildFolds();
	resizeEvent(nullptr);
	update();
}

void SimpleFoldListBox::onGroupsUpdated4Delect(Xmpp::Peer *p) {
	const auto group = p ? p->asGroup() : nullptr;
	if (!group) {
		return;
	}
	// The result goes first, so that the refresh inside buildFolds() already measures the shorter
	// list.
	_content->removeResult(group->name());
	_groupIds = Xmpp::peerData()->groups();
	// Taken out by hand so that the group disappears even if the store still lists it at this
	// moment.
	_groupIds.removeAll(group->name());
	buildFolds();
	resizeEvent(nullptr);
	update();
}
