// Moving messages and content between chats: the chat chooser overlay, forwarding (kept until the
// next send from the target chat), copies of stored messages, articles, contact cards, links and
// files shared into a chat, and copies stored to the cloud disk.
#include "mainwidget.h"

#include "model/appregistry.h"
#include "appshell.h"
#include "chatselection.h"
#include "chatscreen/historyhider.h"
#include "chatscreen/historyinner.h"
#include "chatscreen/historywidget.h"
#include "model/hubpanes.h"
#include "overview/overviewwidget.h"
#include "model/structs.h"
#include "chatscreen/topbarwidget.h"
#include "title.h"
#include "window.h"

#include "boxes/confirmbox.h"
#include "boxes/selectcategorybox.h"
#include "core/logs.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "model/history/history_item.h"
#include "model/history/history_media.h"
#include "lang/lang.h"
#include "storage/filelocation.h"
#include "style/style.h"
#include "webbroswer/channelwebbroswermanager.h"
#include "records/xmppgroup.h"
#include "xmpp/xmppmanager.h"
#include "records/xmppmessagefactory.h"
#include "records/xmppmessageobject.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeer.h"
#include "records/xmpppeers.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QPointer>

#include <utility>

namespace {

using Message = Xmpp::Message;

const auto kForwardSelectedMime = QStringLiteral("application/x-mw-forward-selected");
const auto kForwardPressedLinkMime = QStringLiteral("application/x-mw-forward-pressed-link");
const auto kForwardPressedMime = QStringLiteral("application/x-mw-forward-pressed");

// The cloud disk's own folder: every stored copy is filed there first.
constexpr qint64 kCloudRootDirectory = 1;

Xmpp::Group *groupOf(Xmpp::Peer *peer) {
	return (peer && peer->isGroup()) ? Xmpp::peerData()->group(peer->name()) : nullptr;
}

// Only the owner writes into a group its owner closed.
bool closedForMe(Xmpp::Group *group) {
	return group && group->forbiddenState() && group->owner() != Xmpp::self();
}

QString articleOfWebView() {
	const auto web = ChannelWebBroswer::existing();
	return web ? web->articles() : QString();
}

} // namespace

// The chooser.

bool MainWidget::isSelectingPeer(bool withConfirm) const {
	if (!_chatChooser) {
		return false;
	}
	return !withConfirm || _chatChooser->asksConfirmation();
}

void MainWidget::showForwardBox(int what) {
	showChatChooser((what < 0) ? new HistoryHider(this, this) : new HistoryHider(this, this, what > 0));
}

void MainWidget::showShareTextChooser(const QString &text) {
	showChatChooser(new HistoryHider(this, this, text));
}

void MainWidget::showShareContactChooser(Xmpp::Peer *contact) {
	if (contact) {
		showChatChooser(new HistoryHider(this, this, contact));
	}
}

void MainWidget::showShareUrlChooser(const QString &url, const QString &text) {
	showChatChooser(new HistoryHider(this, this, url, text));
}

void MainWidget::showShareFilesChooser(const QStringList &files) {
	showChatChooser(new HistoryHider(this, this, files));
}

void MainWidget::showChatChooser(HistoryHider *chooser) {
	if (!chooser) {
		return;
	}
	if (App::isPasscodeLocked()) {
		delete chooser;
		return;
	}
	if (const auto old = _chatChooser.data()) {
		_chatChooser = nullptr;
		old->startHide();
	}
	_chatChooser = chooser;
	qDebug().noquote() << QStringLiteral("chat chooser shown, mode %1").arg(int(chooser->mode()));
	if (_dialogs) {
		connect(chooser, &HistoryHider::forwarded, _dialogs, &ChatListPane::onCancelSearch);
	}
	if (cWideMode()) {
		chooser->show();
		updateLayout();
		raiseChildren();
		if (_dialogs) {
			_dialogs->activate();
		}
		return;
	}
	// One column: the chat list slides in over what was shown, the chooser waits behind it.
	if (_dialogs) {
		_dialogs->scrollToTop();
	}
	chooser->hide();
	const auto picture = grab(QRect(0, 0, dialogsWidth(), height()));
	onHistoryShown(nullptr, QString());
	if (_overview) {
		_overview->hide();
	} else if (_profile) {
		_profile->hide();
	} else if (_history) {
		_history->hide();
	}
	_topBar->hide();
	if (_dialogs) {
		_dialogs->show();
	}
	updateLayout();
	if (_dialogs) {
		_dialogs->startShowAnimation(picture);
	}
	if (_window && _window->titleWidget()) {
		_window->titleWidget()->updateControlsVisibility();
	}
}

