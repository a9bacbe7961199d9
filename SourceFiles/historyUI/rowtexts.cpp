/*
 * Maps a message's direction, send state, chat type and read state to a receipt number and to the
 * matching label, and formats sizes, durations and local days. receiptKind and receiptText walk
 * the same branches in the same order, so a new read state has to be added to both or the number
 * and the label drift apart. Nothing here keeps state; the results depend on the arguments, the
 * language table, the time zone and the signed-in account.
 */
#include "historyUI/rowtexts.h"

#include "core/session_identity.h"
#include "gui/text/format_text.h"
#include "lang/lang.h"
#include "xmppmessageobject.h"

#include <QDateTime>

namespace AttentionRows {
namespace {

using Message = Xmpp::Message;

qint64 localDayStart(quint64 t) {
	// The clamp keeps a value above the signed 64-bit maximum from turning negative in the cast.
	const auto date = QDateTime::fromMSecsSinceEpoch(qint64(qMin<quint64>(t, quint64(INT64_MAX)))).date();
	return date.startOfDay().toMSecsSinceEpoch();
}

} // namespace

int receiptKind(const Message *message) {
	if (!message || message->dir() == Message::Recv) {
		return 0;
	}
	// Only Success goes on to the read state; a failed or running send is answered here, whatever
	// the read state says.
	switch (message->state()) {
	case Message::Success: break;
	case Message::Error: return 1;
	case Message::Inprogress: return 2;
	default: return 0;
	}
	if (message->chatType() == Message::GroupChat) {
		switch (message->readState()) {
		case Message::groupSomeoneRead: return 9;
		case Message::groupSomeoneBurnt: return 10;
		case Message::groupAllRead: return 11;
		default: return (message->burnType() == Message::BurnShould) ? 8 : 7;
		}
	}
	// The user's own chat has no other reader, so it shows no receipt.
	if (message->with() == Xmpp::self()) {
		return 0;
	}
	switch (message->readState()) {
	case Message::peerReceived: return 4;
	case Message::peerRead: return (message->type() == Message::File) ? 6 : 5;
	default: return 3;
	}
}

// Empty for received, unfinished and failed messages: unlike in receiptKind, failure and sending
// have no label here.
QString receiptText(const Message *message) {
	if (!message || message->dir() == Message::Recv || message->state() != Message::Success) {
		return QString();
	}
	if (message->chatType() == Message::GroupChat) {
		switch (message->readState()) {
		case Message::groupSomeoneRead: return lang(lng_receipts_group_someone_read);
		case Message::groupSomeoneBurnt: return lang(lng_receipts_group_someone_burnt);
		case Message::groupAllRead: return lang(lng_receipts_group_all_read);
		default:
			return lang((message->burnType() == Message::BurnShould) ? lng_receipts_group_not_burnt
				: lng_receipts_group_sent);
		}
	}
	if (message->with() == Xmpp::self()) {
		return QString();
	}
	switch (message->readState()) {
	case Message::peerReceived: return lang(lng_receipts_single_received);
	case Message::peerRead:
		return lang((message->type() == Message::File) ? lng_receipts_single_file_received : lng_receipts_single_read);
	default: return lang(lng_receipts_single_sent);
	}
}

int quoteRowKind(int type) {
	switch (type) {
	case Message::Audio: return 6;
	case Message::Image: return 5;
	case Message::Video: return 7;
	case Message::File: return 8;
	case Message::Card: return 9;
	case Message::GroupVote: return 10;
	case Message::GroupReview: return 11;
	default: return 4;
	}
}

QString fileSizeText(qint64 bytes) {
	if (bytes < 1024) {
		return QString::number(bytes) + QStringLiteral(" B");
	}
	// 1536 bytes give q = 15 and "1.5 KB"; 1048575 bytes still use KB, give q = 10239 and read
	// "1023.9 KB".
	const auto unit = (bytes < 1048576) ? qint64(1024) : qint64(1048576);
	// Widened before the multiplication: sizes near the top of the range must not overflow.
	const auto q = qint64((__int128(bytes) * 10) / unit);
	return QString::number(q / 10) + '.' + QString::number(q % 10)
		+ ((unit == 1024) ? QStringLiteral(" KB") : QStringLiteral(" MB"));
}

QString durationAndSizeText(int seconds, qint64 bytes) {
	return lng_duration_and_size(lt_duration, durationToText(seconds), lt_size, fileSizeText(bytes));
}

bool isSameDay(quint64 a, quint64 b) {
	return localDayStart(a) == localDayStart(b);
}

quint64 dayStartTime(quint64 t) {
	return quint64(qMax<qint64>(localDayStart(t), 0));
}

quint64 messageTime(const Message *message) {
	if (!message) {
		return 0;
	}
	bool ok = false;
	const auto value = message->timestamp().toULongLong(&ok, 10);
	return ok ? value : 0;
}

} // namespace AttentionRows
