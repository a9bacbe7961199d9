#pragma once

#include <QString>

namespace Xmpp {

// The file, article preview, quoted message and encryption heads that travel with a chat message.
// Two JSON forms: the full one (with both heads) is what the message database keeps, the wire one
// (without them) is what a stanza body carries.
struct Attachment {
	QString srcUri;
	QString thumbUri;
	QString originUri;
	QString key;
	QString thumbKey;
	QString originKey;
	qint16 width = 0;
	qint16 height = 0;
	qint16 audioLength = 0;
	// Sizes are 64-bit: files of 2 GiB and more must not read as 0.
	qint64 size = 0;
	qint64 thumbSize = 0;
	qint64 originSize = 0;
	bool antiShot = false;
	qint16 originTextLen = 0;
	QString noshotEffect;
	QString mimeType;
	QString aTitle;
	QString aImgUrl;
	QString aDesc;
	QString aUrl;
	QString rMsgContent;
	qint16 rMsgType = 0;
	QString rMsgSrc;
	QString rMsgUid;
	QString rMsgEncryptHead;
	QString encryptHead;

	QString toJson() const { return writeJson(false); }
	QString toFullJson() const { return writeJson(true); }
	bool fromJson(const QString &text) { return readJson(text, false); }
	bool fromFullJson(const QString &text) { return readJson(text, true); }

	QString writeJson(bool withHeads) const;
	// Every field is set from the text (missing keys give empty values), except encryptHead
	// without withHeads. Never fails.
	bool readJson(const QString &text, bool withHeads);

	// Kind text of the quoted message's type ("text" for tips and unknown values).
	QString rMsgTypeName() const;

	// A picture's sides and a clip's seconds travel as 16 bits that are never negative: 32768 and
	// more (a panorama, a clip of ten hours, or what a peer declares) is not a negative count.
	int pictureWidth() const { return quint16(width); }
	int pictureHeight() const { return quint16(height); }
	int clipSeconds() const { return quint16(audioLength); }
};

} // namespace Xmpp
