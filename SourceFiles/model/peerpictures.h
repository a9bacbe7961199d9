#pragma once

// The registry's pictures as the peer records hold them: the built-in avatars of the art, and
// cloud pictures that the registry's images load on the GUI thread. Records may ask for them on
// any thread.

#include "records/peerimage.h"

namespace App {

Xmpp::PeerImagePtr peerCloudPicture(const QString &owner, const QString &key);
Xmpp::PeerImagePtr peerDefaultUserAvatar(int index);
Xmpp::PeerImagePtr peerDefaultGroupAvatar();
Xmpp::PeerImagePtr peerDefaultChannelAvatar();
Xmpp::PeerImagePtr peerDefaultBotAvatar();

} // namespace App
