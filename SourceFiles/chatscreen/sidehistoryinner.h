#pragma once

// The scrolled list of the topic side bar: one chat's text messages of a hash-tag topic (or, for a
// group member, the member's history), oldest at the top, with a date separator above each day.
// Pages of message ids come from the message store in the background; the list makes and owns
// items of its own, so the chat screen's items are never moved or laid out by it.

#include "core/session_identity.h"
#include "gui/twidget.h"
#include "storage/taskqueue.h"

#include <QMap>
#include <QVector>

#include <memory>

class HistoryItem;
class ScrollArea;

class SideHistoryInner : public TWidget {
	Q_OBJECT

public:
	enum Mode { Empty = 0, MemberHistory = 1, Topic = 3 };
	static constexpr int kPageSize = 50;

	SideHistoryInner(QWidget *parent, ScrollArea *scroll);
	~SideHistoryInner() override;

	PeerName peer() const { return _peer; }
	PeerName member() const { return _member; }
	QString topic() const { return _topic; }
	int mode() const { return _mode; }
	bool isExporting() const { return _exportTask != nullptr; }
	bool hasMorePages() const { return _morePages; }
	bool isLoading() const { return _firstTask || _moreTask; }
	// Message ids top to bottom; date separators as empty strings.
	QStringList shownIds() const;
	int contentHeight() const { return _contentHeight; }

	void setTopic(const PeerName &peer, const QString &topic);
	void setMemberHistory(const PeerName &group, const PeerName &member);
	void clear();
	void loadMore();
	void itemRemoved(const QString &uid);
	void resizeToWidth(int width);
	void setVisibleHeight(int height);
	void exportTopicTo(const QString &path);

	// Page and export results (on the GUI thread).
	void topicFirstMsgsCallback(QString peer, QVector<QString> ids, TaskId task);
	void topicMoreMsgsCallback(QString peer, QVector<QString> ids, TaskId task);
	void exportFinished(QString path, TaskId task);

signals:
	void msgLoaded();
	void startExportTopic();
	void finishExportTopic();
	void heightChangeOffset(int offset);

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;

private:
	QString subject() const;
	void cancelPages();
	void pageArrived(TaskId &pending, TaskId task, const QVector<QString> &ids);
	void addMessages(const QVector<QString> &ids);
	HistoryItem *itemAt(const QPoint &point) const;
	void putFirst(HistoryItem *item);
	void removeAt(int index);

	ScrollArea *_scroll = nullptr;
	int _width = 0;
	int _visibleHeight = 0;
	int _contentHeight = 0;
	PeerName _peer;
	PeerName _member;
	QString _topic;
	QPoint _mousePosition;
	HistoryItem *_hovered = nullptr;
	// The shown items, owned: messages by their ids, separators by their own.
	QMap<QString, std::shared_ptr<HistoryItem>> _items;
	QVector<QString> _order;
	QString _startId;
	int _mode = Empty;
	TaskQueue _queue;
	TaskId _firstTask = nullptr;
	TaskId _moreTask = nullptr;
	TaskId _exportTask = nullptr;
	bool _morePages = true;
};
