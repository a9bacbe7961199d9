/*
 * Fetches application categories through the XMPP manager and shows them as a clickable column
 * beside a list of the chosen category's applications. A refresh hides the list, empties the
 * column and keeps the id of the new request; only a reply carrying that id is turned into
 * records. The column holds the order and the selection, and its selection signal makes the window
 * hand that category's applications to the list. A click on a row's button leaves as a signal with
 * the application's address. While the list is hidden, the window paints a hint in its place.
 */
#include "boxes/workspacebox.h"

#include "boxes/abstractbox.h"
#include "http/cloudsession.h"
#include "core/logs.h"
#include "gui/art_pictures.h"
#include "lang/lang.h"
#include "protobuf/payloadcodec.h"
#include "style/style.h"
#include "xmpp/xmppmanager.h"

#include "pexichat.pb.h"

#include <QCryptographicHash>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPointer>
#include <QTimer>

namespace {

// Stands for no category. It equals the default id of the records and of the hovered and selected
// fields, so a real category cannot use this value.
constexpr quint64 kNone = ~quint64(0);

int iconSize() {
	return int(st::workspaceAppIconSize);
}

int nameLeft() {
	return int(int(st::workspaceAppHorizonMargin) + iconSize() + st::workspaceAppIconSkip);
}

int iconTop() {
	return int((st::workspaceAppItemHeight - st::workspaceAppIconSize) / 2);
}

QString fromUtf8(const std::string &text) {
	return QString::fromUtf8(text.data(), int(text.size()));
}

} // namespace

WorkspaceAppCategory::WorkspaceAppCategory(QWidget *parent)
: QWidget(parent)
, _rowHeight(int(st::workspaceCategoryItemHeight)) {
	setCursor(Qt::ArrowCursor);
	// A direct connection runs the slot inside the emit, so the column is already empty when
	// refresh() goes on to send its request.
	connect(this, &WorkspaceAppCategory::reset, this, &WorkspaceAppCategory::_onReset, Qt::DirectConnection);
}

void WorkspaceAppCategory::_onReset() {
	_order.clear();
	_categories.clear();
	// Forgetting the selection matters for a reload: setSelected() ignores the id already
	// selected, so the same first category would otherwise not be announced again.
	_hovered = _selected = kNone;
}

void WorkspaceAppCategory::addCategory(QSharedPointer<CategoryData> category) {
	if (!category) {
		return;
	}
	// An id seen again replaces its record and its row: one row per category.
	_order.removeAll(category->id);
	// The record goes in before the search for its row. The loop dereferences the record of each
	// id in _order, so an id may stand there only while _categories holds it. With priorities 1,
	// 3, 3 in place, a new 3 passes all of them and lands at index 3, while a new 2 stops at index
	// 1.
	_categories.insert(category->id, category);
	auto i = 0;
	while (i < _order.size() && category->priority >= _categories.value(_order.at(i))->priority) {
		++i;
	}
	_order.insert(i, category->id);
	update();
}

QSharedPointer<CategoryData> WorkspaceAppCategory::categoryById(quint64 id) const {
	return _categories.value(id);
}

int WorkspaceAppCategory::count() const {
	return _order.size();
}

quint64 WorkspaceAppCategory::firstCategoryId() const {
	return _order.isEmpty() ? kNone : _order.front();
}

void WorkspaceAppCategory::setSelected(quint64 id) {
	if (id == kNone || id == _selected) {
		return;
	}
	// Stored before the signal goes out, so a slot that asks for selectedId() already gets the new
	// one.
	_selected = id;
	emit selectAppCategory(id);
	update();
}

quint64 WorkspaceAppCategory::idAt(const QPoint &point) const {
	// Points outside are refused first because integer division rounds towards zero: y = -1 would
	// otherwise count as row 0. With rows 40 high, y = 85 gives index 2, which is no category when
	// there are only two.
	if (!rect().contains(point) || _rowHeight <= 0) {
		return kNone;
	}
	const auto index = point.y() / _rowHeight;
	return (index < _order.size()) ? _order.at(index) : kNone;
}

// Left empty on purpose of event flow: the base handler would ignore the press and pass it to the
// parent, whereas here it stays accepted and the release comes to this widget.
void WorkspaceAppCategory::mousePressEvent(QMouseEvent *e) {
}

