// Draws the five emoji sprite sheets from the cell list the emoji generator writes:
//   render_emoji <emoji_cells_auto.txt> <colour emoji font file> <output dir>
// Every emoji is drawn once, large, from the colour font, then scaled down into its cell of each
// sheet. Font merging is off: Qt would otherwise hand U+FE0F (which the colour font lacks) to
// another font and split joined sequences, keycaps and flags into several glyphs.

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTextStream>

#include <cstdio>
#include <vector>

namespace {

constexpr int kColumns = 40;
constexpr int kRows = 41;
constexpr int kSizes[] = { 18, 22, 27, 36, 45 };
const char *const kNames[] = { "emoji.webp", "emoji_125x.webp", "emoji_150x.webp", "emoji_200x.webp",
	"emoji_250x.webp" };

// The colour font's bitmaps are 136x128 at 109 pixels per em.
constexpr int kPixelSize = 109;
constexpr int kCanvas = 192;

struct Cell {
	int number = 0;
	QString text;
};

bool readCells(const QString &path, std::vector<Cell> &cells) {
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
		std::fprintf(stderr, "render_emoji: cannot read %s\n", qPrintable(path));
		return false;
	}
	QTextStream stream(&file);
	while (!stream.atEnd()) {
		const auto line = stream.readLine().trimmed();
		if (line.isEmpty() || line.startsWith('#')) {
			continue;
		}
		const auto colon = line.indexOf(':');
		bool ok = false;
		Cell cell;
		cell.number = line.left(colon).toInt(&ok);
		if (colon < 0 || !ok || cell.number < 0 || cell.number >= kColumns * kRows) {
			std::fprintf(stderr, "render_emoji: bad line \"%s\"\n", qPrintable(line));
			return false;
		}
		for (const auto &word : line.mid(colon + 1).split(' ', Qt::SkipEmptyParts)) {
			const auto codePoint = word.toUInt(&ok, 16);
			if (!ok) {
				std::fprintf(stderr, "render_emoji: bad code point in \"%s\"\n", qPrintable(line));
				return false;
			}
			const char32_t value = codePoint;
			cell.text += QString::fromUcs4(&value, 1);
		}
		cells.push_back(cell);
	}
	return true;
}

// The emoji drawn large and cropped to a square around its pixels, or a null image when the font
// drew nothing.
QImage drawLarge(const QFont &font, const QString &text) {
	QImage canvas(kCanvas, kCanvas, QImage::Format_ARGB32_Premultiplied);
	canvas.fill(Qt::transparent);
	{
		QPainter p(&canvas);
		p.setFont(font);
		p.setPen(Qt::black);
		p.drawText(QRect(0, 0, kCanvas, kCanvas), Qt::AlignCenter, text);
	}
	auto left = kCanvas, top = kCanvas, right = -1, bottom = -1;
	for (auto y = 0; y != kCanvas; ++y) {
		const auto line = reinterpret_cast<const QRgb *>(canvas.constScanLine(y));
		for (auto x = 0; x != kCanvas; ++x) {
			if (qAlpha(line[x]) > 8) {
				left = qMin(left, x);
				right = qMax(right, x);
				top = qMin(top, y);
				bottom = qMax(bottom, y);
			}
		}
	}
	if (right < 0) {
		return QImage();
	}
	const auto side = qMax(right - left, bottom - top) + 1;
	const auto x = (left + right + 1 - side) / 2;
	const auto y = (top + bottom + 1 - side) / 2;
	QImage square(side, side, QImage::Format_ARGB32_Premultiplied);
	square.fill(Qt::transparent);
	{
		QPainter p(&square);
		p.drawImage(QPoint(0, 0), canvas, QRect(x, y, side, side));
	}
	return square;
}

} // namespace

int main(int argc, char *argv[]) {
	QGuiApplication app(argc, argv);
	if (argc != 4) {
		std::fprintf(stderr, "usage: render_emoji <cells> <font file> <output dir>\n");
		return 2;
	}
	std::vector<Cell> cells;
	if (!readCells(QString::fromLocal8Bit(argv[1]), cells)) {
		return 1;
	}
	const auto fontId = QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[2]));
	const auto families = QFontDatabase::applicationFontFamilies(fontId);
	if (fontId < 0 || families.isEmpty()) {
		std::fprintf(stderr, "render_emoji: cannot load the font %s\n", argv[2]);
		return 1;
	}
	QFont font(families.front());
	font.setPixelSize(kPixelSize);
	font.setStyleStrategy(QFont::NoFontMerging);

	std::vector<QImage> sheets;
	for (const auto size : kSizes) {
		sheets.emplace_back(kColumns * size, kRows * size, QImage::Format_ARGB32_Premultiplied);
		sheets.back().fill(Qt::transparent);
	}
	std::vector<QPainter *> painters;
	for (auto &sheet : sheets) {
		painters.push_back(new QPainter(&sheet));
		painters.back()->setRenderHint(QPainter::SmoothPixmapTransform);
	}
	auto failed = false;
	for (const auto &cell : cells) {
		const auto large = drawLarge(font, cell.text);
		if (large.isNull()) {
			std::fprintf(stderr, "render_emoji: the font draws nothing for cell %d\n", cell.number);
			failed = true;
			continue;
		}
		for (auto i = 0; i != int(sheets.size()); ++i) {
			const auto size = kSizes[i];
			const auto scaled = large.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
			painters[i]->drawImage(QPoint((cell.number % kColumns) * size, (cell.number / kColumns) * size), scaled);
		}
	}
	for (auto painter : painters) {
		delete painter;
	}
	if (failed) {
		return 1;
	}
	for (auto i = 0; i != int(sheets.size()); ++i) {
		const auto path = QString::fromLocal8Bit(argv[3]) + '/' + kNames[i];
		QImageWriter writer(path, "webp");
		writer.setQuality(100); // lossless
		if (!writer.write(sheets[i].convertToFormat(QImage::Format_ARGB32))) {
			std::fprintf(stderr, "render_emoji: cannot write %s: %s\n", qPrintable(path),
				qPrintable(writer.errorString()));
			return 1;
		}
	}
	return 0;
}
