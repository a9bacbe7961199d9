#pragma once

// Who answered a vote or review, or who did not: a read-only panel over the window with a title, a
// detail text and a scrolled content of a grid of member cells, then (reviews) every reviewer's
// scores and the written feedback. The panel copies what it shows when it is built.

#include "gui/twidget.h"
#include "voterecords.h"
#include "records/peerimage.h"

#include <QLabel>
#include <QMap>

class FlatTextarea;
class ImageButton;
class PlainShadow;
class ScrollArea;

struct ResultUserData {
	QString id;
	int gender = 0;
	QString nickname;
	QString name;
	QString pinyinName;
	QString alias;
	QString remark;
	bool isContact = false;
	Xmpp::PeerImagePtr photo;
	int feedbackHeight = 0;
};

// The grid and feedback shared by both sides.
class PollResultInner : public TWidget {
	Q_OBJECT

public:
	struct Metrics {
		int cellWidth = 0;
		int cellHeight = 0;
		int leftSkip = 0;
		int topSkip = 0;
		int skip = 0;
		int labelLeft = 0;
		int labelWidth = 0;
		int labelHeight = 0;
		int photoSpan = 0; // what the photo is centred in: the cell width (votes) or height (reviews)
	};

	~PollResultInner() override;

	virtual int countHeight(int width) = 0;

	QStringList users() const { return _users; }
	QStringList feedbackUsers() const { return _feedbackUsers; }
	int columns() const { return _columns; }
	const ResultUserData *user(const QString &id) const { return _records.value(id); }
	QString feedback(const QString &id) const { return _feedbacks.value(id); }

protected:
	PollResultInner(QWidget *parent, const Metrics &metrics);

	// Takes one answer; false when the store holds no such user (the entry is not shown).
	bool addEntry(const QString &roomName, const QString &userId, const QString &feedback);
	void sortUsers();
	int columnsFor(int width) const;
	int gridHeight() const;
	void paintGrid(QPainter &p, int top, int bottom);
	void paintCell(QPainter &p, const ResultUserData *record, int x, int y, int photoSpan);
	void paintSectionLabel(QPainter &p, const QString &text, int top);
	// Heights of texts laid out at their width, long words broken, in the font they are drawn in.
	void refreshFeedbackHeights(int textWidth, const style::font &font);
	static int feedbackTextHeight(const QString &text, int width, const style::font &font);

	void mouseMoveEvent(QMouseEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;

	const Metrics _m;
	QMap<QString, ResultUserData*> _records;
	QStringList _users;
	int _columns = 1;
	int _userCount = 0;
	QMap<QString, QString> _feedbacks;
	QStringList _feedbackUsers;
};

class VoteInfoResultInner : public PollResultInner {
	Q_OBJECT

public:
	VoteInfoResultInner(QWidget *parent, const QString &roomName, const QList<UserVoteResult*> &results);

	int countHeight(int width) override;

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
};

class GroupReviewInfoResultInner : public PollResultInner {
	Q_OBJECT

public:
	GroupReviewInfoResultInner(QWidget *parent, const QString &roomName, const QList<UserReviewResult*> &results,
		const QList<ReviewItem> &items);

	int countHeight(int width) override;
	// The score shown for a reviewer's item: matched by item id, "0" when the reviewer gave none.
	QString scoreOf(const QString &id, quint64 itemId) const;
	QStringList scoreUsers() const { return _scoreUsers; }

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	QList<ReviewItem> _scoreItems;
	int _scoreRowHeight = 0;
	int _scoreColumnWidth = 0; // the scores' column at the right, its gap before the names included
	QMap<QString, QMap<quint64, QString>> _scores;
	QStringList _scoreUsers;
	int _gridTop = 0, _gridBottom = 0, _scoreTop = 0, _scoreBottom = 0, _feedbackTop = 0, _feedbackBottom = 0;
};

class PollResultWidget : public TWidget {
	Q_OBJECT

public:
	ImageButton *closeButton() const { return _close; }
	FlatTextarea *subjectArea() const { return _subjectArea; }
	PollResultInner *inner() const { return _inner; }

signals:
	void closed();

public slots:
	void onClosed();
	void onResultOptionResize();

protected:
	PollResultWidget(QWidget *parent, const QString &title, const QString &detail, int gap, int bottom,
		int subjectMinHeight, int subjectMaxHeight);
	void setInner(PollResultInner *inner);

	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	int _gap = 0;
	int _bottom = 0;
	bool _laying = false;
	QLabel *_title = nullptr;
	ImageButton *_close = nullptr;
	FlatTextarea *_subjectArea = nullptr;
	PlainShadow *_line = nullptr;
	ScrollArea *_scroll = nullptr;
	PollResultInner *_inner = nullptr;
};

class GroupVoteInfoResultWidget : public PollResultWidget {
	Q_OBJECT

public:
	GroupVoteInfoResultWidget(QWidget *parent, const QString &title, const QString &detail, const QString &roomName,
		const QList<UserVoteResult*> &results);
};

class GroupReviewInfoResultWidget : public PollResultWidget {
	Q_OBJECT

public:
	GroupReviewInfoResultWidget(QWidget *parent, const QString &title, const QString &detail,
		const QString &roomName, const QList<UserReviewResult*> &results, const QList<ReviewItem> &items);
};
