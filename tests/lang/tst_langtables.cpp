/*
 * Checks the compiled key and tag tables and the functions built on them, without loading a
 * language file, so that each key still has its built-in text. One part walks the whole table and
 * tests rules that hold for every key; the other pins single keys, tags and phrases to fixed
 * values. The numbers are written out on purpose: adding, removing or reordering keys or tags
 * shifts them, and the counts and rows here then have to be changed along with the tables. Only
 * the command skipper is changed during the run, and the case that sets it clears it again.
 */
#include "langtestsupport.h"

#include "core/string_constants.h"

#include <QtTest>

#include <set>

using LangTest::marked;
using LangTest::markers;

// Lets QVariant hold a LangKey, which the key column of keyNames needs; it has to stand at global
// scope.
Q_DECLARE_METATYPE(LangKey)

namespace {

// A form key ends in two underscores, a tag name and a digit from 0 to 2. lng_reconnecting__count0
// is one, while lng_month1 is not, as only a single underscore stands before its last word.
bool isPluralForm(const QByteArray &name) {
	static const QRegularExpression form(QStringLiteral("__[a-z_]+[012]$"));
	return !name.endsWith("__tagged") && form.match(QString::fromLatin1(name)).hasMatch();
}

// A command of our own, laid out like the rich-text layer's colour command: U+0010, 9, four
// arguments, U+0010. Its arguments can look like a tag marker.
const QChar *skipColourCommand(const QChar *from, const QChar *end, bool canLink) {
	Q_UNUSED(canLink);
	// The length is tested first, so that from[1] and from[6] are inside the text. from[0] is not
	// looked at: the caller must already stand on the opening U+0010.
	if (end - from >= 7 && from[1].unicode() == 9 && from[6].unicode() == 0x10) {
		// The position just behind the closing U+0010; the search for a marker goes on from there.
		return from + 7;
	}
	// Handing back the same position means that no command starts here.
	return from;
}

// A text read by a static object built ahead of the language unit's own: before main, at any point
// of the start, a key reads its built-in text.
const QString gReadBeforeMain PEXI_BUILT_FIRST = lang(lng_app_link_name);

} // namespace

// The key table, the name lookups, the tag replacement and the tagged keys' accessors, as they stand
// before any language file is read.
class LangTablesTest : public QObject {
	Q_OBJECT

private slots:
	void lookupsAtStart() {
		QCOMPARE(int(LangKeyCount), 1984);
		// The static object took this text before main() ran, so the comparison covers reading a
		// key while static objects are still being built.
		QCOMPARE(gReadBeforeMain, QStringLiteral("PexiChat"));
		QCOMPARE(QString(lang(lng_app_link_name)), QStringLiteral("PexiChat"));
		QCOMPARE(QString(lang(lng_file_save_as_suffix_info)), QStringLiteral(
			"The extension is not consistent with the original file, and continuing to save may cause the file "
			"to become unavailable.Sure to save?"));
		QVERIFY(lang(lng_empty_history).isEmpty());
		QVERIFY(langBuiltIn(lng_empty_history).isEmpty());
		// The last key is 1983, so 1984 is the first number past the table. Such a number must
		// give empty texts and an empty name instead of being used as an index.
		for (const int outside : { -1, 1984, 100000 }) {
			QVERIFY(lang(LangKey(outside)).isEmpty());
			QVERIFY(langBuiltIn(LangKey(outside)).isEmpty());
			QCOMPARE(langKeyNameOf(LangKey(outside)), "");
		}
		QCOMPARE(langKeyNameOf(LangKey(0)), "lng_app_link_name");
		QCOMPARE(langKeyNameOf(LangKey(1698)), "lng_file_save_as_suffix_info");
		QCOMPARE(langKeyNameOf(lng_server_refused), "lng_server_refused");
		for (int key = 0; key != LangKeyCount; ++key) {
			const QString builtIn = builtInLangText(LangKey(key));
			// No file has been loaded, so the text in use and the kept built-in text both equal
			// the compiled one.
			QCOMPARE(QString(lang(LangKey(key))), builtIn);
			QCOMPARE(QString(langBuiltIn(LangKey(key))), builtIn);
			// Exactly one key has an empty built-in text, lng_empty_history.
			QCOMPARE(builtIn.isEmpty(), key == lng_empty_history);
		}
	}

