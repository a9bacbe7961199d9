#pragma once

// The chat screen: the right-hand part of the main widget that shows one chat at a time, with the
// scrolled message list above the composer. It sends the composer's text through the hub, keeps
// each chat's draft, chooses and prepares files, pictures and voice notes for the outgoing files to
// send, and paints the chat background and the group watermark.

#include "chatscreen/historywidgetbase.h"
#include "gui/inputs/messagefielddelegate.h"
#include "gui/animation.h"
#include "gui/text/text.h"
#include "model/outgoingfiles.h"
#include "storage/taskqueue.h"

#include <QMap>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <memory>

class History;
class HistoryItem;
class HistoryInner;
class InputToolBar;
class ScrollArea;
class MentionsDropdown;
class GroupMemberDropdown;
class EmojiPan;
class DragArea;
class PlainShadow;
class PinnerWidget;
class AttentionWidget;
class IconedButton;
class Painter;
class Dropdown;
class QMimeData;

namespace Xmpp {
class Message;
class Peer;
} // namespace Xmpp

namespace UploadPrep {
struct PictureSource;
struct PreparedPicture;
} // namespace UploadPrep

class HistoryWidget : public HistoryWidgetBase, public MessageFieldDelegate {
	Q_OBJECT

public:
	// The hub is the main widget in the program; without one nothing is sent.
	explicit HistoryWidget(QWidget *parent, const ChatScreenHubs &hubs = ChatScreenHubs());
	~HistoryWidget() override;

	// The hub's roles, not owned.
	void setHubs(const ChatScreenHubs &hubs);
	const ChatScreenHubs &hubs() const { return _hubs; }
	// The roles the hub plays (a stand-in gives only those it plays); a role not given is not asked.
	const ChatScreenHubs &mainHubs() const { return _hubs; }

	History *history() const { return _history; }
	InputToolBar *composer() const { return _fieldBar; }
	QString replyTargetId() const { return _replyTargetId; }
	// The message list of the open chat: one per chat shown, made and deleted by the screen.
	HistoryInner *messageList() const { return _messageList; }
	// The composer's popups and the drop areas shown while files are dragged over the chat.
	MentionsDropdown *mentionsDropdown() const { return _mentionsDropdown; }
	GroupMemberDropdown *memberDropdown() const { return _memberDropdown; }
	EmojiPan *emojiPanel() const { return _emojiPanel; }
	DragArea *documentDropArea() const { return _documentDropArea; }
	DragArea *photoDropArea() const { return _photoDropArea; }

	// ChatScreenPane and the roles it plays for the hub.
	PeerName peer() const override;
	// Opens peer's chat at msgUid (empty: where it was left); an empty peer closes the chat.
	void showPeerHistory(const PeerName &peer, const QString &msgUid) override;
	QString activeMsgId() const override;
	bool openChatIsActive() const override;
	void updateControls() override;
	void setInnerFocus() override;
	QList<QWidget*> focusStops() const override;
	void activate() override;
	void scrollToEnd() override;
	bool showOlderPulled() override;
	void repaintItem(const HistoryItem *item) override;
	void itemChanged(HistoryItem *item) override;
	void itemRemoved(HistoryItem *item) override;
	void peerUpdated(const PeerName &peer) override;
	void refreshPinnerPanel(bool force) override;
	// What the histories report (their signals).
	void newMessagesArrived(const PeerName &peer);
	// A new unread message of history: its unread bar goes when the list is at its end.
	void unreadMessageAdded(History *history, HistoryItem *item);
	void historyWasCleared(History *history);
	void itemResized(HistoryItem *item, bool scrollTo);
	// Messages already taken out of the store and the histories: the screen drops what it still
	// shows of them (selection, reply, pinned panel).
	void messagesRemoved(const PeerName &peer, const QStringList &ids);
	// A whole conversation was emptied up to a time (all bits set: everything).
	void conversationDestroyed(const PeerName &peer, const PeerName &user, qulonglong timestamp);
	void fillSelectedItems(QMap<QString, HistoryItem*> &items) override;
	void cancelReply() override;
	void updateForwarding() override;
	void applyDraft() override;
	QString uploadPhoto(const QImage &full, const QImage &thumb, bool attention, const PeerName &to) override;
	QString uploadPhotoBytes(const QByteArray &picture, const QImage &thumb, bool attention, const PeerName &to) override;
	QString uploadVoice(const QByteArray &bytes, int duration, bool attention, const PeerName &to) override;
	QString uploadVideo(const QString &path, const QImage &thumb, bool attention, const PeerName &to) override;
	QString uploadDocument(const QString &path, bool attention, const PeerName &to) override;
	void uploadFiles(const QStringList &files) override;
	QList<QString> returnPoints() const override;
	void addReturnPoint(HistoryItem *item) override;
	void restoreReturnPoints(const PeerName &peer, const QList<QString> &points) override;
	void startSlideIn(const QPixmap &content, const QPixmap &topBar, bool back) override;
	void finishSlideIn() override;
	void updateStatusText() override;
	void paintTopBar(QPainter &p, double over, int decreaseWidth) override;
	void sendSharedContent(const QString &content, const QString &extra) override;
	void connectMainWidgetSignals() override;
	// A click on the top bar closes the chat in the narrow layout, where the chat list is behind it.
	void topBarClick() override;

