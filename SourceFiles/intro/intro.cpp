/*
 * Drives the login screens as stages in numbered slots: 0 the first page, 1 the phone step, 2 the
 * login step of the chosen way, 3 and 4 sign-up, 5 password reset. The onIntro slots build the
 * stages they need, set _moving to the signed distance and start a slide; _current changes only
 * when that slide ends. Slides are painted from grabbed pictures, and the stage becomes active
 * afterwards. slideScreen does the same for the whole widget. IntroStage holds the error and login
 * handling that stages share, and IntroErrorLine fades the error text in and out.
 */
#include "intro/intro.h"

#include "intro/introcode.h"
#include "intro/introhost.h"
#include "intro/intrologin.h"
#include "intro/introldap.h"
#include "intro/introphone.h"
#include "intro/intropwdcheck.h"
#include "intro/intropwdreset.h"
#include "intro/introsignup.h"
#include "intro/introsteps.h"

#include "boxes/confirmbox.h"
#include "core/logs.h"
#include "core/settings.h"
#include "gui/iconbutton.h"
#include "gui/inputs/flatinput.h"
#include "gui/painter.h"
#include "lang/lang.h"
#include "style/style.h"
#include "xmpp/xmppaccounts.h"
#include "xmpp/xmppmanager.h"

#include <QKeyEvent>
#include <QPaintEvent>

#include <cmath>

namespace {

// The process-wide country of the login screens: phone numbers are national numbers of China.
QString &countryCode() {
	static QString value;
	return value;
}

// A step takes keys only once it is shown (keys that come during a slide are ignored): the line
// tells whoever types into the screens, as the try route does, when to go on.
void logStepShown(int index) {
	PEXI_LOG_INFO(QStringLiteral("App Info: login step %1 shown").arg(index));
}

} // namespace

IntroWidget::IntroWidget(QWidget *window, bool skipFirstStep)
: TWidget(window)
, _skipFirstStep(skipFirstStep)
, _a_stage(makeAnimationFunc(this, &IntroWidget::animStep_stage))
, _a_show(makeAnimationFunc(this, &IntroWidget::animStep_show))
, _back(new IconedButton(this, st::setClose)) {
	_introSteps = new IntroSteps(this);
	if (window) {
		setGeometry(0, st::titleHeight, window->width(), window->height() - st::titleHeight);
	}
	connect(_back, &Button::clicked, this, &IntroWidget::onIntroBack);
	_back->hide();
	countryCode() = QStringLiteral("CN");
	setStage(0, _introSteps);
	_back->raise();
	// The window is known here only as a QWidget, so the signal is looked up by name first; a
	// window without it is simply not followed.
	if (window && window->metaObject()->indexOfSignal("resized(QSize)") >= 0) {
		connect(window, SIGNAL(resized(const QSize&)), this, SLOT(onParentResize(const QSize&)));
	}
	show();
	setFocus();
	cSetPasswordRecovered(false);
	_back->move(st::setClosePos);
	connect(this, &IntroWidget::loginTypeChanged, this, &IntroWidget::onLoginTypeChanged);
	if (const auto manager = Xmpp::xmppManager()) {
		connect(manager, &Xmpp::XmppManager::upgradingDB, this, &IntroWidget::onUpgradingDB);
		connect(manager, &Xmpp::XmppManager::upgradedDB, this, &IntroWidget::onUpgradedDB);
	}
	_introSteps->activate();
	if (_skipFirstStep) {
		// The account step at once, without a slide.
		if (buildNextStage()) {
			// Does by hand what the end of a slide does: the old stage stops, _current moves, the
			// new one starts. If the build fails, the first page stays active.
			_introSteps->deactivate();
			_current = 1;
			_stages[1]->activate();
			_back->setVisible(_stages[1]->showsBack());
		}
	}
	logStepShown(_current);
}

IntroWidget::~IntroWidget() {
	forgetPasswords();
	// The box is shown by the host, so it would outlast this widget if it were not hidden here.
	if (_upgradeBoxShown) {
		introHost().hideBox();
	}
}

