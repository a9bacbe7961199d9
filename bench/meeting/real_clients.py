#!/usr/bin/python3
"""What a meeting costs the real client with its meeting window open and painting, beside a
browser in the same room: two clients of scripts/try.sh --two --meeting (Alice and Bob, each with a
private sound server and a tone as its microphone, the test camera) meet through their screens, as
tests/e2e/tst_tryroad does, and Chromium on Janus's demo page joins their room (with --member the
member program instead, or beside it with --browser too).

    python3 bench/meeting/real_clients.py --client build/bench/bin/pexichat [--member M [--members K] [--browser]] [--perf] [--keep]
        [--hold] [--glass N]

- Processor: each client's time (user and system, all its threads and children) and the browser's
  (all its processes), from /proc over --seconds; the member program prints its own.
- Mouth to ear: bursts of 1 kHz into Alice's microphone, timed at her mouth and at Bob's, the
  browser's and the member program's speakers (sinks of their own on Bob's sound server).
- With --members K, K member programs join (6 members: --members 3 --browser); the first one's
  speaker is timed, the others only take part.
- With --perf, perf records Alice's client afterwards and prints its split by shared object and thread.
- With --hold, the meeting is held open for --seconds instead (5 minutes: --seconds 300), and each
  client is sampled every 10 s: its resident memory (at 30 s and at the end, the growth a minute
  between), its log's lines a minute, and its meeting window's Qt paints a second (the probe counts
  them; the engine draws the pictures itself with X calls, which it does not count).
- With --glass N, N times over the window (evenly): glass to glass. The test camera draws a white
  block that crosses the dark band at its picture's foot once every 4 s of the system clock
  (SourceFiles/avd/avd_frames.h), so where the block stands in a picture on the screen, read at a
  known time of that clock, tells the picture's age. The display as Xvfb keeps it in a file is read
  at once; each meeting window's tiles (the other members' and its own preview) and the browser's
  views of the clients' pictures are found by their owners' colours. A picture stays on the screen
  until the next comes, so what the screen shows at a moment is on average half a picture's time
  (33 ms at 15 a second) older than the picture was when it came; the reads fall at random moments.
- With --names (the browser in the room), instead of the figures: screenshots of the browser's window
  and each meeting window (the display as Xvfb keeps it in a file), read by tesseract (and the demo's
  name labels from the page itself, through its DevTools socket): the browser names the clients and
  shows no JSON, each client names the browser's member and its tile is coloured. Then Janus is killed
  and each client's box and the page's text are taken within 10 s. The screenshots stay under the
  run folder's shots/.

- With --badnet, Janus's media go through tests/support/badnetwork.py (Janus names the relay as its
  own), which impairs the receiving members, Bob's client and the browser, both ways, and spares
  Alice's (each client's ports a range of its own): Alice's tone (440 Hz, or --tone; Bob's muted meanwhile) at
  Bob's speaker and at the browser's, as a share of its power there on the clean network, through
  each condition of --conditions (5 s each, 3 s after the change); then an outage of --outage
  seconds: when Bob's meeting window shows its media-failing notice and when it clears, when Bob's
  picture of Alice (the test camera's moving block, read off the screen) and her tone at his speaker
  come back after it, and the same of the browser (its video element's frame count, its speaker),
  in the same meeting. With --member M --browser the member program is in the room too (4 members),
  impaired as the receivers are, its speaker measured beside theirs.

The client must carry the test probe (the benchmark build's does). Runs in a network namespace of
its own (as meeting_bench.py), with its own Xvfb and window manager; everything it starts writes
under its run folder, which goes at the end unless --keep. A benchmark only: no test runs it.
"""
import argparse
import base64
import glob
import hashlib
import hmac
import json
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import meeting_bench as mb  # noqa: E402

ALICE, BOB = 'u13800000001', 'u13800000002'
# With --badnet: each client's own ports (the relay spares Alice's), and the Janus RTP range of
# try.sh's default port base, where the relay listens.
ICE_PORTS = {'alice': '41000-41049', 'bob': '42000-42049'}
TRY_RTP_PORTS = '30249-30348'
ALICE_TONE = 440
CONDITIONS = 'loss=0.05,loss=0.1,loss=0.2,delay=100,delay=300,delay=100 jitter=50'
ACCEPT = ('接听', 'Accept')


def probe(path, line='state'):
    with socket.socket(socket.AF_UNIX) as s:
        s.settimeout(10)
        s.connect(path)
        s.sendall(line.encode() + b'\n')
        data = b''
        while not data.endswith(b'\n'):
            part = s.recv(1 << 20)
            if not part:
                break
            data += part
    return json.loads(data)


def wait(what, seconds=60):
    end = time.time() + seconds
    while time.time() < end:
        try:
            value = what()
            if value:
                return value
        except (OSError, ValueError):
            pass
        time.sleep(0.3)
    raise RuntimeError('not in time: ' + what.__doc__ if what.__doc__ else 'not in time')


def centre(rect):
    return rect['x'] + rect['w'] // 2, rect['y'] + rect['h'] // 2


