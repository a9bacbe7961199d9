#pragma once

// The throw-away SM2 keys that sm2SignData signs with come from a small pool made ahead of time on a
// thread of its own (sm2SignData makes one itself when the pool is empty); each key signs once.

#include <cstddef>

namespace Sm {
constexpr size_t kSigningKeyPoolSize = 8;
} // namespace Sm

// Starts filling the pool, so the first send finds a key.
void sm2PrepareSigningKeys();
// Keys waiting in the pool, and keys handed out of it so far.
size_t sm2SigningKeysReady();
size_t sm2SigningKeysTaken();
