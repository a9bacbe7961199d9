#pragma once

#include "XcIq.h"

#include <QSet>

// The roster query (jabber:iq:roster): request, result, push and changes.
class XcRosterIq : public XcIq {
public:
	class Item {
	public:
		enum SubscriptionType {
			None = 0,
			From = 1,
			To = 2,
			Both = 3,
			Remove = 4,
			Unset = 8,
		};

		QString bareJid() const { return _bareJid; }
		void setBareJid(const QString &bareJid) { _bareJid = bareJid; }
		SubscriptionType subscriptionType() const { return _type; }
		void setSubscriptionType(SubscriptionType type) { _type = type; }
		QString name() const { return _name; }
		void setName(const QString &name) { _name = name; }
		QString ask() const { return _ask; }
		void setAsk(const QString &ask) { _ask = ask; }
		QSet<QString> groups() const { return _groups; }
		void setGroups(const QSet<QString> &groups) { _groups = groups; }

		QString getSubscriptionTypeStr() const;
		void setSubscriptionTypeFromStr(const QString &type);

		// For a QDomElement or an XcNode.
		template <typename Element>
		void parse(const Element &element);
		void toXml(QXmlStreamWriter *writer) const;

	private:
		QString _bareJid;
		SubscriptionType _type = Unset;
		QString _name;
		QString _ask;
		QSet<QString> _groups;
	};

	XcRosterIq();

	void addItem(const Item &item) { _items.append(item); }
	QList<Item> items() const { return _items; }

	// For a QDomElement or an XcNode.
	template <typename Element>
	static bool isRosterIq(const Element &element);

protected:
	void parseElementFromChild(const QDomElement &element) override;
	// Read from the light tree: a roster of thousands of contacts builds no DOM tree.
	bool parseElementFromNode(const XcNode &element) override;
	void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

private:
	template <typename Element>
	void parseItems(const Element &element);

	QList<Item> _items;
};
