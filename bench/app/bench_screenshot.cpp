// Screen capture on a 3840 x 2160 X screen of its own (Xvfb): from the overlay's grab to the
// delivered PNG (grab, overlay shown, whole-screen selection, output picture, PNG encoding) side by
// side with a bare root-window grab and the same encoding; and one mouse move while dragging the
// selection (what it changed painted and flushed) side by side with a bare full-screen pixmap blit. A
// move must fit a 60 Hz frame.
#include "screenshotpart.h"

#include "core/settings.h"
#include "gui/animation.h"
#include "style/style.h"

#include <QApplication>
#include <QBuffer>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

QByteArray encodePng(const QPixmap &picture) {
	QByteArray bytes;
	QBuffer buffer(&bytes);
	buffer.open(QIODevice::WriteOnly);
	picture.toImage().save(&buffer, "PNG");
	return bytes;
}

void send(QWidget *widget, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
	QMouseEvent event(type, at, widget->mapToGlobal(at), button, buttons, Qt::NoModifier);
	QCoreApplication::sendEvent(widget, &event);
}

// Something to capture: a picture full of detail on the screen.
class Backdrop : public QWidget {
public:
	Backdrop() : picture(kWidth, kHeight, QImage::Format_RGB32) {
		for (auto y = 0; y != kHeight; ++y) {
			auto line = reinterpret_cast<QRgb*>(picture.scanLine(y));
			for (auto x = 0; x != kWidth; ++x) {
				line[x] = qRgb((x * 7) & 0xff, (y * 5) & 0xff, ((x ^ y) * 3) & 0xff);
			}
		}
		setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
		setGeometry(0, 0, kWidth, kHeight);
	}
	QImage picture;

protected:
	void paintEvent(QPaintEvent*) override {
		QPainter(this).drawImage(0, 0, picture);
	}
};

// The floor of a drag frame: the whole screen's pixmap drawn once per move.
class Blitter : public QWidget {
public:
	explicit Blitter(const QPixmap &pixmap) : _pixmap(pixmap) {
		setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
		setGeometry(0, 0, kWidth, kHeight);
	}

protected:
	void paintEvent(QPaintEvent*) override {
		QPainter(this).drawPixmap(0, 0, _pixmap);
	}

private:
	QPixmap _pixmap;
};

const Backdrop *gBackdrop = nullptr;

QImage screenPicture(const QPixmap &picture) {
	return picture.toImage().convertToFormat(QImage::Format_RGB32);
}

// Until the screen shows the backdrop again: a closed overlay leaves its dimmed picture on the
// screen until the backdrop has repainted, and the next capture would take that instead.
bool backdropShown() {
	for (auto i = 0; i != 100; ++i) {
		if (screenPicture(QGuiApplication::primaryScreen()->grabWindow(0)) == gBackdrop->picture) {
			return true;
		}
		QTest::qWait(20);
	}
	return false;
}

// Both sides must encode the backdrop itself.
bool isBackdrop(benchmark::State &state, const QPixmap &picture) {
	if (screenPicture(picture) != gBackdrop->picture) {
		state.SkipWithError("the picture taken is not the screen's");
		return false;
	}
	return true;
}

ScreenShotPart *openOverlay() {
	ScreenShotPart::openOnAllScreens(false);
	const auto part = ScreenShotPart::_screenShotParts.value(0);
	QTest::qWaitForWindowExposed(part);
	return part;
}

void closeOverlays() {
	for (const auto part : ScreenShotPart::_screenShotParts) {
		delete part;
	}
	ScreenShotPart::_screenShotParts.clear();
	ScreenShotPart::_nowScreenIndex = -1;
}

