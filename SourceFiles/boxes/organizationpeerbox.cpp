#include "boxes/organizationpeerbox.h"

#include "core/navigation.h"
#include "boxes/boxhost.h"
#include "boxes/confirmbox.h"
#include "boxes/filterrow.h"
#include "boxes/layerwidget.h"
#include "http/cloudsession.h"
#include "core/logs.h"
#include "core/session_identity.h"
#include "gui/flatbutton.h"
#include "gui/iconbutton.h"
#include "gui/inputs/inputfield.h"
#include "gui/painter.h"
#include "gui/text/text_commands.h"
#include "lang/lang.h"
#include "peximanager/departmentmanager.h"
#include "style/style.h"
#include "records/xmppgroup.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"
#include "records/xmppuser.h"

#include <QEvent>
#include <QResizeEvent>

namespace {

const char kTargetIndex[] = "public_peer_organization_box_target_index";

bool autoAddFriend() {
	const auto server = Xmpp::server();
	return server && server->autoAddFriend;
}

OrganizationNodeKey switchKey() {
	return { 0, OrganizationInnerSwitch::OrganizationInnerSwitchSymbols };
}

} // namespace

OrganizationPeerInner::OrganizationPeerInner(QWidget *parent)
: TWidget(parent)
, _list(new ListView(this, this, this))
, _details(new LinkButton(this, lang(lng_box_show_profile), st::btnDefLink)) {
	// The tree's rows reach the list only while it shows them; other faces refresh when shown.
	_pages = new OrganizationUserPages(this, QStringLiteral("publicpeer"),
		OrganizationTreeRows::followList(_list, [this] { return !searchFace() && _type == OrganizationPeerInnerTypeContact; }));
	_list->addInnerWidget(_details);
	_details->hide();
	connect(_details, &LinkButton::clicked, this, &OrganizationPeerInner::onDetails);
	_list->installEventFilter(this);

	const auto switchRow = std::make_shared<OrganizationInnerSwitch>(0, [this] { return _type; });
	_pages->rows().addTopRow(switchKey(), switchRow);
	_groupRows.insert(OrganizationInnerSwitch::OrganizationInnerSwitchSymbols, switchRow);
	_groupKeys.append(OrganizationInnerSwitch::OrganizationInnerSwitchSymbols);

	connect(_pages, &OrganizationUserPages::firstPageLoaded, this, [this](qulonglong total) {
		_list->move(0, 0);
		_userTotal = DepartmentManager::instance()->totalCount() + total;
		if (_type == OrganizationPeerInnerTypeContact) {
			emit updateTitle(lang(lng_public_user), currentTitleAddition());
		}
	});
	connect(_pages, &OrganizationUserPages::changed, this, [this] { update(); });
	connect(_pages, &OrganizationUserPages::searchFinished, _list, &ListView::refresh);
	if (const auto manager = Xmpp::xmppManager()) {
		connect(manager, &Xmpp::XmppManager::publicGroupQueryReceived, this,
			&OrganizationPeerInner::onPublicGroupQueryReceived);
		connect(manager, &Xmpp::XmppManager::publicGroupsSearchReceived, this,
			&OrganizationPeerInner::onPublicGroupsSearchReceived);
	}
	connect(cloudFile::cloudEvents(), SIGNAL(imageLoaded()), this, SLOT(update()));
	_searchTimer.setSingleShot(true);
	_searchTimer.setInterval(kSearchDelay);
	connect(&_searchTimer, &QTimer::timeout, this, &OrganizationPeerInner::onAutoSearchPeer);

	_pages->requestFirstPage();
}

QString OrganizationPeerInner::currentTitleAddition() const {
	return (_type == OrganizationPeerInnerTypeContact) ? lng_box_title_members(lt_count, double(_userTotal))
		: lng_box_title_groups(lt_count, double(_groupTotal));
}

