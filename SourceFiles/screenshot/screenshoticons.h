// The pictures of the capture editor (drawn from codegen/style/picture_art.txt), loaded on first
// use from ":/gui/art/" and kept until exit. The registry leaves them to this library.
#pragma once

#include <QPixmap>

namespace App {

const QPixmap &screenShotConfirmIcon();
const QPixmap &screenShotRefuseIcon();
const QPixmap &screenShotSaveIcon();
const QPixmap &screenShotCollectIcon();
const QPixmap &screenShotUndoIcon();
const QPixmap &screenShotPaintIcon();
const QPixmap &screenShotRectIcon();
const QPixmap &screenShotEllipseIcon();
const QPixmap &screenShotTextIcon();
const QPixmap &screenShotSmallDotIcon();
const QPixmap &screenShotMidDotIcon();
const QPixmap &screenShotBigDotIcon();

} // namespace App
