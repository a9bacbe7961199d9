/*
 * Checks the framed files of local storage from the cipher up to the files on disk: AES-IGE, key
 * derivation, record framing with its signature, the two copies of a file, and encrypted records.
 * init() points the storage paths at a fresh temporary folder and cleanup() clears them before
 * that folder goes. writeFramed() and readFramed() carry plain records through a write and a read,
 * and the damage tests change the raw bytes on disk in between. A copy is named after its file
 * plus "0" or "1", and setModified() sets which of the two counts as newer.
 */
#include "framedfile.h"
#include "framedtestutil.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QtEndian>
#include <QtTest>

#include <openssl/evp.h>

#include <utime.h>

#if defined(__aarch64__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

using namespace Local;

namespace {

// The salt is fixed, so equal passcodes give equal keys in every test. The expected values in
// derivedKeyVectors_data() hold for this salt only.
LocalAuthKey keyFrom(const QByteArray &passcode) {
	LocalAuthKey key;
	deriveLocalKey(passcode, QByteArray(32, 's'), key);
	return key;
}

// An encrypted block with a chosen length field, encrypted correctly under key.
QByteArray craftBlock(quint32 lengthField, int paddedSize, const LocalAuthKey &key) {
	QByteArray plain(paddedSize, 'p');
	// The first four bytes are the length, little-endian, and it counts itself: 20 in a block of
	// 32 means 16 bytes of data and 12 of padding.
	qToLittleEndian(lengthField, plain.data());
	// The hash covers the whole block with its padding. The AES key and IV are derived from it,
	// and it is put in front of the cipher text so that a reader can derive them too and check the
	// result.
	const QByteArray hash = QCryptographicHash::hash(plain, QCryptographicHash::Sha1).left(16);
	uchar aesKey[32], aesIV[32];
	key.prepareAES(reinterpret_cast<const uchar*>(hash.constData()), aesKey, aesIV, false);
	QByteArray cipher(paddedSize, Qt::Uninitialized);
	aesIgeEncrypt(plain.constData(), cipher.data(), paddedSize, aesKey, 32, aesIV);
	return hash + cipher;
}

// utime() sets whole seconds and a test writes its copies within moments, so an explicit age is
// needed to make their order certain.
void setModified(const QString &path, int secondsAgo) {
	const time_t when = time(nullptr) - secondsAgo;
	struct utimbuf times = { when, when };
	utime(QFile::encodeName(path).constData(), &times);
}

// finish() is called here for its result. A writer that is merely destroyed completes its file as
// well, which several tests below use, but then nobody learns whether that worked.
bool writeFramed(const QString &name, const QList<QByteArray> &records, FramedFileOptions options) {
	FramedFileWriter writer(name, options);
	for (const QByteArray &record : records) {
		if (!writer.writeRecord(record)) return false;
	}
	return writer.finish();
}

// Reads records until the stream ends or one fails. After a failure ok is false and the list still
// ends with whatever the failed record gave, so the list means nothing without ok.
QList<QByteArray> readFramed(const QString &name, FramedFileOptions options, bool *ok) {
	QList<QByteArray> result;
	FileReadDescriptor file;
	*ok = readFile(file, name, options);
	while (*ok && !file.stream.atEnd()) {
		QByteArray record;
		file.stream >> record;
		*ok = _checkStreamStatus(file.stream);
		result.append(record);
	}
	return result;
}

} // namespace

class FramedFileTest : public QObject {
	Q_OBJECT

private:
	// Lives as long as the test object, so OpenSSL is set up before the first test and stays so
	// through the last.
	InitOpenSSL _openssl;
	std::unique_ptr<TestSupport::TempDir> _dir;
	QString base() const { return Local::internal::basePath(); }

private slots:
	void init() {
		_dir = std::make_unique<TestSupport::TempDir>();
		StorageTest::useStorageFolders(_dir->path());
		QDir().mkpath(base());
	}

