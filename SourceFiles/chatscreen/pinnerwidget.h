#pragma once

// The pinned-items panel across the top of a group chat: the group's newest unconfirmed top
// message (an attention message, a mention of the user, a reply to the user) under a title that
// says why it is pinned, a close button that confirms it and moves on to the next one, and a
// toggle that collapses or expands the view.

#include "gui/flatbutton.h"
#include "model/images.h"
#include "gui/text/text.h"
#include "gui/text/text_links.h"
#include "gui/twidget.h"

#include <QLabel>

#include <memory>

class AudioData;
class PhotoData;
class DocumentData;
class FlatTextarea;
class HistoryItem;
class IconedButton;
class ImageButton;
class VideoData;

namespace Xmpp {
class Message;
class Peer;
} // namespace Xmpp

// One pinned message. A view is made for a message id and a width; it finds the message, its
// sender, its chat and its item, and tells the panel when its height changes.
class PinnerWidgetInnerBase : public TWidget {
	Q_OBJECT

public:
	PinnerWidgetInnerBase(QWidget *parent, const QString &uid, int width);
	~PinnerWidgetInnerBase() override;

	// The view for the message, or null when it cannot be shown (no message, sender, chat or item).
	static PinnerWidgetInnerBase *create(QWidget *parent, const QString &uid, int width);

	virtual bool setMessage(const QString &uid) = 0;
	QString title() const { return _titleText; }
	virtual bool load() = 0;
	virtual void toggleCollapse() {}
	// -1: the view cannot collapse; 1 collapsed; 0 expanded.
	virtual int collapseState() const { return -1; }
	virtual void updateStatus() = 0;
	QString messageId() const { return _uid; }

signals:
	void contentResized();

protected:
	// The common lookup: the message, its sender, its chat and the view's own item of it; fills
	// the title. Null when anything is missing.
	Xmpp::Message *lookUp(const QString &uid);
	// The line that says why the message is pinned (attention, mention, reply).
	void fillTitle(Xmpp::Message *message);
	HistoryItem *item() const { return _item.get(); }
	void mouseMoveEvent(QMouseEvent *e) override {}
	void resizeEvent(QResizeEvent *e) override;

	QString _uid;
	QString _titleText;
	int _contentHeight = 0;
	int _contentWidth = 0;

private:
	std::unique_ptr<HistoryItem> _item;
};

// A text, and every kind without a view of its own: the item's chat-list text, collapsed to its
// first line of at most 50 characters.
class PinnerWidgetInnerText : public PinnerWidgetInnerBase {
	Q_OBJECT

public:
	PinnerWidgetInnerText(QWidget *parent, const QString &uid, int width);

	bool setMessage(const QString &uid) override;
	bool load() override { return setMessage(_uid); }
	void toggleCollapse() override;
	int collapseState() const override { return _collapsed ? 1 : 0; }
	void updateStatus() override {}

	// The collapsed form of a text: its first line ("..." after it when more follow), or, where that
	// is longer than 50 characters, the line's first 50 and " ...".
	static QString collapsedText(const QString &text);

public slots:
	void onContentResize();

protected:
	void resizeEvent(QResizeEvent *e) override;

private:
	FlatTextarea *_textArea = nullptr;
	bool _collapsed = true;
	QString _fullText;
};

// A file: its name, size or transfer, and the actions on it (download, cancel, open, show in
// folder, save as).
class PinnerWidgetInnerFile : public PinnerWidgetInnerBase {
	Q_OBJECT

public:
	PinnerWidgetInnerFile(QWidget *parent, const QString &uid, int width);

	bool setMessage(const QString &uid) override;
	bool load() override { return setMessage(_uid); }
	void updateStatus() override;

	QString statusText() const { return _statusText; }
	LinkButton *downloadButton() const { return _downloadButton; }
	LinkButton *cancelButton() const { return _cancelButton; }
	LinkButton *openButton() const { return _openButton; }
	LinkButton *openInFolderButton() const { return _openInFolderButton; }
	LinkButton *saveAsButton() const { return _saveAsButton; }

public slots:
	void onDownload();
	void onCancelDownload();
	void onOpen();
	void onOpenInDir();
	void onSaveAs();

private:
	DocumentData *_document = nullptr;
	TextLinkPtr _saveLink, _cancelLink, _openLink, _openInFolderLink, _saveAsLink;
	QLabel *_icon = nullptr;
	QLabel *_nameLabel = nullptr;
	QLabel *_statusLabel = nullptr;
	PlainShadow *_separator = nullptr;
	LinkButton *_downloadButton = nullptr;
	LinkButton *_cancelButton = nullptr;
	LinkButton *_openButton = nullptr;
	LinkButton *_openInFolderButton = nullptr;
	LinkButton *_saveAsButton = nullptr;
	QString _statusText;
	qint64 _statusValue = 0;
};

// A video: its thumbnail, its size or transfer, download, cancel and open.
class PinnerWidgetInnerVideo : public PinnerWidgetInnerBase {
	Q_OBJECT

public:
	PinnerWidgetInnerVideo(QWidget *parent, const QString &uid, int width);

