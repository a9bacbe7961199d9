#pragma once

// The chat screen: the right-hand part of the main widget that shows one chat at a time, with the
// scrolled message list above the composer. It sends the composer's text through the hub, keeps
// each chat's draft, prepares and uploads files, pictures and voice notes, holds outgoing messages
// until the peer's key bundle arrives, and paints the chat background and the group watermark.

#include "historywidgetbase.h"
#include "gui/inputs/messagefielddelegate.h"
#include "storage/taskqueue.h"

#include <QElapsedTimer>
#include <QMap>
#include <QMutex>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <memory>

class History;
class HistoryItem;
class FileUploader;
class InputToolBar;
class ScrollArea;
class PlainShadow;
class PinnerWidget;
class QMimeData;

namespace Xmpp {
class Message;
class Peer;
} // namespace Xmpp

namespace UploadPrep {
struct PictureSource;
struct PreparedPicture;
} // namespace UploadPrep

// What the chat screen asks of the hub around it. The main widget installs itself; without a hub
// the screen stores, shows and sends through the session itself.
class ChatScreenHub {
public:
	virtual ~ChatScreenHub() = default;

	// Sends the composer's text to the chat; true when the text was handed over (the composer and
	// the stored draft are cleared only then).
	virtual bool sendTextMessage(History *history, const QString &text, const QString &replyTo,
		const QStringList &mentions, bool attention) = 0;
	// Sends a stored outgoing message (a file message once its storage ids are in it).
	virtual void sendStoredMessage(History *history, Xmpp::Message *message, bool attention) = 0;
	// A new outgoing message is shown in its chat and the chat list.
	virtual void newMessageReceived(Xmpp::Message *message) = 0;
	// The outcome of a send (0 sent, 1 failed, 2 timed out); a failed message offers a resend.
	virtual void chatMessageSent(int result, const QString &uid) = 0;
	// Closes the open chat (the chat screen's cancel).
	virtual void closeChat() {}
};

class HistoryWidget : public HistoryWidgetBase, public MessageFieldDelegate {
	Q_OBJECT

public:
	explicit HistoryWidget(QWidget *parent);
	~HistoryWidget() override;

	// The hub, not owned; null goes back to sending through the session directly.
	void setHub(ChatScreenHub *hub);
	ChatScreenHub *hub() const;
	// The hub in use: the installed one, else the screen's own.
	ChatScreenHub *activeHub() const;
	// The uploader, not owned; null takes the application's.
	void setUploader(FileUploader *uploader) { _uploader = uploader; }

	Xmpp::Peer *peer() const { return _openPeer; }
	History *history() const { return _history; }
	InputToolBar *composer() const { return _fieldBar; }
	QString replyTargetId() const { return _replyTargetId; }

	// Opens peer's chat at msgUid (empty: where it was left); an empty peer closes the chat.
	void showPeerHistory(const QString &peer, const QString &msgUid);
	// The message list of the open chat, owned from now on (the list of one chat is made per chat).
	void setMessageList(QWidget *list);
	QWidget *messageList() const { return _messageList; }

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
	void botMenuTextClicked(const QString &text) override;

	// Replaces the composer text as the program's own change (no draft, no change handling).
	void replaceComposerText(const QString &text);
	void dropReplyTarget();
	// The attention permission of the user in a peer: groups letting members send top messages,
	// or the group's owner and managers.
	static bool attentionAllowed(Xmpp::Peer *peer);

	// Drafts: storeDrafts writes the pending draft (a null pointer takes the composer's value).
	void storeDrafts(const QString &replyTo, const QString *text, const bool *previewCancelled);
	void restoreDraftToComposer(bool parsePreview);

	// File uploads. Each preparation returns the new message's id, empty when nothing is sent; a
	// peerName names the target when it is not the open chat, and every check is made on it.
	void uploadFiles(const QStringList &files, PrepareMediaType type);
	void uploadFileContent(const QByteArray &content, PrepareMediaType type);
	void uploadFilePath(const QString &path, PrepareMediaType type, QString replyTo, QString peerName);
	void uploadImagePath(const QString &path, QString replyTo, QString peerName);
	void uploadImage(const QImage &image, QString replyTo);
	QString uploadPhotoContent(const QImage &full, const QImage &thumb, bool attention, QString replyTo, QString peerName);
	QString uploadAudioContent(const QByteArray &bytes, int duration, bool attention, QString replyTo, QString peerName);
	QString uploadVideoPath(const QString &path, const QImage &thumbnail, bool attention, QString replyTo, QString peerName);
	QString uploadDocumentPath(const QString &path, bool attention, QString replyTo, QString peerName);
	void execUploadVideo(const QString &uid);
	void execUploadPhotoDocument(const QString &uid);
	void execUploadDocument(const QString &uid);
	void execUploadPhotoContent(const QString &uid);
	void execUploadAudioContent(const QString &uid);

