#!/usr/bin/python3
"""A small chat server that speaks the service's protocol on loopback, for the tests and for anyone
who wants to try the client without the real service.

    /usr/bin/python3 tests/testserver/pexiserver.py --data /tmp/pexi-server

It makes a test certification authority in the data folder, listens for HTTPS discovery and the
application-server calls on one port and for the XMPP stream (STARTTLS required) on another, and
prints one line "pexiserver ready {json}" with the ports once both listen. The same description is
written to "server.json" in the data folder, next to "server_host" (the line for the client's
server-host file) and "deployment.json" (the client settings that must match this server). The ports
are fixed by default (HTTPS 30149, XMPP 30150, control 30151), so a client finds a restarted server
again; 0 picks free ones.

Token login: the discovery reply offers an outside sign-on platform (--token-platform), served on
the HTTPS port, and the accounts' access tokens can be handed out the two ways a desktop does it:
--token-service PORT=USER answers plain HTTP on that loopback port with USER's token, --bus-token
USER registers the login-token service on the session bus (see signon.py).

A plain-HTTP control port on loopback lets tests look at what the server received (GET /state) and
make it act (POST /control); see docs/testserver.md.
"""
import faulthandler
import signal

# Where it stands when it hangs: SIGUSR1 writes every thread's stack to standard error (try.sh
# asks for it when the server is not ready in time).
faulthandler.register(signal.SIGUSR1, all_threads=True)

import argparse  # noqa: E402
import asyncio  # noqa: E402
import base64  # noqa: E402
import hashlib  # noqa: E402
import json  # noqa: E402
import os  # noqa: E402
import secrets  # noqa: E402
import socket  # noqa: E402
import ssl  # noqa: E402
import subprocess  # noqa: E402
import sys  # noqa: E402
import time  # noqa: E402
import urllib.parse  # noqa: E402
import uuid  # noqa: E402
from xml.etree import ElementTree as ET  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import certs  # noqa: E402
import signin  # noqa: E402
import signon  # noqa: E402
import directory  # noqa: E402
import organisation  # noqa: E402
import readers  # noqa: E402
import articles  # noqa: E402
import serverstate  # noqa: E402
from hubexchanges import HubExchanges  # noqa: E402
from overviewexchanges import OverviewExchanges  # noqa: E402
from channelexchanges import ChannelExchanges  # noqa: E402
from subscriptions import Subscriptions  # noqa: E402
from profileexchanges import ProfileExchanges  # noqa: E402
from relays import RECEIPT_KINDS, PeerRelays  # noqa: E402

TCP_ESTABLISHED = 1  # a connection's state in the system's TCP_INFO

# The state of a message (MessageStatus: Received, Readed) its recipient's receipt moves it to.
SINGLE_RECEIPT_STATES = {'recv_receipts': 1, 'read_receipts': 2}
import showcase  # noqa: E402
import sm2keys  # noqa: E402
from servicerequests import ServiceRequests  # noqa: E402
from settingsexchanges import SettingsExchanges  # noqa: E402
from voteexchanges import VoteExchanges  # noqa: E402
from attentionexchanges import AttentionExchanges  # noqa: E402
from xmlstanza import (CLIENT_NS, Properties, child, local, make, ns, properties_element,  # noqa: E402
                       serialize, text)

STREAM_NS = 'http://etherx.jabber.org/streams'
TLS_NS = 'urn:ietf:params:xml:ns:xmpp-tls'
SASL_NS = 'urn:ietf:params:xml:ns:xmpp-sasl'
BIND_NS = 'urn:ietf:params:xml:ns:xmpp-bind'
SESSION_NS = 'urn:ietf:params:xml:ns:xmpp-session'
STANZA_NS = 'urn:ietf:params:xml:ns:xmpp-stanzas'
STREAMS_ERR_NS = 'urn:ietf:params:xml:ns:xmpp-streams'
ROSTER_NS = 'jabber:iq:roster'
PING_NS = 'urn:xmpp:ping'

MECH_DESKTOP = 'NOLT-DESKTOP'
MECH_SIGNATURE = 'NOLT-DESKTOP-SIGNATURE-PWD'

# The client's built-in signature text; a deployment sets both sides to its own.
DEFAULT_SIGNATURE_KEY = (
    '    MIGJAoGBALrtsYIlz4Hq/PuyiHJaCp6FQcMdqx9NdPTs8fcsbHZ3sk3fippLzqRi'
    '    miewFghSbZtXQc6PrcnZ8dWKY4PwERlMUKgkEfDKiwIvjurHv5P0O+fF7V9F8Q0s'
    '    cPYv42a9LRYtym/D0eAoYJ3tk1IaI74BrkI6zhVu9RUlO/xsq2nhAgMBAAE=')

DEFAULT_CONFIG = {
    'domain': 'pexi.test',
    'host': '127.0.0.1',
    'service_ns_prefix': 'http://pexi.example.com',
    'properties_ns': 'http://pexi.example.com/xmlns/xmpp/properties',
    'signature_key': DEFAULT_SIGNATURE_KEY,
    'server_id': 'pexitest',
    'server_name': 'Pexi test server',
    'assistant': 'customerservice',
    # The assistant account's record in the sync, every field of it; {"action": "assistant",
    # "record": {...}} replaces it (a field left out is not sent) and makes every account's next
    # sync bring it.
    'assistant_record': {'nickname': 'Pexi assistant', 'sex': 'Male', 'remark': 'Questions about Pexi',
                         'region': 'Pexi service desk', 'photo_thumb_url': '', 'photo_original_url': ''},
    'accounts': [
        {'user': 'u1001', 'password': 'alice-pass', 'phone': '13800000001', 'code': '24680',
         'nickname': 'Alice', 'idcard': 'TEST-ID-0001', 'token': 'alice-token'},
        {'user': 'u1002', 'password': 'bob-pass', 'phone': '13800000002', 'code': '24680',
         'nickname': 'Bob', 'token': 'bob-token'},
        {'user': 'u1003', 'password': 'carol-pass', 'phone': '13800000003', 'code': '24680',
         'nickname': 'Carol', 'token': 'carol-token'},
    ],
    # The outside sign-on platform the discovery reply offers for token login.
    'token_platform': 'quellmarkyunpingtai',
    # Pairs of friends; everyone else is a stranger.
    'friends': [['u1001', 'u1002'], ['u1001', 'u1003'], ['u1002', 'u1003']],
    # Friends whose public key bundle travels with the friend list; the others are asked for.
    'bundles_in_sync': ['u1002'],
    'groups': [
        {'id': 'u1001_1', 'subject': 'Test group', 'owner': 'u1001', 'members': ['u1001', 'u1002', 'u1003']},
    ],
}

CONTENT_KINDS = {'audio', 'image', 'video', 'file', 'card', 'muc_vote', 'muc_review', 'articles', 'webpage'}


def now_ms():
    return int(time.time() * 1000)


def log(*parts):
    print('[pexiserver]', *parts, file=sys.stderr, flush=True)


def md5_hex(data):
    return hashlib.md5(data).hexdigest()


def parse_pairs(raw):
    """Key/value pairs in the form the service's mechanisms write them (quoted or bare values)."""
    result = {}
    pos = 0
    n = len(raw)
    while True:
        eq = raw.find(b'=', pos)
        if eq < 0:
            break
        key = raw[pos:eq].strip().decode('utf-8', 'replace')
        if eq == n - 1:
            result[key] = b''
            break
        if raw[eq + 1:eq + 2] == b'"':
            close = eq + 2
            while close < n and not (raw[close:close + 1] == b'"' and raw[close - 1:close] != b'\\'):
                close += 1
            if close >= n:
                break
            value = raw[eq + 2:close].replace(b'\\"', b'"').replace(b'\\\\', b'\\')
            result[key] = value
            pos = close + 2
        else:
            comma = raw.find(b',', eq + 1)
            if comma < 0:
                comma = n
            result[key] = raw[eq + 1:comma]
            pos = comma + 1
        if pos >= n:
            break
    return result


def load_protocol(data_dir, proto_path):
    """Generates the Python classes of the project's schema with protoc and imports them."""
    out = os.path.join(data_dir, 'pb')
    os.makedirs(out, exist_ok=True)
    target = os.path.join(out, 'pexichat_pb2.py')
    if not os.path.exists(target) or os.path.getmtime(target) < os.path.getmtime(proto_path):
        subprocess.run(['protoc', '--python_out=' + out, '-I', os.path.dirname(proto_path),
                        os.path.basename(proto_path)], check=True)
    sys.path.insert(0, out)
    import pexichat_pb2
    return pexichat_pb2


class Conversation:
    """The messages of one chat (two users, or a group), numbered from 1."""

    def __init__(self, key, state_file=None, messages=()):
        self.key = key
        self.messages = list(messages)  # dicts: id, seq, ts, sender, xml, status
        self.by_id = {e['id']: e for e in self.messages}
        self._file = state_file

    @property
    def last_seq(self):
        return self.messages[-1]['seq'] if self.messages else 0

    def add(self, msg_id, sender, elem_text):
        # Stamped in order as numbered, also when several come within one millisecond.
        stamp = max(now_ms(), self.messages[-1]['ts'] + 1) if self.messages else now_ms()
        entry = {'id': msg_id, 'seq': self.last_seq + 1, 'ts': stamp, 'sender': sender,
                 'xml': elem_text, 'status': 0}
        self.messages.append(entry)
        if msg_id:
            self.by_id.setdefault(msg_id, entry)
        if self._file is not None:
            self._file.entry_taken(self.key, entry)
        return entry

    def find(self, msg_id):
        return self.by_id.get(msg_id) if msg_id else None


