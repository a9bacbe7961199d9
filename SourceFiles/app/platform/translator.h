#pragma once

#include <QTranslator>

// Answers the few texts the toolkit's own widgets ask for (the edit menu of text fields, the
// application menu, the Unicode control character menu) from the language table, so that these
// menus follow the chosen language. An empty answer leaves the toolkit's own text.
class Translator : public QTranslator {
public:
	QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
		int n = -1) const override;
};

// The toolkit's own texts (file dialogs, standard buttons) for one of our language codes, from the
// system's Qt translations: null for English, or when none is installed. Install it before the
// Translator above, which is asked first and leaves all other texts to it.
QTranslator *loadToolkitTranslations(const QString &languageCode);
