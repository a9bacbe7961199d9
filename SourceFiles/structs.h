#pragma once

// The media records of the registry. For now the voice-note and document records as far as the
// audio player and the document open link use them, and the plain-file records of the web view's
// downloads; the other records, their downloads and link handlers grow here.

#include "cloudfile/cloudfileloaders.h"
#include "cloudfile/cloudfiletypes.h"
#include "core/types.h"
#include "storage/filelocation.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class AudioFileDownloder;
class PexiCloudFileDownloader;

// A voice note.
class AudioData {
public:
	explicit AudioData(const QString &id);
	AudioData(const QString &id, const QString &storageKey, uint64 date, uint64 size, bool security,
		const QString &encryptHead, int32 duration, const QString &mime);
	AudioData(const AudioData &) = delete;
	AudioData &operator=(const AudioData &) = delete;
	~AudioData();

	// The downloaded file, empty when there is none; with check, a stored location whose file
	// moved, changed or went is looked up again first.
	QString downloadedPath(bool check);
	// The clip's bytes when they are held in memory.
	QByteArray data() const { return _data; }
	void setData(const QByteArray &data) { _data = data; }

	// Starts a download into target, or into a new file of the user's folder when it is empty.
	// The main widget (when there is one) hears how it goes and calls finish on success.
	void download(const QString &target = QString());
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
	int32 uploadOffset = 0;
	int32 fileSize = 0;
	int32 openOnSave = 0;
	QString openOnSaveMsgUid;
	AudioFileDownloder *loader = nullptr;
	// Bytes of the running download received so far.
	quint64 received = 0;

private:
	QByteArray _data;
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

	DocumentData(const QString &id, const QString &name, const QString &storageKey, uint64 date,
		const QString &mime, bool security, const QString &encryptHead, int32 size);
	DocumentData(const DocumentData &) = delete;
	DocumentData &operator=(const DocumentData &) = delete;
	~DocumentData();

	QString downloadedPath(bool check);
	// Starts a download into target, which is replaced.
	void save(const QString &target);
	// Stops and releases the loader; before a new download the open request stays.
	void cancel(bool beforeDownload = false);

	// The song details when the document is a song, else null.
	SongData *song();
	void setSong(const SongData &song);

	QString id;
	int32 kind = FileDocument;
	uint64 date = 0;
	QString name;
	QString mime;
	int32 size = 0;
	bool security = false;
	QString encryptHead;
	int32 status = 1;
	int32 uploadOffset = 0;
	int32 openOnSave = 0;
	QString openOnSaveMsgUid;
	PexiCloudFileDownloader *loader = nullptr;
	CloudFileKey cloudKey;
	Local::FileLocation location;
	QByteArray data;

private:
	std::unique_ptr<SongData> _song;
};

// The open spot of a document in a message.
class DocumentOpenLink {
public:
	// Plays a song, opens a downloaded file, or asks where to save the file and downloads it,
	// to be opened when it is there.
	static void doOpen(DocumentData *document);
};

// A plain file fetched from an address to a path of the user's choice, with the transfer that
// fetches it and where the last good transfer put it.
class NormalFileData {
public:
	explicit NormalFileData(const QString &id);
	~NormalFileData();

	const QString &id() const { return _id; }
	QString url() const { return _url; }
	void setUrl(const QString &url) { _url = url; }
	NormalCloudFileLoader *loader() const { return _loader; }
	bool loading() const { return _loading; }

	// Cancels a transfer still held (keeping the status), marks the record loading, makes a new
	// transfer of the address to path, holds it, hands it to created and starts it. A start
	// with an empty path fails at once.
	void download(const QString &path, const std::function<void(NormalCloudFileLoader*)> &created);
	// Lets go of the held transfer and cancels it (it reports itself ended before this returns);
	// then forgets the file location and, unless keepStatus, the loading mark.
	void cancel(bool keepStatus);
	// A held transfer that has ended: its file (if any) becomes the location and it is let go.
	void updateProgress();
	// The location of the last transfer that ended well; empty when there is none.
	QString downloadedPath(bool recheck, bool second = false) const;

private:
	void release();

	QString _id;
	QString _url;
	QPointer<NormalCloudFileLoader> _loader;
	QString _location;
	bool _loading = false;
};

namespace App {

// The registry's plain-file record of id, made and registered when there is none.
NormalFileData *normalFileRecord(const QString &id);
// Forgets every plain-file record (their transfers are cancelled).
void clearNormalFileRecords();

} // namespace App

// The path to save a downloaded file at. "/", "\", CR and LF in the name become "_"; with
// savingAs, or when the settings ask for a download folder, a save dialog asks (starting in
// folder, else the download folder); otherwise a free name in the download folder. Empty when the
// user cancelled the dialog or no usable name is left.
QString chooseSaveFileName(const QString &title, const QString &filter, const QString &prefix, QString name,
	bool savingAs, const QString &folder = QString());
