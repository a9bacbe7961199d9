/*
 * Covers each screen with a dimmed grab of itself, on which the user selects a rectangle, draws
 * and writes, and then sends, saves or collects the result. Mouse events drive everything:
 * _dragMode tells how the selection is being changed, strokes go into the pixmap _layer, and texts
 * are child editors kept in _texts. Finished changes are recorded on history stacks that undo()
 * unwinds. outputPicture() turns the selection into a picture, after which the overlays are closed
 * together. They share the list _screenShotParts and _nowScreenIndex, the screen where the
 * selection was begun.
 */
#include "app/window/screenshotpart.h"

#include "model/appregistry.h"
#include "app/shell/appshell.h"
#include "app/window/appactions.h"
#include "chatscreen/historywidget.h"
#include "app/window/mainwidget.h"
#include "app/window/window.h"

#include "boxes/confirmbox.h"
#include "boxes/photosendbox.h"
#include "core/logs.h"
#include "core/settings.h"
#include "gui/filedialog.h"
#include "gui/guihost.h"
#include "lang/lang.h"
#include "screenshot/screenshotbar.h"
#include "screenshot/screenshoteditor.h"
#include "screenshot/screenshotpanels.h"
#include "style/style.h"
#include "core/session_identity.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <memory>

namespace {

// Used both by paintEvent() and by shownColorAt(), which has to arrive at the same dimmed colours.
constexpr auto kMaskAlpha = 120;
const auto kFrameColor = QColor(63, 188, 239, 255);
// saveFileName() recognises the chosen entry by how it starts, so the words BMP and JPEG here and
// there must change together.
const auto kSaveFilter = QStringLiteral("PNG (*.png);;BMP (*.bmp);;JPEG (*.jpg *.jpeg)");

// Together with bottomRightOf() this orders any two opposite corners: (3, 9) and (7, 2) give (3,
// 2) and (7, 9). The mouse may therefore be dragged in any direction.
QPoint topLeftOf(const QPoint &a, const QPoint &b) {
	return QPoint(qMin(a.x(), b.x()), qMin(a.y(), b.y()));
}

QPoint bottomRightOf(const QPoint &a, const QPoint &b) {
	return QPoint(qMax(a.x(), b.x()), qMax(a.y(), b.y()));
}

// An index out of range, such as -1 or that of a screen since unplugged, falls back to the primary
// screen.
QScreen *screenAt(int index) {
	const auto screens = QGuiApplication::screens();
	return (index >= 0 && index < screens.size()) ? screens[index] : QGuiApplication::primaryScreen();
}

} // namespace

// The value -1 means that no screen has been chosen yet. The first press on an overlay sets it and
// closeAll() resets it.
int ScreenShotPart::_nowScreenIndex = -1;
QList<ScreenShotPart*> ScreenShotPart::_screenShotParts;

ScreenShotPart::ScreenShotPart(QWidget *parent, bool hideWindow, int screenIndex)
: QDialog(parent)
, _hideWindow(hideWindow)
, _paintPen(QBrush(Qt::red), convertScale(2))
, _textPen(QBrush(Qt::red), convertScale(14))
, _screenIndex(screenIndex) {
	// The pens are copies, so rectangle, ellipse and freehand start out alike and can then be
	// changed one by one.
	_rectPen = _paintPen;
	_ellipsePen = _paintPen;
	// Every paint covers its region with the grab: no background fill under it.
	setAttribute(Qt::WA_OpaquePaintEvent);
	_bar = new ScreenShotBar(this);
	_paint = new ScreenShotPaint(this, &_paintPen);
	_text = new ScreenShotText(this, &_textPen);
	_bar->hide();
	_paint->hide();
	_text->hide();
	connect(_bar, &ScreenShotBar::shotRect, this, &ScreenShotPart::onRecting);
	connect(_bar, &ScreenShotBar::shotEllipse, this, &ScreenShotPart::onElipsing);
	connect(_bar, &ScreenShotBar::shotPainting, this, &ScreenShotPart::onPainting);
	connect(_bar, &ScreenShotBar::shotText, this, &ScreenShotPart::onTexting);
	connect(_bar, &ScreenShotBar::shotConfirmed, this, &ScreenShotPart::savePixMap);
	connect(_bar, &ScreenShotBar::shotRefused, this, &ScreenShotPart::exit);
	connect(_bar, &ScreenShotBar::shotPaintUndo, this, &ScreenShotPart::undo);
	connect(_bar, &ScreenShotBar::shotSave, this, &ScreenShotPart::save);
	connect(_bar, &ScreenShotBar::shotCollect, this, &ScreenShotPart::collect);
	connect(_text, &ScreenShotText::fontChanged, this, &ScreenShotPart::changeFont);

	// The picture is taken before the overlay shows, so it never contains the overlay itself.
	const auto screen = screenAt(_screenIndex);
	const auto g = screen->geometry();
	if (cRetina()) {
		const auto factor = cRetinaFactor();
		_screen = QGuiApplication::primaryScreen()->grabWindow(0, g.x(), g.y(), int(g.width() / factor),
			int(g.height() / factor));
		_screen = _screen.scaledToWidth(int(g.width() * factor), Qt::SmoothTransformation);
		_screen.setDevicePixelRatio(factor);
	} else {
		_screen = screen->grabWindow(0, g.x(), g.y(), g.width(), g.height());
	}
	// Made at the first stroke: a whole screen of transparent pixels that most captures never use.
	_layer = new QPixmap();

	// The overlay has the geometry of its screen, so a point in widget coordinates is the same
	// logical point in the grab.
	setGeometry(g);
	if (!parent) {
		// windowHandle() gives null until the native window exists, so that window is created
		// first and then tied to the screen.
		createWinId();
		if (const auto window = windowHandle()) {
			window->setScreen(screen);
		}
	}
}

// Once pushed, a layer belongs to _layerHistory. _layer is deleted by itself just when the history
// does not hold it, for example in the middle of a stroke; otherwise qDeleteAll() would free it a
// second time.
ScreenShotPart::~ScreenShotPart() {
	_screenShotParts.removeAll(this);
	if (!_layerHistory.contains(_layer)) {
		delete _layer;
	}
	qDeleteAll(_layerHistory);
}

