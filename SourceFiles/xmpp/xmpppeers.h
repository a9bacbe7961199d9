#pragma once

// Peers as the network layer keeps them. So far only what the message layer reads: a user's record
// with its binding id, loaded from the info database on first use.

#include "persistentobject.h"

#include <QHash>
#include <QMutex>

namespace Xmpp {

class User : public PersistentObject {
	Q_OBJECT
	Q_PROPERTY(QString name READ name WRITE setName)
	Q_PROPERTY(QString bindingId READ bindingId WRITE setBindingId)

public:
	explicit User(const QString &name);

	QString name() const { return _name; }
	void setName(const QString &name) { _name = name; }
	// The bound security device; its kind is the part before "_". Empty when none is bound.
	QString bindingId() const { return _bindingId; }
	void setBindingId(const QString &bindingId);

protected:
	QVariant readProperty(const QString &key) override;
	bool writeProperty(const QString &key, const QVariant &value) override;
	bool removeProperty(const QString &key) override;

private:
	QString _name;
	QString _bindingId;
};

class Peers {
public:
	~Peers();
	// The user's record, loaded on first use; null when nothing is stored for the id.
	User *user(const QString &id);

private:
	QMutex _mutex;
	QHash<QString, User *> _users;
};

Peers *peerData();

} // namespace Xmpp
