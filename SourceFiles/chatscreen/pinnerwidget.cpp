/*
 * Shows one message in a panel above a chat, with a title, a view made for the kind of message, a
 * collapse button and a close button. PinnerWidgetInnerBase::create picks the view by message type
 * and returns it only if it loads; PinnerWidget places it and replaces it when another message is
 * set. Width goes from the panel to the view and height comes back through contentResized, after
 * which the panel takes a new height and emits pinnerResize. Progress of a transfer arrives
 * through updateItem, which has the view read its state anew. Without a view the panel emits
 * pinnerClose and leaves the closing to whoever listens.
 */
#include "chatscreen/pinnerwidget.h"

#include "core/navigation.h"
#include "model/appart.h"
#include "model/appregistry.h"
#include "model/audio.h"
#include "model/history.h"
#include "model/shellhost.h"
#include "model/structs.h"

#include "boxes/confirmbox.h"
#include "core/settings.h"
#include "gui/iconbutton.h"
#include "cloudfile/cloudfileloaders.h"
#include "gui/inputs/flattextarea.h"
#include "gui/painter.h"
#include "gui/text/format_text.h"
#include "model/history/history_audio.h"
#include "model/history/history_contact.h"
#include "model/history/history_photo.h"
#include "model/history/history_document.h"
#include "model/history/history_video.h"
#include "lang/lang.h"
#include "peximanager/grouptopmanager.h"
#include "style/style.h"
#include "records/peerimage.h"
#include "xmpp/xmppmanager.h"
#include "records/xmppuser.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeer.h"
#include "records/xmpppeers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <memory>

namespace {

// Counted in characters of the first line, before the dots are added.
constexpr int kCollapsedLength = 50;

// The player's state bits: any of the low three is a stopped state; 24 is a failure.
constexpr int32 kStoppedMask = 0x07;
// The mask does not catch this value, as 24 & 7 is 0, so each test for a live voice note checks it
// separately.
constexpr int32 kPlayerError = 24;

// The parent owns the label. It is sized to its text here, so whoever sets another text has to
// call adjustSize() again before using its width or height.
QLabel *mediaLabel(QWidget *parent, const style::color &color, const QString &text = QString()) {
	const auto label = new QLabel(text, parent);
	auto palette = label->palette();
	palette.setColor(QPalette::WindowText, color->color);
	label->setPalette(palette);
	label->setFont(st::mediaFont->qfont);
	label->adjustSize();
	return label;
}

// The copied pixels are marked with the screen's ratio, so a piece 80 pixels wide takes 40 on a
// screen with factor 2. The ratio is kept at 1 or more.
QPixmap sprite(const style::sprite &rect) {
	auto result = spriteSheet().copy(rect);
	result.setDevicePixelRatio(std::max(cIntRetinaFactor(), 1));
	return result;
}

// A transfer's status text, made again only when its number changed.
void transferStatus(int32 status, qint64 uploaded, bool loading, qint64 loaded, qint64 size, QString &text,
		qint64 &value) {
	if (status == -1) {
		value = 0;
		text = lang(lng_attach_failed);
		return;
	}
	// The number is what the text depends on: bytes sent while status is 0, bytes received while
	// loading, else the full size. With status 1, a loader and 300 of 1000 bytes it is 300 and
	// gives a progress text; without the loader it is 1000 and gives the plain size.
	const auto number = (status == 0) ? uploaded : loading ? loaded : size;
	if (!text.isEmpty() && value == number) {
		return;
	}
	value = number;
	text = (status == 0 || loading) ? downloadProgressText(number, size) : sizeToText(size);
}

template <typename Media>
Media *mediaOf(HistoryItem *item) {
	// Null for no item, for an item without media and for media of another kind; the views'
	// setMessage() then fails and no view is shown.
	return item ? dynamic_cast<Media*>(item->media(false)) : nullptr;
}

void repaintOnImageLoaded(QWidget *view) {
	// Pictures arrive after the view is built. The repaint makes paintEvent test isLoaded() again
	// and swap the placeholder or gap for the picture.
	boxLayerHost().followImageLoaded(view, [view] { view->update(); });
}

} // namespace

PinnerWidgetInnerBase::PinnerWidgetInnerBase(QWidget *parent, const QString &uid, int width)
: TWidget(parent)
, _uid(uid)
, _contentHeight(height())
, _contentWidth(width) {
}

PinnerWidgetInnerBase::~PinnerWidgetInnerBase() = default;

PinnerWidgetInnerBase *PinnerWidgetInnerBase::create(QWidget *parent, const QString &uid, int width) {
	const auto message = Xmpp::messageData()->message(uid);
	if (!message) {
		return nullptr;
	}
	// Files, videos, voice notes, cards, pictures and articles have views of their own; the other
	// kinds show their chat-list text under the title.
	std::unique_ptr<PinnerWidgetInnerBase> view;
	switch (message->type()) {
	case Xmpp::Message::File: view = std::make_unique<PinnerWidgetInnerFile>(parent, uid, width); break;
	case Xmpp::Message::Video: view = std::make_unique<PinnerWidgetInnerVideo>(parent, uid, width); break;
	case Xmpp::Message::Audio: view = std::make_unique<PinnerWidgetInnerAudio>(parent, uid, width); break;
	case Xmpp::Message::Card: view = std::make_unique<PinnerWidgetInnerCard>(parent, uid, width); break;
	case Xmpp::Message::Image: view = std::make_unique<PinnerWidgetInnerImage>(parent, uid, width); break;
	case Xmpp::Message::ChannelArticle: view = std::make_unique<PinnerWidgetInnerArticle>(parent, uid, width); break;
	default: view = std::make_unique<PinnerWidgetInnerText>(parent, uid, width); break;
	}
	// A view that does not load is deleted here by the unique_ptr and so leaves its parent at
	// once. One that loads is released, and from then on its Qt parent owns it.
	if (!view->load()) {
		return nullptr;
	}
	return view.release();
}