// The overlays have no parent: the shared list keeps track of them until closeAll() disposes of
// them. At least one is made even when no screens are reported.
void ScreenShotPart::openOnAllScreens(bool hideWindow) {
	const auto count = qMax(1, QGuiApplication::screens().size());
	for (auto i = 0; i != count; ++i) {
		auto part = new ScreenShotPart(nullptr, hideWindow, i);
		_screenShotParts.push_back(part);
		part->show();
	}
}

// After a press on screen 1 of two, the overlay on screen 0 still shows its dimmed grab but drops
// mouse and key events until closeAll().
bool ScreenShotPart::ignoresInput() const {
	return _nowScreenIndex != -1 && _nowScreenIndex != _screenIndex;
}

bool ScreenShotPart::isDrawingTool() const {
	return _painting || _recting || _elipsing;
}

void ScreenShotPart::showEvent(QShowEvent *e) {
	QDialog::showEvent(e);
	setWindowState((windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized)) | Qt::WindowFullScreen);
	activateWindow();
	update();
	setCursor(Qt::ArrowCursor);
}

void ScreenShotPart::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	const auto &region = e->region();
	const auto dpr = _screen.devicePixelRatio();
	// Turns a logical rectangle into grab pixels: at a ratio of 2, a 30x40 area at (10, 20) is
	// read as 60x80 from (20, 40).
	const auto source = [&](const QRect &r) {
		return QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr);
	};
	for (const auto &r : region) {
		p.drawPixmap(r.topLeft(), _screen, source(r));
	}
	p.setClipRegion(region);
	const auto dim = QColor(0, 0, 0, kMaskAlpha);
	// Until the first drag there is no selection to leave clear, so the whole screen is dimmed.
	if (!_maskShown) {
		p.fillRect(rect(), dim);
		return;
	}
	const auto tl = _selection.topLeft();
	const auto tr = _selection.topRight();
	const auto bl = _selection.bottomLeft();
	const auto br = _selection.bottomRight();
	const auto W = width();
	const auto H = height();
	// Four bands surround the selection. Rectangles built from two points include both ends, hence
	// the -1 and +1: for a selection from x 100 to 199 the left band ends at 99 and the right one
	// starts at 200. The upper and lower bands span just the selection's width, because
	// overlapping bands would be dimmed twice.
	p.fillRect(QRect(QPoint(0, 0), QPoint(tl.x() - 1, H)), dim);
	p.fillRect(QRect(QPoint(br.x() + 1, 0), QPoint(W, H)), dim);
	p.fillRect(QRect(QPoint(tl.x(), 0), QPoint(br.x(), tl.y() - 1)), dim);
	p.fillRect(QRect(QPoint(tl.x(), br.y() + 1), QPoint(br.x(), H)), dim);

	p.setRenderHint(QPainter::Antialiasing);
	p.setPen(QPen(kFrameColor, 1.0, Qt::SolidLine));
	p.setBrush(Qt::NoBrush);
	// The frame runs outside the selection, so grab(_selection) in outputPicture() does not pick
	// it up.
	p.drawRect(QRect(QPoint(tl.x() - 1, tl.y() - 1), QPoint(br.x() + 1, br.y() + 1)));

	// Handles and the size label are for the user only, never part of the picture.
	if (!_maskForOutput) {
		const auto h = double(st::screenShotCornerWidth) / 2;
		p.setPen(Qt::NoPen);
		p.setBrush(kFrameColor);
		for (const auto c : { tl, tr, bl, br }) {
			p.drawRect(QRectF(c.x() - h, c.y() - h, 2 * h, 2 * h));
		}
		p.setPen(QColor(255, 255, 255, 255));
		p.setFont(sizeLabelFont());
		const auto label = sizeLabelRect(_selection);
		p.drawText(QPoint(label.left() + 1, label.top() + 1 + p.fontMetrics().ascent()),
			QStringLiteral("%1x%2 px").arg(_selection.width()).arg(_selection.height()));
	}
	// The layer has the pixel size of the grab, so the same source rectangles fit both. Without a
	// drawing it may still be a null pixmap, hence the test.
	if (_selected && hasDrawing()) {
		p.setRenderHint(QPainter::Antialiasing, false);
		for (const auto &r : region) {
			p.drawPixmap(r.topLeft(), *_layer, source(r));
		}
	}
}

// Returns 0 to 3 for the top, bottom, left and right edge, 4 to 7 for the top left, top right,
// bottom left and bottom right corner, 8 for the inside and 9 for the outside. updateCursor() and
// mousePressEvent() switch on these numbers.
int ScreenShotPart::hitTest(QPoint p) const {
	const auto h = float(st::screenShotCornerWidth) / 2;
	const auto m = float(st::screenShotMargin);
	const auto corner = [&](QPoint c) {
		return QRect(QPoint(int(c.x() - h), int(c.y() - h)), QSize(int(2 * h), int(2 * h)));
	};
	const auto tl = _selection.topLeft();
	const auto tr = _selection.topRight();
	const auto bl = _selection.bottomLeft();
	const auto br = _selection.bottomRight();
	const QRect rects[] = {
		corner(tl),
		corner(tr),
		corner(bl),
		corner(br),
		QRect(QPoint(int(tl.x() + m), int(tl.y() - m)), QSize(int(_selection.width() - 2 * m), int(2 * m))),
		QRect(QPoint(int(bl.x() + m), int(bl.y() - m)), QSize(int(_selection.width() - 2 * m), int(2 * m))),
		QRect(QPoint(int(tl.x() - m), int(tl.y() + m)), QSize(int(2 * m), int(_selection.height() - 2 * m))),
		QRect(QPoint(int(tr.x() - m), int(tr.y() + m)), QSize(int(2 * m), int(_selection.height() - 2 * m))),
	};
	// Matched to rects by position, so both arrays must keep the same order. Corners are tested
	// first and win where an edge strip overlaps them.
	const int results[] = { 4, 5, 6, 7, 0, 1, 2, 3 };
	for (auto i = 0; i != 8; ++i) {
		if (rects[i].contains(p)) {
			return results[i];
		}
	}
	return _selection.contains(p) ? 8 : 9;
}

