/*
 * Turns JSON messages from a Janus server into a flat Message, and builds and reads the small
 * texts that travel beside them. read checks the envelope, then hands the videoroom payload to
 * readPlugin, which calls the member and stream readers; all of them lean on textOf and idOf for
 * types and bounds. After a false result the message may be half filled. The other functions keep
 * no state: they pack and unpack names, microphone state and tags, search an SDP, and make tokens
 * and secrets.
 */
#include "avd/avd_janus.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <algorithm>

namespace avdjanus {
namespace {

// Ids arrive as strings (rooms and members of this server) or numbers (handles, sessions).
bool textOf(const QJsonValue &value, std::string &out, int maxBytes) {
	// An absent field succeeds with an empty text, so a caller that needs a value must test for
	// empty itself.
	if (value.isUndefined() || value.isNull()) {
		out.clear();
		return true;
	} else if (value.isString()) {
		const auto bytes = value.toString().toUtf8();
		if (bytes.size() > maxBytes) {
			return false;
		}
		out = bytes.toStdString();
		return true;
	} else if (value.isDouble()) {
		const auto number = value.toDouble();
		// The range is tested before the cast, which is undefined for a double outside qint64. Up
		// to 2^53 a double holds each whole number exactly; 1.5 fails the last test because the
		// cast gives 1.
		if (number < 0 || number > 9007199254740992.0 || number != qint64(number)) {
			return false;
		}
		out = std::to_string(qint64(number));
		return true;
	}
	return false;
}

// An absent or empty id passes as an empty out; callers that require one, such as readMember,
// check for that.
bool idOf(const QJsonValue &value, std::string &out) {
	if (!textOf(value, out, kMaxIdBytes)) {
		return false;
	}
	return out.empty() || validId(out);
}

bool handleOf(const QJsonValue &value, uint64_t &out) {
	if (value.isUndefined() || value.isNull()) {
		out = 0;
		return true;
	} else if (!value.isDouble()) {
		return false;
	}
	const auto number = value.toDouble();
	if (number < 0 || number > 9007199254740992.0 || number != qint64(number)) {
		return false;
	}
	out = uint64_t(number);
	return true;
}

// Appends to out, so it expects an empty vector. One bad entry fails the whole list, and those
// read before it stay in out.
bool readStreams(const QJsonValue &value, std::vector<Stream> &out, std::string &why) {
	if (value.isUndefined() || value.isNull()) {
		return true;
	} else if (!value.isArray() || value.toArray().size() > kMaxStreams) {
		why = "streams that are not a short list";
		return false;
	}
	for (const auto &entry : value.toArray()) {
		const auto object = entry.toObject();
		Stream stream;
		if (!entry.isObject() || !textOf(object.value(QLatin1String("type")), stream.type, 16)
			|| !textOf(object.value(QLatin1String("mid")), stream.mid, 32)
			|| !idOf(object.value(QLatin1String("feed_id")), stream.feedId)
			|| !textOf(object.value(QLatin1String("feed_mid")), stream.feedMid, 32)
			|| !textOf(object.value(QLatin1String("description")), stream.description, 128)) {
			why = "a stream with fields of the wrong kind";
			return false;
		}
		// Either field can turn a stream off. A missing active is Undefined, which differs from
		// false, so it disables nothing.
		stream.disabled = object.value(QLatin1String("disabled")).toBool()
			|| object.value(QLatin1String("active")) == QJsonValue(false);
		out.push_back(std::move(stream));
	}
	return true;
}

bool readMember(const QJsonValue &value, Member &out, std::string &why) {
	const auto object = value.toObject();
	if (!value.isObject() || !idOf(object.value(QLatin1String("id")), out.id) || out.id.empty()
		|| !textOf(object.value(QLatin1String("display")), out.display, kMaxTextBytes)) {
		why = "a member without a valid id";
		return false;
	}
	out.publisher = object.value(QLatin1String("publisher")).toBool();
	return readStreams(object.value(QLatin1String("streams")), out.streams, why);
}

bool readMembers(const QJsonValue &value, std::vector<Member> &out, std::string &why) {
	if (value.isUndefined() || value.isNull()) {
		return true;
	} else if (!value.isArray() || value.toArray().size() > kMaxMembers) {
		why = "members that are not a list the engine keeps";
		return false;
	}
	for (const auto &entry : value.toArray()) {
		Member member;
		if (!readMember(entry, member, why)) {
			return false;
		}
		out.push_back(std::move(member));
	}
	return true;
}

// The "ok" of the own leaving or unpublishing, or the id of another member.
bool okOrId(const QJsonValue &value, std::string &out) {
	if (value.isString() && value.toString() == QLatin1String("ok")) {
		out = "ok";
		return true;
	}
	return idOf(value, out);
}

bool readPlugin(const QJsonObject &data, Message &message, std::string &why) {
	message.plugin = true;
	if (!textOf(data.value(QLatin1String("videoroom")), message.videoroom, 32)
		|| !idOf(data.value(QLatin1String("room")), message.room)
		|| !idOf(data.value(QLatin1String("id")), message.id)) {
		why = "a room event with fields of the wrong kind";
		return false;
	}
	if (data.contains(QLatin1String("error_code"))) {
		message.errorCode = data.value(QLatin1String("error_code")).toInt();
		// toInt gives 0 for a code that is not an integer, such as a string; -1 keeps a non-zero
		// errorCode as the mark of an error.
		if (message.errorCode == 0) {
			message.errorCode = -1;
		}
		// The result is ignored so that an error text of the wrong kind does not hide the code.
		textOf(data.value(QLatin1String("error")), message.error, kMaxTextBytes);
	}
	if (!readMembers(data.value(QLatin1String("publishers")), message.publishers, why)
		|| !readMembers(data.value(QLatin1String("attendees")), message.attendees, why)
		|| !readMembers(data.value(QLatin1String("participants")), message.participants, why)
		|| !readStreams(data.value(QLatin1String("streams")), message.streams, why)) {
		return false;
	}
	if (data.contains(QLatin1String("joining"))) {
		message.hasJoining = true;
		if (!readMember(data.value(QLatin1String("joining")), message.joining, why)) {
			return false;
		}
	}
	if (!okOrId(data.value(QLatin1String("leaving")), message.leaving)
		|| !okOrId(data.value(QLatin1String("unpublished")), message.unpublished)
		|| !idOf(data.value(QLatin1String("kicked")), message.kicked)
		|| !textOf(data.value(QLatin1String("reason")), message.reason, 64)) {
		why = "a leaving member of the wrong kind";
		return false;
	}
	message.configured = data.value(QLatin1String("configured")).toString() == QLatin1String("ok");
	message.started = data.value(QLatin1String("started")).toString() == QLatin1String("ok");
	// A display counts only beside an id, which tells whose it is. hasDisplay separates a text
	// sent empty from none sent.
	if (data.contains(QLatin1String("display")) && !message.id.empty()) {
		message.hasDisplay = true;
		if (!textOf(data.value(QLatin1String("display")), message.display, kMaxTextBytes)) {
			why = "a display text of the wrong kind";
			return false;
		}
	}
	const auto list = data.value(QLatin1String("list"));
	if (list.isArray()) {
		if (list.toArray().size() > 4096) {
			why = "a room list past the bound";
			return false;
		}
		// Entries with a missing or malformed room id are skipped, where readMembers would fail
		// the whole list.
		for (const auto &entry : list.toArray()) {
			std::string room;
			if (idOf(entry.toObject().value(QLatin1String("room")), room) && !room.empty()) {
				message.list.push_back(room);
			}
		}
	}
	return true;
}

} // namespace

bool validId(const std::string &id) {
	if (id.empty() || id.size() > size_t(kMaxIdBytes)) {
		return false;
	}
	// What remains is printable ASCII that needs no escaping in JSON. Bytes from 0x80 up fail
	// either way: a signed char is negative and falls to the first test, an unsigned one exceeds
	// '~'.
	for (const auto c : id) {
		if (c <= ' ' || c > '~' || c == '"' || c == '\\') {
			return false;
		}
	}
	return true;
}

// Resets message first, so nothing of an earlier one survives. The kind is settled before the
// other fields because the error branch depends on it.
bool read(const QByteArray &bytes, Message &message, std::string &why) {
	message = Message();
	if (bytes.size() > kMaxMessageBytes) {
		why = "a message past the bound";
		return false;
	}
	QJsonParseError error;
	const auto document = QJsonDocument::fromJson(bytes, &error);
	if (!document.isObject()) {
		why = "not a JSON object";
		return false;
	}
	const auto object = document.object();
	const auto janus = object.value(QLatin1String("janus")).toString();
	// A kind that matches no branch but is not empty passes, with the kind a fresh Message has.
	if (janus == QLatin1String("success")) {
		message.kind = Kind::Success;
	} else if (janus == QLatin1String("ack")) {
		message.kind = Kind::Ack;
	} else if (janus == QLatin1String("error")) {
		message.kind = Kind::Error;
	} else if (janus == QLatin1String("event")) {
		message.kind = Kind::Event;
	} else if (janus == QLatin1String("webrtcup")) {
		message.kind = Kind::WebrtcUp;
	} else if (janus == QLatin1String("media")) {
		message.kind = Kind::Media;
	} else if (janus == QLatin1String("hangup")) {
		message.kind = Kind::Hangup;
	} else if (janus == QLatin1String("detached")) {
		message.kind = Kind::Detached;
	} else if (janus == QLatin1String("timeout")) {
		message.kind = Kind::Timeout;
	} else if (janus.isEmpty()) {
		why = "a message without its kind";
		return false;
	}
	if (!textOf(object.value(QLatin1String("transaction")), message.transaction, 64)
		|| !handleOf(object.value(QLatin1String("sender")), message.sender)) {
		why = "a transaction or sender of the wrong kind";
		return false;
	}
	const auto data = object.value(QLatin1String("data")).toObject();
	if (!handleOf(data.value(QLatin1String("id")), message.dataId)) {
		why = "a created id of the wrong kind";
		return false;
	}
	if (message.kind == Kind::Error) {
		const auto detail = object.value(QLatin1String("error")).toObject();
		// A missing or non-integer code becomes -1 here and a sent 0 becomes -1 below, so
		// errorCode starts non-zero for this kind.
		message.errorCode = detail.value(QLatin1String("code")).toInt(-1);
		textOf(detail.value(QLatin1String("reason")), message.error, kMaxTextBytes);
		if (message.errorCode == 0) {
			message.errorCode = -1;
		}
	}
	message.receiving = object.value(QLatin1String("receiving")).toBool();
	textOf(object.value(QLatin1String("type")), message.mediaType, 16);
	textOf(object.value(QLatin1String("reason")), message.hangupReason, 128);
	const auto plugin = object.value(QLatin1String("plugindata")).toObject();
	if (!plugin.isEmpty()) {
		if (plugin.value(QLatin1String("plugin")).toString() != QLatin1String("janus.plugin.videoroom")) {
			why = "an event of another plugin";
			return false;
		}
		if (!readPlugin(plugin.value(QLatin1String("data")).toObject(), message, why)) {
			return false;
		}
	}
	const auto jsep = object.value(QLatin1String("jsep")).toObject();
	if (!jsep.isEmpty()) {
		const auto type = jsep.value(QLatin1String("type")).toString();
		const auto sdp = jsep.value(QLatin1String("sdp"));
		if ((type != QLatin1String("offer") && type != QLatin1String("answer")) || !sdp.isString()) {
			why = "a session description of the wrong kind";
			return false;
		}
		const auto text = sdp.toString().toUtf8();
		// The size is measured in UTF-8 bytes, not QString characters. A NUL is refused because
		// code that takes the text as a C string would stop there.
		if (text.isEmpty() || text.size() > kMaxSdpBytes || text.contains('\0')) {
			why = "a session description that is empty or too long";
			return false;
		}
		message.jsepType = type.toStdString();
		message.sdp = text.toStdString();
	}
	return true;
}

// Takes both forms writeDisplay makes, a bare name or a JSON object. Text that is not an object,
// such as 42, is itself the name; an object without a usable name keeps fallbackName.
Display readDisplay(const std::string &text, const std::string &fallbackName) {
	Display result;
	result.name = fallbackName;
	const auto document = QJsonDocument::fromJson(QByteArray::fromStdString(text));
	if (document.isObject()) {
		const auto object = document.object();
		const auto name = object.value(QLatin1String("name")).toString().toUtf8();
		if (!name.isEmpty() && name.size() <= kMaxTextBytes) {
			result.name = name.toStdString();
		}
		// Tells a missing mic from a false one; microphoneOf turns to the streams only when it is
		// missing.
		result.toldMicrophone = object.contains(QLatin1String("mic"));
		result.microphone = object.value(QLatin1String("mic")).toBool();
		const auto place = object.value(QLatin1String("place")).toString().toStdString();
		if (validFeedTag(place)) {
			result.place = place;
		}
	} else if (!text.empty()) {
		result.name = text;
	}
	return result;
}

// With name Ann and tag a1 the result is {"name":"Ann","place":"a1"}; without a tag it is the bare
// name.
std::string writeDisplay(const std::string &name, const std::string &placeTag) {
	if (placeTag.empty()) {
		return name;
	}
	return QJsonDocument(QJsonObject{{QStringLiteral("name"), QString::fromStdString(name)},
		{QStringLiteral("place"), QString::fromStdString(placeTag)}}).toJson(QJsonDocument::Compact).toStdString();
}

// Returns 1 for on, 0 for off, -1 for unknown. The display's word wins, then the first stream
// whose description states it, and last whether an enabled audio stream exists.
int microphoneOf(const Display &display, const std::vector<Stream> &streams) {
	if (display.toldMicrophone) {
		return display.microphone ? 1 : 0;
	} else if (streams.empty()) {
		return -1;
	}
	auto sound = false;
	for (const auto &stream : streams) {
		// The state, with the join's tag after it or alone.
		auto told = stream.description;
		for (const auto state : {kMicrophoneOn, kMicrophoneOff}) {
			// rfind at position 0 is a prefix test. The added space keeps a longer word that
			// merely begins with the state from being cut down to it.
			if (told.rfind(std::string(state) + ' ', 0) == 0) {
				told = state;
			}
		}
		if (told == kMicrophoneOn || told == kMicrophoneOff) {
			return (told == kMicrophoneOn) ? 1 : 0;
		}
		sound = sound || (stream.type == "audio" && !stream.disabled);
	}
	return sound ? 1 : 0;
}

// microphoneOf and feedTagOf read this form back, so the state, the single space and the tag must
// change in all three together.
std::string streamDescription(bool microphone, const std::string &feedTag) {
	return std::string(microphone ? kMicrophoneOn : kMicrophoneOff) + (feedTag.empty() ? std::string() : ' ' + feedTag);
}

bool validFeedTag(const std::string &tag) {
	return !tag.empty() && tag.size() <= size_t(kMaxFeedTagBytes)
		&& std::all_of(tag.begin(), tag.end(), [](char c) {
			   return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
		   });
}

std::string feedTagOf(const std::vector<Stream> &streams) {
	for (const auto &stream : streams) {
		for (const auto told : {kMicrophoneOn, kMicrophoneOff}) {
			const std::string prefix = std::string(told) + ' ';
			// A description with a malformed tag is passed over, and the search goes on to later
			// streams.
			if (stream.description.rfind(prefix, 0) == 0 && validFeedTag(stream.description.substr(prefix.size()))) {
				return stream.description.substr(prefix.size());
			}
		}
	}
	return std::string();
}

// Gives the mid of the first section of kind media that has one, or an empty string. current
// follows the latest m= line, so a mid under m=audio is not taken for video.
std::string midOf(const std::string &sdp, const std::string &media) {
	std::string current;
	size_t start = 0;
	while (start < sdp.size()) {
		auto end = sdp.find('\n', start);
		if (end == std::string::npos) {
			end = sdp.size();
		}
		auto line = sdp.substr(start, end - start);
		// SDP lines end in CRLF; without this the returned mid would keep the CR.
		if (!line.empty() && line.back() == '\r') {
			line.pop_back();
		}
		if (line.rfind("m=", 0) == 0) {
			// In "m=audio 9" the space stands at 7, and 7 - 2 gives the five letters of audio.
			current = line.substr(2, line.find(' ') == std::string::npos ? std::string::npos : line.find(' ') - 2);
		} else if (current == media && line.rfind("a=mid:", 0) == 0) {
			return line.substr(6);
		}
		start = end + 1;
	}
	return std::string();
}

// The signature covers exactly the bytes before the colon. For expiry 1000 the token is
// 1000,janus,janus.plugin.videoroom: followed by 28 Base64 characters, the 20 bytes of SHA-1.
std::string signedToken(const std::string &secret, int64_t expiry) {
	const auto data = QByteArray::number(qint64(expiry)) + ",janus,janus.plugin.videoroom";
	const auto signature = QMessageAuthenticationCode::hash(data, QByteArray::fromStdString(secret),
		QCryptographicHash::Sha1).toBase64();
	return (data + ':' + signature).toStdString();
}

// An HMAC keyed by pin: the same pin and room give the same secret again, so it can be recomputed
// instead of stored. The 32 hex digits kept are 16 of the hash's 32 bytes.
std::string roomSecret(const std::string &pin, const std::string &roomId) {
	return QMessageAuthenticationCode::hash("room:" + QByteArray::fromStdString(roomId), QByteArray::fromStdString(pin),
		QCryptographicHash::Sha256).toHex().left(32).toStdString();
}

// The buffer starts uninitialised and is filled in full from the system's generator before it is
// read. The text is twice as long as bytes: 16 gives 32 hex digits.
std::string randomSecret(int bytes) {
	QByteArray random(bytes, Qt::Uninitialized);
	QRandomGenerator::system()->generate(random.begin(), random.end());
	return random.toHex().toStdString();
}

} // namespace avdjanus
