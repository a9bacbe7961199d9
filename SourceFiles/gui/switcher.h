// A segmented switch: a row of equally wide text buttons, exactly one of them current. The button
// under the mouse fades to the hover fill and the one the mouse just left fades back.
#pragma once

#include "gui/animation.h"
#include "gui/twidget.h"
#include "style/style.h"

#include <QStringList>

class Switcher : public TWidget, public Animated {
	Q_OBJECT

public:
	Switcher(QWidget *parent, const style::switcher &st);

	// Keeping the current index below the number of labels is the caller's duty: only indices
	// below the label count are painted.
	void setLabels(const QStringList &labels);
	int currentIndex() const {
		return _current;
	}
	void setCurrentIndex(int index);

	int hoveredIndex() const {
		return _hovered;
	}
	int pressedIndex() const {
		return _pressed;
	}
	// The rectangle of button i at the current width: the width shared out with qRound.
	QRect buttonRect(int i) const;

	bool animStep(double ms) override;

signals:
	void changed();

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void mouseReleaseEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void paintEvent(QPaintEvent *e) override;

private:
	void setHovered(int index);

	int _current = 0;
	int _hovered = -1;
	int _previousHovered = -1;
	int _pressed = -1;
	QStringList _labels;
	style::switcher _st;
	anim::ColorValue _hoverColor;
	anim::ColorValue _unhoverColor;
};
