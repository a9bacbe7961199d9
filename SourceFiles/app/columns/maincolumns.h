#pragma once

// The columns of the main widget and what stands over them: the chat list on the left (the whole
// width in the one-column layout), the top bar, the chat screen or a profile or overview page in its
// place on the right, the topic side bar and the chat chooser over the right column. Where each one
// goes, which ones show and which is on top are decided here alone.

#include <QPixmap>

class QWidget;
class BackStack;
class ChatListPane;
class ChatScreenPane;
class TopBarWidget;
class SideBarWidget;

// What the columns ask of the widget they are laid out in.
class ColumnsHost {
public:
	virtual ~ColumnsHost() = default;
	virtual QWidget *area() const = 0;
	// The chat chooser over the right column, if one is open.
	virtual QWidget *chooser() const = 0;
	// A page or the chat screen took the right column: the window's title buttons follow.
	virtual void columnsChanged() = 0;
};

class MainColumns {
public:
	struct Panes {
		ChatListPane *list = nullptr;
		ChatScreenPane *screen = nullptr;
		TopBarWidget *topBar = nullptr;
		SideBarWidget *sideBar = nullptr;
	};

	// The pages come from the back stack, which outlives the columns.
	MainColumns(ColumnsHost &host, const BackStack &stack);
	// Each pane may be missing; the columns lay out those there are.
	void setPanes(const Panes &panes);

	// The geometry of every column for the area's size and the layout mode.
	void layout();
	void raise();
	void hideAll();
	// What the state asks for: in one column either the chat list or what stands on the right.
	void showAll();
	// A profile or overview page in place of the chat screen (overChatList: also in place of the chat
	// list in the one-column layout); the chat screen leaves its chat.
	void placePage(QWidget *page, bool overChatList);
	// Over the chat area first, then slid in from its right edge.
	void openSideBar();
	// The chat chooser just opened: over the right column, or in one column behind the chat list,
	// which slides in over what was shown.
	void openChooser(QWidget *chooser);
	// The chooser is gone: in one column, what stands on the right slides back over the chat list.
	void chooserClosed();

	// The focus inside: the chooser's chat list, the page, the open chat or the chat list.
	void focusInner();
	// Tab and Shift+Tab go round the chat list's stops, then the chat screen's; false when no pane
	// has a stop to go to.
	bool focusNext(bool next);

	// Pictures of what stands on the right and of the top bar's strip, for a slide over them.
	QPixmap grabContent() const;
	QPixmap grabTopBar() const;
	// The left column's width at the last layout (before the first, the narrowest list).
	int leftWidth() const { return _leftWidth; }
	// Where the chat list ends: the left column, or the whole width in one column.
	int listWidth() const;
	int pendingScrollShift() const { return _pendingScrollShift; }

private:
	QWidget *area() const { return _host.area(); }

	ColumnsHost &_host;
	const BackStack &_stack;
	ChatListPane *_list = nullptr;
	ChatScreenPane *_screen = nullptr;
	TopBarWidget *_topBar = nullptr;
	SideBarWidget *_sideBar = nullptr;
	int _leftWidth = 0;
	int _pendingScrollShift = 0;
};