void WorkspaceAppCategory::mouseReleaseEvent(QMouseEvent *e) {
	setSelected(idAt(e->pos()));
}

void WorkspaceAppCategory::mouseMoveEvent(QMouseEvent *e) {
	if (_order.isEmpty()) {
		setCursor(Qt::ArrowCursor);
		return;
	}
	const auto hovered = idAt(e->pos());
	setCursor((hovered != kNone) ? Qt::PointingHandCursor : Qt::ArrowCursor);
	if (hovered != _hovered) {
		_hovered = hovered;
		update();
	}
}

void WorkspaceAppCategory::enterEvent(QEvent *e) {
	// With tracking on, move events arrive without a pressed button, which the hand cursor depends
	// on.
	setMouseTracking(true);
}

void WorkspaceAppCategory::leaveEvent(QEvent *e) {
	setMouseTracking(false);
	_hovered = kNone;
	update();
}

void WorkspaceAppCategory::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	p.fillRect(rect(), st::workspaceBoxBG->brush);
	const auto &normal = artPicture("workspaceCategory");
	const auto &selected = artPicture("workspaceCategorySelect");
	const QPoint iconAt(int(st::workspaceCategoryItemLeft),
		int((_rowHeight - st::workspaceCategoryItemIconSize) / 2));
	const QPoint textAt(int(st::workspaceCategoryItemLeft + st::workspaceCategoryItemIconSize + st::workspaceCategoryItemSkip),
		(_rowHeight - st::msgNameFont->height) / 2);
	for (const auto id : std::as_const(_order)) {
		const QRect row(0, 0, width(), _rowHeight);
		const auto chosen = (id == _selected);
		p.fillRect(row, chosen ? st::workspaceCategoryItemBgColor->brush : QBrush(Qt::white));
		p.drawPixmap(iconAt, chosen ? selected : normal);
		if (const auto category = _categories.value(id)) {
			p.setFont(st::workspaceCategoryFont->qfont);
			p.setPen(st::workspaceCategoryFontColor->pen);
			// One line in its row: a long name from the service is elided, not drawn over the rows below.
			category->nameText.paintElided(p, textAt.x(), textAt.y(), width() - textAt.x(), 1, Qt::AlignLeft | Qt::AlignVCenter);
		}
		// Each row is painted at y = 0 and the origin then moves down by one row, so this step
		// must run for every id, even one without a record.
		p.translate(0, _rowHeight);
	}
}

WorkspaceApp::WorkspaceApp(QWidget *parent)
: TWidget(parent)
, _list(new ListView(this, this, this)) {
	_openText.setText(st::msgFont, lang(lng_workspace_open_app), _defaultOptions);
	// The signal names no picture, so any finished download asks for a repaint; a row looks at its
	// own icon again whenever it is painted.
	connect(cloudFile::cloudEvents(), SIGNAL(imageLoaded()), this, SLOT(update()));
}

WorkspaceApp::~WorkspaceApp() {
	_ids.clear();
	_apps.clear();
}

void WorkspaceApp::setApps(const QList<QSharedPointer<AppData>> &apps) {
	clear();
	for (const auto &app : apps) {
		if (!app) {
			continue;
		}
		// A repeated id keeps one row: it moves to the end and shows the later record. Otherwise
		// rows follow the order of the given list; the priority of an application is not looked
		// at.
		_ids.removeAll(app->id);
		_ids.append(app->id);
		_apps.insert(app->id, app);
	}
	_list->refresh();
	_list->inner()->update();
}

void WorkspaceApp::clear() {
	_ids.clear();
	_apps.clear();
	_list->refresh();
}

// Painting and hit testing both take the button from here, so they cannot drift apart. For a 400 x
// 60 row, a margin of 10 and a 50 x 24 button, it starts at x = 340, y = 18.
QRect WorkspaceApp::openRect(int w, int h) {
	const QSize open = st::workspaceAppOpenSize;
	return QRect(int(w - st::workspaceAppHorizonMargin - open.width()), (h - open.height()) / 2, open.width(),
		open.height());
}

int WorkspaceApp::rowCount(ListView *view) {
	return _ids.size();
}

void WorkspaceApp::prepareRow(ListView *view, int index, int width) {
	if (const auto row = view->row(index)) {
		row->setHeight(int(st::workspaceAppItemHeight));
	}
}

