/*
 * Uploads a chosen file as soon as its row is built and shows the progress beside the name. The
 * constructor makes a unique key and hands file and handler to the cloud file manager; progress
 * and result are then matched to the row by the first half of that key. The state goes from 0 to 1
 * on success or -1 on failure, and on success the encoded address is kept too. Closing only emits
 * a signal: the owner removes the row, and destruction cancels its upload.
 */
#include "createuploadfilewidget.h"

#include "cloudfile/cloudfilemanager.h"
#include "http/cloudfiletransmitter.h"
#include "core/session_identity.h"
#include "gui/art_pictures.h"
#include "gui/iconbutton.h"
#include "gui/text/format_text.h"
#include "style/style.h"
#include "xmpputils.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPainter>
#include <QTextDocument>
#include <QUrl>

namespace {

constexpr quint16 kUploadTimeout = 20864;
constexpr quint16 kUploadTries = 3;

void setTextColor(QLabel *label, const QColor &color) {
	auto palette = label->palette();
	palette.setColor(QPalette::WindowText, color);
	label->setPalette(palette);
}

} // namespace

// The width is in logical pixels: 12 at a ratio of 2 is scaled to 24 real pixels and still drawn
// as 12. Zero or less keeps the picture's own size.
QPixmap greyCloseIcon(int width) {
	auto icon = artPicture("white_close");
	if (icon.isNull()) {
		return icon;
	}
	const auto ratio = icon.devicePixelRatio();
	if (width > 0) {
		icon = icon.scaledToWidth(int(width * ratio), Qt::SmoothTransformation);
		icon.setDevicePixelRatio(ratio);
	}
	QPainter p(&icon);
	// SourceIn keeps the alpha of the picture and replaces its colour, so only the shape is
	// tinted.
	p.setCompositionMode(QPainter::CompositionMode_SourceIn);
	p.fillRect(icon.rect(), st::contactsStatusFg->color);
	return icon;
}

// A full web address with something after its last slash is only encoded. Anything else is treated
// as the transmitter's own address and turned into a download one, or encoded as it stands if
// there is no transmitter factory.
QString uploadedFileUrl(const QString &address) {
	const auto last = address.mid(address.lastIndexOf('/') + 1);
	if (address.startsWith(QStringLiteral("http")) && !last.isEmpty()) {
		return QString::fromLatin1(QUrl(address, QUrl::TolerantMode).toEncoded(QUrl::FullyEncoded));
	}
	if (const auto factory = cloudFile::cloudTransmitterFactory()) {
		return QString::fromLatin1(factory->downloadUrl(address, 3).toEncoded(QUrl::FullyEncoded));
	}
	return QString::fromLatin1(QUrl(address).toEncoded(QUrl::FullyEncoded));
}

CreateUploadFileWidget::CreateUploadFileWidget(QWidget *parent, const QString &path)
: CreateUploadFileWidget(parent, path, int(st::voteStyleCreateUploadFileWidth), int(st::voteStyleSkip)) {
}

CreateUploadFileWidget::CreateUploadFileWidget(QWidget *parent, const QString &path, int nameWidth, int skip)
: TWidget(parent)
, _name(this)
, _progress(this)
, _skip(skip) {
	// A new prefix for each row keeps two uploads of the same file apart.
	const auto prefix = Xmpp::generateUuid() + QString::number(QDateTime::currentMSecsSinceEpoch());
	_info.path = path;
	_info.name = path.mid(path.lastIndexOf('/') + 1);
	_info.key = CloudFileKey(prefix, prefix + _info.name);
	_info.state = 0;
	// A file name may contain markup, which a label would otherwise render; the tooltip below is
	// converted for the same reason.
	_name.setTextFormat(Qt::PlainText);
	_progress.setTextFormat(Qt::PlainText);
	_name.setText(_info.name);
	_delete = new ImageButton(this, greyCloseIcon(int(st::deleteUploadFileIconSize)));

	_name.setMaximumWidth(nameWidth);
	_name.adjustSize();
	_name.setToolTip(Qt::convertFromPlainText(path));
	_name.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
	setTextColor(&_name, st::mediaInColor->color);
	_name.show();
	connect(_delete, &Button::clicked, this, &CreateUploadFileWidget::onClose);

	_handler = makeFileResultHandler(this, &CreateUploadFileWidget::onFileUploaded);
	if (const auto manager = cloudFileManager()) {
		manager->upload(Xmpp::self(), _info.key, path, _handler, false, QString(), kUploadTimeout, kUploadTries);
		connect(manager, &CloudFileManager::onProgress, this, &CreateUploadFileWidget::onUploadProgress);
	}
	_size = QFileInfo(path).size();
	_progress.setText(downloadProgressText(0, _size));
	_progress.adjustSize();
	_progress.show();
	_delete->show();
}

CreateUploadFileWidget::~CreateUploadFileWidget() {
	cancelUpload();
}

void CreateUploadFileWidget::cancelUpload() {
	if (const auto manager = cloudFileManager()) {
		// Only this row's interest goes: its handler hears nothing more.
		manager->cancel(_info.key, _handler);
	}
}

void CreateUploadFileWidget::onClose() {
	emit closed();
}

void CreateUploadFileWidget::placeDelete(QWidget *after) {
	const auto position = QPoint(after->x() + after->width() + _skip, (height() - _delete->height()) / 2);
	if (_delete->pos() != position) {
		_delete->move(position);
	}
}

void CreateUploadFileWidget::onUploadProgress(CloudFileKey key, qint32 ready) {
	// The manager's signal reaches every row, so others are filtered out by prefix. Progress
	// arriving after the result is ignored, as the label is hidden by then.
	if (key.first != _info.key.first || _info.state != 0) {
		return;
	}
	_progress.setText(downloadProgressText(ready, _size));
	_progress.adjustSize();
	placeDelete(&_progress);
}

void CreateUploadFileWidget::onFileUploaded(CloudFileResult result, QString text, CloudFileKey key, QString address) {
	if (key.first != _info.key.first) {
		return;
	}
	if (result != CloudFileResultSuccess) {
		_info.state = -1;
		setTextColor(&_name, Qt::red);
	} else {
		_info.state = 1;
		_info.url = uploadedFileUrl(address);
		setTextColor(&_name, Qt::black);
	}
	// With the progress gone, the delete button moves up beside the name.
	_progress.clear();
	_progress.hide();
	placeDelete(&_name);
}

void CreateUploadFileWidget::paintEvent(QPaintEvent *e) {
	QPainter p(this);
}

void CreateUploadFileWidget::resizeEvent(QResizeEvent *e) {
	_name.move(0, (height() - _name.height()) / 2);
	auto x = _name.x() + _name.width() + _skip;
	// A hidden progress label takes no space, which matches where placeDelete() puts the button
	// after the result.
	if (!_progress.isHidden()) {
		_progress.move(x, (height() - _progress.height()) / 2);
		x = _progress.x() + _progress.width() + _skip;
	}
	_delete->move(x, (height() - _delete->height()) / 2);
}

CreateReviewUploadFileWidget::CreateReviewUploadFileWidget(QWidget *parent, const QString &path)
: CreateUploadFileWidget(parent, path, int(st::reviewStyleCreateUploadFileWidth), int(st::reviewStyleSkip)) {
}
