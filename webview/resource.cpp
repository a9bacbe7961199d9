/*
 * Loads the program's pictures and hands out shared pointers to them. The window pictures are
 * loaded together when ShareInstance() first runs, the others when first asked for; all go through
 * loadPicture(), which picks the variant for the screen. The pointers stay valid because nothing
 * here deletes a picture once it has been stored in a field, not even when a setter replaces it.
 */
#include "resource.h"

#include "pexichatwbconfigure.h"

#include <QPixmap>

#include <mutex>

namespace {

// The caller owns the result, which is never null; a picture that cannot be read comes back as an
// empty pixmap.
QPixmap *loadPicture(const QString &base) {
	const auto retina = PexiChatWBConfigure::Retina();
	auto pixmap = new QPixmap(base + (retina ? QStringLiteral("@2x.png") : QStringLiteral(".png")));
	if (retina) {
		// Makes the larger picture take up its normal size: with a factor of 2, one 32 pixels wide
		// is drawn 16 units wide.
		pixmap->setDevicePixelRatio(PexiChatWBConfigure::RetinaFactor());
	} else if (PexiChatWBConfigure::ScreenScale() != PexiChatWBConfigure::dbisOne && !pixmap->isNull()) {
		// The height follows the width: if convertScale() turns 16 into 24, a 16 x 16 picture
		// becomes 24 x 24. An empty picture has nothing to scale and is passed on as it is.
		const auto scaled = new QPixmap(pixmap->scaledToWidth(convertScale(pixmap->width()), Qt::SmoothTransformation));
		delete pixmap;
		pixmap = scaled;
	}
	return pixmap;
}

// Takes the pointer by reference so that the loaded picture lands in the member itself. An
// unreadable picture is stored too, as an empty one, and is not tried again.
QPixmap *lazy(QPixmap *&field, const QString &name) {
	if (!field) {
		field = Resource::loadArt(name);
	}
	return field;
}

} // namespace

Resource *Resource::ShareInstance() {
	static std::once_flag once;
	static Resource *result = nullptr;
	// Callers arriving during the first call wait until init() is done, so none sees a half-filled
	// object. Pixmaps need the GUI application object, so the first call must come after that has
	// been created.
	std::call_once(once, [] {
		result = new Resource();
		result->init();
	});
	return result;
}

QPixmap *Resource::loadIcon(const QString &name) {
	return loadPicture(QStringLiteral(":/gui/icons/") + name);
}

QPixmap *Resource::loadArt(const QString &name) {
	return loadPicture(QStringLiteral(":/art/") + name);
}

void Resource::init() {
	const struct {
		QPixmap *&field;
		const char *name;
	} pictures[] = {
		{ _channelLogo, "channel_webbroswer_logo" },
		{ _miniIcon, "minimize" },
		{ _maxIcon, "maximize" },
		{ _restoreIcon, "restore" },
		{ _closeIcon, "close" },
		{ _windowIcon, "main" },
	};
	// Each entry refers to a member, so the assignment fills the member although the table is
	// const. Fields already set are left alone, which lets init() run again without undoing a
	// setter.
	for (const auto &picture : pictures) {
		if (!picture.field) {
			picture.field = loadIcon(QString::fromLatin1(picture.name));
		}
	}
}

// After init() a field is null only if a setter was given null. The white square is then stored,
// so later calls return the same pointer and init() no longer reloads that picture.
QPixmap *Resource::windowPicture(QPixmap *&field) {
	if (!field) {
		auto blank = new QPixmap(16, 16);
		blank->fill(Qt::white);
		field = blank;
	}
	return field;
}

QPixmap *&Resource::replace(QPixmap *&field, QPixmap *pixmap) {
	// Setting the same picture again must not list it as replaced, as it is still in use.
	if (field && field != pixmap) {
		_replaced.append(field);
	}
	field = pixmap;
	return field;
}

