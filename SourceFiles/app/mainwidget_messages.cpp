// The hub's part of the message traffic. What reaches the store and the histories, which received
// messages a history shows and whether a chat takes a send are the conversations'
// (model/conversations.h), which the hub's prescribed slots forward to; the sound and notification
// of a received message are the alerts' (messagealerts.h). The hub keeps the deletes that close
// chats, the read receipts' forwards and resending failed messages.
#include "mainwidget.h"

#include "chatselection.h"
#include "model/appregistry.h"
#include "model/conversations.h"
#include "model/hubpanes.h"
#include "window.h"

#include "boxes/confirmbox.h"
#include "boxes/contactsbox.h"
#include "core/logs.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "model/history/history_item.h"
#include "lang/lang.h"
#include "model/structs.h"
#include "storage/filelocation.h"
#include "records/xmppbot.h"
#include "records/xmppgroup.h"
#include "records/xmppmessagefactory.h"
#include "records/xmppmessageobject.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeer.h"
#include "records/xmpppeers.h"
#include "records/xmppuser.h"
#include "records/xmppserver.h"
#include "records/xmpputils.h"
#include "title.h"
#include "gui/text/text_utilities.h"
#include "storage/localstorage.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Milliseconds, compared with a difference of currentMSecsSinceEpoch values, so the wait is ten
// seconds.
constexpr qint64 kGroupStatusTimeout = 10000;

using Message = Xmpp::Message;

} // namespace

// Received messages.

void MainWidget::newMessageReceived(Xmpp::Message *msg) {
	Conversations::current().appendReceived(msg);
}

void MainWidget::chatMessageSent(Xmpp::XmppResult result, QString uid) {
	Conversations::current().chatMessageSent(result, uid);
}

void MainWidget::refreshMessageItem(const PeerName &peer, const QString &uid, bool refreshTime) {
	Conversations::current().refreshMessageItem(peer, uid, refreshTime);
}

// The slots below for received, read and partly burnt messages come through here, each with a
// fixed status. Receipts that a message is wholly burnt do not: they remove the local copy through
// removeLocalMessages.
void MainWidget::msgReceiptReceived(const PeerName &peer, const QString &uid, int status) {
	Conversations::current().receiptReceived(peer, uid, status);
}

void MainWidget::msgRecvReceiptReceived(const PeerName &peer, const QString &uid) {
	msgReceiptReceived(peer, uid, Message::peerReceived);
}

void MainWidget::msgReadReceiptReceived(const PeerName &peer, const QString &uid) {
	msgReceiptReceived(peer, uid, Message::peerRead);
}

void MainWidget::msgGroupSomeReadReceiptReceived(const PeerName &peer, const QString &uid) {
	msgReceiptReceived(peer, uid, Message::groupSomeoneRead);
}

void MainWidget::msgGroupAllReadReceiptReceived(const PeerName &peer, const QString &uid) {
	msgReceiptReceived(peer, uid, Message::groupAllRead);
}

// While only some of the group have burnt the message it stays here and just changes status;
// msgGroupAllBurntReceiptReceived is the one that removes it.
void MainWidget::msgGroupSomeBurntReceiptReceived(const PeerName &peer, const QString &uid) {
	msgReceiptReceived(peer, uid, Message::groupSomeoneBurnt);
}

void MainWidget::msgBurntReceiptReceived(const PeerName &peer, const QStringList &uids) {
	removeLocalMessages(peer, uids);
}

void MainWidget::msgGroupAllBurntReceiptReceived(const PeerName &peer, const QString &uid) {
	removeLocalMessages(peer, { uid });
}

void MainWidget::onDeleteLocalMsgReceived(const PeerName &peer, const QStringList &uids) {
	removeLocalMessages(peer, uids);
}

// Shared by the burnt receipts, the delete notice and resendFailedMsg. _selection is used without
// a check, here and in the delete slots below, so it must exist before any of them can run.
void MainWidget::removeLocalMessages(const PeerName &peer, const QStringList &uids) {
	_selection->removeLocalMessages(peer, uids);
}

void MainWidget::msgRemoteDestroyReceived(const PeerName &peer, const QStringList &uids) {
	Conversations::current().remoteDestroyReceived(peer, uids);
}

void MainWidget::peerRemoteDestroyReceived(const PeerName &peer, const PeerName &user, qulonglong timestamp) {
	Conversations::current().peerRemoteDestroyReceived(peer, user, timestamp);
}

