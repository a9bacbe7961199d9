// Turns a stored message into a row of the attention tree, fills the fields every message row
// shares, and refreshes a row's receipt state.
#pragma once

class HistoryItemBase;
class HistoryItemMessageBase;

namespace Xmpp {
class Message;
} // namespace Xmpp

namespace AttentionRows {

// A new row owned by the caller; null for burn-after-reading messages and kinds without a row.
HistoryItemBase *createMessageRow(Xmpp::Message *message);
void fillMessageRow(Xmpp::Message *message, HistoryItemMessageBase *row);
void updateRowReceipt(Xmpp::Message *message, HistoryItemMessageBase *row);

} // namespace AttentionRows
