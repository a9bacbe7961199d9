// The registry's media: the sheets, icons and corners the views paint with, the chat background
// with the colours derived from it, the rounded-rectangle helpers and the image budget.
#include "model/appart.h"
#include "model/appregistry.h"

#include "model/audio.h"
#include "model/history.h"
#include "model/images.h"
#include "model/shellhost.h"

#include "core/logs.h"
#include "core/settings.h"
#include "gui/art_pictures.h"
#include "gui/emoji/emoji_sheet.h"
#include "gui/painter.h"
#include "gui/text/text_block.h"
#include "gui/text/text_links.h"
#include "gui/text/text_options.h"
#include "storage/localstorage.h"
#include "style/style.h"

#include <QMap>
#include <QPainter>

#include <cmath>
#include <utility>

namespace App {
namespace {

// This sizes the rows of gCorners. Row 0 stays null, because buildCornerPixmaps stores nothing for
// index 0, so painting with that style draws nothing.
constexpr int kCornerStyles = int(CornerStyle::Count);
// The budget is growth over gImageCacheBaseline, not a total: with a baseline of 20 MiB the
// release happens above 84 MiB.
constexpr int64 kImageCacheBudget = 64LL * 1024 * 1024;
constexpr int kDefaultBackgroundId = 21;

QPixmap *gSprite = nullptr;
// Each row holds top left, top right, bottom left and bottom right, in that order. The pixmaps are
// owned here and replaced one by one in buildCornerPixmaps.
QPixmap *gCorners[kCornerStyles][4] = {};
// White corners in the same order as gCorners, whose alpha gives the rounded shape.
QImage *gCornersMask[4] = {};
// The rounded corners are drawn when first painted with or asked for, once initMedia has fixed
// the scale: the first window, the sign-in screen, paints none.
bool gCornersPending = false;
// Four parallel maps, one per corner, keyed by colorKey. They are filled and cleared together, so
// a key found in the first is in the other three too.
QMap<uint32, QPixmap*> gColorCorners[4];
int64 gImageCacheBaseline = 0;

// PEXI_APP_ICONS applies the given macro to each icon row. It is expanded here for the slots and
// further down for the getters, so a new row gets both.
#define PEXI_APP_ICON_SLOT(getter, name, width, height, double) QPixmap *getter##Slot = nullptr;
PEXI_APP_ICONS(PEXI_APP_ICON_SLOT)
#undef PEXI_APP_ICON_SLOT
// Icons load when first drawn, once initMedia has fixed the scale: the first window draws few.
bool gIconsReady = false;
// So does the sprite sheet (three quarters of a megabyte decoded): the first window, the sign-in
// screen, draws nothing of it.
bool gSpriteReady = false;

struct DerivedColors {
	style::color serviceBg, serviceSelectBg, scrollBar, scrollBarOver, scrollBg, scrollBgOver;
};
// The colours live as long as the program and are recoloured in place by loadChatBackground, so
// references handed out by the accessors below keep naming the same objects.
DerivedColors &derived() {
	static DerivedColors result;
	return result;
}

// A real scale of zero counts as not set and gives way to the screen's scale.
int scaleInForce() {
	return cRealScale() ? cRealScale() : cScreenScale();
}

// The standard rule: the "@2x" picture with the screen's ratio on a dense screen, else the plain
// one scaled once to the interface scale.
QPixmap *loadIcon(const char *name, bool hasDouble) {
	const auto base = QStringLiteral(":/gui/art/") + QString::fromLatin1(name);
	const auto special = QByteArray(name);
	// This picture is handed out as it is read, with no scaling and no pixel ratio set here.
	if (special == "erweima-qiye") {
		return new QPixmap(readArtPixmap(base + QStringLiteral(".png")));
	} else if (special == "vote_background") {
		// No "@2x" file is looked for: a dense screen gets the plain picture at twice its width,
		// the height following, so 100 by 40 becomes 200 by 80.
		auto picture = readArtPixmap(base + QStringLiteral(".png"));
		if (cRetina()) {
			picture = picture.scaledToWidth(picture.width() * 2, Qt::SmoothTransformation);
		} else if (scaleInForce() != dbisOne) {
			picture = picture.scaledToWidth(convertScale(picture.width()), Qt::SmoothTransformation);
		}
		return new QPixmap(picture);
	}
	auto picture = (cRetina() && hasDouble)
		? readArtPixmap(base + QStringLiteral("@2x.png"))
		: readArtPixmap(base + QStringLiteral(".png"));
	if (cRetina()) {
		picture.setDevicePixelRatio(cRetinaFactor());
	} else if (scaleInForce() != dbisOne && !picture.isNull()) {
		// The null test above keeps a picture that could not be read out of the scaling, which Qt
		// would answer with a warning.
		picture = picture.scaledToWidth(convertScale(picture.width()), Qt::SmoothTransformation);
	}
	if (special == "pexi_cloud") {
		// Drawn like a chat photo: cut to a circle at the photo size, which already follows the scale.
		const auto side = int(st::dlgPhotoSize);
		LocalImage temporary(picture, "PNG");
		auto circle = temporary.circlePixmap(side, side);
		circle.setDevicePixelRatio(cRetinaFactor());
		return new QPixmap(circle);
	}
	return new QPixmap(picture);
}

// With the pending flag dropped as well, ensureCorners builds nothing until initMedia runs again,
// and the painters meet null entries, which they test for.
void releaseCorners() {
	gCornersPending = false;
	for (auto &row : gCorners) {
		for (auto &corner : row) {
			delete corner;
			corner = nullptr;
		}
	}
	for (auto &mask : gCornersMask) {
		delete mask;
		mask = nullptr;
	}
	for (auto &corners : gColorCorners) {
		qDeleteAll(corners);
		// qDeleteAll frees the pixmaps but leaves the entries. Without the clear,
		// paintColorRoundedRect would find its key and paint with a freed pixmap.
		corners.clear();
	}
}

// The colours the stored corners are built with at first. Those of ServiceBg and ServiceSelectBg
// are replaced once loadChatBackground has derived its own; a style without a case gets white.
const style::color *cornerBackground(int index) {
	switch (CornerStyle(index)) {
	case CornerStyle::Black: return &st::black;
	case CornerStyle::ServiceBg: return &st::msgServiceBg;
	case CornerStyle::ServiceSelectBg: return &st::msgServiceSelectBg;
	case CornerStyle::SelectOverlay: return &st::msgSelectOverlay;
	case CornerStyle::DateImgBg: return &st::msgDateImgBg;
	case CornerStyle::DateImgSelectBg: return &st::msgDateImgSelectBg;
	case CornerStyle::ForwardBg: return &st::forwardBg;
	case CornerStyle::MediaViewSaveMsg: return &st::medviewSaveMsg;
	case CornerStyle::EmojiPanHover: return &st::emojiPanHover;
	case CornerStyle::EmojiPanHoverAlt: return &st::emojiPanHover;
	case CornerStyle::BotKbBg: return &st::botKbBg;
	case CornerStyle::BotKbOverBg: return &st::botKbOverBg;
	case CornerStyle::BotKbDownBg: return &st::botKbDownBg;
	case CornerStyle::OverviewPhotoSelectOverlay: return &st::overviewPhotoSelectOverlay;
	case CornerStyle::DocRed: return &st::mvDocRedColor;
	case CornerStyle::DocYellow: return &st::mvDocYellowColor;
	case CornerStyle::DocGreen: return &st::mvDocGreenColor;
	case CornerStyle::DocBlue: return &st::mvDocBlueColor;
	case CornerStyle::InShadow: return &st::msgInShadow;
	case CornerStyle::InSelectShadow: return &st::msgInSelectShadow;
	case CornerStyle::MessageIn: return &st::msgInBg;
	case CornerStyle::MessageInSelected: return &st::msgInSelectBg;
	case CornerStyle::MessageInSecurity: return &st::msgSecurityBg;
	case CornerStyle::MessageOut: return &st::msgOutBg;
	case CornerStyle::MessageOutSelected: return &st::msgOutSelectBg;
	case CornerStyle::MessageOutSecurity: return &st::msgSecurityBg;
	case CornerStyle::SaveButtonOver: return &st::mediaSaveButton.overBgColor;
	default: return &st::white;
	}
}

// Null means the style is built without a shadow, and its bottom corners are then as high as the
// top ones.
const style::color *cornerShadow(int index) {
	switch (CornerStyle(index)) {
	case CornerStyle::MessageIn: return &st::msgInShadow;
	case CornerStyle::MessageInSelected: return &st::msgInSelectShadow;
	case CornerStyle::MessageInSecurity: return &st::msgInShadow;
	case CornerStyle::MessageOut: return &st::msgOutShadow;
	case CornerStyle::MessageOutSelected: return &st::msgOutSelectShadow;
	case CornerStyle::MessageOutSecurity: return &st::msgOutShadow;
	case CornerStyle::SaveButtonOver: return &st::msgInShadow;
	default: return nullptr;
	}
}

// Fills the rectangle in parts that do not overlap, so a translucent colour is not laid twice. For
// 100 by 40 with corners of 6, the top and bottom strips are 88 by 6, the middle is 100 by 28, and
// the corners fill the rest. A shadow hangs below the rectangle, outside h.
void paintCorners(QPainter &p, QPixmap *const *corners, int x, int y, int w, int h, const style::color &bg,
		const style::color *shadow) {
	if (!corners[0]) {
		return;
	}
	// Pixmap sizes are in device pixels while the painter counts in interface units, so the corner
	// size is divided by the factor.
	const auto factor = qMax(cIntRetinaFactor(), 1);
	const auto cw = corners[0]->width() / factor;
	// Measured on a top corner: the bottom ones may be higher by the shadow, which must not count
	// as part of the rectangle.
	const auto ch = corners[0]->height() / factor;
	// Corners would overlap below this size, so nothing is painted: with corners of 6, a width of
	// 11 is refused and 12 is drawn from corners alone.
	if (w < 2 * cw || h < 2 * ch) {
		return;
	}
	if (w > 2 * cw) {
		p.fillRect(x + cw, y, w - 2 * cw, ch, bg->brush);
		p.fillRect(x + cw, y + h - ch, w - 2 * cw, ch, bg->brush);
		if (shadow) {
			// Only the part between the corners is filled here, because the bottom corner pixmaps
			// carry their own piece of the shadow.
			p.fillRect(x + cw, y + h, w - 2 * cw, int(st::msgShadow), (*shadow)->brush);
		}
	}
	if (h > 2 * ch) {
		p.fillRect(x, y + ch, w, h - 2 * ch, bg->brush);
	}
	p.drawPixmap(x, y, *corners[0]);
	p.drawPixmap(x + w - cw, y, *corners[1]);
	p.drawPixmap(x, y + h - ch, *corners[2]);
	p.drawPixmap(x + w - cw, y + h - ch, *corners[3]);
}

// Packs the colour as alpha, red, green, blue from the highest byte down: opaque red gives
// 0xFFFF0000. Two colours that differ only in alpha get different keys.
uint32 colorKey(const QColor &color) {
	return (uint32(color.alpha()) << 24) | (uint32(color.red()) << 16) | (uint32(color.green()) << 8)
		| uint32(color.blue());
}

} // namespace

// Decodes no picture itself: it sets the flags that let the getters load on demand. Until it has
// run they return empty pixmaps and the corner rows hold nulls.
void initMedia() {
	PEXI_LOG_INFO(QStringLiteral("init media"));
	releaseMedia(false);
	// The monospace font is looked for (a font match per candidate family) when code is first laid
	// out, not here: the first window shows none.
	gSpriteReady = true;
	// The widget library paints from the same sheet: one copy for the whole program.
	setSpriteSheetLoader([] { return spriteSheet(); });
	gIconsReady = true;
	// The emoji sheets (the largest pictures of the program) load when first painted: the first
	// window, the sign-in screen, shows none.
	initEmojiTable();
	// Set again, this makes the next use rebuild the corners from their default colours, the two
	// service styles included, so a chat background has to be loaded after this call.
	gCornersPending = true;
}

// Either way the links and histories are cleared first and the image budget starts anew. Only a
// complete release also frees the sheet, the corners and the stored images. The icon slots are
// kept in both cases.
void releaseMedia(bool completely) {
	setHoveredTextLink(TextLinkPtr());
	setPressedTextLink(TextLinkPtr());
	allHistories().clearAll();
	if (completely) {
		// A sheet decoded for initMedia that it never took.
		dropPrefetchedArtImages();
		delete gSprite;
		gSprite = nullptr;
		// Without this, the next spriteSheet() call would decode the sheet again after the
		// release. It returns the empty pixmap instead.
		gSpriteReady = false;
		releaseCorners();
		clearStorageImages(true);
	}
	// Measured last, after the clearing, so that only pictures decoded from now on count against
	// the budget.
	gImageCacheBaseline = imageCacheSize();
}

const QPixmap &spriteSheet() {
	static const QPixmap empty;
	if (!gSprite && gSpriteReady) {
		// For right-to-left interfaces the whole sheet is flipped left to right, its rows staying
		// where they are.
		auto sheet = cRtl()
			? QPixmap::fromImage(readArtImage(st::spriteFile).mirrored(true, false), Qt::ColorOnly)
			: readArtPixmap(st::spriteFile);
		if (cRetina()) {
			sheet.setDevicePixelRatio(cRetinaFactor());
		}
		// The pointer is set before the widget library is told, so a call back to spriteSheet()
		// from there would find the sheet and not load it a second time.
		gSprite = new QPixmap(sheet);
		setSpriteSheet(*gSprite);
	}
	return gSprite ? *gSprite : empty;
}

const QPixmap &emojiSheet() {
	// The leading :: matters: without it this function would call itself without end.
	return ::emojiSheet();
}

const QPixmap &largeEmojiSheet() {
	return emojiLargeSheet();
}

const style::font &monospaceFont() {
	return textMonospaceFont();
}

// The slot is filled even when the picture could not be read, so an icon is tried once and not at
// every paint. A call before initMedia leaves the slot null, and a later one still loads it.
#define PEXI_APP_ICON_GETTER(getter, name, width, height, double) \
const QPixmap &getter() { \
	static const QPixmap empty; \
	if (!getter##Slot && gIconsReady) { \
		getter##Slot = loadIcon(name, double); \
	} \
	return getter##Slot ? *getter##Slot : empty; \
}
PEXI_APP_ICONS(PEXI_APP_ICON_GETTER)
#undef PEXI_APP_ICON_GETTER

namespace {

// Builds the masks and every stored style once per initMedia. The flag is cleared before the work
// begins, so later calls return at once.
void ensureCorners() {
	if (!std::exchange(gCornersPending, false)) {
		return;
	}
	const auto radius = int(st::msgRadius);
	QImage *masks[4] = {};
	QImage images[4];
	for (auto i = 0; i != 4; ++i) {
		masks[i] = &images[i];
	}
	// Index 0 stores nothing in gCorners and only fills the outputs, here the four white images
	// that become the masks.
	buildCornerPixmaps(0, radius, st::white, nullptr, masks);
	for (auto i = 0; i != 4; ++i) {
		delete gCornersMask[i];
		gCornersMask[i] = new QImage(images[i].convertToFormat(QImage::Format_ARGB32_Premultiplied));
		gCornersMask[i]->setDevicePixelRatio(cRetinaFactor());
	}
	for (auto i = 1; i != kCornerStyles; ++i) {
		buildCornerPixmaps(i, radius, *cornerBackground(i), cornerShadow(i));
	}
}

} // namespace

// The row stays in place, but the pixmaps in it are deleted and replaced when a background is
// loaded, so callers should fetch them for each paint and not keep them.
QPixmap *const *cornerPixmaps(CornerStyle style) {
	ensureCorners();
	return gCorners[int(style)];
}

QImage *const *cornersMask() {
	ensureCorners();
	return gCornersMask;
}

// Draws one rounded square three radii wide and cuts its corners out, so the curves meet straight
// edges. With radius 3, factor 2 and a shadow of 1, r is 6 and s is 2: the drawing is 18 by 20,
// the top corners 6 by 6 and the bottom ones 6 by 8.
void buildCornerPixmaps(int index, int radius, const style::color &bg, const style::color *shadow, QImage *outputs[4]) {
	const auto factor = qMax(cIntRetinaFactor(), 1);
	const auto r = radius * factor;
	const auto s = shadow ? int(st::msgShadow * factor) : 0;
	QImage drawn(3 * r, 3 * r + s, QImage::Format_ARGB32_Premultiplied);
	drawn.fill(Qt::transparent);
	{
		// The painter's scope closes before the corners are copied, so the drawing is finished by
		// then.
		QPainter p(&drawn);
		p.setRenderHint(QPainter::Antialiasing);
		p.setPen(Qt::NoPen);
		if (shadow) {
			p.setBrush((*shadow)->brush);
			// The shadow is the same shape moved down by s and drawn first, so an opaque fill
			// leaves only its lower rim visible.
			p.drawRoundedRect(0, s, 3 * r, 3 * r, r, r);
		}
		p.setBrush(bg->brush);
		p.drawRoundedRect(0, 0, 3 * r, 3 * r, r, r);
	}
	const QImage corners[4] = {
		drawn.copy(0, 0, r, r),
		drawn.copy(2 * r, 0, r, r),
		drawn.copy(0, 2 * r, r, r + s),
		drawn.copy(2 * r, 2 * r, r, r + s),
	};
	for (auto i = 0; i != 4; ++i) {
		if (outputs && outputs[i]) {
			*outputs[i] = corners[i];
		}
		// Any other index replaces the stored pixmaps and frees the old ones, which lets the
		// service styles be rebuilt at each background change.
		if (index != 0) {
			auto pixmap = QPixmap::fromImage(corners[i], Qt::ColorOnly);
			pixmap.setDevicePixelRatio(cRetinaFactor());
			delete gCorners[index][i];
			gCorners[index][i] = new QPixmap(pixmap);
		}
	}
}

// Returns early when Local::readBackground() says true, leaving id and picture unused. Otherwise a
// null picture selects a built-in one by id. The picture's average colour then tints the
// placeholder, the service messages and the scroll bars.
void loadChatBackground(int32 id, const QImage &picture, bool nowrite) {
	if (Local::readBackground()) {
		return;
	}
	auto image = picture;
	auto builtIn = false;
	if (image.isNull()) {
		builtIn = true;
		if (id == kDefaultBackgroundId) {
			image = QImage(cSecurityMode() ? st::msgBG0 : st::msgBG);
		} else {
			image = QImage(st::msgBG0);
			if (cRetina()) {
				image = image.scaledToWidth(image.width() * 2, Qt::SmoothTransformation);
			} else if (scaleInForce() != dbisOne) {
				image = image.scaledToWidth(convertScale(image.width()), Qt::SmoothTransformation);
			}
			// Any id but the default one gets the same built-in picture, and 0 is what is stored
			// and remembered for it.
			id = 0;
		}
	}
	// The averaging below reads each pixel as one 32-bit word, so other layouts are converted
	// first.
	const auto format = image.format();
	if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32
		&& format != QImage::Format_ARGB32_Premultiplied) {
		image = image.convertToFormat(QImage::Format_RGB32);
	}
	image.setDevicePixelRatio(cRetinaFactor());
	if (!nowrite) {
		// For a built-in picture an empty image is written, so the id alone has to tell which one
		// to load.
		Local::writeBackground(id, builtIn ? QImage() : image);
	}
	delete cChatBackground();
	cSetChatBackground(new QPixmap(QPixmap::fromImage(image, Qt::ColorOnly)));
	cSetChatBackgroundId(id);
	settingsPageHost().dropBackgroundCache();

