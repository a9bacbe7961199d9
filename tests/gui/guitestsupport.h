#pragma once

#include "core/settings.h"
#include "gui/animation.h"
#include "gui/emoji/emoji_config.h"
#include "style/style.h"
#include "style/style_core.h"

// The widget layer as the application starts it, at 100 %: pictures, fonts, styles, the animation
// manager and, when asked, the emoji table.
namespace GuiTest {

enum class Emoji { Without, With };

// False when the fonts could not be registered.
inline bool startWidgetLayer(Emoji emoji = Emoji::Without) {
	style::initResources();
	const bool fonts = style::registerFonts();
	cSetRealScale(dbisOne);
	style::initStyles();
	if (emoji == Emoji::With) {
		initEmojiTable();
	}
	anim::createManager();
	return fonts;
}

inline void stopWidgetLayer() {
	anim::destroyManager();
	style::stopManager();
}

} // namespace GuiTest
