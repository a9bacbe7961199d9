#pragma once

// The search for the enterprise server of the login screens: the user enters the server's IP
// address, domain name or ID, the client discovers that server and the user picks the one found.

#include "boxes/abstractbox.h"

class BoxButton;
class InputField;

class EnterpriseBox : public AbstractBox {
	Q_OBJECT

public:
	EnterpriseBox();

	InputField *field() const {
		return _field;
	}
	BoxButton *selectButton() const {
		return _select;
	}
	const QString &found() const {
		return _found;
	}

	void hideChildren() override;
	void showChildren() override;

signals:
	// A discovery for the entered text has started.
	void eServerSearching();
	// The user picked the server found; the box closes itself.
	void eServerSelected();

public slots:
	void onSearch();
	void onFound();
	void onFailed();
	void onSelect();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void focusInner() override;

private:
	InputField *_field = nullptr;
	BoxButton *_search = nullptr;
	BoxButton *_select = nullptr;
	bool _searching = false;
	bool _hasFound = false;
	QString _found;
};
