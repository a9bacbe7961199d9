/*
 * Builds the capture tool bar and the small buttons it shares with the option panels. The four
 * checkable tool buttons report through toggled and the five action buttons through clicked; the
 * bar turns each into a signal of its own. The tools exclude each other through
 * uncheckOtherTools() and not a button group, so a second click on the active tool can leave none
 * on. Veils and swatches are painted after the base class has drawn the button, so they lie on
 * top.
 */
#include "screenshot/screenshotbar.h"

#include "screenshot/screenshoticons.h"

#include "core/settings.h"
#include "style/style.h"

#include <QHBoxLayout>
#include <QPainter>

namespace {

// Shared by the icon, colour and dot buttons; without it the platform's own button border would
// stand around the pictures.
const auto kFlat = QStringLiteral("QPushButton{border:none;}");

// Over a checked tool or dot: a translucent light grey, all but the last column and row.
void paintCheckedVeil(QWidget *button) {
	QPainter p(button);
	p.setPen(Qt::NoPen);
	p.setBrush(QColor(231, 231, 231, 150));
	p.drawRect(0, 0, button->width() - 1, button->height() - 1);
}

// A swatch: its colour, with a light grey outline only for white, which would vanish otherwise.
void paintSwatch(QWidget *button, const QColor &color) {
	QPainter p(button);
	p.setBrush(color);
	if (color == QColor(255, 255, 255, 255)) {
		// A one-pixel outline reaches one pixel past the rectangle's size, so the width - 1 below
		// keeps it inside: on a button 20 wide it covers columns 0 to 19.
		p.setPen(QColor(193, 193, 193, 255));
	} else {
		p.setPen(Qt::NoPen);
	}
	p.drawRect(0, 0, button->width() - 1, button->height() - 1);
}

// geometry() is relative to the parent, so the corner comes out in the bar's coordinates. QRect
// counts the last pixel as inside: a 30 by 30 button at (60, 0) gives (89, 29).
QPoint bottomRight(const QWidget *button) {
	return button->geometry().bottomRight();
}

} // namespace

IconButton::IconButton(QWidget *parent, const QPixmap &icon, const QSize &size) : QPushButton(parent) {
	setIcon(QIcon(icon));
	setFixedSize(size);
	// The pixmap's size is in device pixels. Dividing by its ratio gives the logical size, so a
	// 40-pixel picture with ratio 2 is shown 20 wide.
	setIconSize(icon.size() / icon.devicePixelRatio());
	setStyleSheet(kFlat);
}

void IconButton::enterEvent(QEvent *e) {
	setCursor(Qt::PointingHandCursor);
	QPushButton::enterEvent(e);
}

void IconButton::leaveEvent(QEvent *e) {
	setCursor(Qt::ArrowCursor);
	QPushButton::leaveEvent(e);
}

void IconButton::paintEvent(QPaintEvent *e) {
	// The base painting comes first, so the veil tints the icon too. A button that is not
	// checkable is never checked and stays without a veil.
	QPushButton::paintEvent(e);
	if (isChecked()) {
		paintCheckedVeil(this);
	}
}

SplitterLine::SplitterLine(QWidget *parent, int height) : QFrame(parent) {
	setFixedWidth(convertScale(2));
	setFixedHeight(height);
	setFrameShape(QFrame::VLine);
	setFrameShadow(QFrame::Sunken);
}

ColorButton::ColorButton(QWidget *parent, QColor color) : QPushButton(parent), _color(color) {
	const auto side = int(st::screenShotColorWidth);
	setFixedSize(side, side);
	setFlat(true);
	setStyleSheet(kFlat);
	connect(this, &QPushButton::clicked, this, &ColorButton::onClicked);
}

void ColorButton::onClicked() {
	// clicked carries no colour, so the swatch adds its own; one slot can then serve all swatches
	// of a panel.
	emit colorClicked(_color);
}

void ColorButton::paintEvent(QPaintEvent *e) {
	QPushButton::paintEvent(e);
	paintSwatch(this, _color);
}

NowColorButton::NowColorButton(QWidget *parent) : QPushButton(parent) {
	const auto side = int(st::screenShotNowColorWidth);
	setFixedSize(side, side);
	// Disabled because it only displays a colour: it takes no clicks, and setColor() is the way to
	// change it.
	setDisabled(true);
	setFlat(true);
}

void NowColorButton::setColor(const QColor &color) {
	_color = color;
	update();
}

void NowColorButton::paintEvent(QPaintEvent *e) {
	QPushButton::paintEvent(e);
	paintSwatch(this, _color);
}

DotButton::DotButton(QWidget *parent, const QPixmap &icon, int width) : QPushButton(parent), _width(width) {
	setCheckable(true);
	setIcon(QIcon(icon));
	const auto side = int(st::screenShotBarBtnHeight);
	setFixedSize(side, side);
	setIconSize(icon.size() / icon.devicePixelRatio());
	setStyleSheet(kFlat);
	// toggled also fires on setChecked() from code, so preselecting a dot reports its width just
	// as a click does.
	connect(this, &QPushButton::toggled, this, &DotButton::onToggled);
}

void DotButton::onToggled(bool toggled) {
	// A dot going off stays silent, so a change from one dot to another gives a single dotClicked
	// with the new width.
	if (toggled) {
		emit dotClicked(_width);
	}
}

void DotButton::enterEvent(QEvent *e) {
	setCursor(Qt::PointingHandCursor);
	QPushButton::enterEvent(e);
}

