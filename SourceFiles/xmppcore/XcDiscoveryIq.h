#pragma once

#include <QMetaType>
#include "XcDataForm.h"
#include "XcIq.h"

#include <QStringList>

// XEP-0030 service discovery: information and items queries.
class XcDiscoveryIq : public XcIq {
public:
	class Identity {
	public:
		QString category() const { return _category; }
		void setCategory(const QString &category) { _category = category; }
		QString language() const { return _language; }
		void setLanguage(const QString &language) { _language = language; }
		QString name() const { return _name; }
		void setName(const QString &name) { _name = name; }
		QString type() const { return _type; }
		void setType(const QString &type) { _type = type; }

	private:
		QString _category;
		QString _language;
		QString _name;
		QString _type;
	};

	class Item {
	public:
		QString jid() const { return _jid; }
		void setJid(const QString &jid) { _jid = jid; }
		QString name() const { return _name; }
		void setName(const QString &name) { _name = name; }
		QString node() const { return _node; }
		void setNode(const QString &node) { _node = node; }

	private:
		QString _jid;
		QString _name;
		QString _node;
	};

	enum QueryType {
		InfoQuery = 0,
		ItemsQuery,
	};

	XcDiscoveryIq();

	QStringList features() const { return _features; }
	void setFeatures(const QStringList &features) { _features = features; }
	QList<Identity> identities() const { return _identities; }
	void setIdentities(const QList<Identity> &identities) { _identities = identities; }
	QList<Item> items() const { return _items; }
	void setItems(const QList<Item> &items) { _items = items; }
	XcDataForm form() const { return _form; }
	void setForm(const XcDataForm &form) { _form = form; }
	QString queryNode() const { return _queryNode; }
	void setQueryNode(const QString &node) { _queryNode = node; }
	QueryType queryType() const { return _queryType; }
	void setQueryType(QueryType type) { _queryType = type; }

	// The raw SHA-1 of the XEP-0115 verification string.
	QByteArray verificationString() const;

	// For a QDomElement or an XcNode.
	template <typename Element>
	static bool isDiscoveryIq(const Element &element);

protected:
	void parseElementFromChild(const QDomElement &element) override;
	void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

private:
	QStringList _features;
	QList<Identity> _identities;
	QList<Item> _items;
	XcDataForm _form;
	QString _queryNode;
	QueryType _queryType = InfoQuery;
};

Q_DECLARE_METATYPE(XcDiscoveryIq)
