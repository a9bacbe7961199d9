#pragma once

// What the end-to-end roads share: the test server's accounts, the waits, the probe's lists, and a
// client of another user signed in through the chat server's token service, on a bus of its own.

#include "clientsession.h"
#include "testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QRegularExpression>

#include <algorithm>

namespace RoadClient {

// Limits only (the waits end as soon as what they wait for is there): several times longer under
// the emulator, where the two clients' sign-in, video and rooms run that much slower.
inline const int kSignInWait = TestSupport::scaledMs(60000);
inline const int kWait = TestSupport::scaledMs(15000);
// How long a client's silence after a probe question is waited out: a question given up on is
// still answered, so one asked again at once piles up in a window thread already behind (two
// clients in a call or a meeting on a loaded machine answered up to 7 s late).
inline const int kProbeWait = TestSupport::scaledMs(20000);
constexpr auto kAlice = "u1001";
constexpr auto kBob = "u1002";
constexpr auto kCarol = "u1003";
constexpr auto kGroup = "u1001_1";

inline QJsonObject findBy(const QJsonArray &list, const QString &key, const QString &value) {
	for (const auto &entry : list) {
		if (entry.toObject().value(key).toString() == value) {
			return entry.toObject();
		}
	}
	return QJsonObject();
}

// Where a row of the chat list is clicked: its middle, at most 120 px in from its left (its name,
// not its time).
inline QPoint rowPoint(const QJsonObject &rect) {
	return QPoint(rect.value("x").toInt() + qMin(rect.value("w").toInt() / 2, 120),
		rect.value("y").toInt() + rect.value("h").toInt() / 2);
}

// The program a try.sh road starts, in folder: the test build's client, its probe in probes named
// after its home ("alice-probe"). The route links it into a folder of its own, where the client must
// run from (its server's host file lies there), so it is linked there again as itself before it
// runs. The path of the program, empty on failure.
inline QString probingProgram(const QString &folder, const QString &probes) {
	if (!QDir().mkpath(folder) || !AppTest::linkClientModules(folder)
		|| !QFile::link(QFileInfo(AppTest::clientPath()).absoluteDir().filePath("PexiWebBroswer"), folder + "/PexiWebBroswer")) {
		return QString();
	}
	QFile wrapper(folder + "/pexichat");
	if (!wrapper.open(QIODevice::WriteOnly)) {
		return QString();
	}
	const auto real = QFile::encodeName(AppTest::clientPath());
	wrapper.write("#!/bin/sh\n"
		"here=$(dirname \"$0\")\n"
		"ln -f '" + real + "' \"$here/pexichat-$$\" 2>/dev/null || cp -f '" + real + "' \"$here/pexichat-$$\"\n"
		"PEXI_TEST_PROBE='" + QFile::encodeName(probes) + "'/$(basename \"$HOME\")-probe\n"
		"export PEXI_TEST_PROBE\n"
		"exec \"$here/pexichat-$$\" \"$@\"\n");
	wrapper.close();
	return QFile::setPermissions(wrapper.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
		? wrapper.fileName() : QString();
}

struct Client;

// The run folder of the clients' probes, the chat server (with arguments, and a token service for
// each client that signs it in as its user; the client gets its port) and the program's folder.
inline bool startServer(const TestSupport::TempDir &dir, ClientSession::ChatServer &server, QString *program,
		const QList<QPair<Client *, QString>> &clients, QStringList arguments = {});

struct Client {
	QString name;
	QString home;
	QString probe;
	QString window;
	quint16 tokenPort = 0;
	TestSupport::ServerProcess bus;
	TestSupport::ServerProcess process;
	QString busFolder;
	// Set in the client's environment besides the road's own (its sound server, say).
	QMap<QString, QString> environment;

	// Its home, probe and bus named after it in the test's folder.
	void place(const TestSupport::TempDir &dir, const QString &clientName) {
		name = clientName;
		home = dir.filePath(name);
		probe = dir.filePath("run/" + name + "-probe");
		busFolder = dir.filePath(name + "-bus");
	}

	// The program's client started on its own bus, up to its window; false when it did not show.
	bool start(const QString &program) {
		QDir().mkpath(busFolder);
		const auto address = AppTest::startBareBus(bus, busFolder);
		if (address.isEmpty()) {
			return false;
		}
		auto env = AppTest::clientEnvironment(home, address, tokenPort);
		env.insert("QT_QPA_PLATFORM", "xcb");
		env.insert("PEXI_TEST_PROBE", probe);
		for (auto i = environment.cbegin(); i != environment.cend(); ++i) {
			env.insert(i.key(), i.value());
		}
		process.setEnvironment(env);
		if (!process.start(program + "pexichat", {}, kSignInWait, 0, QRegularExpression("Application Info: showing\\."))) {
			return false;
		}
		window = ClientSession::findWindow(process.pid());
		return !window.isEmpty();
	}

	// What its window shows, from its probe.
	QJsonObject state() const { return ClientSession::askProbe(probe, "state", kProbeWait); }

	// The chat with peer opened with a click on its row. Under load a click can land before the
	// window stands where xdotool thinks: the row is read again and clicked again.
	bool opens(const QString &peer) {
		ClientSession::xdo({ "windowactivate", "--sync", window });
		for (auto attempt = 0; attempt != 3; ++attempt) {
			QJsonObject row;
			if (!AppTest::waitFor([&] {
				row = findBy(state().value("rows").toArray(), "peer", peer);
				return !row.isEmpty();
			}, kWait)) {
				return false;
			}
			ClientSession::click(window, rowPoint(row));
			if (AppTest::waitFor([&] { return state().value("open").toString() == peer; }, kWait / 3)) {
				return true;
			}
		}
		return false;
	}

	// What it wrote, into <road>.<name>.log in the current folder, with its log files
	// (saveTimedLog).
	void saveLog(const QString &road) {
		QFile log(QDir::current().filePath(road + "." + name + ".log"));
		if (log.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
			log.write(process.output());
		}
		saveTimedLog(road);
	}

	// Its log files, whose lines tell their times, of every run in its home, into
	// <road>.<name>.timed.log: where a wait went.
	void saveTimedLog(const QString &road) {
		QStringList files;
		QDirIterator found(home, { "log_*.txt" }, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
		while (found.hasNext()) {
			files.append(found.next());
		}
		// Named by the quarter hour they began in.
		std::sort(files.begin(), files.end(), [](const QString &a, const QString &b) {
			return QFileInfo(a).fileName() < QFileInfo(b).fileName();
		});
		QFile timed(QDir::current().filePath(road + "." + name + ".timed.log"));
		timed.remove();
		if (!files.isEmpty() && timed.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
			for (const auto &path : files) {
				QFile file(path);
				if (file.open(QIODevice::ReadOnly)) {
					timed.write(file.readAll());
				}
			}
		}
	}
};

inline bool startServer(const TestSupport::TempDir &dir, ClientSession::ChatServer &server, QString *program,
		const QList<QPair<Client *, QString>> &clients, QStringList arguments) {
	if (!QDir().mkpath(dir.filePath("run"))
		|| !QFile::setPermissions(dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
		return false;
	}
	for (const auto &[client, user] : clients) {
		client->tokenPort = TestSupport::freeLoopbackPort();
		arguments << "--token-service" << QStringLiteral("%1=%2").arg(client->tokenPort).arg(user);
	}
	if (!server.start(dir.filePath("server"), arguments)) {
		qWarning("%s", server.output().constData());
		return false;
	}
	*program = server.programFolder(dir.filePath("program"));
	return !program->isEmpty();
}

} // namespace RoadClient
