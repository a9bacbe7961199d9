#!/usr/bin/env python3
"""The media unit of the call tests and the try route, behind the SIP host (kamailio).

Every call id is a room of two. The first caller of a room meets the far end (a SIP peer with a
tone and a test pattern, dialled through the SIP host): the caller's call rings while the far end
rings, is answered when the far end answers, and takes the far end's refusal (busy, declined). The
second caller of the room replaces the far end: both are answered, and each hears and sees the
other through the unit. When one of the two leaves, the other's call ends; a third caller gets 486.

Media are relayed as they come, sound as G.711 (PCMU) and pictures as VP8: each side's packets go
to the other with the payload type that side agreed on; a share of them can be dropped on the way
(loss, the call service's "loss" order). What each caller sends is recorded, as
WAV, in --record (room-<call id>-<user>.wav).

Lines on standard output tell the test what happens ("mediaunit ready", "room R: ...").
"""

import argparse
import asyncio
import os
import random
import re
import socket
import struct
import sys
import wave

COMPACT = {'v': 'via', 'f': 'from', 't': 'to', 'i': 'call-id', 'm': 'contact', 'l': 'content-length',
           'c': 'content-type', 'k': 'supported', 's': 'subject', 'e': 'content-encoding'}


def say(text):
    print(text, flush=True)


def token():
    return '%08x' % random.getrandbits(32)


class Message:
    """One SIP request or response: its first line, its headers in order and its body."""

    def __init__(self, first, headers=None, body=b''):
        self.first = first
        self.headers = list(headers or [])
        self.body = body

    @property
    def is_request(self):
        return not self.first.startswith('SIP/2.0')

    @property
    def method(self):
        return self.first.split(' ', 1)[0] if self.is_request else self.cseq()[1]

    @property
    def uri(self):
        return self.first.split(' ')[1]

    @property
    def status(self):
        return int(self.first.split(' ')[1])

    def get(self, name):
        name = name.lower()
        for key, value in self.headers:
            if key.lower() == name:
                return value
        return None

    def all(self, name):
        name = name.lower()
        return [value for key, value in self.headers if key.lower() == name]

    def set(self, name, value):
        lower = name.lower()
        self.headers = [(k, v) for k, v in self.headers if k.lower() != lower]
        self.headers.append((name, value))

    def cseq(self):
        number, method = (self.get('CSeq') or '0 NONE').split()
        return int(number), method

    def branch(self):
        match = re.search(r';\s*branch=([^;,\s]+)', self.get('Via') or '')
        return match.group(1) if match else ''

    def encode(self):
        lines = [self.first] + ['%s: %s' % (k, v) for k, v in self.headers if k.lower() != 'content-length']
        lines.append('Content-Length: %d' % len(self.body))
        return ('\r\n'.join(lines) + '\r\n\r\n').encode() + self.body

    @staticmethod
    def parse(data):
        """The first message of data and the rest; None while it is incomplete."""
        end = data.find(b'\r\n\r\n')
        if end < 0:
            return None
        head = data[:end].decode('utf-8', 'replace').split('\r\n')
        headers = []
        for line in head[1:]:
            if line[:1] in (' ', '\t') and headers:
                headers[-1] = (headers[-1][0], headers[-1][1] + ' ' + line.strip())
                continue
            name, _, value = line.partition(':')
            name = name.strip()
            headers.append((COMPACT.get(name.lower(), name), value.strip()))
        message = Message(head[0], headers)
        length = int(message.get('content-length') or 0)
        if len(data) < end + 4 + length:
            return None
        message.body = data[end + 4:end + 4 + length]
        return message, data[end + 4 + length:]


def tag_of(header):
    match = re.search(r';\s*tag=([^;>\s]+)', header or '')
    return match.group(1) if match else ''


def uri_of(header):
    """The URI of a From, To or Contact header."""
    match = re.search(r'<([^>]*)>', header or '')
    if match:
        return match.group(1)
    return (header or '').split(';')[0].strip()


def record_routes(message):
    """The Record-Route entries of a message, in order."""
    routes = []
    for value in message.all('Record-Route'):
        routes += [part.strip() for part in re.findall(r'<[^>]*>[^,]*', value)]
    return routes


def user_of(uri):
    match = re.match(r'sips?:([^@;>]+)@', uri)
    return match.group(1) if match else ''


