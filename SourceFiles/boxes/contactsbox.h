#pragma once

// The participant box of a group conference: the group's members, narrowed by the filter and
// followed by the users a server search found, with a check for each participant.

#include "boxes/abstractbox.h"
#include "gui/text/text.h"
#include "xmpp/xmppmanager.h"

#include <QHash>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <memory>

class BoxButton;
class IconedButton;
class InputField;

namespace Xmpp {
class Group;
class GroupJoinApplicationIq;
class User;
} // namespace Xmpp

// A list of person rows that follows the mouse: the last mouse position is kept, and the row
// under it is found again after every move and scroll; leaving the list forgets it.
class MouseRowsInner : public TWidget {
	Q_OBJECT

public:
	using TWidget::TWidget;

signals:
	void mustScrollTo(int ymin, int ymax);

public slots:
	void updateSel();

protected:
	// local: the mouse in the list's coordinates; inside: over the part of the list on screen.
	virtual void hoverAt(QPoint local, bool inside) = 0;
	virtual void hoverLost() = 0;
	// The left button went down over the list.
	virtual void leftPressed() {
	}
	// Keys move the selection now: the mouse no longer decides until it moves.
	void stopMouseSelection() {
		_mouseSelection = false;
	}

	void mousePressEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;

private:
	bool _mouseSelection = false;
	QPoint _lastMousePosition;
};

class ContactsInner : public MouseRowsInner {
	Q_OBJECT

public:
	ContactsInner(int mode, Xmpp::Group *group);
	~ContactsInner() override;

	void applyFilter(const QString &text);
	// Copies of the users a search answer carries (the answer's records go with it); their ids.
	QStringList rememberUsers(const Xmpp::PeerRefs &peers);
	// Users a server search found for the current filter; they add up until the filter changes.
	void serverResultsReceived(const QStringList &ids);
	void chooseParticipant();
	void moveSelection(int direction);
	void moveSelectionPage(int pixels, int direction);
	void preloadPhotos(int top);
	void relayout();

	// Each checked user once, members first, the signed-in user never.
	QStringList chosenIds() const;
	int chosenCount() const {
		return _checked.size();
	}
	int mode() const {
		return _mode;
	}
	Xmpp::Group *conferenceGroup() const {
		return _group;
	}
	int rowHeight() const {
		return _rowHeight;
	}

	// What is listed now: the members (or the filtered ones), then the search results shown.
	const QStringList &memberRows() const {
		return _filter.isEmpty() ? _members : _filtered;
	}
	QStringList serverRows() const;
	bool isChecked(const QString &id) const {
		return _checked.contains(id);
	}
	int selectedServer() const {
		return _selectedServer;
	}
	// A row's name as painted in width: a long department before it gives way from its start, so
	// that the person's own name stays.
	QString shownName(const QString &id, int width, const style::font &font);

signals:
	void selectAllQuery();
	void searchByUsername();
	void chosenChanged();

protected:
	void hoverAt(QPoint local, bool inside) override;
	void hoverLost() override;
	void leftPressed() override;
	void paintEvent(QPaintEvent *e) override;

private:
	struct RowData {
		Text name;
		Text status;
	};

	Xmpp::User *userOf(const QString &id) const;
	RowData *rowData(const QString &id);
	void toggle(const QString &id);
	int serverTop() const;
	void paintRow(Painter &p, const QString &id, bool selected);
	void paintServerRow(Painter &p, const QString &id, bool selected);
	void paintBar(Painter &p);
	void repaintSelection();

	int _rowHeight = 0;
	Xmpp::Group *_group = nullptr;
	int _mode = 0;
	QStringList _members; // in the group's name order
	QString _filter;
	QStringList _filtered;
	int _selected = -1;
	int _selectedServer = -1;
	QSet<QString> _checked;
	QHash<QString, std::shared_ptr<RowData>> _records;
	// Search results, as copies: the session's records live only while their signal is delivered.
	QHash<QString, std::shared_ptr<Xmpp::User>> _found;
	QStringList _kept; // results the user toggled: they stay in the unfiltered view
	QStringList _results; // results for the current filter
};

