/*
 * Maps a media type to its shared media list and builds the media object for a message. A missing
 * message, or a type without a case, gives null.
 */
#include "history/history_media.h"

#include "history.h"
#include "history/history_photo.h"
#include "images.h"

#include "xmpp/xmppmessageobject.h"

Image *HistoryMedia::previewImage() const {
	return blankImage();
}

int HistoryMedia::overviewKind() const {
	switch (type()) {
	case MediaTypePhoto: return OverviewPhotos;
	case MediaTypeVideo: return OverviewVideos;
	case MediaTypeAudio: return OverviewAudios;
	case MediaTypeDocument: return OverviewDocuments;
	// OverviewCount means the type has no list.
	default: return OverviewCount;
	}
}

HistoryMedia *createHistoryMedia(HistoryItem *item, Xmpp::Message *message, QString &text) {
	if (!message) {
		return nullptr;
	}
	switch (message->type()) {
	// Each media kind adds its case here.
	case Xmpp::Message::Image: return new HistoryPhoto(message, QString(), item);
	default: return nullptr;
	}
}
