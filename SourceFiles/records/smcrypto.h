#pragma once

// SM2/SM3/SM4 primitives on plain byte strings, carried by OpenSSL.
//
// Every 256-bit number that crosses this interface (private scalar, point coordinate, r and s) is
// 32 bytes little-endian; a public key is x then y, 64 bytes, no prefix byte. The peers speak this
// order, so every boundary to OpenSSL (big-endian) reverses bytes. SM3 digests and SM4 keys/IVs are
// in their standard byte order.
//
// The signature carries its own throw-away public key: it detects damage, it does not say who signed.
// Nothing here logs. Results are written to caller buffers; temporaries holding secrets are cleansed.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Sm {

constexpr size_t kPrivateKeySize = 32;
constexpr size_t kPublicKeySize = 64;
constexpr size_t kDigestSize = 32;
constexpr size_t kSignatureSize = 128;
constexpr size_t kSm4KeySize = 16;
constexpr size_t kSm4BlockSize = 16;

// A byte buffer that is overwritten with zeros when it goes (and before it grows).
class SecureBytes {
public:
	SecureBytes() = default;
	explicit SecureBytes(size_t size) : _data(size) {}
	SecureBytes(const uint8_t *data, size_t size) : _data(data, data + size) {}
	SecureBytes(const SecureBytes &) = delete;
	SecureBytes &operator=(const SecureBytes &) = delete;
	SecureBytes(SecureBytes &&other) noexcept : _data(std::move(other._data)) {}
	SecureBytes &operator=(SecureBytes &&other) noexcept;
	~SecureBytes() { wipe(); }

	void wipe();
	void resize(size_t size);
	uint8_t *data() { return _data.data(); }
	const uint8_t *data() const { return _data.data(); }
	size_t size() const { return _data.size(); }
	bool empty() const { return _data.empty(); }

private:
	std::vector<uint8_t> _data;
};

} // namespace Sm

// out: 32 bytes. Any length of data, empty included.
bool sm3HashData(const uint8_t *data, size_t size, uint8_t *out);
// SM3 applied n times to a 32-byte value (once when n <= 1).
bool sm3HashRepeated(const uint8_t *value, int n, uint8_t *out);
// HMAC-SM3 (RFC 2104, 64-byte block); out: 32 bytes.
bool sm3HmacData(const uint8_t *data, size_t size, const uint8_t *key, size_t keySize, uint8_t *out);
// h = SM3(data); t = SM3(key32 || h); messageKey = t[0..15], ivKey = t[16..31], macKey = h.
bool smDeriveMessageKeys(const uint8_t *key, const uint8_t *data, size_t size,
	uint8_t *messageKey, uint8_t *ivKey, uint8_t *macKey);

// x coordinate of d*Q (little-endian). Fails on a point off the curve, a zero result or bad sizes.
bool sm2Agree(const uint8_t *publicKey, const uint8_t *privateKey, uint8_t *out);
bool sm2SharedSecret(const uint8_t *privateKey, const uint8_t *publicKey, uint8_t *out);
// SM3(A(P1,k1) || A(P2,k2) || A(P1,k2) || A(P3,k2)).
bool sm2RootKeyAsSender(const uint8_t *k1, const uint8_t *k2,
	const uint8_t *p1, const uint8_t *p2, const uint8_t *p3, uint8_t *out);
// SM3(A(Q1,j1) || A(Q2,j2) || A(Q2,j1) || A(Q2,j3)): the other side's sending root key.
bool sm2RootKeyAsReceiver(const uint8_t *q1, const uint8_t *q2,
	const uint8_t *j1, const uint8_t *j2, const uint8_t *j3, uint8_t *out);

// Public key (x || y little-endian) of a private scalar; fails outside 1..n-1.
bool sm2PublicKey(const uint8_t *privateKey, uint8_t *publicKey);
// A fresh key pair, d in 1..n-2.
bool sm2GenerateKeyPair(uint8_t *privateKey, uint8_t *publicKey);
// Block = r || s || P (little-endian), e = SM3(data) read little-endian, no Z value.
bool sm2SignData(const uint8_t *data, size_t size, uint8_t *block);
bool sm2VerifyData(const uint8_t *data, size_t size, const uint8_t *block);
// The check itself, for a 32-byte digest whose bytes are read as a little-endian number e.
bool sm2VerifyDigest(const uint8_t *digest, const uint8_t *block);

// SM4-CBC with PKCS#7 padding always added (an empty input gives one block).
bool sm4CbcEncrypt(const uint8_t *data, size_t size, const uint8_t *key, const uint8_t *iv,
	Sm::SecureBytes &out);
// Fails on an empty or ragged ciphertext and on padding that is not exactly PKCS#7.
bool sm4CbcDecrypt(const uint8_t *data, size_t size, const uint8_t *key, const uint8_t *iv,
	Sm::SecureBytes &out);

// Cryptographically secure random bytes; safe from any thread.
bool smRandomBytes(uint8_t *out, size_t size);
