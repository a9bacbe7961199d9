// The capture editor's tool bar: four exclusive drawing tools and five actions, and the small
// buttons the bar and the option panels are built from. The bar only reports what the user asks
// for; the overlay draws, undoes and delivers.
#pragma once

#include <QColor>
#include <QFrame>
#include <QPushButton>
#include <QWidget>

// A flat, fixed-size picture button that wears a veil while checked. It declares no signals or
// slots, so it does without Q_OBJECT and its users connect to QPushButton's signals.
class IconButton : public QPushButton {
public:
	IconButton(QWidget *parent, const QPixmap &icon, const QSize &size);

protected:
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
};

// A sunken vertical line, two scaled units wide, that parts the groups of buttons in the bar.
class SplitterLine : public QFrame {
public:
	SplitterLine(QWidget *parent, int height);
};

// One swatch of a colour grid. Its colour is fixed at construction and sent with every click.
class ColorButton : public QPushButton {
	Q_OBJECT

public:
	ColorButton(QWidget *parent, QColor color);

	QColor color() const {
		return _color;
	}

signals:
	void colorClicked(QColor color);

private slots:
	void onClicked();

protected:
	void paintEvent(QPaintEvent *e) override;

private:
	QColor _color;
};

// Shows the colour in use. The colour is an invalid QColor until setColor() gives one, so the
// owner sets it before the panel is used.
class NowColorButton : public QPushButton {
public:
	explicit NowColorButton(QWidget *parent);

	void setColor(const QColor &color);
	QColor color() const {
		return _color;
	}

protected:
	void paintEvent(QPaintEvent *e) override;

private:
	QColor _color;
};

// A choice of pen width. Dots do not exclude each other by themselves; the panel puts them into a
// button group for that.
class DotButton : public QPushButton {
	Q_OBJECT

public:
	DotButton(QWidget *parent, const QPixmap &icon, int width);

signals:
	void dotClicked(int width);

private slots:
	void onToggled(bool toggled);

protected:
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void paintEvent(QPaintEvent *e) override;

private:
	// Sent unchanged with dotClicked, so the creator passes a width that is already scaled.
	int _width = 0;
};

// Signals with a bool follow a tool's state and can come in pairs, the old tool's false before the
// new one's true. Signals without one are single requests.
class ScreenShotBar : public QWidget {
	Q_OBJECT

public:
	explicit ScreenShotBar(QWidget *parent);

	void setUndoDisabled(bool disabled);

	// Bottom-right corners of the tool buttons in the bar's coordinates.
	QPoint paintBtnCorner() const;
	QPoint rectBtnCorner() const;
	QPoint ellipseBtnCorner() const;
	QPoint textBtnCorner() const;

	// For the overlay's tests and pictures.
	IconButton *undoButton() const { return _undoBtn; }
	IconButton *paintButton() const { return _paintBtn; }
	IconButton *rectButton() const { return _rectBtn; }
	IconButton *ellipseButton() const { return _ellipseBtn; }
	IconButton *textButton() const { return _textBtn; }
	IconButton *confirmButton() const { return _confirmBtn; }
	IconButton *refuseButton() const { return _refuseBtn; }
	IconButton *saveButton() const { return _saveBtn; }
	IconButton *collectButton() const { return _collectBtn; }

signals:
	void shotConfirmed();
	void shotRefused();
	void shotSave();
	void shotPainting(bool painting);
	void shotPaintUndo();
	void shotRect(bool recting);
	void shotEllipse(bool ellipsing);
	void shotText(bool texting);
	void shotCollect();

public slots:
	// These answer the buttons' toggled signals. Calling one directly does not check its button;
	// to switch a tool from code, call setChecked() on the button.
	void onPainting(bool painting);
	void onEllipse(bool ellipsing);
	void onRect(bool recting);
	void onText(bool texting);

protected:
	void enterEvent(QEvent *e) override;

private:
	void uncheckOtherTools(IconButton *keep);

	// All nine are created in the constructor as children of the bar, so Qt deletes them with it
	// and they are not null afterwards.
	IconButton *_undoBtn = nullptr;
	IconButton *_paintBtn = nullptr;
	IconButton *_rectBtn = nullptr;
	IconButton *_ellipseBtn = nullptr;
	IconButton *_textBtn = nullptr;
	IconButton *_confirmBtn = nullptr;
	IconButton *_refuseBtn = nullptr;
	IconButton *_saveBtn = nullptr;
	IconButton *_collectBtn = nullptr;
};