// clear() alone would let the buffer go with its characters still in it, so they are overwritten
// first. This reaches only the strings held here, not copies held elsewhere.
void IntroWidget::forgetPasswords() {
	_signupPassword.fill(QChar(0));
	_signupPassword.clear();
	_resetPassword.fill(QChar(0));
	_resetPassword.clear();
}

// The current stage gets the text first; if it returns false, the text is left to paintEvent,
// which draws it on the first page only. _failure is kept, so the next stage shows it as well when
// its slide ends. An empty text clears the failure.
void IntroWidget::showFailure(const QString &text) {
	if (_failure == text) {
		return;
	}
	_failure = text;
	if (const auto stage = currentStage(); stage && stage->showError(text)) {
		return;
	}
	if (!text.isEmpty()) {
		PEXI_LOG_INFO(QStringLiteral("App Info: sign-in failure shown: %1").arg(text));
	}
	update();
}

// The stage has a margin of introSlideShift on both sides and reaches down to the bottom edge of
// the window. With a height of 600 and an introSize height of 400, the top is 100 and the stage is
// 500 high.
QRect IntroWidget::stageRect() const {
	const auto stageWidth = st::introSize.width() + 2 * st::introSlideShift;
	const auto left = (width() - stageWidth) / 2;
	const auto top = (height() - st::introSize.height()) / 2;
	return QRect(left, top, stageWidth, (height() + st::introSize.height()) / 2);
}

IntroStage *IntroWidget::currentStage() const {
	return stageAt(_current);
}

// The stage being slid to, or null when no stage slide is running.
IntroStage *IntroWidget::comingStage() const {
	return _a_stage.isRunning() ? stageAt(_current + _moving) : nullptr;
}

// Out-of-range indexes give null, so callers can pass _current + _moving without checking it.
IntroStage *IntroWidget::stageAt(int index) const {
	return (index >= 0 && index < kStages) ? _stages[index] : nullptr;
}

bool IntroWidget::isSliding() const {
	return _a_stage.isRunning() || _a_show.isRunning();
}

QString IntroWidget::currentCountry() const {
	return countryCode();
}

void IntroWidget::setStage(int index, IntroStage *stage) {
	_stages[index] = stage;
}

// Fills the slot after _current without going there; false means that there is nothing to slide
// to. Callers that need a later stage move _current forward for a moment, see onIntroSignup.
bool IntroWidget::buildNextStage() {
	const auto index = _current;
	if (index >= 5) {
		return false;
	}
	// The phone step is built once and the same widget serves later visits. The later steps are
	// replaced each time.
	if (_stages[index + 1] && index == 0) {
		return true;
	}
	switch (index) {
	case 0:
		_introPhone = new IntroPhone(this);
		setStage(1, _introPhone);
		break;
	case 1:
		rebuildLoginStage();
		if (!_stages[2]) {
			return false;
		}
		break;
	case 2:
		// Built afresh for every visit, with the phone number typed so far; its replies in flight
		// are forgotten with it.
		if (_introSignupRequest) {
			_introSignupRequest->hide();
			_introSignupRequest->deleteLater();
		}
		_introSignupRequest = new IntroSignupRequest(this, _phone);
		setStage(3, _introSignupRequest);
		break;
	case 3:
		if (_introSignup) {
			_introSignup->hide();
			_introSignup->deleteLater();
		}
		_introSignup = new IntroSignup(this);
		setStage(4, _introSignup);
		// The sign-up stage has a geometry of its own, which is set only there. The event is not
		// read, so null will do.
		resizeEvent(nullptr);
		break;
	case 4:
		// Built afresh for every visit; its replies in flight are forgotten with it.
		if (_introPwdReset) {
			_introPwdReset->hide();
			_introPwdReset->deleteLater();
		}
		_introPwdReset = new IntroPwdReset(this);
		setStage(5, _introPwdReset);
		break;
	default:
		return false;
	}
	// A newly created child widget lies above its older siblings and would cover the button.
	_back->raise();
	return true;
}

