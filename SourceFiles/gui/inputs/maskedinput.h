// The single-line fields for values that follow a rule, with the look of the box fields: after
// every user edit the text and cursor from before and after it go to correctInput, which keeps
// the rule: passwords, ports, user names and whole phone numbers.
#pragma once

#include "gui/inputs/input_common.h"
#include "gui/inputs/input_look.h"

#include <QLineEdit>

class MaskedInputField : public QLineEdit {
	Q_OBJECT

public:
	MaskedInputField(QWidget *parent, const style::InputField &st, const QString &placeholder = QString(),
		const QString &value = QString());

	void setTextMargins(const QMargins &margins);
	QRect textRect() const;
	// Runs no correction and emits no changed().
	void setText(const QString &text);
	const QString &lastText() const {
		return _lastText;
	}
	// False when the placeholder was that text already.
	bool setPlaceholder(const QString &text);
	void setPlaceholderInstant(bool instant);
	void updatePlaceholder();
	void showError();
	void setIgnoreUpDown(bool ignore) {
		_ignoreUpDown = ignore;
	}
	const InputLook &look() const {
		return _look;
	}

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
	void onCursorPositionChanged(int oldPosition, int position);
	void onTextEdited();

protected:
	// The override may change nowText and nowCursor and set the line edit's text and cursor.
	virtual void correctInput(const QString &wasText, int wasCursor, QString &nowText, int &nowCursor) {
	}
	virtual void drawPlaceholder(Painter &p);

	QRect placeholderRect() const;
	void preparePlaceholderPainter(QPainter &p);
	const QString &fullPlaceholder() const {
		return _placeholderFull;
	}
	const style::font &placeholderFont() const {
		return _look.st().font;
	}
	const QMargins &styleTextMargins() const {
		return _look.st().textMargins;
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
	// wasText is a copy: the record it comes from changes on the way.
	void runCorrection(QString wasText, int wasCursor);

	InputLook _look;
	QString _lastText;
	int _lastCursor = 0;
	bool _ignoreUpDown = false;
	QString _placeholder;
	QString _placeholderFull;
	bool _placeholderInstant = false;
	QMargins _textMargins;
	TouchLongPress _touch;
};

// The field with password echo and no input-method composition. Its text is a secret: it is never
// logged, and the standard menu offers no copy or cut of it; the box that holds it clears it when
// it closes.
class PasswordField : public MaskedInputField {
public:
	PasswordField(QWidget *parent, const style::InputField &st, const QString &placeholder = QString(),
		const QString &value = QString());
};

// Digits of a port number from 1 to 65535.
class PortInput : public MaskedInputField {
public:
	PortInput(QWidget *parent, const style::InputField &st, const QString &placeholder = QString(),
		const QString &value = QString());

protected:
	void correctInput(const QString &wasText, int wasCursor, QString &nowText, int &nowCursor) override;
};

// A user name without white space at its ends, at most 32 characters (33 with a leading '@'); as
// a link it shows the deployment's user-link prefix in front of the text.
class UsernameInput : public MaskedInputField {
public:
	UsernameInput(QWidget *parent, const style::InputField &st, const QString &placeholder, const QString &value,
		bool isLink);

	// The host under which the deployment publishes user links; the prefix is it and "/".
	static void setLinkHost(const QString &host);

protected:
	void correctInput(const QString &wasText, int wasCursor, QString &nowText, int &nowCursor) override;
	void drawPlaceholder(Painter &p) override;

private:
	QString _linkPrefix;
};

// A whole international number: '+', the calling code and the groups of its pattern, with the
// groups still to type shown after the text.
class PhoneInput : public MaskedInputField {
public:
	PhoneInput(QWidget *parent, const style::InputField &st, const QString &placeholder = QString(),
		const QString &value = QString());

	void clearText();

protected:
	void focusInEvent(QFocusEvent *e) override;
	void correctInput(const QString &wasText, int wasCursor, QString &nowText, int &nowCursor) override;
	void drawPlaceholder(Painter &p) override;

private:
	QVector<int> _groupPattern;
};