void MainWidget::offerPeer(const PeerName &peer) {
	qDebug().noquote() << QStringLiteral("chat %1 offered to the chooser").arg(peer);
	if (_window) {
		_window->hideBox(false);
	}
	const auto chooser = _chatChooser.data();
	if (!chooser || !chooser->offerChat(peer) || cWideMode() || !chooser->hasOfferedChat()) {
		return;
	}
	// One column: the question is a box of its own, the chooser is hidden behind the chat list.
	const auto box = new ConfirmBox(chooser->offeredText(), lang(lng_forward_send));
	_forwardConfirmBox = box;
	connect(box, &ConfirmBox::confirmed, chooser, &HistoryHider::forward);
	connect(box, &ConfirmBox::cancelled, this, [this] { onForwardCancel(); });
	connect(box, &QObject::destroyed, this, &MainWidget::onForwardCancel);
	if (_window) {
		_window->showBox(box);
	}
}

void MainWidget::onForwardCancel(QObject *obj) {
	if (obj && obj != _forwardConfirmBox) {
		return;
	}
	if (const auto box = _forwardConfirmBox) {
		_forwardConfirmBox = nullptr;
		if (!obj) {
			box->onClose();
		}
	}
	if (_chatChooser) {
		_chatChooser->offerChat(PeerName());
	}
}

void MainWidget::chatChooserClosed(HistoryHider *chooser) {
	if (!chooser || chooser != _chatChooser.data()) {
		return;
	}
	_chatChooser = nullptr;
	const auto box = std::exchange(_forwardConfirmBox, nullptr);
	if (cWideMode()) {
		if (box) {
			box->deleteLater();
		}
		return;
	}
	if (box) {
		box->onClose();
	}
	const auto chatOpen = _history && !_history->peer().isEmpty();
	onHistoryShown(chatOpen ? historyOf(_history->peer()) : nullptr, QString());
	if (_profile || _overview || chatOpen) {
		const auto content = grabContentPicture();
		const auto topBar = grabTopBarPicture();
		if (_dialogs) {
			_dialogs->hide();
		}
		if (_overview) {
			_overview->show();
		} else if (_profile) {
			_profile->show();
		} else {
			_history->show();
			_history->startSlideIn(content, topBar, true);
		}
		if (_topBar) {
			_topBar->show();
		}
		updateLayout();
	}
	if (_window && _window->titleWidget()) {
		_window->titleWidget()->updateControlsVisibility();
	}
}

void MainWidget::dialogsActivate() {
	if (_dialogs) {
		_dialogs->activate();
	}
}

// What the chooser hands back.

bool MainWidget::shareArticleToPeer(const PeerName &peer, const QString &articleId) {
	Q_UNUSED(articleId);
	shareArticleToChat(peer);
	return true;
}

bool MainWidget::forwardTo(const PeerName &peer, int what) {
	return onForward(peer, (what == 0) ? ForwardSelected : ForwardContext);
}

bool MainWidget::shareCardToPeer(const PeerName &peer, Xmpp::Peer *card) {
	shareContact(peer, card);
	return true;
}

bool MainWidget::sendPathsToPeer(const PeerName &peer) {
	sendOutsideFiles(peer);
	return true;
}

bool MainWidget::shareUrlToPeer(const PeerName &peer, const QString &url, const QString &text) {
	return shareUrl(peer, url, text);
}

