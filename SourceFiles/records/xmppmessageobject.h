#pragma once

// The stored chat message: every property is kept under its own key of the message database
// ("message:<unique id>:<property>") and written the moment it is set while saving is on. The
// database stores the read state and the unread links, what a read mark changes, apart from the rest.

#include "persistentobject.h"
#include "xmppattachment.h"

#include <QMetaType>
#include <QStringList>

#include <limits>
#include <utility>

Q_DECLARE_METATYPE(Xmpp::Attachment)

namespace Local {
namespace DB {
struct SealedValue;
} // namespace DB
} // namespace Local

namespace Xmpp {

class ChatMessage;

class Message : public PersistentObject {
	Q_OBJECT
	// Index 1 is the id; every property from index 2 (content) on is persisted, in this order.
	Q_PROPERTY(QString uniqueId READ uniqueId WRITE setUniqueId)
	Q_PROPERTY(QString content READ content WRITE setContent)
	Q_PROPERTY(MessageStatus state READ state WRITE setState)
	Q_PROPERTY(ReadStatus readState READ readState WRITE setReadState)
	Q_PROPERTY(QString with READ with WRITE setWith)
	Q_PROPERTY(QString src READ src WRITE setSrc)
	Q_PROPERTY(QString timestamp READ timestamp WRITE setTimestamp)
	Q_PROPERTY(ChatMessageType type READ type WRITE setType)
	Q_PROPERTY(MessageDir dir READ dir WRITE setDir)
	Q_PROPERTY(ChatType chatType READ chatType WRITE setChatType)
	Q_PROPERTY(bool security READ security WRITE setSecurity)
	Q_PROPERTY(MessageBurnType burnType READ burnType WRITE setBurnType)
	Q_PROPERTY(Xmpp::Attachment attachment READ attachment WRITE setAttachment)
	Q_PROPERTY(bool attention READ attention WRITE setAttention)
	Q_PROPERTY(QString attentioner READ attentioner WRITE setAttentioner)
	Q_PROPERTY(QStringList atNames READ atNames WRITE setAtNames)
	Q_PROPERTY(QString sourceDevice READ sourceDevice WRITE setSourceDevice)
	Q_PROPERTY(QString withDevice READ withDevice WRITE setWithDevice)
	Q_PROPERTY(QString prev READ prev WRITE setPrev)
	Q_PROPERTY(QString next READ next WRITE setNext)
	Q_PROPERTY(QString prevFrom READ prevFrom WRITE setPrevFrom)
	Q_PROPERTY(QString nextFrom READ nextFrom WRITE setNextFrom)
	Q_PROPERTY(QString prevAttention READ prevAttention WRITE setPrevAttention)
	Q_PROPERTY(QString nextAttention READ nextAttention WRITE setNextAttention)
	Q_PROPERTY(QString prevUnread READ prevUnread WRITE setPrevUnread)
	Q_PROPERTY(QString nextUnread READ nextUnread WRITE setNextUnread)
	Q_PROPERTY(qint64 seqNo READ seqNo WRITE setSeqNo)
	Q_PROPERTY(QString storage READ storage WRITE setStorage)
	Q_PROPERTY(bool replyInfo READ replyInfo WRITE setReplyInfo)
	Q_PROPERTY(bool topIsRead READ topIsRead WRITE setTopIsRead)
	Q_PROPERTY(bool mediaIsRead READ mediaIsRead WRITE setMediaIsRead)

public:
	// Stored as their integers: keep every value.
	enum MessageStatus { Inprogress = 0, Success = 1, Error = 2, Hide = 3, Downloading = 4 };
	Q_ENUM(MessageStatus)
	enum ReadStatus {
		Read = 0, Unread = 1, Sent = 2, peerReceived = 3, peerRead = 4, peerDestroyed = 5,
		peerRemoteDestroyed = 6, peerRemoteDestroying = 7, peerGroupRemoteDestroyed = 8,
		peerGroupRemoteDestroying = 9, peerGroupRemoteDestroyingStart = 10, groupUnread = 11,
		groupSomeoneRead = 12, groupAllRead = 13, groupUnburnt = 14, groupSomeoneBurnt = 15, groupAllBurnt = 16,
	};
	Q_ENUM(ReadStatus)
	enum ChatMessageType {
		Unknown = 0, Text = 1, Audio = 2, Image = 3, Video = 4, File = 5, Tips = 6, Card = 7,
		GroupVote = 8, GroupReview = 9, ChannelArticle = 10, Share = 11,
	};
	Q_ENUM(ChatMessageType)
	enum MessageDir { Send = 0, Recv = 1 };
	Q_ENUM(MessageDir)
	enum ChatType { SingleChat = 0, GroupChat = 1, ChannelChat = 2, BotChat = 3 };
	Q_ENUM(ChatType)
	enum MessageBurnType { BurnNever = 0, BurnShould = 1 };
	Q_ENUM(MessageBurnType)

