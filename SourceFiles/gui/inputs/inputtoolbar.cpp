/*
 * Runs the message composer: a text page with tool buttons and voice recording, and a page with a
 * bot's menu, both in one stack whose bar takes the height of its page. Field signals and clicks
 * mostly pass straight to the host delegate, while buttons are shown, hidden and placed here. A
 * hidden send button means that the record button is painted in its place. Recording goes from a
 * press on it through the capture object's updates to a release, which queues the chat that the
 * finished sound belongs to. The capture is reached by signal and slot names alone.
 */
#include "gui/inputs/inputtoolbar.h"

#include "core/logs.h"
#include "core/settings.h"
#include "gui/art_pictures.h"
#include "gui/guihost.h"
#include "gui/painter.h"
#include "gui/text/format_text.h"
#include "lang/lang.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextDocument>

#include <cmath>

namespace {

// A recording ends by itself at 100 minutes (48,000 samples a second).
constexpr int kMaxRecordSamples = 288000000;
// Turns the sample count of a recording into the whole seconds shown beside it.
constexpr int kSamplesPerSecond = 48000;
// The time the level circle takes to glide to a newly reported level.
constexpr double kRecordingLevelMs = 100.;

} // namespace

InputToolBarText::InputToolBarText(QWidget *parent, MessageFieldDelegate *host, const style::flatTextarea &st,
	const QString &placeholder, const QString &value)
: TWidget(parent)
, _host(host)
, _field(this, host, st, placeholder, value)
, _screenShotButton(this, artPicture("screenShot"))
, _screenShotNoAppButton(this, artPicture("screenShotNoApp"))
, _atButton(this, artPicture("at_btn"))
, _documentButton(this, artPicture("attachDocumentIcon"))
, _photoButton(this, artPicture("attachPhoto"))
, _videoCallButton(this, artPicture("videocall"))
, _emojiButton(this, artPicture("attachEmojiIcon"))
, _groupVoteButton(this, artPicture("attachGroupVoteIcon"))
, _groupReviewButton(this, artPicture("attachGroupReviewIcon"))
, _sendButton(this, lang(lng_send_button), st::btnSend)
, _muteButton(this, lang(lng_channel_mute), st::btnSend)
, _shadow(this, st::shadowLightColor)
, _recordAnimation(makeAnimationFunc(this, &InputToolBarText::recordStep))
, _recordingAnimation(makeAnimationFunc(this, &InputToolBarText::recordingStep))
, _recordCancelColor(st::recordCancel->color) {
	// Everything starts hidden; updateControls() or showChatControls() later shows what suits the
	// chat.
	_field.hide();
	connect(&_field, &FlatTextarea::submitted, this, &InputToolBarText::onFieldSend);
	connect(&_field, &FlatTextarea::cancelled, this, &InputToolBarText::onFieldCancel);
	connect(&_field, &FlatTextarea::tabbed, this, &InputToolBarText::onFieldTabbed);
	connect(&_field, &FlatTextarea::resized, this, &InputToolBarText::onFieldResize);
	connect(&_field, &MessageField::focused, this, &InputToolBarText::onFieldFocused);
	connect(&_field, &FlatTextarea::changed, this, &InputToolBarText::onFieldTextChange);
	connect(&_field, &FlatTextarea::spacedReturnedPasted, this, &InputToolBarText::onFieldSpacedReturnedPasted);
	connect(&_field, &FlatTextarea::linksChanged, this, &InputToolBarText::onFieldLinksChanged);
	connect(_field.verticalScrollBar(), &QScrollBar::valueChanged, this, &InputToolBarText::onFieldVSrolled);
	connect(&_field, &QTextEdit::cursorPositionChanged, this, &InputToolBarText::onFieldCursorChanged);
	connect(&_field, &QTextEdit::textChanged, this, &InputToolBarText::onFieldContentChanged);

	// Hides a button and connects its click; a null slot leaves it without a handler here.
	const auto button = [&](Button &b, void (InputToolBarText::*slot)()) {
		b.hide();
		if (slot) {
			connect(&b, &Button::clicked, this, slot);
		}
	};
	button(_documentButton, &InputToolBarText::onDocumentClick);
	button(_atButton, &InputToolBarText::onAtClick);
	button(_screenShotButton, &InputToolBarText::onScreenShotClick);
	button(_screenShotNoAppButton, &InputToolBarText::onScreenShotClick);
	button(_photoButton, &InputToolBarText::onPhotoClick);
	button(_emojiButton, nullptr); // the chat screen watches it through an event filter
	button(_videoCallButton, &InputToolBarText::onVideoCallClick);
	button(_groupVoteButton, &InputToolBarText::onGroupVoteClick);
	button(_groupReviewButton, &InputToolBarText::onGroupReviewClick);
	button(_sendButton, &InputToolBarText::onSendClick);
	button(_muteButton, &InputToolBarText::onMuteUnmuteClick);
	_shadow.hide();

	// There may be no capture object yet. attachCapture() ignores null, and mousePressEvent()
	// tries again when a recording is wanted.
	attachCapture(guiHost().audioCapture());
	// Installed whether or not capture is available now, so that a release always ends a
	// recording; the filter looks at nothing while no recording runs.
	if (qApp) {
		qApp->installEventFilter(this);
	}
	_field.raise();
	// The height is button row, padding, field, padding, as in layout(): a field of 40, padding of
	// 8 and a row of 30 make 86.
	resize(width(), _field.height() + 2 * int(st::sendPadding) + int(st::inputToolButtonHeight));
}