bool MainWidget::sendFilesToPeer(const PeerName &peer, const QStringList &files) {
	sendFilesTo(peer, files);
	return true;
}

void MainWidget::activateChatList() {
	dialogsActivate();
}

void MainWidget::hiderGone(HistoryHider *hider) {
	chatChooserClosed(hider);
}

// Forwarding.

bool MainWidget::onForward(const PeerName &peerId, ForwardWhatMessages what) {
	qDebug().noquote() << QStringLiteral("forward to %1, what %2").arg(peerId).arg(int(what));
	const auto peer = peerId.isEmpty() ? nullptr : Xmpp::peerData()->peer(peerId);
	const auto group = groupOf(peer);
	const auto voiceOnly = group && group->voiceState();
	if (!peer || closedForMe(group) || (voiceOnly && what != ForwardSelected && what != ForwardContext)) {
		showInform(lang(lng_forward_cant));
		return false;
	}
	if (what == ForwardArticle) {
		forwardArticleTo(peer);
		return true;
	}
	if (_history) {
		_selectionPane->cancelReply();
	}
	if (!_selection->takeForward(int(what), voiceOnly)) {
		showInform(lang(lng_forward_cant));
		return false;
	}
	showPeerHistory(peerId, peer->firstUnreadMessage(), false);
	if (_history) {
		_history->updateControls();
		_selectionPane->updateForwarding();
	}
	return true;
}

void MainWidget::forwardArticleTo(Xmpp::Peer *peer) {
	if (peer->isCustomerService()) {
		showInform(lang(lng_channel_cant_share_to_customer_server));
		return;
	} else if (peer->isChannel()) {
		showInform(lang(lng_channel_cant_share_to_channel));
		return;
	} else if (peer->isBot()) {
		showInform(lang(lng_channel_cant_share_to_bot));
		return;
	}
	const auto question = peer->isSelf() ? lang(lng_channel_share_to_pexi_cloud)
		: peer->isGroup() ? lng_channel_share_to_group(lt_recipient, peer->displayName())
		: lng_channel_share_to_friend(lt_recipient, peer->displayName());
	const auto box = new ConfirmBox(question);
	const auto to = peer->name();
	connect(box, &ConfirmBox::confirmed, this, [=] {
		shareArticles(to, articleOfWebView(), false);
		if (_window) {
			_window->hideBox(false);
		}
	});
	if (_window) {
		_window->showBox(box);
	} else {
		delete box;
	}
}

bool MainWidget::hasForwardingItems() const {
	return _selection->hasForwardingItems();
}

QStringList MainWidget::forwardingIds() const {
	return _selection->forwardingIds();
}

bool MainWidget::fillForwardingInfo(Text *&from, Text *&text, bool &serviceColor, Image *&preview) {
	return _selection->fillForwardingInfo(from, text, serviceColor, preview);
}

void MainWidget::cancelForwarding() {
	_selection->cancelForwarding();
}

void MainWidget::finishForwarding(History *history, bool attention) {
	_selection->finishForwarding(history, attention);
}

QStringList MainWidget::forwardMessage(const PeerName &to, const QString &msgUid, bool attention) {
	qDebug().noquote() << QStringLiteral("forward message %1 to %2").arg(msgUid, to);
	const auto messages = Xmpp::messageData();
	const auto source = messages->message(msgUid);
	const auto history = to.isEmpty() ? nullptr : App::findHistory(to);
	if (!source || !history || source->burnType() == Message::BurnShould) {
		return QStringList();
	}
	const auto type = source->type();
	switch (type) {
	case Message::GroupVote:
	case Message::GroupReview: return QStringList();
	case Message::ChannelArticle: return shareArticles(to, source->content(), attention);
	case Message::Audio:
	case Message::Image:
	case Message::Video:
	case Message::File: return forwardFileMessage(to, msgUid, type, attention);
	default: break;
	}
	std::unique_ptr<Xmpp::MessageFactory> factory(Xmpp::MessageFactory::create(type));
	if (!factory) {
		return QStringList();
	}
	factory->setContent(source->content());
	factory->setWith(to);
	factory->setAttachment(source->attachment());
	factory->setAttention(attention);
	const auto copy = factory->create();
	if (!copy) {
		return QStringList();
	}
	const auto uid = copy->uniqueId();
	messages->cacheMessage(to, copy);
	messages->addMessage(to, copy);
	history->addNewMessage(copy, NewMessageUnread);
	sendPreparedMessage(copy, attention);
	return { uid };
}

