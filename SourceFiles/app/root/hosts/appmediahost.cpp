/*
 * Passes events about media and messages from the model on to the user interface behind the
 * MediaHost interface. Download, removal and read-mark events go to the main widget, photo viewing
 * goes to the main window, and the uploader comes from the application object. The host has no
 * fields: each call looks its target up anew, so the host can be made before the window exists and
 * can outlive it. The factory at the end hands ownership to its caller.
 */
#include "app/root/hosts/apphostparts.h"

#include "app/root/application.h"
#include "app/shell/appshell.h"
#include "app/window/appactions.h"
#include "app/window/mainwidget.h"
#include "app/window/window.h"
#include "chatscreen/historyinner.h"
#include "chatscreen/historywidget.h"
#include "cloudfile/cloudfileloaders.h"
#include "gui/inputs/maskedinput.h"
#include "model/appart.h"
#include "model/appregistry.h"
#include "model/audio.h"
#include "model/conversations.h"
#include "model/history/history_audio.h"
#include "model/peerpictures.h"
#include "model/shellhost.h"
#include "model/structs.h"
#include "peximanager/grouptopmanager.h"
#include "profile/profilehost.h"

#include <memory>

namespace {

// The registry's media and items are followed by the main widget; nothing happens while there is none.
class AppMediaHost final : public MediaHost {
public:
	// The links are made only if the main widget exists at this moment; a loader passed in earlier
	// is not linked later. Pass each loader once: connect is called without Qt::UniqueConnection,
	// so a second call would deliver each progress and failure twice. Qt drops the links when
	// either object is destroyed.
	void followVideoDownload(PexiCloudFileDownloader *loader) override {
		if (const auto main = App::mainWidget()) {
			QObject::connect(loader, &PexiCloudFileDownloader::progress, main, &MainWidget::videoLoadProgress);
			QObject::connect(loader, &PexiCloudFileDownloader::failed, main, &MainWidget::videoLoadFailed);
		}
	}
	void followDocumentDownload(PexiCloudFileDownloader *loader) override {
		if (const auto main = App::mainWidget()) {
			QObject::connect(loader, &PexiCloudFileDownloader::progress, main, &MainWidget::documentLoadProgress);
			QObject::connect(loader, &PexiCloudFileDownloader::failed, main, &MainWidget::documentLoadFailed);
		}
	}
	void followAudioDownload(QObject *loader) override {
		if (const auto main = App::mainWidget()) {
			// The loader comes as a plain QObject, so these links go by name and are matched at
			// run time. Renaming a slot of the main widget or changing its parameter types still
			// compiles, but connect then fails with a warning and the event no longer arrives.
			QObject::connect(loader, SIGNAL(audioDownloadSucceed(QString)), main, SLOT(onAudioDownloadSucceed(QString)));
			QObject::connect(loader, SIGNAL(audioDownloadProgress(QString,qulonglong,qulonglong)),
				main, SLOT(onAudioDownloadProgress(QString,qulonglong,qulonglong)));
			QObject::connect(loader, SIGNAL(audioDownloadFailed(QString)), main, SLOT(onAudioDownloadFailed(QString)));
		}
	}
	void itemRemoved(HistoryItem *item, bool fromOverview) override {
		if (const auto main = App::mainWidget()) {
			main->itemRemoved(item, fromOverview);
		}
	}
	void itemReplaced(HistoryItem *oldItem, HistoryItem *newItem) override {
		if (const auto main = App::mainWidget()) {
			main->itemReplaced(oldItem, newItem);
		}
	}
	void markVideoMediaRead(VideoData *video) override {
		if (const auto main = App::mainWidget()) {
			main->markVideoMediaRead(video);
		}
	}
	void markAudioMediaRead(AudioData *audio) override {
		if (const auto main = App::mainWidget()) {
			main->markAudioMediaRead(audio);
		}
	}
	void markDocumentMediaRead(DocumentData *document) override {
		if (const auto main = App::mainWidget()) {
			main->markDocumentMediaRead(document);
		}
	}
	void markMediaRead(const QMap<HistoryItem*, bool> &items) override {
		if (const auto main = App::mainWidget()) {
			main->markMediaRead(items);
		}
	}
	void documentPlayProgress(const SongMsgUid &song) override {
		if (const auto main = App::mainWidget()) {
			main->documentPlayProgress(song);
		}
	}
	// Gives null while there is no application object, so a caller has to check the result.
	FileUploader *fileUploader() override {
		const auto application = App::application();
		return application ? application->uploader() : nullptr;
	}
	QString groupTopMessage(const QString &group) override {
		// With no entry at 0, value(0) gives an empty string instead of failing.
		return GroupTopManager::instance()->topMessages(group).value(0);
	}
	void showPhoto(const PhotoLink *link, HistoryItem *item) override {
		if (const auto window = App::mainWindow()) {
			window->showPhoto(link, item);
		}
	}
	void showItemPhoto(PhotoData *photo, HistoryItem *item) override {
		if (const auto window = App::mainWindow()) {
			window->showPhoto(photo, item);
		}
	}
	void showSingleMessagePhoto(PhotoData *photo) override {
		if (const auto window = App::mainWindow()) {
			window->showSingleMsgPhoto(photo);
		}
	}
	bool hideWindowViewer(const MediaView *viewer) override {
		const auto window = App::mainWindow();
		// Compared by address: only the main window's own viewer is hidden here. False tells the
		// caller that nothing was done, either because the viewer is another one or because there
		// is no window.
		if (!window || window->mediaViewer() != viewer) {
			return false;
		}
		window->hideMediaViewer();
		return true;
	}
	// Unlike hideWindowViewer, this compares nothing and does not report whether there was a
	// window.
	void hideMediaViewer() override {
		if (const auto window = App::mainWindow()) {
			window->hideMediaViewer();
		}
	}
};

} // namespace

std::unique_ptr<MediaHost> makeAppMediaHost() {
	return std::make_unique<AppMediaHost>();
}
