#include "XcNode_p.h"

#include <QCoreApplication>
#include <QHash>
#include <QThreadPool>
#include <QMutexLocker>

#include <utility>

void XcNodeTree::clear(bool keepRoom) {
	// Trees are kept for reuse, a few dozen of them: the room of a large element is given back.
	if (!keepRoom || nodes.capacity() > kKeptNodes) {
		std::vector<Node>().swap(nodes);
	} else {
		nodes.clear();
	}
	if (!keepRoom || attributes.capacity() > kKeptNodes) {
		std::vector<Attribute>().swap(attributes);
	} else {
		attributes.clear();
	}
	letGoOwnTexts();
	// The room is kept for the next element, unless a large one left much of it.
	if (!keepRoom || texts.capacity() > kKeptTextRoom) {
		texts = QString();
	} else if (!texts.isEmpty()) {
		texts.resize(0);
	}
	// Only a tree no handle holds is cleared, so no other thread can be making its DOM tree; most
	// never had one.
	if (!_domRoot.isNull()) {
		_domRoot = QDomElement();
		_document = QDomDocument();
	}
}

void XcNodeTree::letGoOwnTexts() {
	qsizetype length = 0;
	for (const auto &text : ownTexts) {
		length += text.size();
	}
	if (length < kFreedElsewhere || !QCoreApplication::instance()) {
		ownTexts.clear();
		return;
	}
	// Whoever still holds one of them (the element's reader) lets it go later, wherever it is.
	QThreadPool::globalInstance()->start([texts = std::move(ownTexts)]() mutable {
		texts.clear();
	});
	ownTexts.clear();
}

void XcNodeTree::link(int parent, int index) {
	if (parent < 0) {
		return;
	}
	auto &p = nodes[size_t(parent)];
	if (p.lastChild < 0) {
		p.firstChild = index;
	} else {
		nodes[size_t(p.lastChild)].next = index;
	}
	p.lastChild = index;
}

int XcNodeTree::appendElement(int parent, QString &&name, QString &&ns) {
	const auto index = int(nodes.size());
	nodes.emplace_back();
	auto &node = nodes.back();
	node.name = std::move(name);
	node.ns = std::move(ns);
	node.parent = parent;
	node.attributesBegin = node.attributesEnd = int(attributes.size());
	node.end = index + 1;
	link(parent, index);
	return index;
}

void XcNodeTree::appendText(int parent, int begin) {
	const auto index = int(nodes.size());
	nodes.emplace_back();
	auto &node = nodes.back();
	node.textBegin = begin;
	node.textSize = texts.size() - begin;
	node.parent = parent;
	node.isText = true;
	node.end = index + 1;
	link(parent, index);
}

void XcNodeTree::appendOwnText(int parent, QString &&text) {
	const auto index = int(nodes.size());
	nodes.emplace_back();
	auto &node = nodes.back();
	node.textBegin = -1 - int(ownTexts.size());
	node.textSize = text.size();
	node.parent = parent;
	node.isText = true;
	node.end = index + 1;
	ownTexts.push_back(std::move(text));
	link(parent, index);
}

namespace {

// Few attributes are compared one by one; past this many they are found through a hash, so
// that an element with thousands is read in one pass.
constexpr int kScannedAttributes = 16;

} // namespace

XcNodeTree::DomAttributes XcNodeTree::domAttributes(int index) const {
	DomAttributes result;
	const auto &node = nodes[size_t(index)];
	const auto hashed = (node.attributesEnd - node.attributesBegin > kScannedAttributes);
	QHash<QString, int> latestByName;
	QHash<QPair<QString, QString>, int> byNamespace;
	for (auto a = node.attributesBegin; a != node.attributesEnd; ++a) {
		const auto &attribute = attributes[size_t(a)];
		auto found = -1;
		if (attribute.ns.isEmpty()) {
			// setAttribute(): the latest one filed under the name, whatever its namespace.
			if (hashed) {
				found = latestByName.value(attribute.name, -1);
			} else {
				for (auto i = int(result.size()); i-- > 0;) {
					if (*result[i].name == attribute.name) {
						found = i;
						break;
					}
				}
			}
		} else {
			// setAttributeNS(): the one set with this namespace and local name.
			if (hashed) {
				found = byNamespace.value(qMakePair(attribute.ns, attribute.name), -1);
			} else {
				for (auto i = 0; i != int(result.size()); ++i) {
					const auto &entry = result[i];
					if (entry.namespaced && *entry.ns == attribute.ns && *entry.name == attribute.name) {
						found = i;
						break;
					}
				}
			}
		}
		if (found >= 0) {
			result[found].value = &attribute.value;
			continue;
		}
		const auto entry = int(result.size());
		result.append({ &attribute.name, &attribute.ns, !attribute.ns.isEmpty(), &attribute.value });
		if (hashed) {
			latestByName.insert(attribute.name, entry);
			if (!attribute.ns.isEmpty()) {
				byNamespace.insert(qMakePair(attribute.ns, attribute.name), entry);
			}
		}
	}
	return result;
}

