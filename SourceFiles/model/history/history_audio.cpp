/*
 * Turns the state of one audio record into a card: the icon, the status line, the links and the
 * click area. The constructor gets the record from the App registry, and the status line, the
 * links and the download all read it there, so no transfer state is copied into the card. Painting
 * also sets off the automatic download, put off until the paint is over. Whether the note is
 * playing is asked of the player each time the status line is built.
 */
#include "model/history/history_audio.h"

#include "model/appregistry.h"
#include "model/audio.h"
#include "model/history.h"
#include "model/history/history_message.h"
#include "model/structs.h"

#include "core/logs.h"
#include "gui/painter.h"
#include "gui/text/format_text.h"
#include "lang/lang.h"
#include "storage/filelocation.h"
#include "style/style.h"
#include "records/xmppmessageobject.h"

#include <QSet>

namespace {

int32 thumbSize() {
	return int32(st::mediaThumbSize);
}

// Ids whose automatic download was started in this run. Message cards and callers of the static
// methods share the one set, and nothing here takes an id out again.
QSet<QString> &autoDownloaded() {
	static QSet<QString> result;
	return result;
}

} // namespace

// The links and _sizeText are built from _data in the initializer list. That works because the
// class declares _data before them: members are initialized in declaration order, not in the order
// of this list.
HistoryAudio::HistoryAudio(const Xmpp::Message *message)
: HistoryMedia(0)
, _data(App::storeAudioRecord(message->uniqueId(), message->attachment(), message->security(),
	message->timestamp().toLongLong(), QString()))
, _openLink(new AudioOpenLink(_data))
, _saveLink(new AudioSaveLink(_data))
, _cancelLink(new AudioCancelLink(_data))
, _sizeText(durationAndSizeText(_data->duration, qint64(_data->size))) {
	initMediaButtonWidths();
}

QString HistoryAudio::chatListText(const QString &senderName, bool outgoing, bool inGroup) const {
	return composeChatListText(senderName, lang(lng_in_dlg_audio_sent), lang(lng_in_dlg_audio_recv), outgoing, inGroup);
}

QString HistoryAudio::historyText() const {
	return QStringLiteral("[ ") + lang(lng_in_dlg_audio) + QStringLiteral(" ]");
}

bool HistoryAudio::containsPoint(int32 x, int32 y, const HistoryItem *item, int32 width) const {
	const auto w = effectiveWidth(width);
	return x >= 0 && y >= 0 && x < w && y < _height;
}

void HistoryAudio::computeLayout(const HistoryItem *item) {
	_naturalWidth = int32(st::mediaMaxWidth);
	// The left padding is used above and below the icon too, so its margins are equal. draw places
	// the icon by the same sum, so the two must change together.
	_minHeight = st::msgPadding.left() + thumbSize() + st::msgPadding.left() + FileCard::topSkip(item);
	_height = _minHeight;
}

bool HistoryAudio::isUploading() const {
	return _data->status == 0;
}

void HistoryAudio::regItem(HistoryItem *item) {
	App::registerAudioItem(_data, item);
}

void HistoryAudio::unregItem(HistoryItem *item) {
	App::unregisterAudioItem(_data, item);
}

void HistoryAudio::updateFromMessage(Xmpp::Message *message) {
	if (!message || message->type() != Xmpp::Message::Audio) {
		return;
	}
	// Stores the fields of the newer message under its id; _data keeps pointing at the record
	// taken in the constructor. The file location is written just when that record holds its bytes
	// in memory.
	App::storeAudioRecord(message->uniqueId(), message->attachment(), message->security(),
		message->timestamp().toLongLong(), QString());
	if (_data && !_data->data().isEmpty()) {
		Local::writeFileLocation(message->uniqueId(), _data->location);
	}
}

bool HistoryAudio::available() const {
	return available(_data);
}

// A file on disk or bytes in memory are each enough. The record must not be null.
bool HistoryAudio::available(AudioData *data) {
	return !data->downloadedPath(false).isEmpty() || !data->data().isEmpty();
}

bool HistoryAudio::wantsAutoDownload() const {
	return wantsAutoDownload(_data);
}

void HistoryAudio::autoDownload() {
	autoDownload(_data);
}

// The limit is inclusive: a note of 1048575 bytes is fetched, one of 1048576 is not. The record is
// read without a null check, which autoDownload makes before calling this.
bool HistoryAudio::wantsAutoDownload(AudioData *data) {
	return !data->loader && data->status != -1 && !available(data) && qint64(data->size) <= kAutoDownloadLimit
		&& !autoDownloaded().contains(data->id);
}

void HistoryAudio::autoDownload(AudioData *data) {
	if (!data || !wantsAutoDownload(data)) {
		return;
	}
	// Listed before the download begins, so a repaint during it or after a failure does not start
	// it again.
	autoDownloaded().insert(data->id);
	PEXI_LOG_DEBUG(QStringLiteral("init download and save audio file."));
	data->download(QString());
}

