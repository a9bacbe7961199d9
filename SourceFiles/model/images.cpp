/*
 * Builds, caches and frees the pixmaps that views draw. A request enters through cached() or
 * single(), which convert the size to device pixels and look in the image's own cache; on a miss,
 * a NoCache method takes the decoded picture through blur, scaling, shaping or tint. Such a
 * request also starts a cloud picture's load, and the blank image stands in until checkLoaded()
 * takes over the loader's result. forget() and restore() switch between the decoded picture and
 * its encoded bytes. The tables shared by all images have no lock, so they must be used from one
 * thread.
 */
#include "model/images.h"

#include "model/appart.h"
#include "model/appregistry.h"

#include "cloudfile/cloudfileloaders.h"
#include "storage/imagereader.h"
#include "core/logs.h"
#include "core/settings.h"
#include "style/style.h"

#include <QBuffer>
#include <QDebug>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QSet>

namespace {

// Adjusted by bytesOf() whenever a decoded picture or cached pixmap is taken in or released; new
// code that replaces either must subtract the old one first. The circle masks are not counted.
int64 gImageCacheSize = 0;
QMap<QString, LocalImage*> gLocalImages;
QHash<QPair<QString, QString>, Image*> gPeerCloudImages;
// Filled by the Image constructor and emptied by its destructor, so deleting an image while
// iterating over this set would change the set underneath the loop.
QSet<Image*> gAllImages;
Image *gBlankImage = nullptr;
QMap<quint64, QPixmap> gCircleMasks;

// The kind of pixmap sits in the top four bits of a cache key, above the width, so a width must
// stay below 2^28. A rounded 100x50 pixmap gets the key 0x4000006400000032.
constexpr quint64 kNibbleBlurred = 0x1000000000000000ULL;
constexpr quint64 kNibbleColored = 0x2000000000000000ULL;
constexpr quint64 kNibbleBlurredColored = 0x3000000000000000ULL;
constexpr quint64 kNibbleRounded = 0x4000000000000000ULL;
constexpr quint64 kNibbleCircled = 0x5000000000000000ULL;
constexpr int kSlowRestoreMs = 20;

int64 bytesOf(const QPixmap &pixmap) {
	// Widened to int64 before multiplying, so large sizes don't overflow int. A 100x50 pixmap
	// counts as 20000 bytes.
	return pixmap.isNull() ? 0 : int64(pixmap.width()) * pixmap.height() * 4;
}

quint64 sizeKey(int w, int h) {
	// The casts through uint32 keep a negative height from sign-extending into the width's half.
	return (quint64(uint32(w)) << 32) | quint64(uint32(h));
}

int retinaFactor() {
	// At least 1, because prepare() also divides by it.
	return qMax(cIntRetinaFactor(), 1);
}

// Decodes through the one image reader, so a picture that declares too many pixels is refused.
QPixmap decodeSaved(const QByteArray &saved, QByteArray &format) {
	auto detected = format;
	const auto image = App::readImage(saved, &detected, false, nullptr);
	// On failure the caller's format is left as it was; only a successful decode replaces it with
	// the detected one.
	if (image.isNull()) {
		return QPixmap();
	}
	format = detected;
	return QPixmap::fromImage(image, Qt::ColorOnly);
}

// Steps shared by the cached builds and pixmapFromImage: blur at the picture's own size, scale,
// place into the outer box, round or circle.
QPixmap prepare(QImage img, int srcw, int srch, int w, int h, ImageOptions options, int outerw, int outerh) {
	if (options & ImageOptionBlurred) {
		img = imageBlur(img);
	}
	const auto keep = (w <= 0) || !srcw || !srch || (w == srcw && (h <= 0 || h == srch));
	if (!keep) {
		const auto mode = (options & ImageOptionSmooth) ? Qt::SmoothTransformation : Qt::FastTransformation;
		img = (h <= 0) ? img.scaledToWidth(w, mode) : img.scaled(w, h, Qt::IgnoreAspectRatio, mode);
	}
	if (outerw > 0 && outerh > 0) {
		const auto factor = retinaFactor();
		outerw *= factor;
		outerh *= factor;
		if (outerw != img.width() || outerh != img.height()) {
			// Both images get the same ratio so that the picture is drawn pixel for pixel instead
			// of being enlarged by the painter.
			img.setDevicePixelRatio(cRetinaFactor());
			QImage result(outerw, outerh, QImage::Format_ARGB32_Premultiplied);
			result.setDevicePixelRatio(cRetinaFactor());
			// A new QImage starts with undefined pixels, so the box is blackened when the picture
			// can't cover it.
			if (img.width() < outerw || img.height() < outerh) {
				result.fill(st::black->color);
			}
			{
				QPainter p(&result);
				// Centres the picture in logical units. With a factor of 2, a 120 pixel wide
				// picture in a 200 pixel box starts at 80 / 4 = 20, which is 40 pixels. A picture
				// larger than the box gets a negative offset and is cropped equally on both sides.
				p.drawImage((result.width() - img.width()) / (2 * factor), (result.height() - img.height()) / (2 * factor), img);
			}
			img = result;
		}
	}
	// Shaping comes after the outer box, so it cuts the corners of the box and not those of the
	// picture inside it. Rounded wins if both flags are set.
	if (options & ImageOptionRounded) {
		imageRound(img);
	} else if (options & ImageOptionCircled) {
		imageCircle(img);
	}
	return QPixmap::fromImage(img, Qt::ColorOnly);
}

// Gives each channel a 16-bit lane, so that one 64-bit addition sums all four: 0x80402010 becomes
// 0x0080004000200010. The filter's largest sum, 16 * 255 = 4080, fits in a lane.
quint64 spread(uint32 pixel) {
	return quint64(pixel & 0xFF)
		| (quint64((pixel >> 8) & 0xFF) << 16)
		| (quint64((pixel >> 16) & 0xFF) << 32)
		| (quint64((pixel >> 24) & 0xFF) << 48);
}

// One pass of the 1-2-3-4-3-2-1 filter over n values (edges repeated), from get() into put().
template <typename Get, typename Put>
void blurLine(int n, Get get, Put put) {
	const auto last = n - 1;
	const auto at = [&](int i) { return get(qBound(0, i, last)); };
	// The sum at position 0: the three places before the edge repeat at(0), which gives it 1 + 2 +
	// 3 + 4 = 10.
	quint64 s = 10 * at(0) + 3 * at(1) + 2 * at(2) + at(3);
	// May go below zero and wrap, borrowing across lanes. That is harmless, since unsigned
	// arithmetic wraps consistently and s ends up as the exact sum again.
	quint64 d = at(1) + at(2) + at(3) - 3 * at(0);
	for (auto x = 0; x < n; ++x) {
		put(x, s >> 4);
		d += at(x - 4) - 2 * at(x) + at(x + 4);
		s += d;
	}
}

} // namespace