void ScreenShotPart::updateCursor(QPoint p) {
	// A text box wins over the handles here, as it does in mousePressEvent(), so the cursor shows
	// what a press would do.
	if (_movingText || (_mouseInText && _mouseInText->geometry().contains(p))) {
		setCursor(Qt::SizeAllCursor);
		return;
	}
	switch (hitTest(p)) {
	case 0:
	case 1: setCursor(Qt::SizeVerCursor); break;
	case 2:
	case 3: setCursor(Qt::SizeHorCursor); break;
	case 4:
	case 7: setCursor(Qt::SizeFDiagCursor); break;
	case 5:
	case 6: setCursor(Qt::SizeBDiagCursor); break;
	case 8:
		setCursor(isDrawingTool() ? Qt::CrossCursor : _texting ? Qt::IBeamCursor : Qt::SizeAllCursor);
		break;
	default: setCursor(Qt::ArrowCursor); break;
	}
}

// A press is offered first to the text box under the mouse, then to the text being edited, which
// it finishes, and after that to the selection handles. What is left inside the selection starts a
// text or a stroke. _dragMode is 0 for a left or right edge, 1 for a top or bottom edge, 2 for a
// free corner, 3 for moving the selection and 4 when none of these is going on.
void ScreenShotPart::mousePressEvent(QMouseEvent *e) {
	if (ignoresInput()) {
		return;
	}
	const auto p = e->pos();
	if (_mouseInText && _mouseInText->geometry().contains(p)) {
		if (_nowText && _nowText != _mouseInText) {
			finishText(true);
		}
		// finishText() moves the focus and can remove a box, so the pointer is tested again before
		// use.
		if (_mouseInText) {
			_movingText = true;
			// Kept so that the release can tell a move from a plain click and undo() can put the
			// box back.
			_textMoveFrom = _mouseInText->pos();
			_mouseInText->setFocus();
			_nowText = _mouseInText;
			_start = _end = p;
		}
		return;
	} else if (_nowText && _selection.contains(p)) {
		finishText(true);
		return;
	}
	if (e->button() != Qt::LeftButton) {
		return;
	}
	if (!_selected) {
		_dragMode = 2;
		_start = _end = p;
		// This claims the capture for one screen: from here on the other overlays ignore input.
		_nowScreenIndex = _screenIndex;
		return;
	}
	// _start becomes the corner that stays put, opposite to the one grabbed. For the top edge that
	// is the bottom right corner, and _anchor holds the left side: updateSelection() forces _end.x
	// to it, so just the top follows the mouse.
	switch (hitTest(p)) {
	case 0: _anchor = _selection.left(); _start = _selection.bottomRight(); _dragMode = 1; break;
	case 1: _anchor = _selection.right(); _start = _selection.topLeft(); _dragMode = 1; break;
	case 2: _anchor = _selection.top(); _start = _selection.bottomRight(); _dragMode = 0; break;
	case 3: _anchor = _selection.bottom(); _start = _selection.topLeft(); _dragMode = 0; break;
	case 4: _start = _selection.bottomRight(); _dragMode = 2; break;
	case 5: _start = _selection.bottomLeft(); _dragMode = 2; break;
	case 6: _start = _selection.topRight(); _dragMode = 2; break;
	case 7: _start = _selection.topLeft(); _dragMode = 2; break;
	case 8:
		// With a tool active _dragMode stays 4, and the press goes on to the text and drawing code
		// below.
		if (!isDrawingTool() && !_texting) {
			_start = _end = p;
			_dragMode = 3;
		}
		break;
	default: _dragMode = 4; break;
	}
	if (_dragMode != 4) {
		_end = p;
		// Undo is enabled for the length of the drag; the release sets the button again to match
		// the history.
		_bar->setUndoDisabled(false);
		setMouseTracking(false);
		placeBars(true, false);
		return;
	}
	if (_texting && _selection.contains(p)) {
		startText(p);
	} else if (isDrawingTool() && _selection.contains(p)) {
		_drawing = true;
		_start = _end = p;
		// The first stroke starts the box at the press point. Taking minimums against the unset
		// (-1, -1) would pin its top left corner there for good.
		if (_drawnTopLeft.x() == -1) {
			_drawnTopLeft = _drawnBottomRight = p;
		}
		// The picture before this stroke is kept, because rectangles and ellipses are redrawn from
		// it on each move.
		_strokeBase = _layer->isNull() ? blankLayer() : *_layer;
		// The layer on top of _layerHistory is what undo() returns to, so it is left alone and the
		// stroke goes onto a fresh copy. A layer that is not there has no other owner and is
		// freed.
		if (_layerHistory.isEmpty() || _layerHistory.top() != _layer) {
			delete _layer;
		}
		_layer = new QPixmap(_strokeBase);
	}
}

void ScreenShotPart::mouseMoveEvent(QMouseEvent *e) {
	if (ignoresInput()) {
		return;
	}
	const auto p = e->pos();
	if (_dragMode != 4) {
		if (_dragMode == 3) {
			// A move works in steps: _selection already holds the earlier ones, so just the
			// distance since the last event may be added.
			_start = _end;
		}
		_end = p;
		updateSelection();
		repaintMask(false);
		return;
	}
	updateCursor(p);
	if (_drawing) {
		// Freehand adds a segment from the last point to the new one. The other shapes keep _start
		// and stretch to _end, and their box waits for the release: grown on each move, it would
		// keep the size of the largest shape passed through.
		if (_painting) {
			_start = _end;
			_end = p;
			clampToSelection();
			growDrawnBox();
		} else {
			_end = p;
			clampToSelection();
		}
		drawStroke();
	} else if (_movingText && _nowText) {
		_nowText->viewport()->setCursor(Qt::SizeAllCursor);
		_start = _end;
		_end = p;
		dragText();
	}
}