// Stops the capture directly instead of through stopRecording(), which would call the host and
// rearrange widgets that are about to be destroyed. No result is asked for, since nobody would
// receive it.
InputToolBarText::~InputToolBarText() {
	if (_recording) {
		_recording = false;
		emitCapture("captureOnStop", false);
	}
}

// Calls a capture method by name, since only its QObject side is known here. needResult matters
// for captureOnStop alone, which takes it as its argument; other commands are called with none.
// Without a capture object the call does nothing.
void InputToolBarText::emitCapture(const char *command, bool needResult) {
	if (!_capture) {
		return;
	}
	if (qstrcmp(command, "captureOnStop") == 0) {
		QMetaObject::invokeMethod(_capture, command, Q_ARG(bool, needResult));
	} else {
		QMetaObject::invokeMethod(_capture, command);
	}
}

void InputToolBarText::attachCapture(QObject *capture) {
	// Attaching the same object twice would double its connections, and each result would then be
	// handled twice.
	if (!capture || _capture == capture) {
		return;
	}
	_capture = capture;
	connect(capture, SIGNAL(onError()), this, SLOT(onRecordError()));
	connect(capture, SIGNAL(onUpdate(short,int)), this, SLOT(onRecordUpdate(short,int)));
	connect(capture, SIGNAL(onDone(QByteArray,int)), this, SLOT(onRecordDone(QByteArray,int)));
	connect(capture, SIGNAL(updateCapture()), this, SLOT(onUpdateCapture()));
	// onNoDevice() is optional in a capture object. Connecting to a signal that does not exist
	// fails at run time with a warning, so its presence is checked first.
	if (capture->metaObject()->indexOfSignal("onNoDevice()") >= 0) {
		connect(capture, SIGNAL(onNoDevice()), this, SLOT(onRecordNoDevice()));
	}
}

void InputToolBarText::installFieldEventFilter(QObject *filter) {
	_field.installEventFilter(filter);
}

void InputToolBarText::installAttachEventFilter(QObject *filter) {
	_documentButton.installEventFilter(filter);
	_photoButton.installEventFilter(filter);
}

void InputToolBarText::installEmojiEventFilter(QObject *filter) {
	_emojiButton.installEventFilter(filter);
}

void InputToolBarText::installScreenShotEventFilter(QObject *filter) {
	_screenShotButton.installEventFilter(filter);
	_screenShotNoAppButton.installEventFilter(filter);
}

int InputToolBarText::screenShotLeft() const {
	return _screenShotButton.x();
}

int InputToolBarText::shadowTop() const {
	return _shadow.y();
}

void InputToolBarText::setFieldFocus() {
	// A composer that is not shown must not pull the keyboard focus to itself.
	if (!isHidden()) {
		_field.setFocus(Qt::OtherFocusReason);
	}
}

void InputToolBarText::setText(const QString &text) {
	// A voice-only chat has no visible field, so text put into it would be unseen.
	if (!_voiceOnly) {
		_field.setTextFast(text);
	}
}

QString InputToolBarText::getLastText() const {
	return _field.lastText();
}

QTextCursor InputToolBarText::textCursor() const {
	return _field.textCursor();
}

void InputToolBarText::setTextCursor(const QTextCursor &cursor) {
	_field.setTextCursor(cursor);
}

void InputToolBarText::onMentionHashtagOrBotCommandInsert(QString str, QString jid) {
	_field.onMentionHashtagOrBotCommandInsert(str, jid);
}

void InputToolBarText::triggerWordBeforeCursor(QString &start) const {
	_field.triggerWordBeforeCursor(start);
}

bool InputToolBarText::hasSendText() const {
	return _field.hasSendText();
}

// Returns -1 when the text fits and there is nothing to scroll, which tells that case from a field
// scrolled to its top, where the value is 0.
int InputToolBarText::scrollTop() const {
	const auto bar = _field.verticalScrollBar();
	return (bar && bar->maximum() > bar->minimum()) ? bar->value() : -1;
}

void InputToolBarText::setScrollTop(int top) {
	if (const auto bar = _field.verticalScrollBar()) {
		bar->setValue(top);
	}
}

void InputToolBarText::setFieldAcceptDrops(bool on) {
	_field.setAcceptDrops(on);
}

QStringList InputToolBarText::linkTexts() const {
	return _field.linkTexts();
}

void InputToolBarText::findLinks() {
	_field.findLinks();
}

QChar InputToolBarText::characterAt(int position) const {
	const auto document = _field.document();
	// Positions outside the document give a null character, so callers may probe one step before
	// or after the cursor without checking.
	if (position < 0 || position >= document->characterCount()) {
		return QChar(0);
	}
	return document->characterAt(position);
}

QStringList InputToolBarText::mentionJids() const {
	return _field.mentionJids();
}

void InputToolBarText::addMentionJids(const QStringList &jids) {
	_field.addMentionJids(jids);
}

