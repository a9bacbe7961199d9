/*
 * Builds a radio button for each language and carries a switch from the question to the restart.
 * onChange looks for a checked button that differs from the current language and puts a ConfirmBox
 * over this box; confirming leads to onSave, closing to onRestore, which checks the current
 * language again. cLang() is the reference for both and changes in onSave. A press with three
 * modifiers takes a separate path that loads the language files and shows the first problem found.
 */
#include "boxes/languagebox.h"

#include "boxes/boxhost.h"
#include "boxes/confirmbox.h"
#include "boxes/layerwidget.h"
#include "core/settings.h"
#include "gui/flatcheckbox.h"
#include "lang/langloader.h"
#include "storage/localstorage.h"

#include <QMouseEvent>

namespace {

constexpr int kTestLanguage = -1;
// A longer warning text is cut to 254 characters plus two dots, which makes 256 again; one of
// exactly 256 stays whole.
constexpr int kWarningCut = 256;
constexpr int kWarningKeep = 254;

const char *const kCodes[kLanguageCount] = { "en", "zh" };

QString groupName() {
	return QStringLiteral("lang");
}

} // namespace

// Gives an empty string for ids outside the table, such as the -1 of the custom language.
const char *languageCode(int id) {
	return (id >= 0 && id < kLanguageCount) ? kCodes[id] : "";
}

QString languageFile(int id) {
	return QStringLiteral(":/langs/lang_") + QString::fromLatin1(languageCode(id)) + QStringLiteral(".strings");
}

LanguageBox::LanguageBox()
: AbstractBox(int(st::boxWideWidth))
, _close(this, lang(lng_box_ok), st::defaultBoxButton) {
	const auto testLanguage = (cLang() == kTestLanguage);
	auto y = int(st::boxTitleHeight) + st::boxOptionListPadding.top();
	// Places the button at y and moves y down past it, so the order of the calls is the order on
	// screen. The signal is connected after construction, so the initial checked state asks
	// nothing.
	const auto add = [&](int id, const QString &caption, bool checked) {
		const auto button = new Radiobutton(this, groupName(), id, caption, checked, st::langsButton);
		button->move(st::boxPadding.left() + st::boxOptionListPadding.left(), y);
		y += button->height() + st::boxOptionListPadding.top();
		connect(button, &DrawnCheckBase::changed, this, &LanguageBox::onChange);
		_langs.push_back(button);
	};
	if (testLanguage) {
		add(kTestLanguage, QStringLiteral("Custom Lang"), true);
	}
	for (auto id = 0; id != kLanguageCount; ++id) {
		QString caption;
		if (id == 0) {
			caption = langBuiltIn(lng_language_name);
		} else {
			// Requests just the language's name from its file; without one, id 1 is shown as "zh
			// language".
			LangFileLoader loader(languageFile(id), LangKeyRequest(lng_language_name));
			caption = loader.foundTexts().value(lng_language_name);
			if (caption.isEmpty()) {
				caption = QString::fromLatin1(languageCode(id)) + QStringLiteral(" language");
			}
		}
		add(id, caption, cLang() == id);
	}
	// Has to agree with the number of buttons added above: two built-in languages and, when in
	// use, the custom one.
	const auto count = testLanguage ? 3 : 2;
	resizeMaxHeight(int(st::langsWidth), int(st::boxTitleHeight) + count * (st::boxOptionListPadding.top()
		+ int(st::langsButton.height)) + st::boxOptionListPadding.bottom() + st::boxPadding.bottom()
		+ st::boxButtonPadding.top() + _close.height() + st::boxButtonPadding.bottom());
	connect(&_close, &Button::clicked, this, &AbstractBox::onClose);
	_close.move(width() - st::boxButtonPadding.right() - _close.width(),
		height() - st::boxButtonPadding.bottom() - _close.height());
	prepareLayout();
}

LanguageBox::~LanguageBox() {
	// Deleting the buttons here also takes them out of the parent's children, so Qt doesn't delete
	// them a second time.
	qDeleteAll(_langs);
}

