#pragma once

// The small buttons of the title bar that act on the whole application: lock with the passcode,
// install a ready update or restart, show pending requests or a running call, and the four window
// buttons (shown only where the window draws its own frame).

#include "gui/animation.h"
#include "gui/button.h"
#include "gui/iconbutton.h"
#include "style/style.h"

#include <QPixmap>

class TWindow;

// A sprite icon in the rightmost cell of its size, with an optional caption left of it; its colour
// moves between the idle and the hover colour, and an over level from outside mixes in the hover
// colour (the title bar's blink).
class SysBtn : public Button, public Animated {
	Q_OBJECT

public:
	SysBtn(QWidget *parent, const style::sysButton &st, const QString &text = QString(),
		const QPixmap &image = QPixmap());

	void setText(const QString &text);
	QString text() const { return _text; }
	void setSysBtnStyle(const style::sysButton &st);
	void setOverLevel(double level);
	// 2 inside a shown button, else 0.
	int hitTest(const QPoint &p) const;
	// The colour the icon is drawn in now.
	QColor drawColor() const;

	bool animStep(double ms) override;

public slots:
	void onStateChange(int oldState, ButtonStateChangeSource source);

protected:
	void paintEvent(QPaintEvent *e) override;

private:
	int iconWidth() const;
	int iconHeight() const;
	void resizeToText();

	style::sysButton _st;
	QPixmap _image;
	anim::ColorValue _color;
	double _overLevel = 0.;
	QString _text;
};

// Installs the ready update, or restarts the program when only the scale changed.
class UpdateBtn : public SysBtn {
	Q_OBJECT

public:
	UpdateBtn(QWidget *parent, TWindow *window, const QString &text = QString());

public slots:
	void onClick();

private:
	TWindow *_window = nullptr;
};

// Pending requests or a running call; the title bar handles its clicks.
class InformBtn : public SysBtn {
	Q_OBJECT

public:
	InformBtn(QWidget *parent, TWindow *window, const QString &text = QString());
};

// Locks the window now, or submits the typed passcode while locked.
class LockBtn : public SysBtn {
	Q_OBJECT

public:
	LockBtn(QWidget *parent, TWindow *window);

public slots:
	void onClick();

private:
	TWindow *_window = nullptr;
};

class CommitBtn : public SysBtn {
	Q_OBJECT

public:
	CommitBtn(QWidget *parent, TWindow *window);

public slots:
	void onClick();

private:
	TWindow *_window = nullptr;
};

// The window buttons of a self-drawn frame: pictures ":/gui/art/<name>.png" ("@2x" on dense screens).
class WindowImageBtn : public ImageButton {
	Q_OBJECT

public:
	WindowImageBtn(QWidget *parent, TWindow *window, const char *picture);

	int hitTest(const QPoint &p) const;

protected:
	TWindow *_window = nullptr;
};

class MinimizeBtn : public WindowImageBtn {
	Q_OBJECT

public:
	MinimizeBtn(QWidget *parent, TWindow *window);

public slots:
	void onClick();
};

class MaximizeBtn : public WindowImageBtn {
	Q_OBJECT

public:
	MaximizeBtn(QWidget *parent, TWindow *window);

public slots:
	void onClick();
};

class RestoreBtn : public WindowImageBtn {
	Q_OBJECT

public:
	RestoreBtn(QWidget *parent, TWindow *window);

public slots:
	void onClick();
};

class CloseBtn : public WindowImageBtn {
	Q_OBJECT

public:
	CloseBtn(QWidget *parent, TWindow *window);

public slots:
	void onClick();
};
