#pragma once

#include "XcNode.h"

#include <QDomElement>
#include <QStringList>

class QXmlStreamWriter;
class XcElementPrivate;

// A generic XML element: tag, attributes, text and children. Handles are explicitly shared:
// copies refer to the same node, and changes through one are seen through the others.
class XcElement {
public:
	XcElement();
	XcElement(const QDomElement &element);
	// The same element as from the DOM tree of the received element, without building that tree.
	XcElement(const XcNode &node);
	XcElement(const XcElement &other);
	~XcElement();
	XcElement &operator=(const XcElement &other);

	QString tagName() const;
	void setTagName(const QString &tagName);
	bool isNull() const;

	QString value() const;
	void setValue(const QString &value);

	QString attribute(const QString &name) const;
	QStringList attributeNames() const;
	void setAttribute(const QString &name, const QString &value);

	void appendChild(const XcElement &child);
	void removeChild(const XcElement &child);
	XcElement firstChildElement(const QString &name = QString()) const;
	XcElement nextSiblingElement(const QString &name = QString()) const;

	QDomElement sourceDomElement() const;

	void toXml(QXmlStreamWriter *writer) const;

private:
	explicit XcElement(XcElementPrivate *other);

	XcElementPrivate *d;
};
// A handle is one pointer: lists (a stanza's extensions) hold it in place, not in a node of its own.
Q_DECLARE_TYPEINFO(XcElement, Q_MOVABLE_TYPE);
