#include "boxes/qrcodebox.h"

#include "boxes/confirmbox.h"
#include "boxes/layerwidget.h"
#include "boxes/qrencodemodule.h"
#include "core/logs.h"
#include "core/modules.h"
#include "gui/filedialog.h"
#include "lang/lang.h"
#include "storage/imagereader.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImageWriter>


namespace {

constexpr int kSavedSide = 200;
constexpr int kSymbolVersion = 3;
constexpr int kPictureMargin = 25;

} // namespace

QRCodeBox::QRCodeBox(QObject *owner, const QString &content, bool pictureMode)
: AbstractBox(int(st::boxWideWidth))
, _save(this, lang(lng_msg_doc_save_as), st::defaultBoxButton)
, _cancel(this, lang(lng_cancel), st::defaultBoxButton)
, _content(content)
, _pictureMode(pictureMode) {
	setClosable(false);
	setBlueTitle(true);
	setMaxHeight(width() + int(st::boxTitleHeight));
	connect(&_save, &Button::clicked, this, &QRCodeBox::onSaveQRCode);
	connect(&_cancel, &Button::clicked, this, &QRCodeBox::onCancle);
	prepareLayout();
	if (_pictureMode) {
		// A picture from the server goes through the program's one picture reader.
		_pictureData = QByteArray::fromBase64(_content.toLatin1());
		QByteArray format;
		auto animated = false;
		const auto image = Images::read(_pictureData, &format, true, &animated);
		if (!image.isNull()) {
			_picture = QPixmap::fromImage(image);
		}
	} else {
		setContent(content);
	}
	_save.show();
	_cancel.show();
}

QRCodeBox::~QRCodeBox() = default;

bool QRCodeBox::encode(const QString &text, int *width, QByteArray *dots) {
	static const auto encoder = [] {
		QString error;
		const auto result = Modules::entryResult<QrEncode::Encode>(QString::fromLatin1(QrEncode::kModuleFile),
			QrEncode::kModuleEntry, QrEncode::kModuleVersion, &error);
		if (!result) {
			PEXI_LOG_ERROR(QStringLiteral("QR codes cannot be made: %1").arg(error));
		}
		return result;
	}();
	return encoder && encoder(text.toUtf8(), kSymbolVersion, width, dots);
}

void QRCodeBox::setContent(const QString &content) {
	_content = content;
	if (!encode(content, &_codeWidth, &_codeDots)) {
		_codeWidth = 0;
		_codeDots.clear();
	}
	update();
}

bool QRCodeBox::hasCode() const {
	return _codeWidth > 0;
}

double QRCodeBox::paintQRCode(QPainter &p, int width, int height) const {
	if (_pictureMode) {
		if (!_picture.isNull()) {
			p.drawPixmap(QRect(0, 0, width, width), _picture);
		}
		return kPictureMargin;
	}
	if (!hasCode()) {
		return 0.;
	}
	const auto n = _codeWidth;
	const auto s = width / n;
	const auto m = (width - n * s) / 2.;
	p.setPen(Qt::NoPen);
	p.setBrush(Qt::black);
	for (auto y = 0; y != n; ++y) {
		for (auto x = 0; x != n; ++x) {
			if (_codeDots.at(y * n + x)) {
				p.drawRect(QRectF(x * s + m, y * s + m, s, s));
			}
		}
	}
	return m;
}

void QRCodeBox::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	p.setBrush(Qt::white);
	p.setPen(Qt::NoPen);
	p.drawRect(0, 0, width(), height());
	// Without a code the buttons keep the margin of a code that fills the box.
	const auto m = (hasCode() || _pictureMode) ? paintQRCode(p, width(), height()) : 0.;
	// In the band below the square the code or picture fills, not over it: a picture from the
	// server reaches the square's edges.
	const auto band = height() - width();
	const auto bottom = (band >= _cancel.height())
		? (height() - (band - _cancel.height()) / 2)
		: int(height() - m);
	_cancel.move(int(width() - m) - _cancel.width(), bottom - _cancel.height());
	_save.move(_cancel.x() - st::boxButtonPadding.right() - _save.width(), bottom - _cancel.height());
}

QImage QRCodeBox::codeImage() const {
	QImage result(kSavedSide, kSavedSide, QImage::Format_RGB32);
	result.fill(Qt::white);
	{
		QPainter p(&result);
		paintQRCode(p, kSavedSide, kSavedSide);
	}
	return result.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
}

bool QRCodeBox::saveTo(const QString &path) const {
	const auto suffix = QFileInfo(path).suffix().toLower().toLatin1();
	// A name without a known picture suffix is saved as PNG.
	const auto format = QImageWriter::supportedImageFormats().contains(suffix) ? suffix : QByteArray("png");
	return codeImage().save(path, format.constData());
}

void QRCodeBox::onSaveQRCode() {
	const auto t = QDateTime::currentDateTime().toSecsSinceEpoch();
	QString file;
	if (!fileDialogGetSaveFile(file, lang(lng_context_save_image), QStringLiteral("Image Files (*.png *.jpg *.bmp)"),
			QStringLiteral("qrcode_%1.png").arg(t), this) || file.isEmpty()) {
		return;
	}
	if (!saveTo(file)) {
		replaceBoxInMainWindow(new InformBox(lang(lng_intro_sign_up_unkonw_error)));
	}
}

void QRCodeBox::onCancle() {
	onClose();
}