void ScreenShotPart::mouseReleaseEvent(QMouseEvent *e) {
	if (ignoresInput() || e->button() != Qt::LeftButton) {
		return;
	}
	const auto p = e->pos();
	if (_drawing) {
		_end = p;
		clampToSelection();
		growDrawnBox();
		drawStroke();
		// Comes after growDrawnBox(), because the history stores the drawn box along with the
		// layer.
		pushHistory(1);
		_drawing = false;
	} else if (_movingText) {
		if (_nowText) {
			_nowText->viewport()->setCursor(Qt::IBeamCursor);
			// From the last move on: the moves before were applied already.
			_start = _end;
			_end = p;
			dragText();
			// A press on the border without a move changed nothing to take back.
			if (_nowText->pos() != _textMoveFrom) {
				pushTextHistory(_nowText->index(), false, _textMoveFrom);
			}
		}
		_movingText = false;
	} else if (_dragMode != 4) {
		updateSelection();
		_end = p;
		repaintMask(false);
		placeBars(false, false);
		setMouseTracking(true);
		if (!_selected) {
			// The first selection puts a base state on each stack but no entry in _history. The
			// stacks thus hold one state more than there are steps to undo, and undo() can read
			// top() right after a pop.
			_bar->setUndoDisabled(true);
			_selectionHistory.push(_selection);
			_layerHistory.push(_layer);
			_drawnTopLeftHistory.push(_drawnTopLeft);
			_drawnBottomRightHistory.push(_drawnBottomRight);
			_selected = true;
		} else if (_selection != _selectionHistory.top()) {
			pushHistory(0);
		} else {
			// Let go where it started: nothing changed to take back.
			_bar->setUndoDisabled(_history.isEmpty());
		}
		// Set after placeBars() on purpose: while _dragMode is not 4, that call works out a new
		// place for the bars.
		_dragMode = 4;
		update();
	}
}

// Rebuilds the selection from _start and _end after an edge drag has pinned one coordinate to
// _anchor. It is then widened to take in drawings and texts, so that resizing cannot cut them off:
// with a drawing from x 300 to 400, pulling the left edge to 350 leaves it at 300.
void ScreenShotPart::updateSelection() {
	if (_selected) {
		if (_dragMode == 3) {
			_selection = movedSelection();
			return;
		} else if (_dragMode == 0) {
			_end.setY(_anchor);
		} else if (_dragMode == 1) {
			_end.setX(_anchor);
		}
	}
	auto tl = topLeftOf(_start, _end);
	auto br = bottomRightOf(_start, _end);
	auto dtl = _drawnTopLeft;
	auto dbr = _drawnBottomRight;
	annotationBounds(dtl, dbr);
	if (dtl.x() != -1) {
		tl = topLeftOf(tl, dtl);
		br = bottomRightOf(br, dbr);
	}
	// The last column and row of the screen are the farthest a selection reaches: a pixel past
	// them would come out of the picture as garbage.
	tl.setX(qMax(tl.x(), 0));
	tl.setY(qMax(tl.y(), 0));
	br.setX(qMin(br.x(), width() - 1));
	br.setY(qMin(br.y(), height() - 1));
	_selection.setTopLeft(tl);
	_selection.setBottomRight(br);
}

QRect ScreenShotPart::movedSelection() const {
	const auto r = _selection;
	auto dtl = _drawnTopLeft;
	auto dbr = _drawnBottomRight;
	annotationBounds(dtl, dbr);
	// B holds the top left positions that keep the selection on the screen. For 400x300 on
	// 1920x1080 it runs from (0, 0) to (1520, 780).
	const auto B = QRect(QPoint(0, 0), r.translated(QPoint(width() - 1, height() - 1) - r.bottomRight()).topLeft());
	auto C = B;
	if (dtl.x() != -1) {
		// A holds the top left positions that still cover the annotations. With a width of 400 and
		// annotations from x 500 to 600, the left side may lie between 201 and 500. If A and B do
		// not meet, the selection stays where it is.
		const auto A = QRect(r.translated(dbr - r.bottomRight()).topLeft(), dtl);
		C = A.intersected(B);
		if (C.isEmpty()) {
			return r;
		}
	}
	auto q = r.topLeft() + (_end - _start);
	// Each axis is limited by itself, so a selection held at one border can still slide along it.
	q.setX(qMin(qMax(q.x(), C.left()), C.right()));
	q.setY(qMin(qMax(q.y(), C.top()), C.bottom()));
	return QRect(q, r.size());
}

void ScreenShotPart::repaintMask(bool forOutput) {
	// The first call repaints everything, since the dimming over the whole screen gives way to one
	// with a hole. Later calls compare with _paintedSelection, which must therefore be updated on
	// each call.
	auto damage = QRegion(rect());
	if (_maskShown) {
		// Only where the mask, frame, handles or label differ from what was painted.
		damage = maskDamage(_paintedSelection) + maskDamage(_selection)
			+ QRegion(_paintedSelection).xored(QRegion(_selection));
	}
	_maskShown = true;
	_maskForOutput = forOutput;
	_paintedSelection = _selection;
	update(damage);
}

// Where the frame, handles and size label of a selection are painted.
QRegion ScreenShotPart::maskDamage(const QRect &selection) const {
	// The region is a ring around the border, wide enough for half a handle and two pixels more.
	// With a handle width of 8, m is 6. A selection too small for a hole is repainted whole.
	const auto m = st::screenShotCornerWidth / 2 + 2;
	QRegion result(selection.adjusted(-m, -m, m, m));
	if (selection.width() > 2 * m && selection.height() > 2 * m) {
		result -= QRegion(selection.adjusted(m, m, -m, -m));
	}
	return result + sizeLabelRect(selection);
}

QFont ScreenShotPart::sizeLabelFont() const {
	auto result = font();
	result.setPointSize(convertScale(9));
	return result;
}

