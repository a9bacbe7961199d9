#include "cloudfiledownload.h"

#include "http/cloudfiletransmitter.h"
#include "http/cloudsettings.h"
#include "http/httpsecurity.h"

#include "core/logs.h"
#include "storage/taskqueue.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kRetryDelayMs = 1000;
// What the network stack may hold of a body before it is written out: the file streams.
constexpr qint64 kReadBufferSize = 1024 * 1024;

// The longest body taken for a file that declares size bytes: an encrypted copy adds 16 bytes to
// each 512, and a mebibyte on top leaves room for heads and sizes declared a little short.
qint64 longestBody(qint64 size) {
	return size + size / 32 + 1024 * 1024;
}

void logDownload(int level, const QString &text) {
	PEXI_LOG(level, LogCategoryFileDownload, QString(), text);
}

bool isRedirect(int status) {
	return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A host setting, "host", "host:port" or a whole address.
QUrl hostSetting(const QString &setting) {
	if (setting.isEmpty()) {
		return QUrl();
	}
	return setting.contains(QLatin1String("://")) ? QUrl(setting) : QUrl(QStringLiteral("//") + setting);
}

// True when the address is on the configured host, and on its port when the setting names one.
bool isOnHost(const QUrl &url, const QString &setting) {
	const QUrl configured = hostSetting(setting);
	if (configured.host().isEmpty() || url.host().compare(configured.host(), Qt::CaseInsensitive) != 0) {
		return false;
	}
	if (configured.port() == -1) {
		return true;
	}
	const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
	return url.port(defaultPort) == configured.port();
}

QMutex chosenLock;
QSet<QString> &chosenAddresses() {
	static QSet<QString> result;
	return result;
}

bool isChosenAddress(const QString &address) {
	QMutexLocker lock(&chosenLock);
	return chosenAddresses().contains(address);
}

} // namespace

void CloudFileDownloadPathTask::allowChosenAddress(const QString &address) {
	QMutexLocker lock(&chosenLock);
	chosenAddresses().insert(address);
}

CloudFileDownloadPathTask::CloudFileDownloadPathTask(QNetworkAccessManager *network, TaskQueue *taskQueue, CloudFileKey key,
	QString targetPath, FileResultHandlerPtr handler, quint16 timeout, quint16 retries, qint64 fileSize, bool crypted,
	QString encryptHead)
: CloudFileTask(taskQueue, key, handler, timeout, retries, crypted, encryptHead)
, fileSize(fileSize)
, targetPath(targetPath)
, tempPath(cloudFile::uniqueCachePath(key.second, QStringLiteral(".enr")))
, network(network) {
	timeoutTimer.setSingleShot(true);
	idleTimer.setSingleShot(true);
	connect(&timeoutTimer, &QTimer::timeout, this, &CloudFileDownloadPathTask::onTimeout);
	connect(&idleTimer, &QTimer::timeout, this, &CloudFileDownloadPathTask::onTimeout);
}

CloudFileDownloadPathTask::~CloudFileDownloadPathTask() {
	logDownload(LogLevelInfo, QStringLiteral("CloudFileDownloadPathTask::~CloudFileDownloadPathTask"));
	dropReply();
	if (file.isOpen()) {
		file.close();
	}
	releasePart();
}

void CloudFileDownloadPathTask::releasePart() {
	if (partLock >= 0) {
		::close(partLock);
		partLock = -1;
	}
}

int cloudFile::removeStaleDownloadParts(qint64 changedBeforeMs) {
	const auto folder = QFile::encodeName(cloudFile::cloudCacheFolder());
	const auto dir = ::opendir(folder.constData());
	if (!dir) {
		return 0;
	}
	// Read by hand: a name filter of QDir compiles a regular expression, whose library's pages
	// would stay with every start for this one look.
	static constexpr char kSuffix[] = ".enr";
	constexpr auto kSuffixSize = sizeof(kSuffix) - 1;
	auto removed = 0;
	while (const auto entry = ::readdir(dir)) {
		const auto size = std::strlen(entry->d_name);
		if (size <= kSuffixSize || std::memcmp(entry->d_name + size - kSuffixSize, kSuffix, kSuffixSize)
				|| (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN)) {
			continue;
		}
		const auto fd = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
		if (fd < 0) {
			continue;
		}
		struct stat info {};
		const auto stale = !::fstat(fd, &info) && S_ISREG(info.st_mode)
			&& (changedBeforeMs <= 0 || qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000 < changedBeforeMs);
		// Removed while locked: a download that starts with this name meanwhile cannot take it.
		if (stale && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) {
			++removed;
		}
		::close(fd);
	}
	::closedir(dir);
	if (removed) {
		PEXI_LOG(LogLevelInfo, LogCategoryFileDownload, QString(),
			QStringLiteral("%1 parts of ended downloads removed from the cache").arg(removed));
	}
	return removed;
}

