// The row of a contact card: the kind of card, the named peer's avatar, nickname and ID; a click
// opens the peer's profile. What the card says is shown inside the card only: a card never writes
// a peer record (any member can write one, for any id); an unknown peer is asked of the server.
#pragma once

#include "historyUI/items/historyitemopenable.h"

struct ContactCardBody {
	QString peerId;
	QString pexiId;
	QString nickname;
	QString photoKey;
};

// Reads "name", "pexiid", "nickname" and "photo_thumb_url" of a JSON object body.
ContactCardBody parseContactCardBody(const QString &content);

class HistoryItemCard : public HistoryItemOpenable {
	Q_OBJECT

public:
	enum class Kind { None, User, Group, Bot, Channel };

	HistoryItemCard(const QString &key, QObject *parent);

	int type() const override {
		return CardItem;
	}

	void setContent(const QString &content);
	// The kind by the form of the id alone; an empty id or the customer-service name has none.
	static Kind kindOf(const QString &peerId);
	const ContactCardBody &body() const {
		return _body;
	}
	QString kindText() const {
		return _kindText.originalText();
	}

protected:
	void countBubbleWidth() override;
	void countBubbleHeight() override;
	void paintContent(QPainter *painter, QRect &r, const PaintOption &option) override;
	void open() override;

private:
	void loadPhoto();
	// A peer the store does not know is asked of the server; only its answer is stored.
	void askServer();

	QString _content;
	ContactCardBody _body;
	Kind _kind = Kind::None;
	Text _kindText;
	Text _idText;
	int _nameWidth = 0; // of the whole nickname
	QString _shownName; // elided to _shownNameRoom
	int _shownNameRoom = -1;
};
