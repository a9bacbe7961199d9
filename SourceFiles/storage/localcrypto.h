#pragma once

#include "core/types.h"

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>

namespace Local {

constexpr int kLocalKeySize = 256;

class ErrorKeyNotReady : public Exception {
public:
	explicit ErrorKeyNotReady(const QString &where);
};

// The 256-byte key of local files: the local key of the user's data, the passcode key that wraps it
// inside the map, and the settings key.
class LocalAuthKey {
public:
	LocalAuthKey() = default;
	~LocalAuthKey();
	LocalAuthKey(const LocalAuthKey &other);
	LocalAuthKey &operator=(const LocalAuthKey &other);

	void setKey(const void *key); // kLocalKeySize bytes
	bool created() const { return _created; }
	void write(QDataStream &to) const; // the raw key bytes
	const uchar *data() const { return _key; }

	// AES key and IV (32 bytes each) for a 16-byte message key; local files use send = false.
	void prepareAES(const uchar *msgKey, uchar *aesKey, uchar *aesIV, bool send) const;

private:
	uchar _key[kLocalKeySize] = { 0 };
	bool _created = false;
};

// AES in IGE mode: the first 16 IV bytes are the previous cipher block, the last 16 the previous
// plain block. len is a multiple of 16; keySize is 16 or 32. src and dst may be the same.
void aesIgeEncrypt(const void *src, void *dst, int len, const void *key, int keySize, const void *iv);
void aesIgeDecrypt(const void *src, void *dst, int len, const void *key, int keySize, const void *iv);
// The way the two take here: "aes-ni", "armv8-aes" or "openssl" (also where PEXI_NO_AES_INSTRUCTIONS
// is set). For the tests: every way gives the same bytes.
const char *aesIgePath();

// PBKDF2-HMAC-SHA1 over the passcode and the 32-byte salt into a 256-byte key; 4000 iterations,
// or 4 for an empty passcode.
void deriveLocalKey(const QByteArray &passcode, const QByteArray &salt, LocalAuthKey &to);

// Detaches a stream from its buffer and closes the buffer, leaving both reusable.
void detachStream(QDataStream &stream, QBuffer &buffer);
// Makes stream read data (through buffer) from offset on, in the framed files' stream version.
void attachReadStream(QByteArray &data, QBuffer &buffer, QDataStream &stream, int offset);

// A block to encrypt or a decrypted one. Written data lands after the 4-byte length field.
struct EncryptedDescriptor {
	EncryptedDescriptor();
	explicit EncryptedDescriptor(quint32 size);
	~EncryptedDescriptor();
	EncryptedDescriptor(const EncryptedDescriptor &) = delete;
	EncryptedDescriptor &operator=(const EncryptedDescriptor &) = delete;

	void finish();

	QByteArray data;
	QBuffer buffer;
	QDataStream stream;
};

QByteArray encryptBlock(EncryptedDescriptor &data, const LocalAuthKey &key);
bool decryptLocal(EncryptedDescriptor &result, const QByteArray &encrypted, const LocalAuthKey &key);

// Stored sizes of streamed values, for reservations and size sums.
inline quint32 streamedSize(const QString &value) { return 4 + 2 * quint32(value.size()); }
inline quint32 streamedSize(const QByteArray &value) { return 4 + quint32(value.size()); }
constexpr quint32 kDateTimeStreamedSize = 13;

} // namespace Local
