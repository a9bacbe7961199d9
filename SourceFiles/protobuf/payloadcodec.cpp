#include "payloadcodec.h"

#include "core/logs.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/message_lite.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <tmmintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace protobuf {

QByteArray serializeToBytes(const google::protobuf::MessageLite &message) {
	// ByteSizeLong also caches the sizes of the nested messages that the writer below relies on.
	const auto size = message.ByteSizeLong();
	if (size == 0) {
		return QByteArray();
	} else if (size > size_t(INT_MAX)) {
		PEXI_LOG_ERROR(QString("Protocol Error: %1 too large to send (%2 bytes)")
			.arg(QString::fromStdString(message.GetTypeName())).arg(size));
		return QByteArray();
	}
	QByteArray result(int(size), Qt::Uninitialized);
	message.SerializeWithCachedSizesToArray(reinterpret_cast<uint8_t*>(result.data()));
	return result;
}

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for each 12 bits: sync replies run to megabytes, and a character at a time
// cost twice the serialisation itself.
struct PairTable {
	char pairs[4096][2];
	constexpr PairTable() : pairs() {
		for (int i = 0; i != 4096; ++i) {
			pairs[i][0] = kAlphabet[i >> 6];
			pairs[i][1] = kAlphabet[i & 63];
		}
	}
};
constexpr PairTable kPairs;

// The last one or two bytes and the padding.
char *encodeTail(const uchar *in, int count, char *out) {
	if (count == 2) {
		const auto bits = (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8);
		memcpy(out, kPairs.pairs[bits >> 12], 2);
		out[2] = kAlphabet[(bits >> 6) & 63];
		out[3] = '=';
		return out + 4;
	} else if (count == 1) {
		const auto bits = uint32_t(in[0]) << 16;
		memcpy(out, kPairs.pairs[bits >> 12], 2);
		out[2] = out[3] = '=';
		return out + 4;
	}
	return out;
}

// Six bytes to eight characters, the six read as one 64-bit word (eight readable bytes at in).
inline char *encodeSix(const uchar *in, char *out) {
	uint64_t word;
	memcpy(&word, in, 8);
	word = __builtin_bswap64(word);
	char chars[8];
	memcpy(chars, kPairs.pairs[(word >> 52) & 0xfff], 2);
	memcpy(chars + 2, kPairs.pairs[(word >> 40) & 0xfff], 2);
	memcpy(chars + 4, kPairs.pairs[(word >> 28) & 0xfff], 2);
	memcpy(chars + 6, kPairs.pairs[(word >> 16) & 0xfff], 2);
	memcpy(out, chars, 8);
	return out + 8;
}

#if defined(__x86_64__)
// Twelve bytes to sixteen characters a step with SSSE3's byte shuffle: the 6-bit fields are moved
// into their own bytes by two multiplications, then each gets its alphabet offset.
__attribute__((target("ssse3"))) const uchar *encodeTwelves(const uchar *in, const uchar *end, char *&out) {
	const auto order = _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1);
	const auto offsets = _mm_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
	// Sixteen bytes read for twelve used.
	while (end - in >= 16) {
		auto bytes = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), order);
		const auto high = _mm_mulhi_epu16(_mm_and_si128(bytes, _mm_set1_epi32(0x0fc0fc00)),
			_mm_set1_epi32(0x04000040));
		const auto low = _mm_mullo_epi16(_mm_and_si128(bytes, _mm_set1_epi32(0x003f03f0)),
			_mm_set1_epi32(0x01000010));
		const auto fields = _mm_or_si128(high, low);
		auto index = _mm_subs_epu8(fields, _mm_set1_epi8(51));
		index = _mm_sub_epi8(index, _mm_cmpgt_epi8(fields, _mm_set1_epi8(25)));
		const auto chars = _mm_add_epi8(fields, _mm_shuffle_epi8(offsets, index));
		_mm_storeu_si128(reinterpret_cast<__m128i*>(out), chars);
		out += 16;
		in += 12;
	}
	return in;
}

