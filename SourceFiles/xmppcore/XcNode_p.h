#pragma once

#include "XcNode.h"

#include <QMutex>
#include <QVarLengthArray>

#include <cstring>
#include <vector>

// The storage behind XcNode: one received element, its nodes in document order. The stream
// parser fills it; it is read-only once handles to it exist.
class XcNodeTree : public std::enable_shared_from_this<XcNodeTree> {
public:
	struct Attribute {
		QString ns;
		QString name; // local name
		QString qualifiedName;
		QString value;
	};
	struct Node {
		QString name; // elements: the local name
		QString ns;
		// Text nodes: where their characters stand in texts, or -1 - i for ownTexts[i].
		int textBegin = 0;
		int textSize = 0;
		int parent = -1;
		int next = -1; // next sibling, element or text
		int firstChild = -1;
		int lastChild = -1;
		int end = 0; // one past the last node of the subtree
		int attributesBegin = 0;
		int attributesEnd = 0;
		bool isText = false;
		bool namespacedAttributes = false;
	};
	// An attribute as the DOM element holds it after the reader's attributes were set on it in
	// order: the DOM files every attribute under its local name, and setting one whose name is
	// taken changes the value of the one already there.
	struct DomAttribute {
		const QString *name; // the name the DOM files it under
		const QString *ns;
		bool namespaced; // set with a namespace: only these are found by namespace
		const QString *value;
	};
	using DomAttributes = QVarLengthArray<DomAttribute, 8>;
	DomAttributes domAttributes(int index) const;
	// The value the DOM element gives for a local name: by name alone (ns null), as
	// attribute(), or set with that namespace, as attributeNS(). One pass over the attributes.
	template <typename Name>
	const QString *domAttribute(int index, const Name &name, const QString *ns) const;

	// Empties the tree for the next element, keeping the memory unless keepRoom is false.
	void clear(bool keepRoom = true);
	// Lets the own texts go; long ones (a reply of tens of megabytes) are freed on a pool thread,
	// where giving their pages back to the system does not hold up the stream's thread.
	void letGoOwnTexts();
	// Own texts of this many characters in all and more are freed on a pool thread.
	static constexpr qsizetype kFreedElsewhere = 1 << 20;
	// Bytes of the room its nodes, attributes and texts take.
	size_t room() const {
		auto result = nodes.capacity() * sizeof(Node) + attributes.capacity() * sizeof(Attribute)
			+ size_t(texts.capacity()) * sizeof(QChar);
		for (const auto &text : ownTexts) {
			result += size_t(text.capacity()) * sizeof(QChar);
		}
		return result;
	}
	// The names are taken: the stream's name cache hands out a copy of each for the tree.
	int appendElement(int parent, QString &&name, QString &&ns);
	// A text node of the characters appended to texts from begin on.
	void appendText(int parent, int begin);
	// A text node of a string of its own.
	void appendOwnText(int parent, QString &&text);
	QString textOf(const Node &node) const {
		return (node.textBegin < 0) ? ownTexts[size_t(-1 - node.textBegin)]
			: QString(texts.constData() + node.textBegin, node.textSize);
	}

	XcNode root() const;
	XcNode handle(int index) const;
	QDomElement domElement(int index) const;
	// Whether a receiver asked for the DOM tree.
	bool hasDomTree() const;

	std::vector<Node> nodes;
	std::vector<Attribute> attributes;
	// The characters of every text node, in document order: one buffer the tree keeps from element
	// to element rather than a string per text, and read in one run by whoever takes the element.
	QString texts;
	// The most room texts keeps once cleared: a large element's is given back.
	static constexpr int kKeptTextRoom = 64 * 1024;
	// Text nodes longer than that room (a long message's body): a string each, handed to whoever
	// reads the text as it is instead of copied out of texts, and let go when the tree is cleared
	// instead of kept as room for the next element.
	std::vector<QString> ownTexts;
	// The same for nodes and attributes.
	static constexpr size_t kKeptNodes = 1024;
	// room() when the parser that keeps the tree last counted it.
	size_t countedRoom = 0;

private:
	void link(int parent, int index);

	mutable QMutex _domMutex;
	mutable QDomDocument _document;
	mutable QDomElement _domRoot; // once built
};

// Names and namespaces repeat from element to element: one shared string per spelling, so
// reading them allocates nothing once seen.
class XcNameCache {
public:
	QString get(const QStringRef &name) {
		if (name.isEmpty()) {
			return QString();
		}
		// Length and three characters tell the few names of a stream apart well enough.
		const auto chars = name.constData();
		const auto size = uint(name.size());
		const auto hash = size * 31u + chars[0].unicode() * 7u + chars[size / 2].unicode() * 3u
			+ chars[size - 1].unicode() * 131u;
		auto &slot = _slots[hash & (kSlots - 1)];
		// Compared in place: most names are found, and a call per name was most of the lookup.
		if (slot.size() != name.size() || memcmp(slot.constData(), chars, size * sizeof(QChar))) {
			slot = shared(name);
		}
		return slot;
	}

	// The one string of a spelling for every stream of the program, kept for good: copies of it
	// count no references, so the trees, the traffic log and the threads that read a received
	// element write nothing to a name they all read. Bounded: past a few thousand spellings, and
	// for long names, an ordinary string is made.
	static QString shared(const QStringRef &name);

private:
	static constexpr uint kSlots = 512;
	QString _slots[kSlots];
};
