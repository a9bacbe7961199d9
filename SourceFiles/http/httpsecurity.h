#pragma once

// The rules every HTTP(S) request of this layer follows: TLS with the secure protocol set and
// peer verification, and the access token only towards the application server's own origin over
// HTTPS (never over plain HTTP, never to another host, never to a redirect target elsewhere).

class QNetworkRequest;
class QUrl;

namespace cloudFile {

// Sets peer verification and the secure protocol set on an https request; plain requests are left alone.
void applySecureTls(QNetworkRequest &request);

// True when the address is https on the host and port of the configured application server.
bool isAppServerOrigin(const QUrl &url);

// Puts "X-Access-Token" on the request when a token is known and the request goes to the
// application server's origin; takes it off otherwise.
void applyAccessToken(QNetworkRequest &request);

// Both of the above, for a request whose address is already set.
void prepareRequest(QNetworkRequest &request);

} // namespace cloudFile