Image::Image(const QByteArray &format) : _format(format) {
	gAllImages.insert(this);
}

Image::~Image() {
	// Releases only the cached pixmaps. The decoded picture belongs to the derived class, whose
	// destructor has already subtracted it.
	invalidateSizeCache();
	gAllImages.remove(this);
}

bool Image::isNull() const {
	return this == blankImage();
}

void Image::invalidateSizeCache() const {
	for (const auto &pixmap : qAsConst(_sizesCache)) {
		gImageCacheSize -= bytesOf(pixmap);
	}
	_sizesCache.clear();
}

// Keeps one entry per kind and size. On a screen with a factor of 2, a 40x30 request is stored as
// 80x60 pixels, and the device pixel ratio makes it draw at 40x30 again. The returned reference
// points into the cache, so it must not be held across forget(), a finished load or
// invalidateSizeCache().
const QPixmap &Image::cached(quint64 nibble, int w, int h, bool retinaWidth, ImageOptions options,
		const style::color *color, bool blurColored) const {
	if (nibble != kNibbleCircled) {
		restore();
	}
	// Must run before the size is worked out and the cache searched: taking over a finished load
	// changes width() and height() and clears _sizesCache.
	const_cast<Image*>(this)->load(false, true);
	if (w <= 0 || !width() || !height()) {
		w = retinaWidth ? width() * retinaFactor() : width();
	} else if (cRetina()) {
		w *= retinaFactor();
		h *= retinaFactor();
	}
	const auto key = nibble | sizeKey(w, h);
	auto i = _sizesCache.find(key);
	if (i == _sizesCache.end()) {
		auto result = color
			? (blurColored ? blurredColoredPixmapNoCache(*color, w, h) : coloredPixmapNoCache(*color, w, h, true))
			: pixmapNoCache(w, h, options);
		if (cRetina()) {
			result.setDevicePixelRatio(cRetinaFactor());
		}
		// While a cloud picture is loading, the blank pixmap is stored here under the requested
		// size; checkLoaded() drops it when the real picture arrives.
		gImageCacheSize += bytesOf(result);
		i = _sizesCache.insert(key, result);
	}
	return i.value();
}

