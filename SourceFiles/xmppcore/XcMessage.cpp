/*
 * Turns a message stanza into fields and back into XML. Reading goes through one template,
 * parseMessage(), which serves both QDomElement and XcNode: it collects the children it knows by
 * name in a single pass, checks their namespaces as it copies them into the shared private data,
 * and then walks the children again for `x` elements and unknown extensions. Writing is toXml(),
 * which emits just the fields that are set and passes the XHTML body through a checking step
 * first. The string tables and the public enums are tied together by index, so they have to change
 * together.
 */
#include "XcMessage.h"

#include "XcConstants.h"
#include "XcUtils.h"

#include <QTextStream>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

// Indexed by XcMessage::Type, both when reading and when writing: "groupchat" stands at 3, the
// value of GroupChat. Reordering either side changes the type that goes out.
const char *const kMessageTypes[] = { "error", "normal", "chat", "groupchat", "headline" };
// Indexed by XcMessage::State. The empty first entry stands for None and keeps the others aligned;
// loops over this table start at 1 so that it is never looked up.
const char *const kChatStates[] = { "", "active", "inactive", "gone", "composing", "paused" };
// Indexed by XcMessage::Marker, with an empty entry for NoMarker.
const char *const kMarkers[] = { "", "received", "displayed", "acknowledged" };

// Children the message reads itself; an empty namespace matches every namespace.
const struct {
	QLatin1String name;
	QLatin1String ns;
} kKnownElements[] = {
	{ QLatin1String("body"), QLatin1String("") },
	{ QLatin1String("subject"), QLatin1String("") },
	{ QLatin1String("thread"), QLatin1String("") },
	{ QLatin1String("html"), QLatin1String("") },
	{ QLatin1String("received"), QLatin1String("urn:xmpp:receipts") },
	{ QLatin1String("request"), QLatin1String("") },
	{ QLatin1String("delay"), QLatin1String("") },
	{ QLatin1String("attention"), QLatin1String("") },
	{ QLatin1String("addresses"), QLatin1String("") },
	{ QLatin1String("active"), QLatin1String("") },
	{ QLatin1String("inactive"), QLatin1String("") },
	{ QLatin1String("gone"), QLatin1String("") },
	{ QLatin1String("composing"), QLatin1String("") },
	{ QLatin1String("paused"), QLatin1String("") },
};

// Tells the extension pass which children to leave out because parseMessage() handles them by
// name. An entry with a namespace matches in that namespace alone, so `received` is known just as
// a delivery receipt, while `body` is known in every namespace.
template <typename Element>
bool isKnownElement(const Element &element) {
	const auto name = element.tagName();
	const auto ns = element.namespaceURI();
	for (const auto &known : kKnownElements) {
		if (isLatin1Name(name, known.name) && (known.ns.isEmpty() || ns == known.ns)) {
			return true;
		}
	}
	return false;
}

// The XHTML body is kept as the DOM writes it.
const QDomElement &domOf(const QDomElement &element) {
	return element;
}

// Overload for XcNode, so that parseMessage() can call domOf() for either element type; the DOM is
// asked for just when there is an XHTML body to save.
QDomElement domOf(const XcNode &node) {
	return node.domElement();
}

