// The small texts and values the attention rows show: receipt states and labels, the row kind of a
// quoted message, size and duration texts, and the local days the rows are grouped by.
#pragma once

#include <QString>

namespace Xmpp {
class Message;
} // namespace Xmpp

namespace AttentionRows {

// 0 none, 1 failed, 2 sending, 3 sent, 4 received, 5 read, 6 file received, 7 group sent, 8 group
// none burnt, 9 group some read, 10 group some burnt, 11 group all read.
int receiptKind(const Xmpp::Message *message);
QString receiptText(const Xmpp::Message *message);
// The row kind of a quoted message of that type; text for everything without a row of its own.
int quoteRowKind(int type);
// " B", " KB" or " MB" with one truncated decimal; there is no GB step.
QString fileSizeText(qint64 bytes);
QString durationAndSizeText(int seconds, qint64 bytes);

// Local calendar days. Day starts are signed and never below 0: a time in the first local day of
// a zone east of UTC must not wrap around and sort after every other row.
bool isSameDay(quint64 a, quint64 b);
quint64 dayStartTime(quint64 t);

// The message time stored as decimal text; 0 when it is not a number.
quint64 messageTime(const Xmpp::Message *message);

} // namespace AttentionRows
