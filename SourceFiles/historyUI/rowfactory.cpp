#include "historyUI/rowfactory.h"

#include "historyUI/items/historyitemarticle.h"
#include "historyUI/items/historyitemcard.h"
#include "historyUI/items/historyitemmedia.h"
#include "historyUI/items/historyitemshare.h"
#include "historyUI/items/historyitemtext.h"
#include "historyUI/items/historyitemtime.h"
#include "historyUI/items/historyitemvote.h"
#include "historyUI/rowtexts.h"
#include "historyUI/tipstexts.h"
#include "xmppmessageobject.h"

namespace AttentionRows {
namespace {

using Message = Xmpp::Message;

template <typename Row>
Row *messageRow(Message *message) {
	const auto row = new Row(message->uniqueId(), nullptr);
	fillMessageRow(message, row);
	return row;
}

template <typename Row>
Row *mediaRow(Message *message) {
	const auto row = messageRow<Row>(message);
	row->setAttachment(message->attachment());
	row->setCanForward(true);
	return row;
}

} // namespace

HistoryItemBase *createMessageRow(Message *message) {
	if (!message || message->burnType() == Message::BurnShould) {
		return nullptr;
	}
	switch (message->type()) {
	case Message::Text: {
		const auto row = messageRow<HistoryItemText>(message);
		row->setText(message->content());
		row->setCanForward(true);
		return row;
	}
	case Message::Audio: return mediaRow<HistoryItemAudio>(message);
	case Message::Image: return mediaRow<HistoryItemImage>(message);
	case Message::Video: return mediaRow<HistoryItemVideo>(message);
	case Message::File: return mediaRow<HistoryItemFile>(message);
	case Message::Tips:
		return new HistoryItemTip(tipsText(message), message->uniqueId(), messageTime(message),
			nullptr);
	case Message::Card: {
		const auto row = messageRow<HistoryItemCard>(message);
		row->setContent(message->content());
		row->setCanForward(true);
		return row;
	}
	case Message::ChannelArticle: {
		// The article's own body decides whether it may be forwarded.
		const auto row = messageRow<HistoryItemArticle>(message);
		row->setContent(message->content());
		return row;
	}
	case Message::Share: {
		const auto row = messageRow<HistoryItemShare>(message);
		row->setContent(message->content());
		row->setCanForward(true);
		return row;
	}
	case Message::GroupVote:
	case Message::GroupReview: {
		const auto row = (message->type() == Message::GroupVote)
			? static_cast<HistoryItemPoll*>(messageRow<HistoryItemVote>(message))
			: messageRow<HistoryItemReview>(message);
		row->setContent(message->with(), message->content());
		row->setCanForward(false);
		return row;
	}
	default: return nullptr;
	}
}

void fillMessageRow(Message *message, HistoryItemMessageBase *row) {
	if (!message || !row) {
		return;
	}
	row->setChatId(message->with());
	row->setSenderId(message->src());
	const auto outgoing = (message->dir() == Message::Send);
	row->setOutgoing(outgoing);
	row->setRead(outgoing || message->readState() == Message::Read);
	const auto attachment = message->attachment();
	auto quoteSender = attachment.rMsgSrc;
	const auto at = quoteSender.indexOf('@');
	if (at >= 0) {
		quoteSender = quoteSender.left(at);
	}
	row->setReplyInfo(message->replyInfo(), attachment.rMsgContent, quoteSender, quoteRowKind(attachment.rMsgType));
	row->setReceiptKind(receiptKind(message));
	row->setReceiptText(receiptText(message));
	row->setAttention(message->attention());
	row->setSecurity(message->security());
	row->setTime(qint64(messageTime(message)));
}

void updateRowReceipt(Message *message, HistoryItemMessageBase *row) {
	if (!message || !row) {
		return;
	}
	row->setReceiptKind(receiptKind(message));
	row->setReceiptText(receiptText(message));
}

} // namespace AttentionRows
