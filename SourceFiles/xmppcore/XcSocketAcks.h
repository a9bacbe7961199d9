#pragma once

#include <QtGlobal>

// What the system took of a TCP connection's outgoing bytes, and how many of them the peer's
// system has acknowledged, both counted the same way from the connection's start. Only what the
// peer acknowledged outlasts this program's end: the system drops what it still holds when it
// resets the connection, as it does for a program that ends with bytes unread.
struct XcSocketAcks {
	quint64 taken = 0;
	quint64 acknowledged = 0;
};

// False where the descriptor cannot tell (not a TCP socket, or closed).
bool readSocketAcks(qintptr descriptor, XcSocketAcks *acks);