// Writes an XHTML fragment through the writer, so that it can never break out of its element.
// Text that is not a well-formed fragment is written as plain (escaped) text.
void writeXhtmlFragment(QXmlStreamWriter *writer, const QString &xhtml) {
	// The wrapper gives the fragment a single root and the XHTML default namespace. A fragment
	// that closes the wrapper early, such as "</body><x/>", leaves content after the root, which
	// the reader reports as an error.
	QXmlStreamReader reader(QStringLiteral("<body xmlns='http://www.w3.org/1999/xhtml'>")
		+ xhtml + QStringLiteral("</body>"));
	// Collects the first pass, so that nothing reaches the real writer before the whole fragment
	// is known to be well-formed.
	QString checked;
	{
		QXmlStreamWriter probe(&checked);
		// Counts open elements so that the wrapper itself is left out. For "<b>hi</b>" the wrapper
		// takes it from 0 to 1 unwritten, `b` from 1 to 2 written, `</b>` back to 1 written, and
		// the wrapper's end to 0 unwritten.
		int depth = 0;
		while (!reader.atEnd()) {
			const auto token = reader.readNext();
			if (token == QXmlStreamReader::StartElement) {
				if (depth++) {
					probe.writeStartElement(reader.name().toString());
					// Unprefixed names inherit the XHTML namespace from the surrounding body, so
					// just a foreign namespace has to be spelled out.
					if (reader.namespaceUri() != ns_xhtml) {
						probe.writeAttribute(QStringLiteral("xmlns"), reader.namespaceUri().toString());
					}
					for (const auto &attr : reader.attributes()) {
						probe.writeAttribute(attr.qualifiedName().toString(), attr.value().toString());
					}
				}
			} else if (token == QXmlStreamReader::EndElement) {
				if (--depth) {
					probe.writeEndElement();
				}
			} else if (token == QXmlStreamReader::Characters) {
				// Text arrives here decoded and is escaped again by the writer. Tokens other than
				// elements and characters, comments for example, are dropped.
				probe.writeCharacters(reader.text().toString());
			}
		}
	}
	// The error is known once the loop has read to the end or stopped early. What was collected
	// until then is discarded and the original text is written escaped: "a < b" goes out as "a
	// &lt; b".
	if (reader.hasError()) {
		writer->writeCharacters(xhtml);
		return;
	}
	// Replay the checked fragment token by token into the real writer.
	QXmlStreamReader replay(QStringLiteral("<r>") + checked + QStringLiteral("</r>"));
	// Same counting as in the first pass, here to leave out the `r` wrapper.
	int depth = 0;
	while (!replay.atEnd()) {
		const auto token = replay.readNext();
		if (token == QXmlStreamReader::StartElement) {
			if (depth++) {
				writer->writeStartElement(replay.name().toString());
				for (const auto &attr : replay.attributes()) {
					writer->writeAttribute(attr.qualifiedName().toString(), attr.value().toString());
				}
			}
		} else if (token == QXmlStreamReader::EndElement) {
			if (--depth) {
				writer->writeEndElement();
			}
		} else if (token == QXmlStreamReader::Characters) {
			writer->writeCharacters(replay.text().toString());
		}
	}
}

} // namespace

// The data behind XcMessage, shared between copies. The defaults describe a message made locally;
// parseMessage() starts from Normal instead of Chat when it reads a type.
class XcMessagePrivate : public QSharedData {
public:
	XcMessage::Type type = XcMessage::Chat;
	// Null until set or read. toXml() writes no delay element while it is invalid.
	QDateTime stamp;
	// Decides which of the two delay elements toXml() writes. Parsing alone changes it; setStamp()
	// leaves it as it is.
	XcMessage::StampType stampType = XcMessage::DelayedDelivery;
	XcMessage::State state = XcMessage::None;
	bool attentionRequested = false;
	QString body;
	QString subject;
	QString thread;
	QString xhtml;
	// Id of the message this one acknowledges; empty when it is no receipt.
	QString receiptId;
	bool receiptRequested = false;
	QString mucInvitationJid;
	QString mucInvitationPassword;
	QString mucInvitationReason;
	bool markable = false;
	XcMessage::Marker marker = XcMessage::NoMarker;
	// Id of the message the marker refers to, not of this message. It is written just together
	// with a marker.
	QString markedId;
	QString markedThread;
};

XcMessage::XcMessage(const QString &from, const QString &to, const QString &body, const QString &thread)
: XcStanza(from, to)
, d(new XcMessagePrivate) {
	d->body = body;
	d->thread = thread;
}

// Copies share the private data. The first non-const access through `d` detaches, so a setter on
// one copy does not change the other.
XcMessage::XcMessage(const XcMessage &other) = default;
XcMessage::~XcMessage() = default;
XcMessage &XcMessage::operator=(const XcMessage &other) = default;

