#include "smcrypto.h"
#include "smsigningkeys.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include "core/openssl_lazy.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace Sm {

SecureBytes &SecureBytes::operator=(SecureBytes &&other) noexcept {
	if (this != &other) {
		wipe();
		_data = std::move(other._data);
	}
	return *this;
}

void SecureBytes::wipe() {
	if (!_data.empty()) {
		OPENSSL_cleanse(_data.data(), _data.size());
	}
	_data.clear();
}

void SecureBytes::resize(size_t size) {
	if (size > _data.capacity() && !_data.empty()) {
		// Growing would leave the old copy behind in freed memory.
		std::vector<uint8_t> bigger(size);
		std::memcpy(bigger.data(), _data.data(), _data.size());
		OPENSSL_cleanse(_data.data(), _data.size());
		_data.swap(bigger);
		return;
	}
	if (size < _data.size()) {
		OPENSSL_cleanse(_data.data() + size, _data.size() - size);
	}
	_data.resize(size);
}

} // namespace Sm

namespace {

using Sm::kDigestSize;
using Sm::kPrivateKeySize;
using Sm::kPublicKeySize;

// Fetched once: implicit fetches on every call are slow for 512-byte file pieces.
const EVP_MD *sm3Md() {
	static EVP_MD *md = EVP_MD_fetch(nullptr, "SM3", nullptr);
	return md;
}

const EVP_CIPHER *sm4Cbc() {
	static EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, "SM4-CBC", nullptr);
	return cipher;
}

// Only read after creation, so one group serves every thread.
const EC_GROUP *sm2Group() {
	static EC_GROUP *group = EC_GROUP_new_by_curve_name(NID_sm2);
	return group;
}

struct BnCtxFree { void operator()(BN_CTX *c) const { BN_CTX_free(c); } };
struct BnFree { void operator()(BIGNUM *b) const { BN_clear_free(b); } };
struct PointFree { void operator()(EC_POINT *p) const { EC_POINT_clear_free(p); } };
struct PkeyFree { void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); } };
struct PkeyCtxFree { void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); } };
struct SigFree { void operator()(ECDSA_SIG *s) const { ECDSA_SIG_free(s); } };
struct CipherCtxFree { void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); } };
struct MdCtxFree { void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); } };

using BnCtxPtr = std::unique_ptr<BN_CTX, BnCtxFree>;
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;
using PointPtr = std::unique_ptr<EC_POINT, PointFree>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using SigPtr = std::unique_ptr<ECDSA_SIG, SigFree>;

// Cleanses a fixed-size stack buffer when it goes out of scope.
template <size_t N>
struct Scratch {
	uint8_t bytes[N];
	~Scratch() { OPENSSL_cleanse(bytes, N); }
};

void reverseCopy(const uint8_t *from, size_t size, uint8_t *to) {
	std::reverse_copy(from, from + size, to);
}

// 64-byte little-endian x || y to the standard's 65-byte uncompressed form.
void publicToOctets(const uint8_t *publicKey, uint8_t *octets) {
	octets[0] = 0x04;
	reverseCopy(publicKey, 32, octets + 1);
	reverseCopy(publicKey + 32, 32, octets + 33);
}

PointPtr pointFromPublic(const uint8_t *publicKey, BN_CTX *ctx) {
	const EC_GROUP *group = sm2Group();
	if (!group) {
		return nullptr;
	}
	uint8_t octets[65];
	publicToOctets(publicKey, octets);
	PointPtr point(EC_POINT_new(group));
	// oct2point refuses points off the curve.
	if (!point || EC_POINT_oct2point(group, point.get(), octets, sizeof(octets), ctx) != 1) {
		return nullptr;
	}
	return point;
}

bool pointToPublic(const EC_POINT *point, uint8_t *publicKey, BN_CTX *ctx) {
	BnPtr x(BN_new()), y(BN_new());
	if (!x || !y || EC_POINT_is_at_infinity(sm2Group(), point)
		|| EC_POINT_get_affine_coordinates(sm2Group(), point, x.get(), y.get(), ctx) != 1) {
		return false;
	}
	return BN_bn2lebinpad(x.get(), publicKey, 32) == 32 && BN_bn2lebinpad(y.get(), publicKey + 32, 32) == 32;
}

