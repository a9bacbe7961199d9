/*
 * Checks the SM2, SM3 and SM4 primitives, and the message keys and signatures built on them, in
 * three ways: against published examples, against golden vectors loaded by smVectors(), and
 * against results composed by hand from simpler calls. The byte helpers at the top feed raw
 * pointers to the C-style functions, and the vectors are loaded once and then only read by the
 * test methods. Scalars, coordinates and SM2 digests are little-endian here, so published
 * big-endian values go through reversed() first. The signing-key pool is state that outlives a
 * single method, so the pool tests wait for it to be full before they measure and again before
 * they end.
 */
#include "smbytearray.h"
#include "smcrypto.h"
#include "smsigningkeys.h"
#include "smvectors.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QSet>
#include <QtTest>

#include <algorithm>
#include <limits>

namespace {

// The pointer is valid only while the array lives and is not changed. A temporary passed here must
// stay inside the same full expression as the call that reads it.
const uint8_t *u8(const QByteArray &bytes) {
	return reinterpret_cast<const uint8_t *>(bytes.constData());
}

// A failed hash comes back as an empty array, which cannot equal a 32-byte digest, so a comparison
// with a known digest fails instead of matching a buffer of zeros.
QByteArray sm3(const QByteArray &data) {
	QByteArray out(32, '\0');
	if (!sm3HashData(u8(data), size_t(data.size()), reinterpret_cast<uint8_t *>(out.data()))) {
		return QByteArray();
	}
	return out;
}

// Takes its argument by value, so the caller's array keeps its order.
QByteArray reversed(QByteArray bytes) {
	std::reverse(bytes.begin(), bytes.end());
	return bytes;
}

// HMAC composed by hand from SM3, to check the library's HMAC-SM3 independently.
QByteArray hmacByHand(QByteArray key, const QByteArray &data) {
	// A key of exactly 64 bytes is used as it is. One of 65 bytes is hashed to 32 and then padded
	// with 32 zeros.
	if (key.size() > 64) {
		key = sm3(key);
	}
	key = key.leftJustified(64, '\0');
	QByteArray inner(64, '\0'), outer(64, '\0');
	for (int i = 0; i != 64; ++i) {
		inner[i] = char(key[i] ^ 0x36);
		outer[i] = char(key[i] ^ 0x5C);
	}
	// The outer hash runs over 96 bytes: the 64-byte outer pad and the 32-byte inner digest.
	return sm3(outer + sm3(inner + data));
}

QByteArray hex(const char *text) {
	return QByteArray::fromHex(text);
}

} // namespace

class SmPrimitivesTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		// Qt Test runs none of the test methods when initTestCase() fails, so the others can rely
		// on the vectors being there.
		_vectors = smVectors();
		QVERIFY2(!_vectors.isEmpty(), "golden vectors missing");
	}

	void publishedSm3_data() {
		QTest::addColumn<QByteArray>("input");
		QTest::addColumn<QByteArray>("digest");
		QTest::newRow("abc") << QByteArray("abc")
			<< hex("66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0");
		// 64 bytes fill one SM3 block exactly, so the hash's own padding falls into a second
		// block.
		QTest::newRow("abcd x16") << QByteArray("abcd").repeated(16)
			<< hex("debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732");
		QTest::newRow("empty") << QByteArray()
			<< hex("1ab21d8355cfa17f8e61194831e81a8f22bec8c728fefb747ed035eb5082aa2b");
	}
	void publishedSm3() {
		QFETCH(QByteArray, input);
		QFETCH(QByteArray, digest);
		QCOMPARE(sm3(input).toHex(), digest.toHex());
	}

	void publishedSm4() {
		// The standard's example uses the same 16 bytes as key and as plaintext, which is why the
		// key is passed twice below.
		const QByteArray key = hex("0123456789abcdeffedcba9876543210");
		QByteArray out;
		// One block under a zero IV is the bare cipher of the standard's example.
		QVERIFY(encryptData_v_sm4(key, out, key, QByteArray(16, '\0')));
		QCOMPARE(out.left(16).toHex(), QByteArray("681edf34d206965e86b3e94f536e4246"));
		// A plaintext of one whole block still gains a full padding block: 16 bytes become 32.
		QCOMPARE(out.size(), 32);

		const QByteArray iv = hex("000102030405060708090a0b0c0d0e0f");
		// Two blocks under a non-zero IV check the chaining as well as the cipher. The padded
		// output is 48 bytes, and the published value covers the first 32.
		const QByteArray plain = hex("aaaaaaaabbbbbbbbccccccccddddddddeeeeeeeeffffffffaaaaaaaabbbbbbbb");
		QVERIFY(encryptData_v_sm4(plain, out, key, iv));
		QCOMPARE(out.left(32).toHex(),
			QByteArray("78ebb11cc40b0a48312aaeb2040244cb4cb7016951909226979b0d15dc6a8f6d"));
		QByteArray back;
		QVERIFY(decryptData_v_sm4(out, back, key, iv));
		QCOMPARE(back, plain);
	}

	// The signature example of the SM2 standard (its own e, which includes Z), through our
	// little-endian block and digest order.
	void publishedSm2Signature() {
		const QByteArray e = hex("f0b43e94ba45accaace692ed534382eb17e6ab5a19ce7b31f4486fdfc0d28640");
		// The 128-byte signature block is r, s, then the public key's x and y, 32 bytes each at
		// offsets 0, 32, 64 and 96. Each number is reversed on its own; reversing the whole block
		// would also swap their order.
		const QByteArray block = reversed(hex("F5A03B0648D2C4630EEAC513E1BB81A15944DA3827D5B74143AC7EACEEE720B3"))
			+ reversed(hex("B1B6AA29DF212FD8763182BC0D421CA1BB9038FD1F7F42D4840B69C485BBC1AA"))
			+ reversed(hex("09F9DF311E5421A150DD7D161E4BC5C672179FAD1833FC076BB08FF356F35020"))
			+ reversed(hex("CCEA490CE26775A52DC6EA718CC1AA600AED05FBF35E084A6632F6072DA9AD13"));
		QVERIFY(sm2VerifyDigest(u8(reversed(e)), u8(block)));
		QVERIFY(!sm2VerifyDigest(u8(e), u8(block))); // big-endian reading of e must not pass

		const QByteArray d = reversed(hex("3945208F7B2144B13F36E38AC6D39F95889393692860B51A42FB81EF4DF7C5B8"));
		QByteArray publicKey(64, '\0');
		// The private key alone must give the same x and y that the block carries from offset 64.
		QVERIFY(sm2PublicKey(u8(d), reinterpret_cast<uint8_t *>(publicKey.data())));
		QCOMPARE(publicKey.toHex(), block.mid(64).toHex());

		// Our own signing arithmetic, given the example's key and nonce, writes the same block.
		const QByteArray k = reversed(hex("59276E27D506861A16680F3AD9C02DCCEF3CC1FA3CDBE4CE6D54B80DEAC1BC21"));
		QByteArray signed_(128, '\0');
		// Signing fills all 128 bytes, the public key included, so the whole block can be
		// compared. A fixed nonce is what makes the result repeatable.
		QVERIFY(sm2SignDigestWith(u8(d), u8(k), u8(reversed(e)), reinterpret_cast<uint8_t *>(signed_.data())));
		QCOMPARE(signed_.toHex(), block.toHex());
	}

	// Throw-away keys and nonces outside their ranges sign nothing.
	void signingScalarRanges_data() {
		// The order of the curve's group; valid scalars are counted from it.
		const QByteArray n = reversed(hex("FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123"));
		// Subtracts from the lowest byte without borrowing. That byte is 0x23 after the reversal,
		// so taking 1 or 2 gives 0x22 or 0x21 and leaves the other bytes right.
		const auto minus = [&](int by) {
			QByteArray value = n;
			value[0] = char(uchar(value[0]) - by);
			return value;
		};
		const QByteArray one = QByteArray(1, '\1') + QByteArray(31, '\0');
		QTest::addColumn<QByteArray>("d");
		QTest::addColumn<QByteArray>("k");
		QTest::addColumn<bool>("signs");
		QTest::newRow("smallest") << one << one << true;
		// The two upper limits differ: d may go up to n-2, because 1 + d must be invertible modulo
		// n, while k may go up to n-1.
		QTest::newRow("largest") << minus(2) << minus(1) << true;
		QTest::newRow("d zero") << QByteArray(32, '\0') << one << false;
		QTest::newRow("d n-1: 1 + d has no inverse") << minus(1) << one << false;
		QTest::newRow("d n") << n << one << false;
		QTest::newRow("k zero") << one << QByteArray(32, '\0') << false;
		QTest::newRow("k n") << one << n << false;
	}
	void signingScalarRanges() {
		QFETCH(QByteArray, d);
		QFETCH(QByteArray, k);
		QFETCH(bool, signs);
		const QByteArray data("ciphertext bytes");
		QByteArray block(128, '\0');
		// The digest handed over is plain SM3 of the data. verifySignature() gets the data itself,
		// so its acceptance below shows that both sides form the digest alike.
		QCOMPARE(sm2SignDigestWith(u8(d), u8(k), u8(sm3(data)), reinterpret_cast<uint8_t *>(block.data())), signs);
		if (signs) {
			QVERIFY(verifySignature(data, block));
		}
	}

	void hmacSm3() {
		for (const auto &value : _vectors["hmac"].toArray()) {
			const auto v = value.toObject();
			const QByteArray key = hexOf(v["key"]), data = hexOf(v["data"]);
			QByteArray mac;
			QVERIFY(calculateHMAC(data, key, mac));
			QCOMPARE(mac.toHex(), hexOf(v["mac"]).toHex());
			// The second comparison does not depend on the vectors: the same MAC is rebuilt from
			// plain SM3.
			QCOMPARE(mac.toHex(), hmacByHand(key, data).toHex());
		}
		QByteArray kept("kept");
		// A key of 31 bytes is refused, and the output must keep its earlier content.
		QVERIFY(!calculateHMAC("data", QByteArray(31, 'k'), kept));
		QCOMPARE(kept, QByteArray("kept"));
	}

	// Keys shorter than the block, exactly one block, and longer (hashed first), over short, block-sized
	// and message-sized data.
	void hmacKeyAndDataSizes_data() {
		QTest::addColumn<int>("keySize");
		QTest::addColumn<int>("dataSize");
		for (int keySize : { 1, 32, 63, 64, 65, 200 }) {
			// 55 bytes is an edge of the hash's padding: after the 64-byte inner pad, 55 data
			// bytes, one marker byte and the 8-byte length end exactly at 128, two full blocks.
			for (int dataSize : { 0, 1, 55, 64, 1040 }) {
				QTest::addRow("key %d, data %d", keySize, dataSize) << keySize << dataSize;
			}
		}
	}
	void hmacKeyAndDataSizes() {
		QFETCH(int, keySize);
		QFETCH(int, dataSize);
		QByteArray key(keySize, '\0'), data(dataSize, '\0');
		for (int i = 0; i != keySize; ++i) {
			// Bytes that vary with their position make a misplaced or skipped byte change the MAC,
			// which a constant fill could hide.
			key[i] = char(i * 7 + 3);
		}
		for (int i = 0; i != dataSize; ++i) {
			data[i] = char(i * 13 + 1);
		}
		QByteArray mac(32, '\0');
		// Unlike calculateHMAC(), which refuses 31 bytes, this function has to accept keys as
		// short as one byte.
		QVERIFY(sm3HmacData(u8(data), size_t(dataSize), u8(key), size_t(keySize), reinterpret_cast<uint8_t *>(mac.data())));
		QCOMPARE(mac.toHex(), hmacByHand(key, data).toHex());
	}

	void publicKeysAreLittleEndian() {
		QByteArray one(32, '\0');
		// The scalar 1 in little-endian order, so the public key must be the curve's generator
		// point itself.
		one[0] = 1;
		QByteArray publicKey(64, '\0');
		QVERIFY(sm2PublicKey(u8(one), reinterpret_cast<uint8_t *>(publicKey.data())));
		QCOMPARE(publicKey.toHex(), hexOf(_vectors["generator"]).toHex());
		// Ties the vector to the published generator: its x, printed big-endian, must be the first
		// 32 bytes reversed.
		QCOMPARE(publicKey.left(32).toHex(),
			reversed(hex("32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7")).toHex());
		for (const auto &value : _vectors["points"].toArray()) {
			const auto v = value.toObject();
			QVERIFY(sm2PublicKey(u8(hexOf(v["private"])), reinterpret_cast<uint8_t *>(publicKey.data())));
			QCOMPARE(publicKey.toHex(), hexOf(v["public"]).toHex());
		}
		// Zero times the generator is the point at infinity, which has no coordinates to write.
		QVERIFY(!sm2PublicKey(u8(QByteArray(32, '\0')), reinterpret_cast<uint8_t *>(publicKey.data())));
	}

	void agreement() {
		const auto bundles = _vectors["bundles"].toObject();
		const auto a = bundles["u1001"].toObject(), b = bundles["u2002"].toObject();
		const QByteArray aPrivate = hexOf(a["identity"].toObject()["private"]);
		const QByteArray bPublic = hexOf(b["identity"].toObject()["public"]);
		QByteArray secret(32, '\0');
		QVERIFY(sm2Agree(u8(bPublic), u8(aPrivate), reinterpret_cast<uint8_t *>(secret.data())));
		QCOMPARE(secret.toHex(), hexOf(_vectors["sharedSecret"].toObject()["u1001,u2002"]).toHex());
		QByteArray other(32, '\0');
		// The private key comes first here but second in sm2Agree(). Both parameters are byte
		// pointers, so the compiler does not notice a swap.
		QVERIFY(sm2SharedSecret(u8(aPrivate), u8(bPublic), reinterpret_cast<uint8_t *>(other.data())));
		QCOMPARE(other, secret);

		// A point off the curve and the zero scalar are refused.
		QByteArray offCurve = bPublic;
		// Offset 40 lies in y, which takes bytes 32 to 63. With x unchanged, the altered pair no
		// longer satisfies the curve equation.
		offCurve[40] = char(offCurve[40] ^ 1);
		QVERIFY(!sm2Agree(u8(offCurve), u8(aPrivate), reinterpret_cast<uint8_t *>(secret.data())));
		QVERIFY(!sm2Agree(u8(bPublic), u8(QByteArray(32, '\0')), reinterpret_cast<uint8_t *>(secret.data())));
	}

	void rootKeysMatchModel() {
		const auto bundles = _vectors["bundles"].toObject();
		const auto a = bundles["u1001"].toObject(), b = bundles["u2002"].toObject();
		// Returns a new array on each call, so the pointers made from it below are used within the
		// same statement and not stored.
		const auto key = [](const QJsonObject &bundle, const QString &name, const char *half) {
			return hexOf(bundle[name].toObject()[half]);
		};
		for (const auto &value : _vectors["roots"].toArray()) {
			const auto v = value.toObject();
			const QString otk = QString("otk%1").arg(v["otkIndex"].toInt());
			QByteArray sender(32, '\0'), receiver(32, '\0'), swapped(32, '\0');
			// The sender brings two private keys, identity and one-time, and the receiver's three
			// public ones. The receiver's call below mirrors this with two public and three
			// private keys, and both must reach the same root. Both sides use the one-time key of
			// the same index.
			QVERIFY(sm2RootKeyAsSender(u8(key(a, "identity", "private")), u8(key(a, otk, "private")),
				u8(key(b, "signed", "public")), u8(key(b, "identity", "public")), u8(key(b, otk, "public")),
				reinterpret_cast<uint8_t *>(sender.data())));
			QCOMPARE(sender.toHex(), hexOf(v["root"]).toHex());
			QVERIFY(sm2RootKeyAsReceiver(u8(key(a, "identity", "public")), u8(key(a, otk, "public")),
				u8(key(b, "signed", "private")), u8(key(b, "identity", "private")), u8(key(b, otk, "private")),
				reinterpret_cast<uint8_t *>(receiver.data())));
			QCOMPARE(receiver, sender);
			// Swapping P1 and P2 gives another key.
			QVERIFY(sm2RootKeyAsSender(u8(key(a, "identity", "private")), u8(key(a, otk, "private")),
				u8(key(b, "identity", "public")), u8(key(b, "signed", "public")), u8(key(b, otk, "public")),
				reinterpret_cast<uint8_t *>(swapped.data())));
			QVERIFY(swapped != sender);
		}
	}

	void repeatedHash() {
		const QByteArray value = hexOf(_vectors["roots"].toArray().at(0).toObject()["root"]);
		const auto chain = _vectors["roots"].toArray().at(0).toObject()["chain"].toObject();
		QByteArray out(32, '\0');
		// Counts below 1 give the same result as 1, so the output is never left unfilled.
		for (int n : { -3, 0, 1 }) {
			QVERIFY(sm3HashRepeated(u8(value), n, reinterpret_cast<uint8_t *>(out.data())));
			QCOMPARE(out.toHex(), hexOf(chain["1"]).toHex());
		}
		for (const char *n : { "2", "3", "1000" }) {
			QVERIFY(sm3HashRepeated(u8(value), QByteArray(n).toInt(), reinterpret_cast<uint8_t *>(out.data())));
			QCOMPARE(out.toHex(), hexOf(chain[n]).toHex());
		}
	}

	void messageKeys() {
		const auto v = _vectors["messageKeys"].toObject();
		QByteArray mf;
		QVERIFY(calculateMF(QString::fromUtf8(hexOf(v["mfInput"])), mf));
		QCOMPARE(mf.toHex(), hexOf(v["mf"]).toHex());
		QByteArray messageKey, ivKey, macKey;
		// The second argument is the digest that calculateMF() just made, so a wrong value there
		// would also spoil the keys compared below.
		QVERIFY(calculateMsgEncryptKey(hexOf(v["chain"]), mf, messageKey, ivKey, macKey));
		QCOMPARE(messageKey.toHex(), hexOf(v["messageKey"]).toHex());
		QCOMPARE(ivKey.toHex(), hexOf(v["ivKey"]).toHex());
		QCOMPARE(macKey.toHex(), hexOf(v["macKey"]).toHex());

		// A 31-byte chain key fails and leaves three empty outputs.
		QVERIFY(!calculateMsgEncryptKey(QByteArray(31, 'c'), mf, messageKey, ivKey, macKey));
		// The three arrays held keys from the successful call above, so this shows that failure
		// clears them. calculateHMAC() differs: it leaves its output alone.
		QVERIFY(messageKey.isEmpty() && ivKey.isEmpty() && macKey.isEmpty());

		// Empty data: h is SM3 of nothing.
		QVERIFY(calculateMsgEncryptKey(hexOf(v["chain"]), QByteArray(), messageKey, ivKey, macKey));
		QCOMPARE(macKey, sm3(QByteArray()));
	}

	void mfHashesAllUtf8Bytes() {
		const QString text = QString::fromUtf8("端到端加"); // four characters, twelve bytes
		QByteArray mf;
		QVERIFY(calculateMF(text, mf));
		QCOMPARE(text.toUtf8().size(), 12);
		// Taking the character count for the byte count would hash only 4 of the 12 bytes and give
		// another digest.
		QCOMPARE(mf, sm3(text.toUtf8()));
	}

	void signatures() {
		for (const auto &value : _vectors["signatures"].toArray()) {
			const auto v = value.toObject();
			const QByteArray data = hexOf(v["data"]), block = hexOf(v["block"]);
			QVERIFY(verifySignature(data, block));
			QVERIFY(!verifySignature(data + 'x', block));
			// The first and last byte of r, of s and of the public key part, so a change in any of
			// the three fields must be noticed.
			for (int at : { 0, 31, 32, 63, 64, 127 }) {
				QByteArray broken = block;
				broken[at] = char(broken[at] ^ 0x01);
				QVERIFY2(!verifySignature(data, broken), qPrintable(QString("byte %1").arg(at)));
			}
		}
		const QByteArray data("ciphertext bytes");
		QByteArray first, second;
		QVERIFY(calculateSignature(data, first));
		QVERIFY(calculateSignature(data, second));
		QCOMPARE(first.size(), 128);
		// Signing the same data twice gives different blocks, since each signature has its own
		// throw-away key. That key's public half travels in the block, so verifySignature() takes
		// no key argument.
		QVERIFY(first != second);
		QVERIFY(verifySignature(data, first));
		QVERIFY(verifySignature(data, second));
		QVERIFY(!verifySignature(data, first.left(127)));
		QVERIFY(!verifySignature(data, first + 'x'));

		// r or s outside 1..n-1.
		QByteArray zeroR = first;
		// Replaces 32 bytes with 32, so the block stays 128 long and is not refused for its size.
		zeroR.replace(0, 32, QByteArray(32, '\0'));
		QVERIFY(!verifySignature(data, zeroR));
		QByteArray hugeS = first;
		// All bits set is 2^256 - 1, which is above n in either byte order.
		hugeS.replace(32, 32, QByteArray(32, '\xff'));
		QVERIFY(!verifySignature(data, hugeS));
	}

	// Throw-away keys are made ahead of time; each signs one message only, also when signing
	// outruns the refill.
	void signingKeysComeFromThePoolOnce() {
		sm2PrepareSigningKeys();
		QTRY_COMPARE_WITH_TIMEOUT(sm2SigningKeysReady(), Sm::kSigningKeyPoolSize, 60000);
		// The counter is compared with its value at this point because earlier signatures may
		// already have raised it.
		const size_t takenBefore = sm2SigningKeysTaken();
		const QByteArray data("ciphertext bytes");
		// Three times the pool's size, so that signing can outrun the refill and also has to make
		// keys on the spot.
		const int count = 3 * int(Sm::kSigningKeyPoolSize);
		QSet<QByteArray> publicKeys, rs;
		for (int i = 0; i != count; ++i) {
			QByteArray block;
			QVERIFY(calculateSignature(data, block));
			QVERIFY(verifySignature(data, block));
			publicKeys.insert(block.mid(64));
			rs.insert(block.left(32)); // the same data: r repeats exactly when a nonce does
		}
		// A set drops duplicates, so a single reused key or nonce would make its size fall below
		// the count.
		QCOMPARE(publicKeys.size(), count);
		QCOMPARE(rs.size(), count);
		// At least the full pool must have been used. More is allowed, because keys refilled
		// during the loop count too.
		QVERIFY(sm2SigningKeysTaken() - takenBefore >= Sm::kSigningKeyPoolSize);
		// The pool must fill up again without another call to sm2PrepareSigningKeys().
		QTRY_COMPARE_WITH_TIMEOUT(sm2SigningKeysReady(), Sm::kSigningKeyPoolSize, 60000);
	}

	// A key from the full pool has its point multiplications done: its signature costs a small part
	// of one whose key is made on the spot, once the pool is empty. Fastest of each kind, so that a
	// busy machine slows a few signatures without changing the answer.
	void pooledSignaturesSkipThePointMultiplications() {
		sm2PrepareSigningKeys();
		QTRY_COMPARE_WITH_TIMEOUT(sm2SigningKeysReady(), Sm::kSigningKeyPoolSize, 60000);
		const QByteArray data("ciphertext bytes");
		QByteArray block;
		// Both start at the largest value, so a kind that never occurred can be told from one that
		// was measured.
		qint64 pooled = std::numeric_limits<qint64>::max(), onTheSpot = pooled;
		QElapsedTimer timer;
		for (size_t i = 0; i != 2 * Sm::kSigningKeyPoolSize; ++i) {
			const size_t taken = sm2SigningKeysTaken();
			timer.start();
			QVERIFY(calculateSignature(data, block));
			const qint64 took = timer.nsecsElapsed();
			// The counter moves only when a key is taken from the pool, which tells the two kinds
			// apart after the event.
			const bool fromPool = sm2SigningKeysTaken() != taken;
			(fromPool ? pooled : onTheSpot) = std::min(fromPool ? pooled : onTheSpot, took);
		}
		// The loop must have emptied the pool at least once; otherwise there is nothing to compare
		// the pooled time with.
		QVERIFY(onTheSpot != std::numeric_limits<qint64>::max());
		// Demands more than a fourfold gap: a fastest pooled signature of 50 microseconds needs
		// the other kind to take over 200.
		QVERIFY2(pooled * 4 < onTheSpot, qPrintable(QString("pooled %1 ns, on the spot %2 ns").arg(pooled).arg(onTheSpot)));
		QTRY_COMPARE_WITH_TIMEOUT(sm2SigningKeysReady(), Sm::kSigningKeyPoolSize, 60000);
	}

	void sm4Sizes_data() {
		QTest::addColumn<int>("plainSize");
		QTest::addColumn<int>("cipherSize");
		// Padding adds 1 to 16 bytes and never none, so 15 bytes become 16 but 16 become 32.
		QTest::newRow("0") << 0 << 16;
		QTest::newRow("1") << 1 << 16;
		QTest::newRow("15") << 15 << 16;
		QTest::newRow("16") << 16 << 32;
		QTest::newRow("512") << 512 << 528;
	}
	void sm4Sizes() {
		QFETCH(int, plainSize);
		QFETCH(int, cipherSize);
		const QByteArray key(16, 'k'), iv(16, 'i');
		const QByteArray plain(plainSize, 'p');
		QByteArray cipher;
		QVERIFY(encryptData_v_sm4(plain, cipher, key, iv));
		QCOMPARE(cipher.size(), cipherSize);
		QByteArray back("untouched");
		if (plainSize == 0) {
			// An empty plaintext counts as failure, and the output keeps what it held.
			QVERIFY(!decryptData_v_sm4(cipher, back, key, iv));
			QCOMPARE(back, QByteArray("untouched"));
		} else {
			QVERIFY(decryptData_v_sm4(cipher, back, key, iv));
			QCOMPARE(back, plain);
		}
	}

	// Ciphertexts whose decrypted padding is not exact PKCS#7 are refused.
	void strictPadding_data() {
		QTest::addColumn<QByteArray>("plainBlocks"); // raw blocks, encrypted without padding
		// A pad length of 32 is more than a block but no more than the data, so checking it
		// against the data's length alone would let it through.
		QTest::newRow("last byte 0x20, 32 bytes") << QByteArray(31, 'a') + char(0x20);
		QTest::newRow("last byte 0x20, 48 bytes") << QByteArray(47, 'a') + char(0x20);
		QTest::newRow("last byte 0") << QByteArray(31, 'a') + char(0);
		// The last byte claims three pad bytes, but the first of those is 2. Reading only the last
		// byte would accept this.
		QTest::newRow("pad bytes differ") << QByteArray(29, 'a') + "\x02\x03\x03";
		// The smallest pad length above the block size of 16.
		QTest::newRow("17") << QByteArray(31, 'a') + char(17);
	}
	void strictPadding() {
		QFETCH(QByteArray, plainBlocks);
		const QByteArray key(16, 'k'), iv(16, 'i');
		// Make a ciphertext of exactly these blocks: encrypt them padded and drop the pad block.
		QByteArray cipher;
		QVERIFY(encryptData_v_sm4(plainBlocks, cipher, key, iv));
		// 32 raw bytes encrypt to 48, and dropping the last 16 leaves blocks that decrypt to
		// exactly the raw bytes. Decrypting a block needs only itself and the one before, so the
		// cut does not disturb the rest.
		cipher.chop(16);
		QByteArray out("untouched");
		QVERIFY(!decryptData_v_sm4(cipher, out, key, iv));
		QCOMPARE(out, QByteArray("untouched"));
	}

	void sm4Refusals() {
		const QByteArray key(16, 'k'), iv(16, 'i');
		QByteArray out;
		QVERIFY(!decryptData_v_sm4(QByteArray(), out, key, iv));
		// One byte over a whole block: a ciphertext's length must be a multiple of 16.
		QVERIFY(!decryptData_v_sm4(QByteArray(17, 'x'), out, key, iv));
		QVERIFY(!encryptData_v_sm4("data", out, QByteArray(15, 'k'), iv));
		QVERIFY(!encryptData_v_sm4("data", out, key, QByteArray(17, 'i')));
	}

	void headCipherSplitsTheKey() {
		QByteArray key;
		for (int i = 0; i != 32; ++i) {
			// The 32 values are all different, so swapping or overlapping the two halves would
			// change the ciphertext.
			key.append(char(i * 7));
		}
		const QByteArray data("fifteen bytes!!");
		QByteArray viaHead, viaSm4;
		QVERIFY(encryptHead_ECDH(data, viaHead, key));
		// The first 16 key bytes serve as the SM4 key and the last 16 as the IV.
		QVERIFY(encryptData_v_sm4(data, viaSm4, key.left(16), key.mid(16)));
		QCOMPARE(viaHead, viaSm4);
		QCOMPARE(viaHead.size(), 16);
		QByteArray back;
		QVERIFY(decryptHead_ECDH(viaHead, back, key));
		QCOMPARE(back, data);
		// The key must be exactly 32 bytes: 31 here and 33 below are both refused.
		QVERIFY(!encryptHead_ECDH(data, viaHead, key.left(31)));
		QVERIFY(!decryptHead_ECDH(viaHead, back, key + 'x'));
	}

	void wipeLeavesSharedCopiesAlone() {
		QByteArray secret("secret bytes");
		// Qt shares the buffer between the two arrays until one is written to, so overwriting it
		// in place would destroy the other's content as well.
		QByteArray copy = secret;
		wipeBytes(copy);
		QVERIFY(copy.isEmpty());
		QCOMPARE(secret, QByteArray("secret bytes"));
		// By now this array is the buffer's only owner, the other case wipeBytes() has to handle.
		wipeBytes(secret);
		QVERIFY(secret.isEmpty());
	}

private:
	QJsonObject _vectors;
};

// Runs the tests without a GUI application. The .moc file is included after it because the
// Q_OBJECT class is defined in this source file rather than in a header.
QTEST_GUILESS_MAIN(SmPrimitivesTest)
#include "tst_smprimitives.moc"
