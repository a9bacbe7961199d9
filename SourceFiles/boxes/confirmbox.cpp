#include "boxes/confirmbox.h"

#include "boxes/layerwidget.h"
#include "core/logs.h"
#include "core/mime_type.h"
#include "gui/guihost.h"
#include "gui/text/text_commands.h"
#include "gui/text/text_entity.h"
#include "lang/lang.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>
#include <QUrl>

namespace {

constexpr int kMaxTextLines = 16;
constexpr int kTextAlign = Qt::AlignLeft | Qt::AlignVCenter;

bool isWebScheme(const QString &url) {
	const auto scheme = QUrl(url, QUrl::TolerantMode).scheme().toLower();
	return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

BoxText::BoxText(QWidget *box)
: _box(box)
, _text(100)
, _width(int(st::boxWidth - st::boxPadding.left() - st::boxButtonPadding.right())) {
}

void BoxText::setText(const QString &text, const TextParseOptions &options) {
	// Box texts often quote names and server texts: they never carry layout commands.
	_text.setText(st::boxTextFont, stripInlineCommands(text), options);
	const auto was = setTextStyle(&st::boxTextStyle);
	_height = std::min(_text.heightForWidth(_width), kMaxTextLines * int(st::boxTextStyle.lineHeight));
	setTextStyle(was);
	_box->setMouseTracking(_text.hasLinks());
}

// The hovered link follows the mouse over the text.
void BoxText::updateHover() {
	const auto local = _box->mapFromGlobal(_lastMousePos);
	const auto was = setTextStyle(&st::boxTextStyle);
	const auto link = _text.linkAt(local.x() - st::boxPadding.left(), local.y() - st::boxPadding.top(), _width,
		Qt::AlignLeft);
	setTextStyle(was);
	const auto wasMine = (_myLink == hoveredTextLink());
	_myLink = link;
	if (_myLink != hoveredTextLink()) {
		if (wasMine || _myLink || _box->rect().contains(local)) {
			setHoveredTextLink(_myLink);
		}
		_box->setCursor(_myLink ? Qt::PointingHandCursor : Qt::ArrowCursor);
		_box->update();
	}
}

void BoxText::mouseMove(const QPoint &globalPos) {
	_lastMousePos = globalPos;
	updateHover();
}

void BoxText::mousePress(const QPoint &globalPos) {
	mouseMove(globalPos);
	if (hoveredTextLink()) {
		setPressedTextLink(hoveredTextLink());
		_box->update();
	}
}

// A release over the link pressed before closes the layer, then the link acts.
void BoxText::mouseRelease(const QPoint &globalPos, Qt::MouseButton button) {
	mouseMove(globalPos);
	const auto link = hoveredTextLink();
	if (link && link == pressedTextLink()) {
		hideMainWindowBox(false);
		openBoxTextLink(link, button);
	}
	setPressedTextLink(TextLinkPtr());
}

void BoxText::leave() {
	if (!_myLink) {
		return;
	}
	if (hoveredTextLink() == _myLink) {
		setHoveredTextLink(TextLinkPtr());
	}
	_myLink = TextLinkPtr();
	_box->setCursor(Qt::ArrowCursor);
	_box->update();
}

void BoxText::paint(Painter &p) const {
	p.setPen(st::black->pen);
	const auto was = setTextStyle(&st::boxTextStyle);
	_text.paintElidedLeft(p, st::boxPadding.left(), st::boxPadding.top(), _width, _box->width(), kMaxTextLines,
		Qt::Alignment(kTextAlign));
	setTextStyle(was);
}

void openBoxTextLink(const TextLinkPtr &link, Qt::MouseButton button) {
	if (!link) {
		return;
	}
	if (link->type() == QLatin1String("EmailLink")) {
		link->onClick(button);
	} else if (link->type() == QLatin1String("TextLink")) {
		const auto url = link->encoded();
		if (isWebScheme(url)) {
			link->onClick(button);
		} else if (button == Qt::LeftButton || button == Qt::MiddleButton) {
			guiHost().confirmLink(url);
		}
	} else {
		// Links whose shown text differs from their target, and the in-program links, confirm or
		// act by themselves.
		link->onClick(button);
	}
}

ConfirmBox::ConfirmBox(const QString &text, const QString &doneText, const style::BoxButton &doneStyle,
	const QString &cancelText, const style::BoxButton &cancelStyle)
: AbstractBox(int(st::boxWidth))
, _body(this)
, _confirm(this, doneText.isEmpty() ? lang(lng_box_ok) : doneText, doneStyle)
, _cancel(this, cancelText.isEmpty() ? lang(lng_cancel) : cancelText, cancelStyle) {
	init(text);
}

ConfirmBox::ConfirmBox(const QString &text, ConfirmBoxCallback confirmedCallback, ConfirmBoxCallback cancelledCallback,
	const QString &doneText, const style::BoxButton &doneStyle, const QString &cancelText,
	const style::BoxButton &cancelStyle)
: AbstractBox(int(st::boxWidth))
, _body(this)
, _confirm(this, doneText.isEmpty() ? lang(lng_box_ok) : doneText, doneStyle)
, _cancel(this, cancelText.isEmpty() ? lang(lng_cancel) : cancelText, cancelStyle)
, _confirmedCallback(std::move(confirmedCallback))
, _cancelledCallback(std::move(cancelledCallback)) {
	init(text);
}

ConfirmBox::ConfirmBox(const QString &text, const QString &doneText, const style::BoxButton &doneStyle, bool informative)
: AbstractBox(int(st::boxWidth))
, _informative(informative)
, _body(this)
, _confirm(this, doneText.isEmpty() ? lang(lng_box_ok) : doneText, doneStyle)
, _cancel(this, QString(), st::cancelBoxButton) {
	init(text);
}

void ConfirmBox::init(const QString &text) {
	_body.setText(text, _informative ? _confirmBoxTextOptions : _textPlainOptions);
	setMaxHeight(st::boxPadding.top() + _body.height() + st::boxPadding.bottom() + st::boxButtonPadding.top()
		+ _confirm.height() + st::boxButtonPadding.bottom());

	connect(&_confirm, &Button::clicked, this, &ConfirmBox::onConfirmed);
	connect(&_cancel, &Button::clicked, this, &ConfirmBox::onCancel);
	if (_informative) {
		_cancel.hide();
		connect(this, &ConfirmBox::confirmed, this, &ConfirmBox::onCancel);
	}
	prepareLayout();
}

void ConfirmBox::onConfirmed() {
	QPointer<ConfirmBox> guard(this);
	emit confirmed();
	if (guard && _confirmedCallback) {
		const auto callback = std::move(_confirmedCallback);
		_confirmedCallback = nullptr;
		callback(QString());
		if (guard) {
			onClose();
		}
	}
}

void ConfirmBox::onCancel() {
	QPointer<ConfirmBox> guard(this);
	emit cancelPressed();
	if (guard && _cancelledCallback) {
		const auto callback = std::move(_cancelledCallback);
		_cancelledCallback = nullptr;
		callback(QString());
	}
	if (guard) {
		onClose();
	}
}

void ConfirmBox::onCloseClicked() {
	emit cancelled();
}

void ConfirmBox::keyPressEvent(QKeyEvent *e) {
	if (e->key() == Qt::Key_Enter || e->key() == Qt::Key_Return) {
		emit confirmed();
	} else {
		AbstractBox::keyPressEvent(e);
	}
}

void ConfirmBox::mouseMoveEvent(QMouseEvent *e) {
	_body.mouseMove(e->globalPos());
}

void ConfirmBox::mousePressEvent(QMouseEvent *e) {
	_body.mousePress(e->globalPos());
	AbstractBox::mousePressEvent(e);
}

void ConfirmBox::mouseReleaseEvent(QMouseEvent *e) {
	_body.mouseRelease(e->globalPos(), e->button());
}

void ConfirmBox::leaveEvent(QEvent *e) {
	_body.leave();
}

void ConfirmBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (!paint(p)) {
		_body.paint(p);
	}
}

void ConfirmBox::resizeEvent(QResizeEvent *e) {
	const auto top = height() - st::boxButtonPadding.bottom() - _confirm.height();
	_confirm.move(width() - st::boxButtonPadding.right() - _confirm.width(), top);
	_cancel.move(width() - st::boxButtonPadding.right() - _confirm.width() - st::boxButtonPadding.left() - _cancel.width(),
		top);
	AbstractBox::resizeEvent(e);
}

void ConfirmBox::hideChildren() {
	_confirm.hide();
	_cancel.hide();
}

void ConfirmBox::showChildren() {
	_confirm.show();
	if (!_informative) {
		_cancel.show();
	}
}

InformBox::InformBox(const QString &text, const QString &doneText, const style::BoxButton &doneStyle)
: ConfirmBox(text, doneText, doneStyle, true) {
}

ConfirmLinkBox::ConfirmLinkBox(const QString &url)
: ConfirmBox(lang(lng_open_this_link) + QStringLiteral("\n\n") + url, lang(lng_open_link))
, _url(url) {
	connect(this, &ConfirmBox::confirmed, this, &ConfirmLinkBox::onOpenLink);
}

void ConfirmLinkBox::onOpenLink() {
	const auto url = _url;
	// The layer goes first, so that nothing the link opens is closed with it.
	hideMainWindowBox(false);
	if (mailStartRegex().match(url).hasMatch()) {
		EmailLink(url).onClick(Qt::LeftButton);
	} else if (isWebScheme(url) || QUrl(url, QUrl::TolerantMode).scheme().isEmpty()) {
		TextLink(url, true).onClick(Qt::LeftButton);
	} else if (opensWithDesktop(url)) {
		// The user agreed to this very address: it opens with the desktop's own handler.
		QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
	} else {
		PEXI_LOG_WARN(QStringLiteral("link not opened: it names a file that could run or cannot be checked"));
	}
}

bool ConfirmLinkBox::opensWithDesktop(const QString &url) {
	const QUrl parsed(url, QUrl::TolerantMode);
	const auto scheme = parsed.scheme().toLower();
	// A local file gets the check of received files: one that could run as a program is not opened.
	if (scheme == QLatin1String("file")) {
		const QFileInfo info(parsed.toLocalFile());
		return info.exists() && (info.isDir() || !isRunnableFile(info.filePath()));
	}
	// A file on another machine cannot be checked before the desktop runs it.
	static const char *const kRemoteFiles[] = {
		"smb", "cifs", "nfs", "sftp", "ftps", "fish", "ssh", "scp", "afp", "dav", "davs", "webdav", "webdavs",
		"mtp", "archive", "network", "trash", "recent", "computer", "admin", "gvfs", "vnd.sun.star.webdav",
	};
	for (const auto remote : kRemoteFiles) {
		if (scheme == QLatin1String(remote)) {
			return false;
		}
	}
	return true;
}

ResendComfirmBox::ResendComfirmBox(const QString &text, const QString &doneText, const QString &cancelText)
: ConfirmBox(text, doneText, st::defaultBoxButton, cancelText, st::cancelBoxButton) {
	connect(confirmButton(), &Button::clicked, this, &ResendComfirmBox::onConfirmed);
}

void ResendComfirmBox::setPeerMsg(const QString &peer, const QString &msgId) {
	_peer = peer;
	_msgId = msgId;
}

void ResendComfirmBox::onConfirmed() {
	emit confirmed(_peer, _msgId);
	onClose();
}

TipsMessageBox::TipsMessageBox(const QString &text, const QString &doneText, const style::BoxButton &doneStyle)
: AbstractBox(int(st::boxWidth))
, _body(this)
, _done(this, doneText.isEmpty() ? lang(lng_box_ok) : doneText, doneStyle) {
	init(text);
}

TipsMessageBox::TipsMessageBox(const QString &text, bool locked)
: AbstractBox(int(st::boxWidth))
, _locked(locked)
, _body(this)
, _done(this, lang(lng_box_ok), st::defaultBoxButton) {
	init(text);
}

void TipsMessageBox::init(const QString &text) {
	_body.setText(text, _textPlainOptions);
	setMaxHeight(st::boxPadding.top() + _body.height() + st::boxPadding.bottom() + st::boxButtonPadding.top()
		+ _done.height() + st::boxButtonPadding.bottom());
	if (!_locked) {
		connect(&_done, &Button::clicked, this, &TipsMessageBox::onCancel);
	}
	prepareLayout();
}

void TipsMessageBox::onCancel() {
	emit cancelPressed();
	onClose();
}

void TipsMessageBox::onCloseClicked() {
	if (!_locked) {
		emit cancelled();
	}
}

void TipsMessageBox::keyPressEvent(QKeyEvent *e) {
	if (_locked) {
		e->accept();
		return;
	}
	// Enter is the one button: with only the signal, that nobody takes, the tip stayed open.
	if (e->key() == Qt::Key_Enter || e->key() == Qt::Key_Return) {
		onCancel();
	} else {
		AbstractBox::keyPressEvent(e);
	}
}

void TipsMessageBox::mouseMoveEvent(QMouseEvent *e) {
	_body.mouseMove(e->globalPos());
}

void TipsMessageBox::mousePressEvent(QMouseEvent *e) {
	_body.mousePress(e->globalPos());
	AbstractBox::mousePressEvent(e);
}

void TipsMessageBox::mouseReleaseEvent(QMouseEvent *e) {
	_body.mouseRelease(e->globalPos(), e->button());
}

void TipsMessageBox::leaveEvent(QEvent *e) {
	_body.leave();
}

void TipsMessageBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (!paint(p)) {
		_body.paint(p);
	}
}

