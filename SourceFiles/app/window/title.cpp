/*
 * Runs the title bar: which controls show, where they stand, what they open and what a point on
 * the bar means to the window. Window state, server flags and the signed-in user decide the
 * visibility; updateControlsVisibility() settles the navigation and passes on to showUpdateBtn(),
 * which settles the right-hand side and the blinking. layoutButtons() then works from that
 * visibility, placing buttons from the right edge inwards and the navigation from the left.
 * Painting and hit testing rely on the rectangles and flags the layout leaves behind, so
 * visibility has to be settled before the layout runs. Session signals enter the same path when
 * the user, the requests or the server's features change.
 */
#include "app/window/title.h"

#include "model/appart.h"
#include "model/appregistry.h"
#include "app/shell/appshell.h"
#include "app/window/appactions.h"
#include "app/shell/appsession.h"
#include "model/history.h"
#include "app/window/mainwidget.h"
#include "app/window/sysbuttons.h"
#include "app/window/window.h"

#include "boxes/aboutbox.h"
#include "boxes/botbox.h"
#include "boxes/boxhost.h"
#include "boxes/confirmbox.h"
#include "boxes/organizationbox.h"
#include "boxes/organizationpeerbox.h"
#include "boxes/passcodebox.h"
#include "boxes/simplelistbox.h"
#include "calls/callstate.h"
#include "core/logs.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/flatbutton.h"
#include "gui/iconbutton.h"
#include "lang/lang.h"
#include "style/style.h"
#include "xmpp/xmppkeypasscodechecker.h"
#include "xmpp/xmppmanager.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"
#include "records/xmppuser.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <cmath>

namespace {

constexpr int kBlinkStepMs = 40;

// This and the two checks below read the server's information at each call, so a changed flag
// counts from the next layout on.
bool topArticlesOn() {
	return Xmpp::server()->functionInfo.topArticle;
}

bool workspaceOn() {
	return Xmpp::server()->functionInfo.workspaceEnabled;
}

bool outsidePlatform() {
	return Xmpp::server()->functionInfo.isOutsidePlatform();
}

// Before the sign-in (and after the sign-out) the navigation has nothing to open.
bool signedIn() {
	return !Xmpp::self().isEmpty();
}

// The scale in force and the one chosen in the settings, each the screen's own when 0.
int scaleInForce() {
	return cRealScale() ? cRealScale() : cScreenScale();
}

int configuredScale() {
	return cConfigScale() ? cConfigScale() : cScreenScale();
}

// Null while nobody is signed in, so callers check the result before using it.
Xmpp::User *signedInUser() {
	const auto self = Xmpp::self();
	return self.isEmpty() ? nullptr : Xmpp::peerData()->user(self);
}

} // namespace

// The parent must stay a TitleWidget: painting and clicks cast parentWidget() to it without a
// check.
TitleHider::TitleHider(TitleWidget *parent) : QWidget(parent) {
}

void TitleHider::setLevel(double level) {
	_level = level;
	update();
}

void TitleHider::paintEvent(QPaintEvent *e) {
	Q_UNUSED(e);
	QPainter p(this);
	p.setOpacity(_level * st::layerAlpha);
	const auto main = static_cast<TitleWidget*>(parentWidget())->mainWindow()->mainWidget();
	// The shade starts right of the dialogs column, which stays clear; without a main widget it
	// covers the whole bar.
	const auto left = main ? main->dialogsWidth() : 0;
	p.fillRect(left, 0, width() - left, height(), st::layerBg->brush);
}

void TitleHider::mousePressEvent(QMouseEvent *e) {
	if (e->button() == Qt::LeftButton) {
		// Sent as the bar's own signal, the same one the cancel button emits, so a listener need
		// not tell the two apart.
		emit static_cast<TitleWidget*>(parentWidget())->hiderClicked();
	}
}