BnPtr secretScalar(const uint8_t *privateKey) {
	BnPtr d(BN_secure_new());
	if (!d || !BN_lebin2bn(privateKey, static_cast<int>(kPrivateKeySize), d.get())) {
		return nullptr;
	}
	BN_set_flags(d.get(), BN_FLG_CONSTTIME);
	return d;
}

bool scalarInRange(const BIGNUM *value) {
	const BIGNUM *order = EC_GROUP_get0_order(sm2Group());
	return order && !BN_is_zero(value) && !BN_is_negative(value) && BN_cmp(value, order) < 0;
}

bool rootKey(const uint8_t *agreements[4][2], uint8_t *out) {
	Scratch<4 * kDigestSize> joined;
	for (int i = 0; i != 4; ++i) {
		if (!sm2Agree(agreements[i][0], agreements[i][1], joined.bytes + i * kDigestSize)) {
			return false;
		}
	}
	return sm3HashData(joined.bytes, sizeof(joined.bytes), out);
}

EVP_CIPHER_CTX *threadCipherContext() {
	// One context per thread: file pieces call the cipher thousands of times.
	thread_local std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
	return ctx.get();
}

// A signature's two point multiplications, d*G for its throw-away key and k*G for its nonce, do not
// depend on what is signed. A few keys are made ahead of time on a thread of their own, each with its
// nonce, x of k*G and (1 + d)^-1, so that sending pays only for e, r and s: three multiplications
// modulo n instead of a point multiplication. A key leaves the pool once, signs once (its nonce is
// cleared at the first signature, whatever the outcome) and is freed after it.
class SigningKey {
public:
	// A fresh key in 1..n-2 and a fresh nonce in 1..n-1.
	bool make() {
		if (!sm2Group()) {
			return false;
		}
		const BIGNUM *order = EC_GROUP_get0_order(sm2Group());
		BnPtr keyRange(BN_dup(order)), nonceRange(BN_dup(order));
		BnCtxPtr ctx(BN_CTX_secure_new());
		if (!order || !keyRange || !nonceRange || !ctx || !newSecrets()
			|| !BN_sub_word(keyRange.get(), 2) || !BN_sub_word(nonceRange.get(), 1)
			|| BN_priv_rand_range_ex(_d.get(), keyRange.get(), 0, ctx.get()) != 1
			|| BN_priv_rand_range_ex(_k.get(), nonceRange.get(), 0, ctx.get()) != 1
			|| !BN_add_word(_d.get(), 1) || !BN_add_word(_k.get(), 1)) {
			return false;
		}
		return prepare(ctx.get());
	}

	// The given key and nonce (32 bytes little-endian each); false outside 1..n-2 and 1..n-1.
	bool makeFrom(const uint8_t *privateKey, const uint8_t *nonce) {
		if (!sm2Group()) {
			return false;
		}
		BnCtxPtr ctx(BN_CTX_secure_new());
		BnPtr last(BN_dup(EC_GROUP_get0_order(sm2Group())));
		if (!ctx || !last || !BN_sub_word(last.get(), 1) || !newSecrets()
			|| !BN_lebin2bn(privateKey, int(kPrivateKeySize), _d.get())
			|| !BN_lebin2bn(nonce, int(kPrivateKeySize), _k.get())
			|| !scalarInRange(_d.get()) || BN_cmp(_d.get(), last.get()) == 0 || !scalarInRange(_k.get())) {
			return false;
		}
		return prepare(ctx.get());
	}

	// Block = r || s || P for a digest read little-endian as e. Once only.
	bool sign(const uint8_t *digest, uint8_t *block) {
		if (!_k || BN_is_zero(_k.get())) {
			return false;
		}
		const BIGNUM *order = EC_GROUP_get0_order(sm2Group());
		BnCtxPtr ctx(BN_CTX_secure_new());
		BnPtr e(BN_lebin2bn(digest, int(kDigestSize), nullptr));
		BnPtr r(BN_new()), rk(BN_new()), s(BN_secure_new()), t(BN_secure_new());
		const bool ok = ctx && e && r && rk && s && t
			&& BN_mod_add(r.get(), e.get(), _x1.get(), order, ctx.get()) == 1
			&& !BN_is_zero(r.get())
			&& BN_add(rk.get(), r.get(), _k.get()) == 1 && BN_cmp(rk.get(), order) != 0
			// s = (1 + d)^-1 (k - r d) mod n
			&& BN_mod_mul(t.get(), _d.get(), r.get(), order, ctx.get()) == 1
			&& BN_mod_sub(t.get(), _k.get(), t.get(), order, ctx.get()) == 1
			&& BN_mod_mul(s.get(), _inverse.get(), t.get(), order, ctx.get()) == 1
			&& !BN_is_zero(s.get())
			&& BN_bn2lebinpad(r.get(), block, 32) == 32 && BN_bn2lebinpad(s.get(), block + 32, 32) == 32;
		BN_clear(_k.get());
		if (!ok) {
			return false;
		}
		std::memcpy(block + 64, _publicKey, kPublicKeySize);
		return true;
	}

