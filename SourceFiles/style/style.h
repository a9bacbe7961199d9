// The style tables: the st:: values that every widget draws with, filled once at start for the
// interface scale of the run.
#pragma once

#include "core/types.h"
#include "style/style_auto.h"
#include "style/style_core.h"

// The scale level in effect for this run: gRealScale when it is set, else the screen's level.
int32 effectiveScale();

namespace style {

// Makes the compiled-in art (sprite sheets, fonts, chat backgrounds, sound) reachable under
// ":/gui/art/". Safe to call more than once.
void initResources();

// Loads the system's font configuration (fontconfig's files and caches) on a thread of its own;
// registerFonts() waits for it instead of loading it itself. Call once the application object has
// set the process locale, which the configuration is read under.
void prepareFonts();

// Adds the interface, CJK and monospace fonts of the resources to the application's font
// database. Needs a QGuiApplication; false when a font file could not be added.
bool registerFonts();

// Writes the sizes and file names of the scale in effect (st::spriteFile among them), as
// initStyles() does first: it needs no fonts, so the sprite sheet can be read while they are added.
// The next initStyles() then writes the rest.
void initLayout();

// Fills every st:: value for the scale in effect: the high-density layout when the retina
// flag is set (its level is then 100 %), otherwise the effective scale level.
void initStyles();

namespace internal {

// The work of initStyles() for a given level (1..4) and layout.
void fillStyles(int level, bool retina);

} // namespace internal
} // namespace style
