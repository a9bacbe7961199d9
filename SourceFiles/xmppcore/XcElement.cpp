#include "XcElement.h"

#include "XcNode_p.h"

#include <QAtomicInt>
#include <QMap>
#include <QTextStream>
#include <QVarLengthArray>
#include <QVector>
#include <QXmlStreamWriter>

// Trees are built, freed and written with explicit stacks: their depth comes from the peer.
class XcElementPrivate {
public:
	XcElementPrivate() = default;
	~XcElementPrivate();

	static XcElementPrivate *fromDom(const QDomElement &root);
	static XcElementPrivate *fromNode(const XcNode &root);

	// A node read without DOM copies its attributes, text and children on first use: most
	// received extensions are never looked into. Returns this.
	XcElementPrivate *filled();

	QAtomicInt counter = 1;
	XcElementPrivate *parent = nullptr;
	QMap<QString, QString> attributes;
	QVector<XcElementPrivate*> children;
	QString name;
	QString value;
	// The DOM element the node was built from; serialised only when asked for, since most
	// received extensions are never turned back into DOM. A node read without DOM keeps the
	// received element instead, whose DOM tree is made when asked for.
	QDomElement source;
	XcNode sourceNode;
	QAtomicInt unfilled = 0;

private:
	void fillFromNode();
};

namespace {

// Handles of one tree may be read on several threads; filling is rare, one lock serves all.
QBasicMutex FillMutex;

} // namespace

XcElementPrivate *XcElementPrivate::fromDom(const QDomElement &root) {
	const auto result = new XcElementPrivate();
	if (root.isNull()) {
		return result;
	}
	struct Pending {
		XcElementPrivate *node = nullptr;
		QDomElement element;
		QString parentNs;
	};
	QVarLengthArray<Pending, 32> pending;
	pending.append({ result, root, root.parentNode().namespaceURI() });
	while (!pending.isEmpty()) {
		const auto node = pending.last().node;
		const auto element = std::move(pending.last().element);
		const auto parentNs = std::move(pending.last().parentNs);
		pending.removeLast();

		const auto localName = element.localName();
		node->name = localName.isEmpty() ? element.tagName() : localName;
		const auto ns = element.namespaceURI();
		if (!ns.isEmpty() && ns != parentNs) {
			node->attributes.insert(QStringLiteral("xmlns"), ns);
		}
		const auto attrs = element.attributes();
		for (int i = 0; i < attrs.size(); ++i) {
			const auto attr = attrs.item(i).toAttr();
			const auto localName = attr.localName().isEmpty() ? attr.name() : attr.localName();
			node->attributes.insert(localName, attr.value());
		}
		for (auto n = element.firstChild(); !n.isNull(); n = n.nextSibling()) {
			if (n.isElement()) {
				const auto child = new XcElementPrivate();
				child->parent = node;
				node->children.append(child);
				pending.append({ child, n.toElement(), ns });
			} else if (n.isText()) {
				node->value += n.toText().data();
			}
		}
		node->source = element;
	}
	return result;
}

XcElementPrivate *XcElementPrivate::fromNode(const XcNode &root) {
	const auto result = new XcElementPrivate();
	if (!root.isNull()) {
		result->name = root.tagName();
		result->sourceNode = root;
		result->unfilled = 1;
	}
	return result;
}

XcElementPrivate *XcElementPrivate::filled() {
	if (unfilled.loadAcquire()) {
		QMutexLocker lock(&FillMutex);
		if (unfilled.loadRelaxed()) {
			fillFromNode();
			unfilled.storeRelease(0);
		}
	}
	return this;
}

