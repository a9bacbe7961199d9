#include "boxes/photosendbox.h"

#include "core/settings.h"
#include "gui/text/format_text.h"
#include "lang/lang.h"

#include <QFileInfo>
#include <QKeyEvent>

#include <cmath>

namespace {

constexpr int kMinPreviewWidth = 20;
constexpr qint64 kMaxShownSize = 2147483647;

bool isEnter(QKeyEvent *e) {
	return e->key() == Qt::Key_Enter || e->key() == Qt::Key_Return;
}

} // namespace

PhotoSendPreviewBox::PhotoSendPreviewBox(const QImage &picture, std::function<void(QImage)> confirmCallback,
	std::function<void()> cancelCallback)
: AbstractBox(int(st::boxWideWidth))
, _picture(picture)
, _send(this, lang(lng_send_button), st::defaultBoxButton)
, _cancel(this, lang(lng_cancel), st::cancelBoxButton)
, _confirmCallback(std::move(confirmCallback))
, _cancelCallback(std::move(cancelCallback)) {
	connect(&_send, &Button::clicked, this, &PhotoSendPreviewBox::onConfirm);
	connect(&_cancel, &Button::clicked, this, &PhotoSendPreviewBox::onCancel);

	const auto available = width() - st::boxPhotoPadding.left() - st::boxPhotoPadding.right();
	const auto availableHeight = std::min(int(std::lround(available * 1.5)), int(st::confirmMaxHeight));
	auto scale = 1.;
	if (_picture.width() > available) {
		scale = double(available) / _picture.width();
	}
	if (_picture.height() > availableHeight) {
		scale = std::min(scale, double(availableHeight) / _picture.height());
	}
	const auto factor = std::max(cIntRetinaFactor(), 1);
	const auto w = std::max(int(std::lround(_picture.width() * scale)), 1) * factor;
	const auto h = std::max(int(std::lround(_picture.height() * scale)), 1) * factor;
	if (!_picture.isNull()) {
		_preview = QPixmap::fromImage(_picture.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
			Qt::ColorOnly);
		_preview.setDevicePixelRatio(cRetinaFactor());
	}
	const auto d = cRetina() ? 2 : 1;
	_previewX = st::boxPhotoPadding.left();
	_previewY = st::boxPhotoPadding.top();
	_previewWidth = std::max(_preview.width() / d, kMinPreviewWidth);
	_previewHeight = _preview.height() / d;
	setMaxHeight(st::boxPhotoPadding.top() + _previewHeight + st::boxPhotoPadding.bottom() + st::boxButtonPadding.top()
		+ _send.height() + st::boxButtonPadding.bottom());
	prepareLayout();
}

void PhotoSendPreviewBox::onConfirm() {
	if (_confirmCallback) {
		_confirmCallback(_picture);
	}
	onClose();
}

void PhotoSendPreviewBox::onCancel() {
	if (_cancelCallback) {
		_cancelCallback();
	}
	onClose();
}

void PhotoSendPreviewBox::keyPressEvent(QKeyEvent *e) {
	if (isEnter(e)) {
		onConfirm();
	} else {
		AbstractBox::keyPressEvent(e);
	}
}

void PhotoSendPreviewBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	const auto left = st::boxPhotoPadding.left();
	const auto right = width() - st::boxPhotoPadding.right();
	if (_previewX > left) {
		p.fillRect(left, st::boxPhotoPadding.top(), _previewX - left, _previewHeight, st::confirmBg->brush);
	}
	if (_previewX + _previewWidth < right) {
		p.fillRect(_previewX + _previewWidth, st::boxPhotoPadding.top(), right - _previewX - _previewWidth,
			_previewHeight, st::confirmBg->brush);
	}
	p.drawPixmap(_previewX, st::boxPhotoPadding.top(), _preview);
}

void PhotoSendPreviewBox::resizeEvent(QResizeEvent *e) {
	const auto top = height() - st::boxButtonPadding.bottom() - _send.height();
	_send.move(width() - st::boxButtonPadding.right() - _send.width(), top);
	_cancel.move(width() - st::boxButtonPadding.right() - _send.width() - st::boxButtonPadding.left() - _cancel.width(),
		top);
	_previewX = (width() - _previewWidth) / 2;
}

void PhotoSendPreviewBox::hideChildren() {
	_send.hide();
	_cancel.hide();
}

void PhotoSendPreviewBox::showChildren() {
	_send.show();
	_cancel.show();
}

