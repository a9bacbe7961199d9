// The bytes a server sends: cut into pieces as the network would, read by the stream parser, and
// every element read into the stanza classes the client would choose for it, written back and
// masked for the traffic log.
#include "fuzzsupport.h"

#include "XcDataForm.h"
#include "XcDiscoveryIq.h"
#include "XcEntityTime.h"
#include "XcIq.h"
#include "XcMessage.h"
#include "XcMucIq.h"
#include "XcNonSASLAuthIq.h"
#include "XcPresence.h"
#include "XcRosterIq.h"
#include "XcSasl.h"
#include "XcStreamFeatures.h"
#include "XcStreamIqs.h"
#include "XcStreamParser.h"

#include <QXmlStreamWriter>

namespace {

template <typename Stanza>
void readAndWrite(const QDomElement &element) {
	Stanza stanza;
	stanza.parse(element);
	QByteArray written;
	QXmlStreamWriter writer(&written);
	stanza.toXml(&writer);
}

void readStanza(const QDomElement &element) {
	const auto name = element.tagName();
	if (name == QLatin1String("message")) {
		readAndWrite<XcMessage>(element);
	} else if (name == QLatin1String("presence")) {
		readAndWrite<XcPresence>(element);
	} else if (name == QLatin1String("iq")) {
		readAndWrite<XcIq>(element);
		if (XcRosterIq::isRosterIq(element)) {
			readAndWrite<XcRosterIq>(element);
		} else if (XcDiscoveryIq::isDiscoveryIq(element)) {
			readAndWrite<XcDiscoveryIq>(element);
		} else if (XcMucAdminIq::isMucAdminIq(element)) {
			readAndWrite<XcMucAdminIq>(element);
		} else if (XcMucOwnerIq::isMucOwnerIq(element)) {
			readAndWrite<XcMucOwnerIq>(element);
		} else if (XcEntityTimeIq::isEntityTimeIq(element)) {
			readAndWrite<XcEntityTimeIq>(element);
		} else if (XcBindIq::isBindIq(element)) {
			readAndWrite<XcBindIq>(element);
		} else if (XcNonSASLAuthIq::isNonSASLAuthIq(element)) {
			readAndWrite<XcNonSASLAuthIq>(element);
		}
	} else if (XcStreamFeatures::isStreamFeatures(element)) {
		readAndWrite<XcStreamFeatures>(element);
	} else if (name == QLatin1String("challenge")) {
		XcSaslChallenge challenge;
		challenge.parse(element);
		XcSaslClientNOLTDesktop client;
		client.setHost(QStringLiteral("test.local"));
		client.setUsername(QStringLiteral("u1001"));
		client.setPassword(QStringLiteral("token"));
		client.setClientNonce("cnonce");
		QByteArray response;
		client.respond(challenge.value(), response);
	} else if (name == QLatin1String("failure")) {
		readAndWrite<XcSaslFailure>(element);
	}
	for (auto child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
		if (child.tagName() == QLatin1String("x") && child.namespaceURI() == QLatin1String("jabber:x:data")) {
			XcDataForm form;
			form.parse(child);
		}
	}
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
	Fuzz::startCore(argc, argv);
	return 0;
}

namespace {

void readStream(const QByteArray &stream, int piece) {
	XcStreamParser parser;
	parser.setMaxElementSize(64 * 1024);
	parser.setMaskTraffic(true);
	for (int at = 0; at < stream.size(); at += piece) {
		parser.feed(QByteArray::fromRawData(stream.constData() + at, qMin(piece, stream.size() - at)));
		while (true) {
			const auto event = parser.next();
			if (event == XcStreamParser::Event::None || event == XcStreamParser::Event::Error) {
				break;
			} else if (event == XcStreamParser::Event::Element) {
				const auto element = parser.element();
				readStanza(element);
				// The log written while the element was read is the log of its bytes read again,
				// where these read again at all (after garbage the header found may not parse).
				const auto again = maskTrafficForLog(parser.elementBytes(), parser.streamHeader());
				if (parser.maskedTraffic() != again && !again.endsWith(QLatin1String(" bytes]"))) {
					Fuzz::fail("the traffic log of an element differs from its bytes read again");
				}
				if (element.tagName() == QLatin1String("proceed") || element.tagName() == QLatin1String("success")) {
					parser.restart();
				}
			}
		}
		if (parser.bufferedBytes() > 64 * 1024 + piece) {
			Fuzz::fail("the parser holds more than one element's bytes");
		}
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	// The first byte chooses the piece sizes the network cuts the bytes into.
	Fuzz::Input input(data, size);
	const auto piece = 1 + input.byte() % 64;
	readStream(input.rest(), piece);

	// The same bytes, after the first, steer a stanza of many attributes in a stream.
	Fuzz::Input steering(data + qMin(size, size_t(1)), size - qMin(size, size_t(1)));
	readStream("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>"
		+ Fuzz::attributeHeavyStanza(steering, QByteArray(), 24 * 1024) + "</stream:stream>", piece);
	return 0;
}
