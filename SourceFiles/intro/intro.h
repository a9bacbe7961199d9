#pragma once

// The login screens shown before sign-in. For now a screen with the program's name; the login
// stages grow here.

#include <QWidget>

class IntroWidget : public QWidget {
	Q_OBJECT

public:
	// With skipFirstStep the first login stage is passed at once (a last user name is known).
	IntroWidget(QWidget *parent, bool skipFirstStep);

	bool firstStepSkipped() const { return _skipFirstStep; }

protected:
	void paintEvent(QPaintEvent *e) override;

private:
	bool _skipFirstStep = false;
};