	// The average colour: unsigned 64-bit sums of the three colour bytes.
	quint64 sums[3] = { 0, 0, 0 };
	// The cast widens the product before it can overflow. A white picture of 6000 by 4000 sums to
	// 6,120,000,000 per channel, more than 32 bits hold.
	const auto count = quint64(image.width()) * image.height();
	// An empty picture skips the division by zero and leaves the average black.
	if (count) {
		for (auto y = 0; y < image.height(); ++y) {
			const auto row = reinterpret_cast<const uint32*>(image.constScanLine(y));
			for (auto x = 0; x < image.width(); ++x) {
				sums[0] += (row[x] >> 16) & 0xFF;
				sums[1] += (row[x] >> 8) & 0xFF;
				sums[2] += row[x] & 0xFF;
			}
		}
		for (auto &sum : sums) {
			sum /= count;
		}
	}
	const uint32 average[3] = { uint32(sums[0]), uint32(sums[1]), uint32(sums[2]) };

	// The order of the channels: equal values never swap, so of equal channels R comes first.
	int maxi = 0, midi = 1, mini = 2;
	// Sorts indices, not values: an average of (90, 120, 60) gives maxi 1, midi 0 and mini 2.
	if (average[maxi] < average[midi]) qSwap(maxi, midi);
	if (average[midi] < average[mini]) {
		qSwap(midi, mini);
		if (average[maxi] < average[midi]) qSwap(maxi, midi);
	}
	// Raised to at least 1, so a black average counts as grey, while S and B below start from the
	// unraised values.
	const auto max = qMax(average[maxi], 1u);
	const auto mid = qMax(average[midi], 1u);
	const auto min = qMax(average[mini], 1u);

