#pragma once

// The box layer: a widget over the whole window that dims it, draws the shadow around the box on
// top, fades in and out, keeps the boxes covered by the top one and routes keys, clicks and the
// focus. A window owns at most one open layer at a time through its WindowBoxLayer.

#include "gui/animation.h"
#include "gui/boxshadow.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

class LayeredWidget;
class WindowBoxLayer;

class BackgroundWidget : public QWidget, public Animated {
	Q_OBJECT

public:
	BackgroundWidget(QWidget *parent, LayeredWidget *box, bool drawShadow);
	~BackgroundWidget() override;

	// Ends the show animation at once.
	void showAtOnce();
	void beginLayerHide();
	// Shows box on top at once; the current box waits hidden underneath.
	void pushBox(LayeredWidget *box);
	// Takes box out of the layer without deleting it; true when the layer started to hide.
	bool takeOutBox(LayeredWidget *box);
	bool acceptsFocus() const;
	void setInnerFocus();
	bool coversRect(const QRect &globalRect) const;
	void setModal(bool modal) {
		_modal = modal;
	}

	bool animStep(double ms) override;

	LayeredWidget *currentBox() const {
		return _box;
	}
	const QList<LayeredWidget *> &stackedBoxes() const {
		return _stack;
	}
	bool hiding() const {
		return _hiding;
	}
	bool modal() const {
		return _modal;
	}
	double backgroundOpacity() const {
		return a_bg.current();
	}

public slots:
	void onClose();
	// The current box closed: the next stacked box shows (false) or the layer hides (true).
	bool onInnerClose();
	void boxDestroyed(QObject *obj);

signals:
	// A box that outlives its layer was taken out, alive and hidden, as the layer began to go.
	void boxKept(LayeredWidget *box);

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void keyPressEvent(QKeyEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	void connectBox(LayeredWidget *box);
	void disconnectBox(LayeredWidget *box);
	// Takes the boxes that outlive the layer out of it, before it fades.
	void keepOutliving();
	// Whether a press outside the box or Escape closes the layer.
	bool closesOnOutside() const;
	// Lays the current box out and ends its fade: it shows at full opacity at once.
	void showCurrentAtOnce();

	LayeredWidget *_box = nullptr;
	QList<LayeredWidget *> _stack;
	anim::FloatValue a_bg;
	anim::Transition _transition = anim::easeOutCirc;
	bool _hiding = false;
	BoxShadow _shadow;
	bool _modal = false;
	bool _drawShadow = true;
};

// What a window does with its box layer: shows a box in a new layer, hands further boxes to the
// open one, closes it and deletes it once it has faded out.
class WindowBoxLayer : public QObject {
	Q_OBJECT

public:
	explicit WindowBoxLayer(QWidget *window);
	~WindowBoxLayer() override;

	QWidget *window() const {
		return _window;
	}
	BackgroundWidget *layer() const {
		return _layer;
	}

	// Closes an open layer at once, then shows box in a new one.
	void showBox(LayeredWidget *box, bool forceFast = false, bool modal = false, bool noShadow = false);
	// Shows box above the open layer's box, or as showBox when no layer is open.
	void replaceBox(LayeredWidget *box, bool forceFast = false, bool modal = false, bool noShadow = false);
	void hideBox(bool fast = false);
	bool isBoxShown() const {
		return _layer != nullptr;
	}
	void takeOutBox(LayeredWidget *box);
	// The layer's fade-out ended: it goes on the next pass of the event loop.
	void layerFadedOut(BackgroundWidget *layer);
	void dropLayer(BackgroundWidget *layer);
	// Gives the focus to the layer's box; false when the layer does not take it.
	bool setInnerFocus();
	bool coversRect(const QRect &globalRect) const;

signals:
	// The window should give the focus to its own widgets (the layer hides or is gone).
	void innerFocusWanted();
	// A faded-out layer was removed.
	void layerHidden();

protected:
	bool eventFilter(QObject *watched, QEvent *e) override;

private:
	void onLayerHidden();
	BackgroundWidget *newLayer(LayeredWidget *box, bool drawShadow);
	void keepBox(LayeredWidget *box);
	// A kept box shows again once no other layer is open.
	void showKeptLater();
	void showKept();

	QWidget *_window = nullptr;
	BackgroundWidget *_layer = nullptr;
	// The layer whose fade-out ended; a newer layer opened meanwhile is left alone.
	QPointer<BackgroundWidget> _fadedOut;
	// A box that outlived its layer and waits to be shown again.
	QPointer<LayeredWidget> _kept;
};

// The box layer of the main window; null before the window exists and after it is gone.
WindowBoxLayer *mainBoxLayer();
void setMainBoxLayer(WindowBoxLayer *layer);

// The main window's box layer operations. Without a main window a box cannot be shown and is
// deleted, so that nobody waits on it.
void showBoxInMainWindow(LayeredWidget *box, bool forceFast = false, bool modal = false, bool noShadow = false);
void replaceBoxInMainWindow(LayeredWidget *box, bool forceFast = false, bool modal = false, bool noShadow = false);
void hideMainWindowBox(bool fast = false);
void takeOutMainWindowBox(LayeredWidget *box);
