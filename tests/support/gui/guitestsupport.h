#pragma once

#include "core/settings.h"
#include "gui/animation.h"
#include "gui/emoji/emoji_config.h"
#include "lang/langloader.h"
#include "style/style.h"
#include "style/style_core.h"

#include <optional>

// The widget layer as the application starts it, at 100 %: pictures, fonts, styles, the animation
// manager and, when asked, the emoji table.
namespace GuiTest {

enum class Emoji { Without, With };
// The program's own fonts registered as the client does, or the system's left (a test of widgets
// that measures no text of its own).
enum class Fonts { Own, System };

// False when the fonts could not be registered.
inline bool startWidgetLayer(Emoji emoji = Emoji::Without, Fonts fonts = Fonts::Own) {
	style::initResources();
	const bool registered = (fonts == Fonts::System) || style::registerFonts();
	cSetRealScale(dbisOne);
	style::initStyles();
	if (emoji == Emoji::With) {
		initEmojiTable();
	}
	anim::createManager();
	return registered;
}

inline void stopWidgetLayer() {
	anim::destroyManager();
	style::stopManager();
}

// The user's download folder (and whether each save asks for one) set while the object lives; the
// settings before come back after it, after a failed check too.
class DownloadFolder {
public:
	explicit DownloadFolder(const QString &folder, bool ask = false) : _ask(cAskDownloadPath()), _folder(cDownloadPath()) {
		cSetAskDownloadPath(ask);
		cSetDownloadPath(folder);
	}
	DownloadFolder(const DownloadFolder &) = delete;
	DownloadFolder &operator=(const DownloadFolder &) = delete;
	~DownloadFolder() {
		cSetAskDownloadPath(_ask);
		cSetDownloadPath(_folder);
	}

private:
	const bool _ask;
	const QString _folder;
};

// The Chinese language file's texts while the object lives (when asked for), the built-in texts
// again afterwards.
class ChineseTexts {
public:
	explicit ChineseTexts(bool wanted) {
		if (wanted) {
			_loader.emplace(QStringLiteral(":/langs/lang_zh.strings"), LangKeyRequest(),
				QStringLiteral(":/langs/lang_zh_cover.strings"));
		}
	}
	~ChineseTexts() {
		if (_loader) {
			for (auto key = 0; key != LangKeyCount; ++key) {
				_loader->storeLoadedText(LangKey(key), builtInLangText(LangKey(key)));
			}
		}
	}
	ChineseTexts(const ChineseTexts &) = delete;
	ChineseTexts &operator=(const ChineseTexts &) = delete;

	QString errorText() const {
		return _loader ? _loader->errorText() : QString();
	}

private:
	std::optional<LangFileLoader> _loader;
};

} // namespace GuiTest
