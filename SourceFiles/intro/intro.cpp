#include "intro/intro.h"

#include "lang/lang.h"
#include "style/style.h"

#include <QPainter>

IntroWidget::IntroWidget(QWidget *parent, bool skipFirstStep) : QWidget(parent), _skipFirstStep(skipFirstStep) {
}

void IntroWidget::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	p.fillRect(rect(), st::wndBG->brush);
	p.setFont(st::passcodeHeaderFont->qfont);
	p.setPen(st::black->pen);
	p.drawText(rect(), Qt::AlignCenter, lang(lng_app_title));
}