// Each round waits, untimed, until the screen shows the backdrop, then times taking the picture and
// its PNG; the picture must be the backdrop.
template <typename Take>
void pictureToPng(benchmark::State &state, Take take) {
	qint64 bytes = 0;
	for (auto _ : state) {
		state.PauseTiming();
		const auto shown = backdropShown();
		state.ResumeTiming();
		if (!shown) {
			state.SkipWithError("the backdrop was not painted again");
			break;
		}
		const auto picture = take();
		bytes = encodePng(picture).size();
		state.PauseTiming();
		const auto same = isBackdrop(state, picture);
		state.ResumeTiming();
		if (!same) {
			break;
		}
	}
	state.counters["png_bytes"] = double(bytes);
}

void BM_CapturePicture(benchmark::State &state) {
	pictureToPng(state, [] {
		const auto part = openOverlay();
		send(part, QEvent::MouseButtonPress, QPoint(0, 0), Qt::LeftButton, Qt::LeftButton);
		send(part, QEvent::MouseMove, QPoint(kWidth, kHeight), Qt::NoButton, Qt::LeftButton);
		send(part, QEvent::MouseButtonRelease, QPoint(kWidth, kHeight), Qt::LeftButton, Qt::NoButton);
		const auto picture = part->outputPicture();
		closeOverlays();
		return picture;
	});
}
BENCHMARK(BM_CapturePicture)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_BareGrabPng(benchmark::State &state) {
	pictureToPng(state, [] { return QGuiApplication::primaryScreen()->grabWindow(0); });
}
BENCHMARK(BM_BareGrabPng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// One move of a corner while dragging: the selection follows, the mask is redrawn and the frame
// painted before the next move.
void BM_DragMove(benchmark::State &state) {
	const auto part = openOverlay();
	send(part, QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton, Qt::LeftButton);
	auto step = 0;
	for (auto _ : state) {
		const auto at = QPoint(400 + (step * 37) % 3000, 300 + (step * 23) % 1700);
		++step;
		send(part, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
		// The frame the event loop would paint next: what the move marked dirty, flushed to X.
		QCoreApplication::sendPostedEvents(part, QEvent::UpdateRequest);
		QGuiApplication::sync();
	}
	send(part, QEvent::MouseButtonRelease, QPoint(500, 500), Qt::LeftButton, Qt::NoButton);
	closeOverlays();
	state.counters["frame_budget_ms"] = 1000. / 60.;
}
BENCHMARK(BM_DragMove)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_BareBlit(benchmark::State &state) {
	Blitter blitter(QGuiApplication::primaryScreen()->grabWindow(0));
	blitter.show();
	QTest::qWaitForWindowExposed(&blitter);
	for (auto _ : state) {
		blitter.repaint();
		QGuiApplication::sync();
	}
}
BENCHMARK(BM_BareBlit)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char **argv) {
	// An X screen of the benchmark's own, of the size measured.
	QProcess xvfb;
	xvfb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
	xvfb.start(QStringLiteral("Xvfb"), { "-displayfd", "1", "-screen", "0",
		QStringLiteral("%1x%2x24").arg(kWidth).arg(kHeight), "-nolisten", "tcp" });
	if (!xvfb.waitForReadyRead(20000)) {
		fprintf(stderr, "Xvfb did not start\n");
		return 1;
	}
	const auto display = xvfb.readLine().trimmed();
	qputenv("DISPLAY", ":" + display);
	qputenv("QT_QPA_PLATFORM", "xcb");
	qputenv("QT_XCB_GL_INTEGRATION", "none");
	auto result = 0;
	{
		QApplication app(argc, argv);
		style::initResources();
		style::registerFonts();
		cSetRealScale(dbisOne);
		style::initStyles();
		anim::createManager();
		{
			Backdrop backdrop;
			gBackdrop = &backdrop;
			backdrop.show();
			QTest::qWaitForWindowExposed(&backdrop);
			QTest::qWait(300);
			benchmark::Initialize(&argc, argv);
			if (!benchmark::ReportUnrecognizedArguments(argc, argv)) {
				benchmark::RunSpecifiedBenchmarks();
			} else {
				result = 1;
			}
		}
		anim::destroyManager();
		style::stopManager();
	}
	xvfb.terminate();
	xvfb.waitForFinished(5000);
	return result;
}
