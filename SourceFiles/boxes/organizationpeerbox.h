#pragma once

// The public account box: the organisation's public users under their departments and its public
// groups, a server search of either, profiles, and friend requests to the users picked.

#include "boxes/abstractbox.h"
#include "boxes/organizationbox.h"
#include "boxes/organizationinner.h"
#include "gui/listview/listview.h"

#include <QHash>
#include <QPair>
#include <QVector>
#include <QStringList>
#include <QTimer>

#include <memory>

class BoxButton;
class IconedButton;
class InputField;
class LinkButton;

enum OrganizationPeerInnerType {
	OrganizationPeerInnerTypeContact = 0,
	OrganizationPeerInnerTypeGroup = 1,
};

// One list with two faces, the department tree of public users and the list of public groups,
// switched by the row at the top of either; a filter text shows the server's search results instead.
// Without the server's automatic friendship a click on a user picks it for a friend request and
// the hovered user's Profile link opens the profile; with it a click opens the profile.
// Friend requests to the chosen users (id, shown name), the own id and contacts left out; a pending
// request from one is accepted instead. A box over the caller's lists which of them went out.
void sendFriendRequests(const QVector<QPair<QString, QString>> &users);

class OrganizationPeerInner : public TWidget, public ListViewDelegate, public ListViewDataSource {
	Q_OBJECT

public:
	static constexpr int kPageSize = 300;
	static constexpr int kSearchDelay = 900;

	explicit OrganizationPeerInner(QWidget *parent);

	int type() const {
		return _type;
	}
	void updateFilter(const QString &text);
	void selectAll();
	void addFriends();

	// What the box and tests read.
	const QString &filter() const {
		return _filter;
	}
	const QStringList &selection() const {
		return _selection;
	}
	const QStringList &groupKeys() const {
		return _groupKeys;
	}
	bool moreGroups() const {
		return _moreGroups;
	}
	bool groupsLoading() const {
		return !_groupQueryId.isEmpty();
	}
	quint64 groupTotal() const {
		return _groupTotal;
	}
	const OrganizationUserPages &pages() const {
		return *_pages;
	}
	LinkButton *detailsButton() const {
		return _details;
	}
	ListView *listView() const {
		return _list;
	}
	// The line painted behind the list; empty when there is none.
	QString statusText() const;

	void paintRow(Painter &p, ListView *view, int index, int state) override;
	void mouseEventItemIndex(ListView *view, qint32 index, MouseEventType type) override;
	void rowCursor(ListView *view, int index, MouseEventType type, int *cursorShape) override;
	int rowCount(ListView *view) override;
	void prepareRow(ListView *view, int index, int width) override;

signals:
	void updateTitle(QString title, QString addition);
	void switchType();
	void shouldClose();

public slots:
	void onAutoSearchPeer();
	void onPublicGroupQueryReceived(QString id, Xmpp::PeerRefs peers, qulonglong total, QString filter);
	void onPublicGroupsSearchReceived(QString id, Xmpp::XmppResult result, Xmpp::PeerRefs peers);
	void onDetails();

protected:
	bool eventFilter(QObject *watched, QEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	// The row of a list index in the face shown, and its key text (a peer id for users and groups).
	OrganizationInnerNode *rowAt(int index, QString *name = nullptr) const;
	bool searchFace() const {
		return !_filter.isEmpty();
	}
	void setType(int type);
	quint64 nextGroupIndex() const;
	void requestGroups(quint64 index);
	void setGroupTips(const QString &text);
	void removeGroupTips();
	void toggleSelection(const QString &id);
	void openProfile(const QString &id);
	void placeDetails(int index);
	void hideDetails();
	QString currentTitleAddition() const;

	ListView *_list = nullptr;
	OrganizationUserPages *_pages = nullptr;
	LinkButton *_details = nullptr;
	int _type = OrganizationPeerInnerTypeContact;
	quint64 _userTotal = 0;
	quint64 _groupTotal = 0;
	QHash<QString, std::shared_ptr<OrganizationInnerNode>> _groupRows;
	QStringList _groupKeys;
	QString _groupQueryId;
	bool _moreGroups = true;
	QString _filter;
	QTimer _searchTimer;
	QStringList _selection;
};

// The foot of the public account box: Add Friends at the right, Select All beside it.
class organizationPeerBoxBottom : public OrganizationListBoxFoot {
public:
	// The buttons call the parent's onSelectAllPeer() and onAddFriends().
	explicit organizationPeerBoxBottom(QWidget *parent);

	BoxButton *selectAllButton() const {
		return cancelButton();
	}
	BoxButton *addFriendsButton() const {
		return okButton();
	}
};


// The public account box of the title bar.
class OrganizationPublicPeerBox : public AbstractBox {
	Q_OBJECT

public:
	explicit OrganizationPublicPeerBox(int width);

	void hideChildren() override;
	void showChildren() override;
	void onShown() override;
	void focusInner() override;

	OrganizationPeerInner *inner() const {
		return _inner;
	}
	organizationPeerBoxBottom *footer() const {
		return _footer;
	}
	InputField *filterField() const {
		return _filter;
	}
	IconedButton *filterCancel() const {
		return _filterCancel;
	}
	QString titleText() const {
		return _title;
	}
	QString titleAddition() const {
		return _addition;
	}
	// The footer shows in the user face while the server does not make friends by itself.
	bool footerWanted() const;

public slots:
	void onSelectAllPeer();
	void onAddFriends();
	void onFilterUpdate();
	void onFilterSubmit();
	void onFilterCancel();
	void onUpdateTitle(QString title, QString addition);
	void onSwitchType();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	void passFilter(bool anyLength);
	int bottomSkip() const;

	OrganizationPeerInner *_inner = nullptr;
	organizationPeerBoxBottom *_footer = nullptr;
	int _topSkip = 0;
	QString _title;
	QString _addition;
	InputField *_filter = nullptr;
	IconedButton *_filterCancel = nullptr;
	ScrollableBoxShadow *_topShadow = nullptr;
};
