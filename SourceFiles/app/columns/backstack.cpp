#include "app/columns/backstack.h"

#include "records/xmpppeer.h"

QString BackStack::stackedPeerId() const {
	return _stackedPeer ? _stackedPeer->name() : QString();
}

void BackStack::keepChat(Xmpp::Peer *peer, const QString &msgId) {
	_stackedPeer = peer;
	_stackedMsgId = msgId;
}

void BackStack::repaintRow() const {
	if (_repaintRow) {
		_repaintRow();
	}
}

void BackStack::pushChat(Xmpp::Peer *peer, const QString &msgId, const QList<QString> &returnPoints) {
	repaintRow();
	keepChat(peer, msgId);
	_items.push_back(std::make_unique<StackItemHistory>(peer, msgId, returnPoints, 1));
	repaintRow();
}

void BackStack::push(std::unique_ptr<StackItem> item) {
	_items.push_back(std::move(item));
}

std::unique_ptr<StackItem> BackStack::pop() {
	if (_items.empty()) {
		return nullptr;
	}
	auto item = std::move(_items.back());
	_items.pop_back();
	if (item->type() == 0) {
		repaintRow();
		keepChat(nullptr, QString());
		for (auto i = _items.rbegin(); i != _items.rend(); ++i) {
			if ((*i)->type() == 0) {
				keepChat((*i)->peer, static_cast<StackItemHistory*>(i->get())->msgUid);
				repaintRow();
				break;
			}
		}
	}
	return item;
}

bool BackStack::back(BackTarget &target) {
	const auto item = pop();
	if (!item) {
		return false;
	}
	switch (item->type()) {
	case 0: {
		const auto entry = static_cast<const StackItemHistory*>(item.get());
		const auto peer = entry->peer ? entry->peer->name() : QString();
		target.showChat(peer, peer.isEmpty() ? QString() : entry->msgUid, entry->returnPoints);
	} break;
	case 1:
		target.showProfile(item->peer, static_cast<const StackItemProfile*>(item.get())->lastScrollTop);
		break;
	case 2: {
		const auto entry = static_cast<const StackItemOverview*>(item.get());
		target.showOverview(entry->peer, entry->mediaType, entry->lastScrollTop);
	} break;
	}
	return true;
}

void BackStack::clear() {
	_items.clear();
	keepChat(nullptr, QString());
}

void BackStack::forget(const Xmpp::Peer *peer) {
	if (!peer) {
		return;
	}
	if (_stackedPeer == peer) {
		keepChat(nullptr, QString());
	}
	for (const auto &entry : _items) {
		if (entry->peer == peer) {
			entry->peer = nullptr;
		}
	}
}

namespace {

// Hidden at once, deleted once its own events are done.
void drop(QPointer<QWidget> &page) {
	if (const auto widget = page.data()) {
		widget->hide();
		widget->deleteLater();
	}
	page.clear();
}

} // namespace

void BackStack::dropPages() {
	drop(_profile);
	drop(_overview);
}

void BackStack::dropOverview() {
	drop(_overview);
}
