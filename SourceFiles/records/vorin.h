#pragma once

// The Pexi end-to-end module: heads, message, attachment, reply and file encryption over the key
// store and the SM byte-array functions, plus the local data blocks and legacy messages.
//
// Two ids name the key material of every call: self (whose private keys are used) and other (whose
// public keys are used); in a group room both are the room id. The construction is fixed by the
// peers: fixed IVs for heads and quoted texts, predictable one-time key indexes, signatures with a
// throw-away key. It protects against the casual, not against the server, which holds private keys.
//
// Failures are empty results with one log line; no line carries key material, an MF or a text.

#include <QByteArray>
#include <QDate>
#include <QMutex>
#include <QString>

namespace Pexi {

// Public parameters of one encrypted text or attachment body.
struct EncryptHead {
	int otkIndex = 0;
	int ratchetCount = 0;
	QByteArray messageMF;
	QByteArray messageSignature;
	QByteArray messageHMac;
};

// Parameters of an attachment, fixed at upload and shared by its file and its message body.
struct EncryptAttachmentHead {
	bool isSent = false;
	QString self;
	QString other;
	int otkIndex = 0;
	int ratchetCount = 0;
	QByteArray messageMF;
};

// Every SM primitive call of this module runs under vorinMutex; the data blocks under cryptoMutex,
// which is only ever taken after vorinMutex. Neither is held while the key store is asked.
extern QMutex vorinMutex;
extern QMutex cryptoMutex;

// Day of the year of the date modulo 100.
int otkIndexForDate(const QDate &date);
// The text followed by the milliseconds since the epoch in decimal.
QString mfInput(const QString &text, qint64 msecsSinceEpoch);

bool attachmentEncryptHead(QString self, QString other, const QString &text, EncryptAttachmentHead &head);
QByteArray messageHeadEncryption(QString self, QString other, QByteArray head);
QByteArray messageHeadDecryption(QString self, QString other, QByteArray cipher);
QString encryptHeadToJson(const EncryptAttachmentHead &head);
void encryptHeadFromJson(EncryptAttachmentHead &head, const QString &text);

QByteArray messageEncryption(QString self, QString other, QString text, EncryptHead &head);
QString messageReceivedDecryption(QString self, QString other, const EncryptHead &head, QByteArray cipher);
QString messageSentDecryption(QString self, QString other, const EncryptHead &head, QByteArray cipher);

QByteArray attchementEncryption(const EncryptAttachmentHead &attachment, QString body, EncryptHead &head);
QString messageReplyEncryption(QString self, QString other, QString text);
QString messageReplyDecryption(QString self, QString other, QString hex);

// Files, current format: 512-byte pieces, each SM4-CBC under the attachment's keys (528-byte
// segments). The target is created anew (a taken name gets a number appended, see below) and
// removed again on failure. True on success, with the plaintext byte count in plainBytes; an
// empty file is a success with 0 bytes.
// targetFailed: set when what failed was writing the encrypted copy (a full disk, a write error),
// which may go through later; anything else (the source, the keys) fails again.
bool fileEncryption(const QString &source, QString &target, const QString &headText, qint64 *plainBytes = nullptr,
	bool *targetFailed = nullptr);
bool fileDecryption(const QString &source, QString &target, const QString &headText, qint64 *plainBytes = nullptr);
// Older format: data blocks over the whole file, plaintext size kept by the caller.
bool fileDecryption(const QString &source, QString &target, qint64 plainSize, qint64 *plainBytes = nullptr);

// Names tried for a wanted target: encryption appends 1, 2, 3 ...; decryption 1, 12, 123 ...
QString freeEncryptionTarget(const QString &wanted);
QString freeDecryptionTarget(const QString &wanted);

// The deployment's data-block key (32 bytes) and IV (16 bytes). Until set, the data-block and
// legacy functions fail. False (and nothing changes) for wrong sizes.
bool setDataBlockKey(const QByteArray &key, const QByteArray &iv);
bool hasDataBlockKey();

// Appends 528 bytes per started 512-byte piece (AES-256-CBC, zero-filled last piece).
bool dataEncryption(QByteArray &plain, QByteArray &out);
// Appends exactly plainSize bytes; false when the size does not fit the blocks or a block fails.
bool dataDecryption(QByteArray &cipher, QByteArray &out, quint32 plainSize);
// The same blocks under a key (32 bytes) and IV (16 bytes) of the caller's own.
bool dataEncryption(const QByteArray &plain, QByteArray &out, const QByteArray &key, const QByteArray &iv);
bool dataDecryption(const QByteArray &cipher, QByteArray &out, quint32 plainSize, const QByteArray &key,
	const QByteArray &iv);
QString messageDecryption_old(QString hex);
// "pexi.sw_S" + 11 hex digits of MD5(text + milliseconds).
QString softwareKeySerial(const QString &text);

} // namespace Pexi
