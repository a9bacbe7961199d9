#pragma once

// The media records of the chat messages (photos, videos, voice notes, documents, plain cloud files
// and web-page cards) with their downloads and the check of a downloaded file, the links that open,
// save or cancel them from the message views, the default avatars and the naming of saved files.
// Everything here lives on the GUI thread.

#include "model/images.h"

#include "cloudfile/cloudfileloaders.h"
#include "core/mime_type.h"
#include "cloudfile/cloudfiletypes.h"
#include "gui/text/text_links.h"
#include "storage/filelocation.h"
#include "storage/localstorage.h"

#include <QByteArray>
#include <QDir>
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class PexiCloudFileDownloader;
class AudioFileDownloder;
class NormalCloudFileLoader;
class InputToolBar;

namespace Xmpp {
class Peer;
} // namespace Xmpp

// The downloaded files' location kind.
constexpr quint32 kDownloadedFileKind = 0xAA963B05;
// Downloader kind numbers of videos and of documents and plain files.
constexpr qint32 kVideoDownloadKind = 0x3D0364EC;
constexpr qint32 kDocumentDownloadKind = 0x4E45ABE9;

// A location made after a download: the file's time and size when it is there, else empty.
Local::FileLocation downloadedLocation(const QString &path);

class PhotoData {
public:
	PhotoData(const QString &id, uint64 access = 0, uint64 date = 0, const ImageHandle &thumb = ImageHandle(),
		const ImageHandle &medium = ImageHandle(), const ImageHandle &full = ImageHandle());

	void forget();
	ImageHandle previewImage();

	QString id;
	uint64 access = 0;
	uint64 date = 0;
	ImageHandle thumb;
	ImageHandle replyPreview;
	ImageHandle medium;
	ImageHandle full;
	int32 cachew = 0;
	QPixmap cache;
};

class VideoData {
public:
	VideoData(const QString &id, const QString &key = QString(), uint64 date = 0, int32 duration = 0, int32 w = 0,
		int32 h = 0, const ImageHandle &thumb = ImageHandle(), bool security = false,
		const QString &encryptHead = QString(), qint64 size = 0);
	~VideoData();

	void forget();
	QString downloadedPath(bool check = true);
	void save(const QString &path);
	// Where the last download was asked to go: a retry goes there again (the loader forgets it
	// when it fails).
	const QString &saveTarget() const { return _saveTarget; }
	void cancel(bool beforeDownload = false);
	void finish();

	QString id;
	uint64 date = 0;
	int32 duration = 0;
	int32 w = 0;
	int32 h = 0;
	ImageHandle thumb;
	ImageHandle replyPreview;
	qint64 size = 0;
	bool security = false;
	QString encryptHead;
	int32 status = 1;
	qint64 uploadOffset = 0;
	int32 openOnSave = 0;
	QString openOnSaveMsgUid;
	// The user asked for this download: its items are marked read (the sender is told that the
	// file was received) once the file is saved, not before.
	bool readOnSave = false;
	PexiCloudFileDownloader *loader = nullptr;
	CloudFileKey cloudKey;
	Local::FileLocation location;

private:
	QString _saveTarget;
};

class AudioData {
public:
	explicit AudioData(const QString &id);
	AudioData(const QString &id, const QString &storageKey, uint64 date, uint64 size, bool security,
		const QString &encryptHead, int32 duration, const QString &mime);
	AudioData(const AudioData &) = delete;
	AudioData &operator=(const AudioData &) = delete;
	~AudioData();

	void forget() {}
	// The downloaded file, empty when there is none; with check, a stored location whose file
	// moved, changed or went is looked up again first.
	QString downloadedPath(bool check = true);
	// The clip's bytes when they are held in memory.
	QByteArray data() const { return _data; }
	void setData(const QByteArray &data) { _data = data; }

	// Starts a download into target, or into a new file of the user's folder when it is empty.
	// The main widget (when there is one) hears how it goes and calls finish on success.
	void download(const QString &target = QString());
	// The file the last download was to write, for a retry.
	const QString &downloadTarget() const { return _downloadTarget; }
	// Takes the finished download's file: its location is stored, its bytes are read.
	void finish();
	// Stops and releases the loader; before a new download the open request stays.
	void cancel(bool beforeDownload = false);

