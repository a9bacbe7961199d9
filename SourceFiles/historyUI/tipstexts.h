#pragma once

// The line a tips message shows in a chat's history and the attention rows: who did what in the
// chat, built from the language table and the names the peer store knows; empty when none.

#include <QString>

namespace Xmpp {
class Message;
} // namespace Xmpp

QString tipsText(const Xmpp::Message *message);
