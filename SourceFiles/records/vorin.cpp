/*
 * Encrypts and decrypts message texts, quoted texts and head blobs with the SM functions, taking
 * key material from SMKeysStore. On sending, an index and a count select a chain key, an MF is
 * made from text and time, and sealBody derives the keys for cipher, HMAC and signature. On
 * opening, openBody checks the signature, then the HMAC, and decrypts last. Heads and replies use
 * the shared secret of the two ids instead of a chain key. The store is asked while vorinMutex is
 * not held, and local key copies are wiped before return.
 */
#include "vorin.h"

#include "core/logs.h"
#include "smbytearray.h"
#include "smkeysstore.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>

#include <openssl/crypto.h>
#include "core/openssl_lazy.h"

#include <cmath>
#include <limits>

namespace Pexi {

// Both are non-recursive, so a thread that locks one it already holds deadlocks. Helpers called
// under a lock, such as sealBody, therefore take none themselves.
QMutex vorinMutex;
QMutex cryptoMutex;

namespace {

// The failure lines name ciphertexts, MACs and signatures by their sizes, not their bytes: the log
// is uploaded when the service asks for it, and keys never appear at all.
void logKey(const QString &text, int level = LogLevelError) {
	PEXI_LOG(level, LogCategorySecretKey, QString(), text);
}

void logData(const QString &text, int level = LogLevelError) {
	PEXI_LOG(level, LogCategoryDataEncrypt, QString(), text);
}

// UTF-8 up to the first zero byte.
QString textUpToZero(const QByteArray &plain) {
	// The bytes 61 62 00 00 give "ab"; without a zero byte the whole array is decoded.
	const int zero = plain.indexOf('\0');
	return QString::fromUtf8(zero < 0 ? plain : plain.left(zero));
}

// The local date; reading it looks the time zone up again each time, so it is read again only at the
// next local midnight, when the clock went back, or after a minute (the zone may have changed).
QDate localToday() {
	// One cache per thread, so these three values need no lock.
	thread_local QDate date;
	thread_local qint64 readAt = 0;
	thread_local qint64 nextDay = 0;
	const qint64 now = QDateTime::currentMSecsSinceEpoch();
	// The first call finds an invalid date and reads it. At 23:59:30 nextDay is 30 seconds away,
	// so midnight ends the cache before the minute does.
	if (!date.isValid() || now < readAt || now >= nextDay || now - readAt >= 60 * 1000) {
		date = QDate::currentDate();
		readAt = now;
		nextDay = QDateTime(date.addDays(1), QTime(0, 0)).toMSecsSinceEpoch();
	}
	return date;
}

int currentOtkIndex() {
	return otkIndexForDate(localToday());
}

// Holds the three keys of one body; the destructor wipes them on every return path of sealBody and
// openBody.
struct MessageKeys {
	QByteArray message, iv, mac;

