/*
 * Turns link clicks and JSON answers into changes to a tree of download records. A press on a
 * row's link becomes a signal of the view, which the widget passes on, adding a request key where
 * the main program must answer; the rows wait for that answer. The model holds the items in
 * display order and _allItem finds the same pointers by file key, so both must change together. A
 * timer asks for progress and stops itself once no file is downloading.
 */
#include "downloadfile/downloadfiletree.h"

#include "downloadfile/downloadeventstruct.h"
#include "downloadfile/downloadfiledelegate.h"
#include "downloadfile/downloadfilemodel.h"
#include "downloadfile/downloadfiletreefoot.h"
#include "pexichatwbconfigure.h"
#include "pwprotoc.h"
#include "resource.h"

#include <QDebug>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace {

// The "data" of an answer to the request waited for under pendingKey, which is then waited for no
// more; false for an empty answer and for one to another request.
bool takeAnswer(const QByteArray &json, QString &pendingKey, QJsonArray *data) {
	// An empty pendingKey means nothing is waited for; without this test an answer with an empty
	// key would match it.
	if (json.isEmpty() || pendingKey.isEmpty()) {
		return false;
	}
	const auto object = pexi_web_protoc::jsonObject(json);
	if (!object.contains(QLatin1String("key")) || object.value(QLatin1String("key")).toString() != pendingKey) {
		return false;
	}
	// Cleared on the first match, so a repeated answer is refused. A missing "data" still counts
	// as an answer, with an empty list.
	pendingKey.clear();
	*data = object.value(QLatin1String("data")).toArray();
	return true;
}

} // namespace

TreeView::TreeView(QWidget *parent) : QTreeView(parent) {
}

void TreeView::updateCursor(QPoint pos) {
	const auto index = indexAt(pos);
	const auto delegate = qobject_cast<DownloadFileDelegate*>(itemDelegate());
	if (!index.isValid() || !delegate) {
		return;
	}
	const auto rect = visualRect(index);
	viewport()->update(rect);
	auto shape = viewport()->cursor().shape();
	// The delegate hands a link back through this pointer and the caller owns it. A move only
	// needs the shape, so the link is deleted unused.
	ILink *link = nullptr;
	delegate->getState(pos, rect, index, shape, link);
	delete link;
	viewport()->setCursor(shape);
}

void TreeView::mouseMoveEvent(QMouseEvent *e) {
	updateCursor(e->localPos().toPoint());
}

// A press on a link ends here and does not reach QTreeView, so it does not select the row; other
// presses go on to the base class.
void TreeView::mousePressEvent(QMouseEvent *e) {
	const auto pos = e->localPos().toPoint();
	const auto index = indexAt(pos);
	const auto delegate = qobject_cast<DownloadFileDelegate*>(itemDelegate());
	if (index.isValid() && delegate) {
		const auto rect = visualRect(index);
		viewport()->update(rect);
		auto shape = viewport()->cursor().shape();
		ILink *link = nullptr;
		delegate->getState(pos, rect, index, shape, link);
		if (link) {
			link->onClick(e->button(), [this](QString action, QString fileKey) {
				if (action == QLatin1String("openfilefolder")) {
					emit openFileFoler(fileKey);
				} else if (action == QLatin1String("redownloadfile")) {
					emit redownloadFile(fileKey);
				} else if (action == QLatin1String("removedownloadfile")) {
					emit removeDownloadFile(fileKey);
				}
			});
			delete link;
			return;
		}
	}
	QTreeView::mousePressEvent(e);
}

