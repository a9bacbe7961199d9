#include "overview/overviewwidget_category.h"

#include "model/appart.h"
#include "overview/overviewinner.h"
#include "overview/overviewwidget.h"
#include "model/shellhost.h"

#include "boxes/confirmbox.h"
#include "boxes/overviewcategorybox.h"
#include "core/settings.h"
#include "gui/painter.h"
#include "gui/popupmenu.h"
#include "lang/lang.h"
#include "pexichat.pb.h"
#include "style/style.h"
#include "xmpp/xmppmanager.h"
#include "records/xmppmessageobject.h"
#include "records/xmppmessagestore.h"

#include <QContextMenuEvent>
#include <QDebug>
#include <QDragEnterEvent>
#include <QFontMetrics>
#include <QMimeData>
#include <QMouseEvent>

const char kOverviewMoveMime[] = "application/x-mw-move-to-pexicloud";

namespace {

// Ids the client asks the service to delete; below them only the menu is offered.
constexpr quint64 kFirstDeletedCategory = 100;

void logFailure(const char *what, const QString &info) {
	qWarning().noquote() << QStringLiteral("%1 falied:%2").arg(QString::fromLatin1(what), info);
}

} // namespace

// Rows.

OverViewTypeCategory::OverViewTypeCategory(const QPixmap &icon, const QString &name, quint64 id, quint64 count)
: _icon(icon)
, _name(name)
, _id(id) {
	setCount(count);
}

QString OverViewTypeCategory::countText() const {
	return _count ? (QStringLiteral("(") + QString::number(_count) + QStringLiteral(")")) : QString();
}

bool OverViewTypeCategory::editable() const {
	return _id != 0 && _id != 1 && _id != kOverviewNoCategory;
}

bool OverViewTypeCategory::deletable() const {
	return editable() && _id >= kFirstDeletedCategory;
}

void OverViewTypeCategory::paint(Painter &p, bool hovered, bool active) const {
	const QRect row(0, 0, width - 1, height);
	if (active) {
		p.fillRect(row, st::dlgActBG->brush);
	} else if (hovered) {
		p.fillRect(row, st::dlgHoverBG->brush);
	}
	p.setPen(st::linksDateColor->pen);
	const auto left = int(st::overviewTypeInnerMarginLeft);
	const auto skip = int(st::overviewTypeInnerMarginRight);
	const auto ratio = _icon.devicePixelRatio() > 0 ? _icon.devicePixelRatio() : 1.;
	const auto iconWidth = int(_icon.width() / ratio);
	const auto iconHeight = int(_icon.height() / ratio);
	p.drawPixmap(left, (height - iconHeight) / 2, _icon);
	p.setFont(st::normalFont->qfont);
	const QFontMetrics metrics(st::normalFont->qfont);
	const auto count = countText();
	const auto countWidth = metrics.horizontalAdvance(count);
	const auto x = left + iconWidth + skip;
	// The count always fits: a long name gives way.
	const auto nameWidth = qMax(0, width - (x + skip + countWidth + skip));
	const auto name = metrics.elidedText(_name, Qt::ElideRight, nameWidth);
	p.drawText(QRect(x, 0, nameWidth, height), Qt::AlignLeft | Qt::AlignVCenter, name);
	if (!count.isEmpty()) {
		const auto countX = x + qMin(metrics.horizontalAdvance(_name), nameWidth) + skip;
		p.drawText(QRect(countX, 0, countWidth, height), Qt::AlignLeft | Qt::AlignVCenter, count);
	}
}

// Model.

OverViewTypeCategory *OverViewTypeCategoryModel::categoryAt(int index) const {
	return (index >= 0 && index < _ids.size()) ? category(_ids[index]) : nullptr;
}

OverViewTypeCategory *OverViewTypeCategoryModel::category(quint64 id) const {
	const auto i = _rows.constFind(id);
	return (i == _rows.cend()) ? nullptr : i.value().get();
}

OverViewTypeCategory *OverViewTypeCategoryModel::categoryByPoint(const QPoint &point) const {
	auto low = 0;
	auto high = _ids.size() - 1;
	while (low <= high) {
		const auto middle = (low + high) / 2;
		const auto row = categoryAt(middle);
		if (point.y() < row->top) {
			high = middle - 1;
		} else if (point.y() > row->top + row->height) {
			low = middle + 1;
		} else {
			return row;
		}
	}
	return nullptr;
}