void IntroWidget::rebuildLoginStage() {
	// The old step may be the one whose click asked for this: it goes once its handler returned.
	if (const auto old = _stages[2]) {
		// Deaf at once: until it is gone it must not log in again on the host's signals nor take
		// the session's answers meant for its successor.
		disconnect(this, nullptr, old, nullptr);
		if (const auto manager = Xmpp::xmppManager()) {
			disconnect(manager, nullptr, old, nullptr);
		}
		old->hide();
		old->deleteLater();
		_stages[2] = nullptr;
	}
	// Only one of the three is set again below, so a non-null pointer tells which kind of step is
	// in slot 2.
	_introPwdCheck = nullptr;
	_introLdap = nullptr;
	_introCode = nullptr;
	IntroStage *stage = nullptr;
	switch (_loginType) {
	case PasswordLogin:
		_introPwdCheck = new IntroPwdCheck(this);
		stage = _introPwdCheck;
		break;
	case verificationLdapLogin:
		_introLdap = new IntroLdap(this);
		stage = _introLdap;
		break;
	case VerificationCodeLogin:
	default:
		_introCode = new IntroCode(this);
		stage = _introCode;
		break;
	}
	setStage(2, stage);
}

// Takes the stage's picture without its side margins: with an introSize width of 300 and a shift
// of 50 the stage is 400 wide and the picture covers 50 to 350. A negative index means the current
// stage. The index is remembered so that startStageSlide can tell a picture of another stage.
void IntroWidget::grabLeavingPicture(int index) {
	if (index < 0) {
		index = _current;
	}
	const auto stage = stageAt(index);
	if (!stage) {
		_leavingPicture = QPixmap();
		return;
	}
	_leavingPicture = grabWidget(stage,
		QRect(st::introSlideShift, 0, st::introSize.width(), stage->height()));
	_leavingIndex = index;
}

// The default index depends on _moving, so that has to be set before a call without an argument.
void IntroWidget::grabComingPicture(int index) {
	if (index < 0) {
		index = _current + _moving;
	}
	const auto stage = stageAt(index);
	if (!stage) {
		_comingPicture = QPixmap();
		return;
	}
	_comingPicture = grabWidget(stage,
		QRect(st::introSlideShift, 0, st::introSize.width(), stage->height()));
	_comingIndex = index;
}

// Needs _moving set and the target stage built. A missing target cancels the move and leaves the
// current stage as it is.
void IntroWidget::startStageSlide() {
	const auto target = _current + _moving;
	const auto coming = stageAt(target);
	const auto leaving = stageAt(_current);
	if (!coming) {
		_moving = 0;
		return;
	}
	// A picture already grabbed on a button press is used if it shows this stage.
	if (_leavingPicture.isNull() || _leavingIndex != _current) {
		grabLeavingPicture();
	}
	// Comes before the grab, so that a picture taken now shows the stage as prepared.
	coming->prepareStage();
	if (_comingPicture.isNull() || _comingIndex != target) {
		grabComingPicture();
	}
	// Only the direction counts, not the distance: going from 5 to 1 is a single slide backwards.
	// Forwards, the old picture moves left and the new one comes in from the right; backwards it
	// is mirrored.
	const auto d = (_moving > 0) ? 1 : -1;
	_leavingPosition = anim::IntValue(0, -d * st::introSlideShift);
	_leavingOpacity = anim::FloatValue(1., 0.);
	_comingPosition = anim::IntValue(d * st::introSlideShift, 0);
	_comingOpacity = anim::FloatValue(0., 1.);
	_a_stage.start();
	_backTo = coming->showsBack() ? 1. : 0.;
	_backFrom = (leaving && leaving->showsBack()) ? 1. : 0.;
	// Sets the first frame, including the opacity of the back button, before that button is made
	// visible.
	animStep_stage(0.);
	_back->setVisible(_backFrom > 0. || _backTo > 0.);
	// When the login way is switched on step 2, _moving is 0 and both pointers name the newly
	// built stage, which is the one coming and so is not deactivated.
	if (leaving && leaving != coming) {
		leaving->deactivate();
	}
	coming->hide();
}

