#pragma once

// The receipts waiting their turn (XmppMessaging), in one array of their own: each keeps copies of
// its chat, message id and device inside its slot rather than references to the received message's
// texts. A burst into a closed chat leaves tens of thousands waiting while the first are answered;
// as references, each kept its message's small texts alive after the message itself was freed, and
// with them the pages they lay in (10-15 MiB after 100 000 texts), and the line's own small blocks
// lay among the burst's. The array is one block, mapped apart once it is large, and let go whole
// once the line is empty.

#include "records/xmppresulthandler.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace Xmpp {

// Whether a received message still owes its sender a delivery receipt, by the state the server
// keeps of it: a pulled one's MessageStatus (0: sent, not received yet), below 0 for a live one.
// None once the server has it as received (or read): it was receipted before, from here before a
// kill or a lost store, or from another device of the account.
inline bool deliveryReceiptDue(int serverStatus) {
	return serverStatus <= 0;
}

struct WaitingReceipt {
	QString peer;
	QString messageId;
	QString sourceDevice; // of the message, read while it was at hand (delivery receipts)
	bool read = false;
	XmppResultHandlerPtr handler; // a read receipt's
	quint64 owed = 0; // a delivery receipt's number in the account's database (XmppMessaging)
};

class ReceiptLine {
public:
	bool empty() const { return _count == 0; }
	std::size_t size() const { return _count; }
	void push(const WaitingReceipt &receipt);
	// The oldest; the line must not be empty.
	WaitingReceipt take();
	void clear();

private:
	// A text up to N UTF-16 units inside the slot, a longer one as a text of its own.
	template <int N>
	struct Text {
		char16_t units[N] = {};
		std::uint8_t length = 0;
		QString longer;

		void set(const QString &text) {
			if (text.size() <= N) {
				length = std::uint8_t(text.size());
				std::copy(text.utf16(), text.utf16() + text.size(), units);
				longer = QString();
			} else {
				length = 0;
				longer = QString(text.constData(), text.size()); // a copy of its own
			}
		}
		QString get() const {
			return longer.isNull() ? QString(reinterpret_cast<const QChar*>(units), length) : longer;
		}
	};
	struct Slot {
		Text<16> peer;
		Text<40> messageId; // a generated id has 36
		Text<24> sourceDevice;
		bool read = false;
		XmppResultHandlerPtr handler;
		quint64 owed = 0;
	};

	std::vector<Slot> _slots; // a ring: _count slots from _head on
	std::size_t _head = 0;
	std::size_t _count = 0;
};

} // namespace Xmpp
