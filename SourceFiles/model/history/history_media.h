// The media part of a chat message: what a photo, video, voice message, file, card, web page or
// article shows inside the message row. The row owns it; data records belong to the registry.
#pragma once

#include "model/history/history_item.h"

#include <QImage>
#include <QString>

enum HistoryMediaKind {
	MediaTypePhoto = 0,
	MediaTypeVideo = 1,
	MediaTypeContact = 3,
	MediaTypeAudio = 4,
	MediaTypeDocument = 5,
	MediaTypeWebPage = 8,
	MediaTypeVote = 9,
	MediaTypeReview = 10,
	MediaTypeArticles = 11,
	MediaTypeArticle = 12,
	MediaTypeShare = 13,
};

// A negative width given to a media operation stands for the width it was last laid out at; a
// width above the natural width is cut down to it.
class HistoryMedia : public HistoryElem {
public:
	explicit HistoryMedia(int32 width = 0) : _width(width) {}

	virtual HistoryMediaKind type() const = 0;
	virtual QString chatListText(const QString &senderName, bool outgoing, bool inGroup) const = 0;
	virtual QString historyText() const = 0;
	virtual QString composeChatListText(const QString &senderName, const QString &sentText,
		const QString &receivedText, bool outgoing, bool inGroup) const {
		return chooseDialogsText(senderName, sentText, receivedText, outgoing, inGroup);
	}
	virtual bool containsPoint(int32 x, int32 y, const HistoryItem *item, int32 width = -1) const = 0;
	// Only decides whether the message's own text ends with room for the date block.
	virtual bool isDisplayed() const { return true; }
	virtual int32 countHeight(const HistoryItem *item, int32 width = -1) const { return _height; }
	virtual void computeLayout(const HistoryItem *item) = 0;
	virtual int32 resize(int32 width, const HistoryItem *item) {
		_width = qMin(width, _naturalWidth);
		return _height;
	}
	virtual void linkStateAt(TextLinkPtr &link, int32 &state, int32 x, int32 y, const HistoryItem *item,
		int32 width = -1) const = 0;
	// Paint only paints: loads and requests a media part needs start outside of it.
	virtual void draw(Painter &p, const HistoryItem *item, bool selected, int32 width = -1) const = 0;
	virtual bool isUploading() const { return false; }
	virtual void regItem(HistoryItem *item) {}
	virtual void unregItem(HistoryItem *item) {}
	virtual void updateFromMessage(Xmpp::Message *message) {}
	virtual bool extraFlag() const { return false; }
	virtual bool needsAnimation() const { return false; }
	virtual bool hasPreviewImage() const { return false; }
	virtual Image *previewImage() const;
	virtual QString captionText() const { return QString(); }
	virtual bool canForward() const { return true; }
	virtual bool canStoreToCloud() const { return true; }
	// The shared media list of the history this part is filed in (OverviewCount for none).
	virtual int overviewKind() const;

	int32 width() const { return _width; }
	void setWidth(int32 width) { _width = width; }
	int32 currentWidth() const { return qMin(_width, _naturalWidth); }

protected:
	// The width an operation works at: the last one for a negative width, never above natural.
	int32 effectiveWidth(int32 width) const {
		return qMin(width < 0 ? _width : width, _naturalWidth);
	}

	int32 _width = 0;
};

// Makes the media part of a stored message, or null when the message shows its text only. Media
// kinds are added in createHistoryMedia (history_media.cpp), one line each.
HistoryMedia *createHistoryMedia(HistoryItem *item, Xmpp::Message *message);
