#include "app/update/installedversion.h"

#include "core/logs.h"
#include "core/modules.h"
#include "core/version.h"

#include <QFileInfo>

InstalledVersionWatch::InstalledVersionWatch(QObject *parent) : QObject(parent) {
	_settle.setSingleShot(true);
	_settle.setInterval(kSettleMs);
	connect(&_settle, &QTimer::timeout, this, [this] { look(); });
	connect(&_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { _settle.start(); });
}

InstalledVersionWatch::~InstalledVersionWatch() {
	Modules::setOtherVersionHandler(nullptr);
}

void InstalledVersionWatch::start(const QString &program) {
	_program = program;
	_watcher.addPath(QFileInfo(program).absolutePath());
	// Reported from the thread that met it.
	Modules::setOtherVersionHandler([this](const QString &version) {
		QMetaObject::invokeMethod(this, [this, version] { found(version, true); }, Qt::QueuedConnection);
	});
}

QString InstalledVersionWatch::installedVersion() const {
	return _installed;
}

void InstalledVersionWatch::look() {
	const auto version = Modules::fileVersion(_program);
	// A program half written, or none there for the moment, is looked at again with the next change.
	if (!version.isEmpty()) {
		found(version, false);
	}
}

void InstalledVersionWatch::found(const QString &version, bool refused) {
	const auto own = QString::fromLatin1(AppVersionStr);
	if (version == own) {
		_installed.clear();
		return;
	}
	const auto shown = version.isEmpty() ? QStringLiteral("none") : version;
	_installed = shown;
	if (_told.contains(shown)) {
		if (refused) {
			PEXI_LOG_INFO(QStringLiteral("App Info: a part of version %1 was refused again: the user is told that a restart is needed")
				.arg(shown));
			emit restartNeeded(shown);
		}
		return;
	}
	_told.push_back(shown);
	PEXI_LOG_INFO(QStringLiteral("App Info: version %1 is installed in '%2' under this running %3: a restart takes it")
		.arg(shown, QFileInfo(_program).absolutePath(), own));
	emit otherVersionInstalled(shown);
}
