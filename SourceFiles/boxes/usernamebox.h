#pragma once

// Boxes with one text field that set a short text property: a contact's alias, the own nickname,
// and the general form whose opener checks and sends the text (PropertySetBox). All three share
// the look: a blue title with a close cross, the field, an error line and OK.

#include "boxes/abstractbox.h"
#include "gui/flatbutton.h"

#include <functional>

class ImageButton;
class InputField;

// The shared body of the three boxes.
class FieldBox : public AbstractBox {
	Q_OBJECT

public:
	FieldBox(const QString &title, const QString &placeholder, const QString &value);

	void hideChildren() override;
	void showChildren() override;
	void onShown() override;

	// The error line under the field; the field is marked and focused.
	void showError(const QString &text);
	const QString &errorText() const {
		return _error;
	}
	InputField *field() const {
		return _field;
	}
	BoxButton *okButton() {
		return &_ok;
	}
	ImageButton *boxCloseButton() const {
		return _close;
	}

protected:
	// Sends when the session is connected; false when it is not (the error is shown).
	bool checkConnected();
	void clearError();

	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	QString _title;
	BoxButton _ok;
	InputField *_field = nullptr;
	ImageButton *_close = nullptr;
	QString _error;
};

class SetUserAliasBox : public FieldBox {
	Q_OBJECT

public:
	SetUserAliasBox(const QString &user, const QString &alias);

public slots:
	void onSubmit();
	void onSubmitClick();
	void onAliasChanged();
	void onSetUserAliasResult(bool flag, QString username, QString alias);

private:
	QString _user;
	QString _alias;
};

class ChangeSelfNicknameBox : public FieldBox {
	Q_OBJECT

public:
	ChangeSelfNicknameBox(const QString &user, const QString &nickname);

public slots:
	void onSubmit();
	void onSubmitClick();
	void onNicknameChanged();
	void onForbiddenChange(bool flag);

private:
	QString _user;
	QString _nickname;
};

class PropertySetBox : public FieldBox {
	Q_OBJECT

public:
	// The callback gets the trimmed text and the box; true closes the box. To keep it open with a
	// message it calls showError and returns false.
	using SubmitCallback = std::function<bool(const QString &text, PropertySetBox *box)>;

	PropertySetBox(const QString &title, const QString &placeholder, const QString &value, SubmitCallback callback);

public slots:
	void onSubmit();
	void onSubmitClick();
	void onFieldChanged();

private:
	SubmitCallback _callback;
};
