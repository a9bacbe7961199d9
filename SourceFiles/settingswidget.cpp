#include "settingswidget.h"

#include "window.h"

#include "gui/flatbutton.h"
#include "lang/lang.h"
#include "style/style.h"

#include <QPainter>

namespace {

constexpr int kPadding = 36;
constexpr int kLineSkip = 32;

} // namespace

SettingsWidget::SettingsWidget(TWindow *window)
: QWidget(window)
, _window(window)
, _logout(new LinkButton(this, lang(lng_settings_logout), st::btnDefLink))
, _logoutAndQuit(new LinkButton(this, lang(lng_settings_logout_and_quit), st::btnDefLink))
, _syncData(new LinkButton(this, lang(lng_settings_sync_data), st::btnDefLink)) {
	connect(_logout, SIGNAL(clicked()), window, SLOT(onLogout()));
	connect(_logoutAndQuit, SIGNAL(clicked()), window, SLOT(onLogoutAndQuit()));
	connect(_syncData, SIGNAL(clicked()), window, SLOT(onSyncData()));
	connect(window, &TWindow::resized, this, &SettingsWidget::onParentResize);
	setGeometry(0, st::titleHeight, window->width(), window->height() - st::titleHeight);
	onParentResize(size());
}

SettingsWidget::~SettingsWidget() {
	if (_window) {
		_window->forgetSettings(this);
	}
}

void SettingsWidget::onParentResize(const QSize &size) {
	resize(size);
	auto top = kPadding + st::setHeaderFont->height + kLineSkip;
	for (const auto button : { _logout, _logoutAndQuit, _syncData }) {
		button->move((width() - button->width()) / 2, top);
		top += kLineSkip;
	}
}

void SettingsWidget::animShow(const QPixmap &picture, bool back) {
	Q_UNUSED(picture);
	Q_UNUSED(back);
	show();
	setInnerFocus();
}

void SettingsWidget::stopAnimation() {
}

void SettingsWidget::setInnerFocus() {
	setFocus();
}

void SettingsWidget::updateWideMode() {
}

void SettingsWidget::refreshNotifySwitch() {
	update();
}

void SettingsWidget::paintEvent(QPaintEvent *e) {
	Q_UNUSED(e);
	QPainter p(this);
	p.fillRect(rect(), st::wndBG->brush);
	p.setFont(st::setHeaderFont->qfont);
	p.setPen(st::black->pen);
	p.drawText(QRect(0, kPadding, width(), st::setHeaderFont->height), Qt::AlignHCenter, lang(lng_menu_settings));
}
