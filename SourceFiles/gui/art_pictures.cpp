#include "gui/art_pictures.h"

#include "core/settings.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace {

QImage decodeArtImage(const QString &path) {
	QFile file(path);
	if (path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) && file.open(QIODevice::ReadOnly)) {
		QImageReader reader(&file, QByteArrayLiteral("png"));
		reader.setAutoDetectImageFormat(false);
		auto result = reader.read();
		if (!result.isNull()) {
			return result;
		}
	}
	return QImage(path);
}

// A pixmap holds premultiplied pixels. Converted here in one pass: QPixmap's own conversion splits
// a picture of the sprite sheet's size over a dozen of Qt's pool threads, each of which then keeps
// its stack and its own malloc arena for the rest of the run.
QImage premultiplied(QImage image) {
	if (image.format() != QImage::Format_ARGB32) {
		return image;
	}
	for (auto y = 0; y != image.height(); ++y) {
		const auto line = reinterpret_cast<QRgb*>(image.scanLine(y));
		for (auto x = 0; x != image.width(); ++x) {
			line[x] = qPremultiply(line[x]);
		}
	}
	image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
	return image;
}

// Pictures decoded on threads of their own until their first reader takes them. Qt's threads: an
// event is delivered on them (the image-handler directory moves to the main thread when made), and
// Qt's state of a thread of its own is freed when the thread ends, unlike that of a plain thread
// an event reached.
struct Prefetched {
	std::mutex mutex;
	std::condition_variable decoded;
	QStringList pending;
	QHash<QString, QImage> ready;
	std::vector<std::unique_ptr<QThread>> threads;

	~Prefetched() {
		for (auto &thread : threads) {
			thread->wait();
		}
	}
};

class PrefetchThread final : public QThread {
public:
	PrefetchThread(Prefetched &state, const QStringList &paths) : _state(state), _paths(paths) {
	}

protected:
	void run() override {
		if (_paths.isEmpty()) {
			// A PNG reader of nothing makes the image-handler directory (the plugins' descriptions,
			// none of them loaded) for the first reader on another thread.
			QBuffer nothing;
			QImageReader reader(&nothing, QByteArrayLiteral("png"));
			reader.setAutoDetectImageFormat(false);
			reader.canRead();
			return;
		}
		for (const auto &path : _paths) {
			auto image = decodeArtImage(path);
			std::lock_guard<std::mutex> lock(_state.mutex);
			_state.pending.removeOne(path);
			_state.ready.insert(path, std::move(image));
			_state.decoded.notify_all();
		}
	}

private:
	Prefetched &_state;
	const QStringList _paths;
};

Prefetched &prefetched() {
	static Prefetched result;
	return result;
}

// The pixels of the window icons being set, until the event loop runs again.
QHash<QString, QPixmap> &iconPixels() {
	static QHash<QString, QPixmap> result;
	return result;
}

QPixmap iconPixmap(const QString &path) {
	auto &pixels = iconPixels();
	const auto i = pixels.constFind(path);
	if (i != pixels.cend()) {
		return i.value();
	}
	const auto result = QPixmap::fromImage(readArtImage(path), Qt::NoFormatConversion);
	if (pixels.isEmpty() && QCoreApplication::instance()) {
		QMetaObject::invokeMethod(QCoreApplication::instance(), [] { iconPixels().clear(); }, Qt::QueuedConnection);
	}
	pixels.insert(path, result);
	return result;
}

// The picture at its own size, or scaled down to fit a smaller one, as an icon of a pixmap is.
class ArtIconEngine final : public QIconEngine {
public:
	explicit ArtIconEngine(const QString &path) : _path(path) {
	}

	QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
		Q_UNUSED(mode);
		Q_UNUSED(state);
		auto result = pictureSize();
		if (!result.isEmpty() && (result.width() > size.width() || result.height() > size.height())) {
			result.scale(size, Qt::KeepAspectRatio);
		}
		return result;
	}
	QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
		auto result = iconPixmap(_path);
		const auto fitted = actualSize(size, mode, state);
		if (result.isNull() || fitted.isEmpty()) {
			return QPixmap();
		}
		if (result.size() != fitted) {
			result = result.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
		}
		// Disabled and selected forms as Qt's style makes them for any icon.
		return (mode == QIcon::Normal) ? result : QIcon(result).pixmap(fitted, mode, state);
	}
	void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override {
		const auto ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.;
		painter->drawPixmap(rect, pixmap(rect.size() * ratio, mode, state));
	}
	QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) const override {
		Q_UNUSED(mode);
		Q_UNUSED(state);
		const auto size = pictureSize();
		return size.isEmpty() ? QList<QSize>() : QList<QSize>{ size };
	}
	QIconEngine *clone() const override {
		const auto result = new ArtIconEngine(_path);
		result->_size = _size;
		return result;
	}

private:
	// Read with the pixels the first time an icon's size is asked: making the icon decodes nothing.
	QSize pictureSize() const {
		if (!_size) {
			_size = iconPixmap(_path).size();
		}
		return *_size;
	}

	const QString _path;
	mutable std::optional<QSize> _size;
};

} // namespace

QIcon artWindowIcon(const QString &path) {
	return QIcon(new ArtIconEngine(path));
}

void prefetchArtImages(const QStringList &paths) {
	// Qt's image-handler directory is made by the first reader: it reads the description of every
	// format plugin (a millisecond at a start), here on the reading thread while the caller goes
	// on. The directory belongs to the main thread wherever it is made; the thread ends before the
	// application object (dropPrefetchedArtImages), its Qt state with it.
	auto &state = prefetched();
	std::lock_guard<std::mutex> lock(state.mutex);
	QStringList mine;
	for (const auto &path : paths) {
		if (!state.pending.contains(path) && !state.ready.contains(path)) {
			state.pending.push_back(path);
			mine.push_back(path);
		}
	}
	if (mine.isEmpty()) {
		return;
	}
	state.threads.push_back(std::make_unique<PrefetchThread>(state, mine));
	state.threads.back()->start();
}

void prefetchArtReaders() {
	auto &state = prefetched();
	std::lock_guard<std::mutex> lock(state.mutex);
	state.threads.push_back(std::make_unique<PrefetchThread>(state, QStringList()));
	state.threads.back()->start();
}

void dropPrefetchedArtImages() {
	auto &state = prefetched();
	std::vector<std::unique_ptr<QThread>> threads;
	{
		std::lock_guard<std::mutex> lock(state.mutex);
		threads.swap(state.threads);
	}
	for (auto &thread : threads) {
		thread->wait();
	}
	std::lock_guard<std::mutex> lock(state.mutex);
	state.ready.clear();
}

QImage readArtImage(const QString &path) {
	auto &state = prefetched();
	{
		std::unique_lock<std::mutex> lock(state.mutex);
		state.decoded.wait(lock, [&] { return !state.pending.contains(path); });
		const auto i = state.ready.find(path);
		if (i != state.ready.end()) {
			auto result = std::move(i.value());
			state.ready.erase(i);
			return result;
		}
	}
	return decodeArtImage(path);
}

QPixmap readArtPixmap(const QString &path) {
	return QPixmap::fromImage(premultiplied(readArtImage(path)));
}

const QPixmap &artPicture(const char *name) {
	static QHash<QByteArray, QPixmap> loaded;
	const auto key = QByteArray(name);
	auto i = loaded.find(key);
	if (i == loaded.end()) {
		QPixmap picture;
		const auto base = QStringLiteral(":/gui/art/") + QString::fromLatin1(name);
		if (cRetina()) {
			picture = readArtPixmap(base + QStringLiteral("@2x.png"));
			picture.setDevicePixelRatio(cRetinaFactor());
		} else {
			picture = readArtPixmap(base + QStringLiteral(".png"));
		}
		i = loaded.insert(key, picture);
	}
	return i.value();
}
