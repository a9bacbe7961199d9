#pragma once

// The QR code of a group, channel or bot: a small card describing the peer goes to the application
// server, which answers with a picture; when it cannot be reached over verified TLS or answers
// without one, the box draws a QR code of the request text itself. A reply that comes after its
// page has closed is dropped.

#include <QByteArray>
#include <QString>

class QWidget;

namespace ProfileQrCode {

// The card ({"info","name","type"}, compact JSON in key order) as base64 written in lower-case hex.
QString encodedCard(const QString &pexiId, const QString &name, const QString &type);
// {"bi":"<encoded card>","ver":"2"}
QString requestText(const QString &pexiId, const QString &name, const QString &type);
// "https://host[:port]/app/get_qr_code"; the port only when it is not 0.
QString requestUrl(const QString &host, quint16 port);
// 2 for a host name, 4 for a dotted IPv4 address.
int connectionFlags(const QString &host);

struct Shown {
	QString text;
	bool picture = false;
};
// What the box shows for a finished request: the server's picture (base64) or the local code of
// the request text.
Shown shownFor(bool failed, const QByteArray &body, const QString &requestText);

// Sends the request for the page's peer and shows the box when the reply comes.
void request(QWidget *page, const QString &pexiId, const QString &name, const QString &type);

} // namespace ProfileQrCode
