// A video inside a message, shown as a file card: its thumbnail, "Video file" and its transfer
// state, a dot until it was opened, and the download button of received videos.
#pragma once

#include "model/history/history_document.h"

class VideoData;

class HistoryVideo : public HistoryMedia {
public:
	HistoryVideo(Xmpp::Message *message, const QString &caption, HistoryItem *parent);

	HistoryMediaKind type() const override { return MediaTypeVideo; }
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
	bool hasPreviewImage() const override;
	Image *previewImage() const override;

	VideoData *video() const { return _data; }
	int32 thumbWidth() const { return _thumbWidth; }
	QString statusText() const;
	QString buttonText() const;
	const TextLinkPtr &buttonLink() const;

private:
	// Everything but the caption.
	int32 cardHeight(const HistoryItem *item) const;
	int32 captionWidth(const HistoryItem *item, int32 width) const;

	VideoData *_data = nullptr;
	TextLinkPtr _openLink;
	TextLinkPtr _saveLink;
	TextLinkPtr _cancelLink;
	Text _caption;
	QString _sizeText;
	int32 _thumbWidth = 0;
	mutable ProgressText _download;
	mutable ProgressText _upload;
};