	~SigningKey() { OPENSSL_cleanse(_publicKey, sizeof(_publicKey)); }

private:
	bool newSecrets() {
		_d.reset(BN_secure_new());
		_k.reset(BN_secure_new());
		_x1.reset(BN_secure_new());
		_inverse.reset(BN_secure_new());
		if (!_d || !_k || !_x1 || !_inverse) {
			return false;
		}
		BN_set_flags(_d.get(), BN_FLG_CONSTTIME);
		BN_set_flags(_k.get(), BN_FLG_CONSTTIME);
		return true;
	}

	// P = d*G, x1 = x of k*G, (1 + d)^-1 mod n.
	bool prepare(BN_CTX *ctx) {
		const EC_GROUP *group = sm2Group();
		PointPtr point(EC_POINT_new(group));
		BnPtr onePlusD(BN_secure_new());
		if (!point || !onePlusD
			|| EC_POINT_mul(group, point.get(), _d.get(), nullptr, nullptr, ctx) != 1
			|| !pointToPublic(point.get(), _publicKey, ctx)
			|| EC_POINT_mul(group, point.get(), _k.get(), nullptr, nullptr, ctx) != 1
			|| EC_POINT_is_at_infinity(group, point.get())
			|| EC_POINT_get_affine_coordinates(group, point.get(), _x1.get(), nullptr, ctx) != 1
			|| !BN_copy(onePlusD.get(), _d.get()) || !BN_add_word(onePlusD.get(), 1)) {
			return false;
		}
		BN_set_flags(onePlusD.get(), BN_FLG_CONSTTIME);
		return BN_mod_inverse(_inverse.get(), onePlusD.get(), EC_GROUP_get0_order(group), ctx) != nullptr;
	}

	BnPtr _d, _k, _x1, _inverse;
	uint8_t _publicKey[kPublicKeySize] = {};
};

class SigningKeyPool {
public:
	SigningKeyPool() {
		// OpenSSL's clean-up at exit must come after this pool's destructor, which frees keys.
		OPENSSL_init_crypto(0, nullptr);
		_worker = std::thread([this] { run(); });
	}
	~SigningKeyPool() {
		{
			std::lock_guard<std::mutex> lock(_mutex);
			_stopping = true;
		}
		_wake.notify_all();
		_worker.join();
	}

	std::unique_ptr<SigningKey> take() {
		std::unique_ptr<SigningKey> key;
		{
			std::lock_guard<std::mutex> lock(_mutex);
			_lastTaken = std::chrono::steady_clock::now();
			if (!_keys.empty()) {
				key = std::move(_keys.front());
				_keys.pop_front();
				++_taken;
			}
		}
		_wake.notify_one();
		return key;
	}
	size_t ready() {
		std::lock_guard<std::mutex> lock(_mutex);
		return _keys.size();
	}
	size_t taken() {
		std::lock_guard<std::mutex> lock(_mutex);
		return _taken;
	}

private:
	// Refilling waits until signing has been quiet for a moment: a key made while a message is being
	// signed and sent only competes with it for the processor.
	static constexpr auto kQuiet = std::chrono::milliseconds(2);

	void run() {
		lowerPriority();
		std::unique_lock<std::mutex> lock(_mutex);
		while (!_stopping) {
			if (_keys.size() >= Sm::kSigningKeyPoolSize) {
				_wake.wait(lock);
				continue;
			}
			const auto quietFrom = _lastTaken + kQuiet;
			if (std::chrono::steady_clock::now() < quietFrom) {
				_wake.wait_until(lock, quietFrom);
				continue;
			}
			lock.unlock();
			auto key = std::make_unique<SigningKey>();
			const bool made = key->make();
			lock.lock();
			if (made) {
				_keys.push_back(std::move(key));
			} else {
				// Signing makes its own key meanwhile; try again later rather than spin.
				_wake.wait_for(lock, std::chrono::seconds(1));
			}
		}
		_keys.clear();
		lock.unlock();
		OPENSSL_thread_stop();
	}