	bool setMessage(const QString &uid) override;
	bool load() override { return setMessage(_uid); }
	void updateStatus() override;

	QString statusText() const { return _statusText; }

public slots:
	void onDownload();
	void onCancelDownload();
	void onOpen();

protected:
	void paintEvent(QPaintEvent *e) override;

private:
	VideoData *_video = nullptr;
	TextLinkPtr _saveLink, _cancelLink, _openLink;
	QLabel *_captionLabel = nullptr;
	QLabel *_statusLabel = nullptr;
	PlainShadow *_separator = nullptr;
	LinkButton *_downloadButton = nullptr;
	LinkButton *_cancelButton = nullptr;
	LinkButton *_openButton = nullptr;
	QString _statusText;
	qint64 _statusValue = 0;
};

// A voice note: its duration or playing position, played and paused here.
class PinnerWidgetInnerAudio : public PinnerWidgetInnerBase {
	Q_OBJECT

public:
	PinnerWidgetInnerAudio(QWidget *parent, const QString &uid, int width);

	bool setMessage(const QString &uid) override;
	bool load() override { return setMessage(_uid); }
	void updateStatus() override;

	QString statusText() const { return _statusText; }
	bool playing() const { return _playing; }

public slots:
	void onPlayOrPause();

private:
	AudioData *_audio = nullptr;
	ImageButton *_playButton = nullptr;
	QLabel *_captionLabel = nullptr;
	QLabel *_statusLabel = nullptr;
	QString _statusText;
	qint64 _statusValue = 0;
	bool _playing = false;
};

// A contact card: its kind, name and account, the avatar; the kind button opens the card's profile.
class PinnerWidgetInnerCard : public PinnerWidgetInnerBase {
	Q_OBJECT

public:
	PinnerWidgetInnerCard(QWidget *parent, const QString &uid, int width);

	bool setMessage(const QString &uid) override;
	bool load() override { return setMessage(_uid); }
	void updateStatus() override {}

	Xmpp::Peer *cardPeer() const { return _cardPeer; }
	LinkButton *kindButton() const { return _kindButton; }
	QLabel *nameLabel() const { return _nameLabel; }
	QLabel *idLabel() const { return _idLabel; }

public slots:
	void onShowPeer();

protected:
	void paintEvent(QPaintEvent *e) override;

private:
	Xmpp::Peer *_cardPeer = nullptr;
	LinkButton *_kindButton = nullptr;
	QLabel *_nameLabel = nullptr;
	QLabel *_idLabel = nullptr;
};

// A picture: its thumbnail while collapsed, the larger picture while expanded.
class PinnerWidgetInnerImage : public PinnerWidgetInnerBase {
	Q_OBJECT

public:
	PinnerWidgetInnerImage(QWidget *parent, const QString &uid, int width);

	bool setMessage(const QString &uid) override;
	bool load() override { return setMessage(_uid); }
	void toggleCollapse() override;
	int collapseState() const override { return _collapsed ? 1 : 0; }
	void updateStatus() override {}

	PhotoData *photo() const { return _photo; }

protected:
	void paintEvent(QPaintEvent *e) override;

private:
	PhotoData *_photo = nullptr;
	bool _collapsed = true;
};

// A channel article: its cover and title; a click opens the article.
class PinnerWidgetInnerArticle : public PinnerWidgetInnerBase {
	Q_OBJECT

public:
	PinnerWidgetInnerArticle(QWidget *parent, const QString &uid, int width);

	bool setMessage(const QString &uid) override;
	bool load() override { return setMessage(_uid); }
	void updateStatus() override {}

	const TextLinkPtr &openLink() const { return _openLink; }
	QString articleTitle() const { return _articleTitle.originalText(); }

protected:
	void paintEvent(QPaintEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void mouseReleaseEvent(QMouseEvent *e) override;

private:
	TextLinkPtr _openLink;
	ImageHandle _cover;
	Text _articleTitle;
};

class PinnerToggleButton : public FlatButton {
public:
	explicit PinnerToggleButton(QWidget *parent);

	void setState(int state) { _state = state; }
	int state() const { return _state; }

protected:
	void paintEvent(QPaintEvent *e) override;

private:
	int _state = -1;
};

class PinnerWidget : public TWidget {
	Q_OBJECT

public:
	PinnerWidget(QWidget *parent, const QString &uid);

	void setPinnerId(const QString &uid);
	QString pinnerId() const;
	void updateItem(HistoryItem *item);
	PinnerWidgetInnerBase *view() const { return _inner; }
	PinnerToggleButton *toggleButton() const { return _toggleButton; }
	IconedButton *closeButton() const { return _closeButton; }

signals:
	void pinnerClose();
	void pinnerResize();
	void updatePinner();

public slots:
	void onCollapse();
	void onLastPinner();
	void onContentResize();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	int viewWidth() const;

	PinnerWidgetInnerBase *_inner = nullptr;
	QLabel *_titleLabel = nullptr;
	IconedButton *_closeButton = nullptr;
	PinnerToggleButton *_toggleButton = nullptr;
	PlainShadow *_bottomLine = nullptr;
	PlainShadow *_leftBar = nullptr;
};
