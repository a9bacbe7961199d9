/*
 * Feeds the loader small files, mostly one fault or feature at a time, and compares error text,
 * warnings and collected texts with the expected ones. Most loads pass a LangKeyRequest that names
 * keys, so the texts land in the loader's own foundTexts() and the process-wide tables stay out of
 * it. Errors and warnings differ in effect: an error ends the file it occurs in, keeping the
 * entries before it, while a warning drops one value and reading goes on. Byte-level cases cover
 * file sizes, encodings and broken UTF-16, and the last case covers how a main file and its cover
 * combine.
 */
#include "langtestsupport.h"
#include "testsupport.h"

#include <QtTest>

using LangTest::marked;
using LangTest::missingKeys;
using LangTest::readWarnings;

namespace {

// Names the kind of request in a table row, so that the row can carry a plain value and request()
// builds the LangKeyRequest when the case runs.
enum Mode {
	Apply,
	CollectAll,
	CollectOkAndCancel,
};

// A default request applies texts to the process-wide tables; a request made with LangKeyCount
// collects every key; one made with certain keys collects just those.
LangKeyRequest request(Mode mode) {
	switch (mode) {
	case Apply: return LangKeyRequest();
	case CollectAll: return LangKeyRequest(LangKeyCount);
	// The request also names lng_continue, which the rows using this mode leave out of their
	// files, so it adds nothing to what they find.
	case CollectOkAndCancel: return LangKeyRequest(lng_box_ok, lng_cancel, lng_continue);
	}
	return LangKeyRequest();
}

// Collected texts as "name=value", tags written back as {name}.
QStringList describe(const QMap<LangKey, QString> &texts) {
	// A QMap is walked in key order, so the lines follow the order of LangKey and not that of the
	// file. Expected lists have to be written in key order too.
	QStringList result;
	for (auto i = texts.cbegin(); i != texts.cend(); ++i) {
		QString text = i.value();
		// The list of markers is taken once, before the text changes. Each replace() turns all
		// markers of that tag into its name, so a stored count marker is shown as {count}.
		for (const LangTag tag : LangTest::markers(text)) {
			text.replace(LangTest::tagMarker(tag), QStringLiteral("{%1}").arg(QLatin1String(langTagName(tag))));
		}
		// The name is the full one from the key table: an entry written as "lng_reconnecting" in a
		// file is listed as "lng_reconnecting__tagged".
		result.push_back(QString::fromLatin1(langKeyNameOf(i.key())) + "=" + text);
	}
	return result;
}

QString writeFile(const TestSupport::TempDir &dir, const QString &name, const QByteArray &content) {
	const QString path = dir.filePath(name);
	QFile f(path);
	// The size is compared as well as the open, since write() returns -1 or a smaller count when
	// it fails. QByteArray carries its length, so content with zero bytes is written whole.
	if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size()) {
		qFatal("cannot write %s", qPrintable(path));
	}
	return path;
}

// Encodes unit by unit instead of through a converter. The byte order is then the same on every
// machine, and a lone surrogate reaches the file as it stands, which the test of broken UTF-16
// needs.
QByteArray utf16(const QString &text, bool bigEndian, bool mark) {
	QByteArray result;
	if (mark) {
		result += bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
	}
	for (const QChar ch : text) {
		const char high = char(ch.unicode() >> 8), low = char(ch.unicode() & 0xFF);
		// For U+786E the big-endian bytes are 78 6E and the little-endian ones 6E 78. The first
		// byte is made with a count of one because it can be zero, as the high byte of a Latin
		// letter is.
		result += bigEndian ? QByteArray(1, high) + low : QByteArray(1, low) + high;
	}
	return result;
}

} // namespace

// Lets QVariant hold a Mode, which addColumn<Mode> and QFETCH need. The macro specialises a Qt
// template, so it has to stand at global scope, after the enum.
Q_DECLARE_METATYPE(Mode)

