#pragma once

#include "XcDiscoveryIq.h"
#include "XcLogger.h"

class XcClient;

// Base of every client plug-in: it sees every received element before the stream does.
class XcClientExtension : public XcLoggable {
	Q_OBJECT

public:
	XcClientExtension();
	~XcClientExtension() override;

	XcClient *client() const;

	virtual QStringList discoveryFeatures() const;
	virtual QList<XcDiscoveryIq::Identity> discoveryIdentities() const;
	// True when the extension took the element; nothing else then sees it. The client asks with the
	// element read without a DOM tree; by default its DOM tree is made (once per element) and the
	// QDomElement form asked. Extensions that can refuse from names, namespaces and attributes
	// override both, so that most elements never get a DOM tree.
	virtual bool handleStanza(const XcNode &element);
	virtual bool handleStanza(const QDomElement &element) = 0;
	virtual void setClient(XcClient *client);

private:
	XcClient *_client = nullptr;
};