// Above the selection, or inside its top when there is no room above.
QRect ScreenShotPart::sizeLabelRect(const QRect &selection) const {
	const auto metrics = QFontMetrics(sizeLabelFont(), const_cast<ScreenShotPart*>(this));
	const auto text = QStringLiteral("%1x%2 px").arg(selection.width()).arg(selection.height());
	const auto points = convertScale(9);
	const auto tl = selection.topLeft();
	const auto baseline = (tl.y() - points > 0)
		? int(tl.y() - st::screenShotBarGap)
		: int(tl.y() + points + st::screenShotBarGap);
	// The rectangle is a little larger than the text; paintEvent() adds 1 to its left and top to
	// get back to the text's origin, so both places must agree.
	return QRect(tl.x(), baseline - metrics.ascent(), metrics.horizontalAdvance(text), metrics.height())
		.adjusted(-1, -1, 2, 1);
}

// The colour the overlay shows at a point, from the grab and the mask, without painting it all.
QColor ScreenShotPart::shownColorAt(QPoint p) const {
	const auto dpr = _screen.devicePixelRatio();
	const auto pixel = QRect(QPoint(int(p.x() * dpr), int(p.y() * dpr)), QSize(1, 1));
	// A point outside the overlay or the grab counts as black, which also keeps the one-pixel copy
	// from being empty.
	if (!rect().contains(p) || !_screen.rect().contains(pixel)) {
		return QColor(Qt::black);
	}
	const auto c = _screen.copy(pixel).toImage().pixelColor(0, 0);
	if (_maskShown && _selection.contains(p)) {
		return c;
	}
	// The share of the colour left under the black mask: 200 becomes 200 * 135 / 255 = 105.
	const auto keep = [](int v) { return v * (255 - kMaskAlpha) / 255; };
	return QColor(keep(c.red()), keep(c.green()), keep(c.blue()));
}

void ScreenShotPart::placeBars(bool hide, bool force) {
	if (hide) {
		_bar->hide();
		_paint->hide();
		_text->hide();
		return;
	}
	const auto gap = double(st::screenShotBarGap);
	// The position is worked out anew at the end of a drag or when forced. Switching tools leaves
	// the bar in place and just shows or hides the panels.
	if (!(_selected && _dragMode == 4) || force) {
		// The bars are shown without reaching the screen, so that adjustSize() can give real sizes
		// before they are placed.
		_bar->setAttribute(Qt::WA_DontShowOnScreen, true);
		_paint->setAttribute(Qt::WA_DontShowOnScreen, true);
		_bar->show();
		_paint->show();
		_bar->adjustSize();
		_paint->adjustSize();
		const auto w = qMax(_bar->width(), _paint->width());
		// Room for both bars and two gaps. With heights of 40 and 50 and a gap of 5 that is 100,
		// so on a screen 1080 high a selection ending at 970 gets its bars below. One ending at
		// 985 gets them above, or inside its top when there is no room there either.
		const auto t = int(_bar->height() + _paint->height() + 2 * gap);
		QPoint position;
		if (_selection.bottom() + t < height()) {
			position = QPoint(_selection.right() - w, int(_selection.bottom() + gap));
			_barAbove = false;
		} else if (_selection.top() - t > 0) {
			position = QPoint(_selection.right() - w, int(_selection.top() - gap - _bar->height()));
			_barAbove = true;
		} else {
			position = QPoint(_selection.right() - w, int(_selection.top() + gap));
			_barAbove = false;
		}
		if (position.x() < 0) {
			position.setX(_selection.left());
		}
		_bar->hide();
		_paint->hide();
		_bar->setAttribute(Qt::WA_DontShowOnScreen, false);
		_paint->setAttribute(Qt::WA_DontShowOnScreen, false);
		_bar->move(position);
		_bar->show();
		_bar->raise();
	}
	const auto b = _bar->pos();
	// The panel goes on the far side of the bar, so it stays off the selection when the bar lies
	// above or below it.
	const auto panelY = [&] {
		return _barAbove ? int(b.y() - _bar->height() - gap) : int(b.y() + _bar->height() + gap);
	};
	if (isDrawingTool()) {
		const auto corner = _recting ? _bar->rectBtnCorner()
			: _elipsing ? _bar->ellipseBtnCorner()
			: _bar->paintBtnCorner();
		_paint->adjustSize();
		_paint->move(b.x() + corner.x(), panelY());
		_paint->show();
		_paint->raise();
	} else {
		_paint->hide();
		changeFont();
	}
	if (_texting) {
		_text->adjustSize();
		_text->move(b.x() + _bar->textBtnCorner().x(), panelY());
		_text->show();
		_text->raise();
	} else {
		_text->hide();
	}
}

void ScreenShotPart::keyPressEvent(QKeyEvent *e) {
	if (ignoresInput()) {
		return;
	}
	if (e->key() == Qt::Key_Escape) {
		exit();
	} else if (_selected && (e->modifiers() & Qt::ControlModifier)) {
		// Undo and save need a selection, so these shortcuts do nothing before there is one.
		if (e->key() == Qt::Key_Z) {
			undo();
		} else if (e->key() == Qt::Key_S) {
			save();
		}
	}
}

void ScreenShotPart::reject() {
	// Closed from outside (the window manager): every overlay goes, not only this one.
	exit();
}

QPixmap ScreenShotPart::blankLayer() const {
	// Same pixel size and ratio as the grab: strokes can be painted in widget coordinates and land
	// on the matching pixels.
	QPixmap result(_screen.size());
	result.fill(Qt::transparent);
	result.setDevicePixelRatio(_screen.devicePixelRatio());
	return result;
}

bool ScreenShotPart::hasDrawing() const {
	// Set by the first stroke, taken back with it.
	return _drawnTopLeft.x() != -1;
}