// One list of members of a group, in the group's name order: who read a message, or who did not.
// A click on a member closes the box layer and opens the member's profile.
class MembersReadGroupMessageInner : public MouseRowsInner {
	Q_OBJECT

public:
	MembersReadGroupMessageInner(const QString &groupName, const QStringList &members);

	const QStringList &rows() const {
		return _rows;
	}
	int rowHeight() const {
		return _rowHeight;
	}
	int hovered() const {
		return _hovered;
	}
	void refresh();
	void preloadPhotos(int yFrom);

protected:
	void hoverAt(QPoint local, bool inside) override;
	void hoverLost() override;
	void leftPressed() override;
	void paintEvent(QPaintEvent *e) override;

private:
	struct RowData {
		Text name;
		Text status;
	};

	RowData *rowData(const QString &id);
	void paintRow(Painter &p, const QString &id, bool hovered);
	void chooseParticipant();
	void updateRow(int index);

	QString _groupName;
	int _rowHeight = 0;
	QStringList _rows;
	int _hovered = -1;
	QHash<QString, std::shared_ptr<RowData>> _records;
};

// Who has not read a group message and who has (or not burnt and burnt, for a message that burns
// after reading), as two lists under their own titles.
class MembersReadGroupMessageBox : public DoubleItemListBox {
	Q_OBJECT

public:
	MembersReadGroupMessageBox(const QString &groupName, int burnType, const QStringList &unreadMembers,
		const QStringList &readMembers);

	MembersReadGroupMessageInner *upperList() const {
		return _upper;
	}
	MembersReadGroupMessageInner *lowerList() const {
		return _lower;
	}
	// The two titles as painted, with their counts.
	QString upperTitle() const;
	QString lowerTitle() const;

public slots:
	void onScroll();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	QString _groupName;
	int _burnType = 0;
	QStringList _unreadMembers;
	QStringList _readMembers;
	MembersReadGroupMessageInner *_upper = nullptr;
	MembersReadGroupMessageInner *_lower = nullptr;
};

class ContactsBox : public ItemListBox {
	Q_OBJECT

public:
	ContactsBox(const QString &conferenceName, const QString &subject, const QImage &picture, int mode,
		Xmpp::Group *group);

	void focusInner() override;
	void hideChildren() override;
	void showChildren() override;
	void onShown() override;

	ContactsInner *inner() const {
		return _inner;
	}
	InputField *filterField() const {
		return _filterField;
	}
	BoxButton *createButton() const {
		return _createButton;
	}
	// What the meeting is called.
	const QString &subject() const {
		return _subject;
	}

public slots:
	void onFilterUpdate();
	void onFilterCancel();
	void onChosenChanged();
	void onScroll();
	void onCreate();
	bool onSearchByUsername(bool searchCache = false);
	void onNeedSearchByUsername();
	void onContactsUpdated();
	void onPeersSearched(QString id, Xmpp::XmppResult result, Xmpp::PeerRefs peers);

protected:
	void keyPressEvent(QKeyEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	void showResults(const QStringList &ids);

	ContactsInner *_inner = nullptr;
	InputField *_filterField = nullptr;
	IconedButton *_filterCancel = nullptr;
	BoxButton *_createButton = nullptr;
	ScrollableBoxShadow *_topShadow = nullptr;
	ScrollableBoxShadow *_bottomShadow = nullptr;
	QTimer _searchTimer;
	QString _searchQuery;
	QString _searchRequest;
	// Answered queries with their users' ids; the users themselves are held by the list.
	QMap<QString, QStringList> _resultCache;
	QMap<QString, QString> _pendingQueries;
	QString _conferenceName;
	QString _subject;
};

// The face of the boxes that send a request with a short comment: a comment field, a hint, the
// peer's avatar, name and second line, and a submit button.
class CommentRequestBox : public AbstractBox {
	Q_OBJECT

public:
	void hideChildren() override;
	void showChildren() override;
	void onShown() override;
	void focusInner() override;