TitleWidget::TitleWidget(TWindow *window)
: QWidget(window)
, _window(window)
, _back(new MaskedButton(this, st::titleBackButton, lang(lng_menu_back)))
, _titleIcon(new ImageButton(this, App::titleIcon()))
, _cancel(new FlatButton(this, lang(lng_cancel), st::titleTextButton))
, _settings(new FlatButton(this, lang(lng_menu_settings), st::titleTextButton))
, _contacts(new FlatButton(this, lang(lng_menu_contacts), st::titleTextButton))
, _groups(new FlatButton(this, lang(lng_menu_groups), st::titleTextButton))
, _channels(new FlatButton(this, lang(lng_channel_box_title), st::titleTextButton))
, _bots(new FlatButton(this, lang(lng_bot_box_title), st::titleTextButton))
, _topArticles(new FlatButton(this, lang(lng_top_article_title_button), st::titleTextButton))
, _publicPeers(new FlatButton(this, lang(lng_menu_government_peer), st::titleTextButton))
, _workspace(new FlatButton(this, lang(lng_menu_workspace), st::titleTextButton))
, _about(new FlatButton(this, lang(lng_menu_about), st::titleTextButton))
, _lock(new LockBtn(this, window))
, _update(new UpdateBtn(this, window, lang(lng_menu_update)))
, _inform(new InformBtn(this, window, lang(lng_menu_inform)))
, _minimize(new MinimizeBtn(this, window))
, _maximize(new MaximizeBtn(this, window))
, _restore(new RestoreBtn(this, window))
, _close(new CloseBtn(this, window))
, _selfRect(0, 0, 0, st::titleTextUnchangedButton.font->height)
, _selfText(1)
, _maximized(!(window->windowState() & Qt::WindowMaximized)) {
	setGeometry(0, 0, window->width(), st::titleHeight);
	// 25 steps a second: the blink's fade of 300 ms shows no steps, and no timer runs when it stops.
	_blink.setInterval(kBlinkStepMs);
	_blink.setTimerType(Qt::CoarseTimer);
	// The step gets the whole time since the blink began, not the time since the last tick, so
	// late ticks do not slow the blink.
	connect(&_blink, &QTimer::timeout, this, [=] { animStep(double(_blinkClock.elapsed())); });
	// Qt no longer clears the background before painting, so paintEvent() has to fill the whole
	// bar itself.
	setAttribute(Qt::WA_OpaquePaintEvent);

	_lock->hide();
	_update->hide();
	_inform->hide();
	_cancel->hide();
	_back->hide();
	_publicPeers->show();

	if (boxHost().updatingState() == 2 || cHasPasscode()) {
		showUpdateBtn();
	}
	stateChanged();

	connect(_back, &Button::clicked, this, &TitleWidget::onBack);
	connect(_titleIcon, &Button::clicked, this, &TitleWidget::onPexiClicked);
	connect(_cancel, &Button::clicked, this, &TitleWidget::hiderClicked);
	connect(_settings, &Button::clicked, this, &TitleWidget::onSettings);
	connect(_contacts, &Button::clicked, this, &TitleWidget::onContacts);
	connect(_groups, &Button::clicked, this, &TitleWidget::onGroups);
	connect(_channels, &Button::clicked, this, &TitleWidget::onChannels);
	connect(_bots, &Button::clicked, this, &TitleWidget::onBots);
	_channels->setVisible(!outsidePlatform());
	_bots->setVisible(!outsidePlatform());

	connect(_topArticles, &Button::clicked, this, &TitleWidget::onChannelTopArticle);
	_topArticles->setVisible(topArticlesOn());
	connect(_inform, &Button::clicked, this, &TitleWidget::onInformClicked);
	// The way back to a call shows while it is connected, and goes with it.
	connect(&Calls::CallState::instance(), &Calls::CallState::changed, this, &TitleWidget::updateControlsVisibility);
	connect(_publicPeers, &Button::clicked, this, &TitleWidget::onPublicPeer);
	connect(_workspace, &Button::clicked, this, &TitleWidget::onWorkspace);
	_workspace->setVisible(workspaceOn());
	connect(_about, &Button::clicked, this, &TitleWidget::onAbout);
	// Signal to signal: emitting pexiClicked counts as a click on the lock button and runs its
	// handler.
	connect(this, &TitleWidget::pexiClicked, _lock, &Button::clicked);

	// The handle is null until the native window exists. The cast picks the overload that takes
	// the new state.
	if (const auto handle = window->windowHandle()) {
		connect(handle, &QWindow::windowStateChanged, this,
			static_cast<void(TitleWidget::*)(Qt::WindowState)>(&TitleWidget::stateChanged));
	}
	if (const auto source = boxHost().updateSource()) {
		// These connections are matched by name at run time: renaming a signal or slot here still
		// compiles but breaks the link.
		connect(source, SIGNAL(updateReady()), this, SLOT(showUpdateBtn()));
		// A ready update that could not be put in place is dropped: its button goes.
		connect(source, SIGNAL(updateFailed()), this, SLOT(showUpdateBtn()));
		connect(source, SIGNAL(changedTestMode()), this, SLOT(onChangedTestMode()));
	}
	// The session manager exists once the application started it; the bar never creates it.
	if (const auto session = AppSession::manager()) {
		// The session has to be running when the bar is built, since these connections are made
		// only here.
		connect(session, &Xmpp::XmppManager::peersContactsUpdated, this, &TitleWidget::onContactsUpdated);
		connect(session, &Xmpp::XmppManager::peersGroupsUpdated, this, &TitleWidget::onContactsUpdated);
		// Queued: the sign-in turns the security mode off right after asking, and the reload that
		// follows closes every box.
		connect(session, &Xmpp::XmppManager::verifyPasscodeWhenFirstLogin, this, &TitleWidget::onVerifyPasscode,
			Qt::QueuedConnection);
		connect(session, &Xmpp::XmppManager::groupDestroyed, this, &TitleWidget::checkApplicationInfo);
		connect(session, &Xmpp::XmppManager::allSyncFetched, this, &TitleWidget::onLogin);
		connect(session, &Xmpp::XmppManager::logoutSucceed, this, &TitleWidget::onLogout);
		connect(session, &Xmpp::XmppManager::peersSelfUpdated, this, &TitleWidget::onSelfUpdate);
		connect(session, &Xmpp::XmppManager::serverDiscoverSucceed, this, &TitleWidget::serverDiscoverSucceed);
		connect(session, &Xmpp::XmppManager::serverDiscoverFailed, this, &TitleWidget::serverDiscoverFailed);
		connect(session, &Xmpp::XmppManager::serverSupportWorkspaceChange, this,
			&TitleWidget::serverSupportWorkspaceChange);
	}
	// This platform has the window manager's frame: the bar's own window buttons never show.
	if (cPlatform() != 0) {
		_minimize->hide();
		_maximize->hide();
		_restore->hide();
		_close->hide();
	}
	// Comes last because the positions depend on which buttons were hidden above.
	layoutButtons();
}