// The language-file reader on small files: what it collects, and the errors and warnings it gives.
class LangLoaderTest : public QObject {
	Q_OBJECT

private slots:
	void readsFiles_data() {
		QTest::addColumn<QByteArray>("content");
		QTest::addColumn<Mode>("mode");
		QTest::addColumn<QString>("errors");
		QTest::addColumn<QStringList>("warnings");
		QTest::addColumn<QStringList>("found");

		// A row that loads without errors or warnings. The mode comes last so that most rows can
		// leave it out and collect every key.
		const auto ok = [](const QByteArray &content, const QStringList &found, Mode mode = CollectAll) {
			return std::make_tuple(content, mode, QString(), QStringList(), found);
		};
		// A row whose reading ends in an error. The found list is empty unless given; it names the
		// entries completed before the error, such as lng_cancel in "line feed in value".
		const auto error = [](const QByteArray &content, const QString &errors, const QStringList &found = {}) {
			return std::make_tuple(content, CollectAll, errors, QStringList(), found);
		};
		// A row that loads without an error but drops a value with a warning. Several of these add
		// a second entry, such as lng_box_ok after a bad tag, to show that reading goes on behind
		// the dropped one.
		const auto warned = [](const QByteArray &content, const QStringList &warnings, const QStringList &found,
				Mode mode = CollectAll) {
			return std::make_tuple(content, mode, QString(), warnings, found);
		};
		const std::vector<std::pair<const char *, std::tuple<QByteArray, Mode, QString, QStringList, QStringList>>> rows = {
			{ "one entry", ok("\"lng_box_ok\" = \"Fine\";\n", { "lng_box_ok=Fine" }) },
			{ "filler everywhere", ok("/* a */ \"lng_box_ok\"/**/=// c\r\n\t\"Fine\" /* d */ ; // e\n"
				"\"lng_cancel\"=\"No\";", { "lng_box_ok=Fine", "lng_cancel=No" }) },
			{ "only filler", ok("  // nothing here\n/* or here */\n", {}) },
			{ "ends in a line comment", ok("\"lng_box_ok\" = \"Fine\";\n// last", { "lng_box_ok=Fine" }) },
			{ "ends in a block comment", ok("\"lng_box_ok\" = \"Fine\"; /* last */", { "lng_box_ok=Fine" }) },
			{ "unclosed comment", error("\"lng_box_ok\" = \"Fine\"; /* last", "Unexpected end of comment!") },
			{ "unclosed comment first", error("/* \"lng_box_ok\" = \"Fine\";", "Unexpected end of comment!") },
			{ "escapes", ok("\"lng_box_ok\" = \"a\\nb\\\"c\\\\d\\{e\\tf\";",
				{ "lng_box_ok=a\nb\"c\\d{e\\tf" }) },
			{ "carriage return kept", ok("\"lng_box_ok\" = \"a\rb\";", { "lng_box_ok=a\rb" }) },
			{ "same key twice", ok("\"lng_box_ok\" = \"A\"; \"lng_box_ok\" = \"B\";", { "lng_box_ok=B" }) },
			{ "empty value", ok("\"lng_box_ok\" = \"\";", { "lng_box_ok=" }) },
			{ "utf-8 text", ok("\"lng_box_ok\" = \"确定 «»\";", { QString::fromUtf8("lng_box_ok=确定 «»") }) },
			{ "line feed in value", error("\"lng_cancel\" = \"No\"; \"lng_box_ok\" = \"a\nb\";",
				"Unexpected end of string in key 'lng_box_ok'!", { "lng_cancel=No" }) },
			{ "no semicolon at the end", error("\"lng_box_ok\" = \"a\"", "Unexpected end of file in key 'lng_box_ok'!") },
			{ "value never closed", error("\"lng_box_ok\" = \"a", "Unexpected end of file in key 'lng_box_ok'!") },
			{ "backslash at the end", error("\"lng_box_ok\" = \"a\\", "Unexpected end of file in key 'lng_box_ok'!") },
			{ "no value", error("\"lng_box_ok\" = ", "Unexpected end of file in key 'lng_box_ok'!") },
			{ "no equals sign", error("\"lng_box_ok\" \"a\";", "'=' expected in key 'lng_box_ok'!") },
			{ "no quote before name", error("lng_box_ok = \"a\";", "Expected quote before key name!") },
			{ "no quote after name", error("\"lng_box_ok = \"a\";", "Expected quote after key name 'lng_box_ok'!") },
			{ "bare value", error("\"lng_box_ok\" = a;", "Expected string after '=' in key 'lng_box_ok'!") },
			{ "something after value", error("\"lng_box_ok\" = \"a\" b;",
				"';' expected after \"value\" in key 'lng_box_ok'!") },
			{ "unknown key, collected", ok("\"lng_nope\" = \"x\"; \"lng_box_ok\" = \"A\";", { "lng_box_ok=A" }) },
			{ "unknown key, applied", warned("\"lng_nope\" = \"{nope}\";", { "Unknown key 'lng_nope'!" }, {}, Apply) },
			{ "full key name, applied", warned("\"lng_reconnecting__tagged\" = \"x\";",
				{ "Unknown key 'lng_reconnecting__tagged'!" }, {}, Apply) },
			{ "tags", ok("\"lng_pexi_cloud_capacity\" = \"{max} of {current}\";",
				{ "lng_pexi_cloud_capacity__tagged={max} of {current}" }) },
			{ "unknown tag", warned("\"lng_pexi_cloud_capacity\" = \"{nope} {current:a|b}\"; \"lng_box_ok\" = \"A\";",
				{ "Tag 'nope' not found in key 'lng_pexi_cloud_capacity', not using value." }, { "lng_box_ok=A" }) },
			{ "tag not of the key", warned("\"lng_box_ok\" = \"{count}\"; \"lng_cancel\" = \"B\";",
				{ "Unexpected tag 'count' in key 'lng_box_ok', not using value." }, { "lng_cancel=B" }) },
			{ "tag twice", error("\"lng_pexi_cloud_capacity\" = \"{current} {current}\";",
				"Tag 'current' double used in key 'lng_pexi_cloud_capacity'!") },
			{ "empty tag name", error("\"lng_pexi_cloud_capacity\" = \"{}\";",
				"Expected tag name in key 'lng_pexi_cloud_capacity'!") },
			{ "tag not closed", error("\"lng_pexi_cloud_capacity\" = \"{current x}\";",
				"Expected '}' or ':' after tag name in key 'lng_pexi_cloud_capacity'!") },
			{ "tag at the end", error("\"lng_pexi_cloud_capacity\" = \"{current",
				"Expected '}' or ':' after tag name in key 'lng_pexi_cloud_capacity'!") },
			{ "escaped brace", ok("\"lng_box_ok\" = \"\\{count}\";", { "lng_box_ok={count}" }) },
			{ "counted tag", ok("\"lng_reconnecting\" = \"R {count:zero|# one|\\## many\\n}..\";",
				{ "lng_reconnecting__tagged=R {count}.." }) },
			{ "four forms", warned("\"lng_reconnecting\" = \"{count:a|b|c|d}\"; \"lng_box_ok\" = \"A\";",
				{ "Unexpected counted tag 'count' in key 'lng_reconnecting', not using value." }, { "lng_box_ok=A" }) },
			{ "seven forms", warned("\"lng_reconnecting\" = \"{count:a|b|c|d|e|f|g}\";",
				{ "Unexpected counted tag 'count' in key 'lng_reconnecting', not using value." }, {}) },
			{ "counted plain tag", warned("\"lng_public_accept_group_member_count\" = \"{count:a|b|c} {group}\";",
				{ "Unexpected counted tag 'count' in key 'lng_public_accept_group_member_count', not using value." },
				{}) },
			{ "tag inside counted tag", error("\"lng_reconnecting\" = \"{count:a|{n}|c}\";",
				"Unexpected tag inside counted tag 'count' in 'lng_reconnecting' key!") },
			{ "number twice in a form", error("\"lng_reconnecting\" = \"{count:a|# #|c}\";",
				"Replacement '#' double used inside counted tag 'count' in 'lng_reconnecting' key!") },
			{ "line feed in counted tag", error("\"lng_reconnecting\" = \"{count:a|\n|c}\";",
				"Unexpected end of string inside counted tag 'count' in 'lng_reconnecting' key!") },
			{ "value ends in counted tag", error("\"lng_reconnecting\" = \"{count:a|b\";",
				"Unexpected end of string inside counted tag 'count' in 'lng_reconnecting' key!") },
			{ "file ends in counted tag", error("\"lng_reconnecting\" = \"{count:a|b",
				"Unexpected end of file inside counted tag 'count' in 'lng_reconnecting' key!") },
			{ "collect some", ok("\"lng_box_ok\" = \"A\"; \"lng_close\" = \"{nope}\"; \"lng_cancel\" = \"B\";",
				{ "lng_box_ok=A", "lng_cancel=B" }, CollectOkAndCancel) },
			{ "unknown tag in a skipped entry", ok("\"lng_close\" = \"{nope} {count:a|b|c|d}\";", {},
				CollectOkAndCancel) },
		};
		for (const auto &[name, row] : rows) {
			const auto &[content, mode, errors, warnings, found] = row;
			// The values must follow the order and the exact types of the columns added above,
			// since QTest matches them by position.
			QTest::newRow(name) << content << mode << errors << warnings << found;
		}
	}

