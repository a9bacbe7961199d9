// The checks of the review forms: a reviewer's score against its item's range (corrected while
// typed, checked before sending) and a creator's item range (bounds of one kind, minimum below
// maximum, letters of one case).
#include "guitestsupport.h"

#include "gui/inputs/flattextarea.h"
#include "lang/lang.h"
#include "votes/createreviewwidget.h"
#include "votes/groupreviewinfoscore.h"

#include <QtTest>

namespace {

// Empties the field first, so an empty text leaves it empty, then sends one key event per
// character. The field can therefore correct itself after each key, which setting the whole text
// at once would not exercise.
void type(FlatTextarea *field, const QString &text) {
	field->setTextFast(QString());
	field->setFocus();
	QTest::keyClicks(field, text);
}

} // namespace

// Qt Test runs a slot once for each row that its twin ending in _data adds. The column names and
// types there must match the QFETCH and QTEST calls, or the run fails.
class ReviewFormsTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
	}
	void cleanupTestCase() {
		GuiTest::stopWidgetLayer();
	}

	// typed: what the reviewer types; kept: what the field holds after typing; error: the check.
	void scoreInput_data() {
		QTest::addColumn<QString>("range");
		QTest::addColumn<QString>("typed");
		QTest::addColumn<QString>("kept");
		QTest::addColumn<QString>("error");
		const auto invalid = QString(lang(lng_group_review_submit_invalid_score));
		const auto empty = QString(lang(lng_group_review_submit_empty_score));
		QTest::newRow("in range") << "0-100" << "75" << "75" << QString();
		// The cleared field makes checkScore report an empty score, not an invalid one: after 150
		// nothing is left to judge.
		QTest::newRow("above") << "0-100" << "150" << "" << empty;
		QTest::newRow("leading zeros") << "0-100" << "007" << "7" << QString();
		QTest::newRow("sign") << "0-100" << "+5" << "5" << QString();
		QTest::newRow("letters in numbers") << "0-100" << "abc" << "" << empty;
		// A minimum can't be enforced while typing, since 75 starts with a 7 that is below 60 too.
		// So the 5 stays and only checkScore refuses it.
		QTest::newRow("below minimum kept, refused") << "60-100" << "5" << "5" << invalid;
		QTest::newRow("letter") << "A-E" << "C" << "C" << QString();
		QTest::newRow("lower case outside") << "A-E" << "c" << "" << empty;
		QTest::newRow("past the range") << "A-E" << "F" << "" << empty;
		// Letter bounds count in either order: C lies between E and A as it does between A and E.
		QTest::newRow("reversed range") << "E-A" << "C" << "C" << QString();
		QTest::newRow("no minimum") << "-10" << "10" << "10" << QString();
		QTest::newRow("no maximum") << "10-" << "5" << "" << empty;
		// With ~ instead of a hyphen the text is no range, so anything typed is kept and passes
		// the check.
		QTest::newRow("free") << "1~5" << "very good" << "very good" << QString();
	}
	void scoreInput() {
		QFETCH(QString, range);
		QFETCH(QString, typed);
		QWidget parent;
		// Declared after its parent so that it is destroyed first and leaves the parent's child
		// list; otherwise the parent would delete an object on the stack.
		GroupReviewInfoScoreItem row(&parent, 3);
		row.setRange(range);
		type(row.scoreField(), typed);
		QTEST(row.scoreText(), "kept");
		QTEST(row.checkScore(), "error");
	}

	// A second letter clears a letter field; two letters set at once are refused by the check.
	void twoLettersRefused() {
		QWidget parent;
		GroupReviewInfoScoreItem row(&parent, 1);
		row.setRange("A-E");
		type(row.scoreField(), "AB");
		QCOMPARE(row.scoreText(), QString());
		{
			// Set without the correction that typing gets.
			const QSignalBlocker quiet(row.scoreField());
			row.scoreField()->setTextFast("AB");
		}
		QCOMPARE(row.checkScore(), QString(lang(lng_group_review_submit_invalid_score)));
	}

	// Another member's item name, range and score may be of any length: each keeps to its column,
	// cut short with its whole text as the tooltip, so that none is drawn over another or the input.
	void longTextsKeepToTheirColumns_data() {
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("range");
		QTest::addColumn<QString>("stored");
		// Both texts are 3000 characters long, but this one has no space to break at while the
		// other has 600.
		const auto longWord = QString(3000, QChar('W'));
		const auto words = QStringLiteral("word ").repeated(600);
		QTest::newRow("short") << "Pace" << "0-10" << QString();
		QTest::newRow("long name") << longWord << "0-99999999999" << QString();
		QTest::newRow("long range") << "Pace" << words << QString();
		QTest::newRow("no name, long range") << QString() << longWord << QString();
		QTest::newRow("all long, scored") << words << longWord << longWord;
	}
	void longTextsKeepToTheirColumns() {
		QFETCH(QString, name);
		QFETCH(QString, range);
		QFETCH(QString, stored);
		QWidget parent;
		parent.resize(800, 100);
		GroupReviewInfoScoreItem row(&parent, 1);
		row.setName(name);
		row.setRange(range);
		if (!stored.isEmpty()) {
			row.setStoredScore(stored);
		}
		row.setScoreColumnWidth(60);
		row.resize(720, 30);
		// A hidden widget gets its resize event only when shown, so the geometry is read after
		// this.
		parent.show();
		QVERIFY(QTest::qWaitForWindowExposed(&parent));
		// The search follows the row's child order, and the name label is taken below as the first
		// of the three.
		const auto labels = row.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
		QCOMPARE(labels.size(), 3);
		QVector<QRect> shown;
		for (const auto label : labels) {
			// A hidden or empty label draws nothing, so its rectangle may overlap others.
			if (!label->isHidden() && !label->text().isEmpty()) {
				shown.append(label->geometry());
			}
		}
		if (!row.scoreField()->isHidden()) {
			shown.append(row.scoreField()->geometry());
		}
		for (auto i = 0; i != shown.size(); ++i) {
			QVERIFY2(row.rect().contains(shown[i]), qPrintable(QStringLiteral("%1").arg(i)));
			// Starting at i + 1 compares each pair once: 0-1, 0-2 and 1-2 for three rectangles.
			for (auto j = i + 1; j != shown.size(); ++j) {
				QVERIFY2(!shown[i].intersects(shown[j]), qPrintable(QStringLiteral("%1 %2").arg(i).arg(j)));
			}
		}
		const auto nameLabel = labels.at(0);
		// The tooltip must be there exactly when the label's text was cut: none for Pace, the
		// whole name for 3000 letters.
		QCOMPARE(nameLabel->toolTip().isEmpty(), nameLabel->text() == name);
		if (!nameLabel->toolTip().isEmpty()) {
			QCOMPARE(nameLabel->toolTip(), name);
		}
	}

	void rangeCheck_data() {
		QTest::addColumn<QString>("low");
		QTest::addColumn<QString>("high");
		QTest::addColumn<QString>("range");
		QTest::addColumn<QString>("error");
		const auto invalid = QString(lang(lng_group_review_score_invalid_number));
		const auto missing = QString(lang(lng_group_review_score_empty_number));
		QTest::newRow("numbers") << "0" << "100" << "0-100" << QString();
		QTest::newRow("leading zero dropped") << "05" << "10" << "5-10" << QString();
		QTest::newRow("equal") << "10" << "10" << "10-10" << invalid;
		QTest::newRow("falling") << "10" << "5" << "10-5" << invalid;
		// 101 is cleared while typed, so the range reads 1- and the error is a missing bound, not
		// an invalid one.
		QTest::newRow("too large cleared") << "1" << "101" << "1-" << missing;
		QTest::newRow("letters") << "a" << "e" << "a-e" << QString();
		// Unlike numbers, where 10-5 is refused, letters may fall; only equal letters or mixed
		// case are invalid.
		QTest::newRow("letters falling") << "e" << "a" << "e-a" << QString();
		QTest::newRow("mixed case") << "a" << "A" << "a-A" << invalid;
		QTest::newRow("same letter") << "a" << "a" << "a-a" << invalid;
		QTest::newRow("letter against number") << "a" << "10" << "a-" << missing;
		QTest::newRow("no minimum") << "" << "10" << "-10" << missing;
	}
	void rangeCheck() {
		QFETCH(QString, low);
		QFETCH(QString, high);
		QWidget parent;
		CreateReviewWidgetScoreItem row(&parent, false);
		// The low bound goes in first: the row with a and 10 expects the number to be cleared
		// against the letter already there.
		type(row.lowField(), low);
		type(row.highField(), high);
		QTEST(row.scoreRange(), "range");
		QTEST(row.checkScoreRange(), "error");
	}
};

// Widgets need a QApplication, which this macro creates and the guiless one does not.
QTEST_MAIN(ReviewFormsTest)
#include "tst_reviewforms.moc"
