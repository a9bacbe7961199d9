// Another meeting member in a process of its own: the conferencing manager on a second engine,
// driven by lines on standard input, reporting every signal as a line on standard output.
//
//   init <host> <port> <ka> <ks> <self>   schedule <createId> <name>   join <room> [<pin>]   leave
//   publish   unpublish   mic on|off   subscribe <user>   unsubscribe <user>   participants   log   quit
//   freePlace <room> <user> [<feed>]   (the place request of <user>'s join <feed>, as the chat service carries it)
//
// Every command answers "ok <command> <true|false>"; signals print as "<signal> <arguments...>"; log
// prints "log <the last lines of the engine's log, joined by ' | '>" first. A room scheduled here is
// told as "roomPin <room> <pin>" before its createRoomResult: the pin an invitation would carry. A
// join that succeeds is told as "feed <room> <tag>" before its joinRoomResult: the tag its join
// message would name.

#include "core/session_identity.h"
#include "tee3OEM/tee3avdmanager.h"
#include "records/xmppserver.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const QStringList &words) {
	std::fputs((words.join(QLatin1Char(' ')) + QLatin1Char('\n')).toUtf8().constData(), stdout);
	std::fflush(stdout);
}

QString flag(bool value) {
	return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The pins of the rooms scheduled here, by request until the room is made, then by room.
QHash<uint, QString> &scheduledPins() {
	static QHash<uint, QString> pins;
	return pins;
}
QHash<QString, QString> &roomPins() {
	static QHash<QString, QString> pins;
	return pins;
}

void report(Tee3AVDManager *m) {
	QObject::connect(m, &Tee3AVDManager::createRoomResult, [](uint id, QString room, bool ok) {
		const auto pin = scheduledPins().take(id);
		if (ok) {
			roomPins().insert(room, pin);
			say({"roomPin", room, pin});
		}
		say({"createRoomResult", QString::number(id), room, flag(ok)});
	});
	QObject::connect(m, &Tee3AVDManager::joinRoomResult, [m](QString room, bool ok) {
		if (ok) {
			say({"feed", room, m->feedTag()});
		}
		say({"joinRoomResult", room, flag(ok)});
	});
	QObject::connect(m, &Tee3AVDManager::leaveRoomResult, [](QString room, bool ok) {
		say({"leaveRoomResult", room, flag(ok)});
	});
	QObject::connect(m, &Tee3AVDManager::userDuplicateJoin, [](QString room, QString user) {
		say({"userDuplicateJoin", room, user});
	});
	const auto one = [m](void (Tee3AVDManager::*signal)(QString), const char *name) {
		QObject::connect(m, signal, [name](QString user) { say({QLatin1String(name), user}); });
	};
	one(&Tee3AVDManager::userPublicCamera, "userPublicCamera");
	one(&Tee3AVDManager::userUnpublicCamera, "userUnpublicCamera");
	one(&Tee3AVDManager::userSubscribed, "userSubscribed");
	one(&Tee3AVDManager::userUnsubscribed, "userUnsubscribed");
	one(&Tee3AVDManager::userMicrophoneOpen, "userMicrophoneOpen");
	one(&Tee3AVDManager::userMicrophoneClose, "userMicrophoneClose");
	QObject::connect(m, &Tee3AVDManager::userJoinedRoom, [](QString room, QString user) {
		say({"userJoinedRoom", room, user});
	});
	QObject::connect(m, &Tee3AVDManager::userLeftRoom, [](QString room, QString user) {
		say({"userLeftRoom", room, user});
	});
	QObject::connect(m, &Tee3AVDManager::videoCameraPlugin, [] { say({"videoCameraPlugin"}); });
	QObject::connect(m, &Tee3AVDManager::meetingLost, [](QString room) { say({"meetingLost", room}); });
	QObject::connect(m, &Tee3AVDManager::placeTaken, [](QString room) { say({"placeTaken", room}); });
	QObject::connect(m, &Tee3AVDManager::placeWanted, [m](QString room) { say({"placeWanted", room, m->feedTag()}); });
}

bool run(Tee3AVDManager *m, const QStringList &words) {
	const auto command = words.value(0);
	const auto arg = words.value(1);
	if (command == QLatin1String("init")) {
		const auto server = Xmpp::server();
		server->threeHost = words.value(1);
		server->threePort = quint16(words.value(2).toUInt());
		server->threeKa = words.value(3);
		server->threeKs = words.value(4);
		Xmpp::setSelf(words.value(5));
		m->initEngine();
		return true;
	} else if (command == QLatin1String("schedule")) {
		const auto pin = Tee3AVDManager::newPin();
		scheduledPins().insert(arg.toUInt(), pin);
		return m->scheduleRoom(arg.toUInt(), words.value(2), QStringLiteral("topic"), pin);
	} else if (command == QLatin1String("join")) {
		// With the pin given, as an invitation carries it; a room scheduled here with its own.
		return m->joinRoomByRoomID(arg, words.size() > 2 ? words.value(2) : roomPins().value(arg));
	} else if (command == QLatin1String("freePlace")) {
		return m->freePlace(arg, words.value(2), words.value(3));
	} else if (command == QLatin1String("leave")) {
		return m->leaveRoom(QString());
	} else if (command == QLatin1String("publish")) {
		// The own camera is shown as the meeting window shows it, once it is published.
		return m->publishCamera();
	} else if (command == QLatin1String("unpublish")) {
		return m->unpublishCamera();
	} else if (command == QLatin1String("mic")) {
		return (arg == QLatin1String("on")) ? m->openMicrophone() : m->closeMicrophone();
	} else if (command == QLatin1String("subscribe")) {
		return m->subscribeUser(arg);
	} else if (command == QLatin1String("unsubscribe")) {
		return m->unsubscribeUser(arg);
	} else if (command == QLatin1String("participants")) {
		QStringList ids;
		m->participants(ids);
		ids.sort();
		say(QStringList{"participants"} + ids);
		return true;
	} else if (command == QLatin1String("log")) {
		// For a test's failure message: how this member's own connections went.
		QFile file(m->logPath());
		QStringList lines;
		if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
			lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
		}
		say({"log", lines.mid(std::max(0, int(lines.size()) - 12)).join(QStringLiteral(" | "))});
		return true;
	} else if (command == QLatin1String("quit")) {
		m->uninitEngine();
		qApp->quit();
		return true;
	}
	return false;
}

} // namespace

int main(int argc, char *argv[]) {
	QApplication application(argc, argv);
	const auto manager = Tee3AVDManager::instance();
	report(manager);
	QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
	QByteArray pending;
	QObject::connect(&input, &QSocketNotifier::activated, [&] {
		char chunk[1024];
		const auto got = ::read(STDIN_FILENO, chunk, sizeof(chunk));
		if (got <= 0) {
			input.setEnabled(false);
			manager->uninitEngine();
			qApp->quit();
			return;
		}
		pending.append(chunk, int(got));
		for (auto end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
			const auto words = QString::fromUtf8(pending.left(end)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
			pending.remove(0, end + 1);
			if (!words.isEmpty()) {
				const auto ok = run(manager, words);
				say({"ok", words[0], flag(ok)});
			}
		}
	});
	say({"ready"});
	return application.exec();
}
