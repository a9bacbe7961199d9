#include "XcStanza.h"

#include "XcConstants.h"
#include "XcUtils.h"

#include <QAtomicInt>
#include <QXmlStreamWriter>

namespace {

const char *const kErrorTypes[] = { "cancel", "continue", "modify", "auth", "wait" };

const char *const kErrorConditions[] = {
	"bad-request",
	"conflict",
	"feature-not-implemented",
	"forbidden",
	"gone",
	"internal-server-error",
	"item-not-found",
	"jid-malformed",
	"not-acceptable",
	"not-allowed",
	"not-authorized",
	"payment-required",
	"recipient-unavailable",
	"redirect",
	"registration-required",
	"remote-server-not-found",
	"remote-server-timeout",
	"resource-constraint",
	"service-unavailable",
	"subscription-required",
	"undefined-condition",
	"unexpected-request",
};

template <size_t N>
int lookup(const char *const (&table)[N], const QString &name) {
	for (size_t i = 0; i < N; ++i) {
		if (name == QLatin1String(table[i])) {
			return int(i);
		}
	}
	return -1;
}

// Ids are drawn on the GUI thread and by message parsers on worker threads alike.
QAtomicInt UniqueIdCounter;

} // namespace

class XcExtendedAddressPrivate : public QSharedData {
public:
	bool delivered = false;
	QString description;
	QString jid;
	QString type;
};

XcExtendedAddress::XcExtendedAddress() : d(new XcExtendedAddressPrivate) {
}

XcExtendedAddress::XcExtendedAddress(const XcExtendedAddress &other) = default;
XcExtendedAddress::~XcExtendedAddress() = default;
XcExtendedAddress &XcExtendedAddress::operator=(const XcExtendedAddress &other) = default;

bool XcExtendedAddress::isDelivered() const { return d->delivered; }
void XcExtendedAddress::setDelivered(bool delivered) { d->delivered = delivered; }
QString XcExtendedAddress::description() const { return d->description; }
void XcExtendedAddress::setDescription(const QString &description) { d->description = description; }
QString XcExtendedAddress::jid() const { return d->jid; }
void XcExtendedAddress::setJid(const QString &jid) { d->jid = jid; }
QString XcExtendedAddress::type() const { return d->type; }
void XcExtendedAddress::setType(const QString &type) { d->type = type; }

bool XcExtendedAddress::isValid() const {
	return !d->type.isEmpty() && !d->jid.isEmpty();
}

void XcExtendedAddress::parse(const QDomElement &element) {
	read(element);
}

void XcExtendedAddress::parse(const XcNode &node) {
	read(node);
}

template <typename Element>
void XcExtendedAddress::read(const Element &element) {
	d->delivered = element.attribute(QStringLiteral("delivered")) == QLatin1String("true");
	d->description = element.attribute(QStringLiteral("desc"));
	d->jid = element.attribute(QStringLiteral("jid"));
	d->type = element.attribute(QStringLiteral("type"));
}

void XcExtendedAddress::toXml(QXmlStreamWriter *writer) const {
	writer->writeStartElement(QStringLiteral("address"));
	if (d->delivered) {
		writer->writeAttribute(QStringLiteral("delivered"), QStringLiteral("true"));
	}
	writeAttributeIfNotEmpty(writer, QStringLiteral("desc"), d->description);
	writer->writeAttribute(QStringLiteral("jid"), d->jid);
	writer->writeAttribute(QStringLiteral("type"), d->type);
	writer->writeEndElement();
}

XcStanza::Error::Error(Type type, Condition condition, const QString &text)
: _type(type)
, _condition(condition)
, _text(text) {
}

QString XcStanza::Error::typeName(Type type) {
	return (type >= 0 && type < int(std::size(kErrorTypes)))
		? QString::fromLatin1(kErrorTypes[type])
		: QString();
}

QString XcStanza::Error::conditionName(Condition condition) {
	return (condition >= 0 && condition < int(std::size(kErrorConditions)))
		? QString::fromLatin1(kErrorConditions[condition])
		: QString();
}

void XcStanza::Error::parse(const QDomElement &element) {
	read(element);
}

void XcStanza::Error::parse(const XcNode &node) {
	read(node);
}

template <typename Element>
void XcStanza::Error::read(const Element &element) {
	_code = element.attribute(QStringLiteral("code")).toInt();
	_type = Type(lookup(kErrorTypes, element.attribute(QStringLiteral("type"))));
	QString text;
	QString conditionName;
	for (auto child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
		if (child.tagName() == QLatin1String("text")) {
			text = child.text();
		} else if (child.namespaceURI() == ns_stanza) {
			conditionName = child.tagName();
		}
	}
	_condition = Condition(lookup(kErrorConditions, conditionName));
	_text = text;
}