XcMessage::Type XcMessage::type() const { return d->type; }
void XcMessage::setType(Type type) { d->type = type; }
QDateTime XcMessage::stamp() const { return d->stamp; }
void XcMessage::setStamp(const QDateTime &stamp) { d->stamp = stamp; }
XcMessage::State XcMessage::state() const { return d->state; }
void XcMessage::setState(State state) { d->state = state; }
bool XcMessage::isAttentionRequested() const { return d->attentionRequested; }
void XcMessage::setAttentionRequested(bool requested) { d->attentionRequested = requested; }
QString XcMessage::body() const { return d->body; }
void XcMessage::setBody(const QString &body) { d->body = body; }
QString XcMessage::subject() const { return d->subject; }
void XcMessage::setSubject(const QString &subject) { d->subject = subject; }
QString XcMessage::thread() const { return d->thread; }
void XcMessage::setThread(const QString &thread) { d->thread = thread; }
QString XcMessage::xhtml() const { return d->xhtml; }
void XcMessage::setXhtml(const QString &xhtml) { d->xhtml = xhtml; }
QString XcMessage::receiptId() const { return d->receiptId; }
void XcMessage::setReceiptId(const QString &id) { d->receiptId = id; }
bool XcMessage::isReceiptRequested() const { return d->receiptRequested; }
QString XcMessage::mucInvitationJid() const { return d->mucInvitationJid; }
void XcMessage::setMucInvitationJid(const QString &jid) { d->mucInvitationJid = jid; }
QString XcMessage::mucInvitationPassword() const { return d->mucInvitationPassword; }
void XcMessage::setMucInvitationPassword(const QString &password) { d->mucInvitationPassword = password; }
QString XcMessage::mucInvitationReason() const { return d->mucInvitationReason; }
void XcMessage::setMucInvitationReason(const QString &reason) { d->mucInvitationReason = reason; }
bool XcMessage::isMarkable() const { return d->markable; }
void XcMessage::setMarkable(bool markable) { d->markable = markable; }
XcMessage::Marker XcMessage::marker() const { return d->marker; }
void XcMessage::setMarker(Marker marker) { d->marker = marker; }
QString XcMessage::markedId() const { return d->markedId; }
void XcMessage::setMarkedId(const QString &id) { d->markedId = id; }
QString XcMessage::markedThread() const { return d->markedThread; }
void XcMessage::setMarkedThread(const QString &thread) { d->markedThread = thread; }

// A receipt names the message it confirms by id, so a request on a message without one assigns an
// id here. Withdrawing the request keeps the id.
void XcMessage::setReceiptRequested(bool requested) {
	d->receiptRequested = requested;
	if (requested && id().isEmpty()) {
		assignNextId();
	}
}

void XcMessage::parse(const QDomElement &element) {
	parseMessage(element);
}

// When parsedAsSubclass() returns true, the node has been dealt with there and parseMessage() must
// not run on it again.
void XcMessage::parse(const XcNode &node) {
	if (!parsedAsSubclass<XcMessage>(node)) {
		parseMessage(node);
	}
}

namespace {

// The children a message reads by name, each the first of its name, as firstChildElement() finds
// them: found in one pass over the children instead of one pass a name.
enum Child { ChildBody, ChildSubject, ChildThread, ChildHtml, ChildReceived, ChildRequest, ChildDelay, ChildAttention,
	ChildMarkable, ChildDisplayed, ChildAcknowledged, ChildActive, ChildInactive, ChildGone, ChildComposing, ChildPaused,
	// Stays last: its value is the number of children above and sizes both the name table and the
	// array of found elements.
	kChildren };

// In the order of Child, since childOf() returns the index found here as the enum value.
const QLatin1String kChildNames[kChildren] = { QLatin1String("body"), QLatin1String("subject"),
	QLatin1String("thread"), QLatin1String("html"), QLatin1String("received"), QLatin1String("request"),
	QLatin1String("delay"), QLatin1String("attention"), QLatin1String("markable"), QLatin1String("displayed"),
	QLatin1String("acknowledged"), QLatin1String("active"), QLatin1String("inactive"), QLatin1String("gone"),
	QLatin1String("composing"), QLatin1String("paused") };

// Index of the name in Child, or -1 for a child that is not read this way. The namespace is not
// looked at; parseMessage() checks it where it matters.
int childOf(const QString &name) {
	for (int i = 0; i != kChildren; ++i) {
		if (isLatin1Name(name, kChildNames[i])) {
			return i;
		}
	}
	return -1;
}

template <typename Element>
struct MessageChildren {
	// Keeps the first child of each name and ignores later ones: with
	// `<body>a</body><body>b</body>` the body is "a". Direct children alone are visited, so a
	// `body` inside `html` is not taken for the message's own.
	explicit MessageChildren(const Element &message) {
		for (auto child = message.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
			const auto which = childOf(child.tagName());
			if (which >= 0 && first[which].isNull()) {
				first[which] = child;
			}
		}
	}

