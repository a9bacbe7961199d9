#pragma once

// The labels of the user's own account, at most five: rows to select and delete together, Edit on
// the hovered row and "[Add Label]" in the title. Every change sends the whole list at once as a
// compact JSON array.

#include "boxes/abstractbox.h"
#include "gui/flatbutton.h"

#include <QStringList>
#include <QTimer>

class LabelChosenBox;
class QLabel;

// The label property as the server keeps it: ["a","b"] without white space, "[]" when empty.
QByteArray labelsToWire(const QStringList &labels);

class LabelChosenInner : public TWidget {
	Q_OBJECT

public:
	LabelChosenInner(LabelChosenBox *box, QStringList *labels);

	QStringList *labels() const {
		return _labels;
	}
	void setLabels(const QStringList &labels);
	const QList<int> &selectedRows() const {
		return _selected;
	}
	void clearSelection();
	int hoveredRow() const {
		return _hovered;
	}
	LinkButton *editLink() const {
		return _edit;
	}
	// Toggles the row in the selection; -1 clears it, a row past the list does nothing.
	void toggleRow(int row);

public slots:
	void onEdit();

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void paintEvent(QPaintEvent *e) override;

private:
	int rowAt(int y) const;
	void setHovered(int row);

	LabelChosenBox *_box = nullptr;
	int _hovered = -1;
	LinkButton *_edit = nullptr;
	QList<int> _selected;
	QStringList *_labels = nullptr;
};

class LabelChosenBox : public ItemListBox {
	Q_OBJECT

public:
	static constexpr int TAG_MAX_NUM = 5;

	explicit LabelChosenBox(QStringList *labels);

	void hideChildren() override;
	void showChildren() override;

	void openLabelEditor(int index);
	void setDeleteDisabled(bool disabled);
	void showError(const QString &text);

	LabelChosenInner *inner() const {
		return _inner;
	}
	BoxButton *deleteButton() {
		return &_delete;
	}
	LinkButton *addLink() const {
		return _add;
	}
	QLabel *errorLabel() const {
		return _error;
	}

signals:
	void labelsChanged();

public slots:
	void onDelete();
	void onAdd();
	void hideError();

protected:
	void keyPressEvent(QKeyEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	LabelChosenInner *_inner = nullptr;
	ScrollableBoxShadow *_shadow = nullptr;
	BoxButton _delete;
	LinkButton *_add = nullptr;
	QLabel *_error = nullptr;
	QTimer _hideTimer;
};
