#include "langtestsupport.h"
#include "testsupport.h"

#include <QtTest>

using LangTest::markers;

// The language files the program carries: the built-in texts' own file (shipped as English) and
// the Chinese file with its cover, read the way the program reads them at start.
class LangFilesTest : public QObject {
	Q_OBJECT

private slots:
	void builtInFileMatchesCompiledTexts() {
		for (const QString &path : { TestSupport::sourcePath("codegen/lang/lang.strings"),
				QStringLiteral(":/langs/lang_en.strings") }) {
			const LangFileLoader loader(path, LangKeyRequest(), QStringLiteral(":/langs/lang_en_cover.strings"));
			QCOMPARE(loader.errorText(), QString());
			QCOMPARE(loader.warningText(), QString());
			for (int key = 0; key != LangKeyCount; ++key) {
				QVERIFY2(lang(LangKey(key)) == builtInLangText(LangKey(key)), langKeyNameOf(LangKey(key)));
				QVERIFY2(langBuiltIn(LangKey(key)) == builtInLangText(LangKey(key)), langKeyNameOf(LangKey(key)));
			}
		}
	}

	void chineseFileCoversEveryKey() {
		const LangFileLoader collected(QStringLiteral(":/langs/lang_zh.strings"), LangKeyRequest(LangKeyCount),
			QStringLiteral(":/langs/lang_zh_cover.strings"));
		QCOMPARE(collected.errorText(), QString());
		QCOMPARE(collected.warningText(), QString());
		QCOMPARE(QString(collected.foundTexts().value(lng_language_name)), QString::fromUtf8("中文"));

		// Applied, as at start: every text keeps the tags of its built-in text.
		const LangFileLoader applied(QStringLiteral(":/langs/lang_zh.strings"), LangKeyRequest(),
			QStringLiteral(":/langs/lang_zh_cover.strings"));
		QCOMPARE(applied.errorText(), QString());
		QCOMPARE(applied.warningText(), QString());
		int translated = 0;
		for (int key = 0; key != LangKeyCount; ++key) {
			const QString text = lang(LangKey(key));
			const QString builtIn = builtInLangText(LangKey(key));
			auto mine = markers(text), theirs = markers(builtIn);
			std::sort(mine.begin(), mine.end());
			std::sort(theirs.begin(), theirs.end());
			QVERIFY2(mine == theirs, langKeyNameOf(LangKey(key)));
			QCOMPARE(text.isEmpty(), builtIn.isEmpty());
			if (text != builtIn) {
				++translated;
			}
		}
		QVERIFY(translated > 1400);
		QCOMPARE(QString(lng_unread_bar(lt_count, 5)), QString::fromUtf8("5 条未读消息"));
		QCOMPARE(QString(lng_reconnecting(lt_count, 0)), QString::fromUtf8("立即重新连接…"));
		QCOMPARE(QString(langBuiltIn(lng_box_ok)), QString("OK"));
	}
	// The security key's passcode has one name wherever it is asked for (the sign-up form, the box
	// that opens the security mode), and it is never the word of the account's password.
	void oneNameForTheKeyPasscode_data() {
		QTest::addColumn<QString>("file");
		QTest::addColumn<QString>("cover");
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("password");
		QTest::newRow("English") << ":/langs/lang_en.strings" << ":/langs/lang_en_cover.strings" << "Pexi passcode"
			<< "password";
		QTest::newRow("Chinese") << ":/langs/lang_zh.strings" << ":/langs/lang_zh_cover.strings"
			<< QString::fromUtf8("Pexi 安全码") << QString::fromUtf8("密码");
	}
	void oneNameForTheKeyPasscode() {
		QFETCH(QString, file);
		QFETCH(QString, cover);
		QFETCH(QString, name);
		QFETCH(QString, password);
		const LangFileLoader language(file, LangKeyRequest(), cover);
		QCOMPARE(language.errorText(), QString());
		for (const auto key : { lng_intro_sign_up_passcode, lng_intro_sign_up_passcode_confirm,
				lng_intro_sign_up_error_passcode, lng_intro_sign_up_error_passcode_confirm, lng_pexi_passcode_auth,
				lng_pexi_passcode_enter_pexi, lng_pexi_passcode_wrong, lng_pexi_passcode_about }) {
			QVERIFY2(lang(key).contains(name, Qt::CaseInsensitive), qPrintable(lang(key)));
			QVERIFY2(!lang(key).contains(password, Qt::CaseInsensitive), qPrintable(lang(key)));
		}
	}
};

QTEST_GUILESS_MAIN(LangFilesTest)
#include "tst_langfiles.moc"
