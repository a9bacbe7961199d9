/*
 * Supplies texts for the toolkit's own menus from the application's language strings, chosen by
 * the toolkit's context and English source text. Translator::translate picks the table by context,
 * and a null string means there is no translation here, which lets Qt go on to another translator
 * or the source text. Separately, loadToolkitTranslations loads Qt's own catalog, for Chinese
 * only.
 */
#include "app/platform/translator.h"

#include "core/settings.h"
#include "lang/lang.h"

#include <QLibraryInfo>

#include <cstring>

namespace {

// A null first argument matches nothing; the second must not be null.
bool equal(const char *a, const char *b) {
	return a && !std::strcmp(a, b);
}

QString menuBarText(const char *source) {
	// "%1" stays in the text: the toolkit puts the application name there.
	const auto name = QStringLiteral("%1");
	// Sources are compared whole, with their "%1" and "&" marks, so a text that the toolkit words
	// differently stays untranslated.
	if (equal(source, "Services")) {
		return lang(lng_mac_menu_services);
	} else if (equal(source, "Hide %1")) {
		return lng_mac_menu_hide_morvane(lt_morvane, name);
	} else if (equal(source, "Hide Others")) {
		return lang(lng_mac_menu_hide_others);
	} else if (equal(source, "Show All")) {
		return lang(lng_mac_menu_show_all);
	} else if (equal(source, "Preferences...")) {
		return lang(lng_mac_menu_preferences);
	} else if (equal(source, "Quit %1")) {
		return lng_mac_menu_quit_morvane(lt_morvane, name);
	} else if (equal(source, "About %1")) {
		return lng_mac_menu_about_morvane(lt_morvane, name);
	}
	return QString();
}

QString editMenuText(const char *source) {
	const auto platform = cPlatform();
	if (equal(source, "&Undo")) {
		// Platform 0 takes the wnd string, 1 the mac one and every other value the linux one; the
		// entries from "Cu&t" down use the mac strings on all platforms.
		return lang(platform == 0 ? lng_wnd_menu_undo : (platform == 1 ? lng_mac_menu_undo : lng_linux_menu_undo));
	} else if (equal(source, "&Redo")) {
		return lang(platform == 0 ? lng_wnd_menu_redo : (platform == 1 ? lng_mac_menu_redo : lng_linux_menu_redo));
	} else if (equal(source, "Cu&t")) {
		return lang(lng_mac_menu_cut);
	} else if (equal(source, "&Copy")) {
		return lang(lng_mac_menu_copy);
	} else if (equal(source, "&Paste")) {
		return lang(lng_mac_menu_paste);
	} else if (equal(source, "Delete")) {
		return lang(lng_mac_menu_delete);
	} else if (equal(source, "Select All")) {
		return lang(lng_mac_menu_select_all);
	}
	return QString();
}

} // namespace

QString Translator::translate(const char *context, const char *sourceText, const char *disambiguation, int n) const {
	if (equal(context, "QMenuBar")) {
		return menuBarText(sourceText);
	} else if (equal(context, "QWidgetTextControl") || equal(context, "QLineEdit")) {
		return editMenuText(sourceText);
	} else if (equal(context, "QUnicodeControlCharacterMenu")) {
		if (equal(sourceText, "Insert Unicode control character")) {
			return lang(lng_menu_insert_unicode);
		}
	}
	return QString();
}

// The caller owns the result, which has no parent. Null means another language or a catalog that
// could not be loaded.
QTranslator *loadToolkitTranslations(const QString &languageCode) {
	if (languageCode != QLatin1String("zh")) {
		return nullptr;
	}
	auto result = new QTranslator();
	if (!result->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
		delete result;
		return nullptr;
	}
	return result;
}
