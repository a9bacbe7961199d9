// End-to-end encryption of a 1 KiB message body and a 10 MiB file through the message and file
// paths, beside bare OpenSSL SM4-CBC over the same bytes: the difference is the cost of heads,
// key derivation, HMAC, signature and framing. The send path also beside one bare SM2 signature made
// on the spot: the signature's point multiplications are done ahead of time, between messages.

#include "smcrypto.h"
#include "smkeysstore.h"
#include "smsigningkeys.h"
#include "vorin.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <thread>

namespace {

const QString A = "u1";
const QString B = "u2";
constexpr int kMessageSize = 1024;
constexpr int kFileSize = 10 * 1024 * 1024;

QByteArray randomBytes(int size) {
	QByteArray bytes(size, '\0');
	smRandomBytes(reinterpret_cast<uint8_t *>(bytes.data()), size_t(size));
	return bytes;
}

void generateBundle(const QString &id) {
	auto &store = SMKeysStore::instance();
	const auto pair = [] {
		QByteArray privateKey(32, '\0'), publicKey(64, '\0');
		sm2GenerateKeyPair(reinterpret_cast<uint8_t *>(privateKey.data()), reinterpret_cast<uint8_t *>(publicKey.data()));
		return qMakePair(privateKey, publicKey);
	};
	auto p = pair();
	store.setIdentityKey(id, p.first, p.second);
	p = pair();
	store.setSignedKey(id, p.first, p.second);
	for (int i = 0; i != 100; ++i) {
		p = pair();
		store.setOneTimeKey(id, i, p.first, p.second);
	}
}

// Both bundles whole in one store: A writes with (A, B), B reads with (B, A).
void setUpKeys() {
	static bool done = false;
	if (!done) {
		generateBundle(A);
		generateBundle(B);
		done = true;
	}
}

QString messageText() {
	return QString::fromLatin1(randomBytes(kMessageSize / 2).toHex()); // 1 KiB of UTF-8
}

void bareSm4(benchmark::State &state, int size, bool decrypt) {
	const QByteArray key = randomBytes(16), iv = randomBytes(16);
	QByteArray input = randomBytes(size), output(size + 16, '\0');
	EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, "SM4-CBC", nullptr);
	EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
	if (decrypt) {
		Sm::SecureBytes sealed;
		sm4CbcEncrypt(reinterpret_cast<const uint8_t *>(input.constData()), size_t(size),
			reinterpret_cast<const uint8_t *>(key.constData()), reinterpret_cast<const uint8_t *>(iv.constData()), sealed);
		input = QByteArray(reinterpret_cast<const char *>(sealed.data()), int(sealed.size()));
		output.resize(input.size() + 16);
	}
	for (auto _ : state) {
		int n = 0, tail = 0;
		const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
		const auto *v = reinterpret_cast<const unsigned char *>(iv.constData());
		auto *out = reinterpret_cast<unsigned char *>(output.data());
		const auto *in = reinterpret_cast<const unsigned char *>(input.constData());
		EVP_CipherInit_ex2(ctx, cipher, k, v, decrypt ? 0 : 1, nullptr);
		EVP_CipherUpdate(ctx, out, &n, in, input.size());
		EVP_CipherFinal_ex(ctx, out + n, &tail);
		benchmark::DoNotOptimize(output.data());
	}
	EVP_CIPHER_CTX_free(ctx);
	EVP_CIPHER_free(cipher);
	state.SetBytesProcessed(int64_t(state.iterations()) * size);
}

void BM_BareSm4Encrypt1KiB(benchmark::State &state) { bareSm4(state, kMessageSize, false); }
void BM_BareSm4Decrypt1KiB(benchmark::State &state) { bareSm4(state, kMessageSize, true); }
void BM_BareSm4Encrypt10MiB(benchmark::State &state) { bareSm4(state, kFileSize, false); }
void BM_BareSm4Decrypt10MiB(benchmark::State &state) { bareSm4(state, kFileSize, true); }

