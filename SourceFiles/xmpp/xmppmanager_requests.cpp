// What the session's callers ask of it, each handed to the part (or request manager) that owns it.
#include "xmppmanager.h"

#include "handler/xmppinfosyncmanager.h"
#include "xmppchannels.h"
#include "xmppcloudcategories.h"
#include "xmppcloudstorage.h"
#include "xmppconfigsync.h"
#include "xmppcontactpresence.h"
#include "xmppfetch.h"
#include "xmppgroupattention.h"
#include "xmppgrouppolls.h"
#include "xmppgroups.h"
#include "xmppiqmanager.h"
#include "xmppkeybundles.h"
#include "xmppmessagemanager.h"
#include "xmppmessagestatus.h"
#include "xmppmessaging.h"
#include "xmpppeersearch.h"
#include "xmpppresencemanager.h"
#include "xmppprofile.h"
#include "xmppreceiver.h"

namespace Xmpp {


void XmppManager::clearPendingRequests() {
	_groups->clearPendingRequests();
}

bool XmppManager::startFetch() {
	return _fetch->startFetch();
}

void XmppManager::pullOpenRanges() {
	_fetch->pullOpenRanges();
}

bool XmppManager::fetchHistoryMsgs(const PeerName &peer, SeqNo seq, int maxCount) {
	return _fetch->fetchHistoryMsgs(peer, seq, maxCount);
}

bool XmppManager::requestChatStatusMsg(Peer *peer, const QString &fromMsgId, const QString &toMsgId) {
	return _fetch->requestChatStatusMsg(peer, fromMsgId, toMsgId);
}

bool XmppManager::deleteSession(const PeerName &peer) {
	return _fetch->deleteSession(peer);
}

bool XmppManager::deleteSessionMsgs(const PeerName &peer, const QList<SeqNo> &seqNos) {
	return _fetch->deleteSessionMsgs(peer, seqNos);
}

bool XmppManager::cleanSessionUnread(const PeerName &peer) {
	return _fetch->cleanSessionUnread(peer);
}

void XmppManager::cleanSessionUnreadAfter(const PeerName &peer, int ms, bool counted, qint64 upTo) {
	_fetch->cleanSessionUnreadAfter(peer, ms, counted, upTo);
}


void XmppManager::sendPendingBeforeQuit(const PeerName &openChat, int ms) {
	_fetch->sendPendingBeforeQuit(openChat, ms);
}

bool XmppManager::queryMyKeyBundle(qint32 times) {
	return _keys->queryMyKeyBundle(times);
}

bool XmppManager::hasPeerE2EKeys(const QString &peer) {
	return _keys->hasPeerE2EKeys(peer);
}

void XmppManager::queryPeerE2EKeys(const QString &peer) {
	_keys->queryPeerE2EKeys(peer);
}



bool XmppManager::sendChatMessage(const PeerName &peer, ChatMessage *message, XmppResultHandlerPtr handler) {
	return _messaging->sendChatMessage(peer, message, handler);
}

QString XmppManager::singleMessageRead(const QString &messageId, XmppResultHandlerPtr handler) {
	return _messaging->singleMessageRead(messageId, handler);
}

QString XmppManager::userMessageRecv(const PeerName &peer, const QString &messageId, XmppResultHandlerPtr handler) {
	return _messaging->userMessageRecv(peer, messageId, handler);
}

int XmppManager::waitingReceiptCount() const {
	return _messaging->waitingReceiptCount();
}

void XmppManager::userMessagesRead(const PeerName &peer, const QStringList &messageIds, XmppResultHandlerPtr handler) {
	_messaging->userMessagesRead(peer, messageIds, handler);
}

QString XmppManager::groupMessagesRead(const PeerName &group, const QStringList &messageIds, XmppResultHandlerPtr handler, bool direct) {
	return _messaging->groupMessagesRead(group, messageIds, handler, direct);
}

QString XmppManager::fetchGroupMessageStatus(const QString &group, const QString &messageId) {
	return _messageStatus->fetchGroupMessageStatus(group, messageId);
}

bool XmppManager::remoteDestroyMessages(const PeerName &peer, const QStringList &messageIds) {
	return _messaging->remoteDestroyMessages(peer, messageIds);
}

bool XmppManager::messageDestroyed(const PeerName &peer, const QStringList &messageIds, const QString &commandId) {
	return _messaging->messageDestroyed(peer, messageIds, commandId);
}

bool XmppManager::peerDestroyed(const PeerName &peer, const PeerName &sender, const QString &commandId) {
	return _messaging->peerDestroyed(peer, sender, commandId);
}

bool XmppManager::voipCall(const QString &callId, const QString &caller, const QString &subject, const QVariantList &callees, bool video, bool conference, const QString &pin) {
	return _messaging->voipCall(callId, caller, subject, callees, video, conference, pin);
}

bool XmppManager::voipCallDuringVideo(const QString &callId, const QString &caller, const QString &subject, const QVariantList &allCallees, const QVariantList &newCallees, bool video, bool conference, const QString &pin) {
	return _messaging->voipCallDuringVideo(callId, caller, subject, allCallees, newCallees, video, conference, pin);
}

bool XmppManager::voipJoined(const QString &callId, const QString &caller, const QVariantList &callees, const QString &answerTo, const QString &feed) {
	return _messaging->voipJoined(callId, caller, callees, answerTo, feed);
}

bool XmppManager::voipPlace(const QString &callId, const QString &caller, const QVariantList &callees, const QString &feed) {
	return _messaging->voipPlace(callId, caller, callees, feed);
}

bool XmppManager::voipKick(const QString &callId, const QString &unused, const QString &member, const QString &caller, const QVariantList &callees) {
	return _messaging->voipKick(callId, unused, member, caller, callees);
}

bool XmppManager::voipAudioCtrl(const QString &callId, const QString &unused, const QString &member, const QString &caller, const QVariantList &callees, bool on) {
	return _messaging->voipAudioCtrl(callId, unused, member, caller, callees, on);
}

bool XmppManager::voipVideoCtrl(const QString &callId, const QString &unused, const QString &member, const QString &caller, const QVariantList &callees, bool on) {
	return _messaging->voipVideoCtrl(callId, unused, member, caller, callees, on);
}

QString XmppManager::voipVideoInviteRequest(const QString &callId, const QString &subject, const QStringList &memberList, const QStringList &pushList) {
	return _messaging->voipVideoInviteRequest(callId, subject, memberList, pushList);
}

bool XmppManager::sendLogsCollectResult(const QString &collectId, const QString &logUrl) {
	return _messaging->sendLogsCollectResult(collectId, logUrl);
}

bool XmppManager::setPeerPushState(const PeerName &peer, bool on) {
	return _groups->setPeerPushState(peer, on);
}

bool XmppManager::setScreenshotPunish(const PeerName &peer, bool on) {
	return _groups->setScreenshotPunish(peer, on);
}

bool XmppManager::setGroupVoiceOnlyMode(const PeerName &group, bool on) {
	return _groups->setGroupVoiceOnlyMode(group, on);
}

bool XmppManager::setGroupMembersMutedMode(const PeerName &group, bool on) {
	return _groups->setGroupMembersMutedMode(group, on);
}

bool XmppManager::setGroupName(const PeerName &group, const QString &name) {
	return _groups->setGroupName(group, name);
}

bool XmppManager::isContactOnline(const QString &user) {
	return _presence->isContactOnline(user);
}

QPair<int, QString> XmppManager::contactOnlineState(const QString &user) {
	return _presence->contactOnlineState(user);
}




bool XmppManager::syncGroupInfoWithVersion(const QString &group, quint64 version) {
	return _sync->syncGroupInfoWithVersion(group, version);
}



bool XmppManager::allSyncWithVersion() {
	return _sync->allSyncWithVersion();
}

void XmppManager::resetSyncVersions() {
	_sync->resetSyncVersions();
}

void XmppManager::forgetSyncVersions() {
	_sync->forgetSyncVersions();
}



bool XmppManager::setGroupMemberSendTopMessage(const PeerName &group, bool on) {
	return _groups->setGroupMemberSendTopMessage(group, on);
}

bool XmppManager::setGroupAutoRequestAgree(const PeerName &group, bool on) {
	return _groups->setGroupAutoRequestAgree(group, on);
}

bool XmppManager::setGroupHideMember(const PeerName &group, bool on) {
	return _groups->setGroupHideMember(group, on);
}

QString XmppManager::setGroupManagers(const PeerName &group, const QStringList &managers, XmppResultHandlerPtr handler) {
	return _groups->setGroupManagers(group, managers, handler);
}

bool XmppManager::setGroupRemoteDestroy(const PeerName &group, bool on) {
	return _groups->setGroupRemoteDestroy(group, on);
}

bool XmppManager::setGroupPexiIdSearchable(const PeerName &group, bool on) {
	return _groups->setGroupPexiIdSearchable(group, on);
}

bool XmppManager::setGroupPublicSwitch(const PeerName &group, bool on) {
	return _groups->setGroupPublicSwitch(group, on);
}

bool XmppManager::setPexiID(const PeerName &peer, const QString &id) {
	return _groups->setPexiID(peer, id);
}

QString XmppManager::createGroup(const PeerName &group, const QStringList &members, const QString &subject, bool memberHide) {
	return _groups->createGroup(group, members, subject, memberHide);
}

QString XmppManager::leaveGroup(const PeerName &group, XmppResultHandlerPtr handler) {
	return _groups->leaveGroup(group, handler);
}

QString XmppManager::disbandGroup(const PeerName &group, XmppResultHandlerPtr handler) {
	return _groups->disbandGroup(group, handler);
}

QString XmppManager::setGroupPhoto(const PeerName &group, const QString &photo, XmppResultHandlerPtr handler) {
	return _groups->setGroupPhoto(group, photo, handler);
}

QString XmppManager::inviteGroupMembers(const PeerName &group, const QStringList &users) {
	return _groups->inviteGroupMembers(group, users);
}

QString XmppManager::kickGroupMembers(const PeerName &group, const QStringList &users, XmppResultHandlerPtr handler) {
	return _groups->kickGroupMembers(group, users, handler);
}

QString XmppManager::transferGroupOwner(const PeerName &group, const PeerName &owner, XmppResultHandlerPtr handler) {
	return _groups->transferGroupOwner(group, owner, handler);
}

QString XmppManager::acceptGroupJoin(const QVariantMap &applications, XmppResultHandlerPtr handler) {
	return _groups->acceptGroupJoin(applications, handler);
}

QString XmppManager::acceptGroupApplications(const QVariantMap &applications) {
	return _groups->acceptGroupApplications(applications);
}

QString XmppManager::rejectGroupJoin(const QVariantMap &applications, XmppResultHandlerPtr handler) {
	return _groups->rejectGroupJoin(applications, handler);
}

QString XmppManager::rejectGroupApplications(const QVariantMap &applications) {
	return _groups->rejectGroupApplications(applications);
}

bool XmppManager::joinAllGroups() {
	return _groups->joinAllGroups();
}


QString XmppManager::sendGroupJoinApplication(const PeerName &group, const QString &reason, XmppResultHandlerPtr handler) {
	return _groups->sendGroupJoinApplication(group, reason, handler);
}

QString XmppManager::fetchGroupApplicationRecords() {
	return _groups->fetchGroupApplicationRecords();
}

bool XmppManager::autoSubscribeUser(const PeerName &user) {
	return _groups->autoSubscribeUser(user);
}

QMap<QString, QVariantMap> XmppManager::pendingGroupApplications() const {
	return _groups->pendingGroupApplications();
}

int XmppManager::pendingGroupApplicationCount() const {
	return _groups->pendingGroupApplicationCount();
}

QVariantMap XmppManager::pendingGroupApplicationsOf(const QString &group) const {
	return _groups->pendingGroupApplicationsOf(group);
}

QMap<QString, int> XmppManager::groupApplicationCounts() const {
	return _groups->groupApplicationCounts();
}

QMap<QString, QMap<QString, QString>> XmppManager::groupApplicationRecords() const {
	return _groups->groupApplicationRecords();
}

bool XmppManager::hasSentGroupApplication(const QString &group) const {
	return _groups->hasSentGroupApplication(group);
}



QMap<QString, QString> XmppManager::pendingSubscriptions() const {
	return _groups->pendingSubscriptions();
}

int XmppManager::pendingSubscriptionCount() const {
	return _groups->pendingSubscriptionCount();
}

bool XmppManager::hasPendingSubscription(const QString &user) const {
	return _groups->hasPendingSubscription(user);
}



bool XmppManager::subscribeUser(const PeerName &user, const QString &reason) {
	return _groups->subscribeUser(user, reason);
}

bool XmppManager::acceptSubscription(const PeerName &user, const QString &reason, bool subscribeBack) {
	return _groups->acceptSubscription(user, reason, subscribeBack);
}

bool XmppManager::refuseSubscription(const PeerName &user, const QString &reason) {
	return _groups->refuseSubscription(user, reason);
}

bool XmppManager::deleteContact(const PeerName &user, const QString &reason) {
	return _groups->deleteContact(user, reason);
}

bool XmppManager::hasAskedSubscription(const PeerName &user) {
	return _groups->hasAskedSubscription(user);
}



QString XmppManager::querySessionFiles(const PeerName &peer, int contentType, quint64 index, quint64 length, const QString &filter) {
	return _messageStatus->querySessionFiles(peer, contentType, index, length, filter);
}

QString XmppManager::searchUsers(const QString &text) {
	return _search->searchUsers(text);
}

QString XmppManager::searchGroupsForCardMsg(const QString &group) {
	return _search->searchGroupsForCardMsg(group);
}

QString XmppManager::searchPublicUsers(const QString &key) {
	return _search->searchPublicUsers(key);
}

QString XmppManager::searchPublicGroups(const QString &key) {
	return _search->searchPublicGroups(key);
}

QString XmppManager::queryPublicUsers(quint64 index, quint64 len, const QString &key) {
	return _search->queryPublicUsers(index, len, key);
}

QString XmppManager::queryPublicGroups(quint64 index, quint64 len, const QString &key) {
	return _search->queryPublicGroups(index, len, key);
}

bool XmppManager::changePassword(const QString &password) {
	return _profile->changePassword(password);
}

bool XmppManager::isCurrentPassword(const QString &password) {
	return _profile->isCurrentPassword(password);
}

bool XmppManager::setSelfNickname(const QString &nickname) {
	return _profile->setSelfNickname(nickname);
}

bool XmppManager::setSelfPhoto(const QString &photoUrl, const QString &thumbUrl) {
	return _profile->setSelfPhoto(photoUrl, thumbUrl);
}

QString XmppManager::setShowPhoneNumber(bool show) {
	return _profile->setShowPhoneNumber(show);
}

QString XmppManager::setSelfScreenshotPunish(bool on) {
	return _profile->setSelfScreenshotPunish(on);
}

QString XmppManager::setSelfDuty(const QString &duty) {
	return _profile->setSelfDuty(duty);
}

bool XmppManager::setSelfLabel(const QString &label) {
	return _profile->setSelfLabel(label);
}

bool XmppManager::setUserAlias(const PeerName &user, const QString &alias) {
	return _profile->setUserAlias(user, alias);
}

QString XmppManager::setUserSettingSwitch(const QString &key, bool on) {
	return _profile->setUserSettingSwitch(key, on);
}

QString XmppManager::setUserSearchable(bool on, const QString &which) {
	return _profile->setUserSearchable(on, which);
}

QString XmppManager::sendAway() {
	return _profile->sendAway();
}

QString XmppManager::sendActive() {
	return _profile->sendActive();
}

QString XmppManager::registerPush() {
	return _profile->registerPush();
}

QString XmppManager::unregisterPush() {
	return _profile->unregisterPush();
}

QString XmppManager::setDepartment(quint64 departmentId) {
	return _profile->setDepartment(departmentId);
}

QString XmppManager::setDepartmentGroup(const QString &group) {
	return _profile->setDepartmentGroup(group);
}

QString XmppManager::queryDepartmentPublicUser(quint64 departmentId, quint64 index, quint64 len, const QString &filter) {
	return _profile->queryDepartmentPublicUser(departmentId, index, len, filter);
}

QString XmppManager::requestWorkspace() {
	return _profile->requestWorkspace();
}

QString XmppManager::searchChannelByKey(const QString &key, bool exact) {
	return _channels->searchChannelByKey(key, exact);
}

QString XmppManager::searchChannelFromCard(const QString &channel) {
	return _channels->searchChannelFromCard(channel);
}

QString XmppManager::subscribeChannel(const PeerName &channel) {
	return _channels->subscribeChannel(channel);
}

QString XmppManager::unsubscribeChannel(const PeerName &channel) {
	return _channels->unsubscribeChannel(channel);
}

QString XmppManager::queryChannelArticleHistory(const QString &channel, quint64 index, quint64 len) {
	return _channels->queryChannelArticleHistory(channel, index, len);
}

QString XmppManager::queryChannelTopArticle(quint64 index, quint64 len) {
	return _channels->queryChannelTopArticle(index, len);
}

QString XmppManager::searchBotByKey(const QString &key, bool exact) {
	return _channels->searchBotByKey(key, exact);
}

QString XmppManager::searchBotFromCard(const QString &bot) {
	return _channels->searchBotFromCard(bot);
}

QString XmppManager::subscribeBot(const PeerName &bot) {
	return _channels->subscribeBot(bot);
}

QString XmppManager::unsubscribeBot(const PeerName &bot) {
	return _channels->unsubscribeBot(bot);
}

QString XmppManager::queryPexiCloudCapacity() {
	return _cloudStorage->queryPexiCloudCapacity();
}

QString XmppManager::queryPeerPexiCloudCapacity(const PeerName &peer) {
	return _cloudStorage->queryPeerPexiCloudCapacity(peer);
}

QString XmppManager::queryTotalPexiCloudCapacity() {
	return _cloudStorage->queryTotalPexiCloudCapacity();
}

bool XmppManager::requestUploadToken(const PeerName &peer, const QString &policy, quint64 size, UploadTokenCallback callback) {
	return _cloudStorage->requestUploadToken(peer, policy, size, callback);
}

QString XmppManager::requestZurodazUploadToken(const PeerName &peer, quint64 size) {
	return _cloudStorage->requestZurodazUploadToken(peer, size);
}

QString XmppManager::queryVorinData(const QString &username) {
	return _messaging->queryVorinData(username);
}

QString XmppManager::getGroupAttentionMsgs(const PeerName &group, quint64 seqNo, int count) {
	return _attention->getGroupAttentionMsgs(group, seqNo, count);
}

QString XmppManager::setGroupAttentionMsgs(const PeerName &group, quint64 seqNo, bool mark) {
	return _attention->setGroupAttentionMsgs(group, seqNo, mark);
}

QString XmppManager::confirmGroupTopMsgs(const PeerName &group, const QList<quint64> &seqNos) {
	return _attention->confirmGroupTopMsgs(group, seqNos);
}

QString XmppManager::getGroupTopMsgs(const PeerName &group, SeqNo seqNo, int count) {
	return _attention->getGroupTopMsgs(group, seqNo, count);
}

QString XmppManager::createPexiCloudCategory(const QString &name, quint64 parentDirectoryId) {
	return _categories->createPexiCloudCategory(name, parentDirectoryId);
}

QString XmppManager::queryPexiCloudCategory() {
	return _categories->queryPexiCloudCategory();
}

QString XmppManager::deletePexiCloudCategory(quint64 directoryId) {
	return _categories->deletePexiCloudCategory(directoryId);
}

QString XmppManager::modifyPexiCloudCategory(quint64 directoryId, const QString &name) {
	return _categories->modifyPexiCloudCategory(directoryId, name);
}

QString XmppManager::setPexiCloudCategoryMsg(quint64 directoryId, const QVector<Xmpp::SeqNo> &seqNos, quint64 sourceId) {
	return _categories->setPexiCloudCategoryMsg(directoryId, seqNos, sourceId);
}

QString XmppManager::queryPexiCloudCategoryMsg(quint64 directoryId, quint64 index, quint64 len) {
	return _categories->queryPexiCloudCategoryMsg(directoryId, index, len);
}

QString XmppManager::createGroupVote(const PeerName &group, const QString &subject, const QStringList &options, quint32 maxUserOptionCount, const QList<QPair<QString, QString>> &attachments, quint32 visiblePersonnel) {
	return _polls->createGroupVote(group, subject, options, maxUserOptionCount, attachments, visiblePersonnel);
}

QString XmppManager::queryGroupVote(const PeerName &group, quint64 voteId) {
	return _polls->queryGroupVote(group, voteId);
}

QString XmppManager::queryAllGroupVote(const PeerName &group) {
	return _polls->queryAllGroupVote(group);
}

QString XmppManager::groupVoteSubmit(const PeerName &group, quint64 voteId, const QList<unsigned int> &options, const QString &feedback) {
	return _polls->groupVoteSubmit(group, voteId, options, feedback);
}

QString XmppManager::closeGroupVote(const PeerName &group, quint64 voteId) {
	return _polls->closeGroupVote(group, voteId);
}

QString XmppManager::deleteGroupVote(const PeerName &group, quint64 voteId) {
	return _polls->deleteGroupVote(group, voteId);
}

QString XmppManager::createGroupReview(const PeerName &group, const QString &subject, const QList<QPair<QString, QString>> &attachments, quint32 visiblePersonnel, const QList<QPair<QString, QString>> &items) {
	return _polls->createGroupReview(group, subject, attachments, visiblePersonnel, items);
}

QString XmppManager::queryAllGroupReview(const PeerName &group) {
	return _polls->queryAllGroupReview(group);
}

QString XmppManager::queryGroupReview(const PeerName &group, quint64 reviewId) {
	return _polls->queryGroupReview(group, reviewId);
}

QString XmppManager::groupReviewSubmit(const PeerName &group, quint64 reviewId, const QString &feedback, const QList<QPair<quint64, QString>> &scores) {
	return _polls->groupReviewSubmit(group, reviewId, feedback, scores);
}

QString XmppManager::closeGroupReview(const PeerName &group, quint64 reviewId) {
	return _polls->closeGroupReview(group, reviewId);
}

QString XmppManager::deleteGroupReview(const PeerName &group, quint64 reviewId) {
	return _polls->deleteGroupReview(group, reviewId);
}

QString XmppManager::querySingleFile(const PeerName &peer, quint64 index, quint64 len, const QString &filter) {
	return _messageStatus->querySingleFile(peer, index, len, filter);
}

void XmppManager::onPeerBundleKeysQueried(bool result, QString peer) {
	_fetch->onPeerBundleKeysQueried(result, peer);
}

void XmppManager::onGroupAttentionMsgsSet(QString peer, QList<quint64> seqNos, bool set) {
	_attention->onGroupAttentionMsgsSet(peer, seqNos, set);
}

void XmppManager::onGroupTopMsgsConfrim(QString peer, QList<quint64> seqNos) {
	_attention->onGroupTopMsgsConfrim(peer, seqNos);
}

void XmppManager::updateMsgStatusFromServer(int status, Xmpp::Message *message) {
	_messageStatus->updateMsgStatusFromServer(status, message);
}

} // namespace Xmpp
