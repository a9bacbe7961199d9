/*
 * Builds the two option panels and writes the user's choices straight into the pen given to
 * setPen(). Both panels share the white background and the colour grid; swatches lead to
 * onColorChosen(), and the dots or the size box to the slot that sets the width. The pen is not
 * owned: it must stay alive until setPen() gets another or null. Without a pen the panels still
 * change what they display. The text panel also emits fontChanged() after each choice.
 */
#include "screenshot/screenshotpanels.h"

#include "screenshot/screenshotbar.h"
#include "screenshot/screenshoticons.h"

#include "core/settings.h"
#include "style/style.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

namespace {

// Both panels show this one table, and a colour's index decides its place in the grid.
const QColor kColors[10] = {
	QColor(0, 0, 0), QColor(255, 255, 255), QColor(255, 0, 0), QColor(249, 124, 54), QColor(251, 241, 38),
	QColor(40, 224, 94), QColor(0, 255, 255), QColor(63, 188, 239), QColor(207, 75, 177), QColor(193, 193, 193),
};

void whitePanel(QWidget *panel) {
	panel->setWindowFlags(panel->windowFlags() | Qt::FramelessWindowHint);
	auto palette = panel->palette();
	palette.setColor(QPalette::Window, Qt::white);
	panel->setPalette(palette);
	// Needed for the white to show, since a plain child widget does not fill its background by
	// itself.
	panel->setAutoFillBackground(true);
}

// The colour in use at the left spanning two rows, then the ten swatches two by two.
template <typename Panel>
QGridLayout *colorGrid(Panel *panel, NowColorButton *now, const QColor (&colors)[10]) {
	// Created without a parent; the caller's addLayout() takes ownership of it.
	auto grid = new QGridLayout();
	grid->addWidget(now, 0, 0, 2, 2);
	for (auto i = 0; i != 10; ++i) {
		auto swatch = new ColorButton(panel, colors[i]);
		// The slot is named through the template parameter because the two panels have no common
		// base that declares it.
		QObject::connect(swatch, &ColorButton::colorClicked, panel, &Panel::onColorChosen);
		// Columns 0 and 1 belong to the colour in use, hence the + 2: swatch 3 goes to row 1,
		// column 3, and swatch 9 to row 1, column 6.
		grid->addWidget(swatch, i % 2, i / 2 + 2);
	}
	const auto vertical = int(st::screenShotColorVerSpacing);
	grid->setVerticalSpacing(vertical);
	grid->setContentsMargins(vertical, vertical, vertical, vertical);
	grid->setHorizontalSpacing(int(st::screenShotColorHorSpacing));
	return grid;
}

} // namespace

// Copied from kColors, which has to stay above in the same source file so that it is initialised
// first.
const QColor ScreenShotPaint::colors[10] = {
	kColors[0], kColors[1], kColors[2], kColors[3], kColors[4], kColors[5], kColors[6], kColors[7], kColors[8], kColors[9],
};

const QColor ScreenShotText::colors[10] = {
	kColors[0], kColors[1], kColors[2], kColors[3], kColors[4], kColors[5], kColors[6], kColors[7], kColors[8], kColors[9],
};

ScreenShotPaint::ScreenShotPaint(QWidget *parent, QPen *pen) : QWidget(parent) {
	whitePanel(this);
	auto layout = new QHBoxLayout(this);
	layout->setSpacing(0);
	layout->setContentsMargins(0, 0, 0, 0);

	auto dots = new QHBoxLayout();
	// The widths are scaled exactly as setPen() scales them for its comparison; change both
	// together.
	_smallDot = new DotButton(this, App::screenShotSmallDotIcon(), convertScale(2));
	_midDot = new DotButton(this, App::screenShotMidDotIcon(), convertScale(4));
	_bigDot = new DotButton(this, App::screenShotBigDotIcon(), convertScale(8));
	// A button group is exclusive by default: one dot goes off when another goes on, and a click
	// on the checked dot leaves it on.
	auto group = new QButtonGroup(this);
	for (const auto dot : { _smallDot, _midDot, _bigDot }) {
		connect(dot, &DotButton::dotClicked, this, &ScreenShotPaint::onDotChosen);
		dots->addWidget(dot);
		group->addButton(dot);
	}
	dots->setSpacing(0);
	dots->setContentsMargins(0, 0, 0, 0);

	_nowColor = new NowColorButton(this);
	const auto grid = colorGrid(this, _nowColor, colors);
	layout->addLayout(dots);
	layout->addLayout(grid);
	// Comes last because it fills the colour button and checks one of the dots made above.
	setPen(pen);
}

