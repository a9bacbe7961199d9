// Starting the companion programs and registering the client with the desktop.
#include "app/platform/pspecific_linux.h"

#include "core/logs.h"
#include "core/modules.h"
#include "core/platform_folders.h"
#include "core/settings.h"
#include "pwprotoc.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTextStream>

#include <algorithm>

namespace {

constexpr int kMaxUpdaterArgumentBytes = 65535;

const auto kDesktopEntryName = QStringLiteral("dorvatinedesktop.desktop");

QString webbroswerFolder() {
	const auto folder = QCoreApplication::applicationDirPath() + QStringLiteral("/PexiWebBroswer/");
	return QString::fromUtf8(folder.toUtf8());
}

const QStringList &webbroswerFiles() {
	static const QStringList files = {
		QStringLiteral("PexiChatWebBroswer"),
		QStringLiteral("PexiChatWebBroswer.sh"),
	};
	return files;
}

QString updaterPath() {
	return cExeDir() + QStringLiteral("Updater");
}

// Desktop Entry quoting of one argument (also what a POSIX shell and GLib's argument parser read
// back unchanged): plain arguments stay, others go in double quotes with ", `, $ and \ escaped.
QString quoteLauncherArgument(const QString &argument) {
	static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
	auto plain = !argument.isEmpty();
	for (const auto ch : argument) {
		if (reserved.contains(ch)) {
			plain = false;
			break;
		}
	}
	if (plain) {
		return argument;
	}
	QString result = QStringLiteral("\"");
	for (const auto ch : argument) {
		if (ch == '"' || ch == '`' || ch == '$' || ch == '\\') {
			result += '\\';
		}
		result += ch;
	}
	return result + '"';
}

// A desktop entry string value: backslashes, line breaks and tabs are written as escapes.
QString escapeEntryValue(const QString &value) {
	QString result;
	result.reserve(value.size());
	for (const auto ch : value) {
		if (ch == '\\') {
			result += QStringLiteral("\\\\");
		} else if (ch == '\n') {
			result += QStringLiteral("\\n");
		} else if (ch == '\t') {
			result += QStringLiteral("\\t");
		} else if (ch == '\r') {
			result += QStringLiteral("\\r");
		} else {
			result += ch;
		}
	}
	return result;
}

bool writeLines(const QString &path, const QStringList &lines) {
	QFile file(path);
	if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
		PEXI_LOG_ERROR(QStringLiteral("App Error: Could not open '%1' for write").arg(path));
		return false;
	}
	QTextStream stream(&file);
	stream.setCodec("UTF-8");
	for (const auto &line : lines) {
		stream << line << '\n';
	}
	stream.flush();
	file.close();
	return true;
}

// The launcher of the client: the start script beside the program when one is installed,
// otherwise the program itself.
QString launcherPath() {
	const auto program = cExeDir() + cExeName();
	const auto script = program + QStringLiteral(".sh");
	return QFileInfo(script).isFile() ? script : program;
}

