/*
 * Serves the attention panel from the rest of the client. Pictures, records and paint come from
 * the App registry, menu entries go to the open chat, and other requests go to the main widget or
 * window, which are looked up at each call and may be absent. mediaPicture and cloudImage hand out
 * only what is already loaded. A missing media picture is asked for separately: the request waits
 * in a set until a zero timer starts the loads from the event loop. followPanel ties the window's
 * imageLoaded signal and the audio player to the panel, so its rows follow later changes.
 */
#include "app/root/hosts/apphostparts.h"

#include "app/root/application.h"
#include "app/shell/appsession.h"
#include "app/shell/appshell.h"
#include "app/window/appactions.h"
#include "app/mainparts/contextactions.h"
#include "app/window/mainwidget.h"
#include "app/root/messagealerts.h"
#include "app/platform/pspecific_linux.h"
#include "app/window/title.h"
#include "app/window/window.h"
#include "boxes/contactsbox.h"
#include "calls/callbox.h"
#include "chatscreen/historyinner.h"
#include "chatscreen/historywidget.h"
#include "chatscreen/topbarwidget.h"
#include "cloudfile/sessiontokens.h"
#include "gui/guihost.h"
#include "gui/inputs/maskedinput.h"
#include "historyUI/attentionhost.h"
#include "historyUI/attentionwidget.h"
#include "model/appart.h"
#include "model/appregistry.h"
#include "model/audio.h"
#include "model/conversations.h"
#include "model/history.h"
#include "model/history/history_audio.h"
#include "model/history/history_service.h"
#include "model/images.h"
#include "model/peerpictures.h"
#include "model/shellhost.h"
#include "model/structs.h"
#include "peximanager/grouptopmanager.h"
#include "profile/profilehost.h"
#include "records/xmpphost.h"
#include "records/xmppmessageobject.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"
#include "xmpp/xmppmanager.h"

#include <QSet>
#include <QTimer>
#include <map>
#include <memory>