void ScreenShotPaint::setPen(QPen *pen) {
	// Stored before any dot is checked: checking one calls onDotChosen(), which would otherwise
	// write the width into the previous pen.
	_pen = pen;
	if (!_pen) {
		return;
	}
	_nowColor->setColor(_pen->color());
	const auto width = _pen->width();
	// A width of no dot takes the big one's.
	if (width == convertScale(2)) {
		_smallDot->setChecked(true);
	} else if (width == convertScale(4)) {
		_midDot->setChecked(true);
	} else {
		// If this turns the dot on, its signal writes the width back: at 100% scale a pen of width
		// 5 becomes 8.
		_bigDot->setChecked(true);
	}
}

void ScreenShotPaint::onColorChosen(QColor color) {
	_nowColor->setColor(color);
	if (_pen) {
		_pen->setColor(color);
	}
}

void ScreenShotPaint::onDotChosen(int width) {
	if (_pen) {
		_pen->setWidth(width);
	}
}

void ScreenShotPaint::enterEvent(QEvent *e) {
	setCursor(Qt::ArrowCursor);
	QWidget::enterEvent(e);
}

ScreenShotText::ScreenShotText(QWidget *parent, QPen *pen) : QWidget(parent) {
	whitePanel(this);
	auto layout = new QHBoxLayout(this);
	layout->setSpacing(0);
	layout->setContentsMargins(0, 0, 0, 0);

	auto sizeRow = new QHBoxLayout();
	const auto vertical = int(st::screenShotColorVerSpacing);
	sizeRow->setContentsMargins(vertical, vertical, vertical, vertical);
	sizeRow->setSpacing(int(st::screenShotColorHorSpacing));
	auto label = new QLabel(this);
	label->setPixmap(App::screenShotTextIcon());
	const auto side = int(st::screenShotBarBtnHeight);
	label->setFixedSize(side, side);
	_sizeBox = new QComboBox(this);
	_sizeBox->setFixedSize(convertScale(52), convertScale(20));
	QStringList sizes;
	// The list holds 9, 10 and 11, then the even sizes from 12 to 96, 46 entries in all. Each is
	// scaled, so an item's text equals the pen width it stands for.
	for (const auto s : { 9, 10, 11 }) {
		sizes.push_back(QString::number(convertScale(s)));
	}
	for (auto s = 12; s <= 96; s += 2) {
		sizes.push_back(QString::number(convertScale(s)));
	}
	_sizeBox->addItems(sizes);
	_sizeBox->setEditable(false);
	_sizeBox->setMaxVisibleItems(5);
	// Connected after the items are added, since the first item becomes current on insertion and
	// would already report a chosen size.
	connect(_sizeBox, &QComboBox::currentTextChanged, this, &ScreenShotText::onSizeChosen);
	sizeRow->addWidget(label);
	sizeRow->addWidget(_sizeBox);

	_nowColor = new NowColorButton(this);
	const auto grid = colorGrid(this, _nowColor, colors);
	layout->addLayout(sizeRow);
	layout->addLayout(grid);
	setPen(pen);
}

void ScreenShotText::setPen(QPen *pen) {
	_pen = pen;
	if (!_pen) {
		return;
	}
	_nowColor->setColor(_pen->color());
	// The pen's width is looked up as text. One that is not in the list, such as 13 at 100% scale,
	// leaves both the box and the pen as they are.
	const auto index = _sizeBox->findText(QString::number(_pen->width()), Qt::MatchExactly);
	if (index >= 0) {
		_sizeBox->setCurrentIndex(index);
	}
}

void ScreenShotText::onColorChosen(QColor color) {
	_nowColor->setColor(color);
	if (_pen) {
		_pen->setColor(color);
	}
	// Emitted after the pen has changed, so a listener that reads the pen finds the new colour.
	emit fontChanged();
}

void ScreenShotText::onSizeChosen(const QString &text) {
	if (_pen) {
		// The items were made with QString::number(), so toInt() reads each of them back.
		_pen->setWidth(text.toInt());
	}
	emit fontChanged();
}

void ScreenShotText::enterEvent(QEvent *e) {
	setCursor(Qt::ArrowCursor);
	QWidget::enterEvent(e);
}
