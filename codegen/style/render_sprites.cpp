// Draws the sprite sheets of every scale from the list the style generator writes:
//   render_sprites <sprites_auto.txt> <icon theme scalable dir> <output dir>
// Each rectangle is drawn at its own rounded position of that scale, from vector art, so that
// the pictures of all four sheets line up with the style tables.

#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <map>

namespace {

// Carries the message of any error in the list, an icon or an output file. The parsers and the
// drawing code throw it, run() catches it around each list line to put the path and line number in
// front, and main() prints it and exits with 1.
struct Failure {
	QString what;
};

QColor parseColor(const QString &text) {
	// The size counts the '#', so six or eight digits may follow it.
	if (!text.startsWith('#') || (text.size() != 7 && text.size() != 9)) {
		throw Failure{ QStringLiteral("bad colour \"%1\"").arg(text) };
	}
	bool ok = false;
	const uint value = text.mid(1).toUInt(&ok, 16);
	if (!ok) {
		throw Failure{ QStringLiteral("bad colour \"%1\"").arg(text) };
	}
	if (text.size() == 7) {
		return QColor((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
	}
	// With eight digits the alpha comes last: #FF000080 gives red 255, green 0, blue 0 and alpha
	// 128.
	return QColor((value >> 24) & 0xFF, (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

// Reads an optional argument. The index counts the layer's name as word 0. A missing word gives
// the fallback, but a word that is there and is not a number throws.
double parseFraction(const QStringList &args, int index, double fallback) {
	if (index >= args.size()) {
		return fallback;
	}
	bool ok = false;
	const double value = args.at(index).toDouble(&ok);
	if (!ok) {
		throw Failure{ QStringLiteral("bad number \"%1\"").arg(args.at(index)) };
	}
	return value;
}

// Draws pictures described as text into sheets the caller owns. One instance serves a whole run,
// so an icon used by many rectangles or scales is parsed once.
class Renderer {
public:
	explicit Renderer(const QString &iconDir) : _iconDir(iconDir) {
	}

	void draw(QImage &sheet, const QRect &rect, const QString &art) {
		// Each picture is drawn apart and then laid over its rectangle, so nothing bleeds out and
		// a picture that lies inside a larger one is drawn on top of it.
		QImage cell(rect.size(), QImage::Format_ARGB32_Premultiplied);
		cell.fill(Qt::transparent);
		// Layers are painted in the order written, each over the result so far: "fill #FFFFFF;
		// check #000000" gives a black tick on white.
		for (const QString &layer : art.split(';', Qt::SkipEmptyParts)) {
			// simplified() also folds runs of blanks, so no empty word shifts the argument
			// positions. A part of blanks alone still yields one empty word, so args.at(0) exists
			// and the part is refused as an unknown layer.
			drawLayer(cell, layer.simplified().split(' '));
		}
		QPainter p(&sheet);
		p.drawImage(rect.topLeft(), cell);
	}

private:
	void drawLayer(QImage &cell, const QStringList &args) {
		const QString &op = args.at(0);
		const QRectF r(0, 0, cell.width(), cell.height());
		const double side = std::min(r.width(), r.height());
		QPainter p(&cell);
		p.setRenderHint(QPainter::Antialiasing);
		p.setPen(Qt::NoPen);
		// The count includes the layer's name, hence one less in the message. Each branch calls
		// this before its first args.at(), which must not be given an index out of range.
		auto need = [&](int count) {
			if (args.size() < count) {
				throw Failure{ QStringLiteral("\"%1\" needs %2 arguments").arg(op).arg(count - 1) };
			}
		};
		if (op == "svg" || op == "knockout") {
			need(op == "svg" ? 3 : 2);
			// "svg" has a colour between the icon name and the padding, "knockout" has none, so
			// the padding is word 3 or word 2.
			const double pad = parseFraction(args, op == "svg" ? 3 : 2, 0.1);
			const QImage glyph = icon(args.at(1), cell.size(), pad, op == "svg" ? parseColor(args.at(2)) : Qt::black);
			if (op == "knockout") {
				// Erases what earlier layers of this cell painted wherever the icon has coverage.
				// Only the icon's alpha counts in this mode, so its black colour never shows.
				p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
			}
			p.drawImage(0, 0, glyph);
		} else if (op == "fill") {
			need(2);
			p.fillRect(r, parseColor(args.at(1)));
		} else if (op == "circle") {
			need(2);
			// Sizes are given as fractions of the shorter side, so one description fits every
			// scale: 0.1 in a 20x20 cell insets by 2 and leaves a circle 16 wide.
			const double inset = parseFraction(args, 2, 0) * side;
			p.setBrush(parseColor(args.at(1)));
			p.drawEllipse(square(r).adjusted(inset, inset, -inset, -inset));
		} else if (op == "ring") {
			need(2);
			const double width = std::max(1., parseFraction(args, 2, 0.08) * side);
			p.setPen(QPen(parseColor(args.at(1)), width));
			p.setBrush(Qt::NoBrush);
			// A pen is centred on its path, so the path moves in by half the width to keep the
			// stroke inside the cell. In a 50 pixel cell 0.08 gives width 4, a path 46 across and
			// an outer edge of exactly 50.
			const double half = width / 2;
			p.drawEllipse(square(r).adjusted(half, half, -half, -half));
		} else if (op == "rrect") {
			need(2);
			const double radius = parseFraction(args, 2, 0.15) * side;
			p.setBrush(parseColor(args.at(1)));
			p.drawRoundedRect(r, radius, radius);
		} else if (op == "rrect-line") {
			need(2);
			// A whole width, with the path inset by half of it, puts the straight edges on pixel
			// boundaries: width 3 insets by 1.5 and covers pixels 0 to 2.
			const double width = std::max(1., std::round(parseFraction(args, 2, 0.09) * side));
			const double radius = parseFraction(args, 3, 0.15) * side;
			const double half = width / 2;
			p.setBrush(Qt::white);
			p.setPen(QPen(parseColor(args.at(1)), width));
			p.drawRoundedRect(r.adjusted(half, half, -half, -half), radius, radius);
		} else if (op == "check" || op == "dblcheck") {
			need(2);
			drawCheck(p, r, parseColor(args.at(1)), op == "dblcheck");
		} else if (op == "triangle") {
			need(3);
			drawTriangle(p, r, args.at(1), parseColor(args.at(2)));
		} else if (op == "vdots") {
			need(3);
			const int count = std::max(1, args.at(2).toInt());
			// Leaves room for gaps as large as the dots: 3 dots in a 4x20 cell get d = min(4, 20 /
			// 5) = 4 and step = (20 - 4) / 2 = 8, so they start at 0, 8 and 16.
			const double d = std::min(r.width(), r.height() / (2 * count - 1));
			p.setBrush(parseColor(args.at(1)));
			const double step = (r.height() - d) / std::max(1, count - 1);
			for (int i = 0; i < count; ++i) {
				p.drawEllipse(QRectF((r.width() - d) / 2, i * step, d, d));
			}
		} else if (op == "hgrad" || op == "vgrad") {
			need(3);
			QLinearGradient g(0, 0, op == "hgrad" ? r.width() : 0, op == "vgrad" ? r.height() : 0);
			g.setColorAt(0, parseColor(args.at(1)));
			g.setColorAt(1, parseColor(args.at(2)));
			p.setRenderHint(QPainter::Antialiasing, false);
			p.fillRect(r, g);
		} else if (op == "corner-shadow") {
			need(2);
			drawCornerShadow(cell, args.at(1).toInt());
		} else if (op == "checker") {
			need(3);
			p.setRenderHint(QPainter::Antialiasing, false);
			// With an odd size the right and bottom parts take the extra pixel: width 5 splits
			// into 2 and 3, leaving no gap.
			const int hw = cell.width() / 2, hh = cell.height() / 2;
			const QColor a = parseColor(args.at(1)), b = parseColor(args.at(2));
			p.fillRect(QRect(0, 0, hw, hh), a);
			p.fillRect(QRect(hw, hh, cell.width() - hw, cell.height() - hh), a);
			p.fillRect(QRect(hw, 0, cell.width() - hw, hh), b);
			p.fillRect(QRect(0, hh, hw, cell.height() - hh), b);
		} else {
			throw Failure{ QStringLiteral("unknown layer \"%1\"").arg(op) };
		}
	}

	static QRectF square(const QRectF &r) {
		const double side = std::min(r.width(), r.height());
		return QRectF(r.x() + (r.width() - side) / 2, r.y() + (r.height() - side) / 2, side, side);
	}

	// Returns an image of the full cell size with the icon centred in it, in one colour. For a
	// 16x16 icon in a 40x20 cell with pad 0.1, the margin is 2, the box 36x16, and the icon is
	// drawn 16x16 at (12, 2).
	QImage icon(const QString &name, const QSize &size, double pad, const QColor &color) {
		QSvgRenderer &svg = renderer(name);
		QImage glyph(size, QImage::Format_ARGB32_Premultiplied);
		glyph.fill(Qt::transparent);
		const double side = std::min(size.width(), size.height());
		const double margin = std::round(pad * side);
		QSizeF box(size.width() - 2 * margin, size.height() - 2 * margin);
		QSizeF target = svg.defaultSize();
		target.scale(box, Qt::KeepAspectRatio);
		{
			QPainter p(&glyph);
			p.setRenderHint(QPainter::Antialiasing);
			svg.render(&p, QRectF((size.width() - target.width()) / 2, (size.height() - target.height()) / 2,
				target.width(), target.height()));
			// Symbolic icons are one shape: keep its coverage, give it the colour asked for.
			p.setCompositionMode(QPainter::CompositionMode_SourceIn);
			p.fillRect(glyph.rect(), color);
		}
		return glyph;
	}

	// Loads an icon on first use. The reference stays valid while the Renderer lives, since
	// entries are never removed and adding to a map does not move the others. An unreadable icon
	// throws before it is stored.
	QSvgRenderer &renderer(const QString &name) {
		auto i = _svgs.find(name);
		if (i == _svgs.end()) {
			const QString path = QDir(_iconDir).filePath(name + ".svg");
			auto svg = std::make_unique<QSvgRenderer>(path);
			if (!svg->isValid()) {
				throw Failure{ QStringLiteral("cannot read icon %1").arg(path) };
			}
			i = _svgs.emplace(name, std::move(svg)).first;
		}
		return *i->second;
	}

	static void drawCheck(QPainter &p, const QRectF &r, const QColor &color, bool twice) {
		const double side = std::min(r.width(), r.height());
		QPen pen(color, std::max(1.5, side * 0.12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
		p.setPen(pen);
		p.setBrush(Qt::NoBrush);
		const QRectF s = square(r);
		// Points are fractions of the centred square. Only x is scaled and shifted, so the two
		// ticks of a double mark get narrower but keep their height: they run from 0.133 to 0.66
		// and from 0.373 to 0.90 of the width.
		auto mark = [&](double dx, double scale) {
			QPainterPath path;
			path.moveTo(s.x() + s.width() * (0.18 * scale + dx), s.y() + s.height() * 0.52);
			path.lineTo(s.x() + s.width() * (0.40 * scale + dx), s.y() + s.height() * 0.72);
			path.lineTo(s.x() + s.width() * (0.80 * scale + dx), s.y() + s.height() * 0.30);
			p.drawPath(path);
		};
		if (twice) {
			mark(-0.02, 0.85);
			mark(0.22, 0.85);
		} else {
			mark(0, 1);
		}
	}

	// Fills the cell with a triangle whose tip is at the middle of the named side. It relies on
	// drawLayer() having switched the outline off and antialiasing on.
	static void drawTriangle(QPainter &p, const QRectF &r, const QString &dir, const QColor &color) {
		QPolygonF poly;
		const double w = r.width(), h = r.height();
		if (dir == "right") {
			poly << QPointF(0, 0) << QPointF(w, h / 2) << QPointF(0, h);
		} else if (dir == "left") {
			poly << QPointF(w, 0) << QPointF(0, h / 2) << QPointF(w, h);
		} else if (dir == "up") {
			poly << QPointF(0, h) << QPointF(w / 2, 0) << QPointF(w, h);
		} else if (dir == "down") {
			poly << QPointF(0, 0) << QPointF(w / 2, h) << QPointF(w, 0);
		} else {
			throw Failure{ QStringLiteral("bad triangle direction \"%1\"").arg(dir) };
		}
		p.setBrush(color);
		p.drawPolygon(poly);
	}

	// Opaque grey: white far from the box, darker toward its corner at the bottom right, growing
	// along every row and column as the box shadow painter expects.
	static void drawCornerShadow(QImage &cell, int maxAlpha) {
		const int size = cell.width();
		for (int y = 0; y < cell.height(); ++y) {
			for (int x = 0; x < size; ++x) {
				// Distances run from the pixel's centre to the bottom right corner of the cell.
				const double dx = size - x - 0.5, dy = cell.height() - y - 0.5;
				const double d = std::sqrt(dx * dx + dy * dy) / size;
				// Fades with the square of the remaining distance and reaches white one cell width
				// from the corner. With size 10 and maxAlpha 100 the corner pixel has d = 0.071, k
				// = 0.864, alpha 86 and grey 169.
				const double k = d >= 1 ? 0 : (1 - d) * (1 - d);
				const int alpha = int(std::lround(maxAlpha * k));
				const int grey = 255 - alpha;
				cell.setPixel(x, y, qRgba(grey, grey, grey, 255));
			}
		}
	}

	QString _iconDir;
	std::map<QString, std::unique_ptr<QSvgRenderer>> _svgs;
};

// Reads the list in one pass, drawing as it goes, and writes the sheets only after the last line.
// A bad line therefore leaves no new output behind.
int run(const QString &listPath, const QString &iconDir, const QString &outDir) {
	QFile file(listPath);
	if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
		throw Failure{ QStringLiteral("cannot open %1").arg(listPath) };
	}
	struct Sheet {
		QImage image;
		QString name;
	};
	// Keyed by the number that "rect" lines use to name their sheet. A second "sheet" line with
	// the same number replaces the first, along with what was drawn on it.
	std::map<int, Sheet> sheets;
	Renderer renderer(iconDir);
	QTextStream in(&file);
	int lineNumber = 0;
	while (!in.atEnd()) {
		const QString line = in.readLine();
		++lineNumber;
		const QStringList words = line.split(' ', Qt::SkipEmptyParts);
		if (words.isEmpty()) {
			continue;
		}
		try {
			if (words.at(0) == "sheet" && words.size() == 5) {
				Sheet sheet{ QImage(words.at(2).toInt(), words.at(3).toInt(), QImage::Format_ARGB32_Premultiplied),
					words.at(4) };
				sheet.image.fill(Qt::transparent);
				sheets[words.at(1).toInt()] = std::move(sheet);
			} else if (words.at(0) == "rect" && words.size() > 6) {
				auto i = sheets.find(words.at(1).toInt());
				if (i == sheets.end()) {
					throw Failure{ QStringLiteral("rectangle before its sheet") };
				}
				const QRect rect(words.at(2).toInt(), words.at(3).toInt(), words.at(4).toInt(), words.at(5).toInt());
				// The words after the position and size are the art. They are joined again because
				// draw() splits them by ';' first.
				renderer.draw(i->second.image, rect, QStringList(words.mid(6)).join(' '));
			} else {
				throw Failure{ QStringLiteral("cannot read the line") };
			}
		} catch (const Failure &failure) {
			throw Failure{ QStringLiteral("%1:%2: %3").arg(listPath).arg(lineNumber).arg(failure.what) };
		}
	}
	QDir().mkpath(outDir);
	for (const auto &[level, sheet] : sheets) {
		const QString path = QDir(outDir).filePath(sheet.name);
		// The format is named here, so the file name's extension does not decide it.
		if (!sheet.image.save(path, "PNG")) {
			throw Failure{ QStringLiteral("cannot write %1").arg(path) };
		}
	}
	return 0;
}

} // namespace

int main(int argc, char *argv[]) {
	QGuiApplication app(argc, argv);
	// Qt takes its own options, such as -platform, out of this list, so they do not upset the
	// count below.
	const QStringList args = app.arguments();
	if (args.size() != 4) {
		std::fprintf(stderr, "usage: render_sprites <sprites_auto.txt> <icon theme scalable dir> <output dir>\n");
		return 2;
	}
	try {
		return run(args.at(1), args.at(2), args.at(3));
	} catch (const Failure &failure) {
		std::fprintf(stderr, "render_sprites: %s\n", qPrintable(failure.what));
		return 1;
	}
}
