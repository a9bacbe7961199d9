#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// Payload functions of the security-key data, upload tokens, public directories, shared files, the
// cloud disk categories, departments and stored capacity.
namespace protobuf {

enum ChatType : int;
enum MessageContentType : int;
enum ResultSortType : int;

class OfVorinDataResponse;
class GetUploadToketResponse;
class PublicMucGetResponse;
class PublicUserGetResponse;
class MessageManagementGetResponse;
class EndSessionInfo;
class SelvaDirectoryCreateResponse;
class SelvaDirectoryQueryResponse;
class SelvaDirectoryDeleteResponse;
class SelvaDirectoryModifyResponse;
class SelvaMessageDirectoryQueryResponse;
class SelvaMessageSetResponse;
class PublicUserDepartmentResponse;
class GetZurodazfsUploadTokenResponse;
class GetZurodazfsCapacityResponse;
class CapacityManagementGetResponse;

QByteArray ofVorinDataRequestForQR(const QString &username);
QByteArray getUploadTokeRequest(const QString &policy, quint64 duration, const QString &receiver,
	ChatType type, quint64 size);
// A page of public rooms for the directory boxes (only rooms open to the public) …
QByteArray publicMucGetRequest(quint64 index, quint64 len, const QString &filter);
// … and the chat-list search, which asks for every room.
QByteArray publicMucGetRequestForSearch(quint64 index, quint64 len, const QString &filter);
QByteArray publicUserGetRequest(quint64 index, quint64 len, const QString &filter, bool checkPublicSwitch);
QByteArray messageManagementGetRequest(const QString &sessionId, MessageContentType msgtype, quint64 index,
	quint64 len, const QString &filter);
QByteArray selvaDirectoryCreateRequest(const QString &name, quint64 parentDirectoryId);
QByteArray selvaDirectoryDeleteRequest(quint64 directoryId);
QByteArray selvaDirectoryModifyRequest(quint64 directoryId, const QString &name);
QByteArray selvaMessageDirectoryQueryRequest(quint64 directoryId, quint64 index, quint64 len);
QByteArray selvaMessageSetRequest(quint64 directoryId, const QVector<quint64> &seqNos);
QByteArray publicUserDepartmentRequest(quint64 departmentId, quint64 index, quint64 len);
// The chat type goes on the wire only for a channel or a bot.
QByteArray getZurodazfsUploadTokenRequest(const QString &sessionId, quint64 size, ChatType type);
QByteArray getZurodazfsCapacityRequest(const QString &sessionId);
// The chat type follows from the name: SingleChat for a user id ("u" and digits only), else GroupChat.
// The filter is never sent.
QByteArray capacityManagementGetRequest(const QString &name, quint64 index, quint64 len,
	ResultSortType sortType);
// The same with the filter of the files asked for (the group session file query sends it).
QByteArray capacityManagementGetRequest(const QString &name, quint64 index, quint64 len, const QString &filter,
	ResultSortType sortType);

OfVorinDataResponse ofVorinDataResponseFrom(const QByteArray &text);
GetUploadToketResponse getUploadToketResponseFrom(const QByteArray &text);
PublicMucGetResponse publicMucGetResponseFrom(const QByteArray &text);
PublicUserGetResponse publicUserGetResponseFrom(const QByteArray &text);
MessageManagementGetResponse messageManagementGetResponseFrom(const QByteArray &text);
EndSessionInfo endSessionInfoFrom(const QByteArray &text);
SelvaDirectoryCreateResponse selvaDirectoryCreateResponseFrom(const QByteArray &text);
SelvaDirectoryQueryResponse selvaDirectoryQueryResponseFrom(const QByteArray &text);
SelvaDirectoryDeleteResponse selvaDirectoryDeleteResponseFrom(const QByteArray &text);
SelvaDirectoryModifyResponse selvaDirectoryModifyResponseFrom(const QByteArray &text);
SelvaMessageDirectoryQueryResponse selvaMessageDirectoryQueryResponseFrom(const QByteArray &text);
SelvaMessageSetResponse selvaMessageSetResponseFrom(const QByteArray &text);
PublicUserDepartmentResponse publicUserDepartmentResponseFrom(const QByteArray &text);
GetZurodazfsUploadTokenResponse getZurodazfsUploadTokenResponseFrom(const QByteArray &text);
GetZurodazfsCapacityResponse getZurodazfsCapacityResponseFrom(const QByteArray &text);
CapacityManagementGetResponse capacityManagementGetResponseFrom(const QByteArray &text);

} // namespace protobuf