	void cleanup() {
		// The paths are cleared while the folder still exists, so that storage never points at a
		// deleted one.
		StorageTest::resetStorageFolders();
		_dir.reset();
	}

	// The published IGE vectors (AES-128) and AES-256 ones (FIPS-197's block with a zero IV, and
	// four chained blocks from another implementation), both directions and in place.
	void aesIgeVectors_data() {
		QTest::addColumn<QByteArray>("key");
		// The IV is two blocks long: the first 16 bytes act as the cipher block before the first
		// one, the last 16 as the plain block before it.
		QTest::addColumn<QByteArray>("iv");
		QTest::addColumn<QByteArray>("plain");
		QTest::addColumn<QByteArray>("cipher");
		QTest::newRow("zeros") << QByteArray::fromHex("000102030405060708090A0B0C0D0E0F")
			<< QByteArray::fromHex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F")
			<< QByteArray(32, '\0')
			<< QByteArray::fromHex("1A8519A6557BE652E9DA8E43DA4EF4453CF456B4CA488AA383C79C98B34797CB");
		QTest::newRow("text") << QByteArray::fromHex("5468697320697320616E20696D706C65")
			<< QByteArray::fromHex("6D656E746174696F6E206F6620494745206D6F646520666F72204F70656E5353")
			<< QByteArray::fromHex("99706487A1CDE613BC6DE0B6F24B1C7AA448C8B9C3403E3467A8CAD89340F53B")
			<< QByteArray::fromHex("4C2E204C6574277320686F70652042656E20676F74206974207269676874210A");
		// With a zero IV both XORs of a single IGE block change nothing, so the result is plain
		// AES and the standard's own answer applies.
		QTest::newRow("AES-256 block") << QByteArray::fromHex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F")
			<< QByteArray(32, '\0')
			<< QByteArray::fromHex("00112233445566778899AABBCCDDEEFF")
			<< QByteArray::fromHex("8EA2B7CA516745BFEAFC49904B496089");
		QTest::newRow("AES-256 chain") << QByteArray::fromHex("0B30557A9FC4E90E33587DA2C7EC11365B80A5CAEF14395E83A8CDF2173C6186")
			<< QByteArray::fromHex("0560BB1671CC2782DD3893EE49A4FF5AB5106BC6217CD7328DE8439EF954AF0A")
			<< QByteArray::fromHex("0714212E3B4855626F7C8996A3B0BDCAD7E4F1FE0B1825323F4C596673808D9A"
				"A7B4C1CEDBE8F5020F1C293643505D6A7784919EABB8C5D2DFECF90613202D3A")
			<< QByteArray::fromHex("D2B84B6E0F1D5023F55F77EEBE8E0E1BEE53FBA34C72D10C59BCB854C4407E63"
				"F93939BFDE1183DD0FBAADA5E96EE4A5874A42A4EBC13245EB63C32FC06E569D");
	}

	void aesIgeVectors() {
		QFETCH(QByteArray, key);
		QFETCH(QByteArray, iv);
		QFETCH(QByteArray, plain);
		QFETCH(QByteArray, cipher);
		QByteArray out(plain.size(), Qt::Uninitialized);
		aesIgeEncrypt(plain.constData(), out.data(), plain.size(), key.constData(), key.size(), iv.constData());
		QCOMPARE(out.toHex(), cipher.toHex());
		aesIgeDecrypt(cipher.constData(), out.data(), cipher.size(), key.constData(), key.size(), iv.constData());
		QCOMPARE(out.toHex(), plain.toHex());
		// Input and output are the same buffer here. IGE needs the previous plain and cipher
		// blocks for the next step, so an implementation must save them before it overwrites them.
		aesIgeEncrypt(out.constData(), out.data(), out.size(), key.constData(), key.size(), iv.constData());
		QCOMPARE(out.toHex(), cipher.toHex());
		aesIgeDecrypt(out.constData(), out.data(), out.size(), key.constData(), key.size(), iv.constData());
		QCOMPARE(out.toHex(), plain.toHex());
	}

