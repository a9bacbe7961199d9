#pragma once

// The base of the four kinds of conversation partner (users, groups, channels, bots), the peer id
// forms and the hub through which peer records tell the views about new names and pictures.

#include "peerimage.h"
#include "persistentobject.h"

#include <QAtomicInt>
#include <QMetaMethod>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <functional>

namespace Xmpp {

class User;
class Group;
class Channel;
class Bot;

// Peer id forms: "u" and digits; "u", digits, "_", digits (either run may be empty); "bot_" first.
bool isUserPeerName(const QString &id);
bool isGroupPeerName(const QString &id);
bool isBotPeerName(const QString &id);
// None of the three and not the customer-service account.
bool isChannelPeerName(const QString &id);

// The link that rich text uses to open a peer's profile.
class PeerLink {
public:
	explicit PeerLink(const QString &peer) : _peer(peer) {}
	QString peer() const { return _peer; }
	QString type() const { return QStringLiteral("PeerLink"); }
	// A left click asks for the peer's profile (PeerSignals::showPeerProfileSignal).
	void onClick(Qt::MouseButton button) const;

private:
	QString _peer;
};

class Peer : public PersistentObject {
	Q_OBJECT

public:
	// Stored as its integer.
	enum Switch { On = 0, Off = 1, NoSet = 2 };
	Q_ENUM(Switch)

	Peer(const QString &id, PeerLink *link, const QString &keyFormat);

	// Held by the session manager while it decides on and marks a pull of older messages.
	QMutex lock;

	QString name() const { return _name; }
	void setName(const QString &name) { _name = name; }

	virtual bool isUser() const { return false; }
	virtual bool isGroup() const { return false; }
	virtual bool isChannel() const { return false; }
	virtual bool isBot() const { return false; }

	virtual QString displayName() const = 0;
	// The lower-case pinyin form of the display name, for sorting and search.
	virtual QString pinyinName() const = 0;
	// Recomputes the pinyin name from a text and tells the views.
	virtual void setPinyinName(const QString &text) = 0;
	// A Switch value.
	virtual int screenshotPunish() const = 0;
	// Rebuilds the picture when the picture key differs from previousKey or no picture is held.
	virtual void updatePhoto(const QString &previousKey) = 0;
	// The storage key of the picture.
	virtual QString avatar() const = 0;
	// One line for the debug log.
	virtual QString toString() const = 0;

	// Kept alike by every kind, each storing them among its own properties (where its list of
	// properties puts them).
	QString pexiId() const { return _pexiId; }
	void setPexiId(const QString &pexiId);
	bool pushState() const { return _pushState; }
	void setPushState(bool pushState);
	// Unique ids of the chat's last message and of its first unread one.
	QString lastMessage() const { return _lastMessage; }
	void setLastMessage(const QString &uniqueId);
	QString firstUnreadMessage() const { return _firstUnreadMessage; }
	void setFirstUnreadMessage(const QString &uniqueId);
	// The chat's first number, stored as 32 bits: the sync's 64-bit one is cut to it, which only
	// ever makes it lower (a page asked below the real first comes back empty).
	int firstSeqNo() const { return _firstSeqNo; }
	void setFirstSeqNo(int seqNo);

	bool isSelf() const;
	bool isCustomerService() const;

	User *asUser();
	const User *asUser() const;
	Group *asGroup();
	const Group *asGroup() const;
	Channel *asChannel();
	const Channel *asChannel() const;
	Bot *asBot();
	const Bot *asBot() const;

	// The picture, built first while it is blank or not final.
	PeerImagePtr photo();
	void setPhoto(const PeerImagePtr &image);
	bool photoComplete() const { return _photoComplete; }

	QSharedPointer<PeerLink> link() const { return _link; }

