/*
 * Supplies the default behaviour behind the attention panel and the slot through which the
 * application replaces it. Rows and the panel reach the current host through attentionHost(). The
 * defaults draw plain shapes and date texts, drop requests and clicks, and answer queries with
 * empty values, so a caller has to cope with null pictures and unknown media.
 */
#include "historyUI/attentionhost.h"

#include "core/hosts.h"
#include "gui/painter.h"
#include "style/style.h"

#include <QLocale>

namespace {

// A function-local static is built on first use, so the slot is ready even when another file asks
// during static initialization.
Hosts::Slot<AttentionHost> &hostSlot() {
	static Hosts::Slot<AttentionHost> slot("AttentionHost");
	return slot;
}

// The comma expression calls hostSlot() at static initialization, so the slot exists without
// waiting for the first lookup or install.
const bool kHostRegistered = (hostSlot(), true);

} // namespace

bool AttentionHost::canRelay(const char *entry) {
	Q_UNUSED(entry);
	return false;
}

void AttentionHost::relayMenuEntry(const QByteArray &entry) {
	Q_UNUSED(entry);
}

void AttentionHost::setContextMenuItemId(const QString &id) {
	Q_UNUSED(id);
}

void AttentionHost::setMouseItemId(const QString &id) {
	Q_UNUSED(id);
}

void AttentionHost::paintRounded(QPainter &p, const QRect &rect, Round kind) {
	switch (kind) {
	case Round::Service: paintRoundRect(p, rect, st::msgServiceBg); break;
	case Round::DateImage: paintRoundRect(p, rect, st::msgDateImgBg); break;
	case Round::BubbleIn: paintRoundRect(p, rect, st::msgInBg); break;
	case Round::BubbleOut: paintRoundRect(p, rect, st::msgOutBg); break;
	case Round::SaveButton:
	case Round::SaveButtonOver: {
		const auto &button = st::mediaSaveButton;
		paintRoundRect(p, rect, (kind == Round::SaveButtonOver) ? button.overBgColor : button.bgColor);
		// The shadow lies just below rect, outside it, and stops short of the rounded corners:
		// with radius 4, a button 100 wide gets a strip 92 wide starting 4 pixels in. The caller
		// must leave room for it.
		const auto radius = int(st::msgRadius);
		p.fillRect(rect.x() + radius, rect.y() + rect.height(), rect.width() - 2 * radius, int(st::msgShadow),
			st::msgInShadow->brush);
	} break;
	}
}

QPixmap AttentionHost::icon(Icon which) {
	Q_UNUSED(which);
	return QPixmap();
}

QString AttentionHost::dateText(const QDate &date) {
	// The C locale keeps the month in English whatever the user's language: 5 March gives "Mar 5".
	return QLocale::c().toString(date, QStringLiteral("MMM d"));
}

void AttentionHost::paintWaterMark(QPixmap &picture, const QString &text) {
	Q_UNUSED(text);
	// A new QPixmap holds undefined pixels, so it is cleared even though no text is drawn.
	picture.fill(Qt::transparent);
}

bool AttentionHost::paintCachedBackground(QPainter &p, const QRect &target) {
	Q_UNUSED(p);
	Q_UNUSED(target);
	// False tells the caller that nothing was painted and the background is still its own job.
	return false;
}

void AttentionHost::requestCloudImage(const QString &keyFirst, const QString &keySecond) {
	Q_UNUSED(keyFirst);
	Q_UNUSED(keySecond);
}

QPixmap AttentionHost::cloudImage(const QString &keyFirst, const QString &keySecond, const QSize &size) {
	Q_UNUSED(keyFirst);
	Q_UNUSED(keySecond);
	Q_UNUSED(size);
	return QPixmap();
}

void AttentionHost::storeMedia(Media kind, const QString &key, const Xmpp::Attachment &attachment, bool security,
		qint64 time) {
	Q_UNUSED(kind);
	Q_UNUSED(key);
	Q_UNUSED(attachment);
	Q_UNUSED(security);
	Q_UNUSED(time);
}

AttentionHost::MediaState AttentionHost::mediaState(Media kind, const QString &key, bool recheck) {
	Q_UNUSED(kind);
	Q_UNUSED(key);
	Q_UNUSED(recheck);
	// The empty state has status 1, which reads as on the server, so test known before status.
	return MediaState();
}

QPixmap AttentionHost::mediaPicture(Media kind, const QString &key, const QSize &size) {
	Q_UNUSED(kind);
	Q_UNUSED(key);
	Q_UNUSED(size);
	return QPixmap();
}

void AttentionHost::requestMediaPicture(Media kind, const QString &key, bool full) {
	Q_UNUSED(kind);
	Q_UNUSED(key);
	Q_UNUSED(full);
}

void AttentionHost::requestVoiceNote(const QString &key) {
	Q_UNUSED(key);
}

AttentionHost::VoicePlayback AttentionHost::voicePlayback(const QString &key) {
	Q_UNUSED(key);
	return VoicePlayback();
}

void AttentionHost::mediaAction(Media kind, const QString &key, MediaAction action) {
	Q_UNUSED(kind);
	Q_UNUSED(key);
	Q_UNUSED(action);
}

void AttentionHost::openPhoto(const QString &key) {
	Q_UNUSED(key);
}

quint64 AttentionHost::highlightElapsed(const QString &messageId) {
	Q_UNUSED(messageId);
	return 0;
}

void AttentionHost::stopHighlight() {
}

void AttentionHost::fetchGroupMsgStatus(const QString &chatId, const QString &messageId) {
	Q_UNUSED(chatId);
	Q_UNUSED(messageId);
}

void AttentionHost::resendMessage(const QString &chatId, const QString &messageId) {
	Q_UNUSED(chatId);
	Q_UNUSED(messageId);
}

void AttentionHost::updateContextLink() {
}

void AttentionHost::showArticle(const QString &channelId, const QString &articleId, const QString &json) {
	Q_UNUSED(channelId);
	Q_UNUSED(articleId);
	Q_UNUSED(json);
}

void AttentionHost::showGroupVote(const QString &groupId, quint64 voteId) {
	Q_UNUSED(groupId);
	Q_UNUSED(voteId);
}

void AttentionHost::showGroupReview(const QString &groupId, quint64 reviewId) {
	Q_UNUSED(groupId);
	Q_UNUSED(reviewId);
}

void AttentionHost::followPanel(AttentionWidget *panel) {
	Q_UNUSED(panel);
}

void setAttentionHost(AttentionHost *host) {
	hostSlot().install(host);
}

AttentionHost &attentionHost() {
	// A reference kept across setAttentionHost() would still name the earlier host, so ask again
	// at each use.
	return hostSlot().get();
}
