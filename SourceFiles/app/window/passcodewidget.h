#pragma once

// The screen that covers the main window while the local passcode lock is on: a password field
// under a header, a submit button, an error line and a log-out link. A typed passcode unlocks only
// when it opens the local key; wrong ones in a row make the next tries wait longer.

#include "gui/animation.h"
#include "gui/twidget.h"

#include <QPixmap>

class FlatButton;
class LinkButton;
class PasswordFlatInput;
class TWindow;

// Whether another passcode may be checked now: after three wrong ones in a row, 5 s more per
// further wrong one since the last, up to 30 s from the eighth on.
bool passcodeTryAllowed();

class PasscodeWidget : public TWidget {
	Q_OBJECT

public:
	explicit PasscodeWidget(TWindow *window);

	// Slides the lock in over a picture of the previous screen, or the previous screen back in.
	void showAnimated(const QPixmap &bgAnimCache, bool back = false);
	void stopAnimation();
	void setInnerFocus();

	QString error() const { return _error; }
	PasswordFlatInput *field() const { return _passcode; }

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void keyPressEvent(QKeyEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

public slots:
	void onParentResize(const QSize &newSize);
	void onError();
	void onChanged();
	void onSubmit();

private:
	bool animStep_show(double ms);
	void showError(const QString &text);

	TWindow *_window = nullptr;
	Animation _a_show;
	QPixmap _cacheUnder, _cacheOver;
	anim::IntValue a_coordUnder, a_coordOver;
	anim::FloatValue a_shadow;

	PasswordFlatInput *_passcode = nullptr;
	FlatButton *_submit = nullptr;
	LinkButton *_logout = nullptr;
	QString _error;
};