	const Element &operator[](Child which) const {
		return first[which];
	}

	// An entry stays null when no child has its name, which both the constructor's duplicate test
	// and parseMessage() rely on.
	Element first[kChildren];
};

// In the order of kChatStates and kMarkers, from their second entry.
const Child kChatStateChildren[] = { ChildActive, ChildInactive, ChildGone, ChildComposing, ChildPaused };
// `received` serves both as a marker and as a delivery receipt; the namespace tells them apart in
// parseMessage().
const Child kMarkerChildren[] = { ChildReceived, ChildDisplayed, ChildAcknowledged };

} // namespace

// Best run on a fresh message: type, body, subject, thread, receipt and attention fields are
// overwritten each time, but state, XHTML, stamp, invitation, markable and marker keep their
// earlier values when their elements are absent.
template <typename Element>
void XcMessage::parseMessage(const Element &element) {
	// Comes first because the receipt code below may fall back on id().
	parseStanza(element);

	const auto type = element.attribute(QStringLiteral("type"));
	// Stays when the attribute is absent or matches no entry of the table.
	d->type = Normal;
	for (int i = 0; i < int(std::size(kMessageTypes)); ++i) {
		if (type == QLatin1String(kMessageTypes[i])) {
			d->type = Type(i);
			break;
		}
	}
	// Holds elements by value, so the references taken from it below are good until the end of
	// this method.
	const MessageChildren<Element> children(element);
	d->body = children[ChildBody].text();
	d->subject = children[ChildSubject].text();
	d->thread = children[ChildThread].text();

	// With several states present, the order of the table decides, not the order in the stanza.
	// For `composing` alone, i reaches 4, kChatStateChildren[3] is ChildComposing, and State(4) is
	// Composing.
	for (int i = 1; i < int(std::size(kChatStates)); ++i) {
		const auto &child = children[kChatStateChildren[i - 1]];
		if (!child.isNull() && child.namespaceURI() == ns_chat_states) {
			d->state = State(i);
			break;
		}
	}

	const auto &html = children[ChildHtml];
	if (html.namespaceURI() == ns_xhtml_im) {
		const auto body = html.firstChildElement(QStringLiteral("body"));
		if (!body.isNull() && body.namespaceURI() == ns_xhtml) {
			QString xhtml;
			QTextStream stream(&xhtml);
			// An indent of -1 adds no line breaks or spaces, which would otherwise become part of
			// the text.
			domOf(body).save(stream, -1);
			stream.flush();
			// Cuts through the end of the opening tag, and the steps below take off the repeated
			// namespace and the closing tag, leaving the inner markup: `<body
			// xmlns="..."><p>Hi</p></body>` becomes `<p>Hi</p>`. writeXhtmlFragment() puts an
			// equivalent wrapper around it again.
			xhtml.remove(0, xhtml.indexOf(QLatin1Char('>')) + 1);
			xhtml.remove(QStringLiteral(" xmlns=\"http://www.w3.org/1999/xhtml\""));
			xhtml.remove(QStringLiteral("</body>"));
			d->xhtml = xhtml.trimmed();
		}
	}

	const auto &received = children[ChildReceived];
	if (received.namespaceURI() == ns_message_receipts) {
		d->receiptId = received.attribute(QStringLiteral("id"));
		// A receipt that carries no id of its own takes the id of the message it came in.
		if (d->receiptId.isEmpty()) {
			d->receiptId = id();
		}
	} else {
		d->receiptId = QString();
	}
	// Set directly and not through setReceiptRequested(), so that a received message without an id
	// is not given one.
	d->receiptRequested = (children[ChildRequest].namespaceURI() == ns_message_receipts);

	const auto &delay = children[ChildDelay];
	if (delay.namespaceURI() == ns_delayed_delivery) {
		// Read before the legacy `x` form below, which is consulted just while the stamp is still
		// null; so `delay` wins wherever it stands in the stanza.
		d->stamp = parseXmppDateTime(delay.attribute(QStringLiteral("stamp")));
		d->stampType = DelayedDelivery;
	}
	d->attentionRequested = (children[ChildAttention].namespaceURI() == ns_attention);
	if (!children[ChildMarkable].isNull()) {
		d->markable = true;
	}
	// As with the chat states, the first match in table order wins: `displayed` is found at i = 2
	// through kMarkerChildren[1] and gives Marker(2), Displayed. The namespace check keeps a
	// delivery receipt from being taken for a `received` marker.
	for (int i = 1; i < int(std::size(kMarkers)); ++i) {
		const auto &child = children[kMarkerChildren[i - 1]];
		if (!child.isNull() && child.namespaceURI() == ns_chat_markers) {
			d->marker = Marker(i);
			d->markedId = child.attribute(QStringLiteral("id"));
			d->markedThread = child.attribute(QStringLiteral("thread"));
			break;
		}
	}

	QList<XcElement> extensions;
	// A second pass is needed because several extensions share the name `x` and differ by
	// namespace, so keeping the first of that name would lose the others.
	for (auto child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
		if (child.tagName() == QLatin1String("x")) {
			if (child.namespaceURI() == ns_legacy_delayed_delivery) {
				if (d->stamp.isNull()) {
					// The legacy form has 17 characters, as in "20240131T10:20:30": eight for the
					// date, a `T` at index 8 and eight for the time from index 9. It is read as
					// UTC; another length or separator gives a null stamp.
					const auto text = child.attribute(QStringLiteral("stamp"));
					const auto date = QDate::fromString(text.left(8), QStringLiteral("yyyyMMdd"));
					const auto time = QTime::fromString(text.mid(9, 8), QStringLiteral("hh:mm:ss"));
					d->stamp = (text.size() == 17 && text.at(8) == QLatin1Char('T'))
						? QDateTime(date, time, Qt::UTC)
						: QDateTime();
					// Remembered so that toXml() writes the stamp back in the legacy form.
					d->stampType = LegacyDelayedDelivery;
				}
			} else if (child.namespaceURI() == ns_conference) {
				// With more than one invitation in the stanza, the last one replaces the earlier
				// ones.
				d->mucInvitationJid = child.attribute(QStringLiteral("jid"));
				d->mucInvitationPassword = child.attribute(QStringLiteral("password"));
				d->mucInvitationReason = child.attribute(QStringLiteral("reason"));
			} else {
				// An `x` in another namespace is kept whole, and toXml() writes it out again with
				// the extensions.
				extensions.append(XcElement(child));
			}
		} else if (!isKnownElement(child)) {
			extensions.append(XcElement(child));
		}
	}
	setExtensions(extensions);
}