	// Messages waiting for a peer's key bundle: kept until the answer, failed after the limit,
	// asked again when the session comes back online.
	void addKeyWaitingMessage(const QString &peerName, const QString &uid);
	QStringList takeKeyWaitingMessages(const QString &peerName);
	// Queues an outgoing message and asks for the bundle.
	void queueUntilKeys(const QString &peerName, const QString &uid);
	int keyWaitLimitMs() const { return _keyWaitLimitMs; }
	void setKeyWaitLimitMs(int ms) { _keyWaitLimitMs = ms; }

	// Dragged data: 0 nothing droppable, 1 local files not all pictures, 2 local pictures, 3
	// picture data without files.
	static int computeDragState(const QMimeData *data);
	static QStringList filesFromMime(const QMimeData *data);

	// Renders the watermark text tiled and tilted over the whole picture.
	static void paintGroupWaterMark(QPixmap &picture, const QString &text);
	QString watermarkText() const;

	// The pinned-items panel of a group chat in the security mode: shown with the group's newest
	// unconfirmed top message, removed when there is none. The flag has no effect.
	void showPinner(bool flag = false);
	PinnerWidget *pinner() const { return _pinner; }

	QRect scrollGeometry() const;
	void applyLayoutMode();

signals:
	void cancelled();
	void historyShown(History *history, QString atMsgUid);

public slots:
	void onSend(bool ctrlShiftEnter = false, QString replyTo = QString());
	void onCancel();
	void onReplyForwardPreviewCancel();
	void onDraftSaveDelayed();
	void onDraftSave(bool delayed = false);
	void onPeerBundleKeyQueried(bool result, QString peerName);
	void onPhotoUploaded(QString msgUID, QString fid, QString thumbFid, qulonglong cloudRealSize);
	void onDocumentUploaded(QString msgUID, QString fid, QString thumbFid, qulonglong cloudRealSize);
	void onVideoUploaded(QString msgUID, QString fid, QString thumbFid, qulonglong cloudRealSize);
	void onAudioUploaded(QString msgUID, QString fid, qulonglong cloudRealSize);
	void onDocumentProgress(QString msgUID);
	void onUploadFailed(QString msgUID);
	void onPhotoSelect();
	void onDocumentSelect();
	void onDirectorySelect();
	void onPhotoDrop(const QMimeData *data);
	void onDocumentDrop(const QMimeData *data);
	void onFilesDrop(const QMimeData *data);
	void onSupportGroupWaterMarkChanged();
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
	void prepareForGrab() override;
	void finishGrab() override;

private:
	struct FileMessage;

	void refreshControls();
	void leaveHistory();
	void restoreDraft();
	FileUploader *uploader() const;
	// The target of an upload: the named peer, else the open chat's.
	Xmpp::Peer *uploadTarget(const QString &peerName) const;
	bool refuseUploadTarget(Xmpp::Peer *target, bool pictures);
	bool checkFile(const QString &path, bool sizeCheck, bool emptyCheck);
	bool keepAttention(bool attention, Xmpp::Peer *target);
	FileMessage newFileMessage(int type, Xmpp::Peer *target, bool attention, const QString &replyTo);
	// Builds, stores and shows a prepared file message, then uploads it or waits for keys.
	QString postFileMessage(const FileMessage &file);
	void chooseAndUpload(const QString &title, const QString &filter, PrepareMediaType type);
	void preparePicture(const UploadPrep::PictureSource &source, const FileMessage &file);
	void onPicturePrepared(const FileMessage &file, const UploadPrep::PreparedPicture &picture);
	// Starts the upload of a stored file message with its preview, or of a one-file message.
	void execUploadTwo(const QString &uid, int type, bool thumbFirst);
	void execUploadOne(const QString &uid, int type);
	void applyUploaded(const QString &msgUID, const QString &fid, const QString &thumbFid, qulonglong size,
		bool withThumb);
	void checkKeyWaits();
	void requeryKeyWaits();
	void paintBackground(QPainter &p, const QRect &clip);
	void paintHint(QPainter &p);

	QString _replyTargetId;
	Xmpp::Peer *_openPeer = nullptr;
	History *_history = nullptr;
	ScrollArea *_listScroll = nullptr;
	QPointer<QWidget> _messageList;
	PinnerWidget *_pinner = nullptr;
	InputToolBar *_fieldBar = nullptr;
	PlainShadow *_leftEdgeShadow = nullptr;
	PlainShadow *_topEdgeShadow = nullptr;
	int _dragState = 0;
	int _selectionCount = 0;
	TaskQueue _filePrepQueue;
	bool _programTextChange = false;
	bool _linkPreviewDismissed = false;
	qint64 _draftDirtySince = 0;
	bool _draftTextDirty = false;
	QTimer _draftWriteTimer;
	bool _grabbing = false;
	QMap<QString, QStringList> _mentionedMembers;
	QPixmap _watermark;
	QString _watermarkText;
	ChatScreenHub *_hub = nullptr;
	std::unique_ptr<ChatScreenHub> _sessionHub;
	FileUploader *_uploader = nullptr;

	QMutex _waitingForKeysMutex;
	QMap<QString, QStringList> _waitingForKeys;
	QMap<QString, QElapsedTimer> _waitingSince;
	QTimer _keyWaitTimer;
	int _keyWaitLimitMs = 60000;
};