bool hasSsse3() {
	static const bool result = __builtin_cpu_supports("ssse3");
	return result;
}
#elif defined(__aarch64__)
// Forty-eight bytes to sixty-four characters a step with NEON, which every arm64 processor has:
// the three-way load parts each group of three bytes into three registers, shifts make the four
// 6-bit fields, a lookup in the alphabet's 64 bytes the characters, and the four-way store puts
// them back in order.
const uchar *encodeFortyEights(const uchar *in, const uchar *end, char *&out) {
	const auto alphabet = reinterpret_cast<const uint8_t*>(kAlphabet);
	const uint8x16x4_t table = { { vld1q_u8(alphabet), vld1q_u8(alphabet + 16), vld1q_u8(alphabet + 32),
		vld1q_u8(alphabet + 48) } };
	const auto low6 = vdupq_n_u8(0x3f);
	while (end - in >= 48) {
		const auto bytes = vld3q_u8(in);
		uint8x16x4_t chars;
		chars.val[0] = vqtbl4q_u8(table, vshrq_n_u8(bytes.val[0], 2));
		chars.val[1] = vqtbl4q_u8(table,
			vandq_u8(vorrq_u8(vshlq_n_u8(bytes.val[0], 4), vshrq_n_u8(bytes.val[1], 4)), low6));
		chars.val[2] = vqtbl4q_u8(table,
			vandq_u8(vorrq_u8(vshlq_n_u8(bytes.val[1], 2), vshrq_n_u8(bytes.val[2], 6)), low6));
		chars.val[3] = vqtbl4q_u8(table, vandq_u8(bytes.val[2], low6));
		vst4q_u8(reinterpret_cast<uint8_t*>(out), chars);
		out += 64;
		in += 48;
	}
	return in;
}
#endif

// The wire bytes go through a small block that stays in the cache: each filled block is encoded
// into the text at once, instead of the whole message written out and read back.
class Base64Stream final : public google::protobuf::io::ZeroCopyOutputStream {
public:
	// Takes at most limit bytes: the text has room for their characters only.
	Base64Stream(char *out, int64_t limit) : _out(out), _limit(limit) {
	}
	bool Next(void **data, int *size) override {
		encodeBlock();
		const auto room = int(std::min<int64_t>(kBlock - _filled, _limit - _count));
		if (room <= 0) {
			return false;
		}
		*data = _block + _filled;
		*size = room;
		_count += room;
		_filled += room;
		return true;
	}
	void BackUp(int count) override {
		_filled -= count;
		_count -= count;
	}
	int64_t ByteCount() const override {
		return _count;
	}
	// A message of one block at most is written there at once, without the stream.
	bool writeWhole(const google::protobuf::MessageLite &message) {
		if (_limit > kBlock || _count) {
			return false;
		}
		message.SerializeWithCachedSizesToArray(reinterpret_cast<uint8_t*>(_block));
		_filled = int(_limit);
		_count = _limit;
		return true;
	}
	// Encodes what is left, the padding included; returns the end of the text.
	char *finish() {
		encodeBlock();
		return encodeTail(reinterpret_cast<const uchar*>(_block), _filled, _out);
	}

private:
	static constexpr int kBlock = 16 * 1024;
	static constexpr int kSlack = 16; // the reads past the last whole group

