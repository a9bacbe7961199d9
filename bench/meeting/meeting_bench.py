#!/usr/bin/python3
"""The meeting benchmarks: mouth to ear and glass to glass with 3 members, processor time and memory
per member at 3 and at 6 members (640x480 at 15 fps), beside Debian's headless Chromium on Janus's
own video-room demo page (janus-demos) in the same room.

    python3 bench/meeting/meeting_bench.py --member build/bench/bench/pexi_meeting_member [--browser]

Runs as root (or where user namespaces are allowed) in a network namespace of its own with a veth
pair, as the tests do; starts Xvfb, a private PulseAudio server and Janus (tests/testserver/janusroom.py)
there. Prints one line per figure; nothing is sent off the machine.

- Mouth to ear: member 0's microphone is one channel of a two-channel null sink the bench plays 100 ms
  bursts of 1 kHz into, member 1's speaker the other; one recording of both channels (one clock), the
  onset of each burst at both ends found by its tone (the members' own tones are 300 to 800 Hz).
- Glass to glass: member 0's test picture turns black and back every second (the engine tells the
  time of each change); member 1 reads the middle pixel of its window of member 0 every 5 ms.
- Cost: each member's processor time (user and system, all threads) from its tenth second to its
  end, and its largest resident size; Chromium's is the sum over its processes over 20 s, read from
  /proc, resident and proportional (shared pages split among the processes that map them).
"""
import argparse
import glob
import json
import math
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

ADDRESS = '198.18.91.1'
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))


def enter_network():
    if os.environ.get('MEETING_BENCH_NET') == '1':
        return
    flags = ['--net'] if os.geteuid() == 0 else ['--user', '--map-root-user', '--net']
    os.environ['MEETING_BENCH_NET'] = '1'
    os.execvp('unshare', ['unshare'] + flags + [sys.executable] + sys.argv)


def make_veth():
    for words in (['link', 'set', 'lo', 'up'], ['link', 'add', 'meet0', 'type', 'veth', 'peer', 'name', 'meet1'],
                  ['addr', 'add', ADDRESS + '/24', 'dev', 'meet0'], ['link', 'set', 'meet0', 'up'],
                  ['link', 'set', 'meet1', 'up']):
        subprocess.run(['ip'] + words, check=True)