void TipsMessageBox::resizeEvent(QResizeEvent *e) {
	_done.move(width() - st::boxButtonPadding.right() - st::boxButtonPadding.left() - _done.width(),
		height() - st::boxButtonPadding.bottom() - _done.height());
	AbstractBox::resizeEvent(e);
}

void TipsMessageBox::hideChildren() {
	_done.hide();
}

void TipsMessageBox::showChildren() {
	_done.setVisible(!_locked);
}

ShowQPixmapBox::ShowQPixmapBox(const QPixmap &picture)
: AbstractBox(int(st::boxWidth))
, _picture(picture)
, _caption(100) {
	_caption.setText(st::boxTextFont, lang(lng_scan_qrcode_to_download), _textPlainOptions);
	const auto ratio = std::max(_picture.devicePixelRatio(), 1.);
	const auto pictureWidth = int(_picture.width() / ratio);
	const auto pictureHeight = int(_picture.height() / ratio);
	setMaximumWidth(st::boxPadding.top() + pictureWidth + st::boxPadding.top());
	setMaxHeight(st::boxPadding.top() + pictureHeight + st::boxPadding.top());
}

void ShowQPixmapBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	const auto ratio = std::max(_picture.devicePixelRatio(), 1.);
	const auto pictureWidth = int(_picture.width() / ratio);
	const auto pictureHeight = int(_picture.height() / ratio);
	p.drawPixmap((width() - pictureWidth) / 2, st::boxPadding.top(), _picture);
	p.setPen(st::introColor->pen);
	const auto captionWidth = _caption.maxWidth();
	_caption.paintElided(p, (width() - captionWidth) / 2, st::boxPadding.top() + pictureHeight, captionWidth, 1,
		Qt::Alignment(kTextAlign));
}

void ShowQPixmapBox::resizeEvent(QResizeEvent *e) {
}
