// The exports of answers: the feedback text and the score CSV byte for byte (read back with
// Python's csv module as a spreadsheet would), names from the store, and a write that fails.
#include "modelfixture.h"

#include "lang/lang.h"
#include "votes/pollexport.h"
#include "xmppuser.h"
#include "xmpppeers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

#include <memory>

namespace {

void addUser(const QString &id, const QString &nickname) {
	Xmpp::User user(id);
	user.setNickname(nickname);
	QVERIFY(Xmpp::peerData()->addOrUpdateUser(&user, false));
}

} // namespace

class PollExportTest : public QObject {
	Q_OBJECT

private slots:
	void init() {
		_fixture = std::make_unique<ModelFixture>();
		QVERIFY(_fixture->isOpen());
		addUser(QStringLiteral("u2"), QStringLiteral("Ann"));
		addUser(QStringLiteral("u3"), QStringLiteral("Bo"));
	}
	void cleanup() {
		_results.clear();
		qDeleteAll(_owned);
		_owned.clear();
		_fixture.reset();
	}

	void fileNames() {
		QCOMPARE(exportFileName("[Vote Feedback]", "Lunch", "txt"), QStringLiteral("[Vote Feedback] Lunch.txt"));
		const auto sixty = QString(60, QLatin1Char('s'));
		QCOMPARE(exportFileName("[Review Score]", sixty, "csv"), "[Review Score] " + QString(50, 's') + ".csv");
	}

	// Ann wrote Fine, Bo nothing, an unknown member something: only Ann's paragraph.
	void feedbackText() {
		const auto results = voteResults({ { "u2", "Fine" }, { "u3", "" }, { "u404", "hidden" } });
		const auto bytes = feedbackExportText("[Vote Feedback]", "Lunch", exportedFeedback(results));
		QCOMPARE(bytes, QByteArray("[Vote Feedback] Lunch\r\n\r\n\r\nAnn: Fine\r\n\r\n"));
		// Text is UTF-8 whatever the locale.
		const auto wide = feedbackExportText(QStringLiteral("[\u6295\u7968]"), QStringLiteral("\u5348\u9910"), {});
		QCOMPARE(wide, QStringLiteral("[\u6295\u7968] \u5348\u9910\r\n\r\n\r\n").toUtf8());
	}

	// The example of the score export, and fields a spreadsheet must read back whole.
	void scoreCsv() {
		QList<ReviewItem> items{ { 0, "Quality", "10", "" }, { 1, "Speed, overall", "5", "" } };
		const QList<ExportedScores> rows{ { "Ann", { "8", "4" }, "ok, thanks" } };
		const auto bytes = scoreExportText("Lunch", items, rows);
		QCOMPARE(bytes, QByteArray("Subject,Expert,Quality(10),\"Speed, overall\"(5),Feedback\r\n"
			"Lunch,Ann,8,4,\"ok, thanks\"\r\n"));

		const QList<ExportedScores> odd{ { "Bo \"B\"", { "7" }, "line one\nline two" } };
		const auto text = scoreExportText("A, \"quoted\" subject", { { 0, "Pace", "10", "" } }, odd);
		QCOMPARE(readCsv(text), (QList<QStringList>{ { "Subject", "Expert", "Pace(10)", "Feedback" },
			{ "A, \"quoted\" subject", "Bo \"B\"", "7", "line one\nline two" } }));

		// Peers' texts that a spreadsheet would run are kept as text.
		const QList<ExportedScores> hostile{ { "=HYPERLINK(\"http://x\",\"y\")", { "3" }, "+1,@cmd" } };
		const auto guarded = scoreExportText("-2+3", { { 0, "@Pace", "10", "" } }, hostile);
		QCOMPARE(readCsv(guarded), (QList<QStringList>{ { "Subject", "Expert", "'@Pace(10)", "Feedback" },
			{ "'-2+3", "'=HYPERLINK(\"http://x\",\"y\")", "3", "'+1,@cmd" } }));
		// A score of a free range is a reviewer's text too: kept in its own cell, never run.
		const QList<ExportedScores> scored{ { "Ann", { "=cmd|' /C calc'!A0", "2,5", "A" }, "" } };
		const auto cells = scoreExportText("Lunch", { { 0, "P", "x", "" }, { 1, "Q", "y", "" }, { 2, "R", "A-E", "" } },
			scored);
		QCOMPARE(readCsv(cells), (QList<QStringList>{ { "Subject", "Expert", "P(x)", "Q(y)", "R(A-E)", "Feedback" },
			{ "Lunch", "Ann", "'=cmd|' /C calc'!A0", "2,5", "A", "" } }));
	}

	void writeChecked() {
		TestSupport::TempDir dir;
		const auto path = dir.path() + "/out.txt";
		QVERIFY(writeExportFile(path, "old content, longer"));
		QVERIFY(writeExportFile(path, "new"));
		QFile file(path);
		QVERIFY(file.open(QIODevice::ReadOnly));
		QCOMPARE(file.readAll(), QByteArray("new"));
		QVERIFY(!writeExportFile(QString(), "x"));
		QVERIFY(!writeExportFile(dir.path() + "/missing/folder/out.txt", "x"));
		// A full disk: the write fails and the export says so.
		if (QFile::exists("/dev/full")) {
			QVERIFY(!writeExportFile("/dev/full", QByteArray(1 << 16, 'x')));
		}
	}

private:
	QList<UserVoteResult*> voteResults(const QList<QPair<QString, QString>> &entries) {
		QList<UserVoteResult*> list;
		for (const auto &[voter, feedback] : entries) {
			auto result = new UserVoteResult{ voter, { 0 }, feedback };
			_owned.append(result);
			list.append(result);
		}
		return list;
	}

	QList<QStringList> readCsv(const QByteArray &bytes) {
		QProcess python;
		python.start("python3", { "-c", "import csv,io,json,sys; "
			"print(json.dumps(list(csv.reader(io.StringIO(sys.stdin.buffer.read().decode('utf-8'), newline='')))))" });
		python.write(bytes);
		python.closeWriteChannel();
		python.waitForFinished(10000);
		QList<QStringList> rows;
		for (const auto &row : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
			QStringList cells;
			for (const auto &cell : row.toArray()) {
				cells.append(cell.toString());
			}
			rows.append(cells);
		}
		return rows;
	}

	std::unique_ptr<ModelFixture> _fixture;
	QList<UserVoteResult*> _owned;
	QList<UserVoteResult*> _results;
};

QTEST_GUILESS_MAIN(PollExportTest)
#include "tst_pollexport.moc"
