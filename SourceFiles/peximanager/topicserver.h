#pragma once

// Hash-tag topics: a chat text that begins with "#", a word of 1 to 100 characters and white space
// names the topic of that word (the subject). Each subject is one stored Topic whose id is the MD5 of
// the subject's UTF-8 bytes; the signed-in user's topic ids are kept most recently used first.
// Used from the GUI thread and from the threads that store messages.

#include "records/persistentobject.h"

#include <QMap>
#include <QMutex>
#include <QSharedPointer>
#include <QStringList>

class Topic : public Xmpp::PersistentObject {
	Q_OBJECT
	Q_PROPERTY(QString topicID READ topicID)
	Q_PROPERTY(QString subject READ subject WRITE setSubject)
	Q_PROPERTY(QString lastMsgUid READ lastMsgUid WRITE setLastMsgUid)
	Q_PROPERTY(QString lastWith READ lastWith WRITE setLastWith)

public:
	explicit Topic(const QString &id);
	~Topic();

	// The word after "#" when the text begins with "#", 1 to 100 characters that are not white space
	// and a white-space character; else empty.
	static QString subjectFromText(const QString &text);
	// The whole text is a topic mark and nothing else: "#" or white space, one word of 1 to 100
	// characters, white space to the end.
	static bool isTopicOnly(const QString &text);
	// The id of a subject: MD5 of its UTF-8 bytes, lower-case hex.
	static QString idOf(const QString &subject);

	QString topicID() const { return _topicID; }
	QString subject() const { return _subject; }
	QString lastMsgUid() const { return _lastMsgUid; }
	QString lastWith() const { return _lastWith; }
	void setSubject(const QString &subject);
	void setLastMsgUid(const QString &uid);
	void setLastWith(const QString &with);

	QString toString() const;

protected:
	QVariant readProperty(const QString &key) override;
	bool writeProperty(const QString &key, const QVariant &value) override;
	bool removeProperty(const QString &key) override;

private:
	void change(QString &member, const char *name, const QString &value);

	QString _topicID;
	QString _subject;
	QString _lastMsgUid;
	QString _lastWith;
};

class TopicServer : public QObject {
	Q_OBJECT

public:
	static TopicServer *instance();

	TopicServer();
	~TopicServer();

	// The signed-in user whose list is kept; another user empties the table before the list is read.
	void setOwner(const QString &owner);
	QString owner() const;
	// Registers the topic a text names and returns its id; empty when it names none or there is no
	// owner. moveToFront: the topic becomes the most recent one; else it is only added at the end.
	QString topicFromMessage(const QString &text, bool moveToFront);
	QString addTopic(const QString &subject, bool moveToFront);
	QStringList topicList() const;
	// The topic of an id, loaded when needed; null when nothing is stored for it.
	QSharedPointer<Topic> topic(const QString &id);

	// Debug output (category "pexi.topics", off by default): ids, and per topic its id and the
	// length of its subject; the subjects themselves are message text and stay out of the output.
	void printOrderedTopicList() const;
	void printAllTopicInfo() const;

private:
	void saveListLocked();
	void printOrderedTopicListLocked() const;
	void printAllTopicInfoLocked() const;

	QString _owner;
	mutable QMutex _mutex;
	QStringList _topicIds;
	QMap<QString, QSharedPointer<Topic>> _topics;
};