void InputToolBarText::addMentionJid(const QString &jid) {
	_field.addMentionJid(jid);
}

void InputToolBarText::removeMentionJidAt(int index) {
	_field.removeMentionJidAt(index);
}

void InputToolBarText::clearMentionJids() {
	_field.clearMentionJids();
}

void InputToolBarText::setSendVisible(bool on) {
	_sendButton.setVisible(on);
}

bool InputToolBarText::isSendHidden() const {
	return _sendButton.isHidden();
}

bool InputToolBarText::isOverSend(QPoint p) const {
	return _sendButton.geometry().contains(p);
}

// Shows the tools for the current chat. The two attach buttons share one place, so at most one is
// shown: none when files are off, the photo button when cDefaultAttach() is 1, otherwise the
// document button. The two screenshot buttons share a place in the same way, and exactly one of
// them shows.
void InputToolBarText::showChatControls() {
	_field.show();
	_emojiButton.show();
	_videoCallButton.setVisible(_host->canStartCall());
	if (cNoFile()) {
		_documentButton.hide();
		_photoButton.hide();
	} else if (cDefaultAttach() == 1) {
		_documentButton.hide();
		_photoButton.show();
	} else {
		_documentButton.show();
		_photoButton.hide();
	}
	_field.setPlaceholder(lang(lng_message_ph));
	_atButton.setVisible(_host->isGroupChat());
	const auto voteReview = _host->isGroupChatForTools();
	_groupVoteButton.setVisible(voteReview);
	_groupReviewButton.setVisible(voteReview);
	const auto plain = (cScreenShotType() == 0);
	_screenShotButton.setVisible(plain);
	_screenShotNoAppButton.setVisible(!plain);
	_shadow.show();
}

// The send button is left out on purpose: whether it is hidden decides if the record button is
// painted and can be pressed.
void InputToolBarText::hideChatControls() {
	for (const auto widget : std::initializer_list<QWidget *>{ &_field, &_emojiButton, &_videoCallButton,
			&_documentButton, &_photoButton, &_atButton, &_screenShotButton, &_screenShotNoAppButton,
			&_groupVoteButton, &_groupReviewButton, &_shadow }) {
		widget->hide();
	}
}

// Switches to the record look. Mouse tracking is needed because Qt otherwise sends move events
// only while a button is held, and hover is worked out at once in case the pointer already rests
// there.
void InputToolBarText::hideSendForRecord() {
	_sendButton.hide();
	setMouseTracking(true);
	updateHover(nullptr);
}

// Brings the widgets in line with the text, the capture setting and the recording state. It is
// called after those have changed, because it reads _recording and cHasAudioCapture() to choose
// between the record look and the send button.
void InputToolBarText::updateControls() {
	if (cHasAudioCapture() && !_field.hasSendText()) {
		hideSendForRecord();
	} else {
		_sendButton.show();
		setMouseTracking(false);
		// With the send button back, hover and its animation are dropped, so the next switch to
		// the record look starts from rest and not halfway through a fade.
		_recordAnimation.stop();
		_inField = _inRecordButton = false;
		_recordOver = anim::FloatValue(0.);
	}
	// This return comes before showChatControls(), which would bring back the field that
	// setVoiceOnly() has hidden.
	if (_voiceOnly) {
		layout();
		return;
	} else if (_recording) {
		hideChatControls();
		layout();
		return;
	}
	showChatControls();
	layout();
}

void InputToolBarText::setVoiceOnly(bool on) {
	_voiceOnly = on;
	if (on) {
		_field.setTextFast(QString());
		hideChatControls();
	} else {
		showChatControls();
	}
	layout();
	update();
}

// Places everything from the current field height: the buttons in a row at the top from left to
// right, the field below it, the send button in the lower right corner.
void InputToolBarText::layout() {
	// Resizing this widget or the field can lead back here through resizeEvent() or the field's
	// resized() signal; the flag makes such inner calls return instead of recursing.
	if (_inLayout) {
		return;
	}
	_inLayout = true;
	const auto skip = st::inputToolButtonSkip;
	const auto pad = st::sendPadding;
	const auto row = st::inputToolButtonHeight;
	resize(width(), int(_field.height() + 2 * pad + row));
	const auto W = width(), H = height();
	_sendButton.move(W - _sendButton.width(), H - _sendButton.height());
	// With width 600, a send button of 60 and a skip of 10, the button starts at 540; the field is
	// 530 wide and, starting at 10, ends exactly where the button begins.
	_field.resize(int(_sendButton.x() - skip), _field.height());
	_field.move(int(skip), int(H - pad - _field.height()));

	const auto y = int((row - _screenShotButton.height()) / 2);
	auto x = skip;
	_screenShotButton.move(int(x), y);
	_screenShotNoAppButton.move(int(x), y);
	// x runs along the row: with a skip of 10 and a screenshot button of 20, the next button
	// starts at 40. Buttons that are hidden do not advance it, so the row closes up without gaps.
	x = skip + _screenShotButton.width() + skip;
	if (!_atButton.isHidden()) {
		_atButton.move(int(x), y);
		x += _atButton.width() + skip;
	} else {
		// A hidden button is parked on a neighbour, inside the row, and takes no room of its own.
		_atButton.move(_screenShotNoAppButton.x(), y);
	}
	if (!cNoFile()) {
		_documentButton.move(int(x), y);
		_photoButton.move(int(x), y);
		x += _documentButton.width() + skip;
	}
	_emojiButton.move(int(x), y);
	x += _emojiButton.width() + skip;
	if (!_videoCallButton.isHidden()) {
		_videoCallButton.move(int(x), y);
		x += _videoCallButton.width() + skip;
	} else {
		_videoCallButton.move(_emojiButton.x(), y);
	}
	if (!_groupVoteButton.isHidden()) {
		_groupVoteButton.move(int(x), y);
		x += _groupVoteButton.width() + skip;
	}
	if (!_groupReviewButton.isHidden()) {
		_groupReviewButton.move(int(x), y);
	}
	// The flag is cleared before the host is told, so the host sees the final geometry and may
	// cause another layout from its handler.
	_inLayout = false;
	_host->fieldResized();
}

