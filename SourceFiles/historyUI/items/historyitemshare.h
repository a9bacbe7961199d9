// The row of a shared web page: title, description with the page's thumbnail, and the sharing
// app's icon and name; a click opens the page (web addresses only).
#pragma once

#include "historyUI/items/historyitemopenable.h"

struct ShareBody {
	QString url;
	QString iconKey;
	QString appName;
	QString title;
	QString description;
	QString thumbKey;
};

// The six "px_share_*" keys of a JSON object body, trimmed.
ShareBody parseShareBody(const QString &content);
// The address as a link may open it: http and https only, else empty.
QString openableWebUrl(const QString &url);

class HistoryItemShare : public HistoryItemOpenable {
	Q_OBJECT

public:
	HistoryItemShare(const QString &key, QObject *parent);

	int type() const override {
		return ShareItem;
	}

	void setContent(const QString &content);
	const ShareBody &body() const {
		return _body;
	}

protected:
	void addOpenActions(PopupMenu *menu, const QPoint &pos) override;
	void countBubbleWidth() override;
	void countBubbleHeight() override;
	void paintContent(QPainter *painter, QRect &r, const PaintOption &option) override;
	void open() override;

private:
	QString _content;
	ShareBody _body;
	Text _titleText;
	int _titleHeight = 0;
	Text _descriptionText;
	Text _appNameText;
};
