#pragma once

// What the vote and review windows ask of the program above them: the main window, the signals of
// the main widget they follow and the registry's attachment downloads. The application installs
// its own host (apphosts.cpp); without it the defaults below apply.

#include <QIcon>
#include <QObject>
#include <QRect>
#include <QString>

#include <functional>

class NormalCloudFileLoader;

class VotesHost : public QObject {
	Q_OBJECT

public:
	// Brings the main window forward; nothing by default.
	virtual void activateMainWindow();
	// The main window's icon; none by default.
	virtual QIcon mainWindowIcon();
	// Where the main window stands on the screen, its frame included; empty by default.
	virtual QRect mainWindowGeometry();
	// The registry's file record of an attachment, by its attachment key: readies it for the
	// address and size and gives the download of it that runs, or null. Null by default.
	virtual NormalCloudFileLoader *readyAttachment(const QString &key, const QString &url, qint32 size);
	// Where the attachment was saved, empty when nowhere; recheck reads the stored place again when
	// the file is gone or changed. Empty by default.
	virtual QString attachmentPath(const QString &key, bool recheck);
	// Downloads the attachment to path (an empty path fails at once), replacing a running download;
	// hook gets the new loader before it starts. Nothing by default.
	virtual void downloadAttachment(const QString &key, const QString &path,
		std::function<void(NormalCloudFileLoader*)> hook);
	// The attachment's download finished: its record keeps the file and lets the loader go.
	virtual void attachmentDownloaded(const QString &key);
	// Stops the running download of the attachment named by key; nothing by default.
	virtual void cancelAttachmentDownload(const QString &key);
	// Opens the folder that holds path; nothing by default.
	virtual void showInFolder(const QString &path);
	// Where a file named name is saved (an export, an attachment): a free name in the download
	// folder, or the user's choice; empty when cancelled. By default the name in the system's
	// temporary folder.
	virtual QString chooseSavePath(const QString &name);
	// An export was written whole: it is offered for sending into a chat; nothing by default.
	virtual void exportWritten(const QString &path);

signals:
	// The security mode was switched.
	void securityModeChanged();
	// A picture (an avatar) finished loading.
	void imageLoaded();
};

// Installs a host (not owned); null restores the default one.
void setVotesHost(VotesHost *host);
VotesHost &votesHost();
