/*
 * Packs small log folders with logsPacker() and logsCollection() and checks the archives through
 * an independent reader, Python's zipfile. Before each test, init() makes a new temporary
 * directory the working directory and creates the log folder that write() fills. A test then packs
 * by names relative to that folder, and unzip() and contents() turn the archive into pairs of name
 * and data to compare. Failing calls are checked by their return value, and some also by no
 * archive being left in the folder.
 */
#include "testsupport.h"

#include "core/logs.h"
#include "core/logs_packer.h"
#include "core/settings.h"

#include <QtTest>

namespace {

// The archive's entries as an unpacker of its own reads them.
QJsonArray unzip(const QString &path) {
	// testzip() checks the CRC of the entries before anything is printed. Reading by entry object,
	// not by name, keeps two entries of one name apart, and Base64 carries bytes that JSON text
	// cannot hold.
	QProcess python;
	python.start("/usr/bin/python3", { "-c",
		"import base64, json, sys, zipfile\n"
		"with zipfile.ZipFile(sys.argv[1]) as z:\n"
		"    bad = z.testzip()\n"
		"    if bad: sys.exit('bad entry ' + bad)\n"
		"    print(json.dumps([{'name': i.filename, 'method': i.compress_type, 'date': list(i.date_time),\n"
		"        'extra': len(i.extra), 'comment': len(i.comment),\n"
		"        'data': base64.b64encode(z.read(i)).decode()} for i in z.infolist()]))\n",
		path });
	// A timeout of 30 seconds or a non-zero exit code gives an empty array, so an unreadable
	// archive shows up as missing entries in the caller's comparison.
	if (!python.waitForFinished(30000) || python.exitCode() != 0) {
		qWarning() << python.readAllStandardError();
		return {};
	}
	return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

// A multimap, because an archive can hold one name twice and a plain map would keep only the last.
// keys() repeats a name for each of its entries, so comparing the keys finds duplicates as well.
QMultiMap<QString, QByteArray> contents(const QJsonArray &entries) {
	QMultiMap<QString, QByteArray> result;
	for (const auto &entry : entries) {
		const auto object = entry.toObject();
		result.insert(object["name"].toString(), QByteArray::fromBase64(object["data"].toString().toLatin1()));
	}
	return result;
}

} // namespace

// Packing log files into a zip archive for upload.
class LogsPackerTest : public QObject {
	Q_OBJECT

private:
	std::unique_ptr<TestSupport::TempDir> _work;

	QString folder() const {
		return debugLogsFolder();
	}

	// The name may contain subfolders, which are created first. Returns an empty string if the
	// file cannot be opened; without a valid time the file keeps the moment of writing.
	QString write(const QString &name, const QByteArray &data, const QDateTime &modified = QDateTime()) {
		const auto path = folder() + name;
		QDir().mkpath(QFileInfo(path).absolutePath());
		QFile file(path);
		if (!file.open(QIODevice::WriteOnly)) {
			return QString();
		}
		file.write(data);
		// Buffered data has to reach the file before its time is set: written later, on closing,
		// it would move the modification time to the present.
		file.flush();
		if (modified.isValid()) {
			file.setFileTime(modified, QFileDevice::FileModificationTime);
		}
		return path;
	}

private slots:
	// Qt Test calls this before each test function. The working directory is set first, since
	// folder() follows it and mkpath() would otherwise create the folder elsewhere.
	void init() {
		_work = std::make_unique<TestSupport::TempDir>();
		cSetWorkingDir(_work->path() + '/');
		QVERIFY(QDir().mkpath(folder()));
	}

	void cleanup() {
		_work.reset();
	}

	void packsFilesAndFoldersFlattened() {
		QByteArray big;
		for (auto i = 0; i < 20000; ++i) {
			big += "[12:00:00.000 01-" + QByteArray::number(i).rightJustified(7, '0') + "] I   line\n";
		}
		write("log_2024_3_7_09_45.txt", big);
		write("xmpp_1.txt", "xmpp");
		write("sub/c.txt", "c");
		write("sub/.hidden", "hidden");
		write("sub/deeper/d.txt", "d");
		write("other/c.txt", "second c");
		write(".hidden_top", "hidden");
		QVERIFY(QFile::link(folder() + "xmpp_1.txt", folder() + "sub/link.txt"));

		QVERIFY(logsPacker({ "log_2024_3_7_09_45.txt", "xmpp_1.txt", "sub", "other", ".hidden_top", "missing.txt" },
			"pack.zip"));
		const auto entries = unzip(folder() + "pack.zip");
		// Left are the two top-level logs, sub/c.txt, sub/deeper/d.txt and other/c.txt. The hidden
		// files are skipped even when listed by name, the link is skipped too, and the missing
		// file does not make the call fail.
		QCOMPARE(entries.size(), 5);
		for (const auto &entry : entries) {
			const auto object = entry.toObject();
			QCOMPARE(object["method"].toInt(), 8);
			QCOMPARE(object["extra"].toInt(), 0);
			QCOMPARE(object["comment"].toInt(), 0);
			// All date and time fields of the entry are zero.
			QCOMPARE(object["date"].toArray().toVariantList(), QVariantList({ 1980, 1, 0, 0, 0, 0 }));
		}
		const auto files = contents(entries);
		QCOMPARE(files.value("log_2024_3_7_09_45.txt"), big);
		QCOMPARE(files.value("xmpp_1.txt"), QByteArray("xmpp"));
		QCOMPARE(files.value("d.txt"), QByteArray("d"));
		// Two files of one base name give two entries of that name.
		auto sameName = files.values("c.txt");
		std::sort(sameName.begin(), sameName.end());
		QCOMPARE(sameName, QList<QByteArray>({ "c", "second c" }));
		QVERIFY(!files.contains(".hidden"));
		QVERIFY(!files.contains("link.txt"));
		// The big log has 20000 lines of 35 bytes, 700000 in all, so the archive must stay below
		// 175000 bytes.
		QVERIFY(QFileInfo(folder() + "pack.zip").size() < big.size() / 4);
	}

