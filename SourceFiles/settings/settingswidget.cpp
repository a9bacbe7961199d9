#include "settings/settingswidget.h"

#include "boxes/chatbackgroundloader.h"
#include "model/appart.h"
#include "settings/settingsinner.h"
#include "model/shellhost.h"

#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/iconbutton.h"
#include "gui/painter.h"
#include "gui/scrollarea.h"
#include "style/style.h"
#include "records/xmpppeers.h"

#include <QPaintEvent>

#include <cmath>

SettingsWidget::SettingsWidget(QWidget *window)
: TWidget(window)
, _window(window)
, _showAnimation(makeAnimationFunc(this, &SettingsWidget::animStep_show))
, _scroll(new ScrollArea(this, st::setScroll, true)) {
	const auto me = Xmpp::self();
	_inner = new SettingsInner(this, me.isEmpty() ? nullptr : Xmpp::peerData()->user(me));
	_close = new IconedButton(this, st::setClose);
	_close->setObjectName(QStringLiteral("close"));
	_scroll->setWidget(_inner);
	settingsPageHost().followWindowResized(window, this, [this](const QSize &size) { onParentResize(size); });
	connect(_close, &Button::clicked, window, [window] { settingsPageHost().toggleSettings(window); });
	// A background chosen in its box, and its picture once it is in.
	connect(ChatBackground::preview(), &ChatBackgroundPreview::changed, this, [this] { needBackgroundUpdate(false); });
	setGeometry(0, int(st::titleHeight), window->width(), window->height() - int(st::titleHeight));
	showAll();
}

SettingsWidget::~SettingsWidget() {
	if (_window) {
		settingsPageHost().forgetSettings(_window, this);
	}
}

void SettingsWidget::onParentResize(const QSize &newSize) {
	resize(newSize);
}

void SettingsWidget::resizeEvent(QResizeEvent *e) {
	Q_UNUSED(e);
	_scroll->resize(size());
	_inner->updateSize(width());
	_close->move(st::setClosePos.x(), st::setClosePos.y());
}

void SettingsWidget::showAll() {
	_scroll->show();
	_inner->show();
	_inner->showAll();
	_close->setVisible(cWideMode());
}

void SettingsWidget::hideAll() {
	_scroll->hide();
	_close->hide();
}

void SettingsWidget::updateWideMode() {
	_close->setVisible(cWideMode() && !_showAnimation.isRunning());
}

void SettingsWidget::setInnerFocus() {
	_inner->setFocus();
}

void SettingsWidget::updateOnlineDisplay() {
	_inner->updateOnlineDisplay();
}

void SettingsWidget::needBackgroundUpdate(bool tile) {
	_inner->needBackgroundUpdate(tile);
}

void SettingsWidget::updateDisplayNotify() {
}

void SettingsWidget::animShow(const QPixmap &picture, bool back) {
	(back ? _cacheOver : _cacheUnder) = picture;
	_showAnimation.stop();
	showAll();
	(back ? _cacheUnder : _cacheOver) = grabWidget(this);
	hideAll();
	const auto w = width();
	const auto shift = int(std::floor(st::slideShift * w));
	_underPosition = back ? anim::IntValue(-shift, 0) : anim::IntValue(0, -shift);
	_overPosition = back ? anim::IntValue(0, w) : anim::IntValue(w, 0);
	_shadow = back ? anim::FloatValue(1., 0.) : anim::FloatValue(0., 1.);
	_showAnimation.start();
	show();
}

bool SettingsWidget::animStep_show(double ms) {
	const auto dt = ms / st::slideDuration;
	if (dt >= 1) {
		_showAnimation.stop();
		_underPosition.finish();
		_overPosition.finish();
		_shadow.finish();
		_cacheUnder = _cacheOver = QPixmap();
		showAll();
		_inner->setFocus();
		update();
		return false;
	}
	_underPosition.update(dt, st::slideFunction);
	_overPosition.update(dt, st::slideFunction);
	_shadow.update(dt, st::slideFunction);
	update();
	return true;
}

void SettingsWidget::stopShow() {
	_showAnimation.stop();
}

void SettingsWidget::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (e->rect() != rect()) {
		p.setClipRect(e->rect());
	}
	if (_showAnimation.isRunning()) {
		const auto under = _underPosition.current();
		const auto over = _overPosition.current();
		const auto h = height();
		const auto retina = cRetinaFactor();
		if (over > 0) {
			p.drawPixmap(QRect(0, 0, over, h), _cacheUnder,
				QRect(int(-under * retina), 0, int(over * retina), int(h * retina)));
			p.setOpacity(_shadow.current() * st::slideFadeOut);
			p.fillRect(0, 0, over, h, st::black->brush);
			p.setOpacity(1);
		}
		p.drawPixmap(over, 0, _cacheOver);
		p.setOpacity(_shadow.current());
		const auto shadowWidth = st::slideShadow.width();
		p.drawPixmap(QRect(over - shadowWidth, 0, shadowWidth, h), App::spriteSheet(), st::slideShadow);
		return;
	}
	p.fillRect(e->rect(), st::setBG->brush);
}