namespace {

// The attention panel draws with the registry's corners and icons, dates and water marks like the
// chat screen, and hands its menu entries to the open chat's message list, which acts on the
// registry's context-menu message.
class AppAttentionHost final : public AttentionHost {
public:
	// The main widget's relay signal of that name when there is one (every message list follows
	// them, contextactions.h), else the open chat's message list directly.
	bool canRelay(const char *entry) override {
		// Decided by the name alone, without a look at the main widget or the open chat, so true
		// does not promise that relayMenuEntry finds a receiver.
		return relaySignal(entry) >= 0 || !slotOf(entry).isEmpty();
	}
	void relayMenuEntry(const QByteArray &entry) override {
		const auto main = App::mainWidget();
		if (main && relaySignal(entry) >= 0) {
			// Invoking a signal by name emits it. The name goes in without its parameter list, and
			// the bool has to be passed because relaySignal matched the one-bool form:
			// "replyMessage" is looked up as "replyMessage(bool)".
			QMetaObject::invokeMethod(main->contextActions(), entry.constData(), Q_ARG(bool, false));
			return;
		}
		// Without a main widget the screen and the list below are both null and the entry is
		// dropped, as is a name that has neither a signal nor a slot.
		const auto slot = slotOf(entry);
		const auto screen = main ? dynamic_cast<HistoryWidget*>(main->historyWidget()) : nullptr;
		if (const auto list = screen ? screen->messageList() : nullptr; list && !slot.isEmpty()) {
			QMetaObject::invokeMethod(list, slot.constData());
		}
	}
	// Has to be set before relayMenuEntry: a relayed entry carries no message id, so the receiving
	// list would otherwise act on the message of an earlier menu.
	void setContextMenuItemId(const QString &id) override {
		App::setContextMenuItemId(id);
	}
	void setMouseItemId(const QString &id) override {
		App::setMouseItemId(id);
	}
	// The bubbles and both save button states are painted with a shadow, the service and date
	// backgrounds without one.
	void paintRounded(QPainter &p, const QRect &rect, Round kind) override {
		switch (kind) {
		case Round::Service:
			App::paintRoundedRect(p, rect.x(), rect.y(), rect.width(), rect.height(), App::serviceMessageBackground(),
				CornerStyle::ServiceBg);
			break;
		case Round::DateImage:
			App::paintRoundedRect(p, rect.x(), rect.y(), rect.width(), rect.height(), st::msgDateImgBg,
				CornerStyle::DateImgBg);
			break;
		case Round::BubbleIn:
			App::paintRoundedRect(p, rect.x(), rect.y(), rect.width(), rect.height(), st::msgInBg,
				CornerStyle::MessageIn, &st::msgInShadow);
			break;
		case Round::BubbleOut:
			App::paintRoundedRect(p, rect.x(), rect.y(), rect.width(), rect.height(), st::msgOutBg,
				CornerStyle::MessageOut, &st::msgOutShadow);
			break;
		case Round::SaveButton:
			App::paintRoundedRect(p, rect.x(), rect.y(), rect.width(), rect.height(), st::mediaSaveButton.bgColor,
				CornerStyle::MessageIn, &st::msgInShadow);
			break;
		case Round::SaveButtonOver:
			App::paintRoundedRect(p, rect.x(), rect.y(), rect.width(), rect.height(),
				st::mediaSaveButton.overBgColor, CornerStyle::SaveButtonOver, &st::msgInShadow);
			break;
		}
	}
	QPixmap icon(Icon which) override {
		switch (which) {
		case Icon::Attention: return App::attentionMessageIcon();
		case Icon::Security: return App::securityIcon();
		case Icon::SendFailed: return App::msgSendFailedIcon();
		}
		return QPixmap();
	}
	QString dateText(const QDate &date) override {
		return historyDateText(date);
	}
	void paintWaterMark(QPixmap &picture, const QString &text) override {
		HistoryWidget::paintGroupWaterMark(picture, text);
	}
	// False means that nothing was painted, because there is no main widget or it has no cached
	// picture for this target, and the caller still has to fill the background.
	bool paintCachedBackground(QPainter &p, const QRect &target) override {
		const auto main = App::mainWidget();
		auto x = 0, y = 0;
		const auto cached = main ? main->cachedBackground(target, x, y) : QPixmap();
		if (cached.isNull()) {
			return false;
		}
		p.drawPixmap(x, y, cached);
		return true;
	}
	void requestCloudImage(const QString &keyFirst, const QString &keySecond) override {
		// The line break keeps the two keys apart: "ab" with "c" and "a" with "bc" would both join
		// to "abc" without it. cloudImage must build the key the same way. The lookup inserts an
		// empty pointer for a new pair, which the next step fills.
		auto &image = _images[keyFirst + QLatin1Char('\n') + keySecond];
		if (!image) {
			image.reset(rowCloudPicture(keyFirst, keySecond, 0, false, QString(), 0, 0));
		}
		// Asked again at each request until the picture is loaded, so a row may repeat its request
		// freely; the CloudImage itself is made once for a pair.
		if (!image->isLoaded()) {
			image->load(false, false);
		}
	}
	QPixmap cloudImage(const QString &keyFirst, const QString &keySecond, const QSize &size) override {
		// Uses find and not the index operator, so asking for a picture that was never requested
		// leaves no empty entry in the map.
		const auto i = _images.find(keyFirst + QLatin1Char('\n') + keySecond);
		if (i == _images.end() || !i->second->isLoaded()) {
			return QPixmap();
		}
		const auto factor = cIntRetinaFactor();
		// The size comes in logical pixels: 40 by 40 at a factor of 2 gives a pixmap of 80 by 80.
		return i->second->pixmap(size.width() * factor, size.height() * factor);
	}
	// The record lands in the registry under this kind and key; mediaState, mediaPicture and
	// mediaAction find it again only by the same pair.
	void storeMedia(Media kind, const QString &key, const Xmpp::Attachment &attachment, bool security,
			qint64 time) override {
		switch (kind) {
		case Media::Photo: App::storePhotoRecord(key, attachment, security, time); break;
		case Media::Video: App::storeVideoRecord(key, attachment, security, time); break;
		case Media::Audio: App::storeAudioRecord(key, attachment, security, time); break;
		case Media::Document: App::storeDocumentRecord(key, attachment, security, time); break;
		}
	}
	// Takes a snapshot of the registry's record; fields that a kind does not set keep the defaults
	// of MediaState. The records are used without a null check, so the registry's getters must
	// return one for whatever key the panel passes.
	MediaState mediaState(Media kind, const QString &key, bool recheck) override {
		MediaState result;
		result.known = true;
		switch (kind) {
		case Media::Photo: {
			const auto photo = App::photoRecord(key);
			// A photo reports just its dimensions, and those only once the record has a full
			// image; until then the size keeps its default.
			if (const auto full = photo->full.image) {
				result.dimensions = QSize(full->width(), full->height());
			}
		} break;
		case Media::Video: {
			const auto video = App::videoRecord(key);
			result.status = video->status;
			result.size = video->size;
			result.uploadOffset = video->uploadOffset;
			result.downloading = (video->loader != nullptr);
			// The loader holds the count of received bytes, so without a running download this is
			// 0, even for a video that is already on disk; downloadedPath tells that case.
			result.received = video->loader ? video->loader->ready() : 0;
			result.downloadedPath = video->downloadedPath(recheck);
			result.duration = video->duration;
		} break;
		case Media::Audio: {
			const auto audio = App::audioRecord(key);
			result.status = audio->status;
			result.size = qint64(audio->size);
			result.uploadOffset = audio->uploadOffset;
			result.downloading = (audio->loader != nullptr);
			// Unlike videos and documents, an audio record counts the received bytes itself, so
			// the number does not depend on a loader being there.
			result.received = qint64(audio->received);
			result.downloadedPath = audio->downloadedPath(recheck);
			result.inMemory = !audio->data().isEmpty();
			result.duration = audio->duration;
		} break;
		case Media::Document: {
			const auto document = App::documentRecord(key);
			result.status = document->status;
			result.size = document->size;
			result.uploadOffset = document->uploadOffset;
			result.downloading = (document->loader != nullptr);
			result.received = document->loader ? document->loader->ready() : 0;
			result.downloadedPath = document->downloadedPath(recheck);
			result.name = document->name;
		} break;
		}
		return result;
	}
	// Never starts a load: a null pixmap tells the panel to call requestMediaPicture and paint
	// again later. The size is logical and is multiplied by the screen factor, as in cloudImage.
	QPixmap mediaPicture(Media kind, const QString &key, const QSize &size) override {
		const auto factor = cIntRetinaFactor();
		// Guards against a missing, null, unloaded or zero-sized image before scaling, so each
		// case below can pass its pointer unchecked.
		const auto scaled = [&](Image *image) {
			return (image && !image->isNull() && image->isLoaded() && image->width() > 0 && image->height() > 0)
				? image->pixmap(size.width() * factor, size.height() * factor) : QPixmap();
		};
		switch (kind) {
		case Media::Photo: {
			const auto photo = App::photoRecord(key);
			const auto thumb = scaled(photo->thumb.image);
			// The medium picture is the whole one decoded at the rows' size.
			return thumb.isNull() ? scaled(photo->medium.image) : thumb;
		}
		case Media::Video: return scaled(App::videoRecord(key)->thumb.image);
		case Media::Document: return scaled(App::documentRecord(key)->thumb.image);
		case Media::Audio: return QPixmap();
		}
		return QPixmap();
	}
	void requestMediaPicture(Media kind, const QString &key, bool full) override {
		// Audio has no picture, yet loadRequestedPictures answers an audio request with a download
		// of the voice note. Without this check a mere request for a picture would start that
		// download; requestVoiceNote is the way to ask for it.
		if (kind != Media::Audio) {
			scheduleLoad(kind, key, full);
		}
	}
	void requestVoiceNote(const QString &key) override {
		scheduleLoad(Media::Audio, key, false);
	}
	VoicePlayback voicePlayback(const QString &key) override {
		const auto state = HistoryAudio::playState(key);
		VoicePlayback result;
		result.current = state.current;
		result.playing = state.playing;
		result.seconds = state.seconds;
		return result;
	}
	// The link objects are temporaries that live for one simulated left click, so the panel's
	// action runs the same code as a click on such a link.
	void mediaAction(Media kind, const QString &key, MediaAction action) override {
		switch (kind) {
		case Media::Photo:
			openPhoto(key);
			break;
		case Media::Video: {
			const auto video = App::videoRecord(key);
			switch (action) {
			case MediaAction::Open: VideoOpenLink(video).onClick(Qt::LeftButton); break;
			case MediaAction::Save: VideoSaveLink(video).onClick(Qt::LeftButton); break;
			case MediaAction::SaveAs: VideoSaveLink::doSave(video, true); break;
			case MediaAction::Cancel: video->cancel(false); break;
			// Passes true for what mediaState calls recheck, so the path is looked up afresh
			// before the folder is shown.
			case MediaAction::ShowInFolder: boxLayerHost().showFileInFolder(video->downloadedPath(true)); break;
			}
		} break;
		case Media::Audio: {
			const auto audio = App::audioRecord(key);
			switch (action) {
			case MediaAction::Open: AudioOpenLink(audio).onClick(Qt::LeftButton); break;
			case MediaAction::Save: AudioSaveLink(audio).onClick(Qt::LeftButton); break;
			case MediaAction::SaveAs: AudioSaveLink::doSave(audio, true); break;
			case MediaAction::Cancel: audio->cancel(false); break;
			case MediaAction::ShowInFolder: boxLayerHost().showFileInFolder(audio->downloadedPath(true)); break;
			}
		} break;
		case Media::Document: {
			const auto document = App::documentRecord(key);
			switch (action) {
			case MediaAction::Open: DocumentOpenLink(document).onClick(Qt::LeftButton); break;
			case MediaAction::Save: DocumentSaveLink(document).onClick(Qt::LeftButton); break;
			case MediaAction::SaveAs: DocumentSaveAsLink(document).onClick(Qt::LeftButton); break;
			case MediaAction::Cancel: document->cancel(false); break;
			case MediaAction::ShowInFolder: DocumentOpenInFolderLink(document).onClick(Qt::LeftButton); break;
			}
		} break;
		}
	}
	void openPhoto(const QString &key) override {
		if (const auto window = App::wnd()) {
			window->showSingleMsgPhoto(App::photoRecord(key));
		}
	}
	quint64 highlightElapsed(const QString &messageId) override {
		const auto main = App::mainWidget();
		return main ? main->highlightElapsed(messageId) : 0;
	}
	void stopHighlight() override {
		if (const auto main = App::mainWidget()) {
			main->stopHighlight();
		}
	}
	// Only emits the main widget's signal; the work is done by whatever is connected to it, and
	// without a main widget the request is dropped. resendMessage works the same way.
	void fetchGroupMsgStatus(const QString &chatId, const QString &messageId) override {
		if (const auto main = App::mainWidget()) {
			emit main->fetchGroupMsgStatus(chatId, messageId);
		}
	}
	void resendMessage(const QString &chatId, const QString &messageId) override {
		if (const auto main = App::mainWidget()) {
			emit main->resendMsg(chatId, messageId);
		}
	}
	void updateContextLink() override {
		const auto main = App::mainWidget();
		if (main) {
			emit main->contextActions()->updateContextLink();
		} else {
			relayMenuEntry("onUpdateContextLink");
		}
	}
	void showArticle(const QString &channelId, const QString &articleId, const QString &json) override {
		if (const auto main = App::mainWidget()) {
			main->showArticle(channelId, articleId, json);
		}
	}
	void showGroupVote(const QString &groupId, quint64 voteId) override {
		if (const auto main = App::mainWidget()) {
			main->showGroupVote(groupId, voteId);
		}
	}
	void showGroupReview(const QString &groupId, quint64 reviewId) override {
		if (const auto main = App::mainWidget()) {
			main->showGroupReview(groupId, reviewId);
		}
	}
	// Meant to be called once for a panel, since a second call would connect its signals twice.
	// The panel is the receiver of the connections, so they end when it is destroyed.
	void followPanel(AttentionWidget *panel) override {
		if (const auto window = App::wnd()) {
			// Connects to the window that exists now; a panel that is followed before there is a
			// window gets no image updates from one made later.
			QObject::connect(window, &TWindow::imageLoaded, panel, &AttentionWidget::onMediaUpdated);
		}
		// The voice rows' play state and position follow the player.
		audioWhenPlayer(panel, [panel](AudioPlayer *player) {
			// The peer is read when the player reports, not when the connection is made, so a
			// panel that has since moved to another chat passes its current peer.
			const auto repaint = [panel](const AudioMsgUid &audio) {
				panel->updateMsgAudioPlayStatus(panel->peer(), audio.msgUid);
			};
			QObject::connect(player, qOverload<const AudioMsgUid&>(&AudioPlayer::updated), panel, repaint);
			QObject::connect(player, qOverload<const AudioMsgUid&>(&AudioPlayer::stopped), panel, repaint);
		});
	}

private:
	void scheduleLoad(Media kind, const QString &key, bool full) {
		// Packs the kind and the full flag into one number: a kind of value 1 gives 2 without full
		// and 3 with it. The set folds repeated requests, so a row painted several times before
		// the timer fires is loaded once.
		_pictureRequests.insert(qMakePair(int(kind) * 2 + (full ? 1 : 0), key));
		// The first request into the empty set starts the timer; later ones just join the set and
		// are served by the same run.
		if (_pictureRequests.size() == 1) {
			// After the paint that asked, once for all that asked.
			QTimer::singleShot(0, &_pictureRequestsContext, [this] { loadRequestedPictures(); });
		}
	}
	void loadRequestedPictures() {
		// Empties the set before any load starts. A request made during the loop then goes into a
		// fresh set and starts a new timer, and the set being walked is not changed under the
		// loop.
		const auto requests = std::exchange(_pictureRequests, {});
		for (const auto &request : requests) {
			// Undoes the packing of scheduleLoad: 3 gives a remainder of 1, so full, and 3 / 2
			// gives kind 1. A change to one side needs the same change to the other.
			const auto full = (request.first % 2) == 1;
			const auto kind = Media(request.first / 2);
			Image *image = nullptr;
			switch (kind) {
			case Media::Photo: {
				const auto photo = App::photoRecord(request.second);
				// Full matters for photos alone; videos and documents load their thumbnail either
				// way.
				image = full ? photo->medium.image : photo->thumb.image;
			} break;
			case Media::Video: image = App::videoRecord(request.second)->thumb.image; break;
			case Media::Document: image = App::documentRecord(request.second)->thumb.image; break;
			// Leaves image null, so the load below is skipped and the voice note follows its own
			// download rules.
			case Media::Audio: HistoryAudio::autoDownload(App::audioRecord(request.second)); break;
			}
			// The picture may have been loaded between the request and this run, and a record may
			// have no image at all.
			if (image && !image->isLoaded()) {
				image->load(false, true);
			}
		}
	}