void OverViewTypeCategoryModel::add(const QPixmap &icon, const QString &name, quint64 id, quint64 count) {
	if (const auto existing = category(id)) {
		existing->setName(name);
		existing->setCount(count);
		return;
	}
	const auto row = std::make_shared<OverViewTypeCategory>(icon, name, id, count);
	row->width = _width;
	row->height = _height;
	_rows.insert(id, row);
	_ids.insert(std::lower_bound(_ids.begin(), _ids.end(), id), id);
	relayout();
}

void OverViewTypeCategoryModel::remove(quint64 id) {
	_ids.removeAll(id);
	_rows.remove(id);
	relayout();
}

void OverViewTypeCategoryModel::setCount(quint64 id, quint64 count) {
	if (const auto row = category(id)) {
		row->setCount(count);
	}
}

void OverViewTypeCategoryModel::reduceCount(quint64 id, quint64 count) {
	if (const auto row = category(id)) {
		row->setCount(count < row->count() ? row->count() - count : 0);
	}
}

void OverViewTypeCategoryModel::setGeometry(int width, int height) {
	_width = width;
	_height = height;
	for (const auto &row : qAsConst(_rows)) {
		row->width = width;
		row->height = height;
	}
	relayout();
}

int OverViewTypeCategoryModel::totalHeight() const {
	return _ids.size() * _height;
}

void OverViewTypeCategoryModel::relayout() {
	auto y = 0;
	for (const auto id : qAsConst(_ids)) {
		const auto row = category(id);
		row->top = y;
		y += row->height;
	}
}

// Column.

OverViewTypeInner::OverViewTypeInner(OverviewWidget *overview, quint64 categoryId)
: QWidget(nullptr)
, _overview(overview)
, _current(categoryId)
, _rowHeight(int(st::overviewTypeInnerHeight)) {
	_model.setGeometry(width(), _rowHeight);
	if (const auto session = Xmpp::xmppManager()) {
		connect(session, &Xmpp::XmppManager::queryPexiCloudCategoryResult, this, &OverViewTypeInner::onQueryAllCategory);
		connect(session, &Xmpp::XmppManager::deletePexiCloudCategoryResult, this, &OverViewTypeInner::onDeleteCategory);
		connect(session, &Xmpp::XmppManager::setPexiCloudCategoryMsgResult, this, &OverViewTypeInner::onSetCategoryMsg);
	}
}

void OverViewTypeInner::startLoading() {
	setAcceptDrops(true);
	setMouseTracking(true);
	if (const auto session = Xmpp::xmppManager()) {
		session->queryPexiCloudCategory();
	}
}

QPixmap OverViewTypeInner::iconFor(quint64 id) const {
	return (id == 1) ? App::overviewFavorPixmap() : id ? App::overviewCustomerIcon() : App::overviewDefaultPixmap();
}

void OverViewTypeInner::onQueryAllCategory(bool flag, QVector<QSharedPointer<const protobuf::SelvaDirectory>> dirs,
		QString info, int, QString) {
	if (!flag) {
		logFailure("onQueryAllCategory", info);
		return;
	}
	// Each answer is the whole list: names and counts are taken over, missing rows go.
	QVector<quint64> listed;
	for (const auto &dir : dirs) {
		if (!dir) {
			continue;
		}
		const auto id = quint64(dir->directoryid());
		listed.append(id);
		_model.add(iconFor(id), QString::fromStdString(dir->name()), id, dir->count());
	}
	for (const auto id : _model.ids()) {
		if (!listed.contains(id)) {
			_model.remove(id);
		}
	}
	_loaded = true;
	refreshHeight();
	showListedCategory();
}

void OverViewTypeInner::showListedCategory() {
	if (!_model.contains(_current) && _model.size()) {
		selectCategory(_model.contains(0) ? 0 : _model.categoryAt(0)->id());
	}
	// The list says there is no category while none is listed.
	if (_overview && _overview->list()) {
		_overview->list()->update();
	}
}

