#include "peximanager/topicserver.h"

#include "core/constants.h"
#include "storage/localdb.h"

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QMutexLocker>

namespace {

Q_LOGGING_CATEGORY(lcTopics, "pexi.topics", QtWarningMsg)

constexpr int kMaxSubjectLength = 100;

// The run of characters from position that are not white space.
int wordLength(const QString &text, int position) {
	auto end = position;
	while (end < text.size() && !text.at(end).isSpace()) {
		++end;
	}
	return end - position;
}

} // namespace

Topic::Topic(const QString &id) : PersistentObject(kTopicPropertyKeyFormat), _topicID(id) {
}

Topic::~Topic() {
	qCDebug(lcTopics) << "Topic:" << _topicID << " ~Topic";
}

QString Topic::subjectFromText(const QString &text) {
	if (!text.startsWith(QLatin1Char('#'))) {
		return QString();
	}
	const auto length = wordLength(text, 1);
	if (length < 1 || length > kMaxSubjectLength || 1 + length >= text.size()) {
		return QString();
	}
	return text.mid(1, length);
}

bool Topic::isTopicOnly(const QString &text) {
	auto position = 0;
	if (text.startsWith(QLatin1Char('#'))) {
		position = 1;
	} else {
		while (position < text.size() && text.at(position).isSpace()) {
			++position;
		}
		if (!position) {
			return false;
		}
	}
	const auto length = wordLength(text, position);
	if (length < 1 || length > kMaxSubjectLength) {
		return false;
	}
	position += length;
	if (position == text.size()) {
		return false;
	}
	while (position < text.size() && text.at(position).isSpace()) {
		++position;
	}
	return position == text.size();
}

QString Topic::idOf(const QString &subject) {
	// UTF-8 whatever the locale: equal subjects give equal ids on every machine.
	return QString::fromLatin1(QCryptographicHash::hash(subject.toUtf8(), QCryptographicHash::Md5).toHex());
}

void Topic::change(QString &member, const char *name, const QString &value) {
	if (member == value) {
		return;
	}
	member = value;
	persist(name, value);
}

void Topic::setSubject(const QString &subject) {
	change(_subject, "subject", subject);
}

void Topic::setLastMsgUid(const QString &uid) {
	change(_lastMsgUid, "lastMsgUid", uid);
}

void Topic::setLastWith(const QString &with) {
	change(_lastWith, "lastWith", with);
}

QString Topic::toString() const {
	return QStringLiteral("topicID:%1, subject:%2, lastMsgUid:%3, firstWith:%4")
		.arg(_topicID, _subject, _lastMsgUid, _lastWith);
}

QVariant Topic::readProperty(const QString &key) {
	return Local::DB::getMessageValue(key, false);
}

bool Topic::writeProperty(const QString &key, const QVariant &value) {
	return Local::DB::putMessageValue(key, value);
}

bool Topic::removeProperty(const QString &key) {
	return Local::DB::deleteMessageValue(key);
}

TopicServer *TopicServer::instance() {
	static TopicServer *server = new TopicServer();
	return server;
}

TopicServer::TopicServer() = default;
TopicServer::~TopicServer() = default;

void TopicServer::setOwner(const QString &owner) {
	QMutexLocker lock(&_mutex);
	if (owner != _owner) {
		_owner.clear();
		_topics.clear();
		_topicIds.clear();
	}
	_owner = owner;
	if (!_owner.isEmpty()) {
		_topicIds = Local::DB::getMessageValue(storageKey(kTopicListOwnerKeyFormat, { _owner }), false)
			.toStringList();
	}
	printOrderedTopicListLocked();
	printAllTopicInfoLocked();
}

QString TopicServer::owner() const {
	QMutexLocker lock(&_mutex);
	return _owner;
}

QString TopicServer::topicFromMessage(const QString &text, bool moveToFront) {
	return addTopic(Topic::subjectFromText(text), moveToFront);
}

QString TopicServer::addTopic(const QString &subject, bool moveToFront) {
	if (subject.isEmpty()) {
		return QString();
	}
	const auto id = Topic::idOf(subject);
	QMutexLocker lock(&_mutex);
	if (_owner.isEmpty()) {
		return QString();
	}
	if (!_topics.contains(id)) {
		QSharedPointer<Topic> topic(new Topic(id));
		if (!topic->load()) {
			topic->setSubject(subject);
		}
		_topics.insert(id, topic);
	}
	if (moveToFront) {
		if (_topicIds.isEmpty() || _topicIds.front() != id) {
			_topicIds.removeAll(id);
			_topicIds.prepend(id);
			saveListLocked();
		}
	} else if (!_topicIds.contains(id)) {
		_topicIds.append(id);
		saveListLocked();
	}
	printOrderedTopicListLocked();
	printAllTopicInfoLocked();
	return id;
}

QStringList TopicServer::topicList() const {
	QMutexLocker lock(&_mutex);
	return _topicIds;
}

QSharedPointer<Topic> TopicServer::topic(const QString &id) {
	if (id.isEmpty()) {
		return nullptr;
	}
	QMutexLocker lock(&_mutex);
	if (const auto known = _topics.value(id)) {
		return known;
	}
	QSharedPointer<Topic> loaded(new Topic(id));
	if (!loaded->load()) {
		return nullptr;
	}
	_topics.insert(id, loaded);
	return loaded;
}

void TopicServer::saveListLocked() {
	Local::DB::putMessageValue(storageKey(kTopicListOwnerKeyFormat, { _owner }), _topicIds);
}

void TopicServer::printOrderedTopicList() const {
	QMutexLocker lock(&_mutex);
	printOrderedTopicListLocked();
}

void TopicServer::printAllTopicInfo() const {
	QMutexLocker lock(&_mutex);
	printAllTopicInfoLocked();
}

void TopicServer::printOrderedTopicListLocked() const {
	if (!lcTopics().isDebugEnabled()) {
		return;
	}
	qCDebug(lcTopics).noquote() << "ordered topic id list" << QStringLiteral("[%1]").arg(_topicIds.join(QStringLiteral(", ")));
}

void TopicServer::printAllTopicInfoLocked() const {
	if (!lcTopics().isDebugEnabled()) {
		return;
	}
	qCDebug(lcTopics) << "print topic:";
	for (const auto &topic : _topics) {
		qCDebug(lcTopics).noquote() << QStringLiteral("topicID:%1, subject:(%2 characters), lastMsgUid:%3, firstWith:%4")
			.arg(topic->topicID()).arg(topic->subject().size()).arg(topic->lastMsgUid(), topic->lastWith());
	}
	qCDebug(lcTopics) << "print topic end";
}