void MainWidget::onDeleteSessionReceived(const PeerName &peer) {
	if (const auto record = Xmpp::peerData()->peer(peer)) {
		// The stored messages go too, but onServer is false, so no deleteSession request is sent
		// in answer to this notice.
		deleteConversation(record, true, false);
	}
}

void MainWidget::onDeleteAllSessions() {
	const auto peers = Xmpp::peerData();
	// The ids are gathered before anything is deleted, and each is looked up again in the loop, so
	// an id without a peer record is skipped.
	QStringList all{ Xmpp::self() };
	all += peers->contacts();
	all += peers->groups();
	all += peers->channels();
	all += peers->bots();
	for (const auto &id : all) {
		if (const auto peer = peers->peer(id)) {
			// deleteConversation touches neither of these two values on the peer record, so they
			// are reset here, before the chat is closed and its row removed.
			peer->setUnreadNumber(0);
			peer->setFirstSeqNo(0);
			deleteConversation(peer, true, false);
		}
	}
}

void MainWidget::onCleanSessionUnreadReceived(const PeerName &peer) {
	if (peer.isEmpty()) {
		return;
	}
	const auto history = App::historyForPeer(peer);
	history->setUnreadMessageCount(0, true);
	// A history with no regular item gives null here; the row is then refreshed with an empty
	// message id.
	const auto newest = history->newestRegularItem();
	refreshChatRow(history, newest ? newest->messageId() : QString());
}

void MainWidget::onPeerUnreadUpdate(const QString &peerName) {
	const auto peer = Xmpp::peerData()->peer(peerName);
	// Only a history that already exists is updated, from the number the peer record holds; with
	// either one missing the update is dropped.
	const auto history = App::findHistory(peerName);
	if (peer && history) {
		history->setUnreadMessageCount(peer->unreadNumber(), true);
		// A count pushed for the chat on screen is read when the chat is seen, not left as its
		// badge until the window is next activated.
		if (history->unreadCount() && _window && peerName == historyPeer()) {
			_window->checkHistoryActivation();
		}
	}
}

void MainWidget::onTranslateAttention(const PeerName &peer, const QString &uid) {
	const auto item = App::itemById(peer, uid);
	// Both the stored message and its history item are needed: the item alone is not enough to lay
	// it out again.
	if (!Xmpp::messageData()->message(uid) || !item) {
		return;
	}
	// The layout is computed before the change is reported, so that whoever handles itemChanged
	// finds the item with its new layout.
	item->computeLayout();
	if (_history) {
		_historyReports->itemChanged(item);
		if (_history->peer() == peer) {
			_historyReports->refreshPinnerPanel(false);
		}
	}
	if (Xmpp::isGroupRoomId(peer) && _dialogs) {
		_dialogs->onPeerUpdated(peer);
	}
}

void MainWidget::onReceiveAttention(const PeerName &peer) {
	if (_history && _history->peer() == peer) {
		_historyReports->refreshPinnerPanel(false);
	}
}

void MainWidget::onReceiveAt(const PeerName &peer) {
	onReceiveAttention(peer);
}

void MainWidget::onReceiveReply(const PeerName &peer) {
	onReceiveAttention(peer);
}

void MainWidget::onGroupMessageReadStatusFetched(QString id, QString groupName, int burnType,
		QStringList unreadMembers, QStringList readMembers) {
	// onFetchGroupMsgStatus keeps just one request id, so the answer to an earlier request no
	// longer matches and is dropped. The empty id needs its own test, because
	// _groupReadStatusRequest is empty when nothing is awaited and would match it.
	if (id.isEmpty() || id != _groupReadStatusRequest) {
		return;
	}
	// The request is closed before its age is tested, so a late answer ends it too and a second
	// answer with the same id finds nothing to match. Sent at 5000, an answer at 15000 is exactly
	// 10000 old and still shown; at 15001 it is dropped.
	const auto sentAt = std::exchange(_groupReadStatusSentAt, 0);
	_groupReadStatusRequest.clear();
	if (QDateTime::currentMSecsSinceEpoch() - sentAt > kGroupStatusTimeout) {
		return;
	}
	if (_window) {
		_window->showBox(new MembersReadGroupMessageBox(groupName, burnType, unreadMembers, readMembers));
	}
}

void MainWidget::updateInforms() {
	if (_window) {
		if (_window->titleWidget()) {
			_window->titleWidget()->updateControlsVisibility();
		}
		_window->updateCounter();
	}
}

// Deleting.