class State:
    def __init__(self, config, pb, state_file=None):
        self.config = config
        self.pb = pb
        self.file = state_file
        kept = state_file.kept if state_file is not None else (lambda name, default=None: default)
        self.accounts = {a['user']: dict(a) for a in config['accounts']}
        self.configured = set(self.accounts)
        for user, password in kept('passwords', {}).items():
            if user in self.accounts:
                self.accounts[user]['password'] = password
        # The accounts made by sign-up, as the service keeps them across its restarts.
        for user, account in kept('registered', {}).items():
            self.accounts.setdefault(user, dict(account))
        self.friends = {u: set() for u in self.accounts}
        for a, b in config['friends']:
            self.friends.setdefault(a, set()).add(b)
            self.friends.setdefault(b, set()).add(a)
        for user, friends in kept('friends', {}).items():
            self.friends[user] = set(friends)
        self.groups = {g['id']: dict(g) for g in config['groups']}
        self.groups.update(kept('groups', {}))
        self.bundles = {}
        self.conversations = {}
        if state_file is not None:
            for key, messages in state_file.conversations().items():
                self.conversations[key] = Conversation(key, state_file, messages)
        self.login_sessions = {}  # desktop-login session id -> user
        self.connections = {}  # user -> [XmppConnection]
        self.refusals = {}  # user -> refusal text for the next SASL attempt
        self.streams_open = True  # false: new XMPP connections are closed at once
        self.held_kinds = set()  # control kinds recorded and acknowledged but not passed on yet
        self.held = []  # (user, kind, stanza) of those, oldest first
        self.unread_by = set()  # users whose streams are not read for now (a server busy elsewhere)
        self.unread_lost = set()  # connections not read for now whose unread bytes go with their end
        self.acks_held = {}  # user -> acknowledgements of controls not sent yet, oldest first
        self.versions = {u: [1, 1, 1, 1, 1, 1, 1] for u in self.accounts}
        self.versions.update({u: v for u, v in kept('versions', {}).items() if u in self.accounts})
        # user -> channel and bot ids subscribed (and channels dropped since), see subscriptions.py
        self.subscriptions = kept('subscriptions', {'channels': {}, 'dropped': {}, 'bots': {}})
        self.session_tokens = set()  # the access tokens of the sign-ins, which the application server takes
        # 'iq_times': when each of 'iqs' came, in seconds of the server's monotonic clock
        self.record = {'tokens': [], 'acks': [], 'controls': [], 'messages': [], 'iqs': [], 'iq_times': [],
                       'http': [], 'presences': [], 'unknown_iqs': [], 'logins': [], 'signons': [],
                       'invites': [], 'repeats': [], 'rosters': [], 'unread_lost': [],
                       'receipt_repeats': []}
        self.token_platform = config.get('token_platform', 'quellmarkyunpingtai')
        self.upgrade_url = ''
        self.link_image = ''  # the picture of every page card, a storage key
        # (user, conversation key) -> count
        self.unread = serverstate.UnreadCounts(state_file.unread() if state_file is not None else {}, state_file)
        self.extra_kept = {}  # name -> function giving a further value the state file keeps

    def kept_values(self):
        """What the state file keeps besides the messages and unread counts."""
        return {'groups': self.groups, 'versions': self.versions,
                'passwords': {u: a.get('password', '') for u, a in self.accounts.items()},
                'registered': {u: a for u, a in self.accounts.items() if u not in self.configured},
                'friends': {u: sorted(f) for u, f in self.friends.items()},
                'subscriptions': self.subscriptions,
                **{name: value() for name, value in self.extra_kept.items()}}

    def changed(self):
        """A step that may have changed the kept values is done."""
        if self.file is not None:
            self.file.values_changed(self.kept_values)

    # Keys.
    def bundle(self, owner):
        # Accounts of one "key_seed" share their keys: a bundle takes a fifth of a second to make,
        # and an organisation of thousands would keep the server from answering anything else.
        seed = self.accounts.get(owner, {}).get('key_seed', owner)
        if seed not in self.bundles:
            self.bundles[seed] = sm2keys.Bundle(seed)
        return self.bundles[seed]

    # Conversations.
    def conversation_key(self, user, peer):
        if peer in self.groups:
            return ('group', peer)
        return ('single',) + tuple(sorted((user, peer)))

    def conversation(self, user, peer):
        key = self.conversation_key(user, peer)
        if key not in self.conversations:
            self.conversations[key] = Conversation(key, self.file)
        return self.conversations[key]

    def peers_of(self, user):
        result = []
        for key in self.conversations:
            if key[0] == 'group':
                if user in self.groups.get(key[1], {}).get('members', []):
                    result.append(key[1])
            elif user in key[1:]:
                other = key[1] if key[2] == user else key[2]
                result.append(other)
        return result

    def jid(self, user):
        return '%s@%s' % (user, self.config['domain'])

    def online(self, user):
        return [c for c in self.connections.get(user, []) if c.bound]


class DrainingStreamReader(asyncio.StreamReader):
    """A stream's reader that hands out what arrived before the connection failed, then the
    failure. asyncio's own raises a reset at once and drops what its buffer still holds: a client
    killed with a stream of receipts in flight lost those the server had taken but not read yet."""

    async def read(self, n=-1):
        if self._exception is not None and self._buffer:
            size = len(self._buffer) if n < 0 else min(n, len(self._buffer))
            data = bytes(self._buffer[:size])
            del self._buffer[:size]
            return data
        return await super().read(n)