	// Long runs under many keys give the same bytes as IGE chained by hand over OpenSSL's AES.
	void aesIgeMatchesOpenSsl() {
		// Each block is computed as E(plain XOR previous cipher) XOR previous plain. ECB supplies
		// the bare E, and the two halves of the IV stand in for the blocks before the first.
		const auto reference = [](const QByteArray &key, const QByteArray &iv, const QByteArray &plain) {
			EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
			EVP_EncryptInit_ex(ctx, key.size() == 16 ? EVP_aes_128_ecb() : EVP_aes_256_ecb(), nullptr,
				reinterpret_cast<const uchar*>(key.constData()), nullptr);
			// With padding off and 16 bytes a call, each EVP_EncryptUpdate gives exactly one block
			// and no final call is needed.
			EVP_CIPHER_CTX_set_padding(ctx, 0);
			QByteArray result, prevCipher = iv.left(16), prevPlain = iv.mid(16);
			for (auto offset = 0; offset < plain.size(); offset += 16) {
				QByteArray in = plain.mid(offset, 16), out(16, Qt::Uninitialized);
				for (auto i = 0; i < 16; ++i) in[i] = char(in[i] ^ prevCipher[i]);
				int written = 0;
				EVP_EncryptUpdate(ctx, reinterpret_cast<uchar*>(out.data()), &written,
					reinterpret_cast<const uchar*>(in.constData()), 16);
				for (auto i = 0; i < 16; ++i) out[i] = char(out[i] ^ prevPlain[i]);
				prevCipher = out;
				// Taken from plain again, because the XOR above has changed in.
				prevPlain = plain.mid(offset, 16);
				result += out;
			}
			EVP_CIPHER_CTX_free(ctx);
			return result;
		};
		// Room for the key material (64 bytes), the IV (32) and up to 4096 bytes of plain text, in
		// that order.
		QByteArray bytes(4096 + 64 + 32, Qt::Uninitialized);
		for (auto round = 0; round != 40; ++round) {
			for (auto i = 0; i < bytes.size(); ++i) {
				// A fixed formula rather than random bytes, so a failing round fails again on the
				// next run.
				bytes[i] = char((i * 131 + round * 977 + (i >> 5) * round) & 0xFF);
			}
			const auto keySize = (round % 2) ? 16 : 32;
			// The key starts at byte round, so it differs each time. From round 34 on, a 32-byte
			// key runs a few bytes into the IV, which does no harm to a comparison.
			const auto key = bytes.mid(round, keySize), iv = bytes.mid(64, 32);
			// Every third round is short: round 0 takes one block, round 3 four, round 39 forty.
			// The others take 256 blocks. Code that handles several blocks at once thus also meets
			// lengths that leave a remainder.
			const auto plain = bytes.mid(96, (round % 3) ? 4096 : 16 * (round + 1));
			const auto expected = reference(key, iv, plain);
			QByteArray out(plain.size(), Qt::Uninitialized);
			aesIgeEncrypt(plain.constData(), out.data(), plain.size(), key.constData(), keySize, iv.constData());
			QCOMPARE(out.toHex(), expected.toHex());
			aesIgeDecrypt(out.constData(), out.data(), out.size(), key.constData(), keySize, iv.constData());
			QCOMPARE(out.toHex(), plain.toHex());
		}
	}

	// Every way gives the bytes above, so a fall-back would pass them unseen: OpenSSL's where the
	// test asks for it (the _noaesni run), else on arm64 the processor's AES instructions (qemu's
	// processor has them).
	void aesIgeTakesTheExpectedWay() {
		if (qEnvironmentVariableIsSet("PEXI_NO_AES_INSTRUCTIONS")) {
			QCOMPARE(QByteArray(aesIgePath()), QByteArray("openssl"));
			return;
		}
#if defined(__aarch64__)
		// Only real hardware may skip. Under emulation the instructions are expected, so their
		// absence there fails the test.
		if (!TestSupport::emulated() && !(getauxval(AT_HWCAP) & HWCAP_AES)) {
			QSKIP("this processor has no AES instructions");
		}
		QCOMPARE(QByteArray(aesIgePath()), QByteArray("armv8-aes"));
#else
		QSKIP("asked of the arm64 build");
#endif
	}

