#include "model/outgoingfiles.h"

#include "model/appart.h"
#include "model/appregistry.h"
#include "model/conversations.h"
#include "model/fileuploader.h"
#include "model/history.h"
#include "model/history/history_item.h"
#include "model/shellhost.h"
#include "model/structs.h"

#include "core/logs.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "records/vorin.h"
#include "records/xmppmessagefactory.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeer.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"
#include "records/xmpputils.h"
#include "storage/filelocation.h"
#include "storage/localstorage.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QPointer>
#include <QRegularExpression>

namespace {

using Message = Xmpp::Message;

constexpr quint32 kFileLocationType = 0xAA963B05;

OutgoingFiles *gInstalled = nullptr;

qint64 nowMs() {
	return QDateTime::currentMSecsSinceEpoch();
}

bool isGroupId(const QString &peer) {
	static const QRegularExpression group(QStringLiteral("^u\\d*_\\d*$"));
	return group.match(peer).hasMatch();
}

// The last "/"-separated part of a path: what the storage text and the wire keep of a file.
QString bareName(const QString &path) {
	const auto slash = path.lastIndexOf('/');
	return (slash < 0) ? path : path.mid(slash + 1);
}

// The kind's name in the upload log lines: "photo", "video", "audio", "doc" (or "document").
QString uploadKindName(int type, bool longForm) {
	switch (type) {
	case Message::Image: return QStringLiteral("photo");
	case Message::Video: return QStringLiteral("video");
	case Message::Audio: return QStringLiteral("audio");
	default: return longForm ? QStringLiteral("document") : QStringLiteral("doc");
	}
}

// The keys a share message carries; anything else handed over is dropped.
const char *const kShareKeys[] = {
	"px_share_content_type",
	"px_share_web_title",
	"px_share_web_url",
	"px_share_web_des",
	"px_share_web_thumb",
	"px_share_app_name",
	"px_share_app_icon",
	"px_share_app_id",
};

QString jsonString(const QJsonObject &object, const char *key) {
	const auto value = object.value(QLatin1String(key));
	return value.isString() ? value.toString() : QString();
}

} // namespace

OutgoingFiles::OutgoingFiles(Conversations &conversations, std::unique_ptr<ConversationTransport> transport,
	Xmpp::Messages *messages, Xmpp::Peers *peers, QObject *parent)
: QObject(parent)
, _conversations(conversations)
, _transport(std::move(transport))
, _messages(messages ? messages : Xmpp::messageData())
, _peers(peers ? peers : Xmpp::peerData()) {
	_keyWaitTimer.setInterval(1000);
	connect(&_keyWaitTimer, &QTimer::timeout, this, [this] { checkKeyWaits(); });
	// A text the conversations could not send for want of keys waits here too.
	connect(&App::allHistories(), &Histories::waitingForKeys, this, &OutgoingFiles::queueUntilKeys);
	// A bundle asked for while offline was never sent: asked again once the session is back.
	_transport->followKeyAnswers(this, [this](const QString &peer, bool result) { keysAnswered(peer, result); },
		[this] { askKeysAgain(); });
}

OutgoingFiles::~OutgoingFiles() {
	if (gInstalled == this) {
		install(nullptr);
	}
}

OutgoingFiles &OutgoingFiles::current() {
	if (!gInstalled) {
		qFatal("OutgoingFiles::current(): no outgoing files installed (the composition root builds them)");
	}
	return *gInstalled;
}

void OutgoingFiles::install(OutgoingFiles *files) {
	gInstalled = files;
}

bool OutgoingFiles::installed() {
	return gInstalled != nullptr;
}

void OutgoingFiles::setUploader(FileUploader *uploader) {
	_uploader = uploader;
}

FileUploader *OutgoingFiles::uploader() const {
	return _uploader ? _uploader : mediaHost().fileUploader();
}

OutgoingFiles::Refusal OutgoingFiles::refusal(const Xmpp::Peer *peer, Message::ChatMessageType type) {
	if (!peer || type == Message::Audio) {
		return Refusal::None;
	}
	const auto pictures = (type == Message::Image);
	if (!pictures && peer->isCustomerService()) {
		return Refusal::CustomerService;
	}
	if (!pictures && peer->isChannel()) {
		return Refusal::Channel;
	}
	if (!cSecurityMode() && !peer->isCustomerService()) {
		return Refusal::OutsideSecurityMode;
	}
	return Refusal::None;
}

// Sending a file.

