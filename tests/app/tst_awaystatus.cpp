// The away status against a session whose state and answers the test sets, on a clock it moves.
#include "app/platform/awaystatus.h"

#include <QtTest>

class AwayStatusTest : public QObject {
	Q_OBJECT

private:
	int32 _state = AwayStatus::kOnline;
	bool _awayAnswers = true;
	bool _activeAnswers = true;
	QStringList _sent;
	uint64 _now = 0;

	void attach(AwayStatus &status) {
		AwayStatus::Session session;
		session.state = [this] { return _state; };
		session.sendAway = [this] {
			_sent << "away";
			return _awayAnswers ? QStringLiteral("id-away") : QString();
		};
		session.sendActive = [this] {
			_sent << "active";
			return _activeAnswers ? QStringLiteral("id-active") : QString();
		};
		status.setSession(session);
		status.setClock([this] { return _now; });
		status.setIntervals(150, 60, 3000);
	}

private slots:
	void init() {
		_state = AwayStatus::kOnline;
		_awayAnswers = _activeAnswers = true;
		_sent.clear();
		_now = 0;
	}

	// Activity in the first 3 s and within 3 s of the last one that counted is ignored.
	void throttle() {
		AwayStatus status;
		attach(status);
		_now = 2000;
		status.activate();
		QVERIFY(!status.timerActive());
		_now = 3001;
		status.activate();
		QVERIFY(status.timerActive());
		status.onStateChanged();
		_state = 0;
		_now = 5000;
		status.activate();
		QVERIFY(status.timerActive());
		_now = 6002;
		status.activate();
		QVERIFY(!status.timerActive());
		QVERIFY(_sent.isEmpty());
	}

	// Ten quiet minutes (here 150 ms) report away; the next activity reports active and starts over.
	void awayAndBack() {
		AwayStatus status;
		attach(status);
		_now = 10000;
		status.activate();
		QVERIFY(status.timerActive());
		QTRY_VERIFY_WITH_TIMEOUT(status.isAway(), 2000);
		QCOMPARE(_sent, QStringList{ "away" });
		QVERIFY(!status.timerActive());
		_now = 20000;
		status.activate();
		QVERIFY(!status.isAway());
		QCOMPARE(_sent, (QStringList{ "away", "active" }));
		QVERIFY(status.timerActive());
		QCOMPARE(status.timerInterval(), 150);
	}

	// An away report that cannot be sent while still online keeps the client active and waits
	// again; when the service is gone the client counts as away, and coming online again clears it
	// without an active report.
	void awayNotSent() {
		AwayStatus status;
		attach(status);
		_awayAnswers = false;
		_now = 10000;
		status.activate();
		QTRY_VERIFY_WITH_TIMEOUT(_sent.size() == 1, 2000);
		QVERIFY(!status.isAway());
		QVERIFY(status.timerActive());
		_state = 0;
		QTRY_VERIFY_WITH_TIMEOUT(_sent.size() == 2, 2000);
		QVERIFY(status.isAway());
		QVERIFY(!status.timerActive());
		_state = AwayStatus::kOnline;
		status.onStateChanged();
		QVERIFY(!status.isAway());
		QVERIFY(status.timerActive());
		QCOMPARE(_sent, (QStringList{ "away", "away" }));
	}

	// A failed active report leaves the client away and the timer stopped until the next activity.
	void activeNotSent() {
		AwayStatus status;
		attach(status);
		_now = 10000;
		status.activate();
		QTRY_VERIFY_WITH_TIMEOUT(status.isAway(), 2000);
		_activeAnswers = false;
		_now = 20000;
		status.activate();
		QVERIFY(status.isAway());
		QVERIFY(!status.timerActive());
		_activeAnswers = true;
		_now = 30000;
		status.activate();
		QVERIFY(!status.isAway());
		QVERIFY(status.timerActive());
	}

	// After a sign-in: an active report, and a short timer only when none runs.
	void temporary() {
		AwayStatus status;
		attach(status);
		status.activateTemporary();
		QCOMPARE(_sent, QStringList{ "active" });
		QCOMPARE(status.timerInterval(), 60);
		QVERIFY(status.timerActive());
		status.onStateChanged();
		status.activateTemporary();
		QCOMPARE(status.timerInterval(), 150);
		QVERIFY(!status.isAway());

		AwayStatus failing;
		attach(failing);
		_activeAnswers = false;
		failing.activateTemporary();
		QVERIFY(!failing.timerActive());
	}
};

QTEST_GUILESS_MAIN(AwayStatusTest)
#include "tst_awaystatus.moc"
