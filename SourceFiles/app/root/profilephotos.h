#pragma once

// New profile pictures of the user or of a group: the picture and a thumbnail of at most 320 x 320
// are written as JPEG files, uploaded together, and once both are stored the server is told their
// addresses. One pending change per peer; a newer change replaces an older one, and only the
// upload of the change still pending is applied.

#include <QImage>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

class FileUploader;

class ProfilePhotos : public QObject {
	Q_OBJECT

public:
	struct Session {
		std::function<bool()> isConnected;
		// The own picture: full and thumbnail addresses; a group's: the full picture's address.
		std::function<bool(const QString &full, const QString &thumb)> setSelfPhoto;
		std::function<void(const QString &group, const QString &full)> setGroupPhoto;
		// The address peers fetch a stored file from.
		std::function<QString(const QString &key)> storedFileUrl;
	};

	ProfilePhotos(std::function<FileUploader*()> uploader, QObject *parent = nullptr);

	// Replaces the ways to the session (the tests give their own).
	void setSession(const Session &session);

	// Starts the upload of a new picture for the peer; returns the upload's task id.
	QString uploadProfilePhoto(const QImage &image, const QString &peer);
	// Forgets the pending change of the peer; the number of entries removed (0 or 1).
	int cancelPhotoUpdate(const QString &peer);
	bool hasPending(const QString &peer) const { return _pending.contains(peer); }

	// The folder the picture files are written to.
	static QString pictureFolder();

	static constexpr int kThumbSide = 320;

signals:
	void peerPhotoDone(QString peer);
	void peerPhotoFail(QString peer);

public slots:
	// Applies a finished upload of task for peer when that change is still the pending one.
	void photoUpdated(QString peer, QString task, QString fullKey, QString thumbKey, qulonglong size);

private:
	struct Pending {
		QString thumbName;
		QString fullName;
		QString task;
	};

	std::function<FileUploader*()> _uploader;
	Session _session;
	QMap<QString, Pending> _pending;
};
