/*
 * Draws the lock screen, checks what is typed into it and slides it in or out. With a main widget
 * present, a submitted passcode is tried against the local key and the lock is lifted; without one
 * it is used to load the local map and the intro follows. Both paths share the stored count and
 * time of wrong tries, which passcodeTryAllowed() reads before either check. While a slide runs,
 * paintEvent() draws two cached pictures and the controls stay hidden until the last step.
 */
#include "app/window/passcodewidget.h"

#include "model/appart.h"
#include "app/window/window.h"

#include "core/settings.h"
#include "gui/flatbutton.h"
#include "gui/inputs/flatinput.h"
#include "lang/lang.h"
#include "storage/localstorage.h"
#include "style/style.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

bool passcodeTryAllowed() {
	const auto tries = cPasscodeBadTries();
	if (tries < 3) {
		return true;
	}
	// tries is at least 3 here, so the factor runs from 1 to 6: five wrong tries give (5 - 2) *
	// 5000 = 15000 ms.
	const auto elapsed = getms(true) - cPasscodeLastTry();
	const auto wait = uint64(qMin(tries - 2, 6)) * 5000;
	return elapsed >= wait;
}

PasscodeWidget::PasscodeWidget(TWindow *window)
: TWidget(window)
, _window(window)
, _a_show(makeAnimationFunc(this, &PasscodeWidget::animStep_show))
, _passcode(new PasswordFlatInput(this, st::passcodeInput))
, _submit(new FlatButton(this, lang(lng_passcode_submit), st::passcodeSubmit))
, _logout(new LinkButton(this, lang(lng_passcode_logout), st::btnDefLink)) {
	setGeometry(0, st::titleHeight, window->width(), window->height() - st::titleHeight);
	connect(window, SIGNAL(resized(const QSize&)), this, SLOT(onParentResize(const QSize&)));
	connect(_submit, SIGNAL(clicked()), this, SLOT(onSubmit()));
	connect(_passcode, SIGNAL(changed()), this, SLOT(onChanged()));
	connect(_passcode, SIGNAL(submitted(bool)), this, SLOT(onSubmit()));
	connect(_logout, SIGNAL(clicked()), window, SLOT(onLogout()));
	show();
	_passcode->setFocus();
}

void PasscodeWidget::onParentResize(const QSize &newSize) {
	resize(newSize);
}

void PasscodeWidget::showError(const QString &text) {
	_error = text;
	_passcode->setFocus();
	_passcode->showError();
	update();
}

// An empty field and a try made too early both return before the passcode is checked, and neither
// touches the stored count or time, so submitting during the wait does not lengthen it.
void PasscodeWidget::onSubmit() {
	if (_passcode->text().isEmpty()) {
		_passcode->setFocus();
		_passcode->showError();
		return;
	}
	if (!passcodeTryAllowed()) {
		showError(lang(lng_flood_error));
		return;
	}
	const auto typed = _passcode->text().toUtf8();
	if (_window->mainWidget()) {
		// The signed-in screen stays as it is behind the lock: only the key is tried.
		if (!Local::checkPasscode(typed)) {
			cSetPasscodeBadTries(cPasscodeBadTries() + 1);
			cSetPasscodeLastTry(getms(true));
			onError();
			return;
		}
		cSetPasscodeBadTries(0);
		_window->clearPasscode();
		return;
	}
	switch (Local::loadMap(typed)) {
	case Local::MapPasscodeNeeded:
		cSetPasscodeBadTries(cPasscodeBadTries() + 1);
		cSetPasscodeLastTry(getms(true));
		onError();
		break;
	case Local::MapReadOk:
		cSetPasscodeBadTries(0);
		_window->setupIntro(true, false);
		break;
	default:
		// An unreadable map proves nothing about the passcode: it stays locked.
		showError(lang(lng_intro_sign_up_unkonw_error));
		break;
	}
}

void PasscodeWidget::onError() {
	_error = lang(lng_passcode_wrong);
	// Selecting the text lets the next keystroke replace the wrong passcode; showError() leaves it
	// as typed.
	_passcode->selectAll();
	_passcode->setFocus();
	_passcode->showError();
	update();
}

void PasscodeWidget::onChanged() {
	if (!_error.isEmpty()) {
		_error = QString();
		update();
	}
}

