#pragma once

// Picks one cloud-disk category and hands its id to the caller: the categories are asked from the
// server when the box opens, or copied from the cloud-disk overview, and listed in ascending id
// order; OK with a row selected calls back. The rows are its own small list: the overview's model
// lives in a layer above the boxes.

#include "boxes/abstractbox.h"
#include "gui/flatbutton.h"

#include <QMap>
#include <QVector>

#include <functional>

class SelectCategoryBox;
class QLabel;

namespace Xmpp {
template <typename Record>
using SharedRecord = QSharedPointer<const Record>;
} // namespace Xmpp

namespace protobuf {
class SelvaDirectory;
} // namespace protobuf

class SelectCategoryInner : public TWidget {
	Q_OBJECT

public:
	struct Row {
		qint64 id = -1;
		QString name;
		quint64 count = 0;
	};

	// Query form: the categories are asked from the service.
	explicit SelectCategoryInner(SelectCategoryBox *box);
	// Overview form: copies of the caller's rows; the service is not asked.
	SelectCategoryInner(SelectCategoryBox *box, const QVector<Row> &categories);

	void setBox(SelectCategoryBox *box) { _box = box; }
	qint64 selectedCategoryId() const { return _selected; }
	const QVector<Row> &rows() const { return _rows; }
	// Adds the row in id order; a listed id is renamed in place.
	void addRow(const Row &row);
	void resizeToRows();
	void selectAt(const QPoint &point);

public slots:
	void onQueryAllCategory(bool flag, QVector<Xmpp::SharedRecord<protobuf::SelvaDirectory>> dirs, QString info);

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void paintEvent(QPaintEvent *e) override;

private:
	int rowAt(int y) const;
	void repaintRow(qint64 id);
	void hoverAt(const QPoint &point);

	SelectCategoryBox *_box = nullptr;
	QVector<Row> _rows;
	int _rowHeight = 0;
	qint64 _hovered = -1;
	qint64 _selected = -1;
};

class SelectCategoryBox : public ItemListBox {
	Q_OBJECT

public:
	explicit SelectCategoryBox(std::function<void(quint64)> onChosen);
	SelectCategoryBox(const QVector<SelectCategoryInner::Row> &categories, std::function<void(quint64)> onChosen);

	SelectCategoryInner *inner() const { return _inner; }
	BoxButton *submitButton() { return &_submit; }
	void setSelectedName(const QString &text);
	QString selectedName() const;

	void hideChildren() override;
	void showChildren() override;

public slots:
	void onSubmit();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	SelectCategoryBox(SelectCategoryInner *inner, std::function<void(quint64)> onChosen);

	SelectCategoryInner *_inner = nullptr;
	BoxButton _submit;
	BoxButton _cancel;
	ScrollableBoxShadow *_shadow = nullptr;
	QLabel *_selection = nullptr;
	std::function<void(quint64)> _onChosen;
};
