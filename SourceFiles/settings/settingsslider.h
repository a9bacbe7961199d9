#pragma once

// A discrete slider: a handle on a bar with a fixed number of evenly spaced positions, chosen by a
// click or a drag. Ready for a choice such as the interface scale; no screen places it yet.

#include "core/types.h"
#include "style/style.h"

#include <QWidget>

class Slider : public QWidget {
	Q_OBJECT

public:
	Slider(QWidget *parent, const style::slider &st, int32 count, int32 sel);

	int32 selected() const { return _selected; }
	// Emits changed when the position differs; the position is not checked.
	void setSelected(int32 sel);

	// Where the handle's left edge is for a position, and the position a pointer x chooses.
	int handleLeft(int32 position) const;
	int32 positionAt(int x) const;

signals:
	// A new position was chosen: the argument is the one reported before, selected() the new one.
	void changed(int32 oldSelected);

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void mouseReleaseEvent(QMouseEvent *e) override;
	void paintEvent(QPaintEvent *e) override;

private:
	int handleWidth() const;
	int handleHeight() const;

	int32 _count = 0;
	int32 _selected = 0;
	int32 _reported = 0;
	style::slider _st;
	bool _dragging = false;
};

// "100%", "125%", "150%", "200%" for the scales 1 to 4; empty for any other.
QString scaleLabel(int scale);
// The scale in use: the chosen one, or the screen's while the choice is automatic (0).
bool isCurrentScale(int scale);
