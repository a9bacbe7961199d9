#include "model/structs.h"

#include "core/navigation.h"
#include "model/appregistry.h"
#include "model/audio.h"
#include "model/history.h"
#include "model/shellhost.h"

#include "cloudfile/cloudfileloaders.h"
#include "core/logs.h"
#include "core/mime_type.h"
#include "core/platform_folders.h"
#include "core/settings.h"
#include "gui/desktopfiles.h"
#include "gui/filedialog.h"
#include "gui/inputs/inputtoolbar.h"
#include "gui/text/format_text.h"
#include "lang/lang.h"
#include "storage/clearmanager.h"
#include "storage/localstorage.h"
#include "style/style.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QTextDocument>

#include <mutex>

namespace {

constexpr qint64 kOpenDirectlySize = 104857599;
constexpr int kMaxFileNameBytes = 255;
const auto kRingToneId = QStringLiteral("9998fd51-dd6b-454f-8b6b-fb3bf0748fb8");

QString checkedPath(Local::FileLocation &location, const CloudFileKey &key, bool check, bool storageCheck = true) {
	if (check && !location.check()) {
		location = Local::readFileLocation(key.first, storageCheck);
	}
	return location.path;
}

ImageHandle buildPreview(ImageHandle &replyPreview, const ImageHandle &thumb, bool document) {
	if (!replyPreview->isNull() || thumb->isNull()) {
		return replyPreview;
	}
	if (!thumb->isLoaded()) {
		thumb->load(false, true);
		return replyPreview;
	}
	if (document && (thumb->dataWidth() < 1 || thumb->dataHeight() < 1)) {
		return replyPreview;
	}
	const auto w = qMax(thumb->width(), 1);
	const auto h = qMax(thumb->height(), 1);
	const auto H = st::msgReplyBarSize.height();
	const auto preview = (w > h)
		? thumb->pixmap(w * H / h, H)
		: thumb->pixmap(H);
	replyPreview = ImageHandle(getImage(preview, "PNG"));
	return replyPreview;
}

template <typename Loader>
void releaseLoader(Loader *&loader) {
	if (const auto old = loader) {
		loader = nullptr;
		old->cancel();
		old->deleteLater();
	}
}

} // namespace

Local::FileLocation downloadedLocation(const QString &path) {
	return path.isEmpty() ? Local::FileLocation() : Local::FileLocation(kDownloadedFileKind, path);
}

PhotoData::PhotoData(const QString &id, uint64 access, uint64 date, const ImageHandle &thumb,
	const ImageHandle &medium, const ImageHandle &full)
: id(id)
, access(access)
, date(date)
, thumb(thumb)
, medium(medium)
, full(full) {
}

void PhotoData::forget() {
	thumb->forget();
	replyPreview->forget();
	medium->forget();
	full->forget();
}

ImageHandle PhotoData::previewImage() {
	return buildPreview(replyPreview, thumb, false);
}

VideoData::VideoData(const QString &id, const QString &key, uint64 date, int32 duration, int32 w, int32 h,
	const ImageHandle &thumb, bool security, const QString &encryptHead, qint64 size)
: id(id)
, date(date)
, duration(duration)
, w(w)
, h(h)
, thumb(thumb)
, size(size)
, security(security)
, encryptHead(encryptHead)
, cloudKey(id, key)
, location(Local::readFileLocation(id, true)) {
}

VideoData::~VideoData() {
	releaseLoader(loader);
}

void VideoData::forget() {
	thumb->forget();
	replyPreview->forget();
}

QString VideoData::downloadedPath(bool check) {
	return checkedPath(location, cloudKey, check);
}

void VideoData::save(const QString &path) {
	cancel(true);
	_saveTarget = path;
	status = 1;
	loader = new PexiCloudFileDownloader(cloudKey.first, cloudKey.second, size, security, encryptHead,
		kVideoDownloadKind, path, true);
	mediaHost().followVideoDownload(loader);
	loader->start(false, true);
}

void VideoData::cancel(bool beforeDownload) {
	releaseLoader(loader);
	location = Local::FileLocation();
	if (!beforeDownload) {
		openOnSave = 0;
		openOnSaveMsgUid = QString();
		readOnSave = false;
	}
}

void VideoData::finish() {
	if (!loader) {
		return;
	}
	if (loader->finished()) {
		location = downloadedLocation(loader->targetPath());
		loader->deleteLater();
		loader = nullptr;
	}
}

AudioData::AudioData(const QString &id) : id(id) {
}

AudioData::AudioData(const QString &id, const QString &storageKey, uint64 date, uint64 size, bool security,
	const QString &encryptHead, int32 duration, const QString &mime)
