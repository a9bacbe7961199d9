// The stored message from a received stanza and the outgoing stanza from a stored message.

#include "xmppmessageobject.h"

#include "core/constants.h"
#include "core/logs.h"
#include "storage/localdb.h"
#include "protobuf/articlepayloads.h"
#include "protobuf/channelpayloads.h"
#include "protobuf/votepayloads.h"
#include "vorin.h"
#include "core/session_identity.h"
#include "xmpppeers.h"
#include "xmppmessages.h"
#include "xmppserver.h"
#include "xmpputils.h"

#include "pexichat.pb.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace Xmpp {
namespace {

QString compact(const QJsonDocument &document) {
	return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}

QString utf8(const std::string &text) {
	return QString::fromUtf8(text.data(), int(text.size()));
}

QString voteJson(const QString &body) {
	const protobuf::MucVoteMessageInfo vote = protobuf::mucVoteMessageInfoFrom(body.toUtf8());
	QJsonObject object;
	object.insert("vote_id", double(vote.muc_vote_id()));
	object.insert("vote_subject", utf8(vote.subject()));
	if (vote.option_list_size() > 0) {
		object.insert("vote_option1", utf8(vote.option_list(0)));
	}
	if (vote.option_list_size() > 1) {
		object.insert("vote_option2", utf8(vote.option_list(1)));
	}
	return compact(QJsonDocument(object));
}

QString reviewJson(const QString &body) {
	const protobuf::MucReviewMessageInfo review = protobuf::mucReviewMessageInfoFrom(body.toUtf8());
	QJsonObject object;
	object.insert("review_id", double(review.muc_review_id()));
	object.insert("review_subject", utf8(review.subject()));
	return compact(QJsonDocument(object));
}

QString articlesJson(const QString &body) {
	const protobuf::Articles articles = protobuf::articlesFrom(body.toUtf8());
	QJsonArray array;
	for (const auto &article : articles.articles()) {
		QJsonObject object;
		object.insert("article_id", utf8(article.article_id()));
		object.insert("channel_inner_id", utf8(article.channel_inner_id()));
		object.insert("title", utf8(article.title()));
		object.insert("digest", utf8(article.digest()));
		object.insert("title_img_key", utf8(article.title_img_key()));
		object.insert("update_time", double(article.update_time()));
		object.insert("channel_name", utf8(article.channel_name()));
		if (article.has_allow_forwarding()) {
			object.insert("allow_forwarding", article.allow_forwarding());
		}
		array.append(object);
	}
	return compact(QJsonDocument(array));
}

QString shareJson(const QString &body) {
	const protobuf::PXWebShare share = protobuf::pxWebShareFrom(body.toUtf8());
	QJsonObject object;
	object.insert("px_share_content_type", kMsgKindWebPage);
	object.insert("px_share_web_title", utf8(share.title()));
	object.insert("px_share_web_url", utf8(share.weburl()));
	object.insert("px_share_web_des", utf8(share.description()));
	object.insert("px_share_app_icon", utf8(share.weblogourl()));
	object.insert("px_share_app_id", utf8(share.appid()));
	object.insert("px_share_app_name", utf8(share.appname()));
	object.insert("px_share_web_thumb", utf8(share.appsmallicon()));
	return compact(QJsonDocument(object));
}

Message::ChatType chatTypeOf(const QString &text) {
	if (text == kChatTypeGroup) {
		return Message::GroupChat;
	} else if (text == kChatTypeChannel) {
		return Message::ChannelChat;
	} else if (text == kChatTypeBot) {
		return Message::BotChat;
	}
	return Message::SingleChat;
}

// What the message keeps of the stanza, copied on this thread. The stanza was read by the message
// worker, in memory of that thread's allocator: a string the record went on sharing held its page
// there, and the rest of what the worker read around it (the pages of a whole sign-in's sync)
// could not go back to the system. Blocks of a megabyte and more are mapped apart: not copied.
QString own(const QString &text) {
	constexpr auto kMappedApart = 512 * 1024;
	return (text.isNull() || text.size() >= kMappedApart) ? text : QString(text.constData(), text.size());
}

Attachment own(Attachment attachment) {
	for (const auto field : { &Attachment::srcUri, &Attachment::thumbUri, &Attachment::originUri, &Attachment::key,
			&Attachment::thumbKey, &Attachment::originKey, &Attachment::noshotEffect, &Attachment::mimeType,
			&Attachment::aTitle, &Attachment::aImgUrl, &Attachment::aDesc, &Attachment::aUrl,
			&Attachment::rMsgContent, &Attachment::rMsgSrc, &Attachment::rMsgUid, &Attachment::rMsgEncryptHead,
			&Attachment::encryptHead }) {
		attachment.*field = own(attachment.*field);
	}
	return attachment;
}

void logEncryptFailure(const QString &text) {
	PEXI_LOG(LogLevelError, LogCategoryDataEncrypt, QString(), text);
}

} // namespace

