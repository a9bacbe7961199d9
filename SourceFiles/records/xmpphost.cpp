#include "xmpphost.h"

#include "core/hosts.h"

namespace Xmpp {
namespace {

Hosts::Slot<Host> &hostSlot() {
	static Hosts::Slot<Host> slot("Xmpp::Host");
	return slot;
}

const bool kHostRegistered = (hostSlot(), true);

} // namespace

QString Host::text(const QString &keyName, const TextTags &tags) {
	Hosts::defaultAnswered("Xmpp::Host::text");
	QString result = keyName;
	for (const auto &tag : tags) {
		result += '{' + tag.first + '=' + tag.second + '}';
	}
	return result;
}

QString Host::departmentName(quint64 departmentId) {
	Hosts::defaultAnswered("Xmpp::Host::departmentName");
	return QString();
}

QString Host::topicOf(const QString &text) {
	Hosts::defaultAnswered("Xmpp::Host::topicOf");
	return QString();
}

Host &host() {
	return hostSlot().get();
}

void setHost(Host *host) {
	hostSlot().install(host);
}

QString departmentName(quint64 departmentId) {
	return host().departmentName(departmentId);
}

QString uiText(const QString &keyName, const TextTags &tags) {
	return host().text(keyName, tags);
}

QString topicOf(const QString &text) {
	return host().topicOf(text);
}

} // namespace Xmpp
