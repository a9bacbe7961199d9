#include "persistentobject.h"

#include "core/constants.h"
#include "core/logs.h"
#include "core/session_identity.h"

#include <QCoreApplication>
#include <QMetaProperty>
#include <QMutex>
#include <QSet>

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

bool PersistentObject::load() {
	if (_keyFormat.isEmpty()) {
		return false;
	}
	const bool wasSaving = autoSave;
	autoSave = false;
	const QString id = objectId();
	const QMetaObject *meta = metaObject();
	bool ok = !id.isEmpty();
	for (int i = 2; ok && i < meta->propertyCount(); ++i) {
		if (quiting() || QCoreApplication::closingDown()) {
			return false;
		}
		const QMetaProperty property = meta->property(i);
		QVariant value = readProperty(storageKey(_keyFormat, { id, QString::fromLatin1(property.name()) }));
		if (i == 2 && value.isNull()) {
			ok = false;
			break;
		}
		if (!value.isValid()) {
			continue;
		}
		if (property.userType() == QMetaType::QStringList) {
			value = value.toStringList();
		} else if (property.userType() == QMetaType::QVariantMap) {
			value = value.toMap();
		}
		property.write(this, value); // a value of another type leaves the property as it is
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
