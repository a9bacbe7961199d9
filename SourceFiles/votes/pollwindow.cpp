/*
 * Runs one group's window of listed items: it lays out and paints the frame, keeps the records
 * with their row order, and hands the selected record to the viewer. Results come in through
 * takeList, takeOne and deletedItem, which update _records and _rowOrder, tell the list, and then
 * go through openRow and mouseEventItemIndex to the subclass's viewerShow. _records maps ids to
 * objects, _rowOrder says which id stands in which row, and _currentRow indexes _rowOrder or is
 * -1, so the three have to change together. A subclass constructor must call setParts, which
 * completes the layout and schedules the first query.
 */
#include "pollwindow.h"

#include "core/logs.h"
#include "gui/art_pictures.h"
#include "gui/iconbutton.h"
#include "gui/scrollarea.h"
#include "gui/text/text.h"
#include "gui/twidget.h"
#include "gui/windowplace.h"
#include "pollcommon.h"
#include "storage/localstorage.h"
#include "style/style.h"
#include "voteinformbox.h"
#include "voteshost.h"
#include "xmppgroup.h"
#include "xmppmanager.h"
#include "xmpppeers.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>

// Calls none of the pure virtual hooks, because the subclass does not exist yet at this point.
// Work that needs them waits for setParts and its timer.
PollWindow::PollWindow(const PeerName &groupName, quint64 itemToShow, const Traits &traits)
: QWidget(nullptr)
, _traits(traits)
, _groupName(groupName)
, _itemToShow(itemToShow) {
	_titleIcon = new ImageButton(this, artPicture("title_icon_20"));
	_titleIcon->setCursor(Qt::ArrowCursor);
	_title = new QLabel(this);
	_title->setTextFormat(Qt::PlainText);
	auto palette = _title->palette();
	palette.setColor(QPalette::WindowText, Qt::white);
	_title->setPalette(palette);
	_minimize = new ImageButton(this, artPicture("minimize"));
	_close = new ImageButton(this, artPicture("close"));
	_columnDivider = new PlainShadow(this, st::shadowColor);
	_buttonDivider = new PlainShadow(this, st::shadowColor);
	_list = new ListView(this, this, this);
	// Until the list's answer comes the window says it is loading, not that there is nothing.
	_emptyLabel = new QLabel(lang(_traits.loadingText), this);
	palette = _emptyLabel->palette();
	palette.setColor(QPalette::WindowText, st::mediaInColor->color);
	_emptyLabel->setPalette(palette);
	_viewerArea = new ScrollArea(this, st::scrollDef);
	_viewerArea->setFocusPolicy(Qt::NoFocus);
	// Black at alpha 40 of 255, about 16 percent, so what lies under a panel stays readable while
	// it is dimmed.
	_shade = new QWidget(this);
	_shade->setAutoFillBackground(true);
	palette = _shade->palette();
	palette.setColor(QPalette::Window, QColor(0, 0, 0, 40));
	_shade->setPalette(palette);
	_shade->hide();

	updateTitle();
	setWindowIcon(votesHost().mainWindowIcon());
	resize(_traits.width, _traits.height);

	// Needs the resize above, since it reads height(). The x set here is also the lasting record
	// of the list's width: resizeEvent reads it back from the divider and not from the traits.
	_columnDivider->setGeometry(_traits.listWidth, st::titleHeight, st::lineWidth, height() - st::titleHeight);
	_buttonDivider->setGeometry(0, _traits.listTop, _columnDivider->x(), st::lineWidth);
	_list->move(st::lineWidth, _buttonDivider->y() + 1);
	_list->refresh();
	_list->hide();
	_list->installScrollEventFilter(this);
	// eventFilter compares this property with the one on the widget it watches to tell whether an
	// event belongs to this list.
	_list->setInnerProperty(_traits.innerTag, _traits.innerTagValue);
	_emptyLabel->adjustSize();
	_emptyLabel->show();
	_viewerArea->hide();

	connect(_close, &Button::clicked, this, &PollWindow::onClosed);
	connect(_minimize, &Button::clicked, this, &PollWindow::onMinimize);
	connect(&votesHost(), &VotesHost::securityModeChanged, this, [this] { update(); });
	if (const auto session = Xmpp::xmppManager()) {
		connect(session, &Xmpp::XmppManager::logoutSucceed, this, &PollWindow::onClosed);
	}

	// With a translucent background nothing is filled in for the window, so paintEvent has to
	// cover the title bar and the body itself.
	setWindowFlags(Qt::FramelessWindowHint);
	setAttribute(Qt::WA_TranslucentBackground);
	_minimize->show();
	_close->show();

	// Where the user left it, or else over the main window (not wherever the window manager puts
	// a new window).
	if (!restoreWindowPlace(this, _traits.place())) {
		centreWindowOn(this, votesHost().mainWindowGeometry());
	}
}

