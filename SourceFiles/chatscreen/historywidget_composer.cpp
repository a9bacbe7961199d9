// The composer of the chat screen and what it sends: its questions and popups, the send, the row
// of a reply or forward waiting above it, drafts, uploads, the messages waiting for a key bundle,
// content shared from other programs and the link preview.
#include "chatscreen/historywidget.h"

#include "boxes/confirmbox.h"
#include "boxes/contactsbox.h"
#include "boxes/photosendbox.h"
#include "chatscreen/dropdown/dropdown.h"
#include "chatscreen/dropdown/emojipan.h"
#include "chatscreen/dropdown/groupmembers.h"
#include "chatscreen/dropdown/mentions.h"
#include "chatscreen/historyinner.h"
#include "chatscreen/pinnerwidget.h"
#include "chatscreen/topbarwidget.h"
#include "core/logs.h"
#include "core/navigation.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/filedialog.h"
#include "gui/iconbutton.h"
#include "gui/inputs/inputtoolbar.h"
#include "gui/painter.h"
#include "gui/scrollarea.h"
#include "gui/text/text.h"
#include "gui/text/text_options.h"
#include "historyUI/attentionwidget.h"
#include "lang/lang.h"
#include "model/appart.h"
#include "model/appregistry.h"
#include "model/audio.h"
#include "model/conversations.h"
#include "model/history.h"
#include "model/history/history_message.h"
#include "model/outgoingfiles.h"
#include "model/shellhost.h"
#include "model/structs.h"
#include "model/uploadprep.h"
#include "peximanager/grouptopmanager.h"
#include "records/xmppgroup.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"
#include "records/xmppuser.h"
#include "records/xmpputils.h"
#include "storage/filecachetask.h"
#include "storage/imagereader.h"
#include "storage/localstorage.h"
#include "style/style.h"
#include "xmpp/xmppmanager.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QPainter>
#include <QThread>
#include <QtMath>

#include <cmath>
#include <memory>

namespace {

// A change is written this long after it at the latest, and writes are as far apart at least:
// a draft is on disk a fifth of a second after the last key (a crash loses no more), and fast
// typing writes five times a second, not once a key (each write waits for the disk twice).
constexpr qint64 kDraftWriteGapMs = 200;
constexpr int kScreenShotDelayMs = 160;

// Wall-clock time, not a steady clock: it can jump back when the system time is changed, which is
// why onDraftSave tests for a negative gap before it relies on the difference.
qint64 nowMs() {
	return QDateTime::currentMSecsSinceEpoch();
}

QString selfId() {
	return Xmpp::self();
}

// Without a main window nothing is shown and the text is dropped, so a caller must still refuse or
// return by itself. The box is only a message to the user, not part of the decision.
void showInform(const QString &text) {
	if (boxLayerHost().hasMainWindow()) {
		boxLayerHost().showBox(new InformBox(text));
	}
}

// The last "/"-separated part of a path: what the storage text and the wire keep of a file.
QString bareName(const QString &path) {
	// "/home/a/b.png" gives "b.png", a name without a slash comes back whole, and a path ending in
	// a slash gives an empty name. A backslash is not treated as a separator.
	const auto slash = path.lastIndexOf('/');
	return (slash < 0) ? path : path.mid(slash + 1);
}

} // namespace

// The composer's questions.

void HistoryWidget::onFieldUploadImage(const QImage &image, PrepareMediaType type, const QString &text, bool flag) {
	Q_UNUSED(type);
	Q_UNUSED(text);
	Q_UNUSED(flag);
	if (!boxLayerHost().hasMainWindow()) {
		return;
	}
	// The box calls back later, when the user confirms, and the chat screen may be gone by then.
	// The QPointer turns null in that case and the confirmation does nothing. The same pattern
	// guards the other callbacks in this code that are run later.
	const QPointer<HistoryWidget> guard(this);
	boxLayerHost().replaceBox(new PhotoSendPreviewBox(image, [guard](QImage confirmed) {
		// The empty reply id means "not named here": postFileMessage fills in the composer's reply
		// when the message is finally posted, not when the box is opened.
		if (guard) {
			guard->uploadImage(confirmed, QString());
		}
	}, [] {}));
}

void HistoryWidget::onFieldUploadFile(const QString &path, PrepareMediaType type, bool flag) {
	Q_UNUSED(type);
	Q_UNUSED(flag);
	if (!boxLayerHost().hasMainWindow()) {
		return;
	}
	const QPointer<HistoryWidget> guard(this);
	bool animated = false;
	const auto image = App::loadImageFile(path, nullptr, true, &animated);
	// The picture box is for still images that could be decoded and have a real size. An animated
	// picture, or anything that did not load, goes through the file box and is sent as a document,
	// in line with onPicturePrepared, which turns an animated picture file into a document too.
	if (!animated && !image.isNull() && image.width() > 0 && image.height() > 0) {
		boxLayerHost().replaceBox(new PhotoSendPreviewBox(image, [guard](QImage confirmed) {
			if (guard) {
				guard->uploadImage(confirmed, QString());
			}
		}, [] {}));
	} else {
		boxLayerHost().replaceBox(new FileSendPreviewBox(path, [guard](QString confirmed) {
			if (guard) {
				guard->uploadFilePath(confirmed, PrepareDocument, QString(), QString());
			}
		}, [] {}));
	}
}

void HistoryWidget::fieldSend(bool ctrlShiftEnter) {
	onSend(ctrlShiftEnter, QString());
}

void HistoryWidget::fieldCancel() {
	onCancel();
}

void HistoryWidget::fieldTabbed() {
	// As Enter does: the row's member id goes with the text, or the mention is not inserted.
	if (!_mentionsDropdown->isHidden()) {
		_mentionsDropdown->chooseSelected();
		return;
	}
	// Otherwise Tab leaves the composer, as it leaves every other stop of the window.
	focusNextPrevChild(true);
}

// The field is moved first because the rest is placed from its position: the close button's bottom
// edge sits on the field's top edge, and the list and popups are laid out after both.
void HistoryWidget::fieldResized() {
	_fieldBar->move(0, height() - _fieldBar->height());
	_stripCloseButton->move(width() - _stripCloseButton->width(), _fieldBar->y() - _stripCloseButton->height());
	updateScrollerSize();
	placeComposerPopups();
	update();
}

void HistoryWidget::fieldFocused() {
}

void HistoryWidget::fieldTextChanged() {
	// An emptied field puts the recorder in the send button's place; a channel keeps the button.
	if (_openPeer && _openPeer->isChannel() && _fieldBar->isSendHidden()) {
		_fieldBar->setSendVisible(true);
	}
	// Text set by the program must not count as typing. Without the flag test, opening a chat and
	// filling in its draft would mark that same draft as changed and write it back.
	if (_history && !_programTextChange) {
		_draftTextDirty = true;
		onDraftSave(true);
	}
}

// The scroll position belongs to the stored draft cursor, so scrolling schedules a write too.
// _draftTextDirty is left alone, so unless the text changed as well storeDrafts writes the cursor
// record and not the text.
void HistoryWidget::fieldScrolled() {
	onDraftSaveDelayed();
}

void HistoryWidget::fieldCursorChanged() {
	refreshMentionPopup();
	onDraftSaveDelayed();
}

