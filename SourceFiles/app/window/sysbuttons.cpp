/*
 * Paints the title bar's buttons and carries out their clicks. In the sprite buttons a new
 * caption, style, over level or hover state ends in a repaint, which takes its colour from one
 * place. Sizing and painting rest on the same cell and icon measures, so they must change
 * together. The click handlers pass the request on to the window they were given or, for an
 * update, to the application's restart.
 */
#include "app/window/sysbuttons.h"

#include "model/appart.h"
#include "boxes/aboutbox.h"
#include "app/window/passcodewidget.h"
#include "app/window/window.h"

#include "core/settings.h"
#include "gui/art_pictures.h"

#include <QPainter>

SysBtn::SysBtn(QWidget *parent, const style::sysButton &st, const QString &text, const QPixmap &image)
: Button(parent)
, _st(st)
, _image(image)
, _color(st.color->color)
, _text(text) {
	resizeToText();
	setCursor(Qt::ArrowCursor);
	connect(this, &Button::stateChanged, this, &SysBtn::onStateChange);
}

// Pixmaps count physical pixels, so dividing by the retina factor gives layout units: 40 pixels at
// factor 2 take 20. Without its own image the button is measured by its sprite.
int SysBtn::iconWidth() const {
	return _image.isNull()
		? _st.img.width() / qMax(cIntRetinaFactor(), 1)
		: int(_image.width() / cRetinaFactor());
}

int SysBtn::iconHeight() const {
	return _image.isNull()
		? _st.img.height() / qMax(cIntRetinaFactor(), 1)
		: int(_image.height() / cRetinaFactor());
}

void SysBtn::resizeToText() {
	auto w = _st.size.width();
	if (!_text.isEmpty()) {
		// The caption adds its own width and one icon margin: a cell of 40 with an icon of 20 and
		// a text of 50 gives 40 + 10 + 50 = 100.
		w += (_st.size.width() - iconWidth()) / 2 + st::titleTextButton.font->width(_text);
	}
	resize(w, _st.size.height());
}

void SysBtn::setText(const QString &text) {
	_text = text;
	resizeToText();
	update();
}

void SysBtn::setSysBtnStyle(const style::sysButton &st) {
	_st = st;
	// A new colour value replaces a fade in progress and starts from the hover colour if the
	// cursor is already over the button.
	_color = anim::ColorValue((state() & FlagOver) ? st.overColor->color : st.color->color);
	resizeToText();
	update();
}

void SysBtn::setOverLevel(double level) {
	_overLevel = level;
	update();
}

// The point is in the button's own coordinates, so a caller subtracts the button's position first.
int SysBtn::hitTest(const QPoint &p) const {
	return (isVisible() && p.x() >= 0 && p.y() >= 0 && p.x() < width() && p.y() < height()) ? 2 : 0;
}

void SysBtn::onStateChange(int oldState, ButtonStateChangeSource source) {
	Q_UNUSED(oldState);
	_color.start(((state() & FlagOver) ? _st.overColor : _st.color)->color);
	// Only a hover change fades; after any other change the colour jumps to its target at once.
	if (source == ButtonSourceHover) {
		anim::startAnimation(this);
	} else {
		anim::stopAnimation(this);
		_color.finish();
		update();
	}
}

bool SysBtn::animStep(double ms) {
	// The share of the fade that has passed: 50 ms of 200 gives 0.25. A duration of 0 counts as
	// finished and is never divided by.
	const auto dt = _st.duration > 0 ? ms / _st.duration : 1.;
	auto result = true;
	if (dt >= 1) {
		_color.finish();
		result = false;
	} else {
		_color.update(dt, anim::linear);
	}
	update();
	return result;
}

QColor SysBtn::drawColor() const {
	auto c = _color.current();
	// The level acts on top of the hover fade: at 0.5 a red of 0.2 and a hover red of 0.8 give
	// 0.5. From 1 up it is the plain hover colour, and at 0 or below the fade's colour stays
	// untouched.
	if (_overLevel >= 1.) {
		return _st.overColor->color;
	} else if (_overLevel > 0.) {
		const auto &over = _st.overColor->color;
		const auto mix = [&](double a, double b) {
			return a * (1. - _overLevel) + b * _overLevel;
		};
		c.setRedF(mix(c.redF(), over.redF()));
		c.setGreenF(mix(c.greenF(), over.greenF()));
		c.setBlueF(mix(c.blueF(), over.blueF()));
	}
	return c;
}

