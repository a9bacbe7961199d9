#include "model/history/history_media.h"

#include "model/appregistry.h"
#include "model/history.h"
#include "model/history/history_article.h"
#include "model/history/history_audio.h"
#include "model/history/history_contact.h"
#include "model/history/history_document.h"
#include "model/history/history_photo.h"
#include "model/history/history_video.h"
#include "model/history/history_vote.h"
#include "model/history/history_webpage.h"
#include "model/images.h"

#include "records/xmppmessageobject.h"
#include "records/xmpppeer.h"
#include "records/xmpppeers.h"

Image *HistoryMedia::previewImage() const {
	return blankImage();
}

int HistoryMedia::overviewKind() const {
	switch (type()) {
	case MediaTypePhoto: return OverviewPhotos;
	case MediaTypeVideo: return OverviewVideos;
	case MediaTypeAudio: return OverviewAudios;
	case MediaTypeDocument: return OverviewDocuments;
	default: return OverviewCount;
	}
}

HistoryMedia *createHistoryMedia(HistoryItem *item, Xmpp::Message *message) {
	if (!message) {
		return nullptr;
	}
	switch (message->type()) {
	// Each media kind adds its case here.
	case Xmpp::Message::Image: return new HistoryPhoto(message, QString(), item);
	case Xmpp::Message::Video: return new HistoryVideo(message, QString(), item);
	case Xmpp::Message::Audio: return new HistoryAudio(message);
	case Xmpp::Message::File: return new HistoryDocument(message);
	case Xmpp::Message::Card: return new HistoryContact(message->content());
	case Xmpp::Message::GroupVote: return new HistoryVote(message->with(), message->content());
	case Xmpp::Message::GroupReview: return new HistoryReview(message->with(), message->content());
	case Xmpp::Message::ChannelArticle: {
		// A channel's own chat shows its articles as a card; anywhere else an article was shared.
		const auto peer = Xmpp::peerData()->peer(message->with());
		if (peer && peer->isChannel()) {
			return new HistoryArticles(message->with(), message->content());
		}
		return new HistoryArticle(message->with(), message->content());
	}
	case Xmpp::Message::Share:
		return new HistoryShare(message->content(), App::createShareWebPage(message->uniqueId(), message->content()));
	case Xmpp::Message::Text: {
		const auto attachment = message->attachment();
		if (attachment.aTitle.isEmpty()) {
			return nullptr;
		}
		return new HistoryWebPage(App::createArticleWebPage(message->uniqueId(), attachment));
	}
	default: return nullptr;
	}
}
