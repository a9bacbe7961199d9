// The articles a channel published, inside a message: in the channel's own chat a white card (one
// article large, or a cover with the first title and a row per further article); shared into any
// other chat a bubble with the title, the digest beside a thumbnail and the date block. A click
// opens the article.
#pragma once

#include "model/history/history_media.h"
#include "model/images.h"
#include "gui/text/text.h"

#include <QJsonValue>

#include <memory>
#include <vector>

struct ChannelArticleEntry {
	QString articleId;
	QString titleImgKey;
	QString title;
	ImageHandle cover;
	QString digest;
	QString channelInnerId;
	qint64 updateTime = 0;
	QString channelName;
	bool allowForwarding = true;

	// An element of the message's array; anything but an object gives an entry of defaults.
	static ChannelArticleEntry fromJson(const QJsonValue &value);
	// Also makes the cover from the article id and the key.
	void setTitleImgKey(const QString &key);
	// The entry as the only element of an array, compact UTF-8: what the article link carries.
	QString toJson() const;
};

// Cuts text to limit characters, then step characters at a time followed by "...", until it takes
// at most lines lines of font at width.
QString fitArticleText(const QString &text, int limit, int step, int lines, int32 width, const style::font &font);

class HistoryArticleMedia : public HistoryMedia {
public:
	QString historyText() const override { return QString(); }
	bool containsPoint(int32 x, int32 y, const HistoryItem *item, int32 width = -1) const override;
	bool canForward() const override { return _allowForwarding; }
	bool canStoreToCloud() const override { return _allowForwarding; }

	QString peerId() const { return _peerId; }
	QString articleJson() const { return _json; }
	const std::vector<ChannelArticleEntry> &entries() const { return _entries; }
	const std::vector<TextLinkPtr> &links() const { return _links; }
	// Starts loading the covers not loaded yet.
	void loadCovers() const;

protected:
	explicit HistoryArticleMedia(const QString &peerId);

	void addEntry(ChannelArticleEntry &&entry, const QString &linkJson);
	// The cover scaled to cover the box, its top-left part drawn; nothing while it loads.
	void paintCover(Painter &p, const HistoryItem *item, const ImageHandle &cover, int32 x, int32 y, int32 width,
		int32 height) const;

	QString _peerId;
	QString _text;
	QString _json;
	std::vector<ChannelArticleEntry> _entries;
	std::vector<TextLinkPtr> _links;
	bool _allowForwarding = true;
};

// In the channel's own chat.
class HistoryArticles : public HistoryArticleMedia {
public:
	HistoryArticles(const QString &peerId, const QString &json);

	HistoryMediaKind type() const override { return MediaTypeArticles; }
	QString chatListText(const QString &senderName, bool outgoing, bool inGroup) const override;
	void computeLayout(const HistoryItem *item) override;
	void linkStateAt(TextLinkPtr &link, int32 &state, int32 x, int32 y, const HistoryItem *item,
		int32 width = -1) const override;
	void draw(Painter &p, const HistoryItem *item, bool selected, int32 width = -1) const override;

private:
	int32 readAllTop() const;

	std::vector<Text> _titles;
	Text _digest;
	int32 _titleHeight = 0;
	int32 _digestHeight = 0;
};

// Shared into another chat.
class HistoryArticle : public HistoryArticleMedia {
public:
	HistoryArticle(const QString &peerId, const QString &json);

	HistoryMediaKind type() const override { return MediaTypeArticle; }
	QString chatListText(const QString &senderName, bool outgoing, bool inGroup) const override;
	void computeLayout(const HistoryItem *item) override;
	void linkStateAt(TextLinkPtr &link, int32 &state, int32 x, int32 y, const HistoryItem *item,
		int32 width = -1) const override;
	void draw(Painter &p, const HistoryItem *item, bool selected, int32 width = -1) const override;

private:
	int32 digestWidth() const;

	Text _title;
	Text _digest;
	int32 _titleHeight = 0;
};
