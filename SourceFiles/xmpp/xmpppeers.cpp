#include "xmpppeers.h"

#include "core/constants.h"
#include "storage/localdb.h"

namespace Xmpp {

User::User(const QString &name) : PersistentObject(kUserPropertyKeyFormat), _name(name) {
}

void User::setBindingId(const QString &bindingId) {
	_bindingId = bindingId;
	persist("bindingId", bindingId);
}

QVariant User::readProperty(const QString &key) {
	return Local::DB::getInfoValue(key, false);
}

bool User::writeProperty(const QString &key, const QVariant &value) {
	return Local::DB::putInfoValue(key, value);
}

bool User::removeProperty(const QString &key) {
	return Local::DB::deleteInfoValue(key);
}

Peers::~Peers() {
	qDeleteAll(_users);
}

User *Peers::user(const QString &id) {
	if (id.isEmpty()) {
		return nullptr;
	}
	QMutexLocker lock(&_mutex);
	if (User *known = _users.value(id)) {
		return known;
	}
	auto loaded = new User(id);
	if (!loaded->load()) {
		delete loaded;
		return nullptr;
	}
	_users.insert(id, loaded);
	return loaded;
}

Peers *peerData() {
	static Peers *peers = new Peers();
	return peers;
}

} // namespace Xmpp