void HistoryWidget::fieldContentChanged() {
	if (!_history) {
		return;
	}
	const auto peer = _history->peerName();
	const auto stored = _mentionedMembers.value(peer);
	// _mentionedMembers remembers the inserted member ids per chat. When the composer holds fewer
	// than were remembered for this chat, for instance 0 against 2 after its ids were cleared, the
	// remembered list replaces the composer's before it is compared with the text.
	if (stored.size() > _fieldBar->mentionJids().size()) {
		_fieldBar->clearMentionJids();
		_fieldBar->addMentionJids(stored);
	}
	const auto text = _fieldBar->getLastText();
	const auto before = _fieldBar->mentionJids();
	for (int i = 0; i != before.size(); ++i) {
		const auto user = Xmpp::peerData()->user(before[i]);
		if (user && !text.contains(user->nicknameWithDepartment())) {
			_fieldBar->removeMentionJidAt(i);
		}
	}
	const auto now = _fieldBar->mentionJids();
	// An existing entry is overwritten even with an empty list, so removed mentions are not
	// brought back by the size comparison above. A chat without an entry gets one only when there
	// is something to remember.
	if (_mentionedMembers.contains(peer)) {
		if (_mentionedMembers.value(peer) != now) {
			_mentionedMembers.insert(peer, now);
		}
	} else if (!now.isEmpty()) {
		_mentionedMembers.insert(peer, now);
	}
}

namespace {

QString imageExtensionsFilter() {
	return QStringLiteral("Image files (*.jpg *.jpeg *.png *.gif)");
}

QString photoExtensionsFilter() {
	return QStringLiteral("Photo files (*.jpg *.jpeg)");
}

} // namespace

void HistoryWidget::documentClicked() {
	if (!_openPeer) {
		return;
	}
	// These two refusals come before the file dialog, so the user does not choose a file in vain.
	// uploadDocumentPath checks the target again through refuseUploadTarget, which also covers
	// files that did not come from this button.
	if (_openPeer->isCustomerService()) {
		showInform(lang(lng_attach_file_not_send_to_pexi_gandor));
		return;
	}
	if (_openPeer->isChannel()) {
		showInform(lang(lng_channel_not_support_send_file));
		return;
	}
	chooseAndUpload(lang(lng_choose_files), cFileFilterAll() + QStringLiteral(";;") + imageExtensionsFilter()
		+ QStringLiteral(";;") + photoExtensionsFilter(), PrepareDocument);
}

void HistoryWidget::chooseAndUpload(const QString &title, const QString &filter, PrepareMediaType type) {
	QStringList files;
	QByteArray content;
	if (fileDialogGetOpenFiles(files, content, title, filter)) {
		// The dialog can return raw content instead of paths, and content wins if both are filled.
		// Content takes the longer way through uploadFileContent, since the upload methods work on
		// a path.
		if (!content.isEmpty()) {
			uploadFileContent(content, type);
		} else if (!files.isEmpty()) {
			uploadFiles(files, type);
		}
	}
}

void HistoryWidget::photoClicked() {
	if (!_openPeer) {
		return;
	}
	chooseAndUpload(lang(lng_choose_images), imageExtensionsFilter() + QStringLiteral(";;") + photoExtensionsFilter()
		+ QStringLiteral(";;") + cFileFilterAll(), PreparePhoto);
}

void HistoryWidget::screenShotClicked() {
	// Starting a timer that is already running begins its delay anew, so two quick clicks lead to
	// one wait counted from the second click. screenShotPending reports true in the meantime.
	_screenShotTimer.start(kScreenShotDelayMs);
}

void HistoryWidget::atClicked() {
	auto cursor = _fieldBar->textCursor();
	const auto position = cursor.position();
	const auto before = position > 0 ? _fieldBar->characterAt(position - 1) : QChar(' ');
	// The "@" has to begin a word to be taken as a mention. At the start of the text or after a
	// space it is inserted alone; with the cursor after "hi" the text becomes "hi @".
	cursor.insertText((position == 0 || before == QChar(' ')) ? QStringLiteral("@") : QStringLiteral(" @"));
}

bool HistoryWidget::isGroupChat() {
	return _openPeer && _openPeer->isGroup();
}

void HistoryWidget::videoCallClicked() {
	if (_openPeer && mainHubs().views) {
		mainHubs().views->startVideoCall(true, _openPeer);
	}
}

bool HistoryWidget::canStartCall() {
	if (!_openPeer) {
		return false;
	}
	const auto server = Xmpp::server();
	const auto switches = server->functionInfo.videoMcu || server->functionInfo.videoMcuThree;
	// A group needs only one of the two server switches. A single user must also be a contact, and
	// neither the user's own account nor a customer service one; other kinds of peer, such as
	// channels, get no call.
	if (_openPeer->isGroup()) {
		return switches;
	}
	if (!_openPeer->isUser() || _openPeer->isSelf() || _openPeer->isCustomerService()) {
		return false;
	}
	return switches && Xmpp::peerData()->isContact(_openPeer->name());
}

void HistoryWidget::sendClicked() {
	onSend(false, QString());
}

void HistoryWidget::muteUnmuteClicked() {
}

void HistoryWidget::groupVoteClicked() {
	if (isGroupChat() && mainHubs().views) {
		mainHubs().views->showGroupVote(_openPeer->name(), quint64(-1));
	}
}

void HistoryWidget::groupReviewClicked() {
	if (isGroupChat() && mainHubs().views) {
		mainHubs().views->showGroupReview(_openPeer->name(), quint64(-1));
	}
}

bool HistoryWidget::isGroupChatForTools() {
	return isGroupChat();
}

QString HistoryWidget::fieldPeer() {
	return _openPeer ? _openPeer->name() : QString();
}

void HistoryWidget::recordUnavailable() {
	showInform(lang(lng_record_no_microphone));
}

void HistoryWidget::recordDone(const QByteArray &data, int samples, const QString &text, const QString &peer) {
	Q_UNUSED(text);
	// The peer named by the recorder wins over the open chat, so a note started in one chat still
	// goes there if another has been opened meanwhile.
	const auto target = peer.isEmpty() ? fieldPeer() : peer;
	if (target.isEmpty()) {
		return;
	}
	// A voice note recorded in the open chat answers the reply being composed, which it ends.
	const auto replying = _history && target == _history->peerName() && !_replyTargetId.isEmpty();
	const auto replyTo = replying ? _replyTargetId : QString();
	// Whole-number division: 120000 samples give a duration of 2, and fewer than 48000 give 0.
	uploadAudioContent(data, samples / 48000, isAttentionPanelShown(), replyTo, target);
	// postFileMessage neither adds the composer's reply to a voice note nor drops it, so the reply
	// is both passed on and ended here. replyTo was copied beforehand, so clearing the target does
	// not change what the note quotes.
	if (replying) {
		cancelReply();
	}
}

// The menu text goes straight to the hub. Whatever is in the composer, its reply and its draft
// stay as they are.
void HistoryWidget::botMenuTextClicked(const QString &text) {
	if (_history && _hubs.send) {
		_hubs.send->sendTextMessage(_history->peerName(), text, QString(), QStringList(), false);
	}
}

// The composer's popups.

void HistoryWidget::refreshMentionPopup() {
	if (!_history || !_openPeer) {
		return;
	}
	QString word;
	_fieldBar->triggerWordBeforeCursor(word);
	auto show = false;
	if (word.startsWith('@') && _openPeer->isGroup()) {
		show = true;
	} else if (word.startsWith('#')) {
		// A topic only where it opens the message.
		const auto cursor = _fieldBar->textCursor().position();
		// What stands before the word must be blank. For "#ab" with the cursor at 3 the part
		// before is empty and the popup shows; for "hi #ab" with the cursor at 6 it is "hi " and
		// the popup stays away. qMax keeps the length from going negative, which left() would take
		// as the whole text.
		show = _fieldBar->getLastText().left(qMax(0, cursor - word.size())).trimmed().isEmpty();
	}
	if (show) {
		_mentionsDropdown->showFor(_openPeer, word);
	} else if (!_mentionsDropdown->isHidden()) {
		_mentionsDropdown->hideStart();
	}
}