void InputToolBarText::resizeEvent(QResizeEvent *e) {
	layout();
	// With a row of 30 and padding of 8 the field starts at 38, so the line lies at 30, right
	// under the buttons, however tall the field is.
	_shadow.setGeometry(0, int(_field.y() - st::sendPadding), width(), int(st::lineWidth));
	// The height is passed up past the stack to the bar that holds it, so the whole bar grows as
	// the field does. A resize to the same size raises no new event, which ends the exchange
	// between the two.
	if (const auto stack = qobject_cast<QStackedWidget *>(parentWidget())) {
		if (const auto bar = stack->parentWidget()) {
			bar->resize(size());
		}
	}
}

// Typing swaps the record look for the send button, and emptying the field swaps it back. Without
// audio capture the send button stays whatever the text is.
void InputToolBarText::onFieldTextChange() {
	if (!cHasAudioCapture()) {
		_sendButton.show();
	} else if (_field.hasSendText()) {
		// Only the moment of change needs the reset below; while the send button is already shown,
		// further typing leaves it alone.
		if (!_field.isHidden() && _sendButton.isHidden()) {
			_sendButton.show();
			setMouseTracking(false);
			_recordAnimation.stop();
			_inField = _inRecordButton = false;
			_recordDown = anim::FloatValue(0.);
			_recordOver = anim::FloatValue(0.);
			_recordCancelColor = anim::ColorValue(st::recordCancel->color);
		}
	} else {
		hideSendForRecord();
	}
	_host->fieldTextChanged();
}

void InputToolBarText::onEmojiInsert(EmojiPtr emoji) {
	if (!isHidden()) {
		_field.onEmojiInsert(emoji);
	}
}

void InputToolBarText::onFieldSend(bool ctrlShiftEnter) {
	_host->fieldSend(ctrlShiftEnter);
}

void InputToolBarText::onFieldCancel() {
	_host->fieldCancel();
}

void InputToolBarText::onFieldTabbed() {
	_host->fieldTabbed();
}

void InputToolBarText::onFieldResize() {
	layout();
}

void InputToolBarText::onFieldFocused() {
	_host->fieldFocused();
}

void InputToolBarText::onFieldSpacedReturnedPasted() {
	_host->fieldPreviewParse();
}

void InputToolBarText::onFieldLinksChanged() {
	_host->fieldPreviewCheck();
}

void InputToolBarText::onFieldVSrolled() {
	_host->fieldScrolled();
}

void InputToolBarText::onFieldCursorChanged() {
	_host->fieldCursorChanged();
}

void InputToolBarText::onFieldContentChanged() {
	_host->fieldContentChanged();
}

void InputToolBarText::onDocumentClick() {
	if (cNoFile()) {
		return;
	}
	// The kind picked last stays as the visible button. The other one loses its state before it is
	// hidden, so that it does not come back looking hovered or pressed.
	_photoButton.clearState();
	_photoButton.hide();
	_documentButton.show();
	_host->documentClicked();
}

void InputToolBarText::onPhotoClick() {
	if (cNoFile()) {
		return;
	}
	_documentButton.clearState();
	_documentButton.hide();
	_photoButton.show();
	_host->photoClicked();
}

void InputToolBarText::onScreenShotClick() {
	if (cScreenShotType() == 0) {
		_screenShotButton.show();
		_screenShotNoAppButton.clearState();
		_screenShotNoAppButton.hide();
	} else {
		_screenShotButton.clearState();
		_screenShotButton.hide();
		_screenShotNoAppButton.show();
	}
	_host->screenShotClicked();
}

void InputToolBarText::onAtClick() {
	_host->atClicked();
}

void InputToolBarText::onVideoCallClick() {
	_host->videoCallClicked();
}

void InputToolBarText::onGroupVoteClick() {
	_host->groupVoteClicked();
}

void InputToolBarText::onGroupReviewClick() {
	_host->groupReviewClicked();
}

void InputToolBarText::onSendClick() {
	_host->sendClicked();
}

void InputToolBarText::onMuteUnmuteClick() {
	_host->muteUnmuteClicked();
}