// Both pictures take introSlideDuration, but the coming one starts introSlideDelta later. With a
// duration of 200 and a delta of 50, at 100 ms the leaving picture is at 0.5 and the coming one at
// 0.25, and the slide ends at 250 ms.
bool IntroWidget::animStep_stage(double ms) {
	const double delta = st::introSlideDelta;
	const double duration = st::introSlideDuration;
	const auto p = ms / (delta + duration);
	const auto leavingProgress = (ms > duration) ? 1. : (ms / duration);
	const auto comingProgress = (ms > delta) ? ((ms - delta) / duration) : 0.;
	if (p >= 1) {
		_a_stage.stop();
		_comingPosition.finish();
		_comingOpacity.finish();
		// Dropped so that the next slide does not reuse a picture of an outdated state.
		_leavingPicture = _comingPicture = QPixmap();
		_current += _moving;
		_moving = 0;
		setFocus();
		if (const auto stage = currentStage()) {
			stage->activate();
			logStepShown(_current);
			// A failure that came up earlier is carried over to the stage now shown.
			if (!_failure.isEmpty()) {
				stage->showError(_failure);
			}
			_back->setVisible(stage->showsBack());
		} else {
			_back->hide();
		}
		if (_back->isVisible()) {
			_back->setOpacity(1.);
		}
		update();
		return false;
	}
	_comingPosition.update(qMin(comingProgress, 1.), st::introShowFunc);
	_comingOpacity.update(qMin(comingProgress, 1.), st::introAlphaShowFunc);
	_leavingPosition.update(leavingProgress, st::introHideFunc);
	_leavingOpacity.update(leavingProgress, st::introAlphaHideFunc);
	// The button stays solid if both stages have it; otherwise it fades out with the leaving
	// picture or in with the coming one.
	if (_backFrom == _backTo) {
		_back->setOpacity(1.);
	} else if (_backFrom > _backTo) {
		_back->setOpacity(_leavingOpacity.current());
	} else {
		_back->setOpacity(_comingOpacity.current());
	}
	update();
	return true;
}

void IntroWidget::onIntroNext() {
	if (buildNextStage()) {
		_moving = 1;
		startStageSlide();
	}
}

void IntroWidget::onIntroBack() {
	if (_current == 0) {
		return;
	}
	// Reset goes back to the phone step (5 to 1), the first sign-up step to the first page (3 to
	// 0), and the others go back by one.
	_moving = (_current == 5) ? -4 : (_current == 3) ? -3 : -1;
	startStageSlide();
}

void IntroWidget::onIntroSignup() {
	if (!cAccessToken().isEmpty()) {
		return;
	}
	const auto was = _current;
	// buildNextStage works from _current, so _current is moved along to fill the slots up to 3 and
	// then put back. From page 0 this builds 1, 2 and 3, and the slide covers all three at once.
	// If a build fails, the screen stays where it was.
	for (auto i = _current; i <= 2; ++i) {
		_current = i;
		if (!buildNextStage()) {
			_current = was;
			return;
		}
	}
	_current = was;
	_moving = 3 - _current;
	startStageSlide();
}

// Walks like onIntroSignup, but skips the sign-up slots. From step 2 only slot 5 is built and
// _moving becomes 3.
void IntroWidget::onIntroResetPwd() {
	const auto was = _current;
	for (auto i = _current; i <= 4; ++i) {
		if (i == 1 && i != was && _stages[2]) {
			continue; // the login step of the chosen way stays as it is
		}
		if (i == 2 || i == 3) {
			continue; // the sign-up steps are not on this way
		}
		_current = i;
		if (!buildNextStage()) {
			_current = was;
			return;
		}
	}
	_current = was;
	_moving = 5 - _current;
	startStageSlide();
}

void IntroWidget::onIntroPwd() {
	// Sign-up and reset log in with the new password: the password step whatever way was chosen.
	_loginType = PasswordLogin;
	rebuildLoginStage();
	// From 4 or 5 this lands on the rebuilt step 2, with -2 or -3; from the steps up to 2 it goes
	// back by one.
	_moving = (_current > 2) ? (2 - _current) : -1;
	startStageSlide();
}

void IntroWidget::onIntroCodeOrPexiidLogin() {
	rebuildLoginStage();
	_moving = (_current > 1) ? (2 - _current) : -1;
	startStageSlide();
}

// Only notes the choice. The step itself changes when rebuildLoginStage runs next.
void IntroWidget::onLoginTypeChanged(IntroWidget::LoginType type) {
	_loginType = type;
}

