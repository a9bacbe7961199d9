#pragma once

#include <QStringList>

// The main window's pictures (its icon and the large one).
QStringList psWindowIconPaths();
