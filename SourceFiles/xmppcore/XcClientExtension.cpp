/*
 * Supplies the defaults a client plug-in starts from: no features, no identities, and a
 * handleStanza for XcNode that forwards the element's DOM form to the overload subclasses must
 * write.
 */
#include "XcClientExtension.h"

XcClientExtension::XcClientExtension() : XcLoggable(nullptr) {
}

XcClientExtension::~XcClientExtension() = default;

XcClient *XcClientExtension::client() const {
	return _client;
}

QStringList XcClientExtension::discoveryFeatures() const {
	return QStringList();
}

QList<XcDiscoveryIq::Identity> XcClientExtension::discoveryIdentities() const {
	return QList<XcDiscoveryIq::Identity>();
}

bool XcClientExtension::handleStanza(const XcNode &element) {
	return handleStanza(element.domElement());
}

void XcClientExtension::setClient(XcClient *client) {
	_client = client;
}
