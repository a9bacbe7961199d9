/*
 * Takes a picture from memory to an announced profile photo: it is scaled, written to two files,
 * uploaded, and then reported to the session. The upload ends in a callback, and the map of
 * pending changes joins the two halves. uploadProfilePhoto enters the change under its peer,
 * photoUpdated looks it up and removes it, and cancelPhotoUpdate can take it away in between.
 */
#include "app/root/profilephotos.h"

#include "model/appregistry.h"
#include "app/shell/appsession.h"
#include "model/fileuploader.h"

#include "http/cloudfiletransmitter.h"
#include "core/logs.h"
#include "core/settings.h"
#include "storage/localstorage.h"
#include "records/xmpputils.h"

#include <QDateTime>
#include <QDebug>
#include <QPixmap>
#include <QPointer>

// The uploader is given as a function, so it is asked for at each upload and need not exist yet at
// construction.
ProfilePhotos::ProfilePhotos(std::function<FileUploader*()> uploader, QObject *parent)
: QObject(parent)
, _uploader(std::move(uploader)) {
	_session.isConnected = [] { return AppSession::connectionState() == 2; };
	_session.setSelfPhoto = [](const QString &full, const QString &thumb) {
		return AppSession::setSelfPhoto(full, thumb);
	};
	_session.setGroupPhoto = [](const QString &group, const QString &full) {
		AppSession::setGroupPhoto(group, full);
	};
	_session.storedFileUrl = [](const QString &key) {
		const auto factory = cloudFile::cloudTransmitterFactory();
		return factory ? factory->fileUrl(key) : QString();
	};
}

void ProfilePhotos::setSession(const Session &session) {
	_session = session;
}

QString ProfilePhotos::pictureFolder() {
	const auto base = Local::userBasePath();
	return base.isEmpty() ? (cWorkingDir() + QStringLiteral("cache/")) : base;
}

QString ProfilePhotos::uploadProfilePhoto(const QImage &image, const QString &peer) {
	qDebug() << "uploadProfilePhoto";
	const auto full = QPixmap::fromImage(image, Qt::ColorOnly);
	// A picture within 320 on both sides is used as it is, since scaling would enlarge it. One of
	// 1280 x 640 becomes 320 x 160.
	const auto thumb = (full.width() <= kThumbSide && full.height() <= kThumbSide)
		? full
		: full.scaled(kThumbSide, kThumbSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
	const auto folder = pictureFolder();
	const auto fullName = App::freeFileName(folder, App::hashMd5Hex(
		QStringLiteral("%1_full_%2.jpg").arg(peer).arg(QDateTime::currentMSecsSinceEpoch())));
	const auto thumbName = App::freeFileName(folder, fullName + QStringLiteral("thumb"));
	full.save(folder + fullName, "JPG");
	thumb.save(folder + thumbName, "JPG");

	const auto task = App::hashMd5Hex(Xmpp::generateUuid());
	// The task id is kept with the change, so that only its own upload applies it.
	_pending.insert(peer, Pending{ thumbName, fullName, task });
	PEXI_LOG_INFO(QStringLiteral("ready to upload avatar with task id %1").arg(task));

	const auto uploader = _uploader ? _uploader() : nullptr;
	if (!uploader) {
		return task;
	}
	QPointer<ProfilePhotos> guard(this);
	// Ids and files go in the same order, full picture first; the callback relies on it when it
	// reads id 0 as the full picture and id 1 as the thumbnail.
	uploader->uploadAvatar(peer, { task, task + QStringLiteral("avatarThumb") },
		{ folder + fullName, folder + thumbName },
		[guard, peer, task](bool ok, QStringList ids, QMap<QString, QString> keys, QMap<QString, qint64> sizes) {
			// The upload can outlive this object; the guard is null by then.
			if (!guard) {
				return;
			}
			if (!ok) {
				PEXI_LOG_WARN(QStringLiteral("upload avatar failed with task id %1").arg(ids.value(0)));
				emit guard->peerPhotoFail(peer);
				return;
			}
			PEXI_LOG_INFO(QStringLiteral("upload avatar result succ with task id %1").arg(ids.value(0)));
			guard->photoUpdated(peer, task, keys.value(ids.value(0)), keys.value(ids.value(1)),
				qulonglong(sizes.value(ids.value(0)) + sizes.value(ids.value(1))));
		},
		[](QString, quint64) {});
	return task;
}

void ProfilePhotos::photoUpdated(QString peer, QString task, QString fullKey, QString thumbKey, qulonglong size) {
	if (!_session.isConnected()) {
		return;
	}
	const auto pending = _pending.constFind(peer);
	// If picture B replaced A while A was uploading, the entry holds B's task and A's result stops
	// here.
	if (pending == _pending.constEnd() || pending->task != task) {
		return;
	}
	if (Xmpp::isUserId(peer)) {
		_session.setSelfPhoto(_session.storedFileUrl(fullKey), _session.storedFileUrl(thumbKey));
	} else if (Xmpp::isGroupRoomId(peer)) {
		_session.setGroupPhoto(peer, _session.storedFileUrl(fullKey));
	}
	// Removed before the signal, so a slot that starts a new upload for the peer does not lose its
	// new entry.
	_pending.remove(peer);
	emit peerPhotoDone(peer);
}

int ProfilePhotos::cancelPhotoUpdate(const QString &peer) {
	return _pending.remove(peer);
}
