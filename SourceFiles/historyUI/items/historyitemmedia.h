// The rows of messages that carry a file: the picture itself, and the document-style bubbles of a
// video, a voice note and a file with their thumbnail, status line, unread mark and save button.
// The files are the registry's records, reached through the host by the message id.
#pragma once

#include "historyUI/attentionhost.h"
#include "historyUI/items/historyitemmessagebase.h"

class HistoryItemImage : public HistoryItemMessageBase {
	Q_OBJECT

public:
	HistoryItemImage(const QString &key, QObject *parent);

	int type() const override {
		return ImageItem;
	}
	void paint(QPainter *painter, const PaintOption &option) override;
	bool cursorAt(const QPoint &pos, int *cursorShape) override;
	bool clickAt(const QPoint &pos) override;

	void setAttachment(const Xmpp::Attachment &attachment);
	QSize imageSize() const {
		return _imageSize;
	}
	// The picture size for a full picture of w × h at a row whose room is maxWidth.
	static QSize fitImage(int w, int h, int maxWidth);
	bool showsNameOverImage() const;

protected:
	void addOpenActions(PopupMenu *menu, const QPoint &pos) override;
	void addSaveActions(PopupMenu *menu, const QPoint &pos) override;
	void addCopyActions(PopupMenu *menu, const QPoint &pos) override;
	void countBubbleWidth() override;
	void countBubbleHeight() override;
	void relayout() override;
	bool showsSenderName() const override;
	bool showsAvatar() const override;
	void paintContent(QPainter *painter, QRect &r, const PaintOption &option) override;

private:
	void countImageSize();

	Xmpp::Attachment _attachment;
	QSize _imageSize;
	int _maxImageWidth = 0;
	QRect _imageRect;
};

// The document-style rows: video, voice note and file.
class HistoryItemFileBase : public HistoryItemMessageBase {
	Q_OBJECT

public:
	HistoryItemFileBase(const QString &key, AttentionHost::Media kind, QObject *parent);

	void paint(QPainter *painter, const PaintOption &option) override;
	bool cursorAt(const QPoint &pos, int *cursorShape) override;
	bool clickAt(const QPoint &pos) override;

	void setAttachment(const Xmpp::Attachment &attachment);
	// The status line as the row shows it now.
	QString statusText(const AttentionHost::MediaState &state);
	QString saveButtonText(const AttentionHost::MediaState &state) const;
	// Voice notes below this many bytes are fetched once they are shown.
	static constexpr qint64 kVoiceFetchLimit = 1048576;
	// A voice note is here when its file or its bytes are.
	static bool voiceHere(const AttentionHost::MediaState &state);
	static bool wantsVoiceNote(const AttentionHost::MediaState &state);
	// Voice note, play or pause, by the note's state and the player's.
	const style::sprite &voiceIcon(const AttentionHost::MediaState &state) const;
	QRect contentArea() const {
		return _contentArea;
	}
	QRect saveButtonRect() const {
		return _saveButtonRect;
	}
	// The name as the last paint drew it.
	QString shownTitle() const {
		return _titleShown;
	}

protected:
	void addOpenActions(PopupMenu *menu, const QPoint &pos) override;
	void addSaveActions(PopupMenu *menu, const QPoint &pos) override;
	void addCancelActions(PopupMenu *menu, const QPoint &pos) override;
	void addFolderActions(PopupMenu *menu, const QPoint &pos) override;
	void countBubbleWidth() override;
	void countBubbleHeight() override;
	void relayout() override;
	bool showsSenderName() const override;
	bool showsAvatar() const override;
	void paintContent(QPainter *painter, QRect &r, const PaintOption &option) override;

	virtual QString title() const = 0;
	virtual bool fileLinks() const {
		return false;
	}
	AttentionHost::MediaState state(bool recheck = false) const;

	AttentionHost::Media _kind;
	Xmpp::Attachment _attachment;
	QString _sizeText;

private:
	QString _downloadText;
	QString _uploadText;
	qint64 _downloadCount = -1;
	qint64 _uploadCount = -1;
	QSize _saveButtonSize;
	QRect _saveButtonRect;
	QRect _contentArea;
	QRect _saveAsRect;
	QRect _folderRect;
	bool _voiceAsked = false;
	QString _titleSource;
	int _titleRoom = -1;
	QString _titleShown; // _titleSource elided to _titleRoom
	QString _saveText;
	int _saveTextWidth = 0;
};

class HistoryItemVideo : public HistoryItemFileBase {
	Q_OBJECT

public:
	HistoryItemVideo(const QString &key, QObject *parent)
	: HistoryItemFileBase(key, AttentionHost::Media::Video, parent) {
	}
	int type() const override {
		return VideoItem;
	}

protected:
	QString title() const override;
};

class HistoryItemAudio : public HistoryItemFileBase {
	Q_OBJECT

public:
	HistoryItemAudio(const QString &key, QObject *parent)
	: HistoryItemFileBase(key, AttentionHost::Media::Audio, parent) {
	}
	int type() const override {
		return AudioItem;
	}

protected:
	QString title() const override;
};

class HistoryItemFile : public HistoryItemFileBase {
	Q_OBJECT

public:
	HistoryItemFile(const QString &key, QObject *parent)
	: HistoryItemFileBase(key, AttentionHost::Media::Document, parent) {
	}
	int type() const override {
		return FileItem;
	}

protected:
	QString title() const override;
	bool fileLinks() const override {
		return true;
	}
};
