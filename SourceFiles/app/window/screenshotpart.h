// The screen capture overlay: one full-screen dialog per screen showing a frozen picture of it.
// The user drags out a selection, may draw on it and write text, and then sends, saves, files to
// the cloud disk or cancels. The screen pressed first owns the capture; the others ignore input.
#pragma once

#include <QDialog>
#include <QList>
#include <QPen>
#include <QPixmap>
#include <QPointer>
#include <QStack>
#include <QVector>

class ScreenShotBar;
class ScreenShotPaint;
class ScreenShotText;
class ScreenShotEditor;

class ScreenShotPart : public QDialog {
	Q_OBJECT

public:
	ScreenShotPart(QWidget *parent, bool hideWindow, int screenIndex);
	~ScreenShotPart() override;

	// One overlay on every screen, in screen order.
	static void openOnAllScreens(bool hideWindow);
	// Puts the picture on the clipboard and offers it in the send preview box of the main window,
	// whose Send uploads it into the open chat. Nothing without a main widget or a picture.
	static void offerPicture(const QPixmap &picture);

	// Shared by the overlays of all screens: the screen that took the first press (-1: none yet)
	// and the open overlays.
	static int _nowScreenIndex;
	static QList<ScreenShotPart*> _screenShotParts;

	// What the overlay holds, for its tests and pictures.
	int screenIndex() const { return _screenIndex; }
	bool selected() const { return _selected; }
	QRect selection() const { return _selection; }
	const QPixmap &grabbed() const { return _screen; }
	// The drawing layer; a transparent one while nothing was ever drawn.
	QPixmap layer() const { return _layer->isNull() ? blankLayer() : *_layer; }
	QPoint drawnTopLeft() const { return _drawnTopLeft; }
	QPoint drawnBottomRight() const { return _drawnBottomRight; }
	int historySize() const { return _history.size(); }
	ScreenShotBar *bar() const { return _bar; }
	ScreenShotPaint *paintPanel() const { return _paint; }
	ScreenShotText *textPanel() const { return _text; }
	bool barAbove() const { return _barAbove; }
	const QVector<ScreenShotEditor*> &texts() const { return _texts; }
	ScreenShotEditor *nowText() const { return _nowText; }
	// The picture as it would be delivered: the selection with its strokes and texts.
	QPixmap outputPicture();
	// The file name the picture is written under after a save, with the extension of the chosen
	// filter when the name has none; empty for an unknown filter.
	static QString saveFileName(const QString &chosen, const QString &filter);

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void mouseReleaseEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void keyPressEvent(QKeyEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void showEvent(QShowEvent *e) override;
	void reject() override;

private slots:
	void savePixMap();
	void onPainting(bool painting);
	void onRecting(bool recting);
	void onElipsing(bool elipsing);
	void onTexting(bool texting);
	void undo();
	void exit();
	void save();
	void collect();
	void changeFont();
	void setNowText(int index);
	void setMouseInText(int index);
	void setNowTextCursorColor(const QRect &rect);

private:
	// Whether anything was drawn on the layer (strokes, shapes).
	bool hasDrawing() const;
	// A transparent layer of the grab's size, made when the first stroke starts.
	QPixmap blankLayer() const;
	// One text box entry of the history: its creation, or a move from an earlier place.
	struct TextStep {
		int index = -1;
		bool created = false;
		QPoint from;
	};

	bool ignoresInput() const;
	int hitTest(QPoint p) const;
	void updateCursor(QPoint p);
	void updateSelection();
	QRect movedSelection() const;
	void repaintMask(bool forOutput);
	QRegion maskDamage(const QRect &selection) const;
	QRect sizeLabelRect(const QRect &selection) const;
	QFont sizeLabelFont() const;
	QColor shownColorAt(QPoint p) const;
	void placeBars(bool hide, bool force);
	bool isDrawingTool() const;

	void clampToSelection();
	void drawStroke();
	void growDrawnBox();
	void annotationBounds(QPoint &topLeft, QPoint &bottomRight) const;
	void startText(QPoint p);
	void finishText(bool focusOverlay);
	void setTextsTransparent(bool on);
	void dragText();
	void pushHistory(int kind);
	void pushTextHistory(int index, bool created, QPoint from);
	void removeTextBox(int index);
	void closeAll();
	void showMainWindow();

	bool _hideWindow = false;
	bool _drawing = false;
	bool _selected = false;
	bool _movingText = false;
	int _dragMode = 4;
	bool _painting = false;
	bool _recting = false;
	bool _elipsing = false;
	bool _texting = false;
	bool _barAbove = false;
	QPixmap _screen;
	// The mask, frame, handles and size label are painted over the grab in paintEvent, only
	// where a move changed them: copying the whole screen per move misses a frame on big screens.
	bool _maskShown = false;
	bool _maskForOutput = false;
	QRect _paintedSelection;
	QPixmap _strokeBase;
	QPixmap *_layer = nullptr;
	int _anchor = 0;
	QPoint _start;
	QPoint _end;
	QPoint _drawnTopLeft = QPoint(-1, -1);
	QPoint _drawnBottomRight = QPoint(-1, -1);
	QRect _selection = QRect(0, 0, 0, 0);
	QPoint _textMoveFrom;
	ScreenShotEditor *_nowText = nullptr;
	ScreenShotEditor *_mouseInText = nullptr;
	QPen _paintPen;
	QPen _rectPen;
	QPen _ellipsePen;
	QPen _textPen;
	ScreenShotBar *_bar = nullptr;
	ScreenShotPaint *_paint = nullptr;
	ScreenShotText *_text = nullptr;
	QStack<int> _history;
	QVector<ScreenShotEditor*> _texts;
	QStack<TextStep> _textHistory;
	QStack<QPixmap*> _layerHistory;
	QStack<QRect> _selectionHistory;
	QStack<QPoint> _drawnTopLeftHistory;
	QStack<QPoint> _drawnBottomRightHistory;
	int _screenIndex = 0;
};
