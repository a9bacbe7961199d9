// The text fields of the dialog boxes: a widget with a rich-text editor inside its text margins,
// so that emoji show as pictures, and the look of the box fields around it. InputField keeps one
// line that scrolls sideways (every line break becomes a space); InputArea wraps, keeps its
// breaks and grows with its text between two heights.
#pragma once

#include "gui/inputs/input_common.h"
#include "gui/inputs/input_look.h"
#include "gui/twidget.h"

#include <QTextEdit>

class BoxTextInput : public TWidget {
	Q_OBJECT

public:
	class Inner;

	// -1: no limit. Text already longer stays: a lower limit only refuses what is added while the
	// text does not fit, so lowering it never deletes text.
	void setMaxLength(int maxLength) {
		_maxLength = maxLength;
	}
	const QString &lastText() const {
		return _lastText;
	}
	bool hasFocus() const;
	void showError();
	void setIgnoreUpDown(bool ignore) {
		_ignoreUpDown = ignore;
	}
	bool containsText() const;
	bool canUndo() const {
		return _undoAvailable;
	}
	bool canRedo() const {
		return _redoAvailable;
	}
	// Emoji images give their text; nothing else that is no text is read.
	QString extractText(int start = 0, int end = -1) const;

	QTextEdit *editor() const;
	const InputLook &look() const {
		return _look;
	}

signals:
	void changed();
	void submitted(bool ctrlShiftEnter);
	void cancelled();
	void focused();
	void blurred();

public slots:
	void onDocumentContentsChange(int position, int charsRemoved, int charsAdded);
	void onDocumentContentsChanged();
	void onUndoAvailable(bool avail);
	void onRedoAvailable(bool avail);

protected:
	struct Options {
		bool oneLine = false;
		int textAlign = -1; // paragraph alignment, -1 none
	};
	BoxTextInput(QWidget *parent, const InputLookStyle &st, const QString &placeholder, const QString &value,
		Options options);

	void setPlaceholderText(const QString &text);
	void setPlainValue(const QString &text);
	void updatePlaceholder();
	// After every change of the extracted text.
	virtual void textChangedHook() {
	}

	// Return or Enter with these modifiers; true when the key is taken.
	virtual bool handleEnter(QKeyEvent *e, bool ctrl, bool shift) = 0;

	QSize sizeHint() const override;
	QSize minimumSizeHint() const override;
	void mousePressEvent(QMouseEvent *e) override;
	void focusInEvent(QFocusEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void contextMenuEvent(QContextMenuEvent *e) override;

private:
	friend class Inner;

	void innerKeyPress(QKeyEvent *e);
	void innerFocusIn();
	void innerFocusOut();
	bool innerViewportEvent(QEvent *e);

	InputLook _look;
	int _maxLength = -1;
	Inner *_inner = nullptr;
	QString _lastText;
	bool _undoAvailable = false;
	bool _redoAvailable = false;
	bool _ignoreUpDown = false;
	QString _placeholder;
	QString _placeholderFull;
	TouchLongPress _touch;
	bool _correcting = false;
	Options _options;
};

class InputField : public BoxTextInput {
	Q_OBJECT

public:
	InputField(QWidget *parent, const style::InputField &st, const QString &placeholder = QString(),
		const QString &value = QString());

	void setPlaceholder(const QString &text);
	// The text as it stands, never read as markup: names from peers and servers show as sent.
	void setText(const QString &text);
	// The editor gets the focus, with the cursor at the end of the text.
	void setFocus();

public slots:
	void selectAll();

protected:
	bool handleEnter(QKeyEvent *e, bool ctrl, bool shift) override;
};

class InputArea : public BoxTextInput {
	Q_OBJECT

public:
	InputArea(QWidget *parent, const style::InputArea &st, const QString &placeholder = QString(),
		const QString &value = QString());

	bool fitHeight();
	void fitHeightAndNotify();

signals:
	void resized();

protected:
	bool handleEnter(QKeyEvent *e, bool ctrl, bool shift) override;
	void textChangedHook() override;
	void resizeEvent(QResizeEvent *e) override;

private:
	int _heightMin = -1;
	int _heightMax = -1;
	bool _inHeightCheck = false;
};