QUrl CloudFileDownloadPathTask::sourceUrl(const QString &keyText, quint16 triesLeft, bool *composed) {
	if (composed) {
		*composed = false;
	}
	const auto fromBackEnd = [&](const QString &name) {
		const auto factory = cloudFile::cloudTransmitterFactory();
		if (composed) {
			*composed = factory != nullptr;
		}
		return factory ? factory->downloadUrl(name, triesLeft) : QUrl();
	};
	const int slash = keyText.lastIndexOf('/');
	if (!keyText.startsWith(QLatin1String("http")) || slash < 0) {
		return fromBackEnd(keyText);
	}
	// A key that is an address comes from the sender: it is fetched from the storage hosts only.
	const QUrl given(keyText, QUrl::TolerantMode);
	const QString scheme = given.scheme();
	if (!given.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
		return QUrl();
	}
	if (isChosenAddress(keyText)) {
		return given;
	}
	if (isOnHost(given, cCloudLegacyDownloadHost())) {
		return fromBackEnd(keyText.mid(slash + 1));
	}
	if (isOnHost(given, cCloudLegacyCdnHost())) {
		const QUrl storage = hostSetting(cCloudFileStorageHost());
		if (storage.host().isEmpty()) {
			return QUrl();
		}
		QUrl moved = given;
		moved.setHost(storage.host());
		if (storage.port() != -1) {
			moved.setPort(storage.port());
		}
		return moved;
	}
	if (isOnHost(given, cCloudFileStorageHost())) {
		return given;
	}
	// The configured back end's own published addresses (a download prefix), fetched as they are.
	const auto factory = cloudFile::cloudTransmitterFactory();
	const QUrl prefix(factory ? factory->fileUrl(QString()) : QString(), QUrl::TolerantMode);
	const auto prefixScheme = prefix.scheme().toLower();
	if ((prefixScheme == QLatin1String("http") || prefixScheme == QLatin1String("https")) && !prefix.host().isEmpty()
		&& given.scheme().toLower() == prefixScheme && given.host().compare(prefix.host(), Qt::CaseInsensitive) == 0
		&& given.port(-1) == prefix.port(-1)) {
		return given;
	}
	return QUrl();
}