TitleWidget::~TitleWidget() {
	anim::stopAnimation(this);
}

// The navigation as one group, for hiding it and for hit tests. A new button also needs its place
// in showNavigationByServer() and in both branches of layoutButtons().
QList<FlatButton*> TitleWidget::navigationButtons() const {
	return { _settings, _contacts, _groups, _channels, _bots, _topArticles, _publicPeers, _workspace, _about };
}

bool TitleWidget::locked() const {
	return _window->passcodeWidget() != nullptr;
}

// Never true in wide mode, so the cancel button and its prompt belong to the narrow layout.
bool TitleWidget::isChoosing() const {
	const auto main = _window->mainWidget();
	return !cWideMode() && main && main->isSelectingPeer(false);
}

// Besides checking the sign-in it brings a hidden window back from the tray, and does so even when
// the answer is false.
bool TitleWidget::guard() const {
	if (_window && _window->isHidden()) {
		_window->showFromTray();
	}
	return !Xmpp::self().isEmpty();
}

void TitleWidget::showNavigationByServer() {
	// Before the sign-in only the About button stays, as the one entry that needs no account.
	if (!signedIn()) {
		for (const auto button : navigationButtons()) {
			button->setVisible(button == _about);
		}
		return;
	}
	_settings->show();
	_contacts->show();
	_groups->show();
	_publicPeers->show();
	_about->show();
	_channels->setVisible(!outsidePlatform());
	_bots->setVisible(!outsidePlatform());
	_topArticles->setVisible(topArticlesOn());
	_workspace->setVisible(workspaceOn());
}

void TitleWidget::updateControlsVisibility() {
	const auto hideNavigation = [&] {
		for (const auto button : navigationButtons()) {
			button->hide();
		}
	};
	// The first matching case wins, so a lock overrides everything: a locked window with the
	// settings open shows neither the back button nor the navigation.
	if (locked()) {
		_cancel->hide();
		_back->hide();
		hideNavigation();
		_lock->setSysBtnStyle(st::sysUnlock);
	} else if (isChoosing()) {
		_cancel->show();
		_back->hide();
		hideNavigation();
		_lock->setSysBtnStyle(st::sysLock);
	} else if (cWideMode()) {
		_cancel->hide();
		_back->hide();
		showNavigationByServer();
		_lock->setSysBtnStyle(st::sysLock);
	} else if (_window->isSettingsShown()) {
		_cancel->hide();
		_back->show();
		hideNavigation();
		_lock->setSysBtnStyle(st::sysLock);
	} else {
		_cancel->hide();
		_back->hide();
		showNavigationByServer();
		_lock->setSysBtnStyle(st::sysLock);
	}
	// The user's name is drawn right of the About button and therefore shows and hides with it.
	_showSelf = !_about->isHidden();
	// Runs after the navigation is settled, because it ends in the layout, and in the choosing
	// case it takes back _showSelf.
	showUpdateBtn();
	update();
}

void TitleWidget::updateWideMode() {
	updateControlsVisibility();
	// The counter is neither drawn nor refreshed in wide mode, so it may be out of date when the
	// narrow layout returns.
	if (!cWideMode()) {
		updateCounter();
	}
	if (_hider) {
		_hider->setVisible(cWideMode());
	}
}

