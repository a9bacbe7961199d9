/*
 * Runs the chat screen: opens a peer's history, lays out composer, message list and pinned panel,
 * keeps drafts, and turns typed text, files, pictures, voice notes and drops into messages. An
 * attachment passes refusal checks, preparation on a task queue, postFileMessage, an upload and
 * applyUploaded before the stored message is sent. Sending goes through activeHub, the installed
 * hub or the built-in session hub. Later steps find a message again by its uid, so it has to be in
 * the message store first. Messages whose peer has no keys yet wait in _waitingForKeys until an
 * answer or a timeout.
 */
#include "historywidget.h"

#include "app.h"
#include "fileuploader.h"
#include "history.h"
#include "mainwidget.h"
#include "pinnerwidget.h"
#include "structs.h"
#include "uploadprep.h"
#include "window.h"

#include "boxes/confirmbox.h"
#include "boxes/photosendbox.h"
#include "core/logs.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/filedialog.h"
#include "gui/inputs/inputtoolbar.h"
#include "gui/scrollarea.h"
#include "gui/text/text.h"
#include "lang/lang.h"
#include "peximanager/grouptopmanager.h"
#include "storage/filecachetask.h"
#include "storage/filelocation.h"
#include "storage/imagereader.h"
#include "storage/localstorage.h"
#include "style/style.h"
#include "xmpp/vorin.h"
#include "xmpp/xmppgroup.h"
#include "xmpp/xmppmanager.h"
#include "xmpp/xmppmessagefactory.h"
#include "xmpp/xmppmessagestore.h"
#include "xmpp/xmpppeers.h"
#include "xmpp/xmppresulthandler.h"
#include "xmpp/xmppserver.h"
#include "xmpp/xmppuser.h"
#include "xmpp/xmpputils.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpression>
#include <QThread>
#include <QtMath>

#include <memory>

namespace {

constexpr quint32 kFileLocationType = 0xAA963B05;
// The first value is the quiet time after the last change before the draft timer fires; the second
// limits how long a run of changes may keep restarting it.
constexpr int kDraftWriteDelayMs = 1000;
constexpr qint64 kDraftWriteCapMs = 5000;
constexpr int kFilePrepStopMs = 5000;
// Longer texts are cut into pieces of this many QChars: 10000 become three messages of 4096, 4096
// and 1808.
constexpr int kMaxTextPart = 4096;

qint64 nowMs() {
	return QDateTime::currentMSecsSinceEpoch();
}

bool isGroupId(const QString &peer) {
	// "u12_7" is a group id and "u12" is not, since the underscore is required. The digits are
	// optional, so "u_" matches too.
	static const QRegularExpression group(QStringLiteral("^u\\d*_\\d*$"));
	return group.match(peer).hasMatch();
}

QString selfId() {
	return Xmpp::self();
}

void showInform(const QString &text) {
	// Without a main window the text is dropped silently.
	if (const auto window = App::wnd()) {
		window->showBox(new InformBox(text));
	}
}

void activateWindow() {
	if (const auto window = App::wnd()) {
		window->activateWindow();
	}
}

// The last "/"-separated part of a path: what the storage text and the wire keep of a file.
QString bareName(const QString &path) {
	// "a/b.txt" gives "b.txt"; a path without a slash is returned whole, and one that ends in a
	// slash gives an empty string.
	const auto slash = path.lastIndexOf('/');
	return (slash < 0) ? path : path.mid(slash + 1);
}

// The chat screen's own sending when no hub is installed: the message is stored, shown in the
// registry's history and sent through the session manager, whose answer marks it sent or failed.
class SessionChatScreenHub final : public ChatScreenHub {
public:
	// A plain pointer is enough here: the screen owns this hub through _sessionHub, so the hub
	// does not outlive it.
	explicit SessionChatScreenHub(HistoryWidget *screen) : _screen(screen) {
	}

	// False means that nothing was stored, and onSend then keeps the typed text. True means that
	// each piece was stored and handed on; a send that fails later shows as the message's error
	// state, not in this result.
	bool sendTextMessage(History *history, const QString &text, const QString &replyTo,
			const QStringList &mentions, bool attention) override {
		const auto trimmed = text.trimmed();
		if (!history || trimmed.isEmpty()) {
			return false;
		}
		Q_UNUSED(replyTo);
		for (int from = 0; from < trimmed.size(); from += kMaxTextPart) {
			const std::unique_ptr<Xmpp::MessageFactory> factory(Xmpp::MessageFactory::create(Xmpp::Message::Text));
			factory->setContent(trimmed.mid(from, kMaxTextPart));
			factory->setWith(history->peerName());
			factory->setAttention(attention);
			const auto message = factory->create();
			if (!mentions.isEmpty()) {
				message->setAtNames(mentions);
			}
			// The message is stored and shown before it is sent, because chatMessageSent and the
			// key queue find it again by uid and skip a uid the store does not know.
			Xmpp::messageData()->cacheMessage(history->peerName(), message);
			Xmpp::messageData()->addMessage(history->peerName(), message);
			newMessageReceived(message);
			sendStoredMessage(history, message, attention);
		}
		return true;
	}

	void sendStoredMessage(History *history, Xmpp::Message *message, bool attention) override {
		Q_UNUSED(history);
		Q_UNUSED(attention);
		if (!message) {
			return;
		}
		const auto peer = message->with();
		const auto session = Xmpp::xmppManager();
		// A message marked for security waits until the peer's keys are known;
		// onPeerBundleKeyQueried then brings it back to this method. A message without the mark
		// does not wait.
		if (message->security() && !session->hasPeerE2EKeys(peer)) {
			_screen->queueUntilKeys(peer, message->uniqueId());
			return;
		}
		const auto uid = message->uniqueId();
		const auto chat = message->dump();
		// A message that gives nothing to send, or that the session does not take, is reported as
		// failed right here, so that it ends in the error state just as it does after a failed
		// answer.
		if (!chat || !session->sendChatMessage(peer, chat, QSharedPointer<Outcome>::create(_screen))) {
			chatMessageSent(Xmpp::XmppResultFailed, uid);
		}
	}

	void newMessageReceived(Xmpp::Message *message) override {
		App::allHistories().appendMessage(message, NewMessageUnread);
	}

	void chatMessageSent(int result, const QString &uid) override {
		const auto message = Xmpp::messageData()->message(uid);
		if (!message) {
			return;
		}
		// A success always wins: it also clears an earlier error, while a failure that arrives
		// after a success is ignored, so a delivered message does not go back to failed.
		if (result == Xmpp::XmppResultSuccess) {
			message->setState(Xmpp::Message::Success);
		} else if (message->state() != Xmpp::Message::Success) {
			message->setState(Xmpp::Message::Error);
		}
		// Only a loaded item needs a repaint; the new state is already in the stored message.
		if (const auto item = App::itemById(message->with(), uid)) {
			historyHost()->repaintItem(message->with(), item);
		}
	}

private:
	// Takes the session manager's answer for one send. It can outlive the screen, so it holds a
	// QPointer, and it reports to activeHub rather than to the hub that created it, so a hub
	// installed in the meantime gets the result.
	class Outcome final : public Xmpp::XmppAbstractResultHandler {
	public:
		explicit Outcome(HistoryWidget *screen) : _screen(screen) {
		}
		void stanzaResult(Xmpp::XmppResult, XcStanza*) override {
		}
		void messageResult(Xmpp::XmppResult result, QString messageId) override {
			if (_screen) {
				_screen->activeHub()->chatMessageSent(int(result), messageId);
			}
		}
		void ctrlMessageResult(Xmpp::XmppResult, QString, QString) override {
		}
		void messageLoadResult(QString, QVector<QString>, TaskId) override {
		}
		void messageSearchResult(bool, int, QVector<Xmpp::Message*>, TaskId) override {
		}
		void dialogLoadResult(QMap<QString, Xmpp::Dialog>, TaskId) override {
		}

	private:
		QPointer<HistoryWidget> _screen;
	};

	HistoryWidget *_screen = nullptr;
};

} // namespace

// A file message being prepared: everything the message is built from.
struct HistoryWidget::FileMessage {
	Xmpp::Message::ChatMessageType type = Xmpp::Message::File;
	// Chosen before the preparation starts; the same id names the message, its upload and its
	// local records.
	QString uid;
	// A name and not a pointer: postFileMessage looks the peer up again once the preparation is
	// done.
	QString peer;
	bool attention = false;
	bool security = false;
	QString prefix; // "selva_" in the user's own chat (the cloud disk)
	QString replyTo;
	QString path; // the file sent
	QString fileName; // its cache name for content made here, else its own name
	qint64 size = 0;
	QString thumbPath;
	QString thumbName;
	qint64 thumbSize = 0;
	QSize thumbDimensions;
	int duration = 0;
	// The whole voice note, kept to check the size of the cached file and to fill the audio
	// record.
	QByteArray audioBytes;
};