void HistoryWidget::toggleGroupMembers() {
	// A dropdown that is still on its way out counts as closed, so a click during that time opens
	// it again instead of being lost.
	if (!_memberDropdown->isHidden() && !_memberDropdown->isHiding()) {
		_memberDropdown->hideStart();
		return;
	}
	const auto group = _openPeer ? _openPeer->asGroup() : nullptr;
	if (!group) {
		return;
	}
	_memberDropdown->setGroup(group);
	_memberDropdown->raise();
	_memberDropdown->showStart();
}

void HistoryWidget::onChooseMember(QString name) {
	if (!_memberDropdown->isHidden()) {
		_memberDropdown->hideStart();
	}
	const auto user = Xmpp::peerData()->user(name);
	const auto main = mainHubs().views;
	if (!user || !main) {
		return;
	}
	const auto session = Xmpp::xmppManager();
	// The first case that fits decides: the own account opens its profile, a contact opens the
	// chat, someone who has already asked to subscribe is accepted, and for anyone else the
	// subscribe box is shown. A contact with a request still pending therefore gets the chat.
	if (name == selfId()) {
		navigation().showPeerProfile(user->name());
	} else if (Xmpp::peerData()->isContact(name)) {
		navigation().showPeerHistory(name, QString());
	} else if (session && session->hasPendingSubscription(name)) {
		session->acceptSubscription(name, QString(), true);
	} else if (boxLayerHost().hasMainWindow()) {
		boxLayerHost().showBox(new SubscribeUserBox(user));
	}
}

// Sending.

bool HistoryWidget::attentionAllowed(Xmpp::Peer *peer) {
	const auto group = peer ? peer->asGroup() : nullptr;
	if (!group) {
		return false;
	}
	// Any one of the three is enough: the group lets members send top messages, or the user owns
	// it, or the user is among its managers. A null peer or one that is not a group has been
	// turned down above.
	const auto self = selfId();
	return group->memberSendTopMessage() || group->owner() == self || group->groupManagers().contains(self);
}

void HistoryWidget::replaceComposerText(const QString &text) {
	// The flag is up just while setText runs, so that the change handlers called from it do not
	// see typing. It is put back to false and not to its earlier value, so calls must not be
	// nested inside another program change.
	_programTextChange = true;
	_fieldBar->setText(text);
	_programTextChange = false;
	// New text starts with the link preview allowed again. Code that restores a dismissed preview
	// has to set the flag after this call, as restoreDraft and restoreDraftToComposer do.
	_linkPreviewDismissed = false;
}

void HistoryWidget::dropReplyTarget() {
	// With no reply set, the row can still be showing content handed over from another program,
	// and closing it discards that content. No draft is written here because the shared content is
	// not part of one.
	if (_replyTargetId.isEmpty()) {
		cSetShareFromOutside(false);
		refreshControls();
		resizeEvent(nullptr);
		update();
		return;
	}
	_replyTargetId.clear();
	_replyTitle.clear();
	_replyBody.clear();
	// The row may vanish under a pointer that does not move, and then no mouse event would come to
	// take the hand cursor away. The hover is worked out again from the current pointer position.
	updateStripHover(mapFromGlobal(QCursor::pos()));
	refreshControls();
	resizeEvent(nullptr);
	update();
	// The reply id is stored in the draft record, so dropping it has to be saved as well. Both
	// marks are needed: storeDrafts writes nothing while _draftDirtySince is 0, and skips the text
	// record while _draftTextDirty is false.
	_draftTextDirty = true;
	_draftDirtySince = nowMs();
	onDraftSave(false);
}

void HistoryWidget::onSend(bool ctrlShiftEnter, QString replyTo) {
	Q_UNUSED(ctrlShiftEnter);
	if (!_history) {
		return;
	}
	// Read before the panel is hidden, since hiding it changes the answer. A user who lacks the
	// permission in this chat still sends the text, as an ordinary message.
	auto attention = isAttentionPanelShown();
	if (attention) {
		hideAttentionPanel(false);
		attention = attentionAllowed(_openPeer);
	}
	if (replyTo.isEmpty()) {
		replyTo = _replyTargetId;
	}
	QStringList mentions;
	const auto inserted = _fieldBar->mentionJids();
	const auto text = _fieldBar->getLastText();
	if (!inserted.isEmpty() && _openPeer && _openPeer->isGroup()) {
		// An id is sent as a mention only if the member's name is still in the text. Someone who
		// was inserted and then deleted by hand is left out, though the composer may still hold
		// the id.
		for (const auto &id : inserted) {
			const auto user = Xmpp::peerData()->user(id);
			if (user && text.contains(user->nicknameWithDepartment())) {
				mentions.push_back(id);
			}
		}
	}
	// Content handed over from another program goes first, as its own message, once.
	if (cShareFromOutside()) {
		// sendSharedContent may drop the reply target through cancelReply. The id was copied to
		// replyTo above, so the typed text that follows still quotes the message.
		sendSharedContent(cToShareContent(), QString());
		cSetShareFromOutside(false);
	}
	// The composer and the stored draft are cleared only once the hub took the text: a refused
	// send (a chat the user may not write to, a voice-only group) keeps what was typed.
	if (!_hubs.send || _hubs.send->sendTextMessage(_history->peerName(), text, replyTo, mentions, attention).isEmpty()) {
		// A blank text that was not taken does not count as a refusal. The method goes on to clear
		// the composer and close the popups, which is what happens when shared content is sent
		// with nothing typed.
		if (!text.trimmed().isEmpty()) {
			PEXI_LOG_INFO(QStringLiteral("App Info: text to %1 not taken, kept in the composer").arg(_history->peerName()));
			_fieldBar->setFieldFocus();
			return;
		}
	}
	if (_openPeer && _openPeer->isGroup()) {
		_mentionedMembers.remove(_history->peerName());
		_fieldBar->clearMentionJids();
	}
	// Cleared before the draft is saved, because onDraftSave passes _replyTargetId on to
	// storeDrafts. In the other order the emptied draft would keep the reply that has just been
	// used.
	_replyTargetId.clear();
	replaceComposerText(QString());
	_draftTextDirty = true;
	_draftDirtySince = nowMs();
	// Saved now and not through the timer, so that the stored draft is emptied together with the
	// composer and the sent text does not return as a draft after a restart.
	onDraftSave(false);
	if (!_memberDropdown->isHidden()) {
		_memberDropdown->hideStart();
	}
	if (!_mentionsDropdown->isHidden()) {
		_mentionsDropdown->hideStart();
	}
	for (const auto menu : { _attachDropdown, _screenShotDropdown }) {
		if (!menu->isHidden()) {
			menu->hideStart();
		}
	}
	if (!_emojiPanel->isHidden()) {
		_emojiPanel->hideStart();
	}
	_fieldBar->setFieldFocus();
	refreshControls();
	resizeEvent(nullptr);
	update();
}

void HistoryWidget::onCancel() {
	if (const auto hub = _hubs.send) {
		hub->closeChat();
	}
	emit cancelled();
}

