#include "XcRosterManager.h"

#include "XcClient.h"
#include "XcOutgoingClient.h"
#include "XcUtils.h"

#include "core/turn_budget.h"

#include <QTimer>

#include <type_traits>

class XcRosterManagerPrivate {
public:
	QMap<QString, XcRosterIq::Item> entries;
	QMap<QString, QMap<QString, XcPresence>> presences;
	bool isRosterReceived = false;
	QString rosterReqId;
	XcClient *client = nullptr;
	// The next item of a roster taken a slice a turn (an organisation's tens of thousands of
	// contacts), the stream held until it is all taken; null when none is being taken.
	XcNode taking;
	bool takingAnswer = false;
	bool holding = false; // the stream's reading, while a roster is taken
	QTimer *takeLater = nullptr;
};

XcRosterManager::XcRosterManager(XcClient *client)
: d(std::make_unique<XcRosterManagerPrivate>()) {
	d->client = client;
	d->takeLater = new QTimer(this);
	d->takeLater->setSingleShot(true);
	d->takeLater->setInterval(0);
	connect(d->takeLater, &QTimer::timeout, this, [this] { takeRosterSlice(); });
	bool check = true;
	check &= bool(connect(client, &XcClient::connected, this, &XcRosterManager::_q_connected));
	check &= bool(connect(client, &XcClient::disconnected, this, &XcRosterManager::_q_disconnected));
	check &= bool(connect(client, &XcClient::presenceReceived, this, &XcRosterManager::_q_presenceReceived));
	Q_ASSERT(check);
	Q_UNUSED(check);
}

XcRosterManager::~XcRosterManager() = default;

void XcRosterManager::_q_connected() {
	if (d->client->configuration().sendRosterRequest()) {
		requestRoster();
	}
}

void XcRosterManager::_q_disconnected() {
	stopTaking();
	d->entries.clear();
	d->presences.clear();
	d->isRosterReceived = false;
}

void XcRosterManager::requestRoster() {
	stopTaking();
	XcRosterIq iq;
	iq.setType(XcIq::Get);
	iq.setFrom(d->client->configuration().jid());
	d->rosterReqId = iq.id();
	if (d->client->isAuthenticated()) {
		d->client->sendPacket(iq);
	}
}

// Refused without a DOM tree; taken ones are read from it.
bool XcRosterManager::handleStanza(const XcNode &element) {
	return takeRoster(element);
}

bool XcRosterManager::handleStanza(const QDomElement &element) {
	return takeRoster(element);
}

// Both forms read alike: a roster of thousands of contacts is read from the light tree.
template <typename Element>
bool XcRosterManager::takeRoster(const Element &element) {
	if (element.tagName() != QLatin1String("iq")) {
		return false;
	}
	const auto from = element.attribute(QStringLiteral("from"));
	if (!from.isEmpty() && bareJidOf(from) != d->client->configuration().jidBare()) {
		return false; // roster pushes come only from the own account
	}
	if (!XcRosterIq::isRosterIq(element)) {
		// The answer to the request, but no roster in it (an error, a bare result, another child):
		// whoever waits for the roster is told, or would wait for good.
		const auto type = element.attribute(QStringLiteral("type"));
		if (d->rosterReqId.isEmpty() || element.attribute(QStringLiteral("id")) != d->rosterReqId
				|| (type != QLatin1String("result") && type != QLatin1String("error"))) {
			return false;
		}
		d->rosterReqId.clear();
		emit rosterFailed();
		return true;
	}
	if constexpr (std::is_same_v<Element, XcNode>) {
		if (element.attribute(QStringLiteral("type")) == QLatin1String("result")) {
			// Read from the light tree a slice a turn; nothing after it is read meanwhile.
			stopTaking();
			d->takingAnswer = (element.attribute(QStringLiteral("id")) == d->rosterReqId);
			d->taking = element.firstChildElement(QStringLiteral("query")).firstChildElement(QStringLiteral("item"));
			holdStream(true);
			takeRosterSlice();
			return true;
		}
	}
	XcRosterIq iq;
	iq.parse(element);
	const auto isAnswer = (iq.id() == d->rosterReqId);
	switch (iq.type()) {
	case XcIq::Set: {
		XcIq result(XcIq::Result);
		result.setId(iq.id());
		d->client->sendPacket(result);
		for (const auto &item : iq.items()) {
			const auto bareJid = item.bareJid();
			if (item.subscriptionType() == XcRosterIq::Item::Remove) {
				if (d->entries.remove(bareJid)) {
					emit itemRemoved(bareJid);
				}
			} else {
				const auto added = !d->entries.contains(bareJid);
				d->entries.insert(bareJid, item);
				if (added) {
					emit itemAdded(bareJid);
				} else {
					emit itemChanged(bareJid);
				}
			}
		}
	} break;
	case XcIq::Result:
		for (const auto &item : iq.items()) {
			d->entries.insert(item.bareJid(), item);
		}
		if (isAnswer) {
			d->isRosterReceived = true;
			emit rosterReceived();
		}
		break;
	default:
		break;
	}
	return true;
}

