#pragma once

#include "XcStanza.h"

#include <QStringList>

// What the server's "stream:features" element offers.
class XcStreamFeatures : public XcStanza {
public:
	enum Mode {
		Disabled = 0,
		Enabled,
		Required,
	};

	XcStreamFeatures();

	Mode bindMode() const { return _bindMode; }
	void setBindMode(Mode mode) { _bindMode = mode; }
	Mode sessionMode() const { return _sessionMode; }
	void setSessionMode(Mode mode) { _sessionMode = mode; }
	Mode nonSaslAuthMode() const { return _nonSaslAuthMode; }
	void setNonSaslAuthMode(Mode mode) { _nonSaslAuthMode = mode; }
	Mode tlsMode() const { return _tlsMode; }
	void setTlsMode(Mode mode) { _tlsMode = mode; }
	QStringList authMechanisms() const { return _authMechanisms; }
	void setAuthMechanisms(const QStringList &mechanisms) { _authMechanisms = mechanisms; }
	QStringList compressionMethods() const { return _compressionMethods; }
	void setCompressionMethods(const QStringList &methods) { _compressionMethods = methods; }

	static bool isStreamFeatures(const QDomElement &element);

	void parse(const QDomElement &element) override;
	void toXml(QXmlStreamWriter *writer) const override;

private:
	Mode _bindMode = Disabled;
	Mode _sessionMode = Disabled;
	Mode _nonSaslAuthMode = Disabled;
	Mode _tlsMode = Disabled;
	QStringList _authMechanisms;
	QStringList _compressionMethods;
};