	explicit Message(const QString &uniqueId);

	QString uniqueId() const { return _uniqueId; }
	QString content() const { return _content; }
	MessageStatus state() const { return _state; }
	ReadStatus readState() const { return _readState; }
	QString with() const { return _with; }
	QString src() const { return _src; }
	QString timestamp() const { return _timestamp; }
	ChatMessageType type() const { return _type; }
	MessageDir dir() const { return _dir; }
	ChatType chatType() const { return _chatType; }
	bool security() const { return _security; }
	MessageBurnType burnType() const { return _burnType; }
	Attachment attachment() const { return _attachment; }
	bool attention() const { return _attention; }
	QString attentioner() const { return _attentioner; }
	QStringList atNames() const { return _atNames; }
	QString sourceDevice() const { return _sourceDevice; }
	QString withDevice() const { return _withDevice; }
	QString prev() const { return _prev; }
	QString next() const { return _next; }
	QString prevFrom() const { return _prevFrom; }
	QString nextFrom() const { return _nextFrom; }
	QString prevAttention() const { return _prevAttention; }
	QString nextAttention() const { return _nextAttention; }
	QString prevUnread() const { return _prevUnread; }
	QString nextUnread() const { return _nextUnread; }
	qint64 seqNo() const { return _seqNo; }
	QString storage() const { return _storage; }
	bool replyInfo() const { return _replyInfo; }
	bool topIsRead() const { return _topIsRead; }
	bool mediaIsRead() const { return _mediaIsRead; }
	quint64 localUpdateTime() const { return _localUpdateTime; }

	void setUniqueId(const QString &uniqueId) { _uniqueId = uniqueId; }
	void setContent(const QString &content);
	// The same, storing the text sealed ahead when it was sealed from this text.
	void setContent(const QString &content, const Local::DB::SealedValue *sealed);
	void setState(MessageStatus state);
	void setReadState(ReadStatus state);
	void setWith(const QString &with);
	void setSrc(const QString &src);
	void setTimestamp(const QString &timestamp);
	void setType(ChatMessageType type);
	void setDir(MessageDir dir);
	void setChatType(ChatType type);
	void setSecurity(bool security);
	void setBurnType(MessageBurnType type);
	void setAttachment(const Attachment &attachment);
	void setAttention(bool attention);
	void setAttentioner(const QString &attentioner);
	void setAtNames(const QStringList &names);
	void setSourceDevice(const QString &device);
	void setWithDevice(const QString &device);
	void setPrev(const QString &id);
	void setNext(const QString &id);
	void setPrevFrom(const QString &id);
	void setNextFrom(const QString &id);
	void setPrevAttention(const QString &id);
	void setNextAttention(const QString &id);
	void setPrevUnread(const QString &id);
	void setNextUnread(const QString &id);
	// Also writes the index "message:peer:<with>:<seqNo>" for a number of 1 or more.
	void setSeqNo(qint64 seqNo);
	void setStorage(const QString &storage);
	void setReplyInfo(bool replyInfo);
	void setTopIsRead(bool read);
	void setMediaIsRead(bool read);
	void setLocalUpdateTime(quint64 ms) { _localUpdateTime = ms; }
	// Counted as new by the session as it came (not stored): its row is unread whatever time the
	// chat was read up to. A message held back for its sender's keys comes after newer ones, whose
	// arrival moved that time past it. Taken once, by the row made for it.
	void setCountedNew(bool counted) { _countedNew = counted; }
	bool takeCountedNew() { return std::exchange(_countedNew, false); }

