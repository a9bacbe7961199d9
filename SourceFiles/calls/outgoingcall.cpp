/*
 * Turns a request to call into a call box over the main window. Member ids are first resolved to
 * pairs of name and nick, then the security mode is checked, and then the server's functions pick
 * the kind of box, with meetings tried before SIP. The box gets the resolved callees in its
 * constructor.
 */
#include "calls/outgoingcall.h"

#include "calls/callbox.h"
#include "boxes/confirmbox.h"
#include "boxes/layerwidget.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "lang/lang.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"
#include "records/xmppuser.h"
#include "voip/vidgui.h"

#include <QVariantList>
#include <QVariantMap>

namespace Calls {

void startOutgoing(const QString &subject, const QString &text, const QStringList &members, bool isConference,
		const QString &imagePath) {
	QVariantList callees;
	for (const auto &id : members) {
		if (const auto user = Xmpp::peerData()->user(id)) {
			callees.append(QVariantMap{ { QStringLiteral("name"), id }, { QStringLiteral("nick"), user->nicknameWithDepartment() } });
		}
	}
	if (!cSecurityMode()) {
		showBoxInMainWindow(new InformBox(lang(lng_voip_not_support_out_of_security)));
		return;
	}
	const auto &functions = Xmpp::server()->functionInfo;
	VoipInCallBox *box = nullptr;
	if (functions.videoMcuThree) {
		box = new VoipInCallBox(false, subject, text, Xmpp::self(), callees, true, isConference, imagePath);
	} else if (functions.videoMcuOpenMcu) {
		// Over SIP the caller is named by the agent's account address; without an agent the plain
		// user id stands in.
		const auto agent = Voip::sipUserAgent();
		box = new VoipInCallBox(false, subject, text, agent ? agent->accountUri() : Xmpp::self(), callees, true,
			isConference, QString());
	}
	showBoxInMainWindow(box, true, true, true);
}

} // namespace Calls