template <typename Name>
const QString *XcNodeTree::domAttribute(int index, const Name &name, const QString *ns) const {
	// Only attributes of this local name meet in the DOM's filing, so the others are passed over:
	// among these the latest entry is the last one, and each namespace has at most one.
	struct Entry {
		const QString *ns; // null: set without a namespace
		const QString *value;
	};
	const auto &node = nodes[size_t(index)];
	QVarLengthArray<Entry, 4> entries;
	QHash<QString, int> byNamespace; // once there are many entries
	const auto findNamespaced = [&](const QString &uri) {
		if (entries.size() > kScannedAttributes) {
			if (byNamespace.isEmpty()) {
				for (auto i = 0; i != int(entries.size()); ++i) {
					if (entries[i].ns) {
						byNamespace.insert(*entries[i].ns, i);
					}
				}
			}
			return byNamespace.value(uri, -1);
		}
		for (auto i = 0; i != int(entries.size()); ++i) {
			if (entries[i].ns && *entries[i].ns == uri) {
				return i;
			}
		}
		return -1;
	};
	for (auto a = node.attributesBegin; a != node.attributesEnd; ++a) {
		const auto &attribute = attributes[size_t(a)];
		if (attribute.name != name) {
			continue;
		}
		const auto found = attribute.ns.isEmpty() ? int(entries.size()) - 1 : findNamespaced(attribute.ns);
		if (found >= 0) {
			entries[found].value = &attribute.value;
			continue;
		}
		if (!attribute.ns.isEmpty() && !byNamespace.isEmpty()) {
			byNamespace.insert(attribute.ns, int(entries.size()));
		}
		entries.append({ attribute.ns.isEmpty() ? nullptr : &attribute.ns, &attribute.value });
	}
	if (!ns) {
		return entries.isEmpty() ? nullptr : entries.last().value;
	}
	const auto found = findNamespaced(*ns);
	return (found >= 0) ? entries[found].value : nullptr;
}

XcNode XcNodeTree::root() const {
	return handle(0);
}

XcNode XcNodeTree::handle(int index) const {
	return (index >= 0 && size_t(index) < nodes.size()) ? XcNode(shared_from_this(), index) : XcNode();
}

bool XcNodeTree::hasDomTree() const {
	QMutexLocker lock(&_domMutex);
	return !_domRoot.isNull();
}

QDomElement XcNodeTree::domElement(int index) const {
	if (index < 0 || size_t(index) >= nodes.size() || nodes[size_t(index)].isText) {
		return QDomElement();
	}
	QMutexLocker lock(&_domMutex);
	if (_domRoot.isNull()) {
		// The same calls, in the same order, as reading the element straight into a DOM tree.
		QVarLengthArray<std::pair<int, QDomElement>, 16> open;
		for (size_t i = 0; i < nodes.size(); ++i) {
			const auto &node = nodes[i];
			while (!open.isEmpty() && open.last().first != node.parent) {
				open.removeLast();
			}
			if (node.isText) {
				open.last().second.appendChild(_document.createTextNode(textOf(node)));
				continue;
			}
			auto element = node.ns.isEmpty()
				? _document.createElement(node.name)
				: _document.createElementNS(node.ns, node.name);
			for (auto a = node.attributesBegin; a != node.attributesEnd; ++a) {
				const auto &attribute = attributes[size_t(a)];
				if (attribute.ns.isEmpty()) {
					element.setAttribute(attribute.name, attribute.value);
				} else {
					element.setAttributeNS(attribute.ns, attribute.qualifiedName, attribute.value);
				}
			}
			if (open.isEmpty()) {
				_document.appendChild(element);
				_domRoot = element;
			} else {
				open.last().second.appendChild(element);
			}
			open.append({ int(i), element });
		}
	}
	// Any other element: the same path of child positions from the root.
	QVarLengthArray<int, 16> positions;
	for (auto i = index; nodes[size_t(i)].parent >= 0; i = nodes[size_t(i)].parent) {
		auto position = 0;
		for (auto sibling = nodes[size_t(nodes[size_t(i)].parent)].firstChild; sibling != i;
				sibling = nodes[size_t(sibling)].next) {
			++position;
		}
		positions.append(position);
	}
	QDomNode result = _domRoot;
	for (auto level = positions.size(); level-- > 0;) {
		result = result.firstChild();
		for (auto step = positions[level]; step > 0; --step) {
			result = result.nextSibling();
		}
	}
	return result.toElement();
}