void DotButton::leaveEvent(QEvent *e) {
	setCursor(Qt::ArrowCursor);
	QPushButton::leaveEvent(e);
}

void DotButton::paintEvent(QPaintEvent *e) {
	QPushButton::paintEvent(e);
	if (isChecked()) {
		paintCheckedVeil(this);
	}
}

ScreenShotBar::ScreenShotBar(QWidget *parent) : QWidget(parent) {
	setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
	auto palette = this->palette();
	palette.setColor(QPalette::Window, Qt::white);
	setPalette(palette);
	// A plain child widget does not paint its palette's window colour by itself; without this the
	// white set above would not show.
	setAutoFillBackground(true);

	auto layout = new QHBoxLayout(this);
	layout->setContentsMargins(0, 0, 0, 0);
	layout->setSpacing(0);

	const auto height = int(st::screenShotBarBtnHeight);
	const QSize tool(height, height);
	const QSize action(int(st::screenShotBarBtnWidth), height);
	_paintBtn = new IconButton(this, App::screenShotPaintIcon(), tool);
	_rectBtn = new IconButton(this, App::screenShotRectIcon(), tool);
	_ellipseBtn = new IconButton(this, App::screenShotEllipseIcon(), tool);
	_textBtn = new IconButton(this, App::screenShotTextIcon(), tool);
	_confirmBtn = new IconButton(this, App::screenShotConfirmIcon(), action);
	_refuseBtn = new IconButton(this, App::screenShotRefuseIcon(), action);
	_saveBtn = new IconButton(this, App::screenShotSaveIcon(), action);
	_collectBtn = new IconButton(this, App::screenShotCollectIcon(), action);
	_undoBtn = new IconButton(this, App::screenShotUndoIcon(), action);
	// Checkable makes toggled fire for the tools. The five actions stay plain buttons and keep no
	// state.
	for (const auto button : { _paintBtn, _rectBtn, _ellipseBtn, _textBtn }) {
		button->setCheckable(true);
	}

	const auto splitter = [&] {
		layout->addWidget(new SplitterLine(this, height));
	};
	layout->addWidget(_rectBtn);
	layout->addWidget(_ellipseBtn);
	layout->addWidget(_paintBtn);
	layout->addWidget(_textBtn);
	splitter();
	layout->addWidget(_undoBtn);
	splitter();
	layout->addWidget(_collectBtn);
	splitter();
	layout->addWidget(_saveBtn);
	splitter();
	layout->addWidget(_refuseBtn);
	splitter();
	layout->addWidget(_confirmBtn);

	connect(_paintBtn, &QPushButton::toggled, this, &ScreenShotBar::onPainting);
	connect(_textBtn, &QPushButton::toggled, this, &ScreenShotBar::onText);
	connect(_rectBtn, &QPushButton::toggled, this, &ScreenShotBar::onRect);
	connect(_ellipseBtn, &QPushButton::toggled, this, &ScreenShotBar::onEllipse);
	connect(_confirmBtn, &QPushButton::clicked, this, [this] { emit shotConfirmed(); });
	connect(_refuseBtn, &QPushButton::clicked, this, [this] { emit shotRefused(); });
	connect(_undoBtn, &QPushButton::clicked, this, [this] { emit shotPaintUndo(); });
	connect(_saveBtn, &QPushButton::clicked, this, [this] { emit shotSave(); });
	connect(_collectBtn, &QPushButton::clicked, this, [this] { emit shotCollect(); });
}

void ScreenShotBar::setUndoDisabled(bool disabled) {
	_undoBtn->setDisabled(disabled);
}

QPoint ScreenShotBar::paintBtnCorner() const {
	return bottomRight(_paintBtn);
}

QPoint ScreenShotBar::rectBtnCorner() const {
	return bottomRight(_rectBtn);
}

QPoint ScreenShotBar::ellipseBtnCorner() const {
	return bottomRight(_ellipseBtn);
}

QPoint ScreenShotBar::textBtnCorner() const {
	return bottomRight(_textBtn);
}

// Switching a tool on first switches the previous one off, which reports itself off through its
// own toggled signal before the new one reports on.
void ScreenShotBar::uncheckOtherTools(IconButton *keep) {
	// Each button switched off here re-enters its own handler with false, which does not call this
	// method again, so the nesting ends after one level.
	for (const auto button : { _paintBtn, _rectBtn, _ellipseBtn, _textBtn }) {
		if (button != keep && button->isChecked()) {
			button->setChecked(false);
		}
	}
}

// With the rectangle tool on, a click on the pen gives shotRect(false) and then
// shotPainting(true). A click on the pen while it is on arrives with false and only reports it
// off.
void ScreenShotBar::onPainting(bool painting) {
	if (painting) {
		uncheckOtherTools(_paintBtn);
	}
	emit shotPainting(painting);
}

void ScreenShotBar::onEllipse(bool ellipsing) {
	if (ellipsing) {
		uncheckOtherTools(_ellipseBtn);
	}
	emit shotEllipse(ellipsing);
}

void ScreenShotBar::onRect(bool recting) {
	if (recting) {
		uncheckOtherTools(_rectBtn);
	}
	emit shotRect(recting);
}

void ScreenShotBar::onText(bool texting) {
	if (texting) {
		uncheckOtherTools(_textBtn);
	}
	emit shotText(texting);
}

void ScreenShotBar::enterEvent(QEvent *e) {
	// A widget without a cursor of its own shows its parent's, so the arrow is set to keep the
	// parent's cursor from showing over the bar.
	setCursor(Qt::ArrowCursor);
	QWidget::enterEvent(e);
}