	void fileNames_data() {
		QTest::addColumn<QString>("name");
		QTest::addColumn<quint64>("key");
		QTest::newRow("one") << "1000000000000000" << quint64(1);
		// The lowest four bits come first in a name, so the number reads backwards: the leading
		// "0" is the last hex digit of the key.
		QTest::newRow("digits") << "0123456789ABCDEF" << quint64(0xFEDCBA9876543210ULL);
		// Key 0 is the answer for a name that is refused. Only upper-case hex digits are taken,
		// and exactly 16 of them.
		QTest::newRow("lower case") << "0123456789abcdef" << quint64(0);
		QTest::newRow("15 characters") << "100000000000000" << quint64(0);
		QTest::newRow("not a digit") << "G000000000000000" << quint64(0);
	}

	void fileNames() {
		QFETCH(QString, name);
		QFETCH(quint64, key);
		QCOMPARE(keyForFileName(name), key);
		// Only a valid name can be made again from its key; the refused rows all share key 0.
		if (key) {
			QCOMPARE(fileNameForKey(key), name);
		}
		for (int i = 0; i < 100; ++i) {
			quint64 random = 0;
			memset_rand(&random, sizeof(random));
			QCOMPARE(keyForFileName(fileNameForKey(random)), random);
		}
	}

	void recordsRoundTrip() {
		// The second record is null and the third empty. QByteArray's == treats them as equal, so
		// comparing the lists cannot tell them apart and isNull() is asked separately below.
		const QList<QByteArray> records = { QByteArray("first"), QByteArray(), QByteArray(""), QByteArray(1000, 'x') };
		QVERIFY(writeFramed("plain", records, SafeCopies));
		// Layout: magic at 0, version at 4, payload from 8, a 16-byte signature at the end. Each
		// record is a 4-byte length and its bytes, so the payload here is 9 + 4 + 4 + 1004 = 1021
		// bytes and the file 1045. The second record's length follows the 9 bytes of the first.
		const QByteArray raw = StorageTest::readAll(base() + "plain0");
		QVERIFY(!raw.isEmpty());
		QCOMPARE(raw.left(4), QByteArray("MWF$"));
		QCOMPARE(qFromLittleEndian<qint32>(raw.constData() + 4), 20218);
		// The null record is the length 0xFFFFFFFF without bytes.
		QCOMPARE(raw.mid(8 + 4 + 5, 4), QByteArray("\xFF\xFF\xFF\xFF"));
		// Signature: MD5 over payload, payload size, version and magic.
		const QByteArray payload = raw.mid(8, raw.size() - 24);
		QByteArray signed_ = payload;
		signed_.append(QByteArray("\0\0\0\0", 4));
		// The payload size is signed but not stored in the file; a reader has to work it out from
		// the file's size.
		qToLittleEndian(qint32(payload.size()), signed_.data() + payload.size());
		signed_.append(raw.mid(4, 4)).append("MWF$");
		QCOMPARE(raw.right(16), QCryptographicHash::hash(signed_, QCryptographicHash::Md5));
		// The mask covers the permission bits of group and others: the file is for its owner
		// alone.
		QCOMPARE(QFileInfo(base() + "plain0").permissions() & 0x0077, QFileDevice::Permissions());

		bool ok = false;
		const QList<QByteArray> read = readFramed("plain", SafeCopies, &ok);
		QVERIFY(ok);
		QCOMPARE(read, records);
		QVERIFY(read.at(1).isNull());
		QVERIFY(!read.at(2).isNull());
	}