	// The shape of the generated tables: the counts, the plural layout and the tags of every text.
	void keyTable() {
		std::set<QByteArray> names;
		int tagged = 0, forms = 0, rows = 0;
		for (int key = 0; key != LangKeyCount; ++key) {
			const QByteArray name = langKeyNameOf(LangKey(key));
			QVERIFY2(name.startsWith("lng_"), name.constData());
			// insert() reports false for a name that is already in the set, so two keys with one
			// name fail here.
			QVERIFY2(names.insert(name).second, name.constData());

			const QString text = builtInLangText(LangKey(key));
			for (int i = 0; i != text.size(); ++i) {
				const ushort unit = text.at(i).unicode();
				// Below U+0020 a built-in text may hold only line feeds and U+0010, and the latter
				// has to come with a tag marker.
				if (unit < 0x20 && unit != '\n') {
					QVERIFY2(unit == 0x10 && !markers(text.mid(i)).isEmpty(), name.constData());
					// With the loop's own step this passes the four units of a marker. Otherwise
					// its closing U+0010 would be taken for the start of another one.
					i += 3;
				}
			}
			const QList<LangTag> inText = markers(text);
			// A set drops duplicates, so equal sizes mean that no tag occurs twice in one text.
			// The loader likewise refuses a value that uses a tag twice.
			QCOMPARE(int(std::set<LangTag>(inText.begin(), inText.end()).size()), inText.size());

			if (name.endsWith("__tagged")) {
				++tagged;
				QVERIFY2(!inText.isEmpty(), name.constData());
				// The key allows exactly the tags of its text.
				for (LangTag tag = 0; tag <= LangTagCount; ++tag) {
					// The loop runs one past the last tag, so that LangTagCount itself is checked
					// too: no text contains it and no key may allow it.
					QCOMPARE(LangFileLoader::keyAllowsTag(LangKey(key), tag), inText.contains(tag));
				}
				// Each counted tag owns three form keys named after it, following the tagged key.
				const QByteArray base = name.left(name.size() - 8);
				// The 8 is the length of "__tagged". From lng_reconnecting__tagged this leaves
				// lng_reconnecting, the start of its form names.
				for (const LangTag tag : inText) {
					const LangKey form0 = LangFileLoader::pluralFormKey(LangKey(key), tag, 0);
					// LangKeyCount stands for "no forms": the tag is a plain one, replaced by its
					// value as it is.
					if (form0 == LangKeyCount) {
						continue;
					}
					++rows;
					QVERIFY(form0 > key);
					for (int index = 0; index != 3; ++index) {
						// The three forms are neighbours in the table, so the first one is enough
						// to find the others. For key 99 and count they are 100, 101 and 102,
						// named lng_reconnecting__count0 to lng_reconnecting__count2.
						QCOMPARE(LangFileLoader::pluralFormKey(LangKey(key), tag, index), LangKey(form0 + index));
						const QByteArray formName = base + "__" + langTagName(tag) + QByteArray::number(index);
						QCOMPARE(QByteArray(langKeyNameOf(LangKey(form0 + index))), formName);
					}
					// Index 3 is past the last form and must not run on into the key behind it.
					QCOMPARE(LangFileLoader::pluralFormKey(LangKey(key), tag, 3), LangKeyCount);
				}
			} else if (isPluralForm(name)) {
				++forms;
				for (LangTag tag = 0; tag != LangTagCount; ++tag) {
					// A form key allows no tag, even though its text can hold the marker of its
					// number. Language files do not name form keys; they give the forms inside the
					// value of the tagged key.
					QVERIFY(!LangFileLoader::keyAllowsTag(LangKey(key), tag));
				}
			} else {
				// A key that is neither tagged nor a form has no accessor to fill in a value, so a
				// marker in its text would stay there.
				QVERIFY2(inText.isEmpty(), name.constData());
			}
		}
		QCOMPARE(tagged, 233);
		QCOMPARE(forms, 99);
		// Each row is a counted tag with three forms, so 33 rows make the 99 form keys. There are
		// more rows than keys with forms, since one key can have two counted tags.
		QCOMPARE(rows, 33);
	}