// Needs the message, its sender and its chat; if one is missing the result is null and the view
// must give up. On success the row and the title are ready, which is why the views call this
// before they read item().
Xmpp::Message *PinnerWidgetInnerBase::lookUp(const QString &uid) {
	if (uid.isEmpty()) {
		return nullptr;
	}
	const auto message = Xmpp::messageData()->message(uid);
	if (!message) {
		return nullptr;
	}
	const auto sender = Xmpp::peerData()->user(message->src());
	const auto chat = Xmpp::peerData()->peer(message->with());
	if (!sender || !chat) {
		return nullptr;
	}
	// A row of the view's own, also when the chat has one: the chat's rows come and go (a page
	// loaded, the chat let go, the message deleted) while the panel stays.
	_item = App::historyForPeer(chat->name())->createOutsideItem(message);
	if (!_item) {
		return nullptr;
	}
	_item->resize(_contentWidth);
	fillTitle(message);
	return message;
}

void PinnerWidgetInnerBase::fillTitle(Xmpp::Message *message) {
	const auto sender = Xmpp::peerData()->user(message->src());
	const auto name = sender ? sender->displayName() : QString();
	// The first match decides: an attention message that also mentions the user gets the attention
	// title. A message that is none of the three leaves the title as it was.
	if (message->attention()) {
		_titleText = lng_pinner_attention_msg(lt_sender, name);
	} else if (message->isAtMe()) {
		_titleText = lng_pinner_attention_at(lt_sender, name);
	} else if (message->replyInfo()) {
		_titleText = lng_pinner_attention_reply(lt_sender, name);
	}
}

void PinnerWidgetInnerBase::resizeEvent(QResizeEvent *e) {
	Q_UNUSED(e);
	_contentWidth = width();
	// Only a new height is reported. The width is set by the panel itself, and reporting it back
	// would have the panel lay itself out for its own change.
	if (_contentHeight != height()) {
		_contentHeight = height();
		emit contentResized();
	}
}

PinnerWidgetInnerText::PinnerWidgetInnerText(QWidget *parent, const QString &uid, int width)
: PinnerWidgetInnerBase(parent, uid, width)
, _textArea(new FlatTextarea(this, st::taMsgField)) {
	_textArea->setReadOnly(true);
	_textArea->setFont(st::mentionFont->qfont);
	// The height of the empty text area is the least the view can have; pinnerContentHeight is the
	// most it grows to when expanded.
	const auto initial = _textArea->height();
	_textArea->setMinHeight(initial);
	_textArea->setMaxHeight(int(st::pinnerContentHeight));
	resize(width, initial);
	_textArea->setGeometry(0, 0, width, initial);
	_textArea->show();
	// Connected after the set-up, so the sizes set above do not come back through onContentResize.
	connect(_textArea, &FlatTextarea::resized, this, &PinnerWidgetInnerText::onContentResize);
}

bool PinnerWidgetInnerText::setMessage(const QString &uid) {
	if (!lookUp(uid)) {
		return false;
	}
	_fullText = item()->inDialogsText();
	// Set to false so that toggleCollapse() turns it to true: a new message starts collapsed, by
	// the same path as a click.
	_collapsed = false;
	toggleCollapse();
	return true;
}

// Works on the first line; split() gives at least one entry even for an empty text. "abc" with
// more lines becomes "abc...", a single line of 50 characters stays whole, and one of 60 becomes
// its first 50 and " ...".
QString PinnerWidgetInnerText::collapsedText(const QString &text) {
	const auto lines = text.split('\n');
	const auto more = (lines.size() > 1);
	auto result = lines.front();
	// Cut before the dots that tell more lines follow: cut through them, the text ended in "xx.. ...".
	if (result.size() + (more ? 3 : 0) > kCollapsedLength) {
		result = result.left(kCollapsedLength) + QStringLiteral(" ...");
	} else if (more) {
		result += QStringLiteral("...");
	}
	return result;
}

void PinnerWidgetInnerText::toggleCollapse() {
	_collapsed = !_collapsed;
	if (_collapsed) {
		// The text was cut by characters; this second cut is by pixels, for a narrow panel or wide
		// letters.
		const auto width = _contentWidth - convertScale(10);
		_textArea->setTextFast(st::mentionFont->elided(collapsedText(_fullText), width, Qt::ElideLeft));
	} else {
		_textArea->setTextFast(_fullText);
	}
	// The new height travels by signals: the text area's resized reaches onContentResize, which
	// resizes the view, and the view's resizeEvent tells the panel.
	_textArea->fitHeightAndNotify();
}

void PinnerWidgetInnerText::onContentResize() {
	resize(_textArea->width(), _textArea->height());
}

void PinnerWidgetInnerText::resizeEvent(QResizeEvent *e) {
	// The text area follows the view's width and keeps its own height. The base handler must still
	// run, as it emits contentResized.
	_textArea->resize(width(), _textArea->height());
	PinnerWidgetInnerBase::resizeEvent(e);
}

// A file.

