#pragma once

// The hosts the composition root installs (apphosts.cpp), one a file in this folder, each made
// here and owned by the root from installAppHosts until removeAppHosts.

#include <memory>

class AttentionHost;
class BoxHost;
class BoxLayerHost;
class DialogsHost;
class GuiHost;
class HistoryHost;
class IntroHost;
class MediaHost;
class MeetingWindowHost;
class Navigation;
class NavigationHost;
class SettingsPageHost;
class VotesHost;
class WebViewEffects;
class WindowPictureHost;

namespace Local {
class Host;
} // namespace Local
namespace Xmpp {
class Host;
} // namespace Xmpp

std::unique_ptr<Local::Host> makeAppLocalHost();
std::unique_ptr<Xmpp::Host> makeAppSessionLayerHost();
std::unique_ptr<GuiHost> makeAppGuiHost();
std::unique_ptr<BoxHost> makeAppBoxHost();
std::unique_ptr<IntroHost> makeAppIntroHost();
std::unique_ptr<VotesHost> makeAppVotesHost();
std::unique_ptr<BoxLayerHost> makeAppBoxLayerHost();
std::unique_ptr<MediaHost> makeAppMediaHost();
std::unique_ptr<Navigation> makeAppNavigation();
std::unique_ptr<NavigationHost> makeAppNavigationHost();
std::unique_ptr<SettingsPageHost> makeAppSettingsPageHost();
std::unique_ptr<DialogsHost> makeAppDialogsHost();
std::unique_ptr<HistoryHost> makeAppHistoryHost();
std::unique_ptr<AttentionHost> makeAppAttentionHost();
std::unique_ptr<WindowPictureHost> makeAppWindowPictureHost();
std::unique_ptr<MeetingWindowHost> makeAppMeetingWindowHost();
std::unique_ptr<WebViewEffects> makeAppWebViewEffects();
