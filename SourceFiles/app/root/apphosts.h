#pragma once

// The composition root: every host the layers below ask (core/hosts.h) is installed here, and the
// events they tell are connected to whoever in the application follows them. Parts whose owner
// (a screen or manager) is not built yet keep their defaults and are listed here as awaiting it;
// the start-up check of test and debug builds names them and any host left uninstalled.

class Conversations;
class HistoryHost;
class MainWidget;
class TWindow;

namespace Xmpp {
class XmppManager;
} // namespace Xmpp

// At start: the hosts of storage, the session layer, the widget layer, the boxes, the shell (what the
// registry, its items and the chat screen ask of the main window), the histories, the attention
// panel and (with no session yet) the cloud transfers; then the start-up check. removeAppHosts puts
// the defaults back.
void installAppHosts();
void removeAppHosts();

// The histories' host the application installed (the window's), null when none: the main widget
// hands the histories back to it when it goes.
HistoryHost *appHistoryHost();

// When the session starts: the cloud transfers answer from it, and the application follows its
// events.
void installSessionHosts(Xmpp::XmppManager *session);

// The session's receipts and remote destructions go straight to the conversations, which apply them
// to the stored messages and their items; once for a session and conversations, however often asked.
void followSessionTraffic(Xmpp::XmppManager *session, Conversations *conversations);

// Each main widget the window builds follows the session's and the application's events (its slots),
// for as long as it lives: the application follows the window it built.
void followWindow(TWindow *window);
void followMainWidget(MainWidget *main);
