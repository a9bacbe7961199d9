/*
 * Serves the vote and review windows: it raises and describes the main window, runs attachment
 * downloads, and handles saving and exporting. Attachments are named by a key, and each call finds
 * the registry's record for that key again, so no pointer is kept here between calls. Usually a
 * window fills the record through readyAttachment, then downloads, reports completion or cancels
 * with the same key.
 */
#include "app/root/hosts/apphostparts.h"

#include "app/root/application.h"
#include "app/shell/appshell.h"
#include "app/platform/pspecific_linux.h"
#include "app/window/window.h"
#include "cloudfile/cloudfileloaders.h"
#include "gui/guihost.h"
#include "lang/lang.h"
#include "model/appart.h"
#include "model/appregistry.h"
#include "model/peerpictures.h"
#include "model/shellhost.h"
#include "model/structs.h"
#include "profile/profilehost.h"
#include "tee3OEM/tee3avdmanager.h"
#include "votes/voteshost.h"

#include <memory>

namespace {

// The vote and review windows bring the main window forward and stop the registry's downloads.
class AppVotesHost final : public VotesHost {
public:
	void activateMainWindow() override {
		if (const auto window = App::wnd()) {
			window->activate();
		}
	}
	QIcon mainWindowIcon() override {
		const auto window = App::wnd();
		// The cast makes the call use QWidget's own windowIcon, even if the window class declares
		// a member of the same name. Without a window the icon is null.
		return window ? static_cast<QWidget*>(window)->windowIcon() : QIcon();
	}
	QRect mainWindowGeometry() override {
		const auto window = App::wnd();
		// frameGeometry includes the frame drawn by the window manager, which geometry() would
		// leave out. An empty rectangle means there is no window to place against.
		return window ? static_cast<QWidget*>(window)->frameGeometry() : QRect();
	}
	NormalCloudFileLoader *readyAttachment(const QString &key, const QString &url, qint32 size) override {
		const auto record = App::normalFileRecord(key);
		// Only the second half of the cloud key is replaced. Address and size are written before
		// the loader is handed out, and they stay in the shared record for later calls with this
		// key.
		record->cloudKey.second = url;
		record->size = size;
		return record->loader;
	}
	QString attachmentPath(const QString &key, bool recheck) override {
		return App::normalFileRecord(key)->downloadedPath(recheck);
	}
	void downloadAttachment(const QString &key, const QString &path,
			std::function<void(NormalCloudFileLoader*)> hook) override {
		// The hook is moved into the record's download, which decides when it runs with the
		// loader.
		App::normalFileRecord(key)->download(path, std::move(hook));
	}
	void attachmentDownloaded(const QString &key) override {
		App::normalFileRecord(key)->updateProgress();
	}
	void cancelAttachmentDownload(const QString &key) override {
		if (const auto record = App::normalFileRecord(key)) {
			record->cancel(false);
		}
	}
	void showInFolder(const QString &path) override {
		boxLayerHost().showFileInFolder(path);
	}
	QString chooseSavePath(const QString &name) override {
		return chooseSaveFileName(lang(lng_save_file), QString(), QStringLiteral("doc"), name, false);
	}
	void exportWritten(const QString &path) override {
		if (const auto application = App::application()) {
			// The path is announced as a signal of the application object, so whoever is connected
			// there reports the finished export.
			emit application->groupVoteExportFeedback(path);
		}
	}
};

} // namespace

std::unique_ptr<VotesHost> makeAppVotesHost() {
	return std::make_unique<AppVotesHost>();
}
