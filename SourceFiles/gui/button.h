// The clickable base of every button: over, down and disabled flags, one signal for every change of
// them, and clicked() for a press released over the button.
#pragma once

#include "gui/twidget.h"

enum ButtonStateChangeSource {
	ButtonSourceProgram = 0,
	ButtonSourcePress = 1,
	ButtonSourceHover = 2,
};

class Button : public TWidget {
	Q_OBJECT

public:
	enum {
		FlagOver = 0x01,
		FlagDown = 0x02,
		FlagDisabled = 0x04,
	};

	explicit Button(QWidget *parent);

	int state() const {
		return _state;
	}
	Qt::KeyboardModifiers clickModifiers() const {
		return _modifiers;
	}
	// Recorded and announced only: a disabled button still clicks; callers test state().
	void setDisabled(bool disabled);
	void clearState();
	void setAcceptAnyButton(bool accept) {
		_acceptAnyButton = accept;
	}
	void setHovered(bool over, ButtonStateChangeSource source);

signals:
	void clicked();
	void stateChanged(int oldState, ButtonStateChangeSource source);

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void mouseReleaseEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;

private:
	Qt::KeyboardModifiers _modifiers;
	int _state = 0;
	bool _acceptAnyButton = false;
};

Q_DECLARE_METATYPE(ButtonStateChangeSource)
