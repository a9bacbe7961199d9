#include "app/mainparts/mediadownloads.h"

#include "model/shellhost.h"
#include "boxes/confirmbox.h"
#include "cloudfile/cloudfileloaders.h"
#include "core/logs.h"
#include "lang/lang.h"
#include "model/appregistry.h"
#include "model/audio.h"
#include "model/history.h"
#include "model/history/history_item.h"
#include "model/structs.h"
#include "records/xmppmessageobject.h"
#include "records/xmppmessagestore.h"

#include <QImageReader>
#include <QScopeGuard>

#include <utility>

namespace {

// A finished download of a record is taken; the file opens when the download was asked for it.
// Whether the file the user asked for is saved.
template <typename Record>
bool takeFinished(Record *record, PexiCloudFileDownloader *loader) {
	if (!loader->finished()) {
		return false;
	}
	record->finish();
	const auto path = record->downloadedPath(true);
	if (record->openOnSave) {
		record->openOnSave = 0;
		record->openOnSaveMsgUid = QString();
		if (!path.isEmpty()) {
			openReceivedFile(path);
		}
	}
	return std::exchange(record->readOnSave, false) && !path.isEmpty();
}

// Larger files are never read as animated pictures in a chat row.
constexpr qint64 kLargestInlineAnimation = 0x63FFFFF;

void repaintSongRow(const QString &messageId) {
	if (const auto item = messageId.isEmpty() ? nullptr : App::itemByMessageId(messageId)) {
		if (const auto history = item->history()) {
			history->itemChanged(item);
		}
	}
}

} // namespace

MediaDownloads::MediaDownloads(BoxLayerHost *boxes, std::function<void()> showSettings)
: _boxes(boxes)
, _showSettings(std::move(showSettings)) {
}

bool MediaDownloads::videoProgress(PexiCloudFileDownloader *loader) {
	const auto video = App::videoRecord(loader->key().first);
	const auto saved = takeFinished(video, loader);
	App::repaintItems(App::videoItems().value(video));
	return saved;
}

void MediaDownloads::videoFailed(PexiCloudFileDownloader *loader, CloudFileResult result) {
	const auto video = App::videoRecord(loader->key().first);
	remember(Kind::Video, loader->key().first, video->saveTarget());
	showFailed(result);
	video->finish();
	video->status = -1;
	video->readOnSave = false;
	App::repaintItems(App::videoItems().value(video));
}

bool MediaDownloads::documentProgress(PexiCloudFileDownloader *loader) {
	const auto document = App::documentRecord(loader->key().first);
	PEXI_LOG_DEBUG(QStringLiteral("doc %1 download progress %2").arg(loader->key().first).arg(loader->ready()));
	if (!loader->finished()) {
		App::repaintItems(App::documentItems().value(document));
		return false;
	}
	document->finish();
	const auto path = document->downloadedPath(false);
	const auto saved = std::exchange(document->readOnSave, false) && !path.isEmpty();
	const auto open = std::exchange(document->openOnSave, 0);
	const auto uid = std::exchange(document->openOnSaveMsgUid, QString());
	const auto message = uid.isEmpty() ? nullptr : Xmpp::messageData()->message(uid);
	const auto item = (open && message) ? App::itemById(message->with(), uid) : nullptr;
	if (open && document->song()) {
		audioStart();
	}
	const auto player = audioPlayer();
	const auto song = document->song() && player && open && item;
	if (open && (!path.isEmpty() || (song && !document->data.isEmpty()))) {
		if (song) {
			const SongMsgUid wanted(document, item->id());
			SongMsgUid playing;
			auto state = int32(AudioPlayer::Stopped);
			player->currentSongState(&playing, &state, nullptr, nullptr, nullptr);
			if (playing == wanted && !(state & AudioPlayer::StoppedMask) && state != AudioPlayer::Finishing) {
				player->pauseResume(OverviewAudioDocuments);
			} else {
				player->play(wanted);
				repaintSongRow(wanted.msgUid);
			}
		} else if (open < 0 || document->size > kLargestInlineAnimation) {
			openReceivedFile(path);
		} else {
			// An animated picture sent as a file plays in its row; anything else opens outside.
			QImageReader reader(path);
			if (item && reader.supportsAnimation() && reader.imageCount() > 1) {
				toggleGifPlayback(item, path);
			} else {
				openReceivedFile(path);
			}
		}
	}
	App::repaintItems(App::documentItems().value(document));
	return saved;
}

void MediaDownloads::documentFailed(PexiCloudFileDownloader *loader, CloudFileResult result) {
	const auto document = App::documentRecord(loader->key().first);
	remember(Kind::Document, loader->key().first, document->saveTarget());
	showFailed(result);
	document->finish();
	document->status = -1;
	document->readOnSave = false;
	App::repaintItems(App::documentItems().value(document));
}