// Grabs pictures ahead of a likely slide. oldState is the state before the change, so FlagDown in
// it means that the button is being released and the picture taken at the press is dropped.
void IntroWidget::onDoneStateChanged(int oldState, ButtonStateChangeSource source) {
	if (_a_stage.isRunning()) {
		return;
	}
	if (source == ButtonSourcePress) {
		if (oldState & Button::FlagDown) {
			_leavingPicture = QPixmap();
		} else {
			grabLeavingPicture();
		}
	} else if (source == ButtonSourceHover && _current == 0) {
		// Only the first page's button just moves on; the others sign in or send first.
		if (!buildNextStage()) {
			return;
		}
		if (_comingPicture.isNull()) {
			// _moving is not set on a mere hover, so the index is given explicitly.
			grabComingPicture(_current + 1);
		}
	}
}

void IntroWidget::onParentResize(const QSize &newSize) {
	resize(newSize);
}

void IntroWidget::onUpgradingDB() {
	_upgradeBoxShown = true;
	introHost().showBox(new TipsMessageBox(lang(lng_upgrading_db_box), true), true);
}

void IntroWidget::onUpgradedDB() {
	// Without the flag this could hide a box that someone else has shown.
	if (_upgradeBoxShown) {
		_upgradeBoxShown = false;
		introHost().hideBox();
	}
}

// The flag is cleared together with hiding the box, so the destructor does not call hideBox a
// second time, when the main screen may have a box of its own.
void IntroWidget::finishLogin() {
	forgetPasswords();
	if (_upgradeBoxShown) {
		_upgradeBoxShown = false;
		introHost().hideBox();
	}
	introHost().showMainScreen();
}

// The given picture is the screen being left. Forwards it lies underneath while this screen slides
// in over it from the right; backwards it lies on top and slides away to the right. The stage is
// shown for the grab and hidden afterwards, because paintEvent draws only the two pictures until
// the slide ends.
void IntroWidget::slideScreen(const QPixmap &background, bool back) {
	(back ? _pictureOver : _pictureUnder) = background;
	_a_show.stop();
	const auto stage = currentStage();
	if (stage) {
		stage->show();
	}
	if (stage && stage->showsBack()) {
		_back->setOpacity(1.);
		_back->show();
	} else {
		_back->hide();
	}
	(back ? _pictureUnder : _pictureOver) = grabWidget(this);
	if (stage) {
		stage->deactivate();
		stage->hide();
	}
	_back->hide();
	const auto w = width();
	// The lower picture travels a part of the width only: a slideShift of 0.3 and a width of 800
	// give 240.
	const auto s = int(std::floor(st::slideShift * w));
	_positionUnder = back ? anim::IntValue(-s, 0) : anim::IntValue(0, -s);
	_positionOver = back ? anim::IntValue(0, w) : anim::IntValue(w, 0);
	_shadow = back ? anim::FloatValue(1., 0.) : anim::FloatValue(0., 1.);
	_a_show.start();
	show();
}

void IntroWidget::stopScreenSlide() {
	_a_show.stop();
}

bool IntroWidget::animStep_show(double ms) {
	const auto dt = ms / st::slideDuration;
	if (dt >= 1) {
		_a_show.stop();
		_positionUnder.finish();
		_positionOver.finish();
		_shadow.finish();
		_pictureUnder = _pictureOver = QPixmap();
		setFocus();
		if (const auto stage = currentStage()) {
			stage->show();
			stage->activate();
			logStepShown(_current);
			if (stage->showsBack()) {
				_back->setOpacity(1.);
				_back->show();
			}
		}
		update();
		return false;
	}
	_positionUnder.update(dt, st::slideFunction);
	_positionOver.update(dt, st::slideFunction);
	_shadow.update(dt, st::slideFunction);
	update();
	return true;
}

// The empty handler leaves the press accepted, so Qt does not pass it on to the parent widget.
void IntroWidget::mousePressEvent(QMouseEvent *e) {
}

void IntroWidget::keyPressEvent(QKeyEvent *e) {
	if (isSliding()) {
		return;
	}
	const auto stage = currentStage();
	if (!stage) {
		return;
	}
	switch (e->key()) {
	case Qt::Key_Escape:
		stage->onBack();
		break;
	case Qt::Key_Enter:
	case Qt::Key_Return:
	case Qt::Key_Space:
		stage->onNext();
		break;
	default:
		break;
	}
}