QStringList MainWidget::forwardFileMessage(const PeerName &to, const QString &msgUid,
		Xmpp::Message::ChatMessageType type, bool attention) {
	QString uid;
	auto missing = false;
	switch (type) {
	case Message::Image: {
		const auto photo = App::photoRecord(msgUid);
		if (photo->full.v() && photo->full->isLoaded() && !photo->full->isNull()) {
			const auto thumb = (photo->thumb.v() && photo->thumb->isLoaded()) ? photo->thumb->pixmap().toImage() : QImage();
			uid = _history ? _composerPane->uploadPhoto(photo->full->pixmap().toImage(), thumb, attention, to) : QString();
		} else {
			missing = true;
		}
	} break;
	case Message::Audio: {
		const auto audio = App::audioRecord(msgUid);
		if (audio->duration <= 0) {
			return QStringList();
		}
		auto bytes = audio->data();
		if (bytes.isEmpty()) {
			QFile file(audio->downloadedPath(true));
			if (!file.fileName().isEmpty() && file.open(QIODevice::ReadOnly)) {
				bytes = file.readAll();
			}
		}
		if (bytes.isEmpty()) {
			missing = true;
		} else if (_history) {
			uid = _composerPane->uploadVoice(bytes, audio->duration, attention, to);
		}
	} break;
	case Message::Video:
	case Message::File: {
		const auto path = Local::readFileLocation(msgUid, true).path;
		if (path.isEmpty() || !QFileInfo::exists(path)) {
			missing = true;
		} else if (type == Message::Video) {
			const auto video = App::videoRecord(msgUid);
			const auto thumb = (video->thumb.v() && video->thumb->isLoaded()) ? video->thumb->pixmap().toImage() : QImage();
			uid = _history ? _composerPane->uploadVideo(path, thumb, attention, to) : QString();
		} else {
			uid = _history ? _composerPane->uploadDocument(path, attention, to) : QString();
		}
	} break;
	default: return QStringList();
	}
	if (missing) {
		showInform(lang((to == Xmpp::self()) ? lng_collect_cant_need_download_first : lng_forward_cant_need_download_first));
		return QStringList();
	}
	return uid.isEmpty() ? QStringList() : QStringList{ uid };
}

QStringList MainWidget::shareArticles(const PeerName &to, const QString &articlesJson, bool attention) {
	QStringList result;
	const auto history = to.isEmpty() ? nullptr : App::findHistory(to);
	if (!history) {
		return result;
	}
	const auto messages = Xmpp::messageData();
	const auto articles = QJsonDocument::fromJson(articlesJson.toUtf8()).array();
	for (const auto &value : articles) {
		const auto element = value.toObject();
		QJsonObject article;
		for (const auto key : { "article_id", "channel_inner_id", "title", "digest", "title_img_key" }) {
			article.insert(QLatin1String(key), element.value(QLatin1String(key)).toVariant().toString());
		}
		article.insert(QStringLiteral("update_time"), element.value(QStringLiteral("update_time")));
		article.insert(QStringLiteral("channel_name"), element.value(QStringLiteral("channel_name")).toVariant().toString());
		if (element.contains(QStringLiteral("allow_forwarding"))) {
			article.insert(QStringLiteral("allow_forwarding"), element.value(QStringLiteral("allow_forwarding")).toVariant().toBool());
		}
		std::unique_ptr<Xmpp::MessageFactory> factory(Xmpp::MessageFactory::create(Message::ChannelArticle));
		if (!factory) {
			break;
		}
		factory->setContent(QString::fromUtf8(QJsonDocument(QJsonArray{ article }).toJson(QJsonDocument::Compact)));
		factory->setWith(to);
		factory->setAttention(attention);
		const auto message = factory->create();
		if (!message) {
			continue;
		}
		result.append(message->uniqueId());
		messages->cacheMessage(to, message);
		messages->addMessage(to, message);
		history->addNewMessage(message, NewMessageUnread);
		sendPreparedMessage(message, attention);
	}
	return result;
}

