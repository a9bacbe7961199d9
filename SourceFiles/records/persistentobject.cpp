/*
 * Keeps the Qt properties of an object as separate key/value records. The property at index 1
 * supplies the id, those from index 2 on are stored, and a key is built from the key format, the
 * id and the property's name. The ways of loading meet in fill(), which writes the values into the
 * properties while autoSave is off. The read, write and remove functions defined here reach no
 * storage: they answer with an invalid value or false.
 */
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

#include <utility>

namespace Xmpp {

PersistentObject::PersistentObject(const QString &keyFormat) : _keyFormat(keyFormat) {
}

// Index 0 is QObject's own objectName, so index 1 is the first property declared below QObject.
// Declaration order is thus part of the storage layout: another property placed first would change
// the keys.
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

// Both vectors run in parallel: names[i] belongs to properties[i], and fill() relies on that when
// it asks for value i.
struct StoredClass {
	QVector<StoredProperty> properties;
	QVector<QString> names;
};

const StoredClass &storedProperties(const QMetaObject *meta) {
	static QMutex mutex;
	static QHash<const QMetaObject *, StoredClass> known;
	QMutexLocker lock(&mutex);
	auto found = known.find(meta);
	if (found == known.end()) {
		StoredClass stored;
		// Starts behind objectName and the id, as save() and remove() do; the property with index
		// 5 lands at position 3.
		for (int i = 2; i < meta->propertyCount(); ++i) {
			const QMetaProperty property = meta->property(i);
			stored.properties.append({ property, QString::fromLatin1(property.name()), property.userType() });
			stored.names.append(stored.properties.back().name);
		}
		found = known.insert(meta, stored);
	}
	// Entries are never removed or changed, so the reference outlives the lock.
	return *found;
}

} // namespace

bool PersistentObject::load() {
	return load(nullptr, nullptr);
}

// The single occurrence matters: a second "%2" further forward would put the name into the head,
// which then could not be shared by all properties.
bool PersistentObject::namedLast() const {
	return _keyFormat.endsWith(QLatin1String("%2")) && _keyFormat.count(QLatin1String("%2")) == 1;
}

// For a format such as "x/%1/%2" the head is made from "x/%1/", and appending a property name
// completes the key.
QString PersistentObject::storedHead(const QString &id) const {
	return namedLast() ? storageKey(_keyFormat.chopped(2), { id }) : QString();
}

const QVector<QString> &PersistentObject::storedNames(const QMetaObject *meta) {
	return storedProperties(meta).names;
}

bool PersistentObject::load(const char *keptName, QVariant *kept) {
	if (_keyFormat.isEmpty()) {
		return false;
	}
	const QString id = objectId();
	const QVector<QString> &names = storedNames(metaObject());
	// Formats that end in the property's name keep an object's records side by side: read together.
	if (!id.isEmpty() && namedLast()) {
		const QVector<QVariant> values = readProperties(storedHead(id), names);
		// value(i) rather than at(i): readProperties() may return just one null entry, and
		// positions past the end must read as invalid.
		return fill(id, [&](int i) { return values.value(i); }, keptName, kept);
	}
	return fill(id, [&](int i) { return readProperty(storageKey(_keyFormat, { id, names.at(i) })); }, keptName, kept);
}

// Takes values read beforehand, which must be in the order of storedNames(). Missing ones at the
// end count as never stored.
bool PersistentObject::loadFrom(const QVector<QVariant> &values, const char *keptName, QVariant *kept) {
	if (_keyFormat.isEmpty() || !namedLast()) {
		return false;
	}
	return fill(objectId(), [&](int i) { return values.value(i); }, keptName, kept);
}

