#include "payloadcodec.h"

#include "core/logs.h"

#include <google/protobuf/message_lite.h>

#include <climits>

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

QByteArray serializeToBase64(const google::protobuf::MessageLite &message) {
	return serializeToBytes(message).toBase64();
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
