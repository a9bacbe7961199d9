#pragma once

// The pictures the separate article and workspace windows show: article covers from the cloud
// store and application icons from their web addresses. The program's image registry, above this
// layer, makes them; without it no picture is made and the windows draw their stand-ins.

#include <QPixmap>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class WindowPicture {
public:
	virtual ~WindowPicture() = default;

	virtual bool isLoaded() const = 0;
	// Starts the download once.
	virtual void load() = 0;
	// The picture's own size, empty before it is loaded.
	virtual QSize size() const = 0;
	// Scaled to w x h device pixels; rounded corners when asked.
	virtual QPixmap pixmap(int w, int h, bool rounded) const = 0;
};
using WindowPicturePtr = std::shared_ptr<WindowPicture>;

// Where the pictures come from: the image registry's host (core/hosts.h), installed by the
// application. The default makes none.
class WindowPictureHost {
public:
	virtual ~WindowPictureHost() = default;
	// first, second: the cloud key pair (owner and file key), or the local cache key and the address.
	virtual WindowPicturePtr picture(const QString &first, const QString &second);
};
// Not owned; null puts the default back.
void setWindowPictureHost(WindowPictureHost *host);
// Null when no host is installed.
WindowPicturePtr windowPicture(const QString &first, const QString &second);