// Records are deleted through the event loop, not at once: the child widgets go only after this
// body, in QWidget's destructor, and a record pointer held there stays valid until then.
PollWindow::~PollWindow() {
	for (const auto record : std::as_const(_records)) {
		record->deleteLater();
	}
	_records.clear();
	// Only a place the user dragged it to is kept (saved while dragging): the place it was opened
	// at, kept too, held it there after the main window had moved away.
	Local::writeSettings();
	PEXI_LOG(20, 0, QString(), QString::fromLatin1(_traits.logName));
}

// The parts arrive as plain QWidgets, so their signals are connected by name: the button must have
// clicked() and the form closed(). A part without its signal still compiles, and the connection
// then fails at run time with just a warning.
void PollWindow::setParts(QWidget *newButton, QWidget *viewer, QWidget *createForm) {
	_newButton = newButton;
	_viewer = viewer;
	_createForm = createForm;
	_newButton->show();
	_viewerArea->setWidget(_viewer);
	_createForm->resize(_traits.createWidth, _traits.createHeight);
	_createForm->hide();
	// The order of the two calls matters: the form has to end up above the shade.
	_shade->raise();
	_createForm->raise();
	connect(_newButton, SIGNAL(clicked()), this, SLOT(onCreate()));
	connect(_createForm, SIGNAL(closed()), this, SLOT(onCreateClosed()));
	resizeEvent(nullptr);
	// Asked once, right after the window is up.
	QTimer::singleShot(1, this, [this] {
		// By the time the timer fires the subclass is constructed, so the virtual call reaches it.
		// When nothing could be asked no answer will come, and the loading text is ended here
		// instead.
		if (!queryAll()) {
			listAnswered();
		}
	});
}

// The name is looked up at each call. For an unknown group the titles end after the dash.
void PollWindow::updateTitle() {
	const auto group = lookUpGroup(_groupName);
	const auto nickname = group ? group->nickname() : QString();
	setWindowTitle(lang(lng_app_title) + QStringLiteral(" - ") + nickname);
	_title->setText(lang(_traits.titleText) + QStringLiteral(" - ") + nickname);
	_title->adjustSize();
}

void PollWindow::showShade() {
	_shade->show();
	_shade->raise();
}

void PollWindow::hideShade() {
	_shade->hide();
}

bool PollWindow::shadeShown() const {
	// isHidden asks for the shade's own state. isVisible would also be false while the window
	// itself is not shown.
	return !_shade->isHidden();
}

void PollWindow::raiseWindow() {
	raise();
}

void PollWindow::showInformBox(const QString &text) {
	showShade();
	// One notice at a time: a newer one takes the place of the older, whose callback does not run,
	// so the shade stays up for the new box. _inform is a QPointer and turns null once its box is
	// deleted.
	if (_inform) {
		_inform->hide();
		_inform->deleteLater();
	}
	_inform = createInformBox(text, lang(lng_box_ok), [this](QWidget *box) {
		box->hide();
		box->deleteLater();
		hideShade();
	}, QString(), [](QWidget*) {});
	_inform->showCentered(this);
}

void PollWindow::ask(const QString &question, std::function<void()> confirmed) {
	showShade();
	const auto done = [this](QWidget *box) {
		box->hide();
		box->deleteLater();
		hideShade();
	};
	auto box = createInformBox(question, lang(lng_box_ok), [=](QWidget *box) {
		// The box and the shade go first, so that confirmed may open a notice of its own. In the
		// other order the shade just raised for that notice would be hidden again.
		done(box);
		if (confirmed) {
			confirmed();
		}
	}, lang(lng_cancel), done);
	box->showCentered(this);
}

// Rows.

void PollWindow::appendRow(QObject *record, quint64 id) {
	if (!record) {
		return;
	}
	if (_list->isHidden()) {
		_list->show();
	}
	if (!_emptyLabel->isHidden()) {
		_emptyLabel->hide();
	}
	// The index is taken before the id is appended, and the list is told last, so a callback into
	// rowCount or prepareRow already finds the new row.
	const auto index = _rowOrder.size();
	_records.insert(id, record);
	_rowOrder.append(id);
	_list->insertRow(index);
}