void HistoryWidget::onReplyForwardPreviewCancel() {
	_stripIconPressed = false;
	// The close button serves whatever the row shows. A forward is asked about first and cancelled
	// at the hub, which holds the forwarded messages; a reply and shared content are this screen's
	// own and end in dropReplyTarget.
	if (isForwarding()) {
		mainHubs().selection->cancelForwarding();
	} else if (!_replyTargetId.isEmpty() || cShareFromOutside()) {
		dropReplyTarget();
	}
}

// The row above the composer: a reply or a forward waiting for the next send.

bool HistoryWidget::isForwarding() const {
	const auto main = mainHubs().selection;
	// A missing message list counts as a chat that can be written to, so a forward is still
	// recognised before the list has been made.
	return main && main->hasForwardingItems() && _history && (!_messageList || _messageList->canSendMessages());
}

bool HistoryWidget::stripShown() const {
	return _history && (!_replyTargetId.isEmpty() || isForwarding() || cShareFromOutside());
}

QRect HistoryWidget::stripTextRect() const {
	const auto left = int(st::replySkip);
	// The close button bounds the text on the right. In a very narrow window it can lie left of
	// the text's start, and qMax then gives an empty rectangle instead of a negative width.
	return QRect(left, _fieldBar->y() - int(st::replyHeight), qMax(0, _stripCloseButton->x() - left),
		int(st::replyHeight));
}

void HistoryWidget::refreshReplyTitle() {
	if (_replyTargetId.isEmpty()) {
		return;
	}
	const auto message = Xmpp::messageData()->message(_replyTargetId);
	const auto sender = message ? Xmpp::peerData()->peer(message->src()) : nullptr;
	// If the message or its sender cannot be found, the last title stays as it was.
	// paintFieldBarPreview calls this on every paint of a reply row, so a changed display name is
	// picked up by the next paint.
	if (sender) {
		_replyTitle.setText(st::msgServiceNameFont, sender->displayName(), _textNameOptions);
	}
}

void HistoryWidget::relayoutReplyStrip() {
	if (_replyTargetId.isEmpty()) {
		return;
	}
	_replyBody.setText(st::msgFont, replyPreviewText(_replyTargetId), _textDlgOptions);
	refreshReplyTitle();
	update(0, _fieldBar->y() - int(st::replyHeight), width(), int(st::replyHeight));
}

namespace {

// The centred square of a picture drawn into a square.
void paintSquareCrop(QPainter &p, const QRect &to, const QPixmap &picture) {
	if (picture.isNull()) {
		return;
	}
	const auto side = qMin(picture.width(), picture.height());
	// For a 300 by 200 picture the side is 200 and the source starts at (50, 0), which cuts 50
	// pixels off the left and right.
	const QRect from((picture.width() - side) / 2, (picture.height() - side) / 2, side, side);
	p.setRenderHint(QPainter::SmoothPixmapTransform);
	p.drawPixmap(to, picture, from);
	p.setRenderHint(QPainter::SmoothPixmapTransform, false);
}

} // namespace

void HistoryWidget::paintFieldBarPreview(Painter &p) {
	// The composer paints no background of its own: the whole bar takes the field's colour, which
	// the send button's is too, or the chat background shows around the field.
	const auto barTop = _fieldBar->y() - (stripShown() ? int(st::replyHeight) : 0);
	p.fillRect(0, barTop, width(), _fieldBar->y() + _fieldBar->height() - barTop, st::taMsgField.bgColor->brush);
	const auto replying = !_replyTargetId.isEmpty();
	Text *title = &_replyTitle, *body = &_replyBody;
	auto serviceColor = false;
	Image *preview = nullptr;
	// One row serves three uses, in this order: a reply, then a forward, then shared content. With
	// none of them the method ends after painting the bar's background.
	if (replying) {
		const auto item = _history ? App::itemById(_history->peerName(), _replyTargetId) : nullptr;
		serviceColor = item && item->isServiceMessage();
		if (replyHasPreviewImage(_replyTargetId)) {
			preview = replyPreviewImage(_replyTargetId);
		}
		refreshReplyTitle();
	} else if (isForwarding()) {
		if (!mainHubs().selection->fillForwardingInfo(title, body, serviceColor, preview)) {
			return;
		}
	} else if (cShareFromOutside()) {
		// What another program handed over waits for the next send: its page title and text.
		const auto shared = QJsonDocument::fromJson(cToShareContent().toUtf8()).object();
		_shareTitle.setText(st::msgServiceNameFont, shared.value(QStringLiteral("px_share_web_title")).toString(),
			_textNameOptions);
		_shareBody.setText(st::msgFont, shared.value(QStringLiteral("px_share_web_des")).toString(), _textDlgOptions);
		title = &_shareTitle;
		body = &_shareBody;
	} else {
		return;
	}
	const auto top = _fieldBar->y() - int(st::replyHeight);
	const QPoint iconAt = st::replyIconPos;
	const auto forwarding = !replying && isForwarding();
	p.drawPixmap(QPoint(iconAt.x(), top + iconAt.y()), spriteSheet(), forwarding ? st::forwardIcon : st::replyIcon);
	auto left = int(st::replySkip);
	const auto lineTop = top + int(st::msgReplyPadding.top());
	if (preview && !preview->isNull()) {
		const QSize bar = st::msgReplyBarSize;
		const QPoint barAt = st::msgReplyBarPos;
		const auto side = bar.height();
		paintSquareCrop(p, QRect(left, lineTop, side, side), preview->pixmap());
		left += side + int(st::msgReplyBarSkip) - bar.width() - barAt.x();
	}
	const auto textWidth = width() - left - _stripCloseButton->width() - int(st::msgReplyPadding.right());
	if (textWidth <= 0) {
		return;
	}
	p.setPen(st::replyColor->pen);
	title->paintElided(p, left, lineTop, textWidth);
	p.setPen((serviceColor ? st::msgInDateColor : st::msgColor)->pen);
	body->paintElided(p, left, lineTop + st::msgServiceNameFont->height, textWidth);
}

void HistoryWidget::updateStripHover(const QPoint &pos) {
	// Only a reply has a message to jump to, so the text of a forward or of shared content gets no
	// hand cursor and no click. The cursor is set just on a change, not on each mouse move.
	const auto hovered = stripShown() && !_replyTargetId.isEmpty() && stripTextRect().contains(pos);
	if (hovered != _stripTextHovered) {
		_stripTextHovered = hovered;
		setCursor(hovered ? Qt::PointingHandCursor : Qt::ArrowCursor);
	}
}

void HistoryWidget::mouseMoveEvent(QMouseEvent *e) {
	updateStripHover(e->pos());
}

void HistoryWidget::mousePressEvent(QMouseEvent *e) {
	if (!stripShown()) {
		return;
	}
	// The press decides by its own position: the strip may have appeared under a pointer that has
	// not moved since, and motion events can still be on their way.
	updateStripHover(e->pos());
	const auto strip = QRect(0, _fieldBar->y() - int(st::replyHeight), width(), int(st::replyHeight));
	// The row is split at replySkip: left of it is the icon, from it on the text that
	// stripTextRect covers. A press therefore never counts as both.
	_stripIconPressed = strip.contains(e->pos()) && e->pos().x() < int(st::replySkip);
	if (_stripIconPressed) {
		update(strip);
	} else if (_stripTextHovered && _history) {
		// The replied message shown in its chat, the reply still waiting.
		if (const auto main = mainHubs().views) {
			navigation().showPeerHistory(_history->peerName(), _replyTargetId);
		}
	}
}