bool Message::parse(ChatMessage *msg) {
	if (!msg) {
		return false;
	}
	// Each property is a record of its own: written together, one write instead of twenty. The
	// batch ends here, before the caller tells anyone of the message.
	Local::DB::Batch batch;
	const ReceivedAddressing where = msg->addressing();
	setUniqueId(own(msg->uniqueId()));
	if (!where.valid) {
		PEXI_LOG_WARN(QString("Xmpp Warning: message %1 dropped, its properties disagree with its address %2")
			.arg(msg->uniqueId(), msg->from()));
		return false;
	}
	const QString me = Xmpp::self();
	// A long text was sealed for its record where it was read; the sealed copy is let go once taken.
	setContent(own(msg->body()), msg->sealedBody());
	msg->dropSealedBody();
	setChatType(chatTypeOf(where.chatType));
	setSrc(own(where.sender));
	setWith(own(where.peer));
	setTimestamp(own(msg->timestamp()));
	setDir(userFromJid(src()) == me && !me.isEmpty() ? Send : Recv);
	if (passedReadState(Unread)) {
		setReadState(Unread);
	}
	setSecurity(msg->security() == kSecurityEncryption);
	// Absent means never: server-made messages (channels, bots, top messages) carry no burn mode.
	setBurnType((msg->destroy().isEmpty() || msg->destroy() == kBurnNever) ? BurnNever : BurnShould);
	if (msg->isMediaMessage()) {
		setState(dir() == Recv ? Downloading : Inprogress);
		const QString kind = msg->ctrlMsgType();
		if (kind == kMsgKindImage) {
			setType(Image);
		} else if (kind == kMsgKindAudio) {
			setType(Audio);
		} else if (kind == kMsgKindVideo) {
			setType(Video);
		} else if (kind == kMsgKindFile) {
			setType(File);
		} else if (kind == kMsgKindCard) {
			setType(Card);
			setState(Success);
		} else if (kind == kMsgKindVote) {
			setType(GroupVote);
			setContent(voteJson(msg->body()));
			setState(Success);
			setBurnType(BurnNever);
		} else if (kind == kMsgKindReview) {
			setType(GroupReview);
			setContent(reviewJson(msg->body()));
			setState(Success);
			setBurnType(BurnNever);
		} else if (kind == kMsgKindArticles) {
			setType(ChannelArticle);
			setContent(articlesJson(msg->body()));
		} else if (kind == kMsgKindWebPage) {
			setType(Share);
			setContent(shareJson(msg->body()));
		}
	} else {
		setType(Text);
		setState(dir() == Recv ? Success : Inprogress);
	}
	setAttachment(own(msg->attachment()));
	setAttention(!msg->attention().isEmpty());
	setAttentioner(own(msg->attentionSender()));
	QStringList names;
	for (const auto &value : QJsonDocument::fromJson(msg->atSomeone().toUtf8()).array()) {
		names.append(value.toVariant().toString());
	}
	setAtNames(names);
	setSourceDevice(own(msg->sourceDevice()));
	setWithDevice(own(msg->withDevice()));
	if (!msg->seqNo().isNull()) {
		bool ok = false;
		const qint64 number = msg->seqNo().toLongLong(&ok, 10);
		setSeqNo(ok ? number : 0);
	}
	if (!msg->storage().isNull()) {
		setStorage(own(msg->storage()));
	}
	if (!msg->refUid().isNull()) {
		setReplyInfo(true);
		updateAttachment(own(msg->refBody()), qint16(msg->refOriginalMsgType()), own(msg->refSrc()),
			own(msg->refUid()), own(msg->refOriginalMsgHead()));
	}
	if (dir() == Send) {
		setTopIsRead(true);
	}
	return true;
}

