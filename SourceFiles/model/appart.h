#pragma once

// The program's art (App::): the sprite and emoji sheets, the icons, the pre-cut corners, the chat
// background's colours and the rounded rectangles the views paint, loaded for the current scale.

#include "core/types.h"
#include "gui/emoji/emoji_config.h"
#include "style/style_core.h"

#include "app_icons_auto.h"

#include <QImage>
#include <QPixmap>

class QPainter;

// The pre-cut rounded corners the views paint rectangles with: row 0 holds only the masks.
enum class CornerStyle {
	Mask = 0,
	Black,
	ServiceBg,
	ServiceSelectBg,
	SelectOverlay,
	DateImgBg,
	DateImgSelectBg,
	ForwardBg,
	MediaViewSaveMsg,
	EmojiPanHover,
	EmojiPanHoverAlt,
	BotKbBg,
	BotKbOverBg,
	BotKbDownBg,
	OverviewPhotoSelectOverlay,
	DocRed,
	DocYellow,
	DocGreen,
	DocBlue,
	InShadow,
	InSelectShadow,
	MessageIn,
	MessageInSelected,
	MessageInSecurity,
	MessageOut,
	MessageOutSelected,
	MessageOutSecurity,
	SaveButtonOver,
	Count,
};

namespace App {

// Readies what every window draws with for the current scale (mirrored, given the screen's pixel
// ratio or scaled once, so painting never converts); the sprite sheet and the icons are read when
// first drawn. Runs before the main window exists.
void initMedia();
// Drops the histories and the text-link state; with all also the sheets, corners and images.
void releaseMedia(bool all = true);
// The shared sprite sheet of the scale in effect (the one the widget library paints from too), read
// when first asked for once initMedia has run; a null pixmap before.
const QPixmap &spriteSheet();
const QPixmap &emojiSheet();
const QPixmap &largeEmojiSheet();
const style::font &monospaceFont();
// One getter per icon of codegen/app/media_icons.txt; a null pixmap before initMedia.
#define PEXI_DECLARE_APP_ICON(getter, name, width, height, double) const QPixmap &getter();
PEXI_APP_ICONS(PEXI_DECLARE_APP_ICON)
#undef PEXI_DECLARE_APP_ICON

// The four corners (top-left, top-right, bottom-left, bottom-right) of a style; the masks of style 0.
QPixmap *const *cornerPixmaps(CornerStyle style);
QImage *const *cornersMask();
// Draws one corner style of the radius; index 0 only fills outputs (which may be null otherwise).
void buildCornerPixmaps(int index, int radius, const style::color &bg, const style::color *shadow,
	QImage *outputs[4] = nullptr);

// The chat background: built in by id (21 default, 0 the second one), from a file (-1) or from the
// server's list; its average colour gives the service and scroll-bar colours and the placeholder.
void loadChatBackground(int32 id, const QImage &picture, bool nowrite = false);
const style::color &serviceMessageBackground();
const style::color &serviceSelectedBackground();
const style::color &historyScrollBarColor();
const style::color &historyScrollBarOverColor();
const style::color &historyScrollBgColor();
const style::color &historyScrollBgOverColor();

// Rounded rectangles from the pre-cut corners (nothing when narrower or lower than two corners).
void paintRoundedRect(QPainter &p, int x, int y, int w, int h, const style::color &bg, CornerStyle style,
	const style::color *shadow = nullptr);
void paintRoundedShadow(QPainter &p, int x, int y, int w, int h, const style::color &shadow, CornerStyle style);
void paintColorRoundedRect(QPainter &p, int x, int y, int w, int h, const style::color &bg);
// One emoji sized for a line of the font height (made once per height and emoji).
const QPixmap &emojiSinglePixmap(EmojiPtr emoji, int fontHeight);

} // namespace App
