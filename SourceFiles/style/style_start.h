// The steps of the program's start that come ahead of style::initStyles(), so that the font
// configuration loads and the sprite sheet is read beside other work.
#pragma once

namespace style {

// Loads the system's font configuration (fontconfig's files and caches) on a thread of its own;
// registerFonts() waits for it instead of loading it itself. Call once the application object has
// set the process locale, which the configuration is read under.
void prepareFonts();

// Writes the sizes and file names of the scale in effect (st::spriteFile among them), as
// initStyles() does first: it needs no fonts, so the sprite sheet can be read while they are added.
// The next initStyles() then writes the rest.
void initLayout();

} // namespace style
