// The new-message sound on a machine without a sound device: OpenAL finds no output (its sound
// server back end, pointed at a server that is not there). Every message still asks for the
// sound; the log tells of the missing device once, not for each message (100 000 texts wrote
// 200 000 lines).
#include "model/audio_p.h"
#include "testsupport.h"

#include <QMutex>
#include <QtTest>

namespace {

QMutex LogMutex;
QStringList Log;

void collectLog(QtMsgType, const QMessageLogContext &, const QString &message) {
	QMutexLocker lock(&LogMutex);
	Log.push_back(message);
}

QStringList soundErrors() {
	QMutexLocker lock(&LogMutex);
	return Log.filter(QStringLiteral("Audio Error"));
}

} // namespace

class AudioNoDeviceTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(_dir.isValid());
		qInstallMessageHandler(collectLog);
		// Only the sound server back end, and no server behind its socket; none is started for us.
		const auto clientConfig = _dir.filePath("client.conf");
		QFile config(clientConfig);
		QVERIFY(config.open(QIODevice::WriteOnly));
		config.write("autospawn = no\n");
		config.close();
		qputenv("PULSE_CLIENTCONFIG", QFile::encodeName(clientConfig));
		qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(_dir.filePath("no-server")));
		qputenv("ALSOFT_DRIVERS", "pulse");
	}
	void cleanupTestCase() {
		audioFinish();
		qInstallMessageHandler(nullptr);
	}

	void manyMessagesLogOnce() {
		audioStart();
		QVERIFY(audioPlayer());
		QVERIFY(!Audio::outputDevice());
		const auto afterStart = soundErrors().size();
		QVERIFY2(afterStart <= 1, qPrintable(soundErrors().join('\n')));
		for (auto i = 0; i != 200; ++i) {
			audioPlayNotify();
			if (i % 20 == 0) {
				QTest::qWait(50);
			}
		}
		// The fader's turns for the sounds asked.
		QTest::qWait(1500);
		const auto errors = soundErrors();
		QVERIFY2(errors.size() <= 1, qPrintable(QString("%1 sound error lines for 200 messages, the first:\n%2")
			.arg(errors.size()).arg(errors.mid(0, 4).join('\n'))));
	}

private:
	TestSupport::TempDir _dir;
};

QTEST_GUILESS_MAIN(AudioNoDeviceTest)
#include "tst_audionodevice.moc"