OrganizationInnerNode *OrganizationPeerInner::rowAt(int index, QString *name) const {
	QString key;
	OrganizationInnerNode *result = nullptr;
	if (searchFace()) {
		const auto &found = _pages->found();
		if (index >= 0 && index < found.size()) {
			key = found[index];
			result = _pages->foundRow(key);
		}
	} else if (_type == OrganizationPeerInnerTypeContact) {
		const auto &visible = _pages->rows().visible();
		if (index >= 0 && index < visible.size()) {
			key = visible[index].second;
			result = _pages->rows().row(visible[index]);
		}
	} else if (_type == OrganizationPeerInnerTypeGroup && index >= 0 && index < _groupKeys.size()) {
		key = _groupKeys[index];
		result = _groupRows.value(key).get();
	}
	if (name) {
		*name = key;
	}
	return result;
}

int OrganizationPeerInner::rowCount(ListView *view) {
	if (searchFace()) {
		return _pages->found().size();
	}
	return (_type == OrganizationPeerInnerTypeContact) ? _pages->rows().visible().size()
		: (_type == OrganizationPeerInnerTypeGroup) ? _groupKeys.size()
		: 0;
}

void OrganizationPeerInner::prepareRow(ListView *view, int index, int width) {
	if (const auto row = view->row(index)) {
		row->setHeight(int(_type == OrganizationPeerInnerTypeContact ? st::publicPeerBoxPeerHeight
			: st::publicPeerBoxGroupHeight));
	}
}

void OrganizationPeerInner::paintRow(Painter &p, ListView *view, int index, int state) {
	QString name;
	const auto record = _list->row(index);
	const auto row = rowAt(index, &name);
	if (!record || !row) {
		return;
	}
	const auto selected = (row->type() == organizationPeerInnerNodeTypePeer) && _selection.contains(name);
	const auto offersMore = (!searchFace() && _type == OrganizationPeerInnerTypeGroup) ? _moreGroups
		: _pages->offersMore(row);
	OrganizationUserPages::paintRow(p, row, *record, state, selected, st::publicPeerBoxPeerHoverBG,
		st::publicPeerBoxPeerSelectBG->color, _list->mousePosition(), searchFace(), offersMore);
}

void OrganizationPeerInner::rowCursor(ListView *view, int index, MouseEventType type, int *cursorShape) {
	const auto row = rowAt(index);
	if (!row) {
		return;
	}
	const auto reacts = searchFace() || row->type() != organizationPeerInnerNodeTypeTips
		|| (_type == OrganizationPeerInnerTypeGroup ? _moreGroups : _pages->offersMore(row));
	if (reacts) {
		*cursorShape = Qt::PointingHandCursor;
	}
}

QString OrganizationPeerInner::statusText() const {
	if (searchFace()) {
		if (!_pages->found().isEmpty()) {
			return QString();
		}
		return lang((_pages->searching() || _searchTimer.isActive()) ? lng_public_load_excute : lng_public_load_empty);
	}
	if (_type == OrganizationPeerInnerTypeContact) {
		return _pages->treeStatus(false);
	}
	if (_type == OrganizationPeerInnerTypeGroup) {
		if (!_groupQueryId.isEmpty()) {
			return lang(lng_channel_filtering);
		}
		// The switch row alone: no group to show.
		if (_groupKeys.size() <= 1) {
			return lang(lng_no_public_groups);
		}
	}
	return QString();
}

void OrganizationPeerInner::paintEvent(QPaintEvent *e) {
	Painter p(this);
	p.fillRect(rect(), st::white->brush);
	p.setFont(st::noContactsFont->qfont);
	p.setPen(st::noContactsColor->pen);
	p.drawText(QRect(0, 0, width(), int(st::noContactsHeight)), Qt::AlignCenter, statusText());
}

void OrganizationPeerInner::resizeEvent(QResizeEvent *e) {
	_list->setGeometry(0, 0, width(), height());
}

bool OrganizationPeerInner::eventFilter(QObject *watched, QEvent *e) {
	if (watched == _list && e->type() == QEvent::Leave) {
		hideDetails();
	}
	return TWidget::eventFilter(watched, e);
}

