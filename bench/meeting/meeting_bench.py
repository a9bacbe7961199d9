#!/usr/bin/python3
"""The meeting benchmarks: mouth to ear and glass to glass with 3 members, processor time and memory
per member at 3 and at 6 members (640x480 at 15 fps), beside Debian's Chromium (a window of the
bench's display) on Janus's own video-room demo page (janus-demos) in the same room.

    python3 bench/meeting/meeting_bench.py --member build/bench/bench/pexi_meeting_member [--browser]

Runs as root (or where user namespaces are allowed) in a network namespace of its own with a veth
pair, as the tests do; starts Xvfb, a private PulseAudio server and Janus (tests/testserver/janusroom.py)
there. Prints one line per figure; nothing is sent off the machine.

- Mouth to ear: member 0's microphone is one channel of a two-channel null sink the bench plays 100 ms
  bursts of 1 kHz into, member 1's speaker the other; one recording of both channels (one clock), the
  onset of each burst at both ends found by its tone (the other members' own tones are 400 to 800 Hz).
- Glass to glass: member 0's test picture turns black and back every second (the engine tells the
  time of each change); member 1 reads the middle pixel of its window of member 0 every 5 ms.
- Cost: each member's processor time (user and system, all threads) from its tenth second to its
  end, and its largest resident size; Chromium's is the sum over its processes over 20 s, read from
  /proc, resident and proportional (shared pages split among the processes that map them).
- With --browser, Chromium also receives member 0 beside member 1: its speaker is the third channel
  of the same recording, so both ears are timed against the one mouth, at 3 and at 6 members
  (--latency-counts). Chromium and Janus's demos are installed (apt-get) where they are missing.
- With --loss 0.05,0.1,0.2 the media go through tests/support/badnetwork.py, which drops that share
  of member 0's packets (its own ports, both ways): member 0's tone (--tone, 440 Hz) at member 1's and
  at Chromium's speaker, each as a share of its power there on the clean network, and the share of
  20 ms blocks below a quarter of the clean tone (gaps). --signals low,mixed,sweep measures member
  0's sounds one after another in the same run: a low tone alone (300 Hz: the codec codes no copies
  of it), two tones mixed (440 and 300 Hz, each tone's power kept), a sweep from 300 to 3000 Hz and
  back every 4 s (its whole power kept, and the share of 20 ms blocks that still hold one tone, as
  the sweep does: "following"); --jitter adds a row of 100 ms delay with 50 ms of jitter each way.
- --pin CPUS runs everything on those processors (taskset), for timing rows on a shared machine;
  the load average is printed at the start and the end.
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
RELAY = '198.18.91.2'
JANUS_MEDIA = '198.18.92.1'
RTP_PORTS = '20000-20199'
SENDER_PORTS = '41000-41049'
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))


def enter_network():
    if os.environ.get('MEETING_BENCH_NET') == '1':
        return
    flags = ['--net'] if os.geteuid() == 0 else ['--user', '--map-root-user', '--net']
    os.environ['MEETING_BENCH_NET'] = '1'
    os.execvp('unshare', ['unshare'] + flags + [sys.executable] + sys.argv)


def make_veth(relay):
    words_list = [['link', 'set', 'lo', 'up'], ['link', 'add', 'meet0', 'type', 'veth', 'peer', 'name', 'meet1'],
                  ['addr', 'add', ADDRESS + '/24', 'dev', 'meet0'], ['link', 'set', 'meet0', 'up'],
                  ['link', 'set', 'meet1', 'up']]
    if relay:
        # As the tests' MeetingNet::relayMedia: Janus's UDP reaches only the relay's ports.
        words_list += [['addr', 'add', RELAY + '/32', 'dev', 'meet0'], ['addr', 'add', JANUS_MEDIA + '/32', 'dev', 'meet0'],
                       ['rule', 'add', 'pref', '10', 'from', JANUS_MEDIA, 'ipproto', 'udp', 'dport', '30000-30999',
                        'lookup', 'local'],
                       ['rule', 'add', 'pref', '11', 'from', JANUS_MEDIA, 'ipproto', 'udp', 'unreachable'],
                       ['rule', 'add', 'pref', '20', 'lookup', 'local'], ['rule', 'del', 'pref', '0']]
    for words in words_list:
        subprocess.run(['ip'] + words, check=True)


def ensure_browser():
    """Debian's Chromium and Janus's demos, installed where they are missing (before the bench
    leaves the machine's network)."""
    wanted = [name for name, present in (('chromium', shutil.which('chromium')),
                                         ('janus-demos', os.path.isdir('/usr/share/janus/demos'))) if not present]
    if not wanted:
        return
    sudo = [] if os.geteuid() == 0 else ['sudo']
    env = dict(os.environ, DEBIAN_FRONTEND='noninteractive')
    subprocess.run(sudo + ['apt-get', '-o', 'DPkg::Lock::Timeout=900', 'install', '-y', '-qq', '--no-install-recommends']
                   + wanted, check=True, env=env)


def load():
    with open('/proc/loadavg') as f:
        return ' '.join(f.read().split()[:3])


class Bench:
    def __init__(self, args):
        self.args = args
        self.dir = tempfile.mkdtemp(prefix='meeting-bench-')
        self.processes = []
        # A runtime folder of the run's own for everything it starts: Chromium's singleton folders
        # and the sound server clients' runtime folders stayed in /tmp after each run.
        runtime, tmp = os.path.join(self.dir, 'runtime'), os.path.join(self.dir, 'tmp')
        os.makedirs(runtime, mode=0o700)
        os.makedirs(tmp)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=runtime, TMPDIR=tmp)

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
        self.spawn(['Xvfb', '-displayfd', str(write), '-screen', '0', '1700x2500x24', '-nolisten', 'tcp'],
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
                   '-L', 'module-null-sink sink_name=probe rate=48000 channels=3 '
                   'channel_map=front-left,front-right,front-center',
                   '-L', 'module-remap-sink sink_name=mouth master=probe channels=1 master_channel_map=front-right '
                   'channel_map=mono remix=no',
                   '-L', 'module-remap-source source_name=mouth_mic master=probe.monitor channels=1 '
                   'master_channel_map=front-right channel_map=mono remix=no',
                   '-L', 'module-remap-sink sink_name=ear_1 master=probe channels=1 master_channel_map=front-left '
                   'channel_map=mono remix=no',
                   '-L', 'module-remap-sink sink_name=browser_ear master=probe channels=1 '
                   'master_channel_map=front-center channel_map=mono remix=no']
        played = self.args.signals != ['tone']
        for i in range(6):
            if i != 1:
                modules += ['-L', 'module-null-sink sink_name=ear_%d rate=48000' % i]
            modules += ['-L', 'module-null-sink sink_name=tone_%d rate=48000' % i]
            # Member 0's sounds other than its tone are played into its sink by the bench (play()).
            if i != 0 or not played:
                modules += ['-L', 'module-sine sink=tone_%d frequency=%d' % (i, self.args.tone if i == 0 else 300 + 100 * i)]
        # A silent microphone: member 1's in the loss rows, so that only member 0 is heard.
        modules += ['-L', 'module-null-sink sink_name=silent rate=48000']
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
        if self.args.loss:
            argv += ['--media-address', JANUS_MEDIA, '--public-address', RELAY, '--rtp-ports', RTP_PORTS]
        janus = self.spawn(argv, stdout=subprocess.PIPE, text=True)
        line = janus.stdout.readline()
        self.janus_port = json.loads(line.split(' ', 2)[2])['port']
        if self.args.loss:
            relay = self.spawn([sys.executable, os.path.join(SOURCE, 'tests/support/badnetwork.py'), '--listen', RELAY,
                                '--ports', RTP_PORTS, '--server', JANUS_MEDIA, '--via', RELAY], stdout=subprocess.PIPE,
                               text=True)
            self.relay_port = json.loads(relay.stdout.readline().split(' ', 2)[2])['control_port']

    def network(self, settings):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.settimeout(3)
            s.sendto(settings.encode(), ('127.0.0.1', self.relay_port))
            return s.recvfrom(4096)[0].decode()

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

    def browser(self, room, seconds, server=None, token=None, sound=None, pin=None):
        """Chromium on a copy of Janus's demo page: its settings point at this Janus, the room is read as
        text (this Janus names rooms by text), and a script of the bench presses Start and Join. A Janus
        that asks for tokens is given one (token); sound names its speaker's server and sink; a room
        with a pin is joined with it (pin), as an invitee joins."""
        site = os.path.join(self.dir, 'demos')
        shutil.copytree('/usr/share/janus/demos', site, symlinks=False, dirs_exist_ok=True)
        with open(os.path.join(site, 'settings.js'), 'w') as f:
            f.write('var server = "%s"; var iceServers = null; var token = %s; var apisecret = null;\n'
                    % (server or 'ws://%s:%d' % (ADDRESS, self.janus_port), json.dumps(token)))
        js = os.path.join(site, 'videoroomtest.js')
        with open(js) as f:
            text = f.read()
        text = text.replace('myroom = parseInt(getQueryStringValue("room"));', 'myroom = getQueryStringValue("room");')
        if pin:
            text = text.replace('room: myroom,', 'room: myroom, pin: %s,' % json.dumps(pin))
        # The page's keepalive comes every 25 s, and this Janus ends a session quiet for 10 s: the
        # browser was dropped from the room 10 to 25 s after it joined, before any figure was taken.
        text = text.replace('server: server,', 'server: server, keepAlivePeriod: 3000,', 1)
        with open(js, 'w') as f:
            f.write(text)
        html = os.path.join(site, 'videoroomtest.html')
        with open(html) as f:
            page = f.read()
        # A script of the bench presses Start and Join, and has every remote feed's sound played
        # (each one's element asked to play, and told of it in the log).
        page = page.replace('</body>', '<script>setTimeout(function(){$("#start").click();'
                            'setTimeout(function(){$("#username").val("browser");registerUsername();},2000);},1000);'
                            'setInterval(function(){$("audio,video").each(function(){if(this.paused&&this.srcObject){'
                            'var e=this;e.play().then(function(){console.log("bench: playing "+e.id);})'
                            '.catch(function(x){console.log("bench: not playing "+e.id+" "+x);});}});},1000);'
                            '</script></body>')
        with open(html, 'w') as f:
            f.write(page)
        port = free_port()
        self.spawn([sys.executable, '-m', 'http.server', str(port), '--bind', '127.0.0.1', '--directory', site],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)
        profile = tempfile.mkdtemp(prefix='chromium-', dir=self.dir)
        # Its fake microphone is silent: its beeps would fall on the ears the bench times.
        silence = os.path.join(self.dir, 'silence.wav')
        if not os.path.exists(silence):
            with open(silence, 'wb') as f:
                data = b'\0\0' * 48000 * 2
                f.write(b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt ' + struct.pack('<IHHIIHH', 16, 1, 1, 48000, 96000, 2, 16)
                        + b'data' + struct.pack('<I', len(data)) + data)
        # A window of the bench's display below the members' rows: it paints the feeds as a user's
        # browser does, as the clients paint theirs.
        argv = ['chromium', '--window-position=0,1550', '--window-size=1280,900', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--user-data-dir=' + profile, '--use-fake-device-for-media-stream=fps=15', '--use-fake-ui-for-media-stream',
                '--use-file-for-fake-audio-capture=' + silence,
                '--autoplay-policy=no-user-gesture-required', '--remote-debugging-port=0',
                'http://127.0.0.1:%d/videoroomtest.html?room=%s' % (port, room)]
        if os.geteuid() == 0:
            argv.insert(1, '--no-sandbox')
        argv[1:1] = ['--enable-logging=stderr', '--log-level=0']
        env = dict(self.env, PULSE_SINK='browser_ear')
        if sound:
            env.update(PULSE_SERVER=sound[0], PULSE_SINK=sound[1])
        with open(os.path.join(self.dir, 'chromium-%s.err' % room[:6]), 'w') as err:
            return self.spawn(argv, env=env, stdout=subprocess.DEVNULL, stderr=err, start_new_session=True)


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
    tones (400 to 800 Hz, whole periods in 10 ms) add nothing to it."""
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


def record(bench, path):
    """The probe's three channels (16 kHz): member 1's speaker, member 0's microphone, Chromium's
    speaker. Straight into a file: a pipe nobody reads fills in a second and holds the recorder back."""
    f = open(path, 'wb')
    recorder = subprocess.Popen(['parec', '--device=probe.monitor', '--raw', '--format=s16le', '--rate=16000',
                                 '--channels=3', '--latency-msec=5'], env=bench.env, stdout=f)
    recorder.file = f
    return recorder


def recorded(recorder, path):
    recorder.terminate()
    recorder.wait()
    recorder.file.close()
    with open(path, 'rb') as f:
        pcm = f.read()
    samples = struct.unpack('<%dh' % (len(pcm) // 2), pcm[:len(pcm) // 6 * 6])
    return samples[0::3], samples[1::3], samples[2::3]


def delays_after(mouth, ear):
    result = []
    for t in mouth:
        later = [e - t for e in ear if 0 <= e - t < 800]
        if later:
            result.append(min(later))
    return result


def latency(bench, count):
    room = room_id()
    blink = {'PEXI_AVD_TEST_CAMERA_BLINK_MS': '1000'}
    clients = count - (1 if bench.args.browser else 0)
    seconds = 45
    a = bench.member(0, room, schedule=True, seconds=seconds, extra=dict(blink, PULSE_SOURCE='mouth_mic'))
    time.sleep(2)
    b = bench.member(1, room, seconds=seconds - 2, watch=5)
    others = [bench.member(i, room, seconds=seconds - 2 - i) for i in range(2, clients)]
    chromium = bench.browser(room, seconds) if bench.args.browser else None
    time.sleep(15)
    # One recording of all ends: member 0's microphone, member 1's and Chromium's speakers (one clock).
    path = os.path.join(bench.dir, 'probe-%d.s16' % count)
    recorder = record(bench, path)
    time.sleep(0.5)
    burst = burst_pcm()
    for _ in range(16):
        player = subprocess.Popen(['pacat', '--device=mouth', '--raw', '--format=s16le', '--rate=48000', '--channels=1',
                                   '--latency-msec=5'], env=bench.env, stdin=subprocess.PIPE)
        player.communicate(burst)
        time.sleep(0.85)
    ear, mouth, browser_ear = recorded(recorder, path)
    mouth = onsets(mouth)
    delays = delays_after(mouth, onsets(ear))
    browser_delays = delays_after(mouth, onsets(browser_ear)) if chromium else []
    if chromium:
        os.killpg(chromium.pid, signal.SIGTERM)
    outs = {}
    for name, p in [('a', a), ('b', b)] + [('m%d' % (i + 2), p) for i, p in enumerate(others)]:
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
    print('mouth to ear (%d members), client: median %.0f ms (%s) over %d of %d bursts'
          % (count, median(delays), spread(delays), len(delays), len(mouth)))
    if chromium:
        print('mouth to ear (%d members), browser, same sender: median %.0f ms (%s) over %d of %d bursts'
              % (count, median(browser_delays), spread(browser_delays), len(browser_delays), len(mouth)))
    print('glass to glass (%d members), client: median %.0f ms (%s) over %d of %d changes'
          % (count, median(glass), spread(glass), len(glass), len(blinks)))


def tone_power(samples, frequency, rate=16000, block=320):
    coefficient = 2 * math.cos(2 * math.pi * frequency / rate)
    powers = []
    for start in range(0, len(samples) - block + 1, block):
        s1 = s2 = 0.0
        for x in samples[start:start + block]:
            s1, s2 = x / 32768.0 + coefficient * s1 - s2, s1
        powers.append((s1 * s1 + s2 * s2 - coefficient * s1 * s2) / (block * block / 4.0))
    return powers


# Member 0's sounds of the loss rows, each sample at time t (s): a low tone alone, two tones mixed
# and a sweep from 300 to 3000 Hz and back every 4 s, at about -13 dBFS.
SWEEP_SECONDS = 4.0


def sweep_phase(t):
    """The phase of the sweep at t: up by a tenth every 2 s on a logarithmic scale, then down again."""
    k = math.log(10.0) / (SWEEP_SECONDS / 2)
    half = 300 * 9 / k  # the cycles of one half
    cycle, within = divmod(t, SWEEP_SECONDS)
    up = min(within, SWEEP_SECONDS / 2)
    phase = 300 * (math.exp(k * up) - 1) / k
    if within > SWEEP_SECONDS / 2:
        down = within - SWEEP_SECONDS / 2
        phase += 3000 * (1 - math.exp(-k * down)) / k
    return 2 * math.pi * (phase + cycle * 2 * half)


SIGNALS = {
    'low': (lambda t: 0.3 * math.sin(2 * math.pi * 300 * t), [300]),
    'mixed': (lambda t: 0.2 * math.sin(2 * math.pi * 440 * t) + 0.2 * math.sin(2 * math.pi * 300 * t + 1.0), [440, 300]),
    'sweep': (lambda t: 0.3 * math.sin(sweep_phase(t)), None),
}


class Player:
    """A sound played into member 0's microphone sink, as long as the player lives."""
    def __init__(self, bench, sound):
        self.stopped = False
        self.process = bench.spawn(['pacat', '--playback', '--raw', '--format=s16le', '--rate=48000', '--channels=1',
                                    '--device=tone_0', '--latency-msec=40'], stdin=subprocess.PIPE)
        wave = SIGNALS[sound][0]
        # One period of the sound, played again and again (all of them repeat within 4 s).
        samples = [int(32767 * wave(i / 48000.0)) for i in range(int(48000 * SWEEP_SECONDS))]
        self.chunk = struct.pack('<%dh' % len(samples), *samples)
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        try:
            while not self.stopped:
                self.process.stdin.write(self.chunk)
                self.process.stdin.flush()
        except (BrokenPipeError, ValueError):
            pass

    def stop(self):
        self.stopped = True
        self.process.terminate()


