/*
 * Routes the questions the session layer asks its host to functions or pictures supplied by a
 * test, and falls back to the base host's answer where none was supplied. One process-wide host
 * object holds both sets behind a mutex, and each set can be replaced without touching the other.
 * Installing functions also renews the message store connections, while installing pictures leaves
 * those connections alone.
 */
#pragma once

// The session layer's host answered by plain functions set per test, and the message store's
// topic signals followed by them: what the language table, the department directory, the topic
// list and the data registry would answer in the program. setUpperServices({}) puts the
// defaults back.

#include "xmppmessagestore.h"
#include "xmpphost.h"

#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QSharedPointer>

#include <functional>
#include <memory>

// An empty member is valid: a question then gets the base host's answer, and a follower is not
// connected at all.
struct UpperServices {
	std::function<QString(quint64 departmentId)> departmentName;
	std::function<QString(const QString &keyName, const Xmpp::TextTags &tags)> text;
	std::function<QString(const QString &text)> topicOf;
	// Followers of the message store's textMessageSeen and messageRemoved.
	std::function<void(const QString &content)> topicFromMessage;
	std::function<void(const QString &peer, const QString &uniqueId)> removeTopMessage;
};

// The pictures a test hands to the records in place of the registry's.
class TestPictures {
public:
	virtual ~TestPictures() = default;
	virtual Xmpp::PeerImagePtr cloudImage(const QString &owner, const QString &key) = 0;
	virtual Xmpp::PeerImagePtr defaultUserAvatar(int index) = 0;
	virtual Xmpp::PeerImagePtr defaultGroupAvatar() = 0;
	virtual Xmpp::PeerImagePtr defaultChannelAvatar() = 0;
	virtual Xmpp::PeerImagePtr defaultBotAvatar() = 0;
};

class TestUpperHost final : public Xmpp::Host {
public:
	void set(const UpperServices &services) {
		QMutexLocker lock(&_mutex);
		_services = services;
	}
	void setPictures(QSharedPointer<TestPictures> pictures) {
		QMutexLocker lock(&_mutex);
		_pictures = pictures;
	}

	QString text(const QString &keyName, const Xmpp::TextTags &tags) override {
		// The function is copied under the lock but called after its release. The mutex is not
		// recursive, so an answer that itself asks the host or replaces the services would
		// deadlock if the lock were still held.
		const auto answer = services().text;
		return answer ? answer(keyName, tags) : Host::text(keyName, tags);
	}
	QString departmentName(quint64 departmentId) override {
		const auto answer = services().departmentName;
		return answer ? answer(departmentId) : Host::departmentName(departmentId);
	}
	QString topicOf(const QString &text) override {
		const auto answer = services().topicOf;
		return answer ? answer(text) : Host::topicOf(text);
	}
	Xmpp::PeerImagePtr cloudImage(const QString &owner, const QString &key) override {
		// The local shared pointer keeps the pictures alive through the call, even if another set
		// is installed meanwhile.
		const auto source = pictures();
		return source ? source->cloudImage(owner, key) : Host::cloudImage(owner, key);
	}
	Xmpp::PeerImagePtr defaultUserAvatar(int index) override {
		const auto source = pictures();
		return source ? source->defaultUserAvatar(index) : Host::defaultUserAvatar(index);
	}
	Xmpp::PeerImagePtr defaultGroupAvatar() override {
		const auto source = pictures();
		return source ? source->defaultGroupAvatar() : Host::defaultGroupAvatar();
	}
	Xmpp::PeerImagePtr defaultChannelAvatar() override {
		const auto source = pictures();
		return source ? source->defaultChannelAvatar() : Host::defaultChannelAvatar();
	}
	Xmpp::PeerImagePtr defaultBotAvatar() override {
		const auto source = pictures();
		return source ? source->defaultBotAvatar() : Host::defaultBotAvatar();
	}

	UpperServices services() {
		QMutexLocker lock(&_mutex);
		return _services;
	}

private:
	QSharedPointer<TestPictures> pictures() {
		QMutexLocker lock(&_mutex);
		return _pictures;
	}

	QMutex _mutex;
	UpperServices _services;
	QSharedPointer<TestPictures> _pictures;
};

inline TestUpperHost &testUpperHost() {
	static TestUpperHost host;
	return host;
}

// Answers the session layer's questions with these functions (empty ones: the defaults).
inline void setUpperServices(const UpperServices &services) {
	static std::unique_ptr<QObject> followers;
	// Destroying the previous context object disconnects its lambdas. This comes before the new
	// services are set, so a follower left out of them does not stay connected to call an empty
	// function.
	followers = std::make_unique<QObject>();
	auto &host = testUpperHost();
	host.set(services);
	Xmpp::setHost(&host);
	if (services.topicFromMessage) {
		// Being direct, the connection runs the follower in the emitting thread before the emit
		// returns. The lambda looks the function up at each signal.
		QObject::connect(Xmpp::messageData(), &Xmpp::Messages::textMessageSeen, followers.get(),
			[](const QString &content) { testUpperHost().services().topicFromMessage(content); },
			Qt::DirectConnection);
	}
	if (services.removeTopMessage) {
		QObject::connect(Xmpp::messageData(), &Xmpp::Messages::messageRemoved, followers.get(),
			[](const QString &peer, const QString &id) { testUpperHost().services().removeTopMessage(peer, id); },
			Qt::DirectConnection);
	}
}

// A null pointer brings back the base host's pictures; functions set earlier stay in force.
inline void setTestPictures(QSharedPointer<TestPictures> pictures) {
	testUpperHost().setPictures(pictures);
	Xmpp::setHost(&testUpperHost());
}