// Groups.

quint64 OrganizationPeerInner::nextGroupIndex() const {
	// The server counts groups from 1, and a next page starts at the last group shown (it comes
	// again and is listed once): 1 first, 300 after 300 groups.
	const auto groups = _groupKeys.size() - 1 - (_groupKeys.contains(OrganizationInnerTips::OrganizationInnerTipsSymbols) ? 1 : 0);
	return quint64(qMax(groups, 1));
}

void OrganizationPeerInner::requestGroups(quint64 index) {
	const auto manager = Xmpp::xmppManager();
	_moreGroups = false;
	_groupQueryId = manager ? manager->queryPublicGroups(index, kPageSize, QString()) : QString();
	if (_groupQueryId.isEmpty()) {
		_moreGroups = true;
		setGroupTips(lang(lng_public_load_more));
		return;
	}
	setGroupTips(lang(lng_public_load_excute));
}

void OrganizationPeerInner::removeGroupTips() {
	const auto &symbol = OrganizationInnerTips::OrganizationInnerTipsSymbols;
	_groupKeys.removeAll(symbol);
	_groupRows.remove(symbol);
}

void OrganizationPeerInner::setGroupTips(const QString &text) {
	removeGroupTips();
	const auto &symbol = OrganizationInnerTips::OrganizationInnerTipsSymbols;
	_groupRows.insert(symbol, std::make_shared<OrganizationInnerTips>(0, text));
	_groupKeys.append(symbol);
	if (!searchFace() && _type == OrganizationPeerInnerTypeGroup) {
		_list->refresh();
	}
	update();
}

void OrganizationPeerInner::onPublicGroupQueryReceived(QString id, Xmpp::PeerRefs peers, qulonglong total,
	QString filter) {
	if (id.isEmpty() || id != _groupQueryId) {
		return;
	}
	_groupQueryId.clear();
	if (peers.size() >= kPageSize) {
		_moreGroups = true;
	}
	removeGroupTips();
	for (const auto &peer : peers) {
		if (!peer || !peer->isGroup() || !_pages->keep(peer.data())) {
			continue;
		}
		const auto name = peer->name();
		if (!_groupRows.contains(name)) {
			_groupRows.insert(name, std::make_shared<OrganizationInnerGroup>(name, _pages->lookup()));
		}
		if (!_groupKeys.contains(name)) {
			_groupKeys.append(name);
		}
	}
	_groupTotal = total;
	if (_groupKeys.size() > 1) {
		setGroupTips(lang(_moreGroups ? lng_public_load_more : lng_public_load_finished));
	} else if (!searchFace() && _type == OrganizationPeerInnerTypeGroup) {
		_list->refresh();
	}
	if (_type == OrganizationPeerInnerTypeGroup) {
		emit updateTitle(lang(lng_public_group), currentTitleAddition());
	}
	update();
}

void OrganizationPeerInner::onPublicGroupsSearchReceived(QString id, Xmpp::XmppResult result,
	Xmpp::PeerRefs peers) {
	// A group page that failed is told this way, with its request id.
	if (id.isEmpty() || id != _groupQueryId || result == Xmpp::XmppResultSuccess) {
		return;
	}
	// The same page can be asked again from the status row.
	_groupQueryId.clear();
	_moreGroups = true;
	setGroupTips(lang(lng_public_load_more));
}

// Faces and search.

void OrganizationPeerInner::setType(int type) {
	_type = type;
	_selection.clear();
	hideDetails();
	emit updateTitle(lang(type == OrganizationPeerInnerTypeContact ? lng_public_user : lng_public_group),
		currentTitleAddition());
	emit switchType();
}

void OrganizationPeerInner::updateFilter(const QString &text) {
	if (text == _filter) {
		return;
	}
	const auto was = _filter;
	_filter = text;
	hideDetails();
	if (was.isEmpty() && !text.isEmpty()) {
		_pages->clearSearch();
		_selection.clear();
	}
	if (text.isEmpty()) {
		_searchTimer.stop();
	} else {
		_searchTimer.start();
	}
	_list->refresh();
	update();
}

