/*
 * Checks the program's CRC-32, SHA-1, SHA-256 and MD5 functions against fixed digests, zlib and
 * Qt, and checks that random bytes demand an initialised OpenSSL. Most slots come in pairs, where
 * the _data slot fills a table and its partner runs once per row. The program also starts itself
 * as a child process: main() sees an environment variable, asks for random bytes at once and runs
 * no tests. That keeps the expected process exit away from the test run itself.
 */
#include "core/types.h"
#include "testsupport.h"

#include <QtTest>

#include <zlib.h>

#if defined(__aarch64__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif


namespace {

// Gives lower-case digits, so expected digests must be written in lower case. The size is in
// bytes, half the length of the result.
QByteArray hex(const void *data, int size) {
	return QByteArray(static_cast<const char *>(data), size).toHex();
}

const QByteArray kMillionA(1000000, 'a');
// At 56 bytes, the padding byte and the 8-byte length no longer fit in the same 64-byte block (56
// + 1 + 8 = 65), so the hash must add a second one.
const QByteArray k448Bits("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");

} // namespace

// Hashes against published vectors, and the random bytes.
class HashesTest : public QObject {
	Q_OBJECT

private slots:
	// In a fresh process of this program, without InitOpenSSL.
	void randomBytesBeforeInitEndTheProcess() {
		QProcess child;
		auto env = QProcessEnvironment::systemEnvironment();
		// Set in the child's copy of the environment only; main() tests for its presence, not its
		// value.
		env.insert("PEXI_RAND_BEFORE_INIT", "1");
		child.setProcessEnvironment(env);
		child.start(QCoreApplication::applicationFilePath(), QStringList());
		QVERIFY(child.waitForFinished(30000));
		QCOMPARE(child.exitStatus(), QProcess::NormalExit);
		// main() returns 0 if memset_rand() comes back, so 255 together with a normal exit shows
		// that the call itself ended the process.
		QCOMPARE(child.exitCode(), 255);
		QVERIFY(child.readAllStandardError().contains("memset_rand() called before OpenSSL init"));
	}

	void randomBytes() {
		// Must stand before the first memset_rand() call, which would otherwise end the process,
		// and stays alive until the slot returns.
		InitOpenSSL openssl;
		QByteArray first(64, 0), second(64, 0);
		memset_rand(first.data(), uint32(first.size()));
		memset_rand(second.data(), uint32(second.size()));
		// Random data could fail these comparisons by chance, but 64 zero bytes have odds of 1 in
		// 2^512, and two equal 64-bit values 1 in 2^64.
		QVERIFY(first != QByteArray(64, 0));
		QVERIFY(first != second);
		// A null pointer is accepted when the size is zero.
		memset_rand(nullptr, 0);
		const auto a = rand_value<uint64>(), b = rand_value<uint64>();
		QVERIFY(a != b);
	}

	// QTest wants a streamed value to have exactly its column's type, hence the U suffix even on
	// 0.
	void crc32_data() {
		QTest::addColumn<QByteArray>("data");
		QTest::addColumn<uint>("expected");
		QTest::newRow("check value") << QByteArray("123456789") << 0xCBF43926U;
		QTest::newRow("empty") << QByteArray() << 0U;
		QTest::newRow("fox") << QByteArray("The quick brown fox jumps over the lazy dog") << 0x414FA339U;
		QTest::newRow("one zero byte") << QByteArray(1, '\0') << 0xD202EF8DU;
		QTest::newRow("300 ones") << QByteArray(300, char(0xFF)) << 0x1C0A1881U;
	}

	void crc32() {
		QFETCH(QByteArray, data);
		QFETCH(uint, expected);
		QCOMPARE(crc32Hash(data.constData(), uint32(data.size())), uint32(expected));
	}

	void crc32MatchesZlib() {
		QByteArray data(4096, 0);
		for (auto i = 0; i < data.size(); ++i) {
			// The product alone repeats every 256 bytes in its low byte; mixing in i >> 3
			// stretches that to 2048. For i = 9, 71271 has the low byte 0x67, and 0x67 ^ 1 gives
			// 0x66.
			data[i] = char((i * 7919) ^ (i >> 3));
		}
		for (const auto size : { 1, 3, 255, 256, 1000, 4096 }) {
			// The leading :: is needed because the slot named crc32 hides zlib's function inside
			// this class.
			const auto expected = uint32(::crc32(0L, reinterpret_cast<const Bytef *>(data.constData()), uInt(size)));
			QCOMPARE(crc32Hash(data.constData(), uint32(size)), expected);
		}
		// Long input is folded 64 and 16 bytes at a time and its tail read byte by byte: every
		// length around those steps, from every alignment.
		for (auto offset = 0; offset != 16; ++offset) {
			// Sixteen consecutive starts cover every 16-byte alignment wherever the buffer lies.
			// The furthest read ends at 15 + 399 = 414, well inside the 4096 bytes.
			for (auto size = 0; size != 400; ++size) {
				const auto at = reinterpret_cast<const Bytef *>(data.constData()) + offset;
				QCOMPARE(crc32Hash(at, uint32(size)), uint32(::crc32(0L, at, uInt(size))));
			}
		}
	}