ChatMessage *Message::dump() {
	// Key ids: a message to a room is encrypted with the room's keys on both sides.
	QString self = _src, other = _with;
	if (isGroupRoomId(_with)) {
		if (_src == Xmpp::self()) {
			self = _with;
		} else {
			other = _src;
		}
	}
	std::unique_ptr<ChatMessage> stanza;
	QString text;
	switch (_type) {
	case Text: stanza.reset(new TextMessage()); text = _content; break;
	case Card: stanza.reset(new CardMessage()); text = _content; break;
	case Image: stanza.reset(new ImageMessage()); break;
	case Audio: stanza.reset(new AudioMessage()); break;
	case Video: stanza.reset(new VideoMessage()); break;
	case File: stanza.reset(new FileMessage()); break;
	case ChannelArticle:
		stanza.reset(new ArticlesMessage());
		text = QString::fromLatin1(protobuf::articles(_content));
		break;
	case Share:
		stanza.reset(new ShareMessage());
		text = QString::fromLatin1(protobuf::pxWebShare(_content));
		break;
	default:
		return nullptr;
	}
	const bool attachmentKind = isFileMessage();
	if (attachmentKind) {
		// Only file names travel: the sender's folders stay on this machine.
		auto wire = _attachment;
		for (auto path : { &wire.srcUri, &wire.thumbUri, &wire.originUri }) {
			*path = path->mid(path->lastIndexOf('/') + 1);
		}
		stanza->setAttachment(wire);
		text = stanza->body();
	}
	if (!_security) {
		stanza->setBody(text);
	} else {
		// Nothing leaves unencrypted: any failure marks the message failed and sends nothing.
		Pexi::EncryptHead head;
		QByteArray cipher;
		if (attachmentKind) {
			Pexi::EncryptAttachmentHead attachmentHead;
			Pexi::encryptHeadFromJson(attachmentHead, _attachment.encryptHead);
			cipher = Pexi::attchementEncryption(attachmentHead, text, head);
		} else {
			cipher = Pexi::messageEncryption(self, other, text, head);
		}
		if (cipher.isEmpty()) {
			logEncryptFailure("Pexi::messageEncryption failed._content:");
			setState(Error);
			return nullptr;
		}
		const QByteArray headBytes = protobuf::KeyBundle::e2eMessageHead(quint32(head.otkIndex),
			quint32(head.ratchetCount), head.messageMF, head.messageSignature, head.messageHMac);
		if (headBytes.isEmpty()) {
			logEncryptFailure("protobuf::KeyBundle::e2eMessageHead failed.headByte empty");
			setState(Error);
			return nullptr;
		}
		const QByteArray headCipher = Pexi::messageHeadEncryption(self, other, headBytes);
		if (headCipher.isEmpty()) {
			logEncryptFailure("Pexi::messageHeadEncryption failed.headCipher empty");
			setState(Error);
			return nullptr;
		}
		stanza->setBody(QString::fromLatin1(protobuf::KeyBundle::e2eMessage(protobuf::E2E_GM, headCipher, cipher)));
	}

	const QString domain = xmppServer().domain;
	if (_attention) {
		stanza->setAttention(kMsgAttentionValue);
		stanza->setAttentionSender(_attentioner);
	}
	if (!_uniqueId.isEmpty()) {
		stanza->setUniqueId(_uniqueId);
	}
	switch (_chatType) {
	case SingleChat:
		stanza->setChatType(kChatTypeSingle);
		stanza->setWith(_with + '@' + domain);
		break;
	case GroupChat:
		stanza->setChatType(kChatTypeGroup);
		stanza->setWith(_with + QLatin1String("@conference.") + domain);
		break;
	case ChannelChat:
		stanza->setChatType(kChatTypeChannel);
		stanza->setWith(_with + QLatin1String("@channel.") + domain);
		break;
	case BotChat:
		stanza->setChatType(kChatTypeBot);
		stanza->setWith(_with + QLatin1String("@bot.") + domain);
		break;
	}
	if (_dir == Send) {
		if (const User *user = peerData()->user(Xmpp::self())) {
			stanza->setPexiType(bindingIdPrefix(user->bindingId()));
		}
	}
	stanza->setDestroy(_burnType == BurnNever ? kBurnNever : kBurnAfterRead);
	stanza->setSecurity(_security ? kSecurityEncryption : kSecurityPlain);
	if (_security) {
		stanza->setEncryptVer(kMsgEncryptVersion);
	}
	stanza->setTimestamp(_timestamp);
	bool ok = false;
	const qint64 ms = _timestamp.toLongLong(&ok, 10);
	stanza->setTime(QDateTime::fromMSecsSinceEpoch(ok ? ms : 0).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss zzz")));
	stanza->setSourceDevice(Xmpp::resource());
	if (!_storage.isEmpty()) {
		stanza->setStorage(_storage);
	}
	if (_replyInfo) {
		// The quoted text is encrypted only when the message is: a plain reply carries it in clear,
		// as the receiver opens quoted texts of encrypted messages only.
		if (_security) {
			const QString quoted = Pexi::messageReplyEncryption(self, other, _attachment.rMsgContent);
			if (!quoted.isEmpty()) {
				stanza->setRefBody(quoted);
			}
			if (!_attachment.rMsgEncryptHead.isEmpty()) {
				// The quoted head travels like a quoted text: the serialised head bytes as hex, under the
				// pair's head key, so that the receiver's reply decryption opens it.
				Pexi::EncryptAttachmentHead quotedHead;
				Pexi::encryptHeadFromJson(quotedHead, _attachment.rMsgEncryptHead);
				const QByteArray bytes = protobuf::KeyBundle::e2eMessageHead(quint32(quotedHead.otkIndex),
					quint32(quotedHead.ratchetCount), quotedHead.messageMF, QByteArray(), QByteArray());
				const QString sealed = Pexi::messageReplyEncryption(self, other, QString::fromLatin1(bytes.toHex()));
				if (!sealed.isEmpty()) {
					stanza->setRefOriginalMsgHead(sealed);
				}
			}
		} else {
			stanza->setRefBody(_attachment.rMsgContent);
		}
		stanza->setRefSrc(_attachment.rMsgSrc);
		stanza->setRefOriginalMsgType(_attachment.rMsgTypeName());
		stanza->setRefUid(_attachment.rMsgUid);
	}
	if (!_atNames.isEmpty()) {
		stanza->setAtSomeone(compact(QJsonDocument(QJsonArray::fromStringList(_atNames))));
	}
	return stanza.release();
}

} // namespace Xmpp