PinnerWidgetInnerFile::PinnerWidgetInnerFile(QWidget *parent, const QString &uid, int width)
: PinnerWidgetInnerBase(parent, uid, width)
, _icon(new QLabel(this))
, _nameLabel(mediaLabel(this, st::black))
, _statusLabel(mediaLabel(this, st::mediaInColor))
, _separator(new PlainShadow(this, st::shadowColor))
, _downloadButton(new LinkButton(this, lang(lng_media_download), st::btnDefLink))
, _cancelButton(new LinkButton(this, lang(lng_media_cancel), st::btnDefLink))
, _openButton(new LinkButton(this, lang(lng_media_open_with), st::btnDefLink))
, _openInFolderButton(new LinkButton(this, lang(lng_msg_doc_open_dir), st::btnDefLink))
, _saveAsButton(new LinkButton(this, lang(lng_msg_doc_save_as), st::btnDefLink)) {
	const QMargins padding = st::mediaPadding;
	_icon->setPixmap(sprite(st::mediaDocInImg));
	_icon->adjustSize();
	_icon->move(0, 0);
	_nameLabel->move(_icon->width() + padding.right(), padding.top());
	_separator->setGeometry(0, _icon->height() + padding.top(), 0, int(st::lineWidth));
	const auto buttonsTop = _separator->y() + _separator->height() + convertScale(5);
	// The three buttons share one place because updateStatus() shows exactly one of them: cancel
	// during a download, open when the file is there, download otherwise.
	for (const auto button : { _downloadButton, _cancelButton, _openButton }) {
		button->move(0, buttonsTop);
		button->hide();
	}
	_openInFolderButton->move(_openButton->x() + _openButton->width() + int(st::msgDocLinkskip), buttonsTop);
	_saveAsButton->move(_openInFolderButton->x() + _openInFolderButton->width() + int(st::msgDocLinkskip), buttonsTop);
	_openInFolderButton->hide();
	_saveAsButton->hide();
	connect(_downloadButton, &LinkButton::clicked, this, &PinnerWidgetInnerFile::onDownload);
	connect(_cancelButton, &LinkButton::clicked, this, &PinnerWidgetInnerFile::onCancelDownload);
	connect(_openButton, &LinkButton::clicked, this, &PinnerWidgetInnerFile::onOpen);
	connect(_openInFolderButton, &LinkButton::clicked, this, &PinnerWidgetInnerFile::onOpenInDir);
	connect(_saveAsButton, &LinkButton::clicked, this, &PinnerWidgetInnerFile::onSaveAs);
	resize(width, _downloadButton->y() + _downloadButton->height());
}

bool PinnerWidgetInnerFile::setMessage(const QString &uid) {
	if (!lookUp(uid)) {
		return false;
	}
	const auto media = mediaOf<HistoryDocument>(item());
	_document = media ? media->document() : nullptr;
	if (!_document) {
		return false;
	}
	// The buttons act through the links, so a click here does the same as a click on such a link
	// elsewhere.
	_saveLink = TextLinkPtr(new DocumentSaveLink(_document));
	_cancelLink = TextLinkPtr(new DocumentCancelLink(_document));
	_openLink = TextLinkPtr(new DocumentOpenLink(_document));
	_openInFolderLink = TextLinkPtr(new DocumentOpenInFolderLink(_document));
	_saveAsLink = TextLinkPtr(new DocumentSaveAsLink(_document));
	updateStatus();
	resize(_contentWidth, _downloadButton->y() + _downloadButton->height());
	return true;
}

// Runs when the message is set, after a click on download or cancel, and when updateItem() reports
// a change. The loader can come and go between calls, so it is read anew and never kept.
void PinnerWidgetInnerFile::updateStatus() {
	if (!_document) {
		return;
	}
	const auto loader = _document->loader;
	transferStatus(_document->status, _document->uploadOffset, loader != nullptr, loader ? loader->ready() : 0,
		_document->size, _statusText, _statusValue);
	const QMargins padding = st::mediaPadding;
	_nameLabel->setText(_document->name);
	_nameLabel->adjustSize();
	_statusLabel->setText(_statusText);
	_statusLabel->adjustSize();
	_statusLabel->move(_nameLabel->x(), _icon->height() - _statusLabel->height() - padding.bottom());
	// The line starts at 0 and ends with the wider label: with labels at 50 that are 120 and 80
	// wide it is 170 long.
	_separator->resize(_nameLabel->x() + qMax(_nameLabel->width(), _statusLabel->width()), int(st::lineWidth));
	// A path counts as a finished file only when no loader is running.
	const auto downloaded = !loader && !_document->downloadedPath(false).isEmpty();
	_cancelButton->setVisible(loader != nullptr);
	_downloadButton->setVisible(!loader && !downloaded);
	for (const auto button : { _openButton, _openInFolderButton, _saveAsButton }) {
		button->setVisible(downloaded);
	}
}

void PinnerWidgetInnerFile::onDownload() {
	if (_saveLink) {
		_saveLink->onClick(Qt::LeftButton);
	}
	// The click may have started a loader, so the buttons are brought up to date at once instead
	// of at the next report of progress.
	updateStatus();
}

void PinnerWidgetInnerFile::onCancelDownload() {
	if (_cancelLink) {
		_cancelLink->onClick(Qt::LeftButton);
	}
	updateStatus();
}

void PinnerWidgetInnerFile::onOpen() {
	if (_openLink) {
		_openLink->onClick(Qt::LeftButton);
	}
}

void PinnerWidgetInnerFile::onOpenInDir() {
	if (_openInFolderLink) {
		_openInFolderLink->onClick(Qt::LeftButton);
	}
}

void PinnerWidgetInnerFile::onSaveAs() {
	if (_saveAsLink) {
		_saveAsLink->onClick(Qt::LeftButton);
	}
}

// A video.

