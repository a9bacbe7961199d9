#include "calls/callstate.h"

#include "core/logs.h"
#include "model/appregistry.h"
#include "model/history.h"
#include "tee3OEM/tee3avdmanager.h"
#include "voip/vidgui.h"

namespace Calls {

CallState &CallState::instance() {
	static CallState state;
	return state;
}

void CallState::open(VoipInCallBox *box, Backend backend) {
	if (!box || box == _box) {
		return;
	}
	if (_box) {
		end(_box);
	}
	_box = box;
	_backend = backend;
	_phase = Phase::None;
	switch (backend) {
	case Backend::Sip:
		Voip::setBusy(true);
		break;
	case Backend::Meeting:
		if (const auto manager = Tee3AVDManager::instance()) {
			manager->setBusy(1);
		}
		break;
	case Backend::None:
		break;
	}
	emit changed();
}

void CallState::setPhase(const VoipInCallBox *box, Phase phase) {
	if (!box || box != _box || phase == _phase) {
		return;
	}
	_phase = phase;
	emit changed();
}

void CallState::end(const VoipInCallBox *box) {
	if (!box || box != _box) {
		return;
	}
	const auto backend = _backend;
	_box = nullptr;
	_backend = Backend::None;
	_phase = Phase::None;
	if (backend == Backend::Sip) {
		Voip::setBusy(false);
		if (const auto agent = Voip::sipUserAgent()) {
			// A call the box did not see end (the box went first) ends here: nothing is left to
			// hear, show or ring on.
			if (const auto account = agent->account()) {
				const auto left = account->keys();
				if (!left.isEmpty()) {
					PEXI_LOG_INFO(QStringLiteral("the call box went with %1 SIP calls left: hung up").arg(left.size()));
				}
				for (const auto &key : left) {
					agent->hangup(key);
				}
			}
			agent->hideVideoWidget();
		}
	} else if (backend == Backend::Meeting) {
		if (const auto manager = Tee3AVDManager::instance()) {
			manager->setBusy(0);
		}
	}
	App::allHistories().clearIncomingCallMark();
	emit changed();
}

} // namespace Calls