	// The placeholder picture of the message lists, in the background's hue.
	auto dog = spriteSheet().copy(st::msgDogImg).toImage();
	if (dog.format() != QImage::Format_ARGB32 && dog.format() != QImage::Format_ARGB32_Premultiplied) {
		dog = dog.convertToFormat(QImage::Format_ARGB32_Premultiplied);
	}
	for (auto y = 0; y < dog.height(); ++y) {
		auto row = reinterpret_cast<uint32*>(dog.scanLine(y));
		for (auto x = 0; x < dog.width(); ++x) {
			const auto pixel = row[x];
			uint32 c[3] = { (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF };
			if (max == min) {
				// For a grey background the pixel becomes a weighted grey: (60, 120, 30) gives
				// (120 + 30 + 360) / 6 = 85.
				const auto grey = (2 * c[0] + c[2] + 3 * c[1]) / 6;
				c[0] = c[1] = c[2] = grey;
			} else {
				// Says where the middle channel lies between the other two. For an average of
				// (200, 150, 100) it is 0.5, so a pixel with extremes 240 and 40 becomes (240,
				// 140, 40); its own middle value is not used.
				const auto ratio = double(mid - min) / (max - min);
				int pmax = 2, pmid = 1, pmin = 0; // blue, green, red: the pixel's bytes in memory order
				if (c[pmax] < c[pmid]) qSwap(pmax, pmid);
				if (c[pmid] < c[pmin]) {
					qSwap(pmid, pmin);
					if (c[pmax] < c[pmid]) qSwap(pmax, pmid);
				}
				// Both extremes are read before the writes, which may land on the very channels
				// they came from.
				const auto largest = c[pmax];
				const auto smallest = c[pmin];
				c[maxi] = largest;
				c[mini] = smallest;
				c[midi] = uint32(std::lround(smallest + (largest - smallest) * ratio));
			}
			row[x] = (pixel & 0xFF000000) | (c[0] << 16) | (c[1] << 8) | c[2];
		}
	}
	delete cChatDogImage();
	cSetChatDogImage(new QPixmap(QPixmap::fromImage(dog)));

	// The service base S and the scroll base B.
	uint32 S[3] = { average[0], average[1], average[2] };
	uint32 B[3] = { average[0], average[1], average[2] };
	if (max != min) {
		// The smallest channel is set to 77% of the largest and the middle one keeps its relative
		// place. (200, 150, 100) gives B as (200, 177, 154). S is changed only where the average
		// is paler than that, so it stays (200, 150, 100) here.
		const auto m77 = uint32(std::lround(max * 0.77));
		const auto midValue = max - (max - mid) * (max - m77) / (max - min);
		if (m77 < min) {
			S[midi] = midValue;
			S[mini] = m77;
		}
		B[midi] = midValue;
		B[mini] = m77;
	}
	// Multiplied first, then divided: 39 x (90 / 39) comes out below 90 and a grey turned tinted.
	const auto scaled = [](double value, double target, double base) {
		return (base == 0.) ? 0. : std::trunc(value * target / base);
	};
	const auto luminance = 0.299 * B[0] + 0.587 * B[1] + 0.114 * B[2];
	// Light bases are darkened by 51 and dark ones lightened, so the bar stands out. (200, 177,
	// 154) has a luminance of about 181, so t is 149 and B ends as (149, 131, 114).
	const auto t = double((luminance >= 127.5) ? (int64(max) - 51) : (int64(max) + 51));
	B[mini] = uint32(qMin(255., scaled(B[mini], t, B[maxi])));
	B[midi] = uint32(qMin(255., scaled(B[midi], t, B[maxi])));
	// The largest channel is written last, because the two lines above still divide by its old
	// value. The same order holds for S below.
	B[maxi] = uint32(qMin(255., t));
	// The service base is darkened whatever its luminance, down to black for a largest channel of
	// 51 or less: (200, 150, 100) becomes (149, 111, 74).
	const auto u = double((max > 51) ? (max - 51) : 0);
	S[mini] = uint32(scaled(S[mini], u, S[maxi]));
	S[midi] = uint32(scaled(S[midi], u, S[maxi]));
	S[maxi] = uint32(u);

	// Only the opacity is taken from the style; the hue comes from the background.
	const auto alphaOf = [](const style::color &color) {
		return int(std::lround(255 * color->color.alphaF()));
	};
	auto &colors = derived();
	colors.serviceBg.set(QColor(S[0], S[1], S[2], alphaOf(st::msgServiceBg)));
	colors.serviceSelectBg.set(QColor(S[0], S[1], S[2], alphaOf(st::msgServiceSelectBg)));
	colors.scrollBar.set(QColor(B[0], B[1], B[2], alphaOf(st::historyScroll.barColor)));
	colors.scrollBarOver.set(QColor(B[0], B[1], B[2], alphaOf(st::historyScroll.barOverColor)));
	colors.scrollBg.set(QColor(B[0], B[1], B[2], alphaOf(st::historyScroll.bgColor)));
	colors.scrollBgOver.set(QColor(B[0], B[1], B[2], alphaOf(st::historyScroll.bgOverColor)));

	// Over the defaults, not under them.
	ensureCorners();
	buildCornerPixmaps(int(CornerStyle::ServiceBg), int(st::msgRadius), colors.serviceBg, nullptr);
	buildCornerPixmaps(int(CornerStyle::ServiceSelectBg), int(st::msgRadius), colors.serviceSelectBg, nullptr);
	settingsPageHost().applyListScrollColors();
}

const style::color &serviceMessageBackground() { return derived().serviceBg; }
const style::color &serviceSelectedBackground() { return derived().serviceSelectBg; }
const style::color &historyScrollBarColor() { return derived().scrollBar; }
const style::color &historyScrollBarOverColor() { return derived().scrollBarOver; }
const style::color &historyScrollBgColor() { return derived().scrollBg; }
const style::color &historyScrollBgOverColor() { return derived().scrollBgOver; }

// The corners come already coloured from style, and bg and shadow paint only the straight parts.
// They have to match the style's own colours or the corners will stand out.
void paintRoundedRect(QPainter &p, int x, int y, int w, int h, const style::color &bg, CornerStyle style,
		const style::color *shadow) {
	paintCorners(p, cornerPixmaps(style), x, y, w, h, bg, shadow);
}

// Paints only the rim below a rectangle drawn elsewhere, using the style's bottom corners moved
// down by the shadow's height. With h 40, corners of 6 and a shadow of 1, the side strips lie at y
// + 34 and the corners at y + 35. Unlike paintCorners it tests no sizes, so w has to be at least
// two corner widths.
void paintRoundedShadow(QPainter &p, int x, int y, int w, int h, const style::color &shadow, CornerStyle style) {
	const auto corners = cornerPixmaps(style);
	if (!corners[0]) {
		return;
	}
	const auto factor = qMax(cIntRetinaFactor(), 1);
	const auto cw = corners[0]->width() / factor;
	const auto ch = corners[0]->height() / factor;
	const auto s = int(st::msgShadow);
	p.fillRect(x + cw, y + h, w - 2 * cw, s, shadow->brush);
	p.fillRect(x, y + h - ch, cw, s, shadow->brush);
	p.fillRect(x + w - cw, y + h - ch, cw, s, shadow->brush);
	p.drawPixmap(x, int(y + h - ch + s), *corners[2]);
	p.drawPixmap(x + w - cw, int(y + h - ch + s), *corners[3]);
}

// For colours without a corner style. Corners are built at the first paint in a colour and kept
// until a complete releaseMedia, so the maps grow with the number of different colours used.
void paintColorRoundedRect(QPainter &p, int x, int y, int w, int h, const style::color &bg) {
	const auto key = colorKey(bg->color);
	if (!gColorCorners[0].contains(key)) {
		QImage images[4];
		QImage *outputs[4] = { &images[0], &images[1], &images[2], &images[3] };
		buildCornerPixmaps(0, int(st::msgRadius), bg, nullptr, outputs);
		for (auto i = 0; i != 4; ++i) {
			auto pixmap = QPixmap::fromImage(images[i], Qt::ColorOnly);
			pixmap.setDevicePixelRatio(cRetinaFactor());
			gColorCorners[i].insert(key, new QPixmap(pixmap));
		}
	}
	QPixmap *corners[4] = {
		gColorCorners[0].value(key), gColorCorners[1].value(key), gColorCorners[2].value(key), gColorCorners[3].value(key),
	};
	paintCorners(p, corners, x, y, w, h, bg, nullptr);
}

const QPixmap &emojiSinglePixmap(EmojiPtr emoji, int fontHeight) {
	return emojiImageForHeight(emoji, fontHeight);
}

void checkImageCacheSize() {
	const auto total = imageCacheSize();
	if (total > gImageCacheBaseline + kImageCacheBudget) {
		PEXI_LOG_INFO(QStringLiteral("image cache size %1").arg(total));
		forgetMedia();
		// Measured again after the release, since some pictures may remain. With the old baseline,
		// those could trigger another release at every check.
		gImageCacheBaseline = imageCacheSize();
	}
}

int64 imageCacheBaseline() {
	return gImageCacheBaseline;
}

} // namespace App
