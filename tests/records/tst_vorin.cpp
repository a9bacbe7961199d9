/*
 * Drives the Pexi functions through whole exchanges between two test users, u1001 and u2002, and
 * checks results, sizes, refusals and log lines. The usual path is becomeUser for the sender,
 * encryption that yields a cipher and a head, becomeUser for the receiver, then decryption with
 * that same head. The key store and the data block key are shared by the whole process, so tests
 * that need user keys call becomeUser before they encrypt, while the data block, older file and
 * legacy tests rely on the key set by the first slot. Failure shows as an empty or null result or
 * as false, and in several tests also as a log line gathered by LogCapture.
 */
#include "keyfixture.h"
#include "smbytearray.h"
#include "smkeysstore.h"
#include "vorin.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <openssl/evp.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

const QString A = "u1001";
const QString B = "u2002";
const QString Room = "u1001_77";

// Collects every Qt debug line, to show that no line leaks a secret.
class LogCapture {
public:
	// The list is emptied before the handler goes in, so a capture holds no lines of an earlier
	// test.
	LogCapture() {
		lines().clear();
		_previous = qInstallMessageHandler(handler);
	}
	// Puts the replaced handler back, also when a failed QVERIFY leaves the test early.
	~LogCapture() { qInstallMessageHandler(_previous); }
	// Static because a Qt message handler is a plain function pointer and has no object to write
	// to. Captures therefore share one list, and a second one made while the first is alive would
	// clear it. The list has no lock, so use a capture where the lines come from one thread.
	static QStringList &lines() {
		static QStringList all;
		return all;
	}
	// Every string contains the empty string, so an empty text is answered with false here. A
	// check such as !mentions(secret) therefore proves something only if the secret is not empty.
	bool mentions(const QString &text) const {
		for (const auto &line : lines()) {
			if (!text.isEmpty() && line.contains(text)) {
				return true;
			}
		}
		return false;
	}

private:
	static void handler(QtMsgType, const QMessageLogContext &, const QString &message) {
		lines().append(message);
	}
	QtMessageHandler _previous = nullptr;
};

// calculateMF takes a QString, so the bytes must be valid UTF-8 to arrive unchanged. The tests
// pass short ASCII words.
QByteArray sm3(const QByteArray &data) {
	QByteArray out;
	calculateMF(QString::fromUtf8(data), out);
	return out;
}

// A file that cannot be opened reads as empty bytes. Where absence matters, the tests ask
// QFile::exists instead.
QByteArray fileBytes(const QString &path) {
	QFile file(path);
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// WriteOnly truncates an existing file, so a shortened cipher written over the original leaves no
// old tail behind. A short write counts as failure.
bool writeFile(const QString &path, const QByteArray &bytes) {
	QFile file(path);
	return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Repeatable filler that starts 7, 138, 13. The factor 131 is odd, so the bytes pass through all
// 256 values before they repeat, and longer inputs hold zero bytes and bytes above 127 too.
QByteArray pattern(int size) {
	QByteArray bytes(size, '\0');
	for (int i = 0; i != size; ++i) {
		bytes[i] = char((i * 131 + 7) & 0xff);
	}
	return bytes;
}

// AES-256-CBC with PKCS#7 straight through OpenSSL: the legacy sender, independent of the module.
QByteArray legacyCipher(const QByteArray &plain, const QByteArray &key, const QByteArray &iv) {
	EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
	// Padding adds 1 to 16 bytes, so 32 spare bytes are enough. For "hello" the update step writes
	// nothing and the final step writes one block, so n + tail is 0 + 16.
	QByteArray out(plain.size() + 32, '\0');
	int n = 0, tail = 0;
	// OpenSSL gets bare pointers and reads 32 key bytes and 16 IV bytes, so the arrays passed in
	// must be at least that long.
	EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const uchar *>(key.constData()),
		reinterpret_cast<const uchar *>(iv.constData()));
	EVP_EncryptUpdate(ctx, reinterpret_cast<uchar *>(out.data()), &n,
		reinterpret_cast<const uchar *>(plain.constData()), plain.size());
	EVP_EncryptFinal_ex(ctx, reinterpret_cast<uchar *>(out.data()) + n, &tail);
	EVP_CIPHER_CTX_free(ctx);
	out.truncate(n + tail);
	return out;
}

// This pair has the lengths that setDataBlockKey accepts, 32 and 16 bytes. The first test installs
// it and legacyMessages encrypts with it, so both sides of that test agree.
const QByteArray kNistKey = QByteArray::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
const QByteArray kNistIv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");

} // namespace

class VorinTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		// Qt Test skips the other tests when this one fails, which is wanted, since becomeUser
		// takes the users' keys from these vectors.
		_vectors = smVectors();
		QVERIFY(!_vectors.isEmpty());
	}

	// Runs first: the deployment key is process-wide and set by the next tests.
	void dataBlocksNeedConfiguredKey() {
		// Qt Test runs slots in the order of their declaration, so this one must stay ahead of
		// those that use the key. Running a later data block, older file or legacy test alone by
		// name leaves the key unset, and its calls fail.
		QVERIFY(!Pexi::hasDataBlockKey());
		QByteArray plain("data"), out;
		QVERIFY(!Pexi::dataEncryption(plain, out));
		QVERIFY(Pexi::messageDecryption_old("00112233445566778899aabbccddeeff").isNull());
		// The key must have exactly 32 bytes and the IV 16. One byte too few in either is refused.
		QVERIFY(!Pexi::setDataBlockKey(QByteArray(31, 'k'), QByteArray(16, 'i')));
		QVERIFY(!Pexi::setDataBlockKey(QByteArray(32, 'k'), QByteArray(15, 'i')));
		QVERIFY(Pexi::setDataBlockKey(kNistKey, kNistIv));
		QVERIFY(Pexi::hasDataBlockKey());
	}

	void otkIndex_data() {
		QTest::addColumn<QDate>("date");
		QTest::addColumn<int>("index");
		// The index is the day of the year modulo 100. 9 April 2023 is day 31 + 28 + 31 + 9 = 99,
		// the next day is 100 and wraps to 0, and the last day of a leap year is 366, which gives
		// 66.
		QTest::newRow("1 January") << QDate(2023, 1, 1) << 1;
		QTest::newRow("9 April") << QDate(2023, 4, 9) << 99;
		QTest::newRow("10 April") << QDate(2023, 4, 10) << 0;
		QTest::newRow("31 December, leap year") << QDate(2024, 12, 31) << 66;
	}
	void otkIndex() {
		QFETCH(QDate, date);
		QFETCH(int, index);
		QCOMPARE(Pexi::otkIndexForDate(date), index);
	}

	void mfInputs() {
		// The number follows the text without a separator, and a null text leaves the number
		// alone.
		QCOMPARE(Pexi::mfInput("hi", 1700000000123), QString("hi1700000000123"));
		QCOMPARE(Pexi::mfInput(QString(), 5), QString("5"));
	}

	void attachmentHeadJson() {
		Pexi::EncryptAttachmentHead head;
		head.isSent = true;
		head.self = A;
		head.other = B;
		head.otkIndex = 42;
		head.ratchetCount = 1000;
		head.messageMF = sm3("mf");
		const QString text = Pexi::encryptHeadToJson(head);
		// None of the values holds a space, so finding none shows that the JSON is written in
		// compact form.
		QVERIFY(!text.contains(' '));
		const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
		// QJsonObject returns its keys sorted, so this list is alphabetical and says nothing about
		// the order of writing.
		QCOMPARE(object.keys(), (QStringList { "isSent", "messageMF", "other", "otkIndex", "ratchetCount", "self" }));
		QCOMPARE(object["messageMF"].toString(), QString::fromLatin1(head.messageMF.toBase64()));

		Pexi::EncryptAttachmentHead back;
		Pexi::encryptHeadFromJson(back, text);
		QCOMPARE(back.isSent, true);
		QCOMPARE(back.self, A);
		QCOMPARE(back.other, B);
		QCOMPARE(back.otkIndex, 42);
		QCOMPARE(back.ratchetCount, 1000);
		QCOMPARE(back.messageMF, head.messageMF);

		for (const char *empty : { "", "[]", "{}", "not json" }) {
			// Starts from a filled head, so a field that the parser leaves untouched on bad input
			// would show up as a stale value.
			Pexi::EncryptAttachmentHead reset = head;
			Pexi::encryptHeadFromJson(reset, empty);
			QVERIFY2(!reset.isSent && reset.self.isEmpty() && reset.other.isEmpty() && reset.otkIndex == 0
				&& reset.ratchetCount == 0 && reset.messageMF.isEmpty(), empty);
		}
		Pexi::EncryptAttachmentHead odd;
		// Values of the wrong JSON type are not converted. The string "5" and the fraction 2.5
		// both become 0, and the number 1 does not count as true.
		Pexi::encryptHeadFromJson(odd, R"({"otkIndex":"5","ratchetCount":2.5,"isSent":1,"messageMF":"YW*Jj"})");
		QCOMPARE(odd.otkIndex, 0);
		QCOMPARE(odd.ratchetCount, 0);
		QCOMPARE(odd.isSent, false);
		QCOMPARE(odd.messageMF, QByteArray("abc")); // characters outside base64 are skipped
	}

	void headEncryption() {
		becomeUser(_vectors, A, B);
		// The two sizes sit on either side of a block edge. Padding always adds at least one byte,
		// so 15 bytes fill one block of 16, while 16 bytes need a second block and give 32.
		for (int size : { 15, 16 }) {
			const QByteArray head(size, 'h');
			const QByteArray cipher = Pexi::messageHeadEncryption(A, B, head);
			QCOMPARE(cipher.size(), size == 15 ? 16 : 32);
			QCOMPARE(Pexi::messageHeadDecryption(A, B, cipher), head);
		}
		const QByteArray cipher = Pexi::messageHeadEncryption(A, B, "head bytes");
		// The reader calls with the two ids swapped: what A sealed for B must open as B's message
		// from A.
		becomeUser(_vectors, B, A);
		QCOMPARE(Pexi::messageHeadDecryption(B, A, cipher), QByteArray("head bytes"));
		LogCapture log;
		QVERIFY(Pexi::messageHeadEncryption(B, "u404", "head").isEmpty());
		QVERIFY(log.mentions("messageHeadEncryption get head failed. key empty"));
		// 17 bytes are not a whole number of 16-byte blocks, so this cannot be a cipher.
		QVERIFY(Pexi::messageHeadDecryption(B, A, QByteArray(17, 'x')).isEmpty());
	}

	// Encrypted on one side, read on the other with its own key store, and re-read by the sender.
	void messageRoundTrip_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<bool>("room");
		QTest::newRow("one-to-one") << QString::fromUtf8("你好, world") << false;
		QTest::newRow("empty") << QString() << false;
		QTest::newRow("long") << QString("x").repeated(5000) << false;
		QTest::newRow("room") << QString("to the room") << true;
	}
	void messageRoundTrip() {
		QFETCH(QString, text);
		QFETCH(bool, room);
		// In a room both sides pass the room's id as self and as other, so the keys are found
		// under Room and not under a user.
		const QString self = room ? Room : A, other = room ? Room : B;
		becomeUser(_vectors, A, B);
		if (room) {
			storeBundle(SMKeysStore::instance(), Room, modelBundle(_vectors, "u2002"), true);
		}
		Pexi::EncryptHead head;
		LogCapture log;
		const QByteArray cipher = Pexi::messageEncryption(self, other, text, head);
		QVERIFY(!cipher.isEmpty());
		// The size follows from the UTF-8 bytes, not the characters. The first row has 13 bytes
		// and gives 16, the empty text also gives 16, and 5000 bytes give 16 * (312 + 1) = 5008.
		QCOMPARE(cipher.size(), 16 * (text.toUtf8().size() / 16 + 1));
		QCOMPARE(head.otkIndex, Pexi::otkIndexForDate(QDate::currentDate()));
		// Rows with the same two users all expect 1, so becomeUser has to start the count afresh.
		QCOMPARE(head.ratchetCount, 1);
		QCOMPARE(head.messageMF.size(), 32);
		QCOMPARE(head.messageHMac.size(), 32);
		QCOMPARE(head.messageSignature.size(), 128);
		// QCOMPARE treats a null and an empty QString as equal, so for the empty row this line
		// accepts either. The receiving side below insists on null.
		QCOMPARE(Pexi::messageSentDecryption(self, other, head, cipher), text.isEmpty() ? QString() : text);

		becomeUser(_vectors, B, A);
		// The switch to B needs the room's bundle stored again, the same one that the sender used.
		if (room) {
			storeBundle(SMKeysStore::instance(), Room, modelBundle(_vectors, "u2002"), true);
		}
		const QString peerSelf = room ? Room : B, peerOther = room ? Room : A;
		const QString read = Pexi::messageReceivedDecryption(peerSelf, peerOther, head, cipher);
		if (text.isEmpty()) {
			QVERIFY(read.isNull()); // an empty plaintext is never a successful decryption
		} else {
			QCOMPARE(read, text);
		}
		QVERIFY(!log.mentions(QString::fromLatin1(head.messageMF.toBase64())));
	}

	// A message as an earlier build wrote it, whole (head and cipher): the sender and the peer still
	// read it, and a new signature still verifies the way the peers check it.
	void messageWrittenBefore() {
		// The text has 25 ASCII bytes and two characters of 3 bytes, 31 in all, which one padding
		// byte fills up to the 32 bytes of the stored cipher. The record belongs to the keys in
		// _vectors, so changing those makes it unreadable.
		const QString text = QString::fromUtf8("sent before, read after: \xE4\xBD\xA0\xE5\xA5\xBD");
		Pexi::EncryptHead head;
		head.otkIndex = 53;
		head.ratchetCount = 1;
		head.messageMF = QByteArray::fromHex("286d9df8782e55be1f0e0f45833515c7a5c10566c19ae2cd82814a2f76b8e72c");
		head.messageHMac = QByteArray::fromHex("0bd347bfdc66ad2194ba8a5cd1a400d2da77d5dce39586d6c58ff8e837451629");
		head.messageSignature = QByteArray::fromHex(
			"1e91d752b27454ef2166d1e1deaf495a73bbb7144228b75026beafacb116f1a44c8503d66ee259b486dfc96d699b01d2"
			"3d363aaefe45281fab0d6a8280e364df7fd020d7a1c1ebc2777fffa1fc192698db946533ddaea6cf158875ff7dcd5223"
			"83e1aa6f611d6e5914438fba15443b2d51d45df4067cdfd3d0ae11168af722c1");
		const QByteArray cipher = QByteArray::fromHex("863687425fad1953e3ced082f7844db9fb11777590caebf5aabfec44e0a62694");
		becomeUser(_vectors, B, A);
		QCOMPARE(Pexi::messageReceivedDecryption(B, A, head, cipher), text);
		becomeUser(_vectors, A, B);
		QCOMPARE(Pexi::messageSentDecryption(A, B, head, cipher), text);

		// The same text now: its own keys and signature, checked by the verifier alone.
		Pexi::EncryptHead now;
		const QByteArray sealed = Pexi::messageEncryption(A, B, text, now);
		QCOMPARE(sealed.size(), cipher.size());
		// The signature covers the cipher: the new one fits the new cipher and must not fit the
		// stored one, although both carry the same text.
		QVERIFY(verifySignature(sealed, now.messageSignature));
		QVERIFY(!verifySignature(cipher, now.messageSignature));
	}

	void successiveMessagesDiffer() {
		becomeUser(_vectors, A, B);
		Pexi::EncryptHead first, second;
		const QByteArray one = Pexi::messageEncryption(A, B, "same", first);
		// mfInput joins the text and a time in milliseconds, so two equal texts give different
		// input only in different milliseconds. The wait makes sure of that.
		QTest::qWait(2);
		const QByteArray two = Pexi::messageEncryption(A, B, "same", second);
		QCOMPARE(second.ratchetCount, first.ratchetCount + 1);
		QVERIFY(first.messageMF != second.messageMF);
		QVERIFY(one != two);
		// Attachment heads draw from the same counter.
		Pexi::EncryptAttachmentHead attachment;
		QVERIFY(Pexi::attachmentEncryptHead(A, B, QString(), attachment));
		QCOMPARE(attachment.ratchetCount, second.ratchetCount + 1);
		QCOMPARE(attachment.messageMF.size(), 32);
	}

	void decryptionRefusals_data() {
		QTest::addColumn<QString>("damage");
		QTest::addColumn<QString>("logged");
		// The expected texts are matched letter by letter, odd spelling included, so a change of
		// wording in the module's log has to be repeated here.
		QTest::newRow("cipher byte") << "cipher" << "chechHeadSignature failed";
		QTest::newRow("hmac") << "hmac" << "hmac not match";
		QTest::newRow("short signature") << "signature127" << "messageSignature(127)";
		QTest::newRow("long signature") << "signature129" << "messageSignature(129)";
		// These two rows lie one past the end: the ratchet count may go up to 1000 and the index
		// runs from 0 to 99. Both are reported as a missing chain key, not as a range error.
		QTest::newRow("ratchet above 1000") << "ratchet" << "chain key empty";
		QTest::newRow("index 100") << "index" << "chain key empty";
		QTest::newRow("mf") << "mf" << "hmac not match";
	}
	void decryptionRefusals() {
		QFETCH(QString, damage);
		QFETCH(QString, logged);
		becomeUser(_vectors, A, B);
		Pexi::EncryptHead head;
		const QString text("secret words");
		QByteArray cipher = Pexi::messageEncryption(A, B, text, head);
		QVERIFY(!cipher.isEmpty());
		if (damage == "cipher") {
			// Flipping one bit keeps the size, so the refusal comes from the signature and not
			// from a length check.
			cipher[3] = char(cipher[3] ^ 1);
		} else if (damage == "hmac") {
			head.messageHMac[0] = char(head.messageHMac[0] ^ 1);
		} else if (damage == "signature127") {
			head.messageSignature.chop(1);
		} else if (damage == "signature129") {
			head.messageSignature.append('x');
		} else if (damage == "ratchet") {
			head.ratchetCount = 1001;
		} else if (damage == "index") {
			head.otkIndex = 100;
		} else if (damage == "mf") {
			head.messageMF[0] = char(head.messageMF[0] ^ 1);
		}
		becomeUser(_vectors, B, A);
		// Installed after the switch of user, so that the lines checked below come from the
		// decryption alone.
		LogCapture log;
		QVERIFY(Pexi::messageReceivedDecryption(B, A, head, cipher).isNull());
		QVERIFY2(log.mentions(logged), qPrintable(LogCapture::lines().join('\n')));
		QVERIFY(!log.mentions(text));
		QVERIFY(!log.mentions(QString::fromLatin1(head.messageMF.toBase64())));
		// Nothing made with the keys, nor the cipher, is logged.
		QVERIFY(!log.mentions(QString::fromLatin1(head.messageHMac.toBase64())));
		QVERIFY(!log.mentions(QString::fromLatin1(head.messageSignature.toBase64())));
		QVERIFY(!log.mentions(QString::fromLatin1(cipher.toBase64())));
		// The searches above look for base64 forms. The limit on length also catches a long dump
		// in another form.
		for (const auto &line : LogCapture::lines()) {
			QVERIFY2(line.size() < 400, qPrintable(line));
		}
	}

	void missingKeysSendNothing() {
		becomeUser(_vectors, A, B);
		Pexi::EncryptHead head;
		LogCapture log;
		QVERIFY(Pexi::messageEncryption(A, "u404", "text", head).isEmpty());
		// The head is filled in before the keys are looked up, so count and index are set even
		// though nothing was encrypted. The empty result is a clear sign of failure, since even an
		// empty text gives a cipher of 16 bytes.
		QCOMPARE(head.ratchetCount, 1);
		QCOMPARE(head.otkIndex, Pexi::otkIndexForDate(QDate::currentDate()));
		QVERIFY(log.mentions(QString("messageEncryption faild, chain key empty. self:%1, other:u404, otkIndex: %2, ratchetCount: 1")
			.arg(A).arg(head.otkIndex)));
	}

	void textEndsAtZeroByte() {
		becomeUser(_vectors, A, B);
		Pexi::EncryptHead head;
		// The text has 12 characters, and the 6 before the zero come back.
		const QString text = QString("before") + QChar(0) + QString("after");
		const QByteArray cipher = Pexi::messageEncryption(A, B, text, head);
		QCOMPARE(Pexi::messageSentDecryption(A, B, head, cipher), QString("before"));
	}

	void attachmentBody() {
		becomeUser(_vectors, A, B);
		Pexi::EncryptAttachmentHead attachment;
		QVERIFY(Pexi::attachmentEncryptHead(A, B, "/tmp/picture.png", attachment));
		// The test sets these three fields itself before it uses the head. They tell whose keys to
		// take and in which direction.
		attachment.isSent = true;
		attachment.self = A;
		attachment.other = B;
		Pexi::EncryptHead first, second;
		const QByteArray one = Pexi::attchementEncryption(attachment, R"({"size":10})", first);
		const QByteArray two = Pexi::attchementEncryption(attachment, R"({"size":10})", second);
		QVERIFY(!one.isEmpty());
		QCOMPARE(one, two); // same head, same keys and IV
		QCOMPARE(first.otkIndex, attachment.otkIndex);
		QCOMPARE(first.ratchetCount, attachment.ratchetCount);
		QCOMPARE(first.messageMF, attachment.messageMF);
		QCOMPARE(first.messageHMac, second.messageHMac);
		// No ratchet count was taken.
		QCOMPARE(SMKeysStore::instance().nextRatchetCount(A, B), attachment.ratchetCount + 1);
		QCOMPARE(Pexi::messageSentDecryption(A, B, first, one), QString(R"({"size":10})"));
		becomeUser(_vectors, B, A);
		QCOMPARE(Pexi::messageReceivedDecryption(B, A, first, one), QString(R"({"size":10})"));
	}

	void replies() {
		becomeUser(_vectors, A, B);
		const QString quoted = QString::fromUtf8("quoted 文字");
		const QString hex = Pexi::messageReplyEncryption(A, B, quoted);
		QCOMPARE(hex, hex.toLower());
		// The reply is hex, two digits for each cipher byte. The quoted text has 7 + 6 = 13 UTF-8
		// bytes, hence one block and 32 digits.
		QCOMPARE(hex.size(), 32 * (quoted.toUtf8().size() / 16 + 1));
		QCOMPARE(Pexi::messageReplyEncryption(A, B, QString()).size(), 32);
		QCOMPARE(Pexi::messageReplyEncryption(A, B, QString(16, 'q')).size(), 64);
		becomeUser(_vectors, B, A);
		QCOMPARE(Pexi::messageReplyDecryption(B, A, hex), quoted);
		QCOMPARE(Pexi::messageReplyDecryption(B, A, hex.toUpper()), quoted);
		LogCapture log;
		QVERIFY(Pexi::messageReplyDecryption(B, "u404", hex).isNull());
		QVERIFY(Pexi::messageReplyEncryption(B, "u404", quoted).isNull());
		QVERIFY(log.mentions("head key empty"));
		// Two digits fewer remove one byte, and the remaining 15 are no whole block.
		QVERIFY(Pexi::messageReplyDecryption(B, A, hex.left(hex.size() - 2)).isNull());
	}

	void fileSizes_data() {
		QTest::addColumn<int>("plainSize");
		QTest::addColumn<int>("cipherSize");
		// The file is cut into segments of 512 bytes, each padded on its own, so a full segment
		// becomes 528. 1000 bytes give 528 + 496 = 1024, since the remaining 488 are padded to
		// 496. An empty file has no segment and stays empty.
		QTest::newRow("0") << 0 << 0;
		QTest::newRow("1") << 1 << 16;
		QTest::newRow("15") << 15 << 16;
		QTest::newRow("16") << 16 << 32;
		QTest::newRow("511") << 511 << 512;
		QTest::newRow("512") << 512 << 528;
		QTest::newRow("513") << 513 << 544;
		QTest::newRow("1000") << 1000 << 1024;
		QTest::newRow("1024") << 1024 << 1056;
		QTest::newRow("1 MiB + 3") << (1 << 20) + 3 << 2048 * 528 + 16;
	}
	void fileSizes() {
		QFETCH(int, plainSize);
		QFETCH(int, cipherSize);
		TestSupport::TempDir dir;
		const QByteArray plain = pattern(plainSize);
		QVERIFY(writeFile(dir.filePath("plain"), plain));

		becomeUser(_vectors, A, B);
		Pexi::EncryptAttachmentHead head;
		QVERIFY(Pexi::attachmentEncryptHead(A, B, dir.filePath("plain"), head));
		head.isSent = true;
		head.self = A;
		head.other = B;
		QString target = dir.filePath("cipher");
		// Starts at -1 so that the row with 0 bytes shows whether the count was written at all.
		qint64 count = -1;
		QVERIFY(Pexi::fileEncryption(dir.filePath("plain"), target, Pexi::encryptHeadToJson(head), &count));
		// The target is passed by reference because its name may be changed when it is taken, as
		// targetNames shows. Here it is free and must stay.
		QCOMPARE(target, dir.filePath("cipher"));
		QCOMPARE(count, qint64(plainSize));
		QCOMPARE(fileBytes(target).size(), cipherSize);

		// The sender reads its own upload back.
		QString own = dir.filePath("own");
		QVERIFY(Pexi::fileDecryption(target, own, Pexi::encryptHeadToJson(head), &count));
		QCOMPARE(fileBytes(own), plain);

		// The receiver, with its own store and the head as it arrives.
		becomeUser(_vectors, B, A);
		Pexi::EncryptAttachmentHead received = head;
		// The receiver holds the mirrored head: direction and ids are swapped, while index, count
		// and messageMF stay as the sender made them.
		received.isSent = false;
		received.self = B;
		received.other = A;
		QString theirs = dir.filePath("theirs");
		QVERIFY(Pexi::fileDecryption(target, theirs, Pexi::encryptHeadToJson(received), &count));
		QCOMPARE(count, qint64(plainSize));
		QCOMPARE(fileBytes(theirs), plain);
	}

	void fileFailuresLeaveNoTarget_data() {
		QTest::addColumn<QString>("damage");
		QTest::newRow("padding of the last segment") << "padding";
		QTest::newRow("truncated") << "truncated";
		QTest::newRow("one segment short by 16") << "short16";
		QTest::newRow("wrong keys") << "keys";
	}
	void fileFailuresLeaveNoTarget() {
		QFETCH(QString, damage);
		TestSupport::TempDir dir;
		QVERIFY(writeFile(dir.filePath("plain"), pattern(1500)));
		becomeUser(_vectors, A, B);
		Pexi::EncryptAttachmentHead head;
		QVERIFY(Pexi::attachmentEncryptHead(A, B, "plain", head));
		head.isSent = true;
		head.self = A;
		head.other = B;
		QString target = dir.filePath("cipher");
		QVERIFY(Pexi::fileEncryption(dir.filePath("plain"), target, Pexi::encryptHeadToJson(head)));
		QByteArray cipher = fileBytes(target);
		if (damage == "padding") {
			// A segment carries no check of its own but its padding. A damaged last byte decrypts the
			// last block to random bytes, whose padding comes out valid about once in 256 keys; the same
			// byte of the block before turns the padding's count from 4 (1500 bytes leave 476 in the last
			// segment) into 4 ^ 0x5a, which no key makes valid.
			const int at = cipher.size() - 16 - 1;
			cipher[at] = char(cipher[at] ^ 0x5a);
		} else if (damage == "truncated") {
			// Leaves 475 bytes in the last segment, which is not a multiple of 16.
			cipher.chop(5);
		} else if (damage == "short16") {
			// Leaves 464 bytes, whole blocks but without the padding. The last plain byte is then
			// pattern byte 1487, which is 244, and no padding count exceeds 16.
			cipher.chop(16);
		} else {
			head.messageMF = sm3("another");
		}
		QVERIFY(writeFile(target, cipher));
		QString out = dir.filePath("out");
		QVERIFY(!Pexi::fileDecryption(target, out, Pexi::encryptHeadToJson(head)));
		// The segments before the damaged one can be decrypted, so a failure at the end must not
		// leave their output behind.
		QVERIFY(!QFile::exists(dir.filePath("out")));
	}

	void fileWithoutKeys() {
		TestSupport::TempDir dir;
		QVERIFY(writeFile(dir.filePath("plain"), "abc"));
		becomeUser(_vectors, A, B);
		Pexi::EncryptAttachmentHead head;
		head.self = A;
		head.other = "u404";
		head.messageMF = sm3("x");
		LogCapture log;
		QString target = dir.filePath("cipher");
		QVERIFY(!Pexi::fileEncryption(dir.filePath("plain"), target, Pexi::encryptHeadToJson(head)));
		// The head was never given an index or a count, so the line shows the defaults, 0 and 0.
		QVERIFY(log.mentions("file encrypt faild, chain key empty. self:u1001, other:u404, otk:0, ratchet:0"));
		QVERIFY(!QFile::exists(target));
		QVERIFY(!Pexi::fileDecryption(dir.filePath("plain"), target, Pexi::encryptHeadToJson(head)));
		// The logged head keeps its messageMF field but with an empty value.
		QVERIFY(log.mentions(R"("messageMF":"")"));
		QVERIFY(!log.mentions(QString::fromLatin1(head.messageMF.toBase64())));
	}

	void targetNames() {
		TestSupport::TempDir dir;
		const QString wanted = dir.filePath("T");
		QVERIFY(writeFile(wanted, "x"));
		QCOMPARE(Pexi::freeEncryptionTarget(wanted), wanted + "1");
		QCOMPARE(Pexi::freeDecryptionTarget(wanted), wanted + "1");
		QVERIFY(writeFile(wanted + "1", "x"));
		// The two functions count differently once T and T1 are taken. For encryption the number
		// is replaced, giving T2, while for decryption the next number is appended to the name
		// already tried, giving T12.
		QCOMPARE(Pexi::freeEncryptionTarget(wanted), wanted + "2");
		QCOMPARE(Pexi::freeDecryptionTarget(wanted), wanted + "12");

		becomeUser(_vectors, A, B);
		Pexi::EncryptAttachmentHead head;
		QVERIFY(Pexi::attachmentEncryptHead(A, B, "p", head));
		head.self = A;
		head.other = B;
		QString target = wanted;
		// Source and target are the same path here. The output moves to the next free name, the
		// caller's variable is updated, and the source keeps its content.
		QVERIFY(Pexi::fileEncryption(wanted, target, Pexi::encryptHeadToJson(head)));
		QCOMPARE(target, wanted + "2");
		QCOMPARE(fileBytes(wanted), QByteArray("x"));
	}

	// AES-CBC of NIST SP 800-38A F.2.5: a data block begins with the vector's ciphertext.
	void dataBlocksPublishedVector() {
		const QByteArray plain = QByteArray::fromHex(
			"6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
			"30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
		QByteArray data = plain, out;
		QVERIFY(Pexi::dataEncryption(data, out));
		// 64 bytes still give a full block of 512 + 16. In CBC a cipher block depends only on the
		// plaintext up to that point, so the fill after the vector does not change the first 64
		// bytes.
		QCOMPARE(out.size(), 528);
		QCOMPARE(out.left(64).toHex(), QByteArray(
			"f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
			"39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"));
	}

	void dataBlockSizes_data() {
		QTest::addColumn<int>("plainSize");
		QTest::addColumn<int>("cipherSize");
		QTest::newRow("0") << 0 << 0;
		QTest::newRow("1") << 1 << 528;
		QTest::newRow("512") << 512 << 528;
		QTest::newRow("513") << 513 << 1056;
		QTest::newRow("1000") << 1000 << 1056;
	}
	void dataBlockSizes() {
		QFETCH(int, plainSize);
		QFETCH(int, cipherSize);
		QByteArray plain = pattern(plainSize), cipher, back;
		QVERIFY(Pexi::dataEncryption(plain, cipher));
		QCOMPARE(cipher.size(), cipherSize);
		// 1 byte and 512 bytes both give 528, so the cipher does not tell the plain size and the
		// caller has to supply it.
		QVERIFY(Pexi::dataDecryption(cipher, back, quint32(plainSize)));
		QCOMPARE(back, plain);
	}

	void dataBlockRefusals() {
		QByteArray plain = pattern(1000), cipher, back;
		QVERIFY(Pexi::dataEncryption(plain, cipher));
		// A size that does not fit the blocks is an error, not 24 bytes of zero fill.
		QVERIFY(!Pexi::dataDecryption(cipher, back, 0));
		QVERIFY(!Pexi::dataDecryption(cipher, back, 1025));
		// Stray bytes after the last whole block are left aside.
		QByteArray stray = cipher + QByteArray(100, 's');
		// Cleared so that the comparison cannot pass on bytes from an earlier call.
		back.clear();
		QVERIFY(Pexi::dataDecryption(stray, back, 1000));
		QCOMPARE(back, plain);
		QByteArray broken = cipher;
		// Byte 1055 is the last of the second block of 528. Changing it garbles the final 16
		// bytes, where the padding is. Key, IV and data are fixed, so the outcome is the same in
		// each run.
		broken[1055] = char(broken[1055] ^ 1);
		back.clear();
		QVERIFY(!Pexi::dataDecryption(broken, back, 1000));
	}

	void olderFileFormat() {
		TestSupport::TempDir dir;
		// Evaluated from the left this is 1000 * 512 + 700 = 512700 bytes, which need 1002 blocks.
		const int size = 528 * 1000 / 528 * 512 + 700; // spans two chunks
		QByteArray plain = pattern(size), cipher;
		QVERIFY(Pexi::dataEncryption(plain, cipher));
		QVERIFY(writeFile(dir.filePath("old"), cipher));
		QString target = dir.filePath("out");
		qint64 count = 0;
		// This overload takes the plain size in place of a JSON head and works with the data block
		// key, so no becomeUser is needed.
		QVERIFY(Pexi::fileDecryption(dir.filePath("old"), target, qint64(size), &count));
		QCOMPARE(count, qint64(size));
		QCOMPARE(fileBytes(target), plain);

		QString again = dir.filePath("bad");
		// 512 bytes more would need 1003 blocks, one more than the file has.
		QVERIFY(!Pexi::fileDecryption(dir.filePath("old"), again, qint64(size) + 512));
		QVERIFY(!QFile::exists(again));
		// Without the last 100 bytes 1001 whole blocks remain. They hold 512512 bytes, fewer than
		// the size asked for.
		QVERIFY(writeFile(dir.filePath("cut"), cipher.left(cipher.size() - 100)));
		QVERIFY(!Pexi::fileDecryption(dir.filePath("cut"), again, qint64(size)));
		QVERIFY(!QFile::exists(again));
	}

	void legacyMessages_data() {
		QTest::addColumn<QByteArray>("plain");
		QTest::addColumn<QString>("text");
		QTest::newRow("plain") << QByteArray("hello") << "hello";
		QTest::newRow("white space") << QByteArray(" \n hello there \r\n") << "hello there";
		// The length is given because the constructor would otherwise stop at the zero byte.
		QTest::newRow("zero byte") << QByteArray("first\0second", 12) << "first";
		QTest::newRow("utf-8") << QString::fromUtf8("旧消息").toUtf8() << QString::fromUtf8("旧消息");
	}
	void legacyMessages() {
		QFETCH(QByteArray, plain);
		QFETCH(QString, text);
		const QByteArray cipher = legacyCipher(plain, kNistKey, kNistIv);
		QCOMPARE(Pexi::messageDecryption_old(QString::fromLatin1(cipher.toHex())), text);
		QCOMPARE(Pexi::messageDecryption_old(QString::fromLatin1(cipher.toHex().toUpper())), text);
		// 30 hex digits are 15 bytes, less than one block.
		QVERIFY(Pexi::messageDecryption_old(QString::fromLatin1(cipher.toHex().left(30))).isNull());
		// A message of 16384 bytes is valid as a cipher but too long to be accepted.
		const QByteArray huge = legacyCipher(QByteArray(16384, 'h'), kNistKey, kNistIv);
		QVERIFY(Pexi::messageDecryption_old(QString::fromLatin1(huge.toHex())).isNull());
	}

	void softwareKeySerial() {
		const QString serial = Pexi::softwareKeySerial(QString::fromUtf8("名字"));
		QCOMPARE(serial.size(), 20);
		QVERIFY(serial.startsWith("pexi.sw_S"));
		// The fixed start has 9 characters, which leaves 11 lowercase hex digits. The name itself
		// must not appear in the serial.
		QVERIFY(QRegularExpression("^[0-9a-f]{11}$").match(serial.mid(9)).hasMatch());
	}

	// Sending on one thread, reading on others, a file and the data blocks on more, all at once: the
	// module and key-store locks must neither deadlock nor mix up results.
	void concurrentUse() {
		// Called once, before the threads start, because it changes the key store that all of them
		// use.
		becomeUser(_vectors, A, B);
		TestSupport::TempDir dir;
		QVERIFY(writeFile(dir.filePath("plain"), pattern(5000)));
		// Workers count failures instead of using QVERIFY, which would merely return from the
		// lambda and not from the test.
		std::atomic<int> failures { 0 };
		std::vector<std::thread> threads;
		for (int t = 0; t != 3; ++t) {
			// t is captured by value because the loop changes it. The rest is captured by
			// reference and outlives the threads, which are joined below.
			threads.emplace_back([&, t] {
				for (int i = 0; i != 8; ++i) {
					const QString text = QString("thread %1 message %2").arg(t).arg(i);
					Pexi::EncryptHead head;
					const QByteArray cipher = Pexi::messageEncryption(A, B, text, head);
					if (Pexi::messageSentDecryption(A, B, head, cipher) != text
						|| Pexi::messageReplyDecryption(A, B, Pexi::messageReplyEncryption(A, B, text)) != text) {
						++failures;
					}
				}
			});
		}
		threads.emplace_back([&] {
			for (int i = 0; i != 4; ++i) {
				Pexi::EncryptAttachmentHead head;
				Pexi::attachmentEncryptHead(A, B, "plain", head);
				head.isSent = true;
				head.self = A;
				head.other = B;
				QString cipher = dir.filePath(QString("cipher%1").arg(i)), back = dir.filePath(QString("back%1").arg(i));
				if (!Pexi::fileEncryption(dir.filePath("plain"), cipher, Pexi::encryptHeadToJson(head))
					|| !Pexi::fileDecryption(cipher, back, Pexi::encryptHeadToJson(head))
					|| fileBytes(back) != pattern(5000)) {
					++failures;
				}
			}
		});
		threads.emplace_back([&] {
			for (int i = 0; i != 20; ++i) {
				QByteArray plain = pattern(1000 + i), cipher, back;
				if (!Pexi::dataEncryption(plain, cipher) || !Pexi::dataDecryption(cipher, back, quint32(plain.size()))
					|| back != plain) {
					++failures;
				}
			}
		});
		// Destroying a joinable thread ends the program, so all are joined before the check that
		// may return early.
		for (auto &thread : threads) {
			thread.join();
		}
		QCOMPARE(failures.load(), 0);
	}

private:
	QJsonObject _vectors;
};

// Gives the test a QCoreApplication without a GUI.
QTEST_GUILESS_MAIN(VorinTest)
#include "tst_vorin.moc"
