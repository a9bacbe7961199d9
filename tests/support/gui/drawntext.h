#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTextItem>
#include <QTransform>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

// What a painting drew as text, read from the paint engine: each run with its baseline. A test reads a
// row's name as the user sees it, after every shortening and eliding on the way, without reading
// pixels. The rows and bars whose names are checked, and the names (a department before the person's
// own name, short and long, Latin and Chinese).
namespace GuiTest {

class DrawnText : public QPaintDevice {
public:
	struct Run {
		QPointF at;
		QString text;
	};

	explicit DrawnText(QSize size) : _size(size), _engine(std::make_unique<Engine>()) {
	}
	DrawnText(const DrawnText &) = delete;
	DrawnText &operator=(const DrawnText &) = delete;

	// A widget's painting, as render() gives it.
	static std::unique_ptr<DrawnText> of(QWidget *widget) {
		auto result = std::make_unique<DrawnText>(widget->size());
		widget->render(result.get(), QPoint(), QRegion(), QWidget::DrawChildren);
		return result;
	}

	QPaintEngine *paintEngine() const override {
		return _engine.get();
	}
	const std::vector<Run> &runs() const {
		return _engine->runs;
	}
	// The runs whose baselines lie in [top, bottom) and that start in [left, right), joined left to right.
	QString textIn(int top, int bottom, int left = INT_MIN, int right = INT_MAX) const {
		std::vector<Run> line;
		for (const auto &run : runs()) {
			if (run.at.y() >= top && run.at.y() < bottom && run.at.x() >= left && run.at.x() < right) {
				line.push_back(run);
			}
		}
		std::stable_sort(line.begin(), line.end(), [](const Run &a, const Run &b) { return a.at.x() < b.at.x(); });
		QString result;
		for (const auto &run : line) {
			result += run.text;
		}
		return result;
	}

	// Each line drawn, top to bottom: the runs that share a baseline, joined left to right.
	QStringList lines() const {
		std::vector<Run> sorted = runs();
		std::stable_sort(sorted.begin(), sorted.end(), [](const Run &a, const Run &b) {
			return qRound(a.at.y()) != qRound(b.at.y()) ? a.at.y() < b.at.y() : a.at.x() < b.at.x();
		});
		QStringList result;
		for (auto i = sorted.begin(); i != sorted.end();) {
			QString line;
			const auto y = qRound(i->at.y());
			for (; i != sorted.end() && qRound(i->at.y()) == y; ++i) {
				line += i->text;
			}
			result.append(line);
		}
		return result;
	}

protected:
	int metric(PaintDeviceMetric metric) const override {
		switch (metric) {
		case PdmWidth: return _size.width();
		case PdmHeight: return _size.height();
		case PdmWidthMM: return _size.width() * 254 / 960;
		case PdmHeightMM: return _size.height() * 254 / 960;
		case PdmNumColors: return INT_MAX;
		case PdmDepth: return 32;
		case PdmDpiX:
		case PdmDpiY:
		case PdmPhysicalDpiX:
		case PdmPhysicalDpiY: return 96;
		case PdmDevicePixelRatio: return 1;
		case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
		}
		return 0;
	}

private:
	// Everything but text is dropped; the painter's transform places each run.
	class Engine : public QPaintEngine {
	public:
		Engine() : QPaintEngine(QPaintEngine::AllFeatures) {
		}
		std::vector<Run> runs;

		bool begin(QPaintDevice *) override { return true; }
		bool end() override { return true; }
		void updateState(const QPaintEngineState &state) override {
			if (state.state() & QPaintEngine::DirtyTransform) {
				_transform = state.transform();
			}
		}
		void drawTextItem(const QPointF &at, const QTextItem &item) override {
			runs.push_back({ _transform.map(at), item.text() });
		}
		void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
		void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override {}
		void drawTiledPixmap(const QRectF &, const QPixmap &, const QPointF &) override {}
		void drawPath(const QPainterPath &) override {}
		void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
		void drawPolygon(const QPoint *, int, PolygonDrawMode) override {}
		void drawRects(const QRect *, int) override {}
		void drawRects(const QRectF *, int) override {}
		void drawLines(const QLine *, int) override {}
		void drawLines(const QLineF *, int) override {}
		void drawEllipse(const QRectF &) override {}
		void drawEllipse(const QRect &) override {}
		void drawPoints(const QPointF *, int) override {}
		void drawPoints(const QPoint *, int) override {}
		Type type() const override { return QPaintEngine::User; }

	private:
		QTransform _transform;
	};

	QSize _size;
	std::unique_ptr<Engine> _engine;
};

// A name as rows show them: the department's name and group before the person's own.
struct RowNameCase {
	const char *tag;
	const char *department;
	const char *group;
	const char *nickname;

	// The department group that gives a user the same prefix as the department and group together,
	// for the rows whose tests have no department directory.
	QString joinedGroup() const {
		const auto first = QString::fromUtf8(department), second = QString::fromUtf8(group);
		return (first.isEmpty() || second.isEmpty()) ? first + second : first + QStringLiteral(" - ") + second;
	}
};

inline const std::vector<RowNameCase> &rowNameCases() {
	static const std::vector<RowNameCase> result{
		{ "plain name", "", "", "Bob" },
		{ "department and group", "Head office", "Front desk", "Bob" },
		{ "long department", "Head office of the northern region", "Front desk and reception", "Bob" },
		{ "long own name", "Head office", "Front desk", "Bartholomew Christopherson-Montgomery the third" },
		{ "Chinese", "总部办公室", "前台接待组", "王小明" },
	};
	return result;
}

// Empty when a name drawn to width reads as one shortening: no run of more than three dots (an
// ellipsis after another, "Front de......"), at most one ellipsis, and, beside a department, the
// person's own name whole where "..." and that name take less than width (INT_MAX: not asked).
// Otherwise what is wrong.
inline QString rowNameFault(const QString &drawn, const RowNameCase &name, int width, int ellipsisAndNickname) {
	auto dots = drawn;
	dots.replace(QChar(0x2026), QStringLiteral("..."));
	auto ellipses = 0;
	for (auto i = 0; i < dots.size();) {
		auto run = 0;
		while (i + run < dots.size() && dots[i + run] == QLatin1Char('.')) {
			++run;
		}
		if (run > 3) {
			return QStringLiteral("\"%1\": %2 dots in a row").arg(drawn).arg(run);
		}
		ellipses += (run == 3) ? 1 : 0;
		i += std::max(run, 1);
	}
	if (ellipses > 1) {
		return QStringLiteral("\"%1\": %2 ellipses").arg(drawn).arg(ellipses);
	}
	const auto nickname = QString::fromUtf8(name.nickname);
	if (*name.department && width != INT_MAX && ellipsisAndNickname < width && !drawn.contains(nickname)) {
		return QStringLiteral("\"%1\": \"%2\" lost in %3 pixels").arg(drawn, nickname).arg(width);
	}
	return QString();
}

} // namespace GuiTest