class Bench:
    def __init__(self, args):
        self.args = args
        self.dir = tempfile.mkdtemp(prefix='meeting-bench-')
        self.processes = []
        self.env = dict(os.environ)

    def spawn(self, argv, env=None, **kw):
        p = subprocess.Popen(argv, env=env or self.env, **kw)
        self.processes.append(p)
        return p

    def stop(self):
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

    def start(self):
        # Xvfb picks a free display and writes its number.
        read, write = os.pipe()
        self.spawn(['Xvfb', '-displayfd', str(write), '-screen', '0', '1700x1600x24', '-nolisten', 'tcp'],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write,))
        os.close(write)
        with os.fdopen(read) as f:
            self.env['DISPLAY'] = ':' + f.readline().strip()
        pulse = os.path.join(self.dir, 'pulse')
        os.makedirs(pulse)
        self.pulse_socket = os.path.join(pulse, 'native')
        conf = os.path.join(pulse, 'client.conf')
        with open(conf, 'w') as f:
            f.write('autospawn = no\n')
        modules = ['-L', 'module-native-protocol-unix socket=%s auth-anonymous=1' % self.pulse_socket,
                   # The mouth-to-ear probe: two channels of one sink, one recording of both ends.
                   '-L', 'module-null-sink sink_name=probe rate=48000 channels=2 channel_map=front-left,front-right',
                   '-L', 'module-remap-sink sink_name=mouth master=probe channels=1 master_channel_map=front-right '
                   'channel_map=mono remix=no',
                   '-L', 'module-remap-source source_name=mouth_mic master=probe.monitor channels=1 '
                   'master_channel_map=front-right channel_map=mono remix=no',
                   '-L', 'module-remap-sink sink_name=ear_1 master=probe channels=1 master_channel_map=front-left '
                   'channel_map=mono remix=no']
        for i in range(6):
            if i != 1:
                modules += ['-L', 'module-null-sink sink_name=ear_%d rate=48000' % i]
            modules += ['-L', 'module-null-sink sink_name=tone_%d rate=48000' % i,
                        '-L', 'module-sine sink=tone_%d frequency=%d' % (i, 300 + 100 * i)]
        penv = dict(self.env, HOME=pulse, XDG_RUNTIME_DIR=pulse, PULSE_RUNTIME_PATH=pulse)
        self.spawn(['pulseaudio', '-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no',
                    '--disable-shm=yes', '--log-target=stderr'] + modules, env=penv,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(self.pulse_socket):
                break
            time.sleep(0.1)
        self.env.update(PULSE_SERVER='unix:' + self.pulse_socket, PULSE_CLIENTCONFIG=conf)
        keys = os.path.join(self.dir, 'keys.json')
        self.ka, self.ks = 'bench-app', 'bench-secret'
        with open(keys, 'w') as f:
            json.dump({'ka': self.ka, 'ks': self.ks}, f)
        argv = [sys.executable, os.path.join(SOURCE, 'tests/testserver/janusroom.py'), '--keys', keys,
                '--folder', os.path.join(self.dir, 'janus'), '--address', ADDRESS, '--session-timeout', '10',
                '--debug-level', '2']
        if self.args.browser:
            argv.append('--no-tokens')  # the demo page signs no token
        janus = self.spawn(argv, stdout=subprocess.PIPE, text=True)
        line = janus.stdout.readline()
        self.janus_port = json.loads(line.split(' ', 2)[2])['port']

    def member(self, index, room, schedule=False, seconds=40, watch=0, extra=None):
        env = dict(self.env, PEXI_AVD_TEST_CAMERA='1', PULSE_SOURCE='tone_%d.monitor' % index,
                   PULSE_SINK='ear_%d' % index)
        env.update(extra or {})
        for name, value in os.environ.items():
            # Settings of one member only, for looking into it: MEETING_BENCH_M1_GST_DEBUG=... and the like.
            prefix = 'MEETING_BENCH_M%d_' % index
            if name.startswith(prefix):
                env[name[len(prefix):]] = value.replace('@DIR@', self.dir)
        argv = [self.args.member, '--server', '%s:%d' % (ADDRESS, self.janus_port), '--ka', self.ka, '--ks', self.ks,
                '--user', 'm%d' % index, '--room', room, '--seconds', str(seconds), '--row', str(index)]
        if schedule:
            argv.append('--schedule')
        if watch:
            argv += ['--watch', str(watch)]
        if self.args.trace:
            env['PEXI_AVD_TRACE'] = '1'
        path = os.path.join(self.dir, 'm%d-%s.err' % (index, room[:6]))
        with open(path, 'w') as err:
            p = self.spawn(argv, env=env, stdout=subprocess.PIPE, stderr=err, text=True)
        p.err_path = path
        return p

    def browser(self, room, seconds):
        """Chromium on a copy of Janus's demo page: its settings point at this Janus, the room is read as
        text (this Janus names rooms by text), and a script of the bench presses Start and Join."""
        site = os.path.join(self.dir, 'demos')
        shutil.copytree('/usr/share/janus/demos', site, symlinks=False, dirs_exist_ok=True)
        with open(os.path.join(site, 'settings.js'), 'w') as f:
            f.write('var server = "ws://%s:%d"; var iceServers = null; var token = null; var apisecret = null;\n'
                    % (ADDRESS, self.janus_port))
        js = os.path.join(site, 'videoroomtest.js')
        with open(js) as f:
            text = f.read()
        text = text.replace('myroom = parseInt(getQueryStringValue("room"));', 'myroom = getQueryStringValue("room");')
        with open(js, 'w') as f:
            f.write(text)
        html = os.path.join(site, 'videoroomtest.html')
        with open(html) as f:
            page = f.read()
        page = page.replace('</body>', '<script>setTimeout(function(){$("#start").click();'
                            'setTimeout(function(){$("#username").val("browser");registerUsername();},2000);},1000);'
                            '</script></body>')
        with open(html, 'w') as f:
            f.write(page)
        port = free_port()
        self.spawn([sys.executable, '-m', 'http.server', str(port), '--bind', '127.0.0.1', '--directory', site],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)
        profile = os.path.join(self.dir, 'chromium')
        argv = ['chromium', '--headless=new', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--user-data-dir=' + profile, '--use-fake-device-for-media-stream=fps=15', '--use-fake-ui-for-media-stream',
                '--autoplay-policy=no-user-gesture-required', '--remote-debugging-port=0',
                'http://127.0.0.1:%d/videoroomtest.html?room=%s' % (port, room)]
        if os.geteuid() == 0:
            argv.insert(1, '--no-sandbox')
        argv[1:1] = ['--enable-logging=stderr', '--log-level=0']
        with open(os.path.join(self.dir, 'chromium.err'), 'w') as err:
            return self.spawn(argv, stdout=subprocess.DEVNULL, stderr=err, start_new_session=True)


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def tree_cost(pid):
    """Processor seconds, resident KiB and proportional KiB (shared pages split among their
    processes) of pid and its descendants."""
    ticks = os.sysconf('SC_CLK_TCK')
    children = {}
    for stat in glob.glob('/proc/[0-9]*/stat'):
        try:
            with open(stat) as f:
                fields = f.read().rsplit(')', 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(stat.split('/')[2]))
        except (OSError, IndexError, ValueError):
            pass
    todo, cpu, rss, pss = [pid], 0.0, 0, 0
    while todo:
        p = todo.pop()
        todo += children.get(p, [])
        try:
            with open('/proc/%d/stat' % p) as f:
                fields = f.read().rsplit(')', 1)[1].split()
            cpu += (int(fields[11]) + int(fields[12])) / ticks
            with open('/proc/%d/status' % p) as f:
                for line in f:
                    if line.startswith('VmRSS:'):
                        rss += int(line.split()[1])
            with open('/proc/%d/smaps_rollup' % p) as f:
                for line in f:
                    if line.startswith('Pss:'):
                        pss += int(line.split()[1])
        except (OSError, IndexError, ValueError):
            pass
    return cpu, rss, pss


def room_id():
    return os.urandom(16).hex()


def burst_pcm(ms=100, rate=48000):
    return b''.join(struct.pack('<h', int(12000 * math.sin(2 * math.pi * 1000 * i / rate))) for i in range(rate * ms // 1000))


def tone_levels(samples, rate=16000, frequency=1000, window=160, hop=40):
    """The 1 kHz part's amplitude in windows of 10 ms every 2.5 ms (Goertzel). The other members'
    tones (300 to 800 Hz, whole periods in 10 ms) add nothing to it."""
    coefficient = 2 * math.cos(2 * math.pi * frequency / rate)
    levels = []
    for start in range(0, len(samples) - window, hop):
        s1 = s2 = 0.0
        for x in samples[start:start + window]:
            s1, s2 = x + coefficient * s1 - s2, s1
        power = s1 * s1 + s2 * s2 - coefficient * s1 * s2
        levels.append(2 * math.sqrt(max(power, 0)) / window / 32768)
    return levels


def onsets(samples, rate=16000, hop=40):
    """Where each burst begins, in ms: the first window past half of the loudest bursts' level after
    at least 300 ms below a tenth of it."""
    levels = tone_levels(samples, rate=rate, hop=hop)
    if not levels:
        return []
    top = sorted(levels)[int(len(levels) * 0.98)]
    if top < 0.005:
        return []
    result, quiet, armed = [], 0, False
    for i, level in enumerate(levels):
        quiet = quiet + 1 if level < top / 10 else 0
        armed = armed or quiet * hop * 1000 / rate >= 300
        if armed and level > top / 2:
            result.append(i * hop * 1000.0 / rate)
            armed = False
    return result


def median(values):
    values = sorted(values)
    return values[len(values) // 2] if values else float('nan')


def dark(color):
    value = int(color, 16)
    return max(value >> 16, (value >> 8) & 0xFF, value & 0xFF) < 0x40


def latency(bench):
    room = room_id()
    blink = {'PEXI_AVD_TEST_CAMERA_BLINK_MS': '1000'}
    a = bench.member(0, room, schedule=True, seconds=45, extra=dict(blink, PULSE_SOURCE='mouth_mic'))
    time.sleep(2)
    b = bench.member(1, room, seconds=43, watch=5)
    c = bench.member(2, room, seconds=41)
    time.sleep(15)
    # One recording of both ends: the right channel is what member 0's microphone takes, the left
    # what member 1's speaker plays (same clock, same sample count).
    # Straight into a file: a pipe nobody reads fills in a second and holds the recorder back.
    path = os.path.join(bench.dir, 'probe.s16')
    with open(path, 'wb') as f:
        recorder = subprocess.Popen(['parec', '--device=probe.monitor', '--raw', '--format=s16le', '--rate=16000',
                                     '--channels=2', '--latency-msec=5'], env=bench.env, stdout=f)
    time.sleep(0.5)
    burst = burst_pcm()
    for _ in range(16):
        player = subprocess.Popen(['pacat', '--device=mouth', '--raw', '--format=s16le', '--rate=48000', '--channels=1',
                                   '--latency-msec=5'], env=bench.env, stdin=subprocess.PIPE)
        player.communicate(burst)
        time.sleep(0.85)
    recorder.terminate()
    recorder.wait()
    with open(path, 'rb') as f:
        pcm = f.read()
    samples = struct.unpack('<%dh' % (len(pcm) // 2), pcm[:len(pcm) // 4 * 4])
    ear, mouth = onsets(samples[0::2]), onsets(samples[1::2])
    delays = []
    for t in mouth:
        later = [e - t for e in ear if 0 <= e - t < 800]
        if later:
            delays.append(min(later))
    outs = {}
    for name, p in (('a', a), ('b', b), ('c', c)):
        out = p.communicate()[0]
        with open(p.err_path + '.out', 'w') as f:
            f.write(out)
        with open(p.err_path) as f:
            outs[name] = (out, f.read())
    blinks = [(line.split()[2], int(line.split()[3])) for line in outs['a'][1].splitlines() if line.startswith('avd blink')]
    seen = [(line.split()[2], int(line.split()[3])) for line in outs['b'][0].splitlines()
            if line.startswith('seen m0/camera')]
    glass = []
    for (color, at), following in zip(blinks, blinks[1:] + [(None, float('inf'))]):
        # The first sighting of the new state before the next change.
        for shown, when in seen:
            if at < when < following[1] and dark(shown) == dark(color):
                glass.append(when - at)
                break
    for name in outs:
        for line in outs[name][0].splitlines():
            if line.startswith('cost'):
                print('  ' + line)
    print('mouth to ear (3 members): median %.0f ms (%s) over %d of %d bursts'
          % (median(delays), spread(delays), len(delays), len(mouth)))
    print('glass to glass (3 members): median %.0f ms (%s) over %d of %d changes'
          % (median(glass), spread(glass), len(glass), len(blinks)))


def spread(values):
    values = sorted(values)
    return '%.0f to %.0f' % (values[0], values[-1]) if values else 'none'


def cost(bench, count, browser):
    room = room_id()
    seconds = 40
    members = []
    clients = count - (1 if browser else 0)
    for i in range(clients):
        members.append(bench.member(i, room, schedule=(i == 0), seconds=seconds - i))
        time.sleep(1.5 if i == 0 else 0.3)
    chromium = bench.browser(room, seconds) if browser else None
    time.sleep(12)
    before = tree_cost(chromium.pid) if chromium else None
    time.sleep(20)
    after = tree_cost(chromium.pid) if chromium else None
    lines = []
    for i, p in enumerate(members):
        out, err = p.communicate()
        own = [line for line in out.splitlines() if line.startswith('cost')]
        if p.returncode or not own:
            # A member that crashed or never joined tells no cost: say so, with its log.
            print('member m%d ended with %d without its cost (log %s)' % (i, p.returncode, p.err_path))
        lines += own
    cpus = [float(line.split()[3].rstrip('%')) for line in lines]
    rss = [int(line.split()[5]) for line in lines]
    feeds = [int(line.split()[8]) for line in lines]
    print('client, %d members: %.1f %% of a core per member (min %.1f, max %.1f), %.0f MiB resident, feeds %s'
          % (count, sum(cpus) / max(1, len(cpus)), min(cpus or [0]), max(cpus or [0]), sum(rss) / max(1, len(rss)) / 1024,
             feeds))
    if chromium:
        print('browser, %d members: %.1f %% of a core, %.0f MiB resident, %.0f MiB proportional (all its processes)'
              % (count, 100 * (after[0] - before[0]) / 20, after[1] / 1024, after[2] / 1024))
        os.killpg(chromium.pid, signal.SIGTERM)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--member', required=True, help='pexi_meeting_member of a Release build')
    parser.add_argument('--browser', action='store_true', help='Chromium on the demo page beside the members')
    parser.add_argument('--skip-latency', action='store_true')
    parser.add_argument('--counts', default='3,6', help='member counts of the cost rows')
    parser.add_argument('--keep', action='store_true', help='keep the run folder (logs) and print it')
    parser.add_argument('--trace', action='store_true', help="the engine's trace in each member's log")
    args = parser.parse_args()
    args.member = os.path.abspath(args.member)
    enter_network()
    make_veth()
    bench = Bench(args)
    try:
        bench.start()
        if not args.skip_latency:
            latency(bench)
        for count in [int(c) for c in args.counts.split(',') if c]:
            cost(bench, count, args.browser)
    finally:
        bench.stop()


if __name__ == '__main__':
    main()