: id(id)
, date(date)
, security(security)
, encryptHead(encryptHead)
, cloudKey(id, storageKey)
, location(Local::readFileLocation(id, true))
, size(size)
, mime(mime)
, duration(duration) {
}

AudioData::~AudioData() {
	releaseLoader(loader);
}

QString AudioData::downloadedPath(bool check) {
	return checkedPath(location, cloudKey, check);
}

void AudioData::download(const QString &path) {
	cancel(true);
	status = 1;
	auto target = path;
	if (target.isEmpty()) {
		const auto name = App::hashMd5Hex(QStringLiteral("audio_%1").arg(QDateTime::currentMSecsSinceEpoch()));
		auto folder = Local::userBasePath();
		if (folder.isEmpty()) {
			folder = cWorkingDir() + QStringLiteral("cache/");
		}
		target = folder + App::freeFileName(folder, name);
	}
	// The count belongs to this download, not to one that went before.
	received = 0;
	loader = new AudioFileDownloder(cloudKey.first, cloudKey.second, target, security, encryptHead, size);
	mediaHost().followAudioDownload(loader);
	loader->download();
	fileSize = 0;
	_downloadTarget = target;
}

void AudioData::cancel(bool beforeDownload) {
	releaseLoader(loader);
	location = Local::FileLocation();
	if (!beforeDownload) {
		openOnSave = 0;
		openOnSaveMsgUid = QString();
		fileSize = 0;
	}
}

void AudioData::finish() {
	if (!loader) {
		return;
	}
	location = downloadedLocation(_downloadTarget);
	Local::writeFileLocation(id, location);
	_data.clear();
	QFile file(location.path);
	if (!location.path.isEmpty() && file.open(QIODevice::ReadOnly)) {
		fileSize = int32(file.size());
		_data = file.readAll();
	}
	loader->deleteLater();
	loader = nullptr;
}

DocumentData::DocumentData(const QString &id, const QString &name, const QString &storageKey, uint64 date,
	const QString &mime, bool security, const QString &encryptHead, qint64 size)
: id(id)
, date(date)
, name(name)
, mime(mime)
, size(size)
, security(security)
, encryptHead(encryptHead)
, cloudKey(id, storageKey)
, location(Local::readFileLocation(id, true)) {
}

DocumentData::~DocumentData() {
	cancel();
}

void DocumentData::forget() {
	thumb->forget();
	replyPreview->forget();
}

ImageHandle DocumentData::previewImage() {
	return buildPreview(replyPreview, thumb, true);
}

QString DocumentData::downloadedPath(bool check) {
	return checkedPath(location, cloudKey, check);
}

void DocumentData::save(const QString &target) {
	cancel(true);
	// A file the user picked to overwrite stays until the download succeeded.
	_saveTarget = target;
	const auto loaderTarget = QFileInfo::exists(target) ? (target + QStringLiteral(".part")) : target;
	QFile::remove(target + QStringLiteral(".part"));
	status = 1;
	loader = new PexiCloudFileDownloader(cloudKey.first, cloudKey.second, size, security, encryptHead,
		kDocumentDownloadKind, loaderTarget, true);
	mediaHost().followDocumentDownload(loader);
	loader->start(false, true);
}

void DocumentData::cancel(bool beforeDownload) {
	releaseLoader(loader);
	location = Local::FileLocation();
	if (!beforeDownload) {
		openOnSave = 0;
		openOnSaveMsgUid = QString();
		readOnSave = false;
	}
}

void DocumentData::finish() {
	if (!loader || !loader->finished()) {
		return;
	}
	auto path = loader->targetPath();
	if (!path.isEmpty() && path != _saveTarget && !_saveTarget.isEmpty()) {
		QFile::remove(_saveTarget);
		path = QFile::rename(path, _saveTarget) ? _saveTarget : QString();
	}
	location = downloadedLocation(path);
	data = loader->data();
	loader->deleteLater();
	loader = nullptr;
}

SongData *DocumentData::song() {
	return (kind == SongDocument) ? _song.get() : nullptr;
}

void DocumentData::setSong(const SongData &song) {
	kind = SongDocument;
	_song = std::make_unique<SongData>(song);
}

NormalFileData::NormalFileData(const QString &id, const QString &name, const QString &key, uint64 access,
	bool flag, qint64 size)
: id(id)
, name(name)
, access(access)
, size(size)
, flag(flag)
, cloudKey(id, key) {
	if (!key.isEmpty()) {
		downloadedPath(true, true);
	}
}

NormalFileData::~NormalFileData() {
	releaseLoader(loader);
}

QString NormalFileData::downloadedPath(bool check, bool storageCheck) {
	return checkedPath(location, cloudKey, check, storageCheck);
}