// The reference of the send path: one SM2 signature over a 32-byte digest with a key made beforehand,
// its nonce's point multiplication included.
void BM_Sm2Sign(benchmark::State &state) {
	EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
	EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
	EVP_PKEY_sign_init(ctx);
	const QByteArray digest = randomBytes(32);
	unsigned char der[80];
	for (auto _ : state) {
		size_t size = sizeof(der);
		if (EVP_PKEY_sign(ctx, der, &size, reinterpret_cast<const unsigned char *>(digest.constData()), 32) != 1) {
			state.SkipWithError("signing failed");
			break;
		}
		benchmark::DoNotOptimize(der);
	}
	EVP_PKEY_CTX_free(ctx);
	EVP_PKEY_free(key);
}

// Messages are sent a human's typing apart: the pool of throw-away keys and nonces has refilled
// before each one, which the untimed wait stands for (a whole pool: waiting for one key only left the
// pool refilling during the timed signature).
void BM_MessageEncrypt1KiB(benchmark::State &state) {
	setUpKeys();
	sm2PrepareSigningKeys();
	const QString text = messageText();
	for (auto _ : state) {
		state.PauseTiming();
		while (sm2SigningKeysReady() < Sm::kSigningKeyPoolSize) {
			std::this_thread::sleep_for(std::chrono::microseconds(100));
		}
		state.ResumeTiming();
		Pexi::EncryptHead head;
		benchmark::DoNotOptimize(Pexi::messageEncryption(A, B, text, head));
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * kMessageSize);
}

void BM_MessageDecrypt1KiB(benchmark::State &state) {
	setUpKeys();
	Pexi::EncryptHead head;
	const QByteArray cipher = Pexi::messageEncryption(A, B, messageText(), head);
	for (auto _ : state) {
		const QString text = Pexi::messageReceivedDecryption(B, A, head, cipher);
		if (text.size() != kMessageSize) {
			state.SkipWithError("decryption failed");
			break;
		}
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * kMessageSize);
}

struct FileFixture {
	QTemporaryDir dir;
	QString plain, cipher, headText;

	FileFixture() {
		setUpKeys();
		plain = dir.filePath("plain");
		cipher = dir.filePath("cipher");
		QFile file(plain);
		file.open(QIODevice::WriteOnly);
		file.write(randomBytes(kFileSize));
		file.close();
		Pexi::EncryptAttachmentHead head;
		Pexi::attachmentEncryptHead(A, B, plain, head);
		head.isSent = true;
		head.self = A;
		head.other = B;
		headText = Pexi::encryptHeadToJson(head);
	}
};

void BM_FileEncrypt10MiB(benchmark::State &state) {
	FileFixture fixture;
	for (auto _ : state) {
		QString target = fixture.cipher;
		if (!Pexi::fileEncryption(fixture.plain, target, fixture.headText)) {
			state.SkipWithError("encryption failed");
			break;
		}
		state.PauseTiming();
		QFile::remove(target);
		state.ResumeTiming();
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
}

void BM_FileDecrypt10MiB(benchmark::State &state) {
	FileFixture fixture;
	QString cipher = fixture.cipher;
	Pexi::fileEncryption(fixture.plain, cipher, fixture.headText);
	for (auto _ : state) {
		QString target = fixture.dir.filePath("out");
		if (!Pexi::fileDecryption(cipher, target, fixture.headText)) {
			state.SkipWithError("decryption failed");
			break;
		}
		state.PauseTiming();
		QFile::remove(target);
		state.ResumeTiming();
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
}

} // namespace

BENCHMARK(BM_BareSm4Encrypt1KiB);
BENCHMARK(BM_Sm2Sign);
BENCHMARK(BM_MessageEncrypt1KiB);
BENCHMARK(BM_BareSm4Decrypt1KiB);
BENCHMARK(BM_MessageDecrypt1KiB);
BENCHMARK(BM_BareSm4Encrypt10MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileEncrypt10MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSm4Decrypt10MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileDecrypt10MiB)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
