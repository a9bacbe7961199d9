/*
 * Queues receipts in a circular array: push fills the slot after the newest, take empties the
 * oldest, and the last take frees the storage.
 */
#include "xmppreceiptline.h"

#include <utility>

namespace Xmpp {

void ReceiptLine::push(const WaitingReceipt &receipt) {
	// Also true while there is no array yet, so the modulo below never divides by zero.
	if (_count == _slots.size()) {
		// Grown by moving the slots in order to a twice larger array.
		std::vector<Slot> grown(std::max<std::size_t>(64, 2 * _slots.size()));
		for (std::size_t i = 0; i != _count; ++i) {
			// With 64 slots and the head at 60, i = 5 reads slot 1.
			grown[i] = std::move(_slots[(_head + i) % _slots.size()]);
		}
		_slots = std::move(grown);
		_head = 0;
	}
	auto &slot = _slots[(_head + _count) % _slots.size()];
	slot.peer.set(receipt.peer);
	slot.messageId.set(receipt.messageId);
	slot.sourceDevice.set(receipt.sourceDevice);
	slot.read = receipt.read;
	slot.handler = receipt.handler;
	slot.owed = receipt.owed;
	++_count;
}

WaitingReceipt ReceiptLine::take() {
	auto &slot = _slots[_head];
	WaitingReceipt result { slot.peer.get(), slot.messageId.get(), slot.sourceDevice.get(), slot.read,
		std::exchange(slot.handler, XmppResultHandlerPtr()), slot.owed };
	slot.peer.longer = slot.messageId.longer = slot.sourceDevice.longer = QString();
	_head = (_head + 1) % _slots.size();
	// Clearing destroys what slot refers to, so result has to be filled before this.
	if (!--_count) {
		clear();
	}
	return result;
}

void ReceiptLine::clear() {
	std::vector<Slot>().swap(_slots);
	_head = _count = 0;
}

} // namespace Xmpp
