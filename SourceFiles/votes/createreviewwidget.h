/*
 * Declares the form as nested widgets, each talking to its direct neighbours. A row or block asks
 * for its own removal by a signal, and the widget holding it takes it out of its list and lays out
 * again. Errors and requests to raise the window go upwards through the inner widget to the frame,
 * which alone keeps the request state and talks to the server. All parts are Qt children of the
 * widget that lists them, so the raw pointers here carry no ownership of their own.
 */
#pragma once

// The review creation form over the review window: one to fifty subject blocks (each a review with
// its visibility and attachments) sharing one optional list of scored items. The blocks are sent
// one after another, each once the server confirmed the one before.

#include "core/session_identity.h"
#include "createvotewidget.h"

class GroupReviewBox;
class CreateReviewWidgetInner;

// One scored item being written: its name and its range (0 to 100, or letters of one case).
class CreateReviewWidgetScoreItem : public TWidget {
	Q_OBJECT

public:
	CreateReviewWidgetScoreItem(QWidget *parent, bool deletable);

	void focusName();
	QString name() const;
	QString scoreRange() const;
	// Moves the focus as a side effect, so call it only when its message will be shown.
	QString checkScoreRange();
	bool isDeletable() const { return _deletable; }
	FlatTextarea *nameField() const { return _name; }
	FlatTextarea *lowField() const { return _low; }
	FlatTextarea *highField() const { return _high; }

signals:
	void deleteClick();
	void nextFocus();

public slots:
	void onNameTabbed();
	void onLowScoreTabbed();
	void onHighScoreTabbed();
	void onLowScoreChanged();
	void onHighScoreChanged();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	void correct(FlatTextarea *field, FlatTextarea *other);

	bool _deletable = false;
	FlatTextarea *_name = nullptr;
	FlatTextarea *_low = nullptr;
	QLabel *_dash = nullptr;
	FlatTextarea *_high = nullptr;
	ImageButton *_delete = nullptr;
};

// The optional score list. From the first reset() on it holds at least one row, because the first
// row cannot be deleted.
class CreateReviewWidgetScore : public TWidget {
	Q_OBJECT

public:
	// Counts the fixed first row, so 19 can be added.
	static constexpr int kMaxRows = 20;

	explicit CreateReviewWidgetScore(CreateReviewWidgetInner *parent);

	void reset();
	int updateHeight(int width);
	// Returns an empty string if the list can be sent; items() gives meaningful pairs only after
	// that.
	QString check();
	QList<QPair<QString, QString>> items() const;
	// Hands out a copy of the list; the rows in it still belong to this widget and may be deleted
	// later.
	QList<CreateReviewWidgetScoreItem*> rows() const { return _rows; }
	LinkButton *addLink() const { return _add; }

public slots:
	void onAddScore();
	void onNextFocus();
	void onDeleteClick();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	void relayout();
	void appendRow(bool deletable);

	CreateReviewWidgetInner *_inner = nullptr;
	QLabel *_title = nullptr;
	QLabel *_optional = nullptr;
	QLabel *_nameHeader = nullptr;
	QLabel *_scoreHeader = nullptr;
	QList<CreateReviewWidgetScoreItem*> _rows;
	LinkButton *_add = nullptr;
};

// One review to be written. Its delete button depends on its place: the first block shows none,
// and a later block loses it on becoming the first.
class CreateReviewWidgetSubject : public TWidget {
	Q_OBJECT

public:
	CreateReviewWidgetSubject(CreateReviewWidgetInner *parent, bool deletable);

	void setDeletable(bool deletable);
	void reset();
	// Sets the block to this width and returns the height it needs.
	int updateHeight(int width);
	QString subject() const;
	void focusSubject();
	int visibility() const;
	QString uploadError() const;
	QList<UploadFileInfo> uploadedFiles() const;
	FlatTextarea *subjectField() const { return _subject; }
	RadioVoteTypeBtn *visibilityButton(int index) const;
	void addUpload(const QString &path);

signals:
	void deleteClick();

public slots:
	void onUploadFileClick();
	void onDeleteUpload();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	CreateReviewWidgetInner *_inner = nullptr;
	// Also decides the top margin and the separating line, so change it through setDeletable().
	bool _deletable = false;
	QLabel *_title = nullptr;
	FlatTextarea *_subject = nullptr;
	PollVisibilityChoice _visibility;
	QLabel *_fileLabel = nullptr;
	LinkButton *_upload = nullptr;
	// In the order they were added. A row leaves this list before it is deleted, so late signals
	// from it can be recognised.
	QList<CreateReviewUploadFileWidget*> _uploads;
	ImageButton *_delete = nullptr;
};

class CreateReviewWidget;

class CreateReviewWidgetInner : public TWidget {
	Q_OBJECT

public:
	static constexpr int kMaxSubjects = 50;

	explicit CreateReviewWidgetInner(CreateReviewWidget *parent);

	void reset();
	void relayout();
	void removeSubject(CreateReviewWidgetSubject *subject);
	// True while blocks remain to be sent.
	bool popFirstSubject();
	bool hasSubjects() const { return !_subjects.isEmpty(); }
	// The first block's trimmed subject, its attachments as (name, url) and its visibility.
	void firstSubjectRequest(QString *subject, QList<QPair<QString, QString>> *attachments, int *visibility) const;
	// Read these before popFirstSubject(), as they come from the block it drops.
	QList<UploadFileInfo> firstSubjectFiles() const;
	QString uploadError() const;
	QString subjectError();
	QString scoreError();
	QList<QPair<QString, QString>> scoreItems() const;
	void showError(const QString &text);
	void raiseWindow();

	QList<CreateReviewWidgetSubject*> subjects() const { return _subjects; }
	CreateReviewWidgetScore *scoreList() const { return _score; }
	LinkButton *addSubjectLink() const { return _addSubject; }

public slots:
	void onAddNewSubject();
	void onDeleteSubject();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	CreateReviewWidgetSubject *appendSubject(bool deletable);
	// relayout() with the remembered height thrown away first.
	void forceLayout();

	CreateReviewWidget *_frame = nullptr;
	// The width of the last layout and, below, the height it produced. They let a resize caused by
	// the layout itself pass without a new one.
	int _cachedWidth = 0;
	int _cachedHeight = 0;
	QList<CreateReviewWidgetSubject*> _subjects;
	LinkButton *_addSubject = nullptr;
	PlainShadow *_separator = nullptr;
	CreateReviewWidgetScore *_score = nullptr;
};

// Holds at most one request at a time: its button is disabled from a successful send until the
// answer or a reset.
class CreateReviewWidget : public CreatePollFrame {
	Q_OBJECT

public:
	explicit CreateReviewWidget(GroupReviewBox *parent);

	void resetForm();
	CreateReviewWidgetInner *inner() const { return _inner; }

public slots:
	// Also hears answers meant for others, and drops those whose group or id is not its own.
	void onCreateReviewResult(bool flag, Xmpp::PeerName groupName, QString createID, qulonglong reviewID,
		QString info);

protected:
	void resetInner() override;
	void create() override;

private:
	// Names the group that reviews are created in; it is asked anew at each send and each answer.
	GroupReviewBox *_box = nullptr;
	CreateReviewWidgetInner *_inner = nullptr;
};
