/*
 * Turns an Attachment into compact JSON and back. Writing takes the fields as they are, while
 * reading goes through small helpers that replace a missing or mistyped value with 0 or an empty
 * string, so one bad field does not stop the others. Counts held in 16 bits go out signed and come
 * back with the same bits, which the unsigned getters in the header rely on.
 */
#include "xmppattachment.h"

#include "core/constants.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace Xmpp {
namespace {

// A JSON number with an integral value within [min, max]; anything else gives 0.
qint64 integralNumber(const QJsonValue &value, qint64 min, qint64 max) {
	if (!value.isDouble()) {
		return 0;
	}
	const double number = value.toDouble();
	// The range test must come before the cast, because converting a double outside the range of
	// qint64 is undefined. 12.5 fails the floor test and gives 0.
	if (std::floor(number) != number || number < double(min) || number > double(max)) {
		return 0;
	}
	return qint64(number);
}

// A number given as a JSON number or as a decimal string.
qint64 lenientNumber(const QJsonValue &value, qint64 min, qint64 max) {
	if (value.isString()) {
		bool ok = false;
		// A string keeps digits above 2^53 that a JSON number, being a double, would round. Text
		// such as "12.5" is no integer, so ok is false and the result is 0.
		const qint64 number = value.toString().toLongLong(&ok, 10);
		return (ok && number >= min && number <= max) ? number : 0;
	}
	return integralNumber(value, min, max);
}

// The low 16 bits of a 32-bit value, as a signed number.
qint16 low16(const QJsonValue &value) {
	// 40000 is stored as 40000 - 65536 = -25536, and pictureWidth() turns it back into 40000.
	// 70000 keeps only 70000 - 65536 = 4464, and a number outside 32 bits gives 0 before any bits
	// are cut.
	return qint16(quint16(quint32(qint32(
		lenientNumber(value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max())))));
}

qint64 size64(const QJsonValue &value) {
	return lenientNumber(value, 0, std::numeric_limits<qint64>::max() / 2);
}

QString text(const QJsonObject &object, const QString &key) {
	const QJsonValue value = object.value(key);
	return value.isString() ? value.toString() : QString();
}

} // namespace

QString Attachment::writeJson(bool withHeads) const {
	QJsonObject object;
	object.insert(kAttachSrcUri, srcUri);
	object.insert(kAttachThumbUri, thumbUri);
	object.insert(kAttachOriginUri, originUri);
	object.insert(kAttachKey, key);
	object.insert(kAttachThumbKey, thumbKey);
	object.insert(kAttachOriginKey, originKey);
	// The two hash entries repeat the keys; readJson() takes only the key entries.
	object.insert(kAttachHash, key);
	object.insert(kAttachThumbHash, thumbKey);
	object.insert(kAttachWidth, int(width));
	object.insert(kAttachHeight, int(height));
	object.insert(kAttachAudioLength, int(audioLength));
	// JSON numbers are doubles, so a size is exact up to 2^53 bytes.
	object.insert(kAttachSize, double(size));
	object.insert(kAttachThumbSize, double(thumbSize));
	object.insert(kAttachOriginSize, double(originSize));
	object.insert(kAttachAntiShot, antiShot);
	object.insert(kAttachOriginTextLen, int(originTextLen));
	object.insert(kAttachNoshotEffect, noshotEffect);
	object.insert(kAttachMimeType, mimeType);
	object.insert(kAttachArticleTitle, aTitle);
	object.insert(kAttachArticleUrl, aUrl);
	object.insert(kAttachArticleDesc, aDesc);
	object.insert(kAttachArticleImgUrl, aImgUrl);
	object.insert(kAttachRefMsgContent, rMsgContent);
	object.insert(kAttachRefMsgType, int(rMsgType));
	object.insert(kAttachRefMsgSrc, rMsgSrc);
	object.insert(kAttachRefMsgUid, rMsgUid);
	if (withHeads) {
		object.insert(kAttachRefMsgEncryptHead, rMsgEncryptHead);
		object.insert(kAttachEncryptHead, encryptHead);
	}
	return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

bool Attachment::readJson(const QString &json, bool withHeads) {
	const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
	// Text that is not a JSON object becomes an empty object, so the lines below reset the fields
	// instead of keeping old ones.
	const QJsonObject object = document.isObject() ? document.object() : QJsonObject();
	srcUri = text(object, kAttachSrcUri);
	thumbUri = text(object, kAttachThumbUri);
	originUri = text(object, kAttachOriginUri);
	key = text(object, kAttachKey);
	thumbKey = text(object, kAttachThumbKey);
	originKey = text(object, kAttachOriginKey);
	width = low16(object.value(kAttachWidth));
	height = low16(object.value(kAttachHeight));
	audioLength = low16(object.value(kAttachAudioLength));
	size = size64(object.value(kAttachSize));
	thumbSize = size64(object.value(kAttachThumbSize));
	originSize = size64(object.value(kAttachOriginSize));
	const QJsonValue shot = object.value(kAttachAntiShot);
	// Accepts true or exactly "true"; 1 and "TRUE" read as false.
	antiShot = (shot.isBool() && shot.toBool()) || (shot.isString() && shot.toString() == QLatin1String("true"));
	originTextLen = low16(object.value(kAttachOriginTextLen));
	noshotEffect = text(object, kAttachNoshotEffect);
	mimeType = text(object, kAttachMimeType);
	aTitle = text(object, kAttachArticleTitle);
	aUrl = text(object, kAttachArticleUrl);
	aDesc = text(object, kAttachArticleDesc);
	aImgUrl = text(object, kAttachArticleImgUrl);
	rMsgContent = text(object, kAttachRefMsgContent);
	// Unlike the counts above, a type in quotes is not accepted: "3" gives 0, which rMsgTypeName()
	// reports as text.
	rMsgType = qint16(quint16(quint32(qint32(integralNumber(object.value(kAttachRefMsgType),
		std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max())))));
	rMsgSrc = text(object, kAttachRefMsgSrc);
	rMsgUid = text(object, kAttachRefMsgUid);
	rMsgEncryptHead = text(object, kAttachRefMsgEncryptHead);
	if (withHeads) {
		encryptHead = text(object, kAttachEncryptHead);
	}
	return true;
}

QString Attachment::rMsgTypeName() const {
	switch (rMsgType) {
	case 2: return kMsgKindAudio;
	case 3: return kMsgKindImage;
	case 4: return kMsgKindVideo;
	case 5: return kMsgKindFile;
	case 7: return kMsgKindCard;
	case 8: return kMsgKindVote;
	case 9: return kMsgKindReview;
	case 10: return kMsgKindArticles;
	case 11: return kMsgKindWebPage;
	default: return kMsgKindText;
	}
}

} // namespace Xmpp
