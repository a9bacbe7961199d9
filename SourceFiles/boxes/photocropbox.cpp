#include "boxes/photocropbox.h"

#include "boxes/boxhost.h"
#include "lang/lang.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpression>

namespace {

constexpr int kCropInset = 20;
constexpr int kMaxResult = 1280;
constexpr int kMinResult = 320;

QString captionFor(const QString &peer) {
	static const QRegularExpression user(QStringLiteral("^u\\d*$"));
	static const QRegularExpression group(QStringLiteral("^u\\d*_\\d*$"));
	if (user.match(peer).hasMatch()) {
		return lang(lng_settings_crop_profile);
	} else if (group.match(peer).hasMatch()) {
		return lang(lng_create_group_crop);
	}
	return QString();
}

} // namespace

PhotoCropBox::PhotoCropBox(const QImage &img, const QString &peer, bool upload)
: AbstractBox(int(st::boxWideWidth))
, _caption(captionFor(peer))
, _done(this, lang(lng_settings_save), st::defaultBoxButton)
, _cancel(this, lang(lng_cancel), st::cancelBoxButton)
, _img(img)
, _peer(peer) {
	connect(&_done, &Button::clicked, this, &PhotoCropBox::onSend);
	connect(&_cancel, &Button::clicked, this, &AbstractBox::onClose);
	if (!_peer.isEmpty() && upload) {
		connect(this, &PhotoCropBox::ready, this, &PhotoCropBox::onReady);
	}

	const auto room = int(st::boxWideWidth) - st::boxPhotoPadding.left() - st::boxPhotoPadding.right();
	if (!_img.isNull()) {
		_thumb = QPixmap::fromImage(_img.scaled(room, room, Qt::KeepAspectRatio, Qt::SmoothTransformation), Qt::ColorOnly);
	}
	_thumbw = _thumb.width();
	_thumbh = _thumb.height();
	// A very wide or tall picture is lower than the inset: the square still fits inside it.
	const auto shorter = std::min(_thumbw, _thumbh);
	_cropw = std::clamp(shorter - kCropInset, std::min(1, shorter), shorter);
	_cropx = (_thumbw - _cropw) / 2;
	_cropy = (_thumbh - _cropw) / 2;
	_thumbx = (int(st::boxWideWidth) - _thumbw) / 2;
	_thumby = st::boxPhotoPadding.top();
	setMouseTracking(true);
	resizeMaxHeight(int(st::boxWideWidth), st::boxPhotoPadding.top() + _thumbh + st::boxPhotoPadding.bottom()
		+ st::boxTextFont->height + int(st::cropSkip) + st::boxButtonPadding.top() + _done.height()
		+ st::boxButtonPadding.bottom());
	prepareLayout();
}

int PhotoCropBox::hitTest(const QPoint &pos) const {
	const auto p = pos - QPoint(_thumbx, _thumby);
	const auto s = int(st::cropPointSize);
	const auto d = -s / 2;
	if (QRect(_cropx + d, _cropy + d, s, s).contains(p)) {
		return DragTopLeft;
	} else if (QRect(_cropx + _cropw + d, _cropy + d, s, s).contains(p)) {
		return DragTopRight;
	} else if (QRect(_cropx + _cropw + d, _cropy + _cropw + d, s, s).contains(p)) {
		return DragBottomRight;
	} else if (QRect(_cropx + d, _cropy + _cropw + d, s, s).contains(p)) {
		return DragBottomLeft;
	} else if (QRect(_cropx, _cropy, _cropw, _cropw).contains(p)) {
		return DragMove;
	}
	return DragNone;
}

void PhotoCropBox::mousePressEvent(QMouseEvent *e) {
	if (e->button() == Qt::LeftButton) {
		_downState = hitTest(e->pos());
		_fromposx = e->pos().x();
		_fromposy = e->pos().y();
		_fromcropx = _cropx;
		_fromcropy = _cropy;
		_fromcropw = _cropw;
	}
	AbstractBox::mousePressEvent(e);
}

void PhotoCropBox::mouseReleaseEvent(QMouseEvent *e) {
	if (_downState) {
		_downState = DragNone;
		mouseMoveEvent(e);
	}
}

int PhotoCropBox::minimumRule(int d, int fromSide) const {
	// Never below the minimum side, nor above what the picture can hold.
	const auto minimum = std::min(int(st::cropMinSize), std::min(_thumbw, _thumbh));
	return (fromSide - d < minimum) ? (fromSide - minimum) : d;
}

void PhotoCropBox::setCrop(int x, int y, int side) {
	if (x != _cropx || y != _cropy || side != _cropw) {
		_cropx = x;
		_cropy = y;
		_cropw = side;
		update();
	}
}

