#pragma once

// The separate window of one group's votes or reviews: a frameless top-level window beside the main
// window with a title bar of its own, the group's list under a new-item button on the left and the
// selected item's viewer on the right. Panels (the creation form, notices, result lists) lie over a
// shade below the title bar. The vote and review windows are this one with their records, viewer,
// form, texts and styles.
//
// The window owns its records. A record leaves through deletion of its item, replacement by a newer
// copy (the old one deleted later, the viewer handed the new one first) or the window's end.

#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/listview/listview.h"
#include "lang/lang.h"
#include "voteinformbox.h"
#include "voterecords.h"

#include <QLabel>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class ImageButton;
class PlainShadow;
namespace Xmpp {
class Group;
} // namespace Xmpp

class ScrollArea;

class PollWindow : public QWidget, public ListViewDelegate, public ListViewDataSource {
	Q_OBJECT

public:
	// What differs between the vote and the review window.
	struct Traits {
		LangKey titleText;
		LangKey emptyText;
		LangKey loadingText;
		LangKey doneText;
		LangKey silentNotice;
		LangKey voiceOnlyNotice;
		LangKey plainModeNotice;
		LangKey submitSuccess;
		int width = 0;
		int height = 0;
		int listWidth = 0;
		int listTop = 0;
		int skip = 0;
		int createWidth = 0;
		int createHeight = 0;
		int rowHeight = 0;
		QMargins rowMargins;
		int textLeft = 0;
		int subjectTop = 0;
		int statusTop = 0;
		int separatorLeft = 0; // < 0: the text left
		const char *innerTag = nullptr;
		int innerTagValue = 0;
		WindowPoint (*place)() = nullptr;
		void (*setPlace)(const WindowPoint &) = nullptr;
		const char *logName = nullptr;
	};

	PollWindow(const PeerName &groupName, quint64 itemToShow, const Traits &traits);
	~PollWindow() override;

	QString groupName() const { return _groupName; }

	void showShade();
	void hideShade();
	bool shadeShown() const;
	void raiseWindow();
	void showInformBox(const QString &text);
	// Asks over the shade with OK and Cancel; confirmed runs after OK, once the question is gone.
	void ask(const QString &question, std::function<void()> confirmed);
	// Why group takes no new item from this member now (silenced, voice only, or the plain
	// mode); none when it does.
	std::optional<QString> creationRefusal(Xmpp::Group *group) const;

	void selectNext();
	void selectPrevious();

	// The ids of the rows, top first.
	QList<quint64> rowIds() const { return _rowOrder; }
	int currentRow() const { return _currentRow; }
	ListView *list() { return _list; }
	QWidget *newItemButton() { return _newButton; }
	QLabel *emptyLabel() { return _emptyLabel; }
	bool listPending() const { return _listPending; }
	ScrollArea *viewerArea() { return _viewerArea; }
	PollInformBox *informBox() const { return _inform; }

	// List operations.
	int rowCount(ListView *view) override;
	void prepareRow(ListView *view, int index, int width) override;
	void paintRow(Painter &p, ListView *view, int index, int state) override;
	bool isRowActive(ListView *view, int index, int state) override;
	void mouseEventItemIndex(ListView *view, qint32 index, MouseEventType type) override;
	void rowCursor(ListView *view, int index, MouseEventType type, int *cursorShape) override;

public slots:
	void onClosed();
	void onMinimize();
	void onCreate();
	void onCreateClosed();

protected:
	// Set up by the twin's constructor: the button over the list, the viewer in the viewer area and
	// the creation form over the shade.
	void setParts(QWidget *newButton, QWidget *viewer, QWidget *createForm);

	// The twin's record and viewer.
	virtual QString subjectOf(QObject *record) const = 0;
	virtual int statusOf(QObject *record) const = 0;
	virtual bool answeredBy(QObject *record) const = 0;
	virtual QString statusText(int status) const = 0;
	virtual void cancelDownloads(QObject *record) = 0;
	virtual void viewerShow(QObject *record) = 0;
	virtual quint64 viewerShownId() const = 0;
	virtual void viewerTip(const QString &text) = 0;
	virtual void viewerClear() = 0;
	virtual void viewerFitHeight() = 0;
	virtual void queryOne(quint64 id) = 0;
	// Asks for the group's list; false when nothing could be asked.
	virtual bool queryAll() = 0;
	virtual PollInformBox *createInformBox(const QString &text, const QString &confirmText,
		std::function<void(QWidget*)> confirm, const QString &cancelText, std::function<void(QWidget*)> cancel) = 0;

	QObject *record(quint64 id) const { return _records.value(id); }
	QWidget *createForm() const { return _createForm; }

	// Results the twins hand over once they are known to be of this group. Records of another room
	// are dropped by the caller.
	void takeList(const QList<QPair<QObject*, quint64>> &records);
	// The list's answer came, whatever it says: the empty list no longer reads as loading.
	void listAnswered();
	void takeOne(QObject *record, quint64 id);
	void answered(quint64 id);
	void closedItem(quint64 id);
	void deletedItem(quint64 id);
	// A failed answer, close or delete of this group: shown when its item is the one shown.
	void failed(quint64 id, const QString &info);

	bool eventFilter(QObject *watched, QEvent *event) override;
	void mousePressEvent(QMouseEvent *e) override;
	void mouseReleaseEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void closeEvent(QCloseEvent *e) override;

private:
	void appendRow(QObject *record, quint64 id);
	void insertRow(QObject *record, quint64 id, int index);
	QObject *replaceRecord(QObject *record, quint64 id);
	QObject *takeRecord(quint64 id);
	void openRow(int index);
	void showEmpty();
	void saveWindowPos();
	void updateTitle();

	const Traits _traits;
	PeerName _groupName;
	quint64 _itemToShow = kNoPollId;
	ImageButton *_titleIcon = nullptr;
	QLabel *_title = nullptr;
	ImageButton *_minimize = nullptr;
	ImageButton *_close = nullptr;
	bool _dragging = false;
	QPoint _dragOffset;
	PlainShadow *_columnDivider = nullptr;
	PlainShadow *_buttonDivider = nullptr;
	QWidget *_newButton = nullptr;
	ListView *_list = nullptr;
	QMap<quint64, QObject*> _records;
	QList<quint64> _rowOrder;
	int _currentRow = -1;
	QLabel *_emptyLabel = nullptr;
	bool _listPending = true;
	ScrollArea *_viewerArea = nullptr;
	QWidget *_viewer = nullptr;
	QWidget *_shade = nullptr;
	QWidget *_createForm = nullptr;
	QPointer<PollInformBox> _inform;
};