void registerDesktopEntry(const QString &home) {
	const auto applications = home + QStringLiteral(".local/share/applications");
	if (!QDir(applications).exists()) {
		QDir().mkpath(applications);
	}
	const auto zdata = cWorkingDir() + QStringLiteral("zdata/");
	Local::makePrivateFolder(zdata);

	const auto entryPath = zdata + kDesktopEntryName;
	const auto iconPath = zdata + QStringLiteral("icon.png");
	if (!QFileInfo::exists(iconPath)) {
		psInitResources();
		if (QFile::copy(QStringLiteral(":/gui/art/pexichat_icon256.png"), iconPath)) {
			QFile::setPermissions(iconPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
			PEXI_LOG_INFO(QStringLiteral("App Info: Icon copied to 'zdata'"));
		}
	}

	QString mimeTypes = QStringLiteral("application/x-xdg-protocol-pexichat;");
	for (const auto &scheme : psHandledUrlSchemes()) {
		mimeTypes += QStringLiteral("x-scheme-handler/%1;").arg(scheme);
	}
	const QStringList lines = {
		QStringLiteral("[Desktop Entry]"),
		QStringLiteral("Encoding=UTF-8"),
		QStringLiteral("Version=1.0"),
		QStringLiteral("Name=Dorvatine"),
		QStringLiteral("Comment=Official desktop version of PexiChat messaging app"),
		QStringLiteral("Exec=") + psDesktopExecArgument(launcherPath()) + QStringLiteral(" -- %u"),
		QStringLiteral("Icon=") + escapeEntryValue(iconPath),
		QStringLiteral("Terminal=false"),
		QStringLiteral("StartupWMClass=PexiChat"),
		QStringLiteral("Type=Application"),
		QStringLiteral("Categories=Network;"),
		QStringLiteral("MimeType=") + mimeTypes,
	};
	if (!writeLines(entryPath, lines)) {
		return;
	}
	if (!_psRunCommand(QStringLiteral("desktop-file-install"), {
			QStringLiteral("--dir=") + applications,
			QStringLiteral("--delete-original"),
			entryPath })) {
		return;
	}
	_psRunCommand(QStringLiteral("update-desktop-database"), { applications });
	for (const auto &scheme : psHandledUrlSchemes()) {
		_psRunCommand(QStringLiteral("xdg-mime"), {
			QStringLiteral("default"),
			kDesktopEntryName,
			QStringLiteral("x-scheme-handler/") + scheme });
	}
}

void registerGnomeHandlers() {
	PEXI_LOG_INFO(QStringLiteral("App Info: registerting for Gnome"));
	const auto handler = quoteLauncherArgument(cExeDir() + cExeName()) + QStringLiteral(" -- %s");
	const auto tool = QStringLiteral("gconftool-2");
	for (const auto &scheme : psHandledUrlSchemes()) {
		const auto key = QStringLiteral("/desktop/gnome/url-handlers/%1/").arg(scheme);
		if (_psRunCommand(tool, { "-t", "string", "-s", key + QStringLiteral("command"), handler })) {
			_psRunCommand(tool, { "-t", "bool", "-s", key + QStringLiteral("needs_terminal"), "false" });
			_psRunCommand(tool, { "-t", "bool", "-s", key + QStringLiteral("enabled"), "true" });
		}
	}
}

void registerKdeProtocols(const QString &home) {
	PEXI_LOG_INFO(QStringLiteral("App Info: placing .protocol file"));
	QString services;
	if (QDir(home + QStringLiteral(".kde4/")).exists()) {
		services = home + QStringLiteral(".kde4/share/kde4/services/");
	} else if (QDir(home + QStringLiteral(".kde/")).exists()) {
		services = home + QStringLiteral(".kde/share/kde4/services/");
	} else {
		return;
	}
	if (!QDir(services).exists()) {
		QDir().mkpath(services);
	}
	const auto exec = escapeEntryValue(quoteLauncherArgument(cExeDir() + cExeName())) + QStringLiteral(" -- %u");
	for (const auto &scheme : psHandledUrlSchemes()) {
		const QStringList lines = {
			QStringLiteral("[Protocol]"),
			QStringLiteral("exec=") + exec,
			QStringLiteral("protocol=") + scheme,
			QStringLiteral("input=none"),
			QStringLiteral("output=none"),
			QStringLiteral("helper=true"),
			QStringLiteral("listing=false"),
			QStringLiteral("reading=false"),
			QStringLiteral("writing=false"),
			QStringLiteral("makedir=false"),
			QStringLiteral("deleting=false"),
		};
		if (!writeLines(services + scheme + QStringLiteral(".protocol"), lines)) {
			return;
		}
	}
}

QStringList readLines(const QString &path) {
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly)) {
		return {};
	}
	return QString::fromUtf8(file.readAll()).split('\n');
}