def address_of(uri):
    """Host and port of a SIP URI (5060 when it names none)."""
    match = re.match(r'sips?:(?:[^@]*@)?(\[[^\]]+\]|[^:;>]+)(?::(\d+))?', uri)
    if not match:
        return None
    return match.group(1).strip('[]'), int(match.group(2) or 5060)


def parse_sdp(body):
    """The media of an offer or answer: [{kind, port, proto, formats, rtpmap, fb, host}]."""
    session_host = None
    media = []
    for line in body.decode('utf-8', 'replace').splitlines():
        if line.startswith('c=') and len(line.split()) >= 3:
            host = line.split()[2]
            if media:
                media[-1]['host'] = host
            else:
                session_host = host
        elif line.startswith('m='):
            parts = line[2:].split()
            media.append({'kind': parts[0], 'port': int(parts[1]), 'proto': parts[2], 'formats': parts[3:],
                          'rtpmap': {}, 'fb': {}, 'host': None})
        elif line.startswith('a=rtpmap:') and media:
            pt, _, name = line[9:].partition(' ')
            media[-1]['rtpmap'][pt] = name.strip()
        elif line.startswith('a=rtcp-fb:') and media:
            pt, _, value = line[10:].partition(' ')
            media[-1]['fb'].setdefault(pt, []).append(value.strip())
    for entry in media:
        entry['host'] = entry['host'] or session_host
    return media


def pick_format(entry):
    """The payload type the unit takes from an offered stream: PCMU for sound, VP8 for pictures."""
    for pt in entry['formats']:
        name = entry['rtpmap'].get(pt, '').lower()
        if entry['kind'] == 'audio' and (name.startswith('pcmu/') or (pt == '0' and not name)):
            return pt
        if entry['kind'] == 'video' and name.startswith('vp8/'):
            return pt
    return None


def _ulaw_table():
    table = []
    for value in range(256):
        value = ~value & 0xFF
        sign, exponent, mantissa = value & 0x80, (value >> 4) & 0x07, value & 0x0F
        sample = ((mantissa << 3) + 0x84) << exponent
        sample -= 0x84
        table.append(-sample if sign else sample)
    return table


ULAW = _ulaw_table()


class Relay(asyncio.DatagramProtocol):
    def __init__(self, port, rtcp):
        self.port = port
        self.rtcp = rtcp
        self.transport = None

    def connection_made(self, transport):
        self.transport = transport

    def datagram_received(self, data, source):
        self.port.received(data, source, self.rtcp)


class MediaPort:
    """A stream of one leg: the unit's RTP and RTCP sockets and where the leg's side listens."""

    def __init__(self, leg, kind):
        self.leg = leg
        self.kind = kind
        self.number = 0
        self.rtp = self.rtcp = None
        self.remote = None        # (host, port) of the side's RTP
        self.remote_rtcp = None
        self.pt = None            # the payload type agreed with the side
        self.recording = None
        self.losses = None        # this stream's sequence of losses, and the order it was begun at
        self.losses_since = 0

    async def open(self):
        loop = asyncio.get_running_loop()
        for _ in range(200):
            number = random.randrange(20000, 60000, 2)
            try:
                rtp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                rtp.bind(('127.0.0.1', number))
                rtcp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                rtcp.bind(('127.0.0.1', number + 1))
            except OSError:
                rtp.close()
                continue
            self.number = number
            _, self.rtp = await loop.create_datagram_endpoint(lambda: Relay(self, False), sock=rtp)
            _, self.rtcp = await loop.create_datagram_endpoint(lambda: Relay(self, True), sock=rtcp)
            return
        raise OSError('no free media ports')

    def close(self):
        for relay in (self.rtp, self.rtcp):
            if relay and relay.transport:
                relay.transport.close()
        if self.recording:
            self.recording.close()
            self.recording = None

    def aim(self, host, port, pt):
        self.remote = (host, port) if port else None
        self.remote_rtcp = (host, port + 1) if port else None
        self.pt = pt

    def received(self, data, source, rtcp):
        # Symmetric: the side is answered where it sends from.
        if rtcp:
            self.remote_rtcp = source
        elif self.remote is None or source[1] != self.remote[1]:
            self.remote = source
        other = self.leg.peer.media.get(self.kind) if self.leg.peer else None
        if not rtcp and self.kind == 'audio' and len(data) > 12:
            self.record(data)
        if other is None or other.remote is None:
            return
        if rtcp:
            other.rtcp.transport.sendto(data, other.remote_rtcp)
            return
        if len(data) < 12 or other.pt is None:
            return
        if self.leg.unit.loss and self.lost():
            return
        packet = bytearray(data)
        packet[1] = (packet[1] & 0x80) | (int(other.pt) & 0x7F)
        other.rtp.transport.sendto(bytes(packet), other.remote)

    def lost(self):
        """Whether the packet the stream relays now is lost: each stream draws from a sequence of its
        own, begun anew at each loss order, so that a stream loses the same packets in every run
        whatever the other streams and the machine's timing did meanwhile."""
        unit = self.leg.unit
        if self.losses is None or self.losses_since != unit.losses_since:
            self.losses = random.Random('%s %s %d' % (self.leg.role, self.kind, 104))
            self.losses_since = unit.losses_since
        return self.losses.random() < unit.loss

    def record(self, data):
        if self.leg.unit.record_dir is None or (data[1] & 0x7F) != 0:
            return
        if self.recording is None:
            name = 'room-%s-%s.wav' % (self.leg.room.name, self.leg.user or self.leg.role)
            self.recording = wave.open(os.path.join(self.leg.unit.record_dir, name), 'wb')
            self.recording.setnchannels(1)
            self.recording.setsampwidth(2)
            self.recording.setframerate(8000)
        header = 12 + 4 * (data[0] & 0x0F)
        if data[0] & 0x10 and len(data) >= header + 4:
            header += 4 + 4 * struct.unpack('!H', data[header + 2:header + 4])[0]
        payload = data[header:]
        self.recording.writeframes(struct.pack('<%dh' % len(payload), *(ULAW[b] for b in payload)))