// Keeps one entry per key whatever the size, so a widget being resized replaces its pixmap instead
// of leaving one behind for each width it passed through.
const QPixmap &Image::single(quint64 key, int w, int h, int outerw, int outerh, ImageOptions options) const {
	restore();
	const_cast<Image*>(this)->load(false, true);
	if (w <= 0 || !width() || !height()) {
		w = width() * retinaFactor();
	} else if (cRetina()) {
		w *= retinaFactor();
		h *= retinaFactor();
	}
	auto i = _sizesCache.find(key);
	// With h at 0 only the width is compared, as the height then follows from the picture's ratio.
	if (i == _sizesCache.end() || i->width() != w || (h && i->height() != h)) {
		if (i != _sizesCache.end()) {
			gImageCacheSize -= bytesOf(i.value());
		}
		auto result = pixmapNoCache(w, h, options, outerw, outerh);
		if (cRetina()) {
			result.setDevicePixelRatio(cRetinaFactor());
		}
		gImageCacheSize += bytesOf(result);
		i = _sizesCache.insert(key, result);
	}
	return i.value();
}

const QPixmap &Image::pixmap(int w, int h) const {
	return cached(0, w, h, false, ImageOptionSmooth, nullptr, false);
}

const QPixmap &Image::blurredPixmap(int w, int h) const {
	return cached(kNibbleBlurred, w, h, true, ImageOptionSmooth | ImageOptionBlurred, nullptr, false);
}

const QPixmap &Image::coloredPixmap(const style::color &add, int w, int h) const {
	return cached(kNibbleColored, w, h, true, ImageOptionSmooth, &add, false);
}

const QPixmap &Image::blurredColoredPixmap(const style::color &add, int w, int h) const {
	return cached(kNibbleBlurredColored, w, h, true, ImageOptionSmooth, &add, true);
}

const QPixmap &Image::roundedPixmap(int w, int h) const {
	return cached(kNibbleRounded, w, h, false, ImageOptionSmooth | ImageOptionRounded, nullptr, false);
}

const QPixmap &Image::circlePixmap(int w, int h) const {
	return cached(kNibbleCircled, w, h, false, ImageOptionSmooth | ImageOptionCircled, nullptr, false);
}

const QPixmap &Image::scaledPixmap(int w, int h, int outerw, int outerh) const {
	return single(0, w, h, outerw, outerh, ImageOptionSmooth | ImageOptionRounded);
}

const QPixmap &Image::blurredScaledPixmap(int w, int h, int outerw, int outerh) const {
	return single(kNibbleBlurred, w, h, outerw, outerh, ImageOptionSmooth | ImageOptionBlurred | ImageOptionRounded);
}

