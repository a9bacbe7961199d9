/*
 * Holds a chat message in memory and mirrors it to the message database: setters change the member
 * and then persist the value under its property name. Reads, writes and deletes go through the
 * small property methods at the end, which pass them to Local::DB. Loading runs in the base class,
 * after which the attachment is rebuilt from its JSON text. Two per-chat counters, shared by all
 * messages under one lock, record numbering and changed times. The chat must be set before the
 * sequence number, whose index key contains it.
 */
#include "xmppmessageobject.h"

#include "core/constants.h"
#include "core/logs.h"
#include "storage/localdb.h"
#include "core/session_identity.h"
#include "xmpputils.h"

#include <QDebug>
#include <QHash>
#include <QMetaEnum>
#include <QMutex>

namespace Xmpp {
namespace {

template <typename Enum>
QString enumName(Enum value) {
	// A value outside the enum has no key, so it yields an empty string instead of reading a null
	// pointer.
	const char *key = QMetaEnum::fromType<Enum>().valueToKey(int(value));
	return key ? QString::fromLatin1(key) : QString();
}

QString boolText(bool value) {
	return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Declared early for setTimestamp(); its body stands further down, beside the lock and the
// counters it uses.
void noteTimingChange(const QString &with);

} // namespace

Message::Message(const QString &uniqueId) : PersistentObject(kMessagePropertyKeyFormat), _uniqueId(uniqueId) {
}

// A null text would make the message unloadable (content is the key load checks), so a message
// whose decryption failed is still stored as an empty text.
void Message::setContent(const QString &content) {
	_content = content;
	persist("content", content.isNull() ? QString(QLatin1String("")) : content);
}

// The sealed value is only borrowed for this call: writeProperty() picks it up while the content
// is stored. Clearing it afterwards keeps later properties from being written with it. With null,
// the content is stored the ordinary way.
void Message::setContent(const QString &content, const Local::DB::SealedValue *sealed) {
	_sealedContent = sealed;
	setContent(content);
	_sealedContent = nullptr;
}

void Message::setState(MessageStatus state) {
	_state = state;
	persist("state", int(state));
}

void Message::setReadState(ReadStatus state) {
	_readState = state;
	persist("readState", int(state));
}

void Message::setWith(const QString &with) {
	_with = with;
	persist("with", with);
}

void Message::setSrc(const QString &src) {
	_src = src;
	persist("src", src);
}

void Message::setTimestamp(const QString &timestamp) {
	// The first timestamp of a message is not counted as a change, nor is setting the same one
	// again. The counter belongs to the chat in _with at this moment.
	if (!_timestamp.isEmpty() && timestamp != _timestamp) {
		noteTimingChange(_with);
	}
	_timestamp = timestamp;
	persist("timestamp", timestamp);
}

void Message::setType(ChatMessageType type) {
	_type = type;
	persist("type", int(type));
}

void Message::setDir(MessageDir dir) {
	_dir = dir;
	persist("dir", int(dir));
}

void Message::setChatType(ChatType type) {
	_chatType = type;
	persist("chatType", int(type));
}

void Message::setSecurity(bool security) {
	_security = security;
	persist("security", security);
}

void Message::setBurnType(MessageBurnType type) {
	_burnType = type;
	persist("burnType", int(type));
}

void Message::setAttachment(const Attachment &attachment) {
	_attachment = attachment;
	persistAttachment();
}

void Message::persistAttachment() {
	// A text's attachment is empty, and no record reads back the same (every field from a missing
	// key is empty): its full form, 840 of a text's 1 800 stored bytes, went into every table that
	// bursts and sign-ins merge level by level.
	static const QString empty = Attachment().toFullJson();
	auto stored = _attachment.toFullJson();
	if (stored == empty) {
		// This also removes the record of an attachment that was filled before and is now empty.
		unpersist("attachment");
	} else {
		persist("attachment", std::move(stored));
	}
}

void Message::setAttention(bool attention) {
	_attention = attention;
	persist("attention", attention);
}

void Message::setAttentioner(const QString &attentioner) {
	_attentioner = attentioner;
	persist("attentioner", attentioner);
}

void Message::setAtNames(const QStringList &names) {
	_atNames = names;
	persist("atNames", names);
}

void Message::setSourceDevice(const QString &device) {
	_sourceDevice = device;
	persist("sourceDevice", device);
}

void Message::setWithDevice(const QString &device) {
	_withDevice = device;
	persist("withDevice", device);
}

// Chain maintenance rewrites links often: unchanged values and self-links cost no write. A link
// that ends is removed: a record not stored reads back as no link, and the delete logs the key
// alone (each read mark ends two).
void Message::setLink(QString &member, const char *name, const QString &id) {
	// A message linked to itself would make a walk along the chain return to the same place.
	// Clearing a link that is already empty ends here too, without a delete.
	if (id == _uniqueId || id == member) {
		return;
	}
	member = id;
	if (id.isEmpty()) {
		unpersist(name);
	} else {
		persist(name, id);
	}
}

void Message::setPrev(const QString &id) { setLink(_prev, "prev", id); }
void Message::setNext(const QString &id) { setLink(_next, "next", id); }
void Message::setPrevFrom(const QString &id) { setLink(_prevFrom, "prevFrom", id); }
void Message::setNextFrom(const QString &id) { setLink(_nextFrom, "nextFrom", id); }
void Message::setPrevAttention(const QString &id) { setLink(_prevAttention, "prevAttention", id); }
void Message::setNextAttention(const QString &id) { setLink(_nextAttention, "nextAttention", id); }
void Message::setPrevUnread(const QString &id) { setLink(_prevUnread, "prevUnread", id); }
void Message::setNextUnread(const QString &id) { setLink(_nextUnread, "nextUnread", id); }

namespace {

// Guards both tables below. They live in memory only, so the counts start at 0 in each run and are
// useful only for comparing with an earlier reading.
QMutex numberingLock;
QHash<QString, quint64> numbering; // per chat
QHash<QString, quint64> timing; // per chat

void noteTimingChange(const QString &with) {
	QMutexLocker lock(&numberingLock);
	++timing[with];
}

} // namespace

quint64 Message::numberingChanges(const QString &with) {
	QMutexLocker lock(&numberingLock);
	// value() gives 0 for a chat not counted yet and adds no entry for it.
	return numbering.value(with);
}

quint64 Message::timingChanges(const QString &with) {
	QMutexLocker lock(&numberingLock);
	return timing.value(with);
}

// Kept 64-bit: the server's numbers must not wrap into negative or colliding index keys.
void Message::setSeqNo(qint64 seqNo) {
	_seqNo = seqNo;
	persist("seqNo", seqNo);
	// Besides the property, an index record leads from the chat and number to the message id. It
	// is written only when the object saves, the number is at least 1 and there is an id. _with
	// must be set by then, or both the key and the counter would belong to another chat. The
	// counter's lock is released before the write.
	if (saving() && _seqNo >= 1 && !_uniqueId.isEmpty()) {
		{
			QMutexLocker lock(&numberingLock);
			++numbering[_with];
		}
		writeProperty(messagePeerSeqKey(_with, _seqNo), _uniqueId);
	}
}

void Message::setStorage(const QString &storage) {
	_storage = storage;
	persist("storage", storage);
}

void Message::setReplyInfo(bool replyInfo) {
	_replyInfo = replyInfo;
	persist("replyInfo", replyInfo);
}

void Message::setTopIsRead(bool read) {
	if (read == _topIsRead) {
		return;
	}
	_topIsRead = read;
	persist("topIsRead", read);
}

void Message::setMediaIsRead(bool read) {
	if (read == _mediaIsRead) {
		return;
	}
	_mediaIsRead = read;
	persist("mediaIsRead", read);
}

// Replaces only the fields about the replied message and leaves the rest of the attachment alone;
// the attachment is stored as one JSON text, so it is written again as a whole.
void Message::updateAttachment(const QString &rMsgContent, qint16 rMsgType, const QString &rMsgSrc,
		const QString &rMsgUid, const QString &rMsgEncryptHead) {
	_attachment.rMsgContent = rMsgContent;
	_attachment.rMsgType = rMsgType;
	_attachment.rMsgSrc = rMsgSrc;
	_attachment.rMsgUid = rMsgUid;
	_attachment.rMsgEncryptHead = rMsgEncryptHead;
	persistAttachment();
}

// A title set here also makes a text count as media in hasMedia().
void Message::updateArticle(const QString &aTitle, const QString &aUrl, const QString &aDesc,
		const QString &aImgUrl) {
	_attachment.aTitle = aTitle;
	_attachment.aUrl = aUrl;
	_attachment.aDesc = aDesc;
	_attachment.aImgUrl = aImgUrl;
	persistAttachment();
}

bool Message::load() {
	QVariant stored; // the attachment's stored form, which its property does not take
	// Naming the attachment makes the base class hand its raw value back here instead of setting
	// it as a property. On failure the present attachment stays untouched.
	if (!PersistentObject::load("attachment", &stored)) {
		return false;
	}
	applyStoredAttachment(stored);
	return true;
}

// Does the same as load(), but from values that the caller has already read.
bool Message::loadFrom(const QVector<QVariant> &values) {
	QVariant stored;
	if (!PersistentObject::loadFrom(values, "attachment", &stored)) {
		return false;
	}
	applyStoredAttachment(stored);
	return true;
}

void Message::applyStoredAttachment(const QVariant &stored) {
	// Starts from a fresh attachment, so no field of the previous one survives where the stored
	// text lacks it.
	Attachment attachment;
	attachment.fromFullJson(stored.toString());
	_attachment = attachment;
	_localUpdateTime = 0;
}

// A sent message does not count as unread, whatever its read state.
bool Message::isUnread() const {
	return _dir == Recv && _readState == Unread;
}

bool Message::isAtMe() const {
	return !_atNames.isEmpty() && _atNames.contains(Xmpp::self(), Qt::CaseSensitive);
}

// The read state moves up for received messages and down for sent ones, so the comparison turns
// with the direction. Asked about a state with number 2, a received message passes at 2 or 3, and
// a sent one at 2 or 1.
bool Message::passedReadState(ReadStatus state) const {
	return _dir == Recv ? int(_readState) >= int(state) : int(_readState) <= int(state);
}

bool Message::hasMedia() const {
	switch (_type) {
	case Audio: case Image: case Video: case File: case Card: case GroupVote: case GroupReview:
	case ChannelArticle: case Share:
		return true;
	case Text:
		// A text becomes media once it carries an article title.
		return !_attachment.aTitle.isEmpty();
	default:
		return false;
	}
}

bool Message::isFileMessage() const {
	return _type == Audio || _type == Image || _type == Video || _type == File;
}

bool Message::isCardMessage() const {
	return _type == Card;
}

// Text that is empty, negative or not wholly a number gives 0, so such a message sorts as the
// oldest.
quint64 Message::timestampValue() const {
	bool ok = false;
	const quint64 value = _timestamp.toULongLong(&ok, 10);
	return ok ? value : 0;
}

// Lists the state, the addressing and the chain links; the content and the attachment are not
// among the fields.
QString Message::toString() const {
	return QStringLiteral("Message: uniqueId ") + _uniqueId
		+ QStringLiteral(", state ") + enumName(_state)
		+ QStringLiteral(", readState ") + enumName(_readState)
		+ QStringLiteral(", with ") + _with
		+ QStringLiteral(", src ") + _src
		+ QStringLiteral(", timestamp ") + _timestamp
		+ QStringLiteral(", type ") + enumName(_type)
		+ QStringLiteral(", dir ") + enumName(_dir)
		+ QStringLiteral(", chatType ") + enumName(_chatType)
		+ QStringLiteral(", security ") + boolText(_security)
		+ QStringLiteral(", burnType ") + enumName(_burnType)
		+ QStringLiteral(", attention ") + boolText(_attention)
		+ QStringLiteral(", attentioner ") + _attentioner
		+ QStringLiteral(", atNames ") + listToString(_atNames)
		+ QStringLiteral(", sourceDevice ") + _sourceDevice
		+ QStringLiteral(", withDevice ") + _withDevice
		+ QStringLiteral(", seqno ") + QString::number(_seqNo)
		+ QStringLiteral(", prev ") + _prev
		+ QStringLiteral(", next ") + _next
		+ QStringLiteral(", prevFrom") + _prevFrom
		+ QStringLiteral(", nextFrom ") + _nextFrom
		+ QStringLiteral(", _prevAttention ") + _prevAttention
		+ QStringLiteral(", nextAttention ") + _nextAttention
		+ QStringLiteral(", prevUnread ") + _prevUnread
		+ QStringLiteral(", nextUnread ") + _nextUnread
		+ QStringLiteral(", _storage ") + _storage
		+ QStringLiteral(", _topIsRead:") + boolText(_topIsRead)
		+ QStringLiteral(", reply:") + boolText(_replyInfo)
		+ QStringLiteral(", _mediaIsRead:") + boolText(_mediaIsRead);
}

// Takes the timestamp record as the sign that the message is stored, so no Message has to be built
// to find out.
bool Message::cached(const QString &uniqueId) {
	const QVariant value = Local::DB::getMessageValue(messagePropertyKey(uniqueId, QStringLiteral("timestamp")), false);
	// To the console only: it runs for every message received, and the log file keeps no debug lines.
	qDebug().noquote() << QStringLiteral("msg %1 cached value %2").arg(uniqueId, value.toString());
	return !value.isNull();
}

QVariant Message::valueByIDAndValueName(const QString &uniqueId, const QString &valuename, bool cache) {
	return Local::DB::getMessageValue(messagePropertyKey(uniqueId, valuename), cache);
}

QVariant Message::readProperty(const QString &key) {
	return Local::DB::getMessageValue(key, false);
}

QVector<QVariant> Message::readProperties(const QString &head, const QVector<QString> &names) {
	return Local::DB::getMessageValues(head, names);
}

bool Message::writeProperty(const QString &key, const QVariant &value) {
	// The sealed form applies to whatever key is written while it is set, so setContent() must
	// store nothing but the content during that time.
	return _sealedContent ? Local::DB::putMessageValue(key, value, *_sealedContent)
		: Local::DB::putMessageValue(key, value);
}

bool Message::removeProperty(const QString &key) {
	return Local::DB::deleteMessageValue(key);
}

} // namespace Xmpp
