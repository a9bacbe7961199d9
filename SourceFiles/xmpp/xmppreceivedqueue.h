#pragma once

// Whether received messages stored wait to be told (the receiver's): the message manager stores
// the messages a pull returned only after them, in a turn of their own.

namespace Xmpp {

class XmppReceivedQueue {
public:
	// Stored received messages wait to be told: the next one is stored after them.
	virtual bool announcing() const = 0;

protected:
	~XmppReceivedQueue() = default;
};

} // namespace Xmpp
