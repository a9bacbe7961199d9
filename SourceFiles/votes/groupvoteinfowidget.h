#pragma once

// The right-hand pane of the vote window: the selected vote with its options and their counts. A
// member picks options within the vote's limit and answers, changes the feedback afterwards and
// opens who answered what; the rest is shared with the review viewer (pollinfowidget.h).

#include "gui/listview/listview.h"
#include "pollinfowidget.h"

class FlatButton;
class GroupVoteBox;
class GroupVoteInfo;

class GroupVoteInfoWidget : public PollInfoWidget, public ListViewDelegate, public ListViewDataSource {
	Q_OBJECT

public:
	explicit GroupVoteInfoWidget(GroupVoteBox *window);

	void setVoteInfo(GroupVoteInfo *vote);
	// The shown vote's id; kNoPollId when none is shown.
	quint64 currentVoteId() const;
	void clearVoteInfo();
	void fitHeight();

	GroupVoteInfo *vote() const { return _vote; }
	QList<unsigned int> selectedOptions() const { return _selectedOptions; }
	ListView *optionList() const { return _optionList; }
	QLabel *pollsLabel() const { return _polls; }
	FlatButton *voteButton() const { return _voteButton; }
	LinkButton *modifyLink() const { return _modify; }
	LinkButton *detailsLink() const { return _details; }
	LinkButton *pollersLink() const { return _pollers; }

	// List operations.
	int rowCount(ListView *view) override;
	void prepareRow(ListView *view, int index, int width) override;
	void paintRow(Painter &p, ListView *view, int index, int state) override;
	void mouseEventItemIndex(ListView *view, qint32 index, MouseEventType type) override;
	void rowCursor(ListView *view, int index, MouseEventType type, int *cursorShape) override;
	QColor backgroundColor(ListView *view) override;
	void rowsLaidOut() override;

public slots:
	void onRefreshVote();
	void onCloseVote();
	void onDeleteVote();
	void onShowAllPollers();
	void onShowAllUnpollers();
	void onExportFeedback();
	void onVote();
	void onDeatils();
	void onModifyFeedback();

protected:
	bool eventFilter(QObject *watched, QEvent *event) override;
	void updateLayout() override;

private:
	void openOptionResults(int index);
	void showResults(const QString &title, const QString &detail, const QList<UserVoteResult*> &results);
	// The members of the vote's group; -1 when the store does not know the group.
	int groupMemberCount() const;
	int optionTextLeft() const;
	// Where a row's count of polls and its details link start, at a row width.
	int countLeft(int rowWidth, int index) const;
	int detailsLeft(int rowWidth, int index) const;
	int optionTextWidth(int rowWidth) const;
	// The width an option's text wraps at: it ends before the row's count and details link when
	// those are shown.
	int optionTextWidth(int rowWidth, int index) const;
	QString optionPollsText(int index) const;

	GroupVoteBox *_box = nullptr;
	GroupVoteInfo *_vote = nullptr;
	QLabel *_mode = nullptr;
	QLabel *_polls = nullptr;
	LinkButton *_pollers = nullptr;
	LinkButton *_unpollers = nullptr;
	LinkButton *_export = nullptr;
	FlatButton *_voteButton = nullptr;
	LinkButton *_modify = nullptr;
	ListView *_optionList = nullptr;
	QStringList _options;
	QList<unsigned int> _selectedOptions;
	LinkButton *_details = nullptr;
};
