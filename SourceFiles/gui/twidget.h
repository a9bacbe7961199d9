// The program's widget base: parents learn when the mouse moves between them and a child, and
// widgets can prepare themselves before being rendered into a pixmap.
#pragma once

#include "core/types.h"
#include "style/style_core.h"

#include <QPixmap>
#include <QRect>
#include <QWidget>

class TWidget : public QWidget {
	Q_OBJECT

public:
	explicit TWidget(QWidget *parent = nullptr) : QWidget(parent) {
	}

	TWidget *parentTWidget() const {
		return qobject_cast<TWidget *>(parentWidget());
	}

	virtual void mouseLeftToChild(QEvent *e) {
	}
	virtual void mouseEnteredFromChild(QEvent *e) {
	}
	virtual void prepareForGrab() {
	}
	virtual void finishGrab() {
	}

protected:
	bool event(QEvent *e) override {
		return QWidget::event(e);
	}
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;
};

// A strip filled with one style colour: a flat shadow or separator line.
class PlainShadow : public TWidget {
public:
	PlainShadow(QWidget *parent, const style::Color &color) : TWidget(parent), _color(&color) {
	}

protected:
	void paintEvent(QPaintEvent *e) override;

private:
	const style::Color *_color = nullptr;
};

// Delivers the resize events a widget and its children have not seen yet, so that their geometry
// is valid before they are painted or grabbed.
void ensureWidgetResized(QWidget *target);

// The widget (or the part rect of it; a null rect is all of it) rendered into a transparent pixmap
// at the screen's pixel ratio, between the widget's prepareForGrab and finishGrab.
QPixmap grabWidget(TWidget *target, QRect rect = QRect());
