#pragma once

// The web-view program's own small buttons: hover and press tracking with a click on release over
// the button, a picture drawn at an opacity, and a text that sinks a pixel under the pointer.

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPixmap>
#include <QWidget>

class Button : public QWidget {
	Q_OBJECT

public:
	enum StateBits {
		StateOver = 1,
		StateDown = 2,
		StateDisabled = 4,
	};

	explicit Button(QWidget *parent = nullptr);

	int getState() const { return _state; }
	Qt::KeyboardModifiers clickModifiers() const { return _modifiers; }
	void setOver(bool over);
	// The button's own disabled mark; it still clicks.
	void setDisabled(bool disabled);
	void clearState();
	void setAcceptBoth(bool acceptBoth) { _acceptBoth = acceptBoth; }

signals:
	void clicked();
	void stateChanged(int oldState);

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void mouseReleaseEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;

private:
	void setBit(int bit, bool set);

	Qt::KeyboardModifiers _modifiers;
	int _state = 0;
	bool _acceptBoth = false;
};

class ImageButton : public Button {
	Q_OBJECT

public:
	explicit ImageButton(QWidget *parent = nullptr);
	ImageButton(QWidget *parent, const QPixmap *img);

	void setImage(const QPixmap &img);
	void setOpacity(double opacity);

protected:
	void paintEvent(QPaintEvent *e) override;

private:
	void resizeToImage();

	QPixmap _img;
	double _opacity = 1.;
};

class TextButton : public Button {
	Q_OBJECT

public:
	TextButton(QWidget *parent, const QString &text, const QFont &font, const QColor &color);

	void setHoverFont(const QFont &font);
	void setHoverColor(const QColor &color);
	QString text() const { return _text; }

public slots:
	void onStateChanged(int oldState);

protected:
	void paintEvent(QPaintEvent *e) override;

private:
	QString _text;
	QColor _color;
	QColor _hoverColor;
	QFont _font;
	QFont _hoverFont;
	QFontMetrics _fontm;
	qint32 _textWidth = 0;
	qint32 _textHeight = 0;
};