	// Background work: the thread that sends, and the screen, come first.
	static void lowerPriority() {
#ifdef __linux__
		setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 10);
#endif
	}

	std::mutex _mutex;
	std::condition_variable _wake;
	std::deque<std::unique_ptr<SigningKey>> _keys;
	std::chrono::steady_clock::time_point _lastTaken;
	size_t _taken = 0;
	bool _stopping = false;
	std::thread _worker;
};

SigningKeyPool &signingKeyPool() {
	static SigningKeyPool pool;
	return pool;
}

} // namespace

bool sm3HashData(const uint8_t *data, size_t size, uint8_t *out) {
	static const uint8_t nothing = 0;
	const EVP_MD *md = sm3Md();
	unsigned int length = 0;
	return md && EVP_Digest(size ? data : &nothing, size, out, &length, md, nullptr) == 1
		&& length == kDigestSize;
}

bool sm3HashRepeated(const uint8_t *value, int n, uint8_t *out) {
	Scratch<kDigestSize> current;
	std::memcpy(current.bytes, value, kDigestSize);
	const int rounds = n <= 1 ? 1 : n;
	for (int i = 0; i != rounds; ++i) {
		if (!sm3HashData(current.bytes, kDigestSize, current.bytes)) {
			return false;
		}
	}
	std::memcpy(out, current.bytes, kDigestSize);
	return true;
}

bool sm3HmacData(const uint8_t *data, size_t size, const uint8_t *key, size_t keySize, uint8_t *out) {
	// Two SM3 passes on one digest context: OpenSSL's HMAC() fetches its MAC and the digest by name on
	// every call, which on the send path cost more than hashing the message itself.
	constexpr size_t kBlock = 64;
	const EVP_MD *md = sm3Md();
	if (!md || !key || !keySize) {
		return false;
	}
	Scratch<kBlock> block, pad;
	Scratch<kDigestSize> inner;
	std::memset(block.bytes, 0, kBlock);
	if (keySize > kBlock) {
		if (!sm3HashData(key, keySize, block.bytes)) {
			return false;
		}
	} else {
		std::memcpy(block.bytes, key, keySize);
	}
	const auto pass = [&](EVP_MD_CTX *ctx, uint8_t mask, const uint8_t *text, size_t length, uint8_t *digest) {
		for (size_t i = 0; i != kBlock; ++i) {
			pad.bytes[i] = uint8_t(block.bytes[i] ^ mask);
		}
		unsigned int written = 0;
		return EVP_DigestInit_ex2(ctx, md, nullptr) == 1 && EVP_DigestUpdate(ctx, pad.bytes, kBlock) == 1
			&& EVP_DigestUpdate(ctx, text, length) == 1 && EVP_DigestFinal_ex(ctx, digest, &written) == 1
			&& written == kDigestSize;
	};
	// Freeing the context cleanses the digest state, which the key went through.
	std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
	return ctx && pass(ctx.get(), 0x36, data, size, inner.bytes)
		&& pass(ctx.get(), 0x5c, inner.bytes, kDigestSize, out);
}

bool smDeriveMessageKeys(const uint8_t *key, const uint8_t *data, size_t size,
		uint8_t *messageKey, uint8_t *ivKey, uint8_t *macKey) {
	Scratch<2 * kDigestSize> joined;
	Scratch<kDigestSize> t;
	std::memcpy(joined.bytes, key, kDigestSize);
	if (!sm3HashData(data, size, joined.bytes + kDigestSize)
		|| !sm3HashData(joined.bytes, sizeof(joined.bytes), t.bytes)) {
		return false;
	}
	std::memcpy(messageKey, t.bytes, 16);
	std::memcpy(ivKey, t.bytes + 16, 16);
	std::memcpy(macKey, joined.bytes + kDigestSize, kDigestSize);
	return true;
}