bool PersistentObject::fill(const QString &id, const std::function<QVariant(int)> &valueAt, const char *keptName,
		QVariant *kept) {
	const bool wasSaving = autoSave;
	// Restoring the previous value instead of false keeps the flag set when one load runs inside
	// another.
	const bool wasLoading = std::exchange(_loading, true);
	// persist() and unpersist() test this flag, so a property write that reaches them does not
	// store the value just read.
	autoSave = false;
	bool ok = !id.isEmpty();
	const QVector<StoredProperty> &properties = storedProperties(metaObject()).properties;
	for (int i = 0; ok && i < properties.size(); ++i) {
		if (quiting() || QCoreApplication::closingDown()) {
			_loading = wasLoading;
			return false;
		}
		const StoredProperty &property = properties.at(i);
		QVariant value = valueAt(i);
		// The first stored property tells whether the record exists at all. If it is null, loading
		// fails before any property has been written.
		if (i == 0 && value.isNull()) {
			ok = false;
			break;
		}
		// Hands out the raw value, before conversion and before the validity test, so a property
		// never stored sets *kept to an invalid QVariant.
		if (kept && property.name == QLatin1String(keptName)) {
			*kept = value;
		}
		if (!value.isValid()) {
			// Never stored: the record's own default stays (a push state never written would
			// otherwise come back as muted after a restart).
			continue;
		}
		// Containers are brought to the declared type first. A value that can't be converted
		// becomes an empty list or map here, and that is then written.
		if (property.userType == QMetaType::QStringList) {
			value = value.toStringList();
		} else if (property.userType == QMetaType::QVariantMap) {
			value = value.toMap();
		}
		property.property.write(this, value); // a value of another type leaves the property as it is
	}
	autoSave = wasSaving;
	_loading = wasLoading;
	return ok;
}

// Writes regardless of autoSave. The result tells whether there was a key format and an id, not
// how the single writes went.
bool PersistentObject::save() {
	const QString id = objectId();
	if (_keyFormat.isEmpty() || id.isEmpty()) {
		return false;
	}
	const QMetaObject *meta = metaObject();
	for (int i = 2; i < meta->propertyCount(); ++i) {
		const QMetaProperty property = meta->property(i);
		QVariant value = property.read(this);
		// Enums are stored as plain numbers, so renumbering the enumerators changes the meaning of
		// records already stored.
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

QVector<QVariant> PersistentObject::readProperties(const QString &head, const QVector<QString> &names) {
	QVector<QVariant> values;
	values.reserve(names.size());
	QString key;
	key.reserve(head.size() + 32);
	for (const QString &name : names) {
		// resize(0) keeps the reserved buffer, so the keys are built one after another without a
		// new allocation for each.
		key.resize(0);
		key += head;
		key += name;
		values.append(readProperty(key));
		if (values.size() == 1 && values.front().isNull()) {
			break; // not stored: load() stops here
		}
	}
	return values;
}

bool PersistentObject::writeProperty(const QString &, const QVariant &) {
	return false;
}

bool PersistentObject::removeProperty(const QString &) {
	return false;
}

// With autoSave off, neither the key is built nor the storage touched, and nothing is reported.
void PersistentObject::persist(const char *name, const QVariant &value) {
	if (autoSave && !writeProperty(propertyKey(name), value)) {
		reportFailed(name);
	}
}

void PersistentObject::unpersist(const char *name) {
	if (autoSave && !removeProperty(propertyKey(name))) {
		reportFailed(name);
	}
}

void PersistentObject::reportFailed(const char *name) const {
	// Once per property name: a closed database would otherwise flood the log.
	static QMutex mutex;
	// Shared by all objects. The entry joins the object's actual class and the property, so a
	// failed write also silences a later failed removal of the same property.
	static QSet<QString> reported;
	QMutexLocker lock(&mutex);
	const QString family = QString::fromLatin1(metaObject()->className()) + '.' + QString::fromLatin1(name);
	if (!reported.contains(family)) {
		reported.insert(family);
		PEXI_LOG_WARN(QString("Xmpp Warning: storing %1 failed").arg(family));
	}
}

} // namespace Xmpp