	// LangKeyCount is the expected answer for a name that is no key. Many rows differ by one byte
	// from a real name, to show that the lookup compares whole names and not just the part that
	// tells one key from the others.
	void keyNames_data() {
		QTest::addColumn<QByteArray>("name");
		QTest::addColumn<LangKey>("key");
		QTest::newRow("empty") << QByteArray() << LangKeyCount;
		QTest::newRow("prefix only") << QByteArray("lng_") << LangKeyCount;
		QTest::newRow("prefix and one byte") << QByteArray("lng_a") << LangKeyCount;
		QTest::newRow("app name") << QByteArray("lng_app_name") << lng_app_name;
		QTest::newRow("upper case first") << QByteArray("Lng_app_name") << LangKeyCount;
		QTest::newRow("upper case fifth") << QByteArray("lng_App_name") << LangKeyCount;
		QTest::newRow("blank in front") << QByteArray(" lng_app_name") << LangKeyCount;
		QTest::newRow("shortest close") << QByteArray("lng_close") << LangKey(96);
		QTest::newRow("shortest intro") << QByteArray("lng_intro") << LangKey(194);
		// Case counts: a few real names have capitals in them, and the same name in lower case is
		// not found.
		QTest::newRow("capitals") << QByteArray("lng_profile_phoneNumber") << LangKey(712);
		QTest::newRow("capitals in lower case") << QByteArray("lng_profile_phonenumber") << LangKeyCount;
		QTest::newRow("gender") << QByteArray("lng_group_export_members_gender_ZH_male") << LangKey(1597);
		QTest::newRow("gender lower") << QByteArray("lng_group_export_members_gender_zh_male") << LangKeyCount;
		// lng_menu_about is a key and also the start of a longer key. Both must be found, and
		// nothing in between or one byte beyond may be.
		QTest::newRow("prefix of another") << QByteArray("lng_menu_about") << LangKey(21);
		QTest::newRow("longer one") << QByteArray("lng_menu_about_help_link") << LangKey(22);
		QTest::newRow("less last byte") << QByteArray("lng_menu_abou") << LangKeyCount;
		QTest::newRow("underscore added") << QByteArray("lng_menu_about_") << LangKeyCount;
		QTest::newRow("longer with underscore") << QByteArray("lng_menu_about_help_link_") << LangKeyCount;
		// lng_month1 is the start of lng_month10, so a lookup that stops at the first match would
		// give 63 for both.
		QTest::newRow("month1") << QByteArray("lng_month1") << LangKey(63);
		QTest::newRow("month10") << QByteArray("lng_month10") << LangKey(72);
		QTest::newRow("month1 underscore") << QByteArray("lng_month1_") << LangKeyCount;
		QTest::newRow("tagged in files") << QByteArray("lng_reconnecting") << LangKey(99);
		QTest::newRow("next to tagged") << QByteArray("lng_reconnecting_try_now") << LangKey(103);
		// Files use the name without the suffix, "lng_reconnecting". The full name and the form
		// names are internal and are treated as unknown.
		QTest::newRow("tagged full name") << QByteArray("lng_reconnecting__tagged") << LangKeyCount;
		QTest::newRow("form name") << QByteArray("lng_reconnecting__count0") << LangKeyCount;
		QTest::newRow("members") << QByteArray("lng_chat_status_members") << LangKey(161);
		QTest::newRow("members online") << QByteArray("lng_chat_status_members_online") << LangKey(165);
		QTest::newRow("second group form")
			<< QByteArray("lng_chat_status_members_online__count_online1") << LangKeyCount;
		QTest::newRow("longest") << QByteArray("lng_intro_sign_up_error_invalidpassword_format_case_sensitive")
			<< LangKey(234);
		QTest::newRow("longest and a byte")
			<< QByteArray("lng_intro_sign_up_error_invalidpassword_format_case_sensitivex") << LangKeyCount;
		// Nine characters and a zero byte. A comparison that stops at the zero would find
		// lng_close, key 96; the length has to count.
		QTest::newRow("zero byte inside") << QByteArray("lng_close\0", 10) << LangKeyCount;
		QTest::newRow("key 301") << QByteArray("lng_server_refused") << LangKey(305);
	}

	void keyNames() {
		QFETCH(QByteArray, name);
		QFETCH(LangKey, key);
		QCOMPARE(LangFileLoader::langKeyOf(name), key);
	}

