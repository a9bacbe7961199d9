#pragma once

// The passcode of the user's security key, asked before the security mode turns on (and after the
// first login of a key that has one). The server keeps the key data; the passcode's digest is
// compared with it. After three wrong passcodes further tries must wait, 5 s more for each up to 30 s.

#include "boxes/abstractbox.h"
#include "core/types.h"
#include "xmpp/xmppkeypasscodechecker.h"

#include <QTimer>

class BoxButton;
class PasswordField;

class PasscodeBox : public AbstractBox {
	Q_OBJECT

public:
	PasscodeBox();
	~PasscodeBox() override;

	// How long after the last wrong passcode the next try may go, by the wrong tries so far.
	static uint64 lockOutMs(int badTries);
	static bool tryAllowed(int badTries, uint64 lastTry, uint64 now);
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
