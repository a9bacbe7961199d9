#pragma once

// What the vote and review viewers share: the originator with the avatar, the state, the subject,
// the refresh, close and delete links, who may see the results, the attachment rows, the feedback,
// the short red tip and the keys that move through the window's list.

#include "gui/twidget.h"
#include "lang/lang.h"
#include "storage/localstorage.h"
#include "voterecords.h"
#include "records/peerimage.h"

#include <QLabel>
#include <QMap>
#include <QPair>

#include <functional>

class AttachmentDownloadWidget;
class AutoHideLabel;
class FlatLabel;
class FlatTextarea;
class LinkButton;
class PollResultWidget;
class PollWindow;
class ScrollableLabel;

class PollInfoWidget : public TWidget {
	Q_OBJECT

public:
	struct Metrics {
		int marginLeft = 0;
		int marginTop = 0;
		int marginRight = 0;
		int avatar = 0;
		int skip = 0;
		int subjectMinHeight = 0;
		int subjectMaxHeight = 0;
		int feedbackHeight = 0;
		int downloadHeight = 0;
		LangKey closeText;
		LangKey deleteText;
		LangKey attachmentText;
		LangKey feedbackPlaceholder;
		AttachmentDownloadWidget *(*attachmentRow)(QWidget *parent, const QString &url, const QString &name,
			const QString &roomName, quint64 id, int width) = nullptr;
		QString (*statusText)(int status) = nullptr;
	};

	void showTip(const QString &text);

	bool canVote() const { return _canVote; }
	bool isOriginator() const { return _isOriginator; }
	bool canSeeResults() const { return _canSeeResults; }
	FlatTextarea *feedbackField() const { return _feedback; }
	AutoHideLabel *tipLabel() const { return _tip; }
	LinkButton *closeLink() const { return _closeLink; }
	LinkButton *deleteLink() const { return _deleteLink; }
	QList<AttachmentDownloadWidget*> attachmentRows() const;

public slots:
	// The list of results over the shade closed.
	void onVoteOptionBoxClosed();
	void onSubjectResize();

protected:
	PollInfoWidget(PollWindow *window, const Metrics &metrics);

	// The parts every record shows; false (nothing changed) when the store does not know the
	// originator. The answered state, visibility and flags come from the record's fields.
	bool showCommon(quint64 id, const QString &originator, const QString &subject, int subjectFontSize, int status,
		bool answered, int visibility, const QString &visibilityText, const QString &roomName,
		const PollAttachments &attachments, const QString &myFeedback);
	void clearCommon();
	// Asks the originator before act runs with the window (close or delete).
	void askOriginator(const QString &question, std::function<void(PollWindow*, quint64)> act);
	// A list of results, width by height, in the middle of the window over its shade.
	void showOverShade(PollResultWidget *view, int width, int height);
	// Places the attachment title and rows from y down; returns the y below them.
	int placeAttachments(int y);
	virtual void updateLayout() = 0;

	void keyPressEvent(QKeyEvent *e) override;
	void paintEvent(QPaintEvent *e) override;

	PollWindow *const _window;
	const Metrics _m;
	quint64 _shownId = kNoPollId;
	Xmpp::PeerImagePtr _photo;
	FlatLabel *_author = nullptr;
	QLabel *_status = nullptr;
	LinkButton *_refresh = nullptr;
	LinkButton *_closeLink = nullptr;
	ScrollableLabel *_subject = nullptr;
	QLabel *_visibility = nullptr;
	QLabel *_attachmentTitle = nullptr;
	QMap<CloudFileKey, AttachmentDownloadWidget*> _attachmentRows;
	QList<CloudFileKey> _attachmentOrder;
	LinkButton *_deleteLink = nullptr;
	QLabel *_feedbackTitle = nullptr;
	FlatTextarea *_feedback = nullptr;
	AutoHideLabel *_tip = nullptr;
	bool _canVote = true;
	bool _isOriginator = false;
	bool _canSeeResults = false;
	bool _laying = false;

private:
	void clearAttachments();
};