QPixmap ScreenShotPart::outputPicture() {
	const auto textShown = std::any_of(_texts.begin(), _texts.end(), [&](const ScreenShotEditor *text) {
		return text && text->isVisibleTo(this);
	});
	// The shortcut needs a ratio of 1, because just then are selection coordinates also pixel
	// positions in the grab.
	if (!hasDrawing() && !textShown && _selected && rect().contains(_selection)
			&& _screen.devicePixelRatio() == 1.) {
		// Nothing on the grab: the picture is the grabbed pixels themselves, without painting
		// the whole overlay again.
		auto result = (_selection == _screen.rect()) ? _screen : _screen.copy(_selection);
		result.setDevicePixelRatio(cRetinaFactor());
		return result;
	}
	// grab() paints child widgets too, so bars and text frames are hidden first and brought back
	// afterwards. Text boxes stay visible and become part of the picture.
	placeBars(true, false);
	// Guarded pointers, since changing the focus may lead to a box being removed; they turn null
	// once the box is destroyed.
	const QPointer<ScreenShotEditor> now = _nowText;
	const QPointer<ScreenShotEditor> hovered = _mouseInText;
	if (now) {
		setFocus();
		now->hideFrame();
	}
	if (hovered) {
		hovered->hideFrame();
	}
	// The flag matters more than the repaint here: grab() paints at once and then leaves out
	// handles and label. The second call resets it before the queued update reaches the screen.
	repaintMask(true);
	auto result = grab(_selection);
	result.setDevicePixelRatio(cRetinaFactor());
	if (now) {
		now->setFocus();
		now->showFrame();
	}
	if (hovered) {
		hovered->showFrame();
	}
	repaintMask(false);
	// The force argument is needed: with a finished selection, an unforced call would not show the
	// hidden bar again.
	placeBars(false, true);
	return result;
}

void ScreenShotPart::showMainWindow() {
	if (_hideWindow) {
		if (const auto window = App::wnd()) {
			window->activate();
		}
	}
}

void ScreenShotPart::closeAll() {
	_nowScreenIndex = -1;
	// The list is copied and emptied first, so the destructors have nothing left to remove from
	// it. Deletion is deferred because this runs from inside an overlay's own handlers, which
	// still have to return.
	const auto parts = _screenShotParts;
	_screenShotParts.clear();
	for (const auto part : parts) {
		part->hide();
		part->deleteLater();
	}
}

// Without a picture, a main widget or a window nothing happens, and the clipboard keeps its
// content. The callback runs when the user confirms, so it looks up the main widget and the
// history again instead of keeping pointers.
void ScreenShotPart::offerPicture(const QPixmap &picture) {
	const auto window = App::wnd();
	if (picture.isNull() || !App::mainWidget() || !window) {
		return;
	}
	QGuiApplication::clipboard()->setPixmap(picture, QClipboard::Clipboard);
	window->replaceBox(new PhotoSendPreviewBox(picture.toImage(), [](QImage image) {
		if (const auto main = App::mainWidget()) {
			if (const auto history = qobject_cast<HistoryWidget*>(main->historyWidget())) {
				history->uploadImage(image, QString());
			}
		}
	}, nullptr));
}

void ScreenShotPart::savePixMap() {
	// Taken while the overlay is still up, since the steps after it hide and dispose of it.
	const auto picture = outputPicture();
	accept();
	offerPicture(picture);
	showMainWindow();
	closeAll();
}

void ScreenShotPart::exit() {
	showMainWindow();
	closeAll();
}

// A name with a suffix is kept, and an empty one stays empty. Otherwise the filter decides: "shot"
// becomes "shot.bmp" under BMP, "shot.jpg" under JPEG and "shot.png" under anything else.
QString ScreenShotPart::saveFileName(const QString &chosen, const QString &filter) {
	if (chosen.isEmpty() || !QFileInfo(chosen).suffix().isEmpty()) {
		return chosen;
	}
	if (filter.startsWith(QLatin1String("BMP"))) {
		return chosen + QStringLiteral(".bmp");
	} else if (filter.startsWith(QLatin1String("JPEG"))) {
		return chosen + QStringLiteral(".jpg");
	}
	return chosen + QStringLiteral(".png");
}

void ScreenShotPart::save() {
	// The picture is held by the timer's callback alone. exit() schedules this overlay for
	// deletion, so the callback must not use any of its members.
	const auto picture = std::make_shared<QPixmap>(outputPicture());
	exit();
	QTimer::singleShot(100, [picture] {
		QString file;
		QString filter;
		const auto proposed = fileDialogDefaultName(QStringLiteral("screenShot"), QStringLiteral(".png"), QString(), false);
		const auto main = App::mainWidget();
		if (!fileDialogGetSaveFile(file, lang(lng_save_photo), kSaveFilter, proposed, main, &filter) || file.isEmpty()) {
			return;
		}
		const auto name = saveFileName(file, filter);
		// QImage picks the format from the suffix, which is why saveFileName() has to supply one.
		if (!picture->toImage().save(name)) {
			PEXI_LOG_ERROR(QStringLiteral("App Error: the screen picture could not be saved"));
			const auto text = lng_screenshot_save_failed(lt_filename, name);
			guiHost().showBox(new InformBox(text));
		}
	});
}

void ScreenShotPart::collect() {
	const auto image = outputPicture().toImage();
	const auto w = image.width();
	const auto h = image.height();
	const auto thumb = (w > 640 || h > 640)
		? image.scaled(640, 640, Qt::KeepAspectRatio, Qt::SmoothTransformation)
		: image;
	auto full = image;
	if (w > 1280 || h > 1280) {
		// The area is measured in units of 1280 * 1280, in 64 bits so that the product cannot
		// overflow. 2560x1440 gives 2 and keeps its size; 3840x2160 gives 5 and is halved to
		// 1920x1080.
		const auto k = qint64(w) * h / 1638400;
		const auto divisor = (k <= 4) ? 1 : 2;
		full = image.scaled(w / divisor, h / divisor, Qt::KeepAspectRatio, Qt::SmoothTransformation);
	}
	if (const auto main = App::mainWidget()) {
		if (const auto history = qobject_cast<HistoryWidget*>(main->historyWidget())) {
			// Into the open chat; the own chat only when none is open (a named peer wins over the open chat).
			const auto peer = history->peer().isEmpty() ? Xmpp::self() : QString();
			const auto id = history->uploadPhotoContent(full, thumb, false, QString(), peer);
			// An empty id means there is nothing to store, but the overlays close all the same.
			if (!id.isEmpty()) {
				App::storeToPexiCloud(id, 1);
			}
		}
	}
	exit();
}

// Annotations.

void ScreenShotPart::onPainting(bool painting) {
	// The flag is set first, because isDrawingTool() and placeBars() read it. The other tool
	// handlers keep the same order.
	_painting = painting;
	if (painting) {
		_paint->setPen(&_paintPen);
	}
	setTextsTransparent(isDrawingTool());
	placeBars(false, false);
}

