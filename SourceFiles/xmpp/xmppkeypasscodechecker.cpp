/*
 * Checks a key passcode by asking the server for the user's key data and comparing digests.
 * checkPasscode sends the query and keeps its id and the passcode; the answer comes later through
 * the session's signal to onVorinOperateReceived, which matches the id and emits authSucceed or
 * authFailed. One check is pending at a time, held in the object's fields, so a newer one replaces
 * the older.
 */
#include "xmppkeypasscodechecker.h"

#include "xmppsessionevents.h"
#include "xmppservicesettings.h"

#include "core/logs.h"
#include "core/types.h"
#include "pexichat.pb.h"
#include "protobuf/payloadcodec.h"

#include <QDateTime>
#include <QXmlStreamWriter>

#include <openssl/crypto.h>
#include "core/openssl_lazy.h"

namespace Xmpp {

KeyPasscodeChecker *KeyPasscodeChecker::instance() {
	// Created once, also when several threads ask at the same time.
	static KeyPasscodeChecker *checker = new KeyPasscodeChecker();
	return checker;
}

KeyPasscodeChecker::KeyPasscodeChecker(QObject *parent)
: QObject(parent)
, _query(queryKeyData) {
	// Registered by name so that queued connections can carry the code.
	qRegisterMetaType<Xmpp::SecurityAuthFailCode>("Xmpp::SecurityAuthFailCode");
	connect(sessionEvents(), &XmppSessionEvents::vorinOperateReceived, this, &KeyPasscodeChecker::onVorinOperateReceived);
}

void KeyPasscodeChecker::setQuery(Query query) {
	_query = std::move(query);
}

QString KeyPasscodeChecker::checkPasscode(const QString &username, const QString &passcode) {
	const auto now = QDateTime::currentMSecsSinceEpoch();
	// The same pair asked again 999 ms after the query still gets its id; at 1000 ms a new query
	// goes out. Once an answer has cleared _pendingId, nothing is shared.
	if (!_pendingId.isEmpty() && username == _lastUsername && passcode == _lastPasscode
			&& now - _lastRequestTime <= 999) {
		return _pendingId;
	}
	_lastUsername = username;
	_lastPasscode = passcode;
	_pendingId = _query ? _query(username) : QString();
	_lastRequestTime = now;
	if (_pendingId.isEmpty()) {
		forgetPasscode();
	}
	return _pendingId;
}

bool KeyPasscodeChecker::takeSetAtSignUp(const QString &username) {
	// The empty name is refused first: _setAtSignUp is empty when nothing was noted, and the two
	// would match.
	if (username.isEmpty() || username != _setAtSignUp) {
		return false;
	}
	_setAtSignUp.clear();
	return true;
}

void KeyPasscodeChecker::forgetPasscode() {
	_lastPasscode.fill(QLatin1Char(' '));
	_lastPasscode.clear();
}

void KeyPasscodeChecker::onVorinOperateReceived(int requestResult, const QString &id, int type, const QString &responseBase64) {
	// An answer to a replaced query ends here, with no signal for its id.
	if (id != _pendingId) {
		PEXI_LOG(LogLevelInfo, 0, QString(), QStringLiteral("onVorinOperateReceived other request %1 -> %2").arg(_pendingId, id));
		return;
	}
	_pendingId.clear();
	if (type != 3) {
		return;
	}
	// Copied first, since forgetPasscode empties the field before the comparison below needs the
	// text.
	const auto passcode = _lastPasscode;
	forgetPasscode();
	if (requestResult != 0) {
		PEXI_LOG(LogLevelError, 0, QString(), QStringLiteral("onVorinOperateReceived failed %1").arg(requestResult));
		emit authFailed(id, SecurityAuthFailCode::ServiceUnavailable);
		return;
	}
	protobuf::OfVorinDataResponse response;
	protobuf::parseFromBase64(responseBase64.toLatin1(), response);
	if (!response.has_result()) {
		PEXI_LOG(LogLevelError, 0, QString(), QStringLiteral("onVorinOperateReceived failed has no result"));
		emit authFailed(id, SecurityAuthFailCode::ServiceUnavailable);
	} else if (response.result().return_code() != 0) {
		PEXI_LOG(LogLevelError, 0, QString(), QStringLiteral("onVorinOperateReceived failed return code != 0"));
		emit authFailed(id, SecurityAuthFailCode::ServiceUnavailable);
	} else if (!response.has_vorindata()) {
		PEXI_LOG(LogLevelError, 0, QString(), QStringLiteral("onVorinOperateReceived failed has no vorindata"));
		emit authFailed(id, SecurityAuthFailCode::ServiceUnavailable);
	} else {
		const auto stored = QByteArray::fromStdString(response.vorindata().passcode());
		// Both sides are hex text; their sizes are compared first because CRYPTO_memcmp reads the
		// same number of bytes from each.
		const auto entered = textMd5Hex(passcode).toUtf8();
		// Compared in constant time, so that the answer's timing tells nothing of the digest.
		const auto equal = stored.size() == entered.size()
			&& !CRYPTO_memcmp(stored.constData(), entered.constData(), size_t(stored.size()));
		if (equal) {
			emit authSucceed(id);
		} else {
			emit authFailed(id, SecurityAuthFailCode::PasscodeWrong);
		}
	}
}

} // namespace Xmpp