// An index at or past the end becomes an append, which moves no existing row and so needs no
// change to the selection.
void PollWindow::insertRow(QObject *record, quint64 id, int index) {
	if (!record) {
		return;
	}
	if (_rowOrder.isEmpty() || index >= _rowOrder.size()) {
		appendRow(record, id);
		return;
	}
	if (_list->isHidden()) {
		_list->show();
	}
	if (!_emptyLabel->isHidden()) {
		_emptyLabel->hide();
	}
	_records.insert(id, record);
	_rowOrder.insert(index, id);
	_list->insertRow(index);
	// Keeps the same item selected: with row 2 current, an insertion at 0 makes it row 3. Without
	// a selection, -1 is below any valid index and stays.
	if (_currentRow >= index) {
		++_currentRow;
	}
}

// Changes the map only, not the row order. The caller gets the old record, or null for a new id,
// and has to delete it.
QObject *PollWindow::replaceRecord(QObject *record, quint64 id) {
	const auto old = _records.value(id);
	_records.insert(id, record);
	return old;
}

// Forgets the id in both containers and passes the record to the caller for deletion. Downloads
// are cancelled first because the record is about to go.
QObject *PollWindow::takeRecord(quint64 id) {
	_rowOrder.removeAll(id);
	const auto record = _records.take(id);
	if (record) {
		cancelDownloads(record);
	}
	return record;
}

int PollWindow::rowCount(ListView *view) {
	return _rowOrder.size();
}

// Rows share one fixed height. eventFilter and the scrolling code turn pixels into rows by
// dividing by or multiplying with it, so rows of varying height would break them.
void PollWindow::prepareRow(ListView *view, int index, int width) {
	if (const auto row = view->row(index)) {
		row->margins = _traits.rowMargins;
		row->setHeight(_traits.rowHeight);
	}
}

bool PollWindow::isRowActive(ListView *view, int index, int state) {
	return index == _currentRow;
}

void PollWindow::paintRow(Painter &p, ListView *view, int index, int state) {
	if (index < 0 || index >= _rowOrder.size()) {
		return;
	}
	const auto row = view->row(index);
	const auto record = row ? _records.value(_rowOrder.at(index)) : nullptr;
	if (!record) {
		return;
	}
	// A row that has no width yet is painted at the list's width.
	const auto rowWidth = row->width() ? row->width() : view->width();
	const auto rowHeight = row->height();
	const auto selected = (state & RowStateActive) != 0;
	if (selected) {
		p.fillRect(0, 1, rowWidth, rowHeight - 1, st::contactsBgActive->brush);
	} else if (state & RowStateOver) {
		p.fillRect(0, 1, rowWidth, rowHeight - 1, st::contactsBgOver->brush);
	}
	const auto textWidth = rowWidth - _traits.textLeft - st::contactsScroll.width - _traits.rowMargins.right();
	// One line: a subject's line breaks read as spaces, or its later lines would be drawn over the status.
	Text subject;
	subject.setText(st::voteListSubjectFont, subjectOf(record), _textDlgOptions);
	p.setFont(st::voteListSubjectFont->qfont);
	p.setPen(selected ? st::white->pen : st::linksDateColor->pen);
	subject.paintElidedLeft(p, _traits.textLeft, _traits.subjectTop, textWidth, rowWidth, 1,
		Qt::AlignLeft | Qt::AlignVCenter);

	auto status = statusText(statusOf(record));
	if (answeredBy(record)) {
		status += QStringLiteral("/") + lang(_traits.doneText);
	}
	Text statusLine;
	statusLine.setText(st::voteListStatusFont, status);
	p.setFont(st::voteListStatusFont->qfont);
	p.setPen(selected ? st::white->pen : st::contactsStatusFg->pen);
	statusLine.paintElidedLeft(p, _traits.textLeft, _traits.statusTop, textWidth, rowWidth, 1,
		Qt::AlignLeft | Qt::AlignVCenter);

	const auto separatorLeft = (_traits.separatorLeft < 0) ? _traits.textLeft : _traits.separatorLeft;
	const auto lineY = rowHeight - st::lineWidth;
	p.setPen(st::boxScrollShadowBg->pen);
	p.drawLine(separatorLeft, lineY, width() - st::contactsScroll.width - _traits.rowMargins.right(), lineY);
}

