#pragma once

// The desktop's protected key storage (the Secret Service of the session bus) for the keys this
// installation must not keep beside its data. Reached through a module (secretmodule.h) loaded by
// the first call; without the module the service counts as not answering.

#include <QByteArray>
#include <QString>

namespace Xmpp {
namespace SecretKeyStore {

enum class Result {
	Found,
	Created,
	NotFound, // the service answered, nothing is stored (only without create)
	Unavailable, // no Secret Service answers, it refused, or its module cannot be loaded
};

// The key (32 bytes) and IV (16 bytes) stored for a purpose and an installation; with create,
// new random ones are stored when there are none yet. Never logs the secret.
Result dataKey(const QString &purpose, const QString &installation, bool create, QByteArray &key, QByteArray &iv);

// Deletes the stored key of a purpose and an installation; true when something was deleted.
bool forgetDataKey(const QString &purpose, const QString &installation);

} // namespace SecretKeyStore
} // namespace Xmpp
