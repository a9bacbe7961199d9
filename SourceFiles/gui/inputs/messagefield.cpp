#include "gui/inputs/messagefield.h"

#include "gui/guihost.h"
#include "gui/text/text_links.h"
#include "gui/text/text_utilities.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace {

QStringList localFiles(const QMimeData *source) {
	QStringList result;
	if (source->hasUrls()) {
		for (const auto &url : source->urls()) {
			if (url.isLocalFile()) {
				result.push_back(url.toLocalFile());
			}
		}
	}
	return result;
}

} // namespace

void MessageFieldDelegate::botMenuUrlClicked(const QString &url) {
	guiHost().confirmLink(url);
}

MessageField::MessageField(QWidget *parent, MessageFieldDelegate *host, const style::flatTextarea &st,
	const QString &placeholder, const QString &value)
: FlatTextarea(parent, st, placeholder, value)
, _host(host) {
	setMinHeight(int((st::btnSend.height - 2 * st::sendPadding) * 3));
	setMaxHeight(int(st::maxFieldHeight));
}

bool MessageField::hasSendText() const {
	for (const auto ch : lastText()) {
		const auto u = ch.unicode();
		if (u != ' ' && u != '\n' && u != '\r' && !isReplacedBySpace(ch)) {
			return true;
		}
	}
	return false;
}

void MessageField::onEmojiInsert(EmojiPtr emoji) {
	if (!isHidden()) {
		insertEmojiImage(emoji, textCursor());
	}
}

void MessageField::focusInEvent(QFocusEvent *e) {
	FlatTextarea::focusInEvent(e);
	emit focused();
}

void MessageField::dropEvent(QDropEvent *e) {
	FlatTextarea::dropEvent(e);
	if (e->isAccepted()) {
		window()->activateWindow();
	}
}

bool MessageField::canInsertFromMimeData(const QMimeData *source) const {
	if (localFiles(source).size() > 1) {
		return false;
	} else if (source->hasImage()) {
		return true;
	}
	return FlatTextarea::canInsertFromMimeData(source);
}

void MessageField::insertFromMimeData(const QMimeData *source) {
	const auto files = localFiles(source);
	if (files.size() == 1) {
		_host->onFieldUploadFile(files.front(), PrepareDocument, false);
		return;
	} else if (files.size() > 1) {
		return;
	}
	if (source->hasImage()) {
		const auto image = qvariant_cast<QImage>(source->imageData());
		if (!image.isNull()) {
			_host->onFieldUploadImage(image, PreparePhoto, source->hasText() ? source->text() : QString(), false);
			return;
		}
	}
	FlatTextarea::insertFromMimeData(source);
}
