#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>

namespace Xmpp {

// Base of objects that keep every property under its own key: the key of property N is the key
// format with %1 = the object's id (meta-property 1) and %2 = the name of property N. Properties from
// index 2 on are persisted; where they are kept is the subclass's choice (the three virtuals).
// Deliberately without a meta-object of its own, so that a subclass's first property has index 1.
class PersistentObject : public QObject {
public:
	explicit PersistentObject(const QString &keyFormat);

	// While true every property setter writes its property through at once. Objects built for
	// display or hand-over switch it off before they are filled.
	bool autoSave = true;

	bool saving() const { return autoSave; }
	void setSaving(bool saving) { autoSave = saving; }
	QString keyFormat() const { return _keyFormat; }

	// Reads every persisted property with saving off. False when the format or the id is empty,
	// when property 2 is not stored, or when the application is quitting (saving then stays off).
	// A key that is not stored leaves its property at the value it has.
	bool load();
	// Writes every persisted property, whatever autoSave says (enumerations as their integers).
	// False when the format or the id is empty.
	bool save();
	// Removes the keys of every persisted property. False when the format or the id is empty.
	bool remove();

	QString objectId() const;
	QString propertyKey(const char *name) const;
	// Where the records of the object id start when the key format ends in the property's name
	// (so the records lie side by side), else empty; with storedNames(), the keys load() reads.
	QString storedHead(const QString &id) const;
	// The names of the persisted properties of a class, in the order load() applies them.
	static const QVector<QString> &storedNames(const QMetaObject *meta);

protected:
	// As load(), handing back the stored value of one property as it was read.
	bool load(const char *keptName, QVariant *kept);
	// As load(keptName, kept) from records read beforehand: values[i] under storedHead() and
	// storedNames()[i]. False for a format without a stored head.
	bool loadFrom(const QVector<QVariant> &values, const char *keptName, QVariant *kept);
	virtual QVariant readProperty(const QString &key);
	// The properties head + names[i]; by default one readProperty after the other, none after a
	// first one that is not stored.
	virtual QVector<QVariant> readProperties(const QString &head, const QVector<QString> &names);
	virtual bool writeProperty(const QString &key, const QVariant &value);
	virtual bool removeProperty(const QString &key);

	// Whether the properties are being filled from their stored records (load()).
	bool loading() const { return _loading; }
	// Stores one property when saving is on.
	void persist(const char *name, const QVariant &value);
	// Removes one property's record when saving is on: it reads back as the property's default.
	void unpersist(const char *name);
	// Assigns a member and stores it as its property.
	template <typename Type>
	void assign(Type &member, const char *name, const Type &value) {
		member = value;
		persist(name, QVariant::fromValue(value));
	}

private:
	bool namedLast() const;
	void reportFailed(const char *name) const;
	// Applies valueAt(i) to persisted property i, with saving off, as load() does.
	bool fill(const QString &id, const std::function<QVariant(int)> &valueAt, const char *keptName, QVariant *kept);

	QString _keyFormat;
	bool _loading = false;
};

} // namespace Xmpp