void PhotoSendPreviewBox::onShown() {
	setFocus();
}

FileSendPreviewBox::FileSendPreviewBox(const QString &path, std::function<void(QString)> confirmCallback,
	std::function<void()> cancelCallback)
: AbstractBox(int(st::boxWideWidth))
, _path(path)
, _send(this, lang(lng_send_button), st::defaultBoxButton)
, _cancel(this, lang(lng_cancel), st::cancelBoxButton)
, _confirmCallback(std::move(confirmCallback))
, _cancelCallback(std::move(cancelCallback)) {
	connect(&_send, &Button::clicked, this, &FileSendPreviewBox::onConfirm);
	connect(&_cancel, &Button::clicked, this, &FileSendPreviewBox::onCancel);

	const QFileInfo info(path);
	const auto size = (info.exists() && info.isFile()) ? std::min(info.size(), kMaxShownSize) : qint64(0);
	_sizeText = sizeToText(size);
	_sizeWidth = st::mediaFont->width(_sizeText);
	_name = info.fileName();
	_nameWidth = st::mediaFont->width(_name);
	_textWidth = std::max(_sizeWidth, _nameWidth);
	setMaxHeight(int(st::boxPhotoPadding.top() + st::mediaPadding.top() + st::mediaThumbSize + st::mediaPadding.bottom()
		+ st::boxPhotoPadding.bottom() + st::boxButtonPadding.top() + _send.height() + st::boxButtonPadding.bottom()));
	prepareLayout();
}

void FileSendPreviewBox::onConfirm() {
	if (_confirmCallback) {
		_confirmCallback(_path);
	}
	onClose();
}

void FileSendPreviewBox::onCancel() {
	if (_cancelCallback) {
		_cancelCallback();
	}
	onClose();
}

void FileSendPreviewBox::keyPressEvent(QKeyEvent *e) {
	if (isEnter(e)) {
		onConfirm();
	} else {
		AbstractBox::keyPressEvent(e);
	}
}

QRect FileSendPreviewBox::bubbleRect() const {
	auto w = width() - st::boxPhotoPadding.left() - st::boxPhotoPadding.right();
	const auto h = int(st::mediaPadding.top() + st::mediaThumbSize + st::mediaPadding.bottom());
	const auto tl = int(st::mediaPadding.left() + st::mediaThumbSize + st::mediaPadding.right());
	const auto tw = w - tl - st::mediaPadding.right();
	if (_textWidth < tw) {
		w -= tw - _textWidth;
	}
	return QRect((width() - w) / 2, st::boxPhotoPadding.top(), w, h);
}

void FileSendPreviewBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	const auto bubble = bubbleRect();
	const auto tl = int(st::mediaPadding.left() + st::mediaThumbSize + st::mediaPadding.right());
	const auto tw = bubble.width() - tl - st::mediaPadding.right();
	const auto x = bubble.x();
	const auto y = bubble.y();
	// The outgoing bubble with its shadow line, as the chat paints it.
	paintRoundRect(p, bubble.translated(0, 1), st::msgOutShadow);
	paintRoundRect(p, bubble, st::msgOutBg);
	p.drawPixmapLeft(x + st::mediaPadding.left(), y + st::mediaPadding.top(), width(), spriteSheet(), st::mediaDocOutImg);

	p.setFont(st::mediaFont->qfont);
	p.setPen(st::black->pen);
	const auto name = (tw < _nameWidth) ? st::mediaFont->elided(_name, tw) : _name;
	p.drawText(x + tl, int(y + st::mediaPadding.top() + st::mediaNameTop + st::mediaFont->ascent), name);
	p.setPen(st::mediaOutColor->pen);
	p.drawText(x + tl, int(y + st::mediaPadding.top() + st::mediaThumbSize - st::mediaDetailsShift
		- st::mediaFont->descent), _sizeText);
}

void FileSendPreviewBox::resizeEvent(QResizeEvent *e) {
	const auto top = height() - st::boxButtonPadding.bottom() - _send.height();
	_send.move(width() - st::boxButtonPadding.right() - _send.width(), top);
	_cancel.move(width() - st::boxButtonPadding.right() - _send.width() - st::boxButtonPadding.left() - _cancel.width(),
		top);
}

void FileSendPreviewBox::hideChildren() {
	_send.hide();
	_cancel.hide();
}

void FileSendPreviewBox::showChildren() {
	_send.show();
	_cancel.show();
}

void FileSendPreviewBox::onShown() {
	setFocus();
}
