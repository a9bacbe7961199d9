#pragma once

// The boxes of the program's version: the update offer (UpgradeBox), the upgrade the server
// demands before it lets the user in (ForceUpgradeBox) and the about box (AboutBox).

#include "boxes/abstractbox.h"
#include "gui/flatbutton.h"
#include "gui/programart.h"
#include "gui/text/text.h"

#include <QVariantList>
#include <functional>

class FlatLabel;
class FlatTextarea;
class ImageButton;
class QLabel;

// "Downloading update 1.5 / 12.0 MB..": megabytes of 1048576 bytes with one decimal, cut, not rounded.
QString updateProgressText(qint64 ready, qint64 total);
// Update pressed: a ready update is installed by the updater after the program quits, else the
// program only starts again.
void restartForUpdate();

class ConfirmBox;

// Another version installed under the running program (a package replaced its files): the box
// that offers the restart which takes it. needed: what the user asked for waits on the restart
// (a module or the web view of the other version was refused).
QString installedVersionText(const QString &version, bool needed);
ConfirmBox *installedVersionBox(const QString &version, bool needed);

class UpgradeBox : public AbstractBox {
	Q_OBJECT

public:
	UpgradeBox(std::function<void()> callback, const QString &notes);

	void hideChildren() override;
	void showChildren() override;
	void onShown() override;

	BoxButton *okButton() {
		return &_ok;
	}
	BoxButton *cancelButton() {
		return &_cancelButton;
	}
	FlatTextarea *notes() const {
		return _notes;
	}

public slots:
	void onSubmit();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	QString _boxTitle;
	BoxButton _ok;
	BoxButton _cancelButton;
	ImageButton *_closeButton = nullptr;
	Text _tipText;
	FlatTextarea *_notes = nullptr;
	std::function<void()> _callback;
};

class ForceUpgradeBox : public AbstractBox {
	Q_OBJECT

public:
	explicit ForceUpgradeBox(const QString &notes);

	void hideChildren() override;
	void showChildren() override;
	void onShown() override;

	BoxButton *upgradeButton() {
		return &_upgrade;
	}
	QLabel *progress() const {
		return _progress;
	}
	FlatTextarea *notes() const {
		return _notes;
	}

public slots:
	void onUpgrade();
	void onUpdateDownloading(qlonglong ready, qlonglong total);
	void onUpdateFailed();
	void onUpdateReady();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	QString _boxTitle;
	FlatTextarea *_notes = nullptr;
	QLabel *_progress = nullptr;
	BoxButton _upgrade;
};

class AboutBox : public AbstractBox {
	Q_OBJECT

public:
	AboutBox();

	void hideChildren() override;
	void showChildren() override;

	void showUpdateState(int state, bool force = false);

	int updateState() const {
		return _updateState;
	}
	LinkButton *versionLink() const {
		return _version;
	}
	LinkButton *fullVersionLink() const {
		return _fullVersion;
	}
	LinkButton *updateStatusLink() const {
		return _updateStatus;
	}
	FlatLabel *providerLine() const {
		return _providerLine;
	}
	// Where the package manager brings the updates: the line that says so; null elsewhere.
	FlatLabel *packageManagerLine() const {
		return _packageManagerLine;
	}
	BoxButton *checkUpdateButton() const {
		return _checkUpdate;
	}
	BoxButton *updateButton() const {
		return _update;
	}
	BoxButton *helpButton() const {
		return _help;
	}

public slots:
	void onVersion();
	void onUpdate();
	void onCheckUpdate();
	void onUpdateChecking();
	void onUpdateLatest();
	void onUpdateDownloading(qlonglong ready, qlonglong total);
	void onUpdateFailed();
	void onUpdateReady();
	void onHelpLink();
	void onInternetStateChange(bool isAvailable);

protected:
	void keyPressEvent(QKeyEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	// "#", the deployment's word and "#" switch test mode.
	void typedForTestMode(const QString &text);

	int _updateState = 0;
	LinkButton *_version = nullptr;
	LinkButton *_fullVersion = nullptr;
	LinkButton *_updateStatus = nullptr;
	FlatLabel *_name = nullptr;
	FlatLabel *_providerLine = nullptr;
	BoxButton *_closeBox = nullptr;
	BoxButton *_checkUpdate = nullptr;
	BoxButton *_update = nullptr;
	BoxButton *_help = nullptr;
	bool _recording = false;
	QString _typed;
	bool _packageManager = false;
	FlatLabel *_packageManagerLine = nullptr;
	QPixmap _icon;
};