OutgoingFiles::Sent OutgoingFiles::send(const OutgoingFile &file) {
	const auto target = _peers->peer(file.peer);
	if (!target || refusal(target, file.type) != Refusal::None) {
		return {};
	}
	const bool hasThumb = !file.thumbPath.isEmpty();
	const auto self = Xmpp::self();
	const auto prefix = target->isSelf() ? QStringLiteral("selva_") : QString();
	const auto security = (target->isCustomerService() || target->isChannel() || target->isBot()) ? false : cSecurityMode();

	Xmpp::Attachment attachment;
	attachment.srcUri = file.path;
	attachment.size = file.size;
	if (file.type == Message::Image || file.type == Message::Audio) {
		attachment.key = prefix + file.fileName;
	} else {
		attachment.key = prefix + App::hashMd5Hex(QStringLiteral("%1_%2_%3").arg(self).arg(nowMs()).arg(bareName(file.path)));
	}
	if (hasThumb) {
		attachment.thumbUri = file.thumbPath;
		attachment.thumbKey = prefix + file.thumbName;
		attachment.thumbSize = file.thumbSize;
		attachment.width = qint16(file.thumbDimensions.width());
		attachment.height = qint16(file.thumbDimensions.height());
	}
	attachment.audioLength = qint16(file.duration);

	// The head first: a failure leaves no locations or records behind.
	const auto own = isGroupId(file.peer) ? file.peer : self;
	Pexi::EncryptAttachmentHead head;
	if (!Pexi::attachmentEncryptHead(own, file.peer, file.path, head)) {
		PEXI_LOG_ERROR(QStringLiteral("attachment head of %1 failed").arg(file.uid));
		Sent failed;
		failed.headFailed = true;
		return failed;
	}
	head.isSent = true;
	head.self = own;
	head.other = file.peer;
	attachment.encryptHead = Pexi::encryptHeadToJson(head);

	Local::writeFileLocation(file.uid, Local::FileLocation(kFileLocationType, file.path));
	if (hasThumb) {
		Local::writeFileLocation(file.uid + QStringLiteral("thumb"), Local::FileLocation(kFileLocationType, file.thumbPath));
	}
	const auto date = nowMs();
	if (file.type == Message::Image) {
		App::storePhotoRecord(file.uid, attachment, security, date);
	} else if (file.type == Message::Audio) {
		if (const auto audio = App::storeAudioRecord(file.uid, attachment, security, date)) {
			audio->status = 0;
			audio->setData(file.audioBytes);
			audio->uploadOffset = 0;
		}
	} else if (file.type == Message::File) {
		if (const auto document = App::storeDocumentRecord(file.uid, attachment, security, date)) {
			document->status = 0;
			document->uploadOffset = 0;
			document->location = Local::FileLocation(kFileLocationType, file.path);
		}
	}

	const std::unique_ptr<Xmpp::MessageFactory> factory(Xmpp::MessageFactory::create(file.type));
	factory->setUniqueId(file.uid);
	factory->setContent(attachment.toJson());
	factory->setWith(file.peer);
	factory->setAttachment(attachment);
	factory->setAttention(file.attention);
	const auto message = factory->create();
	if (!message) {
		return {};
	}
	message->setSecurity(security);
	if (!file.replyTo.isEmpty()) {
		if (const auto quoted = _messages->message(file.replyTo)) {
			auto withReply = message->attachment();
			withReply.rMsgContent = quoted->isFileMessage() ? quoted->attachment().toJson() : quoted->content();
			withReply.rMsgType = qint16(quoted->type());
			withReply.rMsgSrc = quoted->src() + '@' + Xmpp::xmppServer().domain;
			withReply.rMsgUid = quoted->uniqueId();
			withReply.rMsgEncryptHead = quoted->attachment().encryptHead;
			message->setAttachment(withReply);
			message->setReplyInfo(true);
		}
	}
	_messages->cacheMessage(file.peer, message);
	_messages->addMessage(file.peer, message);
	_conversations.showSent(message);
	if (_transport->hasPeerKeys(file.peer)) {
		switch (file.type) {
		case Message::Image: startUpload(file.uid, Upload::Photo); break;
		case Message::Audio: startUpload(file.uid, Upload::Voice); break;
		case Message::Video: startUpload(file.uid, Upload::Video); break;
		default: startUpload(file.uid, hasThumb ? Upload::PhotoDocument : Upload::Document); break;
		}
	} else {
		// A plain document waits without a line of its own.
		if (file.type != Message::File || hasThumb) {
			PEXI_LOG_ERROR(QStringLiteral("send %1 without key bundle %2").arg(uploadKindName(file.type, true), file.uid));
		}
		queueUntilKeys(file.peer, file.uid);
	}
	Sent sent;
	sent.uid = file.uid;
	return sent;
}

