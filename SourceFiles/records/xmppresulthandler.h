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
#include <utility>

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

// The same for a reply no object waits for (a refusal shown wherever the user is by then):
// typedReply<Reply>(call).
template <typename Reply>
class XmppTypedCall final : public XmppStanzaResultHandler {
public:
	using Call = std::function<void(XmppResult, Reply*)>;

	explicit XmppTypedCall(Call call) : _call(std::move(call)) {
	}

	void stanzaResult(XmppResult result, XcStanza *stanza) override {
		if (_call) {
			_call(result, dynamic_cast<Reply*>(stanza));
		}
	}

private:
	Call _call;
};

template <typename Reply>
XmppResultHandlerPtr typedReply(std::function<void(XmppResult, Reply*)> call) {
	return XmppResultHandlerPtr(new XmppTypedCall<Reply>(std::move(call)));
}

namespace details {

// Takes every result and does nothing with it: each reply below overrides the one it answers, so a
// result of another kind reaches no member.
class XmppNoResults : public XmppAbstractResultHandler {
public:
	void stanzaResult(XmppResult, XcStanza*) override {}
	void messageResult(XmppResult, QString) override {}
	void ctrlMessageResult(XmppResult, QString, QString) override {}
	void messageLoadResult(QString, QVector<QString>, TaskId) override {}
	void messageSearchResult(bool, int, QVector<Message*>, TaskId) override {}
	void dialogLoadResult(QMap<QString, Dialog>, TaskId) override {}
};

// One member of an owner, called while the owner lives.
template <typename Owner, typename... Args>
class XmppOwnedReply : public XmppNoResults {
public:
	using Member = void (Owner::*)(Args...);

	XmppOwnedReply(Owner *owner, Member member) : _owner(owner), _member(member) {
	}

protected:
	void call(Args... args) const {
		if (const auto owner = _owner.data()) {
			(owner->*_member)(std::move(args)...);
		}
	}

private:
	QPointer<Owner> _owner;
	Member _member = nullptr;
};

} // namespace details

// The outcome of a sent message: the message's id.
template <typename Owner>
class XmppMessageSentReply final : public details::XmppOwnedReply<Owner, XmppResult, QString> {
public:
	using details::XmppOwnedReply<Owner, XmppResult, QString>::XmppOwnedReply;
	void messageResult(XmppResult result, QString messageId) override {
		this->call(result, std::move(messageId));
	}
};

// The outcome of a sent control message (a read receipt): its peer and the message's id.
template <typename Owner>
class XmppCtrlMessageSentReply final : public details::XmppOwnedReply<Owner, XmppResult, QString, QString> {
public:
	using details::XmppOwnedReply<Owner, XmppResult, QString, QString>::XmppOwnedReply;
	void ctrlMessageResult(XmppResult result, QString peer, QString messageId) override {
		this->call(result, std::move(peer), std::move(messageId));
	}
};

// A loaded page of a chat or a topic: the peer, the messages' ids, the task's id.
template <typename Owner>
class XmppMessageLoadReply final : public details::XmppOwnedReply<Owner, QString, QVector<QString>, TaskId> {
public:
	using details::XmppOwnedReply<Owner, QString, QVector<QString>, TaskId>::XmppOwnedReply;
	void messageLoadResult(QString peer, QVector<QString> messageIds, TaskId task) override {
		this->call(std::move(peer), std::move(messageIds), task);
	}
};

// A search page: whether it is the first, the count of matches (first page only), the messages.
template <typename Owner>
class XmppMessageSearchReply final
: public details::XmppOwnedReply<Owner, bool, int, QVector<Message*>, TaskId> {
public:
	using details::XmppOwnedReply<Owner, bool, int, QVector<Message*>, TaskId>::XmppOwnedReply;
	void messageSearchResult(bool firstPage, int total, QVector<Message*> messages, TaskId task) override {
		this->call(firstPage, total, std::move(messages), task);
	}
};

// The chat list.
template <typename Owner>
class XmppDialogLoadReply final : public details::XmppOwnedReply<Owner, QMap<QString, Dialog>, TaskId> {
public:
	using details::XmppOwnedReply<Owner, QMap<QString, Dialog>, TaskId>::XmppOwnedReply;
	void dialogLoadResult(QMap<QString, Dialog> dialogs, TaskId task) override {
		this->call(std::move(dialogs), task);
	}
};

// A sent message's or control message's outcome to one member of its owner, chosen by what the
// member takes; nothing is called once the owner is gone.
template <typename Owner>
XmppResultHandlerPtr sentReply(Owner *owner, void (Owner::*member)(XmppResult, QString)) {
	return XmppResultHandlerPtr(new XmppMessageSentReply<Owner>(owner, member));
}

template <typename Owner>
XmppResultHandlerPtr sentReply(Owner *owner, void (Owner::*member)(XmppResult, QString, QString)) {
	return XmppResultHandlerPtr(new XmppCtrlMessageSentReply<Owner>(owner, member));
}

// A message or dialog task's result to one member of its owner, the same way.
template <typename Owner>
XmppResultHandlerPtr taskReply(Owner *owner, void (Owner::*member)(QString, QVector<QString>, TaskId)) {
	return XmppResultHandlerPtr(new XmppMessageLoadReply<Owner>(owner, member));
}

template <typename Owner>
XmppResultHandlerPtr taskReply(Owner *owner, void (Owner::*member)(bool, int, QVector<Message*>, TaskId)) {
	return XmppResultHandlerPtr(new XmppMessageSearchReply<Owner>(owner, member));
}

template <typename Owner>
XmppResultHandlerPtr taskReply(Owner *owner, void (Owner::*member)(QMap<QString, Dialog>, TaskId)) {
	return XmppResultHandlerPtr(new XmppDialogLoadReply<Owner>(owner, member));
}

} // namespace Xmpp
