"""What the profile pages change on the service, with the group's rules enforced here as the service
does: only the owner and the managers remove members, answer join applications and change the
group's rules; only the owner changes the managers and the screenshot rule; a manager removes no
manager. A refused request is answered as the "refuse" mode of servicerequests.py answers (code 403
and the reason), so a forged request's refusal reaches the client as the service's would. Accepted
changes of the managers and rules are kept on the group ("managers", "rules"); the member list
stays as it is, so that the tests after a removal find the same group.

The application server's "/app/get_qr_code" checks the request as the client must send it: the
session's access token and the exact body bytes "info=" + {"bi":"<hex of base64 of the card>",
"ver":"2"}, the card being {"info","name","type"} in key order. It answers {"return_code": 0,
"qr_code": <base64 of a PNG>}; the control action {"action": "qrcode", "answer": "refuse"} makes it
answer return_code 1 ("ok" back to normal). The picture is a QR code of the request text (the
client's own fallback draws the same text), made with libqrencode as a PNG of 8-pixel dots with
a quiet zone of four dots. Every request lands in the record's "qrcodes". The
control action {"action": "groupowner", "group": ..., "owner": ...} changes a group's owner here only.
"""
import base64
import binascii
import ctypes
import ctypes.util
import json
import re
import struct
import zlib

from xmlstanza import local, ns

REFUSED = 403
CARD_TYPES = ('groupinfo', 'channelinfo', 'botinfo')
BODY = re.compile(r'^info=\{"bi":"([0-9a-f]+)","ver":"2"\}$')


class _QRcode(ctypes.Structure):
    _fields_ = [('version', ctypes.c_int), ('width', ctypes.c_int), ('data', ctypes.POINTER(ctypes.c_ubyte))]


_qrencode = None


def qr_dots(text):
    """The QR symbol of text (8-bit mode, level L) as rows of 0/1, from libqrencode."""
    global _qrencode
    if _qrencode is None:
        lib = ctypes.CDLL(ctypes.util.find_library('qrencode') or 'libqrencode.so.4')
        lib.QRcode_encodeString.restype = ctypes.POINTER(_QRcode)
        lib.QRcode_encodeString.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_int]
        lib.QRcode_free.argtypes = [ctypes.POINTER(_QRcode)]
        _qrencode = lib
    code = _qrencode.QRcode_encodeString(text.encode('utf-8'), 0, 0, 2, 1)  # QR_ECLEVEL_L, QR_MODE_8
    if not code:
        raise ValueError('the text does not fit a QR code')
    try:
        width = code.contents.width
        data = code.contents.data
        return [[data[y * width + x] & 1 for x in range(width)] for y in range(width)]
    finally:
        _qrencode.QRcode_free(code)


def qr_png(text, dot=8, quiet=4):
    """A grey-scale PNG of the QR code of text, black dots on white, made without an imaging library."""
    dots = qr_dots(text)
    side = (len(dots) + 2 * quiet) * dot
    white = bytes([255]) * side
    rows = []
    for _ in range(quiet * dot):
        rows.append(white)
    for line in dots:
        row = bytes([255]) * (quiet * dot) + b''.join(bytes([0 if d else 255]) * dot for d in line) \
            + bytes([255]) * (quiet * dot)
        rows.extend([row] * dot)
    for _ in range(quiet * dot):
        rows.append(white)
    raw = b''.join(b'\x00' + row for row in rows)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', side, side, 8, 0, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))