// Updates two separate facts: whether the pointer is over the record button, and, during a
// recording, whether it is still inside the composer. A null position stands for where the mouse
// is now.
void InputToolBarText::updateHover(const QPoint *position) {
	const auto p = position ? *position : mapFromGlobal(QCursor::pos());
	// The hidden send button keeps its geometry, and that rectangle is the hit area of the painted
	// record button.
	const auto over = _sendButton.isHidden() && _sendButton.geometry().contains(p);
	const auto inside = (p.y() >= 0 && p.y() < height() && p.x() >= 0 && p.x() < width());
	auto changed = false;
	if (over != _inRecordButton) {
		_inRecordButton = over;
		_recordOver.start(over ? 1. : 0.);
		// One animation steps all three values, so when one gets a new target the others are
		// restarted along with it.
		_recordDown.restart();
		_recordCancelColor.start(_recording && !_inField ? st::recordCancelActive->color : st::recordCancel->color);
		setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
		changed = true;
	}
	// Leaving the composer while recording means cancel. At y = -5 inside becomes false, the
	// recording icon fades, the hint takes its active colour, and a release there discards the
	// sound; moving back in reverses all of it.
	if (inside != _inField && _recording) {
		_inField = inside;
		_recordOver.restart();
		_recordDown.start(inside ? 1. : 0.);
		_recordCancelColor.start(inside ? st::recordCancel->color : st::recordCancelActive->color);
		changed = true;
	}
	if (changed) {
		_recordAnimation.start();
	}
}

void InputToolBarText::mouseMoveEvent(QMouseEvent *e) {
	const auto p = e->pos();
	updateHover(&p);
}

void InputToolBarText::leaveEvent(QEvent *e) {
	// Without tracking the send button is showing and there is no hover to take back.
	if (hasMouseTracking()) {
		updateHover(nullptr);
	}
}

void InputToolBarText::mousePressEvent(QMouseEvent *e) {
	if (e->button() != Qt::LeftButton || !_inRecordButton || !cHasAudioCapture()) {
		return;
	}
	// The sound starts with the first sound or recording: the recorder may come only now.
	if (!_capture) {
		attachCapture(guiHost().startAudioCapture());
	}
	// The second check follows the attempt to start one: if there is still no recorder, recording
	// is withdrawn and the host is told.
	if (!_capture) {
		recordingUnavailable();
		return;
	}
	emitCapture("captureOnStart");
	// Both flags are set before updateControls(), which hides the chat controls only when it finds
	// _recording true. The press was on the button, so the pointer counts as inside.
	_inField = true;
	_recording = true;
	updateControls();
	guiHost().activateMainWidget(this);
	update();
	_recordDown.start(1.);
	_recordOver.restart();
	_recordAnimation.start();
}

void InputToolBarText::mouseReleaseEvent(QMouseEvent *e) {
	// The application filter sees the release first; this catches one that reached only us.
	if (_recording && (!_inField || e->button() == Qt::LeftButton)) {
		stopRecording(_inField);
	}
}

void InputToolBarText::contextMenuEvent(QContextMenuEvent *e) {
}

void InputToolBarText::hideEvent(QHideEvent *e) {
	// A hidden composer gets no release: its recording ends here, unsent.
	if (_recording) {
		stopRecording(false);
	}
	TWidget::hideEvent(e);
}

// Watches the whole application, because the release that ends a recording may land on another
// widget or window. It returns false on every path, so the events still reach their receivers.
bool InputToolBarText::eventFilter(QObject *watched, QEvent *e) {
	if (!_recording) {
		return false;
	}
	switch (e->type()) {
	case QEvent::MouseButtonRelease:
		if (cHasAudioCapture()) {
			const auto button = static_cast<QMouseEvent *>(e)->button();
			// Outside the composer any button's release discards the sound. Inside, the left
			// button sends it and a release of another button changes nothing.
			if (!_inField) {
				stopRecording(false);
			} else if (button == Qt::LeftButton) {
				stopRecording(true);
			}
		}
		break;
	case QEvent::MouseMove:
	case QEvent::MouseButtonPress:
	case QEvent::MouseButtonDblClick:
		// The left button is up although no release came: it was missed, take this for it.
		if (!(static_cast<QMouseEvent *>(e)->buttons() & Qt::LeftButton)) {
			stopRecording(_inField);
		}
		break;
	// Switching to another application cancels: the release might happen there and never arrive
	// here.
	case QEvent::ApplicationDeactivate:
		stopRecording(false);
		break;
	default:
		break;
	}
	return false;
}

// Ends a recording, with or without a result. A sound is asked for only when it is to be sent and
// the host names a chat; otherwise nothing is queued, so the queue holds one chat for each result
// asked for.
void InputToolBarText::stopRecording(bool send) {
	const auto peer = send ? _host->fieldPeer() : QString();
	const auto needResult = !peer.isEmpty();
	if (needResult) {
		// The note belongs to the chat shown now, whatever is shown when it arrives.
		_pendingRecordPeers.push_back(peer);
	}
	// The state is reset before updateControls(), which would otherwise find _recording true and
	// keep the chat controls hidden.
	_recordingLevel = anim::IntValue(0);
	_recordingAnimation.stop();
	_recording = false;
	_recordingSamples = 0;
	// The chat is queued before this call, because a capture living in the same thread may deliver
	// its result before the call returns.
	emitCapture("captureOnStop", needResult);

	updateControls();
	guiHost().activateMainWidget(this);
	update();
	_recordDown.start(0.);
	_recordOver.restart();
	_recordCancelColor = anim::ColorValue(st::recordCancel->color);
	_recordAnimation.start();
}