void XcRosterManager::takeRosterSlice() {
	TurnBudget::start();
	for (auto first = true; !d->taking.isNull(); first = false) {
		if (!first && TurnBudget::over()) {
			d->takeLater->start();
			return;
		}
		XcRosterIq::Item item;
		item.parse(d->taking);
		d->entries.insert(item.bareJid(), item);
		d->taking = d->taking.nextSiblingElement();
	}
	d->taking = XcNode();
	holdStream(false);
	if (d->takingAnswer) {
		d->takingAnswer = false;
		d->isRosterReceived = true;
		emit rosterReceived();
	}
}

void XcRosterManager::stopTaking() {
	d->takeLater->stop();
	d->taking = XcNode();
	d->takingAnswer = false;
	holdStream(false);
}

void XcRosterManager::holdStream(bool held) {
	if (d->holding == held) {
		return;
	}
	d->holding = held;
	if (const auto stream = d->client->stream()) {
		stream->setReadingHeld(XcOutgoingClient::HeldBy::Roster, held);
	}
}

void XcRosterManager::_q_presenceReceived(const XcPresence &presence) {
	const auto bareJid = bareJidOf(presence.from());
	const auto resource = resourceOfJid(presence.from());
	if (bareJid.isEmpty()) {
		return;
	}
	switch (presence.type()) {
	case XcPresence::Available:
		d->presences[bareJid].insert(resource, presence);
		emit presenceChanged(bareJid, resource);
		break;
	case XcPresence::Unavailable: {
		const auto i = d->presences.find(bareJid);
		if (i != d->presences.end()) {
			i->remove(resource);
			if (i->isEmpty()) {
				d->presences.erase(i);
			}
		}
		emit presenceChanged(bareJid, resource);
	} break;
	case XcPresence::Subscribe:
		if (d->client->configuration().autoAcceptSubscriptions()) {
			acceptSubscription(bareJid);
			subscribe(bareJid);
		} else {
			emit subscriptionReceived(bareJid, presence.status());
		}
		break;
	default:
		break;
	}
}

bool XcRosterManager::isRosterReceived() const {
	return d->isRosterReceived;
}

QStringList XcRosterManager::rosterBareJids() const {
	return d->entries.keys();
}

XcRosterIq::Item XcRosterManager::getRosterEntry(const QString &bareJid) const {
	return d->entries.value(bareJid);
}

QStringList XcRosterManager::resources(const QString &bareJid) const {
	return d->presences.value(bareJid).keys();
}

QMap<QString, XcPresence> XcRosterManager::allPresences(const QString &bareJid) const {
	return d->presences.value(bareJid);
}

XcPresence XcRosterManager::presence(const QString &bareJid, const QString &resource) const {
	return d->presences.value(bareJid).value(resource, XcPresence(XcPresence::Unavailable));
}

bool XcRosterManager::sendPresence(XcPresence::Type type, const QString &to, const QString &reason) {
	XcPresence presence(type);
	presence.setTo(to);
	presence.setStatus(reason);
	return d->client->sendPacket(presence);
}

bool XcRosterManager::acceptSubscription(const QString &bareJid, const QString &reason) {
	return sendPresence(XcPresence::Subscribed, bareJid, reason);
}

bool XcRosterManager::refuseSubscription(const QString &bareJid, const QString &reason) {
	return sendPresence(XcPresence::Unsubscribed, bareJid, reason);
}

bool XcRosterManager::subscribe(const QString &bareJid, const QString &reason) {
	return sendPresence(XcPresence::Subscribe, bareJidOf(bareJid), reason);
}

bool XcRosterManager::unsubscribe(const QString &bareJid, const QString &reason) {
	return sendPresence(XcPresence::Unsubscribe, bareJidOf(bareJid), reason);
}

bool XcRosterManager::addItem(const QString &bareJid, const QString &name, const QSet<QString> &groups) {
	XcRosterIq::Item item;
	item.setBareJid(bareJid);
	item.setName(name);
	item.setGroups(groups);
	item.setSubscriptionType(XcRosterIq::Item::Unset);
	XcRosterIq iq;
	iq.setType(XcIq::Set);
	iq.addItem(item);
	return d->client->sendPacket(iq);
}

bool XcRosterManager::removeItem(const QString &bareJid) {
	XcRosterIq::Item item;
	item.setBareJid(bareJid);
	item.setSubscriptionType(XcRosterIq::Item::Remove);
	XcRosterIq iq;
	iq.setType(XcIq::Set);
	iq.addItem(item);
	return d->client->sendPacket(iq);
}

bool XcRosterManager::renameItem(const QString &bareJid, const QString &name) {
	if (!d->entries.contains(bareJid)) {
		return false;
	}
	auto item = d->entries.value(bareJid);
	item.setName(name);
	XcRosterIq iq;
	iq.setType(XcIq::Set);
	iq.addItem(item);
	return d->client->sendPacket(iq);
}
