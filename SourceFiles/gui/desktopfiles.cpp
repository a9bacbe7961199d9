/*
 * Opens a local file through the desktop's URL handler and offers no program menu.
 */
#include "gui/desktopfiles.h"

#include <QDesktopServices>
#include <QUrl>

void psOpenFileWithSystem(const QString &path, bool chooseApplication) {
	QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool psHasOpenWithMenu(int x, int y, const QString &path) {
	return false;
}