PinnerWidgetInnerVideo::PinnerWidgetInnerVideo(QWidget *parent, const QString &uid, int width)
: PinnerWidgetInnerBase(parent, uid, width)
, _captionLabel(mediaLabel(this, st::black, lang(lng_media_video)))
, _statusLabel(mediaLabel(this, st::mediaInColor))
, _separator(new PlainShadow(this, st::shadowColor))
, _downloadButton(new LinkButton(this, lang(lng_media_download), st::btnDefLink))
, _cancelButton(new LinkButton(this, lang(lng_media_cancel), st::btnDefLink))
, _openButton(new LinkButton(this, lang(lng_media_open_with), st::btnDefLink)) {
	const QMargins padding = st::mediaPadding;
	const auto thumb = int(st::mediaThumbSize);
	// The labels leave a square of mediaThumbSize free on the left, where paintEvent draws the
	// thumbnail.
	_captionLabel->move(thumb + padding.right(), padding.top());
	_separator->setGeometry(0, thumb + padding.top(), 0, int(st::lineWidth));
	for (const auto button : { _downloadButton, _cancelButton, _openButton }) {
		button->move(0, _separator->y() + _separator->height() + convertScale(5));
		button->hide();
	}
	connect(_downloadButton, &LinkButton::clicked, this, &PinnerWidgetInnerVideo::onDownload);
	connect(_cancelButton, &LinkButton::clicked, this, &PinnerWidgetInnerVideo::onCancelDownload);
	connect(_openButton, &LinkButton::clicked, this, &PinnerWidgetInnerVideo::onOpen);
	repaintOnImageLoaded(this);
	resize(width, _downloadButton->y() + _downloadButton->height());
}

bool PinnerWidgetInnerVideo::setMessage(const QString &uid) {
	if (!lookUp(uid)) {
		return false;
	}
	const auto media = mediaOf<HistoryVideo>(item());
	_video = media ? media->video() : nullptr;
	if (!_video) {
		return false;
	}
	_saveLink = TextLinkPtr(new VideoSaveLink(_video));
	_cancelLink = TextLinkPtr(new VideoCancelLink(_video));
	_openLink = TextLinkPtr(new VideoOpenLink(_video));
	// Asked for here, as paintEvent does not start a load; until it arrives the document icon is
	// drawn.
	if (_video->thumb.v()) {
		_video->thumb->load(false, true);
	}
	updateStatus();
	resize(_contentWidth, _downloadButton->y() + _downloadButton->height());
	return true;
}

void PinnerWidgetInnerVideo::updateStatus() {
	if (!_video) {
		return;
	}
	const auto loader = _video->loader;
	transferStatus(_video->status, _video->uploadOffset, loader != nullptr, loader ? loader->ready() : 0,
		_video->size, _statusText, _statusValue);
	const QMargins padding = st::mediaPadding;
	_statusLabel->setText(_statusText);
	_statusLabel->adjustSize();
	_statusLabel->move(_captionLabel->x(), int(st::mediaThumbSize) - _statusLabel->height() - padding.bottom());
	_separator->resize(_statusLabel->x() + qMax(_captionLabel->width(), _statusLabel->width()), int(st::lineWidth));
	const auto downloaded = !loader && !_video->downloadedPath(false).isEmpty();
	// As in the file view, exactly one of the three buttons is visible, and they lie on the same
	// spot.
	_cancelButton->setVisible(loader != nullptr);
	_openButton->setVisible(downloaded);
	_downloadButton->setVisible(!loader && !downloaded);
}

void PinnerWidgetInnerVideo::paintEvent(QPaintEvent *e) {
	Q_UNUSED(e);
	if (!_video) {
		return;
	}
	Painter p(this);
	const auto side = int(st::mediaThumbSize);
	const auto thumb = _video->thumb.v();
	if (thumb && !thumb->isNull() && thumb->isLoaded()) {
		p.drawPixmap(0, 0, thumb->scaledPixmap(side, side));
	} else {
		p.drawPixmap(QPoint(0, 0), spriteSheet(), st::mediaDocInImg);
	}
}

void PinnerWidgetInnerVideo::onDownload() {
	if (_saveLink) {
		_saveLink->onClick(Qt::LeftButton);
	}
	updateStatus();
}

void PinnerWidgetInnerVideo::onCancelDownload() {
	if (_cancelLink) {
		_cancelLink->onClick(Qt::LeftButton);
	}
	updateStatus();
}

void PinnerWidgetInnerVideo::onOpen() {
	if (_openLink) {
		_openLink->onClick(Qt::LeftButton);
	}
}

// A voice note.

PinnerWidgetInnerAudio::PinnerWidgetInnerAudio(QWidget *parent, const QString &uid, int width)
: PinnerWidgetInnerBase(parent, uid, width)
, _playButton(new ImageButton(this, sprite(st::mediaPlayInImg)))
, _captionLabel(mediaLabel(this, st::black, lang(lng_media_audio)))
, _statusLabel(mediaLabel(this, st::mediaInColor)) {
	const QMargins padding = st::mediaPadding;
	_playButton->move(0, 0);
	_captionLabel->move(_playButton->width() + padding.right(), padding.top());
	connect(_playButton, &ImageButton::clicked, this, &PinnerWidgetInnerAudio::onPlayOrPause);
	// The play button sets the height of the view; the status label is aligned to its bottom edge.
	resize(width, _playButton->height());
}

bool PinnerWidgetInnerAudio::setMessage(const QString &uid) {
	if (!lookUp(uid)) {
		return false;
	}
	const auto media = mediaOf<HistoryAudio>(item());
	_audio = media ? media->audio() : nullptr;
	if (!_audio) {
		return false;
	}
	updateStatus();
	resize(_contentWidth, _playButton->y() + _playButton->height());
	return true;
}