// The hub's side of a forward: the list's selection, the reply dropped, the row refreshed.

void HistoryWidget::fillSelectedItems(QMap<QString, HistoryItem*> &items) {
	if (_messageList) {
		_messageList->fillSelectedItems(items, false);
	}
}

void HistoryWidget::cancelReply() {
	// Unlike dropReplyTarget, this leaves shared content waiting when there is no reply, and
	// merely lays the row out again. Calling dropReplyTarget without this test would throw the
	// shared content away.
	if (!_replyTargetId.isEmpty()) {
		dropReplyTarget();
	} else {
		refreshControls();
		resizeEvent(nullptr);
		update();
	}
}

void HistoryWidget::updateForwarding() {
	if (!_history) {
		return;
	}
	// Reply and forward share one row and one send, so the forward takes over. Going through
	// cancelReply also writes the draft without the reply.
	if (isForwarding() && !_replyTargetId.isEmpty()) {
		cancelReply();
	}
	refreshControls();
	resizeEvent(nullptr);
	update();
}

void HistoryWidget::applyDraft() {
	if (!_history) {
		return;
	}
	restoreDraftToComposer(true);
	_replyTargetId = isForwarding() ? QString() : _history->draftExtra();
	relayoutReplyStrip();
	refreshControls();
	resizeEvent(nullptr);
	update();
}

// Uploads the hub asks for (forwards and resends of files), into any chat.

QString HistoryWidget::uploadPhoto(const QImage &full, const QImage &thumb, bool attention, const PeerName &to) {
	return uploadPhotoContent(full, thumb, attention, QString(), to);
}

QString HistoryWidget::uploadPhotoBytes(const QByteArray &picture, const QImage &thumb, bool attention, const PeerName &to) {
	// Five arguments select the member's own overload, which takes a reply id, so this is not a
	// call to itself. The two uploadFiles methods are told apart in the same way, by their number
	// of arguments.
	return uploadPhotoBytes(picture, thumb, attention, QString(), to);
}

QString HistoryWidget::uploadVoice(const QByteArray &bytes, int duration, bool attention, const PeerName &to) {
	return uploadAudioContent(bytes, duration, attention, QString(), to);
}

QString HistoryWidget::uploadVideo(const QString &path, const QImage &thumb, bool attention, const PeerName &to) {
	return uploadVideoPath(path, thumb, attention, QString(), to);
}

QString HistoryWidget::uploadDocument(const QString &path, bool attention, const PeerName &to) {
	return uploadDocumentPath(path, attention, QString(), to);
}

void HistoryWidget::uploadFiles(const QStringList &files) {
	uploadFiles(files, PrepareDocument);
}

// The composer's screenshot menu: the chosen kind is kept for the next capture.

void HistoryWidget::chooseScreenShotType(int type) {
	// Hidden with hideNow and not hideStart, as the other popups are, because a capture is about
	// to follow and the menu must not be in it.
	_screenShotDropdown->hideNow();
	if (cScreenShotType() != type) {
		cSetScreenShotType(type);
		Local::writeUserSettings();
	}
	_fieldBar->onScreenShotClick();
}

void HistoryWidget::onScreenShotWithAppSelect() {
	chooseScreenShotType(0);
}

void HistoryWidget::onScreenShotWithoutAppSelect() {
	chooseScreenShotType(1);
}

// Drafts.

void HistoryWidget::onDraftSaveDelayed() {
	if (!_history || _programTextChange) {
		return;
	}
	const ComposerCursorState cursor(_fieldBar);
	// A cursor at the start with no scroll is what a chat without a record has anyway, so it is
	// not worth a write. If a cursor record exists it must still be overwritten, or the old
	// position would come back.
	if (!cursor.position && !cursor.anchor && (!cursor.scroll || cursor.scroll == ComposerCursorState::kNoScroll)
		&& !Local::hasDraftCursor(_history->peerName())) {
		return;
	}
	onDraftSave(true);
}

void HistoryWidget::onDraftSave(bool delayed) {
	if (!_history) {
		return;
	}
	if (delayed) {
		const auto now = nowMs();
		// Keeps the time of the first unsaved change, and 0 means nothing is waiting. storeDrafts
		// uses it as its sign that there is something to write.
		if (!_draftDirtySince) {
			_draftDirtySince = now;
		}
		// Not put off by the next key: the first change after a pause goes out on the next turn
		// (with whatever else the same key or paste changed), later ones when the gap has passed.
		if (!_draftWriteTimer.isActive()) {
			const auto since = now - _lastDraftWrite;
			// With the last write at 1000 and a change at 1050 the timer gets 150 ms; a change at
			// 1300 gets 0 and is written on the next turn. A negative gap, after the clock was set
			// back, also gives 0 and not a long wait.
			_draftWriteTimer.start(int((since >= 0 && since < kDraftWriteGapMs) ? kDraftWriteGapMs - since : 0));
		}
		return;
	}
	storeDrafts(_replyTargetId, nullptr, nullptr);
}

void HistoryWidget::storeDrafts(const QString &replyTo, const QString *text, const bool *previewCancelled) {
	// With nothing pending, the call just resets the marks and the timer, so it costs no disk
	// write. The peer comes from _history and the text from the composer, so this has to run while
	// both still belong to the same chat, before another is shown.
	const auto pending = _history && _draftDirtySince;
	_draftDirtySince = 0;
	_draftWriteTimer.stop();
	if (pending) {
		_lastDraftWrite = nowMs();
	}
	if (!_history) {
		_draftTextDirty = false;
		return;
	}
	const auto peer = _history->peerName();
	if (_draftTextDirty && pending) {
		// A text with inserted mentions is stored too (without the member ids, which stay in
		// memory): an older stored draft must not come back after a restart instead of it.
		Local::DraftRecord record;
		record.extraText = replyTo;
		record.text = text ? *text : _fieldBar->getLastText();
		record.flag = previewCancelled ? *previewCancelled : _linkPreviewDismissed;
		Local::writeDraft(peer, record);
	}
	_draftTextDirty = false;
	// The cursor is written for any pending change, even when the text did not change. The text
	// record above has its own condition, so moving the cursor does not rewrite the text.
	if (pending) {
		Local::writeDraftCursor(peer, ComposerCursorState(_fieldBar).stored());
	}
}

void HistoryWidget::restoreDraftToComposer(bool parsePreview) {
	if (!_history) {
		return;
	}
	replaceComposerText(_history->draftText());
	_fieldBar->setFieldFocus();
	ComposerCursorState cursor(Local::DraftCursor{ _history->draftCursorPosition, _history->draftCursorAnchor,
		_history->draftScroll });
	// Applied after the text is in place, as the positions refer to it. It is handed the
	// program-change flag because onDraftSaveDelayed ignores cursor changes while that flag is
	// set.
	cursor.applyTo(_fieldBar, &_programTextChange);
	_linkPreviewDismissed = _history->draftFlag != 0;
	if (parsePreview) {
		fieldPreviewParse();
	}
}

void HistoryWidget::restoreDraft() {
	// A forward waiting for this chat keeps the reply row for itself.
	const auto main = mainHubs().selection;
	const auto forwarding = main && main->hasForwardingItems();
	// The draft held by the open history is preferred to the stored one, and the stored one is
	// read only when there is none. _history must be set by the caller: it is not tested here.
	if (_history->hasDraft()) {
		restoreDraftToComposer(false);
		_replyTargetId = forwarding ? QString() : _history->draftExtra();
		return;
	}
	const auto record = Local::readDraft(_history->peerName());
	replaceComposerText(record.text);
	if (!record.text.isEmpty()) {
		ComposerCursorState(Local::readDraftCursor(_history->peerName())).applyTo(_fieldBar, &_programTextChange);
	}
	_replyTargetId = forwarding ? QString() : record.extraText;
	_linkPreviewDismissed = record.flag;
}

