#pragma once

// Outcomes of the requests the session layer tracks, and the handlers that receive them.

#include "storage/taskqueue.h"
#include "xmppdialog.h"
#include "xmppresult.h"

#include <QList>
#include <QMap>
#include <QVector>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;
class XcStanza;

namespace Xmpp {

class Message;

// Receives the outcome of one request. The stanza or message passed in lives only for the call.
class XmppAbstractResultHandler {
public:
	virtual ~XmppAbstractResultHandler() = default;

	virtual void stanzaResult(XmppResult result, XcStanza *stanza) = 0;
	virtual void messageResult(XmppResult result, QString messageId) = 0;
	virtual void ctrlMessageResult(XmppResult result, QString peer, QString messageId) = 0;
	// The results of the message and dialog tasks, each with the task's id.
	virtual void messageLoadResult(QString peer, QVector<QString> messageIds, TaskId task) = 0;
	virtual void messageSearchResult(bool firstPage, int total, QVector<Message*> messages, TaskId task) = 0;
	virtual void dialogLoadResult(QMap<QString, Dialog> dialogs, TaskId task) = 0;
};

using XmppResultHandlerPtr = QSharedPointer<XmppAbstractResultHandler>;

// A handler of IQ and presence outcomes only: the message and task results are not its to take.
class XmppStanzaResultHandler : public XmppAbstractResultHandler {
public:
	void messageResult(XmppResult, QString) override {}
	void ctrlMessageResult(XmppResult, QString, QString) override {}
	void messageLoadResult(QString, QVector<QString>, TaskId) override {}
	void messageSearchResult(bool, int, QVector<Message*>, TaskId) override {}
	void dialogLoadResult(QMap<QString, Dialog>, TaskId) override {}
};

// Hands a request's outcome to one member of its owner, with the request's stanza (into which the
// reply was read) as the class the member takes: null when there is none or it is of another
// class. A reply after the owner is gone calls nothing.
template <typename Owner, typename Reply>
class XmppTypedReply final : public XmppStanzaResultHandler {
public:
	using Member = void (Owner::*)(XmppResult, Reply*);

	XmppTypedReply(Owner *owner, Member member) : _owner(owner), _member(member) {
	}

	void stanzaResult(XmppResult result, XcStanza *stanza) override {
		if (const auto owner = _owner.data()) {
			(owner->*_member)(result, dynamic_cast<Reply*>(stanza));
		}
	}

private:
	QPointer<Owner> _owner;
	Member _member = nullptr;
};

template <typename Owner, typename Reply>
XmppResultHandlerPtr typedReply(Owner *owner, void (Owner::*member)(XmppResult, Reply*)) {
	return XmppResultHandlerPtr(new XmppTypedReply<Owner, Reply>(owner, member));
}

// A handler bound to member functions of an owner; calls nothing once the owner is gone.
template <typename Owner>
class XmppResultHandlerOwnedReq final : public XmppAbstractResultHandler {
public:
	using StanzaCallback = void (Owner::*)(XmppResult, XcStanza*);
	using MessageCallback = void (Owner::*)(XmppResult, QString);
	using CtrlMessageCallback = void (Owner::*)(XmppResult, QString, QString);
	using MessageLoadCallback = void (Owner::*)(QString, QVector<QString>, TaskId);
	using MessageSearchCallback = void (Owner::*)(bool, int, QVector<Message*>, TaskId);
	using DialogLoadCallback = void (Owner::*)(QMap<QString, Dialog>, TaskId);

	XmppResultHandlerOwnedReq(Owner *owner, StanzaCallback callback)
	: _owner(owner), _stanza(callback) {
	}
	XmppResultHandlerOwnedReq(Owner *owner, MessageCallback callback)
	: _owner(owner), _message(callback) {
	}
	XmppResultHandlerOwnedReq(Owner *owner, CtrlMessageCallback callback)
	: _owner(owner), _ctrlMessage(callback) {
	}
	XmppResultHandlerOwnedReq(Owner *owner, MessageLoadCallback callback)
	: _owner(owner), _messageLoad(callback) {
	}
	XmppResultHandlerOwnedReq(Owner *owner, MessageSearchCallback callback)
	: _owner(owner), _messageSearch(callback) {
	}
	XmppResultHandlerOwnedReq(Owner *owner, DialogLoadCallback callback)
	: _owner(owner), _dialogLoad(callback) {
	}

	void stanzaResult(XmppResult result, XcStanza *stanza) override {
		if (_owner && _stanza) {
			(_owner.data()->*_stanza)(result, stanza);
		}
	}
	void messageResult(XmppResult result, QString messageId) override {
		if (_owner && _message) {
			(_owner.data()->*_message)(result, messageId);
		}
	}
	void ctrlMessageResult(XmppResult result, QString peer, QString messageId) override {
		if (_owner && _ctrlMessage) {
			(_owner.data()->*_ctrlMessage)(result, peer, messageId);
		}
	}
	void messageLoadResult(QString peer, QVector<QString> messageIds, TaskId task) override {
		if (_owner && _messageLoad) {
			(_owner.data()->*_messageLoad)(peer, messageIds, task);
		}
	}
	void messageSearchResult(bool firstPage, int total, QVector<Message*> messages, TaskId task) override {
		if (_owner && _messageSearch) {
			(_owner.data()->*_messageSearch)(firstPage, total, messages, task);
		}
	}
	void dialogLoadResult(QMap<QString, Dialog> dialogs, TaskId task) override {
		if (_owner && _dialogLoad) {
			(_owner.data()->*_dialogLoad)(dialogs, task);
		}
	}

private:
	QPointer<Owner> _owner;
	StanzaCallback _stanza = nullptr;
	MessageCallback _message = nullptr;
	CtrlMessageCallback _ctrlMessage = nullptr;
	MessageLoadCallback _messageLoad = nullptr;
	MessageSearchCallback _messageSearch = nullptr;
	DialogLoadCallback _dialogLoad = nullptr;
};

template <typename Owner, typename Callback>
XmppResultHandlerPtr ownedHandler(Owner *owner, Callback callback) {
	return XmppResultHandlerPtr(new XmppResultHandlerOwnedReq<Owner>(owner, callback));
}

// A handler of IQ and presence outcomes made of a function.
XmppResultHandlerPtr makeResultHandler(std::function<void(XcStanza *stanza, XmppResult result)> callback);

} // namespace Xmpp
