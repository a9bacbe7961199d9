/*
 * Writes small language files to a temporary directory, loads them with a default LangKeyRequest,
 * which puts the texts into the process-wide tables, and reads the tables back. lang() gives the
 * text in use and langBuiltIn() the compiled one, while the accessors of tagged keys show which
 * counted form a number selects. Several checks expect a key to still hold its built-in text, so a
 * key borrowed from another case can break them, depending on the order in which the cases run.
 */
#include "langtestsupport.h"
#include "testsupport.h"

#include <QtTest>

using LangTest::marked;
using LangTest::missingKeys;
using LangTest::readWarnings;

namespace {

// A failed or short write ends the whole program through qFatal, since a cut file would otherwise
// look like a fault of the loader. The QFile closes when the function returns, so the content is
// on disk before a loader opens the returned path.
QString writeFile(const TestSupport::TempDir &dir, const QString &name, const QByteArray &content) {
	const QString path = dir.filePath(name);
	QFile f(path);
	if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size()) {
		qFatal("cannot write %s", qPrintable(path));
	}
	return path;
}

} // namespace

// Language files applied to the process-wide tables. Each case uses keys of its own, since the
// tables keep what earlier cases stored.
class LangApplyTest : public QObject {
	Q_OBJECT

private slots:
	void storeKeepsBuiltInOnce() {
		TestSupport::TempDir dir;
		LangFileLoader loader(writeFile(dir, "none.strings", "// nothing\n"));
		QCOMPARE(loader.errorText(), QString());

		// LangKeyCount is one past the last key, so storing under it is refused. The file holds
		// only a comment, so every key is still reported as missing afterwards.
		QVERIFY(!loader.storeLoadedText(LangKeyCount, "x"));
		QCOMPARE(missingKeys(loader).size(), int(LangKeyCount));

		// The built-in text has to survive more than one store: after "First" and "Second",
		// langBuiltIn() must still give "English" and not "First", the text that the second store
		// replaced.
		QVERIFY(loader.storeLoadedText(lng_language_name, "First"));
		QVERIFY(loader.storeLoadedText(lng_language_name, "Second"));
		QCOMPARE(QString(lang(lng_language_name)), QString("Second"));
		QCOMPARE(QString(langBuiltIn(lng_language_name)), QString("English"));

		// A key whose built-in text is empty.
		QVERIFY(loader.storeLoadedText(lng_empty_history, "Nothing yet"));
		QCOMPARE(QString(lang(lng_empty_history)), QString("Nothing yet"));
		QVERIFY(langBuiltIn(lng_empty_history).isEmpty());
	}

	void secondFileKeepsBuiltIn() {
		TestSupport::TempDir dir;
		// The loader is a temporary that is gone at the end of the statement; the text it applied
		// stays in the tables and is read on the next line.
		QCOMPARE(LangFileLoader(writeFile(dir, "a.strings", "\"lng_box_ok\" = \"One\";")).errorText(), QString());
		QCOMPARE(QString(lang(lng_box_ok)), QString("One"));
		QCOMPARE(LangFileLoader(writeFile(dir, "b.strings", "\"lng_box_ok\" = \"Two\";")).errorText(), QString());
		QCOMPARE(QString(lang(lng_box_ok)), QString("Two"));
		QCOMPARE(QString(langBuiltIn(lng_box_ok)), QString("OK"));
		// No case here stores lng_cancel, so its current and built-in texts must agree.
		QCOMPARE(QString(langBuiltIn(lng_cancel)), QString(lang(lng_cancel)));
	}

	void countedFormsApplied() {
		TestSupport::TempDir dir;
		const LangFileLoader loader(writeFile(dir, "a.strings",
			"\"lng_unread_bar\" = \"[{count:none|# new|# new ones}]\";"));
		QCOMPARE(loader.errorText(), QString());
		// One value fills four keys: the tagged key keeps the text around the tag with a plain
		// marker in it, and the three forms go to keys of their own, each '#' turned into the
		// marker of count.
		QCOMPARE(QString(lang(lng_unread_bar__tagged)), marked("[{count}]"));
		QCOMPARE(QString(lang(lng_unread_bar__count0)), QString("none"));
		QCOMPARE(QString(lang(lng_unread_bar__count1)), marked("{count} new"));
		QCOMPARE(QString(lang(lng_unread_bar__count2)), marked("{count} new ones"));
		QCOMPARE(QString(langBuiltIn(lng_unread_bar__count1)), marked("{count} unread message"));
		// The accessor picks the form by number, fills in the number and puts the result between
		// the brackets: 0 takes form 0, 1 takes form 1, and 21 takes form 2, although it ends in
		// 1.
		QCOMPARE(QString(lng_unread_bar(lt_count, 0)), QString("[none]"));
		QCOMPARE(QString(lng_unread_bar(lt_count, 1)), QString("[1 new]"));
		QCOMPARE(QString(lng_unread_bar(lt_count, 21)), QString("[21 new ones]"));
	}