void WorkspaceApp::paintRow(Painter &p, ListView *view, int index, int state) {
	const auto row = view->row(index);
	if (!row) {
		return;
	}
	const auto w = row->width();
	const auto h = row->height();
	p.fillRect(0, 0, w, h, Qt::white);
	const auto app = (index < _ids.size()) ? _apps.value(_ids.at(index)) : nullptr;
	if (!app) {
		return;
	}
	p.save();
	const auto side = iconSize();
	const QRect iconRect(int(st::workspaceAppHorizonMargin), (h - side) / 2, side, side);
	const auto ratio = p.device() ? p.device()->devicePixelRatio() : 1;
	// An icon that is absent, still loading or at most one pixel wide is replaced by the default
	// picture. A real one is requested in device pixels: a side of 40 at ratio 2 asks for 80 x 80,
	// and setting the ratio makes it cover 40 again.
	if (app->icon && app->icon->isLoaded() && app->icon->size().width() > 1) {
		auto pixmap = app->icon->pixmap(side * ratio, side * ratio, true);
		pixmap.setDevicePixelRatio(ratio);
		p.drawPixmap(iconRect.topLeft(), pixmap);
	} else {
		p.drawPixmap(iconRect, artPicture("workspaceDefaultApp"));
	}
	const auto open = openRect(w, h);
	// Two margins are taken off: one right of the button, one between text and button. With w =
	// 400, names starting at 60, a button of 50 and margins of 10, the text gets 270 and ends at
	// 330. A very narrow row gives 0, not a negative width.
	const auto textWidth = qMax(int(w - nameLeft() - open.width() - 2 * st::workspaceAppHorizonMargin), 0);
	p.setBrush(Qt::NoBrush);
	p.setPen(st::msgColor->pen);
	p.setFont(st::msgFont->qfont);
	app->nameText.paintElidedLeft(p, nameLeft(), iconTop(), textWidth, textWidth, 1, Qt::AlignLeft | Qt::AlignVCenter);
	p.setFont(st::msgDateFont->qfont);
	p.setPen(st::msgInDateColor->pen);
	app->descriptionText.paintElidedLeft(p, nameLeft(), iconTop() + iconSize() - 1 - st::msgDateFont->height, textWidth,
		textWidth, 1, Qt::AlignLeft | Qt::AlignVCenter);
	p.setPen(st::workspaceAppOpenColor->pen);
	p.setFont(st::workspaceAppOpenFont->qfont);
	p.drawRect(open);
	_openText.draw(p, open.left(), open.top() + (open.height() - _openText.minHeight()) / 2, open.width(),
		Qt::AlignHCenter | Qt::AlignVCenter);
	p.setPen(st::shadowColor->pen);
	const auto y = int(st::workspaceAppItemHeight - convertScale(1));
	p.drawLine(int(st::workspaceAppLineMargin), y, int(w - st::workspaceAppLineMargin), y);
	p.restore();
}

bool WorkspaceApp::overOpen(ListView *view, int index) const {
	const auto row = (index >= 0 && index < _ids.size()) ? view->row(index) : nullptr;
	if (!row) {
		return false;
	}
	const auto local = view->mousePosition() - QPoint(0, row->top());
	// The upper bounds add one because QRect::right() is left + width - 1, while drawRect() puts
	// its outline at left + width. A button at 340 that is 50 wide has right() = 389, and its
	// drawn edge at 390 still counts.
	const auto open = openRect(row->width(), row->height());
	return local.x() >= open.left() && local.x() <= open.right() + 1 && local.y() >= open.top()
		&& local.y() <= open.bottom() + 1;
}

void WorkspaceApp::mouseEventItemIndex(ListView *view, qint32 index, MouseEventType type) {
	// overOpen() also checks the index range, so it has to pass before _ids.at(index) is used
	// below.
	if (type != MouseEventTypeClick || !overOpen(view, index)) {
		return;
	}
	if (const auto app = _apps.value(_ids.at(index))) {
		emit appChosen(app->appurl);
	}
}

void WorkspaceApp::rowCursor(ListView *view, int index, MouseEventType type, int *cursorShape) {
	if (overOpen(view, index)) {
		*cursorShape = Qt::PointingHandCursor;
	}
}

