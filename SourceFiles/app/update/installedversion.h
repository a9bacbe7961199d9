#pragma once

// Another version installed under the running client (the package manager replaced the programs of
// its folder): the client goes on as the version it is, loads no module and starts no program of the
// other one (core/modules.h), and says once that a restart takes the installed version.

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

class InstalledVersionWatch : public QObject {
	Q_OBJECT

public:
	explicit InstalledVersionWatch(QObject *parent = nullptr);
	~InstalledVersionWatch() override;

	// Watches the folder of the program (its full path); a module or program refused for its
	// version is reported here too.
	void start(const QString &program);
	// The version installed in the program's place when it is not this one's; empty otherwise.
	QString installedVersion() const;

	// How long the folder is let settle after a change before the program is read (a package
	// replaces its files one after the other).
	static constexpr int kSettleMs = 1000;

signals:
	// Once per version.
	void otherVersionInstalled(QString version);
	// A module or program of a version already told was refused again: what the user asked for
	// waits on the restart. Each time.
	void restartNeeded(QString version);

private:
	void look();
	void found(const QString &version, bool refused);

	QFileSystemWatcher _watcher;
	QTimer _settle;
	QString _program;
	QString _installed;
	QStringList _told;
};
