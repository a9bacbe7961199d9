// Labels: a static rich text with clickable links (FlatLabel), a notice that hides itself after two
// seconds (AutoHideLabel), a service bubble with cycling dots (WaitingLabel) and a long read-only
// text in a scroll area whose height follows the text between two bounds (ScrollableLabel).
#pragma once

#include "gui/inputs/flattextarea.h"
#include "gui/scrollarea.h"
#include "gui/text/text.h"
#include "gui/twidget.h"
#include "style/style.h"

#include <QLabel>
#include <QTimer>

// The constructor and setRichText read markup ([b], [a href="..."]): text from outside goes
// through escapeRichText first, or through setText.
class FlatLabel : public TWidget {
	Q_OBJECT

public:
	FlatLabel(QWidget *parent, const QString &text, const style::flatLabel &st, const style::textStyle &tst);

	void setText(const QString &text);
	void setRichText(const QString &text);
	void setLink(uint16 index, const TextLinkPtr &link);
	void updateLink();
	void setOpacity(double opacity);

	const Text &text() const {
		return _text;
	}

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void mouseReleaseEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void paintEvent(QPaintEvent *e) override;

private:
	void relayout();
	void updateHover();

	Text _text;
	style::flatLabel _st;
	style::textStyle _tst;
	double _opacity = 1.;
	QPoint _lastMousePos;
	TextLinkPtr _myLink;
};

class AutoHideLabel : public QLabel {
	Q_OBJECT

public:
	AutoHideLabel(QWidget *parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
	AutoHideLabel(const QString &text, QWidget *parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());

public slots:
	void startHide();

protected:
	void showEvent(QShowEvent *e) override;

private:
	void init();

	QTimer _timer;
	int _hideDelay = 2000;
};

class WaitingLabel : public TWidget {
public:
	WaitingLabel(QWidget *parent, const QString &text, int interval);

	const QString &shownText() const {
		return _shownText;
	}

protected:
	void timerEvent(QTimerEvent *e) override;
	void showEvent(QShowEvent *e) override;
	void paintEvent(QPaintEvent *e) override;

private:
	void updateLayout();

	int _timerId = 0;
	int _interval = 0;
	QString _text;
	QString _shownText;
	QPoint _textPosition;
	QSize _textSize;
	QStringList _dots;
	int _dotIndex = 0;
};

// The text is shown as plain text: subjects written by other members must never load resources or
// carry markup.
class ScrollableLabel : public TWidget {
	Q_OBJECT

public:
	ScrollableLabel(QWidget *parent, const QString &text, const style::flatTextarea &st);

	void setText(const QString &text);
	void setTextFont(const QFont &font);
	void setMaxLength(int length);
	// 0 is no bound. A minimum above an unset maximum sets the maximum just above it; a bound
	// that contradicts the other set bound is ignored.
	void setMinHeight(int h);
	void setMaxHeight(int h);

	ScrollArea *scrollArea() {
		return &_scroll;
	}
	FlatTextarea *textArea() {
		return &_inner;
	}

signals:
	void resized();

public slots:
	void onInnerResize();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	style::flatScroll _scrollStyle;
	ScrollArea _scroll;
	FlatTextarea _inner;
	int _minHeight = 0;
	int _maxHeight = 0;
	QString _text;
};