void PollWindow::mouseEventItemIndex(ListView *view, qint32 index, MouseEventType type) {
	if (type != MouseEventTypeClick || index < 0 || index >= _rowOrder.size() || !view->row(index)) {
		return;
	}
	const auto record = _records.value(_rowOrder.at(index));
	if (!record) {
		return;
	}
	// _currentRow changes before the two repaints at the end, so the old row is drawn as inactive
	// and the new one as active.
	const auto was = _currentRow;
	_currentRow = index;
	// Shown first, so that the viewer is laid out to the area's real width.
	if (_viewerArea->isHidden()) {
		_viewerArea->show();
		update();
	}
	viewerShow(record);
	_list->updateRow(was);
	_list->updateRow(index);
}

void PollWindow::rowCursor(ListView *view, int index, MouseEventType type, int *cursorShape) {
	if (index >= 0 && index < _rowOrder.size()) {
		*cursorShape = Qt::PointingHandCursor;
	}
}

// Selection by code takes the same path as a click. selectNext and selectPrevious read _currentRow
// right after this call and so count on the click being handled before it returns.
void PollWindow::openRow(int index) {
	_list->clickRow(index);
}

void PollWindow::selectNext() {
	if (_currentRow < 0 || _currentRow + 1 >= _rowOrder.size() || shadeShown()) {
		return;
	}
	openRow(_currentRow + 1);
	// Scrolls by a single row, and only when the new row lies below the visible ones.
	if (_currentRow > _list->lastVisibleRow()) {
		_list->scrollToY(_list->scrollPosition() + _traits.rowHeight);
	}
}

void PollWindow::selectPrevious() {
	if (_currentRow <= 0 || _currentRow > _rowOrder.size() || shadeShown()) {
		return;
	}
	openRow(_currentRow - 1);
	if (_currentRow < _list->firstVisibleRow()) {
		_list->scrollToY(_list->scrollPosition() - _traits.rowHeight);
	}
}

// Hiding the viewer area makes paintEvent draw the background in its place. appendRow and
// insertRow undo the switch between label and list.
void PollWindow::showEmpty() {
	_currentRow = -1;
	_viewerArea->hide();
	_list->hide();
	_emptyLabel->show();
	update();
}

// Results.

void PollWindow::listAnswered() {
	_listPending = false;
	update();
	_emptyLabel->setText(lang(_traits.emptyText));
	_emptyLabel->adjustSize();
	// The new text has another width, so the label needs centring again.
	resizeEvent(nullptr);
}

void PollWindow::takeList(const QList<QPair<QObject*, quint64>> &records) {
	for (const auto &[record, id] : records) {
		if (_records.contains(id)) {
			// Already listed (a single answer came first): the newer copy replaces it in place.
			takeOne(record, id);
			continue;
		}
		appendRow(record, id);
	}
	if (!_rowOrder.isEmpty() && !records.isEmpty()) {
		// The item asked for at opening wins, then the row already selected, then the first. The
		// request is dropped at the end, so a later list keeps the user's selection.
		auto index = _rowOrder.indexOf(_itemToShow);
		if (index < 0) {
			index = (_currentRow >= 0) ? _currentRow : 0;
		}
		openRow(index);
		// The division is in double to keep a partly visible row in the count. With a list 520
		// high and rows of 50, 10.4 rows fit: index 10 stays put, index 11 scrolls to 550.
		if (index > _list->height() / double(_traits.rowHeight)) {
			_list->scrollToY(index * _traits.rowHeight);
		}
	}
	_itemToShow = kNoPollId;
}

// An unknown id goes to the top and is opened, while a known one keeps its row and the selection
// is left alone. With rows 7, 5 and row 1 current, a new 9 gives 9, 7, 5; insertRow moves the
// selection to 2, then openRow asks for row 0.
void PollWindow::takeOne(QObject *record, quint64 id) {
	const auto old = replaceRecord(record, id);
	const auto index = _rowOrder.indexOf(id);
	if (index < 0) {
		insertRow(record, id, 0);
		openRow(0);
	} else {
		_list->updateRow(index);
	}
	if (old) {
		if (viewerShownId() == id) {
			viewerShow(record);
		}
		old->deleteLater();
	}
}

// The record is not altered here; its new state is left to queryOne.
void PollWindow::answered(quint64 id) {
	showInformBox(lang(_traits.submitSuccess));
	queryOne(id);
}

void PollWindow::closedItem(quint64 id) {
	queryOne(id);
}