	QString id;
	uint64 date = 0;
	bool security = false;
	QString encryptHead;
	CloudFileKey cloudKey;
	Local::FileLocation location;
	uint64 size = 0;
	QString mime;
	int32 duration = 0;
	int32 status = 1;
	qint64 uploadOffset = 0;
	int32 fileSize = 0;
	int32 openOnSave = 0;
	QString openOnSaveMsgUid;
	AudioFileDownloder *loader = nullptr;
	// Bytes of the running download received so far.
	quint64 received = 0;
	QString text;

private:
	QByteArray _data;
	QString _downloadTarget;
};

struct SongData {
	QString title;
	QString performer;
	int32 duration = 0;
};

// A file sent as a document; a song when kind is 2.
class DocumentData {
public:
	enum Kind {
		FileDocument = 0,
		SongDocument = 2,
	};

	DocumentData(const QString &id, const QString &name = QString(), const QString &storageKey = QString(),
		uint64 date = 0, const QString &mime = QString(), bool security = false,
		const QString &encryptHead = QString(), qint64 size = 0);
	DocumentData(const DocumentData &) = delete;
	DocumentData &operator=(const DocumentData &) = delete;
	~DocumentData();

	void forget();
	ImageHandle previewImage();
	QString downloadedPath(bool check = true);
	// Starts a download into target. A file already there is replaced only by a download that
	// succeeded.
	void save(const QString &target);
	// The file the last save was asked to write (not the part file it goes to first), for a retry.
	const QString &saveTarget() const { return _saveTarget; }
	// Stops and releases the loader; before a new download the open request stays.
	void cancel(bool beforeDownload = false);
	void finish();

	// The song details when the document is a song, else null.
	SongData *song();
	void setSong(const SongData &song);

	QString id;
	int32 kind = FileDocument;
	QSize dimensions = QSize(-1, -1);
	uint64 date = 0;
	QString name;
	QString mime;
	ImageHandle thumb;
	ImageHandle replyPreview;
	qint64 size = 0;
	bool security = false;
	QString encryptHead;
	int32 status = 1;
	qint64 uploadOffset = 0;
	int32 openOnSave = 0;
	QString openOnSaveMsgUid;
	// The user asked for this download: its items are marked read (the sender is told that the
	// file was received) once the file is saved, not before.
	bool readOnSave = false;
	PexiCloudFileDownloader *loader = nullptr;
	CloudFileKey cloudKey;
	Local::FileLocation location;
	QByteArray data;

private:
	std::unique_ptr<SongData> _song;
	QString _saveTarget;
};

class NormalFileData {
public:
	NormalFileData(const QString &id, const QString &name = QString(), const QString &key = QString(),
		uint64 access = 0, bool flag = false, qint64 size = 0);
	~NormalFileData();

	QString downloadedPath(bool check = true, bool storageCheck = true);
	// Downloads the file of the record's storage key (an address for the web view's downloads);
	// connect gets the new loader before it starts. second is 1 while a download runs.
	void download(const QString &path, std::function<void(NormalCloudFileLoader*)> connect);
	void cancel(bool beforeDownload = false);
	void updateProgress();

	QString id;
	QString name;
	uint64 access = 0;
	qint64 size = 0;
	bool flag = false;
	int32 status = 1;
	int32 second = 0;
	NormalCloudFileLoader *loader = nullptr;
	CloudFileKey cloudKey;
	Local::FileLocation location;
};

class WebPageData {
public:
	WebPageData(const QString &id, int32 type = 3, const QString &url = QString(), const QString &imageUrl = QString(),
		const QString &siteName = QString(), const QString &title = QString(), const QString &description = QString(),
		const QString &thumbUrl = QString(), int32 pendingState = -1);

	QString id;
	int32 type = 3;
	QString url;
	QString imageUrl;
	QString siteName;
	QString title;
	QString description;
	PhotoData *photo = nullptr;
	QString thumbUrl;
	int32 pendingState = -1;
};

// The type of a web page's type word: "photo" 0, "video" 1, "profile" 2, anything else 3.
int32 webPageType(const QString &word);

// The built-in ring tone record (the new-message ring), made once.
AudioData *ringToneAudio();

