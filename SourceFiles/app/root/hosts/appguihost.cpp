#include "app/root/hosts/apphostparts.h"

#include "app/shell/appsession.h"
#include "app/shell/appshell.h"
#include "app/window/appactions.h"
#include "app/window/mainwidget.h"
#include "app/root/messagealerts.h"
#include "app/platform/pspecific_linux.h"
#include "app/webbroswer/channelwebbroswermanager.h"
#include "app/window/window.h"
#include "boxes/channeltoparticlebox.h"
#include "boxes/confirmbox.h"
#include "boxes/contactsbox.h"
#include "chatscreen/historywidget.h"
#include "chatscreen/topbarwidget.h"
#include "cloudfile/sessiontokens.h"
#include "core/logs.h"
#include "gui/guihost.h"
#include "historyUI/attentionhost.h"
#include "historyUI/attentionwidget.h"
#include "intro/enterprisebox.h"
#include "intro/introhost.h"
#include "lang/lang.h"
#include "model/appart.h"
#include "model/appregistry.h"
#include "model/audio.h"
#include "model/conversations.h"
#include "model/history.h"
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
#include "storage/localstorage.h"
#include "tee3OEM/tee3avdmanager.h"
#include "xmpp/xmppmanager.h"

#include <QDesktopServices>
#include <QUrl>
#include <memory>

namespace {

class AppGuiHost final : public GuiHost {
public:
	void showBox(QWidget *box) override {
		const auto layered = qobject_cast<LayeredWidget *>(box);
		if (const auto window = App::wnd(); window && layered) {
			window->showBox(layered, false, false, false);
		} else {
			GuiHost::showBox(box);
		}
	}
	void hideBox() override {
		if (const auto window = App::wnd()) {
			window->hideBox(false);
		}
	}
	QWidget *createEnterpriseBox() override {
		return new EnterpriseBox();
	}
	QString enterpriseName() override {
		return Xmpp::server()->serverName;
	}
	QObject *audioCapture() override {
		return ::audioCapture();
	}
	QObject *startAudioCapture() override {
		audioStart();
		return ::audioCapture();
	}
	// Links that are not opened at once ask the user first, in the link confirmation box.
	void confirmLink(const QString &url) override {
		if (const auto window = App::wnd()) {
			window->showBox(new ConfirmLinkBox(url));
		}
	}
	// Pages of the application server open in the web-view program; every other address goes to
	// the desktop's browser.
	// Link clicks and the composer reach the main widget; nothing happens while there is none.
	void activateMainWidget(QWidget *from) override {
		if (const auto main = App::mainWidget()) {
			main->activate();
			main->window()->activateWindow();
		} else {
			GuiHost::activateMainWidget(from);
		}
	}
	void openLocalUrl(const QString &url) override {
		if (const auto main = App::mainWidget()) {
			main->openLocalUrl(url);
		}
	}
	void openMentionedPeer(const QString &name, bool showProfile, const QString &startText) override {
		if (const auto main = App::mainWidget()) {
			main->openPeerByName(name, showProfile, startText);
		}
	}
	// A hashtag lists its topic in the side bar, for the chat of the message clicked.
	void searchHashtag(const QString &tag) override {
		if (const auto main = App::mainWidget()) {
			main->showItemTopic(App::mouseItemId(), tag);
		}
	}
	void runBotCommand(const QString &command, const QString &text) override {
		if (const auto main = App::mainWidget()) {
			main->sendBotCommand(command, text);
		}
	}
	void openWithSystem(const QString &url) override {
		// Mail and web addresses only: a link never starts a program or opens a local file.
		const auto scheme = QUrl(url).scheme().toLower();
		if (scheme == QLatin1String("mailto") || scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
			QDesktopServices::openUrl(QUrl(url));
		}
	}
	// The user hears of it where the click was: in the separate window (the workspace, the top
	// articles) that is active, else in a box of the main window.
	void linkNotOpened(const QString &url) override {
		PEXI_LOG_WARN(QStringLiteral("App Warning: no browser opened a link"));
		const auto text = lng_link_no_browser(lt_link, url);
		if (SeparateWindow::showNoticeInActiveWindow(text)) {
			return;
		}
		if (const auto window = App::wnd()) {
			window->activate();
			window->showBox(new InformBox(text));
		}
	}
	void roundPictureCorners(QImage &image) override {
		imageRound(image);
	}
	void paintServiceBubble(QPainter &p, const QRect &rect) override {
		App::paintRoundedRect(p, rect.x(), rect.y(), rect.width(), rect.height(), App::serviceMessageBackground(),
			CornerStyle::ServiceBg);
	}
	bool openInWebView(const QString &url) override {
		if (!psWebbroswerInstalled() || !ChannelWebBroswer::isTrustedAddress(url)) {
			return false;
		}
		ChannelWebBroswer::instance()->showUrl(url, false);
		return true;
	}
	QWidget *fileDialogParent() override {
		return App::mainWindow();
	}
};

} // namespace

std::unique_ptr<GuiHost> makeAppGuiHost() {
	return std::make_unique<AppGuiHost>();
}
