#pragma once

// Families of the session manager's requests against the test chat server, each checked the same
// way under every behaviour of the server: before the stream is up none is made, and once it is each
// request ends in exactly one outcome of its family's kind (or none where the family names none),
// with its id, after the server saw it once (every try, under the one id, when it stays silent).

#include "chatserver.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtTest>

#include <functional>

namespace ChatTest {

// What a family's request returns when the call gives no request id (it only tells whether it
// sent): its tries are counted, their ids not compared.
inline const QString kSentWithoutId = QStringLiteral("sent");
// The outcome of a behaviour that ends the request without telling anyone: named so in the family,
// never left as an empty text.
inline const QString kNoOutcome = QStringLiteral("(no outcome)");

// One family: how to ask (the request id, empty when nothing was sent), the namespace path the server
// knows it by, how its outcomes read, and the one outcome each behaviour of the server gives ("{id}"
// stands for the request id; kNoOutcome for none).
struct RequestFamily {
	QString name;
	QString path;
	std::function<QString()> request;
	std::function<void(QObject *context, QStringList *outcomes)> listen;
	QString ok;
	QString refuse;
	QString error;
	QString truncated;
	QString stall;
	// How often the request goes while the server stays silent.
	int tries = 3;
	// The id the request returns is the one the server sees (a search over two requests has its own).
	bool idOnWire = true;
};

// The server's behaviours an outcome is checked under (tests/testserver/servicerequests.py).
inline QStringList requestModes() {
	return { QStringLiteral("ok"), QStringLiteral("refuse"), QStringLiteral("error"), QStringLiteral("truncated"),
		QStringLiteral("stall") };
}

// The rows of checkOutcome: each family under each behaviour, as "name/mode".
inline void addOutcomeRows(const QVector<RequestFamily> &families) {
	QTest::addColumn<int>("family");
	QTest::addColumn<QString>("mode");
	for (int i = 0; i != families.size(); ++i) {
		for (const auto &mode : requestModes()) {
			QTest::newRow(qPrintable(families[i].name + QLatin1Char('/') + mode)) << i << mode;
		}
	}
}

inline void setRequestTick(int ms) {
	Xmpp::xmppManager()->iqRequestManager().setTickInterval(ms);
}

// Before the stream is up no family's request is made, nothing waits for an answer and no outcome
// follows; more runs the test's own such requests after the families'.
inline void checkRefusedWhileNotConnected(const QVector<RequestFamily> &families, const std::function<void()> &more = {}) {
	const auto manager = Xmpp::xmppManager();
	QCOMPARE(manager->xmppConnectState(), 0);
	QStringList outcomes;
	QObject context;
	for (const auto &family : families) {
		family.listen(&context, &outcomes);
		QVERIFY2(family.request().isEmpty(), qPrintable(family.name));
	}
	if (more) {
		more();
		if (QTest::currentTestFailed()) {
			return;
		}
	}
	QCOMPARE(manager->iqRequestManager().pendingCount(), 0);
	QTest::qWait(20);
	QVERIFY2(outcomes.isEmpty(), qPrintable(outcomes.join('\n')));
}

// The family's request with the server answering as mode (answerTick: the request manager's tick
// while answers come, silenceTick while the server stays silent): the server saw it once (the
// family's tries when silent), under its id, and the one outcome is the family's for that mode. The
// server answers "ok" again afterwards.
inline void checkOutcome(ChatServer &server, const RequestFamily &f, const QString &mode, int answerTick, int silenceTick) {
	const auto silent = (mode == QLatin1String("stall"));
	QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
	server.clearRecords();
	server.setMode(f.path, mode);
	setRequestTick(silent ? silenceTick : answerTick);
	QStringList outcomes;
	QObject context;
	f.listen(&context, &outcomes);
	const auto id = f.request();
	QVERIFY(!id.isEmpty());
	QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
	QTest::qWait(5 * silenceTick);
	server.setMode(f.path, QStringLiteral("ok"));
	setRequestTick(answerTick);
	const auto recorded = server.requests(f.path);
	QCOMPARE(recorded.size(), silent ? f.tries : 1);
	if (f.idOnWire && id != kSentWithoutId) {
		for (const auto &entry : recorded) {
			QCOMPARE(entry.toObject().value(QStringLiteral("id")).toString(), id);
		}
	}
	auto expected = mode == QLatin1String("ok") ? f.ok
		: mode == QLatin1String("refuse") ? f.refuse
		: mode == QLatin1String("error") ? f.error
		: mode == QLatin1String("truncated") ? f.truncated
		: f.stall;
	QCOMPARE(outcomes, expected == kNoOutcome ? QStringList() : QStringList{ expected.replace(QStringLiteral("{id}"), id) });
}

} // namespace ChatTest
