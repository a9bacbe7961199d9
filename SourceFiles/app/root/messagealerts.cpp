/*
 * Turns an arrival from the conversations into two separate decisions, a sound and a window
 * notification. Both start from whether a history took the message; for a shown one they can be
 * raised by the state of the chat, the window's activity and the chat that is open. They are then
 * carried out independently, so a message can ring without a notification, or the reverse.
 */
#include "app/root/messagealerts.h"

#include "app/shell/appshell.h"
#include "app/window/appactions.h"
#include "app/window/mainwidget.h"
#include "app/window/window.h"

#include "core/settings.h"
#include "core/session_identity.h"
#include "lang/lang.h"
#include "model/audio.h"
#include "model/conversations.h"
#include "records/xmppmessageobject.h"
#include "records/xmpppeer.h"
#include "records/xmpppeers.h"
#include "records/xmppuser.h"
#include "records/xmpputils.h"

using Message = Xmpp::Message;

MessageAlerts::MessageAlerts(Conversations *conversations, QObject *parent)
: QObject(parent) {
	if (conversations) {
		connect(conversations, &Conversations::received, this, &MessageAlerts::arrived);
	}
}

void MessageAlerts::arrived(Xmpp::Message *message, bool shown) {
	if (!message) {
		return;
	}
	const auto window = App::mainWindow();
	const auto peers = Xmpp::peerData();
	const auto with = message->with();
	// What no history shows is always told; a shown message only when it is new to the user and
	// the chat's notifications are on.
	auto sound = !shown, notify = !shown;
	const auto peer = peers->peer(with);
	if (shown && message->dir() == Message::Recv && peer && peer->pushState() && message->type() != Message::Tips
		&& message->readState() != Message::Read) {
		const auto active = window && window->windowIsActive(false);
		if (!active) {
			notify = true;
		}
		const auto main = App::mainWidget();
		const auto open = main ? main->historyPeer() : QString();
		// With chat A open in an active window, a message in A stays silent and one in B can ring;
		// in an inactive window both can.
		if ((open != with || !active) && cNewMsgRing()) {
			// No player yet: nothing plays, and the sound starts it.
			auto state = int32(AudioPlayer::Stopped);
			if (const auto player = audioPlayer()) {
				AudioMsgUid playing;
				player->currentVoiceState(&playing, &state, nullptr, nullptr, nullptr);
			}
			// A voice message that is playing is not disturbed by the ring.
			sound = (state & AudioPlayer::StoppedMask) || state == AudioPlayer::Pausing;
		}
	}
	if (notify && window) {
		if (const auto sender = peers->user(message->src())) {
			QString what;
			// An id of neither kind leaves the text empty, and then no notification is raised.
			if (Xmpp::isUserId(with)) {
				what = lang(lng_in_single_msg_recv);
			} else if (Xmpp::isGroupRoomId(with)) {
				what = lang(lng_in_group_msg_recv);
			}
			if (!what.isEmpty()) {
				window->alertNewMessage(QStringLiteral("%1 %2").arg(sender->aliasOrNickname(), what), message->uniqueId());
			}
		}
	}
	if (sound) {
		audioPlayNotify();
	}
}