bool OverViewTypeInner::noCategory() const {
	return _loaded && !_model.contains(_current);
}

void OverViewTypeInner::refreshHeight() {
	const auto content = _model.totalHeight() + int(st::overviewTypeInnerItemSkip) + _rowHeight;
	resize(width(), qMax(content, _minHeight));
	update();
}

void OverViewTypeInner::fitWidth(int width, int minHeight) {
	if (width == this->width() && minHeight == _minHeight) {
		return;
	}
	_minHeight = minHeight;
	_model.setGeometry(width, _rowHeight);
	resize(width, qMax(minHeight, _model.totalHeight() + int(st::overviewTypeInnerItemSkip) + _rowHeight));
	update();
}

void OverViewTypeInner::setCategoryCount(quint64 id, quint64 count) {
	_model.setCount(id, count);
	update();
}

void OverViewTypeInner::reduceCategoryCount(quint64 id, quint64 count) {
	_model.reduceCount(id, count);
	update();
}

QRect OverViewTypeInner::addRowRect() const {
	return QRect(0, _model.totalHeight(), width() - 1, _rowHeight);
}

void OverViewTypeInner::paintEvent(QPaintEvent *e) {
	Painter p(this);
	p.setClipRect(e->rect());
	p.fillRect(rect(), st::dlgBG->brush);
	for (auto i = 0; i != _model.size(); ++i) {
		const auto row = _model.categoryAt(i);
		p.save();
		p.translate(0, row->top);
		row->paint(p, qint64(row->id()) == _hovered || (_hasContext && row->id() == _contextId), row->id() == _current);
		p.restore();
	}
	const auto add = addRowRect();
	p.setPen(st::dlgActBG->pen);
	p.drawLine(0, add.top() - 1, width(), add.top() - 1);
	if (_addHovered) {
		p.fillRect(add, st::dlgHoverBG->brush);
	}
	const auto &icon = App::overviewAddTypePixmap();
	const auto ratio = icon.devicePixelRatio() > 0 ? icon.devicePixelRatio() : 1.;
	p.drawPixmap(int(st::overviewTypeInnerMarginLeft), add.top() + (_rowHeight - int(icon.height() / ratio)) / 2, icon);
	const auto x = int(icon.width() / ratio) + int(st::overviewTypeInnerMarginLeft) + int(st::overviewTypeInnerMarginRight);
	p.setFont(st::normalFont->qfont);
	p.setPen(st::mediaInColor->pen);
	const auto text = QFontMetrics(st::normalFont->qfont).elidedText(lang(lng_overview_type_add_new), Qt::ElideRight,
		qMax(0, width() - x - int(st::overviewTypeInnerMarginRight)));
	p.drawText(QRect(x, add.top(), width() - x, _rowHeight), Qt::AlignLeft | Qt::AlignVCenter, text);
}