QPixmap Image::pixmapNoCache(int w, int h, ImageOptions options, int outerw, int outerh) const {
	// Also needed after cached() has called restore(): the load in between may have taken over
	// bytes that are still to be decoded.
	restore();
	// Called for its side effect: a cloud image takes over a finished load here.
	isLoaded();
	if (pixData().isNull()) {
		// The isNull() test ends the recursion: if the blank image itself has no picture, it
		// returns an empty pixmap instead of asking itself again.
		return isNull() ? QPixmap() : blankImage()->pixmap(0, 0);
	}
	return prepare(pixData().toImage(), width(), height(), w, h, options, outerw, outerh);
}

QPixmap Image::coloredPixmapNoCache(const style::color &add, int w, int h, bool smooth) const {
	restore();
	isLoaded();
	if (pixData().isNull()) {
		return isNull() ? QPixmap() : blankImage()->pixmap(0, 0);
	}
	auto img = pixData().toImage();
	if (!(w <= 0 || !width() || !height() || (w == width() && (h <= 0 || h == height())))) {
		const auto mode = smooth ? Qt::SmoothTransformation : Qt::FastTransformation;
		img = (h <= 0) ? img.scaledToWidth(w, mode) : img.scaled(w, h, Qt::IgnoreAspectRatio, mode);
	}
	return QPixmap::fromImage(imageColored(add, img), Qt::ColorOnly);
}

// Has no shortcut for a missing width, so direct callers must pass a positive w; cached() puts the
// picture's full width in place of 0.
QPixmap Image::blurredColoredPixmapNoCache(const style::color &add, int w, int h) const {
	restore();
	isLoaded();
	if (pixData().isNull()) {
		return isNull() ? QPixmap() : blankImage()->pixmap(0, 0);
	}
	auto img = imageBlur(pixData().toImage());
	img = (h <= 0)
		? img.scaledToWidth(w, Qt::SmoothTransformation)
		: img.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
	return QPixmap::fromImage(imageColored(add, img), Qt::ColorOnly);
}

void Image::forget() const {
	if (_forgotten || pixData().isNull()) {
		return;
	}
	invalidateSizeCache();
	// True for an image built from a bare pixmap. It is encoded on the first forget(), and later
	// ones reuse those bytes.
	if (_saved.isEmpty()) {
		QBuffer buffer(&_saved);
		if (!pixData().save(&buffer, _format.isEmpty() ? "PNG" : _format.constData())) {
			// Drops whatever the failed attempt wrote before trying PNG. If that fails too, the
			// decoded picture is the only copy, so it is kept and the image is not marked as
			// forgotten.
			_saved.clear();
			QBuffer png(&_saved);
			if (!pixData().save(&png, "PNG")) {
				_saved.clear();
				return;
			}
			_format = "PNG";
		}
	}
	// Measured before doForget(), since a cleared pixmap would count as 0.
	gImageCacheSize -= bytesOf(pixData());
	doForget();
	_forgotten = true;
}

void Image::restore() const {
	if (!_forgotten) {
		return;
	}
	doRestore();
	gImageCacheSize += bytesOf(pixData());
	// Cleared even when decoding failed, so bad bytes aren't decoded again on every request; the
	// pixmap methods then fall back to the blank image.
	_forgotten = false;
}

LocalImage::LocalImage(const QString &file, QByteArray format) : Image("PNG") {
	_data = QPixmap::fromImage(App::loadImageFile(file, &format, false, nullptr, &_saved), Qt::ColorOnly);
	_format = format;
	countData();
}

LocalImage::LocalImage(const QByteArray &filecontent, QByteArray format) : Image("PNG") {
	_data = QPixmap::fromImage(App::readImage(filecontent, &format, false, nullptr), Qt::ColorOnly);
	_format = format;
	_saved = filecontent;
	countData();
}

LocalImage::LocalImage(const QPixmap &pixmap, QByteArray format) : Image(format), _data(pixmap) {
	countData();
}

// The pixmap is used as given, but after forget() and restore() the picture comes from
// filecontent, so both must show the same image.
LocalImage::LocalImage(const QByteArray &filecontent, QByteArray format, const QPixmap &pixmap)
: Image("PNG")
, _data(pixmap) {
	_format = format;
	_saved = filecontent;
	countData();
}

