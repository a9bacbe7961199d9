// The style tables at every layout: scaled values against the worked examples, plain quantities
// that must not scale, shared colour and font records and the copies between values.

#include "core/settings.h"
#include "style/style.h"
#include "style/style_start.h"

#include <QGuiApplication>
#include <QtTest>

#include <functional>
#include <set>

namespace {

// The order is shared by three things: the entries of kLayoutNames, the columns of Row::expected,
// and the scale level, which for the first four is the enumerator plus one. LayoutCount sizes the
// column array and ends the loops, so a new layout goes before it and needs a name and a column in
// the same place.
enum Layout { L100, L125, L150, L200, Retina, LayoutCount };
const char *const kLayoutNames[] = { "100%", "125%", "150%", "200%", "retina" };

// L125 has the value 1 and so asks for level 2. The high-density layout is not a fifth level: it
// is level 1 with the flag set, which keeps lengths at 100 % and doubles the sprite rectangles.
void fillLayout(int layout) {
	if (layout == Retina) {
		style::internal::fillStyles(1, true);
	} else {
		style::internal::fillStyles(layout + 1, false);
	}
}

QString text(double v) {
	return QString::number(v);
}
QString text(const QPoint &p) {
	return QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
}
QString text(const QSize &s) {
	return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}
// Left, top, right, bottom, the same order as in the expected strings of the table; "26,30,34,8"
// is left 26, top 30, right 34, bottom 8.
QString text(const QMargins &m) {
	return QStringLiteral("%1,%2,%3,%4").arg(m.left()).arg(m.top()).arg(m.right()).arg(m.bottom());
}
// Position first, then size, so "142,43 22x22" in the table is a sprite at x 142, y 43. A
// rectangle reads differently from margins, which print four numbers separated by commas alone.
QString text(const QRect &r) {
	return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// One value with its expected text per layout. The value is read through a function and not
// stored, because it changes with each fill while the row stays the same.
struct Row {
	const char *name;
	// Run after the fill, so it gives the value of the layout now in force.
	std::function<QString()> read;
	// Expected text at 100, 125, 150, 200 % and in the high-density layout.
	QString expected[LayoutCount];
};

// The text() overload is picked at compile time from T, while the value is read when the returned
// function runs. The lambda keeps a reference, so the argument has to outlive it. The style values
// and the fields of the style records are globals and do; a temporary or a local would leave the
// reference dangling.
template <typename T>
std::function<QString()> reader(const T &value) {
	return [&value] { return text(value); };
}

// Worked values: exact halves go toward zero, each component on its own, plain quantities and
// non-sprite values stay at 100 % in the high-density layout.
const std::vector<Row> &rows() {
	// Built once, on the first call, and valid for later fills because the readers refer to the
	// live values. How the rounding works out: dlgHeight 62 at 125 % is 77.5 and becomes 77,
	// titleHeight 39 is 48.75 and becomes 49, setHeaderLeft -1 at 150 % is -1.5 and becomes -1. A
	// sprite such as titleIconImg has the same text in the last two columns, whereas a plain
	// position or size repeats its first column in the last one.
	static const std::vector<Row> result = {
		{ "fsize", reader(st::fsize), { "14", "17", "21", "28", "14" } },
		{ "boxWidth", reader(st::boxWidth), { "320", "400", "480", "640", "320" } },
		{ "wndMinWidth", reader(st::wndMinWidth), { "680", "850", "1020", "1360", "680" } },
		{ "wndDefHeight", reader(st::wndDefHeight), { "620", "775", "930", "1240", "620" } },
		{ "titleHeight", reader(st::titleHeight), { "39", "49", "58", "78", "39" } },
		{ "dlgHeight", reader(st::dlgHeight), { "62", "77", "93", "124", "62" } },
		{ "dlgPhotoSize", reader(st::dlgPhotoSize), { "46", "57", "69", "92", "46" } },
		{ "dlgMaxWidth", reader(st::dlgMaxWidth), { "350", "437", "525", "700", "350" } },
		{ "msgMaxWidth", reader(st::msgMaxWidth), { "430", "537", "645", "860", "430" } },
		{ "boxPadding", reader(st::boxPadding), { "26,30,34,8", "32,37,42,10", "39,45,51,12", "52,60,68,16", "26,30,34,8" } },
		{ "msgPadding", reader(st::msgPadding), { "13,7,13,8", "16,9,16,10", "19,10,19,12", "26,14,26,16", "13,7,13,8" } },
		{ "introTextSize", reader(st::introTextSize), { "500x93", "625x116", "750x139", "1000x186", "500x93" } },
		{ "titleIconImg", reader(st::titleIconImg), { "160,100 26x26", "200,125 32x32", "240,150 39x39", "320,200 52x52", "320,200 52x52" } },
		{ "setHeaderLeft", reader(st::setHeaderLeft), { "-1", "-1", "-1", "-2", "-1" } },
		{ "msgViewsPos", reader(st::msgViewsPos), { "0,-4", "0,-5", "0,-6", "0,-8", "0,-4" } },
		{ "lineWidth", reader(st::lineWidth), { "1", "1", "1", "2", "1" } },
		{ "dlgUnreadRadius", reader(st::dlgUnreadRadius), { "2", "2", "3", "4", "2" } },
		{ "boxShadowShift", reader(st::boxShadowShift), { "2", "2", "3", "4", "2" } },
		{ "msgReplyBarPos", reader(st::msgReplyBarPos), { "1,0", "1,0", "1,0", "2,0", "1,0" } },
		{ "boxBlueShadow", reader(st::boxBlueShadow), { "132,108 1x4", "165,135 1x5", "198,162 1x6", "264,216 2x8", "264,216 2x8" } },
		{ "slideShadow", reader(st::slideShadow), { "348,71 48x1", "435,89 60x1", "522,106 72x1", "696,142 96x2", "696,142 96x2" } },
		{ "emojiPadding", reader(st::emojiPadding), { "0", "0", "0", "0", "0" } },
		{ "introSlideDelta", reader(st::introSlideDelta), { "0", "0", "0", "0", "0" } },
		{ "dlgChatImgPos", reader(st::dlgChatImgPos), { "1,4", "1,5", "1,6", "2,8", "1,4" } },
		{ "photoLoaderSkip", reader(st::photoLoaderSkip), { "6", "7", "9", "12", "6" } },
		{ "mediaMaxWidth", reader(st::mediaMaxWidth), { "250", "312", "375", "500", "250" } },
		{ "maxFieldHeight", reader(st::maxFieldHeight), { "220", "275", "330", "440", "220" } },
		{ "notifyWidth", reader(st::notifyWidth), { "316", "395", "474", "632", "316" } },
		{ "notifyHeight", reader(st::notifyHeight), { "80", "100", "120", "160", "80" } },
		{ "profileMaxWidth", reader(st::profileMaxWidth), { "410", "512", "615", "820", "410" } },
		{ "emojiPanWidth", reader(st::emojiPanWidth), { "345", "431", "517", "690", "345" } },
		{ "emojiPanMaxHeight", reader(st::emojiPanMaxHeight), { "366", "457", "549", "732", "366" } },
		{ "mediaPadding", reader(st::mediaPadding), { "7,6,7,6", "9,7,9,7", "10,9,10,9", "14,12,14,12", "7,6,7,6" } },
		{ "emojiPanSize", reader(st::emojiPanSize), { "45x41", "56x51", "67x61", "90x82", "45x41" } },
		{ "mediaDocOutImg", reader(st::mediaDocOutImg), { "6,146 48x48", "7,182 60x60", "9,219 72x72", "12,292 96x96", "12,292 96x96" } },
		{ "mvMore", reader(st::mvMore), { "376,445 5x21", "470,556 6x26", "564,667 7x31", "752,890 10x42", "752,890 10x42" } },
		{ "textRectMargins", reader(st::textRectMargins), { "-2,-1,-2,-1", "-2,-1,-2,-1", "-3,-1,-3,-1", "-4,-2,-4,-2", "-2,-1,-2,-1" } },
		{ "newGroupInfoPadding", reader(st::newGroupInfoPadding), { "0,-4,0,1", "0,-5,0,1", "0,-6,0,1", "0,-8,0,2", "0,-4,0,1" } },
		{ "profileNameTop", reader(st::profileNameTop), { "-1", "-1", "-1", "-2", "-1" } },
		{ "notifyClosePos", reader(st::notifyClosePos), { "1,2", "1,2", "1,3", "2,4", "1,2" } },
		{ "contactsNameTop", reader(st::contactsNameTop), { "2", "2", "3", "4", "2" } },
		{ "mvTransparentBrush", reader(st::mvTransparentBrush), { "9,124 8x8", "11,155 10x10", "13,186 12x12", "18,248 16x16", "18,248 16x16" } },
		{ "mvControlMargin", reader(st::mvControlMargin), { "0", "0", "0", "0", "0" } },
		{ "overviewNodeNormalFileHeight", reader(st::overviewNodeNormalFileHeight), { "70", "87", "105", "140", "70" } },
		{ "organizationSpreadIconSkip", reader(st::organizationSpreadIconSkip), { "3", "4", "4", "6", "3" } },
		{ "webPageBar", reader(st::webPageBar), { "2", "2", "3", "4", "2" } },
		{ "overviewTypeInnerItemSkip", reader(st::overviewTypeInnerItemSkip), { "1", "1", "1", "2", "1" } },
		{ "passcodePadding", reader(st::passcodePadding), { "0,22,0,3", "0,27,0,4", "0,33,0,4", "0,44,0,6", "0,22,0,3" } },
		{ "backgroundSize", reader(st::backgroundSize), { "108x193", "135x241", "162x289", "216x386", "108x193" } },
		{ "groupMemberInnerMaxHeight", reader(st::groupMemberInnerMaxHeight), { "265", "331", "397", "530", "265" } },
		{ "overviewPhotoChecked", reader(st::overviewPhotoChecked), { "278,308 32x32", "347,385 40x40", "417,462 48x48", "556,616 64x64", "556,616 64x64" } },
		{ "photoLoader", reader(st::photoLoader), { "52x22", "65x27", "78x33", "104x44", "52x22" } },
		{ "voteStyleBoxWidth", reader(st::voteStyleBoxWidth), { "1000", "1250", "1500", "2000", "1000" } },
		{ "voteStyleCreateOptionWidth", reader(st::voteStyleCreateOptionWidth), { "450", "562", "675", "900", "450" } },
		{ "reviewStyleCreateScoreNumberX", reader(st::reviewStyleCreateScoreNumberX), { "394", "492", "591", "788", "394" } },
		{ "webbroswerDefaultHeight", reader(st::webbroswerDefaultHeight), { "850", "1062", "1275", "1700", "850" } },
		{ "workspaceAppOpenSize", reader(st::workspaceAppOpenSize), { "76x30", "95x37", "114x45", "152x60", "76x30" } },
		{ "screenShotMargin", reader(st::screenShotMargin), { "1", "1", "1", "2", "1" } },
		{ "screenShotColorVerSpacing", reader(st::screenShotColorVerSpacing), { "2", "2", "3", "4", "2" } },

		// Plain quantities never scale.
		{ "slideDuration", reader(st::slideDuration), { "240", "240", "240", "240", "240" } },
		{ "notifyWaitLongHide", reader(st::notifyWaitLongHide), { "20000", "20000", "20000", "20000", "20000" } },
		{ "notifyWaitShortHide", reader(st::notifyWaitShortHide), { "0", "0", "0", "0", "0" } },
		{ "mvBgOpacity", reader(st::mvBgOpacity), { "0.92", "0.92", "0.92", "0.92", "0.92" } },
		{ "mvIconOverOpacity", reader(st::mvIconOverOpacity), { "1", "1", "1", "1", "1" } },
		{ "slideShift", reader(st::slideShift), { "0.3", "0.3", "0.3", "0.3", "0.3" } },
		{ "photoLoaderCnt", reader(st::photoLoaderCnt), { "3", "3", "3", "3", "3" } },
		{ "groupWaterMarkLeanAngle", reader(st::groupWaterMarkLeanAngle), { "30", "30", "30", "30", "30" } },

		// Record fields: rebuilt per level, sprites alone doubled in the high-density layout.
		{ "defaultRadiobutton.width", reader(st::defaultRadiobutton.width), { "-46", "-57", "-69", "-92", "-46" } },
		{ "titleTextButton.width", reader(st::titleTextButton.width), { "-14", "-17", "-21", "-28", "-14" } },
		{ "titleBackButton.width", reader(st::titleBackButton.width), { "-30", "-37", "-45", "-60", "-30" } },
		{ "historyScroll.bottomShadow", reader(st::historyScroll.bottomShadow), { "-1", "-1", "-1", "-2", "-1" } },
		{ "defaultBoxButton.height", reader(st::defaultBoxButton.height), { "36", "45", "54", "72", "36" } },
		{ "defaultBoxButton.textTop", reader(st::defaultBoxButton.textTop), { "8", "10", "12", "16", "8" } },
		{ "defaultBoxButton.width", reader(st::defaultBoxButton.width), { "-24", "-30", "-36", "-48", "-24" } },
		{ "defaultBoxButton.duration", reader(st::defaultBoxButton.duration), { "200", "200", "200", "200", "200" } },
		{ "cbDefFlat.image", reader(st::cbDefFlat.image), { "142,43 22x22", "177,54 27x27", "213,64 33x33", "284,86 44x44", "284,86 44x44" } },
		{ "cbDefFlat.height", reader(st::cbDefFlat.height), { "22", "27", "33", "44", "22" } },
		{ "emojiScroll.topSkip", reader(st::emojiScroll.topSkip), { "48", "60", "72", "96", "48" } },
		{ "scrollDef.hiding", reader(st::scrollDef.hiding), { "1000", "1000", "1000", "1000", "1000" } },
		{ "boxScroll.hiding", reader(st::boxScroll.hiding), { "0", "0", "0", "0", "0" } },
		{ "defaultPopupMenu.arrow", reader(st::defaultPopupMenu.arrow), { "0,126 4x7", "0,157 5x9", "0,189 6x10", "0,252 8x14", "0,252 8x14" } },
		{ "defaultPopupMenu.shadow", reader(st::defaultPopupMenu.shadow), { "241,46 6x6", "301,57 7x7", "361,69 9x9", "482,92 12x12", "482,92 12x12" } },
		{ "defaultPopupMenu.itemPadding", reader(st::defaultPopupMenu.itemPadding), { "20,8,20,7", "25,10,25,9", "30,12,30,10", "40,16,40,14", "20,8,20,7" } },
		{ "mvPopupMenu.shadow", reader(st::mvPopupMenu.shadow), { "0,0 0x0", "0,0 0x0", "0,0 0x0", "0,0 0x0", "0,0 0x0" } },
		{ "boxSearchField.iconPosition", reader(st::boxSearchField.iconPosition), { "15,14", "19,17", "22,21", "30,28", "15,14" } },
		{ "boxSearchField.icon", reader(st::boxSearchField.icon), { "227,21 24x24", "284,26 30x30", "340,31 36x36", "454,42 48x48", "454,42 48x48" } },
		{ "boxTextStyle.lineHeight", reader(st::boxTextStyle.lineHeight), { "22", "27", "33", "44", "22" } },
		{ "aboutLabel.width", reader(st::aboutLabel.width), { "330", "412", "495", "660", "330" } },
		{ "introLabel.width", reader(st::introLabel.width), { "0", "0", "0", "0", "0" } },
		{ "defaultInputField.placeholderShift", reader(st::defaultInputField.placeholderShift), { "50", "62", "75", "100", "50" } },
		{ "mvButton.icon", reader(st::mvButton.icon), { "0,0 0x0", "0,0 0x0", "0,0 0x0", "0,0 0x0", "0,0 0x0" } },
		{ "defaultSwitcher.height", reader(st::defaultSwitcher.height), { "32", "40", "48", "64", "32" } },
		{ "defaultSwitcher.border", reader(st::defaultSwitcher.border), { "1", "1", "1", "2", "1" } },
		{ "defaultSwitcher.duration", reader(st::defaultSwitcher.duration), { "120", "120", "120", "120", "120" } },
	};
	return result;
}

// Goes through the shared record, so the colour must have been filled first; a null colour has to
// be tested with isNull() instead. The result includes alpha, which the comparisons of
// half-transparent colours rely on.
QRgb rgba(const style::color &c) {
	return c->color.rgba();
}

} // namespace

// QtTest runs the slots in the order of declaration, and the first two depend on it. startUpState
// needs tables that nothing has filled yet, and fontsMeasuredOnFirstRead needs font records whose
// measures nobody has read. The other tests fill the tables themselves. cleanupTestCase is
// recognised by its name and runs last wherever it is declared.
class StyleTablesTest : public QObject {
	Q_OBJECT

private slots:
	void cleanupTestCase();
	void startUpState();
	void fontsMeasuredOnFirstRead();
	void scaledValues();
	void spriteSheetPerLayout();
	void paletteSharesRecords();
	void paletteSameAtEveryLayout();
	void recordFieldsAndCopies();
	void recordCopiesShareColours();
	void fontsPerLevel();
	void fontsShareRecords();
	void initStylesFollowsTheScaleSettings();
};

// Before the initialiser runs every value holds 100 % and no colour or font exists; a level
// outside 1..4 changes no value and builds no font.
void StyleTablesTest::startUpState() {
	QCOMPARE(st::boxWidth, 320.);
	QCOMPARE(st::spriteFile, QStringLiteral(":/gui/art/sprite.png"));
	QCOMPARE(style::_spriteWidth, 396);
	// The null and validity tests do not go through the record, which does not exist yet at this
	// point.
	QVERIFY(st::white.isNull());
	QVERIFY(st::defaultBoxButton.textBg.isNull());
	QVERIFY(!st::normalFont.valid());
	// The easing functions are in place before the first fill, unlike the colours and fonts.
	QVERIFY(st::slideFunction == &anim::easeOutCirc);
	QVERIFY(st::introErrFunc == &anim::linear);
	QVERIFY(st::notifySlowHideFunc == &anim::easeInCirc);

	// Level 0 still gets as far as the colours: the last check of this test finds white filled,
	// while sizes, sprite rectangles and fonts are as they were. Colours therefore do not depend
	// on a valid level.
	style::internal::fillStyles(0, false);
	QCOMPARE(st::boxWidth, 320.);
	QCOMPARE(st::cbDefFlat.image, QRect(142, 43, 22, 22));
	QVERIFY(!st::normalFont.valid());
	QVERIFY(!st::defaultBoxButton.font.valid());
	QVERIFY(style::_fontFamilies.isEmpty());
	QVERIFY(!st::white.isNull());
}

// The tables make every font record, yet a font is matched (its measures taken) only when one
// of its measures is first read: the first window draws with a few of them.
void StyleTablesTest::fontsMeasuredOnFirstRead() {
	fillLayout(L100);
	// Keeps the loop below from passing on an empty or nearly empty map.
	QVERIFY(style::_fontsMap.size() > 5);
	// qAsConst stops the range loop from detaching the shared Qt container, which would copy it
	// just to be read.
	for (const auto data : qAsConst(style::_fontsMap)) {
		QVERIFY(!data->measured());
	}
	const auto font = st::normalFont;
	// This read is what triggers the measuring, so it has to come before the check of measured().
	// The earlier loop asked measured() alone, which leaves the record unmeasured.
	const int height = font->height;
	QVERIFY(font->measured());
	QCOMPARE(height, QFontMetrics(font->qfont).height());
	QCOMPARE(int(font->ascent), QFontMetrics(font->qfont).ascent());
	// The ellipsis is measured as three single dots, not as the width of the string "...", which
	// kerning could make different.
	QCOMPARE(int(font->ellipsisWidth), 3 * QFontMetrics(font->qfont).horizontalAdvance(QLatin1Char('.')));
	// Counts over the whole map again: three measures of normalFont have been read by now, and
	// exactly one record may have been measured. A fill or a read that touched another font would
	// raise the count.
	auto measured = 0;
	for (const auto data : qAsConst(style::_fontsMap)) {
		measured += data->measured() ? 1 : 0;
	}
	QCOMPARE(measured, 1);
}

// The layouts follow one another without a reset, so this also shows that each fill starts from
// the 100 % values and not from the last result. If scaling piled up, boxWidth would go from 400
// at 125 % to 600 at 150 %, where the table expects 480.
void StyleTablesTest::scaledValues() {
	for (int layout = 0; layout != LayoutCount; ++layout) {
		fillLayout(layout);
		for (const Row &row : rows()) {
			const QString actual = row.read();
			// Compared as text, so a rectangle or margins match in all four components at once. A
			// failed QVERIFY2 leaves the slot, so the first mismatch is the one reported, with its
			// name and layout.
			QVERIFY2(actual == row.expected[layout],
				qPrintable(QStringLiteral("%1 at %2: %3, expected %4")
					.arg(row.name, kLayoutNames[layout], actual, row.expected[layout])));
		}
	}
}

void StyleTablesTest::spriteSheetPerLayout() {
	// The sheet widths are 396 times the scale: 495 at 125 %, 594 at 150 % and 792 at 200 %. The
	// high-density layout uses the 200 % sheet, which is why its sprite rectangles are doubled
	// although its lengths are not.
	const struct {
		int layout;
		int width;
		const char *file;
	} cases[] = {
		{ L100, 396, ":/gui/art/sprite.png" },
		{ L125, 495, ":/gui/art/sprite_125x.png" },
		{ L150, 594, ":/gui/art/sprite_150x.png" },
		{ L200, 792, ":/gui/art/sprite_200x.png" },
		{ Retina, 792, ":/gui/art/sprite_200x.png" },
	};
	for (const auto &c : cases) {
		fillLayout(c.layout);
		QCOMPARE(style::_spriteWidth, c.width);
		QCOMPARE(st::spriteFile, QString::fromLatin1(c.file));
	}
}

void StyleTablesTest::paletteSharesRecords() {
	fillLayout(L100);
	// Equal components share one record, by value or as a copy.
	const style::color *whites[] = {
		&st::white, &st::counterColor, &st::setBG, &st::dlgUnreadColor, &st::dlgBG, &st::msgInBg,
		&st::msgServiceColor, &st::msgDateImgColor, &st::msgReceiptColor, &st::topArticleContainerBG,
		&st::workspaceBoxTitleColor, &st::wndBG, &st::boxBg, &st::dlgActiveUnreadBG, &st::dlgActiveColor,
		&st::topBarBG, &st::notifyBG,
	};
	// v() gives the record's address, so this is a test of identity and stronger than equal
	// components. owns() is false because the colour refers to a shared record; it turns true once
	// set() gives a colour a value of its own, as recordCopiesShareColours shows.
	for (const style::color *c : whites) {
		QCOMPARE(c->v(), st::white.v());
		QVERIFY(!c->owns());
	}
	QCOMPARE(rgba(st::white), qRgba(255, 255, 255, 255));

	// Alpha is part of the value.
	QVERIFY(st::transparent.v() != st::white.v());
	QVERIFY(st::almostTransparent.v() != st::white.v());
	QVERIFY(st::almostTransparent.v() != st::transparent.v());
	// White, transparent and almostTransparent all have the components 255, 255, 255 and differ in
	// alpha alone: 255, 0 and 13. Sharing by red, green and blue would merge them.
	QCOMPARE(rgba(st::transparent), qRgba(255, 255, 255, 0));
	QCOMPARE(rgba(st::almostTransparent), qRgba(255, 255, 255, 13));

	QCOMPARE(st::msgInReplyBarColor.v(), st::msgInReplyBarSelColor.v());
	QCOMPARE(st::mediaInColor.v(), st::msgInDateColor.v());
	for (const style::color *c : { &st::boxBlueTitleSecBg, &st::titleSecBG, &st::dlgActiveSecBG,
			&st::noContactsColor, &st::dragColor, &st::mentionFg }) {
		QCOMPARE(c->v(), st::mainSecBG.v());
	}
	QCOMPARE(st::dragDropColor.v(), st::btnYesColor.v());
	QCOMPARE(rgba(st::msgSelectOverlay), qRgba(53, 140, 212, 76));
	// A record carries a pen and a brush made from its colour. The pen has to keep the alpha of
	// 41, and the brush has to be solid, since a default QBrush has no pattern and paints nothing.
	QCOMPARE(st::msgInShadow->pen.color(), QColor(116, 142, 162, 41));
	QCOMPARE(st::counterBG->brush.color(), QColor(242, 60, 52));
	QCOMPARE(st::counterBG->brush.style(), Qt::SolidPattern);
}

void StyleTablesTest::paletteSameAtEveryLayout() {
	fillLayout(L100);
	const QRgb expected[] = { rgba(st::mainGreen), rgba(st::wndBG), rgba(st::msgServiceBg), rgba(st::dlgActiveSecBG) };
	// The address is kept, not the colour, to be compared after each later fill. Code that holds a
	// record pointer across a change of scale depends on it staying the same.
	const style::ColorData *white = st::white.v();
	// Begins with L100 once more, so filling the same layout twice is covered as well as changing
	// it.
	for (int layout = 0; layout != LayoutCount; ++layout) {
		fillLayout(layout);
		const QRgb actual[] = { rgba(st::mainGreen), rgba(st::wndBG), rgba(st::msgServiceBg), rgba(st::dlgActiveSecBG) };
		for (int i = 0; i != 4; ++i) {
			QCOMPARE(actual[i], expected[i]);
		}
		// Filling again interns into the very same records.
		QCOMPARE(st::white.v(), white);
	}
}

// Checks record fields that must come out the same at all layouts, so the expected values stand
// here once and not per column. Comparing v() proves that a field shares the record of the named
// colour; comparing rgba() proves the value alone.
void StyleTablesTest::recordFieldsAndCopies() {
	for (int layout = 0; layout != LayoutCount; ++layout) {
		fillLayout(layout);
		// A field taken over from another record keeps its colour although the rebuild emptied it.
		QCOMPARE(rgba(st::cancelBoxButton.textBgOver), qRgba(237, 247, 255, 255));
		QCOMPARE(rgba(st::newGroupDescription.borderFg), qRgba(224, 224, 224, 255));
		QCOMPARE(rgba(st::defaultBoxButton.textFg), qRgba(47, 159, 234, 255));
		QCOMPARE(st::defaultBoxButton.textBg.v(), st::white.v());
		QCOMPARE(st::btnDefLink.color.v(), st::btnYesColor.v());
		QCOMPARE(st::defaultTextStyle.selectOverlay.v(), st::msgSelectOverlay.v());
		QCOMPARE(rgba(st::aboutVersionLink.color), qRgba(153, 153, 153, 255));
		QVERIFY(st::rbEmoji.overFunc == &anim::easeOutCirc);
		QVERIFY(st::inpIntroPhone.phShiftFunc == &anim::linear);
		// Cursor and alignment are codes and not lengths, so scaling would corrupt them: a 4 taken
		// for a length would read 6 at 150 %.
		QCOMPARE(st::dlgFilter.cursor, 4);
		QCOMPARE(st::dlgFilter.align, 129);
		QCOMPARE(st::introLogo.align, 132);
		QCOMPARE(st::defaultInputField.placeholderAlign, 33);
		QCOMPARE(rgba(st::scrollDef.barColor), qRgba(0, 0, 0, 83));
		QCOMPARE(rgba(st::scrollDef.barOverColor), qRgba(0, 0, 0, 122));
		QCOMPARE(rgba(st::historyScroll.bgOverColor), qRgba(137, 160, 180, 107));
		QCOMPARE(st::defaultPopupMenu.itemFont, st::normalFont);
		QCOMPARE(st::btnDefLink.overFont, st::linkOverFont);
		QCOMPARE(st::serviceTextStyle.linkFont, st::semiboldFont);
		QCOMPARE(st::defaultSwitcher.bgOver.v(), st::btnHoverBg.v());
		QCOMPARE(rgba(st::defaultSwitcher.activeFill), qRgba(78, 179, 238, 255));
		QCOMPARE(st::defaultSwitcher.font, st::boxTextFont);
	}
}

// A widget's copy of a record shares its colours; dropping or overwriting the copy leaves the
// table's record as it was.
void StyleTablesTest::recordCopiesShareColours() {
	fillLayout(L100);
	{
		style::flatButton copy = st::btnSend;
		QCOMPARE(copy.bgColor.v(), st::btnSend.bgColor.v());
		QCOMPARE(copy.font, st::btnSend.font);
		style::flatButton empty = copy;
		// Overwrites a copy that still refers to shared records with null colours and invalid
		// fonts. The assignment may let go of the references but must not touch the records behind
		// them, which btnSend and copy still use.
		empty = style::flatButton(style::color(), style::color(), 0, style::color(), style::color(), 0, 0,
			style::font(), 0, style::color(), style::color(), style::font(), 0, 0, 0);
		QVERIFY(empty.bgColor.isNull());
		QVERIFY(!empty.font.valid());
		// Has to give the copy a colour of its own. Writing through to the shared record would
		// turn white into 1, 2, 3 for all the colours that share it.
		copy.bgColor.set(QColor(1, 2, 3));
		QVERIFY(copy.bgColor.owns());
	}
	// Read after the block, when both copies are destroyed, one owning its background colour and
	// the other holding a null one. The table's button must still refer to the white record, and
	// that record must still be white.
	QCOMPARE(rgba(st::btnSend.bgColor), qRgba(255, 255, 255, 255));
	QCOMPARE(st::btnSend.bgColor.v(), st::white.v());
	QCOMPARE(rgba(st::white), qRgba(255, 255, 255, 255));
}

void StyleTablesTest::fontsPerLevel() {
	// Font sizes round like the lengths: emojiText 15 becomes 18.75 and so 19 at 125 %, 22.5 and
	// so 22 at 150 %. In the high-density layout they stay at the 100 % size.
	const struct {
		int layout;
		int normal, dlgUnread, introHeader, emojiText, profileHeader, passcodeHeader, boxButton;
	} cases[] = {
		{ L100, 14, 12, 40, 15, 17, 19, 14 },
		{ L125, 17, 15, 50, 19, 21, 24, 17 },
		{ L150, 21, 18, 60, 22, 25, 28, 21 },
		{ L200, 28, 24, 80, 30, 34, 38, 28 },
		{ Retina, 14, 12, 40, 15, 17, 19, 14 },
	};
	for (const auto &c : cases) {
		fillLayout(c.layout);
		// family() is an index into this list, 0 for Open Sans and 1 for Open Sans Semibold. The
		// list must hold the same two names after each fill; a fill that appended them again would
		// fail here from the second case on.
		QCOMPARE(style::_fontFamilies, QVector<QString>({ "Open Sans", "Open Sans Semibold" }));
		QCOMPARE(st::normalFont->size(), c.normal);
		// The size is in pixels, not points, so it does not vary with the screen's logical
		// resolution.
		QCOMPARE(st::normalFont->qfont.pixelSize(), c.normal);
		QCOMPARE(st::dlgUnreadFont->size(), c.dlgUnread);
		// Bold is a flag on the record and becomes the weight of the QFont. Semibold is a family
		// of its own, as the family index 1 of the box button's font shows below.
		QCOMPARE(st::dlgUnreadFont->flags(), unsigned(style::FontBold));
		QCOMPARE(st::dlgUnreadFont->qfont.weight(), int(QFont::Bold));
		QCOMPARE(st::introHeaderFont->size(), c.introHeader);
		QCOMPARE(st::emojiTextFont->size(), c.emojiText);
		QCOMPARE(st::profileHeaderFont->size(), c.profileHeader);
		QCOMPARE(st::passcodeHeaderFont->size(), c.passcodeHeader);
		QCOMPARE(st::defaultBoxButton.font->size(), c.boxButton);
		QCOMPARE(st::defaultBoxButton.font->family(), 1);
		QCOMPARE(st::defaultBoxButton.font, st::semiboldFont);
	}
}

// Fonts that agree in size, family and flags share one record, whatever name they have in the
// tables. v() compares the record addresses.
void StyleTablesTest::fontsShareRecords() {
	fillLayout(L150);
	QCOMPARE(st::linkFont.v(), st::normalFont.v());
	QCOMPARE(st::mentionFont.v(), st::normalFont.v());
	QCOMPARE(st::webPageDescriptionFont.v(), st::normalFont.v());
	QCOMPARE(st::msgFont.v(), st::normalFont.v());
	QCOMPARE(st::dlgFont.v(), st::normalFont.v());
	QCOMPARE(st::msgNameFont.v(), st::semiboldFont.v());
	QCOMPARE(st::msgNameFont->family(), 1);
	QCOMPARE(st::msgNameFont->qfont.family(), QStringLiteral("Open Sans Semibold"));
	QCOMPARE(st::normalFont->qfont.family(), QStringLiteral("Open Sans"));

	// Same size and family as normalFont, and only the underline flag differs, so the flags must
	// count when records are shared. Otherwise the plain text would be underlined too, or the link
	// under the mouse would not.
	QVERIFY(st::linkOverFont != st::normalFont);
	QCOMPARE(st::linkOverFont->size(), st::normalFont->size());
	QCOMPARE(st::linkOverFont->family(), st::normalFont->family());
	QCOMPARE(st::linkOverFont->flags(), unsigned(style::FontUnderline));
	QVERIFY(st::linkOverFont->qfont.underline());
	// Asking a font for its underlined variant must lead to the one the tables already use.
	QCOMPARE(st::normalFont->underline(true), st::linkOverFont);

	// Every font of the tables is one of the two families, so the table holds no third name.
	std::set<const style::FontData *> fonts;
	for (const style::FontData *data : qAsConst(style::_fontsMap)) {
		QVERIFY(data->family() == 0 || data->family() == 1);
		// The set counts distinct records, so an address listed twice in the map would count once.
		fonts.insert(data);
	}
	QVERIFY(fonts.size() > 10);
}

// The level comes from the user's choice when there is one, else from the screen; the
// high-density layout runs at 100 % with doubled sprites and keeps the stored choice.
void StyleTablesTest::initStylesFollowsTheScaleSettings() {
	// screen and real are the inputs, with dbisAuto in real meaning that the user chose nothing;
	// the fields from realAfter on are what initStyles() must leave. For 125 % chosen on a 200 %
	// screen the choice wins: boxWidth is 320 * 1.25 = 400, and the checkbox at 142,43 moves to
	// 177,54 because 177.5 goes down and 53.75 goes up. In the high-density rows the checkbox is
	// doubled while boxWidth stays 320.
	const struct {
		const char *name;
		int screen, real;
		bool retina;
		int realAfter, fsize, boxWidth, normalFont, spriteWidth;
		QRect checkbox;
	} cases[] = {
		{ "screen 100%", dbisOne, dbisAuto, false, dbisAuto, 14, 320, 14, 396, QRect(142, 43, 22, 22) },
		{ "screen 150%", dbisOneAndHalf, dbisAuto, false, dbisAuto, 21, 480, 21, 594, QRect(213, 64, 33, 33) },
		{ "chosen 125% on a 200% screen", dbisTwo, dbisOneAndQuarter, false, dbisOneAndQuarter, 17, 400, 17, 495, QRect(177, 54, 27, 27) },
		{ "chosen 200%", dbisOne, dbisTwo, false, dbisTwo, 28, 640, 28, 792, QRect(284, 86, 44, 44) },
		{ "retina, stored 150%", dbisOne, dbisOneAndHalf, true, dbisOne, 14, 320, 14, 792, QRect(284, 86, 44, 44) },
		{ "retina, stored 200%", dbisTwo, dbisTwo, true, dbisOne, 14, 320, 14, 792, QRect(284, 86, 44, 44) },
	};
	// Alone, and after the layout was written ahead (as the start does, before the fonts); the
	// layout written ahead for another scale is not taken for this one.
	enum Order { Alone, LayoutAhead, StaleLayoutAhead };
	for (const auto order : { Alone, LayoutAhead, StaleLayoutAhead }) {
		for (const auto &c : cases) {
			const auto name = QByteArray(c.name) + (order == Alone ? "" : order == LayoutAhead ? ", layout ahead" : ", stale layout ahead");
			// All four settings are written for each case, because they are global and the case
			// before leaves its own behind; a high-density case even changes the real scale to
			// dbisOne.
			cSetScreenScale(c.screen);
			cSetRealScale(c.real);
			cSetConfigScale(c.real);
			cSetRetina(c.retina);
			if (order == LayoutAhead) {
				style::initLayout();
				// The layout values must be right already here, before initStyles() has run.
				QVERIFY2(st::fsize == c.fsize, name.constData());
			} else if (order == StaleLayoutAhead) {
				// Makes a layout that differs from the wanted one in each case: the high-density
				// flag is flipped, the screen scale changed, and the choice cleared so that the
				// screen scale counts. For the first case fsize is 14 either way, but the sheet is
				// 792 wide instead of 396, so the sprite checks below would notice a stale layout.
				cSetRetina(!c.retina);
				cSetScreenScale(c.screen == dbisTwo ? dbisOne : dbisTwo);
				cSetRealScale(dbisAuto);
				style::initLayout();
				// The settings of the case come back before initStyles(), which must see that they
				// no longer match the layout written ahead and fill it anew.
				cSetScreenScale(c.screen);
				cSetRealScale(c.real);
				cSetRetina(c.retina);
			}
			// Taken before initStyles() and compared in the LayoutAhead order alone; in the other
			// two orders the sheet may rightly change.
			const auto sheet = st::spriteFile;
			style::initStyles();
			if (order == LayoutAhead) {
				QVERIFY2(st::spriteFile == sheet, name.constData());
			}
			// An automatic scale stays dbisAuto even though a level was derived from the screen.
			// In the high-density layout the real scale becomes dbisOne, while the config scale
			// checked next still holds the stored choice, so that choice is not lost.
			QVERIFY2(cRealScale() == c.realAfter, name.constData());
			QVERIFY2(cConfigScale() == c.real, name.constData());
			QVERIFY2(st::fsize == c.fsize, name.constData());
			QVERIFY2(st::boxWidth == c.boxWidth, name.constData());
			QVERIFY2(st::normalFont->size() == c.normalFont, name.constData());
			QVERIFY2(style::_spriteWidth == c.spriteWidth, name.constData());
			QVERIFY2(st::cbDefFlat.image == c.checkbox, name.constData());
		}
	}
	// The last case leaves high-density settings and a 200 % choice behind, and these are global,
	// so they go back to 100 % and automatic.
	cSetScreenScale(dbisOne);
	cSetRealScale(dbisAuto);
	cSetConfigScale(dbisAuto);
	cSetRetina(false);
}

// The shared records go with the application object, as in the program.
void StyleTablesTest::cleanupTestCase() {
	// QtTest calls this after the last test, while the application object made by QTEST_MAIN still
	// exists.
	style::stopManager();
}

// Fonts and their metrics need a GUI application object, which this macro creates before it runs
// the slots. The moc file is included below because the Q_OBJECT class is declared in a .cpp and
// its meta-object code needs that declaration.
QTEST_MAIN(StyleTablesTest)
#include "tst_style_tables.moc"
