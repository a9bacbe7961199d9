#pragma once

// The sound and the notification of a received message. It follows the conversations' arrivals
// and alone decides whether the user is alerted: no screen asks for it. The composition root
// (apphosts.cpp) builds the one of the application.

#include <QObject>

class Conversations;

namespace Xmpp {
class Message;
} // namespace Xmpp

class MessageAlerts final : public QObject {
	Q_OBJECT

public:
	explicit MessageAlerts(Conversations *conversations, QObject *parent = nullptr);

private:
	// shown: the message is now a row of its history; else no history takes it.
	void arrived(Xmpp::Message *message, bool shown);
};