	void twoCopies() {
		// With no copy on disk yet, the first write goes to "0".
		QVERIFY(writeFramed("f", { "v1" }, SafeCopies));
		QVERIFY(QFileInfo::exists(base() + "f0"));
		QVERIFY(writeFramed("f", { "v2" }, SafeCopies)); // only "0": writes "1", removes "0"
		QVERIFY(!QFileInfo::exists(base() + "f0"));
		QVERIFY(QFileInfo::exists(base() + "f1"));

		// Both intact: the older one is rewritten, the newer read.
		QVERIFY(StorageTest::writeAll(base() + "f0", StorageTest::readAll(base() + "f1")));
		// Now f1 is the older copy, so the write goes there, and f0 is removed once f1 is
		// complete.
		setModified(base() + "f1", 100);
		QVERIFY(writeFramed("f", { "v3" }, SafeCopies));
		QVERIFY(QFileInfo::exists(base() + "f1"));
		QVERIFY(!QFileInfo::exists(base() + "f0"));
		bool ok = false;
		QCOMPARE(readFramed("f", SafeCopies, &ok), QList<QByteArray>{ "v3" });
	}

	// A damaged newest copy is skipped and removed; the writer rewrites the damaged copy, never the
	// only intact one.
	void damagedNewestCopy() {
		QVERIFY(writeFramed("f", { "good" }, SafeCopies));
		QByteArray broken = StorageTest::readAll(base() + "f0");
		// Cutting three bytes off the end leaves the signature wrong. f0 is then made older, so a
		// choice by time alone would read the damaged f1.
		broken.chop(3);
		QVERIFY(StorageTest::writeAll(base() + "f1", broken));
		setModified(base() + "f0", 100);

		{
			FramedFileWriter writer("f", SafeCopies);
			writer.writeRecord("next");
			// Until finished the intact copy is untouched and readable.
			bool ok = false;
			QCOMPARE(readFramed("f", SafeCopies, &ok), QList<QByteArray>{ "good" });
			QVERIFY(ok);
			QVERIFY(!QFileInfo::exists(base() + "f1")); // the reader removed the damaged copy
			// The reader has just deleted the file this writer is replacing, and finish() has to
			// succeed all the same.
			QVERIFY(writer.finish());
		}
		bool ok = false;
		QCOMPARE(readFramed("f", SafeCopies, &ok), QList<QByteArray>{ "next" });

		// The writer decides by content, not only by time.
		QVERIFY(writeFramed("g", { "good" }, SafeCopies));
		// The signature does not cover the file's name, so the damaged bytes of f serve for g too.
		// No reader runs before the writer this time, so the writer has to notice the damage
		// itself; by age alone it would overwrite g0, the only intact copy.
		QVERIFY(StorageTest::writeAll(base() + "g1", broken));
		setModified(base() + "g0", 100);
		{
			FramedFileWriter writer("g", SafeCopies);
			writer.writeRecord("next");
			// g1 (damaged, newest) is the target; g0 stays until the write is complete.
			QVERIFY(QFileInfo::exists(base() + "g0"));
		}
		// There was no call to finish(): the end of the scope destroyed the writer, and that
		// completed g1 and removed g0.
		QCOMPARE(readFramed("g", SafeCopies, &ok), QList<QByteArray>{ "next" });
		QVERIFY(!QFileInfo::exists(base() + "g0"));
	}

	void versions_data() {
		QTest::addColumn<qint32>("version");
		QTest::addColumn<bool>("accepted");
		QTest::newRow("older") << 8000 << true;
		QTest::newRow("current") << 20218 << true;
		QTest::newRow("newer") << 20219 << false;
	}

