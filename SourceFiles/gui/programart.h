#pragma once

// The program's own pictures (icons, the loading animation, the avatars): compiled into the widget
// library, the lowest layer that shows them, so that the registry and the boxes alike reach them.

#include <QPixmap>

// Makes the program's own pictures reachable; safe to call again.
void initProgramArt();
// The program's icon, side pixels wide on the screen's pixel ratio, for the about and call boxes.
QPixmap productIcon(int side);
