#include "app/mainparts/groupreadstatus.h"

#include "model/shellhost.h"
#include "boxes/contactsbox.h"
#include "xmpp/xmppmanager.h"

#include <QDateTime>

#include <utility>

namespace {

constexpr qint64 kGroupStatusTimeout = 10000;

} // namespace

GroupReadStatus::GroupReadStatus(BoxLayerHost *boxes, Xmpp::XmppSessionEvents *events)
: _boxes(boxes) {
	if (events) {
		QObject::connect(events, &Xmpp::XmppSessionEvents::groupMessageStatusFetched, &_lifetime,
			[this](QString id, QString groupName, int burnType, QStringList unread, QStringList read) {
				fetched(id, groupName, burnType, unread, read);
			});
	}
}

void GroupReadStatus::fetch(const QString &group, const QString &messageId) {
	if (group.isEmpty() || messageId.isEmpty()) {
		return;
	}
	if (const auto session = Xmpp::xmppManager()) {
		_request = session->fetchGroupMessageStatus(group, messageId);
		_sentAt = _request.isEmpty() ? 0 : QDateTime::currentMSecsSinceEpoch();
	}
}

void GroupReadStatus::fetched(const QString &id, const QString &groupName, int burnType,
		const QStringList &unreadMembers, const QStringList &readMembers) {
	if (id.isEmpty() || id != _request) {
		return;
	}
	const auto sentAt = std::exchange(_sentAt, 0);
	_request.clear();
	if (QDateTime::currentMSecsSinceEpoch() - sentAt > kGroupStatusTimeout) {
		return;
	}
	if (_boxes) {
		_boxes->showBox(new MembersReadGroupMessageBox(groupName, burnType, unreadMembers, readMembers));
	}
}
