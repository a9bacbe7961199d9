#pragma once

// Plain-file records of the data registry: a file fetched from an address to a path of the user's
// choice, with the transfer that fetches it and where the last good transfer put it; and the
// choice of a save path for a downloaded file. The rest of the registry's records grow here.

#include "cloudfile/cloudfileloaders.h"

#include <QPointer>
#include <QString>

#include <functional>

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
