#pragma once

// What the session layer (records, stores and the session manager) asks of the layers above it:
// interface texts, department names, hash-tag topics and the data registry's pictures. One host
// (core/hosts.h), installed by the application; until then, and in programs without those
// layers, the defaults of the base class answer and say so once in the log.
// What the session layer only tells is a signal: of the message store (a text message seen, a
// message removed) or of the session manager (departments, group tops, servers it learned).

#include "peerimage.h"

#include <QList>
#include <QPair>
#include <QString>

namespace Xmpp {

using TextTags = QList<QPair<QString, QString>>; // tag name, value

class Host {
public:
	virtual ~Host() = default;

	// Language table: the interface text of a key given by its name ("lng_..."), the named tags
	// replaced by their values; empty for an unknown key. Default: the key name itself, the tags
	// appended as "{tag=value}".
	virtual QString text(const QString &keyName, const TextTags &tags);
	// Department directory: the name of a department; empty when unknown (the default).
	virtual QString departmentName(quint64 departmentId);
	// Topics: the hash-tag topic a message text starts with; empty when none (the default).
	virtual QString topicOf(const QString &text);

	// Data registry pictures (any thread). The cloud picture of a key, owned by a peer id; by
	// default one that never loads. The built-in pictures (user: 0 male and unknown, 1 female); by
	// default plain drawn circles.
	virtual PeerImagePtr cloudImage(const QString &owner, const QString &key);
	virtual PeerImagePtr defaultUserAvatar(int index);
	virtual PeerImagePtr defaultGroupAvatar();
	virtual PeerImagePtr defaultChannelAvatar();
	virtual PeerImagePtr defaultBotAvatar();
};

// The installed host, else the default. Any thread.
Host &host();
// Not owned; null puts the default back.
void setHost(Host *host);

// The layer's calls, answered by the host.
QString departmentName(quint64 departmentId);
QString uiText(const QString &keyName, const TextTags &tags = {});
QString topicOf(const QString &text);

} // namespace Xmpp