void CloudFileDownloadPathTask::start() {
	if (state != StateIdle) {
		return;
	}
	state = StateRunning;
	if (file.isOpen()) {
		file.resize(0);
		file.seek(0);
	} else {
		// Locked before anything is written: a part of a download under way is never stale.
		if (partLock < 0) {
			partLock = ::open(QFile::encodeName(tempPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
			if (partLock >= 0) {
				::flock(partLock, LOCK_EX | LOCK_NB);
			}
		}
		file.setFileName(tempPath);
		if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
			logDownload(LogLevelError, QString("task (%1) can not open %2").arg(key.second, tempPath));
			report(CloudFileResultOpenFailed, QString(), QString());
			return;
		}
	}
	writeFailed = false;
	redirects = 0;
	const QUrl url = sourceUrl(key.second, retries, &composedRequest);
	if (!url.isValid() || url.isEmpty()) {
		if (key.second.startsWith(QLatin1String("http")) && key.second.contains('/')) {
			logDownload(LogLevelError, QString("task (%1) download refused: %2 is not a storage host")
				.arg(key.second.left(256), QUrl(key.second, QUrl::TolerantMode).host().left(256)));
			finishWith(CloudFileResultDownloadFailed, QString());
			return;
		}
	}
	if (!url.isValid() || url.isEmpty() || !network) {
		// No storage back end is configured: nothing to fetch from, now or on a later try.
		logDownload(LogLevelError, QString("task (%1) download has no address").arg(key.second));
		finishWith(CloudFileResultDownloadFailed, QString());
		return;
	}
	logDownload(LogLevelInfo, QString("download url: %1->%2").arg(key.second, url.toString()));
	sendRequest(url);
}

void CloudFileDownloadPathTask::sendRequest(const QUrl &url) {
	currentUrl = url;
	QNetworkRequest request(url);
	request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
	cloudFile::applySecureTls(request);
	// The token goes only with an address the client made itself, never with one a sender chose
	// (nor with where that one redirects to).
	if (composedRequest) {
		cloudFile::applyAccessToken(request);
	}
	reply = network->get(request);
	reply->setReadBufferSize(kReadBufferSize);
	connect(reply, &QNetworkReply::readyRead, this, &CloudFileDownloadPathTask::drain);
	connect(reply, &QNetworkReply::downloadProgress, this, &CloudFileDownloadPathTask::onProgress);
	connect(reply, &QNetworkReply::finished, this, &CloudFileDownloadPathTask::onDownloadFinished);
	timeoutTimer.start(int(timeout) * 1000);
	idleTimer.start(cCloudInactivityTimeoutMs());
}

void CloudFileDownloadPathTask::drain() {
	if (!reply || !reply->isOpen() || !file.isOpen() || writeFailed) {
		return;
	}
	idleTimer.start(cCloudInactivityTimeoutMs());
	const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
	if (isRedirect(status)) {
		reply->readAll(); // the body of a redirect is not the file
		return;
	}
	const QByteArray data = reply->readAll();
	if (!data.isEmpty() && file.write(data) != data.size()) {
		writeFailed = true;
		logDownload(LogLevelError, QString("task (%1) can not write %2").arg(key.second, tempPath));
		finishWith(CloudFileResultSaveFailed, targetPath);
		return;
	}
	if (fileSize > 0 && file.pos() > longestBody(fileSize)) {
		// A body far longer than the message declares would fill the disk behind a row that
		// shows the declared size: the download stops and fails.
		writeFailed = true;
		logDownload(LogLevelError, QString("task (%1) body passes %2 bytes, the message declares %3")
			.arg(key.second).arg(longestBody(fileSize)).arg(fileSize));
		finishWith(CloudFileResultDownloadFailed, QString());
	}
}

void CloudFileDownloadPathTask::onProgress(qint64 bytesReceived, qint64 bytesTotal) {
	if (!reply || sender() != reply) {
		return;
	}
	// Only the file's own body counts, not that of a redirect or an error page.
	const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
	if (status < 200 || status > 299) {
		drain();
		return;
	}
	emit progress(key, clamp32(bytesReceived));
	emit progressWithTotal(key, clamp32(bytesReceived), clamp32(bytesTotal));
	drain();
}

void CloudFileDownloadPathTask::onDownloadFinished() {
	const auto finished = qobject_cast<QNetworkReply*>(sender());
	if (!finished || finished != reply) {
		return;
	}
	stopTimers();
	if (reply->error() != QNetworkReply::NoError) {
		logDownload(LogLevelError, QString("task (%1) download finished with error(%2->%3).")
			.arg(key.second).arg(int(reply->error())).arg(reply->errorString()));
		onFailed(reply->error());
		return;
	}
	state = StateIdle;
	const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
	const int status = statusValue.toInt();
	if (isRedirect(status)) {
		QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
		if (location.isEmpty()) {
			location = QUrl(QString::fromUtf8(reply->rawHeader("Location")), QUrl::TolerantMode);
		}
		const QUrl target = currentUrl.resolved(location);
		logDownload(LogLevelInfo, QString("task (%1) download redirect to %2").arg(key.second, target.toString()));
		if (++redirects > cCloudMaxRedirects() || !target.isValid() || location.isEmpty()) {
			logDownload(LogLevelError, QString("task (%1) download gives up after %2 redirects").arg(key.second).arg(redirects));
			finishWith(CloudFileResultDownloadFailed, QString());
			return;
		}
		const QString scheme = target.scheme().toLower();
		if ((currentUrl.scheme().toLower() == QLatin1String("https") && scheme != QLatin1String("https"))
			|| (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
			logDownload(LogLevelError, QString("task (%1) download redirect refused: %2").arg(key.second, target.toString()));
			finishWith(CloudFileResultDownloadFailed, QString());
			return;
		}
		file.resize(0);
		file.seek(0);
		dropReply();
		state = StateRunning;
		sendRequest(target);
		return;
	}
	drain();
	if (writeFailed) {
		return;
	}
	if (!statusValue.isValid() || status != 200) {
		logDownload(LogLevelError, QString("task (%1) download http failed(%2)").arg(key.second).arg(status));
		onFailed(QNetworkReply::NoError);
		return;
	}
	logDownload(LogLevelInfo, QString("task (%1) download http finished").arg(key.second));
	file.close();
	dropReply();
	if (crypted) {
		if (!taskQueue) {
			fileDecryptionResult(false, targetPath);
			return;
		}
		decryptGuard = cloudFile::CryptOutputGuardPtr::create();
		QPointer<CloudFileDownloadPathTask> guard(this);
		decryptTask = taskQueue->addTask(new cloudFile::FilePathDecryptionTask(QFileInfo(tempPath).absoluteFilePath(), targetPath,
			qint32(fileSize), encryptHead, [guard](bool ok, QString path) {
				if (guard) {
					guard->fileDecryptionResult(ok, path);
				}
			}, decryptGuard));
		return;
	}
	// Never over a file that is there already: the move fails instead.
	if (!QFile::rename(tempPath, targetPath)) {
		logDownload(LogLevelError, QString("copy file error :%1").arg(targetPath));
		finishWith(CloudFileResultSaveFailed, targetPath);
		return;
	}
	logDownload(LogLevelInfo, QString("task (%1) download finished without decryption").arg(key.second));
	finishWith(CloudFileResultSuccess, targetPath);
}

void CloudFileDownloadPathTask::fileDecryptionResult(bool ok, QString path) {
	decryptTask = nullptr;
	if (state == StateCancelled) {
		return;
	}
	if (!ok) {
		logDownload(LogLevelError, QString("task (%1) decryption failed.").arg(key.second));
	}
	logDownload(LogLevelInfo, QString("task (%1) download finished with decryption").arg(key.second));
	finishWith(ok ? CloudFileResultSuccess : CloudFileResultSaveFailed, path);
}

void CloudFileDownloadPathTask::onFailed(QNetworkReply::NetworkError err) {
	if (!reply) {
		return;
	}
	stopTimers();
	logDownload(LogLevelError, QString("task (%1) download path failed(%2)").arg(key.second).arg(int(err)));
	const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
	dropReply();
	if (state == StateRunning) {
		state = StateIdle;
	}
	if (state == StateCancelled) {
		return;
	}
	if (status == 404) {
		finishWith(CloudFileResultNotFound, QString());
		return;
	}
	logDownload(LogLevelError, QString("task (%1) running failed.(retries left %2)").arg(key.second).arg(retries));
	if (retries > 0) {
		--retries;
		QTimer::singleShot(kRetryDelayMs, this, &CloudFileDownloadPathTask::restart);
		return;
	}
	finishWith(CloudFileResultDownloadFailed, QString());
}

void CloudFileDownloadPathTask::onTimeout() {
	if (!reply || reply->isFinished()) {
		return;
	}
	logDownload(LogLevelWarning, QString("task (%1) running timeout.(retries left %2)").arg(key.second).arg(retries));
	// Ends the reply with OperationCanceledError, which takes the failure path: a time-out uses a retry.
	reply->abort();
}

void CloudFileDownloadPathTask::finishWith(CloudFileResult result, const QString &path) {
	stopTimers();
	dropReply();
	if (file.isOpen()) {
		file.close();
	}
	QFile::remove(tempPath);
	releasePart();
	state = StateIdle;
	report(result, path, QString());
}

void CloudFileDownloadPathTask::cancel() {
	state = StateCancelled;
	stopTimers();
	dropReply();
	if (decryptTask && taskQueue) {
		taskQueue->cancelTask(decryptTask);
	}
	decryptTask = nullptr;
	if (decryptGuard) {
		decryptGuard->cancel();
	}
	if (file.isOpen()) {
		file.close();
	}
	// Only what this task made goes: its temporary file (the target is written last, by a move or
	// by the decryption, whose output the guard removes).
	QFile::remove(tempPath);
	releasePart();
}

bool CloudFileDownloadPathTask::isRunning() {
	return reply && !reply->isFinished();
}

void CloudFileDownloadPathTask::stopTimers() {
	timeoutTimer.stop();
	idleTimer.stop();
}

void CloudFileDownloadPathTask::dropReply() {
	if (QNetworkReply *old = reply.data()) {
		reply = nullptr;
		old->disconnect(this);
		if (!old->isFinished()) {
			old->abort();
		}
		old->deleteLater();
	}
}
