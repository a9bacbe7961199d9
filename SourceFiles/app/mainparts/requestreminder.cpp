#include "app/mainparts/requestreminder.h"

#include "model/shellhost.h"
#include "lang/lang.h"
#include "xmpp/xmppsessionevents.h"

#include <utility>

namespace {

constexpr int kRemindEvery = 60000;

} // namespace

RequestReminder::RequestReminder(BoxLayerHost *window, ShowTip showTip, Xmpp::XmppSessionEvents *events)
: _window(window)
, _showTip(std::move(showTip)) {
	_timer.setInterval(kRemindEvery);
	QObject::connect(&_timer, &QTimer::timeout, [this] { remind(); });
	if (events) {
		using E = Xmpp::XmppSessionEvents;
		QObject::connect(events, &E::userSubscribedReqeust, &_lifetime,
			[this] { arrived(lang(lng_tray_new_frined_request)); });
		QObject::connect(events, &E::groupJoinReqeust, &_lifetime, [this] { arrived(lang(lng_tray_new_group_request)); });
	}
}

void RequestReminder::arrived(const QString &tip) {
	if (_showTip) {
		_showTip(tip);
	}
	_tip = tip;
	if (!_timer.isActive()) {
		_timer.start();
	}
	if (_window) {
		_window->updateCounter();
	}
}

void RequestReminder::stop() {
	_timer.stop();
	if (_window) {
		_window->updateCounter();
	}
}

void RequestReminder::remind() {
	if (_showTip && !_tip.isEmpty()) {
		_showTip(_tip);
	}
}