void InputToolBarText::onRecordUpdate(short level, int samples) {
	// Updates still on their way when the recording was stopped are dropped.
	if (!_recording) {
		return;
	}
	_recordingLevel.start(level);
	_recordingAnimation.start();
	_recordingSamples = samples;
	// A negative count ends the recording unsent. Reaching the limit ends it as a release would:
	// sent with the pointer inside the composer, discarded with it outside.
	if (samples < 0 || samples >= kMaxRecordSamples) {
		stopRecording(samples > 0 && _inField);
	}
	update();
}

void InputToolBarText::onRecordDone(QByteArray result, int samples) {
	if (_pendingRecordPeers.isEmpty()) {
		// No stop asked for this result: there is no chat it belongs to.
		return;
	}
	// Results are matched to chats in the order of the stops: after notes for A and then B the
	// queue is A, B, and the first result goes to A. This holds as long as the capture delivers
	// its results in that same order.
	const auto peer = _pendingRecordPeers.takeFirst();
	_host->recordDone(result, samples, QString(), peer);
}

// An error ends this recording but leaves the feature on, whereas a missing device also withdraws
// it through recordingUnavailable().
void InputToolBarText::onRecordError() {
	if (_recording) {
		stopRecording(false);
	}
}

void InputToolBarText::onRecordNoDevice() {
	// The recording is stopped first, so that the controls are rebuilt for a composer that is no
	// longer recording.
	if (_recording) {
		stopRecording(false);
	}
	recordingUnavailable();
}

void InputToolBarText::recordingUnavailable() {
	// Not offered again: the send button stays.
	cSetHasAudioCapture(false);
	// With the setting now off, updateControls() shows the send button even for an empty field.
	updateControls();
	update();
	_host->recordUnavailable();
}

// The capture setting may have changed either way, so the controls are worked out again; a
// recording begun before the change is ended unsent.
void InputToolBarText::onUpdateCapture() {
	updateControls();
	update();
	if (_recording) {
		stopRecording(false);
	}
}

bool InputToolBarText::recordStep(double ms) {
	const auto dt = ms / st::btnSend.duration;
	auto result = true;
	// The fade ends early once the send button is back, since the icon it animates is then no
	// longer painted.
	if (dt >= 1. || !_sendButton.isHidden()) {
		_recordOver.finish();
		_recordDown.finish();
		_recordCancelColor.finish();
		result = false;
	} else {
		_recordOver.update(dt, anim::linear);
		_recordDown.update(dt, anim::linear);
		_recordCancelColor.update(dt, anim::linear);
	}
	update();
	return result;
}

bool InputToolBarText::recordingStep(double ms) {
	const auto dt = ms / kRecordingLevelMs;
	auto result = true;
	// Each update restarts this glide: 25 ms after one, the circle has covered a quarter of the
	// way to the new level.
	if (dt < 1.) {
		_recordingLevel.update(dt, anim::linear);
	} else {
		_recordingLevel.finish();
		result = false;
	}
	update();
	return result;
}

// Centres the icon in the hidden send button, then shifts it left. For a button at 540, 60 wide,
// an icon of 20 and a shift of 4, x is 540 + 20 - 4 = 556. The division turns sprite pixels into
// widget units.
QPoint InputToolBarText::recordButtonPoint() const {
	const auto w = st::btnRecordAudio.width() / std::max(cIntRetinaFactor(), 1);
	return QPoint(int(_sendButton.x() + (_sendButton.width() - w) / 2 - st::inputToolButtonRecordSkip),
		_sendButton.y());
}

// Shared by the timer, the cancel hint and the voice-only note, so that they stand on one line.
int InputToolBarText::textBaseline() const {
	return int(st::recordTextTop + (height() - st::recordFont->ascent) / 2);
}

void InputToolBarText::paintRecordButton(Painter &p) {
	const auto point = recordButtonPoint();
	// The idle icon stays underneath while the recording icon fades in over it, and is left out
	// once that one is fully opaque.
	if (_recordDown.current() < 1.) {
		const auto o = st::btnAttachEmoji.opacity;
		const auto O = st::btnAttachEmoji.overOpacity;
		const auto over = _recordOver.current();
		// Blends the normal and the hover opacity: 0.6 and 1 halfway through the hover change give
		// 0.8.
		p.setOpacity(o * (1. - over) + O * over);
		p.drawPixmap(point, artPicture("attachRecordIcon"));
	}
	if (_recordDown.current() > 0.) {
		p.setOpacity(_recordDown.current());
		p.drawPixmap(point, artPicture("attachRecordingIcon"));
	}
	p.setOpacity(1.);
}