class XmppConnection:
    def __init__(self, server, reader, writer):
        self.server = server
        self.state = server.state
        self.cfg = server.state.config
        self.reader = reader
        self.writer = writer
        self.encrypted = False
        self.authenticated = False
        self.bound = False
        self.user = None
        self.resource = None
        self.mechanism = None
        self.nonce = None
        self.parser = None
        self.root = None
        self.depth = 0
        self.closed = False
        self.unwritable = False

    @property
    def full_jid(self):
        return '%s@%s/%s' % (self.user, self.cfg['domain'], self.resource)

    def prefix(self, path):
        return self.cfg['service_ns_prefix'] + path

    def new_parser(self):
        self.parser = ET.XMLPullParser(events=('start', 'end'))
        self.depth = 0
        self.root = None

    async def send(self, data):
        if self.closed or self.unwritable:
            return
        if isinstance(data, ET.Element):
            data = serialize(data)
        try:
            self.writer.write(data.encode('utf-8'))
            await self.writer.drain()
        except (ConnectionError, RuntimeError):
            # Nothing more goes, but what the peer sent before it went is still read: a client
            # killed mid-stream had its last receipts taken by our system.
            self.unwritable = True

    async def run(self):
        self.new_parser()
        try:
            while not self.closed:
                while (self.user in self.state.unread_by or self in self.state.unread_lost) and not self.closed:
                    if self in self.state.unread_lost and (self.reader_ended() or self.replaced()):
                        # What the client sent is in our system's hands, never read: its end drops it.
                        self.state.unread_lost.discard(self)
                        self.state.record['unread_lost'].append({'user': self.user, 'resource': self.resource})
                        log('stream ended unread:', self.user, self.resource)
                        self.closed = True
                        break
                    await asyncio.sleep(0.005)
                if self.closed:
                    break
                data = await self.reader.read(65536)
                if not data:
                    break
                self.parser.feed(data)
                restart = False
                for event, elem in self.parser.read_events():
                    if event == 'start':
                        self.depth += 1
                        if self.depth == 1:
                            self.root = elem
                            await self.open_stream(elem)
                        continue
                    self.depth -= 1
                    if self.depth == 0:
                        await self.send('</stream:stream>')
                        self.closed = True
                        break
                    if self.depth == 1:
                        restart = await self.on_element(elem)
                        if self.root is not None and elem in list(self.root):
                            self.root.remove(elem)
                        if restart:
                            break
                if restart == 'tls':
                    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
                    context.load_cert_chain(self.server.cert_path, self.server.key_path)
                    await self.writer.start_tls(context)
                    self.encrypted = True
                    self.new_parser()
                elif restart:
                    self.new_parser()
        except (ConnectionError, ET.ParseError, ssl.SSLError) as error:
            log('stream ended:', type(error).__name__, error)
        finally:
            self.closed = True
            if self.user and self in self.state.connections.get(self.user, []):
                self.state.connections[self.user].remove(self)
                await self.server.broadcast_presence(self, available=False)
            try:
                self.writer.close()
            except Exception:
                pass

    def replaced(self):
        """A newer session of the same resource is bound (the client started again): this one is over,
        though a client killed behind a window this end never opened again may not have told."""
        return any(c is not self and c.resource == self.resource
                   for c in self.state.connections.get(self.user, []) if c.bound)

    def reader_ended(self):
        """Whether the client's end went: a reader told so, or (one that stopped reading with its
        buffer full hears nothing) our system's state of the connection."""
        if self.reader.exception() is not None or self.reader._eof:
            return True
        sock = self.writer.get_extra_info('socket')
        if sock is None:
            return True
        try:
            state = sock.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 1)[0]
        except OSError:
            return True
        return state != TCP_ESTABLISHED

    async def open_stream(self, elem):
        header = ("<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                  "xmlns:stream='http://etherx.jabber.org/streams' id='%s' from='%s' version='1.0'>"
                  % (uuid.uuid4().hex, self.cfg['domain']))
        if not self.encrypted:
            features = ("<stream:features><starttls xmlns='%s'><required/></starttls></stream:features>"
                        % TLS_NS)
        elif not self.authenticated:
            features = ("<stream:features><mechanisms xmlns='%s'><mechanism>%s</mechanism>"
                        "<mechanism>%s</mechanism></mechanisms></stream:features>"
                        % (SASL_NS, MECH_DESKTOP, MECH_SIGNATURE))
        else:
            features = ("<stream:features><bind xmlns='%s'/><session xmlns='%s'/></stream:features>"
                        % (BIND_NS, SESSION_NS))
        await self.send(header + features)

    async def on_element(self, elem):
        namespace, name = ns(elem), local(elem)
        if namespace == TLS_NS and name == 'starttls':
            if self.encrypted:
                return False
            await self.send("<proceed xmlns='%s'/>" % TLS_NS)
            return 'tls'
        if not self.encrypted:
            await self.stream_error('policy-violation')
            return False
        if namespace == SASL_NS:
            return await self.on_sasl(elem)
        if not self.authenticated:
            await self.stream_error('not-authorized')
            return False
        if namespace != CLIENT_NS:
            return False
        if name == 'iq':
            await self.server.on_iq(self, elem)
        elif name == 'message':
            await self.server.on_message(self, elem)
        elif name == 'presence':
            await self.server.on_presence(self, elem)
        return False

    async def stream_error(self, condition, extra=''):
        await self.send("<stream:error><%s xmlns='%s'/>%s</stream:error></stream:stream>"
                        % (condition, STREAMS_ERR_NS, extra))
        self.closed = True
        try:
            self.writer.close()
        except Exception:
            pass

    # SASL.
    async def on_sasl(self, elem):
        name = local(elem)
        if name == 'auth':
            self.mechanism = elem.get('mechanism')
            if self.mechanism not in (MECH_DESKTOP, MECH_SIGNATURE):
                await self.send("<failure xmlns='%s'><invalid-mechanism/></failure>" % SASL_NS)
                return False
            self.nonce = secrets.token_hex(16)
            challenge = ('realm="%s",nonce="%s",qop="auth",charset=utf-8,algorithm=md5-sess'
                         % (self.cfg['domain'], self.nonce)).encode()
            await self.send("<challenge xmlns='%s'>%s</challenge>"
                            % (SASL_NS, base64.b64encode(challenge).decode()))
            return False
        if name == 'response':
            if not self.nonce:
                await self.send("<failure xmlns='%s'><malformed-request/></failure>" % SASL_NS)
                return False
            raw = base64.b64decode(text(elem).encode(), validate=False) if text(elem) else b''
            pairs = parse_pairs(raw)
            user, reason = self.verify(pairs)
            self.nonce = None
            refusal = self.state.refusals.pop(user, None) if user else None
            if user and refusal:
                reason = refusal
                user = None
            if not user:
                self.state.record['logins'].append({'mechanism': self.mechanism, 'ok': False,
                                                     'reason': reason})
                await self.send("<challenge xmlns='%s'>%s</challenge>"
                                % (SASL_NS, base64.b64encode(reason.encode()).decode()))
                return False
            self.user = user
            self.authenticated = True
            token = pairs.get('access_token', b'').decode('utf-8', 'replace')
            self.state.record['tokens'].append({'mechanism': self.mechanism, 'user': user, 'token': token})
            self.state.session_tokens.add(token)
            self.state.record['logins'].append({'mechanism': self.mechanism, 'ok': True, 'user': user})
            await self.send("<success xmlns='%s'/>" % SASL_NS)
            return True
        if name == 'abort':
            await self.send("<failure xmlns='%s'><aborted/></failure>" % SASL_NS)
        return False

    def verify(self, pairs):
        """(user, '') when the response proves the account, else (None or user, refusal text)."""
        get = lambda key: pairs.get(key, b'')  # noqa: E731
        nonce = self.nonce.encode()
        if get('nonce') != nonce or get('qop') != b'auth' or not get('cnonce'):
            return None, 'failed-notauth'
        if self.mechanism == MECH_DESKTOP:
            session = get('sessionId').decode('utf-8', 'replace')
            user = self.state.login_sessions.get(session)
            if not user:
                return None, 'failed-notauth'
            code = signin.login_code(self.state.accounts[user]).encode()
            expected = md5_hex(nonce + b':' + code + b':' + get('cnonce'))
            if get('response').decode('ascii', 'replace') != expected:
                return None, 'failed-notauth'
            return user, ''
        username = get('username').decode('utf-8', 'replace')
        # The login screens name an account by "u" and its phone number.
        user = signin.account_for(self.state.accounts, username)
        account = self.state.accounts.get(user) if user else None
        digest_uri = get('digest-uri')
        if (account is None or get('nc') != b'00000001'
                or digest_uri != ('xmpp/' + self.cfg['domain']).encode()):
            return None, 'failed-notauth'
        secret = hashlib.md5(username.encode() + b':' + get('realm') + b':'
                             + account['password'].encode()).digest()
        ha1 = md5_hex(secret + b':' + nonce + b':' + get('cnonce'))
        ha2 = md5_hex(b'AUTHENTICATE:' + digest_uri)
        expected = md5_hex(ha1.encode() + b':' + nonce + b':' + get('nc') + b':' + get('cnonce')
                           + b':auth:' + ha2.encode())
        signature = md5_hex(nonce + b':' + self.cfg['signature_key'].encode() + b':' + get('cnonce'))
        if get('response').decode('ascii', 'replace') != expected:
            return None, 'failed-notauth'
        if get('nolt-response').decode('ascii', 'replace') != signature:
            return None, 'failed-app-illegal'
        return user, ''