// The tree and both labels are members that the layout makes children of this widget. They are
// destroyed before the QWidget base, so it does not find them among the children it deletes.
DownloadFileTree::DownloadFileTree(QWidget *parent) : QWidget(parent) {
	const auto layout = new QVBoxLayout(this);
	layout->setSpacing(0);
	layout->setContentsMargins(0, 0, 0, 0);

	_foot = new DownloadFileTreeFoot();
	_foot->setFixedHeight(convertScale(80));
	_foot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
	connect(_foot, &DownloadFileTreeFoot::clearAll, this, &DownloadFileTree::onClearAll);

	_tree.setRootIsDecorated(false);
	_tree.setIndentation(0);
	_tree.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
	_tree.setHeaderHidden(true);
	_tree.setMouseTracking(true);
	_tree.setFrameShape(QFrame::NoFrame);
	_tree.setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Expanding);
	connect(&_tree, &TreeView::openFileFoler, this, &DownloadFileTree::openFileFoler);
	connect(&_tree, &TreeView::redownloadFile, this, &DownloadFileTree::onRedownloadFile);
	connect(&_tree, &TreeView::removeDownloadFile, this, &DownloadFileTree::onRemoveDownloadFile);

	layout->addWidget(&_tree, 0);
	layout->addWidget(_foot, 0);
	// With equal stretch the two labels share the height; the image sits at the bottom of its half
	// and the text at the top of the other, so they meet in the middle.
	layout->addWidget(&_emptyImg, 1, Qt::AlignHCenter | Qt::AlignBottom);
	layout->addWidget(&_emptyText, 1, Qt::AlignHCenter | Qt::AlignTop);
	_tree.hide();
	_foot->hide();

	_emptyImg.setPixmap(*Resource::ShareInstance()->fileEmptyLog());
	_emptyImg.adjustSize();
	_emptyImg.setMinimumSize(_emptyImg.size());
	_emptyImg.setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
	_emptyImg.show();

	auto palette = _emptyText.palette();
	palette.setColor(QPalette::WindowText, QColor(99, 99, 99));
	_emptyText.setPalette(palette);
	auto font = PexiChatWBConfigure::font();
	font.setPixelSize(convertScale(14));
	_emptyText.setFont(font);
	_emptyText.setText(PexiChatWBConfigure::WebFileEmptyText());
	_emptyText.adjustSize();
	_emptyText.show();

	// The view takes ownership of neither model nor delegate, so both are kept in members, like
	// the root, for the destructor to free.
	const auto root = new ModelItemRoot();
	_root = root;
	setModel(new DownloadFileModel(root, this));
	_delegate = new DownloadFileDelegate();
	setDelegate(_delegate);
}

DownloadFileTree::~DownloadFileTree() {
	// The tree is a member and outlives this body, so it must let go of the model before the model
	// and its items are deleted.
	_tree.setModel(nullptr);
	delete _foot;
	delete _model;
	delete _root;
	delete _delegate;
}

// A model of another class is still shown but leaves _model null, and the methods that need it
// then do nothing.
void DownloadFileTree::setModel(QAbstractItemModel *model) {
	_model = qobject_cast<DownloadFileModel*>(model);
	_tree.setModel(model);
}

void DownloadFileTree::setDelegate(QStyledItemDelegate *delegate) {
	_tree.setItemDelegate(delegate);
}

ModelItemFile *DownloadFileTree::item(const QString &key) const {
	return qobject_cast<ModelItemFile*>(_allItem.value(key));
}

// The key is stored before the signal goes out, since an answer may arrive during the emit. A
// newer request replaces it, and the answer to the older one is ignored.
void DownloadFileTree::toRequestFileList() {
	_requestListKey = pexi_web_protoc::requestKey();
	emit requestFileList(_requestListKey);
}

void DownloadFileTree::addNewFile(ModelItemFile *item) {
	if (!_model) {
		return;
	}
	_model->insertItem(item);
	_allItem.insert(item->key(), item);
}

void DownloadFileTree::repaintItem(ModelItemBase *item) {
	if (_model) {
		_tree.update(_model->index(item));
	}
}

void DownloadFileTree::showEmptyState(bool empty) {
	_emptyImg.setVisible(empty);
	_emptyText.setVisible(empty);
	_tree.setVisible(!empty);
	_foot->setVisible(!empty);
}

void DownloadFileTree::onRequestFileList(QByteArray json) {
	QJsonArray data;
	if (!takeAnswer(json, _requestListKey, &data)) {
		return;
	}
	populateJsonArray(data);
	if (_model && _model->rowCount() > 0) {
		showEmptyState(false);
		// The groups have no branch arrows, so they are opened here.
		_tree.expandAll();
	}
}

void DownloadFileTree::populateJsonArray(const QJsonArray &array) {
	for (const auto &element : array) {
		const auto record = element.toObject();
		const auto key = record.value(QLatin1String("key")).toString();
		if (const auto known = item(key)) {
			known->fromJson(record);
			repaintItem(known);
		} else {
			const auto file = new ModelItemFile(key);
			// Filled before it is added, because its place in the tree depends on the creation
			// time in the record.
			file->fromJson(record);
			addNewFile(file);
		}
	}
	// Started without looking at the statuses: if nothing is downloading, the first tick stops the
	// timer again.
	startPolling();
}

void DownloadFileTree::startPolling() {
	if (!_requestDownloadOffsetTimer) {
		_requestDownloadOffsetTimer = startTimer(kPollMs, Qt::CoarseTimer);
	}
}

void DownloadFileTree::timerEvent(QTimerEvent *e) {
	if (e->timerId() != _requestDownloadOffsetTimer || !_requestDownloadOffsetTimer) {
		QWidget::timerEvent(e);
		return;
	}
	// While an answer is outstanding, ticks only count down. With a patience of 3, the three ticks
	// after a request are skipped and the fourth asks again under a new key; an answer in time
	// clears the key, and the next tick asks at once.
	if (!_requestOffsetKey.isEmpty() && _requestDownloadOffsetDelayTimes > 0) {
		--_requestDownloadOffsetDelayTimes;
		return;
	}
	requestDownloadOffset();
}

