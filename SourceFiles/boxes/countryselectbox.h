#pragma once

// The box that lists every country with its calling code, the last chosen one first, narrows the
// list by the words typed into its search field and reports the ISO code of the country picked.

#include "boxes/abstractbox.h"
#include "gui/inputs/country_list.h"

class IconedButton;
class InputField;

class CountrySelectInner : public TWidget {
	Q_OBJECT

public:
	CountrySelectInner();

	void applyFilter(const QString &text);
	void moveSelection(int direction);
	void moveSelectionByPage(int pixels, int direction);
	void chooseSelected();
	void relayout();
	void repaintSelectedRow();

	int selected() const {
		return _selected;
	}
	const CountryList &list() const {
		return _list;
	}

signals:
	void countryChosen(const QString &iso);
	void mustScrollTo(int ymin, int ymax);

public slots:
	void updateSel();

protected:
	void paintEvent(QPaintEvent *e) override;
	void mousePressEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;

private:
	int rowCount() const;

	int _rowHeight = 0;
	int _selected = 0;
	bool _mouseSelection = false;
	QPoint _lastMousePos;
	// Each list keeps its own rows and filter: two boxes at once do not disturb each other.
	CountryList _list;
};

class CountrySelectBox : public ItemListBox {
	Q_OBJECT

public:
	CountrySelectBox();

	CountrySelectInner *inner() const {
		return _inner;
	}
	InputField *filterField() const {
		return _filter;
	}
	IconedButton *filterCancel() const {
		return _filterCancel;
	}

	void hideChildren() override;
	void showChildren() override;
	void focusInner() override;
	void onShown() override;

signals:
	void countryChosen(const QString &iso);

public slots:
	void onFilterUpdate();
	void onFilterCancel();
	void onSubmit();

protected:
	void keyPressEvent(QKeyEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	CountrySelectInner *_inner = nullptr;
	InputField *_filter = nullptr;
	IconedButton *_filterCancel = nullptr;
	ScrollableBoxShadow *_topShadow = nullptr;
};
