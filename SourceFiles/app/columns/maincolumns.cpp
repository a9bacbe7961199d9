#include "app/columns/maincolumns.h"

#include "app/columns/backstack.h"
#include "chatscreen/sidebarwidget.h"
#include "chatscreen/topbarwidget.h"
#include "core/settings.h"
#include "model/hubpanes.h"
#include "style/style.h"

#include <QApplication>
#include <QRect>
#include <QWidget>

MainColumns::MainColumns(ColumnsHost &host, const BackStack &stack)
: _host(host)
, _stack(stack)
, _leftWidth(int(st::dlgMinWidth)) {
}

void MainColumns::setPanes(const Panes &panes) {
	_list = panes.list;
	_screen = panes.screen;
	_topBar = panes.topBar;
	_sideBar = panes.sideBar;
}

void MainColumns::layout() {
	const auto width = area()->width();
	const auto height = area()->height();
	const auto topBarSpace = (_topBar && !_topBar->isHidden()) ? int(st::topBarHeight) : 0;
	auto x = 0;
	auto w = width;
	if (cWideMode()) {
		_leftWidth = qBound(int(st::dlgMinWidth), width * 5 / 14, int(st::dlgMaxWidth));
		x = _leftWidth;
		w = width - _leftWidth;
	} else {
		_leftWidth = width;
	}
	if (_list) {
		_list->setGeometry(0, 0, _leftWidth, height);
	}
	if (_topBar) {
		_topBar->setGeometry(x, 0, w, int(st::topBarHeight));
	}
	if (_screen) {
		_screen->setGeometry(x, topBarSpace, w, height - topBarSpace);
	}
	if (const auto chooser = _host.chooser()) {
		chooser->setGeometry(x, 0, w, height);
	}
	if (_sideBar && !_sideBar->isHidden()) {
		_sideBar->setAreaGeometry(QRect(x, 0, w, height), cWideMode());
	}
	for (const auto page : { _stack.profile(), _stack.overview() }) {
		if (page) {
			page->setGeometry(x, topBarSpace, w, height - topBarSpace);
		}
	}
	_pendingScrollShift = 0;
}

void MainColumns::raise() {
	for (const auto widget : { static_cast<QWidget*>(_screen), static_cast<QWidget*>(_topBar),
			static_cast<QWidget*>(_sideBar), static_cast<QWidget*>(_list), _stack.profile(), _stack.overview(),
			_host.chooser() }) {
		if (widget) {
			widget->raise();
		}
	}
}

void MainColumns::hideAll() {
	for (const auto widget : { static_cast<QWidget*>(_list), static_cast<QWidget*>(_screen), _stack.profile(),
			_stack.overview(), static_cast<QWidget*>(_sideBar), static_cast<QWidget*>(_topBar) }) {
		if (widget) {
			widget->hide();
		}
	}
}

void MainColumns::showAll() {
	if (_sideBar && !_sideBar->peer().isEmpty()) {
		_sideBar->show();
	}
	const auto chatOpen = _screen && !_screen->peer().isEmpty();
	const auto chooser = _host.chooser();
	const auto page = _stack.overview() ? _stack.overview() : _stack.profile();
	if (!cWideMode()) {
		if (chooser) {
			// The chat list stands in front; the chooser waits behind it.
			chooser->hide();
			if (_list) {
				_list->show();
			}
			for (const auto widget : { static_cast<QWidget*>(_screen), static_cast<QWidget*>(_sideBar),
					_stack.overview(), _stack.profile(), static_cast<QWidget*>(_topBar) }) {
				if (widget) {
					widget->hide();
				}
			}
		} else {
			if (page) {
				page->show();
			} else if (chatOpen) {
				_screen->show();
				_screen->updateControls();
			} else {
				if (_list) {
					_list->show();
				}
				if (_screen) {
					_screen->hide();
				}
				if (_sideBar) {
					_sideBar->hide();
				}
			}
			if (page || chatOpen) {
				if (_topBar) {
					_topBar->show();
				}
				if (_list) {
					_list->hide();
				}
			}
		}
	} else {
		if (chooser) {
			chooser->show();
		}
		if (_list) {
			_list->show();
		}
		if (page) {
			page->show();
		} else if (_screen) {
			_screen->show();
			_screen->updateControls();
		}
		if (_topBar && (page || chatOpen)) {
			_topBar->show();
		}
	}
	layout();
}

void MainColumns::placePage(QWidget *page, bool overChatList) {
	if (_topBar) {
		_topBar->show();
		_topBar->updateControls();
	}
	layout();
	page->show();
	if (_screen) {
		_screen->finishSlideIn();
		_screen->showPeerHistory(PeerName(), QString());
		_screen->hide();
	}
	if (_sideBar) {
		_sideBar->clear();
		_sideBar->hide();
	}
	if (overChatList && !cWideMode() && _list) {
		_list->hide();
	}
	raise();
	_host.columnsChanged();
}