// The template's body is in this file alone, so both forms are instantiated here for subclasses
// elsewhere to link against. Another element type needs its own line.
template void XcMessage::parseMessage(const QDomElement &element);
template void XcMessage::parseMessage(const XcNode &element);

// Attributes must be written before the first child, since the stream writer accepts them just
// after a start element. Optional parts appear when their field is set.
void XcMessage::toXml(QXmlStreamWriter *writer) const {
	writer->writeStartElement(QStringLiteral("message"));
	writeAttributeIfNotEmpty(writer, QStringLiteral("xml:lang"), lang());
	writeAttributeIfNotEmpty(writer, QStringLiteral("id"), id());
	writeAttributeIfNotEmpty(writer, QStringLiteral("to"), to());
	writeAttributeIfNotEmpty(writer, QStringLiteral("from"), from());
	// Written even for the default type. A value outside the table gives an empty attribute
	// instead of an index past its end.
	writer->writeAttribute(QStringLiteral("type"),
		(d->type >= 0 && d->type < int(std::size(kMessageTypes))) ? QString::fromLatin1(kMessageTypes[d->type]) : QString());
	if (!d->subject.isEmpty()) {
		writer->writeTextElement(QStringLiteral("subject"), d->subject);
	}
	if (!d->body.isEmpty()) {
		writer->writeTextElement(QStringLiteral("body"), d->body);
	}
	if (!d->thread.isEmpty()) {
		writer->writeTextElement(QStringLiteral("thread"), d->thread);
	}
	error().toXml(writer);
	// None and values past the table write nothing; Composing, which is 4, writes an element named
	// kChatStates[4], "composing".
	if (d->state > None && d->state < int(std::size(kChatStates))) {
		writer->writeStartElement(QLatin1String(kChatStates[d->state]));
		writer->writeAttribute(QStringLiteral("xmlns"), ns_chat_states);
		writer->writeEndElement();
	}
	if (!d->xhtml.isEmpty()) {
		writer->writeStartElement(QStringLiteral("html"));
		writer->writeAttribute(QStringLiteral("xmlns"), ns_xhtml_im);
		writer->writeStartElement(QStringLiteral("body"));
		writer->writeAttribute(QStringLiteral("xmlns"), ns_xhtml);
		// The stored markup may come from setXhtml() unchecked, so it is not written raw:
		// malformed markup ends up as text inside this body.
		writeXhtmlFragment(writer, d->xhtml);
		writer->writeEndElement();
		writer->writeEndElement();
	}
	if (d->stamp.isValid()) {
		// Both forms below are written in UTC, whatever time zone the stamp was set in.
		const auto utc = d->stamp.toUTC();
		if (d->stampType == DelayedDelivery) {
			writer->writeStartElement(QStringLiteral("delay"));
			writer->writeAttribute(QStringLiteral("xmlns"), ns_delayed_delivery);
			writer->writeAttribute(QStringLiteral("stamp"), formatXmppDateTime(utc));
		} else {
			writer->writeStartElement(QStringLiteral("x"));
			writer->writeAttribute(QStringLiteral("xmlns"), ns_legacy_delayed_delivery);
			// Gives the same 17-character form that parseMessage() expects.
			writer->writeAttribute(QStringLiteral("stamp"), utc.toString(QStringLiteral("yyyyMMddThh:mm:ss")));
		}
		writer->writeEndElement();
	}
	if (!d->receiptId.isEmpty()) {
		writer->writeStartElement(QStringLiteral("received"));
		writer->writeAttribute(QStringLiteral("xmlns"), ns_message_receipts);
		writer->writeAttribute(QStringLiteral("id"), d->receiptId);
		writer->writeEndElement();
	}
	if (d->receiptRequested) {
		writer->writeStartElement(QStringLiteral("request"));
		writer->writeAttribute(QStringLiteral("xmlns"), ns_message_receipts);
		writer->writeEndElement();
	}
	if (d->attentionRequested) {
		writer->writeStartElement(QStringLiteral("attention"));
		writer->writeAttribute(QStringLiteral("xmlns"), ns_attention);
		writer->writeEndElement();
	}
	// The room address decides: a password or reason without it is not written.
	if (!d->mucInvitationJid.isEmpty()) {
		writer->writeStartElement(QStringLiteral("x"));
		writer->writeAttribute(QStringLiteral("xmlns"), ns_conference);
		writer->writeAttribute(QStringLiteral("jid"), d->mucInvitationJid);
		writeAttributeIfNotEmpty(writer, QStringLiteral("password"), d->mucInvitationPassword);
		writeAttributeIfNotEmpty(writer, QStringLiteral("reason"), d->mucInvitationReason);
		writer->writeEndElement();
	}
	if (d->markable) {
		writer->writeStartElement(QStringLiteral("markable"));
		writer->writeAttribute(QStringLiteral("xmlns"), ns_chat_markers);
		writer->writeEndElement();
	}
	// The id is written even when empty, the thread just when there is one.
	if (d->marker != NoMarker && d->marker < int(std::size(kMarkers))) {
		writer->writeStartElement(QLatin1String(kMarkers[d->marker]));
		writer->writeAttribute(QStringLiteral("xmlns"), ns_chat_markers);
		writer->writeAttribute(QStringLiteral("id"), d->markedId);
		writeAttributeIfNotEmpty(writer, QStringLiteral("thread"), d->markedThread);
		writer->writeEndElement();
	}
	extensionsToXml(writer);
	writer->writeEndElement();
}
