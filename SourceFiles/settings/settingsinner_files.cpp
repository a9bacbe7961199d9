// The page's local files and looks: asking for a download folder, the folder itself, clearing the
// temporary download folder, and the chat background with its square preview.

#include "settings/settingsinner.h"

#include "model/appart.h"
#include "model/shellhost.h"

#include "boxes/backgroundbox.h"
#include "boxes/confirmbox.h"
#include "boxes/downloadpathbox.h"
#include "core/settings.h"
#include "gui/flatbutton.h"
#include "gui/flatcheckbox.h"
#include "lang/lang.h"
#include "storage/clearmanager.h"
#include "storage/localstorage.h"
#include "style/style.h"

#include <QPainter>

namespace {

constexpr int kDefaultBackground = 21;
constexpr int kCustomBackground = -1;
constexpr int kMaxBackgroundAspect = 4096;

void showBox(LayeredWidget *box) {
	boxLayerHost().showBox(box);
}

} // namespace

void SettingsInner::onDontAskDownloadPath() {
	if (_dontAskDownloadPath->state() & Button::FlagDisabled) {
		return;
	}
	cSetAskDownloadPath(!_dontAskDownloadPath->checked());
	Local::writeUserSettings();
	showAll();
	relayout();
	update();
}

void SettingsInner::onDownloadPathEdit() {
	const auto box = new DownloadPathBox();
	connect(box, &LayeredWidget::closed, this, &SettingsInner::onDownloadPathEdited);
	showBox(box);
}

void SettingsInner::onDownloadPathEdited() {
	_downloadPath->setText(downloadPathText());
	showAll();
	relayout();
	update();
}

void SettingsInner::onDownloadPathClear() {
	const auto box = new ConfirmBox(lang(lng_sure_clear_downloads), QString(), st::defaultBoxButton, QString(),
		st::cancelBoxButton);
	connect(box, &ConfirmBox::confirmed, this, &SettingsInner::onDownloadPathClearSure);
	showBox(box);
}

void SettingsInner::onDownloadPathClearSure() {
	if (!boxLayerHost().hasMainWindow()) {
		return;
	}
	boxLayerHost().hideBox();
	settingsPageHost().clearLocalData(Local::ClearManagerDownloads);
	_tempDirState = Clearing;
	showAll();
	update();
}

// After a clearing, successful or not, the folder is looked at again: what is left can be cleared
// once more.
void SettingsInner::onTempDirCleared(int task) {
	if (task & Local::ClearManagerDownloads) {
		_tempDirState = Cleared;
	}
	showAll();
	if ((task & Local::ClearManagerDownloads) && settingsPageHost().downloadFolderState() == 1) {
		_downloadPathClear->setVisible(!cAskDownloadPath() && cDownloadPath() == QLatin1String("tmp"));
	}
	update();
}

void SettingsInner::onTempDirClearFailed(int task) {
	if (task & Local::ClearManagerDownloads) {
		_tempDirState = ClearFailed;
	}
	showAll();
	if ((task & Local::ClearManagerDownloads) && settingsPageHost().downloadFolderState() == 1) {
		_downloadPathClear->setVisible(!cAskDownloadPath() && cDownloadPath() == QLatin1String("tmp"));
	}
	update();
}

void SettingsInner::onBackFromGallery() {
	showBox(new BackgroundBox());
}

void SettingsInner::onBackFromFile() {
	QImage image;
	if (!pickImage(image)) {
		return;
	}
	if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
		showBox(new InformBox(lang(lng_settings_bg_from_file_invalid)));
		return;
	}
	const auto w = qint64(image.width()), h = qint64(image.height());
	if (w > kMaxBackgroundAspect * h) {
		image = image.copy(int((w - kMaxBackgroundAspect * h) / 2), 0, int(kMaxBackgroundAspect * h), int(h));
	} else if (h > kMaxBackgroundAspect * w) {
		image = image.copy(0, int((h - kMaxBackgroundAspect * w) / 2), int(w), int(kMaxBackgroundAspect * w));
	}
	App::loadChatBackground(kCustomBackground, image, false);
	updateChatBackground();
	update();
}

void SettingsInner::onBackReset() {
	App::loadChatBackground(kDefaultBackground, QImage(), false);
	updateChatBackground();
	update();
}

void SettingsInner::needBackgroundUpdate(bool tile) {
	Q_UNUSED(tile);
	_needBackgroundUpdate = true;
	updateChatBackground();
	update();
}

void SettingsInner::updateChatBackground() {
	const auto side = int(st::setBackgroundSize);
	QImage preview(side * cIntRetinaFactor(), side * cIntRetinaFactor(), QImage::Format_ARGB32_Premultiplied);
	preview.setDevicePixelRatio(cRetinaFactor());
	preview.fill(Qt::transparent);
	if (const auto background = cChatBackground(); background && !background->isNull()) {
		const auto w = background->width(), h = background->height();
		const auto square = std::min(w, h);
		const QRect from((w > h) ? (w - h) / 2 : 0, (h > w) ? (h - w) / 2 : 0, square, square);
		QPainter p(&preview);
		p.setRenderHint(QPainter::SmoothPixmapTransform);
		p.drawPixmap(QRect(0, 0, side, side), *background, from);
	}
	_background = QPixmap::fromImage(preview);
	_background.setDevicePixelRatio(cRetinaFactor());
	_needBackgroundUpdate = false;
	showAll();
}
