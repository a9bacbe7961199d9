#!/usr/bin/env python3
"""A bad network between meeting members and Janus: a UDP relay that drops, delays and reorders.

    badnetwork.py --listen 198.18.91.2 --ports 20000-20099 --server 198.18.92.1 --via 127.0.0.2
        [--control-port 0] [--seed 1]

Janus gathers on the server address and names the listen address as its own (its 1:1 mapping), so
the members send their media to the relay, on the port Janus would have taken; the relay sends it on
from the via address, and what Janus sends back to that address returns to the member from the port
it left. Nothing else joins the two sides (the test's own routing), so every packet of the media
passes here.

Each packet of an impaired member (all members, or those whose own port is in a range, less those
whose own port is in the spared range) is dropped
with the loss given, else held for the delay plus a random share of the jitter, uniform in
[-jitter, +jitter] (so a jitter reorders), in both directions; a cut drops all of it. Settings come
as datagrams on the control port (127.0.0.1):

    set loss=0.05 delay=100 jitter=50 cut=0 members=40000-40099 spare=41000-41049
                        (each field optional, "all" or "none" clear a range; answers "ok")
    stats               (answers the impaired members' packets seen and dropped each way, as JSON)

and the relay prints "badnetwork ready {json}" (its control port) once it listens. It runs until it
is ended, or its standard input closes with --watch-stdin.
"""

import argparse
import heapq
import json
import os
import random
import selectors
import socket
import sys
import threading
import time


class Relay:
    def __init__(self, listen, ports, server, via, via_ports, seed):
        self.server = server
        self.via = via
        self.via_ports = iter(via_ports)
        self.random = random.Random(seed)
        self.selector = selectors.DefaultSelector()
        self.listeners = {}
        for port in ports:
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
            s.bind((listen, port))
            s.setblocking(False)
            self.listeners[port] = s
            self.selector.register(s, selectors.EVENT_READ, ('member', port))
        self.sessions = {}  # (member address, relay port) -> socket towards Janus
        self.members = {}  # socket towards Janus -> (member address, relay port)
        self.loss = 0.0
        self.delay = 0.0
        self.jitter = 0.0
        self.cut = False
        self.range = None  # the impaired members' own ports; None: every member
        self.spare = None  # own ports of members left clean among them (the sender, when the receivers are impaired)
        self.queue = []  # (due, order, socket, payload, address)
        self.order = 0
        self.counts = {'up': {'seen': 0, 'dropped': 0}, 'down': {'seen': 0, 'dropped': 0}}
        self.lock = threading.Lock()

    def impaired(self, member):
        if self.spare is not None and self.spare[0] <= member[1] <= self.spare[1]:
            return False
        return self.range is None or self.range[0] <= member[1] <= self.range[1]

    def towards_janus(self, member, port):
        key = (member, port)
        s = self.sessions.get(key)
        if s is None:
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
            for port in self.via_ports:
                try:
                    s.bind((self.via, port))
                    break
                except OSError:
                    continue
            else:
                s.close()
                return None
            s.setblocking(False)
            self.sessions[key] = s
            self.members[s] = key
            self.selector.register(s, selectors.EVENT_READ, ('janus', key))
        return s

    def pass_on(self, direction, member, out, payload, address, now):
        if self.impaired(member):
            counts = self.counts[direction]
            counts['seen'] += 1
            if self.cut or (self.loss > 0 and self.random.random() < self.loss):
                counts['dropped'] += 1
                return
            held = self.delay + (self.random.uniform(-self.jitter, self.jitter) if self.jitter else 0.0)
            if held > 0:
                self.order += 1
                heapq.heappush(self.queue, (now + held / 1000.0, self.order, out, payload, address))
                return
        self.send(out, payload, address)

    @staticmethod
    def send(out, payload, address):
        try:
            out.sendto(payload, address)
        except OSError:
            pass

    def read(self, key, now):
        kind, detail = key.data
        s = key.fileobj
        for _ in range(64):
            try:
                payload, source = s.recvfrom(65536)
            except (BlockingIOError, InterruptedError):
                return
            except OSError:
                return
            if kind == 'member':
                out = self.towards_janus(source, detail)
                if out is None:
                    continue
                self.pass_on('up', source, out, payload, (self.server, detail), now)
            else:
                member, port = detail
                # Back from the port Janus sent from, as the member knows it.
                back = self.listeners.get(source[1], self.listeners[port])
                self.pass_on('down', member, back, payload, member, now)

    def settle(self, text):
        with self.lock:
            words = text.split()
            if words[:1] == ['stats']:
                return json.dumps(self.counts)
            if words[:1] != ['set']:
                return 'unknown'
            for word in words[1:]:
                name, _, value = word.partition('=')
                if name == 'loss':
                    self.loss = float(value)
                elif name == 'delay':
                    self.delay = float(value)
                elif name == 'jitter':
                    self.jitter = float(value)
                elif name == 'cut':
                    self.cut = value not in ('0', 'false', 'off')
                elif name in ('members', 'spare'):
                    if value in ('', 'all', 'none'):
                        found = None
                    else:
                        low, _, high = value.partition('-')
                        found = (int(low), int(high or low))
                    if name == 'members':
                        self.range = found
                    else:
                        self.spare = found
                else:
                    return 'unknown ' + name
            return 'ok'

    def run(self, control):
        self.selector.register(control, selectors.EVENT_READ, ('control', None))
        while True:
            now = time.monotonic()
            timeout = None
            if self.queue:
                timeout = max(0.0, self.queue[0][0] - now)
            for key, _ in self.selector.select(timeout):
                now = time.monotonic()
                if key.data[0] == 'control':
                    try:
                        text, source = control.recvfrom(4096)
                    except OSError:
                        continue
                    control.sendto(self.settle(text.decode('utf-8', 'replace')).encode(), source)
                else:
                    with self.lock:
                        self.read(key, now)
            now = time.monotonic()
            while self.queue and self.queue[0][0] <= now:
                _, _, out, payload, address = heapq.heappop(self.queue)
                self.send(out, payload, address)


def port_range(text):
    low, _, high = text.partition('-')
    return range(int(low), int(high or low) + 1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--listen', required=True, help='the address Janus names as its own')
    parser.add_argument('--ports', required=True, help="Janus's RTP port range")
    parser.add_argument('--server', required=True, help='the address Janus gathers on')
    parser.add_argument('--via', required=True, help='the address the relay reaches Janus from')
    parser.add_argument('--via-ports', default='30000-30999', help='the ports it reaches Janus from')
    parser.add_argument('--control-port', type=int, default=0)
    parser.add_argument('--seed', type=int, default=1)
    parser.add_argument('--watch-stdin', action='store_true')
    args = parser.parse_args()
    relay = Relay(args.listen, port_range(args.ports), args.server, args.via, port_range(args.via_ports), args.seed)
    control = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    control.bind(('127.0.0.1', args.control_port))
    print('badnetwork ready ' + json.dumps({'control_port': control.getsockname()[1]}), flush=True)
    if args.watch_stdin:
        threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    try:
        relay.run(control)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == '__main__':
    sys.exit(main())
