#include "storagepayloads.h"

#include "payloadcodec.h"
#include "pexichat.pb.h"

namespace protobuf {
namespace {

// The whole name must be "u" followed by decimal digits (none at all included); case matters.
bool isUserName(const QString &name) {
	if (!name.startsWith(QLatin1Char('u'))) {
		return false;
	}
	for (int i = 1; i < name.size(); ++i) {
		const auto ch = name.at(i).unicode();
		if (ch < '0' || ch > '9') {
			return false;
		}
	}
	return true;
}

QByteArray publicMuc(quint64 index, quint64 len, const QString &filter, bool checkPublicSwitch) {
	PublicMucGetRequest request;
	request.set_index(index);
	request.set_len(len);
	request.set_filter(utf8(filter));
	request.set_checkpublicswitch(checkPublicSwitch);
	return serializeToBase64(request);
}

} // namespace

QByteArray ofVorinDataRequestForQR(const QString &username) {
	OfVorinDataRequestForQR request;
	request.set_username(utf8(username));
	return serializeToBase64(request);
}

QByteArray getUploadTokeRequest(const QString &policy, quint64 duration, const QString &receiver,
		ChatType type, quint64 size) {
	GetUploadTokeRequest request;
	request.set_policy(utf8(policy));
	request.set_duration(duration);
	request.set_receiver(utf8(receiver));
	// An undefined number is never sent: the generated setters only assert on it.
	if (ChatType_IsValid(type)) {
		request.set_type(type);
	}
	request.set_size(size);
	return serializeToBase64(request);
}

QByteArray publicMucGetRequest(quint64 index, quint64 len, const QString &filter) {
	return publicMuc(index, len, filter, true);
}

QByteArray publicMucGetRequestForSearch(quint64 index, quint64 len, const QString &filter) {
	return publicMuc(index, len, filter, false);
}

QByteArray publicUserGetRequest(quint64 index, quint64 len, const QString &filter, bool checkPublicSwitch) {
	PublicUserGetRequest request;
	request.set_index(index);
	request.set_len(len);
	request.set_filter(utf8(filter));
	request.set_checkpublicswitch(checkPublicSwitch);
	return serializeToBase64(request);
}

QByteArray messageManagementGetRequest(const QString &sessionId, MessageContentType msgtype, quint64 index,
		quint64 len, const QString &filter) {
	MessageManagementGetRequest request;
	request.set_sessionid(utf8(sessionId));
	request.set_index(index);
	request.set_len(len);
	if (MessageContentType_IsValid(msgtype)) {
		request.set_msgtype(msgtype);
	}
	request.set_filter(utf8(filter));
	return serializeToBase64(request);
}

QByteArray selvaDirectoryCreateRequest(const QString &name, quint64 parentDirectoryId) {
	SelvaDirectoryCreateRequest request;
	request.set_name(utf8(name));
	request.set_parentdirectoryid(parentDirectoryId);
	return serializeToBase64(request);
}

QByteArray selvaDirectoryDeleteRequest(quint64 directoryId) {
	SelvaDirectoryDeleteRequest request;
	request.set_directoryid(directoryId);
	return serializeToBase64(request);
}

QByteArray selvaDirectoryModifyRequest(quint64 directoryId, const QString &name) {
	SelvaDirectoryModifyRequest request;
	request.set_directoryid(directoryId);
	request.set_name(utf8(name));
	return serializeToBase64(request);
}

QByteArray selvaMessageDirectoryQueryRequest(quint64 directoryId, quint64 index, quint64 len) {
	SelvaMessageDirectoryQueryRequest request;
	request.set_directoryid(directoryId);
	request.set_index(index);
	request.set_len(len);
	return serializeToBase64(request);
}

QByteArray selvaMessageSetRequest(quint64 directoryId, const QVector<quint64> &seqNos) {
	SelvaMessageSetRequest request;
	request.set_directoryid(directoryId);
	for (const auto seqNo : seqNos) {
		request.add_seqnos(seqNo);
	}
	return serializeToBase64(request);
}

QByteArray publicUserDepartmentRequest(quint64 departmentId, quint64 index, quint64 len) {
	PublicUserDepartmentRequest request;
	request.set_departmentid(departmentId);
	request.set_needdepartmentid(true);
	request.set_index(index);
	request.set_len(len);
	return serializeToBase64(request);
}

QByteArray getZurodazfsUploadTokenRequest(const QString &sessionId, quint64 size, ChatType type) {
	GetZurodazfsUploadTokenRequest request;
	request.set_sessionid(utf8(sessionId));
	request.set_size(size);
	if (type == ChannelChat || type == BotChat) {
		request.set_type(type);
	}
	return serializeToBase64(request);
}

QByteArray getZurodazfsCapacityRequest(const QString &sessionId) {
	GetZurodazfsCapacityRequest request;
	request.set_sessionid(utf8(sessionId));
	return serializeToBase64(request);
}

namespace {

CapacityManagementGetRequest capacityManagement(const QString &name, quint64 index, quint64 len,
		ResultSortType sortType) {
	CapacityManagementGetRequest request;
	request.set_name(utf8(name));
	request.set_index(index);
	request.set_len(len);
	request.set_type(isUserName(name) ? SingleChat : GroupChat);
	if (ResultSortType_IsValid(sortType)) {
		request.set_sorttype(sortType);
	}
	return request;
}

} // namespace

QByteArray capacityManagementGetRequest(const QString &name, quint64 index, quint64 len,
		ResultSortType sortType) {
	return serializeToBase64(capacityManagement(name, index, len, sortType));
}

QByteArray capacityManagementGetRequest(const QString &name, quint64 index, quint64 len, const QString &filter,
		ResultSortType sortType) {
	auto request = capacityManagement(name, index, len, sortType);
	request.set_filter(utf8(filter));
	return serializeToBase64(request);
}

OfVorinDataResponse ofVorinDataResponseFrom(const QByteArray &text) {
	return strictFrom<OfVorinDataResponse>(text);
}

GetUploadToketResponse getUploadToketResponseFrom(const QByteArray &text) {
	return strictFrom<GetUploadToketResponse>(text);
}

PublicMucGetResponse publicMucGetResponseFrom(const QByteArray &text) {
	return strictFrom<PublicMucGetResponse>(text);
}

PublicUserGetResponse publicUserGetResponseFrom(const QByteArray &text) {
	return strictFrom<PublicUserGetResponse>(text);
}

MessageManagementGetResponse messageManagementGetResponseFrom(const QByteArray &text) {
	return strictFrom<MessageManagementGetResponse>(text);
}

EndSessionInfo endSessionInfoFrom(const QByteArray &text) {
	return strictFrom<EndSessionInfo>(text);
}

SelvaDirectoryCreateResponse selvaDirectoryCreateResponseFrom(const QByteArray &text) {
	return strictFrom<SelvaDirectoryCreateResponse>(text);
}

SelvaDirectoryQueryResponse selvaDirectoryQueryResponseFrom(const QByteArray &text) {
	return strictFrom<SelvaDirectoryQueryResponse>(text);
}

SelvaDirectoryDeleteResponse selvaDirectoryDeleteResponseFrom(const QByteArray &text) {
	return strictFrom<SelvaDirectoryDeleteResponse>(text);
}

SelvaDirectoryModifyResponse selvaDirectoryModifyResponseFrom(const QByteArray &text) {
	return strictFrom<SelvaDirectoryModifyResponse>(text);
}

SelvaMessageDirectoryQueryResponse selvaMessageDirectoryQueryResponseFrom(const QByteArray &text) {
	return strictFrom<SelvaMessageDirectoryQueryResponse>(text);
}

SelvaMessageSetResponse selvaMessageSetResponseFrom(const QByteArray &text) {
	return strictFrom<SelvaMessageSetResponse>(text);
}

PublicUserDepartmentResponse publicUserDepartmentResponseFrom(const QByteArray &text) {
	return strictFrom<PublicUserDepartmentResponse>(text);
}

GetZurodazfsUploadTokenResponse getZurodazfsUploadTokenResponseFrom(const QByteArray &text) {
	return strictFrom<GetZurodazfsUploadTokenResponse>(text);
}

GetZurodazfsCapacityResponse getZurodazfsCapacityResponseFrom(const QByteArray &text) {
	return strictFrom<GetZurodazfsCapacityResponse>(text);
}

CapacityManagementGetResponse capacityManagementGetResponseFrom(const QByteArray &text) {
	return strictFrom<CapacityManagementGetResponse>(text);
}

} // namespace protobuf
