#include "intro/intrologin.h"

#include "intro/introhost.h"

#include "boxes/aboutbox.h"
#include "core/logs.h"
#include "core/session_identity.h"
#include "lang/lang.h"
#include "xmpp/xmppaccounts.h"

const QString kIntroCodeMechanism = QStringLiteral("NOLT-DESKTOP");
const QString kIntroPasswordMechanism = QStringLiteral("NOLT-DESKTOP-SIGNATURE-PWD");

void introRecordLogin(const QString &user, const QString &mechanism) {
	const auto accounts = XmppStorage::AccountManager::instance();
	accounts->touchManualLogin(user);
	accounts->setLastUsername(user);
	accounts->setLoginType(user, mechanism);
}

QString introLoginFailureText(Xmpp::XmppAuthFailCode code, const QString &description) {
	if (!description.isEmpty()) {
		return description;
	}
	switch (int(code)) {
	case Xmpp::AuthFailBadCredentials: return lang(lng_bad_password);
	case Xmpp::AuthFailAccountLocked: return lang(lng_user_locked);
	case Xmpp::AuthFailConflict: return lang(lng_user_conflict);
	case Xmpp::AuthFailTooManySessions: return lang(lng_max_login_sessions);
	case Xmpp::AuthFailBadApp: return lang(lng_bad_app);
	case Xmpp::AuthFailTokenPlatformRequest: return lang(lng_bad_access_token);
	case Xmpp::AuthFailTokenPlatformUnsupported: return lang(lng_bad_server_platform);
	case 1000:
	case Xmpp::AuthFailConnectionLost: return lang(lng_bad_network);
	default: return QString();
	}
}

QString introLoginFailureShown(Xmpp::XmppAuthFailCode code, const QString &description,
		const QString &wrongText) {
	if (code == Xmpp::AuthFailServerError) {
		introHost().showBox(new ForceUpgradeBox(QString()), true);
	}
	if (code == Xmpp::AuthFailBadCredentials && description.isEmpty() && !wrongText.isEmpty()) {
		return wrongText;
	}
	return introLoginFailureText(code, description);
}

void introLogShownFailure(const QString &text) {
	if (!text.isEmpty()) {
		PEXI_LOG_INFO(QStringLiteral("App Info: sign-in failure shown: %1").arg(text));
	}
}
