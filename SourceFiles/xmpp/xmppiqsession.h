#pragma once

#include "xmppiqdefine.h"

// The session and message requests: carriers of a request text made by the session manager, the
// configuration synchronisation, and two requests that write their own JSON.

namespace Xmpp {

// Writes its request text in "req" of a fixed element, whatever its request type; keeps the
// answer's "result" text while the request type is get.
class SessionCarrierIq : public XmppIq {
public:
	QString request() const { return _request; }

protected:
	SessionCarrierIq(const QString &element, const QString &path, const QString &request);

	// Where the answer's result text goes.
	virtual void takeResult(const QString &text);

	void parseElementFromChild(const QDomElement &element) override;
	// A pulled chat's answer is megabytes of text: no DOM tree of it is made on the window's thread.
	bool parseElementFromNode(const XcNode &element) override;
	void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

private:
	template <typename Element>
	void readResult(const Element &element);

	QString _element;
	QString _path;
	QString _request;
};

class FetchSessionIq : public SessionCarrierIq {
public:
	FetchSessionIq();
};

class CtrlMsgReqeustIq : public SessionCarrierIq {
public:
	CtrlMsgReqeustIq();
};

class ChatMsgReqeustIq : public SessionCarrierIq {
public:
	explicit ChatMsgReqeustIq(const QString &request);
	// A tag the caller reads back in its result handler; never written.
	qint32 requestKind() const { return _requestKind; }
	void setRequestKind(qint32 kind) { _requestKind = kind; }
	// The chat whose older history a page of kind 2 is; never written either.
	QString historyPeer() const { return _historyPeer; }
	void setHistoryPeer(const QString &peer) { _historyPeer = peer; }
	// The open stretch of a chat a pull of kind 1 asks for (from and to included), and the
	// connection it was asked on; never written.
	void setOpenRange(const QString &peer, qint64 from, qint64 to, quint64 connection) {
		_rangePeer = peer;
		_rangeFrom = from;
		_rangeTo = to;
		_rangeConnection = connection;
	}
	QString openRangePeer() const { return _rangePeer; }
	qint64 openRangeFrom() const { return _rangeFrom; }
	qint64 openRangeTo() const { return _rangeTo; }
	quint64 openRangeConnection() const { return _rangeConnection; }
	// The messages a chat's pull asks for, as the request names them (from seq, count of them,
	// backwards when negative); never written.
	void setPulled(const QString &sessionId, qint64 seq, qint64 count) {
		_pulledSession = sessionId;
		_pulledSeq = seq;
		_pulledCount = count;
	}
	QString pulledSession() const { return _pulledSession; }
	qint64 pulledSeq() const { return _pulledSeq; }
	qint64 pulledCount() const { return _pulledCount; }

private:
	qint32 _requestKind = 0;
	QString _pulledSession;
	qint64 _pulledSeq = 0;
	qint64 _pulledCount = 0;
	QString _historyPeer;
	QString _rangePeer;
	qint64 _rangeFrom = 0;
	qint64 _rangeTo = 0;
	quint64 _rangeConnection = 0;
};

class ChatMsgStatusReqeustIq : public SessionCarrierIq {
public:
	explicit ChatMsgStatusReqeustIq(const QString &request);
};

class CleanSessionUnreadIq : public SessionCarrierIq {
public:
	explicit CleanSessionUnreadIq(const QString &request, const QString &peer = QString());
	QString peer() const { return _peer; }
	// The chat's number its kept clear named when this was sent (-1: none).
	qint64 keptUpTo() const { return _keptUpTo; }
	void setKeptUpTo(qint64 number) { _keptUpTo = number; }

private:
	QString _peer;
	qint64 _keptUpTo = -1;
};

class DeleteSessionIq : public SessionCarrierIq {
public:
	explicit DeleteSessionIq(const QString &request);
};

class DeleteSessionMsgsIq : public SessionCarrierIq {
public:
	DeleteSessionMsgsIq(const QString &request, const QString &peer);
	QString peer() const { return _peer; }

private:
	QString _peer;
};

// The configuration synchronisation, full (1) or of one object (0).
class SyncConfigIQ : public SessionCarrierIq {
public:
	SyncConfigIQ(const QString &request, qint32 fullSync);
	QString syncResult() const { return _syncResult; }
	qint32 fullSync() const { return _fullSync; }

protected:
	void takeResult(const QString &text) override;

private:
	QString _syncResult;
	qint32 _fullSync = 0;
};

// Group messages by id (never sent). Writes "muchistorymessages" but reads "muchistory".
class GroupMessagesIq : public XmppIq {
public:
	GroupMessagesIq(const QString &jid, const QStringList &messageIds);
	QString jid() const { return _jid; }
	QStringList messageIds() const { return _messageIds; }

protected:
	void parseElementFromChild(const QDomElement &element) override;
	void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

private:
	QString _jid;
	QStringList _messageIds;
};

// Which members of a group have read one message. Members the peer store cannot name in the
// group are left out of both lists.
class GroupMessageStatusIq : public XmppIq {
public:
	GroupMessageStatusIq(const QString &group, const QString &messageId);
	QString group() const { return _group; }
	QString messageId() const { return _messageId; }
	QString messageType() const { return _messageType; }
	QStringList readMembers() const { return _readMembers; }
	QStringList unreadMembers() const { return _unreadMembers; }

protected:
	void parseElementFromChild(const QDomElement &element) override;
	void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

private:
	QString _group;
	QString _messageId;
	QString _messageType;
	QStringList _readMembers;
	QStringList _unreadMembers;
};

} // namespace Xmpp
