#include "secretkeystore.h"

#include "xmpp/secretmodule.h"

#include "core/logs.h"
#include "core/modules.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace Xmpp {
namespace SecretKeyStore {
namespace {

constexpr int kKeySize = 32;
constexpr int kIvSize = 16;

void logFailure(const char *what, const QString &reason) {
	PEXI_LOG_WARN(QString("Xmpp Warning: secret service %1 failed: %2").arg(QString::fromLatin1(what), reason));
}

// The module, loaded by the first call; null with the reason when it is missing or of another
// version, which callers take as a Secret Service that does not answer.
const ServiceCalls *service(QString *error) {
	const auto file = QString::fromLatin1(kSecretModuleFile);
	const auto entry = reinterpret_cast<SecretModuleEntry>(Modules::resolve(file, kSecretModuleEntry, error));
	const auto result = entry ? entry(kSecretModuleVersion) : nullptr;
	if (entry && !result) {
		*error = Modules::path(file) + QStringLiteral(" is of another version");
	}
	return result;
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
	QString error;
	const auto secrets = service(&error);
	if (!secrets) {
		logFailure("lookup", error);
		return Result::Unavailable;
	}
	QByteArray found;
	switch (secrets->lookup(purposeText, installationText, &found, &error)) {
	case ServiceCalls::Lookup::Failed:
		logFailure("lookup", error);
		return Result::Unavailable;
	case ServiceCalls::Lookup::Found: {
		QByteArray secret = QByteArray::fromBase64(found);
		OPENSSL_cleanse(found.data(), size_t(found.size()));
		const bool ok = split(secret, key, iv);
		OPENSSL_cleanse(secret.data(), size_t(secret.size()));
		if (!ok) {
			// Not ours to replace: something else may read it.
			PEXI_LOG_WARN(QStringLiteral("Xmpp Warning: the stored data key has an unknown form"));
			return Result::Unavailable;
		}
		return Result::Found;
	}
	case ServiceCalls::Lookup::None:
		break;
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
	const bool stored = secrets->store(purposeText, installationText, label, text, &error);
	OPENSSL_cleanse(text.data(), size_t(text.size()));
	if (!stored) {
		logFailure("store", error);
		OPENSSL_cleanse(secret.data(), size_t(secret.size()));
		return Result::Unavailable;
	}
	split(secret, key, iv);
	OPENSSL_cleanse(secret.data(), size_t(secret.size()));
	return Result::Created;
}

bool forgetDataKey(const QString &purpose, const QString &installation) {
	QString error;
	const auto secrets = service(&error);
	if (!secrets) {
		logFailure("clear", error);
		return false;
	}
	const bool removed = secrets->clear(purpose.toUtf8(), installation.toUtf8(), &error);
	if (!removed && !error.isEmpty()) {
		logFailure("clear", error);
	}
	return removed;
}

} // namespace SecretKeyStore
} // namespace Xmpp
