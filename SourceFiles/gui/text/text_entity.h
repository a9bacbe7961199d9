// Entities of a message text (links, e-mail addresses, mentions, the topic tag, bot commands and
// markup), the patterns that find them and the sets of accepted link schemes and top-level domains.
#pragma once

#include "core/types.h"

#include <QMetaType>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QVector>

enum TextEntityType {
	EntityUrl = 0,
	EntityCustomUrl = 1,
	EntityEmail = 2,
	EntityHashtag = 3,
	EntityMention = 4,
	EntityBotCommand = 5,
	EntityBold = 6,
	EntityItalic = 7,
	EntityCode = 8,
	EntityPre = 9,
};

struct TextEntity {
	TextEntity() = default;
	TextEntity(int32 type, int32 offset, int32 length, const QString &data = QString())
	: type(type), offset(offset), length(length), data(data) {
	}

	int32 type = EntityUrl;
	int32 offset = 0;
	int32 length = 0;
	QString data; // the target of an EntityCustomUrl
};
using TextEntities = QVector<TextEntity>;

inline bool operator==(const TextEntity &a, const TextEntity &b) {
	return a.type == b.type && a.offset == b.offset && a.length == b.length && a.data == b.data;
}

Q_DECLARE_METATYPE(TextEntity)
Q_DECLARE_METATYPE(TextEntities)

// Finds the entities of text. flags are the parse option bits: 0x08 mentions, 0x10 the topic tag,
// 0x20 bot commands, 0x40 monospace markup (the fences are then removed from text in place and the
// offsets refer to the rewritten text). Links and e-mail addresses are always searched. With rich
// the text may hold inline commands: they are stepped over and no entity starts inside one.
TextEntities findTextEntities(QString &text, int32 flags, bool rich);

// Prepares a message text for sending or showing: cleaned, entities found when flags is not 0,
// emoji shortcuts replaced when the user wants that, trimmed. The entities refer to the returned
// text, which is the one to lay out or send.
QString parseTextEntities(QString text, TextEntities &entities, int32 flags);

// Fills the link scheme and top-level domain sets once.
void fillLinkSets();

const QRegularExpression &domainRegex();
const QRegularExpression &mailNameRegex();
const QRegularExpression &mailStartRegex();
const QRegularExpression &topicTagRegex();
// Every hashtag of a text, not only the leading topic tag (which alone is a link); groups 1 and 2
// are the separators before "#" and after the tag.
const QRegularExpression &hashtagRegExp();
const QRegularExpression &botCommandRegex();

// CRC-32 hashes (of the lower-case name's UTF-16LE bytes, as signed int32) of accepted names.
QSet<int32> &linkSchemes();
QSet<int32> &topDomains();
void addLinkScheme(const QString &name);
void addTopDomain(const QString &name);
int32 linkNameHash(const QString &lowerCaseName);
