#pragma once

#include <QDomElement>
#include <QLatin1String>
#include <QString>
#include <QStringView>

#include <memory>

class XcNodeTree;

// A received element as the stream reader reported it: names, namespaces, attributes and text,
// read the way the DOM tree of the same element reads them (tagName() is the local name, text()
// holds the text of every descendant). Reading a stanza this way builds no DOM; domElement()
// makes the DOM tree when a receiver needs one, once per received element, shared by all its
// handles. Handles are read-only and keep the whole received element alive.
class XcNode {
public:
	XcNode();
	~XcNode();
	XcNode(const XcNode &other);
	XcNode &operator=(const XcNode &other);
	// Walking a tree hands a handle on from node to node: moved, it counts no reference.
	XcNode(XcNode &&other) noexcept;
	XcNode &operator=(XcNode &&other) noexcept;

	bool isNull() const { return !_tree; }

	// References into the tree: the names are shared by every tree of the stream, and a copy's
	// reference count would be a write to memory the receiving thread keeps writing.
	const QString &tagName() const;
	const QString &namespaceURI() const;
	// By qualified name, as QDomElement::attribute(); attributeNS() finds only attributes with a
	// namespace, as the DOM does.
	QString attribute(const QString &name, const QString &defaultValue = QString()) const;
	QString attribute(QLatin1String name, const QString &defaultValue = QString()) const;
	bool hasAttribute(const QString &name) const;
	bool hasAttribute(QLatin1String name) const;
	QString attributeNS(const QString &nsUri, const QString &localName,
		const QString &defaultValue = QString()) const;
	QString text() const;
	// The same text read in place, for a lookup: valid while this handle is; null where the text is
	// not one run of characters in the tree.
	QStringView textView() const;

	XcNode firstChildElement(const QString &tagName = QString()) const;
	XcNode firstChildElement(QLatin1String tagName) const;
	XcNode nextSiblingElement(const QString &tagName = QString()) const;
	XcNode nextSiblingElement(QLatin1String tagName) const;

	// The same element in the DOM tree of the whole received element.
	QDomElement domElement() const;

	// For the parts of the library that walk the tree directly.
	const XcNodeTree *tree() const { return _tree.get(); }
	int index() const { return _index; }

private:
	friend class XcNodeTree;
	XcNode(std::shared_ptr<const XcNodeTree> tree, int index);

	// The first element named tagName (any with an empty one) among index and its next siblings.
	template <typename Name>
	XcNode elementFrom(int index, const Name &tagName) const;
	template <typename Name>
	const QString *findAttribute(const Name &name) const;
	template <typename Name>
	QString attributeOf(const Name &name, const QString &defaultValue) const;

	std::shared_ptr<const XcNodeTree> _tree;
	int _index = -1;
};

// The DOM form of either kind of element, for code that reads both through one template.
inline QDomElement domElementOf(const QDomElement &element) {
	return element;
}

inline QDomElement domElementOf(const XcNode &element) {
	return element.domElement();
}
