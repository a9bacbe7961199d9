#pragma once

// The passcode box and the change password box.

// The passcode of the user's security key, asked before the security mode turns on (and after the
// first login of a key that has one). The server keeps the key data; the passcode's digest is
// compared with it. After three wrong passcodes further tries must wait, 5 s more for each up to 30 s.

#include "boxes/abstractbox.h"
#include "core/types.h"
#include "xmpp/xmppkeypasscodechecker.h"

#include <QTimer>

#include <functional>

class BoxButton;
class FlatButton;
class ImageButton;
class PasswordField;
class PasswordFlatInput;

// The password rules shared by the screens that set a password: only printable ASCII without the
// space, and at least one digit and one letter (either case).
bool isPasswordCharsValid(const QString &password);
bool isPasswordStrong(const QString &password);

class PasscodeBox : public AbstractBox {
	Q_OBJECT

public:
	PasscodeBox();
	~PasscodeBox() override;

	// How long after the last wrong passcode the next try may go, by the wrong tries so far.
	static uint64 lockOutMs(int badTries);
	static bool tryAllowed(int badTries, uint64 lastTry, uint64 now);
	// The clock of the wrong tries: ms since the epoch, so that a wait outlives a restart.
	static uint64 clockMs();
	// The wrong tries of earlier runs, read once per run (before the first check).
	static void loadTries();
	// A check that gets no answer at all ends as a service failure after this long.
	static constexpr int kAnswerTimeoutMs = 100000;

	PasswordField *field() const { return _passcode; }
	BoxButton *saveButton() const { return _saveButton; }
	const QString &error() const { return _error; }
	const QString &pendingRequest() const { return _authRequestId; }

	void hideChildren() override;
	void showChildren() override;

signals:
	void reloadPassword();
	void passcodeAuthed();

public slots:
	void onSave(bool force = false);
	void onBadOldPasscode(bool serviceUnavailable = false);
	void onOldChanged();
	void onSubmit();
	void pexiPasscodeAuthSucc(QString id);
	void pexiPasscodeAuthFail(QString id, Xmpp::SecurityAuthFailCode code);

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void onShown() override;

private:
	int textWidth() const;
	// A wrong passcode counts (and is stored); a right one clears the count.
	static void countTry(bool wrong);

	int _aboutHeight = 0;
	QString _title;
	QString _about;
	BoxButton *_saveButton = nullptr;
	BoxButton *_cancelButton = nullptr;
	PasswordField *_passcode = nullptr;
	QString _authRequestId;
	QString _error;
	QTimer _answerTimeout;
};

// Changes the signed-in account's password: the old one, the new one twice. Checked here first (the
// old one against the running session's), then the server is asked; the box closes on its yes.
class ChangePasswordBox : public AbstractBox {
	Q_OBJECT

public:
	enum class Field { None, Old, New };
	struct RuleBreak {
		QString text; // empty when every rule holds
		Field focus = Field::None;
	};
	// The local rules in their order: old as typed, the new and the confirmation as typed (both are
	// trimmed here), whether a text is the running session's password.
	static RuleBreak checkInput(const QString &old, const QString &rawNew, const QString &rawConfirm,
		const std::function<bool(const QString&)> &isCurrentPassword);

	ChangePasswordBox();
	~ChangePasswordBox() override;

	PasswordFlatInput *oldField() const { return _old; }
	PasswordFlatInput *newField() const { return _new; }
	PasswordFlatInput *confirmField() const { return _confirm; }
	FlatButton *submitButton() const { return _submit; }
	ImageButton *closeIcon() const { return _close; }
	const QString &error() const { return _error; }
	bool waiting() const { return _waiting; }

	void hideChildren() override;
	void showChildren() override;

public slots:
	void onSubmitClick();
	void onChangePasswordResult(bool flag, QString description);
	void onNext(bool ctrlShiftEnter);
	void onCodeChanged();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void onShown() override;

private:
	void submit();
	void setError(const QString &text);

	PasswordFlatInput *_old = nullptr;
	PasswordFlatInput *_new = nullptr;
	PasswordFlatInput *_confirm = nullptr;
	FlatButton *_submit = nullptr;
	ImageButton *_close = nullptr;
	QString _title;
	QString _error;
	bool _waiting = false;
};