void ScreenShotPart::onRecting(bool recting) {
	_recting = recting;
	if (recting) {
		_paint->setPen(&_rectPen);
	}
	setTextsTransparent(isDrawingTool());
	placeBars(false, false);
}

void ScreenShotPart::onElipsing(bool elipsing) {
	_elipsing = elipsing;
	if (elipsing) {
		_paint->setPen(&_ellipsePen);
	}
	setTextsTransparent(isDrawingTool());
	placeBars(false, false);
}

void ScreenShotPart::onTexting(bool texting) {
	_texting = texting;
	if (texting) {
		_text->setPen(&_textPen);
	}
	setTextsTransparent(isDrawingTool());
	placeBars(false, false);
}

// While a drawing tool is on, presses go through the text boxes to the overlay, so strokes can
// start on top of them. The text being edited is finished first. Removed boxes leave null entries,
// which are skipped.
void ScreenShotPart::setTextsTransparent(bool on) {
	if (_nowText && on) {
		finishText(true);
	}
	for (const auto text : _texts) {
		if (text) {
			text->setAttribute(Qt::WA_TransparentForMouseEvents, on);
		}
	}
}

void ScreenShotPart::clampToSelection() {
	// With a selection ending at x 499, a mouse at 620 draws to 499.
	_end.setX(qMax(qMin(_end.x(), _selection.right()), _selection.left()));
	_end.setY(qMax(qMin(_end.y(), _selection.bottom()), _selection.top()));
}

void ScreenShotPart::drawStroke() {
	const auto tl = topLeftOf(_start, _end);
	const auto br = bottomRightOf(_start, _end);
	// Starting again from the saved picture wipes the shape of the previous move, so one rectangle
	// or ellipse remains. Freehand segments have to add up and skip this.
	if (_recting || _elipsing) {
		*_layer = _strokeBase;
	}
	if (_selected) {
		QPainter p(_layer);
		p.setRenderHint(QPainter::Antialiasing);
		if (_painting) {
			p.setPen(_paintPen);
			p.drawLine(_start, _end);
		} else if (_recting) {
			p.setPen(_rectPen);
			p.drawRect(QRect(tl, br));
		} else if (_elipsing) {
			p.setPen(_ellipsePen);
			p.drawEllipse(QRect(tl, br));
		}
	}
	// Strokes stay inside the selection, but for half a pen's width.
	const auto pen = int(qMax(_paintPen.widthF(), qMax(_rectPen.widthF(), _ellipsePen.widthF()))) + 2;
	update(_selection.adjusted(-pen, -pen, pen, pen));
}

void ScreenShotPart::growDrawnBox() {
	if (!isDrawingTool()) {
		return;
	}
	const auto grow = [&](QPoint point) {
		_drawnTopLeft = topLeftOf(_drawnTopLeft, point);
		_drawnBottomRight = bottomRightOf(_drawnBottomRight, point);
	};
	if (_painting) {
		grow(_end);
	} else {
		// The mouse may have gone in any direction from _start, so both ordered corners are added.
		grow(topLeftOf(_start, _end));
		grow(bottomRightOf(_start, _end));
	}
}

// The arguments come in as the drawn box and go out joined with the text boxes. An x of -1 means
// no box, before and after. A drawing from (100, 100) to (150, 150) and a text from (140, 120) to
// (220, 160) give (100, 100) to (220, 160).
void ScreenShotPart::annotationBounds(QPoint &topLeft, QPoint &bottomRight) const {
	QPoint e1(-1, -1);
	QPoint e2(-1, -1);
	if (_nowText) {
		e1 = _nowText->geometry().topLeft();
		e2 = _nowText->geometry().bottomRight();
	}
	for (const auto text : _texts) {
		if (!text) {
			continue;
		}
		const auto g = text->geometry();
		if (e1.x() == -1) {
			e1 = g.topLeft();
			e2 = g.bottomRight();
		} else {
			e1 = topLeftOf(e1, g.topLeft());
			e2 = bottomRightOf(e2, g.bottomRight());
		}
	}
	if (topLeft.x() == -1) {
		topLeft = e1;
		bottomRight = e2;
	} else if (e1.x() != -1) {
		topLeft = topLeftOf(topLeft, e1);
		bottomRight = bottomRightOf(bottomRight, e2);
	}
}

void ScreenShotPart::startText(QPoint p) {
	// The index is the box's place in _texts for good. Removal leaves a null entry instead of
	// shifting the rest, so the indexes held by editors and history stay valid.
	const auto index = _texts.size();
	_nowText = new ScreenShotEditor(this, &_selection, index);
	changeFont();
	_nowText->moveTo(p);
	_nowText->show();
	_nowText->setFocus();
	_texts.push_back(_nowText);
	pushTextHistory(index, true, p);
	connect(_nowText, &ScreenShotEditor::textsIndexChanged, this, &ScreenShotPart::setNowText);
	connect(_nowText, &ScreenShotEditor::fontChanged, this, &ScreenShotPart::changeFont);
	connect(_nowText, &ScreenShotEditor::mouseInTextChanged, this, &ScreenShotPart::setMouseInText);
	connect(_nowText, &ScreenShotEditor::cursorRectChanged, this, &ScreenShotPart::setNowTextCursorColor);
}

// An empty box is dropped with its own history entries only: the user's other changes stay.
void ScreenShotPart::finishText(bool focusOverlay) {
	if (!_nowText) {
		return;
	}
	if (focusOverlay) {
		setFocus();
	}
	// Kept in a local so that _nowText can be cleared before the box is removed.
	const auto text = _nowText;
	text->hideFrame();
	_nowText = nullptr;
	if (text->toPlainText().isEmpty()) {
		removeTextBox(text->index());
	}
}