// Builds the child widgets and wires timers and session signals. Composer and list area start
// hidden: refreshControls shows the composer with the first open chat and the list area once
// setMessageList has given it a list. _sessionHub exists from the start, so activeHub does not
// return null.
HistoryWidget::HistoryWidget(QWidget *parent)
: HistoryWidgetBase(parent)
, _listScroll(new ScrollArea(this, st::historyScroll, false))
, _fieldBar(new InputToolBar(this, this, st::taMsgField, lang(lng_message_ph)))
, _leftEdgeShadow(new PlainShadow(this, st::shadowColor))
, _topEdgeShadow(new PlainShadow(this, st::shadowColor))
, _filePrepQueue(this, kFilePrepStopMs)
, _sessionHub(std::make_unique<SessionChatScreenHub>(this)) {
	qDebug() << __FILE__ << __LINE__ << QStringLiteral("init history widget running thread %1")
		.arg(quintptr(QThread::currentThreadId()));
	_listScroll->setFocusPolicy(Qt::NoFocus);
	setAcceptDrops(true);
	_fieldBar->hide();
	_listScroll->hide();
	_listScroll->move(0, 0);
	_topEdgeShadow->hide();
	_leftEdgeShadow->setVisible(cWideMode());

	_draftWriteTimer.setSingleShot(true);
	connect(&_draftWriteTimer, &QTimer::timeout, this, [this] { onDraftSave(); });
	connect(_fieldBar, &InputToolBar::emojiSelected, this, [] {});

	// This timer runs only while messages wait for keys: queueUntilKeys starts it and
	// checkKeyWaits stops it.
	_keyWaitTimer.setInterval(1000);
	connect(&_keyWaitTimer, &QTimer::timeout, this, &HistoryWidget::checkKeyWaits);

	const auto session = Xmpp::xmppManager();
	connect(session, &Xmpp::XmppManager::peerBundleKeyQueried, this, &HistoryWidget::onPeerBundleKeyQueried,
		Qt::UniqueConnection);
	connect(session, &Xmpp::XmppManager::serverSupportGroupWaterMarkChange, this,
		&HistoryWidget::onSupportGroupWaterMarkChanged);
	// A bundle asked for while offline was never sent: ask again once the session is back.
	connect(session, &Xmpp::XmppManager::xmppOnline, this, &HistoryWidget::requeryKeyWaits);
	connect(session, &Xmpp::XmppManager::msgAttentionChanged, this, &HistoryWidget::onMsgAttentionChanged);
	connect(session, &Xmpp::XmppManager::groupTopConfirmed, this, &HistoryWidget::onGroupTopConfirmed);
	connect(GroupTopManager::instance(), &GroupTopManager::groupTopRequested, this,
		&HistoryWidget::onGroupTopRequested);
}

HistoryWidget::~HistoryWidget() {
	// Deleted here, while the members of this class still exist. Left to the destructor of the
	// parent widget, the list would go only after they are gone.
	delete _messageList.data();
}

// Passing null returns sending to the session hub, as activeHub falls back to it.
void HistoryWidget::setHub(ChatScreenHub *hub) {
	_hub = hub;
}

// Gives the installed hub only, so the result may be null; code that sends uses activeHub instead.
ChatScreenHub *HistoryWidget::hub() const {
	return _hub;
}

FileUploader *HistoryWidget::uploader() const {
	return _uploader ? _uploader : App::fileUploader();
}

ChatScreenHub *HistoryWidget::activeHub() const {
	return _hub ? _hub : _sessionHub.get();
}

// Opening a chat.

void HistoryWidget::leaveHistory() {
	if (!_history) {
		return;
	}
	// The composer's state is copied into the history first, so that coming back to the chat
	// restores it from memory. storeDrafts then writes it to disk, but only if a change is still
	// pending.
	_history->setDraftText(_fieldBar->getLastText());
	_history->setDraftExtra(_replyTargetId);
	const ComposerCursorState cursor(_fieldBar);
	_history->draftCursorPosition = cursor.position;
	_history->draftCursorAnchor = cursor.anchor;
	_history->draftScroll = cursor.scroll;
	_history->draftFlag = _linkPreviewDismissed ? 1 : 0;
	const auto text = _history->draftText();
	const bool dismissed = _linkPreviewDismissed;
	storeDrafts(_replyTargetId, &text, &dismissed);
	if (_history->peer()) {
		Xmpp::xmppManager()->cleanSessionUnread(_history->peerName());
	}
	// Cleared last, since storeDrafts and the unread reset still need the history.
	_history = nullptr;
}

void HistoryWidget::showPeerHistory(const QString &peer, const QString &msgUid) {
	PEXI_LOG_DEBUG(QStringLiteral("show peer %1 history, show at msg_id %2").arg(peer, msgUid));
	// Asking for the chat that is already open only repaints: the draft and the list stay as they
	// are and historyShown is not emitted.
	if (_history && _history->peerName() == peer && !peer.isEmpty()) {
		update();
		return;
	}
	// The old chat is left before the reply target is cleared and the composer refilled, because
	// leaveHistory saves both. The old list is deleted too; the one for the new chat has to arrive
	// through setMessageList.
	leaveHistory();
	_replyTargetId.clear();
	delete _messageList.data();
	_messageList = nullptr;
	if (_pinner) {
		_pinner->hide();
		_pinner->deleteLater();
		_pinner = nullptr;
	}
	_openPeer = peer.isEmpty() ? nullptr : Xmpp::peerData()->peer(peer);
	_selectionCount = 0;
	if (_openPeer) {
		_history = App::historyForPeer(peer);
		restoreDraft();
	} else {
		_programTextChange = true;
		_fieldBar->setText(QString());
		_programTextChange = false;
	}
	refreshControls();
	resizeEvent(nullptr);
	showPinner(false);
	if (_openPeer && _fieldBar->isVisible()) {
		_fieldBar->setFieldFocus();
	}
	update();
	// Emitted last, when composer, draft and layout already belong to the new chat. The history is
	// null when no chat is open.
	emit historyShown(_history, msgUid);
}

// Takes over the list: the previous one is deleted here, and the new one at the next change of
// list or chat or in the destructor. Setting the same list again returns early, as the delete
// would otherwise destroy the very list being set.
void HistoryWidget::setMessageList(QWidget *list) {
	if (_messageList == list) {
		return;
	}
	delete _messageList.data();
	_messageList = list;
	if (list) {
		_listScroll->setWidget(list);
	}
	refreshControls();
	updateScrollerSize();
}

void HistoryWidget::refreshControls() {
	_topEdgeShadow->setVisible(_openPeer != nullptr);
	if (!_history) {
		_listScroll->hide();
		if (_fieldBar->isVisible()) {
			_fieldBar->hide();
			resizeEvent(nullptr);
			update();
		}
		return;
	}
	_listScroll->setVisible(_messageList != nullptr);
	// The composer lives on from chat to chat, so its voice-only mode is compared with the open
	// group each time and switched off again for peers that are not groups.
	if (const auto group = _openPeer ? _openPeer->asGroup() : nullptr) {
		if (_fieldBar->isVoiceOnly() != group->voiceState()) {
			_fieldBar->setVoiceOnly(group->voiceState());
		}
	} else if (_fieldBar->isVoiceOnly()) {
		_fieldBar->setVoiceOnly(false);
	}
	if (_fieldBar->isHidden()) {
		_fieldBar->show();
		_fieldBar->updateControls();
		resizeEvent(nullptr);
		update();
	}
}

// Layout and painting.

void HistoryWidget::resizeEvent(QResizeEvent *e) {
	// The event has to stay unused: many methods of this class call resizeEvent with a null
	// pointer to redo the layout.
	Q_UNUSED(e);
	const auto w = width(), h = height();
	if (_pinner) {
		_pinner->setGeometry(0, 0, w, _pinner->height());
	}
	_fieldBar->resize(w, _fieldBar->height());
	_fieldBar->move(0, h - _fieldBar->height());
	updateScrollerSize();
	const auto line = int(st::lineWidth);
	// In wide mode the top line leaves room for the line at the left edge, except during a grab,
	// when that line is hidden.
	const auto left = (cWideMode() && !_grabbing) ? line : 0;
	_topEdgeShadow->setGeometry(left, 0, w - left, line);
	_leftEdgeShadow->setGeometry(0, 0, line, h);
}

void HistoryWidget::updateScrollerSize() {
	auto available = height(), top = 0;
	if (_pinner) {
		top = _pinner->height();
		available -= top;
	}
	if (_fieldBar->isVisible()) {
		available -= _fieldBar->height();
	}
	// Read before the geometry changes, since the resize moves the maximum. A list that stood at
	// its end is put back at its end; for any other position the scroll value is not set here.
	const auto atEnd = _listScroll->verticalScrollBar()->maximum() <= _listScroll->verticalScrollBar()->value();
	if (_listScroll->width() != width() || _listScroll->height() != available || _listScroll->y() != top) {
		// A composer and a panel that are together higher than the screen would make the height
		// negative, hence the lower bound.
		_listScroll->setGeometry(0, top, width(), qMax(available, 0));
		if (_messageList) {
			// The list is made at least as high as the visible area, so a short chat still fills
			// it.
			_messageList->resize(width(), qMax(_messageList->height(), available));
			if (atEnd) {
				_listScroll->verticalScrollBar()->setValue(_listScroll->verticalScrollBar()->maximum());
			}
		}
	}
}

QRect HistoryWidget::scrollGeometry() const {
	return _listScroll->geometry();
}

void HistoryWidget::applyLayoutMode() {
	_leftEdgeShadow->setVisible(cWideMode());
	resizeEvent(nullptr);
}

// Has to be paired with finishGrab, which brings the left line back in wide mode and clears
// _grabbing; until then the top line covers the full width.
void HistoryWidget::prepareForGrab() {
	_leftEdgeShadow->hide();
	_grabbing = true;
	resizeEvent(nullptr);
}

void HistoryWidget::finishGrab() {
	_leftEdgeShadow->setVisible(cWideMode());
	_grabbing = false;
	resizeEvent(nullptr);
}

