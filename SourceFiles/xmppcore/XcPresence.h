#pragma once

#include <QMetaType>
#include "XcMucItem.h"
#include "XcStanza.h"

class XcPresencePrivate;

// The presence stanza with room, vCard-photo and capability extensions.
class XcPresence : public XcStanza {
public:
	enum Type {
		Error = 0,
		Available,
		Unavailable,
		Subscribe,
		Subscribed,
		Unsubscribe,
		Unsubscribed,
		Probe,
	};
	enum Show {
		Online = 0,
		Away,
		XA,
		DND,
		Chat,
		Invisible,
	};
	enum PhotoUpdate {
		NoPhotoUpdate = 0,
		PhotoUpdateNoPhoto,
		PhotoUpdateHash,
		PhotoUpdateNotReady,
	};

	XcPresence(XcPresence::Type type = XcPresence::Available);
	XcPresence(const XcPresence &other);
	~XcPresence() override;
	XcPresence &operator=(const XcPresence &other);

	Type type() const;
	void setType(Type type);
	Show show() const;
	void setShow(Show show);
	int priority() const;
	void setPriority(int priority);
	QString status() const;
	void setStatus(const QString &status);
	QByteArray photoHash() const;
	void setPhotoHash(const QByteArray &hash);
	PhotoUpdate photoUpdate() const;
	void setPhotoUpdate(PhotoUpdate update);
	QString capsHash() const;
	void setCapsHash(const QString &hash);
	QString capsNode() const;
	void setCapsNode(const QString &node);
	QByteArray capsVer() const;
	void setCapsVer(const QByteArray &ver);
	QStringList capsExt() const;
	XcMucItem mucItem() const;
	void setMucItem(const XcMucItem &item);
	QString mucPassword() const;
	void setMucPassword(const QString &password);
	QList<int> mucStatusCodes() const;
	void setMucStatusCodes(const QList<int> &codes);
	bool isMucSupported() const;
	void setMucSupported(bool supported);

	void parse(const QDomElement &element) override;
	// A received element read without its DOM tree; subclasses read their DOM tree.
	void parse(const XcNode &node);
	void toXml(QXmlStreamWriter *writer) const override;

private:
	template <typename Element>
	void parsePresence(const Element &element);

	QSharedDataPointer<XcPresencePrivate> d;
};

Q_DECLARE_METATYPE(XcPresence)