	// Encodes the whole groups of three of the block and keeps the rest (at most two bytes) at
	// its start for the next one.
	void encodeBlock() {
		const auto *in = reinterpret_cast<const uchar*>(_block);
		const auto *whole = in + _filled / 3 * 3;
#if defined(__x86_64__)
		if (hasSsse3()) {
			// The slack after the block covers the last read.
			in = encodeTwelves(in, whole + 4, _out);
		}
#elif defined(__aarch64__)
		in = encodeFortyEights(in, whole, _out);
#endif
		while (whole - in >= 6) {
			_out = encodeSix(in, _out);
			in += 6;
		}
		if (whole != in) {
			const auto bits = (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8) | uint32_t(in[2]);
			memcpy(_out, kPairs.pairs[bits >> 12], 2);
			memcpy(_out + 2, kPairs.pairs[bits & 0xfff], 2);
			_out += 4;
			in += 3;
		}
		const auto carry = _filled % 3;
		memmove(_block, in, size_t(carry));
		_filled = carry;
	}

	char _block[kBlock + kSlack];
	char *_out;
	int64_t _limit = 0;
	int _filled = 0;
	int64_t _count = 0;
};

} // namespace

QByteArray serializeToBase64(const google::protobuf::MessageLite &message) {
	const auto size = message.ByteSizeLong();
	// The text's length must fit an int too.
	if (size == 0 || size > size_t(INT_MAX) / 4 * 3 - 3) {
		return serializeToBytes(message).toBase64();
	}
	const auto textSize = int((size + 2) / 3 * 4);
	QByteArray result(textSize, Qt::Uninitialized);
	Base64Stream stream(result.data(), int64_t(size));
	if (!stream.writeWhole(message)) {
		google::protobuf::io::CodedOutputStream coded(&stream);
		message.SerializeWithCachedSizes(&coded);
	}
	if (stream.ByteCount() != int64_t(size) || stream.finish() != result.data() + textSize) {
		// The message changed while it was written: what it holds now, whole.
		return serializeToBytes(message).toBase64();
	}
	return result;
}

const char *base64EncodePath() {
#if defined(__x86_64__)
	return hasSsse3() ? "ssse3" : "portable";
#elif defined(__aarch64__)
	return "neon";
#else
	return "portable";
#endif
}

bool parsePayloadBytes(const QByteArray &bytes, google::protobuf::MessageLite &message, ParseForm form) {
	if (!message.ParsePartialFromArray(bytes.constData(), bytes.size())) {
		// Only the type and the size: payloads can hold keys and message text.
		PEXI_LOG_WARN(QString("Protocol Warning: %1 payload of %2 bytes could not be read")
			.arg(QString::fromStdString(message.GetTypeName())).arg(bytes.size()));
		return false;
	}
	if (form == ParseForm::Strict && !message.IsInitialized()) {
		PEXI_LOG_ERROR(QString("Protocol Error: %1 is missing required fields: %2")
			.arg(QString::fromStdString(message.GetTypeName()),
				QString::fromStdString(message.InitializationErrorString())));
		return false;
	}
	return true;
}

bool parsePayloadText(const QByteArray &text, google::protobuf::MessageLite &message, ParseForm form) {
	return parsePayloadBytes(QByteArray::fromBase64(text), message, form);
}

QByteArray decodePayloadText(const QString &text) {
	// As QByteArray::fromBase64 decodes: six bits a character of the alphabet, a byte as soon as
	// eight are there, the rest dropped.
	QByteArray result(int(qint64(text.size()) * 3 / 4) + 1, Qt::Uninitialized);
	auto out = result.data();
	uint bits = 0;
	auto count = 0;
	for (const auto c : text) {
		const auto u = c.unicode();
		int value;
		if (u >= 'A' && u <= 'Z') {
			value = u - 'A';
		} else if (u >= 'a' && u <= 'z') {
			value = u - 'a' + 26;
		} else if (u >= '0' && u <= '9') {
			value = u - '0' + 52;
		} else if (u == '+') {
			value = 62;
		} else if (u == '/') {
			value = 63;
		} else {
			continue;
		}
		bits = (bits << 6) | uint(value);
		count += 6;
		if (count >= 8) {
			count -= 8;
			*out++ = char(bits >> count);
			bits &= (1u << count) - 1;
		}
	}
	result.resize(int(out - result.constData()));
	return result;
}

} // namespace protobuf
