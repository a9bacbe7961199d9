// A file inside a message: a card with the file's icon or thumbnail, its name and transfer state,
// the download button of received files and the links to its folder and to save it elsewhere. A
// song shows the player's time; an animated picture playing in the row takes the card's place.
// Also the pieces every file card shares (video, voice message, file).
#pragma once

#include "model/history/history_media.h"
#include "style/style_core.h"

#include <functional>

class DocumentData;

// Widths of the file cards' button texts and of the button, measured once by the first card.
extern int32 _downloadWidth;
extern int32 _openWithWidth;
extern int32 _cancelWidth;
extern int32 _buttonWidth;
void initMediaButtonWidths();

// The name a file card shows: a song's performer and title, else the file name.
QString documentDisplayName(DocumentData *document);

// A transfer progress text, formatted again only when the byte count it shows changes.
class ProgressText {
public:
	const QString &text(qint64 ready, qint64 total);

private:
	QString _text;
	qint64 _bytes = 0;
};

// The frame shared by the file cards, in the card's own coordinates.
namespace FileCard {

// Runs work on the row's media once the paint is over, once per row however often it is asked
// before; nothing runs when the row is gone by then.
void afterPaint(const HistoryItem *item, std::function<void(HistoryItem *row, HistoryMedia *media)> work);

// The sender's name line at the top of a card in a group, 0 elsewhere.
int32 nameHeight(const HistoryItem *item);
// Everything above the icon: the name line and the quoted message of a reply.
int32 topSkip(const HistoryItem *item);
// The download button right of the card, centred between top and bottom.
QRect buttonRect(int32 width, int32 top, int32 bottom);
// over and down follow the hovered and pressed links.
void paintButton(Painter &p, const QRect &rect, const TextLinkPtr &link, const QString &text, int32 textWidth,
	bool selected);
void paintSenderName(Painter &p, const HistoryItem *item, int32 left, int32 width);
// The sender's link when the point is on the name line.
TextLinkPtr senderLinkAt(const HistoryItem *item, int32 x, int32 y, int32 width);
void paintIcon(Painter &p, const QPoint &position, const style::sprite &sprite);
void paintSelectedIcon(Painter &p, const QPoint &position);
const style::color &statusColor(bool outgoing, bool selected);
// The row's date block in the bottom right corner of a card of the given size.
void paintDate(Painter &p, const HistoryItem *item, int32 width, int32 height, bool selected);
// The hit test of a card that opens as a whole: the sender's name, else from top down the card's
// link (none when open is empty) and, with date, the date block's state.
void cardLinkState(TextLinkPtr &link, int32 &state, int32 x, int32 y, const HistoryItem *item, int32 width, int32 top,
	int32 height, const TextLinkPtr &open, bool date = true);
// The dot of an incoming file not opened yet, after a status text of the given width.
void paintUnreadDot(Painter &p, int32 left, int32 statusTop, int32 statusWidth, int32 available, bool outgoing,
	bool selected);

} // namespace FileCard

class HistoryDocument : public HistoryMedia {
public:
	explicit HistoryDocument(const Xmpp::Message *message);

	HistoryMediaKind type() const override { return MediaTypeDocument; }
	QString chatListText(const QString &senderName, bool outgoing, bool inGroup) const override;
	QString historyText() const override;
	bool containsPoint(int32 x, int32 y, const HistoryItem *item, int32 width = -1) const override;
	int32 countHeight(const HistoryItem *item, int32 width = -1) const override;
	void computeLayout(const HistoryItem *item) override;
	int32 resize(int32 width, const HistoryItem *item) override;
	void linkStateAt(TextLinkPtr &link, int32 &state, int32 x, int32 y, const HistoryItem *item,
		int32 width = -1) const override;
	void draw(Painter &p, const HistoryItem *item, bool selected, int32 width = -1) const override;
	bool isUploading() const override;
	void regItem(HistoryItem *item) override;
	void unregItem(HistoryItem *item) override;
	void updateFromMessage(Xmpp::Message *message) override;
	bool hasPreviewImage() const override;
	Image *previewImage() const override;
	// Songs are listed with the chat's music, other files with its files.
	int overviewKind() const override;

	DocumentData *document() const { return _data; }
	void loadThumb();
	int32 thumbWidth() const { return _thumbWidth; }
	// The status line as the next paint shows it.
	QString statusText(const HistoryItem *item) const;
	// The button's text and link for a received file.
	QString buttonText() const;
	const TextLinkPtr &buttonLink() const;
	// Where the two links under a file on disk are, for a card of the given width.
	void linkRowRects(const HistoryItem *item, int32 width, int32 height, QRect *saveAs, QRect *openFolder) const;

private:
	struct Frame {
		int32 width = 0;
		int32 height = 0;
	};
	// The logical size of the animated picture while the player shows this row, else empty.
	Frame gifFrame(const HistoryItem *item) const;
	int32 gifHeight(const Frame &frame, int32 width) const;
	int32 widthFor(int32 width) const;
	bool onDisk() const;
	void refreshThumbWidth();
	const style::sprite &icon(const HistoryItem *item, bool playable) const;

	DocumentData *_data = nullptr;
	TextLinkPtr _openLink;
	TextLinkPtr _saveLink;
	TextLinkPtr _cancelLink;
	TextLinkPtr _openInFolderLink;
	TextLinkPtr _saveAsLink;
	int32 _documentNameWidth = 0;
	QString _documentName;
	QString _sizeText;
	int32 _thumbWidth = 0;
	mutable ProgressText _download;
	mutable ProgressText _upload;
};
