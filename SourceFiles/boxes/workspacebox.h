#pragma once

// The organisation's workspace applications in a separate window: the categories in a column,
// ordered by priority, and the applications of the chosen one, each with an Open button. Asked from
// the service while the security mode is on; applications for mobile devices only are left out.

#include "boxes/channeltoparticlebox.h"
#include "gui/text/text.h"

#include <QList>
#include <QMap>
#include <QSharedPointer>

struct AppData {
	quint64 id = ~quint64(0);
	QString name;
	QString description;
	QString appurl;
	QString iconurl;
	quint64 priority = ~quint64(0);
	WindowPicturePtr icon;
	Text nameText{ kTextNoResizeWidth };
	Text descriptionText{ kTextNoResizeWidth };
};

struct CategoryData {
	quint64 id = ~quint64(0);
	QString name;
	quint64 priority = ~quint64(0);
	Text nameText{ kTextNoResizeWidth };
	QList<QSharedPointer<AppData>> apps;
};

class WorkspaceAppCategory : public QWidget {
	Q_OBJECT

public:
	explicit WorkspaceAppCategory(QWidget *parent);

	// In ascending priority, equal priorities in arrival order; a known id replaces its row.
	void addCategory(QSharedPointer<CategoryData> category);
	QSharedPointer<CategoryData> categoryById(quint64 id) const;
	int count() const;
	quint64 firstCategoryId() const;
	quint64 selectedId() const {
		return _selected;
	}
	const QList<quint64> &order() const {
		return _order;
	}
	void setSelected(quint64 id);

signals:
	void selectAppCategory(qulonglong acid);
	void reset();

private slots:
	void _onReset();

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void mouseReleaseEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void paintEvent(QPaintEvent *e) override;

private:
	quint64 idAt(const QPoint &point) const;

	QList<quint64> _order;
	QMap<quint64, QSharedPointer<CategoryData>> _categories;
	int _rowHeight = 0;
	quint64 _hovered = ~quint64(0);
	quint64 _selected = ~quint64(0);
};

class WorkspaceApp : public TWidget, public ListViewDelegate, public ListViewDataSource {
	Q_OBJECT

public:
	explicit WorkspaceApp(QWidget *parent);
	~WorkspaceApp() override;

	void setApps(const QList<QSharedPointer<AppData>> &apps);
	void clear();
	const QList<quint64> &ids() const {
		return _ids;
	}
	ListView *listView() const {
		return _list;
	}
	// The Open button of a row of that size.
	static QRect openRect(int w, int h);

	void paintRow(Painter &p, ListView *view, int index, int state) override;
	void mouseEventItemIndex(ListView *view, qint32 index, MouseEventType type) override;
	void rowCursor(ListView *view, int index, MouseEventType type, int *cursorShape) override;
	int rowCount(ListView *view) override;
	void prepareRow(ListView *view, int index, int width) override;

signals:
	void appChosen(QString url);

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	bool overOpen(ListView *view, int index) const;

	ListView *_list = nullptr;
	QList<quint64> _ids;
	QMap<quint64, QSharedPointer<AppData>> _apps;
	Text _openText{ kTextNoResizeWidth };
};

class WorkspaceBox : public SeparateWindow {
	Q_OBJECT

public:
	explicit WorkspaceBox(const QString &title);
	~WorkspaceBox() override;

	// The local cache key of an application icon.
	static QString iconKey(const QString &iconurl);

	WorkspaceAppCategory *categories() const {
		return _category;
	}
	WorkspaceApp *apps() const {
		return _apps;
	}
	const QString &pendingRequestId() const {
		return _requestId;
	}

public slots:
	void onSelectAppCategory(qulonglong acid);
	void onSecurityModeChange() override;
	void onRequestWorkspaceFailed(QString id);
	void onRequestWorkspaceReceived(QString id, QByteArray protocontent);

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	void refresh();

	QString _title;
	WorkspaceAppCategory *_category = nullptr;
	WorkspaceApp *_apps = nullptr;
	Text _emptyText{ kTextNoResizeWidth };
	Text _startText{ kTextNoResizeWidth };
	ScrollableBoxShadow *_titleLine = nullptr;
	int _contentTop = 0;
	ScrollableBoxShadow *_columnLine = nullptr;
	QString _requestId;
};
