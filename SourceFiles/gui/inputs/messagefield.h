// The composer's text field.
#pragma once

#include "gui/inputs/flattextarea.h"
#include "gui/inputs/messagefielddelegate.h"

class MessageField : public FlatTextarea {
	Q_OBJECT

public:
	MessageField(QWidget *parent, MessageFieldDelegate *host, const style::flatTextarea &st,
		const QString &placeholder = QString(), const QString &value = QString());

	// Whether the text holds a character worth sending: anything but spaces, line breaks and the
	// characters the text layout does not show.
	bool hasSendText() const;

signals:
	void focused();

public slots:
	void onEmojiInsert(EmojiPtr emoji);

protected:
	void focusInEvent(QFocusEvent *e) override;
	void dropEvent(QDropEvent *e) override;
	bool canInsertFromMimeData(const QMimeData *source) const override;
	void insertFromMimeData(const QMimeData *source) override;

private:
	MessageFieldDelegate *_host = nullptr;
};
