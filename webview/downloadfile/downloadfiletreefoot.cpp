/*
 * Lays out the clear button at the right of the footer, forwards its click as clearAll and paints
 * a white to grey band along the top edge.
 */
#include "downloadfile/downloadfiletreefoot.h"

#include "pexichatwbconfigure.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>

DownloadFileTreeFoot::DownloadFileTreeFoot(QWidget *parent) : QWidget(parent) {
	_clearAll.setText(PexiChatWBConfigure::WebFileRemoveAllText());
	_clearAll.setFixedSize(convertScale(100), convertScale(44));
	_clearAll.setCursor(Qt::PointingHandCursor);
	const auto font = PexiChatWBConfigure::font();
	// pixelSize() is -1 for a font sized in points, which would make a useless style rule, so 14
	// scaled pixels stand in.
	const auto pixels = font.pixelSize() > 0 ? font.pixelSize() : convertScale(14);
	_clearAll.setStyleSheet(QStringLiteral(
		"border:1px solid lightGray;border-radius:5px;font-size:%1px;font-family:%2;color:#999999")
		.arg(pixels).arg(font.family()));
	connect(&_clearAll, &QPushButton::clicked, this, &DownloadFileTreeFoot::clearAll);
	const auto layout = new QHBoxLayout(this);
	// Before scaling, 18 above, 44 of button and 18 below add up to the 80 that DownloadFileTree
	// fixes as the footer's height.
	layout->setContentsMargins(convertScale(30), convertScale(18), convertScale(30), convertScale(18));
	layout->addWidget(&_clearAll, 0, Qt::AlignRight);
}

void DownloadFileTreeFoot::paintEvent(QPaintEvent *e) {
	QWidget::paintEvent(e);
	QPainter p(this);
	p.setRenderHint(QPainter::Antialiasing);
	p.setPen(Qt::NoPen);
	const auto band = convertScale(5);
	QLinearGradient gradient(0, 0, 0, band);
	gradient.setColorAt(0, Qt::white);
	gradient.setColorAt(1, Qt::lightGray);
	p.setBrush(gradient);
	p.drawRect(0, 0, width(), band);
}