void PollWindow::deletedItem(quint64 id) {
	// Has to be read before takeRecord, which removes the id from the row order.
	const auto index = _rowOrder.indexOf(id);
	if (index >= 0) {
		_list->removeRow(index);
	}
	const auto old = takeRecord(id);
	if (viewerShownId() == id) {
		viewerClear();
	}
	if (old) {
		old->deleteLater();
	}
	// Deleting row 1 with row 3 current makes it row 2. Deleting row 3 itself leaves no selection,
	// which the code below uses as the sign to move on.
	if (index >= 0 && _currentRow > index) {
		--_currentRow;
	} else if (index >= 0 && _currentRow == index) {
		_currentRow = -1;
	}
	if (!_rowOrder.isEmpty()) {
		// Only the deleted vote's viewer moves on, to the row in its place; another one shown stays.
		if (_currentRow < 0) {
			// The next item has moved up into the freed index. If the last of four rows was
			// deleted, index 3 is clamped to 2; for an id that was not listed, -1 becomes 0.
			openRow(qMin(int(_rowOrder.size()) - 1, qMax(0, index)));
		}
	} else {
		showEmpty();
	}
}

void PollWindow::failed(quint64 id, const QString &info) {
	if (viewerShownId() == id) {
		viewerTip(info.isEmpty() ? QString(lang(lng_pexi_error_server_error)) : info);
	}
}

// New items.

void PollWindow::onCreate() {
	const auto group = lookUpGroup(_groupName);
	if (!group) {
		return;
	}
	if (const auto refusal = creationRefusal(group)) {
		showInformBox(*refusal);
	} else {
		showShade();
		_createForm->show();
		_createForm->raise();
	}
}

// The owner and managers are exempt from the silence only: the voice and mode checks apply to them
// too. The first reason that holds is the one reported.
std::optional<QString> PollWindow::creationRefusal(Xmpp::Group *group) const {
	const auto self = Xmpp::self();
	if (group->forbiddenState() && group->owner() != self && !group->groupManagers().contains(self)) {
		return lang(_traits.silentNotice);
	} else if (group->voiceState()) {
		return lang(_traits.voiceOnlyNotice);
	} else if (!cSecurityMode()) {
		return lang(_traits.plainModeNotice);
	}
	return std::nullopt;
}

void PollWindow::onCreateClosed() {
	hideShade();
	_createForm->hide();
}

// Tooltips of long subjects.

bool PollWindow::eventFilter(QObject *watched, QEvent *event) {
	const auto type = event->type();
	if ((type != QEvent::MouseMove && type != QEvent::Leave) || !watched->inherits("ListViewScrollInner")
			|| watched->property(_traits.innerTag).toInt() != _list->innerProperty(_traits.innerTag).toInt()) {
		return false;
	}
	if (type == QEvent::Leave) {
		QToolTip::showText(QPoint(), QString());
		return false;
	}
	const auto e = static_cast<QMouseEvent*>(event);
	const auto x = e->pos().x(), y = e->pos().y();
	// Negative y is caught first because integer division rounds toward zero and would make -5 row
	// 0. With rows of 60, y 130 is row 2 and inRow is 10.
	const auto row = (y < 0) ? -1 : y / _traits.rowHeight;
	const auto record = (row >= 0 && row < _rowOrder.size()) ? _records.value(_rowOrder.at(row)) : nullptr;
	const auto inRow = y - row * _traits.rowHeight;
	if (!record || x < _traits.textLeft || x > _list->width() - _traits.textLeft || inRow < _traits.subjectTop
			|| inRow > _traits.subjectTop + st::voteListSubjectFont->height) {
		QToolTip::showText(QPoint(), QString());
		return false;
	}
	// The paragraph lets a long subject wrap; the subject itself is another member's plain text.
	QToolTip::showText(e->globalPos(), QStringLiteral("<p>%1</p>").arg(subjectOf(record).toHtmlEscaped()));
	return false;
}

// Moving by the mouse: there is no system title bar.

void PollWindow::mousePressEvent(QMouseEvent *e) {
	if (e->buttons() & Qt::LeftButton) {
		_dragOffset = e->globalPos() - frameGeometry().topLeft();
		_dragging = true;
		e->accept();
	}
}

void PollWindow::mouseMoveEvent(QMouseEvent *e) {
	// A move without the button ends a drag whose release did not arrive here.
	if (!(e->buttons() & Qt::LeftButton)) {
		_dragging = false;
		return;
	}
	if (!_dragging) {
		return;
	}
	// Leaving the maximized state changes the geometry, so the grab offset is measured anew and
	// the window starts following with the next move.
	if (windowState() & Qt::WindowMaximized) {
		setWindowState(windowState() & ~Qt::WindowMaximized);
		_dragOffset = e->globalPos() - frameGeometry().topLeft();
		return;
	}
	// Grabbed at (500, 300) with the window at (400, 280), the offset is (100, 20); a mouse at
	// (550, 310) then puts the window at (450, 290).
	move(e->globalPos() - _dragOffset);
	saveWindowPos();
}