void LanguageBox::onChange() {
	// While the question covers this box it is hidden, and onRestore can check a button without
	// raising another question.
	if (isHidden()) {
		return;
	}
	for (const auto button : qAsConst(_langs)) {
		if (!button->checked() || button->val() == cLang()) {
			continue;
		}
		const auto id = button->val();
		// For id 0 the map stays empty, and the defaults below supply the texts.
		QMap<LangKey, QString> texts;
		if (id > 0) {
			texts = LangFileLoader(languageFile(id), LangKeyRequest(lng_sure_save_language, lng_cancel, lng_box_ok))
				.foundTexts();
		} else if (id == kTestLanguage) {
			texts = LangFileLoader(cLangFile(), LangKeyRequest(lng_sure_save_language, lng_cancel, lng_box_ok))
				.foundTexts();
		}
		const auto text = texts.value(lng_sure_save_language, langBuiltIn(lng_sure_save_language));
		const auto save = texts.value(lng_box_ok, QStringLiteral("OK"));
		const auto cancel = texts.value(lng_cancel, QStringLiteral("Cancel"));
		const auto box = new ConfirmBox(text, save, st::defaultBoxButton, cancel, st::cancelBoxButton);
		connect(box, &ConfirmBox::confirmed, this, &LanguageBox::onSave);
		// Connected before the layer adds its own handler. Qt calls slots in that order, so
		// onRestore runs while this box is still hidden.
		connect(box, &LayeredWidget::closed, this, &LanguageBox::onRestore);
		replaceBoxInMainWindow(box);
		break;
	}
}

void LanguageBox::onRestore() {
	for (const auto button : qAsConst(_langs)) {
		if (button->val() == cLang()) {
			button->setChecked(true);
		}
	}
}

void LanguageBox::onSave() {
	for (const auto button : qAsConst(_langs)) {
		if (button->checked()) {
			// The language must be set before the settings are written, and both must be done
			// before the program quits.
			cSetLang(button->val());
			Local::writeSettings();
			cSetRestarting(true);
			cSetRestartingToSettings(true);
			boxHost().quitApplication();
			return;
		}
	}
}

void LanguageBox::mousePressEvent(QMouseEvent *e) {
	const auto test = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;
	if ((e->modifiers() & test) != test) {
		AbstractBox::mousePressEvent(e);
		return;
	}
	// Starts at 1, as id 0 uses the compiled-in texts. The first file with an error or a warning
	// ends the check, and its error is looked at first.
	for (auto id = 1; id != kLanguageCount; ++id) {
		const auto code = QString::fromLatin1(languageCode(id));
		LangFileLoader loader(languageFile(id), LangKeyRequest(LangKeyCount));
		if (!loader.errorText().isEmpty()) {
			showBoxInMainWindow(new InformBox(QStringLiteral("Lang \"") + code + QStringLiteral("\" error :(\n\nError: ")
				+ loader.errorText()));
			return;
		}
		auto warnings = loader.warningText();
		if (!warnings.isEmpty()) {
			if (warnings.size() > kWarningCut) {
				warnings = warnings.left(kWarningKeep) + QStringLiteral("..");
			}
			showBoxInMainWindow(new InformBox(QStringLiteral("Lang \"") + code
				+ QStringLiteral("\" warnings :(\n\nWarnings: ") + warnings));
			return;
		}
	}
	showBoxInMainWindow(new InformBox(QStringLiteral("Everything seems great in all %1 languages!")
		.arg(kLanguageCount - 1)));
}

void LanguageBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	paintTitle(p, lang(lng_languages));
}

void LanguageBox::hideChildren() {
	_close.hide();
	for (const auto button : qAsConst(_langs)) {
		button->hide();
	}
}

void LanguageBox::showChildren() {
	_close.show();
	for (const auto button : qAsConst(_langs)) {
		button->show();
	}
}
