#include "xmppiqgroupsearch.h"

#include "xmppgroupid.h"
#include "xmpppeers.h"
#include "xmppserver.h"
#include "xmppservicesettings.h"
#include "xmpputils.h"

#include "core/logs.h"
#include "pexichat.pb.h"
#include "protobuf/payloadcodec.h"

#include <QXmlStreamWriter>

namespace Xmpp {

GroupApplicationRecordsIq::GroupApplicationRecordsIq() {
	setTo(xmppServer().domain);
}

void GroupApplicationRecordsIq::toXmlElementFromChild(QXmlStreamWriter *writer) const {
	if (requestType() == XcIq::Get) {
		writeRequestElement(writer, QStringLiteral("mucroom"),
			serviceNamespace(QStringLiteral("/protocol/xmpp/iq/mucroom#request_new")), QString());
	}
}

void GroupApplicationRecordsIq::parseElementFromChild(const QDomElement &element) {
	if (requestType() != XcIq::Get) {
		return;
	}
	const auto records = QJsonDocument::fromJson(resultTextOf(element, QStringLiteral("mucroom")).toUtf8()).array();
	for (const auto &value : records) {
		const auto record = value.toObject();
		const auto groupId = record.value(QStringLiteral("mucroomname")).toString();
		const auto requester = record.value(QStringLiteral("requester")).toString();
		const auto reason = record.value(QStringLiteral("reason")).toString();
		if (record.value(QStringLiteral("direction")).toString() == QLatin1String("from")) {
			if (!peerData()->group(groupId)) {
				continue;
			}
			_pendingApplications.insert(groupId, QVariantMap{ { requester, reason } });
			if (!_applicationCounts.contains(groupId)) {
				_applicationCounts.insert(groupId, 1);
				_applicationRecords.insert(groupId, QMap<QString, QString>{ { requester, reason } });
			} else {
				_applicationCounts[groupId] += 1;
				_applicationRecords[groupId].insert(requester, reason);
			}
			continue;
		}
		// An application the user sent: the group it went to is merged into the store.
		Group group(groupId);
		const auto previousKey = group.avatar();
		group.setOwner(record.value(QStringLiteral("owner")).toString());
		group.setCreator(groupIdCreator(groupId));
		group.setCreateTime(groupIdCreateTime(groupId));
		group.setPexiId(record.value(QStringLiteral("pexiid")).toString());
		group.setNickname(record.value(QStringLiteral("subject")).toString());
		const auto description = QJsonDocument::fromJson(record.value(QStringLiteral("description")).toString().toUtf8()).object();
		group.setVoiceState(isTrueText(description.value(QStringLiteral("only_audio")).toString()));
		group.setForbiddenState(isTrueText(description.value(QStringLiteral("only_owner_voice")).toString()));
		group.setSecurity(description.value(QStringLiteral("security")) == QJsonValue(QStringLiteral("security_group")));
		group.setNews(description.value(QStringLiteral("news")).toString());
		group.setAvatar(description.value(QStringLiteral("avatarUrl")).toString());
		PEXI_LOG(LogLevelWarning, 0, QString(),
			QStringLiteral("GroupApplicationRecordsIq::parseElementFromChild. correct group member.%1").arg(groupId));
		group.setMembers(QStringList{ record.value(QStringLiteral("owner")).toString() });
		group.setMemberNicks(QVariantMap());
		group.updatePhoto(previousKey);
		peerData()->addOrUpdateGroup(&group, false);
		_sentApplications.insert(groupId, QVariantMap{ { requester, reason } });
	}
}

GroupsSearchIq::GroupsSearchIq(const QString &filter) : _filter(filter) {
	setTo(xmppServer().domain);
}

GroupsSearchIq::~GroupsSearchIq() = default;

QVector<Peer*> GroupsSearchIq::peers() const {
	auto result = _given;
	for (const auto &group : _foundGroups) {
		result.append(group.get());
	}
	return result;
}

void GroupsSearchIq::setPeers(const QVector<Peer*> &peers) {
	_given = peers;
}

std::vector<std::unique_ptr<Group>> GroupsSearchIq::takeFoundGroups() {
	return std::move(_foundGroups);
}

void GroupsSearchIq::toXmlElementFromChild(QXmlStreamWriter *writer) const {
	if (requestType() != XcIq::Get) {
		return;
	}
	protobuf::MucroomBasicGetRequest request;
	request.set_filter(protobuf::utf8(_filter));
	writeRequestElement(writer, QStringLiteral("mucroombasic"),
		serviceNamespace(QStringLiteral("/protocol/xmpp/iq/mucroombasic")),
		QString::fromLatin1(protobuf::serializeToBase64(request)));
}

void GroupsSearchIq::parseElementFromChild(const QDomElement &element) {
	if (requestType() != XcIq::Get) {
		return;
	}
	_found = false;
	protobuf::MucroomBasicGetResponse response;
	protobuf::parseFromBase64(resultTextOf(element, QStringLiteral("mucroombasic")).toLatin1(), response);
	if (!response.has_result() || response.result().return_code() != 0) {
		return;
	}
	// A second answer (after a resend) replaces what the first one found.
	_foundGroups.clear();
	_answered = true;
	_found = (response.mucrooms_size() > 0);
	for (const auto &entry : response.mucrooms()) {
		if (entry.ismember()) {
			continue;
		}
		auto group = std::make_unique<Group>(QString::fromStdString(entry.mucroom().mucroommname()));
		group->parse(entry.mucroom());
		_foundGroups.push_back(std::move(group));
		User owner(QString::fromStdString(entry.owner().username()));
		owner.parse(entry.owner());
		peerData()->addOrUpdateUser(&owner, false);
	}
}

UsersSearchIq::UsersSearchIq(const QString &filter) : _filter(filter) {
	setTo(xmppServer().domain);
}

void UsersSearchIq::toXmlElementFromChild(QXmlStreamWriter *writer) const {
	if (requestType() != XcIq::Get) {
		return;
	}
	protobuf::UserBasicGetRequest request;
	request.set_filter(protobuf::utf8(_filter));
	writeRequestElement(writer, QStringLiteral("userbasic"),
		serviceNamespace(QStringLiteral("/protocol/xmpp/iq/userbasic")),
		QString::fromLatin1(protobuf::serializeToBase64(request)));
}

void UsersSearchIq::parseElementFromChild(const QDomElement &element) {
	if (requestType() != XcIq::Get) {
		return;
	}
	protobuf::UserBasicGetResponse response;
	protobuf::parseFromBase64(resultTextOf(element, QStringLiteral("userbasic")).toLatin1(), response);
	if (!response.has_result() || response.result().return_code() != 0) {
		return;
	}
	// A second answer (after a resend) replaces the first one's list.
	_peers.clear();
	_answered = true;
	for (const auto &entry : response.users()) {
		const auto id = QString::fromStdString(entry.user().username());
		auto stored = peerData()->user(id);
		if (stored) {
			stored->parse(entry.user());
			emit peerData()->peersUserUpdated(stored);
		} else {
			User parsed(id);
			parsed.parse(entry.user());
			peerData()->addOrUpdateUser(&parsed, true);
			stored = peerData()->user(id);
		}
		if (stored) {
			_peers.append(stored);
		}
	}
}

GroupsIq::GroupsIq() {
	setTo(xmppServer().domain);
}

GroupsIq::~GroupsIq() = default;

QList<Group*> GroupsIq::groups() const {
	QList<Group*> result;
	for (const auto &group : _groups) {
		result.append(group.get());
	}
	return result;
}

void GroupsIq::toXmlElementFromChild(QXmlStreamWriter *writer) const {
	if (requestType() == XcIq::Get) {
		writeEmptyRequestElement(writer, QStringLiteral("getmucroomlist"),
			serviceNamespace(QStringLiteral("/protocol/xmpp/iq/getmucroomlist")));
	}
}

void GroupsIq::parseElementFromChild(const QDomElement &element) {
	if (requestType() != XcIq::Get) {
		return;
	}
	_groups.clear();
	const auto rooms = QJsonDocument::fromJson(resultTextOf(element, QStringLiteral("getmucroomlist")).toUtf8()).array();
	for (const auto &value : rooms) {
		const auto room = value.toObject();
		auto group = std::make_unique<Group>(userFromJid(room.value(QStringLiteral("jid")).toString()));
		group->parse(room);
		_groups.push_back(std::move(group));
	}
}

GroupHistoriesIq::GroupHistoriesIq() {
	setTo(xmppServer().domain);
}

void GroupHistoriesIq::toXmlElementFromChild(QXmlStreamWriter *writer) const {
	if (requestType() == XcIq::Get) {
		writeEmptyRequestElement(writer, QStringLiteral("muchistory"),
			serviceNamespace(QStringLiteral("/protocol/xmpp/iq/muchistory")));
	}
}

void GroupHistoriesIq::parseElementFromChild(const QDomElement &element) {
	if (requestType() != XcIq::Get) {
		return;
	}
	const auto object = QJsonDocument::fromJson(resultTextOf(element, QStringLiteral("muchistory")).toUtf8()).object();
	// The service spells the key so.
	setResultText(object.value(QStringLiteral("descrtiption")).toString());
	for (const auto &value : object.value(QStringLiteral("muchistorys")).toArray()) {
		const auto entry = value.toObject();
		const auto jid = entry.value(QStringLiteral("jid")).toString();
		if (!peerData()->group(jid)) {
			continue;
		}
		QStringList ids;
		for (const auto &id : entry.value(QStringLiteral("message_id_list")).toArray()) {
			ids.append(id.toString());
		}
		_histories.insert(jid, ids);
	}
}

GroupHistoryConfirmsIq::GroupHistoryConfirmsIq(const QStringList &messageIds) : _messageIds(messageIds) {
	setType(XcIq::Set);
	setTo(xmppServer().domain);
}

void GroupHistoryConfirmsIq::toXmlElementFromChild(QXmlStreamWriter *writer) const {
	if (requestType() == XcIq::Set) {
		writeRequestElement(writer, QStringLiteral("muchistoryconfirm"),
			serviceNamespace(QStringLiteral("/protocol/xmpp/iq/muchistoryconfirm")),
			compactJson(QJsonArray::fromStringList(_messageIds)));
	}
}

void GroupHistoryConfirmsIq::parseElementFromChild(const QDomElement &element) {
	if (requestType() == XcIq::Set) {
		setResultText(resultTextOf(element, QStringLiteral("muchistoryconfirm")));
	}
}

} // namespace Xmpp
