/*
 * Carries out what the profile pages ask by handing it to the main widget, the window or the
 * application. Peers arrive as id strings, and where a record is needed it is looked up during the
 * call. When the target does not exist, a request does nothing and a query answers null, zero or
 * false, so the pages can call at any time without checking first.
 */
#include "app/root/profilehub.h"

#include "model/appart.h"
#include "model/appregistry.h"
#include "app/shell/appshell.h"
#include "app/window/appactions.h"
#include "app/root/application.h"
#include "chatlist/dialogswidget.h"
#include "model/hubpanes.h"
#include "model/images.h"
#include "app/window/mainwidget.h"
#include "model/structs.h"
#include "chatscreen/topbarwidget.h"
#include "app/window/window.h"

#include "profile/profilehost.h"
#include "records/peerimage.h"
#include "records/xmpppeer.h"
#include "records/xmpppeers.h"

#include <QDateTime>

namespace {

// An empty id gives null without asking the store. Several callers pass the result straight on, so
// the main widget's methods can receive null.
Xmpp::Peer *peerOf(const QString &id) {
	return id.isEmpty() ? nullptr : Xmpp::peerData()->peer(id);
}

// The registry's image of a peer's picture, for the photo viewer.
ImageHandle fullImageOfPeer(Xmpp::Peer *peer) {
	const auto photo = peer->photo();
	if (!photo || photo->isNull()) {
		return ImageHandle();
	}
	// A cloud key wins over local pixels; only a picture without a key is tried as a local one.
	const auto key = photo->cloudKey();
	if (!key.isEmpty()) {
		return ImageHandle(peerCloudImage(peer->name(), key));
	}
	// The cast gives null for another kind of image, which then ends in the empty handle below.
	if (const auto local = dynamic_cast<Xmpp::LocalPeerImage*>(photo.data())) {
		return ImageHandle(getImage(QPixmap::fromImage(local->image()), local->format()));
	}
	return ImageHandle();
}

// Holds no state: targets are asked from App:: on each call, so a replaced main widget is not
// reached through an old pointer.
class AppProfileHost final : public ProfileHost {
public:
	void shareContact(const QString &peer) override {
		if (const auto main = App::mainWidget()) {
			main->showShareContactChooser(peerOf(peer));
		}
	}
	void startVideoCall(const QString &peer) override {
		if (const auto main = App::mainWidget()) {
			main->startVideoCall(true, peerOf(peer));
		}
	}
	void searchInPeer(const QString &peer) override {
		const auto main = App::mainWidget();
		if (const auto column = main ? main->dialogsWidget() : nullptr) {
			column->searchInPeer(peer);
		}
	}
	void openMediaOverview(const QString &peer, int kind, qint64 source) override {
		const auto main = App::mainWidget();
		// Needs both a main widget and a peer record; unlike in shareContact, a missing record
		// ends the request here.
		if (const auto record = main ? peerOf(peer) : nullptr) {
			main->openMediaOverview(record, kind, source);
		}
	}
	void clearPeerHistory(const QString &peer) override {
		if (const auto main = App::mainWidget()) {
			main->clearHistory(peerOf(peer));
		}
	}
	void kickGroupMember(const QString &group, const QString &user) override {
		if (const auto main = App::mainWidget()) {
			main->kickGroupMember(peerOf(group), user);
		}
	}
	void setGroupManagers(const QString &group, const QStringList &managers) override {
		if (const auto main = App::mainWidget()) {
			main->setGroupManagers(peerOf(group), managers);
		}
	}
	void acceptGroupApplication(const QString &group, const QString &user) override {
		if (const auto main = App::mainWidget()) {
			main->acceptGroupJoin(peerOf(group), user);
		}
	}
	void rejectGroupApplication(const QString &group, const QString &user) override {
		if (const auto main = App::mainWidget()) {
			main->rejectGroupJoin(peerOf(group), user);
		}
	}
	void showGroupNotFound() override {
		if (const auto main = App::mainWidget()) {
			main->showGroupNotFound();
		}
	}
	void openPeerPhoto(const QString &peer) override {
		const auto record = peerOf(peer);
		if (!record) {
			return;
		}
		const auto photo = App::photoRecord(record->name());
		// The record is filled before the click, which must find the image in place. The date is
		// the moment of opening, not the time the picture was set.
		photo->full = fullImageOfPeer(record);
		photo->date = uint64(QDateTime::currentMSecsSinceEpoch());
		PhotoLink(photo, record).onClick(Qt::LeftButton);
	}
	void dropPendingPhotoUpdate(const QString &peer) override {
		if (const auto application = App::application()) {
			application->cancelPhotoUpdate(peer);
		}
	}
	QObject *photoUpdates() override {
		return App::application();
	}
	QWidget *topBar() override {
		const auto main = App::mainWidget();
		return main ? main->topBar() : nullptr;
	}
	void topBarStartAnim() override {
		if (const auto bar = topBarWidget()) {
			bar->startAnim();
		}
	}
	void topBarStopAnim() override {
		if (const auto bar = topBarWidget()) {
			bar->stopAnim();
		}
	}
	void topBarUpdate() override {
		if (const auto bar = topBarWidget()) {
			bar->update();
		}
	}
	void topBarUpdateControls() override {
		if (const auto bar = topBarWidget()) {
			bar->updateControls();
		}
	}
	int scrollAddAfterResize() override {
		const auto main = App::mainWidget();
		return main ? main->scrollAddAfterResize() : 0;
	}
	bool isContentCovered(QWidget *widget, const QRect &rect) override {
		const auto window = App::wnd();
		// The rect comes in the widget's coordinates and is tested in the window's, so its corner
		// is mapped and its size kept. For a widget at (100, 50), a 30 x 40 rect at (10, 20) is
		// tested at (110, 70). mapTo needs the window to be an ancestor of the widget.
		return window && widget
			&& window->isRectCovered(QRect(widget->mapTo(window, rect.topLeft()), rect.size()));
	}
	QPixmap icon(Icon which) override {
		switch (which) {
		case Icon::Male: return App::maleIcon();
		case Icon::Female: return App::femaleIcon();
		case Icon::KeyHesper: return App::keyFilledIconB14();
		case Icon::KeyVorin: return App::vorinFilledIcon14();
		}
		return QPixmap();
	}

private:
	// Shared by the four top bar requests, which need the bar's own type where topBar() gives a
	// plain QWidget.
	static TopBarWidget *topBarWidget() {
		const auto main = App::mainWidget();
		return main ? main->topBar() : nullptr;
	}
};

} // namespace

ProfileHost *appProfileHost() {
	// Built on the first call and kept until the program ends; callers share it and must not
	// delete it.
	static AppProfileHost host;
	return &host;
}
