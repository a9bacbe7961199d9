#pragma once

// The download view: the history by day with its links, an empty state while there is nothing to
// show, and a once-a-second poll for progress while a file downloads. Requests go out as signals
// with fresh keys; answers come back to the slots, and those of the list and the poll count only
// when they carry the key waited for.

#include <QJsonArray>
#include <QLabel>
#include <QMap>
#include <QTreeView>
#include <QWidget>

class DownloadFileModel;
class DownloadFileTreeFoot;
class ModelItemBase;
class ModelItemFile;
class QStyledItemDelegate;

class TreeView : public QTreeView {
	Q_OBJECT

public:
	explicit TreeView(QWidget *parent = nullptr);

	void updateCursor(QPoint pos);

signals:
	void openFileFoler(QString fileKey);
	void redownloadFile(QString fileKey);
	void removeDownloadFile(QString fileKey);

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
};

class DownloadFileTree : public QWidget {
	Q_OBJECT

public:
	static constexpr int kPollMs = 1000;
	static constexpr int kPollPatience = 3;

	explicit DownloadFileTree(QWidget *parent = nullptr);
	~DownloadFileTree() override;

	void toRequestFileList();
	void setModel(QAbstractItemModel *model);
	void setDelegate(QStyledItemDelegate *delegate);
	void addNewFile(ModelItemFile *item);
	void removeFileByKey(const QString &key);
	void removeAllFile();
	void requestDownloadOffset();
	void populateJsonArray(const QJsonArray &array);
	void updateFileStatus(const QJsonArray &array);

	// For tests and the window's screenshots.
	TreeView *tree() { return &_tree; }
	DownloadFileTreeFoot *foot() const { return _foot; }
	DownloadFileModel *model() const { return _model; }
	bool isEmptyState() const { return _tree.isHidden(); }
	bool isPolling() const { return _requestDownloadOffsetTimer != 0; }
	ModelItemFile *item(const QString &key) const;

signals:
	void requestFileList(QString key);
	void requestFileDownloadOffsetList(QString key, QStringList fileList);
	void openFileFoler(QString fileKey);
	void redownloadFile(QString key, QString fileKey);
	void removeDownloadFile(QString key, QString fileKey);
	void removeAllDownloadFile(QString key);

public slots:
	void onRequestFileList(QByteArray json);
	void onRequestFileDownloadOffset(QByteArray json);
	void onRedownloadFile(QString fileKey);
	void onRemoveDownloadFile(QString fileKey);
	void onClearAll();
	void onRestartDownloadResponse(QByteArray json);
	void onRemoveHistoryResponse(QByteArray json);
	void onRemoveAllHistoryResponse(QByteArray json);

protected:
	void timerEvent(QTimerEvent *e) override;

private:
	void startPolling();
	void showEmptyState(bool empty);
	void repaintItem(ModelItemBase *item);

	TreeView _tree;
	DownloadFileTreeFoot *_foot = nullptr;
	DownloadFileModel *_model = nullptr;
	QString _requestListKey;
	QLabel _emptyImg;
	QLabel _emptyText;
	QMap<QString, ModelItemBase*> _allItem;
	QString _requestOffsetKey;
	int _requestDownloadOffsetTimer = 0;
	int _requestDownloadOffsetDelayTimes = kPollPatience;
	ModelItemBase *_root = nullptr;
	QStyledItemDelegate *_delegate = nullptr;
};