// The order of the cases matters: a failed or running upload comes first, then a note that can be
// played from its file or from memory, then a running download, and last the plain length.
void PinnerWidgetInnerAudio::updateStatus() {
	if (!_audio) {
		return;
	}
	const auto hasFile = !_audio->downloadedPath(false).isEmpty();
	const auto hasData = !_audio->data().isEmpty();
	AudioMsgUid current;
	// State 1 has a stopped bit set, so without a player the note counts as not playing.
	int32 state = 1, frequency = 0;
	int64 position = 0, duration = 0;
	if (const auto player = audioPlayer()) {
		player->currentVoiceState(&current, &state, &position, &duration, &frequency);
	}
	const auto durationText = [&] {
		if (_statusText.isEmpty() || _statusValue != _audio->duration) {
			_statusValue = _audio->duration;
			_statusText = durationToText(_audio->duration);
		}
	};
	_playing = false;
	if (_audio->status == -1 || _audio->status == 0) {
		transferStatus(_audio->status, _audio->uploadOffset, false, 0, qint64(_audio->size), _statusText, _statusValue);
	} else if (hasFile || hasData) {
		// Compared by message id, not by sound, so the same recording in another message does not
		// show as playing here.
		const auto mine = current && current.msgUid == _uid && !(state & kStoppedMask) && state != kPlayerError;
		if (mine) {
			// Position and length are in samples: 96000 at a rate of 48000 is 2 seconds. The
			// fallback also avoids a division by zero while the rate is not known.
			const auto rate = frequency ? frequency : 48000;
			// Lets go of the remembered length, so that durationText() sees a different number
			// after playback and puts the plain length back.
			_statusValue = 0;
			_statusText = durationToText(position / rate) + QStringLiteral(" / ") + durationToText(duration / rate);
			// These values have the low three bits clear. In the note's other live states the
			// position is still shown, but with the play picture.
			_playing = (state == 8 || state == 16 || state == 56);
		} else {
			durationText();
		}
		_playButton->setImage(sprite(_playing ? st::mediaPauseInImg : st::mediaPlayInImg));
		_playButton->update();
	} else if (_audio->loader) {
		// Nothing local yet: the running download's count, as the voice note's row shows it.
		const auto received = qint64(_audio->received);
		if (_statusText.isEmpty() || _statusValue != received) {
			_statusValue = received;
			_statusText = downloadProgressText(received, qint64(_audio->size));
		}
	} else {
		durationText();
	}
	const QMargins padding = st::mediaPadding;
	_statusLabel->setText(_statusText);
	_statusLabel->adjustSize();
	_statusLabel->move(_captionLabel->x(), _playButton->height() - _statusLabel->height() - padding.bottom());
}

void PinnerWidgetInnerAudio::onPlayOrPause() {
	if (!item() || !_audio) {
		return;
	}
	const auto path = _audio->downloadedPath(true);
	// Called before the player is asked for. The player can still be null, and a note with a file
	// is then opened outside the program.
	audioStart();
	const auto player = audioPlayer();
	// Used where playing starts; pausing or resuming does not mark the note again.
	const auto markRead = [this] {
		mediaHost().markMediaRead({ { item(), true } });
	};
	// A file is enough by itself, while sound held in memory can be used only by the player.
	if (!path.isEmpty() || (!_audio->data().isEmpty() && player)) {
		if (player) {
			AudioMsgUid current;
			int32 state = 1;
			player->currentVoiceState(&current, &state, nullptr, nullptr, nullptr);
			// The same test as in updateStatus(): if the player holds this note the click pauses
			// or resumes it, otherwise the note starts from 0.
			if (current && current.msgUid == _uid && !(state & kStoppedMask) && state != kPlayerError) {
				player->pauseResume(OverviewAudios, false);
			} else {
				player->play(AudioMsgUid(_audio, _uid), 0);
				markRead();
			}
		} else {
			// Received files open with the desktop's handler only once the user agreed.
			openReceivedFile(path);
			markRead();
		}
	} else if (_audio->status == 1) {
		const auto mp3 = (_audio->mime == QStringLiteral("audio/mp3"));
		const auto filter = (mp3 ? QStringLiteral("MP3 Audio (*.mp3);;") : QStringLiteral("AAC Audio (*.aac);;"))
			+ cFileFilterAll();
		const auto target = chooseSaveFileName(lang(lng_save_audio), filter, QStringLiteral("audio"),
			mp3 ? QStringLiteral(".mp3") : QStringLiteral(".aac"), false, QDir());
		if (!target.isEmpty()) {
			// Both marks are set before download(), so that they are in place whenever it
			// finishes; the id ties the opening to this message.
			_audio->openOnSave = 1;
			_audio->openOnSaveMsgUid = _uid;
			_audio->download(target);
		}
	}
	updateStatus();
}

// A contact card.

PinnerWidgetInnerCard::PinnerWidgetInnerCard(QWidget *parent, const QString &uid, int width)
: PinnerWidgetInnerBase(parent, uid, width)
, _kindButton(new LinkButton(this, QString(), st::btnDefLink))
, _nameLabel(mediaLabel(this, st::black))
, _idLabel(mediaLabel(this, st::mediaInColor)) {
	_kindButton->move(0, 0);
	connect(_kindButton, &LinkButton::clicked, this, &PinnerWidgetInnerCard::onShowPeer);
	repaintOnImageLoaded(this);
	resize(width, _kindButton->height() + int(st::mediaThumbSize));
}

