#include "localcrypto.h"

#include "core/logs.h"

#include <QtEndian>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

namespace Local {

namespace {

constexpr qint32 kStreamVersion = QDataStream::Qt_5_1;

void aesIge(const void *src, void *dst, int len, const void *key, int keySize, const void *iv, bool encrypt) {
	EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
	const EVP_CIPHER *cipher = (keySize == 16) ? EVP_aes_128_ecb() : EVP_aes_256_ecb();
	EVP_CipherInit_ex(ctx, cipher, nullptr, static_cast<const uchar*>(key), nullptr, encrypt ? 1 : 0);
	EVP_CIPHER_CTX_set_padding(ctx, 0);

	uchar prevCipher[16], prevPlain[16], in[16], tmp[16], out[16];
	memcpy(prevCipher, iv, 16);
	memcpy(prevPlain, static_cast<const uchar*>(iv) + 16, 16);
	auto from = static_cast<const uchar*>(src);
	auto to = static_cast<uchar*>(dst);
	for (int offset = 0; offset + 16 <= len; offset += 16) {
		memcpy(in, from + offset, 16);
		int written = 0;
		if (encrypt) {
			for (int i = 0; i < 16; ++i) tmp[i] = in[i] ^ prevCipher[i];
			EVP_CipherUpdate(ctx, out, &written, tmp, 16);
			for (int i = 0; i < 16; ++i) out[i] ^= prevPlain[i];
			memcpy(prevCipher, out, 16);
			memcpy(prevPlain, in, 16);
		} else {
			for (int i = 0; i < 16; ++i) tmp[i] = in[i] ^ prevPlain[i];
			EVP_CipherUpdate(ctx, out, &written, tmp, 16);
			for (int i = 0; i < 16; ++i) out[i] ^= prevCipher[i];
			memcpy(prevCipher, in, 16);
			memcpy(prevPlain, out, 16);
		}
		memcpy(to + offset, out, 16);
	}
	OPENSSL_cleanse(tmp, sizeof(tmp));
	OPENSSL_cleanse(prevPlain, sizeof(prevPlain));
	EVP_CIPHER_CTX_free(ctx);
}

void sha1Of(const QByteArray &data, uchar *out) {
	sha1Hash(data.constData(), uint32(data.size()), out);
}

} // namespace

ErrorKeyNotReady::ErrorKeyNotReady(const QString &where)
: Exception(QString("Local key is used in %1 without being created").arg(where)) {
}

LocalAuthKey::~LocalAuthKey() {
	OPENSSL_cleanse(_key, sizeof(_key));
}

LocalAuthKey::LocalAuthKey(const LocalAuthKey &other) {
	*this = other;
}

LocalAuthKey &LocalAuthKey::operator=(const LocalAuthKey &other) {
	memcpy(_key, other._key, sizeof(_key));
	_created = other._created;
	return *this;
}

void LocalAuthKey::setKey(const void *key) {
	memcpy(_key, key, sizeof(_key));
	_created = true;
}

void LocalAuthKey::write(QDataStream &to) const {
	if (!_created) {
		throw ErrorKeyNotReady("write(..)");
	}
	to.writeRawData(reinterpret_cast<const char*>(_key), sizeof(_key));
}

void LocalAuthKey::prepareAES(const uchar *msgKey, uchar *aesKey, uchar *aesIV, bool send) const {
	if (!_created) {
		throw ErrorKeyNotReady(QString("prepareAES(.., %1)").arg(int(send)));
	}
	const int x = send ? 0 : 8;
	const auto part = [&](int offset, int size) {
		return QByteArray(reinterpret_cast<const char*>(_key) + offset, size);
	};
	const QByteArray m(reinterpret_cast<const char*>(msgKey), 16);
	uchar a[20], b[20], c[20], d[20];
	sha1Of(m + part(x, 32), a);
	sha1Of(part(32 + x, 16) + m + part(48 + x, 16), b);
	sha1Of(part(64 + x, 32) + m, c);
	sha1Of(m + part(96 + x, 32), d);

	memcpy(aesKey, a, 8);
	memcpy(aesKey + 8, b + 8, 12);
	memcpy(aesKey + 20, c + 4, 12);
	memcpy(aesIV, a + 8, 12);
	memcpy(aesIV + 12, b, 8);
	memcpy(aesIV + 20, c + 16, 4);
	memcpy(aesIV + 24, d, 8);
	for (uchar *hash : { a, b, c, d }) {
		OPENSSL_cleanse(hash, 20);
	}
}

void aesIgeEncrypt(const void *src, void *dst, int len, const void *key, int keySize, const void *iv) {
	aesIge(src, dst, len, key, keySize, iv, true);
}

void aesIgeDecrypt(const void *src, void *dst, int len, const void *key, int keySize, const void *iv) {
	aesIge(src, dst, len, key, keySize, iv, false);
}

void deriveLocalKey(const QByteArray &passcode, const QByteArray &salt, LocalAuthKey &to) {
	uchar key[kLocalKeySize];
	const int iterations = passcode.isEmpty() ? 4 : 4000;
	PKCS5_PBKDF2_HMAC_SHA1(passcode.constData(), passcode.size(),
		reinterpret_cast<const uchar*>(salt.constData()), salt.size(), iterations, kLocalKeySize, key);
	to.setKey(key);
	OPENSSL_cleanse(key, sizeof(key));
}

EncryptedDescriptor::EncryptedDescriptor() {
}

EncryptedDescriptor::EncryptedDescriptor(quint32 size) {
	const quint32 full = ((size + 4) & 0x0F) ? ((size + 4) & ~0x0FU) + 0x10 : (size + 4);
	data.reserve(int(full));
	data.resize(4);
	buffer.setBuffer(&data);
	buffer.open(QIODevice::WriteOnly);
	buffer.seek(4);
	stream.setDevice(&buffer);
	stream.setVersion(kStreamVersion);
}

EncryptedDescriptor::~EncryptedDescriptor() {
	finish();
	if (!data.isEmpty()) {
		OPENSSL_cleanse(data.data(), data.size());
	}
}

void detachStream(QDataStream &stream, QBuffer &buffer) {
	if (stream.device()) {
		stream.setDevice(nullptr);
	}
	if (buffer.isOpen()) {
		buffer.close();
	}
	buffer.setBuffer(nullptr);
}

void attachReadStream(QByteArray &data, QBuffer &buffer, QDataStream &stream, int offset) {
	detachStream(stream, buffer);
	buffer.setBuffer(&data);
	buffer.open(QIODevice::ReadOnly);
	buffer.seek(offset);
	stream.setDevice(&buffer);
	stream.setVersion(kStreamVersion);
}

void EncryptedDescriptor::finish() {
	detachStream(stream, buffer);
}

QByteArray encryptBlock(EncryptedDescriptor &data, const LocalAuthKey &key) {
	data.finish();
	QByteArray &plain = data.data;
	const quint32 size = quint32(plain.size());
	if (size & 0x0F) {
		const quint32 padded = (size & ~0x0FU) + 0x10;
		plain.resize(int(padded));
		memset_rand(plain.data() + size, padded - size);
	}
	const quint32 le = qToLittleEndian(size);
	memcpy(plain.data(), &le, 4);

	uchar hash[20];
	sha1Hash(plain.constData(), uint32(plain.size()), hash);
	QByteArray result(16 + plain.size(), Qt::Uninitialized);
	memcpy(result.data(), hash, 16);

	uchar aesKey[32], aesIV[32];
	key.prepareAES(hash, aesKey, aesIV, false);
	aesIgeEncrypt(plain.constData(), result.data() + 16, plain.size(), aesKey, 32, aesIV);
	OPENSSL_cleanse(aesKey, sizeof(aesKey));
	OPENSSL_cleanse(aesIV, sizeof(aesIV));
	return result;
}

bool decryptLocal(EncryptedDescriptor &result, const QByteArray &encrypted, const LocalAuthKey &key) {
	const int size = encrypted.size();
	if (size <= 16 || (size & 0x0F)) {
		PEXI_LOG(30, 0, QString(), QString("App Error: bad encrypted part size: %1").arg(size));
		return false;
	}
	const int full = size - 16;
	const auto msgKey = reinterpret_cast<const uchar*>(encrypted.constData());
	QByteArray decrypted(full, Qt::Uninitialized);
	uchar aesKey[32], aesIV[32];
	key.prepareAES(msgKey, aesKey, aesIV, false);
	aesIgeDecrypt(encrypted.constData() + 16, decrypted.data(), full, aesKey, 32, aesIV);
	OPENSSL_cleanse(aesKey, sizeof(aesKey));
	OPENSSL_cleanse(aesIV, sizeof(aesIV));

	uchar hash[20];
	sha1Hash(decrypted.constData(), uint32(full), hash);
	if (memcmp(hash, msgKey, 16) != 0) {
		OPENSSL_cleanse(decrypted.data(), decrypted.size());
		PEXI_LOG(40, 0, QString(), QString("App Info: bad decrypt key, data not decrypted - incorrect password?"));
		return false;
	}
	const quint32 length = qFromLittleEndian<quint32>(decrypted.constData());
	if (length > quint32(full) || length <= quint32(full - 16) || length < 4) {
		OPENSSL_cleanse(decrypted.data(), decrypted.size());
		PEXI_LOG(40, 0, QString(), QString("App Error: bad decrypted part size: %1, fullLen: %2, decrypted size: %3")
			.arg(length).arg(full).arg(full));
		return false;
	}
	decrypted.resize(int(length));

	result.finish();
	result.data = decrypted;
	attachReadStream(result.data, result.buffer, result.stream, 4);
	return true;
}

} // namespace Local
