// The program's pictures under ":/gui/art/": each name is a PNG with a twice as large "@2x" form
// for high-density screens. Loaded once on first use and kept until exit.
#pragma once

#include <QPixmap>

// The picture of name (":/gui/art/<name>.png", or "<name>@2x.png" with the device pixel ratio
// set on a high-density screen); a null pixmap when the resource is missing.
const QPixmap &artPicture(const char *name);
