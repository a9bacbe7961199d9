#include "app/mainparts/requestreminder.h"

#include "app/window/window.h"
#include "lang/lang.h"
#include "xmpp/xmppsessionevents.h"

namespace {

constexpr int kRemindEvery = 60000;

} // namespace

RequestReminder::RequestReminder(TWindow *window, Xmpp::XmppSessionEvents *events)
: _window(window) {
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
	if (_window) {
		_window->showTrayTips(tip);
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
	if (_window && !_tip.isEmpty()) {
		_window->showTrayTips(_tip);
	}
}