void WorkspaceApp::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	p.fillRect(rect(), st::topArticleBoxBG->brush);
}

void WorkspaceApp::resizeEvent(QResizeEvent *e) {
	_list->setGeometry(0, 0, width(), height());
}

WorkspaceBox::WorkspaceBox(const QString &title)
: SeparateWindow(&cWorkspaceWindowPos, &cSetWorkspaceWindowPos)
, _title(title)
, _category(new WorkspaceAppCategory(this))
, _apps(new WorkspaceApp(this))
, _titleLine(new ScrollableBoxShadow(this))
, _contentTop(int(st::titleHeight))
, _columnLine(new ScrollableBoxShadow(this)) {
	setMinimumSize(int(st::workspaceBoxWidth + 2), int(st::topArticleBoxMinHeight));
	_emptyText.setText(st::workspaceBoxEmptTextFont, lang(lng_workspace_empty_category), _defaultOptions);
	_startText.setText(st::workspaceBoxEmptTextFont, lang(lng_workspace_start_app), _defaultOptions);
	setWindowTitle(_title);
	connect(_category, &WorkspaceAppCategory::selectAppCategory, this, &WorkspaceBox::onSelectAppCategory);
	if (const auto manager = Xmpp::xmppManager()) {
		connect(manager, &Xmpp::XmppManager::requestWorkspaceFailed, this, &WorkspaceBox::onRequestWorkspaceFailed);
		connect(manager, &Xmpp::XmppManager::requestWorkspaceReceived, this, &WorkspaceBox::onRequestWorkspaceReceived);
	}
	restorePlace();
	// Comes after the connections, so that the answer to this first request finds its slots in
	// place.
	refresh();
}

WorkspaceBox::~WorkspaceBox() {
	takePlace();
	const auto place = cWorkspaceWindowPos();
	PEXI_LOG_INFO(QStringLiteral("rect(%1, %2, %3, %4), init: %5, max:%6").arg(place.x).arg(place.y).arg(place.w)
		.arg(place.h).arg(place.saved ? 1 : 0).arg(place.maximized ? 1 : 0));
}

QString WorkspaceBox::iconKey(const QString &iconurl) {
	const auto md5 = QCryptographicHash::hash(iconurl.toUtf8(), QCryptographicHash::Md5).toHex();
	// The prefix already ends in an underscore, so a key has two of them before the 32 hex digits.
	// Equal addresses give equal keys, whatever their length or characters.
	return QStringLiteral("%1_%2").arg(QStringLiteral("WorkspaceAppImgPrefix_"), QString::fromLatin1(md5));
}

void WorkspaceBox::refresh() {
	_apps->hide();
	emit _category->reset();
	if (cSecurityMode()) {
		const auto manager = Xmpp::xmppManager();
		// Each refresh overwrites the id, which makes a late reply to an earlier request count as
		// foreign. Without a manager the id is empty and no reply is accepted.
		_requestId = manager ? manager->requestWorkspace() : QString();
		_columnLine->show();
	} else {
		_columnLine->hide();
	}
}

void WorkspaceBox::onSecurityModeChange() {
	refresh();
	update();
}

void WorkspaceBox::onRequestWorkspaceFailed(QString id) {
	if (!id.isEmpty() && id == _requestId) {
		_requestId.clear();
	}
}