// Whether the file has a line key + one of values: an entry or protocol file written for this
// program folder.
bool namesThisProgram(const QString &path, const QString &key, const QStringList &values) {
	for (const auto &line : readLines(path)) {
		for (const auto &value : values) {
			if (line == key + value) {
				return true;
			}
		}
	}
	return false;
}

// The user's defaults of the client's link schemes that name its entry: dropped, the others kept
// as they were.
void forgetSchemeDefaults(const QString &path) {
	auto lines = readLines(path);
	if (lines.isEmpty()) {
		return;
	}
	QStringList ours;
	for (const auto &scheme : psHandledUrlSchemes()) {
		ours << QStringLiteral("x-scheme-handler/%1=%2").arg(scheme, kDesktopEntryName)
			 << QStringLiteral("x-scheme-handler/%1=%2;").arg(scheme, kDesktopEntryName);
	}
	const auto before = lines.size();
	lines.erase(std::remove_if(lines.begin(), lines.end(), [&](const QString &line) { return ours.contains(line.trimmed()); }),
		lines.end());
	if (lines.size() == before) {
		return;
	}
	QSaveFile file(path);
	if (file.open(QIODevice::WriteOnly)) {
		file.write(lines.join('\n').toUtf8());
		if (file.commit()) {
			PEXI_LOG_INFO(QStringLiteral("App Info: the client's own link defaults dropped from '%1'").arg(path));
		}
	}
}

// What an earlier version of this installation registered in the user's home before its folder was
// a package's: its entry hid the package's in the menus, and it and its handlers would outlive the
// package. Only what names this program folder goes; another installation's stays.
void forgetOwnRegistration(const QString &home) {
	const auto program = cExeDir() + cExeName();
	const auto applications = home + QStringLiteral(".local/share/applications");
	const auto entry = applications + '/' + kDesktopEntryName;
	const QStringList execs = {
		psDesktopExecArgument(program) + QStringLiteral(" -- %u"),
		psDesktopExecArgument(program + QStringLiteral(".sh")) + QStringLiteral(" -- %u"),
	};
	if (namesThisProgram(entry, QStringLiteral("Exec="), execs) && QFile::remove(entry)) {
		PEXI_LOG_INFO(QStringLiteral("App Info: the client's own menu entry removed: '%1'").arg(entry));
		_psRunCommand(QStringLiteral("update-desktop-database"), { applications });
		auto config = QFile::decodeName(qgetenv("XDG_CONFIG_HOME"));
		if (config.isEmpty()) {
			config = home + QStringLiteral(".config");
		}
		forgetSchemeDefaults(config + QStringLiteral("/mimeapps.list"));
		forgetSchemeDefaults(applications + QStringLiteral("/mimeapps.list"));
	}
	const auto exec = escapeEntryValue(quoteLauncherArgument(program)) + QStringLiteral(" -- %u");
	for (const auto &folder : { QStringLiteral(".kde4/share/kde4/services/"), QStringLiteral(".kde/share/kde4/services/") }) {
		for (const auto &scheme : psHandledUrlSchemes()) {
			const auto protocol = home + folder + scheme + QStringLiteral(".protocol");
			if (namesThisProgram(protocol, QStringLiteral("exec="), { exec }) && QFile::remove(protocol)) {
				PEXI_LOG_INFO(QStringLiteral("App Info: the client's own protocol file removed: '%1'").arg(protocol));
			}
		}
	}
}

} // namespace

bool psWebbroswerInstalled() {
	const auto folder = webbroswerFolder();
	for (const auto &name : webbroswerFiles()) {
		if (!QFileInfo::exists(folder + name)) {
			return false;
		}
	}
	return true;
}

