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

	// The answer to this request may be larger than a stanza may be (the stream's answer bound
	// holds for it instead); set on a request before it is sent.
	bool largeAnswer() const;
	void setLargeAnswer(bool large);

	void parse(const QDomElement &element) override;
	// A received element read without its DOM tree; subclasses that read only DOM elements are
	// given the node's DOM tree.
	void parse(const XcNode &node);
	void toXml(QXmlStreamWriter *writer) const override;

protected:
	virtual void parseElementFromChild(const QDomElement &element);
	// The same from a received node, for a subclass that reads nodes exactly as it reads DOM
	// elements (one template body): it overrides both and returns true. False: the subclass reads
	// only DOM elements. A subclass overriding the DOM form of a class that reads nodes must
	// override this one too.
	virtual bool parseElementFromNode(const XcNode &element);
	virtual void toXmlElementFromChild(QXmlStreamWriter *writer) const;

private:
	template <typename Element>
	void parseIq(const Element &element);

	QSharedDataPointer<XcIqPrivate> d;
};

Q_DECLARE_METATYPE(XcIq)