	void updateAttachment(const QString &rMsgContent, qint16 rMsgType, const QString &rMsgSrc,
		const QString &rMsgUid, const QString &rMsgEncryptHead);
	void updateArticle(const QString &aTitle, const QString &aUrl, const QString &aDesc, const QString &aImgUrl);

	// Reads every property back from the database. False when content is not stored.
	bool load();
	// As load(), from the records read beforehand: values[i] under storedHead() and storedNames()[i].
	bool loadFrom(const QVector<QVariant> &values);

	bool isUnread() const;
	bool isAtMe() const;
	// Read states only move forwards: received messages down from Unread, sent ones up from Sent.
	bool passedReadState(ReadStatus state) const;
	bool hasMedia() const;
	bool isFileMessage() const;
	bool isCardMessage() const;
	quint64 timestampValue() const;

	bool operator>(const Message &other) const { return timestampValue() > other.timestampValue(); }
	bool operator>=(const Message &other) const { return timestampValue() >= other.timestampValue(); }
	bool operator<(const Message &other) const { return timestampValue() < other.timestampValue(); }
	bool operator<=(const Message &other) const { return timestampValue() <= other.timestampValue(); }

public slots:
	// One line for the logs: ids, states and links, never the text or the attachment.
	QString toString() const;
	// Fills a new message from a received stanza. False (nothing stored) when the stanza's properties
	// claim another chat than its address shows.
	bool parse(Xmpp::ChatMessage *msg);
	// The outgoing stanza, owned by the caller. Null for kinds that are not sent, and when encryption
	// fails: the message is then marked Error and nothing may be sent.
	Xmpp::ChatMessage *dump();
	// True when the message's timestamp is stored.
	static bool cached(const QString &uniqueId);
	// Moves whenever a message of the chat takes a sequence number (not when one is loaded), so
	// that what was worked out from the numbers of a chain knows when it may be out of date.
	static quint64 numberingChanges(const QString &with);
	// Moves whenever a message of the chat that had a time takes another one.
	static quint64 timingChanges(const QString &with);
	static QVariant valueByIDAndValueName(const QString &uniqueId, const QString &valuename, bool cache);

protected:
	QVariant readProperty(const QString &key) override;
	QVector<QVariant> readProperties(const QString &head, const QVector<QString> &names) override;
	bool writeProperty(const QString &key, const QVariant &value) override;
	bool removeProperty(const QString &key) override;

private:
	void setLink(QString &member, const char *name, const QString &id);
	// While setContent stores a text sealed ahead.
	const Local::DB::SealedValue *_sealedContent = nullptr;
	// The rest of a load: the attachment from its stored form.
	void applyStoredAttachment(const QVariant &stored);
	// Stored in its full form, or its record removed when it is empty.
	void persistAttachment();

	QString _uniqueId;
	QString _content;
	MessageStatus _state = Success;
	ReadStatus _readState = Unread;
	QString _with;
	QString _src;
	QString _timestamp;
	ChatMessageType _type = Unknown;
	MessageDir _dir = Recv;
	ChatType _chatType = SingleChat;
	bool _security = false;
	MessageBurnType _burnType = BurnNever;
	Attachment _attachment;
	bool _attention = false;
	QString _attentioner;
	QStringList _atNames;
	QString _sourceDevice;
	QString _withDevice;
	QString _prev;
	QString _next;
	QString _prevFrom;
	QString _nextFrom;
	QString _prevAttention;
	QString _nextAttention;
	QString _prevUnread;
	QString _nextUnread;
	qint64 _seqNo = 0;
	QString _storage;
	bool _replyInfo = false;
	bool _topIsRead = false;
	bool _mediaIsRead = false;
	quint64 _localUpdateTime = std::numeric_limits<quint64>::max();
	bool _countedNew = false;
};

} // namespace Xmpp
