#include "XcIq.h"

#include "XcUtils.h"

#include <QXmlStreamWriter>

#include <typeinfo>

namespace {

const char *const kIqTypes[] = { "error", "get", "set", "result" };

template <typename Element>
QList<XcElement> childrenOf(const Element &element) {
	QList<XcElement> result;
	for (auto child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
		result.append(XcElement(child));
	}
	return result;
}

} // namespace

class XcIqPrivate : public QSharedData {
public:
	XcIq::Type type = XcIq::Get;
	bool largeAnswer = false;
};

XcIq::XcIq(XcIq::Type type) : d(new XcIqPrivate) {
	d->type = type;
	assignNextId();
}

XcIq::XcIq(const XcIq &other) = default;
XcIq::~XcIq() = default;
XcIq &XcIq::operator=(const XcIq &other) = default;

XcIq::Type XcIq::type() const {
	return d->type;
}

void XcIq::setType(Type type) {
	d->type = type;
}

bool XcIq::largeAnswer() const {
	return d->largeAnswer;
}

void XcIq::setLargeAnswer(bool large) {
	d->largeAnswer = large;
}

QString XcIq::typeName(Type type) {
	return (type >= 0 && type < int(std::size(kIqTypes))) ? QString::fromLatin1(kIqTypes[type]) : QString();
}

void XcIq::parse(const QDomElement &element) {
	parseIq(element);
	parseElementFromChild(element);
}

void XcIq::parse(const XcNode &node) {
	parseIq(node);
	if (!parseElementFromNode(node)) {
		parseElementFromChild(node.domElement());
	}
}

template <typename Element>
void XcIq::parseIq(const Element &element) {
	parseStanza(element);
	const auto type = element.attribute(QStringLiteral("type"));
	for (int i = 0; i < int(std::size(kIqTypes)); ++i) {
		if (type == QLatin1String(kIqTypes[i])) {
			d->type = Type(i);
			break;
		}
	}
}

void XcIq::parseElementFromChild(const QDomElement &element) {
	setExtensions(childrenOf(element));
}

bool XcIq::parseElementFromNode(const XcNode &element) {
	if (typeid(*this) != typeid(XcIq)) {
		return false;
	}
	setExtensions(childrenOf(element));
	return true;
}

void XcIq::toXml(QXmlStreamWriter *writer) const {
	writer->writeStartElement(QStringLiteral("iq"));
	writeAttributeIfNotEmpty(writer, QStringLiteral("id"), id());
	writeAttributeIfNotEmpty(writer, QStringLiteral("to"), to());
	writeAttributeIfNotEmpty(writer, QStringLiteral("from"), from());
	writeAttributeIfNotEmpty(writer, QStringLiteral("type"), typeName(d->type));
	toXmlElementFromChild(writer);
	error().toXml(writer);
	writer->writeEndElement();
}

void XcIq::toXmlElementFromChild(QXmlStreamWriter *writer) const {
	for (const auto &extension : extensions()) {
		extension.toXml(writer);
	}
}