	// Values of the byte-at-a-time table this hash had before: stored names and link hashes depend
	// on them. Odd offsets and lengths reach every head and tail of a several-bytes-at-a-time loop.
	void crc32KeepsItsValues_data() {
		QTest::addColumn<int>("offset");
		QTest::addColumn<int>("length");
		QTest::addColumn<uint>("expected");
		// The generated byte at 0 is zero, so this equals the "one zero byte" value of
		// crc32_data().
		QTest::newRow("1 byte") << 0 << 1 << 0xD202EF8DU;
		QTest::newRow("7 from 1") << 1 << 7 << 0xC3833A89U;
		QTest::newRow("15 from 3") << 3 << 15 << 0x3CE2A476U;
		QTest::newRow("16") << 0 << 16 << 0xB8B411E5U;
		QTest::newRow("17 from 5") << 5 << 17 << 0xD6DC1219U;
		QTest::newRow("64") << 0 << 64 << 0x44D24382U;
		QTest::newRow("1000 from 7") << 7 << 1000 << 0xC2861804U;
		QTest::newRow("4 KiB") << 0 << 4096 << 0xACE98C0BU;
		QTest::newRow("64 KiB - 1 from 1") << 1 << 65535 << 0x91AD6E6BU;
		QTest::newRow("64 KiB") << 0 << 65536 << 0xD30C9547U;
	}

	void crc32KeepsItsValues() {
		QFETCH(int, offset);
		QFETCH(int, length);
		QFETCH(uint, expected);
		// Seven spare bytes allow the largest offset in the table with a full 64 KiB; a new row
		// must keep offset + length within 65543.
		QByteArray data(65536 + 7, 0);
		for (auto i = 0; i < data.size(); ++i) {
			// The expected values belong to this exact pattern, so changing the formula
			// invalidates the whole table. For i = 128 it gives 3968 + 1 = 3969, stored as 0x81.
			data[i] = char(i * 31 + (i >> 7));
		}
		QCOMPARE(crc32Hash(data.constData() + offset, uint32(length)), uint32(expected));
	}

	// The values above are the same whichever way runs, so a build that fell back to zlib would
	// pass them all: arm64 takes the processor's CRC32 instructions (qemu's processor has them).
	void crc32TakesTheProcessorsWay() {
#if defined(__aarch64__)
		// Under emulation the processor flag is not consulted, so taking another path there is a
		// failure, not a skip.
		if (!TestSupport::emulated() && !(getauxval(AT_HWCAP) & HWCAP_CRC32)) {
			QSKIP("this processor has no CRC32 instructions");
		}
		QCOMPARE(QByteArray(crc32HashPath()), QByteArray("armv8-crc32"));
#else
		QSKIP("asked of the arm64 build");
#endif
	}