	void existingArchiveIsReplaced() {
		write("a.txt", "a");
		write("old.zip", "not a zip at all");
		QVERIFY(logsPacker({ "a.txt" }, "old.zip"));
		QCOMPARE(contents(unzip(folder() + "old.zip")).keys(), QStringList{ "a.txt" });
	}

	void nonAsciiNames() {
		write("日志.txt", "x");
		QVERIFY(logsPacker({ "日志.txt" }, "names.zip"));
		QCOMPARE(contents(unzip(folder() + "names.zip")).keys(), QStringList{ "日志.txt" });
	}

	void nothingToPack() {
		QVERIFY(!logsPacker({}, "empty.zip"));
		QVERIFY(!logsPacker({ "a.txt" }, QString()));
		QVERIFY(!QFile::exists(folder() + "empty.zip"));
		// The archive cannot be created.
		write("a.txt", "a");
		QVERIFY(!logsPacker({ "a.txt" }, "no/such/folder/x.zip"));
	}

	void collectionBySpan() {
		const auto base = QDateTime(QDate(2024, 3, 7), QTime(10, 0, 0));
		// Both limits belong to the span, 10:00:00 to 11:00:00, and count to the millisecond: a
		// file changed at exactly 11:00:00.000 is packed, one changed at 11:00:00.500 is not.
		write("before.txt", "b", base.addSecs(-1));
		write("start.txt", "s", base);
		write("inside.txt", "i", base.addSecs(1800));
		write("end.txt", "e", base.addSecs(3600));
		write("end_later_same_second.txt", "l", base.addSecs(3600).addMSecs(500));
		write("after.txt", "a", base.addSecs(7200));
		write("old_logs.zip", "z", base.addSecs(60));

		QStringList messages;
		// A message handler is a plain function pointer, so the lambda can capture nothing and
		// reaches the local list through this static pointer.
		static QStringList *sink = nullptr;
		sink = &messages;
		const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
			*sink << text;
		});
		const auto name = logsCollection("alice_desktop_lnx", "2024-03-07 10:00:00:00", "2024-03-07 11:00:00:00");
		// Restored before the first check, because a failing check returns at once and would leave
		// a handler writing to a destroyed list.
		qInstallMessageHandler(previous);

		QVERIFY2(QRegularExpression("^alice_desktop_lnx_\\d{4}_\\d\\d_\\d\\d_\\d\\d_\\d\\d_\\d\\d_logs\\.zip$")
			.match(name).hasMatch(), qPrintable(name));
		auto keys = contents(unzip(folder() + name)).keys();
		std::sort(keys.begin(), keys.end());
		// An earlier archive in the span is packed too.
		QCOMPARE(keys, QStringList({ "end.txt", "inside.txt", "old_logs.zip", "start.txt" }));
		QVERIFY(messages.join('\n').contains(
			"LogsCollectionTask::logsCollection: 2024-03-07 10:00:00:00->2024-03-07 11:00:00:00"));
		QVERIFY(messages.join('\n').contains("logs collect packFilePath:" + folder() + name));
	}

	void collectionFailures() {
		// Lies inside the first span, so the empty result there comes from the format of the
		// limits and not from a lack of files.
		write("a.txt", "a", QDateTime(QDate(2024, 3, 7), QTime(10, 30, 0)));
		// Limits without the trailing ":00" do not parse: nothing is packed.
		QCOMPARE(logsCollection("p", "2024-03-07 10:00:00", "2024-03-07 11:00:00"), QString());
		// Nothing in the span.
		QCOMPARE(logsCollection("p", "2024-03-08 10:00:00:00", "2024-03-08 11:00:00:00"), QString());
		QCOMPARE(QDir(folder()).entryList({ "*.zip" }, QDir::Files), QStringList());
		// No debug-log folder.
		cSetWorkingDir(_work->path() + "/missing/");
		QCOMPARE(logsCollection("p", "2024-03-07 10:00:00:00", "2024-03-07 11:00:00:00"), QString());
	}
};

QTEST_GUILESS_MAIN(LogsPackerTest)
#include "tst_logspacker.moc"