void NormalFileData::download(const QString &path, std::function<void(NormalCloudFileLoader*)> connect) {
	cancel(true);
	status = 1;
	second = 1;
	loader = new NormalCloudFileLoader(cloudKey.first, cloudKey.second, path, size);
	if (connect) {
		connect(loader);
	}
	loader->start(false, true);
}

void NormalFileData::cancel(bool beforeDownload) {
	releaseLoader(loader);
	location = Local::FileLocation();
	if (!beforeDownload) {
		second = 0;
	}
}

void NormalFileData::updateProgress() {
	if (!loader || !loader->finished()) {
		return;
	}
	location = downloadedLocation(loader->targetPath());
	second = 0;
	loader->deleteLater();
	loader = nullptr;
}

WebPageData::WebPageData(const QString &id, int32 type, const QString &url, const QString &imageUrl,
	const QString &siteName, const QString &title, const QString &description, const QString &thumbUrl,
	int32 pendingState)
: id(id)
, type(type)
, url(url)
, imageUrl(imageUrl)
, siteName(siteName)
, title(title)
, description(description)
, thumbUrl(thumbUrl)
, pendingState(pendingState) {
}

int32 webPageType(const QString &word) {
	if (word == QLatin1String("photo")) {
		return 0;
	} else if (word == QLatin1String("video")) {
		return 1;
	} else if (word == QLatin1String("profile")) {
		return 2;
	}
	return 3;
}

AudioData *ringToneAudio() {
	static AudioData *result = nullptr;
	static std::once_flag once;
	std::call_once(once, [] {
		result = new AudioData(kRingToneId);
		result->date = uint64(QDateTime::currentMSecsSinceEpoch());
		result->openOnSaveMsgUid = kRingToneId;
		result->cloudKey = CloudFileKey(kRingToneId, kRingToneId + QStringLiteral("_:/audio/art/ring.mp3"));
		result->duration = 1;
		QFile file(QStringLiteral(":/audio/art/ring.mp3"));
		if (file.open(QIODevice::ReadOnly)) {
			result->setData(file.readAll());
		}
		result->size = uint64(result->data().size());
	});
	return result;
}

NotifySettings globalNotifyAll(0, "default", true, 1);
NotifySettings globalNotifyUsers(0, "default", true, 1);
NotifySettings globalNotifyChats(0, "default", true, 1);
NotifySettings *globalNotifyAllPtr = &globalNotifyAll;
NotifySettings *globalNotifyUsersPtr = &globalNotifyUsers;
NotifySettings *globalNotifyChatsPtr = &globalNotifyChats;

void resetNotifySettings() {
	for (const auto settings : { &globalNotifyAll, &globalNotifyUsers, &globalNotifyChats }) {
		*settings = NotifySettings(0, "default", true, 1);
	}
	globalNotifyAllPtr = &globalNotifyAll;
	globalNotifyUsersPtr = &globalNotifyUsers;
	globalNotifyChatsPtr = &globalNotifyChats;
}

namespace {

ImageHandle permanentImage(const QString &path) {
	const auto result = ImageHandle(path, "PNG");
	result->makePermanent();
	return result;
}

} // namespace

ImageHandle defaultUserAvatar(int index) {
	static const ImageHandle avatars[2] = {
		permanentImage(QStringLiteral(":/ava/art/avatar_male_150.png")),
		permanentImage(QStringLiteral(":/ava/art/avatar_female_150.png")),
	};
	return avatars[(index == 1) ? 1 : 0];
}

ImageHandle defaultGroupAvatar() {
	static const auto result = permanentImage(QStringLiteral(":/ava/art/avatar_group_150.png"));
	return result;
}

ImageHandle defaultChannelAvatar() {
	static const auto result = permanentImage(QStringLiteral(":/ava/art/channel_def_avatar.png"));
	return result;
}

ImageHandle defaultBotAvatar() {
	static const auto result = permanentImage(QStringLiteral(":/ava/art/bot_def_avatar.png"));
	return result;
}

ImageHandle userColorImage(int index) {
	static const ImageHandle colors[8] = {
		permanentImage(QStringLiteral(":/ava/art/usercolor1.png")),
		permanentImage(QStringLiteral(":/ava/art/usercolor2.png")),
		permanentImage(QStringLiteral(":/ava/art/usercolor3.png")),
		permanentImage(QStringLiteral(":/ava/art/usercolor4.png")),
		permanentImage(QStringLiteral(":/ava/art/usercolor5.png")),
		permanentImage(QStringLiteral(":/ava/art/usercolor6.png")),
		permanentImage(QStringLiteral(":/ava/art/usercolor7.png")),
		permanentImage(QStringLiteral(":/ava/art/usercolor8.png")),
	};
	return colors[qBound(0, index, 7)];
}

