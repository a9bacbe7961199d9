#pragma once

// What the vote and review windows ask of the program above them: the main window, the signals of
// the main widget they follow and the registry's attachment downloads. The application installs
// its own host (apphosts.cpp); without it the defaults below apply.

#include <QIcon>
#include <QObject>
#include <QString>

class VotesHost : public QObject {
	Q_OBJECT

public:
	// Brings the main window forward; nothing by default.
	virtual void activateMainWindow();
	// The main window's icon; none by default.
	virtual QIcon mainWindowIcon();
	// Stops the running download of the attachment named by key; nothing by default.
	virtual void cancelAttachmentDownload(const QString &key);
	// Where an export named name is written: a free name in the download folder, or the user's
	// choice; empty when cancelled. By default the name in the system's temporary folder.
	virtual QString chooseExportPath(const QString &name);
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