// Settles the right-hand side by priority: choosing a chat clears it for the cancel button, a
// ready update or scale change comes next, then a call or pending requests, and only with none of
// these does the blinking stop.
void TitleWidget::showUpdateBtn() {
	if (isChoosing()) {
		_cancel->show();
		_lock->hide();
		_update->hide();
		_inform->hide();
		_minimize->hide();
		_maximize->hide();
		_restore->hide();
		_close->hide();
		_showSelf = false;
		return;
	}
	_lock->setVisible(cHasPasscode());
	const auto updateReady = boxHost().updatingState() == 2;
	// Compares effective scales, so a setting of 0 with the screen's own scale in force is no
	// change and asks for no restart.
	const auto scaleChanged = configuredScale() != scaleInForce();
	if (updateReady || scaleChanged) {
		// When both apply the caption names the update.
		_update->setText(lang(updateReady ? lng_menu_update : lng_menu_restart));
		_update->show();
		_inform->hide();
		layoutButtons();
		startBlink();
		openUpgradeBoxOnce(updateReady);
	} else {
		_update->hide();
		const auto text = informText();
		if (!text.isEmpty()) {
			_inform->setText(text);
			_inform->show();
			layoutButtons();
			startBlink();
		} else {
			_inform->hide();
			if (const auto main = _window->mainWidget()) {
				main->stopRequestsPopTimer();
			}
			if (cPlatform() == 0) {
				_minimize->show();
				// Forced because _maximized itself has not changed, while choosing a chat may have
				// hidden both buttons; this brings back the one that fits.
				maximizedChanged(_maximized, true);
				_close->show();
			}
			stopBlink();
		}
	}
	layoutButtons();
	update();
}

void TitleWidget::openUpgradeBoxOnce(bool updateReady) {
	// Once per ready update or scale change, and never in place of a box the user is busy with:
	// the blinking button stays as the reminder.
	const auto reason = updateReady ? 1 : 2;
	// Only the last reason is kept, so a ready update after a scale change opens the box again.
	// When another box is in the way nothing is recorded, and a later call can still open it.
	if (_upgradeBoxShownFor == reason || !_window || _window->isBoxShown()) {
		return;
	}
	_upgradeBoxShownFor = reason;
	// A scale change has no release notes: the box then only offers the restart.
	const auto notes = updateReady ? boxHost().releaseNotes() : QString();
	_window->showBox(new UpgradeBox([] { restartForUpdate(); }, notes));
}

namespace {

// A call or meeting is connected: not while it only rings or is still being set up.
bool inCallOrMeeting() {
	return Calls::CallState::instance().connected();
}

} // namespace

QString TitleWidget::informText() const {
	// A connected call hides the request captions. An empty result means there is nothing to
	// report, and callers hide the button on it.
	if (inCallOrMeeting()) {
		return lang(lng_menu_inform_video_conference);
	}
	const auto session = AppSession::manager();
	if (!session) {
		return QString();
	}
	// One bit for contact requests and one for group applications: two of the first and one of the
	// second give 0x11, the caption that covers both.
	auto s = 0;
	if (session->pendingSubscriptionCount() > 0) {
		s |= 0x01;
	}
	if (!session->pendingGroupApplications().isEmpty()) {
		s |= 0x10;
	}
	switch (s) {
	case 0x01: return lang(lng_menu_inform_user);
	case 0x10: return lang(lng_menu_inform_group);
	case 0x11: return lang(lng_menu_inform);
	}
	return QString();
}

void TitleWidget::startBlink() {
	// A running blink is left alone, since resetting the clock at each visibility update would
	// make the colour jump.
	if (!_blink.isActive()) {
		_blinkClock.start();
		_blink.start();
	}
}

void TitleWidget::stopBlink() {
	_blink.stop();
	// Without the reset a button would keep the mixed colour of the last step.
	_update->setOverLevel(0.);
	_inform->setOverLevel(0.);
}

bool TitleWidget::animStep(double ms) {
	// A sine without its sign: with a duration of 300 ms the level is 0 at the start, about 0.71
	// at 150 ms, 1 at 300 ms and 0 again at 600 ms.
	const auto v = std::fabs(std::sin(ms / double(st::updateBlinkDuration) * M_PI / 2.));
	if (!_update->isHidden()) {
		_update->setOverLevel(v);
	}
	if (!_inform->isHidden()) {
		_inform->setOverLevel(v);
	}
	return true;
}