bool PinnerWidgetInnerCard::setMessage(const QString &uid) {
	if (!lookUp(uid)) {
		return false;
	}
	const auto media = mediaOf<HistoryContact>(item());
	_cardPeer = media ? media->peer() : nullptr;
	if (!_cardPeer) {
		return false;
	}
	_kindButton->setText(lang(_cardPeer->isUser() ? lng_friend_card : lng_group_card));
	_kindButton->adjustSize();
	const auto user = _cardPeer->asUser();
	// A user is shown by nickname, a peer of another kind by its display name.
	_nameLabel->setText(user ? user->nickname() : _cardPeer->displayName());
	_nameLabel->adjustSize();
	_idLabel->setText(_cardPeer->pexiId());
	_idLabel->adjustSize();
	const QMargins padding = st::mediaPadding;
	// The texts start below the kind button, next to the square where paintEvent draws the photo,
	// so the button must have its final height by now.
	const auto bottom = _kindButton->y() + _kindButton->height();
	_nameLabel->move(int(st::mediaThumbSize) + padding.right(), bottom + padding.top());
	_idLabel->move(_nameLabel->x(), _nameLabel->y() + _nameLabel->height() + int(st::mediaDetailsShift));
	if (const auto photo = _cardPeer->photo()) {
		photo->load();
	}
	updateStatus();
	resize(_contentWidth, bottom + int(st::mediaThumbSize));
	return true;
}

// Opens the profile behind the card, with two exceptions: the own card shows a message instead,
// and a removed group ends in a notice. Without a session the search is left out and the profile
// is opened all the same.
void PinnerWidgetInnerCard::onShowPeer() {
	const auto peer = _cardPeer;
	if (!peer) {
		return;
	}
	if (peer->isSelf()) {
		navigationHost().showSelfCardMessage();
		return;
	}
	const auto session = Xmpp::xmppManager();
	if (peer->isGroup()) {
		if (session) {
			session->searchGroupsForCardMsg(peer->name());
		}
		if (Xmpp::peerData()->isRemovedGroup(peer->name())) {
			if (boxLayerHost().hasMainWindow()) {
				boxLayerHost().showBox(new InformBox(lang(lng_group_not_found), QString()));
			}
			return;
		}
	} else if (session) {
		session->searchUsers(peer->name());
	}
	navigation().showPeerProfile(peer->name());
}

void PinnerWidgetInnerCard::paintEvent(QPaintEvent *e) {
	Q_UNUSED(e);
	const auto photo = _cardPeer ? _cardPeer->photo() : Xmpp::PeerImagePtr();
	// No placeholder is drawn: the square stays empty until the photo has loaded.
	if (!photo || !photo->isLoaded()) {
		return;
	}
	const auto side = int(st::mediaThumbSize);
	const auto factor = std::max(cIntRetinaFactor(), 1);
	// The circle is made in screen pixels so that it stays sharp: a side of 40 at factor 2 gives
	// 80 pixels, drawn as 40 once the ratio is set.
	auto picture = QPixmap::fromImage(photo->circleImage(side * factor, side * factor));
	picture.setDevicePixelRatio(factor);
	QPainter p(this);
	p.drawPixmap(_kindButton->x(), _kindButton->y() + _kindButton->height(), picture);
}

// A picture.

PinnerWidgetInnerImage::PinnerWidgetInnerImage(QWidget *parent, const QString &uid, int width)
: PinnerWidgetInnerBase(parent, uid, width) {
	repaintOnImageLoaded(this);
	resize(width, int(st::mediaThumbSize));
}

bool PinnerWidgetInnerImage::setMessage(const QString &uid) {
	if (!lookUp(uid)) {
		return false;
	}
	const auto media = mediaOf<HistoryPhoto>(item());
	_photo = media ? media->photo() : nullptr;
	if (!_photo) {
		return false;
	}
	// The medium picture is the whole one decoded at the rows' size; the whole one stays its bytes.
	for (const auto image : { _photo->thumb.v(), _photo->medium.v() }) {
		if (image) {
			image->load(false, true);
		}
	}
	updateStatus();
	// As in the text view, toggleCollapse() turns this to true, so a picture starts as a small
	// thumbnail.
	_collapsed = false;
	toggleCollapse();
	return true;
}

void PinnerWidgetInnerImage::toggleCollapse() {
	_collapsed = !_collapsed;
	// A change of height reaches the panel through the base's resizeEvent; the update() redraws
	// with the picture that suits the new state.
	resize(_contentWidth, int(_collapsed ? st::mediaThumbSize : st::pinnerContentHeight));
	update();
}

void PinnerWidgetInnerImage::paintEvent(QPaintEvent *e) {
	Q_UNUSED(e);
	if (!item() || !_photo) {
		return;
	}
	QPainter p(this);
	const auto loaded = [](Image *image) { return image && !image->isNull() && image->isLoaded(); };
	const auto thumb = _photo->thumb.v(), medium = _photo->medium.v();
	if (_collapsed) {
		const auto side = int(st::mediaThumbSize);
		if (loaded(thumb)) {
			p.drawPixmap(0, 0, thumb->scaledPixmap(side, side));
		} else {
			p.drawPixmap(0, 0, sprite(st::mediaDocInImg));
		}
		return;
	}
	const auto side = int(st::pinnerContentHeight);
	// Expanded, the best picture at hand is used: the medium one, else the thumbnail enlarged,
	// else the icon stretched to the full square.
	if (loaded(medium)) {
		p.drawPixmap(0, 0, medium->scaledPixmap(side, side));
	} else if (loaded(thumb)) {
		p.drawPixmap(0, 0, thumb->scaledPixmap(side, side));
	} else {
		const auto icon = sprite(st::mediaDocInImg);
		p.drawPixmap(QRect(0, 0, side, side), icon);
	}
}

// A channel article.

PinnerWidgetInnerArticle::PinnerWidgetInnerArticle(QWidget *parent, const QString &uid, int width)
: PinnerWidgetInnerBase(parent, uid, width)
, _cover(blankImage())
, _articleTitle(0x7FFFFF) {
	repaintOnImageLoaded(this);
	resize(width, int(st::mediaThumbSize));
}

