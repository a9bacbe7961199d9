/*
 * Reads an XMPP presence stanza into a value object and writes it back out. Both parse overloads
 * share the parsePresence template, which fills XcPresencePrivate from the stanza's attributes and
 * child elements, and toXml builds the stanza from those same fields. Two string tables serve both
 * directions, with a string's index standing for its enum value. Children that parsePresence has
 * no field for are gathered as extensions, and toXml ends with extensionsToXml.
 */
#include "XcPresence.h"

#include "XcConstants.h"
#include "XcUtils.h"

#include <QXmlStreamWriter>

namespace {

// Indexed by XcPresence::Type: parsePresence casts the index to the enum and toXml looks the
// string up by it, so the order must match the enum's values. The empty string at index 1 matches
// a stanza that has no type attribute.
const char *const kPresenceTypes[] = {
	"error", "", "unavailable", "subscribe", "subscribed", "unsubscribe", "unsubscribed", "probe"
};
// Indexed by XcPresence::Show under the same rule; the empty string at index 0 stands for a
// missing show element.
const char *const kShows[] = { "", "away", "xa", "dnd", "chat", "invisible" };

} // namespace

class XcPresencePrivate : public QSharedData {
public:
	XcPresence::Show show = XcPresence::Online;
	int priority = 0;
	QString status;
	XcPresence::Type type = XcPresence::Available;
	QByteArray photoHash;
	XcPresence::PhotoUpdate photoUpdate = XcPresence::NoPhotoUpdate;
	QString capsHash;
	QString capsNode;
	QByteArray capsVer;
	QStringList capsExt;
	XcMucItem mucItem;
	QString mucPassword;
	QList<int> mucStatusCodes;
	bool mucSupported = false;
};

XcPresence::XcPresence(XcPresence::Type type) : d(new XcPresencePrivate) {
	d->type = type;
}

// Defaulted here rather than in the class, because copying and destroying d needs the complete
// XcPresencePrivate defined above.
XcPresence::XcPresence(const XcPresence &other) = default;
XcPresence::~XcPresence() = default;
XcPresence &XcPresence::operator=(const XcPresence &other) = default;

XcPresence::Type XcPresence::type() const { return d->type; }
void XcPresence::setType(Type type) { d->type = type; }
XcPresence::Show XcPresence::show() const { return d->show; }
void XcPresence::setShow(Show show) { d->show = show; }
int XcPresence::priority() const { return d->priority; }
void XcPresence::setPriority(int priority) { d->priority = priority; }
QString XcPresence::status() const { return d->status; }
void XcPresence::setStatus(const QString &status) { d->status = status; }
QByteArray XcPresence::photoHash() const { return d->photoHash; }
// Leaves photoUpdate alone; toXml writes the hash only when that is PhotoUpdateHash, so a caller
// sets both.
void XcPresence::setPhotoHash(const QByteArray &hash) { d->photoHash = hash; }
XcPresence::PhotoUpdate XcPresence::photoUpdate() const { return d->photoUpdate; }
void XcPresence::setPhotoUpdate(PhotoUpdate update) { d->photoUpdate = update; }
QString XcPresence::capsHash() const { return d->capsHash; }
void XcPresence::setCapsHash(const QString &hash) { d->capsHash = hash; }
QString XcPresence::capsNode() const { return d->capsNode; }
void XcPresence::setCapsNode(const QString &node) { d->capsNode = node; }
QByteArray XcPresence::capsVer() const { return d->capsVer; }
void XcPresence::setCapsVer(const QByteArray &ver) { d->capsVer = ver; }
QStringList XcPresence::capsExt() const { return d->capsExt; }
XcMucItem XcPresence::mucItem() const { return d->mucItem; }
void XcPresence::setMucItem(const XcMucItem &item) { d->mucItem = item; }
QString XcPresence::mucPassword() const { return d->mucPassword; }
void XcPresence::setMucPassword(const QString &password) { d->mucPassword = password; }
QList<int> XcPresence::mucStatusCodes() const { return d->mucStatusCodes; }
void XcPresence::setMucStatusCodes(const QList<int> &codes) { d->mucStatusCodes = codes; }
bool XcPresence::isMucSupported() const { return d->mucSupported; }
void XcPresence::setMucSupported(bool supported) { d->mucSupported = supported; }