	// Entries are added on request and not removed, so a picture stays in memory as long as this
	// host does.
	std::map<QString, std::unique_ptr<CloudImage>> _images; // the rows' cloud pictures by key pair
	// Pending loads as packed kind and full flag with the record key; empty whenever no run is
	// due.
	QSet<QPair<int, QString>> _pictureRequests;
	// Context of the zero timer: once it is destroyed, a pending run is cancelled. It is declared
	// last and so destroyed first, before the set and the map that the run would touch.
	QObject _pictureRequestsContext;

	static int relaySignal(const QByteArray &entry) {
		// The signature must be in Qt's normalized form, without spaces, or the lookup returns -1
		// as for an unknown name.
		return ContextActions::staticMetaObject.indexOfSignal(entry + "(bool)");
	}
	// The panel's entry names and the message-list slots that serve them.
	static QByteArray slotOf(const QByteArray &entry) {
		// Several names differ on the two sides, such as "forwardContextMessage" and
		// "forwardMessage". The slots are invoked by name, so renaming one in the message list
		// breaks its entry at run time and not at compile time.
		static const QHash<QByteArray, QByteArray> kSlots = {
			{ "mentionContextPeer", "mentionContextPeer" },
			{ "setMsgToCategory", "setMsgToCategory" },
			{ "storeToPexiCloud", "storeToPexiCloud" },
			{ "replyMessage", "replyMessage" },
			{ "openContextUrl", "openContextUrl" },
			{ "copyContextText", "copyContextText" },
			{ "copyContextUrl", "copyContextUrl" },
			{ "forwardContextMessage", "forwardMessage" },
			{ "deleteContextMessage", "deleteMessage" },
			{ "remoteDestroyContextMessage", "remoteDestroyMessage" },
			{ "addContextToAttention", "addToAttention" },
			{ "groupContextMessageStatusFetch", "groupMessageStatusFetch" },
			{ "openAttentionContextImage", "onOpenAttentionContextImage" },
			{ "saveAttentionContextImage", "onSaveAttentionContextImage" },
			{ "copyAttentionContextImage", "onCopyAttentionContextImage" },
			{ "openContextFile", "openContextFile" },
			{ "saveContextFile", "saveContextFile" },
			{ "showContextInFolder", "showContextInFolder" },
			{ "openArticle", "openArticle" },
			{ "openSharedUrl", "openUrl" },
			{ "onUpdateContextLink", "onUpdateContextLink" },
		};
		// An unknown entry gives an empty array, which canRelay and relayMenuEntry both read as
		// having no slot.
		return kSlots.value(entry);
	}
};

} // namespace

std::unique_ptr<AttentionHost> makeAppAttentionHost() {
	return std::make_unique<AppAttentionHost>();
}