bool PinnerWidgetInnerArticle::setMessage(const QString &uid) {
	// Goes without lookUp(): the article is read from the message's content, so no row is built
	// and the chat need not be known, but the sender must be.
	if (uid.isEmpty()) {
		return false;
	}
	const auto message = Xmpp::messageData()->message(uid);
	if (!message || !Xmpp::peerData()->user(message->src())) {
		return false;
	}
	const auto articles = QJsonDocument::fromJson(message->content().toUtf8());
	// The content is a JSON array, of which the first article is shown. Content of another form
	// leaves the heading empty and sets no link, yet the view still loads.
	if (articles.isArray() && !articles.array().isEmpty()) {
		const auto object = articles.array().at(0).toObject();
		// Going through QVariant also accepts numbers: an article_id of 42 gives "42", where a
		// plain toString() on the JSON value would give an empty text.
		const auto text = [&](const char *key) { return object.value(QLatin1String(key)).toVariant().toString(); };
		_articleTitle.setText(st::normalFont, text("title"));
		const auto articleId = text("article_id");
		const auto key = text("title_img_key");
		// The picture is addressed by article and key together, so without either one the cover is
		// left alone.
		if (!articleId.isEmpty() && !key.isEmpty()) {
			_cover = ImageHandle(rowCloudPicture(articleId, key, 0, false, QString(), 0, 0));
			if (const auto cover = _cover.v(); cover && !cover->isLoaded()) {
				cover->load(false, true);
			}
		}
		_openLink = TextLinkPtr(new ChannelArticleOpenLink(text("channel_inner_id"), articleId, message->content()));
	}
	fillTitle(message);
	updateStatus();
	resize(_contentWidth, int(st::mediaThumbSize));
	return true;
}

void PinnerWidgetInnerArticle::paintEvent(QPaintEvent *e) {
	Q_UNUSED(e);
	QPainter p(this);
	auto left = 0;
	const auto cover = _cover.v();
	if (cover && !cover->isNull() && cover->isLoaded()) {
		const auto side = int(st::mediaThumbSize);
		p.drawPixmap(0, 0, cover->scaledPixmap(side, side));
		// The text moves right only when a cover was drawn: with a side of 40 and a margin of 8 it
		// starts at 48, otherwise at 0.
		left = side + int(st::articleChatMsgImgMarginLeft);
	}
	const auto available = qMax(width() - left, 1);
	const auto textHeight = _articleTitle.heightForWidth(available);
	p.setPen(st::black->pen);
	// Centred in the height: a text 20 high in a view of 40 starts at 10.
	_articleTitle.draw(p, left, (height() - textHeight) / 2, available, Qt::AlignLeft | Qt::AlignTop);
}

void PinnerWidgetInnerArticle::enterEvent(QEvent *e) {
	// Without tracking, Qt sends mouse moves only while a button is down, and mouseMoveEvent could
	// not set the hand cursor on hover.
	setMouseTracking(true);
	PinnerWidgetInnerBase::enterEvent(e);
}

void PinnerWidgetInnerArticle::leaveEvent(QEvent *e) {
	setMouseTracking(false);
	PinnerWidgetInnerBase::leaveEvent(e);
}

void PinnerWidgetInnerArticle::mouseMoveEvent(QMouseEvent *e) {
	Q_UNUSED(e);
	setCursor(Qt::PointingHandCursor);
}

void PinnerWidgetInnerArticle::mouseReleaseEvent(QMouseEvent *e) {
	// The release must fall inside the view, so a press can be taken back by dragging out. The
	// link is null when the content held no article.
	if (e->button() == Qt::LeftButton && rect().contains(e->pos()) && _openLink) {
		_openLink->onClick(Qt::LeftButton);
	}
}

PinnerToggleButton::PinnerToggleButton(QWidget *parent)
: FlatButton(parent, lang(lng_channel_hide_comments), st::collapseButton) {
}

void PinnerToggleButton::paintEvent(QPaintEvent *e) {
	Q_UNUSED(e);
	QPainter p(this);
	App::paintRoundedRect(p, 0, 0, width(), height(), App::serviceMessageBackground(), CornerStyle::ServiceBg);
	// With another state the button is a bare rounded background without an arrow.
	if (_state != 0 && _state != 1) {
		return;
	}
	p.setRenderHint(QPainter::Antialiasing);
	p.setPen(QPen(Qt::white, convertScale(2)));
	// y grows downwards: state 0 gives the heights 5, 3, 5, an arrow pointing up, and state 1
	// gives 3, 5, 3, one pointing down.
	const auto a = (_state == 0) ? 5 : 3, b = (_state == 0) ? 3 : 5;
	const QPoint points[] = { { convertScale(20), convertScale(a) }, { convertScale(25), convertScale(b) },
		{ convertScale(30), convertScale(a) } };
	p.drawPolyline(points, 3);
}

PinnerWidget::PinnerWidget(QWidget *parent, const QString &uid)
: TWidget(parent)
, _titleLabel(new QLabel(this))
, _closeButton(new IconedButton(this, st::notifyClose))
, _toggleButton(new PinnerToggleButton(this))
, _bottomLine(new PlainShadow(this, st::shadowColor))
, _leftBar(new PlainShadow(this, st::msgOutDateColor)) {
	setGeometry(0, 0, parent ? parent->width() : 0, int(st::pinnerMinHeight));
	_closeButton->show();
	connect(_closeButton, &IconedButton::clicked, this, &PinnerWidget::onLastPinner);
	_bottomLine->show();
	_leftBar->show();
	auto palette = _titleLabel->palette();
	palette.setColor(QPalette::WindowText, st::msgOutDateColor->color);
	_titleLabel->setPalette(palette);
	_titleLabel->setFont(st::mentionFont->qfont);
	_titleLabel->show();
	_toggleButton->setGeometry((width() - int(st::pinnerDetailWidth)) / 2,
		height() - int(st::pinnerDetailHeigh) - 5, int(st::pinnerDetailWidth), int(st::pinnerDetailHeigh));
	_toggleButton->show();
	_toggleButton->setText(QStringLiteral("-"));
	connect(_toggleButton, &FlatButton::clicked, this, &PinnerWidget::onCollapse);
	// Must come before setPinnerId(), which takes the view's width from the places of the close
	// button and the left bar.
	resizeEvent(nullptr);
	setPinnerId(uid);
}