void PhotoCropBox::mouseMoveEvent(QMouseEvent *e) {
	if (_downState && !(e->buttons() & Qt::LeftButton)) {
		mouseReleaseEvent(e);
	}
	const auto x = e->pos().x();
	const auto y = e->pos().y();
	const auto fl = _fromcropx;
	const auto ft = _fromcropy;
	const auto fs = _fromcropw;
	switch (_downState) {
	case DragTopLeft: {
		auto d = std::min(x - _fromposx, y - _fromposy);
		if (fl + d < 0) d = -fl;
		if (ft + d < 0) d = -ft;
		d = minimumRule(d, fs);
		setCrop(fl + d, ft + d, fs - d);
	} break;
	case DragTopRight: {
		auto d = std::min(_fromposx - x, y - _fromposy);
		if (fl + fs - d > _thumbw) d = fl + fs - _thumbw;
		if (ft + d < 0) d = -ft;
		d = minimumRule(d, fs);
		setCrop(fl, ft + d, fs - d);
	} break;
	case DragBottomRight: {
		auto d = std::min(_fromposx - x, _fromposy - y);
		if (fl + fs - d > _thumbw) d = fl + fs - _thumbw;
		if (ft + fs - d > _thumbh) d = ft + fs - _thumbh;
		d = minimumRule(d, fs);
		setCrop(fl, ft, fs - d);
	} break;
	case DragBottomLeft: {
		auto d = std::min(x - _fromposx, _fromposy - y);
		if (fl + d < 0) d = -fl;
		if (ft + fs - d > _thumbh) d = ft + fs - _thumbh;
		d = minimumRule(d, fs);
		setCrop(fl + d, ft, fs - d);
	} break;
	case DragMove: {
		auto dx = x - _fromposx;
		auto dy = y - _fromposy;
		if (fl + dx < 0) {
			dx = -fl;
		} else if (fl + fs + dx > _thumbw) {
			dx = _thumbw - fl - fs;
		}
		if (ft + dy < 0) {
			dy = -ft;
		} else if (ft + fs + dy > _thumbh) {
			dy = _thumbh - ft - fs;
		}
		setCrop(fl + dx, ft + dy, fs);
	} break;
	default: break;
	}
	const auto state = _downState ? _downState : hitTest(e->pos());
	switch (state) {
	case DragTopLeft:
	case DragBottomRight: setCursor(Qt::SizeFDiagCursor); break;
	case DragTopRight:
	case DragBottomLeft: setCursor(Qt::SizeBDiagCursor); break;
	case DragMove: setCursor(Qt::SizeAllCursor); break;
	default: setCursor(Qt::ArrowCursor); break;
	}
}

void PhotoCropBox::keyPressEvent(QKeyEvent *e) {
	if (e->key() == Qt::Key_Enter || e->key() == Qt::Key_Return) {
		onSend();
	} else {
		AbstractBox::keyPressEvent(e);
	}
}

void PhotoCropBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	p.setFont(st::boxTextFont->qfont);
	p.setPen(st::boxPhotoTextFg->pen);
	p.drawText(QRect(st::boxPhotoPadding.left(), st::boxPhotoPadding.top() + _thumbh + st::boxPhotoPadding.bottom(),
		width() - st::boxPhotoPadding.left() - st::boxPhotoPadding.right(), st::boxTextFont->height),
		_caption, QTextOption(Qt::AlignHCenter | Qt::AlignTop));

	p.translate(_thumbx, _thumby);
	p.drawPixmap(0, 0, _thumb);
	p.setOpacity(0.5);
	if (_cropy > 0) {
		p.fillRect(QRect(0, 0, _cropx + _cropw, _cropy), st::black->brush);
	}
	if (_cropx + _cropw < _thumbw) {
		p.fillRect(QRect(_cropx + _cropw, 0, _thumbw - _cropx - _cropw, _cropy + _cropw), st::black->brush);
	}
	if (_cropy + _cropw < _thumbh) {
		p.fillRect(QRect(_cropx, _cropy + _cropw, _thumbw - _cropx, _thumbh - _cropy - _cropw), st::black->brush);
	}
	if (_cropx > 0) {
		p.fillRect(QRect(0, _cropy, _cropx, _thumbh - _cropy), st::black->brush);
	}
	const auto s = int(st::cropPointSize);
	const auto d = -s / 2;
	p.fillRect(QRect(_cropx + d, _cropy + d, s, s), st::white->brush);
	p.fillRect(QRect(_cropx + _cropw + d, _cropy + d, s, s), st::white->brush);
	p.fillRect(QRect(_cropx + _cropw + d, _cropy + _cropw + d, s, s), st::white->brush);
	p.fillRect(QRect(_cropx + d, _cropy + _cropw + d, s, s), st::white->brush);
}

void PhotoCropBox::resizeEvent(QResizeEvent *e) {
	const auto top = height() - st::boxButtonPadding.bottom() - _done.height();
	_done.move(width() - st::boxButtonPadding.right() - _done.width(), top);
	_cancel.move(width() - st::boxButtonPadding.right() - _done.width() - st::boxButtonPadding.left() - _cancel.width(),
		top);
}

void PhotoCropBox::onSend() {
	if (_img.isNull() || !_thumbw || !_thumbh) {
		onClose();
		return;
	}
	auto img = _img;
	if (img.width() < _thumb.width()) {
		img = _thumb.toImage();
	}
	const auto fx = double(_cropx) / _thumbw;
	const auto fy = double(_cropy) / _thumbh;
	const auto fw = double(_cropw) / _thumbw;
	auto fromx = int(img.width() * fx);
	auto fromy = int(img.height() * fy);
	auto side = int(img.width() * fw);
	if (fromx < 0) {
		fromx = 0;
	}
	if (fromx + side > img.width()) {
		side = img.width() - fromx;
	}
	if (fromy < 0) {
		fromy = 0;
	}
	if (fromy + side > img.height()) {
		side = img.height() - fromy;
	}
	const auto cropped = img.copy(fromx, fromy, side, side);
	QImage tosend;
	if (cropped.width() > kMaxResult) {
		tosend = cropped.scaled(kMaxResult, kMaxResult, Qt::KeepAspectRatio, Qt::SmoothTransformation);
	} else if (cropped.width() < kMinResult) {
		tosend = cropped.scaled(kMinResult, kMinResult, Qt::KeepAspectRatio, Qt::SmoothTransformation);
	} else {
		tosend = cropped.copy();
	}
	emit ready(tosend);
	onClose();
}

void PhotoCropBox::onReady(const QImage &tosend) {
	boxHost().uploadProfilePhoto(tosend, _peer);
}

void PhotoCropBox::hideChildren() {
	_done.hide();
	_cancel.hide();
}

void PhotoCropBox::showChildren() {
	_done.show();
	_cancel.show();
}