namespace {

constexpr int kSharedNames = 16384;
constexpr int kSharedChars = 512 * 1024;
constexpr int kSharedNameLength = 256;
constexpr size_t kSharedSlots = 32768; // twice the names: a probe ends soon

// A string no copy counts, as a literal's: never freed. The strings are packed into blocks of
// their own, so the few names of a stream share a few cache lines that nothing else writes to.
QString lastingString(const QChar *chars, int size, char *&block, size_t &room) {
	const auto bytes = (sizeof(QStringData) + size_t(size + 1) * sizeof(QChar) + 7) & ~size_t(7);
	if (room < bytes) {
		constexpr size_t kBlock = 16 * 1024;
		room = qMax(kBlock, bytes);
		block = static_cast<char *>(::operator new(room));
	}
	const auto d = reinterpret_cast<QStringData *>(block);
	block += bytes;
	room -= bytes;
	d->ref.atomic.storeRelaxed(-1);
	d->size = size;
	d->alloc = 0;
	d->capacityReserved = 0;
	d->offset = sizeof(QStringData);
	memcpy(d->data(), chars, size_t(size) * sizeof(QChar));
	d->data()[size] = 0;
	return QString(QStringDataPtr { d });
}

struct SharedNames {
	QMutex lock;
	std::vector<QString> table;
	int count = 0;
	int chars = 0;
	char *block = nullptr;
	size_t room = 0;
};

SharedNames &sharedNames() {
	// Not destroyed at exit: the strings stay reachable.
	static const auto names = new SharedNames();
	return *names;
}

} // namespace

QString XcNameCache::shared(const QStringRef &name) {
	const auto size = name.size();
	if (size > kSharedNameLength) {
		return name.toString();
	}
	const auto chars = name.constData();
	const auto hash = qHash(QStringView(chars, size));
	auto &names = sharedNames();
	QMutexLocker lock(&names.lock);
	if (names.table.empty()) {
		names.table.resize(kSharedSlots);
	}
	for (auto i = size_t(hash) & (kSharedSlots - 1);; i = (i + 1) & (kSharedSlots - 1)) {
		auto &slot = names.table[i];
		if (slot.isNull()) {
			if (names.count >= kSharedNames || names.chars + size > kSharedChars) {
				return name.toString();
			}
			slot = lastingString(chars, size, names.block, names.room);
			++names.count;
			names.chars += size;
			return slot;
		} else if (slot.size() == size && !memcmp(slot.constData(), chars, size_t(size) * sizeof(QChar))) {
			return slot;
		}
	}
}

XcNode::XcNode() = default;
XcNode::~XcNode() = default;
XcNode::XcNode(const XcNode &other) = default;
XcNode &XcNode::operator=(const XcNode &other) = default;
XcNode::XcNode(XcNode &&other) noexcept = default;
XcNode &XcNode::operator=(XcNode &&other) noexcept = default;

XcNode::XcNode(std::shared_ptr<const XcNodeTree> tree, int index)
: _tree(std::move(tree))
, _index(index) {
}

namespace {

const QString kNoName;

} // namespace

const QString &XcNode::tagName() const {
	return _tree ? _tree->nodes[size_t(_index)].name : kNoName;
}

const QString &XcNode::namespaceURI() const {
	return _tree ? _tree->nodes[size_t(_index)].ns : kNoName;
}

template <typename Name>
const QString *XcNode::findAttribute(const Name &name) const {
	if (!_tree) {
		return nullptr;
	}
	const auto &node = _tree->nodes[size_t(_index)];
	if (!node.namespacedAttributes) {
		for (auto a = node.attributesBegin; a != node.attributesEnd; ++a) {
			const auto &attribute = _tree->attributes[size_t(a)];
			if (attribute.name == name) {
				return &attribute.value;
			}
		}
		return nullptr;
	}
	// The DOM looks up the latest one filed under the name.
	return _tree->domAttribute(_index, name, nullptr);
}

template <typename Name>
QString XcNode::attributeOf(const Name &name, const QString &defaultValue) const {
	const auto value = findAttribute(name);
	return value ? *value : defaultValue;
}

QString XcNode::attribute(const QString &name, const QString &defaultValue) const {
	return attributeOf(name, defaultValue);
}

