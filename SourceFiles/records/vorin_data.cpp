// Local data blocks, legacy messages and the software key serial: AES-256-CBC under the
// deployment's one key and IV, which come from configuration and are never built in.

#include "vorin.h"

#include "core/logs.h"
#include "smbytearray.h"
#include "xmppdeployment.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMutexLocker>

#include <openssl/evp.h>
#include "core/openssl_lazy.h"

#include <memory>

namespace Pexi {
namespace {

constexpr int kPieceSize = 512;
// PKCS#7 adds a whole 16-byte block when the input already is a multiple of 16, so 512 bytes
// become 528.
constexpr int kBlockSize = 528;
// Counts bytes after hex decoding, so up to 32768 hex digits are accepted.
constexpr int kLegacyLimit = 16384;

bool currentDataBlockKey(QByteArray &key, QByteArray &iv) {
	return Xmpp::deploymentDataBlockKey(key, iv);
}

// Fetched at first use and kept for the life of the process; initialising a local static is
// thread-safe. A failed fetch leaves null, which the overload below checks.
const EVP_CIPHER *aes256Cbc() {
	static EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
	return cipher;
}

// Lets unique_ptr free the context on each return path.
struct CipherCtxFree {
	void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// AES-256-CBC with PKCS#7; the input is zero-filled to a multiple of 16 first when encrypting.
bool aes256Cbc(bool encrypt, const QByteArray &input, QByteArray &output, const QByteArray &key,
		const QByteArray &iv) {
	// OpenSSL reads 32 key bytes and 16 IV bytes through bare pointers, so the sizes must be right
	// before this call.
	std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
	if (!ctx || !aes256Cbc()) {
		return false;
	}
	QByteArray data = input;
	if (encrypt && data.size() % 16) {
		// 20 bytes are filled to 32, and PKCS#7 then makes 48. Decryption removes only the PKCS#7
		// part and returns 32 bytes, so the true length has to be known elsewhere.
		data.append(QByteArray(16 - data.size() % 16, '\0'));
	}
	// One spare block, as the padding can make the output up to 16 bytes longer than the input.
	QByteArray result(data.size() + 16, '\0');
	int written = 0, tail = 0;
	auto *out = reinterpret_cast<unsigned char *>(result.data());
	const auto *in = reinterpret_cast<const unsigned char *>(data.constData());
	const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
	const auto *v = reinterpret_cast<const unsigned char *>(iv.constData());
	// Final writes behind what Update produced. When decrypting, it is also the step that rejects
	// bad padding.
	const bool ok = encrypt
		? (EVP_EncryptInit_ex2(ctx.get(), aes256Cbc(), k, v, nullptr) == 1
			&& EVP_EncryptUpdate(ctx.get(), out, &written, in, data.size()) == 1
			&& EVP_EncryptFinal_ex(ctx.get(), out + written, &tail) == 1)
		: (EVP_DecryptInit_ex2(ctx.get(), aes256Cbc(), k, v, nullptr) == 1
			&& EVP_DecryptUpdate(ctx.get(), out, &written, in, data.size()) == 1
			&& EVP_DecryptFinal_ex(ctx.get(), out + written, &tail) == 1);
	wipeBytes(data);
	if (!ok) {
		// A failed decryption may already have written plaintext here.
		wipeBytes(result);
		return false;
	}
	result.truncate(written + tail);
	// Assigned on success only, so a failure leaves the caller's output as it was.
	output = result;
	return true;
}

void log(const QString &text, int level) {
	PEXI_LOG(level, LogCategoryNone, QString(), text);
}

} // namespace

bool setDataBlockKey(const QByteArray &key, const QByteArray &iv) {
	if (key.size() != 32 || iv.size() != 16) {
		return false;
	}
	Xmpp::setDeploymentDataBlockKey(key, iv);
	return true;
}

bool hasDataBlockKey() {
	QByteArray key, iv;
	const bool has = currentDataBlockKey(key, iv);
	wipeBytes(key);
	wipeBytes(iv);
	return has;
}

// Takes no lock itself: the overload it calls locks cryptoMutex, which cannot be locked twice by
// one thread.
bool dataEncryption(QByteArray &plain, QByteArray &out) {
	QByteArray key, iv;
	if (!currentDataBlockKey(key, iv)) {
		log("data block encryption failed.", LogLevelError);
		return false;
	}
	const bool ok = dataEncryption(plain, out, key, iv);
	wipeBytes(key);
	wipeBytes(iv);
	return ok;
}

bool dataEncryption(const QByteArray &plain, QByteArray &out, const QByteArray &key, const QByteArray &iv) {
	QMutexLocker lock(&cryptoMutex);
	// Wrong sizes skip the loop and end in the common failure branch. Empty input also skips it,
	// but succeeds with nothing appended.
	bool ok = key.size() == 32 && iv.size() == 16;
	for (int at = 0; at < plain.size() && ok; at += kPieceSize) {
		QByteArray piece = plain.mid(at, kPieceSize);
		// 1000 bytes make pieces of 512 and 488; the second gets 24 zeros, and the output is 1056
		// bytes. The caller must keep the 1000 to cut those zeros off again.
		piece.append(QByteArray(kPieceSize - piece.size(), '\0'));
		QByteArray block;
		ok = aes256Cbc(true, piece, block, key, iv) && block.size() == kBlockSize;
		wipeBytes(piece);
		if (ok) {
			// Blocks appended before a later failure stay in out, so a caller that tries again
			// must clear it first.
			out.append(block);
		}
	}
	if (!ok) {
		log("data block encryption failed.", LogLevelError);
		return false;
	}
	log(QString("encrypt success: plain len %1, cipher len %2").arg(plain.size()).arg(out.size()), LogLevelInfo);
	return true;
}

bool dataDecryption(QByteArray &cipher, QByteArray &out, quint32 plainSize) {
	QByteArray key, iv;
	if (!currentDataBlockKey(key, iv)) {
		log("data block decryption failed.", LogLevelError);
		return false;
	}
	const bool ok = dataDecryption(cipher, out, plainSize, key, iv);
	wipeBytes(key);
	wipeBytes(iv);
	return ok;
}

bool dataDecryption(const QByteArray &cipher, QByteArray &out, quint32 plainSize, const QByteArray &key,
		const QByteArray &iv) {
	QMutexLocker lock(&cryptoMutex);
	// Counts whole blocks only; fileDecryption turns away a chunk with a partial one before it
	// calls this.
	const qint64 blocks = cipher.size() / kBlockSize;
	// The zeros at the end of the last piece: 2 blocks and size 1000 give 24. Size 1025 gives -1
	// and needs a third block, size 512 gives 512 and needs only one; both are refused.
	const qint64 fill = blocks * kPieceSize - qint64(plainSize);
	if (fill < 0 || fill >= kPieceSize) {
		// The stored size does not fit the data: reporting it as success would hand out garbage.
		PEXI_LOG(LogLevelWarning, LogCategoryNone, QString(),
			QString("invalid data size. (encrypted data size %1, origin data size %2)").arg(cipher.size()).arg(plainSize));
		return false;
	}
	bool ok = key.size() == 32 && iv.size() == 16;
	for (qint64 i = 0; i != blocks && ok; ++i) {
		QByteArray piece;
		ok = aes256Cbc(false, cipher.mid(int(i * kBlockSize), kBlockSize), piece, key, iv);
		if (ok) {
			if (i == blocks - 1) {
				// Only the last block carries fill; qMin keeps the cut within a piece that came
				// out shorter.
				piece.chop(int(qMin<qint64>(fill, piece.size())));
			}
			out.append(piece);
		}
		wipeBytes(piece);
	}
	if (!ok) {
		log("data block decryption failed.", LogLevelError);
		return false;
	}
	log(QString("decrypt success: cipher len %1, plain len %2").arg(cipher.size()).arg(out.size()), LogLevelInfo);
	return true;
}

// Calls the cipher directly, so cryptoMutex is not involved. The text ends at the first zero byte
// and loses surrounding white space; an empty result may be a failure or an empty text.
QString messageDecryption_old(QString hex) {
	QMutexLocker lock(&vorinMutex);
	const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
	QByteArray key, iv, plain;
	const bool ok = currentDataBlockKey(key, iv) && !bytes.isEmpty() && bytes.size() <= kLegacyLimit
		&& aes256Cbc(false, bytes, plain, key, iv);
	wipeBytes(key);
	wipeBytes(iv);
	if (!ok) {
		log("message decryption failed.", LogLevelError);
		return QString();
	}
	const int zero = plain.indexOf('\0');
	const QString text = QString::fromUtf8(zero < 0 ? plain : plain.left(zero)).trimmed();
	wipeBytes(plain);
	return text;
}

// Keeps 11 of the 32 hex digits, which makes 20 characters with the prefix. The time in the input
// gives the same text another serial at another millisecond.
QString softwareKeySerial(const QString &text) {
	const QByteArray input = (text + QString::number(QDateTime::currentMSecsSinceEpoch())).toUtf8();
	const QByteArray digest = QCryptographicHash::hash(input, QCryptographicHash::Md5).toHex();
	return QStringLiteral("pexi.sw_S") + QString::fromLatin1(digest.left(11));
}

} // namespace Pexi
