#pragma once

// Updates: the check against the application server, the download of a package on a thread of its
// own, the check and unpacking of the package into "zupdates/temp", and placing the updater for
// the restart that installs it.
//
// Package file: a 128-byte RSA signature (PKCS#1 v1.5, SHA-1) of the 20-byte SHA-1 digest that
// follows it; that digest covers everything from offset 148 on: the decompressed length (int32,
// little-endian) and the content compressed as .xz (several streams may follow one another). The
// content is a QDataStream (version 14, big-endian): the version number (uint32), the file count
// (uint32) and per file its name (QString), size (uint32), data (QByteArray) and executable flag.

#include "core/types.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <memory>

class QThread;

// The built-in verification keys (PEM, PKCS#1 RSA public keys) of release and development packages.
QByteArray cUpdateReleaseKey();
QByteArray cUpdateDevKey();
void cSetUpdateReleaseKey(const QByteArray &pem);
void cSetUpdateDevKey(const QByteArray &pem);

// "major.minor.patch", or "major.minor" when patch is 0, of a version number such as 20218.
QString updateVersionText(uint32 version);

// The application server the update check asks, and the only origin that receives the access token.
struct UpdateServer {
	QString host;
	uint16 port = 443;

	// The server of the session's configuration.
	static UpdateServer current();

	QUrl origin() const;
	// Whether url is https on this host and port.
	bool isOriginOf(const QUrl &url) const;
};

// The largest package taken, downloaded or picked: a server may name any address for it.
qint64 maxUpdatePackageBytes();
void setMaxUpdatePackageBytes(qint64 bytes);

// Checks a complete package, unpacks it into workingDir + "zupdates/temp" with the version file and
// the ready marker, and deletes the package. On any failure it logs the reason, removes the whole
// "zupdates" folder and returns false.
// noSpace, when given, is set when a write failed for want of disk space.
bool unpackUpdatePackage(const QString &packagePath, const QString &workingDir, bool *noSpace = nullptr);

// True when a complete prepared update newer than this program waits in "zupdates/temp" and its
// updater now stands at gExeDir + "Updater"; otherwise false, after removing an unusable "zupdates".
bool checkReadyUpdate();

// Whether an update may write over the programs of folder, as the updater does: this user may
// write there, and the folder's own permission bits say so (root is let write everywhere, so for
// it they are what counts). A folder a package manager owns is not writable: its updates come from
// the package manager.
bool programFolderWritable(const QString &folder);
// The same for this program's folder (gExeDir), which is not a package's (psProgramFolderPackaged):
// false when this client takes no updates itself.
bool updatesInstallable();

// Downloads one update package into "zupdates/" and unpacks it. Lives on a thread of its own; every
// slot runs there and the outcome is reported through its signals (queued to the receivers).
class UpdateDownloader : public QObject {
	Q_OBJECT

public:
	// Prepared on thread: the package name is chosen from url and "zupdates/" cleared of other
	// packages. The token goes only to server's origin over HTTPS, also after redirects.
	UpdateDownloader(QThread *thread, const QString &url, const QString &accessToken = QString(),
		const UpdateServer &server = UpdateServer());
	~UpdateDownloader() override;

	// In test mode a local package is unpacked instead of downloading (set before the thread starts).
	void setTestPackagePath(const QString &path);

	qint64 downloadedBytes() const;
	qint64 totalBytes() const;
	QString packagePath() const;

	// Ends a running transfer; its partial package is removed.
	Q_INVOKABLE void cancel();

	static void removeUpdateFolder();
	// The file name a package of this address gets in "zupdates/".
	static QString packageNameFromUrl(const QString &url);

