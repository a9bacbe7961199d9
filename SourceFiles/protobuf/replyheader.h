#pragma once

#include <QString>

// Every reply begins with OpBaseResult as its field 1 `result`. Code 0 is success, any other code a
// failure; a reply without the header is a failure too, although result().return_code() then reads 0.
// So is a header without its code, which only a cut-off reply has.
namespace protobuf {

// Reported for a reply that carries no header (and by the request managers for an XMPP error or a
// failed send); a time-out is reported as kReplyTimedOut.
constexpr qint64 kReplyWithoutHeader = -1;
constexpr qint64 kReplyTimedOut = -2;

template <typename Reply>
bool hasReplyCode(const Reply &reply) {
	return reply.has_result() && reply.result().has_return_code();
}

template <typename Reply>
bool replySucceeded(const Reply &reply) {
	return hasReplyCode(reply) && reply.result().return_code() == 0;
}

// The code a result reports onwards: the server's code, or kReplyWithoutHeader.
template <typename Reply>
qint64 replyCode(const Reply &reply) {
	return hasReplyCode(reply) ? qint64(reply.result().return_code()) : kReplyWithoutHeader;
}

// The server's text, for logs and the few boxes that show it; invalid UTF-8 becomes replacement
// characters.
template <typename Reply>
QString replyDescription(const Reply &reply) {
	const auto &text = reply.result().description();
	return QString::fromUtf8(text.data(), int(text.size()));
}

} // namespace protobuf
