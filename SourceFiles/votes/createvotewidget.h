#pragma once

// The vote creation form laid over the vote window: a subject, two to fifteen options, single or
// multiple choice, who may see the results and up to five attachments. The frame (title, scroll
// area, error line, OK and Cancel, the sending state) is shared with the review creation form.

#include "createuploadfilewidget.h"
#include "gui/twidget.h"
#include "pollcommon.h"

#include <QLabel>
#include <QTimer>

class BoxButton;
class FlatTextarea;
class GroupVoteBox;
class ImageButton;
class LinkButton;
class PlainShadow;
class PollWindow;
class RadioVoteTypeBtn;
class ScrollArea;

class CreatePollFrame : public TWidget {
	Q_OBJECT

public:
	CreatePollFrame(PollWindow *window, const QString &title, int scrollLeft, int scrollTop, int scrollRight,
		int errorWidth);

	void setCreateEnabled(bool enabled);
	QString createId() const { return _requestId; }
	void showError(const QString &text);
	void raiseWindow();

	QLabel *errorLabel() { return _error; }
	QLabel *sendingLabel() { return _sending; }
	BoxButton *okButton() { return _ok; }
	BoxButton *cancelButton() { return _cancel; }
	ScrollArea *scrollArea() { return _scroll; }

signals:
	void closed();

public slots:
	void onClosed();
	void onCreate();
	void hideError();

protected:
	void setInner(QWidget *inner);
	PollWindow *window() const { return _window; }
	void setRequestId(const QString &id) { _requestId = id; }
	// A panel laid over the scroll area while a request runs.
	void setCover(QWidget *cover);

	virtual void resetInner() = 0;
	virtual void create() = 0;

	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	void placeError();

	PollWindow *_window = nullptr;
	int _scrollLeft = 0, _scrollTop = 0, _scrollRight = 0;
	QLabel *_title = nullptr;
	ImageButton *_close = nullptr;
	ScrollArea *_scroll = nullptr;
	QWidget *_inner = nullptr;
	PlainShadow *_bottomLine = nullptr;
	QLabel *_error = nullptr;
	QTimer _errorTimer;
	BoxButton *_ok = nullptr;
	BoxButton *_cancel = nullptr;
	QString _requestId;
	QLabel *_sending = nullptr;
	QWidget *_cover = nullptr;
};

class CreateOptionWidget : public TWidget {
	Q_OBJECT

public:
	CreateOptionWidget(QWidget *parent, bool closable);

	void setPlaceholder(const QString &text);
	QString text() const;
	void setText(const QString &text);
	void setFocus();
	void clearFocus();
	FlatTextarea *field() const { return _field; }
	ImageButton *closeButton() const { return _close; }

signals:
	void closed();
	void tabbed();

public slots:
	void onClose();

protected:
	void resizeEvent(QResizeEvent *e) override;

private:
	FlatTextarea *_field = nullptr;
	ImageButton *_close = nullptr;
};

class CreateVoteWidget;

class CreateVoteWidgetInner : public TWidget {
	Q_OBJECT

public:
	static constexpr int kMaxOptions = 15;
	static constexpr int kMaxAttachments = 5;

	explicit CreateVoteWidgetInner(CreateVoteWidget *parent);

	QString subject() const;
	QStringList optionTexts() const;
	int maxSelectCount() const;
	// -1 when no visibility button is checked.
	int visibility() const;
	QString uploadError() const;
	QList<UploadFileInfo> uploadedFiles() const;
	void reset();
	void showError(const QString &text);

	FlatTextarea *subjectField() const { return _subject; }
	QList<CreateOptionWidget*> optionRows() const { return _options; }
	RadioVoteTypeBtn *visibilityButton(int index) const;
	// Adds an attachment row for a chosen file (the file dialog's answer).
	void addUpload(const QString &path);

public slots:
	void onAddNewOption();
	void onDeleteOption();
	void onNextOption();
	void onSelectSingle();
	void onSelectMulti();
	void onVoteSelectCountChange();
	void onUploadFileClick();
	void onDeleteUpload();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	void addOption(int index, bool relayout);
	void relayout();

	CreateVoteWidget *_frame = nullptr;
	QLabel *_subjectTitle = nullptr;
	FlatTextarea *_subject = nullptr;
	QLabel *_optionsTitle = nullptr;
	QList<CreateOptionWidget*> _options;
	LinkButton *_addOption = nullptr;
	QLabel *_modeLabel = nullptr;
	RadioVoteTypeBtn *_single = nullptr;
	RadioVoteTypeBtn *_multi = nullptr;
	QLabel *_countPrefix = nullptr;
	FlatTextarea *_maxSelect = nullptr;
	QLabel *_countSuffix = nullptr;
	PollVisibilityChoice _visibility;
	QLabel *_fileLabel = nullptr;
	LinkButton *_upload = nullptr;
	QList<CreateUploadFileWidget*> _uploads;
};

class CreateVoteWidget : public CreatePollFrame {
	Q_OBJECT

public:
	explicit CreateVoteWidget(GroupVoteBox *parent);

	void resetForm();
	QList<UploadFileInfo> uploadedFiles() const;
	CreateVoteWidgetInner *inner() const { return _inner; }
	// Scrolls the form to its end (after a new attachment row).
	void scrollToEnd();

protected:
	void resetInner() override;
	void create() override;

private:
	GroupVoteBox *_box = nullptr;
	CreateVoteWidgetInner *_inner = nullptr;
};
