#pragma once

// The first page of the login screens: the program's title, slogan and welcome text with the
// buttons that open the account step or the sign-up screens.

#include "intro/intro.h"

class FlatButton;
class FlatLabel;

class IntroSteps : public IntroStage {
	Q_OBJECT

public:
	explicit IntroSteps(IntroWidget *parent);

	void activate() override;
	void deactivate() override;
	void onNext() override;
	void onBack() override;
	// The host shows failures under this page's buttons itself.
	bool showError(const QString &text) override {
		return false;
	}

	FlatButton *loginButton() const { return _login; }
	FlatButton *signupButton() const { return _signup; }
	// Where the title and the logo above it are painted.
	QRect titleRect() const;
	QRect logoRect() const;

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	FlatLabel *_slogan = nullptr;
	FlatLabel *_welcome = nullptr;
	FlatButton *_start = nullptr;
	FlatButton *_login = nullptr;
	FlatButton *_signup = nullptr;
	int _titleWidth = 0;
	int _laidOutWidth = -1;
};
