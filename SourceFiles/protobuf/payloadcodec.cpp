#include "payloadcodec.h"

#include "core/logs.h"

#include <google/protobuf/message_lite.h>

#include <climits>
#include <cstdint>
#include <cstring>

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

// Encodes size bytes that stand at the end of out (out + outSize - size) into out, front to back:
// each group of three is read before its four characters are written, and the writing never
// catches up with the reading (the text is a third longer than the bytes).
void encodeInPlace(char *out, int outSize, int size) {
	const auto *in = reinterpret_cast<const uchar*>(out + outSize - size);
	const auto *end = in + size;
	while (end - in >= 3) {
		const auto bits = (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8) | uint32_t(in[2]);
		in += 3;
		memcpy(out, kPairs.pairs[bits >> 12], 2);
		memcpy(out + 2, kPairs.pairs[bits & 0xfff], 2);
		out += 4;
	}
	if (end - in == 2) {
		const auto bits = (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8);
		memcpy(out, kPairs.pairs[bits >> 12], 2);
		out[2] = kAlphabet[(bits >> 6) & 63];
		out[3] = '=';
	} else if (end - in == 1) {
		const auto bits = uint32_t(in[0]) << 16;
		memcpy(out, kPairs.pairs[bits >> 12], 2);
		out[2] = out[3] = '=';
	}
}

} // namespace

QByteArray serializeToBase64(const google::protobuf::MessageLite &message) {
	const auto size = message.ByteSizeLong();
	// The text's length must fit an int too.
	if (size == 0 || size > size_t(INT_MAX) / 4 * 3 - 3) {
		return serializeToBytes(message).toBase64();
	}
	// The wire bytes are written into the tail of the text and encoded in place: one buffer.
	const auto textSize = int((size + 2) / 3 * 4);
	QByteArray result(textSize, Qt::Uninitialized);
	message.SerializeWithCachedSizesToArray(reinterpret_cast<uint8_t*>(result.data() + textSize - int(size)));
	encodeInPlace(result.data(), textSize, int(size));
	return result;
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

} // namespace protobuf
