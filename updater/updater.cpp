// The updater of the client. Started by the client after its event loop has ended:
//   Updater [-noupdate] [-tosettings] [-autostart] [-debug] [-testmode] [-cleardata] [-workpath <folder>]
// Without "-noupdate" it copies the prepared update from <folder>/zupdates/temp into its own folder
// (keeping each file's permissions) when the update is complete, then removes <folder>/zupdates.
// In every case it then starts the client of its folder again with the options it was given.

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTextStream>

#include <cstdio>

namespace {

QString gLogPath;

void log(const QString &text) {
	const auto line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ")) + text + '\n';
	std::fputs(line.toUtf8().constData(), stderr);
	if (!gLogPath.isEmpty()) {
		QFile file(gLogPath);
		if (file.open(QIODevice::Append)) {
			file.write(line.toUtf8());
		}
	}
}

// Files of the prepared folder that are for the client's own use, not program files.
bool skipped(const QString &relative) {
	return relative == QLatin1String("ready") || relative == QLatin1String("zdata/version");
}

// Copies one file so that the target is replaced in one step, with the source's permissions.
bool installFile(const QString &source, const QString &target) {
	QFile input(source);
	if (!input.open(QIODevice::ReadOnly)) {
		log(QStringLiteral("cant read '%1'").arg(source));
		return false;
	}
	if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
		log(QStringLiteral("cant make folder for '%1'").arg(target));
		return false;
	}
	QSaveFile output(target);
	if (!output.open(QIODevice::WriteOnly)) {
		log(QStringLiteral("cant write '%1'").arg(target));
		return false;
	}
	while (!input.atEnd()) {
		const auto block = input.read(65536);
		if (block.isEmpty() || output.write(block) != block.size()) {
			log(QStringLiteral("cant copy '%1'").arg(source));
			output.cancelWriting();
			return false;
		}
	}
	output.setPermissions(input.permissions());
	if (!output.commit()) {
		log(QStringLiteral("cant replace '%1'").arg(target));
		return false;
	}
	return true;
}

bool installUpdate(const QString &workPath, const QString &programFolder) {
	const auto prepared = workPath + QStringLiteral("zupdates/temp");
	if (!QFileInfo::exists(prepared + QStringLiteral("/ready"))) {
		log(QStringLiteral("no prepared update in '%1'").arg(prepared));
		return false;
	}
	const QDir root(prepared);
	auto ok = true;
	QDirIterator files(prepared, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
	while (files.hasNext()) {
		const auto path = files.next();
		const auto relative = root.relativeFilePath(path);
		if (skipped(relative) || relative.startsWith(QLatin1String("../"))) {
			continue;
		}
		if (installFile(path, programFolder + relative)) {
			log(QStringLiteral("installed '%1'").arg(relative));
		} else {
			ok = false;
		}
	}
	QDir(workPath + QStringLiteral("zupdates")).removeRecursively();
	return ok;
}

} // namespace

int main(int argc, char *argv[]) {
	QCoreApplication app(argc, argv);
	const auto programFolder = QCoreApplication::applicationDirPath() + '/';

	QStringList passOn;
	QString workPath;
	auto install = true;
	const auto arguments = app.arguments();
	for (int i = 1; i < arguments.size(); ++i) {
		const auto &argument = arguments.at(i);
		if (argument == QLatin1String("-workpath") && i + 1 < arguments.size()) {
			workPath = arguments.at(++i);
			if (!workPath.endsWith('/')) {
				workPath += '/';
			}
			passOn << QStringLiteral("-workdir") << workPath;
			continue;
		}
		if (argument == QLatin1String("-noupdate")) {
			install = false;
		}
		passOn << argument;
	}
	if (!workPath.isEmpty()) {
		gLogPath = workPath + QStringLiteral("DebugLogs/log_upd.txt");
	}
	log(QStringLiteral("Updater started, program folder '%1'").arg(programFolder));

	// A folder the system's package manager keeps is updated by it alone.
	if (install && QFileInfo::exists(programFolder + QStringLiteral("packaged"))) {
		log(QStringLiteral("the program folder is a package's: no update installed here"));
		install = false;
	}
	if (install && !workPath.isEmpty()) {
		log(installUpdate(workPath, programFolder)
			? QStringLiteral("update installed")
			: QStringLiteral("update not installed"));
	}

	const auto client = programFolder + QStringLiteral("pexichat");
	qint64 pid = 0;
	if (!QProcess::startDetached(client, passOn, workPath.isEmpty() ? QString() : workPath, &pid)) {
		log(QStringLiteral("cant start '%1'").arg(client));
		return 1;
	}
	log(QStringLiteral("client started, pid %1").arg(pid));
	return 0;
}