class Leg:
    """One call of the unit: a caller's call into a room (we answer) or the far end's (we dial)."""

    def __init__(self, unit, room, role):
        self.unit = unit
        self.room = room
        self.role = role          # 'caller' or 'farend'
        self.user = ''
        self.state = 'ringing'    # ringing, answered, ended
        self.peer = None
        self.media = {}
        self.call_id = ''
        self.local_tag = token()
        self.remote_tag = ''
        self.local_header = ''    # our From/To header of the dialog
        self.remote_header = ''
        self.target = ''          # where in-dialog requests go
        self.routes = []          # through these hops (the SIP host's recorded route)
        self.cseq = random.randrange(1, 10000)
        self.invite = None        # the caller's INVITE, or ours to the far end
        self.connection = None    # where the INVITE came in or went out
        self.offer = []

    async def open_media(self, kinds):
        for kind in kinds:
            port = MediaPort(self, kind)
            await port.open()
            self.media[kind] = port

    def close_media(self):
        for port in self.media.values():
            port.close()

    def sdp(self, answer_to=None):
        """Our offer (to the far end), or our answer to the caller's offer."""
        lines = ['v=0', 'o=mediaunit %d 1 IN IP4 127.0.0.1' % random.randrange(1, 1 << 30), 's=mediaunit',
                 'c=IN IP4 127.0.0.1', 't=0 0']
        if answer_to is None:
            lines += ['m=audio %d RTP/AVP 0' % self.media['audio'].number, 'a=rtpmap:0 PCMU/8000', 'a=sendrecv',
                      'm=video %d RTP/AVP 100' % self.media['video'].number, 'a=rtpmap:100 VP8/90000', 'a=sendrecv']
        else:
            for entry in answer_to:
                port = self.media.get(entry['kind'])
                pt = pick_format(entry) if port else None
                if port is None or pt is None:
                    lines.append('m=%s 0 %s %s' % (entry['kind'], entry['proto'], (entry['formats'] or ['0'])[0]))
                    continue
                lines.append('m=%s %d %s %s' % (entry['kind'], port.number, entry['proto'], pt))
                lines.append('a=rtpmap:%s %s' % (pt, entry['rtpmap'].get(pt, 'PCMU/8000')))
                if 'AVPF' in entry['proto']:
                    lines += ['a=rtcp-fb:%s %s' % (pt, fb) for fb in entry['fb'].get(pt, [])]
                lines.append('a=sendrecv')
        return ('\r\n'.join(lines) + '\r\n').encode()

    def aim_media(self, description):
        for entry in description:
            port = self.media.get(entry['kind'])
            if port is None:
                continue
            pt = pick_format(entry) if entry['port'] else None
            if pt is None and entry['port'] and entry['formats']:
                pt = entry['formats'][0]
            port.aim(entry['host'] or '127.0.0.1', entry['port'], pt)

    def describe(self):
        return self.user or self.role


