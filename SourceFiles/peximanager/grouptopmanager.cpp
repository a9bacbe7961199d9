#include "peximanager/grouptopmanager.h"

#include "core/constants.h"
#include "core/logs.h"
#include "core/session_identity.h"
#include "pexichat.pb.h"
#include "protobuf/syncpayloads.h"
#include "storage/localdb.h"
#include "xmpp/xmppmanager.h"
#include "records/xmppmessages.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeers.h"
#include "xmppcore/XcStreamParser.h"

#include <QDateTime>
#include <QDomDocument>
#include <QMutexLocker>
#include <QTimer>

#include <memory>

namespace {

constexpr int kConfirmedStatus = 9;

// The sender of the quoted message, without its domain.
QString quotedSender(const Xmpp::Message *message) {
	const auto source = message->attachment().rMsgSrc;
	const auto at = source.indexOf(QLatin1Char('@'));
	return at < 0 ? source : source.left(at);
}

QString lastOf(const QStringList &list) {
	return list.isEmpty() ? QString() : list.back();
}

} // namespace

GroupTopManager *GroupTopManager::instance() {
	static GroupTopManager *manager = new GroupTopManager();
	return manager;
}

GroupTopManager::GroupTopManager() = default;
GroupTopManager::~GroupTopManager() = default;

void GroupTopManager::connectXmppManager(Xmpp::XmppManager *manager) {
	if (!manager || _session == manager) {
		return;
	}
	_session = manager;
	connect(manager, &Xmpp::XmppManager::getGroupTopMsgsFailed, this,
		[this](QString id, int, QString) { onGroupTopMsgsFailed(id); });
	connect(manager, &Xmpp::XmppManager::getGroupTopMsgsReceived, this, &GroupTopManager::onGroupTopMsgsReceived);
	connect(manager, &Xmpp::XmppManager::onlineNewMessageReceived, this, &GroupTopManager::onNewMessageReceived);
	connect(manager, &Xmpp::XmppManager::groupTopConfirmed, this, &GroupTopManager::onGroupTopConfirmed);
	connect(manager, &Xmpp::XmppManager::msgAttentionChanged, this, &GroupTopManager::onMsgAttentionChanged);
}

void GroupTopManager::setClock(std::function<qint64()> clock) {
	_clock = std::move(clock);
}

void GroupTopManager::setRequester(Requester requester) {
	_requester = std::move(requester);
}

qint64 GroupTopManager::now() const {
	return _clock ? _clock() : QDateTime::currentMSecsSinceEpoch();
}

GroupTopManager::Times GroupTopManager::timesOf(const QStringList &ids, const QString &extra) const {
	Times result;
	const auto note = [&](const QString &id) {
		if (id.isEmpty() || result.contains(id)) {
			return;
		}
		if (const auto message = Xmpp::messageData()->message(id)) {
			result.insert(id, message->timestampValue());
		}
	};
	for (const auto &id : ids) {
		note(id);
	}
	note(extra);
	return result;
}

QStringList GroupTopManager::listCopy(const QString &group) const {
	QMutexLocker lock(&_mutex);
	return _topMsgs.value(group);
}

QStringList GroupTopManager::topMessages(const QString &group) const {
	return listCopy(group);
}

void GroupTopManager::insertLocked(const QString &group, const QString &msgId, const Times &times, bool fromNewest) {
	const auto time = times.find(msgId);
	if (group.isEmpty() || time == times.end()) {
		return;
	}
	auto &list = _topMsgs[group];
	// Once per list: a second entry of one message would hide that only one is left.
	if (list.contains(msgId)) {
		return;
	}
	if (fromNewest) {
		// Just after the newest entry that is not newer than the message; at the front when none.
		auto position = list.size();
		while (position > 0) {
			const auto other = times.find(list[position - 1]);
			if (other != times.end() && *other <= *time) {
				break;
			}
			--position;
		}
		list.insert(position, msgId);
	} else {
		// Before the oldest entry that is newer than the message; at the end when none.
		auto position = 0;
		while (position < list.size()) {
			const auto other = times.find(list[position]);
			if (other != times.end() && *other > *time) {
				break;
			}
			++position;
		}
		list.insert(position, msgId);
	}
}

void GroupTopManager::saveIfChanged(const QString &group, const QString &before) {
	const auto after = lastOf(listCopy(group));
	if (after != before) {
		saveLastTop(group, after);
	}
}

void GroupTopManager::saveLastTop(const QString &group, const QString &msgId) {
	Local::DB::putInfoValue(storageKey(kGroupLastTopMsgKeyFormat, { group }), msgId);
}

QString GroupTopManager::loadLastTop(const QString &group) const {
	return Local::DB::getInfoValue(storageKey(kGroupLastTopMsgKeyFormat, { group }), false).toString();
}