QPixmap *Resource::channelLogo() { return windowPicture(_channelLogo); }
QPixmap *Resource::miniIcon() { return windowPicture(_miniIcon); }
QPixmap *Resource::maxIcon() { return windowPicture(_maxIcon); }
QPixmap *Resource::restoreIcon() { return windowPicture(_restoreIcon); }
QPixmap *Resource::closeIcon() { return windowPicture(_closeIcon); }
QPixmap *Resource::windowIcon() { return windowPicture(_windowIcon); }
void Resource::setChannelLogo(QPixmap *pixmap) { replace(_channelLogo, pixmap); }
void Resource::setMiniIcon(QPixmap *pixmap) { replace(_miniIcon, pixmap); }
void Resource::setMaxIcon(QPixmap *pixmap) { replace(_maxIcon, pixmap); }
void Resource::setRestoreIcon(QPixmap *pixmap) { replace(_restoreIcon, pixmap); }
void Resource::setCloseIcon(QPixmap *pixmap) { replace(_closeIcon, pixmap); }
void Resource::setWindowIcon(QPixmap *pixmap) { replace(_windowIcon, pixmap); }
void Resource::setFileEmptyLogo(QPixmap *pixmap) { replace(_fileEmptyLogo, pixmap); }

// Unlike the window pictures, this one is loaded again after being set to null. It does not use
// lazy(), which looks in ":/art/" and not in ":/gui/icons/".
QPixmap *Resource::fileEmptyLog() {
	if (!_fileEmptyLogo) {
		_fileEmptyLogo = loadIcon(QStringLiteral("webfileempty"));
	}
	return _fileEmptyLogo;
}

QPixmap *Resource::fileHistoryDeleteIcon() {
	if (!_fileHistoryDeleteIcon) {
		_fileHistoryDeleteIcon = loadIcon(QStringLiteral("x"));
	}
	return _fileHistoryDeleteIcon;
}

// The test and the store in lazy() are not locked, so these getters belong on the GUI thread, like
// pixmaps in general.
QPixmap *Resource::pptIcon() { return lazy(_pptIcon, QStringLiteral("overview_icon_file_ppt")); }
QPixmap *Resource::docIcon() { return lazy(_docIcon, QStringLiteral("overview_icon_file_word")); }
QPixmap *Resource::xlsIcon() { return lazy(_xlsIcon, QStringLiteral("overview_icon_file_xls")); }
QPixmap *Resource::pdfIcon() { return lazy(_pdfIcon, QStringLiteral("overview_icon_file_pdf")); }
QPixmap *Resource::rarIcon() { return lazy(_rarIcon, QStringLiteral("overview_icon_file_rar")); }
QPixmap *Resource::audioIcon() { return lazy(_audioIcon, QStringLiteral("overview_icon_file_music")); }
QPixmap *Resource::videoIcon() { return lazy(_videoIcon, QStringLiteral("overview_icon_file_video")); }
QPixmap *Resource::imgIcon() { return lazy(_imgIcon, QStringLiteral("overview_icon_file_picture")); }
QPixmap *Resource::txtIcon() { return lazy(_txtIcon, QStringLiteral("overview_icon_file_docu")); }
QPixmap *Resource::otherIcon() { return lazy(_otherIcon, QStringLiteral("overview_icon_file_other")); }
QPixmap *Resource::pptGrayIcon() { return lazy(_pptGrayIcon, QStringLiteral("overview_icon_file_ppt_gray")); }
QPixmap *Resource::docGrayIcon() { return lazy(_docGrayIcon, QStringLiteral("overview_icon_file_word_gray")); }
QPixmap *Resource::xlsGrayIcon() { return lazy(_xlsGrayIcon, QStringLiteral("overview_icon_file_xls_gray")); }
QPixmap *Resource::pdfGrayIcon() { return lazy(_pdfGrayIcon, QStringLiteral("overview_icon_file_pdf_gray")); }
QPixmap *Resource::rarGrayIcon() { return lazy(_rarGrayIcon, QStringLiteral("overview_icon_file_rar_gray")); }
QPixmap *Resource::audioGrayIcon() { return lazy(_audioGrayIcon, QStringLiteral("overview_icon_file_music_gray")); }
QPixmap *Resource::videoGrayIcon() { return lazy(_videoGrayIcon, QStringLiteral("overview_icon_file_video_gray")); }
QPixmap *Resource::imgGrayIcon() { return lazy(_imgGrayIcon, QStringLiteral("overview_icon_file_picture_gray")); }
QPixmap *Resource::txtGrayIcon() { return lazy(_txtGrayIcon, QStringLiteral("overview_icon_file_docu_gray")); }
QPixmap *Resource::otherGrayIcon() { return lazy(_otherGrayIcon, QStringLiteral("overview_icon_file_other_gray")); }