QString safeFileName(QString name) {
	name = peerFileName(name);
	static const QRegularExpression separators(QStringLiteral("[/\\r\\n]"));
	name.replace(separators, QStringLiteral("_"));
	for (auto &ch : name) {
		if (ch.unicode() < 0x20 || ch.unicode() == 0x7F) {
			ch = QLatin1Char('_');
		}
	}
	if (name == QLatin1String(".") || name == QLatin1String("..")) {
		name = QStringLiteral("_");
	}
	if (name.toUtf8().size() > kMaxFileNameBytes) {
		const auto dot = name.lastIndexOf(QLatin1Char('.'));
		auto extension = (dot > 0) ? name.mid(dot) : QString();
		if (extension.toUtf8().size() > kMaxFileNameBytes / 2) {
			extension.clear();
		}
		auto base = (dot > 0 && !extension.isEmpty()) ? name.left(dot) : name;
		while (!base.isEmpty() && (base + extension).toUtf8().size() > kMaxFileNameBytes) {
			base.chop(1);
		}
		name = base + extension;
	}
	return name;
}

namespace {

QString adaptFilter(const QString &filter, const QString &name) {
	const auto ext = QFileInfo(name).suffix();
	if (ext.isEmpty()) {
		return filter;
	}
	static const QRegularExpression word(QStringLiteral("^[a-zA-Z_0-9]+$"));
	if (!word.match(ext).hasMatch()) {
		return QString();
	}
	auto parts = filter.split(QStringLiteral(";;"));
	if (parts.size() < 2) {
		return QString();
	}
	const auto first = parts.takeFirst();
	const auto start = first.indexOf(QStringLiteral("(*."));
	if (start < 0) {
		return QString();
	}
	const auto escaped = QRegularExpression::escape(ext);
	const QRegularExpression already(QStringLiteral("\\(\\*\\.") + escaped + QStringLiteral("[\\)\\s]"),
		QRegularExpression::CaseInsensitiveOption);
	if (already.match(first).hasMatch()) {
		return filter;
	}
	const QRegularExpression elsewhere(QStringLiteral(" \\*\\.") + escaped + QStringLiteral("[\\)\\s]"),
		QRegularExpression::CaseInsensitiveOption);
	const auto match = elsewhere.match(first, start + 3);
	auto result = first.left(start + 3) + ext + QStringLiteral(" *.");
	if (match.hasMatch()) {
		const auto extStart = match.capturedStart();
		const auto extEnd = match.capturedEnd();
		result += first.mid(start + 3, extStart - start - 3) + first.mid(extEnd - 1);
	} else {
		result += first.mid(start + 3);
	}
	return result + QStringLiteral(";;") + parts.join(QStringLiteral(";;"));
}

QString downloadFolder() {
	if (cDownloadPath().isEmpty()) {
		return psDownloadPath();
	} else if (cDownloadPath() == QLatin1String("tmp")) {
		return Local::tempDownloadsFolder();
	}
	return cDownloadPath();
}

} // namespace

QString chooseSaveFileName(const QString &title, const QString &filter, const QString &prefix, QString name,
		bool savingAs, const QDir &dir) {
	name = safeFileName(name);
	if (!cAskDownloadPath() && !savingAs) {
		auto folder = downloadFolder();
		if (name.isEmpty()) {
			name = QStringLiteral(".unknown");
		}
		if (name.startsWith(QLatin1Char('.'))) {
			QDir().mkpath(folder);
			return fileDialogDefaultName(prefix, name, folder, false);
		}
		if (dir.path() != QLatin1String(".")) {
			folder = dir.absolutePath() + QLatin1Char('/');
		}
		const auto dot = name.lastIndexOf(QLatin1Char('.'));
		const auto base = (dot >= 0) ? name.left(dot) : name;
		const auto extension = (dot >= 0) ? name.mid(dot) : QString();
		auto candidate = folder + base + extension;
		for (auto n = 2; QFileInfo::exists(candidate); ++n) {
			candidate = folder + base + QStringLiteral(" (%1)").arg(n) + extension;
		}
		// What a peer named stays inside the folder.
		const auto inside = QFileInfo(candidate).absolutePath();
		if (QDir::cleanPath(inside) != QDir::cleanPath(QFileInfo(folder + QStringLiteral("x")).absolutePath())) {
			return QString();
		}
		QDir().mkpath(folder);
		return candidate;
	}
	if (!name.isEmpty() && name.startsWith(QLatin1Char('.'))) {
		name = fileDialogDefaultName(prefix, name, QString(), false);
	} else if (dir.path() != QLatin1String(".")) {
		const auto path = dir.absolutePath();
		if (path != cDialogLastPath()) {
			cSetDialogLastPath(path);
			Local::writeUserSettings();
		}
	}
	QString file;
	if (!fileDialogGetSaveFile(file, title, adaptFilter(filter, name), name)) {
		return QString();
	}
	return file;
}