void PollWindow::mouseReleaseEvent(QMouseEvent *e) {
	_dragging = false;
}

// Starts from the stored place and stores it back only if takeWindowPlace succeeds. The destructor
// writes the settings out.
void PollWindow::saveWindowPos() {
	auto place = _traits.place();
	if (takeWindowPlace(this, place)) {
		_traits.setPlace(place);
	}
}

void PollWindow::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	// The title bar's colour shows the security mode, which is why the constructor connects
	// securityModeChanged to update().
	p.fillRect(0, 0, width(), st::boxTitleHeight, cSecurityMode() ? st::boxBlueTitleSecBg->brush : st::boxBlueTitleBg->brush);
	p.fillRect(0, st::titleHeight, width(), height() - st::titleHeight, Qt::white);
	if (_viewerArea->isHidden()) {
		const QRect pane(_columnDivider->x(), _columnDivider->y(), width() - _buttonDivider->width(),
			_columnDivider->height());
		const auto &background = artPicture("vote_background");
		if (!background.isNull()) {
			p.drawPixmap(pane, background);
		}
		// The viewer's place says the list is on its way rather than standing empty.
		if (_listPending) {
			p.setFont(st::voteListSubjectFont->qfont);
			p.setPen(st::mediaInColor->pen);
			p.drawText(pane, Qt::AlignCenter, lang(_traits.loadingText));
		}
	}
	// Drawn last so that the fills do not cover the border. One is subtracted because drawRect's
	// outline reaches a pixel past the given size.
	p.setPen(st::shadowColor->pen);
	p.drawRect(0, 0, width() - 1, height() - 1);
}

// Also called directly with a null event, so e must not be used. The button, viewer and form are
// null until setParts, hence the checks.
void PollWindow::resizeEvent(QResizeEvent *e) {
	const auto title = int(st::titleHeight);
	_close->move(width() - st::sysBtnDelta - _close->width(), (title - _close->height()) / 2);
	_minimize->move(int(_close->x() - _minimize->width() - st::sysBtnDelta / 2.), _close->y());
	_titleIcon->move(st::titleIconPos);
	_title->move(_titleIcon->x() + _titleIcon->width() + st::titleIconPos.x(), (title - _title->height()) / 2);
	_columnDivider->setGeometry(_columnDivider->x(), _columnDivider->y(), _columnDivider->width(),
		height() - st::boxTitleHeight);
	_buttonDivider->setGeometry(_buttonDivider->x(), _buttonDivider->y(), _columnDivider->x(), _buttonDivider->height());
	if (_newButton) {
		_newButton->move(_buttonDivider->x() + (_buttonDivider->width() - _newButton->width()) / 2, st::boxTitleHeight);
	}
	_list->setGeometry(_list->x(), _list->y(), _buttonDivider->width() - 2 * st::lineWidth,
		height() - _buttonDivider->y() - _buttonDivider->height());
	_emptyLabel->move(_buttonDivider->x() + (_buttonDivider->width() - _emptyLabel->width()) / 2,
		_buttonDivider->y() + _buttonDivider->height() + 2 * _traits.skip);
	_viewerArea->setGeometry(_columnDivider->x(), _columnDivider->y(), width() - _buttonDivider->width(),
		_columnDivider->height());
	// Comes after the area's new geometry, so the viewer is fitted to the current size.
	if (_viewer) {
		viewerFitHeight();
	}
	// Starts below the title bar, leaving the minimize and close buttons usable while a panel is
	// open.
	_shade->setGeometry(0, title, width(), height() - title);
	if (_createForm) {
		_createForm->move((width() - _createForm->width()) / 2, title + (height() - title - _createForm->height()) / 2);
	}
}

void PollWindow::onMinimize() {
	setWindowState(Qt::WindowMinimized);
}

// Also runs on logout. Deletion is deferred, and with the name cleared groupName() no longer
// reports the group in the meantime.
void PollWindow::onClosed() {
	votesHost().activateMainWindow();
	close();
	deleteLater();
	_groupName = QString();
}

void PollWindow::closeEvent(QCloseEvent *e) {
	QWidget::closeEvent(e);
}
