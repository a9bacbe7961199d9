#pragma once

// Where downloaded files go: the program's folder in the system downloads folder (""), a
// temporary folder ("tmp") or a folder the user picks (kept with a trailing "/").

#include "boxes/abstractbox.h"
#include "gui/flatbutton.h"

class Radiobutton;

class DownloadPathBox : public AbstractBox {
	Q_OBJECT

public:
	DownloadPathBox();

	void hideChildren() override;
	void showChildren() override;

	const QString &workingPath() const {
		return _path;
	}
	Radiobutton *tempRadio() const {
		return _temp;
	}
	Radiobutton *dirRadio() const {
		return _dir;
	}
	LinkButton *pathLink() const {
		return _pathLink;
	}
	BoxButton *saveButton() {
		return &_save;
	}
	BoxButton *cancelButton() {
		return &_cancel;
	}

public slots:
	void onChange();
	void onEditPath();
	void onSave();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	void showFolderText(const QString &text);
	void updateHeight();

	QString _path;
	Radiobutton *_default = nullptr;
	Radiobutton *_temp = nullptr;
	Radiobutton *_dir = nullptr;
	LinkButton *_pathLink = nullptr;
	BoxButton _save;
	BoxButton _cancel;
};