	void readsFiles() {
		QFETCH(QByteArray, content);
		QFETCH(Mode, mode);
		QFETCH(QString, errors);
		QFETCH(QStringList, warnings);
		QFETCH(QStringList, found);

		TestSupport::TempDir dir;
		// The rows in Apply mode hold only names that the loader does not know, so even they leave
		// the process-wide tables as they were.
		const LangFileLoader loader(writeFile(dir, "test.strings", content), request(mode));
		QCOMPARE(loader.errorText(), errors);
		// readWarnings() leaves out the lines about keys without a value; a file of one or two
		// entries has such a line for nearly every key.
		QCOMPARE(readWarnings(loader), warnings);
		QCOMPARE(describe(loader.foundTexts()), found);
	}

	// The form keys of a counted tag count as found together with their value, and only then.
	void countedFormsFound() {
		TestSupport::TempDir dir;
		const LangFileLoader good(writeFile(dir, "good.strings",
			"\"lng_reconnecting\" = \"{count:a|b|c}\";"), LangKeyRequest(LangKeyCount));
		QCOMPARE(good.errorText(), QString());
		const QStringList goodMissing = missingKeys(good);
		for (const char *name : { "lng_reconnecting__tagged", "lng_reconnecting__count0",
				"lng_reconnecting__count1", "lng_reconnecting__count2" }) {
			QVERIFY2(!goodMissing.contains(name), name);
		}
		// Four keys are found for one entry: the tagged key and its three forms. Everything else
		// in the table stays missing.
		QCOMPARE(goodMissing.size(), LangKeyCount - 4);

		const LangFileLoader dropped(writeFile(dir, "dropped.strings",
			"\"lng_reconnecting\" = \"{count:a|b|c} {nope}\";"), LangKeyRequest(LangKeyCount));
		// The unknown tag comes after the counted one, so the forms are already parsed when the
		// value is dropped. They must not be counted as found on their own.
		QCOMPARE(missingKeys(dropped).size(), int(LangKeyCount));
	}

