// The page preview of a text message with a link: the application server is asked once what the
// link's page is, and the answer, kept with the message, turns the row into a page card. Only the
// link travels, and never that of a secure or self-destroying message.
#pragma once

#include <QByteArray>
#include <QString>

class HistoryItem;

// The first web link of a message text among the part a row shows of it (shownTextPart), empty when
// it has none.
QString firstWebLink(const QString &text);
// A text row not asked for yet whose message may have its link resolved.
bool wantsLinkPreview(const HistoryItem *item);
// Marks the row asked and sends its link once the paint is over.
void scheduleLinkPreview(const HistoryItem *item);
// The request's address on the application server, empty while none is known.
QString linkPreviewAddress();
// What the server answered for the row (peer, id): stored with the message, and the row, if it is
// still there, shows the page. False, with a line in the log, when nothing was taken.
bool applyLinkPreviewReply(const QString &peer, const QString &itemId, int error, const QString &errorText,
	const QByteArray &body);