	static constexpr int kMaxRedirects = 5;
	// What the network layer may hold of the answer before it is written to the package file.
	static constexpr qint64 kReadBufferBytes = 1024 * 1024;

signals:
	void progress(qint64 ready, qint64 total);
	void ready();
	// noSpace: a write failed for want of disk space; need is what the package takes, as far as known.
	void failed(bool noSpace, qint64 need);

public slots:
	void start();

private slots:
	void sendRequest();
	void partMetaGot();
	void partData();
	void partProgress(qint64 got, qint64 total);
	void partFinished();

private:
	void unpackUpdate();
	void failUpdate();
	// Follows a redirect to location; false (and the download failed) when it may not be followed.
	bool followRedirect(const QString &location);
	void dropReply();
	// The part received so far and its digest start again (a redirect, a failure).
	void dropPart();
	// The package's length as its answer declares it: -1 when it declares none.
	qint64 declaredLength() const;
	// Writes what the reply holds to the package file; false when the download failed.
	bool takeData();

	QUrl _url;
	QString _accessToken;
	UpdateServer _server;
	QNetworkAccessManager _manager;
	QNetworkReply *_reply = nullptr;
	int _redirects = 0;
	qint64 _downloaded = 0;
	qint64 _totalSize = 0;
	QFile _outputFile;
	// The package's head (signature and digest) and the digest of all after it, as it arrives.
	QByteArray _head;
	QCryptographicHash _hash{ QCryptographicHash::Sha1 };
	mutable QMutex _mutex;
	QString _testPackagePath;
	bool _done = false;
	bool _noSpace = false;
};

// The schedule, the check request and the state of the update: idle (0), downloading (1) or a
// prepared update ready (2). Lives on the GUI thread inside the application object. The server and
// the access token are the session's, as the HTTP client knows them.
class UpdateChecker : public QObject {
	Q_OBJECT

public:
	UpdateChecker(QObject *parent = nullptr);
	~UpdateChecker() override;

	int32 updatingState() const;
	int32 updatingReady() const;
	int32 updatingSize() const;
	QString releaseNotes() const;

	// The full address of the check request.
	QUrl checkUrl() const;
	// Seconds until the next scheduled check from now (may be due already); for the timer and tests.
	int32 scheduleDelay() const;

	// Cancels a running check and a running download, and joins the download thread.
	void stopUpdate();

	// Starts a download of a local package in test mode (the about box's test action).
	void startTestPackage(const QString &path);
	// In test mode an update may be unpacked without a download: the state then reads "ready".
	void markReadyWithoutDownload();
	// A prepared update an earlier run left in "zupdates/temp": one that is complete, newer than this
	// program and installable here is offered again (the state reads "ready" and ready() is
	// emitted); any other is removed. Nothing is done while a download runs or an update is ready.
	void takePreparedUpdate();
	// The prepared update could not be put in place for the restart (checkReadyUpdate() failed and
	// removed it): the state goes back to idle, failed() tells the views, the next check is
	// scheduled as after a failed download.
	void dropPreparedUpdate();

	// A download that failed for want of disk space waits for the space, not for the next check:
	// the free space is looked at this often, and the check goes out again once the package fits.
	bool waitsForSpace() const;
	void setSpacePollMs(int ms);

	static constexpr int32 kBaseInterval = 28800;
	static constexpr int32 kMaxPlausibleDelay = 57600;

signals:
	void checking();
	void latest();
	void downloading(qint64 ready, qint64 total);
	void ready();
	void failed();

public slots:
	void startUpdateCheck(bool forceWait = false, bool forceCheck = false);
	void startUpdateFileDownload(const QString &url);

private slots:
	void updateGotCurrent();
	void updateFailedCurrent(QNetworkReply::NetworkError e);
	void onDownloaderReady();
	void onDownloaderFailed(bool noSpace, qint64 need);
	void pollSpace();

private:
	void sendCheck();
	void startDownloader(const QString &url, const QString &testPackage);
	void dropDownloader();

	// Made for the first check: a network manager made at start would load Qt's bearer plugins
	// before the first window.
	std::unique_ptr<QNetworkAccessManager> _manager;
	QNetworkReply *_reply = nullptr;
	SingleTimer _timer;
	QTimer _spaceTimer;
	qint64 _spaceWanted = 0;
	QThread *_thread = nullptr;
	UpdateDownloader *_downloader = nullptr;
	QString _releaseNotes;
};
