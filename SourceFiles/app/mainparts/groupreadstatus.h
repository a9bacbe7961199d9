#pragma once

// Who has read a message of a group, asked of the server when the user opens it from the message's
// menu: the answer to the latest question is shown in a box, unless it came too late to be expected.

#include <QObject>
#include <QString>

class BoxLayerHost;

namespace Xmpp {
class XmppSessionEvents;
} // namespace Xmpp

class GroupReadStatus final {
public:
	// boxes: the window's, for the box (none shown without); events: the session whose answers arrive.
	GroupReadStatus(BoxLayerHost *boxes, Xmpp::XmppSessionEvents *events);

	// Asks again; an answer to an earlier question is no longer shown.
	void fetch(const QString &group, const QString &messageId);

private:
	void fetched(const QString &id, const QString &groupName, int burnType, const QStringList &unreadMembers,
		const QStringList &readMembers);

	BoxLayerHost *_boxes = nullptr;
	QString _request;
	qint64 _sentAt = 0;
	QObject _lifetime; // the session's connects end with the status
};