void OrganizationPeerInner::onAutoSearchPeer() {
	_selection.clear();
	_pages->search(_filter, _type == OrganizationPeerInnerTypeGroup);
	_list->refresh();
	update();
}

// Clicks.

void OrganizationPeerInner::toggleSelection(const QString &id) {
	if (id.isEmpty()) {
		return;
	}
	if (_selection.contains(id)) {
		_selection.removeAll(id);
	} else {
		_selection.append(id);
	}
	_list->update();
}

void OrganizationPeerInner::openProfile(const QString &id) {
	const auto peer = _pages->resolve(id);
	if (peer) {
		if (const auto group = peer->asGroup(); group && !group->isMember(Xmpp::self())) {
			PEXI_LOG_WARN(QStringLiteral("OrganizationPeerInner: the profile of group %1 opened by a non-member").arg(id));
		}
		if (peer->isUser() || peer->isGroup()) {
			hideMainWindowBox(false);
			navigation().showPeerProfile(peer->name());
		}
	}
	emit shouldClose();
}

void OrganizationPeerInner::placeDetails(int index) {
	const auto record = _list->row(index);
	if (!record) {
		return;
	}
	_details->move(record->width() - _details->width() - int(st::publicPeerBoxPeerMarginRight),
		record->top() + (record->height() - _details->height()) / 2);
	_details->setProperty(kTargetIndex, index);
	_details->show();
	_details->raise();
}

void OrganizationPeerInner::hideDetails() {
	if (!_details->isHidden()) {
		_details->hide();
	}
}

void OrganizationPeerInner::mouseEventItemIndex(ListView *view, qint32 index, MouseEventType type) {
	QString name;
	const auto row = rowAt(index, &name);
	if (!row || (type != MouseEventTypeClick && type != MouseEventTypeMove)) {
		return;
	}
	const auto click = (type == MouseEventTypeClick);
	if (searchFace()) {
		if (_type == OrganizationPeerInnerTypeGroup) {
			if (click) {
				openProfile(name);
			}
		} else if (!click) {
			autoAddFriend() || row->type() != organizationPeerInnerNodeTypePeer ? hideDetails() : placeDetails(index);
		} else if (autoAddFriend()) {
			openProfile(name);
		} else if (row->type() == organizationPeerInnerNodeTypePeer) {
			toggleSelection(name);
		}
		return;
	}
	if (!click) {
		const auto user = (_type == OrganizationPeerInnerTypeContact && row->type() == organizationPeerInnerNodeTypePeer);
		user && !autoAddFriend() ? placeDetails(index) : hideDetails();
		return;
	}
	switch (row->type()) {
	case organizationPeerInnerNodeTypeOrgnization: {
		const auto department = static_cast<OrganizationInnerOrgnization*>(row);
		const auto closing = department->expanded();
		_pages->toggleDepartment(department->id());
		if (closing) {
			// Users no longer shown are no longer picked.
			const auto &rows = _pages->rows();
			for (auto i = _selection.size(); i != 0;) {
				if (!rows.isVisible(OrganizationTreeRows::userKey(_selection[--i]))) {
					_selection.removeAt(i);
				}
			}
		}
	} break;
	case organizationPeerInnerNodeTypePeer:
		autoAddFriend() ? openProfile(name) : toggleSelection(name);
		break;
	case organizationPeerInnerNodeTypeTips:
		if (_type == OrganizationPeerInnerTypeContact) {
			_pages->loadMore(static_cast<OrganizationInnerTips*>(row)->departmentId());
		} else if (_moreGroups && _groupQueryId.isEmpty()) {
			requestGroups(nextGroupIndex());
		}
		break;
	case organizationPeerInnerNodeTypeSwitch:
		if (_type == OrganizationPeerInnerTypeContact) {
			_type = OrganizationPeerInnerTypeGroup;
			if (_moreGroups && _groupQueryId.isEmpty() && _groupKeys.size() < kPageSize) {
				requestGroups(nextGroupIndex());
			}
			setType(OrganizationPeerInnerTypeGroup);
		} else {
			setType(OrganizationPeerInnerTypeContact);
		}
		_list->refresh();
		break;
	case organizationPeerInnerNodeTypeGroup:
		openProfile(name);
		break;
	}
	update();
}