// The room between the left bar and the close button, less a gap on both sides. With the button at
// 400, the bar at 10 and 3 wide, and a gap of 8, it is 371. Right only after those two have been
// placed.
int PinnerWidget::viewWidth() const {
	return _closeButton->x() - _leftBar->x() - _leftBar->width() - 2 * int(st::pinnerHorizonSkip);
}

void PinnerWidget::setPinnerId(const QString &uid) {
	if (_inner) {
		_inner->hide();
		// Deleted later, not at once, as the change of message may be running inside a call from
		// the old view.
		_inner->deleteLater();
		_inner = nullptr;
	}
	const auto width = viewWidth();
	_inner = PinnerWidgetInnerBase::create(this, uid, width);
	if (!_inner) {
		emit pinnerClose();
		return;
	}
	_inner->resize(width, _inner->height());
	connect(_inner, &PinnerWidgetInnerBase::contentResized, this, &PinnerWidget::onContentResize);
	_inner->show();
	_titleLabel->setText(_inner->title());
	// Called directly to fit the panel to the new view, whether or not the view reports a change
	// of height.
	onContentResize();
	_toggleButton->setState(_inner->collapseState());
	_toggleButton->update();
	resizeEvent(nullptr);
}

QString PinnerWidget::pinnerId() const {
	return _inner ? _inner->messageId() : QString();
}

void PinnerWidget::updateItem(HistoryItem *item) {
	// Compared by message id, because the view has a row of its own and would never equal the
	// chat's.
	if (_inner && item && item->message() && item->message()->uniqueId() == _inner->messageId()) {
		_inner->updateStatus();
	}
}

void PinnerWidget::paintEvent(QPaintEvent *e) {
	QPainter(this).fillRect(e->rect(), Qt::white);
}

void PinnerWidget::resizeEvent(QResizeEvent *e) {
	Q_UNUSED(e);
	const auto w = width(), h = height();
	const auto line = int(st::lineWidth);
	// The button and the left bar are placed first, since viewWidth() below is measured between
	// them.
	_closeButton->move(w - _closeButton->width() - int(st::pinnerMarginRight), int(st::pinnerMarginTop));
	if (cWideMode()) {
		// In wide mode the leftmost line stays free.
		_bottomLine->setGeometry(line, h - line, w - line, line);
	} else {
		_bottomLine->setGeometry(0, h - line, w, line);
	}
	_leftBar->setGeometry(int(st::pinnerMarginLeft), int(st::pinnerMarginTop), 3,
		h - int(st::pinnerMarginTop) - int(st::pinnerMarginBottom));
	const auto width = viewWidth();
	_titleLabel->setGeometry(_leftBar->x() + _leftBar->width() + int(st::pinnerHorizonSkip), int(st::pinnerMarginTop),
		width, _titleLabel->sizeHint().height());
	_toggleButton->move((w - _toggleButton->width()) / 2,
		h - _toggleButton->height() - int(st::pinnerMarginBottom / 5));
	if (!_inner) {
		emit pinnerClose();
		return;
	}
	_inner->move(_titleLabel->x(), _titleLabel->y() + _titleLabel->height() + int(st::pinnerVerticalSkip));
	// A new width can change the view's height and bring the call back through onContentResize(),
	// which ends the round as soon as the height fits.
	_inner->resize(width, _inner->height());
	emit pinnerResize();
}

void PinnerWidget::onContentResize() {
	if (!_inner) {
		emit pinnerClose();
		return;
	}
	const auto top = _titleLabel->y() + _titleLabel->height() + int(st::pinnerVerticalSkip);
	// The height now free for the view. If it already fits, stopping here keeps resize() and
	// resizeEvent() from calling each other on and on.
	const auto space = (_toggleButton->y() - int(st::pinnerVerticalSkip)) - top;
	if (space == _inner->height()) {
		return;
	}
	// The reverse of the sum above: with top 30, a view of 40, a gap of 4, a button of 12 and a
	// bottom margin of 2 the panel is 88 high. The button then lies at 74, and 74 - 4 - 30 is 40
	// again.
	resize(width(), top + _inner->height() + int(st::pinnerVerticalSkip) + _toggleButton->height()
		+ int(st::pinnerMarginBottom / 5));
}

void PinnerWidget::onCollapse() {
	if (!_inner) {
		emit pinnerClose();
		return;
	}
	_inner->toggleCollapse();
	// Read back from the view, as the view decides what state a click leads to.
	_toggleButton->setState(_inner->collapseState());
	_toggleButton->update();
}

void PinnerWidget::onLastPinner() {
	if (!_inner) {
		emit pinnerClose();
		return;
	}
	// Looked up again by id, as the message may have been deleted while the panel was showing it.
	const auto message = Xmpp::messageData()->message(_inner->messageId());
	if (!message) {
		emit pinnerClose();
		return;
	}
	// The message is marked read, taken from the group's list and confirmed through the session
	// before updatePinner goes out, so a listener that looks for the next message no longer finds
	// this one in the list.
	message->setTopIsRead(true);
	GroupTopManager::instance()->removeTopMsg(message->with(), message->uniqueId());
	Xmpp::xmppManager()->confirmGroupTopMsgs(message->with(), { quint64(message->seqNo()) });
	emit updatePinner();
}