void WorkspaceBox::onRequestWorkspaceReceived(QString id, QByteArray protocontent) {
	// The empty check is needed because _requestId is empty when nothing is pending, and an empty
	// id would then match.
	if (id.isEmpty() || id != _requestId) {
		return;
	}
	// Cleared before parsing, so one request is answered once: a second reply with this id is
	// dropped, even if the first proves unreadable.
	_requestId.clear();
	protobuf::ExternalApplicationsResponse response;
	// Bytes that do not read as a reply are the server's fault, whatever was read before them.
	if (!protobuf::parsePayloadText(protocontent, response)) {
		PEXI_LOG_WARN(QStringLiteral("request workspace failed ! unreadable reply"));
		return;
	}
	if (!response.has_result()) {
		PEXI_LOG_WARN(QStringLiteral("request workspace failed !res.has_result()"));
		return;
	}
	if (response.result().return_code() != 0) {
		PEXI_LOG_WARN(QStringLiteral("request workspace failed. result:%1").arg(response.result().return_code()));
		return;
	}
	for (const auto &kind : response.externalapptypewithapps()) {
		auto category = QSharedPointer<CategoryData>::create();
		category->id = kind.id();
		category->name = fromUtf8(kind.name());
		category->priority = kind.priority();
		category->nameText.setText(st::msgNameFont, category->name, _defaultOptions);
		for (const auto &entry : kind.externalapplications()) {
			// An entry that states no platform is kept. A category stays in the column even if all
			// its entries are skipped here.
			if (entry.has_externalapplicationplatform()
					&& entry.externalapplicationplatform() == protobuf::MobilePlatform) {
				continue;
			}
			auto app = QSharedPointer<AppData>::create();
			app->id = entry.id();
			app->name = fromUtf8(entry.name());
			app->description = fromUtf8(entry.description());
			app->appurl = fromUtf8(entry.appurl());
			app->iconurl = fromUtf8(entry.iconurl());
			app->priority = entry.priority();
			app->icon = windowPicture(iconKey(app->iconurl), app->iconurl);
			if (app->icon && !app->icon->isLoaded()) {
				app->icon->load();
			}
			app->nameText.setText(st::msgFont, app->name, _defaultOptions);
			app->descriptionText.setText(st::msgFont, app->description, _defaultOptions);
			category->apps.append(app);
		}
		_category->addCategory(category);
	}
	update();
	// The selection waits until this handler has returned, and the first id is looked up only
	// then. An empty column yields kNone, which setSelected() ignores, so the list stays hidden.
	// Passing this as context drops the call if the window is destroyed first.
	QTimer::singleShot(1, this, [this] { _category->setSelected(_category->firstCategoryId()); });
}

void WorkspaceBox::onSelectAppCategory(qulonglong acid) {
	const auto category = _category->categoryById(acid);
	if (!category) {
		return;
	}
	_apps->setApps(category->apps);
	if (_apps->isHidden()) {
		_apps->show();
	}
}

void WorkspaceBox::resizeEvent(QResizeEvent *e) {
	SeparateWindow::resizeEvent(e);
	const auto top = _contentTop;
	_titleLine->setGeometry(0, int(st::titleHeight), width(), int(st::lineWidth));
	// The order matters, as each part is placed from the one before it. At scale 1 with a column
	// of 200 and a line of 1, the column starts at 1, the line at 201 and the list at 202; a
	// window 1000 wide leaves the list 796.
	_category->setGeometry(convertScale(1), top, int(st::workspaceCategoryWidth), height() - top - convertScale(3));
	_columnLine->setGeometry(_category->x() + _category->width(), 0, int(st::lineWidth), height());
	const auto left = _columnLine->x() + _columnLine->width();
	_apps->setGeometry(left, top, width() - left - convertScale(2), height() - top - convertScale(3));
}

void WorkspaceBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	paintHeader(p, _title, int(st::workspaceBoxTitleLeft));
	if (cSecurityMode()) {
		// The hint is centred using the list's geometry, which a hidden widget keeps. Once shown,
		// the list covers this area with its own background, so the hint needs no check for
		// visibility.
		const auto left = _apps->x();
		const auto listWidth = _apps->width();
		const auto listHeight = _apps->height();
		const auto start = (_category->count() > 0);
		const auto &icon = artPicture(start ? "workspaceStartApp" : "workspaceEmptyApps");
		const auto size = int(start ? st::workspaceCategoryStartIconSize : st::workspaceCategoryEmptyIconSize);
		const auto iconTop = (listHeight - size) / 2;
		p.drawPixmap(left + (listWidth - size) / 2, iconTop, icon);
		const auto &text = start ? _startText : _emptyText;
		p.setPen(st::workspaceBoxEmptTextFontColor->pen);
		p.setFont(st::workspaceBoxEmptTextFont->qfont);
		text.draw(p, left + (listWidth - text.maxWidth()) / 2, int(iconTop + size + st::workspaceBoxEmptTextSkip),
			text.maxWidth(), Qt::AlignLeft | Qt::AlignVCenter);
	}
	p.setPen(st::shadowColor->pen);
	p.setBrush(Qt::NoBrush);
	// The outline falls at x + width, so one is subtracted to keep the right and bottom edges
	// inside the window.
	p.drawRect(0, 0, width() - 1, height() - 1);
}