QStringList MainWidget::storeArticle(const PeerName &to, const QString &articlesJson) {
	const auto result = shareArticles(to, articlesJson, false);
	App::allHistories().tellArrived(to);
	return result;
}

void MainWidget::shareArticleToChat(const PeerName &peer) {
	if (peer.isEmpty() || !Xmpp::peerData()->peer(peer)) {
		return;
	}
	showPeerHistory(peer, QString(), false);
	if (_history && _history->peer() == peer) {
		shareArticles(peer, articleOfWebView(), false);
		App::allHistories().tellArrived(peer);
	}
}

void MainWidget::shareContact(const PeerName &to, Xmpp::Peer *contact) {
	if (to.isEmpty() || !contact || !Xmpp::peerData()->peer(to)) {
		return;
	}
	showPeerHistory(to, QString(), false);
	sendCardMessage(App::historyForPeer(to), contact, false);
}

void MainWidget::sendOutsideFiles(const PeerName &to) {
	const auto files = cSendPaths();
	cSetSendPaths(QStringList());
	sendFilesTo(to, files);
}

void MainWidget::sendFilesTo(const PeerName &to, const QStringList &files) {
	if (to.isEmpty() || !Xmpp::peerData()->peer(to)) {
		return;
	}
	showPeerHistory(to, QString(), false);
	if (_history && _history->peer() == to && !files.isEmpty()) {
		_composerPane->uploadFiles(files);
	}
}

bool MainWidget::shareUrl(const PeerName &peerId, const QString &url, const QString &text) {
	const auto peer = peerId.isEmpty() ? nullptr : Xmpp::peerData()->peer(peerId);
	const auto group = groupOf(peer);
	if (!peer || closedForMe(group) || (group && group->voiceState())) {
		showInform(lang(lng_share_cant));
		return false;
	}
	const auto history = App::historyForPeer(peerId);
	if (!history) {
		return false;
	}
	history->setDraftText(url + QLatin1Char('\n') + text);
	history->draftCursorPosition = url.size() + 1;
	history->draftCursorAnchor = url.size() + 1 + text.size();
	history->draftFlag = 0;
	if (_history && _history->peer() == peerId) {
		_composerPane->applyDraft();
	} else {
		showPeerHistory(peerId, peer->firstUnreadMessage(), false);
	}
	return true;
}

void MainWidget::onFilesOrForwardDrop(const PeerName &peer, const QMimeData *data) {
	if (!data) {
		return;
	}
	if (data->hasFormat(kForwardSelectedMime)) {
		onForward(peer, ForwardSelected);
	} else if (data->hasFormat(kForwardPressedLinkMime)) {
		onForward(peer, ForwardPressedLink);
	} else if (data->hasFormat(kForwardPressedMime)) {
		onForward(peer, ForwardPressed);
	} else {
		showPeerHistory(peer, QString(), false);
		if (_history && _history->peer() == peer) {
			_composerPane->onFilesDrop(data);
		}
	}
}

// The message list's own-chat operations.

void MainWidget::followShareLookup(HistoryWidget *screen) {
	connect(this, &MainWidget::parseShareSuccess, screen, &HistoryWidget::onParseShareSuccess, Qt::UniqueConnection);
	connect(this, &MainWidget::parseShareFailed, screen, &HistoryWidget::onParseShareFailed, Qt::UniqueConnection);
}

void MainWidget::requestGroupMessageStatus(const QString &group, const QString &messageId) {
	emit fetchGroupMsgStatus(group, messageId);
}

