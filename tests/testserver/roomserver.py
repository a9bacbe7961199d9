#!/usr/bin/python3
"""The meeting room server the client's conferencing engine talks to, on loopback.

    /usr/bin/python3 tests/testserver/roomserver.py --keys keys.json [--port 0]

keys.json holds {"ka": ..., "ks": ...}: an engine is admitted after it answers a random challenge
with HMAC-SHA256(ks, challenge); ks itself never crosses the wire and is never printed. Prints one
line "roomserver ready {json}" with the port once it listens.

Protocol: one JSON object per line. Rooms are scheduled with the client's room id, joined and left;
members publish one camera, subscribe to others' cameras, switch their microphone; a second join of
one user ends the first with reason 804. A published camera's frame counters are relayed to its
subscribers. GET-like inspection for tests: an engine-less client may send {"op": "state"} after
authenticating and gets the rooms back.
"""
import argparse
import asyncio
import hashlib
import hmac
import json
import secrets
import sys

MIC_ON = 1 << 30
DUPLICATE_JOIN = 804
NOT_FOUND = 404
BAD_STATE = 409


def log(text):
    print('roomserver: ' + text, file=sys.stderr, flush=True)


class Member:
    def __init__(self, conn, user, name):
        self.conn = conn
        self.user = user
        self.name = name
        self.status = 0
        self.camera = None  # (device id, name) while published
        self.subscribed = set()  # device ids; a subscription outlives its camera until unsubscribed

    def record(self):
        return {'id': self.user, 'name': self.name, 'status': self.status}


class Room:
    def __init__(self, room_id, name, topic):
        self.id = room_id
        self.name = name
        self.topic = topic
        self.members = {}  # user -> Member, in join order

    def cameras(self):
        return [{'id': m.camera[0], 'name': m.camera[1], 'owner': m.user}
                for m in self.members.values() if m.camera]


