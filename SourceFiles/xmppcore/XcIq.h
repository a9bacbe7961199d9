#pragma once

#include <QMetaType>
#include "XcStanza.h"

class XcIqPrivate;

// The info/query stanza. Every IQ draws a fresh id when it is built.
class XcIq : public XcStanza {
public:
	enum Type {
		Error = 0,
		Get,
		Set,
		Result,
	};

	XcIq(XcIq::Type type = XcIq::Get);
	XcIq(const XcIq &other);
	~XcIq() override;
	XcIq &operator=(const XcIq &other);

	Type type() const;
	void setType(Type type);

	static QString typeName(Type type);

	void parse(const QDomElement &element) override;
	// A received element read without its DOM tree; subclasses read their DOM tree.
	void parse(const XcNode &node);
	void toXml(QXmlStreamWriter *writer) const override;

protected:
	virtual void parseElementFromChild(const QDomElement &element);
	virtual void toXmlElementFromChild(QXmlStreamWriter *writer) const;

private:
	template <typename Element>
	void parseIq(const Element &element);

	QSharedDataPointer<XcIqPrivate> d;
};

Q_DECLARE_METATYPE(XcIq)