// Uploads.

namespace {

Message *messageOfType(Xmpp::Messages *messages, const QString &uid, Message::ChatMessageType type) {
	const auto message = messages->message(uid);
	return (message && message->type() == type) ? message : nullptr;
}

// Progress of the file part of a document or a voice note: kept in its record for the row to
// draw; pictures and videos show none.
std::function<void(QString, quint64)> uploadProgress(const QPointer<OutgoingFiles> &guard, Message::ChatMessageType type,
		const QString &uid) {
	if (type != Message::File && type != Message::Audio) {
		return {};
	}
	return [=](QString id, quint64 bytes) {
		if (id != uid) {
			return;
		}
		if (type == Message::File) {
			App::documentRecord(id)->uploadOffset = qint64(bytes);
		} else if (const auto audio = App::audioRecord(id)) {
			audio->uploadOffset = qint64(bytes);
		}
		if (guard) {
			guard->uploadProgressed(id, type);
		}
	};
}

} // namespace

void OutgoingFiles::startUpload(const QString &uid, Upload kind) {
	switch (kind) {
	case Upload::Photo: uploadTwo(uid, Message::Image, false); break;
	case Upload::Video: uploadTwo(uid, Message::Video, true); break;
	case Upload::PhotoDocument: uploadTwo(uid, Message::File, true); break;
	case Upload::Document: uploadOne(uid, Message::File); break;
	case Upload::Voice: uploadOne(uid, Message::Audio); break;
	}
}

void OutgoingFiles::uploadTwo(const QString &uid, Message::ChatMessageType type, bool thumbFirst) {
	const auto message = messageOfType(_messages, uid, type);
	const auto uploader = this->uploader();
	if (!message || !uploader) {
		return;
	}
	const auto a = message->attachment();
	const auto thumbId = uid + QStringLiteral("thumb");
	const auto ids = thumbFirst ? QStringList{ thumbId, uid } : QStringList{ uid, thumbId };
	const auto keys = thumbFirst ? QStringList{ a.thumbKey, a.key } : QStringList{ a.key, a.thumbKey };
	const auto paths = thumbFirst ? QStringList{ a.thumbUri, a.srcUri } : QStringList{ a.srcUri, a.thumbUri };
	const QPointer<OutgoingFiles> guard(this);
	uploader->uploadImages(message->with(), ids, keys, paths, message->security(), a.encryptHead,
		[=](bool ok, QStringList, QMap<QString, QString> fids, QMap<QString, qint64> sizes) {
			if (guard) {
				// The thumbnail's task names a video or a picture document in the log, the file a photo.
				guard->uploadEnded(type, ok, uid, thumbFirst ? thumbId : uid, fids.value(uid), fids.value(thumbId),
					qulonglong(sizes.value(uid) + sizes.value(thumbId)));
			}
		}, uploadProgress(guard, type, uid));
}

void OutgoingFiles::uploadOne(const QString &uid, Message::ChatMessageType type) {
	const auto message = messageOfType(_messages, uid, type);
	const auto uploader = this->uploader();
	if (!message || !uploader) {
		return;
	}
	const auto a = message->attachment();
	const QPointer<OutgoingFiles> guard(this);
	const auto done = [=](bool ok, QString, QString fid, qint64 size) {
		if (guard) {
			guard->uploadEnded(type, ok, uid, uid, fid, QString(), qulonglong(size));
		}
	};
	if (type == Message::Audio) {
		uploader->uploadAudio(message->with(), uid, a.key, a.srcUri, message->security(), a.encryptHead, done,
			uploadProgress(guard, type, uid));
	} else {
		uploader->uploadDocument(message->with(), uid, a.key, a.srcUri, message->security(), a.encryptHead, done,
			uploadProgress(guard, type, uid));
	}
}