class Server:
    def __init__(self, config, data_dir, pb, fresh=False):
        self.state_file = serverstate.StateFile(data_dir, fresh)
        self.state = State(config, pb, self.state_file)
        self.cfg = config
        self.data_dir = data_dir
        self.pb = pb
        self.cert_path = None
        self.key_path = None
        self.ca_path = None
        self.http_port = 0
        self.xmpp_port = 0
        self.control_port = 0
        self.services = ServiceRequests(self)
        self.directory = directory.Directory()
        self.organisation = organisation.Organisation()
        self.readers = readers.Readers()
        self.hub = HubExchanges(self)
        self.settings = SettingsExchanges(self)
        self.profile = ProfileExchanges(self)
        self.votes = VoteExchanges(self)
        self.overview = OverviewExchanges(self)
        self.channels = ChannelExchanges(self)
        self.subscriptions = Subscriptions(self)
        self.attention = AttentionExchanges(self)
        self.relays = PeerRelays(self)
        self.articles = articles.Articles(self)

    def prefix(self, path):
        return self.cfg['service_ns_prefix'] + path

    def b64(self, message):
        return base64.b64encode(message.SerializePartialToString()).decode()

    def parse_req(self, elem, message):
        req = child(elem, 'req')
        data = text(req)
        if data:
            message.Clear()
            message.MergeFromString(base64.b64decode(data + '=' * (-len(data) % 4)))
        return message

    def ok(self, message):
        message.result.return_code = 0
        message.result.description = ''
        return message

    # IQs.
    async def on_iq(self, conn, iq):
        try:
            await self.answer_iq(conn, iq)
        finally:
            self.state.changed()

    async def answer_iq(self, conn, iq):
        iq_type = iq.get('type')
        iq_id = iq.get('id', '')
        payload = iq[0] if len(iq) else None
        if iq_type in ('result', 'error'):
            return
        if payload is None:
            await self.iq_error(conn, iq_id, 'bad-request')
            return
        pns, pname = ns(payload), local(payload)
        if pns == BIND_NS:
            res = text(child(payload, 'resource')) or ('res' + secrets.token_hex(4))
            conn.resource = res
            conn.bound = True
            self.state.connections.setdefault(conn.user, []).append(conn)
            await conn.send("<iq type='result' id=%s><bind xmlns='%s'><jid>%s</jid></bind></iq>"
                            % (quote(iq_id), BIND_NS, conn.full_jid))
            return
        if pns == SESSION_NS:
            await conn.send("<iq type='result' id=%s/>" % quote(iq_id))
            return
        if pns == PING_NS:
            await conn.send("<iq type='result' id=%s to=%s/>" % (quote(iq_id), quote(conn.full_jid)))
            return
        if pns == ROSTER_NS and iq_type == 'get':
            items = ''.join("<item jid=%s subscription='both' name=%s/>"
                            % (quote(self.state.jid(f)), quote(self.state.accounts[f].get('nickname', f)))
                            for f in sorted(self.state.friends.get(conn.user, ())))
            # {"action": "mode", "path": "jabber:iq:roster", "mode": ...}: "stall", "error", "bare"
            # and "other" as for the services below.
            self.state.record['rosters'].append(iq_id)
            mode = self.services.modes.get(ROSTER_NS, {}).get('mode')
            if mode == 'stall':
                return
            if mode == 'error':
                await self.iq_error(conn, iq_id, 'internal-server-error')
                return
            if mode == 'bare':
                await conn.send("<iq type='result' id=%s to=%s/>" % (quote(iq_id), quote(conn.full_jid)))
                return
            name = 'other' if mode == 'other' else 'query'
            await conn.send("<iq type='result' id=%s to=%s><%s xmlns='%s'>%s</%s></iq>"
                            % (quote(iq_id), quote(conn.full_jid), name, ROSTER_NS, items, name))
            return
        if (await self.profile.answer(conn, iq, payload) or await self.channels.answer(conn, iq, payload)
                or await self.services.answer(conn, iq, payload)):
            return
        handler = self.service_handlers().get((pname, pns))
        self.state.record['iqs'].append(pname + ('' if handler else '?') + '#' + pns.rsplit('/', 1)[-1])
        self.state.record['iq_times'].append(time.monotonic())
        settings = self.services.mode_of(self.services.path_of(pns)) if handler else {}
        mode = settings.get('mode')
        # The families' modes "stall", "error" and "noresult" hold for these answers too (a key
        # bundle that never comes, a message pull that fails or comes back empty); "late" answers
        # after "ms" milliseconds, what the connection sends meanwhile waiting unread. "bare" is a
        # result with no child at all, "other" the whole answer in a child of another name.
        if mode == 'stall':
            return
        if mode == 'late':
            await asyncio.sleep(int(settings.get('ms', 1000)) / 1000)
        if mode == 'error':
            await self.iq_error(conn, iq_id, 'internal-server-error')
            return
        if mode == 'noresult':
            await conn.send("<iq type='result' id=%s to=%s><%s xmlns=%s><result></result></%s></iq>"
                            % (quote(iq_id), quote(conn.full_jid), pname, quote(pns), pname))
            return
        if mode == 'bare':
            await conn.send("<iq type='result' id=%s to=%s/>" % (quote(iq_id), quote(conn.full_jid)))
            return
        if handler is None:
            self.state.record['unknown_iqs'].append({'element': pname, 'namespace': pns})
            await self.iq_error(conn, iq_id, 'service-unavailable')
            return
        try:
            reply = handler(conn, payload)
        except Exception as error:  # a request the handler cannot read
            log('iq %s failed: %r' % (pname, error))
            reply = None
        if reply is None:
            await self.iq_error(conn, iq_id, 'item-not-found')
            return
        name = ('other' + pname) if mode == 'other' else pname
        await conn.send("<iq type='result' id=%s to=%s><%s xmlns=%s><result>%s</result></%s></iq>"
                        % (quote(iq_id), quote(conn.full_jid), name, quote(pns), reply, name))

    async def iq_error(self, conn, iq_id, condition):
        await conn.send("<iq type='error' id=%s to=%s><error type='cancel'><%s xmlns='%s'/></error></iq>"
                        % (quote(iq_id), quote(conn.full_jid or ''), condition, STANZA_NS))

    def service_handlers(self):
        p = self.prefix
        return {
            ('allinfosync', p('/protocol/xmpp/iq/allinfosync')): self.all_sync,
            ('allbotsinfosync', p('/protocol/xmpp/iq/allbotsinfosync')): self.bots_sync,
            ('keysbundlequery', p('/protocol/xmpp/iq/keysbundlequery')): self.own_keys,
            ('friendkeysbundlequery', p('/protocol/xmpp/iq/friendkeysbundlequery')): self.friend_keys,
            ('mucroomkeysbundlequery', p('/protocol/xmpp/iq/mucroomkeysbundlequery')): self.room_keys,
            ('changedmessagesync', p('/protocol/xmpp/iq/changedmessagesync')): self.changed_sessions,
            ('sessionmessage', p('/protocol/xmpp/iq/sessionmessage')): self.session_messages,
            ('sessionmessagestatus', p('/protocol/xmpp/iq/sessionmessagestatus')): self.message_statuses,
            ('session', p('/protocol/xmpp/iq/session#cleanunread')): self.clean_unread,
            ('session', p('/protocol/xmpp/iq/session#delete')): self.delete_session,
            ('singlechatmessage', p('/protocol/xmpp/iq/singlechatmessage#delete')): self.delete_messages,
            ('mcuinviterequest', p('/protocol/xmpp/iq/mcuinviterequest')): self.meeting_invite,
            ('queryvorindata', p('/protocol/xmpp/iq/queryvorindata')):
                lambda conn, payload: signin.vorin_query(self, conn, payload),
        }

    def private_bundle(self, owner):
        bundle = self.state.bundle(owner)
        result = self.pb.E2EKeysPrivateBundle()
        result.IdentityKey.privateKey, result.IdentityKey.publicKey = bundle.identity
        result.SignedKey.privateKey, result.SignedKey.publicKey = bundle.signed
        for private, public in bundle.one_time:
            key = result.OneTimePreKeys.add()
            key.privateKey, key.publicKey = private, public
        return result

    def public_bundle(self, owner):
        bundle = self.state.bundle(owner)
        result = self.pb.E2EKeysPublicBundle()
        result.IdentityKey.publicKey = bundle.identity[1]
        result.SignedKey.publicKey = bundle.signed[1]
        for _, public in bundle.one_time:
            result.OneTimePreKeys.add().publicKey = public
        return result

    def own_keys(self, conn, payload):
        reply = self.ok(self.pb.E2EKeyBundleQueryResponse())
        reply.keybundle.CopyFrom(self.private_bundle(conn.user))
        return self.b64(reply)

    def friend_keys(self, conn, payload):
        req = self.parse_req(payload, self.pb.FriendE2EKeyBundleQueryRequest())
        reply = self.pb.FriendE2EKeyBundleQueryResponse()
        if req.username not in self.state.accounts:
            reply.result.return_code = 404
            reply.result.description = 'no such user'
            return self.b64(reply)
        if not self.state.accounts[req.username].get('keys', True):
            # {"action": "account", "user": ..., "keys": false}: the user's client has uploaded no
            # keys yet; true again once it has.
            reply.result.return_code = 404
            reply.result.description = 'no key bundle'
            return self.b64(reply)
        self.ok(reply)
        reply.keybundle.CopyFrom(self.public_bundle(req.username))
        return self.b64(reply)

    def room_keys(self, conn, payload):
        req = self.parse_req(payload, self.pb.MucroomE2EKeyBundleQueryRequest())
        reply = self.pb.MucroomE2EKeyBundleQueryResponse()
        group = self.state.groups.get(req.mucroom)
        if group is None or conn.user not in group['members']:
            reply.result.return_code = 404
            reply.result.description = 'no such room'
            return self.b64(reply)
        self.ok(reply)
        reply.keybundle.CopyFrom(self.private_bundle(req.mucroom))
        return self.b64(reply)

    def user_public(self, target, message, version):
        account = self.state.accounts[target]
        message.username = target
        message.versioncode = version
        message.nickname = account.get('nickname', target)
        message.sex = self.pb.Male
        message.region = account.get('region', '')
        # A picture of the account's own, by its storage key (an organisation file may give one).
        if account.get('photo_thumb_url'):
            message.photo_thumb_url = account['photo_thumb_url']
            message.photo_original_url = account.get('photo_original_url', account['photo_thumb_url'])
        # An account with a key passcode says so: a client signing in for the first time asks for it.
        # Its key is the software key the passcode guards, bound to the account as the service binds
        # it: the key's serial names the kind of key ("pexi.sw") before its "_".
        if account.get('passcode') or account.get('passcode_md5'):
            message.passcode = True
            message.binding_id = signin.binding_of(target, account)
        self.settings.fill_public(target, message)
        return self.directory.place(target, message)

    def all_sync(self, conn, payload):
        req = self.parse_req(payload, self.pb.AllSyncRequest())
        user = conn.user
        versions = self.state.versions[user]
        reply = self.ok(self.pb.AllSyncResponse())
        if req.HasField('my_public_sync') and req.my_public_sync.versioncode != versions[0]:
            self.user_public(user, reply.userPublicSyncResponse, versions[0])
        if req.HasField('my_private_sync') and req.my_private_sync.versioncode != versions[1]:
            private = reply.userPrivateSyncResponse
            private.username = user
            private.versioncode = versions[1]
            private.sendRecvReadReceipts = True
            private.sendDestroyReceipts = True
            private.showReceiptsLabel = True
            self.settings.fill_private(user, private)
            if self.state.accounts[user].get('idcard'):
                private.id_card = self.state.accounts[user]['idcard']
        if req.HasField('pexi_gandor_sync') and req.pexi_gandor_sync.versioncode != versions[2]:
            self.fill_assistant(reply.pexiGandorSyncResponse, versions[2])
        if req.HasField('friends_sync_request') and req.friends_sync_request.versioncode != versions[3]:
            friends = reply.friendsSyncResponse
            friends.versioncode = versions[3]
            for friend in sorted(self.state.friends.get(user, ())):
                entry = self.user_public(friend, friends.addFriends.add(), versions[3])
                if friend in self.cfg.get('bundles_in_sync', []):
                    entry.publicKeyBundle.CopyFrom(self.public_bundle(friend))
        if req.HasField('mucrooms_sync_request') and req.mucrooms_sync_request.versioncode != versions[4]:
            rooms = reply.mucRoomSyncResponse
            rooms.versioncode = versions[4]
            for group in self.state.groups.values():
                if user not in group['members']:
                    continue
                info = rooms.addMucRooms.add()
                info.mucroommname = group['id']
                info.versioncode = versions[4]
                info.subject = group['subject']
                info.owner = group['owner']
                for member in group['members']:
                    m = info.memberinfolist.add()
                    m.username = member
                    m.nickname = self.state.accounts.get(member, {}).get('nickname', member)
                info.memberCount = len(group['members'])
                info.privateKeyBundle.CopyFrom(self.private_bundle(group['id']))
        if req.HasField('channels_sync') and req.channels_sync.versioncode != versions[5]:
            reply.channelsSyncResponse.versioncode = versions[5]
            self.subscriptions.fill_channel_sync(user, reply.channelsSyncResponse)
        if req.HasField('global_params_sync') and req.global_params_sync.versioncode != versions[6]:
            params = reply.globalParamsSyncResponse
            params.versioncode = versions[6]
            params.auto_add_friend = False
            params.support_plain_mode = True
            self.settings.fill_global(params)
        return self.b64(reply)

    def fill_assistant(self, message, version):
        message.username = self.cfg['assistant']
        message.versioncode = version
        for key, value in self.cfg['assistant_record'].items():
            setattr(message, key, getattr(self.pb, value) if key == 'sex' else value)

    def bots_sync(self, conn, payload):
        reply = self.ok(self.pb.AllBotsInfoSyncResponse())
        self.subscriptions.fill_bot_sync(conn.user, self.parse_req(payload, self.pb.AllBotsInfoSyncRequest()), reply)
        return self.b64(reply)

    def session_id(self, user, peer):
        return '%s_%s' % (user, peer)

    def peer_from_session(self, user, session_id):
        parts = session_id.split('_')
        if len(parts) == 2 and parts[0] == user:
            return parts[1]
        if len(parts) == 3 and parts[0] == user:
            return parts[1] + '_' + parts[2]
        return None

    def changed_sessions(self, conn, payload):
        req = self.parse_req(payload, self.pb.ChangedMessageSyncRequest())
        user = conn.user
        held = {s.sessionId: s for s in req.changedSessionList}
        reply = self.ok(self.pb.ChangedMessageSyncResponse())
        for peer in self.state.peers_of(user):
            convo = self.state.conversation(user, peer)
            if not convo.messages:
                continue
            sid = self.session_id(user, peer)
            local_info = held.get(sid)
            unread = self.state.unread.get((user, convo.key), 0)
            # A chat the client holds up to the newest message is still reported when its unread
            # count is not the server's: the server's count is the one that holds.
            if (local_info is not None and local_info.lastMessageSeqNo >= convo.last_seq
                    and local_info.unReadCount == unread):
                continue
            target = reply.updatedSessionList if local_info is not None else reply.addedSessionList
            info = target.add()
            info.sessionId = sid
            info.username = user
            info.peername = peer
            info.firstMessageSeqNo = convo.messages[0]['seq']
            info.lastMessageSeqNo = convo.last_seq
            info.unReadCount = unread
            info.lastMessage = convo.messages[-1]['xml']
        return self.b64(reply)

    def session_messages(self, conn, payload):
        req = self.parse_req(payload, self.pb.ChatSessionMessageGetRequest())
        self.state.record['controls'].append({'kind': 'sessionmessage', 'from': conn.user,
                                              'session': req.sessionId, 'seq': req.messageSeqNo,
                                              'len': req.len})
        peer = self.peer_from_session(conn.user, req.sessionId)
        reply = self.ok(self.pb.ChatSessionMessageGetResponse())
        if peer is None:
            reply.result.return_code = 400
            reply.result.description = 'bad session'
            return self.b64(reply)
        convo = self.state.conversation(conn.user, peer)
        if req.len < 0:
            low, high = req.messageSeqNo + req.len, req.messageSeqNo
        else:
            low, high = req.messageSeqNo, req.messageSeqNo + req.len
        for entry in convo.messages:
            if low < entry['seq'] <= high:
                msg = reply.msgs.add()
                msg.id = entry['id']
                msg.seqNo = entry['seq']
                msg.timestamp = entry['ts']
                msg.content = entry['xml']
                msg.status = entry['status']
                msg.security = False
        return self.b64(reply)

    def message_statuses(self, conn, payload):
        req = self.parse_req(payload, self.pb.ChatSessionMessageStatusGetRequest())
        reply = self.ok(self.pb.ChatSessionMessageStatusGetResponse())
        peer = self.peer_from_session(conn.user, req.sessionId)
        if peer is not None:
            for entry in self.state.conversation(conn.user, peer).messages:
                if req.firstMessageSeqNo <= entry['seq'] <= req.lastMessageSeqNo:
                    status = reply.msgs.add()
                    status.id = entry['id']
                    status.seqNo = entry['seq']
                    status.status = entry['status']
        return self.b64(reply)

    def clean_unread(self, conn, payload):
        req = self.parse_req(payload, self.pb.ChatSessionCleanUnreadRequest())
        self.state.record['controls'].append({'kind': 'cleanunread', 'from': conn.user, 'session': req.sessionId})
        peer = self.peer_from_session(conn.user, req.sessionId)
        if peer is not None:
            self.state.unread[(conn.user, self.state.conversation_key(conn.user, peer))] = 0
            # The user's other devices hear of it from the service.
            self.hub.push({'to': conn.user, 'kind': 'clean-unread', 'peer': peer}, but=conn)
        return self.b64(self.ok(self.pb.ChatSessionCleanUnreadResponse()))

    def meeting_invite(self, conn, payload):
        # The push to the invited members belongs to the real service; the tests read the record.
        req = self.parse_req(payload, self.pb.McuInviteRequest())
        self.state.record['invites'].append({'from': conn.user, 'callId': req.callId, 'subject': req.subject,
                                             'memberlist': list(req.memberlist), 'pushlist': list(req.pushlist),
                                             'type': int(req.type)})
        return self.b64(self.ok(self.pb.McuInviteResponse()))

    def delete_session(self, conn, payload):
        req = self.parse_req(payload, self.pb.ChatSessionDeleteRequest())
        self.state.record['controls'].append({'kind': 'deletesession', 'from': conn.user, 'session': req.sessionId})
        return self.b64(self.ok(self.pb.ChatSessionDeleteResponse()))

    def delete_messages(self, conn, payload):
        req = self.parse_req(payload, self.pb.ChatMessageDeleteRequest())
        self.state.record['controls'].append({'kind': 'deletemessages', 'from': conn.user, 'session': req.sessionId,
                                              'seqs': list(req.seqNos)})
        return self.b64(self.ok(self.pb.ChatMessageDeleteResponse()))

    # Messages.
    def ack_element(self, acked_id):
        return ("<message from='serverreceipts.%s' id='%s'><received xmlns='%s' id=%s timestamp='%d'/></message>"
                % (self.cfg['domain'], uuid.uuid4(), self.prefix('/protocol/xmpp/extend/server-receipts'),
                   quote(acked_id), now_ms()))

    async def on_message(self, conn, elem):
        to = elem.get('to', '')
        domain = self.cfg['domain']
        received = child(elem, 'received')
        if received is not None and to.startswith('serverreceipts.'):
            self.state.record['acks'].append(received.get('id', ''))
            return
        props = Properties(elem, self.cfg['properties_ns'])
        kind = props.get('message.prop.ctrl.msgtype')
        is_ctrl = props.get('message.prop.type') == 'message.prop.type.ctrl' and kind and kind not in CONTENT_KINDS
        msg_id = elem.get('id', '')
        if is_ctrl and await self.receipt_taken_before(conn, kind, to, msg_id, text(child(elem, 'body'))):
            return
        if is_ctrl:
            # The stanza as sent, so that a test can pass it on as if somebody else had sent it.
            self.state.record['controls'].append({'kind': kind, 'from': conn.user, 'to': to,
                                                  'body': text(child(elem, 'body')), 'id': msg_id,
                                                  'received': props.get('message.prop.received') or '',
                                                  'xml': serialize(elem)})
            await self.ack_control(conn, msg_id)
            bare = to.split('/', 1)[0]
            if kind in RECEIPT_KINDS and bare == 'mucmessagestatus.' + domain:
                await self.relays.group_receipt(conn, kind, text(child(elem, 'body')))
                return
            # A user's own address, or the user at the remote-destroy service (destroy requests and
            # their receipts): either way the user gets it.
            local_part, _, host = bare.partition('@')
            target = local_part if host in (domain, 'remotedestroy.' + domain) else None
            if target in self.state.accounts:
                elem.set('from', conn.full_jid)
                if kind in self.state.held_kinds:
                    self.state.held.append((target, kind, elem))
                    return
                for other in self.state.online(target):
                    await other.send(elem)
            return
        bare = to.split('/', 1)[0]
        local_part, _, host = bare.partition('@')
        if host == domain and local_part in self.state.accounts:
            await self.deliver_single(conn.user, local_part, elem, conn)
        elif host == 'conference.' + domain and local_part in self.state.groups:
            await self.deliver_group(conn.user, local_part, elem, conn)
        elif bare.startswith(self.cfg['assistant'] + '.'):
            await conn.send(self.ack_element(msg_id))
        elif self.relays.service_peer(bare) is not None:
            await self.relays.to_service_peer(conn, *self.relays.service_peer(bare), elem)
        else:
            self.state.record['messages'].append({'id': msg_id, 'from': conn.user, 'to': to, 'dropped': True})

    async def ack_control(self, conn, msg_id):
        if conn.user in self.state.acks_held:
            self.state.acks_held[conn.user].append((conn, self.ack_element(msg_id)))
        else:
            await conn.send(self.ack_element(msg_id))

    async def receipt_taken_before(self, conn, kind, to, stanza_id, message_id):
        """A one-to-one delivery or read receipt moves the state the server keeps of the message it
        answers (received, read), which pulls and status queries give. One sent again under the id
        it went with (a resend after a time-out, or after the client started again) is answered and
        taken once: nothing is passed on, it is recorded among the receipt repeats."""
        if kind not in SINGLE_RECEIPT_STATES or not message_id:
            return False
        local_part, _, host = to.split('/', 1)[0].partition('@')
        if host != self.cfg['domain'] or local_part not in self.state.accounts:
            return False
        entry = self.state.conversation(conn.user, local_part).find(message_id)
        if entry is None or entry['sender'] == conn.user:
            return False
        taken = entry.setdefault('receipts', {})
        if stanza_id and taken.get(kind) == stanza_id:
            self.state.record['receipt_repeats'].append({'id': stanza_id, 'from': conn.user, 'kind': kind,
                                                         'body': message_id})
            await self.ack_control(conn, stanza_id)
            return True
        taken[kind] = stanza_id
        reached = SINGLE_RECEIPT_STATES[kind]
        if entry.get('status', 0) < reached:
            entry['status'] = reached
            if self.state.file is not None:
                self.state.file.entry_taken(self.state.conversation_key(conn.user, local_part), entry)
        return False

    def message_record(self, elem, msg_id, sender, target, entry):
        # The body as it travelled, so a test can tell an encrypted text from a plain one, and the
        # storage record of a file message (the ids of its stored files).
        props = Properties(elem, self.cfg['properties_ns'])
        return {'id': msg_id, 'from': sender, 'to': target, 'seq': entry['seq'],
                'security': props.get('message.prop.security') or '', 'body': text(child(elem, 'body')),
                'storage': props.get('message.prop.storage') or ''}

    def stamp(self, elem, entry):
        props = Properties(elem, self.cfg['properties_ns'])
        props.set('message.prop.timestamp', str(entry['ts']))
        props.set('message.prop.seqNo', str(entry['seq']))

    async def taken_before(self, conn, convo, msg_id, sender):
        """A message the sender's client sends again (it did not see the server's copy, or it
        started again after a kill) is taken once: the sender gets the stored copy again, nobody
        else gets anything."""
        entry = convo.find(msg_id) if conn is not None else None
        if entry is None or entry['sender'] != sender:
            return None
        self.state.record['repeats'].append({'id': msg_id, 'from': sender, 'seq': entry['seq']})
        copy = ET.fromstring(entry['xml'])
        copy.set('to', conn.full_jid)
        await conn.send(copy)
        return entry

    async def deliver_single(self, sender, target, elem, conn=None, numbered=True):
        msg_id = elem.get('id') or str(uuid.uuid4())
        elem.set('id', msg_id)
        convo = self.state.conversation(sender, target)
        repeated = await self.taken_before(conn, convo, msg_id, sender)
        if repeated is not None:
            return repeated
        elem.set('from', conn.full_jid if conn else self.state.jid(sender) + '/pexiserver')
        elem.set('to', self.state.jid(target))
        entry = convo.add(msg_id, sender, '')
        self.stamp(elem, entry)
        if not numbered:
            Properties(elem, self.cfg['properties_ns']).remove('message.prop.seqNo')
        entry['xml'] = serialize(elem)
        self.state.record['messages'].append(self.message_record(elem, msg_id, sender, target, entry))
        key = (target, convo.key)
        self.state.unread[key] = self.state.unread.get(key, 0) + 1
        if conn is not None:
            copy = ET.fromstring(entry['xml'])
            copy.set('to', conn.full_jid)
            await conn.send(copy)
        for other in self.state.online(target):
            await other.send(entry['xml'])
        for other in self.state.online(sender):
            if other is not conn:
                await other.send(entry['xml'])
        return entry

    async def deliver_group(self, sender, group_id, elem, conn=None, send=True):
        msg_id = elem.get('id') or str(uuid.uuid4())
        elem.set('id', msg_id)
        group = self.state.groups[group_id]
        if sender not in group['members']:
            return None
        convo = self.state.conversation(sender, group_id)
        repeated = await self.taken_before(conn, convo, msg_id, sender)
        if repeated is not None:
            return repeated
        room = '%s@conference.%s' % (group_id, self.cfg['domain'])
        elem.set('from', room + '/' + sender)
        elem.set('type', 'groupchat')
        entry = convo.add(msg_id, sender, '')
        self.stamp(elem, entry)
        entry['xml'] = serialize(elem)
        self.state.record['messages'].append(self.message_record(elem, msg_id, sender, group_id, entry))
        for member in group['members']:
            if member != sender:
                key = (member, convo.key)
                self.state.unread[key] = self.state.unread.get(key, 0) + 1
            for other in self.state.online(member) if send else ():
                await other.send(entry['xml'])
        return entry

    def chat_element(self, sender, target, body, msg_id=None, chat_type='single'):
        """A text message as the sender's client writes it."""
        domain = self.cfg['domain']
        to = ('%s@conference.%s' % (target, domain)) if chat_type == 'group' else self.state.jid(target)
        elem = make('{%s}message' % CLIENT_NS, {'to': to, 'id': msg_id or str(uuid.uuid4()),
                                                'type': 'groupchat' if chat_type == 'group' else 'chat'})
        elem.append(make('{%s}body' % CLIENT_NS, text_value=body))
        elem.append(properties_element(self.cfg['properties_ns'], [
            ('message.prop.type', 'message.prop.type.chat'),
            ('message.prop.time', time.strftime('%a %b %d %H:%M:%S %Y')),
            ('message.prop.chattype', chat_type),
            ('message.prop.id', elem.get('id')),
            ('message.prop.security', 'plain'),
            ('message.prop.destroy', 'never_burn'),
            ('message.prop.with', to),
            ('message.prop.im.msgtype', 'text'),
            ('message.prop.source_device', 'pexiserver'),
        ]))
        return elem

    async def on_presence(self, conn, elem):
        to = elem.get('to', '')
        pid = elem.get('id', '')
        self.state.record['presences'].append({'from': conn.user, 'to': to, 'type': elem.get('type', ''),
                                               'id': pid})
        if '@conference.' in to and pid:
            await conn.send(self.ack_element(pid))
            return
        if not to and elem.get('type', 'available') == 'available':
            conn.available = True
            await self.broadcast_presence(conn, available=True)

    async def broadcast_presence(self, conn, available):
        for friend in self.state.friends.get(conn.user, ()):
            for other in self.state.online(friend):
                kind = '' if available else " type='unavailable'"
                await other.send("<presence from=%s to=%s%s/>" % (quote(conn.full_jid), quote(other.full_jid), kind))
                if available and getattr(other, 'available', False):
                    await conn.send("<presence from=%s to=%s/>" % (quote(other.full_jid), quote(conn.full_jid)))

    # HTTPS: discovery and the application server.
    def discovery_body(self):
        host = self.cfg['host']
        sections = signon.discovery_sections(self.state.token_platform, host, self.http_port)
        return json.dumps({
            'xmpp': {'ip': host, 'domain': self.cfg['domain'], 'port': self.xmpp_port},
            'sip': {'ip': host, 'domain': host, 'port': 0},
            'appserver': {'ip': host, 'port': self.http_port, 'http_port': 0},
            'cloudfs': self.cloud_storage(),
            'serverinfo': {'id': self.cfg['server_id'], 'name': self.cfg['server_name'],
                           'description': 'loopback test server', 'logo_url': ''},
            'functioninfo': {'smsmessage': True, 'pushmessage': False, 'top_article': False,
                             'ldap': False, 'register_user': True, 'token-login': sections.pop('token-login'),
                             **self.video_calls()},
            'product_info': {'product_name': 'Pexi', 'provider_name': 'Pexi test'},
            **sections,
            **({'mcu': {'ip': self.cfg['mcu_host'], 'port': self.cfg['mcu_port']}} if self.cfg.get('mcu_host') else {}),
            **({'three': {'ip': self.cfg['three_host'], 'domain': self.cfg['three_host'], 'port': self.cfg['three_port'],
                          'ka': self.cfg['three_ka'], 'ks': self.cfg['three_ks']}} if self.cfg.get('three_host') else {}),
        })

    def cloud_storage(self):
        # A storage server of the test's own (--storage, the token back end of
        # tests/cloudfile/cloudserver.py), else addresses on this server that store nothing.
        url = self.cfg.get('storage_url')
        if url:
            return {'cloudfstype': 'qiniu', 'upload_url': url + '/upload', 'download_url_prefix': url + '/files/',
                    'file_bucket_name': 'pexi-test'}
        host = self.cfg['host']
        return {'cloudfstype': 'seaweedfs', 'upload_url': 'https://%s:%d/upload' % (host, self.http_port),
                'download_url_prefix': 'https://%s:%d/files/' % (host, self.http_port),
                'file_bucket_name': 'pexi-test'}

    def video_calls(self):
        # Meetings on the room server the test chose ("three"), SIP calls through its video MCU
        # ("openmcu"), else none.
        if self.cfg.get('three_host'):
            return {'videomcu': True, 'videomcu_provider': 'three'}
        if self.cfg.get('mcu_host'):
            return {'videomcu': True, 'videomcu_provider': 'openmcu'}
        return {'videomcu': False}

    def link_preview(self, body):
        """The page card of a link a message holds: a title and description made from the address;
        an address with "refuse" in it is refused."""
        form = dict(urllib.parse.parse_qsl(body.decode('utf-8', 'replace'), keep_blank_values=True))
        link = form.get('content_url', '')
        self.state.record.setdefault('link_previews', []).append(link)
        if not link or 'refuse' in link:
            return json.dumps({'return_code': 3, 'description': 'cannot parse the page'})
        host = urllib.parse.urlsplit(link if '://' in link else 'https://' + link).hostname or link
        return json.dumps({'return_code': 0, 'description': '', 'article_info': {
            'content_url': link, 'title': 'A page of %s' % host,
            'description': 'What %s says about it' % host, 'title_img_url': self.state.link_image}})

    async def on_http(self, reader, writer):
        try:
            request = await self.read_http(reader)
            if request is None:
                return
            method, path, headers, body = request
            url = urllib.parse.urlsplit(path)
            query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
            signed = signon.answer(self.state.accounts, self.state.record['signons'], method, url.path, query, body)
            # Sign-on tokens stay out of the records.
            self.state.record['http'].append({
                'method': method,
                'path': signon.PRETOXA_PATH if url.path.startswith(signon.PRETOXA_PATH) else url.path,
                'token': headers.get('x-access-token', ''),
                'query': {k: v for k, v in query.items() if not (signed and k == 'token')}})
            status, reply, content_type = 200, None, 'application/json'
            login_reply = signin.answer(self.state, method, url.path, query, body)
            if login_reply is not None:
                # A new account or password is kept at once.
                self.state.changed()
            if signed:
                status, reply = signed
            elif login_reply is not None:
                reply = login_reply
            elif url.path == '/app/get_server_https':
                reply = self.discovery_body()
            elif url.path == '/app/firmware/upgrade' and self.state.upgrade_url:
                # A newer version whose package is at the address the control named.
                reply = json.dumps({'result_code': 3, 'description': '', 'info': {
                    'firmware_url': self.state.upgrade_url, 'release_notes': 'A test package'}})
            elif url.path == '/app/firmware/upgrade':
                # No newer version for any build: the client says it is up to date.
                reply = json.dumps({'result_code': 1, 'description': 'already the newest version', 'info': {}})
            elif url.path == articles.ARTICLE_PATH:
                status, reply, content_type = self.articles.page(query)
            elif url.path == '/app/log/collect_result':
                reply = json.dumps({'return_code': 0, 'description': ''})
            elif url.path == '/app/get_qr_code':
                status, reply = self.profile.qr_code(headers, body)
            elif url.path == '/app/getdepartments':
                status, reply = self.services.department_answer()
            elif url.path == '/app/parse_content_url' and method == 'POST':
                reply = self.link_preview(body)
            elif url.path == '/app/query_appinfo' and method == 'POST':
                reply = self.hub.app_info(body)
            else:
                status, reply = 404, json.dumps({'return_code': 404, 'description': 'not found'})
            await self.write_http(writer, status, reply, content_type)
        except (ConnectionError, ssl.SSLError, asyncio.IncompleteReadError) as error:
            log('https:', type(error).__name__, error)
        finally:
            self.state.changed()
            try:
                writer.close()
            except Exception:
                pass

    async def read_http(self, reader):
        head = await reader.readuntil(b'\r\n\r\n')
        lines = head.decode('latin-1').split('\r\n')
        parts = lines[0].split(' ')
        if len(parts) < 2:
            return None
        headers = {}
        for line in lines[1:]:
            if ':' in line:
                k, v = line.split(':', 1)
                headers[k.strip().lower()] = v.strip()
        length = int(headers.get('content-length', '0') or 0)
        body = await reader.readexactly(length) if length else b''
        return parts[0], parts[1], headers, body

    async def write_http(self, writer, status, body, content_type='application/json'):
        data = body.encode('utf-8')
        reason = {200: 'OK', 404: 'Not Found', 400: 'Bad Request', 401: 'Unauthorized',
                  500: 'Internal Server Error'}.get(status, 'Error')
        writer.write(('HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %d\r\n'
                      'Connection: close\r\n\r\n' % (status, reason, content_type, len(data))).encode() + data)
        await writer.drain()

    # Control port.
    async def on_control(self, reader, writer):
        try:
            request = await self.read_http(reader)
            if request is None:
                return
            method, path, headers, body = request
            if method == 'GET' and path.startswith('/state'):
                state = dict(self.state.record)
                # Signed in, bound and announced available.
                state['online'] = sorted({c.user for conns in self.state.connections.values() for c in conns
                                          if c.bound and getattr(c, 'available', False)})
                await self.write_http(writer, 200, json.dumps(state))
            elif method == 'POST' and path.startswith('/control'):
                try:
                    command = json.loads(body.decode('utf-8') or '{}')
                    result = await self.control(command)
                    await self.write_http(writer, 200, json.dumps(result))
                except Exception as error:  # a bad command is the caller's error
                    await self.write_http(writer, 400, json.dumps({'error': repr(error)}))
            else:
                await self.write_http(writer, 404, '{}')
        except (ConnectionError, asyncio.IncompleteReadError):
            pass
        finally:
            writer.close()

    async def control(self, command):
        try:
            return await self.act(command)
        finally:
            self.state.changed()

    async def act(self, command):
        action = command.get('action')
        if action == 'message':
            sender, target = command['from'], command['to']
            domain = self.cfg['domain']
            service = (self.relays.service_peer('%s@channel.%s' % (target, domain))
                       or self.relays.service_peer('%s@bot.%s' % (target, domain)))
            if service is not None:
                # The sender's line to a channel or a bot from another device.
                kind, peer = service
                address = '%s@%s.%s' % (peer, kind, domain)
                elem = self.chat_element(sender, target, command.get('body', ''), command.get('id'), kind)
                elem.set('to', address)
                Properties(elem, self.cfg['properties_ns']).set('message.prop.with', address)
                entry = await self.relays.to_service_peer(None, kind, peer, elem, sender)
                return {'id': entry['id'], 'seq': entry['seq'], 'online': len(self.state.online(sender))}
            chat_type = 'group' if target in self.state.groups else 'single'
            elem = self.chat_element(sender, target, command.get('body', ''), command.get('id'), chat_type)
            if chat_type == 'group':
                # "silent": kept by the server only, as if it came while the members were away.
                entry = await self.deliver_group(sender, target, elem, send=not command.get('silent'))
            else:
                # "numbered": false sends the text without its sequence number, as some servers do.
                entry = await self.deliver_single(sender, target, elem, numbered=command.get('numbered', True))
            return {'id': entry['id'], 'seq': entry['seq'], 'online': len(self.state.online(target))}
        if action == 'store':
            # Messages the server holds but does not deliver (the recipient pulls them later):
            # one, or "count" of them numbered on ("body" then ends in " <n>").
            sender, target = command['from'], command['to']
            count = int(command.get('count', 1))
            convo = self.state.conversation(sender, target)
            ids = []
            for n in range(count):
                body = command.get('body', '') + ('' if count == 1 else ' %d' % (n + 1))
                elem = self.chat_element(sender, target, body, command.get('id') if count == 1 else None)
                elem.set('from', self.state.jid(sender) + '/pexiserver')
                elem.set('to', self.state.jid(target))
                entry = convo.add(elem.get('id'), sender, '')
                self.stamp(elem, entry)
                entry['xml'] = serialize(elem)
                ids.append(entry['id'])
                if target != sender:
                    # Unread for the recipient, as a delivered one is: the session list says so.
                    key = (target, convo.key)
                    self.state.unread[key] = self.state.unread.get(key, 0) + 1
            return {'id': entry['id'], 'seq': entry['seq'], 'ids': ids}
        if action == 'controls':
            # The controls of one kind the server took from one user, in order, only their bodies:
            # a test counting thousands of receipts asks this instead of the whole state.
            bodies = [c.get('body', '') for c in self.state.record['controls']
                      if c['kind'] == command['kind'] and c['from'] == command['from']]
            # Those taken again under the id they went with come apart, as "repeated".
            repeated = [c.get('body', '') for c in self.state.record['receipt_repeats']
                        if c['kind'] == command['kind'] and c['from'] == command['from']]
            if command.get('count_only'):
                return {'count': len(bodies), 'repeated': len(repeated)}
            return {'count': len(bodies), 'bodies': bodies, 'repeated': len(repeated)}
        if action == 'unread':
            # The unread count the server keeps for "user" of the chat with "peer".
            user, peer = command['user'], command['peer']
            return {'unread': self.state.unread.get((user, self.state.conversation_key(user, peer)), 0)}
        if action == 'flood':
            # Many in one go, as a busy chat brings them: "count" texts from each of "senders" (or
            # "from") to "to", delivered, or only kept by the server with "store".
            kind = 'store' if command.get('store') else 'message'
            sent = 0
            ids = []
            for sender in command.get('senders') or [command['from']]:
                for i in range(int(command.get('count', 1))):
                    result = await self.control({'action': kind, 'from': sender, 'to': command['to'],
                                                 'body': '%s %d' % (command.get('body', 'text'), i),
                                                 'numbered': command.get('numbered', True)})
                    ids.append(result.get('id'))
                    sent += 1
            return {'sent': sent, 'ids': ids}
        if action == 'raw':
            sent = 0
            for conn in self.state.online(command['to']):
                await conn.send(command['xml'].replace('{to}', conn.full_jid))
                sent += 1
            return {'sent': sent}
        if action == 'status':
            # The server's state of a stored message (a MessageStatus number), as status pulls give it.
            for convo in self.state.conversations.values():
                entry = convo.find(command['id'])
                if entry is not None:
                    entry['status'] = int(command['status'])
                    return {'seq': entry['seq']}
            return {}
        if action == 'redeliver':
            # A stored message delivered to its recipient once more (a duplicate).
            for convo in self.state.conversations.values():
                for entry in convo.messages:
                    if entry['id'] == command['id']:
                        sent = 0
                        for conn in self.state.online(command['to']):
                            await conn.send(entry['xml'])
                            sent += 1
                        return {'sent': sent}
            return {'sent': 0}
        if action == 'kick':
            info = self.pb.EndSessionInfo()
            info.sessionendreason = self.pb.KICK
            info.description = command.get('description', 'signed in elsewhere')
            extra = ("<text xmlns='%s'>conflict</text><endsessioninfo xmlns='%s'>%s</endsessioninfo>"
                     % (STREAMS_ERR_NS, self.prefix('/protocol/xmpp/extend/endsessioninfo'), self.b64(info)))
            kicked = 0
            for conn in list(self.state.online(command['user'])):
                await conn.stream_error('conflict', extra)
                kicked += 1
            return {'kicked': kicked}
        if action == 'hold':
            # {"action": "hold", "kind": "voip_kick"}: such controls wait at the server (a slow
            # network, made exact) until {"action": "hold", "kind": ..., "on": false} passes them on.
            kind = command['kind']
            if command.get('on', True):
                self.state.held_kinds.add(kind)
                return {}
            self.state.held_kinds.discard(kind)
            passing = [entry for entry in self.state.held if entry[1] == kind]
            self.state.held = [entry for entry in self.state.held if entry[1] != kind]
            passed = 0
            for user, _, elem in passing:
                for other in self.state.online(user):
                    await other.send(elem)
                passed += 1
            return {'passed': passed}
        if action == 'stall':
            # {"action": "stall", "user": ..., "reads": true, "acks": true}: the user's streams are
            # not read, or the acknowledgements of their controls wait, until set false again
            # (then the waiting ones go, in order). With "lost": true, only the user's streams up
            # now are not read, and one that ends meanwhile (or is replaced by a newer session of its
            # resource) loses what our system took of it and we never read, as a reset drops it.
            user = command['user']
            if 'reads' in command:
                if command['reads'] and command.get('lost'):
                    self.state.unread_lost.update(self.state.online(user))
                elif command['reads']:
                    self.state.unread_by.add(user)
                else:
                    self.state.unread_by.discard(user)
                    self.state.unread_lost -= set(self.state.online(user))
            released = 0
            if 'acks' in command:
                if command['acks']:
                    self.state.acks_held.setdefault(user, [])
                else:
                    for conn, ack in self.state.acks_held.pop(user, []):
                        await conn.send(ack)
                        released += 1
            return {'released': released}
        if action == 'refuse':
            self.state.refusals[command['user']] = command['text']
            return {}
        if action == 'drop':
            dropped = 0
            for conn in list(self.state.online(command['user'])):
                conn.writer.transport.abort()
                dropped += 1
            return {'dropped': dropped}
        if action == 'streams':
            # {"action": "streams", "open": false}: clients that lost their stream cannot get back
            # until it is true again.
            self.state.streams_open = bool(command.get('open', True))
            return {'open': self.state.streams_open}
        if action == 'assistant':
            self.cfg['assistant_record'] = dict(command.get('record', {}))
            for versions in self.state.versions.values():
                versions[2] += 1
            return {}
        if action == 'bump':
            slot = int(command['slot'])
            self.state.versions[command['user']][slot] += 1
            return {'version': self.state.versions[command['user']][slot]}
        if action == 'link-image':
            # {"action": "link-image", "key": ...}: page cards name that stored picture.
            self.state.link_image = command.get('key', '')
            return {}
        if action == 'upgrade':
            # {"action": "upgrade", "url": ...}: the update checks answer a newer version there
            # (an empty address: none again).
            self.state.upgrade_url = command.get('url', '')
            return {}
        if action == 'token-platform':
            # Offered by the next discovery replies.
            self.state.token_platform = command['platform']
            return {}
        if action == 'clear':
            for key in self.state.record:
                self.state.record[key] = []
            return {}
        result = self.services.control(command)
        if result is not None:
            return result
        result = self.votes.control(command)
        if result is not None:
            return result
        result = self.overview.control(command)
        if result is not None:
            return result
        result = self.attention.control(command)
        if result is not None:
            return result
        result = signin.control(self.state, command)
        if result is not None:
            return result
        result = self.directory.control(command)
        if result is not None:
            return result
        result = self.organisation.control(command)
        if result is not None:
            return result
        result = self.hub.control(command)
        if result is not None:
            return result
        result = self.readers.control(command)
        if result is not None:
            return result
        result = await self.settings.control(command)
        if result is not None:
            return result
        result = self.profile.control(command)
        if result is not None:
            return result
        result = self.channels.control(command)
        if result is not None:
            return result
        result = self.subscriptions.control(command)
        if result is not None:
            return result
        raise ValueError('unknown action %r' % action)


