// Screen capture on a 3840 x 2160 X screen of its own (Xvfb): from the overlay's grab to the
// delivered PNG (grab, overlay shown, whole-screen selection, output picture, PNG encoding) in turns
// with a bare root-window grab and the same encoding; and one mouse move while dragging the
// selection (what it changed painted and flushed) side by side with a bare full-screen pixmap blit. A
// move must fit a 60 Hz frame.
#include "app/window/screenshotpart.h"

#include "core/settings.h"
#include "gui/animation.h"
#include "style/style.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <benchmark/benchmark.h>

#include "../inturns.h"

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

// Waits, untimed, until the screen shows the backdrop, then takes the picture and its PNG; the
// picture must be the backdrop. The seconds taken by the picture and the PNG (the X server's part
// included), or 0 with the error on the state.
template <typename Take>
double pictureToPng(benchmark::State &state, Take take, qint64 &bytes) {
	if (!backdropShown()) {
		state.SkipWithError("the backdrop was not painted again");
		return 0.;
	}
	QElapsedTimer timer;
	timer.start();
	const auto picture = take();
	bytes = encodePng(picture).size();
	const auto seconds = double(timer.nsecsElapsed()) / 1e9;
	return isBackdrop(state, picture) ? seconds : 0.;
}

// The overlay's picture of the whole screen and its PNG, in turns with a bare grab of the screen
// and its PNG (the same picture: both must be the backdrop).
void BM_CapturePicture(benchmark::State &state) {
	qint64 bytes = 0;
	qint64 bareBytes = 0;
	BenchTurns::inTurns(state, [&] {
		return pictureToPng(state, [] {
			const auto part = openOverlay();
			send(part, QEvent::MouseButtonPress, QPoint(0, 0), Qt::LeftButton, Qt::LeftButton);
			send(part, QEvent::MouseMove, QPoint(kWidth, kHeight), Qt::NoButton, Qt::LeftButton);
			send(part, QEvent::MouseButtonRelease, QPoint(kWidth, kHeight), Qt::LeftButton, Qt::NoButton);
			const auto picture = part->outputPicture();
			closeOverlays();
			return picture;
		}, bytes);
	}, [&] {
		return pictureToPng(state, [] { return QGuiApplication::primaryScreen()->grabWindow(0); }, bareBytes);
	}, "capture", "bare");
	state.counters["png_bytes"] = double(bytes);
	state.counters["bare_png_bytes"] = double(bareBytes);
}
BENCHMARK(BM_CapturePicture)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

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