void HistoryWidget::paintBackground(QPainter &p, const QRect &clip) {
	const auto background = cChatBackground();
	if (!background || background->isNull()) {
		p.fillRect(clip, st::wndBG->brush);
		return;
	}
	const auto ratio = background->devicePixelRatio();
	if (cTileBackground()) {
		// Tiles start at the last tile edge at or before the clip, so that partial repaints line
		// up: with tiles 50 wide and a clip from 130 the first column starts at 100. qMax keeps
		// the step at 1 or more, as 0 would divide by zero.
		const auto tileW = qMax(1, int(background->width() / ratio));
		const auto tileH = qMax(1, int(background->height() / ratio));
		for (int x = (clip.left() / tileW) * tileW; x <= clip.right(); x += tileW) {
			for (int y = (clip.top() / tileH) * tileH; y <= clip.bottom(); y += tileH) {
				p.drawPixmap(x, y, *background);
			}
		}
		return;
	}
	// Filled with the aspect ratio kept and cropped at the centre.
	const QSizeF source = QSizeF(background->size()) / ratio;
	// The larger factor is the one that fills both directions. With a pixel ratio of 1, a 1000x500
	// picture on a 500x500 screen gives the factors 0.5 and 1, so scale is 1 and the middle
	// 500x500 part, from x = 250, is drawn.
	const auto scale = qMax(width() / source.width(), height() / source.height());
	const QSizeF shown(width() / scale, height() / scale);
	// The sizes above are in logical units; the source rectangle of drawPixmap counts in the
	// pixels of the pixmap, so each value is multiplied by the ratio again.
	const QRectF from(((source.width() - shown.width()) / 2) * ratio, ((source.height() - shown.height()) / 2) * ratio,
		shown.width() * ratio, shown.height() * ratio);
	p.setRenderHint(QPainter::SmoothPixmapTransform);
	p.drawPixmap(QRectF(rect()), *background, from);
	p.setRenderHint(QPainter::SmoothPixmapTransform, false);
}

QString HistoryWidget::watermarkText() const {
	if (!Xmpp::server()->supportGroupWatermark || !_openPeer || !_openPeer->isGroup()) {
		return QString();
	}
	const auto self = Xmpp::peerData()->user(selfId());
	if (!self) {
		return QString();
	}
	const auto id = selfId();
	// The text ends with the last four characters of what follows the last 'u'. An id without a
	// 'u' is used from its start, because lastIndexOf gives -1 and 1 is added.
	const auto afterU = id.mid(id.lastIndexOf('u') + 1);
	return QStringLiteral("%1  %2").arg(self->nicknameWithOrganization(), afterU.right(4));
}

void HistoryWidget::paintGroupWaterMark(QPixmap &picture, const QString &text) {
	const auto h = picture.height(), w = picture.width();
	picture.fill(Qt::transparent);
	QPainter p(&picture);
	p.setRenderHint(QPainter::Antialiasing);
	const double angle = double(st::groupWaterMarkLeanAngle);
	p.rotate(-angle);
	const auto r = angle / 180. * M_PI;
	// Turning around the top left corner puts the bottom left corner h * sin(r) to the left of the
	// origin; the shift lets the loops start at 0. nx and ny are the extent of the picture along
	// the turned axes, so its corners are covered too: 100x100 at 30 degrees gives 136 for both.
	p.translate(-h * qSin(r), 0);
	const auto nx = int(h * qSin(r) + w * qCos(r));
	const auto ny = int(h * qCos(r) + w * qSin(r));
	const auto &font = st::groupWaterMarkFont;
	const auto textWidth = font->width(text);
	p.setFont(font->qfont);
	p.setPen(st::groupWaterMarkFontColor->pen);
	const auto spacing = double(st::groupWaterMarkSpacing);
	for (double y = 0; int(y) < ny; y = int(y + spacing + font->height)) {
		for (double x = 0; int(x) < nx; x = int(x + spacing + textWidth)) {
			p.drawText(QRect(int(x), int(y), textWidth, font->height), Qt::AlignLeft | Qt::AlignVCenter, text);
		}
	}
}

void HistoryWidget::paintHint(QPainter &p) {
	const auto text = lang(cShareFromOutside() ? lng_willbe_share : lng_willbe_history);
	const auto &font = st::msgServiceFont;
	const auto padding = st::msgPadding;
	const auto service = st::msgServicePadding;
	const int w = font->width(text) + int(padding.left() + padding.right());
	const int h = font->height + int(service.top() + service.bottom()) + 2;
	// A visible composer is taken off the height, so the hint is centred in the space above it.
	const int barHeight = _fieldBar->isVisible() ? _fieldBar->height() : 0;
	const int left = (width() - w) / 2, top = (height() - barHeight - h) / 2;
	App::paintRoundedRect(p, left, top, w, h, App::serviceMessageBackground(), CornerStyle::ServiceBg);
	p.setFont(font->qfont);
	p.setPen(st::msgServiceColor->pen);
	p.drawText(left + int(padding.left()), top + int(service.top()) + font->ascent + 1, text);
}

void HistoryWidget::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	const auto clip = e->rect();
	if (clip != rect()) {
		p.setClipRect(clip);
	}
	paintBackground(p, clip);
	const auto text = watermarkText();
	if (!text.isEmpty()) {
		const auto factor = cRetina() ? 2 : 1;
		const auto wanted = size() * factor;
		// The watermark is drawn once into a pixmap and reused by later paints; it is made again
		// when the text or the needed pixel size changes. On a retina screen a widget of 400x300
		// needs 800x600 pixels.
		if (text != _watermarkText || wanted != _watermark.size()) {
			_watermarkText = text;
			_watermark = QPixmap(wanted);
			_watermark.setDevicePixelRatio(factor);
			paintGroupWaterMark(_watermark, text);
		}
		p.drawPixmap(0, 0, _watermark);
	}
	if (!_history && cSecurityMode()) {
		paintHint(p);
	}
}

void HistoryWidget::onSupportGroupWaterMarkChanged() {
	update();
}

// The pinned-items panel.

void HistoryWidget::showPinner(bool flag) {
	Q_UNUSED(flag);
	// For other chats nothing happens here, so this call does not close a panel that is still
	// open; showPeerHistory does that at a change of chat.
	if (!cSecurityMode() || !_openPeer || !_openPeer->isGroup()) {
		return;
	}
	const auto id = GroupTopManager::instance()->currentTopMsg(_openPeer->name());
	if (id.isEmpty()) {
		onPinnerClose();
		return;
	}
	if (!_pinner) {
		_pinner = new PinnerWidget(this, id);
		connect(_pinner, &PinnerWidget::pinnerClose, this, &HistoryWidget::onPinnerClose);
		connect(_pinner, &PinnerWidget::pinnerResize, this, &HistoryWidget::updateScrollerSize);
		connect(_pinner, &PinnerWidget::updatePinner, this, &HistoryWidget::onPinnerSetId, Qt::UniqueConnection);
		if (!_pinner->view()) {
			// A top message that cannot be shown is dropped here (not confirmed), so it does not hide
			// the older ones for good.
			GroupTopManager::instance()->removeTopMsg(_openPeer->name(), id);
			onPinnerClose();
			return;
		}
	} else {
		_pinner->setPinnerId(id);
	}
	// The panel can ask to be closed, which runs onPinnerClose and clears _pinner, so the pointer
	// is tested again after the calls above.
	if (!_pinner) {
		return;
	}
	_pinner->show();
	// The panel starts at the same top edge as the line and would otherwise cover it.
	_topEdgeShadow->raise();
	resizeEvent(nullptr);
}

// Uses deleteLater and not delete, because this slot can run inside a signal of the panel itself.
// _pinner is cleared before the layout is redone, so that the list gets the panel's space back.
void HistoryWidget::onPinnerClose() {
	if (!_pinner) {
		return;
	}
	_pinner->hide();
	_pinner->deleteLater();
	_pinner = nullptr;
	resizeEvent(nullptr);
}

// Moves an open panel on to the group's current top message, or closes it when there is none left.
// It does not create a panel; showPinner does.
void HistoryWidget::onPinnerSetId() {
	if (!_openPeer || !_openPeer->isGroup()) {
		return;
	}
	const auto id = GroupTopManager::instance()->currentTopMsg(_openPeer->name());
	if (id.isEmpty()) {
		onPinnerClose();
	} else if (_pinner) {
		_pinner->setPinnerId(id);
	}
}

void HistoryWidget::onGroupTopRequested(QString groupname) {
	if (_openPeer && _openPeer->name() == groupname) {
		showPinner(false);
	}
}

void HistoryWidget::onGroupTopConfirmed(QString groupname) {
	if (_openPeer && _openPeer->name() == groupname) {
		onPinnerSetId();
	}
}

void HistoryWidget::onMsgAttentionChanged(QString groupname, QString uuid) {
	const auto item = App::itemById(groupname, uuid);
	if (!item) {
		return;
	}
	historyHost()->repaintItem(groupname, item);
	showPinner(false);
}

// Only Key_Back with an open chat is handled here; ignore() passes the other keys on to the parent
// widget.
void HistoryWidget::keyPressEvent(QKeyEvent *e) {
	if (!_history || e->key() == Qt::Key_Escape) {
		e->ignore();
		return;
	}
	if (e->key() == Qt::Key_Back) {
		onCancel();
		return;
	}
	e->ignore();
}