void TitleWidget::layoutButtons() {
	const auto delta = int(st::sysBtnDelta);
	auto x = width() - delta;
	// A maximized window gets no margin, so the close button reaches the very edge of the screen.
	if (cPlatform() == 0 && _window->isMaximized()) {
		x = width();
	}
	if (cPlatform() == 0) {
		const auto y0 = (height() - _close->height()) / 2;
		_close->move(x - _close->width(), y0);
		x = _close->x();
		// Maximize and restore share one place, as only one of them shows at a time. With a width
		// of 1000, a delta of 10 and buttons 30 wide, close stands at 960, this pair at 925 and
		// minimize at 890.
		x -= _maximize->width() + delta / 2;
		_maximize->move(x, y0);
		_restore->move(x, y0);
		x -= _minimize->width() + delta / 2;
		_minimize->move(x, y0);
	}
	// Alone, the lock button takes the next free place; otherwise the loop below puts it left of
	// the update or inform button.
	if (_update->isHidden() && _inform->isHidden() && !_lock->isHidden()) {
		_lock->move(x - _lock->width(), 0);
		x = _lock->x();
	}
	for (const auto button : { static_cast<SysBtn*>(_update), static_cast<SysBtn*>(_inform) }) {
		if (!button->isHidden()) {
			button->move(x - button->width(), 0);
			if (!_lock->isHidden()) {
				_lock->move(button->x() - _lock->width(), 0);
			}
		}
	}
	_cancel->move(x - _cancel->width(), 0);
	const auto right = x - delta / 2;

	_titleIcon->move(st::titleIconPos);
	_settings->move(int(st::titleMenuOffset), 0);
	_back->move(int(st::titleMenuOffset), 0);
	// The back button stretches from the menu offset to the first of these that shows, so nearly
	// the whole bar leads back.
	const auto backRight = !_minimize->isHidden()
		? _minimize->x()
		: !_update->isHidden()
		? _update->x()
		: !_inform->isHidden()
		? _inform->x()
		: width();
	_back->resize(backRight - int(st::titleMenuOffset), _back->height());

	// The navigation is placed only when nothing replaces it: no back button, no cancel button and
	// no lock.
	if (_back->isHidden() && _cancel->isHidden() && !locked()) {
		const auto in = signedIn();
		auto left = int(st::titleMenuOffset);
		if (in) {
			left = _settings->x() + _settings->width();
		} else {
			_settings->hide();
		}
		// A hidden button takes no width, so the row closes up: if Settings ends at 100 and
		// Contacts is 60 wide, the next shown button starts at 160.
		const auto place = [&](FlatButton *button, bool shown) {
			button->setVisible(shown);
			if (shown) {
				button->move(left, 0);
				left += button->width();
			}
		};
		// Visibility is worked out again from the sign-in and the server flags, which is why a
		// handler for changed server features need only call the layout.
		place(_contacts, in);
		place(_groups, in);
		place(_channels, in && !outsidePlatform());
		place(_bots, in && !outsidePlatform());
		place(_topArticles, in && topArticlesOn());
		if (!in) {
			_publicPeers->hide();
		} else if (!_publicPeers->isHidden()) {
			place(_publicPeers, true);
		}
		place(_workspace, in && workspaceOn());
		// About keeps the visibility it was given earlier; only its position is set here.
		if (!_about->isHidden()) {
			place(_about, true);
		}
	} else {
		for (const auto button : { _contacts, _groups, _channels, _bots, _topArticles, _workspace }) {
			button->hide();
		}
	}
	const auto aboutRight = _about->x() + _about->width();
	// The name gets what is left between About and the right-hand side; its height stays the font
	// height set in the constructor.
	_selfRect = QRect(aboutRight, (height() - _selfRect.height()) / 2, right - aboutRight, _selfRect.height());
	_showSelf = !_about->isHidden();
	if (_hider) {
		_hider->resize(size());
	}
}

void TitleWidget::resizeEvent(QResizeEvent *e) {
	Q_UNUSED(e);
	layoutButtons();
}

void TitleWidget::paintEvent(QPaintEvent *e) {
	Q_UNUSED(e);
	QPainter p(this);
	// The plain mode is the signed-in user's: the login screens show the bar of a first start.
	const auto secure = cSecurityMode() || !signedIn();
	p.fillRect(0, 0, width(), st::titleHeight, (secure ? st::titleSecBG : st::titleBG)->brush);
	// Drawn over the background, so the test mode shows in every colour of the bar.
	if (cTestMode()) {
		p.fillRect(0, 0, width(), 5, Qt::blue);
	}
	if (!_cancel->isHidden()) {
		const auto &style = st::titleTextButton;
		p.setFont(style.font->qfont);
		p.setPen(style.color->pen);
		// drawText() expects the baseline, hence the font's ascent on top of the text's upper
		// edge.
		p.drawText(int(st::titleMenuOffset - style.width / 2), int(style.textTop) + style.font->ascent,
			lang(lng_forward_choose));
	}
	if (!cWideMode() && !_counter.isNull() && _window->mainWidget()) {
		const auto factor = qMax(cIntRetinaFactor(), 1);
		const auto w = _counter.width() / factor;
		const auto h = _counter.height() / factor;
		// The counter sits in the lower right corner of the icon. With the icon at 10, 40 pixels
		// wide at factor 2, the right edge is 30, and a counter of 32 pixels starts at 30 - 16 =
		// 14.
		const auto right = st::titleIconPos.x() + st::titleIconImg.width() / factor;
		const auto bottom = st::titleIconPos.y() + st::titleIconImg.height() / factor;
		p.drawPixmap(right - w, bottom - h, _counter);
	}
	if (_showSelf) {
		p.setPen(st::titleTextUnchangedButton.color->pen);
		// A name longer than its rectangle is cut to one line with an ellipsis.
		_selfText.paintElided(p, _selfRect.x(), _selfRect.y(), _selfRect.width(), 1);
	}
}