	InputField *commentField() const {
		return _field;
	}
	BoxButton *submitButton() const {
		return _submit;
	}
	const QString &errorText() const {
		return _error;
	}

public slots:
	void onSubmit();

protected:
	struct Texts {
		QString title;
		QString submit;
		QString placeholder;
		QString hint;
		QString secondLine;
	};
	CommentRequestBox(Xmpp::Peer *peer, const Texts &texts);

	// Sends the checked comment.
	virtual void send(const QString &comment) = 0;
	void showError(const QString &text);
	Xmpp::Peer *peer() const;

	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	int textWidth() const;

	int _hintHeight = 0;
	QString _title;
	Text _hint;
	Text _name;
	Text _secondLine;
	BoxButton *_submit = nullptr;
	InputField *_field = nullptr;
	QString _error;
	QPointer<Xmpp::Peer> _peer;
};

// Asks to join a group; the server's answer closes the box or is shown in it.
class JoinGroupBox : public CommentRequestBox {
	Q_OBJECT

public:
	explicit JoinGroupBox(Xmpp::Peer *group);

	void applicationResult(Xmpp::XmppResult result, Xmpp::GroupJoinApplicationIq *answer);

protected:
	void send(const QString &comment) override;
};

// Asks a user to become a contact.
class SubscribeUserBox : public CommentRequestBox {
	Q_OBJECT

public:
	explicit SubscribeUserBox(Xmpp::Peer *user);

protected:
	void send(const QString &comment) override;
};

class ApplicationInformBox;
class LinkButton;

// The pending friend requests and the groups with pending join applications, one row each.
class ApplicationInformInner : public MouseRowsInner {
	Q_OBJECT

public:
	explicit ApplicationInformInner(ApplicationInformBox *box);

	const QStringList &rows() const {
		return _rows;
	}
	int rowHeight() const {
		return _rowHeight;
	}
	LinkButton *profileLink() const {
		return _profileLink;
	}

public slots:
	void reload();
	void onDeatils();

protected:
	void hoverAt(QPoint local, bool inside) override;
	void hoverLost() override;
	void leftPressed() override;
	void paintEvent(QPaintEvent *e) override;

private:
	struct RowData {
		Text name;
		Text status;
	};

	void fillRows();
	void relayout();
	RowData *rowData(const QString &id);
	void paintRow(Painter &p, Xmpp::Peer *peer, RowData *data, bool hovered, bool selected);
	void updateProfileLink();

	ApplicationInformBox *_box = nullptr;
	LinkButton *_profileLink = nullptr;
	int _rowHeight = 0;
	QStringList _rows;
	QString _hovered;
	QMap<QString, std::shared_ptr<RowData>> _records;
};

// Answers the requests of the selected rows at once, with a summary of what was sent.
class ApplicationInformBox : public ItemListBox {
	Q_OBJECT

public:
	ApplicationInformBox();

	bool isSelected(const QString &id) const {
		return _selection.contains(id);
	}
	// force: selected whatever it was; else toggled.
	void select(const QString &id, bool force);
	void clearSelection() {
		_selection.clear();
	}
	// Keeps the selected ids that are still rows.
	void keepSelectionOf(const QStringList &rows);
	const QStringList &selection() const {
		return _selection;
	}
	ApplicationInformInner *inner() const {
		return _inner;
	}
	BoxButton *acceptButton() const {
		return _accept;
	}
	BoxButton *ignoreButton() const {
		return _ignore;
	}
	BoxButton *selectAllButton() const {
		return _selectAll;
	}

	void hideChildren() override;
	void showChildren() override;

public slots:
	void onSelectAll();
	void onAccept();
	void onIgnore();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	void answer(bool accept);

	ApplicationInformInner *_inner = nullptr;
	QStringList _selection;
	ScrollableBoxShadow *_footShadow = nullptr;
	BoxButton *_selectAll = nullptr;
	BoxButton *_accept = nullptr;
	BoxButton *_ignore = nullptr;
};