void openReceivedFile(const QString &path) {
	if (path.isEmpty() || !boxLayerHost().hasMainWindow()) {
		return;
	}
	const auto name = QFileInfo(path).fileName();
	if (isRunnableFile(path)) {
		boxLayerHost().confirmOpen(lng_open_file_runnable(lt_filename, name), lang(lng_msg_doc_open_dir),
			[path] { boxLayerHost().showFileInFolder(path); });
		return;
	}
	boxLayerHost().confirmOpen(lng_open_this_file(lt_filename, name), lang(lng_open_link), [path] {
		boxLayerHost().hideBox();
		psOpenFileWithSystem(path, false);
	});
}

bool isWebAddress(const QString &url) {
	for (const auto ch : url) {
		if (ch.unicode() < 0x20 || ch.unicode() == 0x7F) {
			return false;
		}
	}
	const QUrl parsed(url, QUrl::StrictMode);
	const auto scheme = parsed.scheme().toLower();
	return parsed.isValid() && !parsed.host().isEmpty()
		&& (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// Link type names, compared by the message list.
#define PEXI_LINK_TYPE(Class, Name) \
const QLatin1String &Class::type() const { \
	static const QLatin1String result(Name); \
	return result; \
}
PEXI_LINK_TYPE(PhotoLink, "PhotoLink")
PEXI_LINK_TYPE(VideoLink, "VideoLink")
PEXI_LINK_TYPE(VideoOpenLink, "VideoOpenLink")
PEXI_LINK_TYPE(VideoSaveLink, "VideoSaveLink")
PEXI_LINK_TYPE(VideoCancelLink, "VideoCancelLink")
PEXI_LINK_TYPE(AudioLink, "AudioLink")
PEXI_LINK_TYPE(AudioOpenLink, "AudioOpenLink")
PEXI_LINK_TYPE(AudioSaveLink, "AudioSaveLink")
PEXI_LINK_TYPE(AudioCancelLink, "AudioCancelLink")
PEXI_LINK_TYPE(DocumentLink, "DocumentLink")
PEXI_LINK_TYPE(DocumentOpenLink, "DocumentOpenLink")
PEXI_LINK_TYPE(DocumentSaveLink, "DocumentSaveLink")
PEXI_LINK_TYPE(DocumentSaveAsLink, "DocumentSaveAsLink")
PEXI_LINK_TYPE(DocumentCancelLink, "DocumentCancelLink")
PEXI_LINK_TYPE(DocumentOpenInFolderLink, "DocumentOpenInFolderLink")
PEXI_LINK_TYPE(GroupVoteOpenLink, "GroupVoteOpenLink")
PEXI_LINK_TYPE(GroupReviewOpenLink, "GroupReviewOpenLink")
PEXI_LINK_TYPE(FailedMsgResendLink, "FailedMsgResendLink")
PEXI_LINK_TYPE(GroupReadStateLink, "GroupReadStateLink")
PEXI_LINK_TYPE(ShareMsgOpenLink, "ShareMsgOpenLink")
PEXI_LINK_TYPE(ChannelArticleOpenLink, "ChannelArticleOpenLink")
#undef PEXI_LINK_TYPE

void PhotoLink::onClick(Qt::MouseButton button) const {
	if (button != Qt::LeftButton || !_photo || !_photo->date) {
		return;
	}
	if (boxLayerHost().hasMainWindow()) {
		mediaHost().showPhoto(this, App::itemByMessageId(_photo->id));
	}
}

namespace {

struct SaveNaming {
	QString title;
	QString filter;
	QString prefix;
	QString name;
};

SaveNaming videoNaming(const QString &already) {
	return { lang(lng_save_video), QStringLiteral("MP4 Video (*.mp4);;") + cFileFilterAll(), QStringLiteral("video"),
		already.isEmpty() ? QStringLiteral(".mp4") : QFileInfo(already).fileName() };
}

SaveNaming audioNaming(const AudioData *audio, const QString &already) {
	const auto mp3 = (audio->mime == QLatin1String("audio/mp3"));
	const auto extension = mp3 ? QStringLiteral(".mp3") : QStringLiteral(".aac");
	return { lang(lng_save_audio),
		(mp3 ? QStringLiteral("MP3 Audio (*.mp3);;") : QStringLiteral("AAC Audio (*.aac);;")) + cFileFilterAll(),
		QStringLiteral("audio"), already.isEmpty() ? extension : QFileInfo(already).fileName() };
}

SaveNaming documentNaming(const DocumentData *document) {
	const auto type = mimeTypeInfoForName(document->mime);
	const auto patterns = type.globPatterns();
	auto name = document->name;
	if (name.isEmpty()) {
		name = patterns.isEmpty() ? QStringLiteral(".unknown") : QString(patterns.front()).remove(QLatin1Char('*'));
	}
	return { lang(lng_save_file),
		patterns.isEmpty() ? QString() : (type.filterString() + QStringLiteral(";;") + cFileFilterAll()),
		QStringLiteral("doc"), name };
}

// The save steps shared by videos, voice notes and documents.
template <typename Record, typename Start>
void saveRecord(Record *record, bool forceSavingAs, const SaveNaming &naming, const QString &already, Start start) {
	const auto folder = already.isEmpty() ? QDir() : QFileInfo(already).dir();
	const auto target = chooseSaveFileName(naming.title, naming.filter, naming.prefix, naming.name, forceSavingAs, folder);
	if (target.isEmpty()) {
		return;
	}
	const auto go = [=] {
		if (forceSavingAs) {
			record->cancel(false);
		}
		start(target);
	};
	const auto suffix = QFileInfo(target).suffix();
	if (forceSavingAs && naming.name.contains(QLatin1Char('.'))
		&& (suffix.isEmpty() || !naming.name.endsWith(suffix))) {
		boxLayerHost().confirmOpen(lang(lng_file_save_as_suffix_info), QString(), go);
		return;
	}
	go();
}

// The bytes of a record that has no file, written whole to a file the user chose; a part written
// leaves no file behind.
bool writeWhole(const QString &path, const QByteArray &bytes) {
	QFile file(path);
	if (!file.open(QIODevice::WriteOnly)) {
		return false;
	}
	if (file.write(bytes) != bytes.size() || !file.flush()) {
		file.close();
		file.remove();
		return false;
	}
	file.close();
	return true;
}

// A state in which a click pauses or resumes instead of starting again.
bool activeState(int32 state) {
	return !(state & AudioPlayer::StoppedMask) && state != AudioPlayer::Finishing;
}

void playVoice(AudioData *audio) {
	audioStart();
	const auto player = audioPlayer();
	if (!player) {
		return;
	}
	const auto voice = AudioMsgUid(audio, audio->id);
	AudioMsgUid playing;
	auto state = int32(AudioPlayer::Stopped);
	player->currentVoiceState(&playing, &state, nullptr, nullptr, nullptr);
	if (playing == voice && activeState(state)) {
		player->pauseResume(OverviewAudios);
	} else {
		player->play(voice);
		mediaHost().markAudioMediaRead(audio);
	}
}

bool canPlaySongs() {
	audioStart();
	return audioPlayer() != nullptr;
}

void playSong(DocumentData *document) {
	const auto player = audioPlayer();
	const auto song = SongMsgUid(document, document->id);
	SongMsgUid playing;
	auto state = int32(AudioPlayer::Stopped);
	player->currentSongState(&playing, &state, nullptr, nullptr, nullptr);
	if (playing == song && activeState(state)) {
		player->pauseResume(OverviewAudioDocuments);
	} else {
		player->play(song);
		mediaHost().documentPlayProgress(song);
	}
}

bool openExisting(const QString &already) {
	if (already.isEmpty()) {
		return false;
	}
	const auto cursor = QCursor::pos();
	if (!psHasOpenWithMenu(cursor.x(), cursor.y(), already)) {
		openReceivedFile(already);
	}
	return true;
}

} // namespace

void openUnplayable(AudioData *audio) {
	if (!audio) {
		return;
	}
	auto path = audio->downloadedPath(true);
	if (path.isEmpty() && !audio->data().isEmpty()) {
		const auto mp3 = (audio->mime == QLatin1String("audio/mp3"));
		const auto target = chooseSaveFileName(lang(lng_save_audio),
			(mp3 ? QStringLiteral("MP3 Audio (*.mp3);;") : QStringLiteral("OGG Opus Audio (*.ogg);;")) + cFileFilterAll(),
			QStringLiteral("audio"), mp3 ? QStringLiteral(".mp3") : QStringLiteral(".ogg"), false);
		if (!target.isEmpty() && writeWhole(target, audio->data())) {
			path = target;
			audio->location = downloadedLocation(path);
			Local::writeFileLocation(audio->id, audio->location);
		}
	}
	openReceivedFile(path);
}

void openUnplayable(DocumentData *document) {
	if (!document) {
		return;
	}
	auto path = document->downloadedPath(true);
	if (path.isEmpty() && !document->data.isEmpty()) {
		const auto naming = documentNaming(document);
		const auto target = chooseSaveFileName(naming.title, naming.filter, naming.prefix, naming.name, false);
		if (!target.isEmpty() && writeWhole(target, document->data)) {
			path = target;
			document->location = downloadedLocation(path);
			Local::writeFileLocation(document->cloudKey.first, document->location);
		}
	}
	openReceivedFile(path);
}

void VideoOpenLink::onClick(Qt::MouseButton button) const {
	const auto data = video();
	if (button != Qt::LeftButton || !data || !data->date) {
		return;
	}
	const auto path = data->downloadedPath(true);
	if (!path.isEmpty()) {
		mediaHost().markVideoMediaRead(data);
		openReceivedFile(path);
	} else if (data->status == 1) {
		const auto naming = videoNaming(QString());
		const auto target = chooseSaveFileName(naming.title, naming.filter, naming.prefix, naming.name, false, QDir());
		if (!target.isEmpty()) {
			data->openOnSave = 1;
			data->openOnSaveMsgUid = data->id;
			data->readOnSave = true;
			data->save(target);
		}
	}
}

void VideoSaveLink::doSave(VideoData *video, bool forceSavingAs) {
	if (!video || !video->date) {
		return;
	}
	// Marked read once its file is there: a receipt for a file never saved would tell the sender a
	// failure as a success.
	const auto already = video->downloadedPath(true);
	if (!already.isEmpty()) {
		mediaHost().markVideoMediaRead(video);
	}
	if (!forceSavingAs && openExisting(already)) {
		return;
	}
	saveRecord(video, forceSavingAs, videoNaming(already), already, [video](const QString &target) {
		video->readOnSave = true;
		video->save(target);
	});
}

void VideoSaveLink::onClick(Qt::MouseButton button) const {
	if (button == Qt::LeftButton) {
		doSave(video(), false);
	}
}

void VideoCancelLink::onClick(Qt::MouseButton button) const {
	if (button == Qt::LeftButton && video() && video()->date) {
		video()->cancel(false);
	}
}

void AudioOpenLink::onClick(Qt::MouseButton button) const {
	const auto data = audio();
	if (button != Qt::LeftButton || !data || !data->date) {
		return;
	}
	const auto path = data->downloadedPath(true);
	if (!path.isEmpty() || !data->data().isEmpty()) {
		playVoice(data);
	} else if (data->status == 1) {
		const auto naming = audioNaming(data, QString());
		const auto target = chooseSaveFileName(naming.title, naming.filter, naming.prefix, naming.name, false, QDir());
		if (!target.isEmpty()) {
			data->openOnSave = 1;
			data->openOnSaveMsgUid = data->id;
			data->download(target);
		}
	}
}

void AudioSaveLink::doSave(AudioData *audio, bool forceSavingAs) {
	if (!audio || !audio->date) {
		return;
	}
	const auto already = audio->downloadedPath(true);
	if (!forceSavingAs && openExisting(already)) {
		return;
	}
	saveRecord(audio, forceSavingAs, audioNaming(audio, already), already, [audio](const QString &target) {
		audio->download(target);
	});
}

void AudioSaveLink::onClick(Qt::MouseButton button) const {
	if (button == Qt::LeftButton) {
		doSave(audio(), false);
	}
}

void AudioCancelLink::onClick(Qt::MouseButton button) const {
	if (button == Qt::LeftButton && audio() && audio()->date) {
		audio()->cancel(false);
	}
}

void DocumentOpenLink::doOpen(DocumentData *document) {
	if (!document || !document->date) {
		return;
	}
	const auto playMusic = document->song() && !document->id.isEmpty() && canPlaySongs();
	const auto path = document->downloadedPath(true);
	if (!path.isEmpty() || (!document->data.isEmpty() && playMusic)) {
		mediaHost().markDocumentMediaRead(document);
		if (playMusic) {
			playSong(document);
		} else if (document->size > kOpenDirectlySize) {
			openReceivedFile(path);
		} else {
			QImageReader reader(path);
			const auto animated = reader.canRead() && reader.supportsAnimation() && reader.imageCount() > 1;
			const auto item = App::hoverLinkItemId().isEmpty() ? nullptr : App::itemByMessageId(document->id);
			if (animated && !App::hoverLinkItemId().isEmpty()) {
				if (item) {
					toggleGifPlayback(item, path);
				}
			} else {
				openReceivedFile(path);
			}
		}
		return;
	}
	if (document->status != 1 && document->status != -1) {
		return;
	}
	const auto naming = documentNaming(document);
	const auto target = chooseSaveFileName(naming.title, naming.filter, naming.prefix, naming.name, false, QDir());
	if (!target.isEmpty()) {
		document->openOnSave = 1;
		document->openOnSaveMsgUid = document->id;
		document->readOnSave = true;
		document->save(target);
	}
}

void DocumentOpenLink::onClick(Qt::MouseButton button) const {
	if (button == Qt::LeftButton) {
		doOpen(document());
	}
}

void DocumentSaveLink::doSave(DocumentData *document, bool forceSavingAs) {
	if (!document || !document->date) {
		return;
	}
	const auto already = document->downloadedPath(true);
	if (!already.isEmpty()) {
		mediaHost().markDocumentMediaRead(document);
	}
	if (!forceSavingAs && openExisting(already)) {
		return;
	}
	saveRecord(document, forceSavingAs, documentNaming(document), already, [document](const QString &target) {
		document->readOnSave = true;
		document->save(target);
	});
}

void DocumentSaveLink::onClick(Qt::MouseButton button) const {
	if (button == Qt::LeftButton) {
		doSave(document(), false);
	}
}

void DocumentSaveAsLink::onClick(Qt::MouseButton button) const {
	if (button == Qt::LeftButton && document() && document()->date) {
		DocumentSaveLink::doSave(document(), true);
	}
}

void DocumentCancelLink::onClick(Qt::MouseButton button) const {
	if (button == Qt::LeftButton && document() && document()->date) {
		document()->cancel(false);
	}
}

void DocumentOpenInFolderLink::onClick(Qt::MouseButton button) const {
	if (button == Qt::LeftButton && document() && document()->date) {
		boxLayerHost().showFileInFolder(document()->downloadedPath(true));
	}
}

void GroupVoteOpenLink::onClick(Qt::MouseButton button) const {
	if (button == Qt::LeftButton && !_group.isEmpty() && _id != ~quint64(0)) {
		navigationHost().showGroupVote(_group, _id);
	}
}

void GroupReviewOpenLink::onClick(Qt::MouseButton button) const {
	if (button == Qt::LeftButton && !_group.isEmpty() && _id != ~quint64(0)) {
		navigationHost().showGroupReview(_group, _id);
	}
}

void FailedMsgResendLink::onClick(Qt::MouseButton button) const {
	if (button == Qt::LeftButton && !_peer.isEmpty() && !_messageId.isEmpty()) {
		navigationHost().resendMessage(_peer, _messageId);
	}
}

void GroupReadStateLink::onClick(Qt::MouseButton button) const {
	if (button == Qt::LeftButton && !_group.isEmpty() && !_messageId.isEmpty()) {
		navigationHost().fetchGroupMessageStatus(_group, _messageId);
	}
}

void ShareMsgOpenLink::onClick(Qt::MouseButton button) const {
	const auto url = _url.trimmed();
	if (button != Qt::LeftButton || url.isEmpty() || !boxLayerHost().hasMainWidget()) {
		return;
	} else if (!isWebAddress(url)) {
		PEXI_LOG_WARN(QStringLiteral("App Warning: a shared link that is no web address was not opened"));
		return;
	}
	navigation().openLink(url);
}

void ChannelArticleOpenLink::onClick(Qt::MouseButton button) const {
	if (button != Qt::LeftButton || _channelInnerId.isEmpty() || _articleId.isEmpty()) {
		return;
	}
	navigationHost().showArticle(_channelInnerId, _articleId, _articleJson);
}

ComposerCursorState::ComposerCursorState(const InputToolBar *composer) {
	fillFrom(composer);
}

ComposerCursorState::ComposerCursorState(const Local::DraftCursor &stored)
: position(stored.position)
, anchor(stored.anchor)
, scroll(stored.scroll) {
}

void ComposerCursorState::fillFrom(const InputToolBar *composer) {
	if (!composer) {
		return;
	}
	const auto cursor = composer->textCursor();
	position = cursor.position();
	anchor = cursor.anchor();
	const auto value = composer->scrollTop();
	scroll = (value >= 0) ? value : kNoScroll;
}

void ComposerCursorState::applyTo(InputToolBar *composer, bool *lock) const {
	if (!composer) {
		return;
	}
	if (lock) {
		*lock = true;
	}
	auto cursor = composer->textCursor();
	// The draft may have changed since: a place past the text's end stands at the end.
	const auto last = qMax(cursor.document()->characterCount() - 1, 0);
	cursor.setPosition(qBound(0, anchor, last), QTextCursor::MoveAnchor);
	cursor.setPosition(qBound(0, position, last), QTextCursor::KeepAnchor);
	composer->setTextCursor(cursor);
	if (scroll >= 0) {
		composer->setScrollTop(scroll);
	}
	if (lock) {
		*lock = false;
	}
}

Local::DraftCursor ComposerCursorState::stored() const {
	Local::DraftCursor result;
	result.position = position;
	result.anchor = anchor;
	result.scroll = scroll;
	return result;
}
