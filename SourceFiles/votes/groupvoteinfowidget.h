#pragma once

// The right-hand pane of the vote window: the selected vote with its originator, state, subject,
// options, attachments and the user's feedback. A member answers from here, changes the feedback,
// refreshes the vote and opens who answered what; the originator closes and deletes it. The pane
// points at a record the window owns and never waits for answers: the window calls back.

#include "gui/listview/listview.h"
#include "gui/twidget.h"
#include "xmpp/peerimage.h"

#include <QLabel>
#include <QMap>
#include <QPair>

class AutoHideLabel;
class FlatButton;
class FlatLabel;
class FlatTextarea;
class GroupVoteBox;
class GroupVoteInfo;
class LinkButton;
class ScrollableLabel;

class GroupVoteInfoWidget : public TWidget, public ListViewDelegate, public ListViewDataSource {
	Q_OBJECT

public:
	explicit GroupVoteInfoWidget(GroupVoteBox *window);

	void setVoteInfo(GroupVoteInfo *vote);
	// The shown vote's id; kNoPollId when none is shown.
	quint64 currentVoteId() const;
	void showTip(const QString &text);
	void clearVoteInfo();
	void fitHeight();

	GroupVoteInfo *vote() const { return _vote; }
	bool canVote() const { return _canVote; }
	bool isOriginator() const { return _isOriginator; }
	bool canSeeResults() const { return _canSeeResults; }
	QList<unsigned int> selectedOptions() const { return _selectedOptions; }
	ListView *optionList() const { return _optionList; }
	FlatTextarea *feedbackField() const { return _feedback; }
	AutoHideLabel *tipLabel() const { return _tip; }
	QLabel *visibilityLabel() const { return _visibility; }
	QLabel *pollsLabel() const { return _polls; }
	FlatButton *voteButton() const { return _voteButton; }
	LinkButton *refreshLink() const { return _refresh; }
	LinkButton *closeLink() const { return _closeLink; }
	LinkButton *deleteLink() const { return _deleteLink; }
	LinkButton *modifyLink() const { return _modify; }
	LinkButton *pollersLink() const { return _pollers; }
	LinkButton *unpollersLink() const { return _unpollers; }
	LinkButton *exportLink() const { return _export; }

	// List operations.
	int rowCount(ListView *view) override;
	void prepareRow(ListView *view, int index, int width) override;
	void paintRow(Painter &p, ListView *view, int index, int state) override;
	void mouseEventItemIndex(ListView *view, qint32 index, MouseEventType type) override;
	void rowCursor(ListView *view, int index, MouseEventType type, int *cursorShape) override;
	QColor backgroundColor(ListView *view) override;
	void rowsLaidOut() override;

public slots:
	void onVoteOptionBoxClosed();
	void onRefreshVote();
	void onCloseVote();
	void onDeleteVote();
	void onShowAllPollers();
	void onShowAllUnpollers();
	void onExportFeedback();
	void onVote();
	void onSubjectResize();
	void onDeatils();
	void onModifyFeedback();

protected:
	bool eventFilter(QObject *watched, QEvent *event) override;
	void keyPressEvent(QKeyEvent *e) override;
	void paintEvent(QPaintEvent *e) override;

private:
	void updateLayout();
	void clearAttachments();
	void openOptionResults(int index);
	void askOriginator(const QString &question, bool close);
	int optionTextLeft() const;
	int optionTextWidth(int rowWidth) const;

	GroupVoteBox *_window = nullptr;
	GroupVoteInfo *_vote = nullptr;
	Xmpp::PeerImagePtr _photo;
	FlatLabel *_author = nullptr;
	QLabel *_status = nullptr;
	LinkButton *_refresh = nullptr;
	LinkButton *_closeLink = nullptr;
	ScrollableLabel *_subject = nullptr;
	QLabel *_mode = nullptr;
	QLabel *_polls = nullptr;
	LinkButton *_pollers = nullptr;
	LinkButton *_unpollers = nullptr;
	LinkButton *_export = nullptr;
	LinkButton *_deleteLink = nullptr;
	QLabel *_attachmentTitle = nullptr;
	QMap<QPair<QString, QString>, QWidget*> _attachmentRows;
	QList<QPair<QString, QString>> _attachmentOrder;
	FlatButton *_voteButton = nullptr;
	QLabel *_visibility = nullptr;
	bool _canSeeResults = false;
	QLabel *_feedbackTitle = nullptr;
	FlatTextarea *_feedback = nullptr;
	LinkButton *_modify = nullptr;
	AutoHideLabel *_tip = nullptr;
	ListView *_optionList = nullptr;
	QStringList _options;
	QList<unsigned int> _selectedOptions;
	bool _canVote = true;
	bool _isOriginator = false;
	LinkButton *_details = nullptr;
	bool _laying = false;
};