	// A file of a newer version is rejected and never removed or overwritten.
	void versions() {
		QFETCH(qint32, version);
		QFETCH(bool, accepted);
		QVERIFY(writeFramed("v", { "data" }, SafeCopies));
		StorageTest::setFramedVersion(base() + "v0", version);
		const QByteArray raw = StorageTest::readAll(base() + "v0");

		FileReadDescriptor file;
		QCOMPARE(readFile(file, "v", SafeCopies), accepted);
		// This flag is how a caller tells a file of a newer program, which must be kept, from a
		// damaged one.
		QCOMPARE(file.newerVersion, !accepted);
		if (accepted) {
			QCOMPARE(file.version, version);
			return;
		}
		QVERIFY(writeFramed("v", { "mine" }, SafeCopies));
		QCOMPARE(StorageTest::readAll(base() + "v0"), raw);
		// By now v1 is intact, and the usual alternation would turn to v0. The writer has to
		// rewrite v1 instead.
		QVERIFY(writeFramed("v", { "mine again" }, SafeCopies));
		QCOMPARE(StorageTest::readAll(base() + "v0"), raw);
		bool ok = false;
		QCOMPARE(readFramed("v", SafeCopies, &ok), QList<QByteArray>{ "mine again" });
		// Reading must leave v0 alone as well, although it removes copies that are damaged.
		QCOMPARE(StorageTest::readAll(base() + "v0"), raw);
	}

	void encryptedRoundTrip() {
		const LocalAuthKey key = keyFrom("passcode");
		{
			EncryptedDescriptor data(100);
			data.stream << QString("hello") << quint32(7) << QByteArray(50, 'z');
			FramedFileWriter writer("enc", SafeCopies | UserFolder);
			// The file is complete only when the writer is destroyed at the end of this scope, so
			// the read has to come after it.
			QVERIFY(writer.writeEncryptedRecord(data, key));
		}
		FileReadDescriptor file;
		QVERIFY(readEncryptedFramedFile(file, "enc", SafeCopies | UserFolder, key));
		QString text;
		quint32 number = 0;
		QByteArray bytes;
		file.stream >> text >> number >> bytes;
		QVERIFY(_checkStreamStatus(file.stream));
		// The values take 14 + 4 + 54 bytes, 76 with the length field, and are padded to 80 for
		// AES. Being at the end here shows that the four padding bytes are kept out of the stream.
		QVERIFY(file.stream.atEnd());
		QCOMPARE(text, QString("hello"));
		QCOMPARE(number, 7u);
		QCOMPARE(bytes, QByteArray(50, 'z'));

		FileReadDescriptor wrong;
		// The frame's signature needs no key and still matches; it is the hash inside the
		// encrypted block that gives the wrong key away. The descriptor must then be left empty,
		// with no version and no data.
		QVERIFY(!readEncryptedFramedFile(wrong, "enc", SafeCopies | UserFolder, keyFrom("other")));
		QCOMPARE(wrong.version, 0);
		QVERIFY(wrong.data.isEmpty());
	}

	void decryptRejects_data() {
		const LocalAuthKey key = keyFrom("");
		QTest::addColumn<QByteArray>("block");
		// Only a hash with no cipher text behind it; the next row has 17 bytes of cipher text,
		// which is not a whole number of AES blocks.
		QTest::newRow("16 bytes") << QByteArray(16, 'a');
		QTest::newRow("33 bytes") << QByteArray(33, 'a');
		// In this row and the two below the hash is right, so only the check of the length field
		// can refuse them. 33 runs past the 32 bytes, 16 leaves a whole block of padding, which is
		// more than rounding up ever needs, and 3 is less than the field itself.
		QTest::newRow("length above size") << craftBlock(33, 32, key);
		QTest::newRow("16 padding bytes") << craftBlock(16, 32, key);
		QTest::newRow("length below 4") << craftBlock(3, 16, key);
	}

	void decryptRejects() {
		QFETCH(QByteArray, block);
		EncryptedDescriptor result;
		QVERIFY(!decryptLocal(result, block, keyFrom("")));
		EncryptedDescriptor control;
		// A block from the same helper with a proper length is accepted, which shows that the rows
		// fail for their own defect and not because craftBlock() encrypts wrongly.
		QVERIFY(decryptLocal(control, craftBlock(20, 32, keyFrom("")), keyFrom("")));
	}