void OverViewTypeInner::mouseMoveEvent(QMouseEvent *e) {
	const auto row = _model.categoryByPoint(e->pos());
	if (row && qint64(row->id()) != _hovered) {
		_hovered = qint64(row->id());
		update();
	}
	const auto add = addRowRect().contains(e->pos());
	if (add != _addHovered) {
		_addHovered = add;
		update();
	}
	setCursor((row || add) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void OverViewTypeInner::leaveEvent(QEvent *e) {
	_hovered = -1;
	_addHovered = false;
	setCursor(Qt::ArrowCursor);
	update();
	QWidget::leaveEvent(e);
}

void OverViewTypeInner::mouseReleaseEvent(QMouseEvent *e) {
	if (e->button() != Qt::LeftButton) {
		return;
	}
	if (const auto row = _model.categoryByPoint(e->pos()); row && !addRowRect().contains(e->pos())) {
		selectCategory(row->id());
	} else if (addRowRect().contains(e->pos())) {
		createCategory();
	}
}

void OverViewTypeInner::selectCategory(quint64 id) {
	if (id == _current) {
		return;
	}
	_current = id;
	update();
	if (_overview) {
		_overview->selectCategory(OverviewCategory(id));
	}
}

bool OverViewTypeInner::nameIsFree(const QString &name) const {
	for (auto i = 0; i != _model.size(); ++i) {
		if (_model.categoryAt(i)->name() == name) {
			return false;
		}
	}
	return true;
}

PexiCloudCategoryBox::NameCheck OverViewTypeInner::nameCheck() {
	const QPointer<OverViewTypeInner> column(this);
	return [column](const QString &name) { return column && column->nameIsFree(name); };
}

PexiCloudCategoryBox::Done OverViewTypeInner::completion(bool rename) {
	const QPointer<OverViewTypeInner> column(this);
	return [column, rename](const QMap<QString, QString> &category) {
		bool ok = false;
		const auto id = category.value(QStringLiteral("categoryId")).toULongLong(&ok, 10);
		if (!column || !ok) {
			return;
		}
		const auto name = category.value(QStringLiteral("categoryName"));
		rename ? column->renameCategory(id, name) : column->addCategory(id, name);
	};
}

void OverViewTypeInner::createCategory() {
	if (boxLayerHost().hasMainWindow()) {
		boxLayerHost().showBox(new CreatePexiCloudCategoryBox(nameCheck(), completion(false)));
	}
}

void OverViewTypeInner::addCategory(quint64 id, const QString &name) {
	// A new category starts empty; a known id (a list reply came first) keeps its count.
	const auto known = _model.category(id);
	_model.add(iconFor(id), name, id, known ? known->count() : 0);
	refreshHeight();
	showListedCategory();
}

void OverViewTypeInner::renameCategory(quint64 id, const QString &name) {
	if (const auto row = _model.category(id)) {
		row->setName(name);
		update();
	}
}

void OverViewTypeInner::contextMenuEvent(QContextMenuEvent *e) {
	const auto row = rect().contains(e->pos()) ? _model.categoryByPoint(e->pos()) : nullptr;
	if (!row || addRowRect().contains(e->pos())) {
		return;
	}
	if (_menu) {
		_menu->deleteLater();
		_menu = nullptr;
	}
	e->accept();
	// The default and favourite categories have no menu.
	if (!row->editable()) {
		return;
	}
	const auto menu = new PopupMenu();
	menu->addAction(lang(lng_overview_type_rename_category), this, SLOT(onContextRenameCategory()))->setEnabled(true);
	menu->addAction(lang(lng_overview_type_delete_category), this, SLOT(onContextDeleteCategory()))->setEnabled(true);
	_contextId = row->id();
	_hasContext = true;
	connect(menu, &QObject::destroyed, this, [this] {
		_hasContext = false;
		update();
	});
	_menu = menu;
	menu->setSelfDeleting(true);
	menu->popup(e->globalPos());
}

void OverViewTypeInner::onContextRenameCategory() {
	const auto row = _hasContext ? _model.category(_contextId) : nullptr;
	if (!row || !boxLayerHost().hasMainWindow() || !row->editable()) {
		return;
	}
	// The check refuses the unchanged name too: the row itself holds it.
	boxLayerHost().showBox(new RenamePexiCloudCategoryBox(row->name(), row->id(), nameCheck(), completion(true)));
}

void OverViewTypeInner::onContextDeleteCategory() {
	const auto row = _hasContext ? _model.category(_contextId) : nullptr;
	if (!row || !boxLayerHost().hasMainWindow() || !row->editable()) {
		return;
	}
	const auto id = row->id();
	const auto deletable = row->deletable();
	const auto box = new ConfirmBox(lng_overview_type_delete_category_comfirm(lt_name, row->name()));
	connect(box, &ConfirmBox::confirmed, this, [id, deletable] {
		const auto session = Xmpp::xmppManager();
		if (session && deletable) {
			session->deletePexiCloudCategory(id);
		}
		boxLayerHost().hideBox();
	});
	boxLayerHost().showBox(box);
}

void OverViewTypeInner::onDeleteCategory(bool flag, qulonglong resid, QString info, int, QString) {
	if (!flag) {
		logFailure("onDeleteCategory", info);
		return;
	}
	const auto deleted = _model.category(resid);
	if (deleted && _model.contains(0) && deleted->count() > 0) {
		// The service files a deleted category's messages under the default one.
		_model.setCount(0, _model.category(0)->count() + deleted->count());
		if (_overview) {
			_overview->moveCategoryMessages({}, 0, OverviewCategory(resid));
		}
	}
	_model.remove(resid);
	refreshHeight();
	if (resid == _current) {
		_current = 1;
		selectCategory(0);
	}
	showListedCategory();
}

void OverViewTypeInner::onSetCategoryMsg(bool flag, qulonglong resid, QVector<qint64> seqnos, qulonglong fromid,
		QString info, int, QString) {
	if (!flag) {
		logFailure("onSetCategoryMsg", info);
		return;
	}
	QVector<qint64> numbers;
	for (const auto seqNo : seqnos) {
		numbers.append(seqNo);
	}
	if (_overview) {
		_overview->moveCategoryMessages(numbers, OverviewCategory(resid), OverviewCategory(fromid));
	}
	_model.reduceCount(fromid, quint64(seqnos.size()));
	if (const auto target = _model.category(resid)) {
		_model.setCount(resid, target->count() + quint64(seqnos.size()));
	}
	update();
}

bool OverViewTypeInner::acceptsDrag(const QDropEvent *e) const {
	// Only rows of this program's own list: another program may offer the same format.
	const auto source = e->source();
	return e->mimeData() && e->mimeData()->hasFormat(QLatin1String(kOverviewMoveMime)) && source
		&& qobject_cast<OverviewInner*>(source);
}

void OverViewTypeInner::dragEnterEvent(QDragEnterEvent *e) {
	if (acceptsDrag(e)) {
		e->acceptProposedAction();
	} else {
		e->ignore();
	}
}

void OverViewTypeInner::dragMoveEvent(QDragMoveEvent *e) {
	const auto row = acceptsDrag(e) ? _model.categoryByPoint(e->pos()) : nullptr;
	if (!row) {
		e->setDropAction(Qt::IgnoreAction);
		e->accept();
		return;
	}
	if (qint64(row->id()) != _hovered) {
		_hovered = qint64(row->id());
		update();
	}
	e->setDropAction(row->id() == _current ? Qt::IgnoreAction : Qt::MoveAction);
	e->accept();
}

void OverViewTypeInner::dropEvent(QDropEvent *e) {
	const auto row = acceptsDrag(e) ? _model.categoryByPoint(e->pos()) : nullptr;
	if (!row || row->id() == _current) {
		return;
	}
	e->setDropAction(Qt::MoveAction);
	e->accept();
	dropSelectionOn(row->id());
}

void OverViewTypeInner::dropSelectionOn(quint64 id) {
	const auto row = _model.category(id);
	const auto hasWindow = boxLayerHost().hasMainWindow();
	if (!row || !_overview || id == _current) {
		return;
	}
	// Message ids, looked up again on confirmation: rows may go while the box is open.
	const auto ids = _overview->list()->selectedIds();
	const auto source = _current;
	const auto send = [ids, id, source] {
		QVector<Xmpp::SeqNo> seqNos;
		for (const auto &uid : ids) {
			if (const auto message = Xmpp::messageData()->message(uid); message && message->seqNo() > 0) {
				seqNos.append(Xmpp::SeqNo(message->seqNo()));
			}
		}
		if (const auto session = Xmpp::xmppManager(); session && !seqNos.isEmpty()) {
			session->setPexiCloudCategoryMsg(id, seqNos, source);
		}
	};
	if (!hasWindow) {
		send();
		return;
	}
	const auto box = new ConfirmBox(lng_overview_type_move_to_category(lt_name, row->name()));
	connect(box, &ConfirmBox::confirmed, this, [send] {
		send();
		boxLayerHost().hideBox();
	});
	boxLayerHost().showBox(box);
}

QVector<SelectCategoryInner::Row> OverViewTypeInner::chooserRows() const {
	QVector<SelectCategoryInner::Row> result;
	for (auto i = 0; i != _model.size(); ++i) {
		const auto row = _model.categoryAt(i);
		// The chooser keeps signed ids; one beyond that range cannot be chosen.
		if (row->id() <= quint64(std::numeric_limits<qint64>::max())) {
			result.append({ qint64(row->id()), row->name(), row->count() });
		}
	}
	return result;
}