// The message list's commands. The list and its selection belong to the list itself; these reach
// the hub where it acts on messages.

void HistoryWidget::cancelOrClearSelection() {
	if (_selectionCount && _messageList) {
		onClearSelected();
	} else {
		onCancel();
	}
}

// For '@' the inserted text is the member's own name; str only selects the branch, and an id
// without a known user inserts nothing. A hashtag goes in as it is, without a member id.
void HistoryWidget::onMentionHashtagOrBotCommandInsert(QString str, QString jid) {
	if (str.startsWith('#')) {
		_fieldBar->onMentionHashtagOrBotCommandInsert(str, QString());
		return;
	}
	if (!str.startsWith('@')) {
		return;
	}
	const auto user = Xmpp::peerData()->user(jid);
	if (!user) {
		return;
	}
	const auto &font = st::taMsgField.font;
	const auto name = font->elided(user->nicknameWithDepartment(), convertScale(450), Qt::ElideMiddle);
	_fieldBar->onMentionHashtagOrBotCommandInsert('@' + name, jid);
}

void HistoryWidget::updateSelection() {
	refreshControls();
	updateScrollerSize();
	update();
}

void HistoryWidget::forwardMessage() {
}

void HistoryWidget::onForwardSelected() {
}

void HistoryWidget::deleteMessage() {
}

void HistoryWidget::onDeleteSelected() {
}

void HistoryWidget::remoteDestroyMessage() {
}

void HistoryWidget::onRemoteDestroySelected() {
}

void HistoryWidget::selectMessage() {
}

void HistoryWidget::onClearSelected() {
	_selectionCount = 0;
	updateSelection();
}

void HistoryWidget::onClearOneSelected() {
}

void HistoryWidget::groupMessageStatusFetch() {
}

void HistoryWidget::onReplyToMessage() {
	const auto uid = App::contextMenuItemId();
	if (uid.isEmpty()) {
		return;
	}
	_replyTargetId = uid;
	resizeEvent(nullptr);
	update();
	// storeDrafts writes the text record, which also holds the reply target, only if both of these
	// marks are set. Setting them by hand brings the new target to disk even though nothing was
	// typed.
	_draftTextDirty = true;
	_draftDirtySince = nowMs();
	onDraftSave(false);
	_fieldBar->setFieldFocus();
}

bool HistoryWidget::isAttentionPanelShown() {
	return false;
}

// The composer's questions.

void HistoryWidget::onFieldUploadImage(const QImage &image, PrepareMediaType type, const QString &text, bool flag) {
	Q_UNUSED(type);
	Q_UNUSED(text);
	Q_UNUSED(flag);
	const auto window = App::wnd();
	if (!window) {
		return;
	}
	// The box keeps its callback, which may run after the screen is gone, so the callback holds a
	// QPointer and tests it.
	const QPointer<HistoryWidget> guard(this);
	window->replaceBox(new PhotoSendPreviewBox(image, [guard](QImage confirmed) {
		if (guard) {
			guard->uploadImage(confirmed, QString());
		}
	}, [] {}));
}