void ScreenShotPart::removeTextBox(int index) {
	if (index < 0 || index >= _texts.size() || !_texts[index]) {
		return;
	}
	const auto text = _texts[index];
	_texts[index] = nullptr;
	if (_nowText == text) {
		setFocus();
		_nowText = nullptr;
	}
	if (_mouseInText == text) {
		_mouseInText = nullptr;
	}
	text->hide();
	// Deferred, because the call can come from a signal of the editor itself.
	text->deleteLater();

	QStack<int> history;
	QStack<TextStep> textHistory;
	// _history lists the kinds of all steps, and the n-th 2 in it belongs to the n-th entry of
	// _textHistory, so both are walked and rebuilt together. With kinds 0, 2, 2, 1 and text
	// entries for boxes 0 and 1, removing box 0 leaves 0, 2, 1 and the entry for box 1.
	auto step = 0;
	for (const auto kind : _history) {
		if (kind == 2) {
			const auto &entry = _textHistory[step++];
			if (entry.index == index) {
				continue;
			}
			textHistory.push(entry);
		}
		history.push(kind);
	}
	_history = history;
	_textHistory = textHistory;
	_bar->setUndoDisabled(_history.isEmpty());
}

void ScreenShotPart::setNowText(int index) {
	const auto text = _texts.value(index);
	if (!text) {
		return;
	}
	if (_nowText && _nowText != text) {
		// Clicked straight into another box: the one left behind is finished.
		finishText(false);
	}
	_nowText = text;
	// The pen takes over the look of this box. Otherwise the next changeFont() would give it the
	// look of the box edited before.
	_textPen.setColor(text->textColor());
	_textPen.setWidth(int(text->currentCharFormat().fontPointSize()));
	_text->setPen(&_textPen);
}

void ScreenShotPart::setMouseInText(int index) {
	_mouseInText = (index < 0) ? nullptr : _texts.value(index);
}

void ScreenShotPart::dragText() {
	if (!_nowText) {
		return;
	}
	auto q = (_end - _start) + _nowText->pos();
	q.setX(qMax(q.x(), _selection.left()));
	q.setY(qMax(q.y(), _selection.top()));
	// The right and lower limits are applied last and win if the text is larger than the
	// selection. With a right side at 500 and a text 120 wide, x is at most 380.
	const auto s = _nowText->minTextSize();
	if (q.y() + s.height() > _selection.bottom()) {
		q.setY(_selection.bottom() - s.height());
	}
	if (q.x() + s.width() > _selection.right()) {
		q.setX(_selection.right() - s.width());
	}
	_nowText->moveTo(q);
}

// The whole text takes the pen's colour and size as character formats, so text typed to look like
// markup stays as typed.
void ScreenShotPart::changeFont() {
	if (!_nowText) {
		return;
	}
	_nowText->setTextColor(_textPen.color());
	// The width of _textPen serves as the font size in points. This call covers text typed from
	// now on, the merge below what is already there; merging leaves other format properties alone.
	_nowText->setFontPointSize(_textPen.width());
	if (!_nowText->toPlainText().isEmpty()) {
		QTextCharFormat format;
		format.setForeground(_textPen.color());
		format.setFontPointSize(_textPen.width());
		QTextCursor all(_nowText->document());
		all.select(QTextCursor::Document);
		all.mergeCharFormat(format);
		_nowText->adjustSize();
	}
}

void ScreenShotPart::setNowTextCursorColor(const QRect &rect) {
	if (!_nowText) {
		return;
	}
	const auto p = _nowText->pos() + rect.topLeft() + QPoint(rect.width() / 2, rect.height() / 2);
	const auto c = shownColorAt(p);
	// The weights add up to 128, so the shift by 7 brings the sum back to 0 to 255. Pure green
	// gives 149 and a black cursor, pure red 75 and a white one. The text keeps its own colour
	// from changeFont().
	const auto luma = (38 * c.red() + 75 * c.green() + 15 * c.blue()) >> 7;
	auto palette = _nowText->palette();
	palette.setColor(QPalette::Text, QColor(luma > 127 ? "black" : "white"));
	_nowText->setPalette(palette);
}

// History.

void ScreenShotPart::pushHistory(int kind) {
	_history.push(kind);
	if (kind == 0) {
		_selectionHistory.push(_selection);
	} else if (kind == 1) {
		_layerHistory.push(_layer);
		_drawnTopLeftHistory.push(_drawnTopLeft);
		_drawnBottomRightHistory.push(_drawnBottomRight);
	}
	_bar->setUndoDisabled(false);
}

void ScreenShotPart::pushTextHistory(int index, bool created, QPoint from) {
	_history.push(2);
	// Unlike the other kinds, a text step stores where the box was before, so undo() needs no
	// earlier entry to go back to.
	_textHistory.push(TextStep{ index, created, from });
	_bar->setUndoDisabled(false);
}

void ScreenShotPart::undo() {
	if (_history.isEmpty()) {
		return;
	}
	const auto kind = _history.pop();
	if (kind == 0) {
		_selectionHistory.pop();
		_selection = _selectionHistory.top();
		repaintMask(false);
		// Forced, because the bar has to follow the restored selection although no drag is going
		// on.
		placeBars(false, true);
	} else if (kind == 1) {
		// The popped layer is the one _layer points to, so _layer must be set anew at once. With a
		// base and two strokes on the stack, the second stroke is deleted and the first is current
		// again.
		delete _layerHistory.pop();
		_layer = _layerHistory.top();
		_drawnTopLeftHistory.pop();
		_drawnBottomRightHistory.pop();
		_drawnTopLeft = _drawnTopLeftHistory.top();
		_drawnBottomRight = _drawnBottomRightHistory.top();
		update();
	} else if (kind == 2) {
		const auto step = _textHistory.pop();
		const auto text = _texts.value(step.index);
		if (text && step.created) {
			// Its later entries are above this one and already gone.
			_history.push(2);
			_textHistory.push(step);
			removeTextBox(step.index);
		} else if (text) {
			text->moveTo(step.from);
		}
	}
	// Steps on top whose box is gone are dropped from both stacks, so the next undo does not hit a
	// step without effect.
	while (!_history.isEmpty() && _history.top() == 2 && !_texts.value(_textHistory.top().index)) {
		_history.pop();
		_textHistory.pop();
	}
	_bar->setUndoDisabled(_history.isEmpty());
}
