// The group page's switches and its Pexi ID. A click sends the negation of the stored value, not
// the box's new state; the box shows the request at once and the stored group wins at the next
// refresh, which a refused or unanswered request of the three answered switches brings at once.

#include "profile/profilegroupinner.h"

#include "boxes/confirmbox.h"
#include "boxes/usernamebox.h"
#include "gui/flatcheckbox.h"
#include "gui/guihost.h"
#include "lang/lang.h"
#include "style/style.h"
#include "records/xmppgroup.h"
#include "xmpp/xmppmanager.h"
#include "records/xmpppeers.h"

namespace {

// Compares UTF-16 units with the ASCII ranges, so an accented letter or a full-width digit fails.
// Empty text passes, which is why pexiIdRefusal checks the length first.
bool isLatinAlphanumeric(const QString &text) {
	for (const auto ch : text) {
		const auto c = ch.unicode();
		if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
			return false;
		}
	}
	return true;
}

} // namespace

// One null answer covers both a disabled box and a group with no record, so the handlers below
// test only the pointer. The box must already exist, since it is read before group() is asked.
Xmpp::Group *ProfileGroupInner::switchClicked(Switch which) {
	if (_switches[which]->state() & Button::FlagDisabled) {
		return nullptr;
	}
	return group();
}

void ProfileGroupInner::onEnableNotifications() {
	// This switch bypasses switchClicked: the base class looks up the peer and negates its stored
	// state, and needs only the disabled flag from here.
	togglePushState(_switches[Notifications]->state() & Button::FlagDisabled);
}

void ProfileGroupInner::onScreenshotPunish() {
	if (const auto record = switchClicked(ScreenshotPunish)) {
		// The stored value is compared with On, not negated, so a click requests true for any
		// stored value other than On.
		Xmpp::xmppManager()->setScreenshotPunish(peerName(), record->screenshotPunishSwitch() != Xmpp::Peer::On);
	}
}

void ProfileGroupInner::onEnableRemoteDestroy() {
	if (const auto record = switchClicked(RemoteDestroy)) {
		Xmpp::xmppManager()->setGroupRemoteDestroy(peerName(), !record->remoteDestroy());
	}
}

void ProfileGroupInner::onVoiceOnlyMode() {
	if (const auto record = switchClicked(VoiceOnly)) {
		Xmpp::xmppManager()->setGroupVoiceOnlyMode(peerName(), !record->voiceState());
	}
}

void ProfileGroupInner::onMembersMutedMode() {
	if (const auto record = switchClicked(MembersMuted)) {
		Xmpp::xmppManager()->setGroupMembersMutedMode(peerName(), !record->forbiddenState());
	}
}

void ProfileGroupInner::onGroupPexiIdSearchable() {
	if (const auto record = switchClicked(PexiIdSearchable)) {
		Xmpp::xmppManager()->setGroupPexiIdSearchable(peerName(), !record->pexiIdSearchable());
	}
}

void ProfileGroupInner::onGroupPublicSwitch() {
	if (const auto record = switchClicked(Public)) {
		Xmpp::xmppManager()->setGroupPublicSwitch(peerName(), !record->groupPublicSwitchState());
	}
}

void ProfileGroupInner::onMemberSendTopMessage() {
	if (const auto record = switchClicked(MemberSendTopMessage)) {
		Xmpp::xmppManager()->setGroupMemberSendTopMessage(peerName(), !record->memberSendTopMessage());
	}
}

void ProfileGroupInner::onGroupAutoRequestAgree() {
	if (const auto record = switchClicked(AutoAgree)) {
		Xmpp::xmppManager()->setGroupAutoRequestAgree(peerName(), !record->autoRequestAgree());
	}
}

void ProfileGroupInner::onHideMember() {
	// Management rights are asked again at the click, so an enabled box alone does not let the
	// request out.
	if (const auto record = switchClicked(MemberInvisible); record && canManage()) {
		Xmpp::xmppManager()->setGroupHideMember(peerName(), !record->memberHide());
	}
}

void ProfileGroupInner::onGroupPublicSwitchChanged(QString group, bool ps) {
	// A report naming another group must leave this page's box alone.
	if (group == peerName()) {
		_switches[Public]->setChecked(ps);
		update();
	}
}

void ProfileGroupInner::onGroupPexiIdSearchableChanged(QString group, bool as) {
	if (group == peerName()) {
		_switches[PexiIdSearchable]->setChecked(as);
		update();
	}
}

void ProfileGroupInner::onGroupRemoteDestroyChange(QString group, bool ps) {
	if (group == peerName()) {
		_switches[RemoteDestroy]->setChecked(ps);
		update();
	}
}

// An empty result means the text is accepted. Both bounds are inclusive: 4 and 20 characters pass,
// "ab1" gets the length error and "ab_12" the content error.
QString ProfileGroupInner::pexiIdRefusal(const QString &text) {
	if (text.size() < 4 || text.size() > 20) {
		return lang(lng_set_grouppexiid_length_invalid);
	} else if (!isLatinAlphanumeric(text)) {
		return lang(lng_set_grouppexiid_content_invalid);
	}
	return QString();
}

void ProfileGroupInner::onGroupPexiIdSet() {
	const auto record = group();
	// The box opens only while the group has no ID, so an existing one cannot be changed from
	// here.
	if (!record || !record->pexiId().isEmpty()) {
		return;
	}
	const auto id = peerName();
	// The callback keeps a copy of the name and nothing of this page, so a later answer does not
	// depend on the page still existing.
	guiHost().showBox(new PropertySetBox(lang(lng_set_grouppexiid_title), lang(lng_set_grouppexiid_ph), QString(),
		[id](const QString &text, PropertySetBox *box) {
			const auto refusal = pexiIdRefusal(text);
			if (!refusal.isEmpty()) {
				box->showError(refusal);
				return false;
			}
			return Xmpp::xmppManager()->setPexiID(id, text);
		}));
}

void ProfileGroupInner::onGroupPexiIDSetResult(int code, QString info) {
	// Code 0 stays silent; for any other, info is appended straight to the translated text.
	if (code != 0) {
		guiHost().showBox(new InformBox(lang(lng_set_grouppexiid_failed) + info, QString(), st::defaultBoxButton));
	}
}
