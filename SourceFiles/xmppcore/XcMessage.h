/*
 * Declares the message stanza as a value type: copies are cheap because the fields sit in shared
 * private data that detaches on write. Callers either fill a message through the setters and call
 * toXml(), or call parse() and read the getters. The enum values are used as indexes into string
 * tables in the implementation.
 */
#pragma once

#include <QMetaType>
#include "XcStanza.h"

#include <QDateTime>

class XcMessagePrivate;

// The message stanza with the message extensions the client understands.
class XcMessage : public XcStanza {
public:
	// The values index the table of type names, so a new one goes in at the same place in both.
	enum Type {
		Error = 0,
		Normal,
		Chat,
		GroupChat,
		Headline,
	};
	// Zero means that no chat state is sent; the rest follow the order of the state names table.
	enum State {
		None = 0,
		Active,
		Inactive,
		Gone,
		Composing,
		Paused,
	};
	enum Marker {
		NoMarker = 0,
		Received,
		Displayed,
		Acknowledged,
	};
	// Chosen by parse() from the element that held the stamp; there is no setter for it.
	enum StampType {
		LegacyDelayedDelivery = 0,
		DelayedDelivery,
	};

	// The defaults also make this the default constructor, which the metatype declaration below
	// needs.
	XcMessage(const QString &from = QString(), const QString &to = QString(),
		const QString &body = QString(), const QString &thread = QString());
	// Defined where XcMessagePrivate is complete, since copying and destroying the shared pointer
	// need the full type.
	XcMessage(const XcMessage &other);
	~XcMessage() override;
	XcMessage &operator=(const XcMessage &other);

	Type type() const;
	void setType(Type type);
	QDateTime stamp() const;
	void setStamp(const QDateTime &stamp);
	State state() const;
	void setState(State state);
	bool isAttentionRequested() const;
	void setAttentionRequested(bool requested);
	QString body() const;
	void setBody(const QString &body);
	QString subject() const;
	void setSubject(const QString &subject);
	QString thread() const;
	void setThread(const QString &thread);
	QString xhtml() const;
	void setXhtml(const QString &xhtml);
	QString receiptId() const;
	void setReceiptId(const QString &id);
	bool isReceiptRequested() const;
	// May also assign an id to the message when it has none.
	void setReceiptRequested(bool requested);
	QString mucInvitationJid() const;
	void setMucInvitationJid(const QString &jid);
	QString mucInvitationPassword() const;
	void setMucInvitationPassword(const QString &password);
	QString mucInvitationReason() const;
	void setMucInvitationReason(const QString &reason);
	bool isMarkable() const;
	void setMarkable(bool markable);
	Marker marker() const;
	void setMarker(Marker marker);
	QString markedId() const;
	void setMarkedId(const QString &id);
	QString markedThread() const;
	void setMarkedThread(const QString &thread);

	void parse(const QDomElement &element) override;
	// A received element read without its DOM tree; subclasses read their DOM tree.
	void parse(const XcNode &node);
	void toXml(QXmlStreamWriter *writer) const override;

protected:
	// What parse() reads, for subclasses that read both forms (QDomElement and XcNode).
	template <typename Element>
	void parseMessage(const Element &element);

private:
	QSharedDataPointer<XcMessagePrivate> d;
};

// Lets a message be held in a QVariant and, once registered, be passed through queued signals.
Q_DECLARE_METATYPE(XcMessage)
