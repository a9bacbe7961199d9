#include "calls/incomingcall.h"

#include "calls/callbox.h"
#include "calls/callstate.h"
#include "boxes/layerwidget.h"
#include "core/logs.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "lang/lang.h"
#include "model/appregistry.h"
#include "model/history.h"
#include "model/shellhost.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"
#include "records/xmppuser.h"
#include "records/xmpputils.h"
#include "tee3OEM/tee3avdmanager.h"

#include <QDebug>

namespace Calls {

void admitIncoming(const QString &callId, const QString &subject, const QString &caller, const QVariantList &callees,
		bool isVideo, bool isConference, const QString &pin, const std::function<void(const QString &tip)> &tip) {
	qDebug().noquote() << QStringLiteral("recv incoming voip call from %1, callId %2, subject %3, video %4, conference %5")
		.arg(caller, callId, subject).arg(int(isVideo)).arg(int(isConference));
	const auto server = Xmpp::server();
	if (!isVideo) {
		PEXI_LOG_WARN(QStringLiteral("recv incoming audio call but not support yet"));
		return;
	} else if (!cSecurityMode()) {
		PEXI_LOG_WARN(QStringLiteral("recv incoming audio call but not in security mode"));
		return;
	} else if (!server->functionInfo.videoMcuOpenMcu && !server->functionInfo.videoMcuThree) {
		PEXI_LOG_WARN(QStringLiteral("recv incoming voip call, but I'm not support this video"));
		return;
	}
	if (CallState::instance().busy()) {
		qDebug() << (server->functionInfo.videoMcuThree ? "recv incoming voip call but busy. 3"
			: "recv incoming voip call but busy. voip");
		return;
	}
	const auto user = Xmpp::callerUserId(caller);
	const auto record = Xmpp::peerData()->user(user);
	if (!record) {
		PEXI_LOG_WARN(QStringLiteral("recv incoming video call from unknown user %1").arg(user));
		return;
	} else if (user == Xmpp::self()) {
		PEXI_LOG_WARN(QStringLiteral("recv incoming video call from self"));
		return;
	}
	// The meeting room admits with the pin its caller's message carried (a caller's program that
	// sends none made a room that needs none, or the room refuses the join and the box says so).
	auto roomPin = QString();
	if (server->functionInfo.videoMcuThree && !pin.isEmpty()) {
		if (Tee3AVDManager::validPin(pin)) {
			roomPin = pin;
		} else {
			PEXI_LOG_WARN(QStringLiteral("recv incoming video call with a pin that is none"));
		}
	}
	// Shown at once, its buttons live from the first moment they are drawn; the photo viewer, a
	// window of its own over the desktop, would cover it.
	mediaHost().hideMediaViewer();
	showBoxInMainWindow(new VoipInCallBox(true, callId, subject, caller, callees, isVideo, isConference, QString(),
		roomPin), true, true, true);
	if (tip) {
		const auto name = record->aliasOrNickname();
		tip(isConference ? lng_voip_video_conf_in_call_pop(lt_who, name) : lng_voip_voice_conf_in_call_pop(lt_who, name));
	}
	App::allHistories().incomingCallPending = true;
	boxLayerHost().updateCounter();
}

} // namespace Calls
