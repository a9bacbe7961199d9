#include "app/root/hosts/apphostparts.h"

#include "boxes/windowpicture.h"
#include "gui/guihost.h"
#include "model/images.h"

#include <memory>

namespace {

// A picture of the article and workspace windows: the registry's image of the key pair, looked up
// at each use, so that the images deleted at sign-out are never touched.
// A picture of the separate windows: the registry's one image of its key pair, looked up on each
// use (the registry deletes it at sign-out while a window may stay). Once loaded, the decoded
// picture is taken over and the registry's copy forgotten (only its encoded bytes stay), so the
// pictures of a window go with it; the window's last scaled copy is kept for its paints.
class RegistryWindowPicture final : public WindowPicture {
public:
	RegistryWindowPicture(const QString &first, const QString &second) : _first(first), _second(second) {
	}
	bool isLoaded() const override {
		take();
		return _taken;
	}
	void load() override {
		if (!_taken) {
			peerCloudImage(_first, _second)->load(false, true);
			take();
		}
	}
	QSize size() const override {
		take();
		return _picture.size();
	}
	QPixmap pixmap(int w, int h, bool rounded) const override {
		take();
		if (_picture.isNull()) {
			return QPixmap();
		}
		if (_scaled.isNull() || _scaled.width() != w || _scaled.height() != h || _scaledRounded != rounded) {
			_scaled = pixmapFromImage(_picture, w, h, rounded ? (ImageOptionSmooth | ImageOptionRounded) : ImageOptionSmooth);
			_scaledRounded = rounded;
		}
		return _scaled;
	}

private:
	void take() const {
		if (_taken) {
			return;
		}
		const auto image = peerCloudImage(_first, _second);
		if (!image->isLoaded()) {
			return;
		}
		_taken = true;
		// A download that failed leaves nothing to draw: the window keeps its stand-in.
		if (image->width() > 0 && image->height() > 0) {
			_picture = image->pixmapNoCache(0, 0, ImageOptionSmooth).toImage();
			image->forget();
		}
	}

	QString _first;
	QString _second;
	mutable bool _taken = false;
	mutable QImage _picture;
	mutable QPixmap _scaled;
	mutable bool _scaledRounded = false;
};

// The separate article and workspace windows take their pictures from the image registry.
class AppWindowPictureHost final : public WindowPictureHost {
public:
	WindowPicturePtr picture(const QString &first, const QString &second) override {
		return std::make_shared<RegistryWindowPicture>(first, second);
	}
};

} // namespace

std::unique_ptr<WindowPictureHost> makeAppWindowPictureHost() {
	return std::make_unique<AppWindowPictureHost>();
}
