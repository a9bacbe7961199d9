/*
 * Turns the JSON content of a tips message into one readable line. The content is parsed first;
 * small lambdas then prepare names from the parsed content, the peer store and the signed-in
 * user's id, and the switch picks a language key and fills its placeholders. Where a case compares
 * a person with the signed-in user, the "you" text takes the place of the name. A null message, an
 * unlisted type and some join lines with nobody to name give an empty string.
 */
#include "historyUI/tipstexts.h"

#include "core/session_identity.h"
#include "xmppgroup.h"
#include "xmpphost.h"
#include "xmppmessagestore.h"
#include "xmpppeers.h"

namespace {

// A file name longer than this is cut, with an ellipsis, to this many characters.
constexpr int kTipsInfoLength = 30;

} // namespace

QString tipsText(const Xmpp::Message *message) {
	using namespace Xmpp;
	if (!message) {
		return QString();
	}
	const Tips::Content content = Tips::Content::fromJson(message->content());
	Peers *peers = peerData();
	const QString me = self();
	const QString chat = message->with();
	const QString you = uiText(QStringLiteral("lng_from_you"));
	const auto memberName = [&](const QString &user) {
		return peers->memberDisplayName(chat, user);
	};
	// Computed once for all cases: the person who acted, as "you" or by the name shown in this
	// chat. Cases that need another form of the name build it themselves.
	const QString actor = content.source == me ? you : memberName(content.source);
	// Joins the names of all group members but the signed-in user. *found tells an unknown group
	// from a group with nobody else in it, since both give an empty string; only the create case
	// needs the difference.
	const auto others = [&](bool *found) {
		QStringList names;
		const Group *group = peers->group(chat);
		*found = group != nullptr;
		if (group) {
			for (const QString &member : group->members()) {
				if (member == me) {
					continue;
				}
				const QString name = memberName(member);
				// A member the store has no name for is left out, so that no empty entry stands
				// between two separators.
				if (!name.isEmpty()) {
					names.append(name);
				}
			}
		}
		return names.join(uiText(QStringLiteral("lng_tips_join_group_by_invitation_sep")));
	};
	const auto shortInfo = [&] {
		return content.info.size() > kTipsInfoLength ? content.info.left(kTipsInfoLength - 2) + QStringLiteral("...") : content.info;
	};
	// content.sw picks between the text for switched on and the one for switched off; both name
	// the actor.
	const auto switched = [&](const char *opened, const char *closed) {
		return uiText(QString::fromLatin1(content.sw ? opened : closed), { { QStringLiteral("owner"), actor } });
	};
	const auto owned = [&](const char *key) {
		return uiText(QString::fromLatin1(key), { { QStringLiteral("owner"), actor } });
	};
	switch (content.type) {
	case Tips::Screenshot: {
		QString someone;
		// In a group the name is the member's name there; in any other chat it comes from the peer
		// itself and stays empty if the store does not know that peer.
		if (content.source == me) {
			someone = you;
		} else if (message->chatType() == Message::GroupChat) {
			someone = memberName(content.source);
		} else if (const Peer *source = peers->peer(content.source)) {
			someone = source->displayName();
		}
		return uiText(QStringLiteral("lng_tips_screenshot__tagged"), { { QStringLiteral("someone"), someone } });
	}
	case Tips::BecomeFriend: {
		const Peer *source = peers->peer(content.source);
		return uiText(QStringLiteral("lng_tips_become_friend__tagged"),
			{ { QStringLiteral("someone"), source ? source->displayName() : QString() } });
	}
	case Tips::JoinGroupByInvitation: {
		bool found = false;
		// With no names to list the sentence would have a hole in it, so nothing is returned,
		// whether the group is unknown or has no one else.
		const QString names = others(&found);
		return names.isEmpty() ? QString() : uiText(QStringLiteral("lng_tips_join_group_by_invitation__tagged"),
			{ { QStringLiteral("owner"), memberName(content.source) }, { QStringLiteral("others"), names } });
	}
	case Tips::JoinGroupByApplication: {
		bool found = false;
		const QString names = others(&found);
		return names.isEmpty() ? QString() : uiText(QStringLiteral("lng_tips_join_group_by_application__tagged"),
			{ { QStringLiteral("others"), names } });
	}
	case Tips::JoinGroupByCreate: {
		bool found = false;
		const QString names = others(&found);
		// An unknown group gives no line; a known group without other members gets the text for a
		// group created alone. With members A and B the line lists both, joined by the separator.
		if (!found) {
			return QString();
		}
		return names.isEmpty() ? uiText(QStringLiteral("lng_tips_join_group_by_create_single"))
			: uiText(QStringLiteral("lng_tips_join_group_by_create__tagged"), { { QStringLiteral("others"), names } });
	}
	case Tips::SomeoneJoinGroupByInvitation:
		return uiText(QStringLiteral("lng_tips_someone_join_group_by_invitation__tagged"),
			{ { QStringLiteral("owner"), actor }, { QStringLiteral("someone"), memberName(content.target) } });
	case Tips::SomeoneJoinGroupByApplication:
		// When the signed-in user is the one who acted, a sentence of its own is used, not just a
		// replaced name.
		return uiText(content.source == me ? QStringLiteral("lng_tips_someone_join_group_by_application_from_you__tagged")
			: QStringLiteral("lng_tips_someone_join_group_by_application__tagged"),
			{ { QStringLiteral("owner"), actor }, { QStringLiteral("someone"), memberName(content.target) } });
	// The nick carried by the message is used, so the line does not depend on the member list
	// still holding someone who has left.
	case Tips::SomeoneQuitGroup:
		return uiText(QStringLiteral("lng_tips_someone_quit_group__tagged"), { { QStringLiteral("someone"), content.sourceNick } });
	case Tips::SomeoneBeKickedFromGroup:
		return uiText(QStringLiteral("lng_tips_someone_be_kicked_from_group__tagged"),
			{ { QStringLiteral("someone"), content.targetNick } });
	case Tips::GroupOwnerChanged:
		return uiText(QStringLiteral("lng_tips_group_owner_changed__tagged"),
			{ { QStringLiteral("oldowner"), actor },
				{ QStringLiteral("newowner"), content.target == me ? you : memberName(content.target) } });
	case Tips::GroupNameChanged: return owned("lng_tips_group_name_changed__tagged");
	case Tips::GroupNewsChanged: return owned("lng_tips_group_news_changed__tagged");
	case Tips::GroupAvatarChanged: return owned("lng_tips_group_avatar_changed__tagged");
	case Tips::GroupPexiIdChanged: return owned("lng_tips_group_pexiid_changed__tagged");
	case Tips::GroupScreenshotPunish:
		return switched("lng_tips_group_screenshot_punish_opened__tagged", "lng_tips_group_screenshot_punish_closed__tagged");
	case Tips::GroupForbiddenMode:
		return switched("lng_tips_group_forbidden_mode_opened__tagged", "lng_tips_group_forbidden_mode_closed__tagged");
	case Tips::GroupAudioMode:
		return switched("lng_tips_group_audio_mode_opened__tagged", "lng_tips_group_audio_mode_closed__tagged");
	case Tips::GroupPublicSwitch:
		return switched("lng_tips_group_public_switch_opened__tagged", "lng_tips_group_public_switch_closed__tagged");
	case Tips::GroupPexiIdOrNicknameSearchable:
		return switched("lng_tips_group_pexiid_or_nickname_searchable_opened__tagged",
			"lng_tips_group_pexiid_or_nickname_searchable_closed__tagged");
	case Tips::GroupMemberSendAttention:
		return switched("lng_tips_group_member_send_attention_opened__tagged",
			"lng_tips_group_member_send_attention_closed__tagged");
	case Tips::GroupAutoRequestAgree:
		return switched("lng_tips_group_auto_request_agree_opened__tagged", "lng_tips_group_auto_request_agree_closed__tagged");
	case Tips::GroupRemoteDestroySwitch:
		return switched("lng_tips_group_remote_destory_switch_opened__tagged", "lng_tips_group_remote_destroy_switch_closed__tagged");
	case Tips::Info:
		return content.info;
	case Tips::FileSendFailed:
		return uiText(QStringLiteral("lng_tips_message_file_send_failed__tagged"), { { QStringLiteral("filename"), shortInfo() } });
	case Tips::FileSendSucceed:
		return uiText(QStringLiteral("lng_tips_message_file_send_succeed__tagged"), { { QStringLiteral("filename"), shortInfo() } });
	case Tips::FileReceived:
		return uiText(QStringLiteral("lng_tips_single_file_received__tagged"), { { QStringLiteral("filename"), shortInfo() } });
	case Tips::GroupManagerChanged: {
		const QString someone = content.target == me ? you : content.targetNick;
		// Someone involved, as the one who acted or the one affected, sees who did it; other
		// members get the unrelated text without the owner. content.sw chooses between appointed
		// and removed.
		if (content.source == me || content.target == me) {
			return uiText(content.sw ? QStringLiteral("lng_tips_group_set_someone_manager__tagged")
				: QStringLiteral("lng_tips_group_unset_someone_manager__tagged"),
				{ { QStringLiteral("owner"), actor }, { QStringLiteral("someone"), someone } });
		}
		return uiText(content.sw ? QStringLiteral("lng_tips_group_set_someone_manager_unrelated__tagged")
			: QStringLiteral("lng_tips_group_unset_someone_manager_unrelated__tagged"),
			{ { QStringLiteral("someone"), someone } });
	}
	case Tips::ChannelSubscribed:
		return uiText(QStringLiteral("lng_channel_subscribe_succeed__tagged"), { { QStringLiteral("name"), content.sourceNick } });
	case Tips::BotSubscribed:
		return uiText(QStringLiteral("lng_bot_subscribe_succeed__tagged"), { { QStringLiteral("name"), content.sourceNick } });
	// A type this switch does not list yields no line.
	default:
		return QString();
	}
}
