// Update packages: the signature only proves who made a package, so what it holds is read with
// care. Inputs are signed here with a key of this run, the way the publisher signs; the first
// byte chooses whether the input is the package content (compressed here) or the compressed part.
#include "fuzzsupport.h"

#include "app/update/autoupdater.h"
#include "core/types.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <lzma.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

namespace {

constexpr int kSignatureSize = 128;
// A signed package is trusted for the size it declares; inputs declare no more than this.
constexpr quint32 kMaxDeclaredLength = 16 * 1024 * 1024;

EVP_PKEY *gKey = nullptr;

QByteArray publicKeyPem(EVP_PKEY *key) {
	unsigned char *data = nullptr;
	size_t size = 0;
	const auto context = OSSL_ENCODER_CTX_new_for_pkey(key, OSSL_KEYMGMT_SELECT_PUBLIC_KEY, "PEM",
		"type-specific", nullptr);
	if (!context || OSSL_ENCODER_to_data(context, &data, &size) != 1) {
		Fuzz::fail("cannot write the public key");
	}
	OSSL_ENCODER_CTX_free(context);
	const auto result = QByteArray(reinterpret_cast<const char *>(data), int(size));
	OPENSSL_free(data);
	return result;
}

QByteArray sign(const unsigned char *digest) {
	QByteArray signature(kSignatureSize, Qt::Uninitialized);
	auto size = size_t(signature.size());
	const auto context = EVP_PKEY_CTX_new(gKey, nullptr);
	if (!context || EVP_PKEY_sign_init(context) <= 0
		|| EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) <= 0
		|| EVP_PKEY_CTX_set_signature_md(context, EVP_sha1()) <= 0
		|| EVP_PKEY_sign(context, reinterpret_cast<unsigned char *>(signature.data()), &size, digest, 20) <= 0) {
		Fuzz::fail("cannot sign");
	}
	EVP_PKEY_CTX_free(context);
	return signature;
}

QByteArray compressed(const QByteArray &content) {
	QByteArray result(int(lzma_stream_buffer_bound(size_t(content.size()))), Qt::Uninitialized);
	size_t written = 0;
	if (lzma_easy_buffer_encode(0, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t *>(content.constData()),
			size_t(content.size()), reinterpret_cast<uint8_t *>(result.data()), &written, size_t(result.size())) != LZMA_OK) {
		Fuzz::fail("cannot compress");
	}
	result.resize(int(written));
	return result;
}

QByteArray littleEndian(quint32 value) {
	QByteArray result;
	for (int i = 0; i < 4; ++i) {
		result.append(char((value >> (8 * i)) & 0xFF));
	}
	return result;
}

} // namespace

// The updater's own placement is not reached from unpacking.
bool psReplaceFile(const QString &, const QString &) {
	return false;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
	Fuzz::startCore(argc, argv);
	gKey = EVP_RSA_gen(1024);
	if (!gKey) {
		Fuzz::fail("cannot make a key");
	}
	const auto pem = publicKeyPem(gKey);
	cSetUpdateReleaseKey(pem);
	cSetUpdateDevKey(pem);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	Fuzz::Input input(data, size);
	QByteArray tail;
	if (input.byte() & 1) {
		const auto declared = input.number();
		if (declared > kMaxDeclaredLength) {
			return 0;
		}
		tail = littleEndian(declared) + input.rest();
	} else {
		const auto content = input.rest();
		tail = littleEndian(quint32(content.size())) + compressed(content);
	}
	unsigned char digest[20];
	sha1Hash(tail.constData(), uint32(tail.size()), digest);
	const auto package = sign(digest) + QByteArray(reinterpret_cast<const char *>(digest), 20) + tail;

	const auto root = Fuzz::privateFolder();
	const auto work = root + QStringLiteral("work/");
	QDir().mkpath(work);
	const auto path = root + QStringLiteral("package");
	QFile file(path);
	if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(package) != package.size()) {
		Fuzz::fail("cannot write the package");
	}
	file.close();
	unpackUpdatePackage(path, work);

	// Whatever the package names, nothing lands outside the prepared folder.
	QDirIterator entries(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
		QDirIterator::Subdirectories);
	while (entries.hasNext()) {
		const auto entry = entries.next();
		if (entry != root + QStringLiteral("work") && entry != path
			&& !entry.startsWith(work + QStringLiteral("zupdates"))) {
			Fuzz::fail("the package wrote outside its folder");
		}
	}
	QDir(work + QStringLiteral("zupdates")).removeRecursively();
	QFile::remove(path);
	return 0;
}