void GroupTopManager::preloadTopMsg(QString groupname, QString startMsgID) {
	if (groupname.isEmpty()) {
		return;
	}
	const auto start = Xmpp::messageData()->message(startMsgID);
	if (!start || (!_session && !_requester)) {
		return;
	}
	{
		QMutexLocker lock(&_mutex);
		auto &state = _requestStates[groupname];
		if (!state) {
			state.reset(new RequestState());
		}
		if (state->allFetched) {
			return;
		}
		// Taken unsigned: a clock that went back counts as a long time.
		if (state->requesting && quint64(now() - state->requestTime) < quint64(kThrottleMs)) {
			return;
		}
	}
	const auto seqNo = start->seqNo();
	const auto id = _requester
		? _requester(groupname, seqNo, 2 * kPageSize)
		: _session->getGroupTopMsgs(groupname, Xmpp::SeqNo(seqNo), 2 * kPageSize);
	if (id.isEmpty()) {
		return;
	}
	QMutexLocker lock(&_mutex);
	const auto state = _requestStates.value(groupname);
	if (!state) {
		return;
	}
	state->requestId = id;
	state->requestTime = now();
	state->requesting = true;
	_requestGroups.insert(id, groupname);
}

void GroupTopManager::onGroupTopMsgsReceived(QString id, QByteArray content) {
	if (id.isEmpty()) {
		return;
	}
	QString group;
	{
		QMutexLocker lock(&_mutex);
		group = _requestGroups.take(id);
		const auto state = _requestStates.value(group);
		// A late answer to an older request, or one that a reload made pointless.
		if (group.isEmpty() || !state || state->requestId != id) {
			return;
		}
	}
	const auto response = protobuf::groupUnconfirmedTopMessageGetResponseFrom(content);
	if (!response.has_result()) {
		PEXI_LOG_WARN(QStringLiteral("group top msgs get Result failed !res.has_result()"));
		return;
	}
	if (response.result().return_code() != 0) {
		PEXI_LOG_WARN(QStringLiteral("group top msgs get Result failed. result:%1").arg(response.result().return_code()));
		return;
	}

	// The store is read and written before the lock is taken (see Times).
	const auto me = Xmpp::self();
	QStringList candidates;
	for (const auto &entry : response.msgs()) {
		if (entry.has_istop() && !entry.istop()) {
			continue;
		}
		QDomDocument document;
		if (!readDomDocument(document, QString::fromStdString(entry.content()))) {
			continue;
		}
		const auto uid = document.documentElement().attribute(QStringLiteral("id"));
		auto message = Xmpp::messageData()->message(uid);
		// Only the group's own messages are its tops; one of another chat is neither listed nor stored.
		if (message && message->with() != group) {
			continue;
		}
		if (!message) {
			Xmpp::ChatMessage chat;
			chat.parse(document.documentElement());
			// Stored only for a conversation of ours; anything else is not left in the database.
			auto built = std::make_unique<Xmpp::Message>(chat.uniqueId());
			built->setSaving(false);
			built->parse(&chat);
			if (built->uniqueId().isEmpty() || built->with() != group || !Xmpp::peerData()->peer(built->with())
					|| !Xmpp::peerData()->isValidMessage(built.get())) {
				continue;
			}
			if (built->src() == me) {
				built->setDir(Xmpp::Message::Send);
				built->setState(Xmpp::Message::Success);
			}
			built->setSaving(true);
			built->save();
			message = built.release();
			Xmpp::messageData()->cacheMessage(message->with(), message);
		}
		if (entry.has_status() && int(entry.status()) == kConfirmedStatus) {
			message->setTopIsRead(true);
		}
		if (!message->topIsRead() && message->dir() == Xmpp::Message::Recv) {
			candidates.append(message->uniqueId());
		}
	}
	const auto times = timesOf(listCopy(group) + candidates, QString());

	QString before;
	{
		QMutexLocker lock(&_mutex);
		before = lastOf(_topMsgs.value(group));
		for (const auto &candidate : qAsConst(candidates)) {
			insertLocked(group, candidate, times, false);
		}
		if (const auto state = _requestStates.value(group)) {
			// A short page was the last one: nothing more is asked for this group.
			state->allFetched = response.msgs_size() < 2 * kPageSize;
		}
	}
	saveIfChanged(group, before);
	emit groupTopRequested(group);
}

void GroupTopManager::onGroupTopMsgsFailed(QString id) {
	if (id.isEmpty()) {
		return;
	}
	QMutexLocker lock(&_mutex);
	const auto group = _requestGroups.take(id);
	if (group.isEmpty()) {
		return;
	}
	if (const auto state = _requestStates.value(group)) {
		state->requesting = false;
		state->requestId.clear();
		state->requestTime = 0;
	}
}

