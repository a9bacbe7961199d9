#include "persistentobject.h"

#include "core/constants.h"
#include "core/logs.h"
#include "core/session_identity.h"

#include <QCoreApplication>
#include <QMetaProperty>
#include <QMutex>
#include <QHash>
#include <QSet>
#include <QVector>

namespace Xmpp {

PersistentObject::PersistentObject(const QString &keyFormat) : _keyFormat(keyFormat) {
}

QString PersistentObject::objectId() const {
	const QMetaObject *meta = metaObject();
	return meta->propertyCount() > 1 ? meta->property(1).read(this).toString() : QString();
}

QString PersistentObject::propertyKey(const char *name) const {
	return storageKey(_keyFormat, { objectId(), QString::fromLatin1(name) });
}

namespace {

// What loading needs of each persisted property, worked out once per class: asking a property for
// its type looks the type's name up every time.
struct StoredProperty {
	QMetaProperty property;
	QString name;
	int userType = 0;
};

const QVector<StoredProperty> &storedProperties(const QMetaObject *meta) {
	static QMutex mutex;
	static QHash<const QMetaObject *, QVector<StoredProperty>> known;
	QMutexLocker lock(&mutex);
	auto found = known.find(meta);
	if (found == known.end()) {
		QVector<StoredProperty> properties;
		for (int i = 2; i < meta->propertyCount(); ++i) {
			const QMetaProperty property = meta->property(i);
			properties.append({ property, QString::fromLatin1(property.name()), property.userType() });
		}
		found = known.insert(meta, properties);
	}
	// Entries are never removed or changed, so the reference outlives the lock.
	return *found;
}

} // namespace

bool PersistentObject::load() {
	if (_keyFormat.isEmpty()) {
		return false;
	}
	const bool wasSaving = autoSave;
	autoSave = false;
	const QString id = objectId();
	bool ok = !id.isEmpty();
	// Formats that end in the property's name share everything before it.
	const bool namedLast = _keyFormat.endsWith(QLatin1String("%2")) && _keyFormat.count(QLatin1String("%2")) == 1;
	const QString head = namedLast ? storageKey(_keyFormat.chopped(2), { id }) : QString();
	QString key;
	key.reserve(head.size() + 32);
	const QVector<StoredProperty> &properties = storedProperties(metaObject());
	for (int i = 0; ok && i < properties.size(); ++i) {
		if (quiting() || QCoreApplication::closingDown()) {
			return false;
		}
		const StoredProperty &stored = properties.at(i);
		if (namedLast) {
			key.resize(0);
			key += head;
			key += stored.name;
		} else {
			key = storageKey(_keyFormat, { id, stored.name });
		}
		QVariant value = readProperty(key);
		if (i == 0 && value.isNull()) {
			ok = false;
			break;
		}
		if (!value.isValid()) {
			continue;
		}
		if (stored.userType == QMetaType::QStringList) {
			value = value.toStringList();
		} else if (stored.userType == QMetaType::QVariantMap) {
			value = value.toMap();
		}
		stored.property.write(this, value); // a value of another type leaves the property as it is
	}
	autoSave = wasSaving;
	return ok;
}

bool PersistentObject::save() {
	const QString id = objectId();
	if (_keyFormat.isEmpty() || id.isEmpty()) {
		return false;
	}
	const QMetaObject *meta = metaObject();
	for (int i = 2; i < meta->propertyCount(); ++i) {
		const QMetaProperty property = meta->property(i);
		QVariant value = property.read(this);
		if (property.isEnumType()) {
			value = QVariant(value.toInt());
		}
		writeProperty(storageKey(_keyFormat, { id, QString::fromLatin1(property.name()) }), value);
	}
	return true;
}

bool PersistentObject::remove() {
	const QString id = objectId();
	if (_keyFormat.isEmpty() || id.isEmpty()) {
		return false;
	}
	const QMetaObject *meta = metaObject();
	for (int i = 2; i < meta->propertyCount(); ++i) {
		removeProperty(storageKey(_keyFormat, { id, QString::fromLatin1(meta->property(i).name()) }));
	}
	return true;
}

QVariant PersistentObject::readProperty(const QString &) {
	return QVariant();
}

bool PersistentObject::writeProperty(const QString &, const QVariant &) {
	return false;
}

bool PersistentObject::removeProperty(const QString &) {
	return false;
}

void PersistentObject::persist(const char *name, const QVariant &value) {
	if (!autoSave) {
		return;
	}
	if (!writeProperty(propertyKey(name), value)) {
		// Once per property name: a closed database would otherwise flood the log.
		static QMutex mutex;
		static QSet<QString> reported;
		QMutexLocker lock(&mutex);
		const QString family = QString::fromLatin1(metaObject()->className()) + '.' + QString::fromLatin1(name);
		if (!reported.contains(family)) {
			reported.insert(family);
			PEXI_LOG_WARN(QString("Xmpp Warning: storing %1 failed").arg(family));
		}
	}
}

} // namespace Xmpp
