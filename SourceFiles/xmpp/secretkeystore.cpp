// GLib headers first: they use names that Qt defines as keywords.
#include <libsecret/secret.h>

#include "secretkeystore.h"

#include "core/logs.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace Xmpp {
namespace SecretKeyStore {
namespace {

constexpr int kKeySize = 32;
constexpr int kIvSize = 16;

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

void logFailure(const char *what, GError *error) {
	PEXI_LOG_WARN(QString("Xmpp Warning: secret service %1 failed: %2")
		.arg(QString::fromLatin1(what), error ? QString::fromUtf8(error->message) : QStringLiteral("no answer")));
}

bool split(const QByteArray &secret, QByteArray &key, QByteArray &iv) {
	if (secret.size() != kKeySize + kIvSize) {
		return false;
	}
	key = secret.left(kKeySize);
	iv = secret.mid(kKeySize);
	return true;
}

} // namespace

Result dataKey(const QString &purpose, const QString &installation, bool create, QByteArray &key, QByteArray &iv) {
	const QByteArray purposeText = purpose.toUtf8();
	const QByteArray installationText = installation.toUtf8();
	GError *error = nullptr;
	gchar *found = secret_password_lookup_sync(schema(), nullptr, &error,
		"purpose", purposeText.constData(), "installation", installationText.constData(), nullptr);
	if (error) {
		logFailure("lookup", error);
		g_error_free(error);
		return Result::Unavailable;
	}
	if (found) {
		QByteArray secret = QByteArray::fromBase64(QByteArray(found));
		secret_password_free(found);
		const bool ok = split(secret, key, iv);
		OPENSSL_cleanse(secret.data(), size_t(secret.size()));
		if (!ok) {
			// Not ours to replace: something else may read it.
			PEXI_LOG_WARN(QStringLiteral("Xmpp Warning: the stored data key has an unknown form"));
			return Result::Unavailable;
		}
		return Result::Found;
	}
	if (!create) {
		return Result::NotFound;
	}
	QByteArray secret(kKeySize + kIvSize, '\0');
	if (RAND_bytes(reinterpret_cast<unsigned char *>(secret.data()), secret.size()) != 1) {
		return Result::Unavailable;
	}
	QByteArray text = secret.toBase64();
	const QByteArray label = "PexiChat " + purposeText;
	const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
		text.constData(), nullptr, &error,
		"purpose", purposeText.constData(), "installation", installationText.constData(), nullptr);
	OPENSSL_cleanse(text.data(), size_t(text.size()));
	if (!stored || error) {
		logFailure("store", error);
		if (error) {
			g_error_free(error);
		}
		OPENSSL_cleanse(secret.data(), size_t(secret.size()));
		return Result::Unavailable;
	}
	split(secret, key, iv);
	OPENSSL_cleanse(secret.data(), size_t(secret.size()));
	return Result::Created;
}

bool forgetDataKey(const QString &purpose, const QString &installation) {
	GError *error = nullptr;
	const gboolean removed = secret_password_clear_sync(schema(), nullptr, &error,
		"purpose", purpose.toUtf8().constData(), "installation", installation.toUtf8().constData(), nullptr);
	if (error) {
		logFailure("clear", error);
		g_error_free(error);
		return false;
	}
	return removed;
}

} // namespace SecretKeyStore
} // namespace Xmpp
