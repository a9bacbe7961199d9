// A picture inside a message: scaled to the list, blinking dots while the picture loads, the date
// block on a plate over it, opening the photo viewer on a click.
#pragma once

#include "model/history/history_media.h"

class PhotoData;

class HistoryPhoto : public HistoryMedia {
public:
	HistoryPhoto(Xmpp::Message *message, const QString &caption, HistoryItem *parent);

	HistoryMediaKind type() const override { return MediaTypePhoto; }
	QString chatListText(const QString &senderName, bool outgoing, bool inGroup) const override;
	QString historyText() const override;
	bool containsPoint(int32 x, int32 y, const HistoryItem *item, int32 width = -1) const override;
	void computeLayout(const HistoryItem *item) override;
	int32 resize(int32 width, const HistoryItem *item) override;
	void linkStateAt(TextLinkPtr &link, int32 &state, int32 x, int32 y, const HistoryItem *item,
		int32 width = -1) const override;
	void draw(Painter &p, const HistoryItem *item, bool selected, int32 width = -1) const override;
	bool needsAnimation() const override;
	bool hasPreviewImage() const override;
	Image *previewImage() const override;
	QString captionText() const override;

	PhotoData *photo() const { return _data; }
	int32 pixWidth() const { return _pixWidth; }
	int32 pixHeight() const { return _pixHeight; }
	const TextLinkPtr &openLink() const { return _openLink; }

private:
	// The picture sits in a bubble for a reply or with a caption.
	bool bubbled(const HistoryItem *item) const;
	// Padding, name and reply header above the picture in the bubble form.
	int32 topSkip(const HistoryItem *item) const;
	void scheduleLoad() const;

	int32 _pixWidth = 1;
	int32 _pixHeight = 1;
	PhotoData *_data = nullptr;
	Text _caption;
	TextLinkPtr _openLink;
	mutable bool _loadAsked = false;
};