void MainWidget::closeBox(int count) {
	_selection->closeBox(count);
}

void MainWidget::remoteDestroyBox(int count) {
	_selection->remoteDestroyBox(count);
}

void MainWidget::deleteMessages(Xmpp::Peer *peer, const QVector<QString> &uids) {
	_selection->deleteMessages(peer, uids);
}

void MainWidget::remoteDestroyMessages(const PeerName &peer, const QStringList &uids) {
	_selection->remoteDestroyMessages(peer, uids);
}

void MainWidget::deleteMessages(const PeerName &group, const QStringList &sources) {
	qDebug().noquote() << QStringLiteral("delete %1 sources %2 messages").arg(group, listToString(sources));
	if (group.isEmpty() || sources.isEmpty()) {
		return;
	}
	for (const auto &source : sources) {
		for (const auto item : App::itemsFromSender(group, source)) {
			// Items of another type from the same sender stay in the history.
			if (item->type() == HistoryItemMessage) {
				item->destroy();
			}
		}
	}
	// The store is emptied after the items on screen, and in one call for the whole list of
	// senders. The last argument has all bits set, the largest 64-bit value.
	Xmpp::messageData()->removeSendersMessages(group, sources, ~quint64(0));
}

void MainWidget::remoteDestroyConversation(Xmpp::Peer *peer) {
	if (!peer) {
		return;
	}
	qDebug().noquote() << QStringLiteral("remote destroy conversation for %1").arg(peer->name());
	// For a customer service peer nothing is sent out; the local part below runs in either case,
	// and also when there is no session.
	if (!peer->isCustomerService()) {
		if (const auto session = Xmpp::xmppManager()) {
			session->remoteDestroyMessages(peer->name(), QStringList());
		}
	}
	// The conversation is cleared here along the same path as a destroy received from outside,
	// with this account as the user. The timestamp is the largest 64-bit value, so no message can
	// be later than it.
	peerRemoteDestroyReceived(peer->name(), Xmpp::self(), ~qulonglong(0));
}

// Only the row is touched: unlike deleteConversation, this leaves the history, the stored messages
// and an open chat as they are.
void MainWidget::removeChatListEntry(Xmpp::Peer *peer) {
	if (peer && _dialogs) {
		_dialogs->removePeer(peer->name(), false);
	}
}

// Works from the outside in: the open chat is closed, then the row and notifications go, then the
// history is cleared, and the store comes last. onServer has an effect only together with
// removeStored. The peer record is still read near the end, so it must outlive the earlier steps.
void MainWidget::deleteConversation(Xmpp::Peer *peer, bool removeStored, bool onServer) {
	if (!peer) {
		return;
	}
	const auto id = peer->name();
	if (currentPeer() == id) {
		closeChat();
	}
	// The chat whose id is Xmpp::self() keeps its row and its notifications, though its history
	// and messages are cleared like the others.
	if (id != Xmpp::self()) {
		// The rows go first: they point into the history.
		if (_dialogs) {
			_dialogs->removePeer(id, true);
		}
		if (_window) {
			if (const auto history = App::findHistory(id)) {
				_window->clearHistoryNotifications(history);
			}
		}
	}
	if (const auto history = App::findHistory(id)) {
		history->clear(false);
		// The messages are still in the store, so the emptied history is marked as having more to
		// load at the top.
		if (!removeStored) {
			history->setNotLoadedAtTop();
		}
	}
	if (removeStored) {
		Xmpp::messageData()->removeMessages(id, QStringList());
		if (onServer && !peer->isCustomerService()) {
			if (const auto session = Xmpp::xmppManager()) {
				session->deleteSession(id);
			}
		}
	}
}

// Empties the chat but keeps it: no row is removed, and the chat is shown again after its history
// is cleared.
void MainWidget::clearHistory(Xmpp::Peer *peer) {
	if (!peer) {
		return;
	}
	const auto id = peer->name();
	if (const auto history = App::findHistory(id)) {
		history->clear(false);
	}
	showPeerHistory(id, QString(), false);
	Xmpp::messageData()->removeMessages(id, QStringList());
	if (const auto session = Xmpp::xmppManager()) {
		session->deleteSession(id);
	}
}

// Sending.

void MainWidget::reportHistoryRead(History *history, bool force) {
	Conversations::current().reportHistoryRead(history, force);
}

void MainWidget::sendReadReceipts(History *history, const QStringList &uids) {
	Conversations::current().sendReadReceipts(history, uids);
}

