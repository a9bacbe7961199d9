#include "XcElement.h"

#include <QAtomicInt>
#include <QMap>
#include <QTextStream>
#include <QVector>
#include <QXmlStreamWriter>

class XcElementPrivate {
public:
	XcElementPrivate() = default;
	XcElementPrivate(const QDomElement &element, XcElementPrivate *parent);
	~XcElementPrivate();

	QAtomicInt counter = 1;
	XcElementPrivate *parent = nullptr;
	QMap<QString, QString> attributes;
	QVector<XcElementPrivate*> children;
	QString name;
	QString value;
	// The DOM element the node was built from; serialised only when asked for, since most
	// received extensions are never turned back into DOM.
	QDomElement source;
};

XcElementPrivate::XcElementPrivate(const QDomElement &element, XcElementPrivate *parent)
: parent(parent) {
	if (element.isNull()) {
		return;
	}
	name = element.localName().isEmpty() ? element.tagName() : element.localName();
	const auto ns = element.namespaceURI();
	const auto parentNs = element.parentNode().namespaceURI();
	if (!ns.isEmpty() && ns != parentNs) {
		attributes.insert(QStringLiteral("xmlns"), ns);
	}
	const auto attrs = element.attributes();
	for (int i = 0; i < attrs.size(); ++i) {
		const auto attr = attrs.item(i).toAttr();
		const auto localName = attr.localName().isEmpty() ? attr.name() : attr.localName();
		attributes.insert(localName, attr.value());
	}
	for (auto n = element.firstChild(); !n.isNull(); n = n.nextSibling()) {
		if (n.isElement()) {
			children.append(new XcElementPrivate(n.toElement(), this));
		} else if (n.isText()) {
			value += n.toText().data();
		}
	}
	source = element;
}

XcElementPrivate::~XcElementPrivate() {
	for (const auto child : qAsConst(children)) {
		if (!child->counter.deref()) {
			delete child;
		}
	}
}

XcElement::XcElement() : d(new XcElementPrivate()) {
}

XcElement::XcElement(const QDomElement &element) : d(new XcElementPrivate(element, nullptr)) {
}

XcElement::XcElement(XcElementPrivate *other) : d(other) {
	d->counter.ref();
}

XcElement::XcElement(const XcElement &other) : d(other.d) {
	d->counter.ref();
}

XcElement::~XcElement() {
	if (!d->counter.deref()) {
		delete d;
	}
}

XcElement &XcElement::operator=(const XcElement &other) {
	other.d->counter.ref();
	if (!d->counter.deref()) {
		delete d;
	}
	d = other.d;
	return *this;
}

QString XcElement::tagName() const {
	return d->name;
}

void XcElement::setTagName(const QString &tagName) {
	d->name = tagName;
}

bool XcElement::isNull() const {
	return d->name.isEmpty();
}

QString XcElement::value() const {
	return d->value;
}

void XcElement::setValue(const QString &value) {
	d->value = value;
}

QString XcElement::attribute(const QString &name) const {
	return d->attributes.value(name);
}

QStringList XcElement::attributeNames() const {
	return d->attributes.keys();
}

void XcElement::setAttribute(const QString &name, const QString &value) {
	d->attributes.insert(name, value);
}

void XcElement::appendChild(const XcElement &child) {
	if (child.d->parent == d) {
		return;
	}
	if (child.d->parent) {
		// The old parent's reference passes to this node.
		child.d->parent->children.removeAll(child.d);
	} else {
		child.d->counter.ref();
	}
	child.d->parent = d;
	d->children.append(child.d);
}

void XcElement::removeChild(const XcElement &child) {
	if (child.d->parent != d) {
		return;
	}
	d->children.removeAll(child.d);
	child.d->parent = nullptr;
	// The caller's handle keeps the node alive, so the count cannot reach zero here.
	child.d->counter.deref();
}

XcElement XcElement::firstChildElement(const QString &name) const {
	for (const auto child : qAsConst(d->children)) {
		if (name.isEmpty() || child->name == name) {
			return XcElement(child);
		}
	}
	return XcElement();
}

XcElement XcElement::nextSiblingElement(const QString &name) const {
	if (!d->parent) {
		return XcElement();
	}
	const auto &siblings = d->parent->children;
	for (int i = siblings.indexOf(d) + 1; i < siblings.size(); ++i) {
		if (name.isEmpty() || siblings.at(i)->name == name) {
			return XcElement(siblings.at(i));
		}
	}
	return XcElement();
}

QDomElement XcElement::sourceDomElement() const {
	if (d->source.isNull()) {
		return QDomElement();
	}
	QByteArray serialized;
	{
		QTextStream stream(&serialized);
		d->source.save(stream, 0);
	}
	QDomDocument doc;
	if (!doc.setContent(serialized, true)) {
		qWarning("[XmppCore] XcElement::sourceDomElement(): cannot parse source element");
		return QDomElement();
	}
	return doc.documentElement();
}

void XcElement::toXml(QXmlStreamWriter *writer) const {
	if (isNull()) {
		return;
	}
	writer->writeStartElement(d->name);
	const auto xmlns = d->attributes.constFind(QStringLiteral("xmlns"));
	if (xmlns != d->attributes.cend()) {
		writer->writeAttribute(QStringLiteral("xmlns"), xmlns.value());
	}
	for (auto i = d->attributes.cbegin(); i != d->attributes.cend(); ++i) {
		if (i.key() != QLatin1String("xmlns") && !i.value().isEmpty()) {
			writer->writeAttribute(i.key(), i.value());
		}
	}
	if (!d->value.isEmpty()) {
		writer->writeCharacters(d->value);
	}
	for (const auto child : qAsConst(d->children)) {
		XcElement(child).toXml(writer);
	}
	writer->writeEndElement();
}
