#include "app/mainparts/resends.h"

#include "app/mainparts/chatselection.h"
#include "model/shellhost.h"

#include "boxes/confirmbox.h"
#include "lang/lang.h"
#include "model/appregistry.h"
#include "model/photofiles.h"
#include "model/conversations.h"
#include "model/hubpanes.h"
#include "model/outgoingfiles.h"
#include "model/structs.h"
#include "records/xmppmessageobject.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeers.h"
#include "storage/filelocation.h"
#include "core/logs.h"
#include "xmpp/xmppmanager.h"
#include "xmpp/xmppmessagemanager.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

using Xmpp::Message;

MessageResends::MessageResends(Parts parts)
: _parts(std::move(parts)) {
}

void MessageResends::resendFailed(const PeerName &peerId, const QString &messageId) {
	qDebug().noquote() << QStringLiteral("resend msg :%1, uuid:%2").arg(peerId, messageId);
	const auto history = App::findHistory(peerId);
	if (!history) {
		qDebug().noquote() << QStringLiteral("resend msg :%1, uuid:%2, but hist not exist").arg(peerId, messageId);
		return;
	}
	const auto msg = Xmpp::messageData()->message(messageId);
	if (!msg) {
		qDebug().noquote() << QStringLiteral("resend msg :%1, uuid:%2, but msg not exist").arg(peerId, messageId);
		return;
	}
	if (msg->state() != Message::Error) {
		qDebug().noquote() << QStringLiteral("resend msg :%1, uuid:%2, but msg not error").arg(peerId, messageId);
		return;
	}
	auto asItIs = false;
	switch (msg->type()) {
	case Message::Text:
	case Message::ChannelArticle:
	case Message::Share: asItIs = true; break;
	case Message::Card: {
		const auto name = QJsonDocument::fromJson(msg->content().toUtf8()).object().value(QStringLiteral("name")).toString();
		if (name.isEmpty() || !Xmpp::peerData()->peer(name)) {
			return;
		}
		asItIs = true;
	} break;
	case Message::Audio:
	case Message::Image:
	case Message::Video:
	case Message::File:
		// Its upload finished: the message itself may have reached the server. Its key does not
		// tell, the file had it before the upload began.
		asItIs = OutgoingFiles::uploadFinished(*msg);
		break;
	default: return;
	}
	if (asItIs) {
		msg->setState(Message::Inprogress);
		Conversations::current().refreshMessageItem(peerId, messageId, false);
		Conversations::current().sendPreparedMessage(msg, msg->attention());
		return;
	}
	if (!resendMedia(peerId, msg)) {
		return;
	}
	// A copy whose first transmission failed is still counted down and transmitted again once the
	// connection is back; the new copy replaces it, so it must not reach the peer a second time.
	if (const auto session = Xmpp::xmppManager()) {
		session->messageRequestManager().clearMessageTask(messageId);
	}
	// The failed copy goes, at the peer and here.
	if (const auto selection = _parts.selection) {
		selection->remoteDestroyMessages(peerId, { messageId });
		selection->removeLocalMessages(peerId, { messageId });
	}
}

void MessageResends::resendUnsettled() {
	const auto session = Xmpp::xmppManager();
	if (!session) {
		return;
	}
	auto &sending = session->messageRequestManager();
	for (const auto &uid : sending.unsettledSends()) {
		const auto msg = Xmpp::messageData()->message(uid);
		if (!msg || msg->dir() != Message::Send || msg->state() == Message::Success) {
			sending.forgetUnsettledSend(uid);
			continue;
		}
		PEXI_LOG_INFO(QStringLiteral("message %1 was being sent when the program ended, sending it again").arg(uid));
		msg->setState(Message::Inprogress);
		Conversations::current().refreshMessageItem(msg->with(), uid, false);
		Conversations::current().sendPreparedMessage(msg, msg->attention());
	}
}

bool MessageResends::resendMedia(const PeerName &peer, Xmpp::Message *msg) {
	const auto uid = msg->uniqueId();
	const auto attention = msg->attention();
	const auto composer = _parts.composer ? _parts.composer() : nullptr;
	const auto refuse = [&](LangKey text) {
		if (_parts.boxes) {
			_parts.boxes->replaceBox(new InformBox(lang(text)));
		}
		return false;
	};
	const auto storedFile = [&](const QString &key) {
		const auto path = Local::readFileLocation(key, true).path;
		return (!path.isEmpty() && QFileInfo::exists(path)) ? path : QString();
	};
	QString result;
	switch (msg->type()) {
	case Message::Audio: {
		const auto audio = App::audioRecord(uid);
		auto bytes = audio->data();
		if (bytes.isEmpty() && audio->duration > 0) {
			QFile file(audio->downloadedPath(true));
			if (!file.fileName().isEmpty() && file.open(QIODevice::ReadOnly)) {
				bytes = file.readAll();
			}
		}
		if (audio->duration <= 0 || bytes.isEmpty()) {
			return refuse(lng_resend_audio_failed_not_exist);
		}
		result = composer ? composer->uploadVoice(bytes, audio->duration, attention, peer) : QString();
	} break;
	case Message::Image: {
		// The best picture still here, as its bytes (nothing decoded whole): the full one or its
		// file, else the thumbnail or its file.
		const auto photo = App::photoRecord(uid);
		auto picture = PhotoFiles::sendableBytes(photo);
		if (picture.isEmpty()) {
			const auto thumb = photo->thumb.v();
			picture = (thumb && !thumb->isNull() && thumb->isLoaded()) ? thumb->savedData() : QByteArray();
		}
		if (picture.isEmpty()) {
			if (const auto path = storedFile(uid + QStringLiteral("thumb")); !path.isEmpty()) {
				QFile file(path);
				picture = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
			}
		}
		if (picture.isEmpty()) {
			return refuse(lng_resend_photo_failed_not_exist);
		}
		// Its thumbnail is made from it.
		result = composer ? composer->uploadPhotoBytes(picture, QImage(), attention, peer) : QString();
	} break;
	case Message::Video:
	case Message::File: {
		const auto path = storedFile(uid);
		if (path.isEmpty()) {
			return refuse(lng_resend_file_failed_not_exist);
		}
		if (msg->type() == Message::Video) {
			const auto video = App::videoRecord(uid);
			const auto thumb = (video->thumb.v() && video->thumb->isLoaded()) ? video->thumb->pixmap().toImage() : QImage();
			result = composer ? composer->uploadVideo(path, thumb, attention, peer) : QString();
		} else {
			result = composer ? composer->uploadDocument(path, attention, peer) : QString();
		}
	} break;
	default: return false;
	}
	return !result.isEmpty();
}