void OutgoingFiles::uploadEnded(Message::ChatMessageType type, bool ok, const QString &uid, const QString &taskId,
		const QString &fid, const QString &thumbFid, qulonglong size) {
	if (type == Message::File) {
		App::documentRecord(uid)->status = 1;
	} else if (type == Message::Audio) {
		if (const auto audio = App::audioRecord(uid)) {
			audio->status = 1;
		}
	}
	const auto kind = uploadKindName(type, true);
	if (!ok) {
		PEXI_LOG_ERROR(QStringLiteral("%1 result failed with task id %2").arg(kind, taskId));
		uploadFailed(uid, type);
		return;
	}
	qDebug().noquote() << QStringLiteral("%1 result succ with task id %2").arg(kind, taskId);
	uploaded(uid, fid, thumbFid, size, type);
}

void OutgoingFiles::uploaded(const QString &uid, const QString &fid, const QString &thumbFid, qulonglong size,
		Message::ChatMessageType type) {
	const auto message = _messages->message(uid);
	if (!message) {
		PEXI_LOG_WARN(QStringLiteral("%1 uploaded, but not related message %2").arg(uploadKindName(type, false), uid));
		return;
	}
	// A picture or a video names its thumbnail's storage id; a document only when it has one.
	const auto withThumb = (type == Message::Image || type == Message::Video
		|| (type == Message::File && !thumbFid.isEmpty()));
	// The stored message is written and sent whether or not its chat's rows are loaded.
	if (message->type() == Message::File) {
		App::documentRecord(uid)->cloudKey = CloudFileKey(uid, fid);
	} else if (message->type() == Message::Audio) {
		if (const auto audio = App::audioRecord(uid)) {
			audio->cloudKey = CloudFileKey(uid, fid);
		}
	}
	auto attachment = message->attachment();
	attachment.key = fid;
	if (withThumb) {
		attachment.thumbKey = thumbFid;
	}
	message->setAttachment(attachment);
	message->setContent(attachment.toJson());
	QJsonArray keys{ attachment.key };
	QJsonArray files{ bareName(attachment.srcUri) };
	if (withThumb) {
		keys.append(attachment.thumbKey);
		files.append(bareName(attachment.thumbUri));
	}
	const QJsonObject storage{ { QStringLiteral("files"), files }, { QStringLiteral("keys"), keys },
		{ QStringLiteral("size"), double(size) } };
	message->setStorage(QString::fromUtf8(QJsonDocument(storage).toJson(QJsonDocument::Compact)));
	sendStored(message);
	if (message->with() == Xmpp::self()) {
		const QPointer<OutgoingFiles> guard(this);
		QTimer::singleShot(1000, this, [guard] {
			if (guard) {
				guard->_transport->queryCloudCapacity();
			}
		});
	}
}

void OutgoingFiles::uploadProgressed(const QString &uid, Message::ChatMessageType type) {
	const auto message = _messages->message(uid);
	if (!message) {
		PEXI_LOG_WARN(QStringLiteral("%1 progress updated, but not related message %2").arg(uploadKindName(type, false), uid));
		return;
	}
	if (type == Message::Audio) {
		qDebug().noquote() << QStringLiteral("audio upload progress %1").arg(uid);
	}
	if (const auto item = App::itemById(message->with(), uid); item && item->history()) {
		item->history()->itemChanged(item);
	}
}

void OutgoingFiles::uploadFailed(const QString &uid, Message::ChatMessageType type) {
	if (!_messages->message(uid)) {
		PEXI_LOG_WARN(QStringLiteral("%1 upload failed, but not related message %2").arg(uploadKindName(type, false), uid));
		return;
	}
	fail(uid);
}

bool OutgoingFiles::uploadFinished(const Message &message) {
	const auto key = message.attachment().key;
	if (key.isEmpty()) {
		return false;
	}
	const auto storage = QJsonDocument::fromJson(message.storage().toUtf8()).object();
	return storage.value(QStringLiteral("keys")).toArray().contains(QJsonValue(key));
}

void OutgoingFiles::sendStored(Message *message) {
	_conversations.sendPreparedMessage(message, message->attention());
}

void OutgoingFiles::fail(const QString &uid) {
	_conversations.chatMessageSent(Xmpp::XmppResultTimeout, uid);
}

// Messages waiting for a key bundle.

void OutgoingFiles::addKeyWaitingMessage(const QString &peer, const QString &uid) {
	QMutexLocker lock(&_waitingForKeysMutex);
	_waitingForKeys[peer].append(uid);
	if (!_waitingSince.contains(peer)) {
		_waitingSince[peer].start();
	}
}

QStringList OutgoingFiles::takeKeyWaitingMessages(const QString &peer) {
	QMutexLocker lock(&_waitingForKeysMutex);
	_waitingSince.remove(peer);
	return _waitingForKeys.take(peer);
}

