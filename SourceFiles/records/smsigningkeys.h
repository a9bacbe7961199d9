#pragma once

// The throw-away SM2 keys that sm2SignData signs with come from a small pool made ahead of time on a
// thread of its own, each with its nonce and the point multiplications of both done (sm2SignData makes
// one itself when the pool is empty); each key and nonce sign once.

#include <cstddef>
#include <cstdint>

namespace Sm {
constexpr size_t kSigningKeyPoolSize = 8;
} // namespace Sm

// Starts filling the pool, so the first send finds a key.
void sm2PrepareSigningKeys();
// Keys waiting in the pool, and keys handed out of it so far.
size_t sm2SigningKeysReady();
size_t sm2SigningKeysTaken();

// The signature arithmetic with the throw-away key d and nonce k given (32 bytes little-endian each,
// d in 1..n-2, k in 1..n-1), for checks against known answers; block as sm2SignData's.
bool sm2SignDigestWith(const uint8_t *privateKey, const uint8_t *nonce, const uint8_t *digest, uint8_t *block);
