// The option panels shown beside the capture tool bar. Each edits, in place, a pen the overlay
// owns: the drawing panel the pen of the active drawing tool (colour and width), the text panel
// the text pen (colour, and the font's point size kept as the pen's width).
#pragma once

#include <QColor>
#include <QPen>
#include <QWidget>

class QComboBox;
class QGridLayout;
class DotButton;
class NowColorButton;

class ScreenShotPaint : public QWidget {
	Q_OBJECT

public:
	ScreenShotPaint(QWidget *parent, QPen *pen);

	void setPen(QPen *pen);

	static const QColor colors[10];

	DotButton *smallDot() const { return _smallDot; }
	DotButton *midDot() const { return _midDot; }
	DotButton *bigDot() const { return _bigDot; }
	NowColorButton *nowColor() const { return _nowColor; }

public slots:
	void onColorChosen(QColor color);
	void onDotChosen(int width);

protected:
	void enterEvent(QEvent *e) override;

private:
	QPen *_pen = nullptr;
	DotButton *_smallDot = nullptr;
	DotButton *_midDot = nullptr;
	DotButton *_bigDot = nullptr;
	NowColorButton *_nowColor = nullptr;
};

class ScreenShotText : public QWidget {
	Q_OBJECT

public:
	ScreenShotText(QWidget *parent, QPen *pen);

	void setPen(QPen *pen);

	static const QColor colors[10];

	NowColorButton *nowColor() const { return _nowColor; }
	QComboBox *sizeBox() const { return _sizeBox; }

signals:
	void fontChanged();

public slots:
	void onColorChosen(QColor color);
	void onSizeChosen(const QString &text);

protected:
	void enterEvent(QEvent *e) override;

private:
	NowColorButton *_nowColor = nullptr;
	QComboBox *_sizeBox = nullptr;
	QPen *_pen = nullptr;
};