void OutgoingFiles::queueUntilKeys(const QString &peer, const QString &uid) {
	addKeyWaitingMessage(peer, uid);
	if (!_keyWaitTimer.isActive()) {
		_keyWaitTimer.start();
	}
	_transport->queryPeerKeys(peer);
}

void OutgoingFiles::checkKeyWaits() {
	QStringList expired;
	{
		QMutexLocker lock(&_waitingForKeysMutex);
		for (auto i = _waitingSince.cbegin(); i != _waitingSince.cend(); ++i) {
			if (i.value().elapsed() >= _keyWaitLimitMs) {
				expired.push_back(i.key());
			}
		}
		if (_waitingForKeys.isEmpty()) {
			_keyWaitTimer.stop();
		}
	}
	for (const auto &peer : expired) {
		PEXI_LOG_WARN(QStringLiteral("key bundle of %1 not received in time").arg(peer));
		for (const auto &uid : takeKeyWaitingMessages(peer)) {
			fail(uid);
		}
	}
}

void OutgoingFiles::askKeysAgain() {
	QStringList peers;
	{
		QMutexLocker lock(&_waitingForKeysMutex);
		peers = _waitingForKeys.keys();
	}
	for (const auto &peer : peers) {
		_transport->queryPeerKeys(peer);
	}
}

void OutgoingFiles::keysAnswered(const QString &peer, bool result) {
	const auto uids = takeKeyWaitingMessages(peer);
	if (uids.isEmpty()) {
		return;
	}
	// An answer that still leaves no keys fails the messages: queued again they would ask and
	// wait for ever.
	const auto usable = result && _transport->hasPeerKeys(peer);
	for (const auto &uid : uids) {
		if (!usable) {
			fail(uid);
			continue;
		}
		const auto message = _messages->message(uid);
		if (!message) {
			continue;
		}
		switch (message->type()) {
		case Message::Video: startUpload(uid, Upload::Video); break;
		case Message::File: {
			const auto thumb = message->attachment().thumbUri;
			startUpload(uid, (!thumb.isEmpty() && QFileInfo::exists(thumb)) ? Upload::PhotoDocument : Upload::Document);
		} break;
		case Message::Image: startUpload(uid, Upload::Photo); break;
		case Message::Audio: startUpload(uid, Upload::Voice); break;
		case Message::Text:
		case Message::Card:
		case Message::ChannelArticle:
		case Message::Share:
			sendStored(message);
			break;
		default: fail(uid); break;
		}
	}
}

// Content shared from other programs.

QString OutgoingFiles::sharingApp(const QString &shareText) {
	return jsonString(QJsonDocument::fromJson(shareText.toUtf8()).object(), "px_share_app_id");
}

QString OutgoingFiles::share(const QString &peer, const QString &shareText) {
	if (peer.isEmpty()) {
		return QString();
	}
	const auto input = QJsonDocument::fromJson(shareText.toUtf8()).object();
	QJsonObject share;
	for (const auto key : kShareKeys) {
		share.insert(QLatin1String(key), jsonString(input, key));
	}
	const auto content = QString::fromUtf8(QJsonDocument(share).toJson(QJsonDocument::Compact));
	std::unique_ptr<Xmpp::MessageFactory> factory(Xmpp::MessageFactory::create(Message::Share));
	if (!factory) {
		return QString();
	}
	factory->setContent(content);
	factory->setWith(peer);
	factory->setAttention(false);
	const auto message = factory->create();
	if (!message) {
		return QString();
	}
	const auto uid = message->uniqueId();
	_messages->cacheMessage(peer, message);
	_messages->addMessage(peer, message);
	_conversations.showSent(message);
	return uid;
}

void OutgoingFiles::shareFound(const QString &uid) {
	const auto message = _messages->message(uid);
	if (!message) {
		return;
	}
	message->setContent(cToShareContent());
	sendStored(message);
	if (const auto item = App::itemById(message->with(), uid)) {
		item->refreshMedia(message, true);
		if (const auto history = item->history()) {
			history->itemChanged(item);
		}
	}
}

void OutgoingFiles::shareFailed(const QString &uid) {
	if (_messages->message(uid)) {
		fail(uid);
		// The content is the peer's and stays out of the log: the id names the message.
		PEXI_LOG_INFO(QStringLiteral("parsing share message %1 failed").arg(uid));
	} else {
		PEXI_LOG_INFO(QStringLiteral("paresing share message failed but it is not exit, id is %1 ").arg(uid));
	}
}