LocalImage::~LocalImage() {
	gImageCacheSize -= bytesOf(_data);
}

void LocalImage::countData() const {
	gImageCacheSize += bytesOf(_data);
}

int LocalImage::width() const {
	// The size is read from the decoded picture, so asking a forgotten image for it decodes it
	// again.
	restore();
	return _data.width();
}

int LocalImage::height() const {
	restore();
	return _data.height();
}

// The encoded bytes stay in saved: releasing the picture keeps the count exact.
void LocalImage::doForget() const {
	_data = QPixmap();
}

void LocalImage::doRestore() const {
	_data = decodeSaved(_saved, _format);
}

// Creates the loader but requests nothing; that waits for load(). The given width and height are
// reported until a loaded size is known.
CloudImage::CloudImage(const QString &keyFirst, const QString &keySecond, int32 size, bool crypted,
	const QString &encryptHead, int32 width, int32 height)
: Image("PNG")
, _locationWidth(width)
, _locationHeight(height)
, _loader(new CloudImageLoader(keyFirst, keySecond, size, crypted, encryptHead)) {
}

CloudImage::~CloudImage() {
	gImageCacheSize -= bytesOf(_data);
	if (_loader) {
		_loader->deleteLater();
		_loader = nullptr;
	}
}

int CloudImage::width() const {
	return (_loadedWidth > 0) ? _loadedWidth : _locationWidth;
}

int CloudImage::height() const {
	return (_loadedHeight > 0) ? _loadedHeight : _locationHeight;
}

void CloudImage::load(bool loadFirst, bool prior) {
	Q_UNUSED(loadFirst);
	Q_UNUSED(prior);
	// Requests for pixmaps come through here repeatedly, so the flag keeps the loader from being
	// started twice.
	if (_loader && !_loadStarted) {
		_loader->load();
		_loadStarted = true;
	}
	if (_loader) {
		checkLoaded();
	}
}

// A null loader means the result has been taken over, so later calls return at once. True doesn't
// promise a picture: the data may have been empty or unreadable.
bool CloudImage::checkLoaded() const {
	if (!_loader) {
		return true;
	} else if (!_loader->loaded()) {
		return false;
	}
	gImageCacheSize -= bytesOf(_data);
	_saved = _loader->data();
	if (_decodedOnUse) {
		// Its size, from what the bytes declare and as their decoder takes it: the picture itself
		// waits for a pixmap request.
		QBuffer buffer;
		buffer.setData(_saved);
		buffer.open(QIODevice::ReadOnly);
		_format = QImageReader::imageFormat(&buffer);
		const auto declared = Images::decodedSize(_saved);
		_data = QPixmap();
		// Lets width() and height() answer before anything is decoded. If the bytes declare no
		// valid size, 0 makes them fall back to the location's size.
		_loadedWidth = declared.isValid() ? declared.width() : 0;
		_loadedHeight = declared.isValid() ? declared.height() : 0;
		// Marking the image as forgotten puts the decoding off to the first restore(). Empty bytes
		// leave nothing to decode, so the flag stays off.
		_forgotten = !_saved.isEmpty();
	} else {
		_data = _loader->pixmap();
		_format = _loader->format();
		_loadedWidth = _data.width();
		_loadedHeight = _data.height();
		_forgotten = false;
	}
	gImageCacheSize += bytesOf(_data);
	// Pixmaps made before this point show the blank image or the previous picture.
	invalidateSizeCache();
	_loader->deleteLater();
	_loader = nullptr;
	_loadStarted = false;
	return true;
}

void CloudImage::setDecodedOnUse() {
	_decodedOnUse = true;
	if (_loader) {
		_loader->setBytesOnly();
	}
}

void CloudImage::setFile(const QString &path) {
	if (_loader) {
		_loader->setFile(path);
	}
}