void SysBtn::paintEvent(QPaintEvent *e) {
	Q_UNUSED(e);
	QPainter p(this);
	const auto w = iconWidth();
	const auto h = iconHeight();
	// Centres the icon in the rightmost cell: with a width of 100, a cell of 40 and an icon of 20
	// it starts at 70, and a caption that starts at 10 and is 50 wide ends 10 before it.
	const auto x = width() - (_st.size.width() + w) / 2;
	const auto y = (height() - h) / 2;
	const auto c = drawColor();
	if (_image.isNull()) {
		// The colour is laid down first and shows through wherever the sprite is transparent. A
		// button with its own image skips this, so there the colour reaches only the caption.
		p.fillRect(x, y, w, h, c);
		p.drawPixmap(QPoint(x, y), App::spriteSheet(), _st.img);
	} else {
		p.drawPixmap(QPoint(x, y), _image);
	}
	if (!_text.isEmpty()) {
		const auto &font = st::titleTextButton.font;
		p.setFont(font->qfont);
		p.setPen(c);
		p.drawText((_st.size.width() - w) / 2, int(st::titleTextButton.textTop) + font->ascent, _text);
	}
}

UpdateBtn::UpdateBtn(QWidget *parent, TWindow *window, const QString &text)
: SysBtn(parent, st::sysUpd, text)
, _window(window) {
	connect(this, &Button::clicked, this, &UpdateBtn::onClick);
}

void UpdateBtn::onClick() {
	restartForUpdate();
}

InformBtn::InformBtn(QWidget *parent, TWindow *window, const QString &text) : SysBtn(parent, st::sysUpd, text) {
	Q_UNUSED(window);
}

namespace {

// Shared by both passcode buttons: the presence of the passcode widget means that the window is
// locked, so the same click submits then and locks otherwise.
void lockOrSubmit(TWindow *window) {
	if (!window) {
		return;
	} else if (const auto lock = window->passcodeWidget()) {
		lock->onSubmit();
	} else {
		window->setupPasscode(true);
	}
}

} // namespace

LockBtn::LockBtn(QWidget *parent, TWindow *window) : SysBtn(parent, st::sysLock), _window(window) {
	connect(this, &Button::clicked, this, &LockBtn::onClick);
}

void LockBtn::onClick() {
	lockOrSubmit(_window);
}

CommitBtn::CommitBtn(QWidget *parent, TWindow *window) : SysBtn(parent, st::sysLock), _window(window) {
	connect(this, &Button::clicked, this, &CommitBtn::onClick);
}

void CommitBtn::onClick() {
	lockOrSubmit(_window);
}

WindowImageBtn::WindowImageBtn(QWidget *parent, TWindow *window, const char *picture)
: ImageButton(parent)
, _window(window) {
	auto image = readArtPixmap(QStringLiteral(":/gui/art/%1%2.png")
		.arg(QString::fromLatin1(picture), cRetina() ? QStringLiteral("@2x") : QString()));
	// With the ratio set, the "@2x" picture keeps the layout size of the plain one instead of
	// showing twice as large.
	image.setDevicePixelRatio(cRetinaFactor());
	setImage(image);
}

int WindowImageBtn::hitTest(const QPoint &p) const {
	return (isVisible() && rect().contains(p)) ? 2 : 0;
}

MinimizeBtn::MinimizeBtn(QWidget *parent, TWindow *window) : WindowImageBtn(parent, window, "minimize") {
	connect(this, &Button::clicked, this, &MinimizeBtn::onClick);
}

void MinimizeBtn::onClick() {
	_window->setWindowState(Qt::WindowMinimized);
}

MaximizeBtn::MaximizeBtn(QWidget *parent, TWindow *window) : WindowImageBtn(parent, window, "maximize") {
	connect(this, &Button::clicked, this, &MaximizeBtn::onClick);
}

void MaximizeBtn::onClick() {
	_window->setWindowState(Qt::WindowMaximized);
}

RestoreBtn::RestoreBtn(QWidget *parent, TWindow *window) : WindowImageBtn(parent, window, "restore") {
	connect(this, &Button::clicked, this, &RestoreBtn::onClick);
}

void RestoreBtn::onClick() {
	_window->setWindowState(Qt::WindowNoState);
}

CloseBtn::CloseBtn(QWidget *parent, TWindow *window) : WindowImageBtn(parent, window, "close") {
	connect(this, &Button::clicked, this, &CloseBtn::onClick);
}

void CloseBtn::onClick() {
	_window->close();
}
