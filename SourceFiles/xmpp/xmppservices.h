#pragma once

// What the peer and message stores use of the layers above the network layer: the department
// directory, the language table, the hash-tag topics and the group top messages. The application
// installs the real services at start; until then the defaults below answer.

#include <QList>
#include <QPair>
#include <QString>

#include <functional>

namespace Xmpp {

using TextTags = QList<QPair<QString, QString>>; // tag name, value

struct UpperServices {
	// The name the department directory knows for an id; empty when unknown.
	std::function<QString(quint64 departmentId)> departmentName;
	// The current interface text of a language key given by its name ("lng_..."), with the named
	// tags replaced by their values; empty for an unknown key.
	std::function<QString(const QString &keyName, const TextTags &tags)> text;
	// The hash-tag topic a message text starts with; empty when none.
	std::function<QString(const QString &text)> topicOf;
	// Registers the topic of a stored text message.
	std::function<void(const QString &content)> topicFromMessage;
	// Forgets a removed message in the group's list of top messages.
	std::function<void(const QString &peer, const QString &uniqueId)> removeTopMessage;
};

// What the session manager asks of the application's managers, which sit above it (defaults:
// nothing happens).

struct SessionServices {
	std::function<void()> requestDepartments;
	std::function<void()> resetDepartments;
	// A page of department users arrived: the department table is rebuilt from the reply (the
	// payload text of a PublicUserDepartmentResponse), then each department's user count is set.
	std::function<void(const QByteArray &response)> loadDepartments;
	std::function<void(quint64 departmentId, quint64 count)> setDepartmentCount;
	std::function<void(const QString &user)> setTopicUser;
	std::function<void()> resetGroupTops;
	std::function<void(const QString &group, const QString &messageId)> preloadGroupTop;
	// The reachability check of the network monitor.
	std::function<void(const QString &host)> lookupHost;
	// Switches the security mode when the server configuration allows it.
	std::function<void(bool on)> setSecurityMode;
	std::function<void(const QString &self, const QString &host, quint16 port)> initSipUserAgent;
	std::function<void()> initConferenceEngine;
};

// Replaces the installed services; an empty function keeps its default. Safe from any thread.
void setUpperServices(const UpperServices &services);
void setSessionServices(const SessionServices &services);
// The installed session services, every member callable.
SessionServices sessionServices();

// Defaults: no department names, the key name itself as text (tags appended as "{tag=value}"),
// no topics, nothing to forget.
QString departmentName(quint64 departmentId);
QString uiText(const QString &keyName, const TextTags &tags = {});
QString topicOf(const QString &text);
void topicFromMessage(const QString &content);
void removeTopMessage(const QString &peer, const QString &uniqueId);

} // namespace Xmpp