void TitleWidget::updateCounter() {
	if (cWideMode()) {
		return;
	}
	const auto &histories = App::allHistories();
	// Everything that waits for the user is added up: 3 unread, a pending incoming call, 1 contact
	// request and 2 group applications make 7.
	auto count = histories.unreadCount + (histories.incomingCallPending ? 1 : 0);
	if (const auto session = AppSession::manager()) {
		count += session->pendingSubscriptionCount() + session->pendingGroupApplicationCount();
	}
	// The muted colour needs all of the count to be muted: 3 muted of 3 keep it, while one added
	// request makes the count 4 and brings the normal colour.
	const auto bg = (histories.mutedUnreadCount >= count) ? st::counterMuteBG : st::counterBG;
	if (count > 0) {
		auto size = cRetina() ? -32 : -16;
		// A set scale overrides the retina default; the amounts are 16 times the scale, so one and
		// a quarter gives 20.
		switch (scaleInForce()) {
		case dbisOneAndHalf: size = -24; break;
		case dbisTwo: size = -32; break;
		case dbisOneAndQuarter: size = -20; break;
		}
		_counter = QPixmap::fromImage(_window->iconWithCounter(size, count, bg, false), Qt::ColorOnly);
		_counter.setDevicePixelRatio(cRetinaFactor());
		update(QRect(st::titleIconPos, st::titleIconImg.size()));
	} else if (!_counter.isNull()) {
		_counter = QPixmap();
		update(QRect(st::titleIconPos, st::titleIconImg.size()));
	}
}

void TitleWidget::setHideLevel(double level) {
	if (level == _hideLevel) {
		return;
	}
	_hideLevel = level;
	// The shade exists only while the level is not 0. Deletion is deferred because the call may
	// come from the shade's own mouse press, and the pointer is cleared at once so that layout and
	// hit tests stop using it.
	if (level == 0.) {
		if (_hider) {
			_hider->deleteLater();
			_hider = nullptr;
		}
		return;
	}
	if (!_hider) {
		_hider = new TitleHider(this);
		_hider->move(0, 0);
		_hider->resize(size());
		// A child added to a bar already on screen stays hidden until it is shown explicitly.
		_hider->setVisible(cWideMode());
	}
	_hider->setLevel(level);
}

// Tells the window what lies under a point: 1 for the icon and the text buttons, 2 for the system
// buttons, 4 for the free part of the bar, and 0 where the bar makes no claim.
int TitleWidget::hitTest(const QPoint &p) const {
	if (_window->isBoxShown()) {
		return 0;
	} else if (cWideMode() && _hider) {
		// With the shade up, the part right of the dialogs column belongs to it and not to the
		// buttons beneath.
		const auto main = _window->mainWidget();
		if (main && p.x() >= main->dialogsWidth()) {
			return 0;
		}
	}
	if (QRect(_titleIcon->pos(), _titleIcon->size()).contains(p)) {
		return 1;
	}
	for (const auto button : { static_cast<SysBtn*>(_lock), static_cast<SysBtn*>(_update), static_cast<SysBtn*>(_inform) }) {
		// These buttons test in their own coordinates, so the position is taken off first.
		if (button->hitTest(p - button->pos())) {
			return 2;
		}
	}
	for (const auto button : { static_cast<WindowImageBtn*>(_minimize), static_cast<WindowImageBtn*>(_maximize),
			static_cast<WindowImageBtn*>(_restore), static_cast<WindowImageBtn*>(_close) }) {
		if (button->hitTest(p - button->pos())) {
			return 2;
		}
	}
	if (!rect().contains(p)) {
		return 0;
	}
	QList<QWidget*> buttons = { _back, _cancel };
	for (const auto button : navigationButtons()) {
		buttons.push_back(button);
	}
	for (const auto button : buttons) {
		if (!button->isHidden() && button->geometry().contains(p)) {
			return 1;
		}
	}
	// Only the text itself answers 0, not the free space after it: with the rectangle at 400 and a
	// text width of 80, the point 479 gives 0 and 480 gives 4.
	if (_showSelf && _selfRect.contains(p) && p.x() < _selfRect.x() + _selfTextWidth) {
		return 0;
	}
	return 4;
}

