#pragma once

#include "boxes/abstractbox.h"

#include "style/style.h"

class QLabel;
class QPushButton;

// A question with a confirm and a cancel button; confirmed() is emitted only on the confirm button.
class ConfirmBox : public AbstractBox {
	Q_OBJECT

public:
	ConfirmBox(const QString &text, const QString &confirmText = QString(), const QString &cancelText = QString());

	QString text() const;

signals:
	void confirmed();

private:
	QLabel *_text = nullptr;
	QPushButton *_confirm = nullptr;
	QPushButton *_cancel = nullptr;
};

// A tip with one button that closes it.
class TipsMessageBox : public AbstractBox {
	Q_OBJECT

public:
	TipsMessageBox(const QString &text, const QString &second, const style::BoxButton &st);

	QString text() const;

private:
	QLabel *_text = nullptr;
};