struct NotifySettings {
	NotifySettings(int32 mute, const std::string &sound, bool previews, int32 events)
	: mute(mute), sound(sound), previews(previews), events(events) {
	}
	int32 mute = 0;
	std::string sound;
	bool previews = true;
	int32 events = 1;
};
extern NotifySettings globalNotifyAll;
extern NotifySettings globalNotifyUsers;
extern NotifySettings globalNotifyChats;
extern NotifySettings *globalNotifyAllPtr;
extern NotifySettings *globalNotifyUsersPtr;
extern NotifySettings *globalNotifyChatsPtr;
// The three records get their first values back, and the pointers keep pointing at them.
void resetNotifySettings();

// Default avatars and the colour pictures behind contact cards (made once, kept for the run).
ImageHandle defaultUserAvatar(int index);
ImageHandle defaultGroupAvatar();
ImageHandle defaultChannelAvatar();
ImageHandle defaultBotAvatar();
ImageHandle userColorImage(int index);

// Where a file the user keeps is written: a free name in the download folder without asking, or the
// save dialog (empty when cancelled). dir "." means none.
QString chooseSaveFileName(const QString &title, const QString &filter, const QString &prefix, QString name,
	bool savingAs, const QDir &dir = QDir());
// A peer's file name made safe for the file system: no folder separators, line breaks or other
// control characters, no direction controls (peerFileName), not "." or "..", at most 255 bytes
// with the extension kept.
QString safeFileName(QString name);

// Opens a received file with the desktop's handler after the user confirmed it; a file that could
// run as a program is never opened (its folder can be shown instead).
void openReceivedFile(const QString &path);
// A voice note or song the player could not start: the bytes it holds without a file are saved
// where the user chooses, then the file opens with the desktop's handler, as a received one does.
void openUnplayable(AudioData *audio);
void openUnplayable(DocumentData *document);

// Clicks on media and message cards.
class PhotoLink : public ITextLink {
public:
	PhotoLink(PhotoData *photo, Xmpp::Peer *peer = nullptr) : _photo(photo), _peer(peer) {}
	void onClick(Qt::MouseButton button) const override;
	const QLatin1String &type() const override;
	PhotoData *photo() const { return _photo; }
	Xmpp::Peer *peer() const { return _peer; }

private:
	PhotoData *_photo = nullptr;
	Xmpp::Peer *_peer = nullptr;
};

class VideoLink : public ITextLink {
public:
	explicit VideoLink(VideoData *video) : _video(video) {}
	VideoData *video() const { return _video; }
	const QLatin1String &type() const override;

private:
	VideoData *_video = nullptr;
};

class VideoOpenLink : public VideoLink {
public:
	using VideoLink::VideoLink;
	void onClick(Qt::MouseButton button) const override;
	const QLatin1String &type() const override;
};

class VideoSaveLink : public VideoLink {
public:
	using VideoLink::VideoLink;
	static void doSave(VideoData *video, bool forceSavingAs = false);
	void onClick(Qt::MouseButton button) const override;
	const QLatin1String &type() const override;
};

class VideoCancelLink : public VideoLink {
public:
	using VideoLink::VideoLink;
	void onClick(Qt::MouseButton button) const override;
	const QLatin1String &type() const override;
};

class AudioLink : public ITextLink {
public:
	explicit AudioLink(AudioData *audio) : _audio(audio) {}
	AudioData *audio() const { return _audio; }
	const QLatin1String &type() const override;

private:
	AudioData *_audio = nullptr;
};

class AudioOpenLink : public AudioLink {
public:
	using AudioLink::AudioLink;
	void onClick(Qt::MouseButton button) const override;
	const QLatin1String &type() const override;
};

class AudioSaveLink : public AudioLink {
public:
	using AudioLink::AudioLink;
	static void doSave(AudioData *audio, bool forceSavingAs = false);
	void onClick(Qt::MouseButton button) const override;
	const QLatin1String &type() const override;
};

class AudioCancelLink : public AudioLink {
public:
	using AudioLink::AudioLink;
	void onClick(Qt::MouseButton button) const override;
	const QLatin1String &type() const override;
};

class DocumentLink : public ITextLink {
public:
	explicit DocumentLink(DocumentData *document) : _document(document) {}
	DocumentData *document() const { return _document; }
	const QLatin1String &type() const override;

private:
	DocumentData *_document = nullptr;
};