	// Stored with the peer's records (the kinds declare it as their last property), so that the
	// count shown before a restart, a quit or a kill alike, is the count shown after it.
	int unreadNumber() const { return _unreadNumber.loadAcquire(); }
	void setUnreadNumber(int number);
	void increaseUnreadNumber();
	// A zero counter stays zero.
	void decreaseUnreadNumber();

	bool historyPulling() const { return _historyPulling.loadAcquire() != 0; }
	void setHistoryPulling(bool pulling) { _historyPulling.storeRelease(pulling ? 1 : 0); }

	// Cloud-disk figures of the conversation and of the whole account, in bytes; never stored.
	quint64 sessionCurrentCapacity() const { return _sessionCurrentCapacity; }
	void setSessionCurrentCapacity(quint64 bytes) { _sessionCurrentCapacity = bytes; }
	quint64 sessionMaxCapacity() const { return _sessionMaxCapacity; }
	void setSessionMaxCapacity(quint64 bytes) { _sessionMaxCapacity = bytes; }
	quint64 totalCurrentCapacity() const { return _totalCurrentCapacity; }
	void setTotalCurrentCapacity(quint64 bytes) { _totalCurrentCapacity = bytes; }
	quint64 totalMaxCapacity() const { return _totalMaxCapacity; }
	void setTotalMaxCapacity(quint64 bytes) { _totalMaxCapacity = bytes; }

	static QString switchStringByEnum(int value);
	static Switch switchEnumByString(const QString &text);
	static Switch switchEnumByBoolean(bool value);

protected:
	QVariant readProperty(const QString &key) override;
	QVector<QVariant> readProperties(const QString &head, const QVector<QString> &names) override;
	bool writeProperty(const QString &key, const QVariant &value) override;
	bool removeProperty(const QString &key) override;

	// Tells the views (PeerSignals) about a new pinyin name or picture.
	void notifyNameChanged(const QString &oldDisplayNameChars);
	void notifyPhotoChanged();

	// Empties the picture so that the next request builds it anew.
	void resetPhoto();
	// A picture by key: a key other than previousKey rebuilds it and tells the views; a blank
	// picture is built quietly. Without a key the fallback picture is taken.
	void updateKeyedPhoto(const QString &previousKey, const QString &key, const std::function<PeerImagePtr()> &fallback);

	// Assigns a text property and stores it; when the text changed, its lower-case pinyin form is
	// refreshed (a text without one keeps the old form). True when the text changed.
	bool setTransliterated(QString &member, QString &chars, const char *property, const QString &value);
	// The display name's pinyin form from a text (the text itself when it spells as nothing), told
	// to the views with the previous form.
	void updatePinyinName(const QString &text, QString &chars);

	QString _name;
	PeerImagePtr _photo;
	bool _photoComplete = true;
	QStringList _photoPeers;

private:
	QString _pexiId;
	bool _pushState = true;
	QString _lastMessage;
	QString _firstUnreadMessage;
	int _firstSeqNo = 0;
	QSharedPointer<PeerLink> _link;
	QAtomicInt _unreadNumber = 0;
	QAtomicInt _historyPulling = 0;
	quint64 _sessionCurrentCapacity = 0;
	quint64 _sessionMaxCapacity = 0;
	quint64 _totalCurrentCapacity = 0;
	quint64 _totalMaxCapacity = 0;
};

// The views' side of the peer records: the main widget connects to these. Nothing is emitted
// while nobody listens. Signals may come from any thread that changes or loads a record.
class PeerSignals : public QObject {
	Q_OBJECT

public:
	PeerSignals();

signals:
	// A peer's display name or pinyin name changed; the records pass an empty oldDN.
	void peerNameChanged(Xmpp::Peer *peer, QString oldDN, QString oldDNChars);
	void peerPhotoChanged(Xmpp::Peer *peer);
	void showPeerProfileSignal(QString peer);

private:
	friend class Peer;
	friend class PeerLink;
	bool listening(const QMetaMethod &signal) const { return isSignalConnected(signal); }
};

PeerSignals *peerSignals();

} // namespace Xmpp