void MainColumns::openSideBar() {
	if (!_sideBar) {
		return;
	}
	_sideBar->show();
	layout();
	_sideBar->slideIn();
	_sideBar->setFocus();
	if (_screen) {
		_screen->stopHighlight();
	}
}

void MainColumns::openChooser(QWidget *chooser) {
	if (cWideMode()) {
		chooser->show();
		layout();
		raise();
		if (_list) {
			_list->activate();
		}
		return;
	}
	if (_list) {
		_list->scrollToTop();
	}
	chooser->hide();
	const auto picture = area()->grab(QRect(0, 0, listWidth(), area()->height()));
	if (_topBar) {
		_topBar->hide();
		_topBar->updateControls();
	}
	if (_stack.overview()) {
		_stack.overview()->hide();
	} else if (_stack.profile()) {
		_stack.profile()->hide();
	} else if (_screen) {
		_screen->hide();
	}
	if (_list) {
		_list->show();
	}
	layout();
	if (_list) {
		_list->startShowAnimation(picture);
	}
	_host.columnsChanged();
}

void MainColumns::chooserClosed() {
	if (cWideMode()) {
		return;
	}
	const auto chatOpen = _screen && !_screen->peer().isEmpty();
	if (_stack.hasPage() || chatOpen) {
		const auto content = grabContent();
		const auto topBar = grabTopBar();
		if (_list) {
			_list->hide();
		}
		if (_stack.overview()) {
			_stack.overview()->show();
		} else if (_stack.profile()) {
			_stack.profile()->show();
		} else {
			_screen->show();
			_screen->startSlideIn(content, topBar, true);
		}
		if (_topBar) {
			_topBar->show();
		}
		layout();
	}
	_host.columnsChanged();
}

void MainColumns::focusInner() {
	const auto chatOpen = _screen && !_screen->peer().isEmpty();
	if (_host.chooser() || !chatOpen) {
		if (_stack.overview()) {
			_stack.overview()->setFocus();
		} else if (!_stack.profile() && _list) {
			_list->activate();
		} else if (!_stack.profile()) {
			area()->setFocus();
		}
	} else if (_stack.overview()) {
		_stack.overview()->setFocus();
	} else if (!_stack.profile()) {
		_screen->setInnerFocus();
	} else {
		_stack.profile()->setFocus();
	}
}

bool MainColumns::focusNext(bool next) {
	QList<QWidget*> stops;
	for (const auto pane : { static_cast<QWidget*>(_list), static_cast<QWidget*>(_screen) }) {
		if (!pane || !pane->isVisible()) {
			continue;
		}
		const auto own = (pane == _list) ? _list->focusStops() : _screen->focusStops();
		for (const auto stop : own) {
			if (stop && stop->isVisible() && stop->isEnabled()) {
				stops.push_back(stop);
			}
		}
	}
	if (stops.isEmpty()) {
		return false;
	}
	const auto focused = QApplication::focusWidget();
	auto index = -1;
	for (auto i = 0; i != stops.size(); ++i) {
		if (focused && (stops[i] == focused || stops[i]->isAncestorOf(focused))) {
			index = i;
		}
	}
	const auto count = int(stops.size());
	const auto target = (index < 0) ? (next ? 0 : count - 1) : (index + (next ? 1 : count - 1)) % count;
	stops[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
	return true;
}

QPixmap MainColumns::grabContent() const {
	if (_stack.overview()) {
		return _stack.overview()->grab();
	} else if (_stack.profile()) {
		return _stack.profile()->grab();
	} else if (!cWideMode() && _list && (!_screen || _screen->isHidden())) {
		return _list->grab(QRect(0, int(st::topBarHeight), _list->width(), _list->height() - int(st::topBarHeight)));
	} else if (_screen) {
		return _screen->grab();
	}
	const auto left = cWideMode() ? _leftWidth : 0;
	return area()->grab(QRect(left, int(st::topBarHeight), area()->width() - left,
		area()->height() - int(st::topBarHeight)));
}

QPixmap MainColumns::grabTopBar() const {
	if (_topBar && !_topBar->isHidden()) {
		return _topBar->grab();
	} else if (!cWideMode() && _list && (!_screen || _screen->isHidden())) {
		return _list->grab(QRect(0, 0, _list->width(), int(st::topBarHeight)));
	}
	const auto left = cWideMode() ? _leftWidth : 0;
	return area()->grab(QRect(left, 0, area()->width() - left, int(st::topBarHeight)));
}

int MainColumns::listWidth() const {
	return cWideMode() ? _leftWidth : area()->width();
}
