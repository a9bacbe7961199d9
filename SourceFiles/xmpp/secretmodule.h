#pragma once

// The Secret Service client library and what it pulls in (GIO, GObject, libmount, libselinux and
// more) is a module of its own, loaded when a key is first asked for: most starts (a first start
// above all) never need it, and every start paid for loading and relocating it.

#include <QByteArray>
#include <QString>

namespace Xmpp {
namespace SecretKeyStore {

// The items of one schema, found by their purpose and installation attributes.
struct ServiceCalls {
	enum class Lookup {
		Found, // text holds what is stored (possibly empty)
		None, // the service answered, nothing is stored
		Failed, // no answer or refused, the reason in error
	};
	Lookup (*lookup)(const QByteArray &purpose, const QByteArray &installation, QByteArray *text, QString *error);
	// False with the reason in error.
	bool (*store)(const QByteArray &purpose, const QByteArray &installation, const QByteArray &label,
		const QByteArray &text, QString *error);
	// Whether something was deleted; on failure false with the reason in error.
	bool (*clear)(const QByteArray &purpose, const QByteArray &installation, QString *error);
};

// The version changes with ServiceCalls.
constexpr int kSecretModuleVersion = 1;
constexpr char kSecretModuleFile[] = "pexichat-secret.so";
constexpr char kSecretModuleEntry[] = "pexichat_secret_service";
// Null when the module is of another version.
using SecretModuleEntry = const ServiceCalls *(*)(int version);

} // namespace SecretKeyStore
} // namespace Xmpp