void CloudImage::setShownBox(const QSize &box, Qt::AspectRatioMode mode) {
	// Remembered here as well as in the loader, because doRestore() needs the box after the loader
	// is gone.
	_shownBox = box;
	_shownMode = mode;
	if (_loader) {
		_loader->setShownBox(box, mode);
	}
}

void CloudImage::doForget() const {
	// Decoded to its shown size it is small, and decoding it again would take the original's time
	// on the window's thread.
	if (!_shownBox.isValid()) {
		_data = QPixmap();
	}
}

void CloudImage::doRestore() const {
	// doForget() leaves a picture with a shown box in place, so there is nothing to decode.
	if (!_data.isNull()) {
		return;
	}
	QElapsedTimer timer;
	timer.start();
	if (_shownBox.isValid()) {
		auto format = _format;
		const auto image = Images::readScaled(_saved, _shownBox, _shownMode, &format);
		_data = image.isNull() ? QPixmap() : QPixmap::fromImage(image, Qt::ColorOnly);
		_format = format;
	} else {
		_data = decodeSaved(_saved, _format);
	}
	if (timer.elapsed() > kSlowRestoreMs) {
		qDebug() << "virtual void CloudImage::doRestore() const"
			<< QStringLiteral("cloud image doRestore duration %1").arg(timer.elapsed());
	}
}

ImageHandle::ImageHandle() : image(blankImage()) {
}

ImageHandle::ImageHandle(const QString &file, const QByteArray &format) : image(getImage(file, format)) {
}

ImageHandle::ImageHandle(const QPixmap &pixmap, const QByteArray &format) : image(getImage(pixmap, format)) {
}

ImageHandle::ImageHandle(const QString &keyFirst, const QString &keySecond, int32 size, bool crypted,
	const QString &encryptHead, int32 width, int32 height)
: image(getImage(keyFirst, keySecond, size, crypted, encryptHead, width, height)) {
}

Image *blankImage() {
	if (!gBlankImage) {
		gBlankImage = getImage(QStringLiteral(":/gui/art/blank.gif"), "GIF");
		gBlankImage->makePermanent();
	}
	return gBlankImage;
}

// Size and modification time are part of the key, so a file that changed on disk gets a new image
// while the old one stays until clearStorageImages(). The format is not part of it: later callers
// get the image made with the first caller's format. The path is appended after the arg() calls,
// so a %1 in a file name isn't taken as a placeholder.
Image *getImage(const QString &file, QByteArray format) {
	const QFileInfo info(file);
	const auto key = QStringLiteral("//:%1//:%2//:").arg(info.size()).arg(info.lastModified().toSecsSinceEpoch()) + file;
	const auto i = gLocalImages.constFind(key);
	if (i != gLocalImages.cend()) {
		return i.value();
	}
	const auto result = new LocalImage(file, format);
	gLocalImages.insert(key, result);
	return result;
}

// This overload and those below don't look for an existing image: each call makes a new one, which
// stays alive until it is deleted or clearStorageImages() runs.
Image *getImage(const QByteArray &filecontent, QByteArray format) {
	return new LocalImage(filecontent, format);
}

Image *getImage(const QPixmap &pixmap, QByteArray format) {
	return new LocalImage(pixmap, format);
}

Image *getImage(const QByteArray &filecontent, QByteArray format, const QPixmap &pixmap) {
	return new LocalImage(filecontent, format, pixmap);
}

Image *getImage(const QString &keyFirst, const QString &keySecond, int32 size, bool crypted,
		const QString &encryptHead, int32 width, int32 height) {
	return new CloudImage(keyFirst, keySecond, size, crypted, encryptHead, width, height);
}

QSize rowPictureBox() {
	const auto side = int(st::maxMediaSize) * retinaFactor();
	return QSize(side, side);
}

CloudImage *rowCloudPicture(const QString &keyFirst, const QString &keySecond, int32 size, bool crypted,
		const QString &encryptHead, int32 width, int32 height) {
	const auto result = new CloudImage(keyFirst, keySecond, size, crypted, encryptHead, width, height);
	result->setShownBox(rowPictureBox(), Qt::KeepAspectRatio);
	return result;
}

