#include "core/types.h"

#include "core/logs.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QThread>

#include <openssl/evp.h>
#include <openssl/crypto.h>
#include "core/openssl_lazy.h"
#include <zlib.h>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#elif defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__))
#include <arm_acle.h>
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::atomic<bool> gOpenSslReady{ false };

bool evpDigest(const EVP_MD *type, const void *data, uint32 len, void *out) {
	unsigned int size = 0;
	return EVP_Digest(data, len, static_cast<unsigned char *>(out), &size, type, nullptr) == 1;
}

inline uint32 rotateLeft(uint32 x, int n) {
	return (x << n) | (x >> (32 - n));
}

} // namespace

InitOpenSSL::InitOpenSSL() {
	// OpenSSL sets itself up on its first use: nothing of a first start needs it (the local files'
	// crypto below and in storage does without), so it costs neither time nor pages before then.
	releaseOpenSSLOnEveryThreadFinish();
	gOpenSslReady.store(true);
}

InitOpenSSL::~InitOpenSSL() = default;

void releaseOpenSSLOnFinish(QThread *thread) {
	// finished() is emitted on the ending thread; a connection without a context object is direct.
	QObject::connect(thread, &QThread::finished, [] { OPENSSL_thread_stop(); });
}

namespace {

// Runs before every event of every thread, so it must cost no more than one thread-local read once a
// thread has been seen.
bool releaseOnFinishOfEventThread(void **) {
	thread_local bool seen = false;
	if (!seen) {
		seen = true;
		const auto app = QCoreApplication::instance();
		const auto thread = QThread::currentThread();
		// The main thread's state is freed by OpenSSL's own clean-up at exit. The connection's
		// context is the application, not the thread: a thread that Qt did not start has a thread
		// object of its own, and a connection made in that object's own thread holds its thread
		// state, which was then never freed. Such a thread emits no finished().
		if (app && thread != app->thread()) {
			QObject::connect(thread, &QThread::finished, app, [] { OPENSSL_thread_stop(); }, Qt::DirectConnection);
		}
	}
	return false;
}

void releaseOpenSSLInQtThreads() {
	static std::once_flag once;
	std::call_once(once, [] {
		QInternal::registerCallback(QInternal::EventNotifyCallback, releaseOnFinishOfEventThread);
	});
}

} // namespace

void releaseOpenSSLOnEveryThreadFinish() {
	releaseOpenSSLInQtThreads();
}

// Threads that Qt starts itself (the network access manager's HTTP thread above all) end without our
// code on them. OpenSSL's own clean-up at their exit races with the thread that waited for them and
// now and then leaves their random generators and error queue behind; freed while the waiting thread
// still waits, nothing is lost.
Q_COREAPP_STARTUP_FUNCTION(releaseOpenSSLInQtThreads)

void memset_rand(void *data, uint32 len) {
	if (!gOpenSslReady.load()) {
		PEXI_LOG_ERROR(QStringLiteral("Critical Error: memset_rand() called before OpenSSL init!"));
		std::exit(-1);
	}
	// The kernel's generator, which also seeds OpenSSL's: as strong, and with no state of ours.
	auto to = static_cast<uchar *>(data);
	while (len > 0) {
		const auto got = ::getrandom(to, len, 0);
		if (got < 0 && errno == EINTR) {
			continue;
		} else if (got <= 0) {
			// Never hand out a buffer that may be used as key material without being random.
			PEXI_LOG_ERROR(QStringLiteral("Critical Error: getrandom() failed in memset_rand()!"));
			std::exit(-1);
		}
		to += got;
		len -= uint32(got);
	}
}

namespace {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PEXI_CRC32_FOLDING 1

// The same CRC (the reflected polynomial 0xEDB88320) by folding 64 bytes at a time with
// carry-less multiplication, then a Barrett reduction: several times zlib's rate on long input.
// Takes and gives the register inverted, as zlib's does inside; len is at least 64 and a multiple
// of 16. The constants are x^(4*128+32), x^(4*128-32), x^(128+32), x^(128-32) and x^64 modulo the
// polynomial, bit-reflected, then the polynomial and its Barrett quotient.
#define PEXI_FOLDING_TARGET __attribute__((target("pclmul,sse4.1")))

// Plain functions: a lambda would not take on the instruction set.
PEXI_FOLDING_TARGET inline __m128i load(const uchar *at) {
	return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
}

// x times the two constants of k, its halves each by one, added to next.
PEXI_FOLDING_TARGET inline __m128i fold(__m128i x, __m128i k, __m128i next) {
	return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00)), next);
}

