// The style tables: the st:: values that every widget draws with, filled once at start for the
// interface scale of the run.
#pragma once

#include "core/types.h"
#include "style/style_auto.h"
#include "style/style_core.h"

#include <cstddef>

// The scale level in effect for this run: gRealScale when it is set, else the screen's level.
int32 effectiveScale();

namespace style {

// Makes the compiled-in art (sprite sheets, fonts, chat backgrounds, sound) reachable under
// ":/gui/art/". Safe to call more than once.
void initResources();

// Adds the interface, CJK and monospace fonts of the resources to the application's font
// database. Needs a QGuiApplication; false when a font file could not be added.
bool registerFonts();

// Gives back the pages of the built-in fonts (or of the installed copies that stand for them) and
// the sprite sheets that drawing so far has mapped
// (fonts are read in place: one glyph maps the 64 KiB around it). Later drawing maps what it reads
// again. Returns the bytes given back.
std::size_t releaseArtPages();

// Fills every st:: value for the scale in effect: the high-density layout when the retina
// flag is set (its level is then 100 %), otherwise the effective scale level.
void initStyles();

namespace internal {

// The work of initStyles() for a given level (1..4) and layout.
void fillStyles(int level, bool retina);

} // namespace internal
} // namespace style