	// HistoryWidgetBase.
	void cancelOrClearSelection() override;
	void onMentionHashtagOrBotCommandInsert(QString str, QString jid) override;
	void updateSelection() override;
	void forwardMessage() override;
	void onForwardSelected() override;
	void deleteMessage() override;
	void onDeleteSelected() override;
	void remoteDestroyMessage() override;
	void onRemoteDestroySelected() override;
	void selectMessage() override;
	void onClearSelected() override;
	void onClearOneSelected() override;
	void groupMessageStatusFetch() override;
	void onReplyToMessage() override;
	bool isAttentionPanelShown() override;
	ChatSelectionHub *selectionHub() const override { return _hubs.selection; }
	void showAttentionPanel() override;
	void hideAttentionPanel(bool destroy) override;

	// MessageFieldDelegate.
	void onFieldUploadImage(const QImage &image, PrepareMediaType type, const QString &text, bool flag) override;
	void onFieldUploadFile(const QString &path, PrepareMediaType type, bool flag) override;
	void fieldSend(bool ctrlShiftEnter) override;
	void fieldCancel() override;
	void fieldTabbed() override;
	void fieldResized() override;
	void fieldFocused() override;
	void fieldTextChanged() override;
	void fieldPreviewParse() override;
	void fieldPreviewCheck() override;
	void fieldScrolled() override;
	void fieldCursorChanged() override;
	void fieldContentChanged() override;
	void documentClicked() override;
	void photoClicked() override;
	void screenShotClicked() override;
	void atClicked() override;
	bool isGroupChat() override;
	void videoCallClicked() override;
	bool canStartCall() override;
	void sendClicked() override;
	void muteUnmuteClicked() override;
	void groupVoteClicked() override;
	void groupReviewClicked() override;
	bool isGroupChatForTools() override;
	QString fieldPeer() override;
	void recordDone(const QByteArray &data, int samples, const QString &text, const QString &peer) override;
	void recordUnavailable() override;
	void botMenuTextClicked(const QString &text) override;

	// Replaces the composer text as the program's own change (no draft, no change handling).
	void replaceComposerText(const QString &text);
	void dropReplyTarget();
	// The hub holds messages to forward into this chat and the composer is there to send them.
	bool isForwarding() const;
	// The row above the composer shows a reply or a forward in progress.
	bool stripShown() const;
	IconedButton *stripCloseButton() const { return _stripCloseButton; }
	// Where the quoted text of the reply row lies; a click there shows the replied message.
	QRect stripTextRect() const;
	// The button that jumps to the newest message: shown while newer messages are out of view.
	IconedButton *toNewestButton() const { return _toNewestButton; }
	void refreshToNewestButton();
	// The message a chat was opened at is lit for a moment.
	void highlightMessage(const QString &uid);
	void endHighlight();
	QString highlightedMsgId() const { return _highlightedMsgId; }
	uint64 highlightElapsed(const QString &messageId) const override;
	void stopHighlight() override;
	// Return points: where jumps inside the chat came from; the to-newest button goes back to the
	// last one before it goes to the end.
	void clearReturnPoints();
	HistoryItem *returnItem() const;

