#pragma once

// What the box layer sees of whatever it shows: a box, a panel over the window. Its own header so
// that the layers that only hand a box over (to the shell, to be shown) need none of the boxes.

#include "gui/twidget.h"

class LayeredWidget : public TWidget {
	Q_OBJECT

public:
	using TWidget::TWidget;

	// dt is the layer's animation progress: 0 to 1, a little more on its last step.
	virtual void animStep(double dt) {
	}
	virtual void onParentResize() = 0;
	// The layer starts to fade out.
	virtual void beginHide() {
	}
	virtual void focusInner() {
		setFocus();
	}
	// A box that lives longer than the layer it is shown in (a running call's): a click outside
	// or Escape does not close it, and a layer that goes for another box takes it out alive and
	// shows it again once the window's layer is free.
	virtual bool outlivesLayer() const {
		return false;
	}

signals:
	void closed();
	void resized();

protected:
	// Presses on the box stay with it: only a press outside reaches the layer.
	void mousePressEvent(QMouseEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
};
