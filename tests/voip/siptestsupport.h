#pragma once

// What the SIP tests share: the stack in file mode with a tone to send and a file that records
// what it hears, a still picture as camera, the signed-in user's record, and the agent's signals
// as one list of lines.

#include "voip/linphoneengine.h"
#include "voip/vidgui.h"

#include "testsupport.h"
#include "soundcheck.h"

#include "storefixture.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <memory>

namespace SipTest {

using namespace SoundCheck;

// The signed-in user's (u1001) records, in a store of the test's own; false when it did not open.
inline bool openSelf(std::unique_ptr<StoreFixture> &store) {
	store = std::make_unique<StoreFixture>();
	if (!store->isOpen()) {
		return false;
	}
	Xmpp::setSelf("u1001");
	return true;
}

// The calls a failed check left behind, hung up before the next test.
inline void hangUpAll(Voip::SipUserAgent *agent) {
	if (const auto account = agent->account()) {
		for (const auto &key : account->keys()) {
			agent->hangup(key);
		}
		if (!QTest::qWaitFor([&] { return account->keys().isEmpty(); }, 10000)) {
			qWarning("a call did not end before the next test");
		}
	}
}

// A picture the far end can tell from noise: four coloured quarters.
inline bool writePicture(const QString &path) {
	QImage image(320, 240, QImage::Format_RGB32);
	QPainter p(&image);
	p.fillRect(0, 0, 160, 120, QColor(220, 40, 40));
	p.fillRect(160, 0, 160, 120, QColor(40, 200, 40));
	p.fillRect(0, 120, 160, 120, QColor(40, 40, 220));
	p.fillRect(160, 120, 160, 120, QColor(230, 230, 40));
	p.end();
	return image.save(path, "JPEG", 95);
}

// The stack in file mode with its files in a folder: a tone to send (tone.wav), what it hears
// (heard.wav) and a still picture as camera. An empty folder when the files could not be made.
inline Voip::LinphoneEngineSettings fileModeStack(const TestSupport::TempDir &dir, int tone, int seconds) {
	Voip::LinphoneEngineSettings settings;
	settings.folder = dir.filePath("sip");
	settings.playFile = dir.filePath("tone.wav");
	settings.recordFile = dir.filePath("heard.wav");
	settings.staticPicture = dir.filePath("camera.jpg");
	if (!writeTone(settings.playFile, tone, seconds) || !writePicture(settings.staticPicture)) {
		settings.folder.clear();
	}
	return settings;
}

// Every signal of the agent as "name peer video".
class AgentSignals : public QObject {
public:
	explicit AgentSignals(Voip::SipUserAgent *agent) {
		using A = Voip::SipUserAgent;
		watch(agent, &A::calling, "calling");
		watch(agent, &A::callTimeout, "callTimeout");
		watch(agent, &A::callFailed, "callFailed");
		watch(agent, &A::callCancel, "callCancel");
		watch(agent, &A::incomingCall, "incomingCall");
		watch(agent, &A::callAccept, "callAccept");
		watch(agent, &A::callReject, "callReject");
		watch(agent, &A::callBusy, "callBusy");
		watch(agent, &A::callEnd, "callEnd");
		watch(agent, &A::callLost, "callLost");
		connect(agent, &A::videoReady, this, [=](QString peer) { lines << "videoReady " + peer; });
	}

	bool has(const QString &line) const {
		return lines.contains(line);
	}
	bool waitFor(const QString &line, int timeoutMs) {
		return QTest::qWaitFor([&] { return has(line); }, timeoutMs);
	}
	// The ending signals only (calling, accept and video lines left out).
	QStringList endings() const {
		QStringList result;
		for (const auto &line : lines) {
			const auto name = line.section(' ', 0, 0);
			if (name != "calling" && name != "callAccept" && name != "videoReady" && name != "incomingCall") {
				result << line;
			}
		}
		return result;
	}

	QStringList lines;

private:
	template <typename Signal>
	void watch(Voip::SipUserAgent *agent, Signal signal, const QString &name) {
		connect(agent, signal, this, [=](QString peer, bool video) {
			lines << name + ' ' + peer + ' ' + (video ? "video" : "audio");
		});
	}
};

} // namespace SipTest