void TitleWidget::mousePressEvent(QMouseEvent *e) {
	if (e->buttons() & Qt::LeftButton) {
		_window->startWindowDrag(e);
		e->accept();
	}
}

void TitleWidget::mouseDoubleClickEvent(QMouseEvent *e) {
	Q_UNUSED(e);
	const auto state = _window->windowState();
	// Flips only the maximized bit and keeps the other state flags.
	_window->setWindowState((state & Qt::WindowMaximized) ? (state & ~Qt::WindowMaximized) : (state | Qt::WindowMaximized));
}

// Key presses end here: without the base handler, which would ignore the event, they do not travel
// on to the parent.
void TitleWidget::keyPressEvent(QKeyEvent *e) {
	Q_UNUSED(e);
}

void TitleWidget::stateChanged(Qt::WindowState state) {
	// Minimizing says nothing about the size to come back to, so the last maximized state is kept.
	if (state == Qt::WindowMinimized) {
		return;
	}
	maximizedChanged(state == Qt::WindowMaximized);
}

void TitleWidget::stateChanged() {
	stateChanged(Qt::WindowNoState);
}

// An unchanged state is skipped unless forced, which serves callers that need the button pair
// shown again.
void TitleWidget::maximizedChanged(bool maximized, bool force) {
	if (_maximized == maximized && !force) {
		return;
	}
	_maximized = maximized;
	// The button about to hide is cleared first, so that it does not come back later still looking
	// hovered.
	if (cPlatform() == 0) {
		(maximized ? static_cast<Button*>(_maximize) : static_cast<Button*>(_restore))->clearState();
		_maximize->setVisible(!maximized);
		_restore->setVisible(maximized);
		layoutButtons();
	}
}

void TitleWidget::onContactsUpdated() {
	update();
}

void TitleWidget::onBack() {
	_window->hideSettings(false);
}

void TitleWidget::onSettings() {
	_window->showSettings();
}

void TitleWidget::onContacts() {
	if (!guard()) {
		return;
	}
	_window->showBox(new OrganizationContactBox(int(st::boxWideWidth)));
}

void TitleWidget::onGroups() {
	if (!guard()) {
		return;
	}
	_window->showBox(new SimpleFoldListBox(Xmpp::peerData()->groups()));
}

void TitleWidget::onChannels() {
	// The flag is checked again on the click, since the button's visibility follows it only at the
	// next layout.
	if (outsidePlatform() || !guard()) {
		return;
	}
	_window->showBox(new ChannelBox(int(st::boxWideWidth)));
}

void TitleWidget::onBots() {
	if (Xmpp::server()->functionInfo.tokenLogin == QLatin1String("quellmarkyunpingtai") || !guard()) {
		return;
	}
	_window->showBox(new BotBox(int(st::boxWideWidth)));
}

void TitleWidget::onChannelTopArticle() {
	if (!topArticlesOn() || !guard()) {
		return;
	}
	if (const auto main = _window->mainWidget()) {
		main->showChannelTopArticles();
	}
}

void TitleWidget::onPublicPeer() {
	if (!guard()) {
		return;
	}
	_window->showBox(new OrganizationPublicPeerBox(int(st::boxWideWidth)));
}

void TitleWidget::onWorkspace() {
	if (!workspaceOn() || !guard()) {
		return;
	}
	if (const auto main = _window->mainWidget()) {
		main->showWorkspace();
	}
}

void TitleWidget::onAbout() {
	// Skips the sign-in check on purpose of the login screens, where this button is the one left.
	_window->showBox(new AboutBox());
}

void TitleWidget::onInformClicked() {
	if (const auto main = _window->mainWidget()) {
		// Uses the same order as informText(), so that the click opens what the caption announces.
		if (inCallOrMeeting()) {
			main->showVideoConference();
		} else {
			main->showRequestsBox();
		}
	}
}