	// Every key by its language-file name, every raw key name, and near misses of each.
	void keyNamesOfWholeTable() {
		int named = 0;
		for (int key = 0; key != LangKeyCount; ++key) {
			const QByteArray name = langKeyNameOf(LangKey(key));
			if (name.endsWith("__tagged")) {
				// A tagged key answers to its short name only, so both spellings are tried, and
				// the short one must lead back to this very key.
				QCOMPARE(LangFileLoader::langKeyOf(name), LangKeyCount);
				QCOMPARE(LangFileLoader::langKeyOf(name.left(name.size() - 8)), LangKey(key));
				++named;
			} else if (isPluralForm(name)) {
				QCOMPARE(LangFileLoader::langKeyOf(name), LangKeyCount);
				// A form has no name in language files, so the near misses below do not apply to
				// it.
				continue;
			} else {
				QCOMPARE(LangFileLoader::langKeyOf(name), LangKey(key));
				++named;
			}
			const QByteArray fileName = name.endsWith("__tagged") ? name.left(name.size() - 8) : name;
			QByteArray upper = fileName;
			// Index 4 is the first character after "lng_", so lng_close becomes lng_Close. The
			// check relies on every key having a lower-case letter in that place; a digit or a
			// capital there would stay as it is and be found.
			upper[4] = char(toupper(upper[4]));
			QCOMPARE(LangFileLoader::langKeyOf(upper), LangKeyCount);
			// A shorter name can be a key itself: lng_month10 without its last byte is lng_month1.
			// The answer therefore only has to differ from this key, and the same goes for the
			// name with "x" added.
			const LangKey shorter = LangFileLoader::langKeyOf(fileName.left(fileName.size() - 1));
			QVERIFY(shorter != LangKey(key));
			QVERIFY(LangFileLoader::langKeyOf(fileName + "x") != LangKey(key));
		}
		// All 1984 keys less the 99 forms.
		QCOMPARE(named, 1885);
	}

	// The rows expecting 77 hold names that are no tag: real names cut short, lengthened or with a
	// capital. cur, current and current_index begin alike and are all real, so each must give its
	// own number.
	void tagNames_data() {
		QTest::addColumn<QByteArray>("name");
		QTest::addColumn<int>("tag");
		QTest::newRow("count") << QByteArray("count") << 8;
		QTest::newRow("count_online") << QByteArray("count_online") << 15;
		QTest::newRow("coun") << QByteArray("coun") << 77;
		QTest::newRow("counts") << QByteArray("counts") << 77;
		QTest::newRow("count_") << QByteArray("count_") << 77;
		QTest::newRow("Count") << QByteArray("Count") << 77;
		QTest::newRow("cur") << QByteArray("cur") << 28;
		QTest::newRow("current") << QByteArray("current") << 0;
		QTest::newRow("current_index") << QByteArray("current_index") << 4;
		QTest::newRow("currents") << QByteArray("currents") << 77;
		QTest::newRow("curr") << QByteArray("curr") << 77;
		QTest::newRow("curren") << QByteArray("curren") << 77;
		QTest::newRow("n") << QByteArray("n") << 58;
		QTest::newRow("name") << QByteArray("name") << 37;
		QTest::newRow("mb") << QByteArray("mb") << 45;
		QTest::newRow("bot") << QByteArray("bot") << 76;
		QTest::newRow("app_plt") << QByteArray("app_plt") << 2;
		QTest::newRow("app_ver") << QByteArray("app_ver") << 3;
		QTest::newRow("app_") << QByteArray("app_") << 77;
		QTest::newRow("empty") << QByteArray() << 77;
		QTest::newRow("upper case") << QByteArray("Bot") << 77;
		QTest::newRow("digit") << QByteArray("1") << 77;
		QTest::newRow("underscore") << QByteArray("_") << 77;
		QTest::newRow("z") << QByteArray("zone") << 77;
		QTest::newRow("morvane") << QByteArray("morvane") << 65;
	}

	void tagNames() {
		QFETCH(QByteArray, name);
		QFETCH(int, tag);
		QCOMPARE(int(LangFileLoader::langTagOf(name)), tag);
		// A known tag must also lead back from its number to the same name. The names that are not
		// found have no such way back.
		if (tag < LangTagCount) {
			QCOMPARE(langTagName(LangTag(tag)), name);
		}
	}

