// The attention panel of a group chat: the messages members marked for attention, newest at the
// bottom, paged from the local store and then from the server as the user scrolls up, kept in
// step with receipts, deletions and new marks, and confirmed to the server once seen.
#pragma once

#include "storage/taskqueue.h"

#include <QLabel>
#include <QModelIndex>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class AttentionMessageLoader;
class HistoryDelegate;
class HistoryItemBase;
class HistoryModel;
class HistoryTreeView;
class QPropertyAnimation;

namespace Xmpp {
class Message;
} // namespace Xmpp

class AttentionWidget : public QWidget {
	Q_OBJECT
	Q_PROPERTY(int topPos READ topPos WRITE setTopPos)

public:
	static constexpr int kPageSize = 30;

	explicit AttentionWidget(QWidget *parent);
	~AttentionWidget() override;

	void setPeer(const QString &peer);
	QString peer() const {
		return _peer;
	}
	// Slides in from above; slides out and releases itself (a second call while sliding out is
	// ignored).
	void showAnimated();
	void hideAnimated();
	bool hiding() const {
		return _hiding;
	}

	int topPos() const {
		return y();
	}
	void setTopPos(int top) {
		move(x(), top);
	}

	HistoryTreeView *view() const {
		return _view;
	}
	HistoryModel *model() const {
		return _model;
	}
	QLabel *emptyPicture() const {
		return _emptyPicture;
	}
	QLabel *emptyText() const {
		return _emptyText;
	}
	bool loading() const {
		return _firstLoad || _moreLoad || !_serverRequest.isEmpty();
	}
	bool localExhausted() const {
		return _localExhausted;
	}
	bool serverExhausted() const {
		return _serverExhausted;
	}

public slots:
	void onScrolled();
	void onRangeChanged(int min, int max);
	void onAttentionLoaded(void *requestID, QStringList loaded);
	void onGetGroupAttentionMsgsFailed(QString id);
	void onGetGroupAttentionMsgsReceived(QString id, QString peer, QStringList uids, bool attentionMsgsAllDownloaded);
	void onTreeViewWidthChanged(int width);
	void onItemHeightChanged(QModelIndex &index);
	void onUpdateItemBase(HistoryItemBase *item);
	void onItemRead(QString key);
	void onMsgAttentionChanged(QString groupname, QString uuid);
	void newMessageReceived(Xmpp::Message *msg);
	void msgBurntReceiptReceived(QString peer, QStringList uids);
	void msgGroupAllBurntReceiptReceived(QString peer, QString uid);
	void onDeleteLocalMsgReceived(QString peer, QStringList uids);
	void onDeleteSessionReceived(QString peer);
	void msgRemoteDestroyReceived(QString peer, QStringList uids);
	void peerRemoteDestroyReceived(QString peer, QString user, qulonglong timestamp);
	void msgRecvReceiptReceived(QString peer, QString uid);
	void msgReadReceiptReceived(QString peer, QString uid);
	void msgGroupSomeReadReceiptReceived(QString peer, QString uid);
	void msgGroupAllReadReceiptReceived(QString peer, QString uid);
	void msgGroupSomeBurntReceiptReceived(QString peer, QString uid);
	void updateMsgAudioPlayStatus(QString peername, QString msgID);
	// A picture or a download moved on: the rows showing it repaint.
	void onMediaUpdated();

protected:
	void timerEvent(QTimerEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	struct Position {
		bool atBottom = false;
		int value = 0;
		int maximum = 0;
	};

	void clear();
	void load();
	void reload();
	void loadMore();
	bool addRow(Xmpp::Message *message);
	void showEmptyPicture(bool shown);
	Position position() const;
	void keepPosition(const Position &was);
	void removeRows(const QString &peer, const QStringList &uids);
	void refreshItem(const QString &peer, const QString &id);
	void updateTopSkip(int min, int max, int step);
	void confirmRead();

	bool _opened = false;
	QString _peer;
	HistoryTreeView *_view = nullptr;
	HistoryModel *_model = nullptr;
	HistoryDelegate *_delegate = nullptr;
	TaskQueue _queue;
	TaskId _firstLoad = nullptr;
	TaskId _moreLoad = nullptr;
	QString _serverRequest;
	AttentionMessageLoader *_loader = nullptr;
	QLabel *_emptyPicture = nullptr;
	QLabel *_emptyText = nullptr;
	bool _localExhausted = false;
	bool _serverExhausted = false;
	// The anchor of the last server page, and whether the local page after it is still to come:
	// a page that brings nothing new must not be asked for again and again.
	quint64 _lastServerAnchor = 0;
	bool _afterServerPage = false;
	QStringList _readKeys;
	int _readTimer = 0;
	bool _hiding = false;
	QPointer<QPropertyAnimation> _animation;
};