	// A missing form falls back to the form below it; form 0 is used even when empty.
	void emptyFormsFallBack() {
		TestSupport::TempDir dir;
		const LangFileLoader loader(writeFile(dir, "a.strings",
			"\"lng_selected_count\" = \"{count:zero|# one|}\";\n"
			"\"lng_selected_file_count\" = \"{count:zero||}\";\n"
			"\"lng_selected_delete_sure\" = \"{count:||}\";\n"));
		QCOMPARE(loader.errorText(), QString());
		// Form 2 is empty here, so 5 and 1.5 both take form 1, "# one". In the next key form 1 is
		// empty as well, so 1 and 5 go down to "zero".
		QCOMPARE(QString(lng_selected_count(lt_count, 5)), QString("5 one"));
		QCOMPARE(QString(lng_selected_count(lt_count, 1.5)), QString("1.5 one"));
		QCOMPARE(QString(lng_selected_file_count(lt_count, 1)), QString("zero"));
		QCOMPARE(QString(lng_selected_file_count(lt_count, 5)), QString("zero"));
		QCOMPARE(QString(lng_selected_delete_sure(lt_count, 5)), QString());
	}

	// Forms are stored only with a value that is used.
	void droppedValueKeepsForms() {
		TestSupport::TempDir dir;
		// Copies taken before the load, to show that the forms a, b and c parsed ahead of {nope}
		// never reach the tables.
		const QString before0 = lang(lng_forward_messages__count0), before2 = lang(lng_forward_messages__count2);
		const LangFileLoader loader(writeFile(dir, "a.strings",
			"\"lng_forward_messages\" = \"{count:a|b|c} {nope}\";\n"
			"\"lng_forwarding_from\" = \"{user} {count:a|b|c|d}\";\n"));
		QCOMPARE(loader.errorText(), QString());
		QCOMPARE(readWarnings(loader), (QStringList{
			"Tag 'nope' not found in key 'lng_forward_messages', not using value.",
			"Unexpected counted tag 'count' in key 'lng_forwarding_from', not using value." }));
		QCOMPARE(QString(lang(lng_forward_messages__count0)), before0);
		QCOMPARE(QString(lang(lng_forward_messages__count2)), before2);
		QCOMPARE(QString(lang(lng_forwarding_from__count0)), QString("_not_used_"));
		QCOMPARE(QString(lng_forwarding_from(lt_user, "N", lt_count, 4)), QString("N and 4 others"));
	}

	void syntaxErrorKeepsEarlierEntries() {
		TestSupport::TempDir dir;
		const QString cover = writeFile(dir, "cover.strings", "\"lng_submit\" = \"Covered\";");
		const LangFileLoader loader(writeFile(dir, "a.strings",
			"\"lng_close\" = \"X\";\n\"lng_continue\" = \"Y\" oops\n\"lng_deleted\" = \"Z\";"), LangKeyRequest(), cover);
		// Reading stops at the entry with the error: lng_close, stored before it, stays, while
		// lng_continue and lng_deleted keep their built-in texts. The cover is not read either, so
		// lng_submit is unchanged.
		QCOMPARE(loader.errorText(), QString("';' expected after \"value\" in key 'lng_continue'!"));
		QCOMPARE(QString(lang(lng_close)), QString("X"));
		QCOMPARE(QString(lang(lng_continue)), QString("Continue"));
		QCOMPARE(QString(lang(lng_deleted)), QString("Unknown"));
		QCOMPARE(QString(lang(lng_submit)), QString("Submit"));
	}

	void commentsAtTheEnd() {
		TestSupport::TempDir dir;
		const LangFileLoader line(writeFile(dir, "a.strings", "\"lng_connecting\" = \"Z\";\n// the end"));
		QCOMPARE(line.errorText(), QString());
		QCOMPARE(QString(lang(lng_connecting)), QString("Z"));

		// The entry before a comment left open is lost with it.
		const LangFileLoader open(writeFile(dir, "b.strings", "\"lng_flood_error\" = \"Q\"; /* the end"));
		QCOMPARE(open.errorText(), QString("Unexpected end of comment!"));
		QCOMPARE(QString(lang(lng_flood_error)), QString("Too many tries. Please try again later."));
	}

	void coverWins() {
		TestSupport::TempDir dir;
		const LangFileLoader loader(writeFile(dir, "a.strings", "\"lng_slogan\" = \"Main\"; \"lng_intro_next\" = \"N\";"),
			LangKeyRequest(), writeFile(dir, "c.strings", "\"lng_slogan\" = \"Cover\";"));
		QCOMPARE(loader.errorText(), QString());
		// The cover's text replaces the main file's for a key in both, and keys only in the main
		// file are left alone. The built-in text is still the compiled one, not "Main".
		QCOMPARE(QString(lang(lng_slogan)), QString("Cover"));
		QCOMPARE(QString(lang(lng_intro_next)), QString("N"));
		QCOMPARE(QString(langBuiltIn(lng_slogan)), QString("Talk about anything here"));
	}
};

QTEST_GUILESS_MAIN(LangApplyTest)
#include "tst_langapply.moc"