void XcStanza::Error::toXml(QXmlStreamWriter *writer) const {
	const auto type = typeName(_type);
	const auto condition = conditionName(_condition);
	if (type.isEmpty() && condition.isEmpty()) {
		return;
	}
	writer->writeStartElement(QStringLiteral("error"));
	writeAttributeIfNotEmpty(writer, QStringLiteral("type"), type);
	if (_code > 0) {
		writer->writeAttribute(QStringLiteral("code"), QString::number(_code));
	}
	if (!condition.isEmpty()) {
		writer->writeStartElement(condition);
		writer->writeAttribute(QStringLiteral("xmlns"), ns_stanza);
		writer->writeEndElement();
	}
	if (!_text.isEmpty()) {
		writer->writeStartElement(QStringLiteral("text"));
		writer->writeAttribute(QStringLiteral("xml:lang"), QStringLiteral("en"));
		writer->writeAttribute(QStringLiteral("xmlns"), ns_stanza);
		writer->writeCharacters(_text);
		writer->writeEndElement();
	}
	writer->writeEndElement();
}

class XcStanzaPrivate : public QSharedData {
public:
	QString to;
	QString from;
	QString id;
	QString lang;
	XcStanza::Error error;
	QList<XcElement> extensions;
	QList<XcExtendedAddress> extendedAddresses;
};

XcStanza::XcStanza(const QString &from, const QString &to) : d(new XcStanzaPrivate) {
	d->from = from;
	d->to = to;
}

XcStanza::XcStanza(const XcStanza &other) = default;
XcStanza::~XcStanza() = default;
XcStanza &XcStanza::operator=(const XcStanza &other) = default;

QString XcStanza::to() const { return d->to; }
void XcStanza::setTo(const QString &to) { d->to = to; }
QString XcStanza::from() const { return d->from; }
void XcStanza::setFrom(const QString &from) { d->from = from; }
QString XcStanza::id() const { return d->id; }
void XcStanza::setId(const QString &id) { d->id = id; }
QString XcStanza::lang() const { return d->lang; }
void XcStanza::setLang(const QString &lang) { d->lang = lang; }
XcStanza::Error XcStanza::error() const { return d->error; }
void XcStanza::setError(const Error &error) { d->error = error; }
QList<XcElement> XcStanza::extensions() const { return d->extensions; }
void XcStanza::setExtensions(const QList<XcElement> &extensions) { d->extensions = extensions; }
QList<XcExtendedAddress> XcStanza::extendedAddresses() const { return d->extendedAddresses; }
void XcStanza::setExtendedAddresses(const QList<XcExtendedAddress> &addresses) {
	d->extendedAddresses = addresses;
}

void XcStanza::assignNextId() {
	d->id = QStringLiteral("xc") + QString::number(UniqueIdCounter.fetchAndAddOrdered(1) + 1);
}

void XcStanza::parse(const QDomElement &element) {
	parseStanza(element);
}

template <typename Element>
void XcStanza::parseStanza(const Element &element) {
	d->from = element.attribute(QStringLiteral("from"));
	d->to = element.attribute(QStringLiteral("to"));
	d->id = element.attribute(QStringLiteral("id"));
	d->lang = element.attributeNS(QStringLiteral("http://www.w3.org/XML/1998/namespace"),
		QStringLiteral("lang"), element.attribute(QStringLiteral("xml:lang")));
	const auto errorElement = element.firstChildElement(QStringLiteral("error"));
	if (!errorElement.isNull()) {
		d->error.parse(errorElement);
	}
	const auto addresses = element.firstChildElement(QStringLiteral("addresses"));
	for (auto a = addresses.firstChildElement(QStringLiteral("address")); !a.isNull();
			a = a.nextSiblingElement(QStringLiteral("address"))) {
		XcExtendedAddress address;
		address.parse(a);
		if (address.isValid()) {
			d->extendedAddresses.append(address);
		}
	}
}

template void XcStanza::parseStanza(const QDomElement &element);
template void XcStanza::parseStanza(const XcNode &element);

void XcStanza::extensionsToXml(QXmlStreamWriter *writer) const {
	if (!d->extendedAddresses.isEmpty()) {
		writer->writeStartElement(QStringLiteral("addresses"));
		writer->writeAttribute(QStringLiteral("xmlns"), ns_extended_addressing);
		for (const auto &address : d->extendedAddresses) {
			address.toXml(writer);
		}
		writer->writeEndElement();
	}
	for (const auto &extension : d->extensions) {
		extension.toXml(writer);
	}
}
