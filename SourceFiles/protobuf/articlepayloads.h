#pragma once

#include <QByteArray>
#include <QString>

// The bodies of articles and web-page share chat messages: the client keeps their content as JSON,
// the wire carries them as payload text of Articles and PXWebShare.
namespace protobuf {

class Articles;
class PXWebShare;

// A JSON array of article objects. Text that is not such an array gives an empty text.
QByteArray articles(const QString &json);
Articles articlesFrom(const QByteArray &text);

// A JSON object with the "px_share_…" keys. All seven fields are always sent, empty when missing.
QByteArray pxWebShare(const QString &json);
PXWebShare pxWebShareFrom(const QByteArray &text);

} // namespace protobuf