class Room:
    def __init__(self, name):
        self.name = name
        self.callers = []
        self.farend = None


class Connection:
    def __init__(self, unit, reader, writer):
        self.unit = unit
        self.reader = reader
        self.writer = writer

    def send(self, message):
        if not self.writer.is_closing():
            self.writer.write(message.encode())

    async def run(self):
        data = b''
        try:
            while True:
                chunk = await self.reader.read(65536)
                if not chunk:
                    break
                data += chunk
                while True:
                    data = data.lstrip(b'\r\n')
                    parsed = Message.parse(data)
                    if parsed is None:
                        break
                    message, data = parsed
                    try:
                        await self.unit.handle(message, self)
                    except Exception as error:  # one bad message must not stop the unit
                        say('mediaunit: %s on %s' % (error, message.first))
        except (ConnectionError, OSError):
            pass
        finally:
            self.writer.close()


class MediaUnit:
    def __init__(self, port, host, farend, record_dir):
        self.port = port
        self.host = host          # the SIP host (kamailio): the far end is dialled through it
        self.farend = farend
        self.record_dir = record_dir
        self.rooms = {}
        self.legs = {}            # Call-ID -> Leg
        self.connections = {}     # (host, port) -> Connection we opened
        self.accepted_connections = set()
        self.verbose = bool(os.environ.get('MEDIAUNIT_VERBOSE'))
        # The share of media packets lost on their way through the unit (a lossy network without
        # the kernel's emulator); each stream draws them from a sequence of its own (MediaPort.lost)
        # begun anew at each order (set_loss), so that runs compare.
        self.loss = 0.0
        self.losses_since = 0

    def set_loss(self, share):
        self.loss = min(max(share, 0.0), 1.0)
        self.losses_since += 1

    async def serve(self):
        server = await asyncio.start_server(self.accepted, '127.0.0.1', self.port)
        say('mediaunit ready on 127.0.0.1:%d' % self.port)
        async with server:
            await server.serve_forever()

    async def accepted(self, reader, writer):
        connection = Connection(self, reader, writer)
        self.accepted_connections.add(connection)
        try:
            await connection.run()
        finally:
            self.accepted_connections.discard(connection)

    # What the tests make happen.

    async def fail_ringing(self, status, reason='Failed'):
        """Every call still ringing ends with this final status, as a failing unit's would."""
        for leg in [leg for leg in self.legs.values() if leg.role == 'caller' and leg.state == 'ringing']:
            leg.connection.send(self.reply(leg.invite, status, reason, leg))
            say('room %s: %s failed with %d' % (leg.room.name, leg.describe(), status))
            await self.ended(leg, quiet=True)

    def lose(self):
        """The unit goes away without a word: no media, no connection, no call left."""
        for leg in self.legs.values():
            leg.close_media()
        for connection in list(self.connections.values()) + list(self.accepted_connections):
            connection.writer.close()
        self.legs.clear()
        self.rooms.clear()
        self.connections.clear()
        say('mediaunit: lost')

    async def connect(self, address):
        connection = self.connections.get(address)
        if connection and not connection.writer.is_closing():
            return connection
        reader, writer = await asyncio.open_connection(*address)
        connection = Connection(self, reader, writer)
        self.connections[address] = connection
        asyncio.get_running_loop().create_task(connection.run())
        return connection

    # Messages.

    def via(self, branch):
        return 'SIP/2.0/TCP 127.0.0.1:%d;branch=z9hG4bK%s;rport' % (self.port, branch)

    def contact(self):
        return '<sip:mediaunit@127.0.0.1:%d;transport=tcp>' % self.port

    def reply(self, request, status, reason, leg=None, body=b''):
        response = Message('SIP/2.0 %d %s' % (status, reason))
        for value in request.all('Via'):
            response.headers.append(('Via', value))
        for name in ('From', 'Call-ID', 'CSeq'):
            response.headers.append((name, request.get(name)))
        to = request.get('To')
        if leg is not None and status > 100 and not tag_of(to):
            to = '%s;tag=%s' % (to, leg.local_tag)
        response.headers.append(('To', to))
        if leg is not None and request.method == 'INVITE' and 100 < status < 300:
            response.headers.append(('Contact', self.contact()))
        if body:
            response.headers.append(('Content-Type', 'application/sdp'))
        response.body = body
        return response

    async def request(self, leg, method, body=b'', branch=None, content_type='application/sdp'):
        """An in-dialog request of ours to the leg's side."""
        if method != 'ACK':
            leg.cseq += 1
        message = Message('%s %s SIP/2.0' % (method, leg.target))
        message.headers += [('Via', self.via(branch or token())), ('Max-Forwards', '70')]
        message.headers += [('Route', route) for route in leg.routes]
        message.headers += [('From', leg.local_header), ('To', leg.remote_header), ('Call-ID', leg.call_id),
                            ('CSeq', '%d %s' % (leg.cseq, method))]
        if body:
            message.headers.append(('Content-Type', content_type))
        message.body = body
        address = address_of(uri_of(leg.routes[0]) if leg.routes else leg.target)
        try:
            connection = await self.connect(address)
            connection.send(message)
        except OSError as error:
            say('mediaunit: cannot reach %s for %s: %s' % (leg.target, method, error))

    async def handle(self, message, connection):
        if self.verbose:
            say('mediaunit: < %s [%s]' % (message.first, message.get('Call-ID')))
        if not message.is_request:
            await self.response(message, connection)
            return
        method = message.method
        leg = self.legs.get(message.get('Call-ID'))
        if method == 'INVITE' and not tag_of(message.get('To')):
            if leg is None:
                await self.invited(message, connection)
            return  # a retransmission of one we know
        if method == 'ACK':
            return
        if method == 'CANCEL':
            connection.send(self.reply(message, 200 if leg else 481, 'OK' if leg else 'No such call', leg))
            if leg and leg.state == 'ringing' and leg.role == 'caller':
                connection.send(self.reply(leg.invite, 487, 'Request Terminated', leg))
                say('room %s: %s cancelled' % (leg.room.name, leg.describe()))
                await self.ended(leg)
            return
        if leg is None:
            connection.send(self.reply(message, 481, 'Call/Transaction Does Not Exist'))
            return
        if method == 'BYE':
            connection.send(self.reply(message, 200, 'OK', leg))
            say('room %s: %s hung up' % (leg.room.name, leg.describe()))
            await self.ended(leg)
        elif method == 'INFO':
            connection.send(self.reply(message, 200, 'OK', leg))
            # A side that lost pictures asks for a whole one: the other side makes it.
            if b'picture_fast_update' in message.body and leg.peer is not None and leg.peer.state == 'answered':
                await self.request(leg.peer, 'INFO', message.body, content_type='application/media_control+xml')
        elif method == 'INVITE':
            # A new offer inside the call: the same ports, aimed anew.
            offer = parse_sdp(message.body)
            if offer:
                leg.aim_media(offer)
            connection.send(self.reply(message, 200, 'OK', leg, leg.sdp(offer) if offer else leg.sdp(leg.offer)))
        else:
            connection.send(self.reply(message, 200, 'OK', leg))

    async def invited(self, invite, connection):
        if (invite.get('Call-ID') or '').endswith('@mediaunit'):
            # Our own call to the far end came back: the far end is not there.
            connection.send(self.reply(invite, 480, 'Far End Not Registered'))
            return
        room_name = user_of(invite.uri) or 'none'
        room = self.rooms.setdefault(room_name, Room(room_name))
        leg = Leg(self, room, 'caller')
        leg.call_id = invite.get('Call-ID')
        leg.invite = invite
        leg.connection = connection
        leg.remote_header = invite.get('From')
        leg.remote_tag = tag_of(leg.remote_header)
        leg.local_header = '%s;tag=%s' % (invite.get('To'), leg.local_tag)
        leg.target = uri_of(invite.get('Contact'))
        leg.routes = record_routes(invite)
        leg.user = user_of(uri_of(leg.remote_header))
        connection.send(self.reply(invite, 100, 'Trying'))
        if len([c for c in room.callers if c.state != 'ended']) >= 2:
            connection.send(self.reply(invite, 486, 'Busy Here', leg))
            say('room %s: %s turned away (room full)' % (room.name, leg.describe()))
            return
        leg.offer = parse_sdp(invite.body)
        if not any(e['kind'] == 'audio' and pick_format(e) for e in leg.offer):
            connection.send(self.reply(invite, 488, 'Not Acceptable Here', leg))
            return
        self.legs[leg.call_id] = leg
        await leg.open_media([e['kind'] for e in leg.offer if e['kind'] in ('audio', 'video')])
        leg.aim_media(leg.offer)
        room.callers.append(leg)
        say('room %s: %s calls' % (room.name, leg.describe()))
        others = [c for c in room.callers if c is not leg and c.state != 'ended']
        if others:
            other = others[0]
            if room.farend:
                await self.drop_farend(room)
            self.answer(leg)
            if other.state == 'ringing':
                self.answer(other)
            leg.peer, other.peer = other, leg
            say('room %s: %s and %s talk' % (room.name, other.describe(), leg.describe()))
            # Each starts seeing the other in the middle of a stream: a picture that needs no
            # earlier one, asked for soon and once more when the calls have settled.
            self.ask_pictures_soon(room)
        elif self.farend:
            connection.send(self.reply(invite, 180, 'Ringing', leg))
            await self.dial_farend(room, leg)
        else:
            self.answer(leg)

    async def ask_pictures(self, room):
        body = ('<?xml version="1.0" encoding="utf-8" ?><media_control><vc_primitive><to_encoder>'
                '<picture_fast_update></picture_fast_update></to_encoder></vc_primitive></media_control>').encode()
        for leg in room.callers + ([room.farend] if room.farend else []):
            if leg.state == 'answered' and leg.peer is not None:
                await self.request(leg, 'INFO', body, content_type='application/media_control+xml')

    def ask_pictures_soon(self, room):
        loop = asyncio.get_running_loop()
        for delay in (0.3, 1.5):
            loop.call_later(delay, lambda: asyncio.ensure_future(self.ask_pictures(room)))

    def answer(self, leg):
        leg.connection.send(self.reply(leg.invite, 200, 'OK', leg, leg.sdp(leg.offer)))
        leg.state = 'answered'
        say('room %s: %s answered' % (leg.room.name, leg.describe()))

    async def dial_farend(self, room, caller):
        farend = Leg(self, room, 'farend')
        farend.user = 'farend'
        farend.call_id = '%s-%s@mediaunit' % (token(), token())
        uri = 'sip:%s@%s:%d;transport=tcp' % (self.farend, self.host[0], self.host[1])
        farend.local_header = '<sip:%s@127.0.0.1:%d>;tag=%s' % (room.name, self.port, farend.local_tag)
        farend.remote_header = '<%s>' % uri
        farend.target = uri
        await farend.open_media(['audio', 'video'])
        room.farend = farend
        self.legs[farend.call_id] = farend
        invite = Message('INVITE %s SIP/2.0' % uri)
        invite.headers += [('Via', self.via(token())), ('Max-Forwards', '70'), ('From', farend.local_header),
                           ('To', farend.remote_header), ('Call-ID', farend.call_id),
                           ('CSeq', '%d INVITE' % farend.cseq), ('Contact', self.contact()),
                           ('Content-Type', 'application/sdp')]
        invite.body = farend.sdp()
        farend.invite = invite
        try:
            farend.connection = await self.connect(self.host)
            farend.connection.send(invite)
            say('room %s: dialling the far end' % room.name)
        except OSError as error:
            say('room %s: the SIP host does not answer (%s)' % (room.name, error))
            await self.farend_failed(farend, 503, 'Service Unavailable')

    async def response(self, response, connection):
        leg = self.legs.get(response.get('Call-ID'))
        if leg is None or leg.role != 'farend':
            return
        number, method = response.cseq()
        status = response.status
        if method != 'INVITE':
            return
        if status < 200:
            return
        # Every final answer to our INVITE is acknowledged: a non-2xx one on the same hop and
        # transaction, a 2xx one to the far end itself.
        leg.remote_header = response.get('To')
        leg.remote_tag = tag_of(leg.remote_header)
        if status >= 300:
            ack = Message('ACK %s SIP/2.0' % leg.invite.uri)
            ack.headers += [('Via', leg.invite.get('Via')), ('Max-Forwards', '70'), ('From', leg.local_header),
                            ('To', leg.remote_header), ('Call-ID', leg.call_id), ('CSeq', '%d ACK' % number)]
            connection.send(ack)
            if leg.state != 'ended':
                await self.farend_failed(leg, status, response.first.split(' ', 2)[2])
            return
        leg.target = uri_of(response.get('Contact')) or leg.target
        leg.routes = list(reversed(record_routes(response)))
        saved = leg.cseq
        leg.cseq = number
        await self.request(leg, 'ACK')
        leg.cseq = saved
        if leg.state == 'ended':
            # Answered after we gave up on it.
            await self.request(leg, 'BYE')
            return
        leg.state = 'answered'
        leg.aim_media(parse_sdp(response.body))
        room = leg.room
        callers = [c for c in room.callers if c.state != 'ended']
        say('room %s: the far end answered' % room.name)
        if not callers:
            await self.drop_farend(room)
            return
        caller = callers[0]
        self.answer(caller)
        caller.peer, leg.peer = leg, caller
        say('room %s: %s and the far end talk' % (room.name, caller.describe()))
        # The far end's first pictures went out before the caller's side listened.
        self.ask_pictures_soon(room)

    async def farend_failed(self, farend, status, reason):
        farend.state = 'ended'
        farend.close_media()
        room = farend.room
        if room.farend is farend:
            room.farend = None
        say('room %s: the far end answered %d' % (room.name, status))
        for caller in [c for c in room.callers if c.state == 'ringing']:
            if status in (404, 480, 503):
                # No far end to meet: the caller waits in the room alone.
                self.answer(caller)
            else:
                caller.connection.send(self.reply(caller.invite, status, reason, caller))
                say('room %s: %s refused with %d' % (room.name, caller.describe(), status))
                await self.ended(caller, quiet=True)

    async def drop_farend(self, room):
        farend = room.farend
        room.farend = None
        if farend is None or farend.state == 'ended':
            return
        if farend.state == 'ringing':
            cancel = Message('CANCEL %s SIP/2.0' % farend.invite.uri)
            cancel.headers += [('Via', farend.invite.get('Via')), ('Max-Forwards', '70'),
                               ('From', farend.local_header), ('To', farend.invite.get('To')),
                               ('Call-ID', farend.call_id), ('CSeq', '%d CANCEL' % farend.cseq)]
            farend.connection.send(cancel)
        else:
            await self.request(farend, 'BYE')
        if farend.peer:
            farend.peer.peer = None
        farend.state = 'ended'
        farend.close_media()
        say('room %s: the far end leaves' % room.name)

    async def ended(self, leg, quiet=False):
        """The leg is over: so is the call of the one it talked with."""
        if leg.state == 'ended':
            return
        leg.state = 'ended'
        leg.close_media()
        room = leg.room
        peer, leg.peer = leg.peer, None
        if leg.role == 'farend':
            room.farend = None
        if peer is not None and peer.state != 'ended':
            peer.peer = None
            if peer.role == 'farend':
                await self.drop_farend(room)
            else:
                await self.request(peer, 'BYE')
                say('room %s: %s is hung up' % (room.name, peer.describe()))
                await self.ended(peer, quiet=True)
        elif leg.role == 'caller' and room.farend is not None:
            await self.drop_farend(room)
        if all(c.state == 'ended' for c in room.callers) and room.farend is None:
            if self.rooms.pop(room.name, None) is not None:
                say('room %s: closed' % room.name)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--port', type=int, required=True, help='SIP port (TCP) on 127.0.0.1')
    parser.add_argument('--sip-host', default='', metavar='HOST:PORT',
                        help='the SIP host (kamailio) through which the far end is dialled')
    parser.add_argument('--farend', default='', help='user the far end registered as at the SIP host')
    parser.add_argument('--record', default=None, metavar='DIR', help='where what callers send is recorded')
    args = parser.parse_args()
    host = None
    if args.sip_host:
        name, _, port = args.sip_host.rpartition(':')
        host = (name, int(port))
    if args.record:
        os.makedirs(args.record, exist_ok=True)
    unit = MediaUnit(args.port, host, args.farend if host else '', args.record)
    try:
        asyncio.run(unit.serve())
    except KeyboardInterrupt:
        pass


if __name__ == '__main__':
    sys.exit(main())
