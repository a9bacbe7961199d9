// A text box standing on the captured picture: transparent, frameless, growing with its text to
// the right and bottom edges of the selected area, with a dashed frame while it is current or
// under the mouse. Plain text only.
#pragma once

#include <QTextEdit>

class ScreenShotEditor : public QTextEdit {
	Q_OBJECT

public:
	ScreenShotEditor(QWidget *parent, const QRect *area, int index);

	void moveTo(const QPoint &pos);
	void showFrame();
	void hideFrame();
	bool frameShown() const {
		return _frameShown;
	}
	int index() const {
		return _index;
	}
	// Never smaller than a square of three times the point size at the cursor.
	QSize minTextSize() const;

	QSize sizeHint() const override;

signals:
	void textsIndexChanged(int index);
	void cursorRectChanged(const QRect &rect);
	void fontChanged();
	void mouseInTextChanged(int index);

private slots:
	void onTextChanged();
	void onPositionChanged();

protected:
	void focusInEvent(QFocusEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void paintEvent(QPaintEvent *e) override;

private:
	double pointSize() const;

	int _index = 0;
	bool _frameShown = true;
	const QRect *_area = nullptr;
};
