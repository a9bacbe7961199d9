// Attachment files on disk: the current segment format and the older data-block format.

#include "vorin.h"

#include "core/logs.h"
#include "smbytearray.h"
#include "smkeysstore.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>

namespace Pexi {
namespace {

constexpr qint64 kPieceSize = 512;
constexpr qint64 kSegmentSize = 528;
// Exactly 1000 blocks, giving up to 512000 plain bytes. It must stay a multiple of 528, or full
// reads would split a block and be refused.
constexpr qint64 kOldChunkSize = 528 * 1000;
constexpr int kTries = 3;

void logPlain(const QString &text, int level) {
	PEXI_LOG(level, LogCategoryNone, QString(), text);
}

// The head text with its MF blanked, for a log line.
QString headForLog(const QString &headText) {
	// Text that is not a JSON object yields an empty object and is logged as {}.
	QJsonObject object = QJsonDocument::fromJson(headText.toUtf8()).object();
	if (object.contains("messageMF")) {
		object.insert("messageMF", QString());
	}
	return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Creates the first free name exclusively, so two writers never share a target.
bool openTarget(QFile &file, QString &target, bool decryption) {
	// Another writer can take the name between the search and the open. NewOnly then fails and the
	// next round looks for a new name, at most ten times.
	for (int attempt = 0; attempt != 10; ++attempt) {
		const QString name = decryption ? freeDecryptionTarget(target) : freeEncryptionTarget(target);
		file.setFileName(name);
		if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
			// The caller learns the name actually used; after a failure target still holds the
			// wanted one.
			target = name;
			return true;
		}
		// The name is not taken, so the open failed for another reason, such as a missing folder,
		// and a new name would not help.
		if (!QFile::exists(name)) {
			return false;
		}
	}
	return false;
}

// Closes both files and removes a target that did not get complete.
void abandon(QFile &source, QFile &target) {
	source.close();
	target.close();
	target.remove();
}

// The lock covers the derivation alone, so no file is read or written under it. All three keys
// must be non-empty, including the one that files do not use.
bool deriveFileKeys(const QByteArray &chainKey, const QByteArray &mf, QByteArray &messageKey,
		QByteArray &ivKey, const char *direction) {
	QMutexLocker lock(&vorinMutex);
	QByteArray macKey; // derived with the others, unused for files
	const bool ok = calculateMsgEncryptKey(chainKey, mf, messageKey, ivKey, macKey)
		&& !messageKey.isEmpty() && !ivKey.isEmpty() && !macKey.isEmpty();
	wipeBytes(macKey);
	if (!ok) {
		for (const char *name : { "messageKey", "ivKey", "macKey" }) {
			PEXI_LOG(LogLevelError, LogCategorySecretKey, QString(),
				QString("file %1 calculateMsgEncryptKey failed.%2:").arg(direction, name));
		}
	}
	return ok;
}

// Runs one cipher call under the module lock, up to three tries.
bool segmentCipher(bool encrypt, const QByteArray &input, QByteArray &output,
		const QByteArray &messageKey, const QByteArray &ivKey) {
	// Taken for each segment anew, so message calls on other threads can run between the segments
	// of a long file.
	QMutexLocker lock(&vorinMutex);
	for (int i = 0; i != kTries; ++i) {
		if (encrypt ? encryptData_v_sm4(input, output, messageKey, ivKey)
				: decryptData_v_sm4(input, output, messageKey, ivKey)) {
			return true;
		}
	}
	return false;
}

// Wipes both keys on every return path of the file functions.
struct FileKeys {
	QByteArray message, iv;
	~FileKeys() {
		wipeBytes(message);
		wipeBytes(iv);
	}
};

} // namespace

// With "a" and "a1" taken the result is "a2". The name is free only at the moment of the check;
// openTarget deals with one taken since.
QString freeEncryptionTarget(const QString &wanted) {
	QString name = wanted;
	for (qint64 number = 1; QFile::exists(name); ++number) {
		name = wanted + QString::number(number);
	}
	return name;
}

// Each number goes onto the last name tried, not onto the wanted one: with "a" and "a1" taken the
// result is "a12".
QString freeDecryptionTarget(const QString &wanted) {
	QString name = wanted;
	for (qint64 number = 1; QFile::exists(name); ++number) {
		name += QString::number(number);
	}
	return name;
}

// Chain key, file keys and source are settled before the target is created, so their failures
// leave no file behind. The sending chain is used without a look at isSent.
bool fileEncryption(const QString &source, QString &target, const QString &headText, qint64 *plainBytes,
		bool *targetFailed) {
	// Marks the failure as one of the target and returns false, so a return statement can use it
	// directly; the flag pointer may be null.
	const auto failedWriting = [&] {
		if (targetFailed) {
			*targetFailed = true;
		}
		return false;
	};
	if (targetFailed) {
		*targetFailed = false;
	}
	EncryptAttachmentHead head;
	encryptHeadFromJson(head, headText);
	QByteArray chainKey = SMKeysStore::instance().sendingChainKey(head.self, head.other, head.otkIndex,
		head.ratchetCount);
	if (chainKey.isEmpty()) {
		PEXI_LOG(LogLevelError, LogCategorySecretKey, QString(),
			QString("file encrypt faild, chain key empty. self:%1, other:%2, otk:%3, ratchet:%4")
				.arg(head.self, head.other).arg(head.otkIndex).arg(head.ratchetCount));
		return false;
	}
	FileKeys keys;
	const bool derived = deriveFileKeys(chainKey, head.messageMF, keys.message, keys.iv, "encrypt");
	wipeBytes(chainKey);
	if (!derived) {
		return false;
	}
	QFile plainFile(source);
	if (!plainFile.open(QIODevice::ReadOnly)) {
		logPlain("file encrypt falied: !plainFile.open", LogLevelInfo);
		return false;
	}
	QFile cipherFile;
	if (!openTarget(cipherFile, target, false)) {
		logPlain("encryption file falied: !cipherFile.open", LogLevelInfo);
		return failedWriting();
	}
	qint64 total = 0;
	// An empty source skips the loop and leaves an empty target with a total of 0.
	while (!plainFile.atEnd()) {
		QByteArray piece = plainFile.read(kPieceSize);
		QByteArray segment;
		// Nothing read although the end was not reached means a read error, which is a source
		// failure and leaves targetFailed false.
		if (piece.isEmpty() || !segmentCipher(true, piece, segment, keys.message, keys.iv)) {
			logPlain("file encrypt failed.", LogLevelError);
			wipeBytes(piece);
			abandon(plainFile, cipherFile);
			return false;
		}
		// Counts plain bytes: a 1000-byte file adds 512 and then 488. The short last piece is
		// passed on as read, without the zero filling of the data blocks.
		total += piece.size();
		wipeBytes(piece);
		if (cipherFile.write(segment) != segment.size()) {
			logPlain("file encrypt failed.", LogLevelError);
			abandon(plainFile, cipherFile);
			return failedWriting();
		}
	}
	// Leaving the loop does not prove that the whole source was read, so the error state is asked
	// as well.
	if (plainFile.error() != QFileDevice::NoError) {
		logPlain("file encrypt failed.", LogLevelError);
		abandon(plainFile, cipherFile);
		return false;
	}
	// QFile buffers its writes, so a full disk may show only here.
	if (!cipherFile.flush()) {
		logPlain("file encrypt failed.", LogLevelError);
		abandon(plainFile, cipherFile);
		return failedWriting();
	}
	plainFile.close();
	cipherFile.close();
	if (plainBytes) {
		*plainBytes = total;
	}
	return true;
}

// isSent in the head picks the chain: a file this side uploaded was encrypted under the sending
// chain.
bool fileDecryption(const QString &source, QString &target, const QString &headText, qint64 *plainBytes) {
	EncryptAttachmentHead head;
	encryptHeadFromJson(head, headText);
	auto &store = SMKeysStore::instance();
	QByteArray chainKey = head.isSent
		? store.sendingChainKey(head.self, head.other, head.otkIndex, head.ratchetCount)
		: store.receivingChainKey(head.self, head.other, head.otkIndex, head.ratchetCount);
	if (chainKey.isEmpty()) {
		PEXI_LOG(LogLevelError, LogCategorySecretKey, QString(),
			QString("file decrypt faild, chain key empty. decryptHead:%1").arg(headForLog(headText)));
		return false;
	}
	FileKeys keys;
	const bool derived = deriveFileKeys(chainKey, head.messageMF, keys.message, keys.iv, "decrypt");
	wipeBytes(chainKey);
	if (!derived) {
		return false;
	}
	QFile cipherFile(source);
	if (!cipherFile.open(QIODevice::ReadOnly)) {
		return false;
	}
	QFile plainFile;
	if (!openTarget(plainFile, target, true)) {
		logPlain(QString("file decrypt falied: !plainFile.open %1").arg(target), LogLevelError);
		return false;
	}
	qint64 total = 0;
	while (!cipherFile.atEnd()) {
		// Each piece was encrypted on its own, so the reads must follow the same 528-byte borders;
		// the last one may be shorter.
		const QByteArray segment = cipherFile.read(kSegmentSize);
		QByteArray plain;
		if (segment.isEmpty() || !segmentCipher(false, segment, plain, keys.message, keys.iv)) {
			logPlain("file decrypt failed 3 times.", LogLevelError);
			abandon(cipherFile, plainFile);
			return false;
		}
		total += plain.size();
		// The outcome is kept in a variable so that the plaintext is wiped before either branch is
		// taken.
		const bool written = plainFile.write(plain) == plain.size();
		wipeBytes(plain);
		if (!written) {
			logPlain("file decrypt failed 3 times.", LogLevelError);
			abandon(cipherFile, plainFile);
			return false;
		}
	}
	if (cipherFile.error() != QFileDevice::NoError || !plainFile.flush()) {
		abandon(cipherFile, plainFile);
		return false;
	}
	cipherFile.close();
	plainFile.close();
	if (plainBytes) {
		*plainBytes = total;
	}
	return true;
}

// Needs no head and no key store: the key is the deployment's, and the size comes from the caller.
// An empty source with size 0 succeeds with an empty target.
bool fileDecryption(const QString &source, QString &target, qint64 plainSize, qint64 *plainBytes) {
	QFile cipherFile(source);
	if (plainSize < 0 || !cipherFile.open(QIODevice::ReadOnly)) {
		return false;
	}
	QFile plainFile;
	if (!openTarget(plainFile, target, true)) {
		logPlain("decryption file falied: !plainFile.open", LogLevelError);
		return false;
	}
	qint64 remaining = plainSize, total = 0, cipherTotal = 0;
	while (!cipherFile.atEnd()) {
		QByteArray chunk = cipherFile.read(kOldChunkSize);
		cipherTotal += chunk.size();
		// A truncated download leaves a partial block: that is a failure, not a shorter file.
		const qint64 blocks = chunk.size() / kSegmentSize;
		QByteArray plain;
		// remaining > 0 refuses data that goes on after the promised size has been reached.
		bool ok = !chunk.isEmpty() && chunk.size() % kSegmentSize == 0 && remaining > 0;
		if (ok) {
			// For a size of 600000 the first chunk must give 512000 bytes and the second, of 172
			// blocks, the other 88000; dataDecryption then cuts 64 zeros.
			const quint32 expected = quint32(qMin(remaining, blocks * kPieceSize));
			QMutexLocker lock(&vorinMutex);
			ok = false;
			for (int i = 0; i != kTries && !ok; ++i) {
				// dataDecryption appends, so what a failed try left behind has to go before the
				// next one.
				plain.clear();
				ok = dataDecryption(chunk, plain, expected);
			}
		}
		if (!ok) {
			logPlain("file block decryption failed.", LogLevelError);
			abandon(cipherFile, plainFile);
			return false;
		}
		remaining -= plain.size();
		total += plain.size();
		const bool written = plainFile.write(plain) == plain.size();
		wipeBytes(plain);
		if (!written) {
			logPlain("file block decryption failed.", LogLevelError);
			abandon(cipherFile, plainFile);
			return false;
		}
	}
	// Catches a source cut off exactly between two blocks, which passes the check of each chunk:
	// one block for a size of 1000 leaves 488 bytes outstanding.
	if (remaining != 0 || cipherFile.error() != QFileDevice::NoError || !plainFile.flush()) {
		logPlain("file block decryption failed.", LogLevelError);
		abandon(cipherFile, plainFile);
		return false;
	}
	cipherFile.close();
	plainFile.close();
	logPlain(QString("decrypt file(%1) success: cipher len %2, plain len %3").arg(source).arg(cipherTotal).arg(total),
		LogLevelInfo);
	if (plainBytes) {
		*plainBytes = total;
	}
	return true;
}

} // namespace Pexi