	void warningsListMissingKeysLast() {
		TestSupport::TempDir dir;
		// Three keys are requested, but the list of missing keys still runs over the whole table,
		// not just over those three.
		const LangFileLoader loader(writeFile(dir, "test.strings",
			"\"lng_box_ok\" = \"{nope}\"; \"lng_cancel\" = \"B\";"), LangKeyRequest(lng_box_ok, lng_cancel, lng_close));
		const QStringList lines = loader.warningText().split('\n');
		QCOMPARE(lines.first(), QString("Tag 'nope' not found in key 'lng_box_ok', not using value."));
		// The missing keys are listed in table order, and lng_app_link_name is key 0, so it comes
		// right after the one real warning.
		QCOMPARE(lines.at(1), QString("No value found for key 'lng_app_link_name'"));
		QVERIFY(lines.contains("No value found for key 'lng_box_ok'"));
		QVERIFY(!lines.contains("No value found for key 'lng_cancel'"));
		// One warning, plus a line for each key except lng_cancel. lng_box_ok counts as missing
		// because its value was dropped. split() keeps empty parts, so a line feed at the end of
		// the text would make the count one too high.
		QCOMPARE(lines.size(), 1 + LangKeyCount - 1);
		QCOMPARE(loader.warningText(), lines.join('\n'));
	}