QString XcNode::attribute(QLatin1String name, const QString &defaultValue) const {
	return attributeOf(name, defaultValue);
}

bool XcNode::hasAttribute(const QString &name) const {
	return findAttribute(name) != nullptr;
}

bool XcNode::hasAttribute(QLatin1String name) const {
	return findAttribute(name) != nullptr;
}

QString XcNode::attributeNS(const QString &nsUri, const QString &localName, const QString &defaultValue) const {
	if (!_tree || !_tree->nodes[size_t(_index)].namespacedAttributes) {
		return defaultValue;
	}
	const auto value = _tree->domAttribute(_index, localName, &nsUri);
	return value ? *value : defaultValue;
}

namespace {

constexpr auto kNoText = -1;
constexpr auto kNotOneRun = -2;
constexpr auto kOwnText = -3;

// Where the texts of the subtree at index stand in the tree's texts: they were written one after
// another, so they are one run. begin kNoText: no text; kNotOneRun: not one run; kOwnText: one text
// node of a string of its own, ownTexts[end].
void textRunOf(const XcNodeTree &tree, int index, int &begin, int &end) {
	const auto &nodes = tree.nodes;
	const auto last = nodes[size_t(index)].end;
	begin = kNoText;
	end = 0;
	for (auto i = index + 1; i < last; ++i) {
		const auto &node = nodes[size_t(i)];
		if (node.isText) {
			if (node.textBegin < 0) {
				if (begin != kNoText) {
					begin = kNotOneRun;
					return;
				}
				begin = kOwnText;
				end = -1 - node.textBegin;
				continue;
			}
			if (begin == kNoText) {
				begin = node.textBegin;
			} else if (begin < 0 || node.textBegin != end) {
				begin = kNotOneRun;
				return;
			}
			end = node.textBegin + node.textSize;
		}
	}
}

} // namespace

QStringView XcNode::textView() const {
	if (!_tree) {
		return QStringView();
	}
	auto begin = 0;
	auto end = 0;
	textRunOf(*_tree, _index, begin, end);
	if (begin == kNoText) {
		return QStringView(u"");
	} else if (begin == kOwnText) {
		return QStringView(_tree->ownTexts[size_t(end)]);
	}
	return (begin >= 0) ? QStringView(_tree->texts.constData() + begin, end - begin) : QStringView();
}

QString XcNode::text() const {
	if (!_tree) {
		return QString();
	}
	const auto &nodes = _tree->nodes;
	const auto end = nodes[size_t(_index)].end;
	auto begin = 0;
	auto runEnd = 0;
	textRunOf(*_tree, _index, begin, runEnd);
	if (begin >= 0) {
		return QString(_tree->texts.constData() + begin, runEnd - begin);
	} else if (begin == kOwnText) {
		// A long text is handed on as it is: the message that takes it holds no copy.
		return _tree->ownTexts[size_t(runEnd)];
	} else if (begin == kNoText) {
		// The DOM gives an element without text an empty string, not a null one; callers tell the
		// two apart (a property present but empty).
		return QString(QLatin1String(""));
	}
	QString result;
	for (auto i = _index + 1; i < end; ++i) {
		if (nodes[size_t(i)].isText) {
			result += _tree->textOf(nodes[size_t(i)]);
		}
	}
	return result;
}

template <typename Name>
XcNode XcNode::elementFrom(int index, const Name &tagName) const {
	const auto &nodes = _tree->nodes;
	for (auto i = index; i >= 0; i = nodes[size_t(i)].next) {
		const auto &node = nodes[size_t(i)];
		if (!node.isText && (tagName.isEmpty() || node.name == tagName)) {
			return XcNode(_tree, i);
		}
	}
	return XcNode();
}

XcNode XcNode::firstChildElement(const QString &tagName) const {
	return _tree ? elementFrom(_tree->nodes[size_t(_index)].firstChild, tagName) : XcNode();
}

XcNode XcNode::firstChildElement(QLatin1String tagName) const {
	return _tree ? elementFrom(_tree->nodes[size_t(_index)].firstChild, tagName) : XcNode();
}

XcNode XcNode::nextSiblingElement(const QString &tagName) const {
	return _tree ? elementFrom(_tree->nodes[size_t(_index)].next, tagName) : XcNode();
}

XcNode XcNode::nextSiblingElement(QLatin1String tagName) const {
	return _tree ? elementFrom(_tree->nodes[size_t(_index)].next, tagName) : XcNode();
}

QDomElement XcNode::domElement() const {
	return _tree ? _tree->domElement(_index) : QDomElement();
}