	void nameTail_data() {
		QTest::addColumn<QByteArray>("name");
		QTest::addColumn<int>("from");
		QTest::addColumn<int>("length");
		QTest::addColumn<QByteArray>("literal");
		QTest::addColumn<bool>("equal");
		QTest::newRow("whole") << QByteArray("count") << 0 << 5 << QByteArray("count") << true;
		QTest::newRow("tail") << QByteArray("lng_close") << 4 << 5 << QByteArray("close") << true;
		QTest::newRow("other byte") << QByteArray("lng_close") << 4 << 5 << QByteArray("clone") << false;
		// Four bytes of the name are compared with a literal of five. The bytes agree as far as
		// they go, but the lengths differ, so the answer is false.
		QTest::newRow("lengths differ, bytes agree") << QByteArray("count") << 0 << 4 << QByteArray("count") << false;
		// Starting at 3, only two bytes of "count" are left and three are asked for. The answer
		// must be false without reading past the end.
		QTest::newRow("past the end") << QByteArray("count") << 3 << 3 << QByteArray("ntx") << false;
		QTest::newRow("both empty") << QByteArray() << 0 << 0 << QByteArray() << true;
	}

	void nameTail() {
		QFETCH(QByteArray, name);
		QFETCH(int, from);
		QFETCH(int, length);
		QFETCH(QByteArray, literal);
		QFETCH(bool, equal);
		// The literal goes in as a pointer with its length, so the function does not depend on a
		// closing zero byte.
		QCOMPARE(nameTailEquals(name, from, length, literal.constData(), literal.size()), equal);
	}

	void keyTagAndPluralTables() {
		QVERIFY(LangFileLoader::keyAllowsTag(LangKey(9), lt_current));
		QVERIFY(LangFileLoader::keyAllowsTag(LangKey(9), lt_max));
		QVERIFY(LangFileLoader::keyAllowsTag(LangKey(42), lt_count));
		QVERIFY(!LangFileLoader::keyAllowsTag(LangKey(9), lt_count));
		// Key 101 is the second form of key 99. It stands for a counted text but allows no tag
		// itself.
		QVERIFY(!LangFileLoader::keyAllowsTag(LangKey(101), lt_count));
		QVERIFY(!LangFileLoader::keyAllowsTag(LangKey(1945), lt_count));
		QVERIFY(!LangFileLoader::keyAllowsTag(LangKey(9), LangTagCount));
		QVERIFY(LangFileLoader::keyAllowsTag(LangKey(293), lt_minutes));
		QVERIFY(LangFileLoader::keyAllowsTag(LangKey(293), lt_seconds));
		QVERIFY(LangFileLoader::keyAllowsTag(LangKey(531), lt_size));

		QCOMPARE(LangFileLoader::pluralFormKey(LangKey(99), lt_count, 0), LangKey(100));
		QCOMPARE(LangFileLoader::pluralFormKey(LangKey(99), lt_count, 2), LangKey(102));
		QCOMPARE(LangFileLoader::pluralFormKey(LangKey(99), lt_count, 3), LangKeyCount);
		// Key 165 has two counted tags, with their forms one group after the other: count at 166
		// to 168 and count_online from 169. The tag has to choose the group.
		QCOMPARE(LangFileLoader::pluralFormKey(LangKey(165), lt_count_online, 0), LangKey(169));
		QCOMPARE(LangFileLoader::pluralFormKey(LangKey(165), lt_count, 2), LangKey(168));
		QCOMPARE(LangFileLoader::pluralFormKey(LangKey(221), lt_second, 1), LangKey(223));
		// Key 221 has forms for second only, so asking it for count gives LangKeyCount.
		QCOMPARE(LangFileLoader::pluralFormKey(LangKey(221), lt_count, 0), LangKeyCount);
		// Key 42 allows count, as checked above, but has no forms for it: being allowed and being
		// counted are separate properties.
		QCOMPARE(LangFileLoader::pluralFormKey(LangKey(42), lt_count, 0), LangKeyCount);
		QCOMPARE(LangFileLoader::pluralFormKey(LangKey(1344), lt_count, 0), LangKey(1345));
	}

