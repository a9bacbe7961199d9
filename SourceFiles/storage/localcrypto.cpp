/*
 * Encrypts and decrypts blocks of local data with AES in IGE mode, and derives the keys for it. A
 * writer fills an EncryptedDescriptor through its stream and hands it to encryptBlock, which pads
 * it, writes its length in front, hashes it and encrypts it under a key that
 * LocalAuthKey::prepareAES makes from that hash. decryptLocal goes the same way back and leaves
 * the descriptor's stream at the first payload byte. A block is 16 bytes of SHA-1, then the
 * ciphertext of a little-endian length, the payload and random padding. The AES rounds run in
 * processor instructions where there are some, else in OpenSSL, and both ways must give the same
 * bytes.
 */
#include "localcrypto.h"

#include "core/logs.h"

#include <QMessageAuthenticationCode>
#include <QtEndian>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include "core/openssl_lazy.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#elif defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__))
#include <arm_neon.h>
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

#include <cstring>

namespace Local {

namespace {

// Descriptors are written and read with this one version. Raising it can change how Qt lays out
// some types, and data already stored would then be misread.
constexpr qint32 kStreamVersion = QDataStream::Qt_5_1;

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Tells aesIge and aesIgePath below that aesIgeNative and hasAesInstructions exist; on other
// processors it stays undefined and only the OpenSSL code is built.
#define PEXI_AES_INSTRUCTIONS 1

// AES in the processor's instructions: the local files are read and written at start, and OpenSSL's
// own set-up (its configuration, providers and method tables) would cost more than all their
// blocks. The instructions take no time nor memory access that depends on the key or the data.
#define PEXI_AES_TARGET __attribute__((target("aes,sse2")))

// Fifteen keys are what AES-256 needs (14 rounds and the initial xor); AES-128 fills the first
// eleven. Entries past rounds are left unset.
struct AesRoundKeys {
	__m128i encrypt[15];
	__m128i decrypt[15];
	int rounds = 0;
};

// The unaligned load is needed because keys, vectors and data come as plain byte arrays with no
// promise of 16-byte alignment.
PEXI_AES_TARGET inline __m128i aesLoad(const void *at) {
	return _mm_loadu_si128(static_cast<const __m128i *>(at));
}

// The next four words of the schedule from the previous four and the assist's word, spread.
PEXI_AES_TARGET inline __m128i aesExpandStep(__m128i key, __m128i assist) {
	// Three shifts and xors turn the words a, b, c, d into a, a^b, a^b^c, a^b^c^d. That is the
	// schedule's chain, in which each new word takes in the one just before it.
	key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
	key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
	key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
	return _mm_xor_si128(key, assist);
}

// The round constant must be an immediate: one expansion per constant.
#define PEXI_AES128_ROUND(i, rcon) \
	k[i] = aesExpandStep(k[i - 1], _mm_shuffle_epi32(_mm_aeskeygenassist_si128(k[i - 1], rcon), 0xFF))
// AES-256 alternates: a word through the S-box and the round constant, then one through the S-box only.
#define PEXI_AES256_ROUND(i, rcon) \
	k[i] = aesExpandStep(k[i - 2], _mm_shuffle_epi32(_mm_aeskeygenassist_si128(k[i - 1], rcon), 0xFF))
// 0xAA spreads word 2 of the assist, which went through the S-box only; 0xFF above spreads word 3,
// which is also rotated and has the round constant.
#define PEXI_AES256_HALF(i) \
	k[i] = aesExpandStep(k[i - 2], _mm_shuffle_epi32(_mm_aeskeygenassist_si128(k[i - 1], 0), 0xAA))

// keySize is in bytes, and anything but 16 is taken as 32, so the key must then have 32 readable
// bytes. Each step reads the keys made just before it, so the order of the steps is fixed.
PEXI_AES_TARGET void aesExpandKey(const void *key, int keySize, AesRoundKeys &to) {
	__m128i *k = to.encrypt;
	if (keySize == 16) {
		to.rounds = 10;
		k[0] = aesLoad(key);
		PEXI_AES128_ROUND(1, 0x01); PEXI_AES128_ROUND(2, 0x02); PEXI_AES128_ROUND(3, 0x04);
		PEXI_AES128_ROUND(4, 0x08); PEXI_AES128_ROUND(5, 0x10); PEXI_AES128_ROUND(6, 0x20);
		// The constants double in the AES field: 0x80 doubled is 0x100, which reduced by 0x11B
		// gives 0x1B, and that doubled is 0x36.
		PEXI_AES128_ROUND(7, 0x40); PEXI_AES128_ROUND(8, 0x80); PEXI_AES128_ROUND(9, 0x1B);
		PEXI_AES128_ROUND(10, 0x36);
	} else {
		to.rounds = 14;
		k[0] = aesLoad(key);
		k[1] = aesLoad(static_cast<const uchar *>(key) + 16);
		PEXI_AES256_ROUND(2, 0x01); PEXI_AES256_HALF(3); PEXI_AES256_ROUND(4, 0x02); PEXI_AES256_HALF(5);
		PEXI_AES256_ROUND(6, 0x04); PEXI_AES256_HALF(7); PEXI_AES256_ROUND(8, 0x08); PEXI_AES256_HALF(9);
		PEXI_AES256_ROUND(10, 0x10); PEXI_AES256_HALF(11); PEXI_AES256_ROUND(12, 0x20); PEXI_AES256_HALF(13);
		PEXI_AES256_ROUND(14, 0x40);
	}
	// The equivalent inverse cipher: the same keys backwards, the inner ones through InvMixColumns.
	to.decrypt[0] = k[to.rounds];
	for (auto i = 1; i < to.rounds; ++i) {
		to.decrypt[i] = _mm_aesimc_si128(k[to.rounds - i]);
	}
	to.decrypt[to.rounds] = k[0];
}

#undef PEXI_AES128_ROUND
#undef PEXI_AES256_ROUND
#undef PEXI_AES256_HALF

// For AES-128, key 0 is xored in first, keys 1 to 9 go through full rounds and key 10 through the
// last one, which has no MixColumns.
PEXI_AES_TARGET inline __m128i aesEncryptBlock(__m128i block, const AesRoundKeys &keys) {
	block = _mm_xor_si128(block, keys.encrypt[0]);
	for (auto i = 1; i < keys.rounds; ++i) {
		block = _mm_aesenc_si128(block, keys.encrypt[i]);
	}
	return _mm_aesenclast_si128(block, keys.encrypt[keys.rounds]);
}

PEXI_AES_TARGET inline __m128i aesDecryptBlock(__m128i block, const AesRoundKeys &keys) {
	block = _mm_xor_si128(block, keys.decrypt[0]);
	for (auto i = 1; i < keys.rounds; ++i) {
		block = _mm_aesdec_si128(block, keys.decrypt[i]);
	}
	return _mm_aesdeclast_si128(block, keys.decrypt[keys.rounds]);
}

// IGE chaining: each block is xored before the cipher with the previous ciphertext and after it
// with the previous plaintext, the two swapping places for decryption. iv has 32 bytes, the
// starting ciphertext and then the starting plaintext. A block is loaded before its place is
// written, so dst may be src. Bytes past the last whole block of 16 are not processed.
PEXI_AES_TARGET void aesIgeNative(const void *src, void *dst, int len, const void *key, int keySize, const void *iv, bool encrypt) {
	AesRoundKeys keys;
	aesExpandKey(key, keySize, keys);
	auto prevCipher = aesLoad(iv);
	auto prevPlain = aesLoad(static_cast<const uchar *>(iv) + 16);
	auto from = static_cast<const uchar *>(src);
	auto to = static_cast<uchar *>(dst);
	for (int offset = 0; offset + 16 <= len; offset += 16) {
		const auto in = aesLoad(from + offset);
		__m128i out;
		if (encrypt) {
			out = _mm_xor_si128(aesEncryptBlock(_mm_xor_si128(in, prevCipher), keys), prevPlain);
			prevCipher = out;
			prevPlain = in;
		} else {
			out = _mm_xor_si128(aesDecryptBlock(_mm_xor_si128(in, prevPlain), keys), prevCipher);
			prevCipher = in;
			prevPlain = out;
		}
		_mm_storeu_si128(reinterpret_cast<__m128i *>(to + offset), out);
	}
	// OPENSSL_cleanse is used because a plain memset of a local about to go out of scope may be
	// dropped by the optimiser.
	OPENSSL_cleanse(&keys, sizeof(keys));
}

// PEXI_NO_AES_INSTRUCTIONS takes the way of processors without them, through OpenSSL (for the tests).
bool hasAesInstructions() {
	// Evaluated once, at the first call: setting the variable later in the process changes
	// nothing.
	static const bool result = __builtin_cpu_supports("aes") && !qEnvironmentVariableIsSet("PEXI_NO_AES_INSTRUCTIONS");
	return result;
}

#elif defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__))
#define PEXI_AES_INSTRUCTIONS 1

// AES in ARMv8's cryptography instructions, for the same reasons, with the same guarantee. AESE
// is AddRoundKey, SubBytes and ShiftRows, AESMC MixColumns, and AESD and AESIMC their inverses.
#define PEXI_AES_TARGET __attribute__((target("+crypto")))

struct AesRoundKeys {
	uint8x16_t encrypt[15];
	uint8x16_t decrypt[15];
	int rounds = 0;
};

// SubWord through AESE with a zero key: ShiftRows leaves four equal columns as they are.
PEXI_AES_TARGET inline uint32 aesSubWord(uint32 word) {
	const auto columns = vreinterpretq_u8_u32(vdupq_n_u32(word));
	return vgetq_lane_u32(vreinterpretq_u32_u8(vaeseq_u8(columns, vdupq_n_u8(0))), 0);
}

// FIPS-197's schedule on little-endian words (the key's first byte lowest), so that RotWord is a
// rotation right by a byte and the round constant goes into the low byte.
PEXI_AES_TARGET void aesExpandKey(const void *key, int keySize, AesRoundKeys &to) {
	// A key of 16 bytes gives 4 words and 10 rounds, one of 32 bytes 8 words and 14 rounds. The
	// latter fills all 60 words of w.
	const int words = keySize / 4;
	to.rounds = words + 6;
	uint32 w[4 * 15];
	memcpy(w, key, size_t(keySize));
	uint32 rcon = 1;
	for (int i = words; i != 4 * (to.rounds + 1); ++i) {
		auto word = w[i - 1];
		if (i % words == 0) {
			word = aesSubWord((word >> 8) | (word << 24)) ^ rcon;
			// Doubling in the AES field: from 0x80, the shift gives 0x100 and the xor with 0x11b
			// leaves 0x1b. Below 0x80 the factor is zero and it is a plain shift.
			rcon = (rcon << 1) ^ ((rcon >> 7) * 0x11b);
		} else if (words == 8 && i % words == 4) {
			// Only the 256-bit schedule has this extra substitution, halfway through each group of
			// eight words, without rotation or constant.
			word = aesSubWord(word);
		}
		w[i] = w[i - words] ^ word;
	}
	for (auto i = 0; i <= to.rounds; ++i) {
		to.encrypt[i] = vreinterpretq_u8_u32(vld1q_u32(w + 4 * i));
	}
	// The equivalent inverse cipher, as on x86-64.
	to.decrypt[0] = to.encrypt[to.rounds];
	for (auto i = 1; i < to.rounds; ++i) {
		to.decrypt[i] = vaesimcq_u8(to.encrypt[to.rounds - i]);
	}
	to.decrypt[to.rounds] = to.encrypt[0];
	OPENSSL_cleanse(w, sizeof(w));
}

PEXI_AES_TARGET inline uint8x16_t aesEncryptBlock(uint8x16_t block, const AesRoundKeys &keys) {
	// AESE xors its key in before the substitution, so the keys sit one step earlier than on
	// x86-64. With 10 rounds the loop takes keys 0 to 8, the last AESE key 9 without MixColumns,
	// and the closing xor key 10.
	for (auto i = 0; i < keys.rounds - 1; ++i) {
		block = vaesmcq_u8(vaeseq_u8(block, keys.encrypt[i]));
	}
	return veorq_u8(vaeseq_u8(block, keys.encrypt[keys.rounds - 1]), keys.encrypt[keys.rounds]);
}

PEXI_AES_TARGET inline uint8x16_t aesDecryptBlock(uint8x16_t block, const AesRoundKeys &keys) {
	for (auto i = 0; i < keys.rounds - 1; ++i) {
		block = vaesimcq_u8(vaesdq_u8(block, keys.decrypt[i]));
	}
	return veorq_u8(vaesdq_u8(block, keys.decrypt[keys.rounds - 1]), keys.decrypt[keys.rounds]);
}

// The same chaining and the same layout of iv as in the x86-64 version; the two must stay in step,
// or files written on one could not be read on the other.
PEXI_AES_TARGET void aesIgeNative(const void *src, void *dst, int len, const void *key, int keySize, const void *iv, bool encrypt) {
	AesRoundKeys keys;
	aesExpandKey(key, keySize, keys);
	const auto load = [](const void *at) { return vld1q_u8(static_cast<const uint8_t *>(at)); };
	auto prevCipher = load(iv);
	auto prevPlain = load(static_cast<const uchar *>(iv) + 16);
	auto from = static_cast<const uchar *>(src);
	auto to = static_cast<uchar *>(dst);
	for (int offset = 0; offset + 16 <= len; offset += 16) {
		const auto in = load(from + offset);
		uint8x16_t out;
		if (encrypt) {
			out = veorq_u8(aesEncryptBlock(veorq_u8(in, prevCipher), keys), prevPlain);
			prevCipher = out;
			prevPlain = in;
		} else {
			out = veorq_u8(aesDecryptBlock(veorq_u8(in, prevPlain), keys), prevCipher);
			prevCipher = in;
			prevPlain = out;
		}
		vst1q_u8(to + offset, out);
	}
	OPENSSL_cleanse(&keys, sizeof(keys));
}

// PEXI_NO_AES_INSTRUCTIONS takes the way of processors without them, through OpenSSL (for the tests).
bool hasAesInstructions() {
	static const bool result = (getauxval(AT_HWCAP) & HWCAP_AES) && !qEnvironmentVariableIsSet("PEXI_NO_AES_INSTRUCTIONS");
	return result;
}

#endif // x86-64, arm64

// The one entry to the cipher for both directions. keySize is 16 or 32 bytes, iv is 32 bytes, and
// len should be a multiple of 16, as a remainder is left out of dst.
void aesIge(const void *src, void *dst, int len, const void *key, int keySize, const void *iv, bool encrypt) {
#ifdef PEXI_AES_INSTRUCTIONS
	if (hasAesInstructions()) {
		aesIgeNative(src, dst, len, key, keySize, iv, encrypt);
		return;
	}
#endif
	EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
	// ECB serves here as the bare block cipher, one block per call; the IGE chaining is done by
	// hand in the loop below.
	const EVP_CIPHER *cipher = (keySize == 16) ? EVP_aes_128_ecb() : EVP_aes_256_ecb();
	EVP_CipherInit_ex(ctx, cipher, nullptr, static_cast<const uchar*>(key), nullptr, encrypt ? 1 : 0);
	// With padding on, OpenSSL would hold back the last block when decrypting, and out would not
	// match the block just passed in.
	EVP_CIPHER_CTX_set_padding(ctx, 0);

	uchar prevCipher[16], prevPlain[16], in[16], tmp[16], out[16];
	memcpy(prevCipher, iv, 16);
	memcpy(prevPlain, static_cast<const uchar*>(iv) + 16, 16);
	auto from = static_cast<const uchar*>(src);
	auto to = static_cast<uchar*>(dst);
	for (int offset = 0; offset + 16 <= len; offset += 16) {
		// The copy keeps the input block for the chaining even when dst is src and the block is
		// overwritten below.
		memcpy(in, from + offset, 16);
		int written = 0;
		if (encrypt) {
			for (int i = 0; i < 16; ++i) tmp[i] = in[i] ^ prevCipher[i];
			EVP_CipherUpdate(ctx, out, &written, tmp, 16);
			for (int i = 0; i < 16; ++i) out[i] ^= prevPlain[i];
			memcpy(prevCipher, out, 16);
			memcpy(prevPlain, in, 16);
		} else {
			for (int i = 0; i < 16; ++i) tmp[i] = in[i] ^ prevPlain[i];
			EVP_CipherUpdate(ctx, out, &written, tmp, 16);
			for (int i = 0; i < 16; ++i) out[i] ^= prevCipher[i];
			memcpy(prevCipher, in, 16);
			memcpy(prevPlain, out, 16);
		}
		memcpy(to + offset, out, 16);
	}
	OPENSSL_cleanse(tmp, sizeof(tmp));
	OPENSSL_cleanse(prevPlain, sizeof(prevPlain));
	EVP_CIPHER_CTX_free(ctx);
}

// out must have room for the 20 bytes of a SHA-1.
void sha1Of(const QByteArray &data, uchar *out) {
	sha1Hash(data.constData(), uint32(data.size()), out);
}

} // namespace

// Names the way aesIge takes in this process, by the same test.
const char *aesIgePath() {
#if defined(PEXI_AES_INSTRUCTIONS) && defined(__x86_64__)
	return hasAesInstructions() ? "aes-ni" : "openssl";
#elif defined(PEXI_AES_INSTRUCTIONS) && defined(__aarch64__)
	return hasAesInstructions() ? "armv8-aes" : "openssl";
#else
	return "openssl";
#endif
}

// Thrown by write and prepareAES when setKey has not run, instead of letting unset key bytes be
// stored or used.
ErrorKeyNotReady::ErrorKeyNotReady(const QString &where)
: Exception(QString("Local key is used in %1 without being created").arg(where)) {
}

LocalAuthKey::~LocalAuthKey() {
	OPENSSL_cleanse(_key, sizeof(_key));
}

LocalAuthKey::LocalAuthKey(const LocalAuthKey &other) {
	*this = other;
}

// The created flag goes along with the bytes, so a copy of a key not yet set still throws on use.
// Each copy wipes its own bytes when destroyed.
LocalAuthKey &LocalAuthKey::operator=(const LocalAuthKey &other) {
	memcpy(_key, other._key, sizeof(_key));
	_created = other._created;
	return *this;
}

// Reads sizeof(_key) bytes with no length to check against, so the caller must supply that many.
void LocalAuthKey::setKey(const void *key) {
	memcpy(_key, key, sizeof(_key));
	_created = true;
}

void LocalAuthKey::write(QDataStream &to) const {
	if (!_created) {
		throw ErrorKeyNotReady("write(..)");
	}
	// Raw bytes with no length in front: a reader has to know the size of the key.
	to.writeRawData(reinterpret_cast<const char*>(_key), sizeof(_key));
}

// Derives a 32-byte AES key and a 32-byte IV from the message key and four SHA-1 sums over slices
// of the local key. send moves the slices by 8 bytes, so both directions of a block must pass the
// same value; encryptBlock and decryptLocal pass false, which uses bytes 8 to 135 of the key.
void LocalAuthKey::prepareAES(const uchar *msgKey, uchar *aesKey, uchar *aesIV, bool send) const {
	if (!_created) {
		throw ErrorKeyNotReady(QString("prepareAES(.., %1)").arg(int(send)));
	}
	const int x = send ? 0 : 8;
	const auto part = [&](int offset, int size) {
		return QByteArray(reinterpret_cast<const char*>(_key) + offset, size);
	};
	const QByteArray m(reinterpret_cast<const char*>(msgKey), 16);
	uchar a[20], b[20], c[20], d[20];
	sha1Of(m + part(x, 32), a);
	sha1Of(part(32 + x, 16) + m + part(48 + x, 16), b);
	sha1Of(part(64 + x, 32) + m, c);
	sha1Of(m + part(96 + x, 32), d);

	// The pieces add up to 8 + 12 + 12 = 32 bytes of key, then 12 + 8 + 4 + 8 = 32 bytes of IV.
	// Any change to them makes existing data undecryptable.
	memcpy(aesKey, a, 8);
	memcpy(aesKey + 8, b + 8, 12);
	memcpy(aesKey + 20, c + 4, 12);
	memcpy(aesIV, a + 8, 12);
	memcpy(aesIV + 12, b, 8);
	memcpy(aesIV + 20, c + 16, 4);
	memcpy(aesIV + 24, d, 8);
	for (uchar *hash : { a, b, c, d }) {
		OPENSSL_cleanse(hash, 20);
	}
}

void aesIgeEncrypt(const void *src, void *dst, int len, const void *key, int keySize, const void *iv) {
	aesIge(src, dst, len, key, keySize, iv, true);
}

void aesIgeDecrypt(const void *src, void *dst, int len, const void *key, int keySize, const void *iv) {
	aesIge(src, dst, len, key, keySize, iv, false);
}

void deriveLocalKey(const QByteArray &passcode, const QByteArray &salt, LocalAuthKey &to) {
	// PBKDF2 with HMAC-SHA1, on Qt's HMAC: the settings key is derived at every start.
	constexpr int kDigestSize = 20;
	// The count is part of the result: with another one, the same passcode and salt give a
	// different key. An empty passcode holds no secret that more rounds could protect.
	const int iterations = passcode.isEmpty() ? 4 : 4000;
	uchar key[kLocalKeySize];
	QMessageAuthenticationCode hmac(QCryptographicHash::Sha1, passcode);
	QByteArray first = salt + QByteArray(4, '\0');
	uchar chained[kDigestSize], sum[kDigestSize];
	const auto next = [&](const char *data, int size) {
		// reset drops the message but keeps the passcode as the key, so one object serves all the
		// rounds.
		hmac.reset();
		hmac.addData(data, size);
		const auto result = hmac.result();
		memcpy(chained, result.constData(), kDigestSize);
	};
	// Each pass makes 20 bytes from the salt and a big-endian block number starting at 1. The last
	// pass is cut to what is left: a key of 50 bytes would take 20, 20 and 10.
	for (quint32 index = 1, offset = 0; offset < quint32(kLocalKeySize); ++index, offset += kDigestSize) {
		qToBigEndian(index, first.data() + salt.size());
		next(first.constData(), first.size());
		memcpy(sum, chained, kDigestSize);
		// Starts at 1 because the round over the salt has already been done and is in sum.
		for (int i = 1; i < iterations; ++i) {
			next(reinterpret_cast<const char*>(chained), kDigestSize);
			for (int j = 0; j < kDigestSize; ++j) {
				sum[j] ^= chained[j];
			}
		}
		memcpy(key + offset, sum, qMin(kDigestSize, kLocalKeySize - int(offset)));
	}
	OPENSSL_cleanse(chained, sizeof(chained));
	OPENSSL_cleanse(sum, sizeof(sum));
	to.setKey(key);
	OPENSSL_cleanse(key, sizeof(key));
}

// An empty descriptor with no stream attached, ready to be filled by decryptLocal.
EncryptedDescriptor::EncryptedDescriptor() {
}

// size is the expected payload in bytes. The reserve covers it with the length field and the
// padding: 10 gives 14, rounded up to 16; 12 gives exactly 16. Writing more still works, but the
// array then reallocates and leaves plaintext behind in the freed memory.
EncryptedDescriptor::EncryptedDescriptor(quint32 size) {
	const quint32 full = ((size + 4) & 0x0F) ? ((size + 4) & ~0x0FU) + 0x10 : (size + 4);
	data.reserve(int(full));
	data.resize(4);
	buffer.setBuffer(&data);
	buffer.open(QIODevice::WriteOnly);
	// Writing begins after the four bytes kept for the length, which encryptBlock fills in once it
	// is known.
	buffer.seek(4);
	stream.setDevice(&buffer);
	stream.setVersion(kStreamVersion);
}

EncryptedDescriptor::~EncryptedDescriptor() {
	// The buffer points into data, so it is detached before the bytes are wiped.
	finish();
	if (!data.isEmpty()) {
		OPENSSL_cleanse(data.data(), data.size());
	}
}

// The order matters: the stream lets go of the device first, and the buffer is closed before
// setBuffer, which QBuffer refuses while open. Calling it again on a detached pair does no harm.
void detachStream(QDataStream &stream, QBuffer &buffer) {
	if (stream.device()) {
		stream.setDevice(nullptr);
	}
	if (buffer.isOpen()) {
		buffer.close();
	}
	buffer.setBuffer(nullptr);
}

// The buffer keeps a pointer to data, not a copy, so data must outlive the reading and stay where
// it is. offset is the number of bytes to skip.
void attachReadStream(QByteArray &data, QBuffer &buffer, QDataStream &stream, int offset) {
	detachStream(stream, buffer);
	buffer.setBuffer(&data);
	buffer.open(QIODevice::ReadOnly);
	buffer.seek(offset);
	stream.setDevice(&buffer);
	stream.setVersion(kStreamVersion);
}

void EncryptedDescriptor::finish() {
	detachStream(stream, buffer);
}

// Uses up the descriptor: its stream is closed and its bytes are padded in place. It must have
// been made with a size, so that the length field exists. A payload of 10 bytes makes 14 with the
// field, is padded to 16 and gives a result of 32. Throws when the key is not set.
QByteArray encryptBlock(EncryptedDescriptor &data, const LocalAuthKey &key) {
	data.finish();
	QByteArray &plain = data.data;
	const quint32 size = quint32(plain.size());
	if (size & 0x0F) {
		const quint32 padded = (size & ~0x0FU) + 0x10;
		plain.resize(int(padded));
		memset_rand(plain.data() + size, padded - size);
	}
	// The length is the one before padding and counts its own four bytes, which is how
	// decryptLocal finds where the padding starts.
	const quint32 le = qToLittleEndian(size);
	memcpy(plain.data(), &le, 4);

	uchar hash[20];
	// Hashed after the length and the padding are in place, as decryptLocal hashes the whole
	// decrypted part. The first 16 bytes serve both as the check and as the message key.
	sha1Hash(plain.constData(), uint32(plain.size()), hash);
	QByteArray result(16 + plain.size(), Qt::Uninitialized);
	memcpy(result.data(), hash, 16);

	uchar aesKey[32], aesIV[32];
	key.prepareAES(hash, aesKey, aesIV, false);
	aesIgeEncrypt(plain.constData(), result.data() + 16, plain.size(), aesKey, 32, aesIV);
	OPENSSL_cleanse(aesKey, sizeof(aesKey));
	OPENSSL_cleanse(aesIV, sizeof(aesIV));
	return result;
}

// Returns false on a wrong size, a hash that does not match or an impossible length, and result is
// then left as it was. A key that is not set throws instead.
bool decryptLocal(EncryptedDescriptor &result, const QByteArray &encrypted, const LocalAuthKey &key) {
	const int size = encrypted.size();
	// 16 bytes would be the hash alone; the smallest block is 32, the hash and one block of
	// ciphertext.
	if (size <= 16 || (size & 0x0F)) {
		PEXI_LOG(30, 0, QString(), QString("App Error: bad encrypted part size: %1").arg(size));
		return false;
	}
	const int full = size - 16;
	const auto msgKey = reinterpret_cast<const uchar*>(encrypted.constData());
	QByteArray decrypted(full, Qt::Uninitialized);
	uchar aesKey[32], aesIV[32];
	key.prepareAES(msgKey, aesKey, aesIV, false);
	aesIgeDecrypt(encrypted.constData() + 16, decrypted.data(), full, aesKey, 32, aesIV);
	OPENSSL_cleanse(aesKey, sizeof(aesKey));
	OPENSSL_cleanse(aesIV, sizeof(aesIV));

	uchar hash[20];
	sha1Hash(decrypted.constData(), uint32(full), hash);
	// A wrong key and damaged bytes both end here and cannot be told apart. Only 16 of the 20 hash
	// bytes are stored, so only those are compared.
	if (memcmp(hash, msgKey, 16) != 0) {
		OPENSSL_cleanse(decrypted.data(), decrypted.size());
		PEXI_LOG(40, 0, QString(), QString("App Info: bad decrypt key, data not decrypted - incorrect password?"));
		return false;
	}
	const quint32 length = qFromLittleEndian<quint32>(decrypted.constData());
	// Padding is under 16 bytes, so with 32 decrypted bytes the length must be from 17 to 32. With
	// 16, the least is 4, the field itself with an empty payload.
	if (length > quint32(full) || length <= quint32(full - 16) || length < 4) {
		OPENSSL_cleanse(decrypted.data(), decrypted.size());
		PEXI_LOG(40, 0, QString(), QString("App Error: bad decrypted part size: %1, fullLen: %2, decrypted size: %3")
			.arg(length).arg(full).arg(full));
		return false;
	}
	decrypted.resize(int(length));

	// The old stream is detached before the array under it is replaced.
	result.finish();
	result.data = decrypted;
	// Attached to the descriptor's own array, since the local one ends with this function; reading
	// starts past the length field.
	attachReadStream(result.data, result.buffer, result.stream, 4);
	return true;
}

} // namespace Local
