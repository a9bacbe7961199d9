#pragma once

#include "XcClientExtension.h"
#include "XcDataForm.h"
#include "XcDiscoveryIq.h"

#include <memory>

class XcDiscoveryManagerPrivate;

// Service discovery and the client's own capabilities.
class XcDiscoveryManager : public XcClientExtension {
	Q_OBJECT

public:
	XcDiscoveryManager();
	~XcDiscoveryManager() override;

	QStringList discoveryFeatures() const override;
	bool handleStanza(const XcNode &element) override;
	bool handleStanza(const QDomElement &element) override;

	QString requestInfo(const QString &jid, const QString &node = QString());
	QString requestItems(const QString &jid, const QString &node = QString());

	XcDiscoveryIq capabilities();

	QString clientCapabilitiesNode() const;
	void setClientCapabilitiesNode(const QString &node);
	QString clientCategory() const;
	void setClientCategory(const QString &category);
	QString clientType() const;
	void setClientType(const QString &type);
	QString clientName() const;
	void setClientName(const QString &name);
	XcDataForm clientInfoForm() const;
	void setClientInfoForm(const XcDataForm &form);

signals:
	void infoReceived(const XcDiscoveryIq &iq);
	void itemsReceived(const XcDiscoveryIq &iq);

private:
	QString request(const QString &jid, const QString &node, XcDiscoveryIq::QueryType type);

	std::unique_ptr<XcDiscoveryManagerPrivate> d;
};