class Run:
    def __init__(self, args):
        self.args = args
        self.dir = tempfile.mkdtemp(prefix='meeting-real-')
        runtime, tmp = os.path.join(self.dir, 'runtime'), os.path.join(self.dir, 'tmp')
        os.makedirs(runtime, mode=0o700)
        os.makedirs(tmp)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=runtime, TMPDIR=tmp)
        self.processes = []

    def fbdir(self):
        path = os.path.join(self.dir, 'screen')
        os.makedirs(path, exist_ok=True)
        return path

    def spawn(self, argv, env=None, **kw):
        p = subprocess.Popen(argv, env=env or self.env, **kw)
        self.processes.append(p)
        return p

    def xdo(self, *words):
        subprocess.run(['xdotool'] + [str(w) for w in words], env=self.env, check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def click(self, x, y):
        self.xdo('mousemove', x, y)
        time.sleep(0.15)
        self.xdo('click', 1)
        time.sleep(0.3)

    def state(self, name):
        return probe(self.probes[name])

    def meeting(self, name):
        meetings = self.state(name).get('meetings') or []
        return meetings[0] if meetings else None

    def click_window(self, name, rect):
        s = self.state(name)
        self.xdo('windowactivate', '--sync', s['xid'])
        time.sleep(0.3)
        x, y = centre(rect)
        self.click(x + s['origin']['x'], y + s['origin']['y'])

    def start(self):
        read, write = os.pipe()
        # With --names the screen is kept in a file too (XWD, as Xvfb writes it) for its screenshots.
        fb = ['-fbdir', self.fbdir()] if self.args.names or self.args.glass or self.args.badnet else []
        self.spawn(['Xvfb', '-displayfd', str(write), '-screen', '0', '1700x2500x24', '-nolisten', 'tcp'] + fb,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write,))
        os.close(write)
        with os.fdopen(read) as f:
            self.env['DISPLAY'] = ':' + f.readline().strip()
        self.spawn(['openbox'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The program try.sh starts: the client, its probe named after its home (as the road test's).
        program = os.path.join(self.dir, 'program')
        os.makedirs(program)
        client = os.path.abspath(self.args.client)
        for module in os.listdir(os.path.dirname(client)):
            if module.startswith('pexichat-') and module.endswith('.so'):
                os.symlink(os.path.join(os.path.dirname(client), module), os.path.join(program, module))
        probes = os.path.join(self.dir, 'probes')
        os.makedirs(probes, mode=0o700)
        wrapper = os.path.join(program, 'pexichat')
        with open(wrapper, 'w') as f:
            f.write('#!/bin/sh\nhere=$(dirname "$0")\n'
                    "ln -f '%s' \"$here/pexichat-$$\" 2>/dev/null || cp -f '%s' \"$here/pexichat-$$\"\n"
                    "PEXI_TEST_PROBE='%s'/$(basename \"$HOME\")-probe\nexport PEXI_TEST_PROBE\n"
                    % (client, client, probes))
            if self.args.badnet:
                f.write('case "$(basename "$HOME")" in\n%s\nesac\n' % '\n'.join(
                    '%s) PEXI_AVD_ICE_PORTS=%s; export PEXI_AVD_ICE_PORTS ;;' % item for item in ICE_PORTS.items()))
            f.write('exec "$here/pexichat-$$" "$@"\n')
        os.chmod(wrapper, 0o700)
        self.probes = {n: os.path.join(probes, n + '-probe') for n in ('alice', 'bob')}
        self.data = os.path.join(self.dir, 'try')
        env = dict(self.env, QT_XCB_GL_INTEGRATION='none', PEXI_AVD_TEST_CAMERA='1',
                   PULSE_SERVER='unix:' + os.path.join(self.dir, 'no-sound-server'))
        if self.args.badnet:
            env['PEXI_TRY_JANUS_MEDIA'] = '%s %s' % (mb.JANUS_MEDIA, mb.RELAY)
            relay = self.spawn([sys.executable, os.path.join(mb.SOURCE, 'tests/support/badnetwork.py'), '--listen', mb.RELAY,
                                '--ports', TRY_RTP_PORTS, '--server', mb.JANUS_MEDIA, '--via', mb.RELAY],
                               stdout=subprocess.PIPE, text=True)
            self.relay_port = json.loads(relay.stdout.readline().split(' ', 2)[2])['control_port']
        self.try_log = open(os.path.join(self.dir, 'try.log'), 'w')
        self.try_sh = self.spawn(['bash', './scripts/try.sh', '--two', '--meeting', '--data', self.data,
                                  '--program', wrapper], env=env, cwd=mb.SOURCE, stdout=self.try_log,
                                 stderr=subprocess.STDOUT)

        def online():
            """try.sh online"""
            with open(os.path.join(self.dir, 'try.log')) as f:
                return 'try.sh: online: ' in f.read()
        wait(online, 240)
        for name in self.probes:
            wait(lambda: self.state(name).get('screen') == 'main', 120)

    def meet(self):
        with open(os.path.join(self.data, 'server', 'server.json')) as f:
            control = json.load(f)['control_port']
        body = json.dumps({'action': 'message', 'from': BOB, 'to': ALICE, 'body': 'Shall we meet?'}).encode()
        urllib.request.urlopen(urllib.request.Request('http://127.0.0.1:%d/control' % control, body,
                                                      {'Content-Type': 'application/json'}), timeout=10).read()

        def row():
            """Bob's chat in Alice's list"""
            return next((r for r in self.state('alice').get('rows', []) if r.get('peer') == BOB), None)
        self.click_window('alice', wait(row))
        wait(lambda: self.state('alice').get('open') == BOB)
        self.click_window('alice', wait(lambda: self.state('alice').get('videoCallRect')))
        wait(lambda: self.meeting('alice'))

        def accept():
            """Bob's accept button"""
            return next((b for b in self.state('bob').get('buttons', []) if b.get('text') in ACCEPT), None)
        self.click_window('bob', wait(accept))
        wait(lambda: self.meeting('bob'))
        for name, x in (('alice', 0), ('bob', 640)):
            xid = self.meeting(name)['xid']
            self.xdo('windowsize', '--sync', xid, 640, 600)
            self.xdo('windowmove', '--sync', xid, x, 0)
            self.xdo('windowactivate', '--sync', xid)
        return self.meeting('alice')['room']

    def member(self, room, seconds, index=0):
        with open(os.path.join(self.data, 'room-keys.json')) as f:
            keys = json.load(f)
        rooms = self.rooms()
        # Its sound through Bob's sound server, its speaker a sink of its own there.
        bob = 'unix:' + os.path.join(self.data, 'sound', 'bob', 'native')
        ear = 'member_ear' + ('_%d' % index if index else '')
        subprocess.run(['pactl', 'load-module', 'module-null-sink', 'sink_name=' + ear, 'rate=48000', 'norewinds=1'],
                       env=dict(self.env, PULSE_SERVER=bob), check=True, stdout=subprocess.DEVNULL)
        env = dict(self.env, PEXI_AVD_TEST_CAMERA='1', PULSE_SERVER=bob, PULSE_SOURCE='bob-microphone', PULSE_SINK=ear)
        argv = [os.path.abspath(self.args.member), '--server', '127.0.0.1:%d' % rooms, '--ka', keys['ka'], '--ks',
                keys['ks'], '--user', 'm%d' % (2 + index), '--room', room, '--seconds', str(seconds), '--row', str(3 + index)]
        pin = (self.meeting('alice') or {}).get('pin')
        if pin:
            argv += ['--pin', pin]
        err = open(os.path.join(self.dir, 'member%s.err' % ('-%d' % index if index else '')), 'w')
        return self.spawn(argv, env=env, stdout=subprocess.PIPE, stderr=err, text=True)

    def browser(self, room):
        """Chromium on Janus's demo page, its speaker a sink of its own on Bob's sound server."""
        with open(os.path.join(self.data, 'room-keys.json')) as f:
            secret = json.load(f)['ks']
        data = '%d,janus,janus.plugin.videoroom' % (time.time() + 3600)
        token = data + ':' + base64.b64encode(hmac.new(secret.encode(), data.encode(), hashlib.sha1).digest()).decode()
        bob = 'unix:' + os.path.join(self.data, 'sound', 'bob', 'native')
        subprocess.run(['pactl', 'load-module', 'module-null-sink', 'sink_name=browser_ear', 'rate=48000', 'norewinds=1'],
                       env=dict(self.env, PULSE_SERVER=bob), check=True, stdout=subprocess.DEVNULL)
        # The room admits with the pin the host's client chose (its probe tells it, as its call
        # messages tell the invited).
        pin = (self.meeting('alice') or {}).get('pin')
        return mb.Bench.browser(self, room, 60 + 3 * self.args.seconds, server='ws://127.0.0.1:%d' % self.rooms(),
                                token=token, sound=(bob, 'browser_ear'), pin=pin)

    def network(self, settings):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.settimeout(3)
            s.sendto(settings.encode(), ('127.0.0.1', self.relay_port))
            return s.recvfrom(4096)[0].decode()

    def rooms(self):
        with open(os.path.join(self.dir, 'try.log')) as f:
            return next(int(line.split('127.0.0.1:')[1].split()[0]) for line in f if 'Janus, the meeting server, on' in line)

    def client_pids(self):
        program = os.path.join(self.data, 'program', 'pexichat-')
        pids = {}
        for entry in os.listdir('/proc'):
            if not entry.isdigit():
                continue
            try:
                with open('/proc/%s/cmdline' % entry, 'rb') as f:
                    argv0 = f.read().split(b'\0')[0].decode()
                with open('/proc/%s/environ' % entry, 'rb') as f:
                    home = next(v[5:] for v in f.read().split(b'\0') if v.startswith(b'HOME=')).decode()
            except (OSError, StopIteration):
                continue
            if argv0.startswith(program):
                pids[os.path.basename(home)] = int(entry)
        return pids

    def stop(self):
        if self.try_sh.poll() is None:
            self.try_sh.terminate()
            try:
                self.try_sh.wait(60)
            except subprocess.TimeoutExpired:
                pass
        for p in reversed(self.processes):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
        if self.args.keep:
            print('kept ' + self.dir)
        else:
            shutil.rmtree(self.dir, ignore_errors=True)


class Recorder:
    """One device of one sound server at 16 kHz, read as it comes. The servers run on different
    clocks of their own, so each recording is placed in time by its earliest reading: the moment its
    first sample was taken is the least of (time of a reading - samples read so far / rate)."""

    def __init__(self, run, server, device):
        self.path = os.path.join(run.dir, device + '.s16')
        self.process = subprocess.Popen(['parec', '--device=' + device, '--raw', '--format=s16le', '--rate=16000',
                                         '--channels=1', '--latency-msec=5'], env=dict(run.env, PULSE_SERVER=server),
                                        stdout=subprocess.PIPE)
        self.data, self.start = bytearray(), float('inf')
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()

    def read(self):
        while True:
            part = self.process.stdout.read1(640)
            if not part:
                return
            self.data += part
            self.start = min(self.start, time.time() - len(self.data) / 2 / 16000)

    def samples(self):
        """Ends the recording: its samples."""
        self.process.terminate()
        self.process.wait()
        self.thread.join()
        with open(self.path, 'wb') as f:
            f.write(self.data)
        return mb.struct.unpack('<%dh' % (len(self.data) // 2), bytes(self.data[:len(self.data) // 2 * 2]))

    def onsets(self):
        """Each burst's start, in ms of the machine's clock."""
        return [self.start * 1000 + ms for ms in mb.onsets(self.samples())]


def mouth_to_ear(run, browser, member, count):
    """Bursts of 1 kHz into Alice's microphone (beside its tone), timed at her mouth and at Bob's
    speaker, and at the browser's when one is in the room."""
    sound = os.path.join(run.data, 'sound')
    alice, bob = 'unix:' + os.path.join(sound, 'alice', 'native'), 'unix:' + os.path.join(sound, 'bob', 'native')
    ends = [Recorder(run, alice, 'alice-mouth.monitor'), Recorder(run, bob, 'bob-speaker.monitor')]
    if browser:
        ends.append(Recorder(run, bob, 'browser_ear.monitor'))
    if member:
        ends.append(Recorder(run, bob, 'member_ear.monitor'))
    time.sleep(1)
    # Bob's tone muted meanwhile: beside Alice's and her bursts it took the browser's speaker past full
    # scale, and what the clipping made near 1 kHz hid the bursts' starts.
    bob_env = dict(run.env, PULSE_SERVER=bob)
    inputs = subprocess.run(['pactl', 'list', 'sink-inputs', 'short'], env=bob_env, capture_output=True, text=True).stdout
    tone = [line.split()[0] for line in inputs.splitlines() if 'module-sine' in line]
    for index in tone:
        subprocess.run(['pactl', 'set-sink-input-mute', index, '1'], env=bob_env)
    time.sleep(1)
    # What each speaker stream holds (buffer and sink latency), for the budget.
    with open(os.path.join(run.dir, 'speakers.txt'), 'w') as f:
        for what in ('sinks', 'sink-inputs'):
            subprocess.run(['pactl', 'list', what], env=bob_env, stdout=f)
    # And what Alice's microphone holds (its sinks and sources, its stream).
    with open(os.path.join(run.dir, 'microphone.txt'), 'w') as f:
        for what in ('sinks', 'sources', 'source-outputs'):
            subprocess.run(['pactl', 'list', what], env=dict(run.env, PULSE_SERVER=alice), stdout=f)
    # Alice's tone at half its level meanwhile: with the bursts on it the speakers reached full
    # scale, and what the clipping made near 1 kHz hid most bursts' starts there (5 and 6 of 16
    # found in a run). A quieter burst instead hides in the tone's own spill into 1 kHz.
    alice_env = dict(run.env, PULSE_SERVER=alice)
    inputs = subprocess.run(['pactl', 'list', 'sink-inputs', 'short'], env=alice_env, capture_output=True, text=True).stdout
    alice_tone = [line.split()[0] for line in inputs.splitlines() if 'module-sine' in line]
    for index in alice_tone:
        subprocess.run(['pactl', 'set-sink-input-volume', index, '50%'], env=alice_env)
    burst = mb.burst_pcm()
    for _ in range(16):
        subprocess.run(['pacat', '--device=alice-mouth', '--raw', '--format=s16le', '--rate=48000', '--channels=1',
                        '--latency-msec=5'], env=dict(run.env, PULSE_SERVER=alice), input=burst)
        time.sleep(0.85)
    mouth, *ears = [r.onsets() for r in ends]
    for index in tone:
        subprocess.run(['pactl', 'set-sink-input-mute', index, '0'], env=bob_env)
    for index in alice_tone:
        subprocess.run(['pactl', 'set-sink-input-volume', index, '100%'], env=alice_env)
    names = ['client (Bob)'] + (['browser'] if browser else []) + (['member program'] if member else [])
    for name, ear in zip(names, ears):
        delays = mb.delays_after(mouth, ear)
        print('mouth to ear (%d members), %s, Alice\'s sound: median %.0f ms (%s) over %d of %d bursts'
              % (count, name, mb.median(delays), mb.spread(delays), len(delays), len(mouth)))


class Screen:
    """The bench's display as Xvfb keeps it (an XWD file, 32 bits a pixel), read at once."""

    def __init__(self, run):
        self.before = time.time()
        with open(os.path.join(run.fbdir(), 'Xvfb_screen0'), 'rb') as f:
            data = f.read()
        self.after = time.time()
        fields = mb.struct.unpack('>25I', data[:100])
        size, self.width, self.height, self.bpp, self.line, ncolors = \
            fields[0], fields[4], fields[5], fields[11], fields[12], fields[19]
        if self.bpp != 32:
            raise RuntimeError('screen of %d bits a pixel' % self.bpp)
        start = size + 12 * ncolors
        self.pixels = data[start:start + self.line * self.height]

    def read_at(self, rect):
        """When the middle row of rect was read, in ms of the system clock: the file is read top down
        in one go, over some 20 ms."""
        row = min(max(rect['y'] + rect['h'] // 2, 0), self.height)
        return (self.before + (self.after - self.before) * row / self.height) * 1000

    def rgb(self, x, y, w, h):
        """The rectangle's pixels as RGB bytes (cut to the screen)."""
        x, y = max(0, x), max(0, y)
        w, h = min(w, self.width - x), min(h, self.height - y)
        out = bytearray(w * h * 3)
        for row in range(h):
            part = self.pixels[(y + row) * self.line + 4 * x:(y + row) * self.line + 4 * (x + w)]
            at = row * w * 3
            out[at:at + w * 3:3], out[at + 1:at + w * 3:3], out[at + 2:at + w * 3:3] = part[2::4], part[1::4], part[0::4]
        return w, h, bytes(out)

    def save(self, path, rect, scale=1, invert=False):
        """A PNG of the rectangle, each pixel scale times both ways (tesseract reads small type better
        so), inverted with invert (it reads light type on dark labels only so)."""
        w, h, data = self.rgb(rect['x'], rect['y'], rect['w'], rect['h'])
        if invert:
            data = data.translate(bytes(255 - i for i in range(256)))
        rows = []
        for row in range(h):
            line = data[row * w * 3:(row + 1) * w * 3]
            if scale > 1:
                line = b''.join(line[i:i + 3] * scale for i in range(0, len(line), 3))
            rows.extend([b'\0' + line] * scale)

        def chunk(kind, body):
            return mb.struct.pack('>I', len(body)) + kind + body + mb.struct.pack('>I', zlib.crc32(kind + body))
        with open(path, 'wb') as f:
            f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', mb.struct.pack('>IIBBBBB', w * scale, h * scale, 8, 2, 0, 0, 0))
                    + chunk(b'IDAT', zlib.compress(b''.join(rows), 6)) + chunk(b'IEND', b''))
        return path

    def read(self, path, rect, languages='eng'):
        """The rectangle's text as tesseract reads it, dark on light and light on dark."""
        base = path[:-4]
        return ' '.join((read_text(self.save(path, rect, 2), languages) + ' '
                         + read_text(self.save(base + '-inverted.png', rect, 2, True), languages)).split())

    def coloured(self, rect):
        """Share of the rectangle's pixels that are not grey (their channels more than 40 apart)."""
        w, h, data = self.rgb(rect['x'], rect['y'], rect['w'], rect['h'])
        if not w or not h:
            return 0.0
        count = 0
        for i in range(0, len(data), 3 * 4):  # every fourth pixel is enough
            r, g, b = data[i], data[i + 1], data[i + 2]
            if max(r, g, b) - min(r, g, b) > 40:
                count += 1
        return count / (len(data) / 12)


def read_text(path, languages='eng'):
    out = subprocess.run(['tesseract', path, '-', '-l', languages, '--psm', '11'], capture_output=True, text=True)
    with open(path + '.txt', 'w') as f:
        f.write(out.stdout)
    return out.stdout


def page_text(run, expression):
    """What an expression gives on the browser's page, through its DevTools socket (a WebSocket
    client of a few lines: the run has no WebSocket library)."""
    profile = next(os.path.join(run.dir, d) for d in os.listdir(run.dir) if d.startswith('chromium-')
                   and os.path.isdir(os.path.join(run.dir, d)))
    with open(os.path.join(profile, 'DevToolsActivePort')) as f:
        port = int(f.readline())
    pages = json.load(urllib.request.urlopen('http://127.0.0.1:%d/json' % port, timeout=10))
    url = next(p['webSocketDebuggerUrl'] for p in pages if p.get('type') == 'page' and 'videoroomtest' in p.get('url', ''))
    path = '/' + url.split('/', 3)[3]
    with socket.create_connection(('127.0.0.1', port), timeout=10) as s:
        key = base64.b64encode(os.urandom(16)).decode()
        s.sendall(('GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
                   'Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n' % (path, port, key)).encode())
        data = b''
        while b'\r\n\r\n' not in data:
            data += s.recv(4096)
        data = data.split(b'\r\n\r\n', 1)[1]
        body = json.dumps({'id': 1, 'method': 'Runtime.evaluate',
                           'params': {'expression': expression, 'returnByValue': True}}).encode()
        mask = os.urandom(4)
        head = b'\x81' + (bytes([0x80 | len(body)]) if len(body) < 126 else b'\xfe' + mb.struct.pack('>H', len(body)))
        s.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(body)))

        def need(n):
            nonlocal data
            while len(data) < n:
                part = s.recv(65536)
                if not part:
                    raise OSError('DevTools closed')
                data += part
        while True:
            need(2)
            size, at = data[1] & 0x7f, 2
            if size == 126:
                need(4)
                size, at = mb.struct.unpack('>H', data[2:4])[0], 4
            elif size == 127:
                need(10)
                size, at = mb.struct.unpack('>Q', data[2:10])[0], 10
            need(at + size)
            frame, data = data[at:at + size], data[at + size:]
            answer = json.loads(frame)
            if answer.get('id') == 1:
                return answer['result']['result'].get('value')


BROWSER_WINDOW = {'x': 0, 'y': 1550, 'w': 1280, 'h': 900}
RAW = ('{"', '"name"', '"mic"', 'u1380000000')
LOST = '会议服务器已断开，会议已结束。'


def names_on_screen(run, names, shots):
    """Whether the browser shows the clients' names (not their JSON) and each client's meeting window
    names the browser's member and draws its picture; the screenshots go to shots."""
    os.makedirs(shots, exist_ok=True)
    screen = Screen(run)
    seen = {}
    flat = screen.read(os.path.join(shots, 'browser.png'), BROWSER_WINDOW)
    seen['browser'] = {name: name.lower() in flat.lower() for name in names.values()}
    seen['browser raw JSON'] = [r for r in RAW if r in flat]
    print('browser page, read by tesseract: names %s; raw JSON pieces %s (%s)'
          % (seen['browser'], seen['browser raw JSON'] or 'none', os.path.join(shots, 'browser.png')))
    # The demo's name labels are small white type on dark blue, which tesseract misses: their text
    # from the page itself as well.
    try:
        labels = page_text(run, '$("span.label[id^=remote]").filter(":visible").map(function(){return $(this).text();}).get()')
    except (OSError, ValueError, StopIteration, KeyError) as e:
        labels = 'not read (%s)' % e
    seen['browser labels'] = labels
    print('browser page, its remote feeds\' name labels: %s' % json.dumps(labels, ensure_ascii=False))
    for who in ('alice', 'bob'):
        meeting = run.meeting(who)
        path = os.path.join(shots, '%s-meeting.png' % who)
        text = screen.read(path, meeting['window'], 'chi_sim+eng')
        raw = [r for r in RAW if r in text]
        theirs = [t for t in meeting.get('tiles', []) if t.get('owner') not in (ALICE, BOB)]
        members = [m.get('name') for m in meeting.get('members', [])]
        tile = theirs[0] if theirs else None
        share = screen.coloured(tile) if tile else 0.0
        if tile:
            screen.save(os.path.join(shots, '%s-browser-tile.png' % who), tile)
        seen[who] = {'names browser': 'browser' in text.lower(), 'tile': bool(tile), 'coloured': share, 'raw': raw}
        print('%s\'s meeting window: names the browser %s; raw JSON pieces %s; members %s; browser\'s tile %s, '
              '%.0f %% of it coloured (%s)' % (who, 'browser' in text.lower(), raw or 'none', members,
                                              tile and tile.get('owner'), 100 * share, path))
    labels = seen['browser labels'] if isinstance(seen['browser labels'], list) else []
    good = (sorted(labels) == sorted(names.values()) and not seen['browser raw JSON']
            and all(seen[w]['names browser'] and seen[w]['coloured'] > 0.2 and not seen[w]['raw'] for w in ('alice', 'bob')))
    print('names on screen: %s (the browser labels the clients by name, not JSON; each client names the '
          'browser\'s member and draws its picture)' % ('yes' if good else 'no'))
    return seen


def janus_lost(run, shots):
    """Janus killed: how soon each client says the server is lost, and what the browser page says at 10 s."""
    pid = None
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open('/proc/%s/cmdline' % entry, 'rb') as f:
                argv = f.read().split(b'\0')
        except OSError:
            continue
        if argv[0] == b'janus' and any(run.data.encode() in a for a in argv):
            pid = int(entry)
    if not pid:
        print('Janus not found')
        return
    killed = time.time()
    os.kill(pid, signal.SIGKILL)
    told = {}
    while time.time() < killed + 10 and len(told) < 2:
        for who in ('alice', 'bob'):
            if who in told:
                continue
            try:
                meeting = run.meeting(who) or {}
            except (OSError, ValueError):
                continue
            texts = [b.get('text') for b in meeting.get('boxes', [])]
            if LOST in texts:
                told[who] = time.time() - killed
                Screen(run).save(os.path.join(shots, '%s-lost.png' % who), meeting['window'])
        time.sleep(0.2)
    time.sleep(max(0, killed + 10 - time.time()))
    screen = Screen(run)
    for who in ('alice', 'bob'):
        # On screen too: the box's words as tesseract reads the window at 10 s.
        meeting = run.meeting(who) or {}
        shown = LOST[:6] in screen.read(os.path.join(shots, '%s-lost-10s.png' % who), meeting['window'], 'chi_sim').replace(' ', '') \
            if meeting else False
        print('Janus killed: %s shows "%s" %s (its box; read on its screen at 10 s: %s)'
              % (who, LOST, 'after %.1f s' % told[who] if who in told else 'not within 10 s', shown))
    try:
        said = page_text(run, '$(".bootbox-body").filter(":visible").map(function(){return $(this).text();}).get()')
    except (OSError, ValueError, StopIteration, KeyError) as e:
        said = 'not read (%s)' % e
    print('Janus killed: the browser page\'s box at 10 s: %s' % json.dumps(said, ensure_ascii=False))
    text = screen.read(os.path.join(shots, 'browser-lost.png'), BROWSER_WINDOW)
    print('Janus killed: the browser page at 10 s reads: %s' % text[:400])
    print('server lost: %s (both clients within 10 s)' % ('yes' if len(told) == 2 else 'no'))
    return told


def owner_color(owner):
    """The test camera's colour of an owner id, as avdframes::ownerColor gives it (R, G, B)."""
    value = 2166136261
    for c in owner.encode():
        value = ((value ^ c) * 16777619) & 0xffffffff
    high, low, mid = 0xE0, 0x30, 0x30 + ((value >> 8) % 0xB0)
    return [(high, mid, low), (mid, high, low), (low, high, mid), (low, mid, high), (mid, low, high),
            (high, low, mid)][value % 6]


SWEEP_MS = 4000


def picture_age(screen, rect, color):
    """The age in ms of the test picture of colour shown in rect of the screen (by the system clock
    when its band's rows were read), None where none is found. The picture is found as the extent of its colour (a few
    pixels in a row and a column at least); its band is the eighth below, and the block's place the
    middle of the light run in the band's middle rows (both its edges: a tile's pixel is some 25 ms
    of the block's travel)."""
    w, h, data = screen.rgb(rect['x'], rect['y'], rect['w'], rect['h'])
    if w < 16 or h < 16:
        return None
    near = 40
    lo = [c - near for c in color]
    hi = [c + near for c in color]
    rows, columns = [], [0] * w
    for y in range(0, h, 2):
        line = data[y * w * 3:(y + 1) * w * 3]
        count = 0
        for x, (r, g, b) in enumerate(zip(line[0::3], line[1::3], line[2::3])):
            if lo[0] <= r <= hi[0] and lo[1] <= g <= hi[1] and lo[2] <= b <= hi[2]:
                count += 1
                columns[x] += 1
        if count >= 8:
            rows.append(y)
    xs = [x for x, n in enumerate(columns) if n >= 4]
    if not rows or not xs:
        return None
    left, right, top, bottom = xs[0], xs[-1], rows[0], rows[-1] + 1
    width = right - left + 1
    block = max(width // 16, 2)
    travel = width - block
    edges = []
    for y in range(bottom + max(2, (bottom - top) // 14) - 1, bottom + max(2, (bottom - top) // 14) + 2):
        if y >= h:
            break
        line = data[y * w * 3:(y + 1) * w * 3]
        light = [x for x in range(left, right + 1) if sum(line[3 * x:3 * x + 3]) > 3 * 140]
        dark = sum(1 for x in range(left, right + 1) if sum(line[3 * x:3 * x + 3]) < 3 * 90)
        # A band row: mostly dark, one light run about a block wide.
        if light and dark > width // 2 and light[-1] - light[0] + 1 <= 2 * block:
            edges.append((light[0] + light[-1] - (block - 1)) / 2)
    if not edges or travel <= 0:
        return None
    phase = (sorted(edges)[len(edges) // 2] - left) * SWEEP_MS / travel
    taken_ms = screen.read_at({'y': rect['y'] + bottom, 'h': 0})
    age = (taken_ms % SWEEP_MS - phase) % SWEEP_MS
    # Within the measure's error of none (a fresh own preview), not 4 s old.
    return age - SWEEP_MS if age > SWEEP_MS - 500 else age


def overlap(a, b):
    return a['x'] < b['x'] + b['w'] and b['x'] < a['x'] + a['w'] and a['y'] < b['y'] + b['h'] and b['y'] < a['y'] + a['h']


def glass_sample(run, chromium, owners, shots=None):
    """One read of the screen: each picture's age in each meeting window, and in the browser's; none
    from a window that another covers in part (the screen shows only the one on top). With shots, the
    windows read are kept there as PNGs."""
    meetings = {who: run.meeting(who) or {} for who in ('alice', 'bob')}
    screen = Screen(run)
    ages = {}
    windows = [m['window'] for m in meetings.values() if m] + ([BROWSER_WINDOW] if chromium else [])
    for who, meeting in meetings.items():
        if not meeting:
            continue
        if any(overlap(meeting['window'], w) for w in windows if w is not meeting['window']):
            print('%s\'s meeting window %s is covered in part: not read' % (who, meeting['window']), flush=True)
            continue
        if shots:
            os.makedirs(shots, exist_ok=True)
            screen.save(os.path.join(shots, 'glass-%s-meeting.png' % who), meeting['window'])
        for tile in meeting.get('tiles', []):
            owner = tile.get('owner')
            age = picture_age(screen, tile, owner_color(owner))
            kind = 'own preview' if owner == {'alice': ALICE, 'bob': BOB}[who] else owners.get(owner, owner)
            ages.setdefault('%s shows %s' % (who, kind), []).append(age)
    if chromium:
        if shots:
            screen.save(os.path.join(shots, 'glass-browser.png'), BROWSER_WINDOW)
        for owner in (ALICE, BOB):
            age = picture_age(screen, BROWSER_WINDOW, owner_color(owner))
            ages.setdefault('browser shows %s' % owners[owner], []).append(age)
    return ages, (screen.after - screen.before) * 1000


def log_lines(path):
    try:
        with open(path, 'rb') as f:
            return f.read().count(b'\n')
    except OSError:
        return 0


def resident_kb(pid):
    try:
        with open('/proc/%d/status' % pid) as f:
            return next(int(line.split()[1]) for line in f if line.startswith('VmRSS:'))
    except (OSError, StopIteration, ValueError):
        return -1


def hold(run, pids, seconds, glass, chromium):
    """The meeting held open for seconds: each client sampled every 10 s (resident memory, log lines,
    its meeting window's paints), and glass times over the window the pictures' ages read."""
    owners = {ALICE: 'alice', BOB: 'bob'}
    clients = [n for n in ('alice', 'bob') if n in pids]
    course = {n: [] for n in clients}
    ages, reads = {}, []
    start = time.time()
    # At random moments within even steps: reads at even steps of whole seconds fell on the same
    # moment of the pictures' 15 a second every time.
    glass_at = [start + seconds * (i + random.random()) / glass for i in range(glass)] if glass else []
    next_sample = start
    while True:
        now = time.time()
        if now >= next_sample:
            for n in clients:
                try:
                    paints = (run.meeting(n) or {}).get('paints', {})
                except (OSError, ValueError):
                    paints = {}
                course[n].append((now - start, resident_kb(pids[n]), log_lines(os.path.join(run.data, n + '.log')),
                                  paints.get('total', 0), paints.get('most', {})))
            if now - start >= seconds:
                break
            next_sample += 10
        if glass_at and now >= glass_at[0]:
            glass_at.pop(0)
            sample, ms = glass_sample(run, chromium, owners,
                                      os.path.join(run.dir, 'shots') if run.args.keep and not reads else None)
            reads.append(ms)
            for what, values in sample.items():
                ages.setdefault(what, []).extend(values)
        time.sleep(max(0.05, min(next_sample, glass_at[0] if glass_at else next_sample) - time.time()))
    for n in clients:
        points = course[n]
        at30 = next(p for p in points if p[0] >= 30 - 1)
        end = points[-1]
        minutes = (end[0] - at30[0]) / 60
        print('client %s, meeting held %.0f s: %.1f MiB resident at 30 s, %.1f MiB at the end (%+.0f KiB a minute); '
              'meeting window %.2f Qt paints a second (most: %s); log %.1f lines a minute'
              % (n, end[0], at30[1] / 1024, end[1] / 1024, (end[1] - at30[1]) / minutes if minutes else 0,
                 (end[3] - at30[3]) / (end[0] - at30[0]), json.dumps(end[4]),
                 (end[2] - points[0][2]) / (end[0] / 60)), flush=True)
        print('  resident MiB every 30 s: %s' % ' '.join('%.1f' % (p[1] / 1024) for p in points[::3]))
        print('  paints every 30 s: %s' % ' '.join('%d' % p[3] for p in points[::3]))
    if glass:
        print('screen reads took %.0f ms (median)' % mb.median(reads))
        for what in sorted(ages):
            found = [a for a in ages[what] if a is not None]
            if not found:
                # A picture not of the test camera (the browser's own).
                continue
            print('glass to glass, %s: median %.0f ms (%s) over %d of %d reads; each: %s'
                  % (what, mb.median(found), mb.spread(found), len(found), len(ages[what]),
                     ' '.join('-' if a is None else '%.0f' % a for a in ages[what])), flush=True)


def band_phase(screen, rect):
    """Where the test picture's band stands in a tile on the screen: the white block's left edge as a
    share of its travel (0..1), or -1 where no band is seen (as tst_meetingbadnet reads a grab)."""
    w, h, data = screen.rgb(rect['x'], rect['y'], rect['w'], rect['h'])
    best, best_run = -1.0, 0
    for y in range(h - 1, h * 3 // 4 - 1, -1):
        row = data[y * w * 3:(y + 1) * w * 3]
        first = last = block_first = -1
        dark = 0
        for x in range(w):
            r, g, b = row[3 * x], row[3 * x + 1], row[3 * x + 2]
            grey = abs(r - g) < 24 and abs(g - b) < 24
            if grey and r > 200:
                block_first = x if block_first < 0 else block_first
            elif grey and 12 <= r < 60:
                dark += 1
            else:
                continue
            first = x if first < 0 else first
            last = x
        width = last - first + 1
        if first < 0 or block_first < 0 or dark < width / 2 or width < 32 or width <= best_run:
            continue
        block = max(width // 16, 2)
        best_run = width
        best = min(1.0, max(0.0, (block_first - first) / max(width - block, 1)))
    return best


BROWSER_FRAMES = ('(function(){var r={};$("span.label[id^=remote]").each(function(){var i=this.id.slice(6);'
                  'var v=$("#videoremote"+i+" video").get(0);var t=$(this).text();'
                  'if(t)r[t]=v&&v.getVideoPlaybackQuality?v.getVideoPlaybackQuality().totalVideoFrames:-1;});return r;})()')
BROWSER_BOX = '$(".bootbox-body").filter(":visible").map(function(){return $(this).text();}).get()'


class Look:
    """What the bench sees at one moment of the outage: each client's notice, Bob's picture of Alice
    (the band's place in his tile) and the browser's count of Alice's frames."""

    def __init__(self, run):
        self.at = time.time()
        self.notice = {}
        for who in ('alice', 'bob'):
            try:
                self.notice[who] = (run.meeting(who) or {}).get('notice', '')
            except (OSError, ValueError):
                self.notice[who] = None
        self.phase = -1.0
        try:
            tile = next((t for t in (run.meeting('bob') or {}).get('tiles', []) if t.get('owner') == ALICE), None)
            if tile:
                self.phase = band_phase(Screen(run), tile)
        except (OSError, ValueError, RuntimeError):
            pass
        try:
            self.frames = (page_text(run, BROWSER_FRAMES) or {}).get('Alice', -1)
            self.box = page_text(run, BROWSER_BOX) or []
        except (OSError, ValueError, StopIteration, KeyError):
            self.frames, self.box = -1, []


def present_blocks(powers, usual):
    return [p >= usual / 4 for p in powers]


def back_after(recording, usual, since, window=25, share=0.8):
    """Seconds after since at which the tone holds again: the first 0.5 s (25 blocks of 20 ms) from
    then on with at least 80 % of its blocks at a quarter of the tone's usual power or more."""
    start, powers = recording
    present = present_blocks(powers, usual)
    first = max(0, int((since - start) / 0.02))
    for i in range(first, len(present) - window):
        if sum(present[i:i + window]) >= share * window:
            return start + i * 0.02 - since
    return None


def held_between(recording, usual, begin, end):
    """Share of the 20 ms blocks between begin and end that hold the tone."""
    start, powers = recording
    part = present_blocks(powers, usual)[max(0, int((begin - start) / 0.02)):max(0, int((end - start) / 0.02))]
    return sum(part) / len(part) if part else float('nan')


def browser_ice(run, cut, ended):
    """The browser's ICE states from the cut on, as its page logs them (Chromium's log, local time
    of day to the microsecond), each in seconds from the cut's start."""
    found = []
    for path in glob.glob(os.path.join(run.dir, 'chromium-*.err')):
        with open(path, errors='replace') as f:
            for line in f:
                if 'ICE state' not in line and 'Remapping ICE state failed' not in line:
                    continue
                try:
                    stamp = line.split(':', 3)[2].split('/')[1]
                    clock = int(stamp[0:2]) * 3600 + int(stamp[2:4]) * 60 + float(stamp[4:])
                except (IndexError, ValueError):
                    continue
                day = time.localtime(cut)
                at = clock - (day.tm_hour * 3600 + day.tm_min * 60 + day.tm_sec + cut % 1)
                if at < -1 or at > ended - cut + 90:
                    continue
                what = line.split('"')[1] if '"' in line else 'ICE failed (Chromium: "Remapping ICE state failed")'
                found.append((at, what))
    return ['browser at %+.1f s of the cut (it ended at %.0f s): %s' % (at, ended - cut, what) for at, what in sorted(found)]


def badnet(run, room, conditions, outage, member=False):
    """Alice's tone at Bob's and the browser's speakers (and the member program's, with member)
    through each condition, then the outage."""
    sound = os.path.join(run.data, 'sound')
    bob = 'unix:' + os.path.join(sound, 'bob', 'native')
    bob_env = dict(run.env, PULSE_SERVER=bob)
    ears = (('client', 'bob-speaker.monitor'), ('browser', 'browser_ear.monitor')) \
        + ((('member program', 'member_ear.monitor'),) if member else ())
    # Bob's own tone muted: the browser's speaker hears Alice's alone.
    inputs = subprocess.run(['pactl', 'list', 'sink-inputs', 'short'], env=bob_env, capture_output=True, text=True).stdout
    for index in [line.split()[0] for line in inputs.splitlines() if 'module-sine' in line]:
        subprocess.run(['pactl', 'set-sink-input-mute', index, '1'], env=bob_env)
    tone = run.args.tone
    if tone != ALICE_TONE:
        # Another tone into Alice's mouth in place of hers (the codec sends no copies for a steady
        # tone below about 400 Hz: what the receiver's concealment alone keeps).
        alice_env = dict(run.env, PULSE_SERVER='unix:' + os.path.join(sound, 'alice', 'native'))
        inputs = subprocess.run(['pactl', 'list', 'sink-inputs', 'short'], env=alice_env, capture_output=True,
                                text=True).stdout
        for index in [line.split()[0] for line in inputs.splitlines() if 'module-sine' in line]:
            subprocess.run(['pactl', 'set-sink-input-mute', index, '1'], env=alice_env)
        subprocess.run(['pactl', 'load-module', 'module-sine', 'sink=alice-mouth', 'frequency=%d' % tone], env=alice_env,
                       check=True, stdout=subprocess.DEVNULL)
        time.sleep(1)
    spare = 'spare=' + ICE_PORTS['alice']
    clean, usual = None, None
    for condition in [''] + conditions:
        run.network('set loss=0 delay=0 jitter=0 cut=0 %s %s' % (spare, condition))
        time.sleep(3)
        before = json.loads(run.network('stats'))
        recorders = [Recorder(run, bob, device) for _, device in ears]
        time.sleep(5.5)
        powers = [mb.tone_power(r.samples()[1600:], tone) for r in recorders]
        after = json.loads(run.network('stats'))
        dropped = ['%.1f %%' % (100.0 * (after[w]['dropped'] - before[w]['dropped'])
                                / max(1, after[w]['seen'] - before[w]['seen'])) for w in ('up', 'down')]
        heard = [sum(p) / max(1, len(p)) for p in powers]
        if clean is None:
            clean, usual = heard, [mb.median(p) for p in powers]
            print('badnet clean: Alice\'s tone heard at %s' % ', '.join(
                '%.4f by the %s' % (h, name) for h, (name, _) in zip(heard, ears)), flush=True)
            continue
        gaps = [sum(1 for x in p if x < u / 4) / max(1, len(p)) for p, u in zip(powers, usual)]
        kept = [h / c if c else 0.0 for h, c in zip(heard, clean)]
        print('badnet %s (dropped %s of the receivers\' packets up, %s down): tone power kept, %s'
              % (condition, dropped[0], dropped[1], ', '.join('%s %.3f (gaps %.0f %% of 20 ms)' % (name, k, 100 * g)
                                                              for k, g, (name, _) in zip(kept, gaps, ears))), flush=True)
    run.network('set loss=0 delay=0 jitter=0 cut=0 ' + spare)
    if not outage:
        return
    time.sleep(5)
    recorders = [Recorder(run, bob, device) for _, device in ears]
    looks = []
    for _ in range(6):
        looks.append(Look(run))
        time.sleep(0.3)
    live = lambda a, b: a.phase >= 0 and b.phase >= 0 and abs(a.phase - b.phase) > 0.02
    print('badnet outage: before it, Bob\'s picture of Alice %s (band at %s), the browser\'s frames of Alice %s, '
          'notices %s' % ('live' if any(live(a, b) for a, b in zip(looks, looks[1:])) else 'not seen moving',
                          ['%.2f' % l.phase for l in looks], [l.frames for l in looks], looks[-1].notice), flush=True)
    cut = time.time()
    run.network('set cut=1')
    while time.time() < cut + outage:
        looks.append(Look(run))
        time.sleep(0.3)
    ended = time.time()
    run.network('set cut=0')
    while time.time() < ended + 90:
        looks.append(Look(run))
        after = [l for l in looks if l.at > ended]
        picture = next((b.at - ended for a, b in zip(after, after[1:]) if live(a, b)), None)
        frames = next((b.at - ended for a, b in zip(after, after[1:]) if b.frames > a.frames >= 0), None)
        cleared = next((l.at - ended for l in after if l.notice.get('bob') == ''), None)
        if picture is not None and frames is not None and cleared is not None and time.time() > ended + 10:
            break
        time.sleep(0.3)
    time.sleep(3)
    recordings = []
    for r in recorders:
        samples = r.samples()
        recordings.append((r.start, mb.tone_power(samples, tone)))
    during = [l for l in looks if cut < l.at < ended]
    after = [l for l in looks if l.at > ended]
    for who in ('bob', 'alice'):
        shown = [l for l in during if l.notice.get(who)]
        first = (shown[0].at - cut) if shown else None
        kept_on = shown and all(l.notice.get(who) for l in during if l.at >= shown[0].at)
        cleared = next((l.at - ended for l in after if l.notice.get(who) == ''), None)
        print('badnet outage %d s: %s\'s meeting window shows its notice %s%s, and it clears %s' % (
            outage, who, 'after %.1f s of the cut' % first if first is not None else 'never during the cut',
            (' (through the rest of it)' if kept_on else ' (not through the rest of it)') if shown else '',
            '%.1f s after the cut' % cleared if cleared is not None else 'not within 90 s'), flush=True)
    print('badnet outage: %d looks during the cut and %d after it, %.2f s apart on average'
          % (len(during), len(after), (during[-1].at - during[0].at) / max(1, len(during) - 1) if during else 0))
    texts = sorted({n for l in during for n in (l.notice.get('bob'), l.notice.get('alice')) if n})
    print('badnet outage: the notice reads %s' % json.dumps(texts, ensure_ascii=False))
    gone = held_between(recordings[0], usual[0], cut + 3, ended)
    print('badnet outage: Bob\'s picture of Alice %s, seen moving again %s after the cut; Alice\'s tone at his speaker '
          'held in %.0f %% of the cut, back %s after it' % (
              'stopped' if not any(live(a, b) for a, b in zip(during[len(during) // 2:], during[len(during) // 2 + 1:]))
              else 'still moving', '%.1f s' % picture if picture is not None else 'not within 90 s',
              100 * gone, '%.1f s' % back_after(recordings[0], usual[0], ended) if back_after(recordings[0], usual[0], ended)
              is not None else 'not'), flush=True)
    boxes = sorted({t for l in during + after for t in l.box})
    print('badnet outage: the browser\'s frames of Alice %s during the cut (%s to %s), counting again %s after it; '
          'Alice\'s tone at its speaker held in %.0f %% of the cut, back %s after it; its page\'s boxes: %s' % (
              'stopped' if during and during[-1].frames == during[len(during) // 2].frames else 'went on',
              during[0].frames if during else '?', during[-1].frames if during else '?',
              '%.1f s' % frames if frames is not None else 'not within 90 s',
              100 * held_between(recordings[1], usual[1], cut + 3, ended),
              '%.1f s' % back_after(recordings[1], usual[1], ended) if back_after(recordings[1], usual[1], ended)
              is not None else 'not', json.dumps(boxes, ensure_ascii=False)), flush=True)
    if member:
        back = back_after(recordings[2], usual[2], ended)
        print('badnet outage: Alice\'s tone at the member program\'s speaker held in %.0f %% of the cut, back %s after it'
              % (100 * held_between(recordings[2], usual[2], cut + 3, ended),
                 '%.1f s' % back if back is not None else 'not'), flush=True)
    for line in browser_ice(run, cut, ended):
        print('badnet outage: ' + line, flush=True)
    rooms = [(run.meeting(w) or {}).get('room') for w in ('alice', 'bob')]
    print('badnet outage: the same meeting after it: %s (rooms %s, the one before %s)'
          % ('yes' if rooms == [room, room] else 'no', rooms, room), flush=True)


def perf_split(run, pid, seconds):
    data = os.path.join(run.dir, 'perf.data')
    subprocess.run(['perf', 'record', '-q', '-F', '499', '-g', '-p', str(pid), '-o', data, '--', 'sleep', str(seconds)],
                   env=run.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    out = subprocess.run(['perf', 'report', '-i', data, '--no-children', '--sort', 'dso', '--stdio', '-q', '-g', 'none',
                          '--percent-limit', '2'], env=run.env, capture_output=True, text=True).stdout
    print('where Alice\'s client spends its time (share of its samples, by shared object):')
    for line in out.splitlines():
        if line.strip():
            print('  ' + line.strip())
    out = subprocess.run(['perf', 'report', '-i', data, '--no-children', '--sort', 'comm', '--stdio', '-q', '-g', 'none',
                          '--percent-limit', '2'], env=run.env, capture_output=True, text=True).stdout
    print('and by thread:')
    for line in out.splitlines():
        if line.strip():
            print('  ' + line.strip())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--client', required=True, help='pexichat of the benchmark build (it carries the probe)')
    parser.add_argument('--member', help='pexi_meeting_member of a Release build as the third member '
                        "instead of Chromium on Janus's demo page (both with --browser)")
    parser.add_argument('--browser', action='store_true', help='Chromium beside --member')
    parser.add_argument('--members', type=int, default=1, help='how many member programs join with --member')
    parser.add_argument('--seconds', type=int, default=25, help='the measured window')
    parser.add_argument('--perf', action='store_true', help="perf's split of Alice's client after the window")
    parser.add_argument('--keep', action='store_true', help='keep the run folder (logs) and print it')
    parser.add_argument('--badnet', action='store_true', help="the receivers' media (Bob's client and the "
                        "browser) through the bad-network relay: Alice's tone kept through each condition, then "
                        'the outage')
    parser.add_argument('--conditions', default=CONDITIONS, help='the relay\'s settings of each row, comma-separated '
                        '(default %(default)s)')
    parser.add_argument('--tone', type=int, default=ALICE_TONE, help="with --badnet, Alice's tone in Hz (her "
                        "microphone's is %(default)s)")
    parser.add_argument('--outage', type=int, default=30, help='seconds of the cut after the rows (0: none)')
    parser.add_argument('--names', action='store_true', help='with the browser in the room: screenshots of its '
                        "window and each meeting window, read by tesseract for the names and the browser's tile "
                        'colour, then Janus killed and what each says within 10 s (implies --keep; the '
                        'screenshots under the run folder\'s shots/)')
    parser.add_argument('--hold', action='store_true', help='hold the meeting open for --seconds: each client\'s '
                        'memory, log and meeting window paints every 10 s (no mouth to ear)')
    parser.add_argument('--glass', type=int, default=0, help='read the screen N times over the window for the '
                        'pictures\' ages (glass to glass)')
    args = parser.parse_args()
    if args.names:
        args.keep = True
    if args.browser or not args.member:
        mb.ensure_browser()
    mb.enter_network()
    if args.badnet and args.member and not args.browser:
        parser.error('--badnet measures beside the browser: with --member, --browser too')
    mb.make_veth(args.badnet)
    print('load average %s at the start' % mb.load(), flush=True)
    run = Run(args)
    try:
        run.start()
        room = run.meet()
        chromium = member = None
        members = []
        if args.member:
            # Held, they end by themselves soon after the window; else they take part in mouth to ear
            # too, and with --badnet through the rows and the outage (they end when the bench does).
            stay = 15 + (1 if args.hold else 2) * args.seconds + 30 + (900 if args.badnet else 0)
            members = [run.member(room, stay, i) for i in range(max(1, args.members))]
            member = members[0]
        if args.browser or not args.member:
            chromium = run.browser(room)
        count = 2 + bool(chromium) + len(members)
        time.sleep(15)
        pids = run.client_pids()
        if chromium:
            pids['browser'] = chromium.pid
        tiles = [len(m.get('tiles', [])) for m in (run.meeting('alice'), run.meeting('bob'))]
        before = {n: mb.tree_cost(p) for n, p in pids.items()}
        if chromium and args.glass:
            # The clients' feeds in view: at 6 members the page shows them in its second row, below
            # the window's foot.
            try:
                print('browser page scrolled to Alice\'s feed: %s' % page_text(
                    run, '(function(){var l=$("span.label[id^=remote]").filter(function(){return $(this).text()=="Alice";});'
                    'if(!l.length){return "no label";}l[0].scrollIntoView(true);window.scrollBy(0,-120);'
                    'return window.scrollY;})()'), flush=True)
            except (OSError, ValueError, StopIteration, KeyError) as e:
                print('browser page not scrolled (%s)' % e)
            time.sleep(1)
        if args.hold or args.glass:
            hold(run, pids, args.seconds, args.glass, chromium)
        else:
            time.sleep(args.seconds)
        after = {n: mb.tree_cost(p) for n, p in pids.items()}
        for name in sorted(pids):
            what = 'browser (all its processes)' if name == 'browser' else \
                'client %s (tiles %s), meeting window painting' % (name, tiles)
            print('%s, %d members: %.1f %% of a core, %.0f MiB resident'
                  % (what, count, 100 * (after[name][0] - before[name][0]) / args.seconds, after[name][1] / 1024))
        if args.badnet:
            badnet(run, room, [c for c in args.conditions.split(',') if c], args.outage, bool(member))
            os.killpg(chromium.pid, signal.SIGTERM)
            return
        if args.names and chromium:
            shots = os.path.join(run.dir, 'shots')
            names_on_screen(run, {'alice': 'Alice', 'bob': 'Bob'}, shots)
            janus_lost(run, shots)
            os.killpg(chromium.pid, signal.SIGTERM)
            return
        if not args.hold:
            mouth_to_ear(run, chromium, member, count)
        if args.perf and 'alice' in pids:
            perf_split(run, pids['alice'], args.seconds)
        if chromium:
            os.killpg(chromium.pid, signal.SIGTERM)
        for index, program in enumerate(members):
            for line in program.communicate()[0].splitlines():
                if line.startswith('cost'):
                    print('member program %d: %s' % (index + 1, line))
    finally:
        print('load average %s at the end' % mb.load(), flush=True)
        run.stop()


if __name__ == '__main__':
    main()