class DocumentOpenLink : public DocumentLink {
public:
	using DocumentLink::DocumentLink;
	static void doOpen(DocumentData *document);
	void onClick(Qt::MouseButton button) const override;
	const QLatin1String &type() const override;
};

class DocumentSaveLink : public DocumentLink {
public:
	using DocumentLink::DocumentLink;
	static void doSave(DocumentData *document, bool forceSavingAs = false);
	void onClick(Qt::MouseButton button) const override;
	const QLatin1String &type() const override;
};

class DocumentSaveAsLink : public DocumentLink {
public:
	using DocumentLink::DocumentLink;
	void onClick(Qt::MouseButton button) const override;
	const QLatin1String &type() const override;
};

class DocumentCancelLink : public DocumentLink {
public:
	using DocumentLink::DocumentLink;
	void onClick(Qt::MouseButton button) const override;
	const QLatin1String &type() const override;
};

class DocumentOpenInFolderLink : public DocumentLink {
public:
	using DocumentLink::DocumentLink;
	void onClick(Qt::MouseButton button) const override;
	const QLatin1String &type() const override;
};

class GroupVoteOpenLink : public ITextLink {
public:
	GroupVoteOpenLink(const QString &group, quint64 voteId) : _group(group), _id(voteId) {}
	void onClick(Qt::MouseButton button) const override;
	const QLatin1String &type() const override;

private:
	QString _group;
	quint64 _id = ~quint64(0);
};

class GroupReviewOpenLink : public ITextLink {
public:
	GroupReviewOpenLink(const QString &group, quint64 reviewId) : _group(group), _id(reviewId) {}
	void onClick(Qt::MouseButton button) const override;
	const QLatin1String &type() const override;

private:
	QString _group;
	quint64 _id = ~quint64(0);
};

class FailedMsgResendLink : public ITextLink {
public:
	FailedMsgResendLink(const QString &peer, const QString &messageId) : _peer(peer), _messageId(messageId) {}
	void onClick(Qt::MouseButton button) const override;
	const QLatin1String &type() const override;

private:
	QString _peer;
	QString _messageId;
};

class GroupReadStateLink : public ITextLink {
public:
	GroupReadStateLink(const QString &group, const QString &messageId) : _group(group), _messageId(messageId) {}
	void onClick(Qt::MouseButton button) const override;
	const QLatin1String &type() const override;

private:
	QString _group;
	QString _messageId;
};

// A shared-link card. Answers the vote card's type name: the message list treats both alike.
class ShareMsgOpenLink : public ITextLink {
public:
	explicit ShareMsgOpenLink(const QString &url) : _url(url) {}
	void onClick(Qt::MouseButton button) const override;
	const QLatin1String &type() const override;

private:
	QString _url;
};

class ChannelArticleOpenLink : public ITextLink {
public:
	ChannelArticleOpenLink(const QString &channelInnerId, const QString &articleId, const QString &articleJson)
	: _channelInnerId(channelInnerId), _articleId(articleId), _articleJson(articleJson) {}
	void onClick(Qt::MouseButton button) const override;
	const QLatin1String &type() const override;

	QString channelInnerId() const { return _channelInnerId; }
	QString articleId() const { return _articleId; }
	QString articleJson() const { return _articleJson; }

private:
	QString _channelInnerId;
	QString _articleId;
	QString _articleJson;
};

// Only web addresses (http, https) of a card open; anything else a peer sent is ignored.
bool isWebAddress(const QString &url);

// Where the composer's cursor, selection and scroll stood in a chat, kept with the chat's draft so
// that coming back to the chat puts them back.
struct ComposerCursorState {
	// The scroll of a composer whose text fitted: applied to one that scrolls, it goes to the end.
	static constexpr qint32 kNoScroll = 0x7fffff;

	explicit ComposerCursorState(const InputToolBar *composer);
	explicit ComposerCursorState(const Local::DraftCursor &stored);

	void fillFrom(const InputToolBar *composer);
	// lock, when given, is true exactly while the cursor and the scroll bar are being set, so the
	// composer's owner can tell these changes from the user's.
	void applyTo(InputToolBar *composer, bool *lock) const;
	Local::DraftCursor stored() const;

	qint32 position = 0;
	qint32 anchor = 0;
	qint32 scroll = kNoScroll;
};
