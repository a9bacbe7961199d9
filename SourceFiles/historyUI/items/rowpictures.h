// The attention rows' own pictures (art/), loaded once.
#pragma once

#include <QPixmap>
#include <QString>

namespace AttentionRows {

// A picture of the rows' art by its resource path (":/gui/art/voteMsgLogo.png"); null when absent.
const QPixmap &rowPicture(const QString &path);
// The picture scaled smoothly to side × side for the screen's pixel ratio, corners rounded.
QPixmap roundedPicture(const QPixmap &picture, int side);

} // namespace AttentionRows
