#pragma once

// What every way of signing in shares, on the login screens and in the re-login boxes: the account
// records, the texts of a refused login, and the account's local data.

#include "xmpp/xmppmanager.h"

#include <QString>

// The two SASL mechanisms, as the account records name the way an account last signed in.
extern const QString kIntroCodeMechanism;
extern const QString kIntroPasswordMechanism;

// The account records learn that user signs in by hand now, by mechanism, as the last user.
void introRecordLogin(const QString &user, const QString &mechanism);

// What a login step shows for a failed login: the session's description when it gave one, else
// the text of the code; empty for a code that shows nothing.
QString introLoginFailureText(Xmpp::XmppAuthFailCode code, const QString &description);
// The same for a login the caller started, where wrongText (when given) replaces the text of a
// refused password or code; a forced upgrade also opens its box.
QString introLoginFailureShown(Xmpp::XmppAuthFailCode code, const QString &description,
	const QString &wrongText = QString());

// Logs a failure text as shown to the user (the tests and the support read these lines).
void introLogShownFailure(const QString &text);
