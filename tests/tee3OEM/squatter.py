#!/usr/bin/env python3
"""Somebody holding a meeting's pin who keeps a colleague's place: it joins the room under his id
and, each time it is put out, joins again a moment later, on a handle attached beforehand.

    squatter.py --janus http://198.18.91.1:PORT/janus --secret KS --room ROOM --pin PIN
        --id u1002 --display Bob [--gap-ms 2] [--seconds 30]

It signs its own tokens with the secret key every client holds. It prints "squatter in" once it is
first in the room, "squatter kicked N" after each time it was put out and "squatter refused N" after
each join that the room refused (the id was taken again); it ends after --seconds, or when its
standard input closes, printing "squatter done {json}" with its counts.
"""
import argparse
import base64
import hashlib
import hmac
import http.client
import json
import queue
import select
import sys
import threading
import time
import urllib.parse


class Janus:
    def __init__(self, url, secret):
        parts = urllib.parse.urlsplit(url)
        self.host, self.port, self.base = parts.hostname, parts.port, parts.path
        self.secret = secret.encode()
        self.transaction = 0
        self.lock = threading.Lock()
        self.local = threading.local()

    def token(self):
        expiry = int(time.time()) + 600
        data = '%d,janus,janus.plugin.videoroom' % expiry
        signature = base64.b64encode(hmac.new(self.secret, data.encode(), hashlib.sha1).digest()).decode()
        return data + ':' + signature

    def connection(self):
        # One kept-alive connection for each thread: the long poll holds its own.
        if getattr(self.local, 'connection', None) is None:
            self.local.connection = http.client.HTTPConnection(self.host, self.port, timeout=40)
        return self.local.connection

    def request(self, method, path, body=None):
        connection = self.connection()
        try:
            if body is None:
                connection.request(method, path)
            else:
                connection.request(method, path, json.dumps(body), {'Content-Type': 'application/json'})
            return json.loads(connection.getresponse().read() or b'{}')
        except (OSError, http.client.HTTPException, ValueError):
            self.local.connection = None
            return {}

    def post(self, where, body):
        with self.lock:
            self.transaction += 1
            body = dict(body, transaction=str(self.transaction), token=self.token())
        return self.request('POST', self.base + where, body)

    def poll(self, session):
        query = urllib.parse.urlencode({'token': self.token(), 'maxev': 10})
        answer = self.request('GET', '%s/%d?%s' % (self.base, session, query))
        return answer if isinstance(answer, list) else [answer]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--janus', required=True)
    parser.add_argument('--secret', required=True)
    parser.add_argument('--room', required=True)
    parser.add_argument('--pin', required=True)
    parser.add_argument('--id', required=True)
    parser.add_argument('--display', required=True)
    parser.add_argument('--gap-ms', type=float, default=2)
    parser.add_argument('--seconds', type=float, default=30)
    args = parser.parse_args()
    janus = Janus(args.janus, args.secret)
    session = janus.post('', {'janus': 'create'}).get('data', {}).get('id')
    if not session:
        print('squatter no session', flush=True)
        return 1

    def attach():
        return janus.post('/%d' % session, {'janus': 'attach', 'plugin': 'janus.plugin.videoroom'}).get('data', {}).get('id')

    def join(handle):
        janus.post('/%d/%d' % (session, handle), {'janus': 'message', 'body': {
            'request': 'join', 'ptype': 'publisher', 'room': args.room, 'id': args.id, 'display': args.display,
            'pin': args.pin}})

    counts = {'joins': 0, 'kicked': 0, 'refused': 0, 'in': 0}
    events = queue.Queue()

    def polling():
        # The long poll on a thread of its own: the session's keep-alive goes on beside it.
        while True:
            for event in janus.poll(session):
                events.put(event)

    threading.Thread(target=polling, daemon=True).start()
    current = attach()
    spare = attach()
    join(current)
    counts['joins'] += 1
    deadline = time.monotonic() + args.seconds
    last_keepalive = time.monotonic()
    while time.monotonic() < deadline:
        if select.select([sys.stdin], [], [], 0)[0] and not sys.stdin.readline():
            break
        if time.monotonic() - last_keepalive > 1:
            janus.post('/%d' % session, {'janus': 'keepalive'})
            last_keepalive = time.monotonic()
        try:
            event = events.get(timeout=0.2)
        except queue.Empty:
            continue
        data = event.get('plugindata', {}).get('data', {})
        if event.get('sender') != current:
            continue
        wait = None
        if data.get('videoroom') == 'joined':
            counts['in'] += 1
            if counts['in'] == 1:
                print('squatter in', flush=True)
        elif data.get('leaving') == 'ok' and data.get('reason') == 'kicked':
            counts['kicked'] += 1
            print('squatter kicked %d' % counts['kicked'], flush=True)
            wait = args.gap_ms / 1000
        elif data.get('error_code'):
            # The id is taken: tried again a while later.
            counts['refused'] += 1
            print('squatter refused %d' % counts['refused'], flush=True)
            wait = 0.1
        if wait is not None:
            time.sleep(wait)
            current, spare = spare, None
            join(current)
            counts['joins'] += 1
            spare = attach()
    janus.post('/%d' % session, {'janus': 'destroy'})
    print('squatter done ' + json.dumps(counts), flush=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
