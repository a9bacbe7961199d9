#include "XcDiscoveryManager.h"

#include "XcClient.h"
#include "XcConstants.h"
#include "XcEntityTime.h"

#include <QCoreApplication>

namespace {

const auto kCapabilitiesNode = QStringLiteral("http://desktop.pexi.chat/caps");
const auto kClientSoftware = QStringLiteral("PexiChat Desktop");

} // namespace

class XcDiscoveryManagerPrivate {
public:
	QString clientCapabilitiesNode = kCapabilitiesNode;
	QString clientCategory = QStringLiteral("client");
	QString clientType = QStringLiteral("pc");
	QString clientName;
	XcDataForm clientInfoForm;
};

XcDiscoveryManager::XcDiscoveryManager() : d(std::make_unique<XcDiscoveryManagerPrivate>()) {
	const auto name = QCoreApplication::applicationName();
	const auto version = QCoreApplication::applicationVersion();
	d->clientName = (name.isEmpty() && version.isEmpty())
		? QStringLiteral("%1 %2").arg(kClientSoftware, XcVersion())
		: QStringLiteral("%1 %2").arg(name, version);
}

XcDiscoveryManager::~XcDiscoveryManager() = default;

QStringList XcDiscoveryManager::discoveryFeatures() const {
	return { ns_disco_info };
}

XcDiscoveryIq XcDiscoveryManager::capabilities() {
	XcDiscoveryIq iq;
	iq.setType(XcIq::Result);
	iq.setQueryType(XcDiscoveryIq::InfoQuery);
	QStringList features = {
		ns_data, ns_rsm, ns_xhtml_im, ns_chat_states, ns_capabilities, ns_ping, ns_attention, ns_chat_markers,
	};
	XcDiscoveryIq::Identity own;
	own.setCategory(d->clientCategory);
	own.setType(d->clientType);
	own.setName(d->clientName);
	QList<XcDiscoveryIq::Identity> identities = { own };
	if (client()) {
		for (const auto extension : client()->extensions()) {
			features += extension->discoveryFeatures();
			identities += extension->discoveryIdentities();
		}
	}
	iq.setFeatures(features);
	iq.setIdentities(identities);
	if (!d->clientInfoForm.isNull()) {
		iq.setForm(d->clientInfoForm);
	}
	return iq;
}

// Refused without a DOM tree; taken ones are read from it.
bool XcDiscoveryManager::handleStanza(const XcNode &element) {
	if (element.tagName() != QLatin1String("iq") || !XcDiscoveryIq::isDiscoveryIq(element)) {
		return false;
	}
	return handleStanza(element.domElement());
}

bool XcDiscoveryManager::handleStanza(const QDomElement &element) {
	if (element.tagName() != QLatin1String("iq") || !XcDiscoveryIq::isDiscoveryIq(element)) {
		return false;
	}
	XcDiscoveryIq iq;
	iq.parse(element);
	switch (iq.type()) {
	case XcIq::Get:
		if (iq.queryType() == XcDiscoveryIq::InfoQuery
				&& (iq.queryNode().isEmpty() || iq.queryNode().startsWith(d->clientCapabilitiesNode))) {
			auto reply = capabilities();
			reply.setId(iq.id());
			reply.setTo(iq.from());
			reply.setQueryNode(iq.queryNode());
			if (client()) {
				client()->sendPacket(reply);
			}
			return true;
		}
		return false;
	case XcIq::Set:
		return false;
	default:
		if (iq.queryType() == XcDiscoveryIq::InfoQuery) {
			emit infoReceived(iq);
		} else {
			emit itemsReceived(iq);
		}
		return true;
	}
}

QString XcDiscoveryManager::request(const QString &jid, const QString &node, XcDiscoveryIq::QueryType type) {
	XcDiscoveryIq request;
	request.setType(XcIq::Get);
	request.setQueryType(type);
	request.setTo(jid);
	if (!node.isEmpty()) {
		request.setQueryNode(node);
	}
	return (client() && client()->sendPacket(request)) ? request.id() : QString();
}

QString XcDiscoveryManager::requestInfo(const QString &jid, const QString &node) {
	return request(jid, node, XcDiscoveryIq::InfoQuery);
}

QString XcDiscoveryManager::requestItems(const QString &jid, const QString &node) {
	return request(jid, node, XcDiscoveryIq::ItemsQuery);
}

QString XcDiscoveryManager::clientCapabilitiesNode() const { return d->clientCapabilitiesNode; }
void XcDiscoveryManager::setClientCapabilitiesNode(const QString &node) { d->clientCapabilitiesNode = node; }
QString XcDiscoveryManager::clientCategory() const { return d->clientCategory; }
void XcDiscoveryManager::setClientCategory(const QString &category) { d->clientCategory = category; }
QString XcDiscoveryManager::clientType() const { return d->clientType; }
void XcDiscoveryManager::setClientType(const QString &type) { d->clientType = type; }
QString XcDiscoveryManager::clientName() const { return d->clientName; }
void XcDiscoveryManager::setClientName(const QString &name) { d->clientName = name; }
XcDataForm XcDiscoveryManager::clientInfoForm() const { return d->clientInfoForm; }
void XcDiscoveryManager::setClientInfoForm(const XcDataForm &form) { d->clientInfoForm = form; }
