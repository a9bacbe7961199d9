#pragma once

// Contact presence: changes told to the screens once a turn per contact, the online state of one
// contact, and contacts the roster removed.

#include "xmppsessionpart.h"

#include <QPair>
#include <QSet>
#include <QStringList>

namespace Xmpp {

class XmppContactPresence : public XmppSessionPart {
	Q_OBJECT

public:
	XmppContactPresence(XmppSessionEvents &events, RequestFrame &frame);

	bool isContactOnline(const QString &user);
	QPair<int, QString> contactOnlineState(const QString &user);

private:
	void tellPresencesChanged();

public slots:
	void onPresenceChanged(const QString &bareJid, const QString &resource);
	void onRosterRemoved(const QString &bareJid);

private:
	// Contacts whose presence changed since the screens were last told, told once each a turn later:
	// a flood of a hundred thousand presences from a few contacts told them a hundred thousand times.
	QStringList _presencesChanged;
	QSet<QString> _presencesChangedSet;
};

} // namespace Xmpp
