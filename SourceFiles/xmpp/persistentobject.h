#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>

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

protected:
	// As load(), handing back the stored value of one property as it was read.
	bool load(const char *keptName, QVariant *kept);
	virtual QVariant readProperty(const QString &key);
	// The properties head + names[i]; by default one readProperty after the other, none after a
	// first one that is not stored.
	virtual QVector<QVariant> readProperties(const QString &head, const QVector<QString> &names);
	virtual bool writeProperty(const QString &key, const QVariant &value);
	virtual bool removeProperty(const QString &key);

	// Stores one property when saving is on.
	void persist(const char *name, const QVariant &value);
	// Assigns a member and stores it as its property.
	template <typename Type>
	void assign(Type &member, const char *name, const Type &value) {
		member = value;
		persist(name, QVariant::fromValue(value));
	}

private:
	QString _keyFormat;
};

} // namespace Xmpp
