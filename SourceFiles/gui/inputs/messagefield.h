// The composer's text field and the one interface through which the field, the composer and the
// composer bar reach their host, the chat screen.
#pragma once

#include "gui/inputs/flattextarea.h"

#include <QImage>

// The chat screen's kinds of prepared media that the field hands over.
enum PrepareMediaType {
	PreparePhoto = 1,
	PrepareDocument = 4,
};

class MessageFieldDelegate {
public:
	virtual ~MessageFieldDelegate() = default;

	// An image pasted or dropped into the field (kind PreparePhoto, flag false), with the text
	// that came with it.
	virtual void onFieldUploadImage(const QImage &image, PrepareMediaType type, const QString &text, bool flag) = 0;
	// Exactly one local file pasted or dropped (kind PrepareDocument, flag false).
	virtual void onFieldUploadFile(const QString &path, PrepareMediaType type, bool flag) = 0;
	virtual void onFieldSend(bool ctrlShiftEnter) = 0;
	virtual void onFieldCancel() = 0;
	virtual void onFieldTabbed() = 0;
	virtual void onFieldResize() = 0;
	virtual void onFieldFocused() = 0;
	virtual void onFieldTextChange() = 0;
	virtual void onFieldSpacedReturnedPasted() = 0;
	virtual void onFieldLinksChanged() = 0;
	virtual void onFieldVSrolled() = 0;
	virtual void onFieldCursorChanged() = 0;
	virtual void onFieldContentChanged() = 0;
	virtual void onDocumentClick() = 0;
	virtual void onPhotoClick() = 0;
	virtual void onScreenShotClick() = 0;
	virtual void onAtClick() = 0;
	virtual bool canMention() = 0;
	virtual void onVideoCallClick() = 0;
	virtual bool canVideoCall() = 0;
	virtual void onSendClick() = 0;
	virtual void onMuteUnmuteClick() = 0;
	virtual void onGroupVoteClick() = 0;
	virtual void onGroupReviewClick() = 0;
	virtual bool canVoteReview() = 0;
	// The peer whose chat is shown; empty when none is. A voice note is tied to the chat shown
	// when its recording stopped.
	virtual QString fieldPeer() = 0;
	// A finished voice note of samples at 48,000 a second, for the chat of peer (the chat shown
	// when the recording stopped, whatever is shown now); text is always empty.
	virtual void onRecordDone(const QByteArray &data, int samples, const QString &text, const QString &peer) = 0;
	// A bot-menu link, already limited to web addresses. By default it opens only after the user
	// confirmed it (the link path that asks first).
	virtual void onBotMenuClickURL(const QString &url);
	virtual void onBotMenuClickText(const QString &text) = 0;
};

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