bool sm2Agree(const uint8_t *publicKey, const uint8_t *privateKey, uint8_t *out) {
	if (!publicKey || !privateKey || !sm2Group()) {
		return false;
	}
	BnCtxPtr ctx(BN_CTX_secure_new());
	if (!ctx) {
		return false;
	}
	PointPtr peer = pointFromPublic(publicKey, ctx.get());
	BnPtr d = secretScalar(privateKey);
	PointPtr product(EC_POINT_new(sm2Group()));
	BnPtr x(BN_secure_new());
	if (!peer || !d || !product || !x
		|| EC_POINT_mul(sm2Group(), product.get(), nullptr, peer.get(), d.get(), ctx.get()) != 1
		|| EC_POINT_is_at_infinity(sm2Group(), product.get())
		|| EC_POINT_get_affine_coordinates(sm2Group(), product.get(), x.get(), nullptr, ctx.get()) != 1) {
		return false;
	}
	return BN_bn2lebinpad(x.get(), out, 32) == 32;
}

bool sm2SharedSecret(const uint8_t *privateKey, const uint8_t *publicKey, uint8_t *out) {
	return sm2Agree(publicKey, privateKey, out);
}

bool sm2RootKeyAsSender(const uint8_t *k1, const uint8_t *k2,
		const uint8_t *p1, const uint8_t *p2, const uint8_t *p3, uint8_t *out) {
	const uint8_t *agreements[4][2] = { { p1, k1 }, { p2, k2 }, { p1, k2 }, { p3, k2 } };
	return rootKey(agreements, out);
}

bool sm2RootKeyAsReceiver(const uint8_t *q1, const uint8_t *q2,
		const uint8_t *j1, const uint8_t *j2, const uint8_t *j3, uint8_t *out) {
	const uint8_t *agreements[4][2] = { { q1, j1 }, { q2, j2 }, { q2, j1 }, { q2, j3 } };
	return rootKey(agreements, out);
}

bool sm2PublicKey(const uint8_t *privateKey, uint8_t *publicKey) {
	if (!sm2Group()) {
		return false;
	}
	BnCtxPtr ctx(BN_CTX_secure_new());
	BnPtr d = secretScalar(privateKey);
	PointPtr point(EC_POINT_new(sm2Group()));
	if (!ctx || !d || !point || !scalarInRange(d.get())
		|| EC_POINT_mul(sm2Group(), point.get(), d.get(), nullptr, nullptr, ctx.get()) != 1) {
		return false;
	}
	return pointToPublic(point.get(), publicKey, ctx.get());
}

bool sm2GenerateKeyPair(uint8_t *privateKey, uint8_t *publicKey) {
	PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
	BIGNUM *raw = nullptr;
	if (!key || EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &raw) != 1) {
		return false;
	}
	BnPtr d(raw);
	return BN_bn2lebinpad(d.get(), privateKey, 32) == 32 && sm2PublicKey(privateKey, publicKey);
}

bool sm2SignData(const uint8_t *data, size_t size, uint8_t *block) {
	uint8_t digest[kDigestSize];
	if (!sm3HashData(data, size, digest)) {
		return false;
	}
	// A throw-away key per signature; its public half travels in the block. r = 0, r + k = n or s = 0
	// (chances of 2^-255) take the next key.
	for (int attempt = 0; attempt != 4; ++attempt) {
		std::unique_ptr<SigningKey> key = signingKeyPool().take();
		if (!key) {
			key = std::make_unique<SigningKey>();
			if (!key->make()) {
				return false;
			}
		}
		if (key->sign(digest, block)) {
			return true;
		}
	}
	return false;
}

bool sm2SignDigestWith(const uint8_t *privateKey, const uint8_t *nonce, const uint8_t *digest, uint8_t *block) {
	SigningKey key;
	return privateKey && nonce && digest && block && key.makeFrom(privateKey, nonce) && key.sign(digest, block);
}

void sm2PrepareSigningKeys() {
	signingKeyPool();
}

size_t sm2SigningKeysReady() {
	return signingKeyPool().ready();
}

size_t sm2SigningKeysTaken() {
	return signingKeyPool().taken();
}

bool sm2VerifyData(const uint8_t *data, size_t size, const uint8_t *block) {
	uint8_t digest[kDigestSize];
	return sm3HashData(data, size, digest) && sm2VerifyDigest(digest, block);
}

