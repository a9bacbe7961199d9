#pragma once

// What the boxes ask of the program above them: the update state and the restart, the main
// widget's call box, the settings page and profile photo uploads. What the
// model holds (the chat background, the counters, the chats) the boxes ask the model; the settings
// page follows a chosen background itself (boxes/chatbackgroundloader.h).
// The application installs its own host (core/hosts.h, apphosts.cpp); without it these defaults
// apply, each says what it does then and logs once that it answered.

#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

class BoxHost {
public:
	virtual ~BoxHost() = default;

	// The object that reports the update: updateChecking(), updateLatest(), updateDownloading(qint64,
	// qint64), updateReady(), updateFailed(), and changedTestMode() once the test mode switched. Null
	// by default: no update is ever reported.
	virtual QObject *updateSource();
	// 0 no update under way, 1 downloading, 2 a downloaded update is ready. 0 by default.
	virtual int updatingState();
	// What the ready update brings, as its release notes tell; empty by default.
	virtual QString releaseNotes();
	// Starts an update check; nothing by default.
	virtual void startUpdateCheck(bool forceWait, bool forceCheck);
	// Verifies a downloaded update and prepares the updater; false by default.
	virtual bool checkReadyUpdate();
	// A ready update that checkReadyUpdate() refused is dropped: the state goes back to 0 and the
	// source reports updateFailed(). Nothing by default.
	virtual void dropPreparedUpdate();
	// True when the program's folder is not this program's to write (a package manager owns it):
	// updates come from the package manager, none is looked for or offered. False by default.
	virtual bool updatesFromPackageManager();
	// True when the last download failed for want of disk space and waits for the space to come
	// back. False by default.
	virtual bool updateWaitsForSpace();
	// Installs an update package from a local file (test mode). The package passes the same
	// signature check as a downloaded one. Nothing by default.
	virtual void startTestPackage(const QString &path);
	// Switches test mode and tells the user; by default only the setting flips.
	virtual void switchTestMode();
	// Ends the program in order (the restart flags are read after the event loop); nothing by default.
	virtual void quitApplication();

	// Saves and uploads image as the profile photo of peer; nothing by default.
	virtual void uploadProfilePhoto(const QImage &image, const QString &peer);

	// The settings page closes (before a box opens a chat or profile, core/navigation.h). Nothing
	// by default.
	virtual void hideSettings();
	// Starts a conference with the members (the signed-in user first); nothing by default.
	virtual void startVideoMeeting(const QString &name, const QString &subject, const QStringList &members, bool video,
		const QString &group);

	// The desktop area (without panels) of the screen that holds the main window, where the
	// separate windows open the first time. The first screen's by default.
	virtual QRect availableDesktopRect();
};

// Installs a host (not owned); null restores the defaults.
void setBoxHost(BoxHost *host);
BoxHost &boxHost();