// Uploads.

Xmpp::Peer *HistoryWidget::uploadTarget(const QString &peerName) const {
	// A peer is looked up only when it is named and differs from the open one. The result can be
	// null, for an unknown name or with no chat open, and the upload methods test for it before
	// using it.
	if (!peerName.isEmpty() && (!_openPeer || peerName != _openPeer->name())) {
		return Xmpp::peerData()->peer(peerName);
	}
	return _openPeer;
}

bool HistoryWidget::refuseUploadTarget(Xmpp::Peer *target, bool pictures) {
	// The outgoing files decide and this method tells the user why. True means refused, so callers
	// stop on it. Videos are asked about as files, since the flag separates just pictures from the
	// rest.
	switch (OutgoingFiles::refusal(target, pictures ? Xmpp::Message::Image : Xmpp::Message::File)) {
	case OutgoingFiles::Refusal::None: return false;
	case OutgoingFiles::Refusal::CustomerService: showInform(lang(lng_attach_file_not_send_to_pexi_gandor)); break;
	case OutgoingFiles::Refusal::Channel: showInform(lang(lng_channel_not_support_send_file)); break;
	case OutgoingFiles::Refusal::OutsideSecurityMode:
		showInform(lang(pictures ? lng_attach_photo_not_support_out_of_security : lng_attach_file_not_support_out_of_security));
		break;
	}
	return true;
}

bool HistoryWidget::checkFile(const QString &path, bool sizeCheck, bool emptyCheck) {
	const QFileInfo info(path);
	// The size test comes first, but a file that does not exist reports size 0 and passes on to
	// the existence test, so it gets the right message. A file of exactly the limit is refused.
	if (sizeCheck && info.size() >= UploadPrep::kFileLimit) {
		PEXI_LOG_WARN(QStringLiteral("Upload file: %1, bigger than: %2 MB, cannot upload !").arg(path).arg(1500));
		showInform(lng_upload_big_file_forbidden(lt_file_size, QString::number(1500)));
		return false;
	}
	if (!info.exists()) {
		PEXI_LOG_WARN(QStringLiteral("Upload not existed file: %1").arg(path));
		showInform(lng_file_not_existed(lt_file, path));
		return false;
	}
	if (emptyCheck && info.size() == 0) {
		PEXI_LOG_WARN(QStringLiteral("Upload empty file: %1").arg(path));
		showInform(lng_file_empty(lt_file, path));
		return false;
	}
	// Opening is the real test here: a file can exist and still be locked or unreadable. The QFile
	// closes itself when the method returns.
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly)) {
		PEXI_LOG_ERROR(QStringLiteral("Error happened when upload file: %1, it is occupied by the other resources").arg(path));
		showInform(lng_file_occupied(lt_file, path));
		return false;
	}
	return true;
}

bool HistoryWidget::keepAttention(bool attention, Xmpp::Peer *target) {
	return attention && attentionAllowed(target);
}

OutgoingFile HistoryWidget::newFileMessage(int type, Xmpp::Peer *target, bool attention,
		const QString &replyTo) {
	// Sent from the attention panel, a file closes it as a text does.
	if (attention && isAttentionPanelShown()) {
		hideAttentionPanel(false);
	}
	OutgoingFile file;
	file.type = Xmpp::Message::ChatMessageType(type);
	// The id is made before the file is prepared, so the upload methods can return it at once
	// while the preparation still runs. target must not be null.
	file.uid = Xmpp::generateUuid();
	file.peer = target->name();
	file.attention = keepAttention(attention, target);
	file.replyTo = replyTo;
	return file;
}

void HistoryWidget::uploadFiles(const QStringList &files, PrepareMediaType type) {
	if (!_history || files.isEmpty()) {
		return;
	}
	// A single file takes the direct way, where checkFile names it in its own message. From here
	// on problems are gathered, so that a large selection does not raise one box per file.
	if (files.size() == 1 && !QFileInfo(files.front()).isDir()) {
		uploadFilePath(files.front(), type, QString(), QString());
		return;
	}
	activateWindow();
	bool missing = false, occupied = false, tooBig = false;
	for (const auto &path : files) {
		QFile file(path);
		if (!file.exists()) {
			PEXI_LOG_ERROR(QStringLiteral("File not existed: %1, cannot upload !").arg(path));
			missing = true;
		} else if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
			PEXI_LOG_ERROR(QStringLiteral("File occupied: %1, cannot upload !").arg(path));
			occupied = true;
		} else if (file.size() >= UploadPrep::kFileLimit) {
			PEXI_LOG_ERROR(QStringLiteral("upload file: %1, bigger than:%2 MB, cannot upload !").arg(path).arg(1500));
			tooBig = true;
		} else {
			// Closed before the upload methods open the same file again. The files that pass are
			// sent even if others in the selection are refused.
			file.close();
			uploadFilePath(path, type, QString(), QString());
		}
	}
	// The reply being composed is left to the first file message that quotes it (and ends it): a
	// walk in which every file was refused does not take away what the user was writing.
	if (tooBig) {
		showInform(lng_has_some_big_files(lt_file_size, QString::number(1500)));
	} else if (missing) {
		showInform(lang(lng_some_files_not_exist));
	} else if (occupied) {
		showInform(lang(lng_some_files_occupied));
	}
}

void HistoryWidget::uploadFileContent(const QByteArray &content, PrepareMediaType type) {
	if (!_history) {
		return;
	}
	activateWindow();
	const QPointer<HistoryWidget> guard(this);
	// The bytes are first put into a cache file, whose path then takes the same way as a chosen
	// file. If caching gave no path or an empty file, nothing is sent.
	_filePrepQueue.addTask(new FileCacheTask(content, [guard, type](QString path, QString, qint64 size) {
		if (!guard || path.isEmpty() || !size) {
			return;
		}
		guard->uploadFilePath(path, type, QString(), QString());
	}));
}

void HistoryWidget::uploadFilePath(const QString &path, PrepareMediaType type, QString replyTo, QString peerName) {
	if (type == PreparePhoto) {
		uploadImagePath(path, replyTo, peerName);
	} else if (type == PrepareDocument) {
		uploadDocumentPath(path, isAttentionPanelShown(), replyTo, peerName);
	}
}

void HistoryWidget::uploadImage(const QImage &image, QString replyTo) {
	if (!_history || image.isNull()) {
		return;
	}
	activateWindow();
	const auto target = uploadTarget(QString());
	if (!target || refuseUploadTarget(target, true)) {
		return;
	}
	auto file = newFileMessage(Xmpp::Message::Image, target, isAttentionPanelShown(), replyTo);
	UploadPrep::PictureSource source;
	source.image = image;
	preparePicture(source, file);
}