bool MediaDownloads::audioSucceeded(const QString &audioId) {
	PEXI_LOG_INFO(QStringLiteral("audio %1 download succeed").arg(audioId));
	const auto audio = App::audioRecord(audioId);
	audio->finish();
	const auto path = audio->downloadedPath(false);
	PEXI_LOG_INFO(QStringLiteral("audio %1 load done, already %2").arg(audioId, path));
	// The rows show the note as there, played or not.
	const auto repaint = qScopeGuard([audio] { App::repaintItems(App::audioItems().value(audio)); });
	if (audio->openOnSave > 0) {
		audioStart();
	}
	const auto player = audioPlayer();
	const auto play = audio->openOnSave > 0 && !audio->openOnSaveMsgUid.isEmpty() && player;
	if ((path.isEmpty() || !audio->openOnSave) && (audio->data().isEmpty() || !play)) {
		return false;
	}
	if (play) {
		const auto uid = AudioMsgUid(audio, audio->openOnSaveMsgUid);
		AudioMsgUid playing;
		auto state = int32(AudioPlayer::Stopped);
		player->currentVoiceState(&playing, &state, nullptr, nullptr, nullptr);
		if (playing == uid && !(state & AudioPlayer::StoppedMask) && state != AudioPlayer::Finishing) {
			player->pauseResume(OverviewAudios);
		} else {
			player->play(uid);
		}
	} else {
		openReceivedFile(path);
	}
	return true;
}

void MediaDownloads::voicePlayProgress(const AudioMsgUid &audio) {
	const auto player = audioPlayer();
	if (!audio || !player) {
		return;
	}
	AudioMsgUid current;
	auto state = int32(AudioPlayer::Stopped);
	player->currentVoiceState(&current, &state, nullptr, nullptr, nullptr);
	if (current == audio && state == AudioPlayer::StoppedAtStart) {
		// The player cannot play it: the desktop may.
		player->clearStoppedAtStart(audio);
		openUnplayable(audio.audio);
	}
}

void MediaDownloads::songPlayProgress(const SongMsgUid &song) {
	const auto player = audioPlayer();
	if (!song || !player) {
		return;
	}
	SongMsgUid current;
	auto state = int32(AudioPlayer::Stopped);
	player->currentSongState(&current, &state, nullptr, nullptr, nullptr);
	if (current == song && state == AudioPlayer::StoppedAtStart) {
		player->clearStoppedAtStart(song);
		openUnplayable(song.song);
	}
}

void MediaDownloads::audioProgress(const QString &audioId, qulonglong received, qulonglong total) {
	PEXI_LOG_DEBUG(QStringLiteral("audio %1 download progress: (%2, %3)").arg(audioId).arg(received).arg(total));
	const auto audio = App::audioRecord(audioId);
	audio->received = received;
	App::repaintItems(App::audioItems().value(audio));
}

void MediaDownloads::audioFailed(const QString &audioId) {
	PEXI_LOG_INFO(QStringLiteral("audio %1 download failed").arg(audioId));
	const auto audio = App::audioRecord(audioId);
	// A voice note's failure shows no box; it is still there to be retried.
	remember(Kind::Audio, audioId, audio->downloadTarget());
	audio->status = -1;
	App::repaintItems(App::audioItems().value(audio));
}

void MediaDownloads::retryDocument() {
	retry(Kind::Document);
}

void MediaDownloads::retry(Kind kind) {
	if (_failedKind != kind || _failedId.isEmpty()) {
		return;
	}
	if (_boxes) {
		_boxes->hideBox();
	}
	_failedKind = Kind::None;
	restart(kind, std::exchange(_failedId, QString()), std::exchange(_failedPath, QString()));
}

void MediaDownloads::restart(Kind kind, const QString &id, const QString &path) {
	switch (kind) {
	case Kind::Video: App::videoRecord(id)->save(path); break;
	case Kind::Document: App::documentRecord(id)->save(path); break;
	case Kind::Audio: App::audioRecord(id)->download(path); break;
	case Kind::None: break;
	}
}

void MediaDownloads::remember(Kind kind, const QString &id, const QString &path) {
	_failedKind = kind;
	_failedId = id;
	_failedPath = path;
}

void MediaDownloads::showFailed(CloudFileResult result) {
	if (!_boxes) {
		return;
	}
	const auto box = (result == CloudFileResultOpenFailed)
		? new ConfirmBox(lang(lng_download_path_failed), lang(lng_download_path_settings))
		: new ConfirmBox(lang(lng_download_finish_failed));
	if (result == CloudFileResultOpenFailed) {
		if (_showSettings) {
			connect(box, &ConfirmBox::confirmed, box, _showSettings);
		}
	} else {
		// The box retries its own download, whatever failed after it.
		connect(box, &ConfirmBox::confirmed, this, [this, kind = _failedKind, id = _failedId, path = _failedPath] {
			if (_failedKind == kind && _failedId == id) {
				retry(kind);
			} else {
				_boxes->hideBox();
				restart(kind, id, path);
			}
		});
	}
	_boxes->showBox(box);
}