class ProfileExchanges:
    def __init__(self, server):
        self.server = server
        self.qr_answer = 'ok'
        server.state.record.setdefault('qrcodes', [])

    @property
    def state(self):
        return self.server.state

    def group(self, name):
        return self.state.groups.get(name)

    def role(self, group, user):
        if group is None:
            return None
        if group.get('owner') == user:
            return 'owner'
        if user in group.get('managers', ()):
            return 'manager'
        return 'member' if user in group.get('members', ()) else None

    # The group requests: the reason of a refusal, or None (then the change is kept).
    def check(self, user, path, request):
        if path == '/protocol/xmpp/iq/mucroom#kickmember':
            group = self.group(request.get('name', '')) if isinstance(request, dict) else None
            role = self.role(group, user)
            if role not in ('owner', 'manager'):
                return 'only the owner and the managers remove members'
            targets = request.get('membersToRemove', [])
            if role == 'manager' and any(self.role(group, t) in ('owner', 'manager') for t in targets):
                return 'a manager removes no manager'
            return None
        if path == '/protocol/xmpp/iq/mucroom#reply':
            for entry in request if isinstance(request, list) else []:
                if self.role(self.group(entry.get('mucroomname', '')), user) not in ('owner', 'manager'):
                    return 'only the owner and the managers answer applications'
            return None
        if path == '/protocol/xmpp/iq/mucroom#updatenew':
            group = self.group(request.mucroommname)
            role = self.role(group, user)
            if request.mucroomManagers or request.emptyMucroomManagers:
                if role != 'owner':
                    return 'only the owner changes the managers'
                group['managers'] = list(request.mucroomManagers)
                return None
            if request.HasField('screenshot_punish') and role != 'owner':
                return 'only the owner sets the screenshot rule'
            if role not in ('owner', 'manager'):
                return 'only the owner and the managers change the group'
            rules = group.setdefault('rules', {})
            for field, value in request.ListFields():
                if field.name != 'mucroommname':
                    rules[field.name] = value if not isinstance(value, bytes) else value.decode()
            return None
        return None

    async def answer(self, conn, iq, payload):
        """Answers a group request this module checks; False for every other request."""
        services = self.server.services
        family = services.family_of(payload)
        path = services.path_of(ns(payload))
        if family is None or path not in ('/protocol/xmpp/iq/mucroom#kickmember', '/protocol/xmpp/iq/mucroom#reply',
                                          '/protocol/xmpp/iq/mucroom#updatenew'):
            return False
        if services.modes.get(path, {}).get('mode', 'ok') != 'ok':
            return False  # a test's own mode decides
        request = services.decode(payload, family[0])
        reason = self.check(conn.user, path, request)
        if reason is None:
            return False
        services.modes[path] = {'mode': 'refuse', 'code': REFUSED, 'text': reason}
        try:
            return await services.answer(conn, iq, payload)
        finally:
            services.modes.pop(path, None)

    # The application server's QR code.
    def qr_code(self, headers, body):
        entry = {'token': headers.get('x-access-token', ''), 'body': body.decode('utf-8', 'replace'),
                 'type': headers.get('content-type', '')}
        self.state.record['qrcodes'].append(entry)
        tokens = {account.get('token') for account in self.state.accounts.values()} | self.state.session_tokens
        if not entry['token'] or entry['token'] not in tokens:
            return 401, json.dumps({'return_code': 401, 'description': 'no session'})
        match = BODY.match(entry['body'])
        try:
            card = json.loads(base64.b64decode(binascii.unhexlify(match.group(1)), validate=True)) if match else None
        except (ValueError, binascii.Error):
            card = None
        if (not isinstance(card, dict) or list(card) != ['info', 'name', 'type'] or card['type'] not in CARD_TYPES
                or json.dumps(card, separators=(',', ':'), ensure_ascii=False).encode()
                != base64.b64decode(binascii.unhexlify(match.group(1)))):
            return 400, json.dumps({'return_code': 400, 'description': 'bad card'})
        entry['card'] = card
        if self.qr_answer == 'refuse':
            return 200, json.dumps({'return_code': 1, 'description': 'refused'})
        picture = qr_png(entry['body'][len('info='):])
        return 200, json.dumps({'return_code': 0, 'qr_code': base64.b64encode(picture).decode()})

    def control(self, command):
        if command.get('action') == 'qrcode':
            self.qr_answer = command.get('answer', 'ok')
            return {}
        if command.get('action') == 'groupowner':
            # The group as the service holds it may differ from what a client believes.
            self.state.groups[command['group']]['owner'] = command['owner']
            return {}
        return None