	void sha_data() {
		QTest::addColumn<QByteArray>("data");
		QTest::addColumn<QByteArray>("sha1");
		QTest::addColumn<QByteArray>("sha256");
		QTest::newRow("empty") << QByteArray()
			<< QByteArray("da39a3ee5e6b4b0d3255bfef95601890afd80709")
			<< QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
		QTest::newRow("abc") << QByteArray("abc")
			<< QByteArray("a9993e364706816aba3e25717850c26c9cd0d89d")
			<< QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
		QTest::newRow("448 bits") << k448Bits
			<< QByteArray("84983e441c3bd26ebaae4aa1f95129e5e54670f1")
			<< QByteArray("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
		QTest::newRow("million a") << kMillionA
			<< QByteArray("34aa973cd4c4daa4f61eeb2bdbad27316534016f")
			<< QByteArray("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
	}

	void sha() {
		QFETCH(QByteArray, data);
		QFETCH(QByteArray, sha1);
		QFETCH(QByteArray, sha256);
		uchar out1[20], out256[32];
		// Each call both fills the buffer and returns its address, so it must come before the hex
		// comparison. The cast gives QCOMPARE two operands of the same type.
		QCOMPARE(sha1Hash(data.constData(), uint32(data.size()), out1), static_cast<void *>(out1));
		QCOMPARE(hex(out1, 20), sha1);
		QCOMPARE(sha256Hash(data.constData(), uint32(data.size()), out256), static_cast<void *>(out256));
		QCOMPARE(hex(out256, 32), sha256);
	}

	void md5_data() {
		QTest::addColumn<QByteArray>("data");
		QTest::addColumn<QByteArray>("expected");
		// The test suite of RFC 1321, and a long input.
		QTest::newRow("empty") << QByteArray("") << QByteArray("d41d8cd98f00b204e9800998ecf8427e");
		QTest::newRow("a") << QByteArray("a") << QByteArray("0cc175b9c0f1b6a831c399e269772661");
		QTest::newRow("abc") << QByteArray("abc") << QByteArray("900150983cd24fb0d6963f7d28e17f72");
		QTest::newRow("message digest") << QByteArray("message digest")
			<< QByteArray("f96b697d7cb7938d525a2f31aaf161d0");
		QTest::newRow("alphabet") << QByteArray("abcdefghijklmnopqrstuvwxyz")
			<< QByteArray("c3fcd3d76192e4007dfb496cca67e13b");
		QTest::newRow("alphanumeric")
			<< QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
			<< QByteArray("d174ab98d277d9f5a5611c2c9f419d9f");
		QTest::newRow("80 digits")
			<< QByteArray("12345678901234567890123456789012345678901234567890123456789012345678901234567890")
			<< QByteArray("57edf4a22be3c955ac49da2e2107b67a");
		QTest::newRow("million a") << kMillionA << QByteArray("7707d6ae4e027c70eea2a935c2296f21");
	}

	void md5() {
		QFETCH(QByteArray, data);
		QFETCH(QByteArray, expected);
		const auto size = uint32(data.size());

		uchar digest[16];
		md5Digest(data.constData(), size, digest);
		QCOMPARE(hex(digest, 16), expected);

		// The digest takes 32 characters; the zeroed last byte ends the string that is read back
		// below.
		char text[33] = {};
		QCOMPARE(md5HexDigest(data.constData(), size, text), text);
		QCOMPARE(QByteArray(text), expected);
		QCOMPARE(text[32], '\0'); // no terminator written

		// Fed in pieces around the block size, the digest is the same.
		for (const auto piece : { 1U, 7U, 55U, 56U, 63U, 64U, 65U, 1000U }) {
			// A new hasher for each piece size, since one that has given its result takes no more
			// input.
			Md5Hasher hasher;
			// For the empty row the loop body never runs, which checks a hasher that was fed
			// nothing. The last piece may be shorter: 80 digits in pieces of 63 go in as 63 and
			// 17.
			for (uint32 from = 0; from < size; from += piece) {
				hasher.feed(data.constData() + from, qMin(piece, size - from));
			}
			QCOMPARE(hex(hasher.result(), 16), expected);
		}
	}

	void md5ResultIsFinal() {
		// The constructor feeds its bytes too, so this and the next call together hash "abc".
		Md5Hasher hasher("a", 1);
		hasher.feed("bc", 2);
		const auto first = hex(hasher.result(), 16);
		QCOMPARE(first, QByteArray("900150983cd24fb0d6963f7d28e17f72"));
		// Feeding after result() is ignored: the second result must equal the first, which hex()
		// copied out of the hasher.
		hasher.feed("more", 4);
		QCOMPARE(hex(hasher.result(), 16), first);
		// A null pointer counts as no input even with a length of 5, giving the digest of empty
		// data.
		Md5Hasher nothingFed(nullptr, 5);
		QCOMPARE(hex(nothingFed.result(), 16), QByteArray("d41d8cd98f00b204e9800998ecf8427e"));
	}

	void textDigestsAgree_data() {
		QTest::addColumn<QString>("text");
		QTest::newRow("empty") << QString();
		QTest::newRow("folder") << QStringLiteral("/home/user/.dorvatine desktop/");
		QTest::newRow("non-ASCII") << QString::fromUtf8("\xe6\xb5\x8b\xe8\xaf\x95 \xc3\xa9t\xc3\xa9");
	}

	void textDigestsAgree() {
		QFETCH(QString, text);
		// The bytes hashed depend on the locale's encoding for non-ASCII text, so the expected
		// value is computed at run time through the same conversion instead of being written down.
		const auto expected = QCryptographicHash::hash(text.toLocal8Bit(), QCryptographicHash::Md5).toHex();
		QCOMPARE(textMd5Hex(text), QString::fromLatin1(expected));
		QCOMPARE(textMd5HexOpenSsl(text), QString::fromLatin1(expected));
		QCOMPARE(textMd5HexOpenSsl(text).size(), 32);
	}
};

int main(int argc, char *argv[]) {
	// Checked before anything else is set up, so the child reaches memset_rand() without an
	// InitOpenSSL object. With the variable set by hand, the program runs no tests.
	if (qEnvironmentVariableIsSet("PEXI_RAND_BEFORE_INIT")) {
		uchar buffer[8];
		memset_rand(buffer, sizeof(buffer));
		return 0;
	}
	QCoreApplication app(argc, argv);
	HashesTest test;
	// The result is the number of failed tests, so the exit code is zero only when none failed.
	return QTest::qExec(&test, argc, argv);
}
#include "tst_hashes.moc"
