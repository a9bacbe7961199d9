#pragma once

// Pictures the views draw from data: avatars, photo thumbnails and previews, video and document
// thumbnails. A consumer keeps an ImageHandle and asks the image for a pixmap at a size (plain,
// rounded, circled, blurred or tinted); each image keeps the pixmaps it made. One process-wide count
// adds up the bytes of the decoded pictures and cached pixmaps; over budget the media records make
// their images forget them, keeping only the encoded bytes to decode again on the next use.

#include "core/types.h"
#include "style/style_core.h"

#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QPixmap>
#include <QString>

class CloudImageLoader;

enum ImageOption {
	ImageOptionSmooth = 0x01,
	ImageOptionBlurred = 0x02,
	ImageOptionRounded = 0x04,
	ImageOptionCircled = 0x08,
};
Q_DECLARE_FLAGS(ImageOptions, ImageOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(ImageOptions)

class Image {
public:
	explicit Image(const QByteArray &format = "PNG");
	virtual ~Image();
	Image(const Image &) = delete;
	Image &operator=(const Image &) = delete;

	virtual int width() const = 0;
	virtual int height() const = 0;
	virtual int dataWidth() const = 0;
	virtual int dataHeight() const = 0;
	virtual bool isLoaded() const { return true; }
	virtual void load(bool loadFirst = false, bool prior = true) { Q_UNUSED(loadFirst); Q_UNUSED(prior); }

	// True only for the shared blank image.
	bool isNull() const;

	const QPixmap &pixmap(int w = 0, int h = 0) const;
	const QPixmap &blurredPixmap(int w = 0, int h = 0) const;
	const QPixmap &coloredPixmap(const style::color &add, int w = 0, int h = 0) const;
	const QPixmap &blurredColoredPixmap(const style::color &add, int w = 0, int h = 0) const;
	const QPixmap &roundedPixmap(int w = 0, int h = 0) const;
	const QPixmap &circlePixmap(int w = 0, int h = 0) const;
	// One cached entry that follows a widget's size: rounded, in an outer box when given.
	const QPixmap &scaledPixmap(int w, int h, int outerw = 0, int outerh = 0) const;
	const QPixmap &blurredScaledPixmap(int w, int h, int outerw = 0, int outerh = 0) const;

	// w, h in device pixels; outerw, outerh logical, none when 0 or less.
	QPixmap pixmapNoCache(int w, int h, ImageOptions options, int outerw = -1, int outerh = -1) const;
	QPixmap coloredPixmapNoCache(const style::color &add, int w, int h, bool smooth) const;
	QPixmap blurredColoredPixmapNoCache(const style::color &add, int w, int h) const;

	// Drops the cached pixmaps and the decoded picture, keeping the encoded bytes; restore() (done by
	// every pixmap request) decodes them again.
	void forget() const;
	void restore() const;
	bool forgotten() const { return _forgotten; }
	void invalidateSizeCache() const;
	QByteArray savedData() const { return _saved; }
	QByteArray savedFormat() const { return _format; }
	int cachedPixmaps() const { return _sizesCache.size(); }

	// Kept while the program runs (the blank image, the default avatars); others go at sign-out.
	bool permanent() const { return _permanent; }
	void makePermanent() { _permanent = true; }

protected:
	virtual const QPixmap &pixData() const = 0;
	virtual void doForget() const = 0;
	virtual void doRestore() const = 0;

	mutable QByteArray _saved;
	mutable QByteArray _format;
	mutable bool _forgotten = false;

private:
	const QPixmap &cached(quint64 nibble, int w, int h, bool retinaWidth, ImageOptions options,
		const style::color *color, bool blurColored) const;
	const QPixmap &single(quint64 key, int w, int h, int outerw, int outerh, ImageOptions options) const;

	mutable QMap<quint64, QPixmap> _sizesCache;
	bool _permanent = false;
};

class LocalImage : public Image {
public:
	LocalImage(const QString &file, QByteArray format = QByteArray());
	LocalImage(const QByteArray &filecontent, QByteArray format = QByteArray());
	LocalImage(const QPixmap &pixmap, QByteArray format = QByteArray());
	LocalImage(const QByteArray &filecontent, QByteArray format, const QPixmap &pixmap);
	~LocalImage() override;

	int width() const override;
	int height() const override;
	int dataWidth() const override { return _data.width(); }
	int dataHeight() const override { return _data.height(); }

protected:
	const QPixmap &pixData() const override { return _data; }
	void doForget() const override;
	void doRestore() const override;

private:
	void countData() const;

	mutable QPixmap _data;
};

class CloudImage : public Image {
public:
	CloudImage(const QString &keyFirst, const QString &keySecond, int32 size, bool crypted,
		const QString &encryptHead, int32 width, int32 height);
	~CloudImage() override;

	int width() const override;
	int height() const override;
	int dataWidth() const override { return _loadedWidth; }
	int dataHeight() const override { return _loadedHeight; }
	bool isLoaded() const override { return checkLoaded(); }
	void load(bool loadFirst = false, bool prior = true) override;

	// Takes the picture over once the loader is done; true when there is nothing more to wait for.
	bool checkLoaded() const;
	bool loadStarted() const { return _loadStarted; }
	// Set before loading. A picture shown at one size is decoded to it, off the window's thread,
	// and only that is kept.
	void setShownBox(const QSize &box, Qt::AspectRatioMode mode);
	// Set before loading. The picture's bytes are kept once loaded, and decoded only when a pixmap
	// is asked for (the photo viewer): those who draw it small decode their own copy.
	void setDecodedOnUse();
	// Set before loading. The picture is read from this file (one the user sent), not the cloud.
	void setFile(const QString &path);

protected:
	const QPixmap &pixData() const override { return _data; }
	void doForget() const override;
	void doRestore() const override;

private:
	mutable QPixmap _data;
	mutable int32 _loadedWidth = 0;
	mutable int32 _loadedHeight = 0;
	int32 _locationWidth = 0;
	int32 _locationHeight = 0;
	mutable bool _loadStarted = false;
	mutable CloudImageLoader *_loader = nullptr;
	QSize _shownBox;
	Qt::AspectRatioMode _shownMode = Qt::KeepAspectRatio;
	bool _decodedOnUse = false;
};

// Never null: the shared blank image stands in for a missing picture. Does not own its image.
class ImageHandle {
public:
	ImageHandle();
	ImageHandle(Image *image) : image(image) {}
	ImageHandle(const QString &file, const QByteArray &format);
	ImageHandle(const QPixmap &pixmap, const QByteArray &format);
	ImageHandle(const QString &keyFirst, const QString &keySecond, int32 size, bool crypted,
		const QString &encryptHead, int32 width, int32 height);

	Image *operator->() const { return image; }
	Image *v() const { return image; }
	bool operator==(const ImageHandle &other) const { return image == other.image; }
	bool operator!=(const ImageHandle &other) const { return image != other.image; }

	Image *image = nullptr;
};

Image *blankImage();
// One registered image per file path, size and modification time.
Image *getImage(const QString &file, QByteArray format);
Image *getImage(const QByteArray &filecontent, QByteArray format);
Image *getImage(const QPixmap &pixmap, QByteArray format);
Image *getImage(const QByteArray &filecontent, QByteArray format, const QPixmap &pixmap);
Image *getImage(const QString &keyFirst, const QString &keySecond, int32 size, bool crypted,
	const QString &encryptHead, int32 width, int32 height);

// The largest size (device pixels) the chat's rows, lists and cards draw a picture at.
QSize rowPictureBox();
// A peer's picture drawn in rows, lists and cards: decoded off the window's thread to fit
// rowPictureBox(), only that kept.
CloudImage *rowCloudPicture(const QString &keyFirst, const QString &keySecond, int32 size, bool crypted,
	const QString &encryptHead, int32 width, int32 height);

// The cloud picture a peer shows, one per owner and key until the session's images are deleted.
Image *peerCloudImage(const QString &owner, const QString &key);
// Deletes the images of the session (all but the permanent ones), or with all every image.
void clearStorageImages(bool all = true);
// Images alive now (for the tests and the budget log).
int imagesCount();

// Bytes of every counted picture and pixmap (width x height x 4 each).
int64 imageCacheSize();

QImage imageBlur(QImage img);
void imageRound(QImage &img);
void imageCircle(QImage &img);
const QPixmap &circleMask(int w, int h);
QImage imageColored(const style::color &add, QImage img);
QPixmap pixmapFromImage(QImage img, int w, int h, ImageOptions options, int outerw = -1, int outerh = -1);
