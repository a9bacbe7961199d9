#pragma once

// The login screens shown before sign-in. For now a screen with the program's name and, when a
// sign-in or the server discovery failed, what went wrong; the login stages grow here.

#include <QWidget>

class IntroWidget : public QWidget {
	Q_OBJECT

public:
	// With skipFirstStep the first login stage is passed at once (a last user name is known).
	IntroWidget(QWidget *parent, bool skipFirstStep);

	bool firstStepSkipped() const { return _skipFirstStep; }

	// Shows why the sign-in did not happen, below the program's name; an empty text clears it.
	void showFailure(const QString &text);
	const QString &failure() const { return _failure; }

protected:
	void paintEvent(QPaintEvent *e) override;

private:
	bool _skipFirstStep = false;
	QString _failure;
};
