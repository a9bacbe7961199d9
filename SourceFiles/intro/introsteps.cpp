#include "intro/introsteps.h"

#include "core/settings.h"
#include "gui/art_pictures.h"
#include "gui/flatbutton.h"
#include "gui/flatlabel.h"
#include "gui/painter.h"
#include "lang/lang.h"
#include "style/style.h"

#include <QPaintEvent>

IntroSteps::IntroSteps(IntroWidget *parent)
: IntroStage(parent)
, _slogan(new FlatLabel(this, lang(lng_slogan), st::introLogo, st::introLabelTextStyle))
, _welcome(new FlatLabel(this, lang(lng_intro), st::introLabel, st::introLabelTextStyle))
, _start(new FlatButton(this, lang(lng_start_msgs), st::btnIntroNext))
, _login(new FlatButton(this, lang(lng_start_msgs_login), st::btnIntroHalfNext))
, _signup(new FlatButton(this, lang(lng_start_msgs_signup), st::btnIntroHalfNext))
, _titleWidth(st::introHeaderFont->width(lang(lng_app_title))) {
	setGeometry(parent->stageRect());
	connect(_start, &Button::clicked, parent, &IntroWidget::onIntroNext);
	connect(_login, &Button::clicked, parent, &IntroWidget::onIntroNext);
	connect(_signup, &Button::clicked, parent, &IntroWidget::onIntroSignup);
	// With a login token there is nothing to sign up for: the token names the account.
	const auto token = !cAccessToken().isEmpty();
	_start->setVisible(token);
	_login->setVisible(!token);
	_signup->setVisible(!token);
}

void IntroSteps::activate() {
	show();
}

void IntroSteps::deactivate() {
	hide();
}

void IntroSteps::onNext() {
	if (const auto parent = host()) {
		parent->onIntroNext();
	}
}

void IntroSteps::onBack() {
}

void IntroSteps::resizeEvent(QResizeEvent *e) {
	const auto w = width();
	if (w == _laidOutWidth) {
		return;
	}
	_laidOutWidth = w;
	_start->move((w - _start->width()) / 2, st::introBtnTop);
	_login->move((w - convertScale(400)) / 2, st::introBtnTop);
	_signup->move(_login->x() + _login->width() + convertScale(8), st::introBtnTop);
	_welcome->move((w - _welcome->width()) / 2, _login->y() - _welcome->height() - st::introSkip);
	_slogan->move((w - _slogan->width()) / 2,
		_login->y() - _slogan->height() - _welcome->height() - 2 * st::introSkip);
}

void IntroSteps::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (e->rect() != rect()) {
		p.setClipRect(e->rect());
	}
	const auto w = width();
	const auto &font = st::introHeaderFont;
	p.setFont(font->qfont);
	p.setPen(st::introColor->pen);
	const auto title = titleRect();
	p.drawText(title.x(), title.y() + font->ascent, lang(lng_app_title));
	p.drawPixmap(logoRect(), artPicture("about_icon_128"));
}

QRect IntroSteps::titleRect() const {
	const auto &font = st::introHeaderFont;
	return QRect((width() - _titleWidth) / 2, _slogan->y() - font->height, _titleWidth, font->height);
}

QRect IntroSteps::logoRect() const {
	// The logo keeps a gap above the title: where the stage is short it is drawn smaller.
	const auto room = titleRect().y() - int(st::introSkip) / 2 - int(st::introLogoTop);
	const auto size = qMax(0, qMin(int(st::introLogoWidth), room));
	return QRect((width() - size) / 2, st::introLogoTop, size, size);
}
