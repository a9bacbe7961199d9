#include "keyfixture.h"
#include "smkeysstore.h"

#include "pexichat.pb.h"

#include <QJsonArray>
#include <thread>
#include <QtTest>

namespace {

const QString A = "u1001";
const QString B = "u2002";

QByteArray key(char fill, int size) {
	return QByteArray(size, fill);
}

void fillComplete(SMKeysStore &store, const QString &id, bool withPrivate) {
	const QByteArray priv = withPrivate ? key('d', 32) : QByteArray();
	withPrivate ? store.setIdentityKey(id, priv, key('p', 64)) : store.setIdentityPublicKey(id, key('p', 64));
	withPrivate ? store.setSignedKey(id, priv, key('q', 64)) : store.setSignedPublicKey(id, key('q', 64));
	for (int i = 0; i != 100; ++i) {
		withPrivate ? store.setOneTimeKey(id, i, priv, key('r', 64)) : store.setOneTimePublicKey(id, i, key('r', 64));
	}
}

// A contact's public bundle as its record stores it (base64 of the protocol's message); a one-time
// key left out when skipped.
QByteArray bundleText(const QJsonObject &bundle, int skipped = -1) {
	protobuf::E2EKeysPublicBundle message;
	const auto publicHalf = [&](const QString &name) { return hexOf(bundle[name].toObject()["public"]).toStdString(); };
	message.mutable_identitykey()->set_publickey(publicHalf("identity"));
	message.mutable_signedkey()->set_publickey(publicHalf("signed"));
	for (int i = 0; i != SMKeysBundle::kOneTimeKeys; ++i) {
		message.add_onetimeprekeys()->set_publickey((i == skipped) ? std::string() : publicHalf(QStringLiteral("otk%1").arg(i)));
	}
	return QByteArray::fromStdString(message.SerializePartialAsString()).toBase64();
}

// The records' stored texts, as the key store reads them back.
QHash<QString, QByteArray> &storedTexts() {
	static QHash<QString, QByteArray> texts;
	return texts;
}
int &storedReads() {
	static int reads = 0;
	return reads;
}
QByteArray readStored(const QString &id) {
	++storedReads();
	return storedTexts().value(id);
}

} // namespace

class SmKeysStoreTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		_vectors = smVectors();
		QVERIFY(!_vectors.isEmpty());
	}

	void init() {
		SMKeysStore::instance().reset();
	}

	void bundleShape() {
		SMKeysBundle bundle("u1");
		QCOMPARE(bundle.id(), QString("u1"));
		for (int i : { 0, 99 }) {
			QVERIFY(bundle.oneTimeKey(i) == SMKeyPair());
		}
		bundle.setOneTimeKey(100, SMKeyPair("a", "b"));
		bundle.setOneTimeKey(-1, SMKeyPair("a", "b"));
		QVERIFY(bundle.oneTimeKey(100) == SMKeyPair());
		QVERIFY(bundle.oneTimeKey(-1) == SMKeyPair());
		bundle.setOneTimeKey(5, SMKeyPair("a", "b"));
		bundle.setOneTimePublicKey(5, "c");
		QVERIFY(bundle.oneTimeKey(5) == SMKeyPair("a", "c"));
	}

	void completeness() {
		auto &store = SMKeysStore::instance();
		QVERIFY(!store.hasPublicBundle("u7"));
		store.setIdentityPublicKey("u7", key('p', 64));
		QVERIFY(!store.hasPublicBundle("u7"));
		fillComplete(store, "u7", false);
		QVERIFY(store.hasPublicBundle("u7"));
		QVERIFY(!store.hasPrivateBundle("u7"));
		// Once complete, complete until reset.
		store.setOneTimePublicKey("u7", 3, QByteArray());
		QVERIFY(store.hasPublicBundle("u7"));

		fillComplete(store, "u8", true);
		QVERIFY(store.hasPrivateBundle("u8"));
		QVERIFY(store.hasPublicBundle("u8"));

		store.reset();
		QVERIFY(!store.hasPublicBundle("u7"));
		QVERIFY(store.identityPublicKey("u7").isEmpty());
		QVERIFY(store.oneTimePrivateKey("u8", 0).isEmpty());
	}

	void queryBookkeeping() {
		auto &store = SMKeysStore::instance();
		store.addPendingQuery("u1");
		store.addPendingQuery("u1");
		QVERIFY(store.isQueryPending("u1"));
		store.removePendingQuery("u1");
		QVERIFY(!store.isQueryPending("u1"));
		store.addFailedQuery("u2");
		QVERIFY(store.isQueryFailed("u2"));
		store.clearFailedQueries();
		QVERIFY(!store.isQueryFailed("u2"));
		store.addPendingQuery("u3");
		store.clearPendingQueries();
		QVERIFY(!store.isQueryPending("u3"));
	}

	void ratchetCounts() {
		auto &store = SMKeysStore::instance();
		QCOMPARE(store.nextRatchetCount(A, B), 1);
		QCOMPARE(store.nextRatchetCount(B, A), 1);
		for (int i = 2; i != 1000; ++i) {
			store.nextRatchetCount(A, B);
		}
		QCOMPARE(store.nextRatchetCount(A, B), 1000);
		QCOMPARE(store.nextRatchetCount(A, B), 1);
		// Ids joined without a separator must not share a counter.
		QCOMPARE(store.nextRatchetCount("u1", "u23"), 1);
		QCOMPARE(store.nextRatchetCount("u12", "u3"), 1);
		store.reset();
		QCOMPARE(store.nextRatchetCount(A, B), 1);
	}

	// Both sides, each with its own bundle and the other's public halves, derive the same chain keys,
	// and those equal the independent model's.
	void chainKeysAcrossStores() {
		auto &store = SMKeysStore::instance();
		for (const auto &value : _vectors["roots"].toArray()) {
			const auto v = value.toObject();
			const int index = v["otkIndex"].toInt();
			const auto chain = v["chain"].toObject();
			becomeUser(_vectors, A, B);
			QCOMPARE(store.sendingChainKey(A, B, index, 0).toHex(), hexOf(chain["1"]).toHex());
			for (const char *n : { "1", "2", "3", "1000" }) {
				QCOMPARE(store.sendingChainKey(A, B, index, QByteArray(n).toInt()).toHex(), hexOf(chain[n]).toHex());
			}
			QVERIFY(store.sendingChainKey(A, B, index, 1001).isEmpty());
			becomeUser(_vectors, B, A);
			for (const char *n : { "1", "2", "3", "1000" }) {
				QCOMPARE(store.receivingChainKey(B, A, index, QByteArray(n).toInt()).toHex(), hexOf(chain[n]).toHex());
			}
			QVERIFY(store.sendingChainKey(B, A, index, 1) != hexOf(chain["1"]));
		}
		QVERIFY(store.sendingChainKey(B, A, 100, 1).isEmpty());
		QVERIFY(store.sendingChainKey(B, A, -1, 1).isEmpty());
	}

	void sharedSecrets() {
		auto &store = SMKeysStore::instance();
		becomeUser(_vectors, A, B);
		const auto expected = _vectors["sharedSecret"].toObject();
		QCOMPARE(store.sharedSecret(A, B).toHex(), hexOf(expected["u1001,u2002"]).toHex());
		QCOMPARE(store.sharedSecret(A, A).toHex(), hexOf(expected["u1001,u1001"]).toHex());
		QCOMPARE(store.sharedSecret(A, A), store.sharedSecret(A, A));
		QVERIFY(store.sharedSecret(B, A).isEmpty()); // no private half of B here
		becomeUser(_vectors, B, A);
		QCOMPARE(store.sharedSecret(B, A).toHex(), hexOf(expected["u1001,u2002"]).toHex());
		QVERIFY(store.sharedSecret(B, "u404").isEmpty());
	}

	// Each of the six keys a root pair uses is needed.
	void missingKey_data() {
		QTest::addColumn<QString>("owner");
		QTest::addColumn<QString>("name");
		QTest::addColumn<bool>("privateHalf");
		QTest::newRow("own identity") << A << "identity" << true;
		QTest::newRow("own signed") << A << "signed" << true;
		QTest::newRow("own one-time") << A << "otk7" << true;
		QTest::newRow("other identity") << B << "identity" << false;
		QTest::newRow("other signed") << B << "signed" << false;
		QTest::newRow("other one-time") << B << "otk7" << false;
	}
	void missingKey() {
		QFETCH(QString, owner);
		QFETCH(QString, name);
		QFETCH(bool, privateHalf);
		auto &store = SMKeysStore::instance();
		store.reset();
		auto own = modelBundle(_vectors, A);
		auto other = modelBundle(_vectors, B);
		auto &bundle = owner == A ? own : other;
		auto pair = bundle[name].toObject();
		pair[privateHalf ? "private" : "public"] = QString();
		bundle[name] = pair;
		storeBundle(store, A, own, true);
		storeBundle(store, B, other, false);
		QVERIFY(store.sendingChainKey(A, B, 7, 1).isEmpty());
		QVERIFY(store.receivingChainKey(A, B, 7, 1).isEmpty());
		if (name.startsWith("otk")) {
			QVERIFY(!store.sendingChainKey(A, B, 0, 1).isEmpty()); // other indexes are unaffected
		}
	}

	// A contact's bundle is not held parsed: its keys are read back from the stored text when needed,
	// and only the latest few stay parsed. What is derived from them is the same as from held keys;
	// a later bundle that lacks a key keeps the earlier one's.
	void publicBundlesReadFromTheirRecords() {
		auto &store = SMKeysStore::instance();
		storedTexts().clear();
		storedReads() = 0;
		const auto expected = _vectors["sharedSecret"].toObject();
		storeBundle(store, A, modelBundle(_vectors, A), true);
		const auto other = modelBundle(_vectors, B);
		storedTexts()[B] = bundleText(other);
		store.takePublicBundle(B, storedTexts()[B], &readStored);
		QVERIFY(store.hasPublicBundle(B));
		// Many other contacts since: B's parsed keys are let go.
		for (int i = 0; i != SMKeysStore::kPublicKept * 2; ++i) {
			const auto id = QStringLiteral("u%1").arg(5000 + i);
			storedTexts()[id] = storedTexts()[B];
			store.takePublicBundle(id, storedTexts()[id], &readStored);
		}
		QCOMPARE(store.publicBundlesKept(), SMKeysStore::kPublicKept);
		QCOMPARE(storedReads(), 0);
		QVERIFY(store.hasPublicBundle(B));
		QCOMPARE(store.sharedSecret(A, B).toHex(), hexOf(expected["u1001,u2002"]).toHex());
		QVERIFY(storedReads() >= 1);
		QCOMPARE(store.oneTimePublicKey(B, 7), hexOf(other["otk7"].toObject()["public"]));
		QVERIFY(!store.sendingChainKey(A, B, 7, 1).isEmpty());
		QCOMPARE(store.publicBundlesKept(), SMKeysStore::kPublicKept);

		// A bundle without one-time key 7 and with another identity: 7 stays, the identity changes,
		// and what was derived from the old identity goes.
		const auto oldChain = store.sendingChainKey(A, B, 0, 5);
		auto changed = other;
		changed["identity"] = QJsonObject { { "public", QString::fromLatin1(store.identityPublicKey(A).toHex()) } };
		storedTexts()[B] = bundleText(changed, 7);
		store.takePublicBundle(B, storedTexts()[B], &readStored);
		QCOMPARE(store.identityPublicKey(B), store.identityPublicKey(A));
		QCOMPARE(store.oneTimePublicKey(B, 7), hexOf(other["otk7"].toObject()["public"]));
		QVERIFY(store.hasPublicBundle(B));
		const auto newChain = store.sendingChainKey(A, B, 0, 5);
		QVERIFY(!newChain.isEmpty() && newChain != oldChain);
		QCOMPARE(store.sharedSecret(A, B), store.sharedSecret(A, A));
	}

	// A contact's new keys must not be encrypted to with secrets derived from its old ones.
	void keyChangeDropsDerivedSecrets() {
		auto &store = SMKeysStore::instance();
		becomeUser(_vectors, A, B);
		const QByteArray oldChain = store.sendingChainKey(A, B, 0, 5);
		const QByteArray oldSecret = store.sharedSecret(A, B);
		QVERIFY(!oldChain.isEmpty() && !oldSecret.isEmpty());
		// B's identity key becomes A's own public identity point (any valid point will do).
		store.setIdentityPublicKey(B, store.identityPublicKey(A));
		const QByteArray newChain = store.sendingChainKey(A, B, 0, 5);
		const QByteArray newSecret = store.sharedSecret(A, B);
		QVERIFY(!newChain.isEmpty() && newChain != oldChain);
		QVERIFY(!newSecret.isEmpty() && newSecret != oldSecret);
		QCOMPARE(newSecret, store.sharedSecret(A, A));
		// Setting the same value again keeps the caches.
		store.setIdentityPublicKey(B, store.identityPublicKey(A));
		QCOMPARE(store.sendingChainKey(A, B, 0, 5), newChain);
	}

	void concurrentDerivation() {
		auto &store = SMKeysStore::instance();
		becomeUser(_vectors, A, B);
		const QByteArray expected = store.sendingChainKey(A, B, 7, 40);
		store.reset();
		becomeUser(_vectors, A, B);
		std::vector<QByteArray> results(32);
		std::vector<std::thread> threads;
		for (int i = 0; i != 32; ++i) {
			threads.emplace_back([&, i] {
				if (i % 4 == 0) {
					store.setOneTimePublicKey(B, 99, store.oneTimePublicKey(B, 99));
				}
				store.nextRatchetCount(A, B);
				store.sharedSecret(A, B);
				results[i] = store.sendingChainKey(A, B, 7, 40);
			});
		}
		for (auto &thread : threads) {
			thread.join();
		}
		for (const auto &result : results) {
			QCOMPARE(result, expected);
		}
		QCOMPARE(store.nextRatchetCount(A, B), 33);
	}

private:
	QJsonObject _vectors;
};

QTEST_GUILESS_MAIN(SmKeysStoreTest)
#include "tst_smkeysstore.moc"
