#pragma once

// The interface languages as radio buttons. Choosing another asks, in that language, whether the
// program may restart; on OK the choice is saved and the program starts again in its settings.
// Ctrl+Alt+Shift and a click check every built-in language file and report what is wrong.

#include "boxes/abstractbox.h"
#include "gui/flatbutton.h"

#include <QVector>

class Radiobutton;

class LanguageBox : public AbstractBox {
	Q_OBJECT

public:
	LanguageBox();
	~LanguageBox() override;

	void hideChildren() override;
	void showChildren() override;

	const QVector<Radiobutton *> &buttons() const {
		return _langs;
	}

public slots:
	void onChange();
	void onRestore();
	void onSave();

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void paintEvent(QPaintEvent *e) override;

private:
	QVector<Radiobutton *> _langs;
	BoxButton _close;
};

// The built-in languages: id 0 "en" (the compiled-in texts), then those read from resource files.
constexpr int kLanguageCount = 2;
const char *languageCode(int id);
// ":/langs/lang_<code>.strings"
QString languageFile(int id);
