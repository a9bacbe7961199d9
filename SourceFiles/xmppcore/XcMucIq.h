/*
 * Two IQ types for room administration and room configuration. Each starts as a Get, keeps its
 * payload as a value, and overrides the pair of methods that read and write the IQ's child
 * element.
 */
#pragma once

#include "XcDataForm.h"
#include "XcIq.h"
#include "XcMucItem.h"

// XEP-0045 administration: occupant items.
class XcMucAdminIq : public XcIq {
public:
	XcMucAdminIq();

	// Returns a copy; changes to it take effect through setItems().
	QList<XcMucItem> items() const { return _items; }
	void setItems(const QList<XcMucItem> &items) { _items = items; }

	// For a QDomElement or an XcNode.
	template <typename Element>
	static bool isMucAdminIq(const Element &element);

protected:
	void parseElementFromChild(const QDomElement &element) override;
	void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

private:
	// Written in this order, and appended to in stanza order when parsing.
	QList<XcMucItem> _items;
};

// XEP-0045 room configuration.
class XcMucOwnerIq : public XcIq {
public:
	XcMucOwnerIq();

	XcDataForm form() const { return _form; }
	void setForm(const XcDataForm &form) { _form = form; }

	// For a QDomElement or an XcNode.
	template <typename Element>
	static bool isMucOwnerIq(const Element &element);

protected:
	void parseElementFromChild(const QDomElement &element) override;
	void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

private:
	XcDataForm _form;
};
