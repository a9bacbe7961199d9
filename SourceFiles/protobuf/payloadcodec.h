#pragma once

#include <QByteArray>
#include <QString>

#include <string>

namespace google {
namespace protobuf {
class MessageLite;
} // namespace protobuf
} // namespace google

// Payload text: the standard base64 (RFC 4648 alphabet, "=" padding, no line breaks) of one schema
// message's wire encoding. Request IQs carry it in their "req" child, replies in "result".
namespace protobuf {

// Required fields are not tested: a message that lacks one is written without it. A message with no
// field set gives an empty text.
QByteArray serializeToBase64(const google::protobuf::MessageLite &message);
// The way serializeToBase64 encodes here: "ssse3", "neon" or "portable" (for the tests: every way
// gives the same text).
const char *base64EncodePath();
// The same wire bytes without base64.
QByteArray serializeToBytes(const google::protobuf::MessageLite &message);

enum class ParseForm {
	Partial, // no test of required fields
	Strict, // a message that misses required fields is logged and counts as failed
};

// Clears the message and parses the bytes into it. Whatever could be read stays in the message;
// the result tells whether the bytes held exactly one message (and, when strict, a complete one).
// A failure is logged with the message type only, never the content.
bool parsePayloadBytes(const QByteArray &bytes, google::protobuf::MessageLite &message,
	ParseForm form = ParseForm::Partial);
// The same on payload text. Decoding is lenient: every character outside the base64 alphabet
// ("=", white space, "-", "_" …) is skipped and trailing bits that make no whole byte are dropped.
bool parsePayloadText(const QByteArray &text, google::protobuf::MessageLite &message,
	ParseForm form = ParseForm::Partial);
// The bytes of payload text as a received element's tree holds it, decoded as parsePayloadText
// decodes, from its characters as they are: a sign-in's answer is hundreds of megabytes, and a copy
// of it in bytes was held beside it for the decoding.
QByteArray decodePayloadText(const QString &text);

template <typename Message>
Message &parseFromBase64(const QByteArray &text, Message &message) {
	parsePayloadText(text, message, ParseForm::Partial);
	return message;
}

template <typename Message>
Message &parseFromBase64Strict(const QByteArray &text, Message &message) {
	parsePayloadText(text, message, ParseForm::Strict);
	return message;
}

// A text as a string field holds it: its UTF-8 bytes (a null or empty text gives the empty string).
inline std::string utf8(const QString &text) {
	const auto bytes = text.toUtf8();
	return std::string(bytes.constData(), size_t(bytes.size()));
}

// Bytes as a bytes field holds them, zero bytes included.
inline std::string rawBytes(const QByteArray &bytes) {
	return std::string(bytes.constData(), size_t(bytes.size()));
}

// The typed parsers of the payload functions: a fresh message, filled as far as the text allows.
template <typename Message>
Message partialFrom(const QByteArray &text) {
	Message message;
	parseFromBase64(text, message);
	return message;
}

template <typename Message>
Message strictFrom(const QByteArray &text) {
	Message message;
	parseFromBase64Strict(text, message);
	return message;
}

} // namespace protobuf
