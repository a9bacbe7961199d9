/*
 * Adapts the pointer-based SM3, SM4 and SM2 functions to QByteArray. Each wrapper checks the
 * lengths of fixed-size inputs before handing over bare pointers, since the primitives receive no
 * length for them. Derived digests and keys are produced in a buffer that wipes itself, and reach
 * the caller as separate copies. The two cipher pairs meet in one SM4 routine, the 32-byte-key
 * pair after its key is split.
 */
#include "smbytearray.h"

#include "smcrypto.h"

#include <openssl/crypto.h>
#include "core/openssl_lazy.h"

namespace {

const uint8_t *bytes(const QByteArray &array) {
	return reinterpret_cast<const uint8_t *>(array.constData());
}

QByteArray toByteArray(const uint8_t *data, size_t size) {
	return QByteArray(reinterpret_cast<const char *>(data), int(size));
}

// A fixed-size array of secrets that is wiped when it goes.
class SecretArray {
public:
	explicit SecretArray(int size) : _bytes(size, '\0') {}
	~SecretArray() { wipeBytes(_bytes); }
	uint8_t *data() { return reinterpret_cast<uint8_t *>(_bytes.data()); }
	// Copies deeply on purpose: returning _bytes itself would share its storage, and the
	// destructor's wipeBytes() would then just let go of it without zeroing.
	QByteArray copy() const { return QByteArray(_bytes.constData(), _bytes.size()); }

private:
	QByteArray _bytes;
};

bool sm4(bool encrypt, const QByteArray &data, QByteArray &out, const QByteArray &key, const QByteArray &iv) {
	if (key.size() != int(Sm::kSm4KeySize) || iv.size() != int(Sm::kSm4KeySize)) {
		return false;
	}
	Sm::SecureBytes result;
	const auto run = encrypt ? sm4CbcEncrypt : sm4CbcDecrypt;
	// An empty result counts as failure. Empty data encrypts to one 16-byte padding block and
	// succeeds, but decrypting that block leaves 0 bytes and returns false.
	if (!run(bytes(data), size_t(data.size()), bytes(key), bytes(iv), result) || result.empty()) {
		return false;
	}
	out = toByteArray(result.data(), result.size());
	return true;
}

bool headCipher(bool encrypt, const QByteArray &data, QByteArray &out, QByteArray key) {
	if (key.size() != 32) {
		return false;
	}
	QByteArray sm4Key(key.constData(), 16);
	QByteArray iv(key.constData() + 16, 16);
	const bool ok = sm4(encrypt, data, out, sm4Key, iv);
	wipeBytes(sm4Key);
	wipeBytes(iv);
	// The key came by value, so while the caller still holds the same storage this drops a
	// reference and leaves the caller's bytes intact.
	wipeBytes(key);
	return ok;
}

} // namespace

void wipeBytes(QByteArray &bytes) {
	if (!bytes.isEmpty() && !bytes.isDetached()) {
		// Shared with another holder: wiping would detach and clean only a fresh copy.
		bytes.clear();
		return;
	}
	if (!bytes.isEmpty()) {
		// data() does not detach here, because the check above left this array as the sole holder.
		OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
	}
	bytes.clear();
}

bool calculateMF(QString text, QByteArray &out) {
	QByteArray utf8 = text.toUtf8();
	SecretArray digest{int(Sm::kDigestSize)};
	const bool ok = sm3HashData(bytes(utf8), size_t(utf8.size()), digest.data());
	wipeBytes(utf8);
	if (ok) {
		out = digest.copy();
	}
	return ok;
}

bool calculateMsgEncryptKey(QByteArray chainKey, QByteArray data,
		QByteArray &messageKey, QByteArray &ivKey, QByteArray &macKey) {
	// Clearing first is fine even if an output is the same array as an input: the by-value
	// parameters keep their own reference.
	messageKey.clear();
	ivKey.clear();
	macKey.clear();
	if (chainKey.size() != int(Sm::kDigestSize)) {
		return false;
	}
	SecretArray message{16}, iv{16}, mac{int(Sm::kDigestSize)};
	const bool ok = smDeriveMessageKeys(bytes(chainKey), bytes(data), size_t(data.size()),
		message.data(), iv.data(), mac.data());
	wipeBytes(chainKey);
	if (!ok) {
		return false;
	}
	messageKey = message.copy();
	ivKey = iv.copy();
	macKey = mac.copy();
	return true;
}

bool calculateHMAC(QByteArray data, QByteArray key, QByteArray &out) {
	if (key.size() != int(Sm::kDigestSize)) {
		return false;
	}
	SecretArray mac{int(Sm::kDigestSize)};
	const bool ok = sm3HmacData(bytes(data), size_t(data.size()), bytes(key), size_t(key.size()), mac.data());
	wipeBytes(key);
	if (ok) {
		out = mac.copy();
	}
	return ok;
}

bool calculateSignature(QByteArray data, QByteArray &out) {
	out.clear();
	// Signing into a local block keeps a partly written signature out of the caller's array.
	QByteArray block(int(Sm::kSignatureSize), '\0');
	if (!sm2SignData(bytes(data), size_t(data.size()), reinterpret_cast<uint8_t *>(block.data()))) {
		return false;
	}
	out = block;
	return true;
}

bool verifySignature(QByteArray data, QByteArray signature) {
	// The size test must come first: sm2VerifyData() reads 128 bytes from the pointer, 32 + 32 +
	// 64.
	return signature.size() == int(Sm::kSignatureSize)
		&& sm2VerifyData(bytes(data), size_t(data.size()), bytes(signature));
}

bool encryptData_v_sm4(QByteArray data, QByteArray &out, QByteArray key, QByteArray iv) {
	return sm4(true, data, out, key, iv);
}

bool decryptData_v_sm4(QByteArray data, QByteArray &out, QByteArray key, QByteArray iv) {
	return sm4(false, data, out, key, iv);
}

bool encryptHead_ECDH(QByteArray data, QByteArray &out, QByteArray key) {
	return headCipher(true, data, out, key);
}

bool decryptHead_ECDH(QByteArray data, QByteArray &out, QByteArray key) {
	return headCipher(false, data, out, key);
}