	void keyMustBeCreated() {
		// A key that was never derived or set. Using it has to throw, or data would be encrypted
		// under, or stored with, meaningless bytes.
		LocalAuthKey empty;
		EncryptedDescriptor data(4);
		data.stream << quint32(1);
		QVERIFY_EXCEPTION_THROWN(encryptBlock(data, empty), ErrorKeyNotReady);
		QByteArray out;
		QDataStream stream(&out, QIODevice::WriteOnly);
		QVERIFY_EXCEPTION_THROWN(empty.write(stream), ErrorKeyNotReady);
	}

	// PBKDF2-HMAC-SHA1 into 256 bytes, against another implementation: 4 rounds for the empty
	// passcode, 4000 for a passcode.
	void derivedKeyVectors_data() {
		QTest::addColumn<QByteArray>("passcode");
		QTest::addColumn<QByteArray>("expected");
		QTest::newRow("empty") << QByteArray() << QByteArray(
			"ef88b2e0a4c4963ccd8f9b24adea05ff828c80bf105634f72b42faa09b3bab61b22b09cc5a972ddb6598c8d63fbdc156"
			"266d0502c65ccd8128a9a1eede4e1567e598d97ebcf415686024df0a2bccbfe02bf7e5c4625d8b3e914ad545697bdee5"
			"9785dbebba541685cd89cad3d5991f78bbb30ff1f0b49cf8d045b5dfe0cde603a98e19bc9237166cd5a66206d2b2a688"
			"07d9daaac4ac9a6b1efee357531eedac773d927b0d4cf68e235aacbc27a6b0eb04eabbd8d1cfdf0fb9bc8ac465e9053f"
			"d3c713b0f45d74709f035be444e02d518239b46c408ce2541eda93fd3ba522c16de45ba036cef2d53174dc5ee5c430ac"
			"fc8c9737b3228ca987c9b7f97de524f6");
		QTest::newRow("passcode") << QByteArray("pass") << QByteArray(
			"d509b2a642f03a389122a9396fb8c7d29e62da4251a02d4dcee7007819bcfd71d654d5c4ef6fcf4dcb7e7864f3a7901c"
			"0d1c911babfe7e4bb0dbd3c9ffb33c0d6de0f4fe148e8b4a656a2f0778b46b7060af9b4f27962ac358633076356e0456"
			"933dfd09e5f76b0979b978f4384f0ebf10cf94103f69a0a519ba6ff4e769a3df844c29dea5ff1f2718d311a3136bb0fc"
			"7c7840fdb36867dbfd044806ccc67de0993a79ec88a3906960ddb4d13478698114a23db97ecfa766190181ced4c79867"
			"df5e2a18f776f260f8c785d5bb8e617dcb49563784d827efb210107634972804f1aa2b506c0fc2a9896d554365c6b934"
			"d643e30724e5b6a1655177d48c103bfa");
	}

	void derivedKeyVectors() {
		QFETCH(QByteArray, passcode);
		QFETCH(QByteArray, expected);
		// The whole key is compared, not just its start: 256 bytes, written as 512 hex digits.
		QCOMPARE(QByteArray(reinterpret_cast<const char*>(keyFrom(passcode).data()), kLocalKeySize).toHex(), expected);
	}

	void derivedKeys() {
		LocalAuthKey a, b, c;
		deriveLocalKey("", QByteArray(32, 's'), a);
		deriveLocalKey("", QByteArray(32, 's'), b);
		deriveLocalKey("x", QByteArray(32, 's'), c);
		QVERIFY(a.created());
		QCOMPARE(QByteArray((const char*)a.data(), 256), QByteArray((const char*)b.data(), 256));
		QVERIFY(QByteArray((const char*)a.data(), 256) != QByteArray((const char*)c.data(), 256));
	}