Image *peerCloudImage(const QString &owner, const QString &key) {
	// operator[] adds a null entry for a new pair, and the reference lets it be filled in place.
	auto &result = gPeerCloudImages[qMakePair(owner, key)];
	if (!result) {
		const auto image = new CloudImage(owner, key, 0, false, QString(), 0, 0);
		image->setDecodedOnUse();
		result = image;
	}
	return result;
}

// Image handles hold plain pointers, so those that refer to a deleted image must not be used
// afterwards. With all set, this includes handles to the blank image, which the next blankImage()
// call creates anew.
void clearStorageImages(bool all) {
	QList<Image*> doomed;
	for (const auto image : qAsConst(gAllImages)) {
		if (all || !image->permanent()) {
			doomed.push_back(image);
		}
	}
	// The tables are cleaned before the images are deleted, so no lookup can return a dangling
	// pointer.
	gPeerCloudImages.clear();
	for (auto i = gLocalImages.begin(); i != gLocalImages.end();) {
		if (all || !i.value()->permanent()) {
			i = gLocalImages.erase(i);
		} else {
			++i;
		}
	}
	if (all) {
		gBlankImage = nullptr;
	}
	qDeleteAll(doomed);
}

int imagesCount() {
	return gAllImages.size();
}

int64 imageCacheSize() {
	return gImageCacheSize;
}

QImage imageBlur(QImage img) {
	const auto format = img.format();
	if (format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_ARGB32) {
		img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
	}
	if (!img.constBits()) {
		return img;
	}
	const auto w = img.width();
	const auto h = img.height();
	// The filter spans 7 pixels, so pictures this small are returned without blur.
	if (w <= 7 || h <= 7) {
		return img;
	}
	// Shrinks the picture into a 3 pixel transparent border, the filter's reach to each side, so
	// its edges can fade out: a 100x80 picture is drawn at 94x74.
	if (img.hasAlphaChannel()) {
		QImage small(w, h, img.format());
		small.fill(st::transparent->color);
		{
			QPainter p(&small);
			p.setCompositionMode(QPainter::CompositionMode_Source);
			p.setRenderHint(QPainter::SmoothPixmapTransform);
			p.drawImage(QRect(3, 3, w - 6, h - 6), img);
		}
		if (!small.constBits()) {
			return img;
		}
		img = small;
	}
	QVector<quint64> temp(w * h);
	for (auto y = 0; y < h; ++y) {
		const auto row = reinterpret_cast<const uint32*>(img.constScanLine(y));
		const auto out = temp.data() + y * w;
		blurLine(w, [&](int x) { return spread(row[x]); }, [&](int x, quint64 value) {
			// The shift in blurLine() moves the low bits of each lane into the top of the lane
			// below; without the mask they would be added into the second pass.
			out[x] = value & 0x00FF00FF00FF00FFULL;
		});
	}
	for (auto x = 0; x < w; ++x) {
		blurLine(h, [&](int y) { return temp[y * w + x]; }, [&](int y, quint64 value) {
			auto row = reinterpret_cast<uint32*>(img.scanLine(y));
			row[x] = uint32(value & 0xFF)
				| (uint32((value >> 16) & 0xFF) << 8)
				| (uint32((value >> 32) & 0xFF) << 16)
				| (uint32((value >> 48) & 0xFF) << 24);
		});
	}
	return img;
}