void HistoryWidget::onFieldUploadFile(const QString &path, PrepareMediaType type, bool flag) {
	Q_UNUSED(type);
	Q_UNUSED(flag);
	const auto window = App::wnd();
	if (!window) {
		return;
	}
	const QPointer<HistoryWidget> guard(this);
	bool animated = false;
	// The file is loaded to find out what it is: a still picture gets the photo box, while an
	// animated or unreadable file is offered as a document.
	const auto image = App::loadImageFile(path, nullptr, true, &animated);
	if (!animated && !image.isNull() && image.width() > 0 && image.height() > 0) {
		window->replaceBox(new PhotoSendPreviewBox(image, [guard](QImage confirmed) {
			if (guard) {
				guard->uploadImage(confirmed, QString());
			}
		}, [] {}));
	} else {
		window->replaceBox(new FileSendPreviewBox(path, [guard](QString confirmed) {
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
}

// The composer has changed its own height, so it is moved to keep its lower edge on that of the
// screen, and the list gets the space that remains.
void HistoryWidget::fieldResized() {
	_fieldBar->move(0, height() - _fieldBar->height());
	updateScrollerSize();
	update();
}

void HistoryWidget::fieldFocused() {
}

void HistoryWidget::fieldTextChanged() {
	// Text set by the program is not typing and must not mark the draft as changed.
	if (_history && !_programTextChange) {
		_draftTextDirty = true;
		onDraftSave(true);
	}
}

void HistoryWidget::fieldPreviewParse() {
	if (!_linkPreviewDismissed) {
		_fieldBar->findLinks();
	}
}

void HistoryWidget::fieldPreviewCheck() {
}

void HistoryWidget::fieldScrolled() {
	onDraftSaveDelayed();
}

void HistoryWidget::fieldCursorChanged() {
	onDraftSaveDelayed();
}

void HistoryWidget::fieldContentChanged() {
	if (!_history) {
		return;
	}
	const auto peer = _history->peerName();
	// The member ids of inserted mentions are remembered per chat, in memory only. If more are
	// remembered than the composer holds, the remembered list replaces the composer's.
	const auto stored = _mentionedMembers.value(peer);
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
	// An empty list is saved only over an existing entry, so a chat without mentions gets no entry
	// of its own.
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
	// The dialog can give raw content or file paths; content is taken first, and a cancelled
	// dialog sends nothing.
	if (fileDialogGetOpenFiles(files, content, title, filter)) {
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
}

void HistoryWidget::atClicked() {
	auto cursor = _fieldBar->textCursor();
	const auto position = cursor.position();
	// The "@" gets a space before it unless it starts the text or already follows one: "hi"
	// becomes "hi @". At position 0 there is no character to read, so a space is assumed.
	const auto before = position > 0 ? _fieldBar->characterAt(position - 1) : QChar(' ');
	cursor.insertText((position == 0 || before == QChar(' ')) ? QStringLiteral("@") : QStringLiteral(" @"));
}

bool HistoryWidget::isGroupChat() {
	return _openPeer && _openPeer->isGroup();
}

void HistoryWidget::videoCallClicked() {
}

// A group needs only one of the two server switches. A single user must also be a contact, and
// must be neither the signed-in user nor customer service.
bool HistoryWidget::canStartCall() {
	if (!_openPeer) {
		return false;
	}
	const auto server = Xmpp::server();
	const auto switches = server->functionInfo.videoMcu || server->functionInfo.videoMcuThree;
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
	if (isGroupChat() && App::mainWidget()) {
		App::mainWidget()->showGroupVote(_openPeer->name(), quint64(-1));
	}
}

void HistoryWidget::groupReviewClicked() {
	if (isGroupChat() && App::mainWidget()) {
		App::mainWidget()->showGroupReview(_openPeer->name(), quint64(-1));
	}
}

bool HistoryWidget::isGroupChatForTools() {
	return isGroupChat();
}

QString HistoryWidget::fieldPeer() {
	return _openPeer ? _openPeer->name() : QString();
}

void HistoryWidget::recordDone(const QByteArray &data, int samples, const QString &text, const QString &peer) {
	Q_UNUSED(text);
	// A peer given with the recording wins over the open chat, so a note that ends after a change
	// of chat still goes to the one it was made for.
	const auto target = peer.isEmpty() ? fieldPeer() : peer;
	if (target.isEmpty()) {
		return;
	}
	// Integer division drops the remainder: 120000 samples give a duration of 2.
	uploadAudioContent(data, samples / 48000, isAttentionPanelShown(), QString(), target);
}

// Goes to the hub directly, so the typed text, its draft and the reply target stay as they are.
void HistoryWidget::botMenuTextClicked(const QString &text) {
	if (_history) {
		activeHub()->sendTextMessage(_history, text, QString(), QStringList(), false);
	}
}

// Sending.

bool HistoryWidget::attentionAllowed(Xmpp::Peer *peer) {
	// A null peer and a peer that is not a group both give false. In a group it takes the
	// permission for members, the ownership or the manager role.
	const auto group = peer ? peer->asGroup() : nullptr;
	if (!group) {
		return false;
	}
	const auto self = selfId();
	return group->memberSendTopMessage() || group->owner() == self || group->groupManagers().contains(self);
}

// The flag tells fieldTextChanged and onDraftSaveDelayed that the change does not come from the
// user. A caller that restores a dismissed link preview has to set _linkPreviewDismissed after
// this call, because it is reset here.
void HistoryWidget::replaceComposerText(const QString &text) {
	_programTextChange = true;
	_fieldBar->setText(text);
	_programTextChange = false;
	_linkPreviewDismissed = false;
}

void HistoryWidget::dropReplyTarget() {
	// Without a reply target the call clears the share mode instead. With one, that mode is left
	// alone and the draft is stored again without the target.
	if (_replyTargetId.isEmpty()) {
		cSetShareFromOutside(false);
		return;
	}
	_replyTargetId.clear();
	resizeEvent(nullptr);
	update();
	_draftTextDirty = true;
	_draftDirtySince = nowMs();
	onDraftSave(false);
}

void HistoryWidget::onSend(bool ctrlShiftEnter, QString replyTo) {
	Q_UNUSED(ctrlShiftEnter);
	if (!_history) {
		return;
	}
	auto attention = isAttentionPanelShown() && attentionAllowed(_openPeer);
	// A reply target passed in by the caller wins over the one chosen in the composer.
	if (replyTo.isEmpty()) {
		replyTo = _replyTargetId;
	}
	QStringList mentions;
	const auto inserted = _fieldBar->mentionJids();
	const auto text = _fieldBar->getLastText();
	// A mention counts only while the member's name still stands in the text, so one that was
	// edited away is not sent. Outside groups the list stays empty.
	if (!inserted.isEmpty() && _openPeer && _openPeer->isGroup()) {
		for (const auto &id : inserted) {
			const auto user = Xmpp::peerData()->user(id);
			if (user && text.contains(user->nicknameWithDepartment())) {
				mentions.push_back(id);
			}
		}
	}
	// The composer and the stored draft are cleared only once the hub took the text: a refused
	// send (a chat the user may not write to, a voice-only group) keeps what was typed.
	if (!activeHub()->sendTextMessage(_history, text, replyTo, mentions, attention)) {
		// Blank text is refused by the session hub as well, but it is not worth keeping: it falls
		// through and the composer is cleared.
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
	_replyTargetId.clear();
	replaceComposerText(QString());
	// Marks the draft as changed, so that the empty text is written over the stored one; otherwise
	// text that was already sent could come back after a restart.
	_draftTextDirty = true;
	_draftDirtySince = nowMs();
	onDraftSave(false);
	_fieldBar->setFieldFocus();
	resizeEvent(nullptr);
	update();
}

void HistoryWidget::onCancel() {
	// Only an installed hub is asked to close the chat; the signal goes out in both cases.
	if (const auto hub = _hub) {
		hub->closeChat();
	}
	emit cancelled();
}

void HistoryWidget::onReplyForwardPreviewCancel() {
	dropReplyTarget();
}

// Drafts.

void HistoryWidget::onDraftSaveDelayed() {
	if (!_history || _programTextChange) {
		return;
	}
	const ComposerCursorState cursor(_fieldBar);
	// A cursor at the start without any scrolling is worth storing only if an older stored cursor
	// has to be replaced.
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
	// The first change starts the clock and the timer, and later ones restart only the timer:
	// after changes at 0, 900 and 1800 ms it runs out at 2800 ms. A change that comes 5000 ms or
	// more after the first is written at once, so steady typing cannot put the write off without
	// end.
	if (delayed) {
		const auto now = nowMs();
		if (!_draftDirtySince) {
			_draftDirtySince = now;
			_draftWriteTimer.start(kDraftWriteDelayMs);
			return;
		}
		if (now - _draftDirtySince < kDraftWriteCapMs) {
			_draftWriteTimer.start(kDraftWriteDelayMs);
			return;
		}
	}
	storeDrafts(_replyTargetId, nullptr, nullptr);
}

void HistoryWidget::storeDrafts(const QString &replyTo, const QString *text, const bool *previewCancelled) {
	// Read before the clock is reset: _draftDirtySince is both the start time and the sign that
	// something waits to be stored. When it is 0, neither text nor cursor is written.
	const auto pending = _history && _draftDirtySince;
	_draftDirtySince = 0;
	_draftWriteTimer.stop();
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
		// A null text or previewCancelled stands for the current value on the screen; leaveHistory
		// passes the values it has just saved.
		record.text = text ? *text : _fieldBar->getLastText();
		record.flag = previewCancelled ? *previewCancelled : _linkPreviewDismissed;
		Local::writeDraft(peer, record);
	}
	_draftTextDirty = false;
	// The cursor is written for any pending change but the text only after a text change, so
	// moving the cursor does not rewrite the text.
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
	cursor.applyTo(_fieldBar, &_programTextChange);
	// Has to come after replaceComposerText, which resets the flag, and before the preview parse,
	// which reads it.
	_linkPreviewDismissed = _history->draftFlag != 0;
	if (parsePreview) {
		fieldPreviewParse();
	}
}

void HistoryWidget::restoreDraft() {
	// The draft in memory comes first, since leaveHistory refreshes it at each change of chat,
	// while the stored one may lag behind. _history has to be set before this method is called.
	if (_history->hasDraft()) {
		restoreDraftToComposer(false);
		_replyTargetId = _history->draftExtra();
		return;
	}
	const auto record = Local::readDraft(_history->peerName());
	replaceComposerText(record.text);
	// A stored cursor position means nothing without its text.
	if (!record.text.isEmpty()) {
		ComposerCursorState(Local::readDraftCursor(_history->peerName())).applyTo(_fieldBar, &_programTextChange);
	}
	_replyTargetId = record.extraText;
	_linkPreviewDismissed = record.flag;
}

// Uploads.

Xmpp::Peer *HistoryWidget::uploadTarget(const QString &peerName) const {
	// A name other than that of the open chat is looked up in the store; an empty name or the open
	// chat's own gives _openPeer. Either can be null, so callers test the result.
	if (!peerName.isEmpty() && (!_openPeer || peerName != _openPeer->name())) {
		return Xmpp::peerData()->peer(peerName);
	}
	return _openPeer;
}

// Returns true when the upload is refused, after telling the user why; the target must not be
// null. With pictures set, the customer service and channel refusals do not apply and the last
// refusal uses the photo text. Voice notes pass it as well.
bool HistoryWidget::refuseUploadTarget(Xmpp::Peer *target, bool pictures) {
	if (!pictures && target->isCustomerService()) {
		showInform(lang(lng_attach_file_not_send_to_pexi_gandor));
		return true;
	}
	if (!pictures && target->isChannel()) {
		showInform(lang(lng_channel_not_support_send_file));
		return true;
	}
	if (!cSecurityMode() && !target->isCustomerService()) {
		showInform(lang(pictures ? lng_attach_photo_not_support_out_of_security : lng_attach_file_not_support_out_of_security));
		return true;
	}
	return false;
}

bool HistoryWidget::checkFile(const QString &path, bool sizeCheck, bool emptyCheck) {
	const QFileInfo info(path);
	if (sizeCheck && info.size() >= UploadPrep::kFileLimit) {
		PEXI_LOG_WARN(QStringLiteral("Upload file: %1, bigger than: %2 MB, cannot upload !").arg(path).arg(1500));
		showInform(lng_upload_big_file_forbidden(lt_file_size, QString::number(1500)));
		return false;
	}
	// A file that does not exist reports size 0, so it passes the limit above and is caught here.
	// This test has to stay ahead of the next one, or such a file would be called empty.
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
	// Opened only to see that it can be read; the object closes it again at the end of the method.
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

HistoryWidget::FileMessage HistoryWidget::newFileMessage(int type, Xmpp::Peer *target, bool attention,
		const QString &replyTo) {
	FileMessage file;
	file.type = Xmpp::Message::ChatMessageType(type);
	// The id is fixed here, before any preparation, so the upload methods can return it while the
	// picture or voice note is still being worked on.
	file.uid = Xmpp::generateUuid();
	file.peer = target->name();
	// The attention mark is dropped without a message where the user may not send such messages.
	file.attention = keepAttention(attention, target);
	file.replyTo = replyTo;
	return file;
}

void HistoryWidget::uploadFiles(const QStringList &files, PrepareMediaType type) {
	if (!_history || files.isEmpty()) {
		return;
	}
	// One file goes straight to its own path, with the messages that belong there. A single folder
	// takes the loop below instead and is counted as occupied.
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
			file.close();
			uploadFilePath(path, type, QString(), QString());
		}
	}
	// The good files have been sent by now and the others only noted by kind, so at most one box
	// appears: a list with a file that is too big and one that does not exist shows just the size
	// text.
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
	// The bytes are first written to a cache file, since the rest of the upload works on paths. An
	// empty path or a size of 0 means that there is nothing to send.
	_filePrepQueue.addTask(new FileCacheTask(content, [guard, type](QString path, QString, qint64 size) {
		if (!guard || path.isEmpty() || !size) {
			return;
		}
		guard->uploadFilePath(path, type, QString(), QString());
	}));
}

// Only the photo and document types lead to an upload; for another type the call does nothing.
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
	file.path = path;
	UploadPrep::PictureSource source;
	source.path = path;
	preparePicture(source, file);
}

// Takes the full picture and its thumbnail ready made. An empty result means that the upload was
// refused; a uid is returned before the message exists, because the preparation runs on the queue.
QString HistoryWidget::uploadPhotoContent(const QImage &full, const QImage &thumb, bool attention, QString replyTo,
		QString peerName) {
	if (!_openPeer && peerName.isEmpty()) {
		return QString();
	}
	const auto target = uploadTarget(peerName);
	if (!target) {
		return QString();
	}
	if (full.isNull() || thumb.isNull()) {
		PEXI_LOG_ERROR(QStringLiteral("uploadPhotoContent failed, full or thumb is null"));
		return QString();
	}
	activateWindow();
	if (refuseUploadTarget(target, true)) {
		return QString();
	}
	auto file = newFileMessage(Xmpp::Message::Image, target, attention, replyTo);
	UploadPrep::PictureSource source;
	source.full = full;
	source.thumb = thumb;
	preparePicture(source, file);
	return file.uid;
}

void HistoryWidget::preparePicture(const UploadPrep::PictureSource &source, const FileMessage &file) {
	const QPointer<HistoryWidget> guard(this);
	// The callback holds its own copy of the file description, so several pictures can be in the
	// queue without mixing their data. The result is dropped if the screen is gone by then.
	_filePrepQueue.addTask(new UploadPrep::PicturePrepareTask(source, [guard, file](UploadPrep::PreparedPicture result) {
		if (guard) {
			guard->onPicturePrepared(file, result);
		}
	}));
}

void HistoryWidget::onPicturePrepared(const FileMessage &prepared, const UploadPrep::PreparedPicture &picture) {
	// An animated picture goes out as the original file. uploadDocumentPath calls back here only
	// with a picture that is not animated, so the two methods cannot call each other in circles.
	if (picture.animated && !prepared.path.isEmpty()) {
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
	// An image message sends the prepared full picture in place of the original file; the other
	// kinds keep the path, name and size that their caller set.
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
	const auto target = uploadTarget(peerName);
	if (!target || refuseUploadTarget(target, true)) {
		return QString();
	}
	auto file = newFileMessage(Xmpp::Message::Audio, target, attention, replyTo);
	file.duration = duration;
	file.audioBytes = bytes;
	const QPointer<HistoryWidget> guard(this);
	// The lambda is mutable because it completes its own copy of the file description before
	// posting it.
	_filePrepQueue.addTask(new FileCacheTask(bytes, [guard, file](QString path, QString name, qint64 size) mutable {
		qDebug() << "FileCacheTask :" << path;
		if (!guard) {
			return;
		}
		// A cache file that does not hold the whole recording is not sent: its size has to equal
		// that of the bytes, and an empty recording is dropped too.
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
	// Whether the target takes files at all is settled before the file is checked, so the user
	// sees at most one box.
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
	// A file above this limit is not tried as a picture and is posted at once, without a
	// thumbnail.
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
		// Whatever does not give a still thumbnail is posted as a plain document; the file that is
		// sent is the same either way.
		if (result.read && result.thumb.ok() && !result.animated) {
			guard->onPicturePrepared(file, result);
		} else {
			guard->postFileMessage(file);
		}
	}));
	return file.uid;
}

// The common last step before the upload, for each kind of attachment: it builds the attachment,
// writes locations and records, stores and shows the message and starts the upload. The message
// goes to the peer only later, from applyUploaded. An empty result means that no message was made.
QString HistoryWidget::postFileMessage(const FileMessage &file) {
	const auto target = Xmpp::peerData()->peer(file.peer);
	if (!target) {
		return QString();
	}
	const bool hasThumb = !file.thumbPath.isEmpty();
	const auto prefix = target->isSelf() ? QStringLiteral("selva_") : QString();
	// The security mark follows the current mode, except for customer service, channels and bots,
	// which do not get it.
	const auto security = (target->isCustomerService() || target->isChannel() || target->isBot()) ? false : cSecurityMode();

	Xmpp::Attachment attachment;
	attachment.srcUri = file.path;
	attachment.size = file.size;
	// Pictures and voice notes use their cache name as the key. The others get a hash of user,
	// time and file name, so the same file sent again later has another key. The name is filled in
	// last, so a "%1" inside it is not taken for a placeholder. applyUploaded replaces the key
	// with the storage id.
	if (file.type == Xmpp::Message::Image || file.type == Xmpp::Message::Audio) {
		attachment.key = prefix + file.fileName;
	} else {
		attachment.key = prefix + App::hashMd5Hex(QStringLiteral("%1_%2_%3").arg(selfId()).arg(nowMs()).arg(bareName(file.path)));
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
	const auto own = isGroupId(file.peer) ? file.peer : selfId();
	Pexi::EncryptAttachmentHead head;
	if (!Pexi::attachmentEncryptHead(own, file.peer, file.path, head)) {
		PEXI_LOG_ERROR(QStringLiteral("attachment head of %1 failed").arg(file.uid));
		showInform(lng_file_occupied(lt_file, bareName(file.path)));
		return QString();
	}
	head.isSent = true;
	head.self = own;
	head.other = file.peer;
	attachment.encryptHead = Pexi::encryptHeadToJson(head);

	// Kept under the uid, and under the uid with "thumb" added for the preview: the same two ids
	// that execUploadTwo gives the uploader.
	Local::writeFileLocation(file.uid, Local::FileLocation(kFileLocationType, file.path));
	if (hasThumb) {
		Local::writeFileLocation(file.uid + QStringLiteral("thumb"), Local::FileLocation(kFileLocationType, file.thumbPath));
	}
	const auto date = nowMs();
	if (file.type == Xmpp::Message::Image) {
		App::storePhotoRecord(file.uid, attachment, security, date);
	} else if (file.type == Xmpp::Message::Audio) {
		if (const auto audio = App::storeAudioRecord(file.uid, attachment, security, date)) {
			// 0 holds while the upload runs; reportUpload sets 1 when it has ended, with or
			// without success.
			audio->status = 0;
			audio->setData(file.audioBytes);
			audio->uploadOffset = 0;
		}
	} else if (file.type == Xmpp::Message::File) {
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
		return QString();
	}
	message->setSecurity(security);
	// A reply: the explicit one, else the composer's (not both).
	auto replyTo = file.replyTo;
	// A voice note takes only an explicit reply target, not the one in the composer. The test
	// before dropReplyTarget further down matches this, so that target is kept for the next
	// message.
	if (replyTo.isEmpty() && file.type != Xmpp::Message::Audio) {
		replyTo = _replyTargetId;
	}
	if (!replyTo.isEmpty()) {
		// If the quoted message is not in the store, the new message is still sent, just without
		// reply data.
		if (const auto quoted = Xmpp::messageData()->message(replyTo)) {
			auto withReply = message->attachment();
			// A file message is quoted by its attachment and any other by its content; the
			// encryption head of the quoted attachment goes along in a field of its own.
			withReply.rMsgContent = quoted->isFileMessage() ? quoted->attachment().toJson() : quoted->content();
			withReply.rMsgType = qint16(quoted->type());
			withReply.rMsgSrc = quoted->src() + '@' + Xmpp::xmppServer().domain;
			withReply.rMsgUid = quoted->uniqueId();
			withReply.rMsgEncryptHead = quoted->attachment().encryptHead;
			message->setAttachment(withReply);
			message->setReplyInfo(true);
		}
	}
	// Stored before it is shown and uploaded: the execUpload methods and the result slots look the
	// message up by uid and give up if it is not there.
	Xmpp::messageData()->cacheMessage(file.peer, message);
	Xmpp::messageData()->addMessage(file.peer, message);
	if (file.type != Xmpp::Message::Audio && !_replyTargetId.isEmpty()) {
		dropReplyTarget();
	}
	activeHub()->newMessageReceived(message);
	// With the keys at hand the upload starts now. Otherwise the uid waits, and
	// onPeerBundleKeyQueried later makes the same choice by type.
	if (Xmpp::xmppManager()->hasPeerE2EKeys(file.peer)) {
		switch (file.type) {
		case Xmpp::Message::Image: execUploadPhotoContent(file.uid); break;
		case Xmpp::Message::Audio: execUploadAudioContent(file.uid); break;
		case Xmpp::Message::Video: execUploadVideo(file.uid); break;
		default: hasThumb ? execUploadPhotoDocument(file.uid) : execUploadDocument(file.uid); break;
		}
	} else {
		PEXI_LOG_ERROR(QStringLiteral("send file without key bundle %1").arg(file.uid));
		queueUntilKeys(file.peer, file.uid);
	}
	return file.uid;
}

namespace {

// Null for an unknown uid and for a message of another type, so an upload does not start with the
// wrong kind of attachment.
Xmpp::Message *messageOfType(const QString &uid, std::initializer_list<Xmpp::Message::ChatMessageType> types) {
	const auto message = Xmpp::messageData()->message(uid);
	if (!message) {
		return nullptr;
	}
	for (const auto type : types) {
		if (message->type() == type) {
			return message;
		}
	}
	return nullptr;
}

} // namespace

namespace {

// The outcome of an upload reaches the screen's result slots; a document's or a voice note's
// record is ready again either way.
void reportUpload(const QPointer<HistoryWidget> &guard, Xmpp::Message::ChatMessageType type, bool ok,
		const QString &uid, const QString &fid, const QString &thumbFid, qulonglong size) {
	if (type == Xmpp::Message::File) {
		App::documentRecord(uid)->status = 1;
	} else if (type == Xmpp::Message::Audio) {
		if (const auto audio = App::audioRecord(uid)) {
			audio->status = 1;
		}
	}
	// The record above is updated first, so that it becomes ready again even if the screen is gone
	// by now.
	if (!guard) {
		return;
	}
	if (!ok) {
		PEXI_LOG_ERROR(QStringLiteral("upload result failed with task id %1").arg(uid));
		guard->onUploadFailed(uid);
		return;
	}
	qDebug() << "upload result succ with task id" << uid;
	switch (type) {
	case Xmpp::Message::Image: guard->onPhotoUploaded(uid, fid, thumbFid, size); break;
	case Xmpp::Message::Video: guard->onVideoUploaded(uid, fid, thumbFid, size); break;
	case Xmpp::Message::Audio: guard->onAudioUploaded(uid, fid, size); break;
	default: guard->onDocumentUploaded(uid, fid, thumbFid, size); break;
	}
}

// Progress of the file part of a document or a voice note: kept in its record for the item to
// draw; pictures and videos show none.
std::function<void(QString, quint64)> uploadProgress(const QPointer<HistoryWidget> &guard,
		Xmpp::Message::ChatMessageType type, const QString &uid) {
	// An empty std::function, so pictures and videos hand the uploader no progress callback.
	if (type != Xmpp::Message::File && type != Xmpp::Message::Audio) {
		return {};
	}
	return [=](QString id, quint64 bytes) {
		// An id other than the message's own, such as that of the thumbnail, is skipped, so the
		// offset counts only the file itself.
		if (id != uid) {
			return;
		}
		if (type == Xmpp::Message::File) {
			App::documentRecord(id)->uploadOffset = int32(bytes);
		} else if (const auto audio = App::audioRecord(id)) {
			audio->uploadOffset = int32(bytes);
		}
		if (guard) {
			guard->onDocumentProgress(id);
		}
	};
}

} // namespace

// Uploads a file together with its thumbnail. The three lists are parallel: the same index in ids,
// keys and paths belongs to the same file, so they have to be built in the same order. Pictures
// put the file first, videos and documents the thumbnail. Results are looked up by id, so that
// order does not affect them.
void HistoryWidget::execUploadTwo(const QString &uid, int kind, bool thumbFirst) {
	const auto type = Xmpp::Message::ChatMessageType(kind);
	const auto message = messageOfType(uid, { type });
	const auto uploader = this->uploader();
	if (!message || !uploader) {
		return;
	}
	const auto a = message->attachment();
	const auto thumbId = uid + QStringLiteral("thumb");
	const auto ids = thumbFirst ? QStringList{ thumbId, uid } : QStringList{ uid, thumbId };
	const auto keys = thumbFirst ? QStringList{ a.thumbKey, a.key } : QStringList{ a.key, a.thumbKey };
	const auto paths = thumbFirst ? QStringList{ a.thumbUri, a.srcUri } : QStringList{ a.srcUri, a.thumbUri };
	const QPointer<HistoryWidget> guard(this);
	uploader->uploadImages(message->with(), ids, keys, paths, message->security(), a.encryptHead,
		[=](bool ok, QStringList, QMap<QString, QString> fids, QMap<QString, qint64> sizes) {
			// The size reported is the sum of both files; an id without an entry counts as 0.
			reportUpload(guard, type, ok, uid, fids.value(uid), fids.value(thumbId),
				qulonglong(sizes.value(uid) + sizes.value(thumbId)));
		}, uploadProgress(guard, type, uid));
}

void HistoryWidget::execUploadOne(const QString &uid, int kind) {
	const auto type = Xmpp::Message::ChatMessageType(kind);
	const auto message = messageOfType(uid, { type });
	const auto uploader = this->uploader();
	if (!message || !uploader) {
		return;
	}
	const auto a = message->attachment();
	const QPointer<HistoryWidget> guard(this);
	const auto done = [=](bool ok, QString, QString fid, qint64 size) {
		// The empty thumbnail id tells onDocumentUploaded that this document has no preview.
		reportUpload(guard, type, ok, uid, fid, QString(), qulonglong(size));
	};
	if (type == Xmpp::Message::Audio) {
		uploader->uploadAudio(message->with(), uid, a.key, a.srcUri, message->security(), a.encryptHead, done,
			uploadProgress(guard, type, uid));
	} else {
		uploader->uploadDocument(message->with(), uid, a.key, a.srcUri, message->security(), a.encryptHead, done,
			uploadProgress(guard, type, uid));
	}
}

void HistoryWidget::execUploadPhotoContent(const QString &uid) {
	execUploadTwo(uid, Xmpp::Message::Image, false);
}

void HistoryWidget::execUploadVideo(const QString &uid) {
	execUploadTwo(uid, Xmpp::Message::Video, true);
}

void HistoryWidget::execUploadPhotoDocument(const QString &uid) {
	execUploadTwo(uid, Xmpp::Message::File, true);
}

void HistoryWidget::execUploadAudioContent(const QString &uid) {
	execUploadOne(uid, Xmpp::Message::Audio);
}

void HistoryWidget::execUploadDocument(const QString &uid) {
	execUploadOne(uid, Xmpp::Message::File);
}

// Upload results: the storage ids go into the stored message, which is only then sent.

void HistoryWidget::applyUploaded(const QString &msgUID, const QString &fid, const QString &thumbFid, qulonglong size,
		bool withThumb) {
	const auto message = Xmpp::messageData()->message(msgUID);
	if (!message) {
		PEXI_LOG_WARN(QStringLiteral("file uploaded, but not related message %1").arg(msgUID));
		return;
	}
	// The stored message is written and sent whether or not its chat's items are loaded.
	if (message->type() == Xmpp::Message::File) {
		App::documentRecord(msgUID)->cloudKey = CloudFileKey(msgUID, fid);
	} else if (message->type() == Xmpp::Message::Audio) {
		if (const auto audio = App::audioRecord(msgUID)) {
			audio->cloudKey = CloudFileKey(msgUID, fid);
		}
	}
	auto attachment = message->attachment();
	attachment.key = fid;
	if (withThumb) {
		attachment.thumbKey = thumbFid;
	}
	message->setAttachment(attachment);
	// The content was made from the attachment with its local keys, so it has to be built again
	// now that the storage ids are in.
	message->setContent(attachment.toJson());
	// The two arrays are parallel. A video "a/b.mp4" stored as F1 with a thumbnail "a/t.jpg"
	// stored as F2 gives the files "b.mp4" and "t.jpg" and the keys F1 and F2; size covers both.
	QJsonArray keys{ attachment.key };
	QJsonArray files{ bareName(attachment.srcUri) };
	if (withThumb) {
		keys.append(attachment.thumbKey);
		files.append(bareName(attachment.thumbUri));
	}
	const QJsonObject storage{ { QStringLiteral("files"), files }, { QStringLiteral("keys"), keys },
		{ QStringLiteral("size"), double(size) } };
	message->setStorage(QString::fromUtf8(QJsonDocument(storage).toJson(QJsonDocument::Compact)));
	const auto history = App::historyForPeer(message->with());
	activeHub()->sendStoredMessage(history, message, message->attention());
	if (message->with() == selfId()) {
		// Files in the user's own chat take up cloud space, so the capacity is asked for again a
		// second later. The callback captures nothing, so it can run after the screen is gone.
		QTimer::singleShot(1000, [] { Xmpp::xmppManager()->queryPexiCloudCapacity(); });
	}
}

void HistoryWidget::onPhotoUploaded(QString msgUID, QString fid, QString thumbFid, qulonglong cloudRealSize) {
	applyUploaded(msgUID, fid, thumbFid, cloudRealSize, true);
}

void HistoryWidget::onVideoUploaded(QString msgUID, QString fid, QString thumbFid, qulonglong cloudRealSize) {
	applyUploaded(msgUID, fid, thumbFid, cloudRealSize, true);
}

void HistoryWidget::onDocumentUploaded(QString msgUID, QString fid, QString thumbFid, qulonglong cloudRealSize) {
	qDebug() << "doc uploaded uid" << msgUID << "fid" << fid;
	// A document may come without a preview; then the thumbnail key is left alone and not replaced
	// by an empty id.
	applyUploaded(msgUID, fid, thumbFid, cloudRealSize, !thumbFid.isEmpty());
}

void HistoryWidget::onAudioUploaded(QString msgUID, QString fid, qulonglong cloudRealSize) {
	applyUploaded(msgUID, fid, QString(), cloudRealSize, false);
}

void HistoryWidget::onDocumentProgress(QString msgUID) {
	const auto message = Xmpp::messageData()->message(msgUID);
	if (!message) {
		PEXI_LOG_WARN(QStringLiteral("doc progress updated, but not related message %1").arg(msgUID));
		return;
	}
	if (const auto item = App::itemById(message->with(), msgUID)) {
		historyHost()->repaintItem(message->with(), item);
	}
}

void HistoryWidget::onUploadFailed(QString msgUID) {
	if (!Xmpp::messageData()->message(msgUID)) {
		PEXI_LOG_WARN(QStringLiteral("file upload failed, but not related message %1").arg(msgUID));
		return;
	}
	// The message itself was not handed to the session, so no answer will come for it; the failure
	// is given to the hub here as a timeout.
	activeHub()->chatMessageSent(Xmpp::XmppResultTimeout, msgUID);
}

// Messages waiting for a key bundle.

void HistoryWidget::addKeyWaitingMessage(const QString &peerName, const QString &uid) {
	QMutexLocker lock(&_waitingForKeysMutex);
	_waitingForKeys[peerName].append(uid);
	// A peer's clock starts with its first waiting message and is not restarted by later ones, so
	// new messages cannot put off the timeout.
	if (!_waitingSince.contains(peerName)) {
		_waitingSince[peerName].start();
	}
}

QStringList HistoryWidget::takeKeyWaitingMessages(const QString &peerName) {
	// List and clock are removed together under one lock, so a waiting message is handled once,
	// either by the answer or by the timeout. A peer with nothing waiting gives an empty list.
	QMutexLocker lock(&_waitingForKeysMutex);
	_waitingSince.remove(peerName);
	return _waitingForKeys.take(peerName);
}

void HistoryWidget::queueUntilKeys(const QString &peerName, const QString &uid) {
	// Queued before the keys are asked for, so that even a quick answer finds the message.
	addKeyWaitingMessage(peerName, uid);
	if (!_keyWaitTimer.isActive()) {
		_keyWaitTimer.start();
	}
	Xmpp::xmppManager()->queryPeerE2EKeys(peerName);
}

void HistoryWidget::checkKeyWaits() {
	QStringList expired;
	{
		// The lock covers only this block. takeKeyWaitingMessages locks the same mutex, and it
		// also changes the map that is walked here, so the expired peers are collected first and
		// handled after the lock is released.
		QMutexLocker lock(&_waitingForKeysMutex);
		for (auto i = _waitingSince.cbegin(); i != _waitingSince.cend(); ++i) {
			if (i.value().elapsed() >= _keyWaitLimitMs) {
				expired.push_back(i.key());
			}
		}
		// Expired peers are removed only further down, so after the last of them the timer runs
		// for one more tick and stops then.
		if (_waitingForKeys.isEmpty()) {
			_keyWaitTimer.stop();
		}
	}
	for (const auto &peer : expired) {
		PEXI_LOG_WARN(QStringLiteral("key bundle of %1 not received in time").arg(peer));
		for (const auto &uid : takeKeyWaitingMessages(peer)) {
			activeHub()->chatMessageSent(Xmpp::XmppResultTimeout, uid);
		}
	}
}

void HistoryWidget::requeryKeyWaits() {
	QStringList peers;
	{
		// The names are copied under the lock and the requests are made without it. The clocks
		// keep running, so asking again does not lengthen the wait.
		QMutexLocker lock(&_waitingForKeysMutex);
		peers = _waitingForKeys.keys();
	}
	for (const auto &peer : peers) {
		Xmpp::xmppManager()->queryPeerE2EKeys(peer);
	}
}

void HistoryWidget::onPeerBundleKeyQueried(bool result, QString peerName) {
	// The messages leave the queue whatever the answer is; a second answer for the same peer then
	// finds nothing and returns.
	const auto uids = takeKeyWaitingMessages(peerName);
	if (uids.isEmpty()) {
		return;
	}
	const auto session = Xmpp::xmppManager();
	// An answer that still leaves no keys fails the messages: queued again they would ask and
	// wait for ever.
	const auto usable = result && session->hasPeerE2EKeys(peerName);
	for (const auto &uid : uids) {
		if (!usable) {
			activeHub()->chatMessageSent(Xmpp::XmppResultTimeout, uid);
			continue;
		}
		const auto message = Xmpp::messageData()->message(uid);
		// A message that has left the store in the meantime is skipped.
		if (!message) {
			continue;
		}
		switch (message->type()) {
		case Xmpp::Message::Video: execUploadVideo(uid); break;
		case Xmpp::Message::File: {
			// Repeats the choice postFileMessage makes from hasThumb, this time from the stored
			// message. If the preview file no longer exists, the document is uploaded without it.
			const auto thumb = message->attachment().thumbUri;
			if (!thumb.isEmpty() && QFileInfo::exists(thumb)) {
				execUploadPhotoDocument(uid);
			} else {
				execUploadDocument(uid);
			}
		} break;
		case Xmpp::Message::Image: execUploadPhotoContent(uid); break;
		case Xmpp::Message::Audio: execUploadAudioContent(uid); break;
		// These kinds need no upload, so they go straight to the hub.
		case Xmpp::Message::Text:
		case Xmpp::Message::Card:
		case Xmpp::Message::ChannelArticle:
		case Xmpp::Message::Share:
			activeHub()->sendStoredMessage(App::historyForPeer(message->with()), message, message->attention());
			break;
		// Nothing here can continue another kind, so it is reported as failed rather than left
		// unsent without a sign.
		default: activeHub()->chatMessageSent(Xmpp::XmppResultTimeout, uid); break;
		}
	}
}

// Files dragged over the chat.

int HistoryWidget::computeDragState(const QMimeData *data) {
	// 0 refuses the drag, 1 stands for documents, 2 for picture files only and 3 for image data in
	// the drag itself. dropEvent treats 2 and 3 alike.
	if (!data || data->hasFormat(QStringLiteral("application/x-mw-forward-pressed-link")) || cNoFile()) {
		return 0;
	}
	// Tested before the file list, so a drag that offers both image data and files gives 3.
	if (data->hasImage()) {
		return 3;
	}
	if (!data->hasFormat(QStringLiteral("text/uri-list"))) {
		return 0;
	}
	const auto urls = data->urls();
	if (urls.isEmpty()) {
		return 0;
	}
	auto allPictures = true;
	static const QStringList pictures{ ".jpg", ".jpeg", ".png", ".gif" };
	for (const auto &url : urls) {
		if (!url.isLocalFile()) {
			return 0;
		}
		const QFileInfo info(url.toLocalFile());
		// One folder, or one file at or above the limit, refuses the whole drag and not just that
		// entry.
		if (info.isDir() || info.size() >= UploadPrep::kDragFileLimit) {
			return 0;
		}
		// "a.png" with "b.JPG" gives 2 and "a.png" with "c.pdf" gives 1; a picture at or above the
		// picture limit counts as a document. Once the flag is false, the remaining files are
		// tested only for what refuses the drag.
		if (allPictures) {
			const auto name = info.fileName().toLower();
			const auto picture = std::any_of(pictures.begin(), pictures.end(), [&](const QString &e) {
				return name.endsWith(e);
			});
			if (info.size() >= UploadPrep::kPictureFileLimit || !picture) {
				allPictures = false;
			}
		}
	}
	return allPictures ? 2 : 1;
}

QStringList HistoryWidget::filesFromMime(const QMimeData *data) {
	QStringList result;
	if (!data || !data->hasFormat(QStringLiteral("text/uri-list"))) {
		return result;
	}
	for (const auto &url : data->urls()) {
		// One address that is not a local file empties the whole result, while a file that is too
		// big is only left out. On an empty result onPhotoDrop turns to the image data instead.
		if (!url.isLocalFile()) {
			return QStringList();
		}
		const auto path = url.toLocalFile();
		if (QFileInfo(path).size() < UploadPrep::kDragFileLimit) {
			result.push_back(path);
		}
	}
	return result;
}

void HistoryWidget::dragEnterEvent(QDragEnterEvent *e) {
	if (!_history) {
		e->ignore();
		return;
	}
	_dragState = computeDragState(e->mimeData());
	if (const auto group = _openPeer ? _openPeer->asGroup() : nullptr) {
		const auto self = selfId();
		const auto manager = group->owner() == self || group->groupManagers().contains(self);
		// A voice-only group takes no files from anyone; in the forbidden state only the owner and
		// the managers may still drop them.
		if (group->voiceState() || (group->forbiddenState() && !manager)
			|| (isAttentionPanelShown() && !attentionAllowed(_openPeer))) {
			_dragState = 0;
		}
	}
	// The text field takes drops only when the screen does not, so that the two do not compete for
	// the same file. Leaving or dropping gives the field its drops back.
	_fieldBar->setFieldAcceptDrops(!_dragState);
	if (_dragState) {
		e->setDropAction(Qt::CopyAction);
		e->accept();
	}
}

void HistoryWidget::dragLeaveEvent(QDragLeaveEvent *e) {
	Q_UNUSED(e);
	_dragState = 0;
	_fieldBar->setFieldAcceptDrops(true);
}

void HistoryWidget::dropEvent(QDropEvent *e) {
	// Copied first, because the member is reset before the drop is handled and must not carry over
	// into the next drag.
	const auto state = _dragState;
	_dragState = 0;
	_fieldBar->setFieldAcceptDrops(true);
	if (!state) {
		return;
	}
	e->acceptProposedAction();
	// Without the drop areas a drop on the screen sends pictures as photos and any other file as a
	// document.
	if (state == 1) {
		onDocumentDrop(e->mimeData());
	} else {
		onPhotoDrop(e->mimeData());
	}
}

void HistoryWidget::onPhotoDrop(const QMimeData *data) {
	if (!_history) {
		return;
	}
	// Files win over image data: a picture dragged as a file is read from its path, and the image
	// in the drag is used only when no file is left.
	const auto files = filesFromMime(data);
	if (!files.isEmpty()) {
		uploadFiles(files, PreparePhoto);
	} else if (data->hasImage()) {
		const auto image = qvariant_cast<QImage>(data->imageData());
		if (!image.isNull()) {
			uploadImage(image, QString());
		}
	}
}

void HistoryWidget::onDocumentDrop(const QMimeData *data) {
	if (!_history) {
		return;
	}
	const auto files = filesFromMime(data);
	if (!files.isEmpty()) {
		uploadFiles(files, PrepareDocument);
	}
}

// Files go as documents here, even if they are pictures. A drop without usable files is passed to
// onPhotoDrop for its image data.
void HistoryWidget::onFilesDrop(const QMimeData *data) {
	if (!_history) {
		return;
	}
	const auto files = filesFromMime(data);
	if (files.isEmpty()) {
		onPhotoDrop(data);
	} else if (files.size() == 1 && !QFileInfo(files.front()).isDir()) {
		uploadFilePath(files.front(), PrepareDocument, QString(), QString());
	} else {
		uploadFiles(files, PrepareDocument);
	}
}

void HistoryWidget::onPhotoSelect() {
	if (_history) {
		photoClicked();
	}
}

void HistoryWidget::onDocumentSelect() {
	if (_history) {
		documentClicked();
	}
}

void HistoryWidget::onDirectorySelect() {
	// Refused before the dialog opens, so the user does not pick a folder for nothing.
	if (!_history || !_openPeer || refuseUploadTarget(_openPeer, false)) {
		return;
	}
	QString folder;
	if (!fileDialogGetFolder(folder, lang(lng_download_path_choose)) || folder.isEmpty()) {
		return;
	}
	QStringList files;
	const QDir dir(folder);
	// Takes only the files directly in the folder, in name order without regard to case;
	// subfolders are not entered.
	for (const auto &info : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
		files.push_back(info.absoluteFilePath());
	}
	if (!files.isEmpty()) {
		uploadFiles(files, PrepareDocument);
	}
}