bool GroupTopManager::addNewTopMsg(const QString &group, const QString &msgId) {
	if (group.isEmpty() || msgId.isEmpty() || !Xmpp::messageData()->message(msgId)) {
		return false;
	}
	const auto times = timesOf(listCopy(group), msgId);
	QString before;
	{
		QMutexLocker lock(&_mutex);
		before = lastOf(_topMsgs.value(group));
		insertLocked(group, msgId, times, true);
	}
	saveIfChanged(group, before);
	return true;
}

void GroupTopManager::onNewMessageReceived(Xmpp::Message *message) {
	if (!message || message->chatType() != Xmpp::Message::GroupChat || message->dir() != Xmpp::Message::Recv) {
		return;
	}
	const auto top = message->attention() || message->isAtMe()
		|| (message->replyInfo() && quotedSender(message) == Xmpp::self());
	if (!top || message->topIsRead()) {
		return;
	}
	if (addNewTopMsg(message->with(), message->uniqueId())) {
		emit groupTopRequested(message->with());
	}
}

void GroupTopManager::onGroupTopConfirmed(QString groupname) {
	if (groupname.isEmpty()) {
		return;
	}
	const auto list = listCopy(groupname);
	if (list.isEmpty()) {
		return;
	}
	// Confirmed, or gone from the store.
	QStringList confirmed;
	for (const auto &id : list) {
		const auto message = Xmpp::messageData()->message(id);
		if ((!message || message->topIsRead()) && !confirmed.contains(id)) {
			confirmed.append(id);
		}
	}
	QString before;
	auto changed = false;
	{
		QMutexLocker lock(&_mutex);
		const auto found = _topMsgs.find(groupname);
		if (found == _topMsgs.end()) {
			return;
		}
		before = lastOf(*found);
		for (const auto &id : qAsConst(confirmed)) {
			changed = found->removeAll(id) > 0 || changed;
		}
	}
	saveIfChanged(groupname, before);
	if (changed) {
		emit groupTopRequested(groupname);
	}
}

void GroupTopManager::onMsgAttentionChanged(QString groupname, QString uuid) {
	const auto message = Xmpp::messageData()->message(uuid);
	if (!message || message->dir() != Xmpp::Message::Recv) {
		return;
	}
	const auto marked = message->attention();
	const auto times = marked ? timesOf(listCopy(groupname), uuid) : Times();
	QString before;
	{
		QMutexLocker lock(&_mutex);
		before = lastOf(_topMsgs.value(groupname));
		if (marked) {
			insertLocked(groupname, uuid, times, false);
		} else if (_topMsgs.contains(groupname)) {
			_topMsgs[groupname].removeAll(uuid);
		}
	}
	saveIfChanged(groupname, before);
}

bool GroupTopManager::removeTopMsg(const QString &group, const QString &msgId) {
	if (group.isEmpty()) {
		return false;
	}
	// Also called by the store while it holds its own lock: nothing here reads the store.
	QString before;
	{
		QMutexLocker lock(&_mutex);
		const auto found = _topMsgs.find(group);
		if (found == _topMsgs.end()) {
			return false;
		}
		before = lastOf(*found);
		found->removeAll(msgId);
	}
	saveIfChanged(group, before);
	return true;
}

QString GroupTopManager::currentTopMsg(const QString &group) {
	if (group.isEmpty()) {
		return QString();
	}
	QMutexLocker lock(&_mutex);
	const auto found = _topMsgs.find(group);
	if (found == _topMsgs.end()) {
		return QString();
	}
	while (!found->isEmpty() && found->back().isEmpty()) {
		found->removeLast();
	}
	if (found->isEmpty()) {
		return QString();
	}
	if (found->size() < kPageSize) {
		const auto first = found->front();
		QTimer::singleShot(1, this, [this, group, first] { preloadTopMsg(group, first); });
	}
	return found->back();
}

void GroupTopManager::reload() {
	{
		QMutexLocker lock(&_mutex);
		_requestStates.clear();
		_topMsgs.clear();
	}
	for (const auto &group : Xmpp::peerData()->groups()) {
		const auto last = loadLastTop(group);
		if (!last.isEmpty()) {
			resetGroupTop(group, last, false);
		}
	}
}

void GroupTopManager::resetGroupTop(const QString &group, const QString &msgId, bool save) {
	if (group.isEmpty()) {
		return;
	}
	{
		QMutexLocker lock(&_mutex);
		_requestStates.remove(group);
		_topMsgs.insert(group, { msgId });
	}
	if (save) {
		saveLastTop(group, msgId);
	}
}
