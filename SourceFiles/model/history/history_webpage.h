// The preview of a page a text message links to, and the card of a link another application
// shared into the chat. Each card owns the page record it shows.
#pragma once

#include "model/history/history_media.h"
#include "model/images.h"

#include <memory>

class WebPageData;

class HistoryWebPage : public HistoryMedia {
public:
	// The picture's box under the texts.
	static constexpr int32 kPreviewHeight = 160;

	explicit HistoryWebPage(WebPageData *page);
	~HistoryWebPage() override;

	HistoryMediaKind type() const override { return MediaTypeWebPage; }
	QString chatListText(const QString &senderName, bool outgoing, bool inGroup) const override { return QString(); }
	QString historyText() const override { return QString(); }
	bool containsPoint(int32 x, int32 y, const HistoryItem *item, int32 width = -1) const override;
	bool isDisplayed() const override;
	void computeLayout(const HistoryItem *item) override;
	int32 resize(int32 width, const HistoryItem *item) override;
	void linkStateAt(TextLinkPtr &link, int32 &state, int32 x, int32 y, const HistoryItem *item,
		int32 width = -1) const override;
	void draw(Painter &p, const HistoryItem *item, bool selected, int32 width = -1) const override;
	void regItem(HistoryItem *item) override;
	void unregItem(HistoryItem *item) override;
	bool needsAnimation() const override { return true; }
	Image *previewImage() const override;

	WebPageData *page() const { return _page.get(); }
	const TextLinkPtr &urlLink() const { return _urlLink; }
	bool previewShown() const;
	// The sender's words over the card; empty when the text is the address alone.
	const Text &body() const { return _body; }
	int32 bodyHeight(const HistoryItem *item, int32 width) const;

private:
	// Where each part of the card sits for a width: one answer for the height, the paint and the
	// hit test.
	struct Geometry {
		int32 bodyTop = 0;
		int32 bodyHeight = 0;
		int32 urlTop = 0;
		int32 urlHeight = 0;
		int32 siteTop = 0;
		int32 titleTop = 0;
		int32 titleHeight = 0;
		int32 descriptionTop = 0;
		int32 descriptionHeight = 0;
		int32 previewTop = 0;
		int32 height = 0;
	};
	Geometry geometry(const HistoryItem *item, int32 width) const;

	std::unique_ptr<WebPageData> _page;
	ImageHandle _preview;
	TextLinkPtr _urlLink;
	Text _body;
	Text _url;
	Text _site;
	Text _title;
	Text _description;
	int32 _previewWidth = 0;
	bool _previewCounted = false;
};

class HistoryShare : public HistoryMedia {
public:
	// The picture at the right and the icon of the footer, never scaled.
	static constexpr int32 kPictureSize = 60;
	static constexpr int32 kIconSize = 14;

	HistoryShare(const QString &content, WebPageData *page);
	~HistoryShare() override;

	HistoryMediaKind type() const override { return MediaTypeShare; }
	QString chatListText(const QString &senderName, bool outgoing, bool inGroup) const override;
	QString historyText() const override { return QString(); }
	bool containsPoint(int32 x, int32 y, const HistoryItem *item, int32 width = -1) const override;
	bool isDisplayed() const override;
	void computeLayout(const HistoryItem *item) override;
	int32 resize(int32 width, const HistoryItem *item) override;
	void linkStateAt(TextLinkPtr &link, int32 &state, int32 x, int32 y, const HistoryItem *item,
		int32 width = -1) const override;
	void draw(Painter &p, const HistoryItem *item, bool selected, int32 width = -1) const override;
	void regItem(HistoryItem *item) override;
	void unregItem(HistoryItem *item) override;
	bool needsAnimation() const override;

	WebPageData *page() const { return _page.get(); }
	const TextLinkPtr &openLink() const { return _openLink; }

private:
	int32 titleHeight(int32 width) const;
	int32 top(const HistoryItem *item) const;

	std::unique_ptr<WebPageData> _page;
	ImageHandle _picture;
	ImageHandle _icon;
	TextLinkPtr _openLink;
	QString _content;
	QString _chatListText;
	Text _title;
	Text _description;
	Text _appName;
};