void MainWidget::connectMessageList(HistoryInnerBase *list) {
	if (!list) {
		return;
	}
	connect(list, &HistoryInnerBase::storeToCloudRequested, this, &MainWidget::storeToCloud, Qt::UniqueConnection);
	connect(list, &HistoryInnerBase::moveToCategoryRequested, this, &MainWidget::moveToCategory, Qt::UniqueConnection);
	// Menus outside the lists (the attention panel's rows) only set the context-menu item and emit
	// these; the checked flag means nothing.
	using M = MainWidget;
	using L = HistoryInnerBase;
	const auto relay = [&](void (M::*signal)(bool), void (L::*slot)()) {
		connect(this, signal, list, [list, slot](bool) { (list->*slot)(); });
	};
	relay(&M::mentionContextPeer, &L::mentionContextPeer);
	relay(&M::setMsgToCategory, &L::setMsgToCategory);
	relay(&M::storeToPexiCloud, &L::storeToPexiCloud);
	relay(&M::replyMessage, &L::replyMessage);
	relay(&M::openArticle, &L::openArticle);
	connect(this, &M::updateContextLink, list, &L::onUpdateContextLink);
	relay(&M::openContextFile, &L::openContextFile);
	relay(&M::openContextUrl, &L::openContextUrl);
	relay(&M::openSharedUrl, &L::openUrl);
	relay(&M::openAttentionContextImage, &L::onOpenAttentionContextImage);
	relay(&M::saveContextImage, &L::saveContextImage);
	relay(&M::saveContextFile, &L::saveContextFile);
	relay(&M::saveAttentionContextImage, &L::onSaveAttentionContextImage);
	relay(&M::copyContextImage, &L::copyContextImage);
	relay(&M::copyContextText, &L::copyContextText);
	relay(&M::copyContextUrl, &L::copyContextUrl);
	relay(&M::copySelectedText, &L::copySelectedText);
	relay(&M::copyAttentionContextImage, &L::onCopyAttentionContextImage);
	relay(&M::cancelContextDownload, &L::cancelContextDownload);
	relay(&M::showContextInFolder, &L::showContextInFolder);
	relay(&M::forwardContextMessage, &L::forwardMessage);
	relay(&M::deleteContextMessage, &L::deleteMessage);
	relay(&M::remoteDestroyContextMessage, &L::remoteDestroyMessage);
	relay(&M::addContextToAttention, &L::addToAttention);
	relay(&M::groupContextMessageStatusFetch, &L::groupMessageStatusFetch);
}

void MainWidget::storeToCloud(const QStringList &messageIds) {
	const auto self = Xmpp::self();
	if (self.isEmpty() || !cSecurityMode()) {
		return;
	}
	App::historyForPeer(self);
	for (const auto &id : messageIds) {
		// forwardMessage refuses what may not be copied (self-destroying, votes, reviews).
		for (const auto &copy : forwardMessage(self, id, false)) {
			if (!copy.isEmpty()) {
				App::storeToPexiCloud(copy, kCloudRootDirectory);
			}
		}
	}
}

SelectCategoryBox *MainWidget::moveToCategory(const QVector<qint64> &seqNos, bool selection) {
	QVector<Xmpp::SeqNo> filed;
	for (const auto seqNo : seqNos) {
		if (seqNo > 0) {
			filed.append(Xmpp::SeqNo(seqNo));
		}
	}
	if (filed.isEmpty() && !selection) {
		return nullptr;
	}
	QPointer<HistoryInnerBase> list = qobject_cast<HistoryInnerBase*>(sender());
	const auto box = new SelectCategoryBox([=](quint64 category) {
		// Nothing to file is never sent to the server.
		if (const auto session = Xmpp::xmppManager(); session && !filed.isEmpty()) {
			session->setPexiCloudCategoryMsg(category, filed, quint64(-1));
		}
		if (selection && list) {
			list->clearSelectedItems(false);
		}
	});
	if (_window) {
		_window->showBox(box);
	}
	return box;
}
