"""What the main window's hub hears from the service besides chat messages: the pushes of the
user's other devices (a conversation deleted, read, or its messages deleted; everything deleted) and
the control messages of peers (remote destruction of messages or of a whole conversation, burn and
read receipts), each sent at will from any sender so that tests can see which senders the client
obeys.

Control actions (POST /control):

    {"action": "hubpush", "to": "u1001", "kind": "delete-session", "peer": "u1002",
     "from": "service"}

kind: "delete-session", "clean-unread", "delete-messages" (with "seqs"), "delete-all". from:
"service" (the server's domain, the default), "self" (the user's own bare address, another
device), or any address.

    {"action": "hubctrl", "to": "u1001", "kind": "remote_destroy", "from": "u1002",
     "body": "<message id>", "timestamp": 1700000000000}

sends a control message of that kind with that body; "from" is a user id (of the test domain, from
a device of that user), "self", or any address; "with" sets the conversation address (default: the
sender's). A "messageids" list makes the body of the bulk kinds.

HTTPS POST /app/query_appinfo (form "app_id"): the sharing application of content handed over
from another program. The app ids of SHARE_APPS are known (their name and icons come back), any
other id is refused with return code 3. The asked ids are recorded under "app_infos".
"""
import asyncio
import base64
import json
import time
import urllib.parse
import uuid
from xml.sax.saxutils import escape, quoteattr

PRESENCE_PATHS = {
    'delete-session': '/protocol/xmpp/presence/session#delete',
    'clean-unread': '/protocol/xmpp/presence/session#cleanunread',
    'delete-messages': '/protocol/xmpp/presence/singlechatmessage#delete',
    'delete-all': '/protocol/xmpp/presence/cleanmessage#cleanallmessageforuser',
}


SHARE_APPS = {
    'app-notes': {'app_name': 'Team Notes', 'icon_url': 'https://apps.test/notes.png',
                  'small_icon_url': 'https://apps.test/notes-small.png'},
}


class HubExchanges:
    def __init__(self, server):
        self.server = server

    @property
    def domain(self):
        return self.server.cfg['domain']

    def address(self, user, who):
        if not who or who == 'service':
            return self.domain
        if who == 'self':
            return '%s@%s' % (user, self.domain)
        if '@' in who or '.' in who:
            return who
        return '%s@%s/otherdevice' % (who, self.domain)

    def app_info(self, body):
        """The name and icons of a sharing application, or a refusal."""
        form = dict(urllib.parse.parse_qsl(body.decode('utf-8', 'replace'), keep_blank_values=True))
        app_id = form.get('app_id', '')
        self.server.state.record.setdefault('app_infos', []).append(app_id)
        known = SHARE_APPS.get(app_id)
        if not known:
            return json.dumps({'return_code': 3, 'description': 'no such application'})
        return json.dumps(dict(known, return_code=0, description=''))

    def control(self, command):
        action = command.get('action')
        if action == 'hubpush':
            return self.push(command)
        if action == 'hubctrl':
            return self.ctrl(command)
        return None

    def payload(self, command):
        pb = self.server.pb
        user, kind = command['to'], command['kind']
        session = self.server.session_id(user, command.get('peer', ''))
        if kind == 'delete-session':
            message = pb.ChatSessionDeletePresence()
            message.sessionId = session
        elif kind == 'clean-unread':
            message = pb.ChatSessionCleanUnreadPresence()
            message.sessionId = session
        elif kind == 'delete-messages':
            message = pb.ChatMessageDeletePresence()
            message.sessionId = session
            message.seqNos.extend(int(seq) for seq in command.get('seqs', []))
        elif kind == 'delete-all':
            message = pb.CleanAllMessageForUserPresenece()
            message.username = command.get('user', user)
        else:
            raise ValueError('unknown push %r' % kind)
        return base64.b64encode(message.SerializePartialToString()).decode('ascii')

    def push(self, command, but=None):
        """The push to each of the user's connections, but the one given (where it was made)."""
        user = command['to']
        sender = self.address(user, command.get('from'))
        namespace = self.server.prefix(PRESENCE_PATHS[command['kind']])
        payload = self.payload(command)
        sent = 0
        for conn in self.server.state.online(user):
            if conn is but:
                continue
            asyncio.ensure_future(conn.send("<presence from=%s to=%s><x xmlns=%s>%s</x></presence>" % (
                quoteattr(sender), quoteattr(conn.full_jid), quoteattr(namespace), escape(payload))))
            sent += 1
        return {'sent': sent}

    def ctrl(self, command):
        user = command['to']
        sender = self.address(user, command.get('from'))
        kind = command['kind']
        body = command.get('body', '')
        if 'messageids' in command:
            body = json.dumps({'destroy_msgs_id_list_key': command['messageids']}, separators=(',', ':'))
        with_address = command.get('with') or sender.split('/', 1)[0]
        msg_id = str(uuid.uuid4())
        props = [
            ('message.prop.type', 'message.prop.type.ctrl'),
            ('message.prop.ctrl.msgtype', kind),
            ('message.prop.time', time.strftime('%a %b %d %H:%M:%S %Y')),
            ('message.prop.timestamp', str(command.get('timestamp', int(time.time() * 1000)))),
            ('message.prop.id', msg_id),
            ('message.prop.with', with_address),
            ('message.prop.chattype', command.get('chattype', 'single')),
        ]
        ns = self.server.cfg['properties_ns']
        properties = ''.join('<property><name>%s</name><value type="string">%s</value></property>'
                             % (escape(name), escape(value)) for name, value in props)
        sent = 0
        for conn in self.server.state.online(user):
            asyncio.ensure_future(conn.send(
                "<message from=%s to=%s id=%s type='chat'><body>%s</body><properties xmlns=%s>%s</properties>"
                "</message>" % (quoteattr(sender), quoteattr(conn.full_jid), quoteattr(msg_id), escape(body),
                                quoteattr(ns), properties)))
            sent += 1
        return {'sent': sent, 'id': msg_id}