def quote(value):
    from xml.sax.saxutils import quoteattr
    return quoteattr(value or '')


async def main_async(args):
    data_dir = os.path.abspath(args.data)
    os.makedirs(data_dir, exist_ok=True)
    config = json.loads(json.dumps(DEFAULT_CONFIG))
    if args.showcase:
        config.update(json.loads(json.dumps(showcase.CONFIG)))
    if args.config:
        with open(args.config, encoding='utf-8') as f:
            config.update(json.load(f))
    if args.mcu:
        mcu_host, _, mcu_port = args.mcu.rpartition(':')
        config['mcu_host'], config['mcu_port'] = mcu_host, int(mcu_port)
    if args.three:
        three_host, _, three_port = args.three.rpartition(':')
        with open(args.three_keys, encoding='utf-8') as f:
            keys = json.load(f)
        config.update({'three_host': three_host, 'three_port': int(three_port),
                       'three_ka': keys['ka'], 'three_ks': keys['ks']})
    if args.storage:
        config['storage_url'] = args.storage.rstrip('/')
    for key in ('domain', 'host', 'service_ns_prefix', 'properties_ns', 'signature_key', 'token_platform'):
        value = getattr(args, key.replace('-', '_'), None)
        if value:
            config[key] = value
    if args.token_platform == 'none':
        config['token_platform'] = ''
    proto = args.proto or os.path.join(HERE, '..', '..', 'SourceFiles', 'protobuf', 'pexichat.proto')
    pb = load_protocol(data_dir, os.path.abspath(proto))
    server = Server(config, data_dir, pb, fresh=args.fresh)
    if args.showcase:
        showcase.apply(server)
    server.ca_path, server.cert_path, server.key_path = certs.ensure(data_dir, config['domain'], config['host'])

    https_context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    https_context.load_cert_chain(server.cert_path, server.key_path)
    host = config['host']
    http = await asyncio.start_server(server.on_http, host, args.http_port, ssl=https_context)

    async def on_xmpp(reader, writer):
        if not server.state.streams_open:
            writer.close()
            return
        await XmppConnection(server, reader, writer).run()

    loop = asyncio.get_running_loop()
    xmpp = await loop.create_server(
        lambda: asyncio.StreamReaderProtocol(DrainingStreamReader(), on_xmpp), host, args.xmpp_port)
    control = await asyncio.start_server(server.on_control, '127.0.0.1', args.control_port)
    # Kept referenced while the server runs.
    services = []
    token_services = {}
    for entry in args.token_service:
        port, _, user = entry.partition('=')
        services.append(await signon.start_token_service(int(port), server.state.accounts[user]['token']))
        token_services[str(services[-1].sockets[0].getsockname()[1])] = user
    if args.bus_token:
        services.append(signon.start_bus_token_service(server.state.accounts[args.bus_token]['token']))
    server.http_port = http.sockets[0].getsockname()[1]
    server.xmpp_port = xmpp.sockets[0].getsockname()[1]
    server.control_port = control.sockets[0].getsockname()[1]

    description = {
        'host': host, 'domain': config['domain'], 'https_port': server.http_port,
        'xmpp_port': server.xmpp_port, 'control_port': server.control_port,
        'ca': server.ca_path, 'ca_der': os.path.join(data_dir, 'ca.der'),
        'server_host': '%s:%d' % (host, server.http_port),
        'accounts': [{k: a[k] for k in ('user', 'password', 'phone', 'code', 'token') if k in a}
                     for a in config['accounts']],
        'token_platform': server.state.token_platform,
        'token_services': token_services,
        'bus_token_user': args.bus_token or '',
    }
    deployment = {
        'serviceNamespacePrefix': config['service_ns_prefix'],
        'propertiesNamespace': config['properties_ns'],
        'saslSignatureKey': config['signature_key'],
        'trustedCaFiles': [server.ca_path],
    }
    for name, content in (('server.json', json.dumps(description, indent=1)),
                          ('deployment.json', json.dumps(deployment, indent=1)),
                          ('server_host', description['server_host'] + '\n')):
        with open(os.path.join(data_dir, name), 'w', encoding='utf-8') as f:
            f.write(content)
    print('pexiserver ready ' + json.dumps(description), flush=True)

    def stop():
        # What the last steps changed is in the data folder before the server ends.
        server.state_file.flush()
        os._exit(0)

    asyncio.get_running_loop().add_signal_handler(signal.SIGTERM, stop)
    async with http, xmpp, control:
        await asyncio.gather(http.serve_forever(), xmpp.serve_forever(), control.serve_forever())


