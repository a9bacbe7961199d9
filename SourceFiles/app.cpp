#include "app.h"

#include "application.h"
#include "history.h"
#include "window.h"

#include "style/style.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QDir>

namespace App {
namespace {

Application *gApplication = nullptr;
bool gQuitting = false;
Histories gHistories;
QPixmap *gSprite = nullptr;

} // namespace

Application *application() {
	return gApplication;
}

void setApplication(Application *application) {
	gApplication = application;
}

TWindow *mainWindow() {
	return gApplication ? gApplication->window() : nullptr;
}

MainWidget *mainWidget() {
	const auto window = mainWindow();
	return window ? window->mainWidget() : nullptr;
}

Histories &allHistories() {
	return gHistories;
}

void initMedia() {
	releaseMedia(true);
	gSprite = new QPixmap(st::spriteFile);
}

void releaseMedia(bool all) {
	gHistories.clear();
	if (all) {
		delete gSprite;
		gSprite = nullptr;
	}
}

const QPixmap &spriteSheet() {
	static const QPixmap empty;
	return gSprite ? *gSprite : empty;
}

bool isQuitting() {
	return gQuitting;
}

void setQuitting() {
	gQuitting = true;
}

void quitApplication() {
	if (gQuitting) {
		return;
	}
	gQuitting = true;
	if (const auto window = mainWindow()) {
		window->close();
	}
	if (const auto app = QCoreApplication::instance()) {
		app->quit();
	}
}

QString hashMd5Hex(const QString &text) {
	return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString uniqueFileName(const QString &folder, const QString &name) {
	QDir dir(folder);
	if (!dir.exists() || !dir.exists(name)) {
		return name;
	}
	for (auto i = 2;; ++i) {
		const auto candidate = name + QStringLiteral(" (%1)").arg(i);
		if (!dir.exists(candidate)) {
			return candidate;
		}
	}
}

} // namespace App
