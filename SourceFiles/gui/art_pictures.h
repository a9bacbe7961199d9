// The program's pictures under ":/gui/art/": each name is a PNG with a twice as large "@2x" form
// for high-density screens. Loaded once on first use and kept until exit.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStringList>

// The picture of name (":/gui/art/<name>.png", or "<name>@2x.png" with the device pixel ratio
// set on a high-density screen); a null pixmap when the resource is missing.
const QPixmap &artPicture(const char *name);

// A picture of the program's own data. A PNG is read by Qt's own reader straight away: letting the
// format plugins look first loads every one of them (TIFF, MNG, SVG and their libraries) for nothing.
// Other formats, or a PNG that does not read, go the usual way. A null image when it cannot be read.
QImage readArtImage(const QString &path);
QPixmap readArtPixmap(const QString &path);
// A window icon of a picture of the program's data that holds none of its pixels: they are read
// when the icon is set (the window system keeps its own copy) and kept only until the event loop
// runs again, as setting one icon asks for them several times in a row. Its pixmaps keep the
// picture's straight alpha, the form the window system takes: from premultiplied ones it converts
// back, at the program icon's size split over Qt's pool threads (which then keep their stacks and
// malloc arenas).
QIcon artWindowIcon(const QString &path);
// Starts reading the pictures on a thread of its own; the first readArtImage of each path takes its
// picture (waiting for it when it is not read yet), later ones read again.
void prefetchArtImages(const QStringList &paths);
// Makes Qt's image-handler directory on a thread of its own (it reads the description of every
// format plugin, a millisecond at a start), for the pictures the caller reads next.
void prefetchArtReaders();
// Waits for the prefetching threads and forgets the pictures nobody took.
void dropPrefetchedArtImages();