def whole_power(samples, block=320):
    return [sum((x / 32768.0) ** 2 for x in samples[start:start + block]) * 2 / block
            for start in range(0, len(samples) - block + 1, block)]


def one_tone(samples, block=320, rate=16000):
    """Per 20 ms block, whether most of its power lies at one frequency (250 to 3200 Hz, in steps
    of a fortieth of an octave): a sweep's block does, its sound made up where it went does not."""
    frequencies = [250 * 2 ** (i / 40.0) for i in range(0, 148)]
    result = []
    for start in range(0, len(samples) - block + 1, 2 * block):
        chunk = samples[start:start + block]
        total = sum((x / 32768.0) ** 2 for x in chunk) * 2 / block
        best = max(tone_power(chunk, f, rate=rate, block=block)[0] for f in frequencies)
        result.append(total > 0 and best / total >= 0.5)
    return result


def loss(bench, shares, sound):
    """Member 0's sound through a network that drops a share of its packets (and, with --jitter,
    one that delays and reorders them), at member 1's speaker and at Chromium's, against what each
    of them heard on the clean network."""
    room = room_id()
    conditions = [('clean', 0.0, 0, 0)] + [('%.0f %% loss' % (100 * share), share, 0, 0) for share in shares]
    if bench.args.jitter:
        conditions.append(('100 ms delay, 50 ms jitter', 0.0, 100, 50))
    seconds = 30 + 10 * len(conditions)
    player = Player(bench, sound) if sound != 'tone' else None
    a = bench.member(0, room, schedule=True, seconds=seconds, extra={'PEXI_AVD_ICE_PORTS': SENDER_PORTS})
    time.sleep(2)
    b = bench.member(1, room, seconds=seconds - 2, extra={'PULSE_SOURCE': 'silent.monitor'})
    chromium = bench.browser(room, seconds) if bench.args.browser else None
    time.sleep(15)
    frequencies = [bench.args.tone] if sound == 'tone' else SIGNALS[sound][1]
    name = '%d Hz tone' % bench.args.tone if sound == 'tone' else {'low': 'low tone (300 Hz)',
                                                                       'mixed': 'two tones (440 + 300 Hz)',
                                                                       'sweep': 'sweep (300-3000 Hz)'}[sound]
    clean = None
    for label, share, delay, jitter in conditions:
        bench.network('set loss=%g delay=%d jitter=%d members=%s' % (share, delay, jitter, SENDER_PORTS))
        time.sleep(3)
        before = json.loads(bench.network('stats'))
        path = os.path.join(bench.dir, 'loss-%s-%s.s16' % (sound, label.replace(' ', '_')))
        recorder = record(bench, path)
        time.sleep(5)
        ear, _, browser_ear = recorded(recorder, path)
        after = json.loads(bench.network('stats'))
        dropped = ['%.1f %%' % (100.0 * (after[w]['dropped'] - before[w]['dropped'])
                                / max(1, after[w]['seen'] - before[w]['seen'])) for w in ('up', 'down')]
        ears = [ear[1600:], browser_ear[1600:]]
        # Per ear: the power of each tone (or of the whole sweep), and the blocks of its gaps.
        if frequencies:
            measured = [[tone_power(e, f) for f in frequencies] for e in ears]
        else:
            measured = [[whole_power(e)] for e in ears]
        heard = [[sum(p) / max(1, len(p)) for p in m] for m in measured]
        if clean is None:
            usual = [[median(p) for p in m] for m in measured]
            clean = heard
            print('loss rows, %s: clean, member 0 heard at %s by the client, %s by the browser' % (
                name, '/'.join('%.4f' % x for x in heard[0]), '/'.join('%.4f' % x for x in heard[1])), flush=True)
            continue
        cells = []
        for ear_index, who in enumerate(('client', 'browser')):
            if ear_index == 1 and not chromium:
                cells.append('browser none')
                continue
            kept = '/'.join('%.3f' % (h / c if c else 0) for h, c in zip(heard[ear_index], clean[ear_index]))
            gaps = sum(1 for x in measured[ear_index][0] if x < usual[ear_index][0] / 4) / max(1, len(measured[ear_index][0]))
            cell = '%s %s (gaps %.0f %%)' % (who, kept, 100 * gaps)
            if sound == 'sweep':
                blocks = one_tone(ears[ear_index])
                cell += ', one tone in %.0f %% of blocks' % (100.0 * sum(blocks) / max(1, len(blocks)))
            cells.append(cell)
        print('loss rows, %s, %s (dropped %s of member 0\'s own packets, %s of what it receives): power kept, %s'
              % (name, label, dropped[0], dropped[1], '; '.join(cells)), flush=True)
    if chromium:
        os.killpg(chromium.pid, signal.SIGTERM)
    for p in (a, b):
        p.communicate()
    if player:
        player.stop()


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
    parser.add_argument('--latency-counts', default='3', help='member counts of the mouth-to-ear rows')
    parser.add_argument('--loss', default='', help='shares of member 0\'s packets to drop, e.g. 0.05,0.1,0.2')
    # The codec's voice detector takes a steady tone below about 400 Hz for no speech and sends no
    # copies for it (300 and 350 Hz: none; 400 Hz and up: every packet): the loss rows measured bare
    # concealment there, not what a speaking member gets.
    parser.add_argument('--tone', type=int, default=440,
                        help="member 0's tone in Hz, the loss rows' signal (the others' are 400 Hz and up)")
    parser.add_argument('--signals', default='tone',
                        help="member 0's sounds of the loss rows: tone (--tone), low, mixed, sweep")
    parser.add_argument('--jitter', action='store_true', help='a loss row of 100 ms delay with 50 ms jitter too')
    parser.add_argument('--pin', help='processors to run on (taskset -c)')
    args = parser.parse_args()
    args.member = os.path.abspath(args.member)
    args.signals = [x for x in args.signals.split(',') if x]
    unknown = [x for x in args.signals if x != 'tone' and x not in SIGNALS]
    if unknown:
        parser.error('unknown signals: ' + ', '.join(unknown))
    if args.browser:
        ensure_browser()
    if args.pin and os.environ.get('MEETING_BENCH_PINNED') != '1':
        os.environ['MEETING_BENCH_PINNED'] = '1'
        os.execvp('taskset', ['taskset', '-c', args.pin, sys.executable] + sys.argv)
    enter_network()
    make_veth(bool(args.loss))
    print('load average %s at the start%s' % (load(), ', on processors ' + args.pin if args.pin else ''), flush=True)
    bench = Bench(args)
    try:
        bench.start()
        if not args.skip_latency:
            for count in [int(c) for c in args.latency_counts.split(',') if c]:
                latency(bench, count)
        for count in [int(c) for c in args.counts.split(',') if c]:
            cost(bench, count, args.browser)
        if args.loss:
            for sound in args.signals:
                loss(bench, [float(x) for x in args.loss.split(',') if x], sound)
    finally:
        print('load average %s at the end' % load(), flush=True)
        bench.stop()


if __name__ == '__main__':
    main()
