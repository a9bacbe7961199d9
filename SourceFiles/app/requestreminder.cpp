#include "requestreminder.h"

#include "window.h"

#include "lang/lang.h"
#include "xmpp/xmppmanager.h"

namespace {

constexpr int kRemindEvery = 60000;

} // namespace

RequestReminder::RequestReminder(TWindow *window)
: _window(window) {
	_timer.setInterval(kRemindEvery);
	QObject::connect(&_timer, &QTimer::timeout, [this] { remind(); });
	// Requests of the session it was built in, for as long as the reminder lives.
	if (const auto session = Xmpp::xmppManager()) {
		QObject::connect(session, &Xmpp::XmppManager::userSubscribedReqeust, &_timer, [this] {
			arrived(lang(lng_tray_new_frined_request));
		});
		QObject::connect(session, &Xmpp::XmppManager::groupJoinReqeust, &_timer, [this] {
			arrived(lang(lng_tray_new_group_request));
		});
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
