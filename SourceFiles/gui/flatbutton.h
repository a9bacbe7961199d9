// Text buttons: a text on a coloured band with colour fades (FlatButton) and its vote-type choice
// with a round mark on the left (RadioVoteTypeBtn), a bare text link (LinkButton) and the
// upper-case buttons at the bottom of boxes (BoxButton).
#pragma once

#include "gui/animation.h"
#include "gui/button.h"
#include "style/style.h"

#include <QTextOption>

class FlatButton : public Button, public Animated {
	Q_OBJECT

public:
	FlatButton(QWidget *parent, const QString &text, const style::flatButton &st);

	void setText(const QString &text);
	const QString &text() const {
		return _text;
	}
	int textWidth() const;
	void resizeToText();
	void setWidth(int w);
	void setAutoFontSize(int padding, const QString &text);
	void setOpacity(double opacity);
	double opacity() const {
		return _opacity;
	}

	bool animStep(double ms) override;

public slots:
	void onStateChange(int oldState, ButtonStateChangeSource source);

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

	const style::flatButton &st() const {
		return _st;
	}

private:
	void applyWidthRule(int rule);
	void fitAutoFont();

	QString _text;
	QString _autoFontText;
	style::flatButton _st;
	int _autoFontPadding = 0;
	style::font _autoFont;
	anim::ColorValue _bg;
	anim::ColorValue _fg;
	double _opacity = 1.;
	QTextOption _textOption;
	QMargins _textMargins;
	int _initialWidth = 0;
};

// One choice of a vote or review box. A click does not select it: its owner does, so that the
// owner keeps exactly one of its buttons selected.
class RadioVoteTypeBtn : public FlatButton {
	Q_OBJECT

public:
	RadioVoteTypeBtn(QWidget *parent, const QString &text);

	void setSelected(bool selected);
	bool isSelected() const {
		return _selected;
	}

	// Side of the square the mark is drawn in (logical pixels), the same in both states.
	static int markSize();

protected:
	void paintEvent(QPaintEvent *e) override;

private:
	bool _selected = false;
};

class LinkButton : public Button {
	Q_OBJECT

public:
	LinkButton(QWidget *parent, const QString &text, const style::linkButton &st);

	void setText(const QString &text);
	void setStyle(const style::linkButton &st) {
		_st = st;
	}

public slots:
	void onStateChange(int oldState, ButtonStateChangeSource source);

protected:
	void paintEvent(QPaintEvent *e) override;

private:
	QString _text;
	style::linkButton _st;
};

class BoxButton : public Button {
	Q_OBJECT

public:
	BoxButton(QWidget *parent, const QString &text, const style::BoxButton &st);

	void setText(const QString &text);
	void setStyle(const style::BoxButton &st);
	void resizeToText();
	const QString &shownText() const {
		return _text;
	}

	bool animStep_over(double ms);

public slots:
	void onStateChange(int oldState, ButtonStateChangeSource source);

protected:
	void paintEvent(QPaintEvent *e) override;

private:
	QString _text;
	QString _fullText;
	int _textWidth = 0;
	style::BoxButton _st;
	anim::FloatValue _overOpacity;
	anim::ColorValue _textFg;
	Animation _overAnimation;
};
