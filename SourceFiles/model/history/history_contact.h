// A card recommending a user, group, bot or channel: its kind, avatar, name and account id. The
// card shows what it carries; peers it names are only looked up, never stored from it.
#pragma once

#include "model/history/history_media.h"

namespace Xmpp {
class Peer;
} // namespace Xmpp

class HistoryContact : public HistoryMedia {
public:
	// The fixed width of a card.
	static constexpr int32 kWidth = 240;

	explicit HistoryContact(const QString &content);

	HistoryMediaKind type() const override { return MediaTypeContact; }
	QString chatListText(const QString &senderName, bool outgoing, bool inGroup) const override;
	QString historyText() const override { return QString(); }
	bool containsPoint(int32 x, int32 y, const HistoryItem *item, int32 width = -1) const override;
	void computeLayout(const HistoryItem *item) override;
	void linkStateAt(TextLinkPtr &link, int32 &state, int32 x, int32 y, const HistoryItem *item,
		int32 width = -1) const override;
	void draw(Painter &p, const HistoryItem *item, bool selected, int32 width = -1) const override;
	bool canForward() const override;
	bool canStoreToCloud() const override { return canForward(); }

	Xmpp::Peer *peer() const { return _peer; }
	const QString &peerId() const { return _peerId; }
	const QString &nickname() const { return _nickname; }
	const QString &pexiId() const { return _pexiId; }
	QString kindText() const { return _kindText.originalText(); }

private:
	QString _content;
	Xmpp::Peer *_peer = nullptr;
	QString _peerId;
	QString _pexiId;
	QString _nickname;
	QString _avatarKey;
	Text _kindText;
	Text _pexiIdText;
	int32 _nicknameWidth = 0;
};
