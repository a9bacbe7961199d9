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

signals:
	// The security mode was switched.
	void securityModeChanged();
	// A picture (an avatar) finished loading.
	void imageLoaded();
};

// Installs a host (not owned); null restores the default one.
void setVotesHost(VotesHost *host);
VotesHost &votesHost();