PEXI_FOLDING_TARGET uint32 crc32Folded(const uchar *data, size_t len, uint32 crc) {
	const auto k1k2 = _mm_set_epi64x(0x01c6e41596LL, 0x0154442bd4LL);
	const auto k3k4 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL);
	const auto k5 = _mm_set_epi64x(0, 0x0163cd6124LL);
	const auto poly = _mm_set_epi64x(0x01f7011641LL, 0x01db710641LL);
	auto x1 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(int(crc)));
	auto x2 = load(data + 16);
	auto x3 = load(data + 32);
	auto x4 = load(data + 48);
	data += 64;
	len -= 64;
	for (; len >= 64; data += 64, len -= 64) {
		x1 = fold(x1, k1k2, load(data));
		x2 = fold(x2, k1k2, load(data + 16));
		x3 = fold(x3, k1k2, load(data + 32));
		x4 = fold(x4, k1k2, load(data + 48));
	}
	x1 = fold(x1, k3k4, x2);
	x1 = fold(x1, k3k4, x3);
	x1 = fold(x1, k3k4, x4);
	for (; len >= 16; data += 16, len -= 16) {
		x1 = fold(x1, k3k4, load(data));
	}
	// 128 bits to 64, then Barrett's reduction to 32.
	const auto low32 = _mm_setr_epi32(~0, 0, ~0, 0);
	x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
	x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00));
	auto x2r = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
	x2r = _mm_clmulepi64_si128(_mm_and_si128(x2r, low32), poly, 0x00);
	return uint32(_mm_extract_epi32(_mm_xor_si128(x1, x2r), 1));
}

bool hasFolding() {
	static const bool result = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
	return result;
}

#elif defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__))
#define PEXI_CRC32_INSTRUCTIONS 1

// ARMv8's CRC32 instructions (not CRC32C) are zlib's reflected polynomial: eight bytes a step, the
// head and the tail byte by byte. Takes and gives the register inverted, as zlib's does inside.
__attribute__((target("+crc"))) uint32 crc32Instructions(const uchar *data, size_t len, uint32 crc) {
	for (; len && (reinterpret_cast<std::uintptr_t>(data) & 7); ++data, --len) {
		crc = __crc32b(crc, *data);
	}
	for (; len >= 32; data += 32, len -= 32) {
		uint64 words[4];
		std::memcpy(words, data, sizeof(words));
		crc = __crc32d(crc, words[0]);
		crc = __crc32d(crc, words[1]);
		crc = __crc32d(crc, words[2]);
		crc = __crc32d(crc, words[3]);
	}
	for (; len >= 8; data += 8, len -= 8) {
		uint64 word;
		std::memcpy(&word, data, sizeof(word));
		crc = __crc32d(crc, word);
	}
	for (; len; ++data, --len) {
		crc = __crc32b(crc, *data);
	}
	return crc;
}

bool hasCrc32Instructions() {
	static const bool result = (getauxval(AT_HWCAP) & HWCAP_CRC32) != 0;
	return result;
}

#endif

} // namespace

uint32 crc32Hash(const void *data, uint32 len) {
	auto bytes = static_cast<const uchar *>(data);
	uLong crc = 0;
#ifdef PEXI_CRC32_FOLDING
	if (len >= 64 && hasFolding()) {
		const auto folded = size_t(len) & ~size_t(15);
		crc = ~crc32Folded(bytes, folded, ~uint32(0));
		bytes += folded;
		len -= uint32(folded);
	}
#elif defined(PEXI_CRC32_INSTRUCTIONS)
	if (hasCrc32Instructions()) {
		return ~crc32Instructions(bytes, len, ~uint32(0));
	}
#endif
	// zlib's is the same reflected polynomial, several bytes at a time.
	return uint32(::crc32_z(crc, bytes, size_t(len)));
}

const char *crc32HashPath() {
#ifdef PEXI_CRC32_FOLDING
	return hasFolding() ? "pclmul" : "zlib";
#elif defined(PEXI_CRC32_INSTRUCTIONS)
	return hasCrc32Instructions() ? "armv8-crc32" : "zlib";
#else
	return "zlib";
#endif
}

void *sha1Hash(const void *data, uint32 len, void *out) {
	// Qt's: the local files hash with it at start, before anything else starts OpenSSL.
	QCryptographicHash hash(QCryptographicHash::Sha1);
	hash.addData(static_cast<const char *>(data), int(len));
	const auto result = hash.result();
	std::memcpy(out, result.constData(), result.size());
	return out;
}