void IntroWidget::paintEvent(QPaintEvent *e) {
	const auto whole = (e->rect() == rect());
	Painter p(this);
	if (!whole) {
		p.setClipRect(e->rect());
	}
	p.fillRect(e->rect(), st::white->brush);
	if (_a_show.isRunning()) {
		const auto retina = devicePixelRatioF();
		if (_positionOver.current() > 0) {
			const auto visible = _positionOver.current();
			// Only the strip not yet covered is drawn, and the source is counted in device pixels.
			// With a ratio of 2, the lower picture at -100 and the upper one at 400, the source
			// starts at 200 and is 800 wide.
			p.drawPixmap(QRect(0, 0, visible, height()), _pictureUnder,
				QRect(int(-_positionUnder.current() * retina), 0, int(visible * retina), int(height() * retina)));
			p.setOpacity(_shadow.current() * st::slideFadeOut);
			p.fillRect(0, 0, visible, height(), st::black->brush);
		}
		p.setOpacity(1);
		p.drawPixmap(_positionOver.current(), 0, _pictureOver);
		p.setOpacity(_shadow.current());
		const auto shadowWidth = st::slideShadow.width();
		p.drawPixmap(QRect(_positionOver.current() - shadowWidth, 0, shadowWidth, height()), spriteSheet(),
			st::slideShadow);
		return;
	}
	if (_a_stage.isRunning()) {
		const auto stage = currentStage();
		// The pictures were grabbed without the side margin, so it is added back here.
		const auto x = (stage ? stage->x() : stageRect().x()) + st::introSlideShift;
		const auto y = stage ? stage->y() : stageRect().y();
		p.setOpacity(_leavingOpacity.current());
		p.drawPixmap(x + _leavingPosition.current(), y, _leavingPicture);
		p.setOpacity(_comingOpacity.current());
		p.drawPixmap(x + _comingPosition.current(), y, _comingPicture);
		return;
	}
	if (!_failure.isEmpty() && _current == 0) {
		// The first page has no error line of its own: the failure goes under its buttons.
		const auto rect = stageRect();
		const auto column = qMin(int(st::introErrWidth), width());
		p.setFont(st::introErrFont->qfont);
		p.setPen(st::introErrColor->pen);
		p.drawText(QRect((width() - column) / 2, rect.y() + st::introBtnTop + 2 * st::introSkip + 48, column,
			height()), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, _failure);
	}
}

void IntroWidget::resizeEvent(QResizeEvent *e) {
	const auto rect = stageRect();
	// Hidden stages are resized too, since their pictures are grabbed at this size before they are
	// shown.
	for (const auto stage : _stages) {
		if (stage) {
			stage->setGeometry(rect);
		}
	}
	if (const auto signup = _stages[4]) {
		// The sign-up form is taller: it starts near the top and keeps the common bottom edge.
		auto geometry = rect;
		geometry.setHeight(height() - st::introSignupTopSkip);
		geometry.moveTop(st::introSignupTopSkip);
		signup->setGeometry(geometry);
	}
}

// IntroStage

IntroStage::IntroStage(IntroWidget *parent) : TWidget(parent), _error(this) {
}

// True tells the host that the stage shows the text itself.
bool IntroStage::showError(const QString &text) {
	setError(text);
	return true;
}

void IntroStage::onInputChange() {
	setError(QString());
}

// Raw pointers are kept and marked at each later error, so the fields have to live as long as the
// stage uses them.
void IntroStage::setErrorFields(std::initializer_list<FlatInput*> fields) {
	_errorFields = fields;
}

void IntroStage::setError(const QString &text) {
	_error.set(text, _errorFields);
}

// False means only that the title lies outside the area being repainted. The clip set here stays
// on the painter for what the caller draws next.
bool IntroStage::paintTitle(QPainter &p, QPaintEvent *e, const QRect &textRect, const QString &title) const {
	const auto whole = (e->rect() == rect());
	if (!whole) {
		p.setClipRect(e->rect());
	}
	if (!whole && !textRect.intersects(e->rect())) {
		return false;
	}
	p.setFont(st::introHeaderFont->qfont);
	p.setPen(st::introColor->pen);
	p.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop, title);
	return true;
}

