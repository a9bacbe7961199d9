#pragma once

#include <QMetaType>
#include "XcElement.h"

#include <QList>
#include <QSharedDataPointer>

#include <typeinfo>

class QXmlStreamWriter;
class XcExtendedAddressPrivate;
class XcStanzaPrivate;

// An XEP-0033 extended address.
class XcExtendedAddress {
public:
	XcExtendedAddress();
	XcExtendedAddress(const XcExtendedAddress &other);
	~XcExtendedAddress();
	XcExtendedAddress &operator=(const XcExtendedAddress &other);

	bool isDelivered() const;
	void setDelivered(bool delivered);
	QString description() const;
	void setDescription(const QString &description);
	QString jid() const;
	void setJid(const QString &jid);
	QString type() const;
	void setType(const QString &type);

	bool isValid() const;
	void parse(const QDomElement &element);
	void parse(const XcNode &node);
	void toXml(QXmlStreamWriter *writer) const;

private:
	template <typename Element>
	void read(const Element &element);

	QSharedDataPointer<XcExtendedAddressPrivate> d;
};

// Base of every XML unit the client exchanges: addresses, id, language, error, extensions.
class XcStanza {
public:
	class Error {
	public:
		enum Type {
			NoType = -1,
			Cancel = 0,
			Continue,
			Modify,
			Auth,
			Wait,
		};
		enum Condition {
			NoCondition = -1,
			BadRequest = 0,
			Conflict,
			FeatureNotImplemented,
			Forbidden,
			Gone,
			InternalServerError,
			ItemNotFound,
			JidMalformed,
			NotAcceptable,
			NotAllowed,
			NotAuthorized,
			PaymentRequired,
			RecipientUnavailable,
			Redirect,
			RegistrationRequired,
			RemoteServerNotFound,
			RemoteServerTimeout,
			ResourceConstraint,
			ServiceUnavailable,
			SubscriptionRequired,
			UndefinedCondition,
			UnexpectedRequest,
		};

		Error() = default;
		Error(Type type, Condition condition, const QString &text = QString());

		int code() const { return _code; }
		void setCode(int code) { _code = code; }
		Type type() const { return _type; }
		void setType(Type type) { _type = type; }
		Condition condition() const { return _condition; }
		void setCondition(Condition condition) { _condition = condition; }
		QString text() const { return _text; }
		void setText(const QString &text) { _text = text; }

		void parse(const QDomElement &element);
		void parse(const XcNode &node);
		void toXml(QXmlStreamWriter *writer) const;

		static QString typeName(Type type);
		static QString conditionName(Condition condition);

	private:
		template <typename Element>
		void read(const Element &element);

		int _code = 0;
		Type _type = NoType;
		Condition _condition = NoCondition;
		QString _text;
	};

	XcStanza(const QString &from = QString(), const QString &to = QString());
	XcStanza(const XcStanza &other);
	virtual ~XcStanza();
	XcStanza &operator=(const XcStanza &other);

	QString to() const;
	void setTo(const QString &to);
	QString from() const;
	void setFrom(const QString &from);
	QString id() const;
	void setId(const QString &id);
	QString lang() const;
	void setLang(const QString &lang);
	Error error() const;
	void setError(const Error &error);
	QList<XcElement> extensions() const;
	void setExtensions(const QList<XcElement> &extensions);
	QList<XcExtendedAddress> extendedAddresses() const;
	void setExtendedAddresses(const QList<XcExtendedAddress> &addresses);

	// Draws the next process-wide id: "xc" and a counter.
	void assignNextId();

	virtual void parse(const QDomElement &element);
	virtual void toXml(QXmlStreamWriter *writer) const = 0;

protected:
	// What parse() reads of every stanza, from a DOM element or from a node read without DOM.
	template <typename Element>
	void parseStanza(const Element &element);
	// A subclass of Class may read more than Class does: it is given the node's DOM tree. True
	// when it was.
	template <typename Class>
	bool parsedAsSubclass(const XcNode &node) {
		if (typeid(*this) == typeid(Class)) {
			return false;
		}
		parse(node.domElement());
		return true;
	}
	void extensionsToXml(QXmlStreamWriter *writer) const;

private:
	QSharedDataPointer<XcStanzaPrivate> d;
};

Q_DECLARE_METATYPE(XcStanza::Error)