// Switches the security mode either way. Turning it off takes a confirmation; turning it on
// depends on the user's key: unbound gives only a notice, a passcode has to be entered, and
// otherwise a confirmation is enough.
void TitleWidget::onPexiClicked() {
	const auto main = _window->mainWidget();
	if (!Xmpp::server()->supportPlainMode || Xmpp::self().isEmpty() || !main) {
		return;
	}
	// The mode is not changed while the dialogs are still loading; the click is only logged.
	if (main->isDialogsLoading()) {
		PEXI_LOG_WARN(QStringLiteral("now in data loading, do not change security mode"));
		return;
	}
	if (cSecurityMode()) {
		// Without a bound key the mode cannot be switched on again, and its chats stay hidden
		// until then: the question says so before the user agrees.
		const auto user = signedInUser();
		auto text = lang(lng_pexi_close_comfirm);
		if (user && user->pexiType() == Xmpp::User::None) {
			text += QStringLiteral("\n\n") + lang(lng_pexi_close_no_binding);
		}
		auto box = new ConfirmBox(text);
		// With the bar as context the connection ends with it, so the handler cannot run after the
		// bar is gone.
		connect(box, &ConfirmBox::confirmed, this, [] { App::setSecurityMode(false); });
		_window->showBox(box);
		return;
	}
	const auto user = signedInUser();
	if (!user) {
		return;
	} else if (user->pexiType() == Xmpp::User::None) {
		_window->showBox(new InformBox(lang(lng_pexi_not_binding)));
	} else if (user->passcode()) {
		// The mode changes only after the box accepted the key's passcode.
		showPasscodeBox();
	} else {
		auto box = new ConfirmBox(lang(lng_pexi_open_comfirm));
		connect(box, &ConfirmBox::confirmed, this, [] { App::setSecurityMode(true); });
		_window->showBox(box);
	}
}

void TitleWidget::pexiAuthed() {
	// Checked again because the server's answer may have changed while the passcode box was open.
	if (!Xmpp::server()->supportPlainMode) {
		return;
	}
	App::setSecurityMode(true);
	_window->showBox(new TipsMessageBox(lang(lng_pexi_opened), QString(), st::defaultBoxButton));
}

void TitleWidget::onVerifyPasscode() {
	if (!Xmpp::server()->supportPlainMode || Xmpp::self().isEmpty()) {
		return;
	}
	// At the first sign-in the question comes while the login screens still stand, and the main
	// screen that replaces them closes every box: the box waits for the main screen.
	if (!_window->mainWidget()) {
		// Tries again every 100 ms, and each try repeats the checks above, so a sign-out in
		// between ends the waiting.
		QTimer::singleShot(100, this, &TitleWidget::onVerifyPasscode);
		return;
	}
	// A new account's passcode was just set on the sign-up form: as accepted by the box.
	if (Xmpp::KeyPasscodeChecker::instance()->takeSetAtSignUp(Xmpp::self())) {
		PEXI_LOG_INFO(QStringLiteral("Title: the security key passcode was set at sign-up; the security mode is on"));
		App::setSecurityMode(true);
		return;
	}
	PEXI_LOG_INFO(QStringLiteral("Title: the security key passcode is needed at first sign-in"));
	showPasscodeBox();
}

// Used by the icon click and by the first sign-in. Here the mode changes only through
// passcodeAuthed, so a box closed without it leaves the mode as it was.
void TitleWidget::showPasscodeBox() {
	auto box = new PasscodeBox();
	connect(box, &PasscodeBox::passcodeAuthed, this, &TitleWidget::pexiAuthed);
	_window->showBox(box);
}

void TitleWidget::checkApplicationInfo() {
	const auto text = informText();
	if (!text.isEmpty()) {
		_inform->setText(text);
		_inform->show();
	} else {
		_inform->hide();
	}
}

void TitleWidget::onLogin() {
	// The navigation comes first, because the name is placed right of an About button that must
	// already be visible.
	updateControlsVisibility();
	onSelfUpdate();
}

void TitleWidget::onSelfUpdate() {
	const auto user = signedInUser();
	if (!user) {
		return;
	}
	_selfText.setText(st::titleTextUnchangedButton.font, QStringLiteral(" -    ") + user->nickname(), _defaultOptions);
	// Kept for hitTest(), which has to tell the text from the free space beside it.
	_selfTextWidth = _selfText.maxWidth();
	layoutButtons();
	update();
}

void TitleWidget::onLogout() {
	_showSelf = false;
	// The update below may set _showSelf again together with About, so it is the emptied text that
	// keeps the old name off the bar.
	_selfText.setText(st::titleTextUnchangedButton.font, QString(), _defaultOptions);
	_selfTextWidth = _selfText.maxWidth();
	updateControlsVisibility();
}

void TitleWidget::serverDiscoverSucceed() {
	layoutButtons();
}

void TitleWidget::serverDiscoverFailed() {
	// A failed discovery also needs the layout, which reads the server flags anew.
	layoutButtons();
}

void TitleWidget::onChangedTestMode() {
	update();
}

void TitleWidget::serverSupportWorkspaceChange(bool status) {
	Q_UNUSED(status);
	// The flag is read from the server's information and not from the argument.
	if (workspaceOn()) {
		const auto name = Xmpp::server()->workspaceName;
		_workspace->setText(name.isEmpty() ? lang(lng_menu_workspace) : name);
		// The new caption changes the width, and the layout below places the following buttons by
		// it.
		_workspace->resizeToText();
	}
	layoutButtons();
}
