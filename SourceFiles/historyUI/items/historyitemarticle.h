// The row of a channel article: title and digest cut to two and three lines beside the cover; a
// click opens the article.
#pragma once

#include "historyUI/items/historyitemopenable.h"

struct ArticleBody {
	bool found = false; // the body held an article object
	QString articleId;
	QString channelId;
	QString title;
	QString digest;
	QString coverKey;
	bool allowForwarding = true;
	QString rewritten; // the compact one-element array the row keeps
};

// Element 0 of a JSON array body, rewritten to the keys the article is opened with.
ArticleBody parseArticleBody(const QString &content);

class HistoryItemArticle : public HistoryItemOpenable {
	Q_OBJECT

public:
	HistoryItemArticle(const QString &key, QObject *parent);

	int type() const override {
		return ArticleItem;
	}

	void setContent(const QString &content);
	QString body() const {
		return _content;
	}
	QString shownTitle() const {
		return _titleText.originalText();
	}

protected:
	void addOpenActions(PopupMenu *menu, const QPoint &pos) override;
	void countBubbleWidth() override;
	void countBubbleHeight() override;
	void paintContent(QPainter *painter, QRect &r, const PaintOption &option) override;
	void open() override;

private:
	QString _content;
	ArticleBody _body;
	Text _titleText;
	Text _digestText;
};