bool sm2VerifyDigest(const uint8_t *digest, const uint8_t *block) {
	if (!digest || !block || !sm2Group()) {
		return false;
	}
	BnPtr r(BN_lebin2bn(block, 32, nullptr));
	BnPtr s(BN_lebin2bn(block + 32, 32, nullptr));
	if (!r || !s || !scalarInRange(r.get()) || !scalarInRange(s.get())) {
		return false;
	}
	SigPtr sig(ECDSA_SIG_new());
	if (!sig || ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1) {
		return false;
	}
	r.release();
	s.release();
	uint8_t der[80];
	uint8_t *cursor = der;
	const int derSize = i2d_ECDSA_SIG(sig.get(), nullptr);
	if (derSize <= 0 || derSize > static_cast<int>(sizeof(der)) || i2d_ECDSA_SIG(sig.get(), &cursor) != derSize) {
		return false;
	}

	uint8_t octets[65];
	publicToOctets(block + 64, octets);
	char group[] = "SM2";
	OSSL_PARAM params[] = {
		OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
		OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, octets, sizeof(octets)),
		OSSL_PARAM_construct_end(),
	};
	PkeyCtxPtr importer(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr));
	EVP_PKEY *raw = nullptr;
	// Import refuses a point off the curve.
	if (!importer || EVP_PKEY_fromdata_init(importer.get()) != 1
		|| EVP_PKEY_fromdata(importer.get(), &raw, EVP_PKEY_PUBLIC_KEY, params) != 1) {
		return false;
	}
	PkeyPtr key(raw);
	uint8_t bigEndian[kDigestSize];
	reverseCopy(digest, kDigestSize, bigEndian);
	PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
	return ctx && EVP_PKEY_verify_init(ctx.get()) == 1
		&& EVP_PKEY_verify(ctx.get(), der, static_cast<size_t>(derSize), bigEndian, sizeof(bigEndian)) == 1;
}

bool sm4CbcEncrypt(const uint8_t *data, size_t size, const uint8_t *key, const uint8_t *iv,
		Sm::SecureBytes &out) {
	EVP_CIPHER_CTX *ctx = threadCipherContext();
	if (!ctx || !sm4Cbc() || !key || !iv || size > size_t(INT32_MAX) - 32) {
		return false;
	}
	Sm::SecureBytes result(size + Sm::kSm4BlockSize);
	int written = 0, tail = 0;
	const bool ok = EVP_EncryptInit_ex2(ctx, sm4Cbc(), key, iv, nullptr) == 1
		&& EVP_CIPHER_CTX_set_padding(ctx, 1) == 1
		&& (size == 0 || EVP_EncryptUpdate(ctx, result.data(), &written, data, static_cast<int>(size)) == 1)
		&& EVP_EncryptFinal_ex(ctx, result.data() + written, &tail) == 1;
	EVP_CIPHER_CTX_reset(ctx);
	if (!ok) {
		return false;
	}
	result.resize(size_t(written) + size_t(tail));
	out = std::move(result);
	return true;
}

bool sm4CbcDecrypt(const uint8_t *data, size_t size, const uint8_t *key, const uint8_t *iv,
		Sm::SecureBytes &out) {
	EVP_CIPHER_CTX *ctx = threadCipherContext();
	if (!ctx || !sm4Cbc() || !key || !iv || size == 0 || size % Sm::kSm4BlockSize
		|| size > size_t(INT32_MAX) - 32) {
		return false;
	}
	Sm::SecureBytes plain(size + Sm::kSm4BlockSize);
	int written = 0, tail = 0;
	// OpenSSL's padding off: the check below is ours, so it is exactly the same for every caller.
	const bool ok = EVP_DecryptInit_ex2(ctx, sm4Cbc(), key, iv, nullptr) == 1
		&& EVP_CIPHER_CTX_set_padding(ctx, 0) == 1
		&& EVP_DecryptUpdate(ctx, plain.data(), &written, data, static_cast<int>(size)) == 1
		&& EVP_DecryptFinal_ex(ctx, plain.data() + written, &tail) == 1;
	EVP_CIPHER_CTX_reset(ctx);
	const size_t total = size_t(written) + size_t(tail);
	if (!ok || total != size) {
		return false;
	}
	// Strict PKCS#7: 1..16 bytes, all equal to the count. Every encryptor adds exactly this.
	const uint8_t pad = plain.data()[total - 1];
	if (pad == 0 || pad > Sm::kSm4BlockSize) {
		return false;
	}
	uint8_t differ = 0;
	for (size_t i = total - pad; i != total; ++i) {
		differ |= uint8_t(plain.data()[i] ^ pad);
	}
	if (differ) {
		return false;
	}
	plain.resize(total - pad);
	out = std::move(plain);
	return true;
}

bool smRandomBytes(uint8_t *out, size_t size) {
	return size <= size_t(INT32_MAX) && RAND_priv_bytes(out, static_cast<int>(size)) == 1;
}