void *sha256Hash(const void *data, uint32 len, void *out) {
	evpDigest(EVP_sha256(), data, len, out);
	return out;
}

Md5Hasher::Md5Hasher(const void *data, uint32 len) {
	_state[0] = 0x67452301U;
	_state[1] = 0xefcdab89U;
	_state[2] = 0x98badcfeU;
	_state[3] = 0x10325476U;
	if (data && len > 0) {
		feed(data, len);
	}
}

void Md5Hasher::feed(const void *data, uint32 len) {
	if (_finalized || !len) {
		return;
	}
	const auto input = static_cast<const uchar *>(data);
	auto index = (_count[0] >> 3) & 0x3F;
	const auto bits = uint64(len) << 3;
	const auto low = _count[0] + uint32(bits);
	if (low < _count[0]) {
		++_count[1];
	}
	_count[0] = low;
	_count[1] += uint32(bits >> 32);

	const auto space = 64 - index;
	uint32 i = 0;
	if (len >= space) {
		std::memcpy(_buffer + index, input, space);
		transform(_buffer);
		for (i = space; i + 63 < len; i += 64) {
			transform(input + i);
		}
		index = 0;
	}
	std::memcpy(_buffer + index, input + i, len - i);
}

const uchar *Md5Hasher::result() {
	if (!_finalized) {
		finalize();
	}
	return _digest;
}

void Md5Hasher::finalize() {
	uchar bits[8];
	for (auto i = 0; i < 4; ++i) {
		bits[i] = uchar(_count[0] >> (8 * i));
		bits[i + 4] = uchar(_count[1] >> (8 * i));
	}
	const auto index = (_count[0] >> 3) & 0x3F;
	const auto padLength = (index < 56) ? (56 - index) : (120 - index);
	static const uchar padding[64] = { 0x80 };
	feed(padding, padLength);
	feed(bits, 8);
	for (auto i = 0; i < 4; ++i) {
		for (auto j = 0; j < 4; ++j) {
			_digest[i * 4 + j] = uchar(_state[i] >> (8 * j));
		}
	}
	_finalized = true;
}

void Md5Hasher::transform(const uchar *block) {
	static const uint32 k[64] = {
		0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
		0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
		0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
		0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
		0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
		0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
		0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
		0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
	};
	static const int shifts[64] = {
		7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
		5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20,
		4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
		6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
	};
	uint32 x[16];
	for (auto i = 0; i < 16; ++i) {
		x[i] = uint32(block[i * 4]) | (uint32(block[i * 4 + 1]) << 8)
			| (uint32(block[i * 4 + 2]) << 16) | (uint32(block[i * 4 + 3]) << 24);
	}
	auto a = _state[0], b = _state[1], c = _state[2], d = _state[3];
	for (auto i = 0; i < 64; ++i) {
		uint32 f = 0;
		int g = 0;
		if (i < 16) {
			f = (b & c) | (~b & d);
			g = i;
		} else if (i < 32) {
			f = (d & b) | (~d & c);
			g = (5 * i + 1) % 16;
		} else if (i < 48) {
			f = b ^ c ^ d;
			g = (3 * i + 5) % 16;
		} else {
			f = c ^ (b | ~d);
			g = (7 * i) % 16;
		}
		const auto next = d;
		d = c;
		c = b;
		b = b + rotateLeft(a + f + k[i] + x[g], shifts[i]);
		a = next;
	}
	_state[0] += a;
	_state[1] += b;
	_state[2] += c;
	_state[3] += d;
}

void *md5Digest(const void *data, uint32 len, void *out) {
	Md5Hasher hasher(data, len);
	std::memcpy(out, hasher.result(), 16);
	return out;
}

char *md5ToHex(const void *digest, char *out) {
	static const char digits[] = "0123456789abcdef";
	const auto bytes = static_cast<const uchar *>(digest);
	for (auto i = 0; i < 16; ++i) {
		out[i * 2] = digits[bytes[i] >> 4];
		out[i * 2 + 1] = digits[bytes[i] & 0x0F];
	}
	return out;
}

QString textMd5Hex(const QString &text) {
	return QString::fromLatin1(QCryptographicHash::hash(text.toLocal8Bit(), QCryptographicHash::Md5).toHex());
}

QString textMd5HexOpenSsl(const QString &text) {
	const auto bytes = text.toLocal8Bit();
	uchar digest[16];
	evpDigest(EVP_md5(), bytes.constData(), uint32(bytes.size()), digest);
	QString result;
	result.reserve(32);
	for (const auto byte : digest) {
		result += QString::asprintf("%02x", unsigned(byte));
	}
	return result;
}