IntroWidget *IntroStage::host() const {
	return qobject_cast<IntroWidget*>(parentWidget());
}

// _current changes at the end of a slide, so the leaving stage still counts as current while it
// runs.
bool IntroStage::isCurrent() const {
	const auto parent = host();
	return parent && parent->currentStage() == this;
}

// Clears the caller's flag, so each attempt takes one answer; a second one, or one meant for
// another login, gives false.
bool IntroStage::takeLoginAnswer(bool own, bool &loggingIn) {
	if (!own || !loggingIn) {
		return false;
	}
	loggingIn = false;
	return true;
}

void IntroStage::showLoginRefusal(const QString &text, const std::function<void()> &unlock, FlatInput *password) {
	if (!text.isEmpty()) {
		setError(text);
	}
	// Runs before the focus is set, because a field that is still disabled would not take it.
	unlock();
	password->selectAll();
	password->setFocus();
}

bool IntroStage::finishAccountLogin(const QString &user, std::optional<bool> keepPassword, FlatInput *typed) {
	// The window opens the account's databases, under the name the server bound, once handed over.
	if (Xmpp::self().isEmpty()) {
		showError(lang(lng_local_data_unavailable));
		if (const auto manager = Xmpp::xmppManager()) {
			manager->logout(true);
		}
		return false;
	}
	// No value leaves the stored choice for this account as it is; true keeps the password for
	// good, false never.
	if (keepPassword) {
		const auto accounts = XmppStorage::AccountManager::instance();
		accounts->setPasswordSavedDuration(user,
			*keepPassword ? XmppStorage::AccountManager::kForever : XmppStorage::AccountManager::kNeverKeep);
		if (!*keepPassword) {
			// Not to be stored: the session's copy of the password does not stay on disk either.
			accounts->setPassword(user, QString());
		}
	}
	if (typed) {
		typed->clear();
	}
	// The main screen replaces the host (and this step) once the databases are open.
	if (const auto parent = host()) {
		// Comes last because it can lead to this stage being destroyed, so no member is used after
		// it.
		parent->finishLogin();
	}
	return true;
}

// IntroErrorLine

void IntroErrorLine::set(const QString &text, const QVector<FlatInput*> &fields) {
	// The fields are marked at every call with a text, even a repeated one, but the log gets a
	// line only when the text changes.
	if (!text.isEmpty()) {
		for (const auto field : fields) {
			field->showError();
		}
		if (text != _text) {
			introLogShownFailure(text);
		}
	}
	if (_owner) {
		_owner->update();
	}
	// Nothing to fade: the line is at rest and already shows this text, or is already empty.
	if (!isRunning() && text == _text) {
		return;
	}
	if (!text.isEmpty()) {
		_text = text;
		_alpha.start(1.);
	} else {
		// _text stays as it is so that it can be seen fading; animStep clears it at the end.
		_alpha.start(0.);
	}
	anim::startAnimation(this);
}

// Empties the line at once, without a fade and without asking the owner to repaint.
void IntroErrorLine::reset() {
	anim::stopAnimation(this);
	_text = QString();
	_alpha = anim::FloatValue(0.);
}

bool IntroErrorLine::animStep(double ms) {
	const auto dt = ms / st::introErrDuration;
	auto going = true;
	if (dt >= 1) {
		_alpha.finish();
		// Cleared only after a fade to zero, so the same error counts as new the next time.
		if (_alpha.current() == 0.) {
			_text = QString();
		}
		going = false;
	} else {
		_alpha.update(dt, st::introErrFunc);
	}
	if (_owner) {
		_owner->update();
	}
	return going;
}

void IntroErrorLine::paint(QPainter &p, const QRect &rect) const {
	if (!visible()) {
		return;
	}
	// Keeps the opacity, font and pen from leaking into what the stage paints next.
	p.save();
	p.setOpacity(_alpha.current());
	p.setFont(st::introErrFont->qfont);
	p.setPen(st::introErrColor->pen);
	p.drawText(rect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, _text);
	p.restore();
}
