#include "gui/layeredwidget.h"

#include <QMouseEvent>

void LayeredWidget::mousePressEvent(QMouseEvent *e) {
	e->accept();
}

void LayeredWidget::resizeEvent(QResizeEvent *e) {
	emit resized();
}