void InputToolBarText::paintRecording(Painter &p) {
	const auto skip = int(st::inputToolButtonSkip);
	const auto e = _emojiButton.width();
	const auto H = height();
	const auto right = width() - _sendButton.width();

	p.setPen(Qt::NoPen);
	p.setBrush(st::recordSignalColor->brush);
	p.setRenderHint(QPainter::HighQualityAntialiasing);
	// Scales the level so that quiet speech already shows: it reaches the cap of 1 at about 3477
	// of 32767, and half of that level gives 0.5.
	const auto m = std::min(_recordingLevel.current() * 3 * M_PI / 32767., 1.);
	// Adding 0.5 before floor() rounds to the nearest whole radius: limits of 5 and 12 with m =
	// 0.5 give 8.5, so r is 9.
	const auto r = int(std::floor(st::recordSignalMin + (st::recordSignalMax - st::recordSignalMin) * m + 0.5));
	const auto d = 2 * r;
	p.drawEllipse(skip + (e - d) / 2, (H - d) / 2, d, d);
	p.setRenderHint(QPainter::HighQualityAntialiasing, false);

	const auto baseline = textBaseline();
	// Whole-number division shows full seconds only: 119999 samples are still 2 seconds.
	const auto duration = durationToText(_recordingSamples / kSamplesPerSecond);
	p.setFont(st::recordFont->qfont);
	p.setPen(st::black->pen);
	p.drawText(skip + e, baseline, duration);

	const auto w = st::btnRecordAudio.width() / std::max(cIntRetinaFactor(), 1);
	// The hint is centred in what is left between the timer and the record button, so it shifts
	// when the timer text changes width.
	const auto left = skip + e + st::recordFont->width(duration) + (_sendButton.width() - w) / 2;
	const auto hint = lang(lng_record_cancel);
	p.setPen(_recordCancelColor.current());
	p.drawText(left + (right - left - st::recordFont->width(hint)) / 2, baseline, hint);
}

// Uses the arithmetic of the cancel hint without the timer, as no recording runs when this is
// painted.
void InputToolBarText::paintVoiceOnly(Painter &p) {
	const auto skip = int(st::inputToolButtonSkip);
	const auto e = _emojiButton.width();
	const auto right = width() - _sendButton.width();
	const auto w = st::btnRecordAudio.width() / std::max(cIntRetinaFactor(), 1);
	const auto left = skip + e + (_sendButton.width() - w) / 2;
	const auto note = lang(lng_chat_status_voice_only);
	p.setFont(st::recordFont->qfont);
	p.setPen(_recordCancelColor.current());
	p.drawText(left + (right - left - st::recordFont->width(note)) / 2, textBaseline(), note);
}

void InputToolBarText::paintEvent(QPaintEvent *e) {
	Painter p(this);
	// A voice-only chat falls through to the second branch while it records, so its note gives way
	// to the timer and the cancel hint. With the send button visible in an ordinary chat nothing
	// is painted here, and the child widgets show themselves.
	if (_voiceOnly && !_recording) {
		paintRecordButton(p);
		paintVoiceOnly(p);
	} else if (_sendButton.isHidden()) {
		paintRecordButton(p);
		if (_recording) {
			paintRecording(p);
		}
	}
}

InputToolBarBotMenu::InputToolBarBotMenu() : _row(new QHBoxLayout(this)) {
	_row->setContentsMargins(0, 0, 0, 0);
	_row->setSpacing(0);
}

// Replaces the whole row. The items, the buttons and their positions have to stay in step, because
// onClickedBtn() finds the item from the button's place in the layout.
void InputToolBarBotMenu::setMenu(const QString &json) {
	// The same menu text again keeps the existing buttons.
	if (json == _menuJson) {
		return;
	}
	_menuJson = json;
	while (_row->count() > 0) {
		// takeAt() gives the layout item to the caller, who must delete it. The widget is not
		// deleted with it; deleteLater() removes it from the event loop, so a button whose click
		// is still being handled stays alive until then.
		const auto item = _row->takeAt(0);
		if (const auto widget = item->widget()) {
			widget->deleteLater();
		}
		delete item;
	}
	_items.clear();

	const auto menu = parseBotMenu(json);
	for (const auto &parsed : menu.items) {
		auto item = QSharedPointer<BotMenuItem>::create();
		item->name = parsed.name;
		item->content = parsed.content;
		item->type = parsed.type;
		_items.push_back(item);

		// The name is plain text from the bot, shown as it stands.
		const auto button = new FlatButton(this, item->name, st::inputToolMenuItemBtn);
		button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
		_row->addWidget(button);
		button->show();
		// Each button is followed by one separator, so button k stands at index 2k; onClickedBtn()
		// depends on this pattern.
		addSeparator(_row, Qt::Alignment());
		connect(button, &Button::clicked, this, &InputToolBarBotMenu::onClickedBtn);
	}
	if (menu.emptyArray) {
		addSeparator(_row, Qt::AlignRight);
	}
	// Keeps room at the end of the row, where the switch button of the bar lies over it.
	_row->addSpacerItem(new QSpacerItem(int(st::inputToolMenuSwitchWidthLeft), int(st::inputToolMenuHeight),
		QSizePolicy::Fixed, QSizePolicy::Fixed));
	_row->setEnabled(true);
	_row->update();
	// Sent after the items are in place, because the receiver asks hasItems() to show or hide the
	// switch button.
	emit menuItemChanged();
}

