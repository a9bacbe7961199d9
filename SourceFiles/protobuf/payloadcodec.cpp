#include "payloadcodec.h"

#include <google/protobuf/message_lite.h>

#include <climits>

namespace protobuf {

QByteArray serializeToBytes(const google::protobuf::MessageLite &message) {
	// ByteSizeLong also caches the sizes of the nested messages that the writer below relies on.
	const auto size = message.ByteSizeLong();
	if (size == 0 || size > size_t(INT_MAX)) {
		return QByteArray();
	}
	QByteArray result(int(size), Qt::Uninitialized);
	message.SerializeWithCachedSizesToArray(reinterpret_cast<uint8_t*>(result.data()));
	return result;
}

QByteArray serializeToBase64(const google::protobuf::MessageLite &message) {
	return serializeToBytes(message).toBase64();
}

bool parsePayloadBytes(const QByteArray &bytes, google::protobuf::MessageLite &message, ParseForm form) {
	if (form == ParseForm::Strict) {
		// The runtime names the message type and the missing fields on its error log.
		return message.ParseFromArray(bytes.constData(), bytes.size());
	}
	return message.ParsePartialFromArray(bytes.constData(), bytes.size());
}

bool parsePayloadText(const QByteArray &text, google::protobuf::MessageLite &message, ParseForm form) {
	return parsePayloadBytes(QByteArray::fromBase64(text), message, form);
}

} // namespace protobuf
