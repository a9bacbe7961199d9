// The plain single-line field of the search, passcode and login forms: its own background,
// frame, icon and a placeholder that slides aside and fades when text arrives; colours follow
// focus and a short error flash. Subclasses keep their text to a rule in correctInput: the calling
// code and the national part of a phone number.
#pragma once

#include "gui/animation.h"
#include "gui/inputs/input_common.h"
#include "style/style.h"

#include <QLineEdit>

class QKeyEvent;

class FlatInput : public QLineEdit, public Animated {
	Q_OBJECT

public:
	FlatInput(QWidget *parent, const style::flatInput &st, const QString &placeholder = QString(),
		const QString &value = QString());

	const QString &lastText() const {
		return _lastText;
	}
	void setIgnoreUpDown(bool ignore) {
		_ignoreUpDown = ignore;
	}
	QRect textRect() const;
	void setTextMargins(const QMargins &margins);
	void setPlaceholder(const QString &text);
	void setPlaceholderInstant(bool instant);
	// Setting the text from code does not run it: callers that do so call it themselves.
	void updatePlaceholder();
	void showError();

	bool animStep(double ms) override;

	virtual void mouseLeftToChild(QEvent *e) {
	}
	virtual void mouseEnteredFromChild(QEvent *e) {
	}

signals:
	void changed();
	void cancelled();
	void submitted(bool ctrlShiftEnter);
	void focused();
	void blurred();

public slots:
	void onTextChange(const QString &text);
	void onTextEdited();

protected:
	// Keeps the text to a rule after every user edit (and every key that changed nothing); the
	// override may set the line edit's text and cursor itself.
	virtual void correctInput(const QString &wasText, QString &nowText) {
	}

	const QString &fullPlaceholder() const {
		return _placeholderFull;
	}
	QRect placeholderRect() const;
	void preparePlaceholderPainter(QPainter &p);
	const style::font &placeholderFont() const {
		return _st.font;
	}

	bool event(QEvent *e) override;
	QSize sizeHint() const override;
	QSize minimumSizeHint() const override;
	void keyPressEvent(QKeyEvent *e) override;
	void focusInEvent(QFocusEvent *e) override;
	void focusOutEvent(QFocusEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void contextMenuEvent(QContextMenuEvent *e) override;

private:
	void correctAfterEdit();

	QString _lastText;
	QString _placeholder;
	QString _placeholderFull;
	bool _placeholderInstant = false;
	bool _ignoreUpDown = false;
	bool _placeholderVisible = true;
	anim::IntValue _placeholderOffset;
	anim::FloatValue _placeholderOpacity;
	anim::ColorValue _placeholderColor;
	anim::ColorValue _borderColor;
	anim::ColorValue _backgroundColor;
	int _errorState = 0;
	style::flatInput _st;
	TouchLongPress _touch;
};

// The flat field with password echo and no input-method composition. Its text is a secret: it is
// never logged, and the standard menu offers no copy or cut of it.
class PasswordFlatInput : public FlatInput {
public:
	PasswordFlatInput(QWidget *parent, const style::flatInput &st, const QString &placeholder = QString(),
		const QString &value = QString());
};

// "+" and at most four digits of a calling code; digits that do not fit go on to the number field.
class CountryCodeInput : public FlatInput {
	Q_OBJECT

public:
	CountryCodeInput(QWidget *parent, const style::flatInput &st);

signals:
	void codeChanged(const QString &code);
	void addedToNumber(const QString &added);

public slots:
	void startErasing(QKeyEvent *e);
	void codeSelected(const QString &code);

protected:
	void correctInput(const QString &wasText, QString &nowText) override;

private:
	bool _silent = false;
};

// The national part of a phone number, grouped by the pattern of the chosen calling code, with
// the rest of the pattern shown after the typed digits.
class PhonePartInput : public FlatInput {
	Q_OBJECT

public:
	PhonePartInput(QWidget *parent, const style::flatInput &st);

signals:
	void voidBackspace(QKeyEvent *e);

public slots:
	void addedToNumber(const QString &added);
	void onChooseCode(const QString &code);

protected:
	void keyPressEvent(QKeyEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void correctInput(const QString &wasText, QString &nowText) override;

private:
	QVector<int> _groupPattern;
};
