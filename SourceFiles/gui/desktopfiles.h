#pragma once

// Files handed to the desktop: opened by the program the user chose for their kind.

#include <QString>

void psOpenFileWithSystem(const QString &path, bool chooseApplication = false);
// Shows a menu of the programs that open the file at (x, y); false when the desktop has none
// (always, here), and the caller opens the file itself.
bool psHasOpenWithMenu(int x, int y, const QString &path);