void psExecWebbroswer() {
	// The web view of another version is another installation's (a newer package installed under
	// this running client): it speaks to this one only after a restart.
	const auto program = webbroswerFolder() + QStringLiteral("PexiChatWebBroswer");
	QString other;
	if (!Modules::sameVersion(program, &other)) {
		PEXI_LOG_ERROR(QStringLiteral("web broswer not started: %1, a restart takes the installed version").arg(other));
		Modules::reportOtherVersion(Modules::fileVersion(program));
		return;
	}
	const auto script = webbroswerFolder() + QStringLiteral("PexiChatWebBroswer.sh");
	PEXI_LOG_INFO(QStringLiteral("web broswer path:%1").arg(script));
	PEXI_LOG_INFO(QStringLiteral("web broswer exev path:%1").arg(script));
	// Owned by the application object: a web-view program still running ends with it. Its output
	// goes where ours goes (nothing piles up unread) and the object goes when the program ends.
	auto process = new QProcess(QCoreApplication::instance());
	process->setProcessChannelMode(QProcess::ForwardedChannels);
	process->setStandardInputFile(QProcess::nullDevice());
	QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process,
		&QObject::deleteLater);
	QObject::connect(process, &QProcess::errorOccurred, process, [=](QProcess::ProcessError error) {
		if (error == QProcess::FailedToStart) {
			PEXI_LOG_ERROR(QStringLiteral("web broswer failed to start: %1").arg(process->errorString()));
			process->deleteLater();
		}
	});
	process->start(script, QStringList());
}

QString psServerPrefix() {
	// The user's runtime folder rather than "/tmp/", where another user could take the name first.
	return pexi_web_protoc::serverPrefix();
}

QStringList psUpdaterArguments(bool install) {
	QStringList result;
	if (!install) {
		// Every restart without an update comes back to the settings page.
		result << QStringLiteral("-noupdate") << QStringLiteral("-tosettings");
	}
	if (cFromAutoStart()) {
		result << QStringLiteral("-autostart");
	}
	result << QStringLiteral("-debug");
	if (cTestMode()) {
		result << QStringLiteral("-testmode");
	}
	if (cClearData()) {
		result << QStringLiteral("-cleardata");
	}
	if (cWorkingDir().toUtf8().size() <= kMaxUpdaterArgumentBytes) {
		result << QStringLiteral("-workpath") << cWorkingDir();
	}
	return result;
}

bool psLaunchUpdater(bool install) {
	// Started detached: a failure to execute the updater is reported here, in this process.
	QProcess process;
	process.setProgram(updaterPath());
	process.setArguments(psUpdaterArguments(install));
	return process.startDetached();
}

void psRunUpdaterForUpdate() {
	if (!psLaunchUpdater(true)) {
		psDeleteDirectory(cWorkingDir() + QStringLiteral("zupdates/temp"));
	}
}

bool psRunUpdaterForRestart() {
	return psLaunchUpdater(false);
}

QStringList psHandledUrlSchemes() {
	// The entry's own scheme, the scheme of in-app links and the launch URL of the command line.
	return { QStringLiteral("pexichat"), QStringLiteral("mv"), QStringLiteral("pomvarest") };
}

QString psDesktopExecArgument(const QString &argument) {
	auto result = escapeEntryValue(quoteLauncherArgument(argument));
	// A lone "%" would start a field code.
	result.replace('%', QStringLiteral("%%"));
	return result;
}

void psRegisterCustomScheme() {
	const auto home = psUserHomeFolder();
	if (home.isEmpty()) {
		return;
	}
	if (psProgramFolderPackaged(cExeDir())) {
		PEXI_LOG_INFO(QStringLiteral("App Info: the package's menu entry and link handlers stand, nothing registered for the user"));
		forgetOwnRegistration(home);
		return;
	}
	PEXI_LOG_INFO(QStringLiteral("App Info: placing .desktop file"));
	if (QDir(home + QStringLiteral(".local/")).exists()) {
		registerDesktopEntry(home);
	}
	registerGnomeHandlers();
	registerKdeProtocols(home);
}