void imageRound(QImage &img) {
	img.setDevicePixelRatio(cRetinaFactor());
	img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
	const auto masks = App::cornersMask();
	// Without a mask the picture stays square, though already converted and given the screen's
	// pixel ratio. The other three masks are read at the first one's size.
	if (!masks[0] || masks[0]->isNull()) {
		return;
	}
	const auto cw = masks[0]->width();
	const auto ch = masks[0]->height();
	const auto w = img.width();
	const auto h = img.height();
	// A picture smaller than two corners is rounded only where it lies: nothing outside it is touched.
	const int cornerX[4] = { 0, w - cw, 0, w - cw };
	const int cornerY[4] = { 0, 0, h - ch, h - ch };
	for (auto c = 0; c < 4; ++c) {
		const auto mask = masks[c];
		for (auto j = 0; j < ch; ++j) {
			const auto y = cornerY[c] + j;
			if (y < 0 || y >= h) {
				continue;
			}
			auto row = img.scanLine(y);
			const auto maskRow = mask->constScanLine(j);
			for (auto i = 0; i < cw; ++i) {
				const auto x = cornerX[c] + i;
				if (x < 0 || x >= w) {
					continue;
				}
				// Adding 1 lets the shift by 8 stand in for a division: a mask alpha of 255 leaves
				// a value unchanged, and 0 turns 255 into 0. All four channels are scaled because
				// the pixels are premultiplied.
				const uint32 alpha = maskRow[i * 4 + 3] + 1;
				for (auto k = 0; k < 4; ++k) {
					row[x * 4 + k] = uchar((row[x * 4 + k] * alpha) >> 8);
				}
			}
		}
	}
}

const QPixmap &circleMask(int w, int h) {
	const auto key = sizeKey(w, h);
	auto i = gCircleMasks.find(key);
	if (i == gCircleMasks.end()) {
		QImage mask(w, h, QImage::Format_ARGB32_Premultiplied);
		mask.fill(Qt::transparent);
		{
			QPainter p(&mask);
			p.setRenderHint(QPainter::Antialiasing);
			p.setCompositionMode(QPainter::CompositionMode_SourceOver);
			p.setPen(Qt::NoPen);
			p.setBrush(st::white->brush);
			p.drawEllipse(0, 0, w, h);
		}
		// Set after painting, so that the ellipse above is laid out in device pixels and fills the
		// mask.
		mask.setDevicePixelRatio(cRetinaFactor());
		i = gCircleMasks.insert(key, QPixmap::fromImage(mask));
	}
	return i.value();
}

void imageCircle(QImage &img) {
	img.setDevicePixelRatio(cRetinaFactor());
	img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
	QPainter p(&img);
	// Multiplies the picture by the mask's alpha, which clears it outside the ellipse and softens
	// the rim.
	p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
	p.drawPixmap(0, 0, circleMask(img.width(), img.height()));
}

QImage imageColored(const style::color &add, QImage img) {
	const auto format = img.format();
	if (format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_ARGB32) {
		img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
	}
	if (!img.constBits()) {
		return img;
	}
	const auto &c = add->color;
	const auto ca = int(c.alphaF() * 255);
	const auto cr = int(c.redF() * 255);
	const auto cg = int(c.greenF() * 255);
	const auto cb = int(c.blueF() * 255);
	// Moves a channel towards the tint by m / 65536. As m is at most 255 * 255 = 65025, the result
	// stays within 0 to 255 and stops just short of a full replacement: from 0 towards 200 gives
	// 198. Transparent pixels have m = 0 and don't change.
	const auto blend = [](int from, int to, int m) {
		// floor, also for a negative difference
		const auto product = (to - from) * m;
		return from + ((product >= 0) ? (product / 65536) : -((-product + 65535) / 65536));
	};
	for (auto y = 0; y < img.height(); ++y) {
		auto row = img.scanLine(y);
		for (auto x = 0; x < img.width(); ++x) {
			const auto px = row + x * 4;
			const int b = px[0], g = px[1], r = px[2], a = px[3];
			const auto m = a * ca;
			px[0] = uchar(blend(b, cb, m));
			px[1] = uchar(blend(g, cg, m));
			px[2] = uchar(blend(r, cr, m));
			px[3] = uchar(blend(a, 255, m));
		}
	}
	return img;
}

QPixmap pixmapFromImage(QImage img, int w, int h, ImageOptions options, int outerw, int outerh) {
	// Read before the move, since img may be empty once its contents are handed to prepare().
	const auto srcw = img.width();
	const auto srch = img.height();
	return prepare(std::move(img), srcw, srch, w, h, options, outerw, outerh);
}
