#pragma once

// Filling the key store from the key bundles the server sends (base64 text of a serialised bundle):
// a contact's public bundle, or a whole private bundle (the user's own, a group room's).

#include <QByteArray>
#include <QString>

// Public halves of an E2EKeysPublicBundle under the id; empty halves are skipped. False when the
// text holds no bundle.
bool storePublicKeyBundle(const QString &id, const QByteArray &base64Text);
// Every pair of an E2EKeysPrivateBundle under the id, empty halves included.
bool storePrivateKeyBundle(const QString &id, const QByteArray &base64Text);
