#pragma once

#include <QMetaType>
#include "XcClientExtension.h"
#include "XcIq.h"

#include <QDateTime>

// The library version text shown in the default discovery identity.
QString XcVersion();

// XEP-0202 entity time.
class XcEntityTimeIq : public XcIq {
public:
	XcEntityTimeIq();

	int tzo() const { return _tzo; }
	void setTzo(int tzo) { _tzo = tzo; }
	QDateTime utc() const { return _utc; }
	void setUtc(const QDateTime &utc) { _utc = utc; }

	// For a QDomElement or an XcNode.
	template <typename Element>
	static bool isEntityTimeIq(const Element &element);

protected:
	void parseElementFromChild(const QDomElement &element) override;
	void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

private:
	int _tzo = 0;
	QDateTime _utc;
};

// Answers every entity-time request with the local time.
class XcEntityTimeManager : public XcClientExtension {
	Q_OBJECT

public:
	XcEntityTimeManager();

	QString requestTime(const QString &jid);

	QStringList discoveryFeatures() const override;
	bool handleStanza(const XcNode &element) override;
	bool handleStanza(const QDomElement &element) override;

signals:
	void timeReceived(const XcEntityTimeIq &iq);
};

Q_DECLARE_METATYPE(XcEntityTimeIq)