HistoryAudio::PlayState HistoryAudio::playState(const QString &msgUid) {
	AudioMsgUid playing;
	int32 state = AudioPlayer::Stopped, frequency = 0;
	int64 position = 0, duration = 0;
	// With no player the state stays Stopped, and the result is all false with zero seconds.
	if (const auto player = audioPlayer()) {
		player->currentVoiceState(&playing, &state, &position, &duration, &frequency);
	}
	PlayState result;
	// Stopped or finishing: the note shows as not started.
	result.current = !msgUid.isEmpty() && playing.msgUid == msgUid && !(state & AudioPlayer::StoppedMask)
		&& state != AudioPlayer::Finishing;
	if (result.current) {
		result.playing = (state == AudioPlayer::Starting || state == AudioPlayer::Playing
			|| state == AudioPlayer::Resuming);
		// The position counts samples, so dividing by the rate gives whole seconds: 120000 at
		// 48000 is 2. The fallback rate avoids a division by zero when the player reports none.
		result.seconds = position / (frequency ? frequency : 48000);
	}
	return result;
}

QString HistoryAudio::statusText(const HistoryItem *item, const style::sprite **icon) const {
	const auto outgoing = item->isOutgoing();
	const auto &voice = outgoing ? st::mediaAudioOutImg : st::mediaAudioInImg;
	const style::sprite *shown = &voice;
	QString result;
	// The order of the tests decides: a failed or uploading record shows that state even if its
	// data is at hand, and a record that is available shows its duration even while a loader
	// exists.
	if (_data->status == -1) {
		result = lang(lng_attach_failed);
	} else if (_data->status == 0) {
		result = _upload.text(_data->uploadOffset, qint64(_data->size));
	} else if (available()) {
		const auto voice = playState(item->id());
		shown = outgoing ? &st::mediaPlayOutImg : &st::mediaPlayInImg;
		if (voice.current) {
			result = durationToText(voice.seconds) + QStringLiteral(" / ") + durationToText(_data->duration);
			if (voice.playing) {
				shown = outgoing ? &st::mediaPauseOutImg : &st::mediaPauseInImg;
			}
		} else {
			result = durationToText(_data->duration);
		}
	} else if (_data->loader) {
		result = _download.text(qint64(_data->received), qint64(_data->size));
	} else {
		result = _sizeText;
	}
	if (icon) {
		*icon = shown;
	}
	return result;
}

void HistoryAudio::draw(Painter &p, const HistoryItem *item, bool selected, int32 width) const {
	const auto w = effectiveWidth(width);
	if (w < 1) {
		return;
	}
	// draw is const and runs inside a paint, so the download is left for later. The callback is
	// handed the item's media instead of capturing this card, and checks its type before the cast.
	if (wantsAutoDownload()) {
		FileCard::afterPaint(item, [](HistoryItem*, HistoryMedia *media) {
			if (media->type() == MediaTypeAudio) {
				static_cast<HistoryAudio*>(media)->autoDownload();
			}
		});
	}
	const auto outgoing = item->isOutgoing();
	paintMessageBubble(p, 0, 0, w, _height, outgoing, selected);
	FileCard::paintSenderName(p, item, st::msgPadding.left(), w);
	const style::sprite *icon = nullptr;
	const auto status = statusText(item, &icon);
	if (item->isReply()) {
		item->paintReplyHeader(p, item, 0, st::msgPadding.top(), w);
	}
	const auto top = FileCard::topSkip(item);
	const QPoint iconPosition(st::msgPadding.left(), st::msgPadding.left() + top);
	FileCard::paintIcon(p, iconPosition, *icon);
	if (selected) {
		FileCard::paintSelectedIcon(p, iconPosition);
	}

	const auto left = st::msgPadding.left() + thumbSize() + st::mediaPadding.right();
	const auto textWidth = w - left - st::mediaPadding.right();
	p.setFont(st::mediaFont->qfont);
	p.setPen(st::black->pen);
	p.drawText(left, st::msgPadding.left() + top + int32(st::mediaNameTop) + st::mediaFont->ascent, lang(lng_media_audio));
	p.setPen(FileCard::statusColor(outgoing, selected)->pen);
	const auto statusTop = st::msgPadding.left() + top + thumbSize() - int32(st::mediaDetailsShift) - st::mediaFont->height;
	p.drawText(left, statusTop + st::mediaFont->ascent, status);
	// Only incoming notes get the dot, placed after the measured status text and given the width
	// left for it.
	if (item->isMediaUnread() && !outgoing) {
		FileCard::paintUnreadDot(p, left, statusTop, st::mediaFont->width(status), textWidth, outgoing, selected);
	}

	FileCard::paintDate(p, item, w, _height, selected);
}

void HistoryAudio::linkStateAt(TextLinkPtr &link, int32 &state, int32 x, int32 y, const HistoryItem *item,
	int32 width) const {
	const auto w = effectiveWidth(width);
	if (w < 1) {
		return;
	}
	// While it loads the card gives nothing.
	if (!_data->loader || FileCard::senderLinkAt(item, x, y, w)) {
		// While loading, the one point that still answers is the sender's name.
		FileCard::cardLinkState(link, state, x, y, item, w, FileCard::topSkip(item), _height, _openLink);
	}
}