// Going forward, the given picture lies under and this screen slides over it; with back the roles
// swap. The animation is stopped before the grab because paintEvent() would otherwise draw sliding
// pictures into it. The controls are shown for the grab, then hidden so they do not sit on top of
// the slide.
void PasscodeWidget::showAnimated(const QPixmap &bgAnimCache, bool back) {
	(back ? _cacheOver : _cacheUnder) = bgAnimCache;
	_a_show.stop();

	_passcode->show();
	_submit->show();
	_logout->show();
	(back ? _cacheUnder : _cacheOver) = grabWidget(this);
	_passcode->hide();
	_submit->hide();
	_logout->hide();

	const auto shift = -int(std::floor(st::slideShift * width()));
	a_coordUnder = back ? anim::IntValue(shift, 0) : anim::IntValue(0, shift);
	a_coordOver = back ? anim::IntValue(0, width()) : anim::IntValue(width(), 0);
	a_shadow = back ? anim::FloatValue(1., 0.) : anim::FloatValue(0., 1.);
	_a_show.start();
	show();
}

bool PasscodeWidget::animStep_show(double ms) {
	const auto dt = ms / st::slideDuration;
	auto going = true;
	if (dt >= 1) {
		_a_show.stop();
		a_coordUnder.finish();
		a_coordOver.finish();
		a_shadow.finish();
		_cacheUnder = _cacheOver = QPixmap();
		_passcode->show();
		_submit->show();
		_logout->show();
		_window->setInnerFocus();
		going = false;
	} else {
		a_coordUnder.update(dt, st::slideFunction);
		a_coordOver.update(dt, st::slideFunction);
		a_shadow.update(dt, st::slideFunction);
	}
	update();
	return going;
}

void PasscodeWidget::stopAnimation() {
	if (_a_show.isRunning()) {
		// An elapsed time equal to the duration makes dt 1, which takes the finishing branch at
		// once.
		animStep_show(st::slideDuration);
	}
}

void PasscodeWidget::setInnerFocus() {
	_passcode->setFocus();
}

// The empty body leaves the event accepted, so a click stops here instead of going on to the
// parent; the same holds for keys below.
void PasscodeWidget::mousePressEvent(QMouseEvent *e) {
}

void PasscodeWidget::keyPressEvent(QKeyEvent *e) {
}

void PasscodeWidget::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	if (_a_show.isRunning()) {
		const auto ratio = devicePixelRatioF();
		if (a_coordOver.current() > 0) {
			// The target is in logical pixels and the source in device pixels: at ratio 2 and an
			// under offset of -60, the copy starts at pixel 120.
			p.drawPixmap(QRect(0, 0, a_coordOver.current(), height()), _cacheUnder,
				QRect(int(-a_coordUnder.current() * ratio), 0, int(a_coordOver.current() * ratio), int(height() * ratio)));
			p.setOpacity(a_shadow.current() * st::slideFadeOut);
			p.fillRect(0, 0, a_coordOver.current(), height(), st::black->brush);
			p.setOpacity(1);
		}
		p.drawPixmap(a_coordOver.current(), 0, _cacheOver);
		p.setOpacity(a_shadow.current());
		p.drawPixmap(QRect(a_coordOver.current() - st::slideShadow.width(), 0, st::slideShadow.width(), height()),
			App::spriteSheet(), st::slideShadow);
		return;
	}
	if (e->rect() != rect()) {
		p.setClipRect(e->rect());
	}
	p.fillRect(rect(), st::setBG->brush);
	p.setFont(st::passcodeHeaderFont->qfont);
	p.drawText(QRect(0, _passcode->y() - st::passcodeHeaderHeight, width(), st::passcodeHeaderHeight),
		lang(lng_passcode_enter), QTextOption(Qt::AlignCenter));
	if (!_error.isEmpty()) {
		p.setFont(st::boxTextFont->qfont);
		p.setPen(st::setErrColor->pen);
		// The error fills the gap that resizeEvent() leaves between field and button.
		p.drawText(QRect(0, _passcode->y() + _passcode->height(), width(), st::passcodeSubmitSkip),
			_error, QTextOption(Qt::AlignCenter));
	}
}

void PasscodeWidget::resizeEvent(QResizeEvent *e) {
	// The field goes first, since the button and then the link take their positions from it.
	_passcode->move((width() - _passcode->width()) / 2, height() / 3);
	_submit->move(_passcode->x(), _passcode->y() + _passcode->height() + st::passcodeSubmitSkip);
	_logout->move(_passcode->x() + (_passcode->width() - _logout->width()) / 2,
		_submit->y() + _submit->height() + st::linkFont->ascent);
}
