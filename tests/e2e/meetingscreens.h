#pragma once

// What the meeting roads look at and listen to: the meeting window of a client's probe, its tiles
// on the screen (the engine draws into native windows that only the screen shows), each in its
// owner's colour, and the members' speakers recorded from their sound servers.

#include "clientsession.h"
#include "roadclient.h"
#include "soundcheck.h"

#include "avd/avd_frames.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTest>

#include <cmath>
#include <functional>

namespace MeetingScreens {

// A button of the window by its text; box buttons show theirs in capitals.
inline QJsonObject buttonOf(const QJsonObject &state, const QString &text) {
	for (const auto &entry : state.value("buttons").toArray()) {
		if (entry.toObject().value("text").toString().compare(text, Qt::CaseInsensitive) == 0) {
			return entry.toObject();
		}
	}
	return QJsonObject();
}

inline QPoint centreOf(const QJsonObject &rect) {
	return QPoint(rect.value("x").toInt() + rect.value("w").toInt() / 2, rect.value("y").toInt() + rect.value("h").toInt() / 2);
}

inline QRect rectOf(const QJsonObject &rect) {
	return QRect(rect.value("x").toInt(), rect.value("y").toInt(), rect.value("w").toInt(), rect.value("h").toInt());
}

// A click at a point of the screen (the meeting window is a window of its own, without frame).
inline void clickScreen(const QPoint &at) {
	ClientSession::xdo({ "mousemove", QString::number(at.x()), QString::number(at.y()) });
	QTest::qWait(150);
	ClientSession::xdo({ "click", "1" });
	QTest::qWait(300);
}

// The first meeting window of a probe's answer; empty while none is open.
inline QJsonObject meetingOf(const QJsonObject &state) {
	const auto meetings = state.value("meetings").toArray();
	return meetings.isEmpty() ? QJsonObject() : meetings.at(0).toObject();
}

inline QColor ownerColor(const QString &owner) {
	return QColor(QRgb(avdframes::ownerColor(owner.toStdString())));
}

// The test source's colour after the video codec and the colour conversions: near, not exact.
inline bool nearColor(const QColor &shown, const QColor &sent) {
	return shown.isValid() && std::abs(shown.red() - sent.red()) <= 24 && std::abs(shown.green() - sent.green()) <= 24
		&& std::abs(shown.blue() - sent.blue()) <= 24;
}

// What the screen shows of rect now.
inline QImage screenPart(const QRect &rect) {
	return QGuiApplication::primaryScreen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
}

// The meeting window shows exactly the tiles of owners, each in its owner's colour at its middle:
// one look at the window for all its tiles.
inline bool showsOwnColors(const QJsonObject &meeting, const QStringList &owners) {
	const auto tiles = meeting.value("tiles").toArray();
	for (const auto &owner : owners) {
		const auto tile = RoadClient::findBy(tiles, "owner", owner);
		if (tile.isEmpty()) {
			return false;
		}
		const auto at = centreOf(tile);
		if (!nearColor(screenPart(QRect(at, QSize(1, 1))).pixelColor(0, 0), ownerColor(owner))) {
			return false;
		}
	}
	return tiles.size() == owners.size();
}

// The meeting window meeting() tells of, put at a place of the screen, narrower than it opens, so
// that the windows of two clients on one screen lie side by side as their users would drag them.
inline bool placeMeeting(const std::function<QJsonObject()> &meeting, const QPoint &at, int width = 640) {
	const auto xid = meeting().value("xid").toString();
	if (xid.isEmpty()) {
		return false;
	}
	ClientSession::xdo({ "windowsize", "--sync", xid, QString::number(width), "600" });
	ClientSession::xdo({ "windowmove", "--sync", xid, QString::number(at.x()), QString::number(at.y()) });
	return AppTest::waitFor([&] {
		const auto window = meeting().value("window").toObject();
		return window.value("x").toInt() == at.x() && window.value("y").toInt() == at.y() && window.value("w").toInt() == width;
	}, RoadClient::kWait);
}

// Where a member's sound comes out: a sink's monitor on a sound server.
struct Speaker {
	QString server; // PULSE_SERVER
	QString device; // the monitor to record
	QString clientConfig; // PULSE_CLIENTCONFIG, or none
};

// ms of sound from each speaker (16 kHz, 16-bit mono), all recorded at once. Measured by what each
// recorder delivered, not by the clock: on a loaded machine a recorder took most of the time to
// start and brought back a few buffers. Short where a recorder never delivered.
inline QList<QByteArray> listen(const QList<Speaker> &speakers, int ms) {
	constexpr auto kBytesPerMs = 32;
	const auto settle = 100 * kBytesPerMs; // the recorder's first buffers
	const auto wanted = settle + ms * kBytesPerMs;
	QList<QProcess *> recorders;
	for (const auto &speaker : speakers) {
		auto environment = QProcessEnvironment::systemEnvironment();
		environment.insert("PULSE_SERVER", speaker.server);
		if (!speaker.clientConfig.isEmpty()) {
			environment.insert("PULSE_CLIENTCONFIG", speaker.clientConfig);
		}
		const auto recorder = new QProcess();
		recorder->setProcessEnvironment(environment);
		recorder->start("parec", { "--device=" + speaker.device, "--raw", "--format=s16le", "--rate=16000", "--channels=1",
			"--latency-msec=20" });
		recorders.push_back(recorder);
	}
	QList<QByteArray> pcm;
	for (auto i = 0; i != recorders.size(); ++i) {
		pcm.push_back(QByteArray());
	}
	AppTest::waitFor([&] {
		auto all = true;
		for (auto i = 0; i != recorders.size(); ++i) {
			pcm[i] += recorders[i]->readAllStandardOutput();
			all = all && pcm[i].size() >= wanted;
		}
		return all;
	}, ms + RoadClient::kWait);
	QList<QByteArray> result;
	for (auto i = 0; i != recorders.size(); ++i) {
		recorders[i]->terminate();
		recorders[i]->waitForFinished(3000);
		pcm[i] += recorders[i]->readAllStandardOutput();
		result.push_back(pcm[i].mid(settle, ms * kBytesPerMs));
		delete recorders[i];
	}
	return result;
}

// The share of recorded sound's power at frequency; 0 for less than 100 ms of it.
inline double toneShare(const QByteArray &pcm, int frequency) {
	return (pcm.size() < 3200) ? 0. : SoundCheck::toneShare(SoundCheck::rawSamples(pcm), 16000, frequency);
}

} // namespace MeetingScreens