void MainWidget::forgetReadReceipt(const PeerName &peer, const QString &uid) {
	Conversations::current().forgetReadReceipt(peer, uid);
}

void MainWidget::historyWasRead(Xmpp::XmppResult result, QString peer, QString uid) {
	Conversations::current().historyWasRead(result, peer, uid);
}

QString MainWidget::sendTextMessage(const QString &peer, const QString &text, const QString &quotedMessageId,
		const QStringList &mentions, bool attention) {
	return Conversations::current().sendText(peer, text, quotedMessageId, mentions, attention);
}

QString MainWidget::sendCardMessage(History *history, Xmpp::Peer *card, bool attention) {
	if (!card || !Conversations::current().readyToSend(history)) {
		return QString();
	}
	const auto uid = Conversations::current().sendCard(history, card, attention);
	// An empty uid means that no card was sent; the forwarding is then left unfinished.
	if (!uid.isEmpty()) {
		finishForwarding(history, false);
	}
	return uid;
}

QString MainWidget::sendTextPart(const PeerName &peer, const QString &text, const QString &replyUid,
		const QStringList &atNames, bool attention) {
	return Conversations::current().sendTextPart(peer, text, replyUid, atNames, attention);
}

void MainWidget::sendPreparedMessage(Xmpp::Message *message, bool attention) {
	Conversations::current().sendPreparedMessage(message, attention);
}

// Resending.

void MainWidget::onResendMsg(QString peer, QString msgId) {
	if (peer.isEmpty() || msgId.isEmpty()) {
		return;
	}
	const auto box = new ConfirmBox(lang(lng_resend_title), lang(lng_box_ok), st::defaultBoxButton,
		lang(lng_cancel), st::cancelBoxButton);
	// The lambda runs after this method has returned, so it holds copies of both ids. With this
	// widget as the context, Qt drops the connection if the widget is destroyed first.
	connect(box, &ConfirmBox::confirmed, this, [=] {
		if (_window) {
			// Hidden before the resend, because resendMedia may put up a box of its own to say
			// that the media is gone.
			_window->hideBox(false);
		}
		resendFailedMsg(peer, msgId);
	});
	if (_window) {
		_window->showBox(box);
	}
}

// There are two ways to resend. A message that needs no new upload goes out again as it is, under
// its own uid. Media without an attachment key is uploaded afresh by resendMedia, and the failed
// copy is then removed.
void MainWidget::resendFailedMsg(const PeerName &peerId, const QString &messageId) {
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
	// This also stops a repeat: the first resend as it is sets the state to Inprogress, so a
	// second call for the same message ends here.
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
		// The content is JSON and must name a peer known here. With {"name":"x1"} the card is sent
		// again if x1 has a record; broken JSON gives an empty object, hence an empty name, and
		// nothing is sent.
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
		// Its upload was done: the message itself may have reached the server.
		asItIs = !msg->attachment().key.isEmpty();
		break;
	default: return;
	}
	if (asItIs) {
		// The state is set before the refresh, so the item is redrawn as being sent and no longer
		// as failed.
		msg->setState(Message::Inprogress);
		refreshMessageItem(peerId, messageId, false);
		sendPreparedMessage(msg, msg->attention());
		return;
	}
	// When no new copy could be started the failed one stays, with its state unchanged, so the
	// user can try again.
	if (!resendMedia(peerId, msg)) {
		return;
	}
	// A copy whose first transmission failed is still counted down and transmitted again once the
	// connection is back; the new copy replaces it, so it must not reach the peer a second time.
	if (const auto session = Xmpp::xmppManager()) {
		session->messageRequestManager().clearMessageTask(messageId);
	}
	// The failed copy goes, at the peer and here.
	remoteDestroyMessages(peerId, { messageId });
	removeLocalMessages(peerId, { messageId });
}

// Takes up the sends that the request manager still lists as unsettled. Without a session nothing
// is done and the list is left alone.
void MainWidget::resendUnsettledMessages() {
	const auto session = Xmpp::xmppManager();
	if (!session) {
		return;
	}
	auto &sending = session->messageRequestManager();
	for (const auto &uid : sending.unsettledSends()) {
		const auto msg = Xmpp::messageData()->message(uid);
		// Entries with no stored message, not sent from here or already successful are struck off
		// the list. The rest are sent again, including those in the Error state.
		if (!msg || msg->dir() != Message::Send || msg->state() == Message::Success) {
			sending.forgetUnsettledSend(uid);
			continue;
		}
		PEXI_LOG_INFO(QStringLiteral("message %1 was being sent when the program ended, sending it again").arg(uid));
		msg->setState(Message::Inprogress);
		refreshMessageItem(msg->with(), uid, false);
		sendPreparedMessage(msg, msg->attention());
	}
}

