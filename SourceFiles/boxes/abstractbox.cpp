#include "boxes/abstractbox.h"

#include "style/style.h"

#include <QKeyEvent>
#include <QPainter>

AbstractBox::AbstractBox(QWidget *parent) : QWidget(parent) {
	setAttribute(Qt::WA_DeleteOnClose);
}

void AbstractBox::onClose() {
	emit closed();
	close();
}

void AbstractBox::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	p.fillRect(rect(), st::wndBG->brush);
}

void AbstractBox::keyPressEvent(QKeyEvent *e) {
	if (e->key() == Qt::Key_Escape) {
		onClose();
	} else {
		QWidget::keyPressEvent(e);
	}
}