	// Every truncation and every flipped bit of an encrypted single-copy file: the read fails
	// cleanly; with a second intact copy the intact content is read and the damaged copy goes.
	void damagedFiles() {
		const LocalAuthKey key = keyFrom("");
		{
			EncryptedDescriptor data(20);
			data.stream << QString("stored content");
			// Without SafeCopies there is a single copy, "d0", so no second one can hide a failed
			// read.
			FramedFileWriter writer("d", UserFolder);
			QVERIFY(writer.writeEncryptedRecord(data, key));
		}
		const QString path = Local::internal::userBasePath() + "d0";
		const QByteArray good = StorageTest::readAll(path);
		// True for a refused read as well as for the right content; only wrong content that was
		// accepted gives false. The loops also check read, since here every damaged file has to be
		// refused.
		auto readsGood = [&](bool *read) {
			FileReadDescriptor file;
			*read = readEncryptedFramedFile(file, "d", UserFolder, key);
			if (!*read) return true;
			QString text;
			file.stream >> text;
			return text == "stored content";
		};
		for (int length = 0; length < good.size(); ++length) {
			// The file is written anew for each length, whatever the read before did with it.
			QVERIFY(StorageTest::writeAll(path, good.left(length)));
			bool read = true;
			QVERIFY(readsGood(&read));
			QVERIFY2(!read, qPrintable(QString("truncated to %1").arg(length)));
		}
		for (int bit = 0; bit < good.size() * 8; ++bit) {
			QByteArray bad = good;
			// For bit 35 this flips 0x08 in byte 4, the low byte of the version: 20218 becomes
			// 20210. An older version is acceptable in itself, so only the signature, which covers
			// the version, catches it.
			bad[bit / 8] = char(bad[bit / 8] ^ (1 << (bit % 8)));
			QVERIFY(StorageTest::writeAll(path, bad));
			bool read = true;
			QVERIFY(readsGood(&read));
			QVERIFY2(!read, qPrintable(QString("bit %1 flipped").arg(bit)));
		}

		// With two copies the intact one wins, whichever is newer.
		QVERIFY(writeFramed("two", { "intact" }, SafeCopies));
		const QByteArray intact = StorageTest::readAll(base() + "two0");
		// The cuts fall at an empty file, inside the magic, inside the version, just after the
		// first record's length, and one byte short of the full signature.
		for (int length : { 0, 3, 7, 12, intact.size() - 1 }) {
			QVERIFY(StorageTest::writeAll(base() + "two0", intact));
			QVERIFY(StorageTest::writeAll(base() + "two1", intact.left(length)));
			// The damaged copy is made the newer one, so the reader meets it first and has to fall
			// back to two0.
			setModified(base() + "two0", 100);
			bool ok = false;
			QCOMPARE(readFramed("two", SafeCopies, &ok), QList<QByteArray>{ "intact" });
			QVERIFY(!QFileInfo::exists(base() + "two1"));
		}
	}

	void newKeysAndRemoval() {
		const LocalFileKey key = newFileKey(UserFolder | SafeCopies);
		QVERIFY(key != 0);
		{
			FramedFileWriter writer(key, UserFolder | SafeCopies);
			writer.writeRecord("x");
		}
		QVERIFY(fileKeyInUse(Local::internal::userBasePath() + fileNameForKey(key), SafeCopies));
		// The key alone names the files, so both copies have to go; one left behind would keep the
		// key in use.
		removeKeyFiles(key, UserFolder | SafeCopies);
		QVERIFY(!fileKeyInUse(Local::internal::userBasePath() + fileNameForKey(key), SafeCopies));

		// Nothing happens while storage is not ready.
		Local::internal::userBasePath().clear();
		// Without a user folder there is nowhere to look for a free name, so the answer is 0, the
		// value that means no key.
		QCOMPARE(newFileKey(UserFolder), LocalFileKey(0));
		FramedFileWriter writer("u", UserFolder);
		// A writer can still be made in this state, but it refuses records, so callers have to
		// look at the result.
		QVERIFY(!writer.writeRecord("x"));
	}
};

QTEST_GUILESS_MAIN(FramedFileTest)
#include "tst_framedfile.moc"
