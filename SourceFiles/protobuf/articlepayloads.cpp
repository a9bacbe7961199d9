/*
 * Turns the JSON of article lists and web-page shares into protobuf messages and then payload
 * text, and reads such text back into messages. Both writers pick known keys from the JSON through
 * small helpers that replace missing or mistyped members with empty values, so malformed input
 * gives emptier messages and no error.
 */
#include "articlepayloads.h"

#include "payloadcodec.h"
#include "pexichat.pb.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QVariant>

namespace protobuf {
namespace {

std::string stringMember(const QJsonObject &object, const char *key) {
	// A missing member or one that is not a string gives an empty string, and the field is still
	// set.
	return utf8(object.value(QLatin1String(key)).toString());
}

// A JSON number or a string of decimal digits; anything else is 0.
quint64 numberMember(const QJsonObject &object, const char *key) {
	const auto value = object.value(QLatin1String(key));
	if (value.isDouble() || value.isString()) {
		// The variant reads a string directly as a 64-bit integer, so "9007199254740993" keeps its
		// last digit, which a double cannot hold.
		return value.toVariant().toULongLong();
	}
	return 0;
}

// The sender's trimmed text, cut at a zero character as the field has always been filled.
std::string shareMember(const QJsonObject &object, const char *key) {
	const auto bytes = object.value(QLatin1String(key)).toString().trimmed().toUtf8();
	return std::string(bytes.constData());
}

} // namespace

QByteArray articles(const QString &json) {
	const auto list = QJsonDocument::fromJson(json.toUtf8()).array();
	Articles message;
	for (const auto &element : list) {
		// An element that is not an object becomes an empty one, so the message keeps one article
		// for each array element, in order.
		const auto object = element.toObject();
		auto article = message.add_articles();
		article->set_article_id(stringMember(object, "article_id"));
		article->set_channel_inner_id(stringMember(object, "channel_inner_id"));
		article->set_title(stringMember(object, "title"));
		article->set_digest(stringMember(object, "digest"));
		article->set_title_img_key(stringMember(object, "title_img_key"));
		// Zero stands for a missing or unreadable time and leaves the field unset, unlike the
		// strings, which are set even when empty.
		if (const auto updateTime = numberMember(object, "update_time")) {
			article->set_update_time(updateTime);
		}
		article->set_channel_name(stringMember(object, "channel_name"));
	}
	return serializeToBase64(message);
}

Articles articlesFrom(const QByteArray &text) {
	return partialFrom<Articles>(text);
}

QByteArray pxWebShare(const QString &json) {
	const auto object = QJsonDocument::fromJson(json.toUtf8()).object();
	PXWebShare message;
	message.set_appid(shareMember(object, "px_share_app_id"));
	message.set_description(shareMember(object, "px_share_web_des"));
	message.set_title(shareMember(object, "px_share_web_title"));
	message.set_weblogourl(shareMember(object, "px_share_app_icon"));
	message.set_weburl(shareMember(object, "px_share_web_url"));
	message.set_appname(shareMember(object, "px_share_app_name"));
	message.set_appsmallicon(shareMember(object, "px_share_web_thumb"));
	return serializeToBase64(message);
}

PXWebShare pxWebShareFrom(const QByteArray &text) {
	return partialFrom<PXWebShare>(text);
}

} // namespace protobuf