	void fileFailures() {
		TestSupport::TempDir dir;
		const QString empty = writeFile(dir, "empty.strings", "");
		QCOMPARE(LangFileLoader(empty).errorText(), "Bad lang input file: " + empty);
		// Two bytes get the same error as an empty file, even though "//" alone would be a
		// comment.
		const QString two = writeFile(dir, "two.strings", "//");
		QCOMPARE(LangFileLoader(two).errorText(), "Bad lang input file: " + two);
		QCOMPARE(LangFileLoader(dir.filePath("none.strings")).errorText(), QString("Could not open input file!"));

		const QByteArray entry = "\"lng_box_ok\" = \"Big\";\n";
		// Fills the file to exactly 1 MiB with a long line comment. The entry takes 22 bytes, and
		// the 3 taken off are the two slashes and the line feed, which leaves 1048551 times 'x'.
		const QByteArray exact = entry + "//" + QByteArray(1024 * 1024 - entry.size() - 3, 'x') + "\n";
		QCOMPARE(exact.size(), 1024 * 1024);
		const LangFileLoader big(writeFile(dir, "exact.strings", exact), LangKeyRequest(LangKeyCount));
		QCOMPARE(big.errorText(), QString());
		QCOMPARE(describe(big.foundTexts()), QStringList{ "lng_box_ok=Big" });
		// One blank more gives 1048577 bytes, past the limit, and the error names that size.
		const LangFileLoader tooBig(writeFile(dir, "over.strings", exact + " "), LangKeyRequest(LangKeyCount));
		QCOMPARE(tooBig.errorText(), QString("Too big file: 1048577"));

		// After the two-byte mark come three bytes, one whole UTF-16 unit and half of another. The
		// length 5 is passed because the literal has a zero byte inside, at which a plain C string
		// would end.
		const QString odd = writeFile(dir, "odd.strings", QByteArray("\xFF\xFE\"\0x", 5));
		// Only the path is looked for, so the wording of this error and the next can change
		// without breaking the test.
		QVERIFY(LangFileLoader(odd).errorText().contains(odd));
		// A high surrogate followed by a quote instead of its low half, which is not valid UTF-16.
		const QString broken = writeFile(dir, "broken.strings", utf16(QString(QChar(0xD800)) + "\"\"", false, true));
		QVERIFY(LangFileLoader(broken).errorText().contains(broken));
	}

	void encodings_data() {
		QTest::addColumn<QByteArray>("content");
		// The text has characters outside ASCII in the comment as well as in the values, so
		// skipping filler is tried in each encoding too.
		const QString text = QString::fromUtf8("/* 注释 */ \"lng_box_ok\" = \"确定 «ok»\";\n\"lng_cancel\" = \"取消\";\n");
		QTest::newRow("utf-8") << text.toUtf8();
		QTest::newRow("utf-8 with mark") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
		// Without a mark the loader has only the bytes themselves to tell the encoding and the
		// byte order from.
		QTest::newRow("utf-16le") << utf16(text, false, false);
		QTest::newRow("utf-16be") << utf16(text, true, false);
		QTest::newRow("utf-16le with mark") << utf16(text, false, true);
		QTest::newRow("utf-16be with mark") << utf16(text, true, true);
		// The emoji lies beyond U+FFFF and takes two UTF-16 units, D83D DE00; both have to arrive
		// in the collected text.
		QTest::newRow("surrogate pair") << utf16(QString::fromUtf8("\"lng_box_ok\" = \"确定 «ok»😀\";\n"
			"\"lng_cancel\" = \"取消\";"), false, true);
	}

