// The module side of secretmodule.h: the only code of the program that links libsecret.
// GLib headers first: they use names that Qt defines as keywords.
#include <libsecret/secret.h>

#include "xmpp/secretmodule.h"

namespace Xmpp {
namespace SecretKeyStore {
namespace {

const SecretSchema *schema() {
	static const SecretSchema value = {
		"org.pexichat.DataKey",
		SECRET_SCHEMA_NONE,
		{
			{ "purpose", SECRET_SCHEMA_ATTRIBUTE_STRING },
			{ "installation", SECRET_SCHEMA_ATTRIBUTE_STRING },
			{ nullptr, SecretSchemaAttributeType(0) },
		},
		0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
	};
	return &value;
}

// Takes the error.
QString reason(GError *error) {
	if (!error) {
		return QStringLiteral("no answer");
	}
	const auto result = QString::fromUtf8(error->message);
	g_error_free(error);
	return result;
}

ServiceCalls::Lookup lookup(const QByteArray &purpose, const QByteArray &installation, QByteArray *text,
		QString *error) {
	GError *failure = nullptr;
	gchar *found = secret_password_lookup_sync(schema(), nullptr, &failure,
		"purpose", purpose.constData(), "installation", installation.constData(), nullptr);
	if (failure) {
		*error = reason(failure);
		return ServiceCalls::Lookup::Failed;
	}
	if (!found) {
		return ServiceCalls::Lookup::None;
	}
	*text = QByteArray(found);
	secret_password_free(found); // wipes it
	return ServiceCalls::Lookup::Found;
}

bool store(const QByteArray &purpose, const QByteArray &installation, const QByteArray &label, const QByteArray &text,
		QString *error) {
	GError *failure = nullptr;
	const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
		text.constData(), nullptr, &failure,
		"purpose", purpose.constData(), "installation", installation.constData(), nullptr);
	if (!stored || failure) {
		*error = reason(failure);
		return false;
	}
	return true;
}

bool clear(const QByteArray &purpose, const QByteArray &installation, QString *error) {
	GError *failure = nullptr;
	const gboolean removed = secret_password_clear_sync(schema(), nullptr, &failure,
		"purpose", purpose.constData(), "installation", installation.constData(), nullptr);
	if (failure) {
		*error = reason(failure);
		return false;
	}
	return removed;
}

} // namespace
} // namespace SecretKeyStore
} // namespace Xmpp

// The module's one entry. A program of another version gets nothing: its interface may differ.
extern "C" Q_DECL_EXPORT const Xmpp::SecretKeyStore::ServiceCalls *pexichat_secret_service(int version) {
	using Xmpp::SecretKeyStore::ServiceCalls;
	using Xmpp::SecretKeyStore::kSecretModuleVersion;
	if (version != kSecretModuleVersion) {
		return nullptr;
	}
	static const ServiceCalls service = {
		Xmpp::SecretKeyStore::lookup, Xmpp::SecretKeyStore::store, Xmpp::SecretKeyStore::clear,
	};
	return &service;
}
