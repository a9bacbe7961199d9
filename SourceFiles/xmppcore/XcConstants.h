/*
 * Names the XML namespaces that the XMPP code reads and writes, so that parsers and writers share
 * one spelling. The values are protocol identifiers compared character by character: a changed
 * letter or a trailing slash makes a different namespace, which the other side will not recognise.
 */
#pragma once

#include "core/string_constants.h"

#include <QString>

// Namespaces of the XMPP core, one constant per standard namespace.
PEXI_STRING_CONSTANT(ns_stream, "http://etherx.jabber.org/streams");
// The default namespace of message, presence and iq stanzas on a client's stream.
PEXI_STRING_CONSTANT(ns_client, "jabber:client");
PEXI_STRING_CONSTANT(ns_tls, "urn:ietf:params:xml:ns:xmpp-tls");
PEXI_STRING_CONSTANT(ns_sasl, "urn:ietf:params:xml:ns:xmpp-sasl");
PEXI_STRING_CONSTANT(ns_bind, "urn:ietf:params:xml:ns:xmpp-bind");
PEXI_STRING_CONSTANT(ns_session, "urn:ietf:params:xml:ns:xmpp-session");
// Qualifies the error conditions inside a stanza's error element, not the stanzas themselves.
PEXI_STRING_CONSTANT(ns_stanza, "urn:ietf:params:xml:ns:xmpp-stanzas");
// Announces the older login among the stream features; the login's own iq queries use ns_auth.
PEXI_STRING_CONSTANT(ns_authFeature, "http://jabber.org/features/iq-auth");
PEXI_STRING_CONSTANT(ns_compressFeature, "http://jabber.org/features/compress");
PEXI_STRING_CONSTANT(ns_auth, "jabber:iq:auth");
PEXI_STRING_CONSTANT(ns_register, "jabber:iq:register");
PEXI_STRING_CONSTANT(ns_roster, "jabber:iq:roster");
PEXI_STRING_CONSTANT(ns_ping, "urn:xmpp:ping");
PEXI_STRING_CONSTANT(ns_entity_time, "urn:xmpp:time");
PEXI_STRING_CONSTANT(ns_extended_addressing, "http://jabber.org/protocol/address");
// Info queries ask for identities and features, item queries for the entities belonging to the one
// asked.
PEXI_STRING_CONSTANT(ns_disco_info, "http://jabber.org/protocol/disco#info");
PEXI_STRING_CONSTANT(ns_disco_items, "http://jabber.org/protocol/disco#items");
// Put by XcDataForm::toXml on the form's x element; ns_media_element goes on a field's media.
PEXI_STRING_CONSTANT(ns_data, "jabber:x:data");
PEXI_STRING_CONSTANT(ns_media_element, "urn:xmpp:media-element");
PEXI_STRING_CONSTANT(ns_rsm, "http://jabber.org/protocol/rsm");
// Qualifies the outer html element; the body inside it belongs to ns_xhtml.
PEXI_STRING_CONSTANT(ns_xhtml_im, "http://jabber.org/protocol/xhtml-im");
PEXI_STRING_CONSTANT(ns_xhtml, "http://www.w3.org/1999/xhtml");
PEXI_STRING_CONSTANT(ns_chat_states, "http://jabber.org/protocol/chatstates");
PEXI_STRING_CONSTANT(ns_capabilities, "http://jabber.org/protocol/caps");
PEXI_STRING_CONSTANT(ns_attention, "urn:xmpp:attention:0");
PEXI_STRING_CONSTANT(ns_chat_markers, "urn:xmpp:chat-markers:0");
PEXI_STRING_CONSTANT(ns_message_receipts, "urn:xmpp:receipts");
PEXI_STRING_CONSTANT(ns_delayed_delivery, "urn:xmpp:delay");
// The older delay format writes its time stamp differently from ns_delayed_delivery, so the two
// need separate parsing.
PEXI_STRING_CONSTANT(ns_legacy_delayed_delivery, "jabber:x:delay");
PEXI_STRING_CONSTANT(ns_conference, "jabber:x:conference");
PEXI_STRING_CONSTANT(ns_muc, "http://jabber.org/protocol/muc");
PEXI_STRING_CONSTANT(ns_muc_admin, "http://jabber.org/protocol/muc#admin");
PEXI_STRING_CONSTANT(ns_muc_owner, "http://jabber.org/protocol/muc#owner");
// Carries what a room tells its occupants, while ns_muc marks the presence a client joins with.
PEXI_STRING_CONSTANT(ns_muc_user, "http://jabber.org/protocol/muc#user");
PEXI_STRING_CONSTANT(ns_vcard_update, "vcard-temp:x:update");
PEXI_STRING_CONSTANT(ns_last_activity, "jabber:iq:last");