	// The slide that brings the screen in over what was shown before; one step, false once ended.
	bool animStep_show(double ms);
	bool isSliding() const;

	// The top bar's status line for the open chat (remark, members, cloud capacity, ids).
	QString statusText() const { return _statusTextValue; }

	// Content shared from another program becomes a share message of the chat (peerName, else the
	// open one); it goes out once the hub has looked up the sharing application. The new id.
	QString sendShareContent(const QString &shareText, const QString &peerName);

	// Link preview: the composer's links are parsed, the record stays empty in this client.
	void clearPreview();
	void updatePreviewBar();

	// The composer's capture waits a moment so that its menu is gone from the screen first.
	bool screenShotPending() const { return _screenShotTimer.isActive(); }

	// The composer's attach and screenshot menus.
	Dropdown *attachMenu() const { return _attachDropdown; }
	Dropdown *screenShotMenu() const { return _screenShotDropdown; }
	// The attention permission of the user in a peer: groups letting members send top messages,
	// or the group's owner and managers.
	static bool attentionAllowed(Xmpp::Peer *peer);

	// Drafts: storeDrafts writes the pending draft (a null pointer takes the composer's value).
	void storeDrafts(const QString &replyTo, const QString *text, const bool *previewCancelled);
	void restoreDraftToComposer(bool parsePreview);

	// File uploads. Each preparation returns the new message's id, empty when nothing is sent; a
	// peerName names the target when it is not the open chat, and every check is made on it. The
	// prepared file goes to the outgoing files (model/outgoingfiles.h), which build, store, show,
	// upload and send it; the names below that start or follow an upload forward to them.
	void uploadFiles(const QStringList &files, PrepareMediaType type);
	void uploadFileContent(const QByteArray &content, PrepareMediaType type);
	void uploadFilePath(const QString &path, PrepareMediaType type, QString replyTo, QString peerName);
	void uploadImagePath(const QString &path, QString replyTo, QString peerName);
	void uploadImage(const QImage &image, QString replyTo);
	QString uploadPhotoContent(const QImage &full, const QImage &thumb, bool attention, QString replyTo, QString peerName);
	// The picture's bytes sent as they are.
	QString uploadPhotoBytes(const QByteArray &picture, const QImage &thumb, bool attention, QString replyTo,
		QString peerName);
	QString uploadAudioContent(const QByteArray &bytes, int duration, bool attention, QString replyTo, QString peerName);
	QString uploadVideoPath(const QString &path, const QImage &thumbnail, bool attention, QString replyTo, QString peerName);
	QString uploadDocumentPath(const QString &path, bool attention, QString replyTo, QString peerName);
	void execUploadVideo(const QString &uid);
	void execUploadPhotoDocument(const QString &uid);
	void execUploadDocument(const QString &uid);
	void execUploadPhotoContent(const QString &uid);
	void execUploadAudioContent(const QString &uid);

	// Messages waiting for a peer's key bundle, held by the outgoing files: kept until the answer,
	// failed after the limit, asked again when the session comes back online.
	void addKeyWaitingMessage(const QString &peerName, const QString &uid);
	QStringList takeKeyWaitingMessages(const QString &peerName);
	// Queues an outgoing message and asks for the bundle.
	void queueUntilKeys(const PeerName &peerName, const QString &uid);
	void setKeyWaitLimitMs(int ms);

	// Dragged data: 0 nothing droppable, 1 local files not all pictures, 2 local pictures, 3
	// picture data without files.
	static int computeDragState(const QMimeData *data);
	static QStringList filesFromMime(const QMimeData *data);
	// Shows and labels the drop areas for the drag state.
	void refreshDropAreas();