void XcElementPrivate::fillFromNode() {
	const auto tree = sourceNode.tree();
	const auto &nodes = tree->nodes;
	const auto index = sourceNode.index();
	const auto &source = nodes[size_t(index)];
	// As read from the DOM: the namespace where it differs from the parent's, attributes by
	// local name.
	const auto parentNs = (source.parent >= 0) ? nodes[size_t(source.parent)].ns : QString();
	if (!source.ns.isEmpty() && source.ns != parentNs) {
		attributes.insert(QStringLiteral("xmlns"), source.ns);
	}
	if (!source.namespacedAttributes) {
		for (auto a = source.attributesBegin; a != source.attributesEnd; ++a) {
			const auto &attribute = tree->attributes[size_t(a)];
			attributes.insert(attribute.name, attribute.value);
		}
	} else {
		// The DOM lists attributes filed under one name newest first, so the oldest stays.
		const auto domAttributes = tree->domAttributes(index);
		for (auto i = domAttributes.size(); i-- > 0;) {
			attributes.insert(*domAttributes[i].name, *domAttributes[i].value);
		}
	}
	for (auto i = source.firstChild; i >= 0; i = nodes[size_t(i)].next) {
		const auto &child = nodes[size_t(i)];
		if (child.isText) {
			value += tree->textOf(child);
		} else {
			const auto element = new XcElementPrivate();
			element->name = child.name;
			element->sourceNode = tree->handle(i);
			element->unfilled = 1;
			element->parent = this;
			children.append(element);
		}
	}
}

XcElementPrivate::~XcElementPrivate() {
	if (children.isEmpty()) {
		return;
	}
	QVarLengthArray<XcElementPrivate*, 32> released;
	const auto releaseChildren = [&](XcElementPrivate *node) {
		for (const auto child : qAsConst(node->children)) {
			if (!child->counter.deref()) {
				released.append(child);
			} else {
				child->parent = nullptr; // a handle keeps it; it no longer has siblings
			}
		}
		node->children.clear();
	};
	releaseChildren(this);
	while (!released.isEmpty()) {
		const auto node = released.last();
		released.removeLast();
		releaseChildren(node);
		delete node;
	}
}

XcElement::XcElement() : d(new XcElementPrivate()) {
}

XcElement::XcElement(const QDomElement &element) : d(XcElementPrivate::fromDom(element)) {
}

XcElement::XcElement(const XcNode &node) : d(XcElementPrivate::fromNode(node)) {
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
	return d->filled()->value;
}

void XcElement::setValue(const QString &value) {
	d->filled()->value = value;
}

QString XcElement::attribute(const QString &name) const {
	return d->filled()->attributes.value(name);
}

QStringList XcElement::attributeNames() const {
	return d->filled()->attributes.keys();
}

void XcElement::setAttribute(const QString &name, const QString &value) {
	d->filled()->attributes.insert(name, value);
}

void XcElement::appendChild(const XcElement &child) {
	d->filled();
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
	d->filled();
	if (child.d->parent != d) {
		return;
	}
	d->children.removeAll(child.d);
	child.d->parent = nullptr;
	// The caller's handle keeps the node alive, so the count cannot reach zero here.
	child.d->counter.deref();
}

XcElement XcElement::firstChildElement(const QString &name) const {
	for (const auto child : qAsConst(d->filled()->children)) {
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
	const auto source = d->sourceNode.isNull() ? d->source : d->sourceNode.domElement();
	if (source.isNull()) {
		return QDomElement();
	}
	QByteArray serialized;
	{
		QTextStream stream(&serialized);
		source.save(stream, 0);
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
	// Each entry: a node and the index of its next child to write.
	QVarLengthArray<std::pair<const XcElementPrivate*, int>, 32> open;
	const auto start = [&](XcElementPrivate *node) {
		node->filled();
		writer->writeStartElement(node->name);
		const auto xmlns = node->attributes.constFind(QStringLiteral("xmlns"));
		if (xmlns != node->attributes.cend()) {
			writer->writeAttribute(QStringLiteral("xmlns"), xmlns.value());
		}
		for (auto i = node->attributes.cbegin(); i != node->attributes.cend(); ++i) {
			if (i.key() != QLatin1String("xmlns") && !i.value().isEmpty()) {
				writer->writeAttribute(i.key(), i.value());
			}
		}
		if (!node->value.isEmpty()) {
			writer->writeCharacters(node->value);
		}
		open.append({ node, 0 });
	};
	start(d);
	while (!open.isEmpty()) {
		auto &top = open.last();
		if (top.second == top.first->children.size()) {
			writer->writeEndElement();
			open.removeLast();
			continue;
		}
		const auto child = top.first->children.at(top.second++);
		if (!child->name.isEmpty()) {
			start(child);
		}
	}
}