void HistoryWidget::uploadImagePath(const QString &path, QString replyTo, QString peerName) {
	const auto target = uploadTarget(peerName);
	if (!target || QFileInfo(path).isDir()) {
		return;
	}
	// Tested before the picture refusal, because what is sent from here is a file and
	// uploadDocumentPath makes its own check with the wording for files.
	if (QFileInfo(path).size() > UploadPrep::kPictureFileLimit) {
		// Too large to be read as a picture: it still goes, as a file.
		uploadDocumentPath(path, isAttentionPanelShown(), replyTo, peerName);
		return;
	}
	if (refuseUploadTarget(target, true)) {
		return;
	}
	activateWindow();
	auto file = newFileMessage(Xmpp::Message::Image, target, isAttentionPanelShown(), replyTo);
	// The path does more than name the source: onPicturePrepared takes a path that is set as leave
	// to send the same file as a document when it turns out animated or unreadable. Pictures given
	// as an image or as bytes have no such way back.
	file.path = path;
	UploadPrep::PictureSource source;
	source.path = path;
	preparePicture(source, file);
}

QString HistoryWidget::uploadPhotoContent(const QImage &full, const QImage &thumb, bool attention, QString replyTo,
		QString peerName) {
	if (!_openPeer && peerName.isEmpty()) {
		return QString();
	}
	if (full.isNull() || thumb.isNull()) {
		PEXI_LOG_ERROR(QStringLiteral("uploadPhotoContent failed, full or thumb is null"));
		return QString();
	}
	UploadPrep::PictureSource source;
	source.full = full;
	source.thumb = thumb;
	return uploadPicture(source, attention, replyTo, peerName);
}

QString HistoryWidget::uploadPhotoBytes(const QByteArray &picture, const QImage &thumb, bool attention, QString replyTo,
		QString peerName) {
	if (picture.isEmpty()) {
		return QString();
	}
	UploadPrep::PictureSource source;
	source.bytes = picture;
	source.thumb = thumb;
	return uploadPicture(source, attention, replyTo, peerName);
}

QString HistoryWidget::uploadPicture(const UploadPrep::PictureSource &source, bool attention, const QString &replyTo,
		const QString &peerName) {
	if (!_openPeer && peerName.isEmpty()) {
		return QString();
	}
	const auto target = uploadTarget(peerName);
	if (!target) {
		return QString();
	}
	activateWindow();
	if (refuseUploadTarget(target, true)) {
		return QString();
	}
	auto file = newFileMessage(Xmpp::Message::Image, target, attention, replyTo);
	preparePicture(source, file);
	// The id is returned when the preparation has been queued. The message is posted later by
	// onPicturePrepared, so an id here does not mean that the message is already stored or shown.
	return file.uid;
}

void HistoryWidget::preparePicture(const UploadPrep::PictureSource &source, const OutgoingFile &file) {
	const QPointer<HistoryWidget> guard(this);
	_filePrepQueue.addTask(new UploadPrep::PicturePrepareTask(source, [guard, file](UploadPrep::PreparedPicture result) {
		if (guard) {
			guard->onPicturePrepared(file, result);
		}
	}));
}

void HistoryWidget::onPicturePrepared(const OutgoingFile &prepared, const UploadPrep::PreparedPicture &picture) {
	if (picture.animated && !prepared.path.isEmpty()) {
		// Sent as a new file message with its own id. A picture message that has a path comes from
		// uploadImagePath, which returns no id, so nobody is left waiting for the first one.
		uploadDocumentPath(prepared.path, prepared.attention, prepared.replyTo, prepared.peer);
		return;
	}
	if (!picture.read || !picture.thumb.ok() || (prepared.type != Xmpp::Message::File && !picture.full.ok())) {
		PEXI_LOG_ERROR(QStringLiteral("picture %1 could not be prepared").arg(prepared.uid));
		if (!prepared.path.isEmpty() && prepared.type == Xmpp::Message::Image && QFileInfo(prepared.path).size() > 0) {
			// Not readable as a picture: sent as a file instead of dropped without a word.
			uploadDocumentPath(prepared.path, prepared.attention, prepared.replyTo, prepared.peer);
		} else {
			showInform(lng_file_occupied(lt_file, prepared.path));
		}
		return;
	}
	auto file = prepared;
	file.thumbPath = picture.thumb.path;
	file.thumbName = picture.thumb.name;
	file.thumbSize = picture.thumb.size;
	file.thumbDimensions = picture.thumbSize;
	// For a picture the prepared full image replaces the chosen file as what gets uploaded. A
	// document keeps its own path, name and size and gains just the thumbnail.
	if (file.type == Xmpp::Message::Image) {
		file.path = picture.full.path;
		file.fileName = picture.full.name;
		file.size = picture.full.size;
	}
	postFileMessage(file);
}

QString HistoryWidget::uploadAudioContent(const QByteArray &bytes, int duration, bool attention, QString replyTo,
		QString peerName) {
	activateWindow();
	if (!_openPeer && peerName.isEmpty()) {
		return QString();
	}
	// A voice note goes in and out of the security mode alike: the photos' refusal is not its.
	const auto target = uploadTarget(peerName);
	if (!target) {
		return QString();
	}
	auto file = newFileMessage(Xmpp::Message::Audio, target, attention, replyTo);
	file.duration = duration;
	file.audioBytes = bytes;
	const QPointer<HistoryWidget> guard(this);
	_filePrepQueue.addTask(new FileCacheTask(bytes, [guard, file](QString path, QString name, qint64 size) mutable {
		qDebug() << "FileCacheTask :" << path;
		if (!guard) {
			return;
		}
		// The cached file must be as long as the recording, so a note that was cut off while being
		// written is dropped and not sent in part. An empty recording ends here too.
		if (path.isEmpty() || size != file.audioBytes.size() || !size) {
			PEXI_LOG_ERROR(QStringLiteral("voice note %1 could not be cached").arg(file.uid));
			return;
		}
		file.path = path;
		file.fileName = name;
		file.size = size;
		guard->postFileMessage(file);
	}));
	return file.uid;
}

QString HistoryWidget::uploadVideoPath(const QString &path, const QImage &thumbnail, bool attention, QString replyTo,
		QString peerName) {
	const auto target = uploadTarget(peerName);
	if (!target || refuseUploadTarget(target, false) || QFileInfo(path).isDir()) {
		return QString();
	}
	activateWindow();
	if (!checkFile(path, true, false)) {
		return QString();
	}
	if (thumbnail.isNull()) {
		// No preview to send: the video goes as a plain file.
		PEXI_LOG_WARN(QStringLiteral("video %1 without a thumbnail sent as a file").arg(path));
		// uploadDocumentPath makes its checks again and adds one: it refuses an empty file, which
		// the check above lets through.
		return uploadDocumentPath(path, attention, replyTo, peerName);
	}
	auto file = newFileMessage(Xmpp::Message::Video, target, attention, QString());
	file.path = path;
	file.fileName = QFileInfo(path).fileName();
	file.size = QFileInfo(path).size();
	UploadPrep::PictureSource source;
	source.image = thumbnail;
	source.thumbOnly = true;
	preparePicture(source, file);
	return file.uid;
}

