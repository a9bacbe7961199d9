#pragma once

#include <QString>

// Namespaces of the XMPP core, one constant per standard namespace.
inline const QString ns_stream = QStringLiteral("http://etherx.jabber.org/streams");
inline const QString ns_client = QStringLiteral("jabber:client");
inline const QString ns_tls = QStringLiteral("urn:ietf:params:xml:ns:xmpp-tls");
inline const QString ns_sasl = QStringLiteral("urn:ietf:params:xml:ns:xmpp-sasl");
inline const QString ns_bind = QStringLiteral("urn:ietf:params:xml:ns:xmpp-bind");
inline const QString ns_session = QStringLiteral("urn:ietf:params:xml:ns:xmpp-session");
inline const QString ns_stanza = QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas");
inline const QString ns_authFeature = QStringLiteral("http://jabber.org/features/iq-auth");
inline const QString ns_compressFeature = QStringLiteral("http://jabber.org/features/compress");
inline const QString ns_auth = QStringLiteral("jabber:iq:auth");
inline const QString ns_register = QStringLiteral("jabber:iq:register");
inline const QString ns_roster = QStringLiteral("jabber:iq:roster");
inline const QString ns_ping = QStringLiteral("urn:xmpp:ping");
inline const QString ns_entity_time = QStringLiteral("urn:xmpp:time");
inline const QString ns_extended_addressing = QStringLiteral("http://jabber.org/protocol/address");
inline const QString ns_disco_info = QStringLiteral("http://jabber.org/protocol/disco#info");
inline const QString ns_disco_items = QStringLiteral("http://jabber.org/protocol/disco#items");
inline const QString ns_data = QStringLiteral("jabber:x:data");
inline const QString ns_media_element = QStringLiteral("urn:xmpp:media-element");
inline const QString ns_rsm = QStringLiteral("http://jabber.org/protocol/rsm");
inline const QString ns_xhtml_im = QStringLiteral("http://jabber.org/protocol/xhtml-im");
inline const QString ns_xhtml = QStringLiteral("http://www.w3.org/1999/xhtml");
inline const QString ns_chat_states = QStringLiteral("http://jabber.org/protocol/chatstates");
inline const QString ns_capabilities = QStringLiteral("http://jabber.org/protocol/caps");
inline const QString ns_attention = QStringLiteral("urn:xmpp:attention:0");
inline const QString ns_chat_markers = QStringLiteral("urn:xmpp:chat-markers:0");
inline const QString ns_message_receipts = QStringLiteral("urn:xmpp:receipts");
inline const QString ns_delayed_delivery = QStringLiteral("urn:xmpp:delay");
inline const QString ns_legacy_delayed_delivery = QStringLiteral("jabber:x:delay");
inline const QString ns_conference = QStringLiteral("jabber:x:conference");
inline const QString ns_muc = QStringLiteral("http://jabber.org/protocol/muc");
inline const QString ns_muc_admin = QStringLiteral("http://jabber.org/protocol/muc#admin");
inline const QString ns_muc_owner = QStringLiteral("http://jabber.org/protocol/muc#owner");
inline const QString ns_muc_user = QStringLiteral("http://jabber.org/protocol/muc#user");
inline const QString ns_vcard_update = QStringLiteral("vcard-temp:x:update");
inline const QString ns_last_activity = QStringLiteral("jabber:iq:last");