void DownloadFileTree::requestDownloadOffset() {
	QStringList keys;
	for (auto i = _allItem.cbegin(); i != _allItem.cend(); ++i) {
		const auto file = qobject_cast<ModelItemFile*>(i.value());
		if (file && file->status() == ModelItemFile::ModelItemStatusDownloading) {
			keys.append(i.key());
		}
	}
	// The poll ends here; the zero id lets startPolling begin a new one.
	if (keys.isEmpty()) {
		if (_requestDownloadOffsetTimer) {
			killTimer(_requestDownloadOffsetTimer);
			_requestDownloadOffsetTimer = 0;
		}
		return;
	}
	_requestDownloadOffsetDelayTimes = kPollPatience;
	_requestOffsetKey = pexi_web_protoc::requestKey();
	emit requestFileDownloadOffsetList(_requestOffsetKey, keys);
}

void DownloadFileTree::onRequestFileDownloadOffset(QByteArray json) {
	QJsonArray data;
	if (takeAnswer(json, _requestOffsetKey, &data)) {
		updateFileStatus(data);
	}
}

// Unlike populateJsonArray, this skips unknown keys, so a file removed while the poll was under
// way is not brought back.
void DownloadFileTree::updateFileStatus(const QJsonArray &array) {
	for (const auto &element : array) {
		const auto record = element.toObject();
		if (const auto known = item(record.value(QLatin1String("key")).toString())) {
			known->fromJson(record);
			repaintItem(known);
		}
	}
}

void DownloadFileTree::onRedownloadFile(QString fileKey) {
	emit redownloadFile(pexi_web_protoc::requestKey(), fileKey);
}

void DownloadFileTree::onRemoveDownloadFile(QString fileKey) {
	emit removeDownloadFile(pexi_web_protoc::requestKey(), fileKey);
}

void DownloadFileTree::onClearAll() {
	const auto key = pexi_web_protoc::requestKey();
	qDebug() << "onClearAll:" << key;
	emit removeAllDownloadFile(key);
}

void DownloadFileTree::onRestartDownloadResponse(QByteArray json) {
	if (json.isEmpty()) {
		return;
	}
	const auto object = pexi_web_protoc::jsonObject(json);
	if (!object.contains(QLatin1String("key")) || !object.contains(QLatin1String("fileKey"))) {
		return;
	}
	const auto fileKey = object.value(QLatin1String("fileKey")).toString();
	// The answer is matched by fileKey, as the request key was not kept. Without the downloading
	// status the poll would not ask for this file.
	if (const auto known = fileKey.isEmpty() ? nullptr : item(fileKey)) {
		known->setStatus(ModelItemFile::ModelItemStatusDownloading);
		startPolling();
	}
}

void DownloadFileTree::onRemoveHistoryResponse(QByteArray json) {
	if (json.isEmpty()) {
		return;
	}
	const auto object = pexi_web_protoc::jsonObject(json);
	if (!object.contains(QLatin1String("key")) || !object.contains(QLatin1String("fileKey"))) {
		return;
	}
	const auto fileKey = object.value(QLatin1String("fileKey")).toString();
	if (!fileKey.isEmpty()) {
		removeFileByKey(fileKey);
	}
}

void DownloadFileTree::removeFileByKey(const QString &key) {
	if (key.isEmpty() || !_allItem.contains(key) || !_model) {
		return;
	}
	// Taken out of the map first, since the removed item is deleted soon afterwards and the map
	// must not keep its pointer.
	const auto file = _allItem.take(key);
	const auto index = _model->index(file);
	if (!index.isValid()) {
		return;
	}
	const auto group = index.parent();
	if (!_model->removeRows(index.row(), 1, group)) {
		return;
	}
	// A day's last file takes its group along. With one day holding one file, both removals run,
	// the root is left without rows and the empty state appears.
	if (_model->rowCount(group) == 0 && !_model->removeRows(group.row(), 1, QModelIndex())) {
		return;
	}
	if (_model->rowCount() == 0) {
		showEmptyState(true);
	}
}

void DownloadFileTree::onRemoveAllHistoryResponse(QByteArray json) {
	if (json.isEmpty()) {
		return;
	}
	if (pexi_web_protoc::jsonObject(json).contains(QLatin1String("key"))) {
		removeAllFile();
	}
}

void DownloadFileTree::removeAllFile() {
	if (_model && _model->rowCount() > 0) {
		// Removing the day groups removes their files too, so the map is cleared as well.
		_model->removeRows(0, _model->rowCount(), QModelIndex());
	}
	_allItem.clear();
	if (!_model || _model->rowCount() == 0) {
		showEmptyState(true);
	}
}
