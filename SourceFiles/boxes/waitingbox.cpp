/*
 * Plays a loading animation centred on a white box marked as not closable; the box is connected to
 * its own finish signal, and emitting that closes it.
 */
#include "boxes/waitingbox.h"

#include "gui/programart.h"

#include <QLabel>
#include <QMovie>
#include <QPainter>

namespace {

constexpr int kLabelSide = 100;

} // namespace

WaitingBox::WaitingBox(QObject *owner)
: AbstractBox(int(st::boxWideWidth))
, _label(new QLabel(this)) {
	setClosable(false);
	setBlueTitle(true);
	setMaxHeight(width());
	initProgramArt();
	// The box is the movie's parent, so the movie lives until the box's children are deleted,
	// after the destructor has stopped it.
	_movie = new QMovie(QStringLiteral(":/ava/art/loading.gif"), QByteArray(), this);
	_label->resize(kLabelSide, kLabelSide);
	_label->setMovie(_movie);
	_label->show();
	_movie->start();
	_label->move((width() - _label->width()) / 2, (height() - _label->height()) / 2);
	connect(this, &WaitingBox::exportHistoryFinish, this, &WaitingBox::onExportFinish);
}

WaitingBox::~WaitingBox() {
	_movie->stop();
}

void WaitingBox::onExportFinish() {
	onClose();
}

void WaitingBox::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	p.setBrush(Qt::white);
	p.setPen(Qt::NoPen);
	p.drawRect(0, 0, width(), height());
}
