// The thin overlay scroll indicator of the attention panel's tree view. The view's own vertical
// scroll bar keeps the position; the bar follows its signals, shows itself on activity and hides
// again a second later, and moves the content only through that scroll bar.
#pragma once

#include <QWidget>

class QScrollBar;

class HistoryTreeScrollerBar : public QWidget {
	Q_OBJECT

public:
	HistoryTreeScrollerBar(QScrollBar *scrollBar, QWidget *parent);

	void showTemporarily();
	void startHideTimer(int ms);
	void stopHideTimer();

	int handleTop() const {
		return _handleTop;
	}
	int handleLength() const {
		return _handleLength;
	}
	bool concealed() const {
		return _concealed;
	}
	int dragStartY() const {
		return _dragStartY;
	}

public slots:
	void onValueChanged(int value);
	void onRangeChanged(int minimum, int maximum);

protected:
	void timerEvent(QTimerEvent *e) override;
	void mousePressEvent(QMouseEvent *e) override;
	void mouseReleaseEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void focusOutEvent(QFocusEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void contextMenuEvent(QContextMenuEvent *e) override;
	void showEvent(QShowEvent *e) override;

private:
	QRect handleRect() const;

	QScrollBar *_scrollBar = nullptr;
	int _handleTop = 0;
	int _handleLength = 0;
	bool _hovered = false;
	bool _dragging = false;
	int _dragStartY = 0;
	int _dragStartValue = 0;
	int _hideTimerId = 0;
	int _value = 0;
	int _minimum = 0;
	int _maximum = 0;
	bool _concealed = true;
};