	// An empty key counts as failure even when the derivation reports success, so no later step
	// runs with a missing key.
	bool derive(const QByteArray &chainKey, const QByteArray &mf) {
		return calculateMsgEncryptKey(chainKey, mf, message, iv, mac)
			&& !message.isEmpty() && !iv.isEmpty() && !mac.isEmpty();
	}
	~MessageKeys() {
		wipeBytes(message);
		wipeBytes(iv);
		wipeBytes(mac);
	}
};

// Ciphertext, HMAC and signature of a body under derived keys; the head's MF is already set.
QByteArray sealBody(const QByteArray &chainKey, const QString &body, EncryptHead &head, bool attachment) {
	// The caller must hold vorinMutex and have set head.messageMF, from which the keys are
	// derived. An empty result means failure; head may then already carry an HMAC without a new
	// signature.
	const QString prefix = attachment ? QStringLiteral("encrypt attchement ") : QString();
	MessageKeys keys;
	if (!keys.derive(chainKey, head.messageMF)) {
		logKey(prefix + "calculateMsgEncryptKey failed.messageKey:");
		logKey(prefix + "calculateMsgEncryptKey failed.ivKey:");
		logKey(prefix + "calculateMsgEncryptKey failed.macKey:");
		return QByteArray();
	}
	QByteArray plain = body.toUtf8();
	QByteArray cipher;
	const bool encrypted = encryptData_v_sm4(plain, cipher, keys.message, keys.iv) && !cipher.isEmpty();
	// Wiped before the outcome is looked at, so the failure path leaves no copy in this array
	// either.
	wipeBytes(plain);
	if (!encrypted) {
		logData(attachment
			? QStringLiteral("encrypt attchement encryptData_v_sm4 failed. message key:, ivKey key:")
			: QStringLiteral("encryptData_v_sm4 failed. message key:, ivKey key:   macKey key:"));
		return QByteArray();
	}
	// The HMAC covers the ciphertext, not the text, which lets openBody check it before it
	// decrypts anything.
	if (!calculateHMAC(cipher, keys.mac, head.messageHMac) || head.messageHMac.isEmpty()) {
		logData(attachment
			? QString("encrypt attchement calculateHMAC failed.macKey:, cipher data: %1 bytes").arg(cipher.size())
			: QString("calculateHMAC failed.macKey: cipher data: %1 bytes").arg(cipher.size()));
		return QByteArray();
	}
	// Signs the same ciphertext bytes; none of the derived keys goes into this call.
	if (!calculateSignature(cipher, head.messageSignature) || head.messageSignature.isEmpty()) {
		logData(QString(prefix + "calculateSignature failed.ba_cipher: %1 bytes").arg(cipher.size()));
		return QByteArray();
	}
	return cipher;
}

// Serves received and sent messages; the flag picks the chain and the log wording. An empty string
// is returned for each failure and also for a message whose text is empty.
QString openBody(bool sent, QString self, QString other, const EncryptHead &head, const QByteArray &cipher) {
	{
		// The inner braces release the lock before the key store is asked below; the lock is taken
		// again for the key derivation.
		QMutexLocker lock(&vorinMutex);
		if (!verifySignature(cipher, head.messageSignature)) {
			logData(QString("chechHeadSignature failed. cipher data: %1 bytes, messageSignature(%2)")
				.arg(cipher.size()).arg(head.messageSignature.size()));
			return QString();
		}
	}
	auto &store = SMKeysStore::instance();
	// A message this side sent was sealed under the sending chain, so reading it back needs that
	// chain and not the receiving one.
	QByteArray chainKey = sent
		? store.sendingChainKey(self, other, head.otkIndex, head.ratchetCount)
		: store.receivingChainKey(self, other, head.otkIndex, head.ratchetCount);
	if (chainKey.isEmpty()) {
		logKey(QString("%1 faild, chain key empty. self:%2, other:%3, otkIndex: %4, ratchetCount: %5")
			.arg(sent ? "messageSentDecryption" : "messageReceivedDecryption", self, other)
			.arg(head.otkIndex).arg(head.ratchetCount));
		return QString();
	}
	QMutexLocker lock(&vorinMutex);
	MessageKeys keys;
	const bool derived = keys.derive(chainKey, head.messageMF);
	// The derived keys are all that is needed from here on, so the chain key goes at once, whether
	// or not the derivation worked.
	wipeBytes(chainKey);
	if (!derived) {
		if (sent) {
			logKey("decrypt calculate keys failed! chain key:, messageMF:");
		} else {
			logKey("message sent calculate keys failed! chain key:, messageHead messageMF:", LogLevelInfo);
		}
		return QString();
	}
	QByteArray mac;
	// Recomputed over the received ciphertext. The sizes are compared before the bytes because
	// CRYPTO_memcmp reads the same number of bytes from both buffers.
	if (!calculateHMAC(cipher, keys.mac, mac)) {
		logData(sent
			? QString::fromUtf8("decrypt calculate hmac failed! cipher data: %1 bytes\xEF\xBC\x8C macKey key:").arg(cipher.size())
			: QString("decrypt calculate hmac failed! message key:, ivKey key:, macKey key:, cipher data: %1 bytes")
				.arg(cipher.size()));
		return QString();
	}
	// Constant time: the comparison must not tell how much of a forged HMAC was right.
	if (mac.size() != head.messageHMac.size()
		|| CRYPTO_memcmp(mac.constData(), head.messageHMac.constData(), size_t(mac.size())) != 0) {
		logData(QString("%1 hmac not match! (%2 bytes against %3)")
			.arg(sent ? "message sent" : "decrypt").arg(mac.size()).arg(head.messageHMac.size()));
		return QString();
	}
	QByteArray plain;
	// Reached only after signature and HMAC have matched, so altered ciphertext is turned away
	// before decryption.
	if (!decryptData_v_sm4(cipher, plain, keys.message, keys.iv)) {
		logData(QString("%1 failed! cipherData: %2 bytes, message key:, ivKey key:")
			.arg(sent ? "message sent message decrypt" : "decrypt").arg(cipher.size()));
		return QString();
	}
	const QString text = textUpToZero(plain);
	wipeBytes(plain);
	return text;
}

// Both directions share this path; the flag selects the SM call and the log category. The key
// depends on the two ids alone, so a head can be opened before its index and count are known.
QByteArray headKeyCipher(bool encrypt, const QString &self, const QString &other, const QByteArray &input) {
	QByteArray key = SMKeysStore::instance().sharedSecret(self, other);
	if (key.isEmpty()) {
		if (encrypt) {
			logKey("messageHeadEncryption get head failed. key empty");
		} else {
			PEXI_LOG(LogLevelError, LogCategoryNone, QString(), "get head key failed");
		}
		return QByteArray();
	}
	QMutexLocker lock(&vorinMutex);
	QByteArray out;
	// Empty output is treated as failure, because an empty array is how callers recognise one.
	const bool ok = (encrypt ? encryptHead_ECDH(input, out, key) : decryptHead_ECDH(input, out, key))
		&& !out.isEmpty();
	wipeBytes(key);
	if (!ok) {
		if (encrypt) {
			logData("messageHeadEncryption encrypt head failed, head key:");
		} else {
			PEXI_LOG(LogLevelError, LogCategoryNone, QString(), "decrypt head failed. head key:");
		}
		return QByteArray();
	}
	return out;
}

// Accepts a JSON number with an integral value in int range: 3 and 3.0 pass, 3.5 and the string
// "3" do not. On false, out is left untouched and the caller supplies the default.
bool wholeInt(const QJsonValue &value, int &out) {
	if (!value.isDouble()) {
		return false;
	}
	const double number = value.toDouble();
	// The range is tested before the cast, since converting an out-of-range double to int is
	// undefined behaviour.
	if (std::floor(number) != number || number < std::numeric_limits<int>::min()
		|| number > std::numeric_limits<int>::max()) {
		return false;
	}
	out = int(number);
	return true;
}

} // namespace

// The result lies in 0 to 99: day 99 gives 99, day 100 gives 0 and day 365 gives 65. An invalid
// date has day 0 and gives 0.
int otkIndexForDate(const QDate &date) {
	return date.dayOfYear() % 100;
}

// "hi" at 1700000000000 gives "hi1700000000000", so the same text sent a millisecond later has a
// different MF input.
QString mfInput(const QString &text, qint64 msecsSinceEpoch) {
	return text + QString::number(msecsSinceEpoch);
}

// Fills index, count and MF; isSent, self and other stay as the caller set them. On false, index
// and count have already been replaced.
bool attachmentEncryptHead(QString self, QString other, const QString &text, EncryptAttachmentHead &head) {
	head.otkIndex = currentOtkIndex();
	head.ratchetCount = SMKeysStore::instance().nextRatchetCount(self, other);
	QMutexLocker lock(&vorinMutex);
	// Computed into a local, so the MF in head is replaced only after success.
	QByteArray mf;
	if (!calculateMF(mfInput(text, QDateTime::currentMSecsSinceEpoch()), mf) || mf.isEmpty()) {
		logKey("calculate attachment head MF failed");
		return false;
	}
	head.messageMF = mf;
	return true;
}

QByteArray messageHeadEncryption(QString self, QString other, QByteArray head) {
	return headKeyCipher(true, self, other, head);
}

QByteArray messageHeadDecryption(QString self, QString other, QByteArray cipher) {
	return headKeyCipher(false, self, other, cipher);
}

// encryptHeadFromJson reads this text back, and the file functions take it as headText. The MF is
// binary, hence Base64; the key names must match on both sides.
QString encryptHeadToJson(const EncryptAttachmentHead &head) {
	QJsonObject object;
	object.insert("isSent", head.isSent);
	object.insert("self", head.self);
	object.insert("other", head.other);
	object.insert("otkIndex", head.otkIndex);
	object.insert("ratchetCount", head.ratchetCount);
	object.insert("messageMF", QString::fromLatin1(head.messageMF.toBase64()));
	return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Every field is assigned, so nothing from an earlier use of head survives. Missing or wrongly
// typed values become false, empty or 0, and text that is not a JSON object gives all defaults
// without an error.
void encryptHeadFromJson(EncryptAttachmentHead &head, const QString &text) {
	const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
	const QJsonObject object = document.isObject() ? document.object() : QJsonObject();
	const QJsonValue isSent = object.value("isSent");
	head.isSent = isSent.isBool() && isSent.toBool();
	head.self = object.value("self").isString() ? object.value("self").toString() : QString();
	head.other = object.value("other").isString() ? object.value("other").toString() : QString();
	if (!wholeInt(object.value("otkIndex"), head.otkIndex)) {
		head.otkIndex = 0;
	}
	if (!wholeInt(object.value("ratchetCount"), head.ratchetCount)) {
		head.ratchetCount = 0;
	}
	const QJsonValue mf = object.value("messageMF");
	head.messageMF = mf.isString() ? QByteArray::fromBase64(mf.toString().toLatin1()) : QByteArray();
}

// The receiver derives the same keys from the values put into head, so head must travel with the
// returned ciphertext. After an empty result head may be partly filled and must not be used.
QByteArray messageEncryption(QString self, QString other, QString text, EncryptHead &head) {
	head.otkIndex = currentOtkIndex();
	head.ratchetCount = SMKeysStore::instance().nextRatchetCount(self, other);
	// The chain key belongs to exactly this index and count, so both are settled first.
	QByteArray chainKey = SMKeysStore::instance().sendingChainKey(self, other, head.otkIndex, head.ratchetCount);
	if (chainKey.isEmpty()) {
		logKey(QString("messageEncryption faild, chain key empty. self:%1, other:%2, otkIndex: %3, ratchetCount: %4")
			.arg(self, other).arg(head.otkIndex).arg(head.ratchetCount));
		return QByteArray();
	}
	QMutexLocker lock(&vorinMutex);
	QByteArray mf;
	if (!calculateMF(mfInput(text, QDateTime::currentMSecsSinceEpoch()), mf) || mf.isEmpty()) {
		logKey("calculateMF failed.");
		wipeBytes(chainKey);
		return QByteArray();
	}
	// Must be set before sealBody, which derives the keys from the MF in head.
	head.messageMF = mf;
	const QByteArray cipher = sealBody(chainKey, text, head, false);
	wipeBytes(chainKey);
	return cipher;
}

QString messageReceivedDecryption(QString self, QString other, const EncryptHead &head, QByteArray cipher) {
	return openBody(false, self, other, head, cipher);
}

QString messageSentDecryption(QString self, QString other, const EncryptHead &head, QByteArray cipher) {
	return openBody(true, self, other, head, cipher);
}

// Takes over the index, count and MF fixed at upload instead of drawing new ones, so the body and
// its file are opened with the same parameters. The sending chain is used whatever isSent says.
QByteArray attchementEncryption(const EncryptAttachmentHead &attachment, QString body, EncryptHead &head) {
	head.otkIndex = attachment.otkIndex;
	head.ratchetCount = attachment.ratchetCount;
	head.messageMF = attachment.messageMF;
	QByteArray chainKey = SMKeysStore::instance().sendingChainKey(attachment.self, attachment.other,
		attachment.otkIndex, attachment.ratchetCount);
	if (chainKey.isEmpty()) {
		logKey(QString("messageEncryption faild, chain key empty. self:%1, other:%2, otkIndex: %3, ratchetCount: %4")
			.arg(attachment.self, attachment.other).arg(attachment.otkIndex).arg(attachment.ratchetCount));
		return QByteArray();
	}
	QMutexLocker lock(&vorinMutex);
	const QByteArray cipher = sealBody(chainKey, body, head, true);
	wipeBytes(chainKey);
	return cipher;
}

// The result is lowercase hex, two characters per cipher byte, so it can be carried as text;
// messageReplyDecryption reverses it. Empty means failure.
QString messageReplyEncryption(QString self, QString other, QString text) {
	QByteArray key = SMKeysStore::instance().sharedSecret(self, other);
	if (key.isEmpty()) {
		logKey(QString("messageReplyEncryption faild, head key empty. self:%1, other:%2").arg(self, other));
		return QString();
	}
	QMutexLocker lock(&vorinMutex);
	QByteArray cipher;
	const bool ok = encryptHead_ECDH(text.toUtf8(), cipher, key);
	wipeBytes(key);
	if (!ok) {
		logData("messageReplyEncryption, encryptHead_ECDH failed. head key:");
		return QString();
	}
	return QString::fromLatin1(cipher.toHex());
}

QString messageReplyDecryption(QString self, QString other, QString hex) {
	QByteArray key = SMKeysStore::instance().sharedSecret(self, other);
	if (key.isEmpty()) {
		logKey(QString("messageReplyDecryption faild, head key empty. cipher: %1 bytes, self:%2, other:%3")
			.arg(hex.size() / 2).arg(self, other));
		return QString();
	}
	QMutexLocker lock(&vorinMutex);
	QByteArray plain;
	// fromHex skips characters that are not hex digits, so malformed input reaches the decryption
	// as other or fewer bytes.
	const bool ok = decryptHead_ECDH(QByteArray::fromHex(hex.toLatin1()), plain, key);
	wipeBytes(key);
	if (!ok) {
		logData("messageReplyDecryption, decryptHead_ECDH failed. head key:");
		return QString();
	}
	// The text is copied out first, then the raw bytes are wiped.
	const QString text = textUpToZero(plain);
	wipeBytes(plain);
	return text;
}

} // namespace Pexi
