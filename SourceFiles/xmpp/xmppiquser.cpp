/*
 * Writes the requests for the user's search switches, settings, password, contact aliases, push
 * and away state, and reads the answers that carry data. The request type usually selects the
 * namespace and payload, and the parser checks it again to know which form the answer has. Several
 * get requests use one container twice: its keys say what is asked for, and the answer is then
 * stored in the same container. The map-based requests that name a single entry take the first one
 * in key order, not the one inserted first.
 */
#include "xmppiquser.h"

#include "core/session_identity.h"
#include "xmpppeers.h"
#include "xmppservicesettings.h"

#include "xmppcore/XcConstants.h"

#include <QXmlStreamWriter>

namespace Xmpp {

namespace {

QString onOff(bool value) {
	return value ? QStringLiteral("on") : QStringLiteral("off");
}

QString openClose(bool value) {
	return value ? QStringLiteral("open") : QStringLiteral("close");
}

// Invalid or empty JSON gives a null document, whose object() and array() are empty. Callers
// therefore see missing values or loop zero times, and need no error branch.
QJsonDocument resultJson(const QDomElement &iq, const QString &childName) {
	return QJsonDocument::fromJson(resultTextOf(iq, childName).toUtf8());
}

} // namespace

UserIdSearchableIq::UserIdSearchableIq() = default;

// The last setter called decides which switch a set carries. After setPexiIdSearchable(false) and
// then setPhoneSearchable(true), the request is {"pexiidsearch":"","phonesearch":"on"}; the Pexi
// ID value stays in the object but is not sent.
void UserIdSearchableIq::setPhoneSearchable(bool value) {
	_phoneSearchable = value;
	_phoneSwitch = true;
}

void UserIdSearchableIq::setPexiIdSearchable(bool value) {
	_pexiIdSearchable = value;
	_phoneSwitch = false;
}

void UserIdSearchableIq::toXmlElementFromChild(QXmlStreamWriter *writer) const {
	// If neither setter was called, the flags' initial values make this send the Pexi ID switch as
	// "off".
	if (requestType() == XcIq::Set) {
		// One switch is carried; the other member is the empty string.
		const QJsonObject request{
			{ QStringLiteral("pexiidsearch"), _phoneSwitch ? QString() : onOff(_pexiIdSearchable) },
			{ QStringLiteral("phonesearch"), _phoneSwitch ? onOff(_phoneSearchable) : QString() },
		};
		writeRequestElement(writer, QStringLiteral("user"),
			serviceNamespace(QStringLiteral("/protocol/xmpp/iq/user#setsearchswitch")), compactJson(request));
	} else if (requestType() == XcIq::Get) {
		writeEmptyRequestElement(writer, QStringLiteral("user"),
			serviceNamespace(QStringLiteral("/protocol/xmpp/iq/user#querysearchswitch")));
	}
}

void UserIdSearchableIq::parseElementFromChild(const QDomElement &element) {
	if (requestType() == XcIq::Set) {
		setResultText(resultTextOf(element, QStringLiteral("user")));
	} else if (requestType() == XcIq::Get) {
		// A switch is on only for the exact text "on"; a missing member or unreadable JSON turns
		// it off.
		const auto object = resultJson(element, QStringLiteral("user")).object();
		_phoneSearchable = (object.value(QStringLiteral("phonesearch")).toString() == QLatin1String("on"));
		// The Pexi ID switch means nothing for a user who has no Pexi ID.
		const auto own = peerData()->user(self());
		// The pointer is tested first because the peer store's entry for the user is dereferenced
		// right after.
		_pexiIdSearchable = own && !own->pexiId().isEmpty()
			&& (object.value(QStringLiteral("pexiidsearch")).toString() == QLatin1String("on"));
	}
}

UserSettingsIq::UserSettingsIq() = default;

// Setting the same key again replaces its value. For a get only the keys are sent, so the value
// given here does not matter.
void UserSettingsIq::setSetting(const QString &key, const QString &value) {
	_settings.insert(key, value);
}

void UserSettingsIq::toXmlElementFromChild(QXmlStreamWriter *writer) const {
	if (requestType() == XcIq::Set) {
		writeRequestElement(writer, QStringLiteral("userpropertise"),
			serviceNamespace(QStringLiteral("/protocol/xmpp/iq/userpropertiesset")),
			compactJson(QJsonObject::fromVariantMap(_settings)));
	} else if (requestType() == XcIq::Get) {
		writeRequestElement(writer, QStringLiteral("userpropertise"),
			serviceNamespace(QStringLiteral("/protocol/xmpp/iq/userpropertiesget")),
			compactJson(QJsonArray::fromStringList(_settings.keys())));
	}
}

void UserSettingsIq::parseElementFromChild(const QDomElement &element) {
	// The answer is read under "userproperties", while the request is written as "userpropertise".
	// If the element is absent, the lookups below give empty text.
	const auto properties = element.firstChildElement(QStringLiteral("userproperties"));
	if (requestType() == XcIq::Set) {
		setResultText(properties.firstChildElement(QStringLiteral("result")).text());
		// Empty or non-numeric text gives 0, the same as the initial value.
		_versionCode = properties.firstChildElement(QStringLiteral("versioncode")).text().toULongLong();
	} else if (requestType() == XcIq::Get) {
		// Replaces the whole map, including the keys that were asked for; unreadable JSON leaves
		// it empty.
		_settings = resultJson(element, QStringLiteral("userproperties")).object().toVariantMap();
	}
}

joinAllGroupIq::joinAllGroupIq() = default;

// Written for every request type, with no payload: the namespace alone says what is wanted.
void joinAllGroupIq::toXmlElementFromChild(QXmlStreamWriter *writer) const {
	writeEmptyRequestElement(writer, QStringLiteral("joinallmucroom"),
		serviceNamespace(QStringLiteral("/protocol/xmpp/iq/joinallmucroom")));
}

void joinAllGroupIq::parseElementFromChild(const QDomElement &element) {
	// Checks the type of the stanza itself, not the request type as the other parsers here do. The
	// content is not read, and any type other than result leaves joined() as it was.
	if (type() == XcIq::Result) {
		_joined = true;
	}
}

ChangePasswordIQ::ChangePasswordIQ(const QString &username, const QString &password)
: _username(username)
, _password(password) {
}

void ChangePasswordIQ::toXmlElementFromChild(QXmlStreamWriter *writer) const {
	if (requestType() != XcIq::Set) {
		return;
	}
	// Written by hand because this query carries the user name and password as child elements, not
	// as a JSON request text.
	writer->writeStartElement(QStringLiteral("query"));
	writer->writeAttribute(QStringLiteral("xmlns"), ns_register);
	writer->writeTextElement(QStringLiteral("username"), _username);
	writer->writeTextElement(QStringLiteral("password"), _password);
	writer->writeEndElement();
}

// Nothing is kept from the answer's content; the object still holds just what was sent.
void ChangePasswordIQ::parseElementFromChild(const QDomElement &element) {
}

SetFriendAlias::SetFriendAlias(const QString &username, const QString &alias)
: _username(username)
, _alias(alias) {
}

void SetFriendAlias::toXmlElementFromChild(QXmlStreamWriter *writer) const {
	if (requestType() != XcIq::Set) {
		return;
	}
	// Uses the same element and namespace as a set of PeerSettingsIq, but with the alias as the
	// only property: {"alias":"Bob","name":"b"}.
	writeRequestElement(writer, QStringLiteral("userexproperties"),
		serviceNamespace(QStringLiteral("/protocol/xmpp/iq/userexpropertiesset")),
		compactJson(QJsonObject{ { QStringLiteral("alias"), _alias }, { QStringLiteral("name"), _username } }));
}

void SetFriendAlias::parseElementFromChild(const QDomElement &element) {
}

SetPushState::SetPushState(const QString &jid, bool open)
: _jid(jid)
, _open(open) {
	setType(XcIq::Set);
}

// Does not check the request type; the constructor has already made this a set. For the jid "u@h"
// and open false the payload is {"jid":"u@h","pushstatus":"close"}.
void SetPushState::toXmlElementFromChild(QXmlStreamWriter *writer) const {
	writeRequestElement(writer, QStringLiteral("pushstatus"),
		serviceNamespace(QStringLiteral("/protocol/xmpp/iq/userprop#pushstatus")),
		compactJson(QJsonObject{ { QStringLiteral("jid"), _jid }, { QStringLiteral("pushstatus"), openClose(_open) } }));
}

// Shared by SetAwayIQ and RegisterPushIQ, whose requests differ only in their JSON: "operation" is
// "away" or "chat" for the first, "add" or "remove" for the second.
QString PushIqConstants::eleName() {
	return QStringLiteral("xiaomipush");
}

QString PushIqConstants::xlns() {
	return serviceNamespace(QStringLiteral("/protocol/xmpp/iq/xiaomipush"));
}

SetAwayIQ::SetAwayIQ(const QString &username, bool away)
: _username(username)
, _away(away) {
	// The writer sends its payload only for a set, so the type is fixed here and not left to the
	// caller.
	setType(XcIq::Set);
}

void SetAwayIQ::toXmlElementFromChild(QXmlStreamWriter *writer) const {
	if (requestType() != XcIq::Set) {
		return;
	}
	// Coming back from away is sent as the operation "chat".
	writeRequestElement(writer, eleName(), xlns(), compactJson(QJsonObject{
		{ QStringLiteral("operation"), _away ? QStringLiteral("away") : QStringLiteral("chat") },
		{ QStringLiteral("phonetype"), QStringLiteral("desktop") },
		{ QStringLiteral("username"), _username },
	}));
}

void SetAwayIQ::parseElementFromChild(const QDomElement &element) {
}

RegisterPushIQ::RegisterPushIQ(const QString &username, bool add, const QString &pushServiceType, const QString &deviceToken)
: _username(username)
, _add(add)
, _pushServiceType(pushServiceType)
, _deviceToken(deviceToken) {
	setType(XcIq::Set);
}

void RegisterPushIQ::toXmlElementFromChild(QXmlStreamWriter *writer) const {
	if (requestType() != XcIq::Set) {
		return;
	}
	// Removing names only the user; the device token and push service type are sent for "add"
	// alone, so their values have no effect on a removal.
	const auto request = _add
		? QJsonObject{
			{ QStringLiteral("deviceToken"), _deviceToken },
			{ QStringLiteral("operation"), QStringLiteral("add") },
			{ QStringLiteral("phonetype"), QStringLiteral("desktop") },
			{ QStringLiteral("pushServiceType"), _pushServiceType },
			{ QStringLiteral("username"), _username },
		}
		: QJsonObject{
			{ QStringLiteral("operation"), QStringLiteral("remove") },
			{ QStringLiteral("username"), _username },
		};
	writeRequestElement(writer, eleName(), xlns(), compactJson(request));
}

void RegisterPushIQ::parseElementFromChild(const QDomElement &element) {
}

LastActivityIq::LastActivityIq(const QString &jid) : _jid(jid) {
	// The address is the destination of the stanza and does not appear in the query element, which
	// is written empty.
	setTo(jid);
}

void LastActivityIq::toXmlElementFromChild(QXmlStreamWriter *writer) const {
	if (requestType() == XcIq::Get) {
		writeEmptyRequestElement(writer, QStringLiteral("query"), ns_last_activity);
	}
}

void LastActivityIq::parseElementFromChild(const QDomElement &element) {
}

void UserPexiIdIq::toXmlElementFromChild(QXmlStreamWriter *writer) const {
	const auto query = (requestType() == XcIq::Get);
	if (!query && requestType() != XcIq::Set) {
		return;
	}
	const auto ns = serviceNamespace(query
		? QStringLiteral("/protocol/xmpp/iq/querypexiid")
		: QStringLiteral("/protocol/xmpp/iq/setpexiid"));
	// This test has to come first: firstKey() and first() must not be called on an empty map. With
	// no entry, get and set both write an empty element.
	if (_pexiIds.isEmpty()) {
		writeEmptyRequestElement(writer, QStringLiteral("pexiid"), ns);
	} else if (query) {
		// The map is sorted by key. With bob mapped to "2" and ann to "1", a get sends
		// {"name":"ann"} and a set sends {"pexiid":"1"}, without the user name.
		writeRequestElement(writer, QStringLiteral("pexiid"), ns,
			compactJson(QJsonObject{ { QStringLiteral("name"), _pexiIds.firstKey() } }));
	} else {
		writeRequestElement(writer, QStringLiteral("pexiid"), ns,
			compactJson(QJsonObject{ { QStringLiteral("pexiid"), _pexiIds.first() } }));
	}
}

void UserPexiIdIq::parseElementFromChild(const QDomElement &element) {
	if (requestType() == XcIq::Get) {
		for (const auto &entry : resultJson(element, QStringLiteral("pexiid")).array()) {
			const auto object = entry.toObject();
			// Entries are merged into the map that held the question, so a name the answer omits
			// keeps its earlier value. An entry without a name lands under the empty key.
			_pexiIds.insert(object.value(QStringLiteral("name")).toString(), object.value(QStringLiteral("pexiid")).toString());
		}
	} else if (requestType() == XcIq::Set) {
		setResultText(resultTextOf(element, QStringLiteral("pexiid")));
	}
}

void PushStateIq::toXmlElementFromChild(QXmlStreamWriter *writer) const {
	if (requestType() != XcIq::Get && requestType() != XcIq::Set) {
		return;
	}
	const auto ns = serviceNamespace(QStringLiteral("/protocol/xmpp/iq/userprop#pushstatus"));
	// Guards the firstKey() and first() calls below against an empty map.
	if (_pushStates.isEmpty()) {
		writeEmptyRequestElement(writer, QStringLiteral("pushstatus"), ns);
	} else if (requestType() == XcIq::Get) {
		// A get sends the bare JID as the request text, while a set wraps it in a JSON object.
		writeRequestElement(writer, QStringLiteral("pushstatus"), ns, _pushStates.firstKey());
	} else {
		writeRequestElement(writer, QStringLiteral("pushstatus"), ns, compactJson(QJsonObject{
			{ QStringLiteral("jid"), _pushStates.firstKey() },
			{ QStringLiteral("pushstatus"), openClose(_pushStates.first()) },
		}));
	}
}

void PushStateIq::parseElementFromChild(const QDomElement &element) {
	if (requestType() == XcIq::Get) {
		for (const auto &entry : resultJson(element, QStringLiteral("pushstatus")).array()) {
			const auto object = entry.toObject();
			// Any state other than the exact text "open", including a missing one, is stored as
			// false. JIDs the answer does not mention keep the state they had.
			_pushStates.insert(object.value(QStringLiteral("jid")).toString(),
				object.value(QStringLiteral("pushstatus")).toString() == QLatin1String("open"));
		}
	} else if (requestType() == XcIq::Set) {
		setResultText(resultTextOf(element, QStringLiteral("pushstatus")));
	}
}

void PeerSettingsIq::toXmlElementFromChild(QXmlStreamWriter *writer) const {
	if (requestType() == XcIq::Get) {
		// Unlike the set, a get covers every user in the map; the property values are ignored. For
		// ann and bob with the property "alias" it sends
		// {"names":["ann","bob"],"userexproperties":["alias"]}. Empty lists are written as empty
		// arrays.
		writeRequestElement(writer, QStringLiteral("userexproperties"),
			serviceNamespace(QStringLiteral("/protocol/xmpp/iq/userexpropertiesget")),
			compactJson(QJsonObject{
				{ QStringLiteral("names"), QJsonArray::fromStringList(_peerProperties.keys()) },
				{ QStringLiteral("userexproperties"), QJsonArray::fromStringList(_propertyNames) },
			}));
	} else if (requestType() == XcIq::Set) {
		const auto ns = serviceNamespace(QStringLiteral("/protocol/xmpp/iq/userexpropertiesset"));
		// Returns before first() and firstKey(), which need at least one entry.
		if (_peerProperties.isEmpty()) {
			writeEmptyRequestElement(writer, QStringLiteral("userexproperties"), ns);
			return;
		}
		auto object = QJsonObject::fromVariantMap(_peerProperties.first());
		// The user name travels in the same object as the properties, so a property that is itself
		// called "name" would be replaced here.
		object.insert(QStringLiteral("name"), _peerProperties.firstKey());
		writeRequestElement(writer, QStringLiteral("userexproperties"), ns, compactJson(object));
	}
}

void PeerSettingsIq::parseElementFromChild(const QDomElement &element) {
	if (requestType() == XcIq::Get) {
		for (const auto &entry : resultJson(element, QStringLiteral("userexproperties")).array()) {
			auto properties = entry.toObject().toVariantMap();
			// take() removes the name from the map, so only real properties are stored; it undoes
			// the insert done when writing a set.
			const auto name = properties.take(QStringLiteral("name")).toString();
			// Replaces the user's whole property map, so earlier properties the answer does not
			// repeat are gone.
			_peerProperties.insert(name, properties);
		}
	} else if (requestType() == XcIq::Set) {
		setResultText(resultTextOf(element, QStringLiteral("userexproperties")));
	}
}

} // namespace Xmpp
