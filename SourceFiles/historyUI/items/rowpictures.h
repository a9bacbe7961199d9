// The attention rows' own pictures (art/), loaded once.
#pragma once

#include "peerimage.h"

#include <QImage>
#include <QPixmap>
#include <QString>

namespace AttentionRows {

// A picture of the rows' art by its resource path (":/gui/art/voteMsgLogo.png"); null when absent.
const QPixmap &rowPicture(const QString &path);
// The picture scaled smoothly to side × side for the screen's pixel ratio, corners rounded.
QPixmap roundedPicture(const QPixmap &picture, int side);
// A peer's picture cut to a circle of side pixels, made again only when the picture object or its
// loaded state changed: scrolling paints the same avatars frame after frame.
QImage circleAvatar(const Xmpp::PeerImagePtr &photo, int side);

} // namespace AttentionRows
