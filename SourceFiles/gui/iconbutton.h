// Buttons that show pictures: a sprite icon with optional text on a fading background
// (IconedButton), the same with the icon as a colour mask (MaskedButton) and a plain picture
// (ImageButton).
#pragma once

#include "gui/animation.h"
#include "gui/button.h"
#include "style/style.h"

class IconedButton : public Button, public Animated {
	Q_OBJECT

public:
	IconedButton(QWidget *parent, const style::iconedButton &st, const QString &text = QString());
	IconedButton(QWidget *parent, const style::iconedButton &st, const QPixmap &picture, const QString &text = QString());

	void setText(const QString &text);
	QString getText() const {
		return _text;
	}
	void setOpacity(double opacity);

	bool animStep(double ms) override;

public slots:
	void onStateChange(int oldState, ButtonStateChangeSource source);

protected:
	void paintEvent(QPaintEvent *e) override;

	QString _text;
	style::iconedButton _st;
	int _width = 0;
	anim::FloatValue _animatedOpacity;
	anim::ColorValue _bg;
	double _opacity = 1.;
	QPixmap _picture;

private:
	int widthForText() const;
};

class MaskedButton : public IconedButton {
public:
	MaskedButton(QWidget *parent, const style::iconedButton &st, const QString &text = QString())
	: IconedButton(parent, st, text) {
	}

protected:
	void paintEvent(QPaintEvent *e) override;
};

class ImageButton : public Button {
public:
	explicit ImageButton(QWidget *parent);
	ImageButton(QWidget *parent, const QPixmap &picture);

	void setImage(const QPixmap &picture);
	void setOpacity(double opacity);

protected:
	void paintEvent(QPaintEvent *e) override;

private:
	void resizeToPicture();

	QPixmap _picture;
	double _opacity = 1.;
};