	void encodings() {
		QFETCH(QByteArray, content);
		TestSupport::TempDir dir;
		const LangFileLoader loader(writeFile(dir, "test.strings", content), LangKeyRequest(LangKeyCount));
		QCOMPARE(loader.errorText(), QString());
		// The surrogate row has a longer first value, so the expected text depends on the row.
		// Comparing with a QByteArray compares the characters of the tag and not two pointers.
		const QString ok = QString::fromUtf8(QTest::currentDataTag() == QByteArray("surrogate pair")
			? "lng_box_ok=确定 «ok»😀" : "lng_box_ok=确定 «ok»");
		QCOMPARE(describe(loader.foundTexts()), (QStringList{ ok, QString::fromUtf8("lng_cancel=取消") }));
	}

	void coverFile() {
		TestSupport::TempDir dir;
		const QString main = writeFile(dir, "main.strings", "\"lng_box_ok\" = \"A\"; \"lng_cancel\" = \"B\";");
		const QString cover = writeFile(dir, "cover.strings", "\"lng_cancel\" = \"C\"; \"lng_close\" = \"D\";");
		// The cover is read after the main file into the same collection: it replaces lng_cancel,
		// adds lng_close and leaves lng_box_ok alone.
		const LangFileLoader both(main, LangKeyRequest(LangKeyCount), cover);
		QCOMPARE(both.errorText(), QString());
		QCOMPARE(describe(both.foundTexts()), (QStringList{ "lng_box_ok=A", "lng_cancel=C", "lng_close=D" }));

		// A broken main file: the cover is not read.
		const QString broken = writeFile(dir, "broken.strings", "\"lng_box_ok\" = \"A\"; \"lng_cancel\" = ");
		// The main file breaks off inside its second entry. lng_box_ok stays collected, and
		// neither C nor D from the cover shows up.
		const LangFileLoader stopped(broken, LangKeyRequest(LangKeyCount), cover);
		QCOMPARE(stopped.errorText(), QString("Unexpected end of file in key 'lng_cancel'!"));
		QCOMPARE(describe(stopped.foundTexts()), QStringList{ "lng_box_ok=A" });

		// A broken cover ends only the cover.
		const QString brokenCover = writeFile(dir, "brokencover.strings", "\"lng_close\" = \"D\"; oops");
		// Here the main file is complete, so its texts stay, and so does lng_close, which the
		// cover gave before its error.
		const LangFileLoader partly(main, LangKeyRequest(LangKeyCount), brokenCover);
		QCOMPARE(partly.errorText(), QString("Expected quote before key name!"));
		QCOMPARE(describe(partly.foundTexts()), (QStringList{ "lng_box_ok=A", "lng_cancel=B", "lng_close=D" }));

		// A missing or tiny cover has its own wording, with "cover" in it, which tells a
		// maintainer which of the two files failed.
		const LangFileLoader noCover(main, LangKeyRequest(LangKeyCount), dir.filePath("none.strings"));
		QCOMPARE(noCover.errorText(), QString("Could not open input cover file!"));
		const QString tiny = writeFile(dir, "tiny.strings", "  ");
		const LangFileLoader tinyCover(main, LangKeyRequest(LangKeyCount), tiny);
		QCOMPARE(tinyCover.errorText(), "Bad lang input cover file: " + tiny);
	}
};

// Runs the private slots in the order they are declared, under a QCoreApplication and without a
// GUI.
QTEST_GUILESS_MAIN(LangLoaderTest)
#include "tst_langloader.moc"