class Server:
    def __init__(self, ka, ks):
        self.ka = ka
        self.ks = ks.encode()
        self.rooms = {}
        self.history = []  # what happened, for the tests: (op, room, user)

    async def send(self, conn, message):
        try:
            conn.writer.write((json.dumps(message) + '\n').encode())
            await conn.writer.drain()
        except (ConnectionError, RuntimeError):
            pass

    async def broadcast(self, room, message, skip=None):
        for member in list(room.members.values()):
            if member.conn is not skip:
                await self.send(member.conn, message)

    async def remove(self, conn, reason):
        """Takes conn's member out of its room; reason None: no leave indication (connection gone)."""
        room, member = conn.room, conn.member
        conn.room = conn.member = None
        if not room or room.members.get(member.user) is not member:
            return
        del room.members[member.user]
        self.history.append(('leave', room.id, member.user))
        if member.camera:
            camera = {'id': member.camera[0], 'name': member.camera[1], 'owner': member.user}
            for other in room.members.values():
                other.subscribed.discard(camera['id'])
            await self.broadcast(room, {'op': 'unpublish', 'camera': camera})
        await self.broadcast(room, {'op': 'user_leave', 'user': member.record()})
        if reason is not None:
            await self.send(conn, {'op': 'leave_ind', 'reason': reason, 'user': member.user})

    async def on_message(self, conn, message):
        op = message.get('op')
        room, member = conn.room, conn.member
        if op == 'schedule':
            room_id = str(message.get('room', ''))
            ok = bool(room_id) and room_id not in self.rooms
            if ok:
                self.rooms[room_id] = Room(room_id, message.get('name', ''), message.get('topic', ''))
                self.history.append(('schedule', room_id, ''))
            await self.send(conn, {'op': 'scheduled', 'req': message.get('req', 0), 'room': room_id,
                                   'result': 0 if ok else BAD_STATE})
        elif op == 'join':
            target = self.rooms.get(str(message.get('room', '')))
            user = str(message.get('user', ''))
            if target is None or not user or conn.room is not None:
                await self.send(conn, {'op': 'joined', 'room': message.get('room', ''),
                                       'result': NOT_FOUND if target is None else BAD_STATE})
                return
            old = target.members.get(user)
            if old is not None:
                await self.remove(old.conn, DUPLICATE_JOIN)
            member = Member(conn, user, str(message.get('name', user)))
            target.members[user] = member
            conn.room, conn.member = target, member
            self.history.append(('join', target.id, user))
            await self.send(conn, {'op': 'joined', 'room': target.id, 'result': 0,
                                   'users': [m.record() for m in target.members.values()],
                                   'cameras': target.cameras()})
            await self.broadcast(target, {'op': 'user_join', 'user': member.record()}, skip=conn)
        elif member is None:
            return
        elif op == 'leave':
            await self.remove(conn, 0)
        elif op == 'publish':
            device = str(message.get('device', ''))
            if member.camera or not device:
                return
            member.camera = (device, str(message.get('name', '')))
            self.history.append(('publish', room.id, member.user))
            await self.broadcast(room, {'op': 'publish', 'camera': {'id': device, 'name': member.camera[1],
                                                                     'owner': member.user}})
        elif op == 'unpublish':
            if not member.camera:
                return
            camera = {'id': member.camera[0], 'name': member.camera[1], 'owner': member.user}
            member.camera = None
            self.history.append(('unpublish', room.id, member.user))
            await self.broadcast(room, {'op': 'unpublish', 'camera': camera})
        elif op in ('subscribe', 'unsubscribe'):
            device = str(message.get('device', ''))
            known = any(c['id'] == device for c in room.cameras())
            if op == 'subscribe':
                result = 0 if known else NOT_FOUND
                if known:
                    member.subscribed.add(device)
            else:
                result = 0 if device in member.subscribed else NOT_FOUND
                member.subscribed.discard(device)
            self.history.append((op, room.id, member.user + '>' + device))
            await self.send(conn, {'op': op + '_result', 'device': device, 'result': result})
        elif op == 'mic':
            is_open = bool(message.get('open'))
            member.status = (member.status | MIC_ON) if is_open else (member.status & ~MIC_ON)
            self.history.append(('mic_' + ('on' if is_open else 'off'), room.id, member.user))
            await self.send(conn, {'op': 'mic_result', 'open': is_open, 'result': 0})
            await self.broadcast(room, {'op': 'user_status', 'user': member.user, 'status': member.status},
                                 skip=conn)
        elif op == 'frame' and member.camera:
            frame = {'op': 'frame', 'device': member.camera[0], 'owner': member.user, 'n': message.get('n', 0)}
            for other in list(room.members.values()):
                if member.camera[0] in other.subscribed:
                    await self.send(other.conn, frame)

    def state(self):
        return {'rooms': {r.id: {'name': r.name, 'topic': r.topic,
                                 'members': {m.user: {'status': m.status, 'camera': m.camera[0] if m.camera else '',
                                                      'subscribed': sorted(m.subscribed)}
                                             for m in r.members.values()}}
                          for r in self.rooms.values()},
                'history': self.history}

    async def on_connection(self, reader, writer):
        conn = Connection(reader, writer)
        try:
            nonce = secrets.token_hex(16)
            await self.send(conn, {'op': 'challenge', 'nonce': nonce})
            answer = json.loads(await asyncio.wait_for(reader.readline(), 5) or b'{}')
            expected = hmac.new(self.ks, nonce.encode(), hashlib.sha256).hexdigest()
            if answer.get('ka') != self.ka or not hmac.compare_digest(str(answer.get('mac', '')), expected):
                log('engine refused')
                await self.send(conn, {'op': 'denied'})
                return
            await self.send(conn, {'op': 'ready'})
            while True:
                line = await reader.readline()
                if not line:
                    break
                try:
                    message = json.loads(line)
                except ValueError:
                    continue
                if message.get('op') == 'state':
                    await self.send(conn, {'op': 'state', **self.state()})
                elif isinstance(message, dict):
                    await self.on_message(conn, message)
        except (ConnectionError, asyncio.TimeoutError, ValueError):
            pass
        finally:
            await self.remove(conn, None)
            writer.close()


class Connection:
    def __init__(self, reader, writer):
        self.reader = reader
        self.writer = writer
        self.room = None
        self.member = None


async def main_async(args):
    with open(args.keys, encoding='utf-8') as f:
        keys = json.load(f)
    server = Server(str(keys['ka']), str(keys['ks']))
    listener = await asyncio.start_server(server.on_connection, '127.0.0.1', args.port)
    port = listener.sockets[0].getsockname()[1]
    print('roomserver ready ' + json.dumps({'host': '127.0.0.1', 'port': port}), flush=True)
    async with listener:
        await listener.serve_forever()


def main():
    parser = argparse.ArgumentParser(description='Loopback meeting room server.')
    parser.add_argument('--keys', required=True, help='JSON file with the app key "ka" and secret "ks"')
    parser.add_argument('--port', type=int, default=0, help='port on 127.0.0.1 (0: a free one)')
    args = parser.parse_args()
    try:
        asyncio.run(main_async(args))
    except KeyboardInterrupt:
        pass


if __name__ == '__main__':
    main()
