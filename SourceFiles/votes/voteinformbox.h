#pragma once

// The "New Vote" / "New Review" button over a group's list, and the small confirm or notice panel
// laid over a vote or review window (a child widget of the window, not a modal box). The twins
// share their code and differ in texts and style values only.

#include "gui/flatbutton.h"
#include "gui/twidget.h"

#include <QLabel>

#include <functional>

class CreateNewPollBtn : public FlatButton {
	Q_OBJECT

public:
	CreateNewPollBtn(QWidget *parent, const QString &text, int iconLeft);

protected:
	void paintEvent(QPaintEvent *e) override;

private:
	int _iconLeft = 0;
};

class CreateNewVoteBtn : public CreateNewPollBtn {
	Q_OBJECT

public:
	explicit CreateNewVoteBtn(QWidget *parent);
};

class CreateNewReviewBtn : public CreateNewPollBtn {
	Q_OBJECT

public:
	explicit CreateNewReviewBtn(QWidget *parent);
};

class PollInformBox : public TWidget {
	Q_OBJECT

public:
	using Callback = std::function<void(QWidget*)>;

	struct Metrics {
		int width = 0;
		int height = 0;
		QPoint label;
	};

	PollInformBox(QWidget *parent, const Metrics &metrics, const QString &text, const QString &confirmText,
		Callback confirm, const QString &cancelText, Callback cancel);

	QLabel *label() { return &_label; }
	BoxButton *confirmButton() { return &_confirm; }
	BoxButton *cancelButton() { return &_cancel; }

	// Puts the box in the middle of the window's area under its title bar and shows it.
	void showCentered(QWidget *window);

public slots:
	void onConfirm();
	void onCancel();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	Metrics _metrics;
	QLabel _label;
	BoxButton _confirm;
	BoxButton _cancel;
	Callback _confirmCallback;
	Callback _cancelCallback;
};

class VoteInformBox : public PollInformBox {
	Q_OBJECT

public:
	VoteInformBox(QWidget *parent, const QString &text, const QString &confirmText, Callback confirm,
		const QString &cancelText, Callback cancel);
};

class ReviewInformBox : public PollInformBox {
	Q_OBJECT

public:
	ReviewInformBox(QWidget *parent, const QString &text, const QString &confirmText, Callback confirm,
		const QString &cancelText, Callback cancel);
};