void OrganizationPeerInner::onDetails() {
	const auto index = _details->property(kTargetIndex).toInt();
	QString name;
	const auto row = rowAt(index, &name);
	if (!row || row->type() != organizationPeerInnerNodeTypePeer) {
		return;
	}
	openProfile(name);
}

void OrganizationPeerInner::selectAll() {
	if (_type == OrganizationPeerInnerTypeGroup) {
		return;
	}
	QStringList candidates;
	if (searchFace()) {
		for (const auto &id : _pages->found()) {
			const auto row = _pages->foundRow(id);
			if (row && row->type() == organizationPeerInnerNodeTypePeer) {
				candidates.append(id);
			}
		}
	} else {
		for (const auto &key : _pages->rows().visible()) {
			const auto row = _pages->rows().row(key);
			if (row && row->type() == organizationPeerInnerNodeTypePeer && _pages->peer(key.second)) {
				candidates.append(key.second);
			}
		}
	}
	_selection = (_selection == candidates) ? QStringList() : candidates;
	_list->update();
}

void OrganizationPeerInner::addFriends() {
	QVector<QPair<QString, QString>> users;
	for (const auto &id : _selection) {
		if (const auto peer = _pages->peer(id)) {
			users.push_back({ id, peer->displayName() });
		}
	}
	// Over this box, which keeps its list and selection.
	sendFriendRequests(users);
}

void sendFriendRequests(const QVector<QPair<QString, QString>> &users) {
	const auto session = Xmpp::xmppManager();
	if (!session || session->xmppConnectState() != 2) {
		replaceBoxInMainWindow(new InformBox(lang(lng_pexi_error_server_tiemout)));
		return;
	}
	const auto self = Xmpp::self();
	const auto store = Xmpp::peerData();
	QString accepted;
	QString requested;
	for (const auto &[id, name] : users) {
		if (id.isEmpty() || id == self || store->isContact(id)) {
			continue;
		}
		const auto line = QLatin1Char('\t') + stripInlineCommands(name) + QLatin1Char('\n');
		// Only requests that went out are reported.
		if (session->hasPendingSubscription(id)) {
			if (session->acceptSubscription(id, QString(), true)) {
				accepted += line;
			}
		} else if (session->subscribeUser(id, QString())) {
			requested += line;
		} else {
			PEXI_LOG_WARN(QStringLiteral("friend request to %1 not sent").arg(id));
		}
	}
	QString summary;
	if (!accepted.isEmpty()) {
		summary = lng_public_added_friend_list(lt_list, QStringLiteral("\n")) + accepted;
	}
	if (!requested.isEmpty()) {
		summary += lng_public_request_friend_list(lt_list, QStringLiteral("\n")) + requested;
	}
	if (!summary.isEmpty()) {
		replaceBoxInMainWindow(new TipsMessageBox(summary));
	}
}

// The foot.

organizationPeerBoxBottom::organizationPeerBoxBottom(QWidget *parent)
: OrganizationListBoxFoot(parent, lang(lng_public_add_friend), lang(lng_public_select_all)) {
	connect(cancelButton(), SIGNAL(clicked()), parent, SLOT(onSelectAllPeer()));
	connect(okButton(), SIGNAL(clicked()), parent, SLOT(onAddFriends()));
}

// The box.