	// The mention popup follows the word at the composer's cursor: "@" in a group, "#" opening
	// the message.
	void refreshMentionPopup();
	// The group member popup of the open group: opened, or closed when open.
	void toggleGroupMembers() override;

	// Renders the watermark text tiled and tilted over the whole picture.
	static void paintGroupWaterMark(QPixmap &picture, const QString &text);
	QString watermarkText() const;

	// The pinned-items panel of a group chat in the security mode: shown with the group's newest
	// unconfirmed top message, removed when there is none. The flag has no effect.
	void showPinner(bool flag = false);
	PinnerWidget *pinner() const { return _pinner; }

	QRect scrollGeometry() const;
	void applyLayoutMode();

public slots:
	void onSend(bool ctrlShiftEnter = false, QString replyTo = QString());
	// The hub's delete and destroy confirmations.
	void onDeleteSelectedSure();
	void onDeleteContextSure();
	void onRemoteDestroySelectedSure();
	void onRemoteDestroyContextSure();
	void onMoveToCategorySelected() override;
	void onChooseMember(QString name);
	void onCancel();
	void onReplyForwardPreviewCancel();
	void onHistoryToEnd();
	void onAnimActiveStep();
	void onScreenShotWithAppSelect();
	void onScreenShotWithoutAppSelect();
	void onDraftSaveDelayed();
	void onDraftSave(bool delayed = false);
	void onPeerBundleKeyQueried(bool result, QString peerName);
	void onPhotoUploaded(QString msgUID, QString fid, QString thumbFid, qulonglong cloudRealSize);
	void onDocumentUploaded(QString msgUID, QString fid, QString thumbFid, qulonglong cloudRealSize);
	void onVideoUploaded(QString msgUID, QString fid, QString thumbFid, qulonglong cloudRealSize);
	void onAudioUploaded(QString msgUID, QString fid, qulonglong cloudRealSize);
	void onDocumentProgress(QString msgUID, int type);
	void onUploadFailed(QString msgUID, int type);
	void onPhotoSelect();
	void onDocumentSelect();
	void onDirectorySelect();
	void onPhotoDrop(const QMimeData *data);
	void onDocumentDrop(const QMimeData *data);
	void onFilesDrop(const QMimeData *data) override;
	void onSupportGroupWaterMarkChanged();
	void onParseShareSuccess(QString msgUID);
	void onParseShareFailed(QString msgUID);
	void onPinnerClose();
	void onPinnerSetId();
	void onGroupTopRequested(QString groupname);
	void onGroupTopConfirmed(QString groupname);
	void onMsgAttentionChanged(QString groupname, QString uuid);
	void updateScrollerSize();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void keyPressEvent(QKeyEvent *e) override;
	void dragEnterEvent(QDragEnterEvent *e) override;
	void dragLeaveEvent(QDragLeaveEvent *e) override;
	void dropEvent(QDropEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void mousePressEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void mouseReleaseEvent(QMouseEvent *e) override;
	void contextMenuEvent(QContextMenuEvent *e) override;
	bool eventFilter(QObject *obj, QEvent *e) override;
	void prepareForGrab() override;
	void finishGrab() override;

private:
	void refreshControls();
	// The ids of the selected messages (with their unique ids), the selection then cleared.
	QVector<QString> takeSelectedIds(QStringList *uniqueIds);
	void closeBoxes();
	void placeComposerPopups();
	void placeDropAreas();
	// Drops refused in a voice-only or forbidden group, or under an attention panel not allowed.
	bool refuseGroupDrop();
	void endDrag();
	void leaveHistory();
	void pauseVoicePlaying();
	void restoreDraft();
	// The target of an upload: the named peer, else the open chat's.
	Xmpp::Peer *uploadTarget(const QString &peerName) const;
	bool refuseUploadTarget(Xmpp::Peer *target, bool pictures);
	bool checkFile(const QString &path, bool sizeCheck, bool emptyCheck);
	bool keepAttention(bool attention, Xmpp::Peer *target);
	OutgoingFile newFileMessage(int type, Xmpp::Peer *target, bool attention, const QString &replyTo);
	// A prepared file message to the outgoing files, quoting the composer's reply where it names
	// none; the id, empty when nothing was sent.
	QString postFileMessage(OutgoingFile file);
	void chooseAndUpload(const QString &title, const QString &filter, PrepareMediaType type);
	// A picture message to the open chat or peerName, its picture prepared off the window's thread.
	QString uploadPicture(const UploadPrep::PictureSource &source, bool attention, const QString &replyTo,
		const QString &peerName);
	void preparePicture(const UploadPrep::PictureSource &source, const OutgoingFile &file);
	void onPicturePrepared(const OutgoingFile &file, const UploadPrep::PreparedPicture &picture);
	void connectHistories();
	void paintBackground(QPainter &p, const QRect &clip);
	void paintHint(QPainter &p);
	void paintFieldBarPreview(Painter &p);
	void refreshReplyTitle();
	// The reply row laid out again for the reply target (a target gone drops it).
	void relayoutReplyStrip();
	void updateStripHover(const QPoint &pos);
	void chooseScreenShotType(int type);
	void makeMessageList();
	// The next or the previous chat of the chat list, opened.
	void moveToChat(bool next);
	// Shows the last return point still in the chat (dropping it); false when none is left.
	bool goToReturnPoint();
	void paintSlide(QPainter &p);

	QStringList _returnPoints;
	Animation _slideAnimation;
	QPixmap _slideOldPicture, _slideNewPicture, _slideOldTopBar, _slideNewTopBar;
	anim::IntValue _slideOldX, _slideNewX;
	anim::FloatValue _slideShade;
	Text _statusText;
	QString _statusTextValue;
	QString _previewLinks;
	QTimer _previewTimer;
	QTimer _screenShotTimer;
	QString _replyTargetId;
	Text _replyTitle;
	Text _replyBody;
	Text _shareTitle;
	Text _shareBody;
	bool _stripIconPressed = false;
	bool _stripTextHovered = false;
	IconedButton *_stripCloseButton = nullptr;
	IconedButton *_toNewestButton = nullptr;
	// The panel releases itself when it slides out or its chat goes.
	QPointer<AttentionWidget> _attention;
	QString _highlightedMsgId;
	// When the highlight started; 0 once it is over (the next step of the timer ends it).
	qint64 _highlightStarted = 0;
	QTimer _highlightTimer;
	Dropdown *_attachDropdown = nullptr;
	Dropdown *_screenShotDropdown = nullptr;
	Xmpp::Peer *_openPeer = nullptr;
	History *_history = nullptr;
	ScrollArea *_listScroll = nullptr;
	HistoryInner *_messageList = nullptr;
	PinnerWidget *_pinner = nullptr;
	MentionsDropdown *_mentionsDropdown = nullptr;
	GroupMemberDropdown *_memberDropdown = nullptr;
	InputToolBar *_fieldBar = nullptr;
	EmojiPan *_emojiPanel = nullptr;
	DragArea *_documentDropArea = nullptr;
	DragArea *_photoDropArea = nullptr;
	PlainShadow *_leftEdgeShadow = nullptr;
	PlainShadow *_topEdgeShadow = nullptr;
	int _dragState = 0;
	int _selectionCount = 0;
	TaskQueue _filePrepQueue;
	bool _programTextChange = false;
	bool _linkPreviewDismissed = false;
	qint64 _draftDirtySince = 0;
	// When the draft was last written: the next write waits for the gap after it.
	qint64 _lastDraftWrite = 0;
	bool _draftTextDirty = false;
	QTimer _draftWriteTimer;
	bool _grabbing = false;
	QMap<QString, QStringList> _mentionedMembers;
	QPixmap _watermark;
	// The background scaled to the widget, made again when either changes: a smooth scale of the
	// whole picture in every paint took 15-30 ms of the window's turn under a flood of texts.
	QPixmap _backgroundScaled;
	qint64 _backgroundKey = 0;
	QString _watermarkText;
	ChatScreenHubs _hubs;
};