	void replaceTag_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<int>("tag");
		QTest::addColumn<QString>("value");
		QTest::addColumn<QString>("result");
		QTest::newRow("second of two") << marked("Capacity: {current} / {max}") << int(lt_max) << "10 GB"
			<< marked("Capacity: {current} / 10 GB");
		QTest::newRow("no such tag") << marked("Capacity: {current}") << int(lt_max) << "x"
			<< marked("Capacity: {current}");
		QTest::newRow("at the end") << marked("Version {version}") << int(lt_version) << "1.0" << "Version 1.0";
		QTest::newRow("at the start") << marked("{count} left") << int(lt_count) << "3" << "3 left";
		// One call replaces one marker, so the second count marker stays in the text.
		QTest::newRow("only the first") << marked("{count}") + marked(" {count}") << int(lt_count) << "1"
			<< "1" + marked(" {count}");
		QTest::newRow("empty value") << marked("a{n}b") << int(lt_n) << "" << "ab";
		QTest::newRow("empty text") << QString() << int(lt_n) << "x" << QString();
		// The units U+0010, U+0020 and U+0028 start a count marker, as count is tag 8 and 0x20 + 8
		// is 0x28, but the closing U+0010 is missing. The text must come back unchanged, with no
		// read past its end.
		QTest::newRow("cut marker") << QString("a\x10\x20\x28") << int(lt_count) << "x" << QString("a\x10\x20\x28");
		QTest::newRow("lone marker unit") << QString("a\x10") << int(lt_count) << "x" << QString("a\x10");
	}

	void replaceTag() {
		QFETCH(QString, text);
		QFETCH(int, tag);
		QFETCH(QString, value);
		QFETCH(QString, result);
		// The free function and LangString::tag() must give the same result, so each row goes
		// through both.
		QCOMPARE(QString(replaceLangTag(text, LangTag(tag), value)), result);
		QCOMPARE(QString(LangString(text).tag(LangTag(tag), value)), result);
	}

	// A command of the rich-text layer whose arguments look like a marker is stepped over once the
	// layer has registered its skipper; the real marker behind it is replaced.
	void replaceTagStepsOverCommands() {
		// The four arguments, units 2 to 5, spell exactly the marker of count. The real marker
		// follows only after the closing bracket.
		const QChar units[] = { QChar(0x10), QChar(9), QChar(0x10), QChar(0x20), QChar(0x28), QChar(0x10), QChar(0x10) };
		const QString command(units, 7);
		const QString text = "[" + command + "]" + marked("{count}");
		setLangCommandSkipper(&skipColourCommand);
		QCOMPARE(QString(replaceLangTag(text, lt_count, "5")), "[" + command + "]5");
		// The registered function stays in use for later calls, so it is cleared here and the
		// cases below run without it.
		setLangCommandSkipper(nullptr);
		// Without the skipper the look-alike inside the command is taken for the marker.
		QVERIFY(replaceLangTag(text, lt_count, "5").startsWith("[" + command.left(2) + "5"));
	}

	// Form 0 is for zero, form 1 for exactly 1, and form 2 for everything else, including -1, 0.5
	// and 1.5. Negative zero compares equal to zero and takes form 0.
	void countedPhrase_data() {
		QTest::addColumn<double>("number");
		QTest::addColumn<QString>("unread");
		QTest::addColumn<QString>("found");
		QTest::newRow("0") << 0. << "_not_used_" << "No messages found";
		QTest::newRow("1") << 1. << "1 unread message" << "Found 1 message";
		QTest::newRow("2") << 2. << "2 unread messages" << "Found 2 messages";
		QTest::newRow("5") << 5. << "5 unread messages" << "Found 5 messages";
		QTest::newRow("21") << 21. << "21 unread messages" << "Found 21 messages";
		QTest::newRow("-1") << -1. << "-1 unread messages" << "Found -1 messages";
		QTest::newRow("1.5") << 1.5 << "1.5 unread messages" << "Found 1.5 messages";
		QTest::newRow("0.5") << 0.5 << "0.5 unread messages" << "Found 0.5 messages";
		QTest::newRow("-0") << -0. << "_not_used_" << "No messages found";
		// A number with a fraction is written with six significant digits, so 1234567.5 turns into
		// 1.23457e+06, while a whole number, even 1e20, is written out in full.
		QTest::newRow("six digits") << 1234567.5 << "1.23457e+06 unread messages" << "Found 1.23457e+06 messages";
		QTest::newRow("large whole") << 1e20 << "100000000000000000000 unread messages"
			<< "Found 100000000000000000000 messages";
	}

	void countedPhrase() {
		QFETCH(double, number);
		QFETCH(QString, unread);
		QFETCH(QString, found);
		QCOMPARE(QString(lng_unread_bar(lt_count, number)), unread);
		QCOMPARE(QString(lng_search_found_results(lt_count, number)), found);
		// The forms can also be reached through the key of form 0. The result equals the
		// accessor's because the built-in text of lng_unread_bar has nothing around its counted
		// tag.
		QCOMPARE(QString(langPluralText(lng_unread_bar__count0, lt_count, number)), unread);
	}

	// Accessors take the tags in the order they first appear in the built-in text.
	void accessors() {
		// Forms and plain tags mix in one phrase: lng_settings_images_cached counts its images but
		// takes the size as a finished string. lng_public_accept_group_member_count has no forms
		// for count and takes it as text, hence "2 member". The "_not_used_" in two phrases is the
		// built-in text of their form 0, which shows up when such a phrase is asked for zero.
		const struct {
			const char *what;
			QString actual;
			QString expected;
		} cases[] = {
			{ "capacity", lng_pexi_cloud_capacity(lt_current, "1 GB", lt_max, "10 GB"), "Capacity: 1 GB / 10 GB" },
			{ "reconnect 0", lng_reconnecting(lt_count, 0), "Reconnect now.." },
			{ "reconnect 1", lng_reconnecting(lt_count, 1), "Reconnect in 1 s.." },
			{ "reconnect 7", lng_reconnecting(lt_count, 7), "Reconnect in 7 s.." },
			{ "reconnect 2.5", lng_reconnecting(lt_count, 2.5), "Reconnect in 2.5 s.." },
			{ "reconnect -3", lng_reconnecting(lt_count, -3), "Reconnect in -3 s.." },
			{ "last seen 0", lng_status_lastseen_minutes(lt_count, 0), "last seen _not_used_ ago" },
			{ "members 0", lng_chat_status_members(lt_count, 0), "no members" },
			{ "members 1", lng_chat_status_members(lt_count, 1), "1 member" },
			{ "online", lng_chat_status_members_online(lt_count, 3, lt_count_online, 1), "3 members, 1 online" },
			{ "box title 0", lng_box_title_members(lt_count, 0), " " },
			{ "groups 4", lng_box_title_groups(lt_count, 4), "(4)" },
			{ "send 0", lng_intro_sign_up_phone_code_send(lt_second, 0), "Send" },
			{ "send 30", lng_intro_sign_up_phone_code_send(lt_second, 30), "Resend(30)" },
			{ "images", lng_settings_images_cached(lt_count, 2, lt_size, "1.5 MB"), "2 images, 1.5 MB" },
			{ "photos 0", lng_profile_photos(lt_count, 0), "_not_used_ »" },
			{ "typing 3", lng_many_typing(lt_count, 3), "3 are typing" },
			{ "two typing", lng_users_typing(lt_user, "A", lt_second_user, "B"), "A and B are typing" },
			{ "downloaded", lng_save_downloaded(lt_ready, "A", lt_total, "B", lt_mb, "C"), "A / B C" },
			{ "forwarding 1", lng_forwarding_from(lt_user, "N", lt_count, 1), "N and 1 other" },
			{ "forwarding 4", lng_forwarding_from(lt_user, "N", lt_count, 4), "N and 4 others" },
			{ "forwarded 1", lng_forward_messages(lt_count, 1), "Forwarded message" },
			{ "owner", lng_tips_group_owner_changed(lt_oldowner, "A", lt_newowner, "B"),
				"A has migrated this group owner to B" },
			{ "unpollers", lng_group_vote_show_unpoller_detail(lt_unpoller_number, "3", lt_group_member, "10"),
				"Unpollers 3 / Group members 10" },
			{ "plain count", lng_public_accept_group_member_count(lt_count, "2", lt_group, "G"),
				"Accept 2 member joined [G]" },
			{ "quoted file", lng_mac_choose_text(lt_file, "a.txt"),
				"Choose an application to open the document \"a.txt\"." },
		};
		for (const auto &c : cases) {
			// All phrases share this line, so the message carries the label of the phrase and the
			// text that came out.
			QVERIFY2(c.actual == c.expected, qPrintable(QString("%1: '%2'").arg(c.what, c.actual)));
		}
	}
};

// Runs without any application object, so the tables, the lookups and the accessors have to work
// before a QCoreApplication exists.
QTEST_APPLESS_MAIN(LangTablesTest)
#include "tst_langtables.moc"