def main():
    parser = argparse.ArgumentParser(description='Loopback test chat server.')
    parser.add_argument('--data', required=True,
                        help='folder for the CA, keys, the description files and the chats (kept across restarts)')
    parser.add_argument('--fresh', action='store_true', help='forget the chats and changes kept in the data folder')
    parser.add_argument('--config', help='JSON file whose keys replace the built-in configuration')
    parser.add_argument('--proto', help='path of pexichat.proto (default: the source tree)')
    parser.add_argument('--host', help='address to listen on (default 127.0.0.1)')
    parser.add_argument('--domain', help='XMPP domain (default pexi.test)')
    parser.add_argument('--service-ns-prefix', dest='service_ns_prefix')
    parser.add_argument('--properties-ns', dest='properties_ns')
    parser.add_argument('--signature-key', dest='signature_key')
    parser.add_argument('--mcu', metavar='HOST:PORT', help='video MCU of SIP calls ("openmcu" provider)')
    parser.add_argument('--three', metavar='HOST:PORT', help='meeting room server ("three" provider)')
    parser.add_argument('--storage', metavar='URL',
                        help='storage server of attachments (tests/cloudfile/cloudserver.py at URL)')
    parser.add_argument('--three-keys', metavar='FILE', help='JSON with the room server\'s "ka" and "ks"')
    parser.add_argument('--http-port', type=int, default=30149, help='HTTPS port (0: a free one)')
    parser.add_argument('--xmpp-port', type=int, default=30150, help='XMPP port (0: a free one)')
    parser.add_argument('--control-port', type=int, default=30151, help='control port (0: a free one)')
    parser.add_argument('--token-platform', choices=signon.PLATFORMS + ('none',),
                        help='sign-on platform offered for token login (default quellmarkyunpingtai; '
                             'none: no token login, the clients sign in with their passwords)')
    parser.add_argument('--showcase', action='store_true',
                        help='offer what every screen needs to show something (see showcase.py)')
    parser.add_argument('--token-service', action='append', default=[], metavar='PORT=USER',
                        help="answer the loopback token service on PORT with USER's token (repeatable)")
    parser.add_argument('--bus-token', metavar='USER',
                        help="offer USER's token through the login-token service on the session bus")
    args = parser.parse_args()
    try:
        asyncio.run(main_async(args))
    except KeyboardInterrupt:
        pass


if __name__ == '__main__':
    main()
