#pragma once

#include "xmppiqvorin.h"

#include <QObject>

#include <functional>

// The user's key data on the server and the check of the key passcode against it.

namespace Xmpp {

enum class SecurityAuthFailCode {
	PasscodeWrong = 0,      // the record was read and the passcode does not match
	ServiceUnavailable = 1, // no record was obtained
};

// Checks the key passcode the user enters against the stored key data: the session manager queries
// the record and the digest of the entered passcode is compared with the stored one. The entered
// passcode stays in memory only until its answer is handled; nothing of it, nor the record, is logged.
// The session's query of a user's key data: the stanza id, or empty when nothing was sent. Its
// outcome comes as the session's vorinOperateReceived.
QString queryKeyData(const QString &username);

class KeyPasscodeChecker : public QObject {
	Q_OBJECT

public:
	// The session manager's key-data query: the stanza id, or empty when nothing was sent.
	using Query = std::function<QString(const QString &username)>;

	static KeyPasscodeChecker *instance();

	explicit KeyPasscodeChecker(QObject *parent = nullptr);

	// The id of the query that answers this check, or empty when nothing was sent. A repeated
	// check with the same values within a second shares the query in flight.
	QString checkPasscode(const QString &username, const QString &passcode);

	// The query used; the session manager's by default.
	void setQuery(Query query);

	// The account whose key passcode the user has just set on the sign-up form: the passcode
	// question of its first sign-in is answered by the form (the passcode itself is not kept).
	void noteSetAtSignUp(const QString &username) { _setAtSignUp = username; }
	// True once for that account, which is forgotten then.
	bool takeSetAtSignUp(const QString &username);

public slots:
	void onVorinOperateReceived(int requestResult, const QString &id, int type, const QString &responseBase64);

signals:
	void authSucceed(const QString &id);
	void authFailed(const QString &id, Xmpp::SecurityAuthFailCode code);

private:
	void forgetPasscode();

	Query _query;
	QString _lastUsername;
	QString _lastPasscode;
	QString _pendingId;
	qint64 _lastRequestTime = 0;
	QString _setAtSignUp;
};

} // namespace Xmpp

Q_DECLARE_METATYPE(Xmpp::SecurityAuthFailCode)