QString HistoryWidget::uploadDocumentPath(const QString &path, bool attention, QString replyTo, QString peerName) {
	const auto target = uploadTarget(peerName);
	if (!target || refuseUploadTarget(target, false) || QFileInfo(path).isDir()) {
		return QString();
	}
	activateWindow();
	if (!checkFile(path, true, true)) {
		return QString();
	}
	auto file = newFileMessage(Xmpp::Message::File, target, attention, replyTo);
	file.path = path;
	file.fileName = QFileInfo(path).fileName();
	file.size = QFileInfo(path).size();
	// A file over this limit is not tried as a picture at all: it is posted right away without a
	// thumbnail, and the preparation queue is not used.
	if (file.size > UploadPrep::kPictureDocumentLimit) {
		postFileMessage(file);
		return file.uid;
	}
	// A small picture goes as a picture document: its thumbnail is made on the preparation thread.
	UploadPrep::PictureSource source;
	source.path = path;
	source.thumbOnly = true;
	const QPointer<HistoryWidget> guard(this);
	_filePrepQueue.addTask(new UploadPrep::PicturePrepareTask(source, [guard, file](UploadPrep::PreparedPicture result) {
		if (!guard) {
			return;
		}
		// Not being a picture is the normal case for a document, so a failed read shows no error:
		// the file is posted plain. An animated picture goes the same way, without a thumbnail.
		if (result.read && result.thumb.ok() && !result.animated) {
			guard->onPicturePrepared(file, result);
		} else {
			guard->postFileMessage(file);
		}
	}));
	return file.uid;
}

QString HistoryWidget::postFileMessage(OutgoingFile file) {
	// A reply: the explicit one, else the composer's (not both); a voice note quotes only its own.
	if (file.replyTo.isEmpty() && file.type != Xmpp::Message::Audio) {
		// The reply is read at posting time. Of three files queued together, the first one
		// accepted takes the reply and drops it below, and the other two find it empty and quote
		// nothing.
		file.replyTo = _replyTargetId;
	}
	const auto sent = OutgoingFiles::current().send(file);
	if (sent.headFailed) {
		showInform(lng_file_occupied(lt_file, bareName(file.path)));
	}
	// An empty id means that nothing was sent. Leaving here keeps the reply in the composer for
	// another try.
	if (sent.uid.isEmpty()) {
		return QString();
	}
	if (file.type != Xmpp::Message::Audio && !_replyTargetId.isEmpty()) {
		dropReplyTarget();
	}
	return sent.uid;
}

void HistoryWidget::execUploadPhotoContent(const QString &uid) {
	OutgoingFiles::current().startUpload(uid, OutgoingFiles::Upload::Photo);
}

void HistoryWidget::execUploadVideo(const QString &uid) {
	OutgoingFiles::current().startUpload(uid, OutgoingFiles::Upload::Video);
}

void HistoryWidget::execUploadPhotoDocument(const QString &uid) {
	OutgoingFiles::current().startUpload(uid, OutgoingFiles::Upload::PhotoDocument);
}

void HistoryWidget::execUploadAudioContent(const QString &uid) {
	OutgoingFiles::current().startUpload(uid, OutgoingFiles::Upload::Voice);
}

void HistoryWidget::execUploadDocument(const QString &uid) {
	OutgoingFiles::current().startUpload(uid, OutgoingFiles::Upload::Document);
}

// Upload results and messages waiting for a key bundle: the outgoing files' own.

void HistoryWidget::onPhotoUploaded(QString msgUID, QString fid, QString thumbFid, qulonglong cloudRealSize) {
	OutgoingFiles::current().uploaded(msgUID, fid, thumbFid, cloudRealSize, Xmpp::Message::Image);
}

void HistoryWidget::onVideoUploaded(QString msgUID, QString fid, QString thumbFid, qulonglong cloudRealSize) {
	OutgoingFiles::current().uploaded(msgUID, fid, thumbFid, cloudRealSize, Xmpp::Message::Video);
}

void HistoryWidget::onDocumentUploaded(QString msgUID, QString fid, QString thumbFid, qulonglong cloudRealSize) {
	OutgoingFiles::current().uploaded(msgUID, fid, thumbFid, cloudRealSize, Xmpp::Message::File);
}

void HistoryWidget::onAudioUploaded(QString msgUID, QString fid, qulonglong cloudRealSize) {
	// A voice note has no thumbnail, so its thumbnail id is passed on empty.
	OutgoingFiles::current().uploaded(msgUID, fid, QString(), cloudRealSize, Xmpp::Message::Audio);
}

void HistoryWidget::onDocumentProgress(QString msgUID, int type) {
	OutgoingFiles::current().uploadProgressed(msgUID, Xmpp::Message::ChatMessageType(type));
}

void HistoryWidget::onUploadFailed(QString msgUID, int type) {
	OutgoingFiles::current().uploadFailed(msgUID, Xmpp::Message::ChatMessageType(type));
}

void HistoryWidget::addKeyWaitingMessage(const QString &peerName, const QString &uid) {
	OutgoingFiles::current().addKeyWaitingMessage(peerName, uid);
}

QStringList HistoryWidget::takeKeyWaitingMessages(const QString &peerName) {
	return OutgoingFiles::current().takeKeyWaitingMessages(peerName);
}

void HistoryWidget::queueUntilKeys(const QString &peerName, const QString &uid) {
	OutgoingFiles::current().queueUntilKeys(peerName, uid);
}

void HistoryWidget::setKeyWaitLimitMs(int ms) {
	OutgoingFiles::current().setKeyWaitLimitMs(ms);
}

void HistoryWidget::onPeerBundleKeyQueried(bool result, QString peerName) {
	// The two arguments change places here: the answer arrives as result and peer, and
	// keysAnswered takes the peer first.
	OutgoingFiles::current().keysAnswered(peerName, result);
}

// Content shared from other programs.

void HistoryWidget::sendSharedContent(const QString &content, const QString &extra) {
	// The second argument is used as the name of the target peer. onSend passes it empty, which
	// means the open chat.
	sendShareContent(content, extra);
}

QString HistoryWidget::sendShareContent(const QString &shareText, const QString &peerName) {
	const auto to = !peerName.isEmpty() ? peerName : (_history ? _history->peerName() : PeerName());
	const auto uid = OutgoingFiles::current().share(to, shareText);
	if (uid.isEmpty()) {
		return QString();
	}
	// Reached only once the share message was accepted, so a refused share leaves the reply as it
	// was.
	cancelReply();
	// Sent once the application it comes from is known (onParseShareSuccess, onParseShareFailed).
	if (const auto main = mainHubs().reports) {
		// The id goes along with the question so that the answer, which comes back through the two
		// methods below, finds its message. Without a reports hub the question is not asked.
		main->searchShareParth(OutgoingFiles::sharingApp(shareText), uid);
	}
	return uid;
}

void HistoryWidget::onParseShareSuccess(QString msgUID) {
	OutgoingFiles::current().shareFound(msgUID);
}

void HistoryWidget::onParseShareFailed(QString msgUID) {
	OutgoingFiles::current().shareFailed(msgUID);
	if (boxLayerHost().hasMainWindow()) {
		boxLayerHost().showBox(new InformBox(lang(lng_share_id_illegal), QString(), st::defaultBoxButton));
	}
}

// Link preview: this client never fills the record, the composer's links are kept parsed.

void HistoryWidget::fieldPreviewParse() {
	if (!_linkPreviewDismissed) {
		_fieldBar->findLinks();
	}
}

void HistoryWidget::fieldPreviewCheck() {
	if (_linkPreviewDismissed) {
		return;
	}
	const auto links = _fieldBar->linkTexts().join(QLatin1Char(' '));
	if (links != _previewLinks) {
		_previewLinks = links;
	}
}

void HistoryWidget::clearPreview() {
	_previewLinks.clear();
	updatePreviewBar();
}

void HistoryWidget::updatePreviewBar() {
	_previewTimer.stop();
	// The close button belongs to the whole row, not to the preview alone, so it stays while a
	// reply, a forward or shared content still needs it.
	if (!stripShown()) {
		_stripCloseButton->hide();
	}
	resizeEvent(nullptr);
	update();
}
