// The steps of the program's start that come ahead of style::initStyles(), so that the font
// configuration loads and the sprite sheet is read beside other work.
#pragma once

class QString;

namespace style {

// Starts loading the system's font configuration (fontconfig's files and caches) on a thread of
// its own before the application object exists; prepareFonts() then has the same thread add the
// fonts. Optional.
void loadFontConfiguration();

// Loads the font configuration, unless loadFontConfiguration() does, and adds the fonts of
// registerFonts() on a thread of its own. Call once the application object stands;
// registerFonts() then only waits for it.
void prepareFonts();

// Waits for prepareFonts(), if it started; false when a font could not be added. Nothing may ask
// Qt about fonts before: a font matched meanwhile would miss the fonts still to come.
bool waitForFonts();

// How many faces of the built-in fonts fontconfig read while prepareFonts() added them: each one
// once where the program exports its FcFreeTypeQueryFace (see style.cpp).
int builtInFacesRead();

// Where the installed copies of the built-in fonts are looked for (Debian's folder by default;
// empty: nowhere). A copy that fontconfig lists and that is the same file stands for the built-in
// one, which is then not added. Set before the fonts are added.
void setInstalledFontsFolder(const QString &folder);

// From keepFamilyMatches() to dropFamilyMatches() on the calling thread, fontconfig matches a font
// family asked for alone once: every font size whose text its first family lacks asks which font
// each fallback family stands for. Only while no font is added or removed. familyMatchesRun() says
// how many such matches fontconfig made meanwhile.
void keepFamilyMatches();
void dropFamilyMatches();
int familyMatchesRun();

// How many fontconfig matches of a pattern naming a file were made among that file's faces alone
// (the program's FcFontMatch) on any thread.
int fileFaceMatchesRun();

// Writes the sizes and file names of the scale in effect (st::spriteFile among them), as
// initStyles() does first: it needs no fonts, so the sprite sheet can be read while they are added.
// The next initStyles() then writes the rest.
void initLayout();

} // namespace style