void XcPresence::parse(const QDomElement &element) {
	parsePresence(element);
}

void XcPresence::parse(const XcNode &node) {
	// When parsedAsSubclass returns true the node has been dealt with, and parsing it here as well
	// is skipped.
	if (!parsedAsSubclass<XcPresence>(node)) {
		parsePresence(node);
	}
}

// One body for QDomElement and XcNode, so both must offer the same calls for attributes, children,
// siblings and text.
template <typename Element>
void XcPresence::parsePresence(const Element &element) {
	parseStanza(element);

	const auto type = element.attribute(QStringLiteral("type"));
	// A value found in no entry leaves the type as it was, which is Available in a default
	// XcPresencePrivate. The show loop below works alike.
	for (int i = 0; i < int(std::size(kPresenceTypes)); ++i) {
		if (type == QLatin1String(kPresenceTypes[i])) {
			d->type = Type(i);
			break;
		}
	}
	const auto show = element.firstChildElement(QStringLiteral("show")).text();
	for (int i = 0; i < int(std::size(kShows)); ++i) {
		if (show == QLatin1String(kShows[i])) {
			d->show = Show(i);
			break;
		}
	}
	d->status = element.firstChildElement(QStringLiteral("status")).text();
	// A missing or non-numeric priority becomes 0, the value that toXml leaves out.
	d->priority = element.firstChildElement(QStringLiteral("priority")).text().toInt();

	// Reset up front, because a stanza without an ns_vcard_update child reaches no branch that
	// would set it.
	d->photoUpdate = NoPhotoUpdate;
	QList<XcElement> extensions;
	for (auto child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
		const auto ns = child.namespaceURI();
		const auto name = child.tagName();
		if (ns == ns_muc) {
			d->mucSupported = true;
			d->mucPassword = child.firstChildElement(QStringLiteral("password")).text();
		} else if (ns == ns_muc_user) {
			d->mucItem.parse(child.firstChildElement(QStringLiteral("item")));
			// Cleared so that codes from an earlier parse, or from an earlier child in this
			// namespace, don't pile up.
			d->mucStatusCodes.clear();
			for (auto status = child.firstChildElement(QStringLiteral("status")); !status.isNull();
					status = status.nextSiblingElement(QStringLiteral("status"))) {
				d->mucStatusCodes.append(status.attribute(QStringLiteral("code")).toInt());
			}
		} else if (ns == ns_vcard_update) {
			const auto photo = child.firstChildElement(QStringLiteral("photo"));
			if (!photo.isNull()) {
				// Three cases follow from the photo element: "0aff" decodes to two bytes and gives
				// PhotoUpdateHash, an empty one decodes to nothing and gives PhotoUpdateNoPhoto,
				// and a missing one gives PhotoUpdateNotReady.
				d->photoHash = QByteArray::fromHex(photo.text().toLatin1());
				d->photoUpdate = d->photoHash.isEmpty() ? PhotoUpdateNoPhoto : PhotoUpdateHash;
			} else {
				d->photoHash = QByteArray();
				d->photoUpdate = PhotoUpdateNotReady;
			}
		} else if (ns == ns_capabilities && name == QLatin1String("c")) {
			d->capsNode = child.attribute(QStringLiteral("node"));
			// Held as decoded bytes; toXml encodes them to Base64 again.
			d->capsVer = QByteArray::fromBase64(child.attribute(QStringLiteral("ver")).toLatin1());
			d->capsHash = child.attribute(QStringLiteral("hash"));
			// Skipping empty parts makes a missing ext an empty list rather than a list holding
			// one empty string.
			d->capsExt = child.attribute(QStringLiteral("ext")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
		} else if (name != QLatin1String("addresses") && name != QLatin1String("error")
				&& name != QLatin1String("show") && name != QLatin1String("status")
				&& name != QLatin1String("priority")) {
			extensions.append(XcElement(child));
		}
	}
	setExtensions(extensions);
}

void XcPresence::toXml(QXmlStreamWriter *writer) const {
	writer->writeStartElement(QStringLiteral("presence"));
	writeAttributeIfNotEmpty(writer, QStringLiteral("xml:lang"), lang());
	writeAttributeIfNotEmpty(writer, QStringLiteral("id"), id());
	writeAttributeIfNotEmpty(writer, QStringLiteral("to"), to());
	writeAttributeIfNotEmpty(writer, QStringLiteral("from"), from());
	// Available maps to the empty string, so no type attribute is written for it. The range check
	// keeps a value outside the enum from indexing past the table; it is written like Available.
	writeAttributeIfNotEmpty(writer, QStringLiteral("type"),
		(d->type >= 0 && d->type < int(std::size(kPresenceTypes))) ? QString::fromLatin1(kPresenceTypes[d->type]) : QString());
	const auto show = (d->show >= 0 && d->show < int(std::size(kShows))) ? QString::fromLatin1(kShows[d->show]) : QString();
	if (!show.isEmpty()) {
		writer->writeTextElement(QStringLiteral("show"), show);
	}
	if (!d->status.isEmpty()) {
		writer->writeTextElement(QStringLiteral("status"), d->status);
	}
	if (d->priority != 0) {
		writer->writeTextElement(QStringLiteral("priority"), QString::number(d->priority));
	}
	error().toXml(writer);
	// The x element alone signals MUC support, so it is written even without a password. A
	// password set while mucSupported is false is not written.
	if (d->mucSupported) {
		writer->writeStartElement(QStringLiteral("x"));
		writer->writeAttribute(QStringLiteral("xmlns"), ns_muc);
		if (!d->mucPassword.isEmpty()) {
			writer->writeTextElement(QStringLiteral("password"), d->mucPassword);
		}
		writer->writeEndElement();
	}
	// The item and the status codes share one x element, so either of them is enough to open it.
	if (!d->mucItem.isNull() || !d->mucStatusCodes.isEmpty()) {
		writer->writeStartElement(QStringLiteral("x"));
		writer->writeAttribute(QStringLiteral("xmlns"), ns_muc_user);
		if (!d->mucItem.isNull()) {
			d->mucItem.toXml(writer);
		}
		for (const auto code : d->mucStatusCodes) {
			writer->writeStartElement(QStringLiteral("status"));
			writer->writeAttribute(QStringLiteral("code"), QString::number(code));
			writer->writeEndElement();
		}
		writer->writeEndElement();
	}
	// PhotoUpdateNotReady matches neither inner branch and leaves x without a photo child, which
	// parsePresence reads back as the same state.
	if (d->photoUpdate != NoPhotoUpdate) {
		writer->writeStartElement(QStringLiteral("x"));
		writer->writeAttribute(QStringLiteral("xmlns"), ns_vcard_update);
		if (d->photoUpdate == PhotoUpdateNoPhoto) {
			writer->writeEmptyElement(QStringLiteral("photo"));
		} else if (d->photoUpdate == PhotoUpdateHash) {
			writer->writeTextElement(QStringLiteral("photo"), QString::fromLatin1(d->photoHash.toHex()));
		}
		writer->writeEndElement();
	}
	// Written only when node, ver and hash are all present; with one of them empty the whole
	// element is left out.
	if (!d->capsNode.isEmpty() && !d->capsVer.isEmpty() && !d->capsHash.isEmpty()) {
		writer->writeStartElement(QStringLiteral("c"));
		writer->writeAttribute(QStringLiteral("xmlns"), ns_capabilities);
		writer->writeAttribute(QStringLiteral("hash"), d->capsHash);
		writer->writeAttribute(QStringLiteral("node"), d->capsNode);
		writer->writeAttribute(QStringLiteral("ver"), QString::fromLatin1(d->capsVer.toBase64()));
		writer->writeEndElement();
	}
	extensionsToXml(writer);
	writer->writeEndElement();
}
