#pragma once

// The search for the organisation's server on the login screens: the user types the server's IP
// address, domain or ID, the client discovers it, and the box shows the server found (name and
// description) to be selected.

#include "boxes/abstractbox.h"

#include <memory>

class BoxButton;
class Image;
class InputField;

class EnterpriseBox : public AbstractBox {
	Q_OBJECT

public:
	EnterpriseBox();
	~EnterpriseBox() override;

	InputField *field() const {
		return _serverId;
	}
	BoxButton *selectButton() const {
		return _select;
	}
	bool found() const {
		return _found;
	}
	const QString &foundName() const {
		return _name;
	}
	const QString &error() const {
		return _error;
	}
	// The found server's logo while one is named, else null.
	Image *logo() const {
		return _logo.get();
	}
	// The most a logo may declare: its download stops a little past twice this.
	static constexpr int kLogoMaxBytes = 1024 * 1024;

	// Only letters, digits and dots: a host, an address or an ID (no port, nothing that would
	// change the discovery address).
	static bool isSearchable(const QString &text);

	void hideChildren() override;
	void showChildren() override;

signals:
	// The user picked the server found; the box closes itself.
	void eServerSelected();
	// A discovery for the typed text has started.
	void eServerSearching();

public slots:
	void onSearch();
	void onSelect();
	void onSubmit();
	void onEidChanged();
	void onSearchedSucceed();
	void onSearchedFailed();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void onShown() override;

private:
	int baseHeight() const;
	int textWidth() const;
	void loadLogo();

	int _aboutHeight = 0;
	QString _title;
	QString _about;
	QString _name;
	QString _description;
	bool _found = false;
	bool _searching = false;
	BoxButton *_search = nullptr;
	BoxButton *_select = nullptr;
	InputField *_serverId = nullptr;
	QString _error;
	// The server saved before the search: a failed search puts it back.
	QString _savedConfig;
	QString _savedName;
	std::unique_ptr<Image> _logo;
};