// Returns true only if an upload gave back a non-empty result. resendFailedMsg relies on this,
// since it deletes the failed copy after a true.
bool MainWidget::resendMedia(const PeerName &peer, Xmpp::Message *msg) {
	const auto uid = msg->uniqueId();
	const auto attention = msg->attention();
	const auto refuse = [&](LangKey text) {
		if (_window) {
			_window->replaceBox(new InformBox(lang(text)));
		}
		return false;
	};
	// Gives the recorded path only while a file is still there, and otherwise an empty string, so
	// callers need just one test.
	const auto storedFile = [&](const QString &key) {
		const auto path = Local::readFileLocation(key, true).path;
		return (!path.isEmpty() && QFileInfo::exists(path)) ? path : QString();
	};
	QString result;
	switch (msg->type()) {
	case Message::Audio: {
		const auto audio = App::audioRecord(uid);
		auto bytes = audio->data();
		// The file is read only when no bytes are in memory. A recording without a positive
		// duration is refused below even if its bytes are present.
		if (bytes.isEmpty() && audio->duration > 0) {
			QFile file(audio->downloadedPath(true));
			if (!file.fileName().isEmpty() && file.open(QIODevice::ReadOnly)) {
				bytes = file.readAll();
			}
		}
		if (audio->duration <= 0 || bytes.isEmpty()) {
			return refuse(lng_resend_audio_failed_not_exist);
		}
		// Without an open _history the result stays empty and the method returns false, with no
		// box shown; the other uploads below do the same.
		result = _history ? _composerPane->uploadVoice(bytes, audio->duration, attention, peer) : QString();
	} break;
	case Message::Image: {
		// The best picture still here: the full one, its file, the thumbnail, the thumbnail's file.
		const auto photo = App::photoRecord(uid);
		const auto loaded = [](const ImageHandle &image) {
			return (image.v() && image->isLoaded() && !image->isNull()) ? image->pixmap().toImage() : QImage();
		};
		auto picture = loaded(photo->full);
		// Each step runs only while no picture has been found. For uid a1 the first turn tries the
		// file under a1; the second tries the thumbnail in memory, then the file under a1thumb. A
		// file that cannot be read as an image gives a null QImage, so the search goes on.
		for (const auto &key : { uid, uid + QStringLiteral("thumb") }) {
			if (picture.isNull() && key != uid) {
				picture = loaded(photo->thumb);
			}
			if (picture.isNull()) {
				if (const auto path = storedFile(key); !path.isEmpty()) {
					picture = QImage(path);
				}
			}
		}
		if (picture.isNull()) {
			return refuse(lng_resend_photo_failed_not_exist);
		}
		result = _history ? _composerPane->uploadPhoto(picture, QImage(), attention, peer) : QString();
	} break;
	case Message::Video:
	case Message::File: {
		const auto path = storedFile(uid);
		if (path.isEmpty()) {
			return refuse(lng_resend_file_failed_not_exist);
		}
		if (msg->type() == Message::Video) {
			const auto video = App::videoRecord(uid);
			// The thumbnail is optional: if it is not loaded, an empty image is passed and the
			// video is uploaded all the same. Only a missing file refuses the resend.
			const auto thumb = (video->thumb.v() && video->thumb->isLoaded()) ? video->thumb->pixmap().toImage() : QImage();
			result = _history ? _composerPane->uploadVideo(path, thumb, attention, peer) : QString();
		} else {
			result = _history ? _composerPane->uploadDocument(path, attention, peer) : QString();
		}
	} break;
	default: return false;
	}
	return !result.isEmpty();
}

void MainWidget::onFetchGroupMsgStatus(QString group, QString msgId) {
	if (group.isEmpty() || msgId.isEmpty()) {
		return;
	}
	if (const auto session = Xmpp::xmppManager()) {
		// Replaces any request still awaited, whose answer onGroupMessageReadStatusFetched will
		// then ignore.
		_groupReadStatusRequest = session->fetchGroupMessageStatus(group, msgId);
		// An empty id means there is no answer to wait for, so no start time is kept.
		_groupReadStatusSentAt = _groupReadStatusRequest.isEmpty() ? 0 : QDateTime::currentMSecsSinceEpoch();
	}
}
