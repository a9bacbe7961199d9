// The one interface through which the composer (its message field, its text part and its bar)
// reaches its host, the chat screen. The composer knows nothing about chats: whatever it cannot
// decide alone it asks here.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// The chat screen's kinds of prepared media.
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
	virtual void fieldSend(bool ctrlShiftEnter) = 0;
	virtual void fieldCancel() = 0;
	virtual void fieldTabbed() = 0;
	virtual void fieldResized() = 0;
	virtual void fieldFocused() = 0;
	virtual void fieldTextChanged() = 0;
	virtual void fieldPreviewParse() = 0;
	virtual void fieldPreviewCheck() = 0;
	virtual void fieldScrolled() = 0;
	virtual void fieldCursorChanged() = 0;
	virtual void fieldContentChanged() = 0;
	virtual void documentClicked() = 0;
	virtual void photoClicked() = 0;
	virtual void screenShotClicked() = 0;
	virtual void atClicked() = 0;
	virtual bool isGroupChat() = 0;
	virtual void videoCallClicked() = 0;
	virtual bool canStartCall() = 0;
	virtual void sendClicked() = 0;
	virtual void muteUnmuteClicked() = 0;
	virtual void groupVoteClicked() = 0;
	virtual void groupReviewClicked() = 0;
	virtual bool isGroupChatForTools() = 0;
	// The peer whose chat is shown; empty when none is. A voice note is tied to the chat shown
	// when its recording stopped.
	virtual QString fieldPeer() = 0;
	// A finished voice note of samples at 48,000 a second, for the chat of peer (the chat shown
	// when the recording stopped, whatever is shown now); text is always empty.
	virtual void recordDone(const QByteArray &data, int samples, const QString &text, const QString &peer) = 0;
	// A bot-menu link, already limited to web addresses. By default it opens only after the user
	// confirmed it (the link path that asks first).
	// A recording could not start: no microphone.
	virtual void recordUnavailable() {}
	virtual void botMenuUrlClicked(const QString &url);
	virtual void botMenuTextClicked(const QString &text) = 0;
};