OrganizationPublicPeerBox::OrganizationPublicPeerBox(int width)
: AbstractBox(width)
, _inner(new OrganizationPeerInner(this))
, _footer(new organizationPeerBoxBottom(this))
, _title(lang(lng_public_user))
, _filter(new InputField(this, st::boxSearchField, lang(lng_public_user_filter)))
, _filterCancel(new IconedButton(this, st::boxSearchCancel))
, _topShadow(new ScrollableBoxShadow(this)) {
	setBlueTitle(true);
	setMaxHeight(int(st::boxMaxListHeight));
	_topSkip = int(st::boxTitleHeight) + _filter->height();
	connect(_inner, &OrganizationPeerInner::updateTitle, this, &OrganizationPublicPeerBox::onUpdateTitle);
	connect(_inner, &OrganizationPeerInner::switchType, this, &OrganizationPublicPeerBox::onSwitchType);
	connect(_inner, &OrganizationPeerInner::shouldClose, this, &AbstractBox::onClose);
	_filterCancel->hide();
	_footer->setVisible(footerWanted());
	FilterRow::connect(this, _filter, _filterCancel);
	connect(_filter, &BoxTextInput::submitted, this, &OrganizationPublicPeerBox::onFilterSubmit);
	prepareLayout();
}

bool OrganizationPublicPeerBox::footerWanted() const {
	return _inner->type() == OrganizationPeerInnerTypeContact && !autoAddFriend();
}

int OrganizationPublicPeerBox::bottomSkip() const {
	return int(st::boxScrollSkip) + (footerWanted() ? int(st::publicPeerBoxFootHeight) : 0);
}

void OrganizationPublicPeerBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	paintTitle(p, _title, _addition);
}

void OrganizationPublicPeerBox::resizeEvent(QResizeEvent *e) {
	AbstractBox::resizeEvent(e);
	FilterRow::place(_filter, _filterCancel, _topShadow, width());
	const auto bottom = bottomSkip();
	_inner->setGeometry(0, _topSkip, width(), qMax(height() - _topSkip - bottom, 0));
	_footer->setGeometry(0, height() - bottom - int(st::lineWidth), width(), int(st::publicPeerBoxFootHeight));
}

void OrganizationPublicPeerBox::hideChildren() {
	_filterCancel->hide();
	_filter->hide();
	_topShadow->hide();
	_inner->hide();
	_footer->hide();
	AbstractBox::hideChildren();
}

void OrganizationPublicPeerBox::showChildren() {
	_filter->show();
	_topShadow->show();
	_filterCancel->setVisible(!_filter->lastText().isEmpty());
	_inner->show();
	_footer->setVisible(footerWanted());
	AbstractBox::showChildren();
}

void OrganizationPublicPeerBox::onShown() {
	_filter->setFocus();
}

void OrganizationPublicPeerBox::focusInner() {
	_filter->setFocus();
}

void OrganizationPublicPeerBox::passFilter(bool anyLength) {
	const auto text = _filter->lastText().trimmed();
	_filterCancel->setVisible(!_filter->lastText().isEmpty());
	// One character alone is searched only on Enter.
	if (text.isEmpty() || anyLength || text.size() >= 2) {
		_inner->updateFilter(text);
	}
}

void OrganizationPublicPeerBox::onFilterUpdate() {
	passFilter(false);
}

void OrganizationPublicPeerBox::onFilterSubmit() {
	passFilter(true);
}

void OrganizationPublicPeerBox::onFilterCancel() {
	_filter->setText(QString());
}

void OrganizationPublicPeerBox::onUpdateTitle(QString title, QString addition) {
	_title = title;
	_addition = addition;
	update();
}

void OrganizationPublicPeerBox::onSwitchType() {
	_footer->setVisible(footerWanted());
	_filter->setPlaceholder(lang(_inner->type() == OrganizationPeerInnerTypeContact ? lng_public_user_filter
		: lng_public_group_filter));
	resizeEvent(nullptr);
}

void OrganizationPublicPeerBox::onSelectAllPeer() {
	_inner->selectAll();
}

void OrganizationPublicPeerBox::onAddFriends() {
	_inner->addFriends();
}
