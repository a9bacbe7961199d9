#include "intro/intro.h"

#include "core/logs.h"
#include "lang/lang.h"
#include "style/style.h"

#include <QPainter>

IntroWidget::IntroWidget(QWidget *parent, bool skipFirstStep) : QWidget(parent), _skipFirstStep(skipFirstStep) {
}

void IntroWidget::showFailure(const QString &text) {
	if (_failure == text) {
		return;
	}
	_failure = text;
	if (!text.isEmpty()) {
		PEXI_LOG_INFO(QStringLiteral("App Info: sign-in failure shown: %1").arg(text));
	}
	update();
}

void IntroWidget::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	p.fillRect(rect(), st::wndBG->brush);
	p.setFont(st::passcodeHeaderFont->qfont);
	p.setPen(st::black->pen);
	if (_failure.isEmpty()) {
		p.drawText(rect(), Qt::AlignCenter, lang(lng_app_title));
		return;
	}
	// The name just above the middle, the failure in a column of the login screens' width below it.
	const auto titleHeight = QFontMetrics(st::passcodeHeaderFont->qfont).height();
	const auto middle = height() / 2;
	p.drawText(QRect(0, middle - titleHeight - int(st::introErrTop), width(), titleHeight), Qt::AlignCenter,
		lang(lng_app_title));
	const auto column = qMin(int(st::introErrWidth), width());
	p.setFont(st::introErrFont->qfont);
	p.setPen(st::introErrColor->pen);
	p.drawText(QRect((width() - column) / 2, middle, column, height() - middle),
		Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, _failure);
}
