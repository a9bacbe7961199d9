#pragma once

// The two boxes of the meeting window, plain children of it: VideoMemberListBox picks members (to
// receive their video, or to add them from the meeting's group), VideoInformBox asks to confirm.
// Their buttons call the window's callables; a box never closes itself.

#include "gui/listview/listview.h"
#include "gui/twidget.h"
#include "records/peerimage.h"

#include <QLabel>
#include <QMap>
#include <QStringList>

#include <functional>

// The other members of a room of the largest size (32): as many as the add box lets be picked.
constexpr int kMeetingOthersMax = 31;
// The other members whose pictures a meeting window receives, and as many as the subscribe box
// lets be picked (VIDEO_MEMBER_MAX_SELECT_COUNT).
constexpr int kMeetingReceivedVideosMax = 3;

class BoxButton;

struct VideoCandidateRecord {
	QString name;
	QString nickname;
	QString departmentPrefix;
	QString displayName; // full text; shortened copies are made from it
	QString pinyinName;
	int elideWidth = 0;
	QString elided;
	Xmpp::PeerImagePtr photo;
};

class VideoMemberListBox : public QWidget, public ListViewDelegate, public ListViewDataSource {
	Q_OBJECT

public:
	enum Mode { ModeSubscribe = 0, ModeAdd = 1 };
	using ConfirmCallback = std::function<void(QWidget *box, QStringList ids)>;
	using CancelCallback = std::function<void(QWidget *box)>;

	VideoMemberListBox(QWidget *parent, const QStringList &candidates, const QString &title,
		const QString &description, int mode, ConfirmCallback onConfirm, CancelCallback onCancel);
	~VideoMemberListBox() override;

	void setChosenMembers(const QStringList &ids) {
		_chosenIds = ids;
	}
	void setCameraMembers(const QStringList &ids) {
		_cameraIds = ids;
	}

	QStringList candidates() const {
		return _candidateIds;
	}
	int pickedCount() const {
		return _chosenIds.size() + _addedIds.size();
	}
	QString titleText() const;
	// As a click on row index would.
	void clickRow(int index);
	ListView *listView() const {
		return _listView;
	}
	BoxButton *confirmButton() const {
		return _confirmButton;
	}
	BoxButton *cancelButton() const {
		return _cancelButton;
	}

	void paintRow(Painter &p, ListView *view, int index, int state) override;
	void mouseEventItemIndex(ListView *view, qint32 index, MouseEventType type) override;
	void rowCursor(ListView *view, int index, MouseEventType type, int *cursorShape) override;
	int rowCount(ListView *view) override;
	void prepareRow(ListView *view, int index, int width) override;

public slots:
	void onConfirm();
	void onCancel();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	bool picked(const QString &id) const {
		return _chosenIds.contains(id) || _addedIds.contains(id);
	}

	int _mode = ModeSubscribe;
	QMap<QString, VideoCandidateRecord *> _candidateMap;
	QStringList _candidateIds;
	QStringList _chosenIds;
	QStringList _addedIds;
	QStringList _cameraIds;
	QLabel *_titleLabel = nullptr;
	QString _title;
	QLabel *_descLabel = nullptr;
	QString _description;
	ListView *_listView = nullptr;
	BoxButton *_confirmButton = nullptr;
	BoxButton *_cancelButton = nullptr;
	ConfirmCallback _onConfirm;
	CancelCallback _onCancel;
	int _maxCount = 3;
};

class VideoInformBox : public TWidget {
	Q_OBJECT

public:
	using Callback = std::function<void(QWidget *box)>;

	VideoInformBox(QWidget *parent, const QString &text, const QString &confirmText, Callback onConfirm,
		const QString &cancelText, Callback onCancel);

	QString text() const;
	BoxButton *confirmButton() const {
		return _confirmButton;
	}
	BoxButton *cancelButton() const {
		return _cancelButton;
	}

signals:
	void closed();

public slots:
	void onConfirm();
	void onCancel();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	QLabel *_label = nullptr;
	BoxButton *_confirmButton = nullptr;
	BoxButton *_cancelButton = nullptr;
	Callback _onConfirm;
	Callback _onCancel;
};