void InputToolBarBotMenu::updateHeight() {
	resize(width(), int(st::inputToolMenuHeight));
}

void InputToolBarBotMenu::addSeparator(QLayout *row, Qt::Alignment alignment) {
	if (!row) {
		return;
	}
	const auto line = new PlainShadow(this, st::shadowColor);
	line->setMinimumSize(int(st::lineWidth), 0);
	line->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
	row->addWidget(line);
	row->setAlignment(line, alignment);
}

void InputToolBarBotMenu::onClickedBtn() {
	const auto widget = qobject_cast<QWidget *>(sender());
	if (!widget) {
		return;
	}
	const auto p = _row->indexOf(widget);
	// Index 4 is the third button and gives item 2. An index of -1 means the widget is not in the
	// row, and the upper bound keeps an index past the last item from being read.
	if (p < 0 || p / 2 >= _items.size()) {
		return;
	}
	const auto &item = _items[p / 2];
	// Items of any other type can be clicked without effect.
	if (item->type == ::BotMenuItem::Link) {
		emit clickURL(item->content);
	} else if (item->type == ::BotMenuItem::Text) {
		emit clickText(item->content);
	}
}

void InputToolBarBotMenu::resizeEvent(QResizeEvent *e) {
	// This page keeps its fixed height whatever size the stack gives it, then passes its size up
	// to the bar as the text page does.
	updateHeight();
	if (const auto stack = parentWidget()) {
		if (const auto bar = stack->parentWidget()) {
			bar->resize(size());
		}
	}
}

InputToolBar::InputToolBar(QWidget *parent, MessageFieldDelegate *host, const style::flatTextarea &st,
	const QString &placeholder, const QString &value)
: TWidget(parent)
, _host(host)
, _stack(this)
, _text(new InputToolBarText(&_stack, host, st, placeholder, value))
, _botMenu(new InputToolBarBotMenu())
, _switchButton(this, artPicture("inputSwitchIcon")) {
	_stack.move(0, 0);
	_stack.resize(0, 0);
	// The order fixes the page numbers used below: 0 is the text, 1 the menu. The stack becomes
	// the parent of both pages and deletes them.
	_stack.addWidget(_text);
	_stack.addWidget(_botMenu);
	// The stack fills the bar, so the button has to lie above it to be seen and clicked.
	_switchButton.raise();
	_switchButton.hide();
	connect(&_switchButton, &Button::clicked, this, &InputToolBar::onSwitch);
	connect(_botMenu, &InputToolBarBotMenu::menuItemChanged, this, &InputToolBar::onMenuBarItemChanged);
	connect(_botMenu, &InputToolBarBotMenu::clickURL, this, &InputToolBar::onClickURL);
	connect(_botMenu, &InputToolBarBotMenu::clickText, this, &InputToolBar::onClickText);
	connect(this, &InputToolBar::emojiSelected, _text, &InputToolBarText::onEmojiInsert);
}

void InputToolBar::setBotMenu(const QString &json) {
	_botMenu->setMenu(json);
}

// Turns to the other page. That page is brought to its proper height before it is shown, because
// the bar takes its height from the page in use.
void InputToolBar::onSwitch() {
	if (_stack.currentIndex() == 0) {
		_botMenu->updateHeight();
		_stack.setCurrentIndex(1);
		_botMenu->row()->update();
	} else {
		_text->onFieldResize();
		_stack.setCurrentIndex(0);
	}
}

void InputToolBar::onMenuBarItemChanged() {
	if (!_botMenu->hasItems()) {
		_switchButton.hide();
		// When the menu goes away while it is open, the text page has to come back here: the
		// switch button is hidden and the user could not return by hand.
		if (_stack.currentIndex() == 1) {
			onSwitch();
		}
	} else {
		_switchButton.show();
	}
}

void InputToolBar::onClickURL(QString url) {
	// A bot decides what its menu opens: only web addresses go on.
	const auto target = botMenuLinkUrl(url.trimmed());
	// A refused link stops here, and the log line leaves out the address itself.
	if (!target.isValid()) {
		PEXI_LOG_WARN(QStringLiteral("Inputs Warning: a bot menu link that is no web address was refused."));
		return;
	}
	_host->botMenuUrlClicked(target.toString());
}

void InputToolBar::onClickText(QString text) {
	_host->botMenuTextClicked(text);
}

void InputToolBar::resizeEvent(QResizeEvent *e) {
	// A stacked layout sizes only its current page, so the menu is given the new width here even
	// while the text is showing.
	_botMenu->resize(width(), _botMenu->height());
	_stack.resize(size());
	// The switch button is centred on the row of the visible page: the tool row above the field,
	// or the whole menu.
	const auto r = (_stack.currentIndex() == 0) ? st::inputToolButtonHeight : st::inputToolMenuHeight;
	// Centres the button in the strip at the right edge: with width 600, a strip of 40 and a
	// button of 20, x is 570, which leaves 10 on both sides.
	_switchButton.move(int(width() - (st::inputToolMenuSwitchWidthLeft + _switchButton.width()) / 2),
		int((r - _switchButton.height()) / 2));
	_host->fieldResized();
}
