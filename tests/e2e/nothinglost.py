#!/usr/bin/env python3
"""Nothing lost, tried as a user's machine fails: two signed-in clients (Alice u1001 and Bob u1002)
against the test chat server under an Xvfb of their own (Carol u1003 too for offline), and one of

  kill       kill -9 of Alice at random moments of bursts of Bob's messages, restarts
  diskfull   Alice's home on a 20 MB tmpfs filled while messages come and go, then freed
             (a clean end and a kill -9 while full)
  damaged    each file of Alice's zdata/ cut short or with a byte flipped before a start
  unread     restarts with unread messages (SIGTERM and kill -9): title, chat-list badge
  sending    Alice's messages in the sending state at a kill (server stopped, or no connection)
  draft      a draft typed just before SIGTERM, the window idle or busy
  table      each table file (.ldb) of both databases cut, or 1 or 16 bytes flipped, before a start:
             the chats with Bob and the group whole, a message of Bob's then stored once
  quickquit  Bob's chat opened and the program ended 0.5 to 5 s later (SIGTERM, kill -9): no
             unread message after the restart
  offline    messages Alice sent while Carol was away, at Carol's first sign-in: in their order
  stranger   bursts of texts from Carol, whose keys Alice's client does not hold yet: stored, shown
             and counted unread
  cut        the path to the server cut for --cut seconds (both clients' packets and the server's
             dropped on the way, no change of the network the client could see), texts from both
             sides meanwhile: how long until Alice's client shows it lost the link, how long after
             the path is back until it is connected again, what the texts became (runs itself in a
             network namespace of its own: needs root, unshare -n)
  large      a changed-chats answer of hundreds of MB at the sign-in: the window's stalls, the memory
             at its peak and kept (a Release build will do)
  flood      --burst texts from Bob into Alice's chat with him closed, then open in the active
             window (the user at the window): the time from the first text sent until the client
             has the last (open: and the server each read receipt), the client's CPU over it, the
             chat's unread count while they came and at the end, whether the view shows the last
  readopen   Bob's chat open, a text of his shown, kill -9 --waits seconds later (and --away texts
             of his while the client is off): after the restart only those are unread here, and at
             the server nothing more once the chat is in step
  readways   Bob's texts read each way a chat is read (as they come, opened, window activated), the
             client ended by SIGTERM or kill -9 a moment later, --away texts while it is off: the
             count after the restart here, at the server and in another session of Alice's
  cutclear   Bob's chat left while the path to the server is cut for --cut seconds, five texts of
             his meanwhile: unread here, in Alice's other session and at the server (needs root)
  receiptkill  --receipts unread texts, the chat opened and the client killed -9 --kill-at seconds
             later, mid-walk of the read receipts: after the restart each text had one read receipt
             and one delivery receipt
  signinkill the first sign-in with --chats friends' chats ended by kill -9 or SIGTERM
             (--signin-kills), then two restarts: the chats whose keys the client lacks, beside a
             sign-in not ended
  serverkill the chat server killed -9 three times just after a burst, while the client takes it in
  mixed      --kills kill -9 at random moments while Bob writes to Alice and the group and Alice types
  catchup    texts that came while the client was off, the client killed -9 while it catches up
  update     an update package served on the loopback past the package bound (length declared, and
             none): memory at the peak and kept, against a start with no package
  lasttext   a long last text (--sizes MB) kept while away: Bob's chat listed after the sign-in?
  picture    --picture (many pixels in few bytes) as an avatar and as a page card's picture: stalls
             and memory kept, against the same without it
  receiptreset, burstkill, fullreceipts, signinfull
             receipts across a reset that drops what the server's system took, kills inside bursts
             over a catch-up page and full disks, and a first sign-in on a full disk (their own file,
             nothinglost_receipts.py)

Each prints, per run, what Bob's messages became in Alice's client and Alice's in Bob's: sent (the
server took), stored (the client's store holds), shown (in the chat as its screen pages it, from the
newest message back), lost (sent but not shown) and duplicated (shown twice), with what the user
was told. Screenshots and logs stay in the data folder.

  tests/e2e/nothinglost.py --program build/test/bin/pexichat --port-base 27700 kill

The program must answer the test probe (tests/e2e/clientprobe.cpp): a test build, or the benchmark
build, which carries it too. Needs root for the tmpfs of diskfull (a private mount namespace,
unshare -m). Port bases best below the ephemeral range (32768 on): a port of its own taken by some
connection's end stops a run.
"""

import argparse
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

from xdisplay import Display

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ALICE, BOB = 'u1001', 'u1002'
CAROL = 'u1003'
GROUP = 'u1001_1'  # Alice's, Bob's and Carol's
WORKING = '.Dorvatine Desktop'


def log(text):
    print(text, flush=True)


def wait_for(predicate, timeout, step=0.2):
    end = time.monotonic() + timeout
    while True:
        result = predicate()
        if result or time.monotonic() > end:
            return result
        time.sleep(step)


class Server:
    def __init__(self, data, base, config=None):
        self.data = os.path.join(data, 'server')
        self.base = base
        self.config = config
        self.control_port = base + 2
        self.log = open(os.path.join(data, 'server.log'), 'a')
        self.process = None
        self.start()

    def start(self):
        self.process = subprocess.Popen(
            ['/usr/bin/python3', os.path.join(ROOT, 'tests/testserver/pexiserver.py'), '--data', self.data,
             '--http-port', str(self.base), '--xmpp-port', str(self.base + 1),
             '--control-port', str(self.control_port),
             '--token-service', '%d=%s' % (self.base + 3, ALICE), '--token-service', '%d=%s' % (self.base + 4, BOB),
             '--token-service', '%d=%s' % (self.base + 5, CAROL)]
            + (['--config', self.config] if self.config else []),
            stdout=self.log, stderr=subprocess.STDOUT)
        if not wait_for(lambda: os.path.exists(os.path.join(self.data, 'server.json')) and self.ready(), 60, 0.3):
            raise RuntimeError('the test chat server did not start (ports %d.. taken?)' % self.base)

    def ready(self):
        try:
            self.state()
            return True
        except OSError:
            return False

    def http(self, path, body=None):
        request = urllib.request.Request('http://127.0.0.1:%d%s' % (self.control_port, path),
                                         data=None if body is None else json.dumps(body).encode(),
                                         headers={'Content-Type': 'application/json'})
        with urllib.request.urlopen(request, timeout=600) as reply:
            return json.loads(reply.read().decode() or '{}')

    def control(self, command):
        return self.http('/control', command)

    def state(self):
        return self.http('/state')

    def online(self):
        return set(self.state().get('online', []))

    def messages(self, sender, target):
        """The messages the server took from sender to target, in order, id -> body."""
        result = {}
        for message in self.state().get('messages', []):
            if message.get('from') == sender and message.get('to') == target:
                result[message['id']] = message.get('body', '')
        return result

    def pause(self, paused):
        os.kill(self.process.pid, signal.SIGSTOP if paused else signal.SIGCONT)

    def stop(self):
        self.process.terminate()
        self.process.wait(20)


class Client:
    def __init__(self, run, name, user, token_port, namespace=None):
        self.run, self.name, self.user, self.token_port = run, name, user, token_port
        self.namespace = namespace  # the pid of a process whose mount namespace it runs in
        self.home = os.path.join(run.data, name)
        # Short: the single-instance socket's name in it must fit a socket address.
        self.runtime = tempfile.mkdtemp(prefix='nl-%s-' % name)
        os.makedirs(self.home, exist_ok=True)
        self.probe_path = os.path.join(self.runtime, 'probe')
        bus = subprocess.run(['dbus-daemon', '--session', '--fork', '--print-address=1', '--print-pid=1'],
                             capture_output=True, text=True, check=True).stdout.split('\n')
        self.bus_address, self.bus_pid = bus[0].strip(), int(bus[1])
        self.process = None
        self.starts = 0

    def start(self, wait=True):
        env = dict(os.environ)
        env.update({'HOME': self.home, 'DBUS_SESSION_BUS_ADDRESS': self.bus_address,
                    'PEXI_TOKEN_SERVICE_PORT': str(self.token_port), 'PEXI_TEST_PROBE': self.probe_path,
                    'QT_QPA_PLATFORM': 'xcb', 'SDL_VIDEODRIVER': 'dummy', 'QT_XCB_GL_INTEGRATION': 'none',
                    'XDG_RUNTIME_DIR': self.runtime,
                    'ASAN_OPTIONS': 'detect_leaks=0:abort_on_error=0'})
        command = [os.path.join(self.run.data, 'program', 'pexichat')]
        if self.namespace:
            command = ['nsenter', '-t', str(self.namespace), '-m', '--'] + command
        self.starts += 1
        output = open(os.path.join(self.run.data, '%s.log' % self.name), 'a')
        output.write('\n===== start %d =====\n' % self.starts)
        output.flush()
        self.process = subprocess.Popen(command, env=env, stdout=output, stderr=subprocess.STDOUT,
                                        cwd=self.run.data)
        if wait and not self.wait_signed_in():
            raise RuntimeError('%s did not sign in (see %s.log)' % (self.name, self.name))

    def running(self):
        return self.process is not None and self.process.poll() is None

    def wait_signed_in(self, timeout=120):
        def signed_in():
            if not self.running():
                return False
            state = self.probe()
            return state.get('screen') == 'main' and self.user in self.run.server.online()
        return wait_for(signed_in, timeout, 0.5)

    def ask(self, line, timeout=30):
        try:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
                connection.settimeout(timeout)
                connection.connect(self.probe_path)
                connection.sendall(line.encode() + b'\n')
                data = b''
                while not data.endswith(b'\n'):
                    chunk = connection.recv(1 << 20)
                    if not chunk:
                        break
                    data += chunk
                return json.loads(data.decode() or '{}')
        except (OSError, ValueError):
            return {}

    def probe(self):
        return self.ask('state')

    def chain(self, peer):
        return self.ask('chain ' + peer).get('messages')

    def stored(self, ids):
        if not ids:
            return 0
        answer = self.ask('stored ' + ' '.join(ids), 60)
        return answer.get('stored', -1)

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait(20)

    def term(self, timeout=30):
        self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(20)
            return None

    def window(self):
        found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(self.process.pid)],
                               capture_output=True, text=True).stdout.split()
        return found[-1] if found else None

    def activate(self):
        window = self.window()
        if window:
            subprocess.run(['xdotool', 'windowactivate', '--sync', window], timeout=10, capture_output=True)
            time.sleep(0.3)
        return window

    def place(self, x, width=880, height=900):
        window = self.window()
        if window:
            subprocess.run(['xdotool', 'windowsize', '--sync', window, str(width), str(height)], timeout=10)
            subprocess.run(['xdotool', 'windowmove', '--sync', window, str(x), '20'], timeout=10)

    def click(self, x, y):
        window = self.activate()
        subprocess.run(['xdotool', 'mousemove', '--window', window, str(x), str(y)], timeout=10)
        time.sleep(0.2)
        subprocess.run(['xdotool', 'click', '1'], timeout=10)
        time.sleep(0.4)

    def open_chat(self, peer):
        """Clicks the chat's row in the list; true once it is the open chat."""
        for _ in range(3):
            rows = [row for row in self.probe().get('rows', []) if row.get('peer') == peer]
            if rows:
                row = rows[0]
                self.click(row['x'] + row['w'] // 2, row['y'] + row['h'] // 2)
            if wait_for(lambda: self.probe().get('open') == peer, 10):
                return True
        return False

    def type(self, text, enter=True):
        self.activate()
        subprocess.run(['xdotool', 'type', '--delay', '40', text], timeout=60)
        if enter:
            subprocess.run(['xdotool', 'key', 'Return'], timeout=10)
        time.sleep(0.2)

    def told(self):
        state = self.probe()
        return state.get('noticeText') or state.get('boxText') or state.get('tipText') or ''

    def stop_bus(self):
        try:
            os.kill(self.bus_pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        shutil.rmtree(self.runtime, ignore_errors=True)


def screenshot(run, name):
    path = os.path.join(run.data, name)
    # ImageMagick's grabber, else FFmpeg's: a machine without either still gets the counts, only not
    # the pictures.
    if shutil.which('import'):
        subprocess.run(['import', '-window', 'root', path], timeout=30, capture_output=True)
    elif shutil.which('ffmpeg'):
        subprocess.run(['ffmpeg', '-loglevel', 'error', '-y', '-f', 'x11grab', '-i', os.environ['DISPLAY'],
                        '-frames:v', '1', path], timeout=30, capture_output=True)
    else:
        log('no screenshot %s: neither ImageMagick\'s import nor FFmpeg is installed' % name)
    return path


class Run:
    def __init__(self, args, scenario):
        self.program = os.path.abspath(args.program)
        self.data = os.path.abspath(os.path.join(args.data, scenario))
        shutil.rmtree(self.data, ignore_errors=True)
        os.makedirs(self.data)
        self.base = args.port_base
        self.display = None
        self.server = None
        self.clients = []
        self.holders = []
        self.config = None

    def friends(self, count):
        """The server gets count more friends of Alice's (u20000 on), each with a chat of its own."""
        sys.path.insert(0, os.path.join(ROOT, 'tests/testserver'))
        import pexiserver
        config = {key: list(pexiserver.DEFAULT_CONFIG[key]) for key in ('accounts', 'friends')}
        users = ['u%d' % (20000 + i) for i in range(count)]
        config['accounts'] += [{'user': user, 'nickname': 'Member %s' % user} for user in users]
        config['friends'] += [[ALICE, user] for user in users]
        self.config = os.path.join(self.data, 'organisation.json')
        with open(self.config, 'w') as f:
            json.dump(config, f)
        return users

    def __enter__(self):
        self.display = Display(self.data)
        log('display %s' % self.display.name)
        self.server = Server(self.data, self.base, self.config)
        self.program_folder()
        return self

    def __exit__(self, *exc):
        for client in self.clients:
            if client.running():
                client.term(10)
            client.stop_bus()
        for holder in self.holders:
            holder.kill()
            holder.wait()
        if self.server:
            self.server.stop()
        if self.display:
            self.display.stop()

    def program_folder(self):
        folder = os.path.join(self.data, 'program')
        os.makedirs(folder)
        shutil.copy(self.program, os.path.join(folder, 'pexichat'))
        source = os.path.dirname(self.program)
        for name in os.listdir(source):
            if name.startswith('pexichat-') and name.endswith('.so'):
                os.symlink(os.path.join(source, name), os.path.join(folder, name))
        for name in ('server_host', 'deployment.json'):
            shutil.copy(os.path.join(self.server.data, name), folder)
        with open(os.path.join(self.server.data, 'server.json')) as f:
            host = json.load(f)['host']
        deployment = os.path.join(folder, 'deployment.json')
        with open(deployment) as f:
            values = json.load(f)
        values['reachabilityHost'] = host
        with open(deployment, 'w') as f:
            json.dump(values, f, indent=1)

    def client(self, name, user, namespace=None):
        port = self.base + {ALICE: 3, BOB: 4, CAROL: 5}[user]
        client = Client(self, name, user, port, namespace)
        self.clients.append(client)
        return client

    def two_clients(self, alice_namespace=None):
        alice = self.client('alice', ALICE, alice_namespace)
        bob = self.client('bob', BOB)
        alice.start()
        bob.start()
        alice.place(0)
        bob.place(900)
        return alice, bob

    def tmpfs_holder(self, path, size_mb):
        """A process in a mount namespace of its own with a tmpfs at path; its pid."""
        os.makedirs(path, exist_ok=True)
        holder = subprocess.Popen(['unshare', '-m', '--propagation', 'private', 'sh', '-c',
                                   'mount -t tmpfs -o size=%dm tmpfs "$1" && echo mounted && exec sleep 100000'
                                   % size_mb, 'holder', path], stdout=subprocess.PIPE, text=True)
        if holder.stdout.readline().strip() != 'mounted':
            raise RuntimeError('no tmpfs (needs root)')
        self.holders.append(holder)
        return holder.pid


def tally(client, peer, sent):
    """What the sent messages (id -> text) became in the client's chat with peer."""
    chain = client.chain(peer) or []
    shown_ids = [entry[0] for entry in chain]
    texts = [entry[1] for entry in chain]
    shown = set(shown_ids) & set(sent)
    wanted = set(sent.values())
    duplicated = sum(1 for text in set(texts) if text in wanted and texts.count(text) > 1) + \
        (len(shown_ids) - len(set(shown_ids)))
    counts = {'sent': len(sent), 'stored': client.stored(list(sent)), 'shown': len(shown),
              'lost': len(sent) - len(shown), 'duplicated': duplicated}
    if counts['lost']:
        # Where the walk from the newest message back stopped, and what it did not reach.
        answer = client.ask('chain ' + peer) or {}
        counts['stoppedAt'] = answer.get('stoppedAt', '')
        counts['missing'] = sorted(sent[i] for i in set(sent) - shown)[:5]
    return counts


def settle(client, peer, sent, timeout):
    """Until every sent message is in the chat (or the time is up); the tally."""
    def done():
        chain = client.chain(peer)
        return chain is not None and set(sent) <= {entry[0] for entry in chain}
    wait_for(done, timeout, 1.0)
    time.sleep(2)
    return tally(client, peer, sent)


def row(label, counts, extra=''):
    if counts.get('lost'):
        extra += ' (the chain stops at %r; not shown: %s)' % (counts.get('stoppedAt'), counts.get('missing'))
    return '%-34s sent %5d  stored %5d  shown %5d  lost %5d  duplicated %4d  %s' % (
        label, counts['sent'], counts['stored'], counts['shown'], counts['lost'], counts['duplicated'], extra)


# --- kill -9 at random moments of bursts --------------------------------------------------------

def scenario_kill(args):
    random.seed(args.seed)
    with Run(args, 'kill') as run:
        alice, bob = run.two_clients()
        total = 0
        for burst in range(args.rounds):
            count = args.burst
            moment = random.uniform(0.2, 3.0)
            flood = threading.Thread(target=run.server.control, args=(
                {'action': 'flood', 'from': BOB, 'to': ALICE, 'count': count, 'body': 'burst %d text' % burst},))
            flood.start()
            time.sleep(moment)
            # How much of the burst had come when the kill came (the kill is mid-burst when some).
            held = len({entry[0] for entry in alice.chain(BOB) or []}) - total
            alice.kill()
            flood.join()
            total += count
            alice.start()
            sent = run.server.messages(BOB, ALICE)
            counts = settle(alice, BOB, sent, args.settle)
            log(row('burst %d, kill after %.2f s' % (burst, moment), counts, '%d of the burst in at the kill' % held))
        sent = run.server.messages(BOB, ALICE)
        alice.term()
        alice.start()
        final = settle(alice, BOB, sent, args.settle)
        log(row('Alice after a last restart', final, 'unread %s, title %r' % (
            (alice.ask('chain ' + BOB) or {}).get('unread'), alice.probe().get('title'))))
        log(row('Bob (his own copies)', settle(bob, ALICE, sent, 30)))
        screenshot(run, 'kill-final.png')


# --- a full disk ---------------------------------------------------------------------------------

def fill(client, holder):
    """Fills the tmpfs of client's home to the last byte."""
    target = os.path.join(client.home, 'filler')
    subprocess.run(['nsenter', '-t', str(holder), '-m', '--', 'sh', '-c',
                    'dd if=/dev/zero of="$1" bs=64k 2>/dev/null; sync', 'fill', target])
    usage = subprocess.run(['nsenter', '-t', str(holder), '-m', '--', 'df', '-k', client.home],
                           capture_output=True, text=True).stdout.split('\n')[1].split()
    return int(usage[3])


def free(client, holder):
    subprocess.run(['nsenter', '-t', str(holder), '-m', '--', 'rm', '-f', os.path.join(client.home, 'filler')])


def scenario_diskfull(args):
    for variant in ('freed', 'killed while full'):
        with Run(args, 'diskfull-' + variant.split()[0]) as run:
            holder = run.tmpfs_holder(os.path.join(run.data, 'alice'), 20)
            alice, bob = run.two_clients(holder)
            run.server.control({'action': 'flood', 'from': BOB, 'to': ALICE, 'count': 200, 'body': 'before full'})
            before = run.server.messages(BOB, ALICE)
            log(row('%s: before the disk fills' % variant, settle(alice, BOB, before, 60)))
            alice.open_chat(BOB)
            left = fill(alice, holder)
            log('%s: disk filled, %d KB left' % (variant, left))
            # A line being typed as the notice comes: it goes on into the composer and is sent whole.
            typing = threading.Thread(target=alice.type, args=('typed as the notice came ' + 'x' * 60,))
            typing.start()
            run.server.control({'action': 'flood', 'from': BOB, 'to': ALICE, 'count': 300, 'body': 'while full'})
            typing.join()
            sent = run.server.messages(BOB, ALICE)
            live = settle(alice, BOB, sent, 90)
            told = wait_for(alice.told, 20)
            log(row('%s: while full' % variant, live, 'told: %r' % told))
            screenshot(run, 'diskfull-%s-told.png' % variant.split()[0])
            # Alice answers while the disk is full, typed in her window: the notice takes no key.
            for i in range(5):
                alice.type('typed while full %d' % i)
            log('%s: composer after typing %r, still told: %r' % (variant, alice.probe().get('composer'), alice.told()[:30]))
            if variant == 'freed':
                free(alice, holder)
                time.sleep(12)  # the databases are tried again every 5 s
                run.server.control({'action': 'flood', 'from': BOB, 'to': ALICE, 'count': 100, 'body': 'after free'})
                sent = run.server.messages(BOB, ALICE)
                log(row('%s: space back' % variant, settle(alice, BOB, sent, 60)))
                alice.term()
            else:
                alice.kill()
                free(alice, holder)
            alice.start()
            sent = run.server.messages(BOB, ALICE)
            log(row('%s: Alice after a restart' % variant, settle(alice, BOB, sent, 90),
                    'told now: %r' % alice.told()))
            mine = run.server.messages(ALICE, BOB)
            log(row('%s: Alice\'s typed, in her chat' % variant, settle(alice, BOB, mine, 30)))
            log(row('%s: Alice\'s typed, at Bob' % variant, settle(bob, ALICE, mine, 30)))
            screenshot(run, 'diskfull-%s-after.png' % variant.split()[0])


# --- damaged files -------------------------------------------------------------------------------

def damage(path, how):
    size = os.path.getsize(path)
    if how == 'cut':
        with open(path, 'r+b') as f:
            f.truncate(size // 2)
    elif how == 'flip16':
        # 16 bytes, as a bad sector of a disk would spoil them.
        with open(path, 'r+b') as f:
            f.seek(size // 2)
            data = f.read(16)
            f.seek(size // 2)
            f.write(bytes(b ^ 0xff for b in data))
    else:
        with open(path, 'r+b') as f:
            f.seek(size // 2)
            byte = f.read(1)
            f.seek(size // 2)
            f.write(bytes([(byte[0] if byte else 0) ^ 0x5a]))


def scenario_damaged(args):
    with Run(args, 'damaged') as run:
        alice, bob = run.two_clients()
        run.server.control({'action': 'flood', 'from': BOB, 'to': ALICE, 'count': 60, 'body': 'history'})
        alice.open_chat(BOB)
        for i in range(10):
            alice.type('reply %d' % i)
        sent = run.server.messages(BOB, ALICE)
        mine = run.server.messages(ALICE, BOB)
        both = dict(sent, **mine)
        log(row('before any damage', settle(alice, BOB, both, 60)))
        # The tables are written out: a clean end, then a start and end more to compact the logs.
        alice.term()
        pristine = os.path.join(run.data, 'alice-pristine')
        shutil.copytree(alice.home, pristine, symlinks=True)
        zdata = os.path.join(pristine, WORKING, 'zdata')
        files = []
        for folder, _, names in os.walk(zdata):
            for name in sorted(names):
                if name != 'LOCK':
                    files.append(os.path.relpath(os.path.join(folder, name), zdata))
        log('%d files in zdata/' % len(files))
        summary = {'starts': 0, 'signed in': 0, 'whole': 0, 'told': 0}
        for name in files:
            if args.only and args.only not in name:
                continue
            for how in ('cut', 'flip'):
                if os.path.getsize(os.path.join(zdata, name)) == 0:
                    continue
                shutil.rmtree(alice.home)
                shutil.copytree(pristine, alice.home, symlinks=True)
                damage(os.path.join(alice.home, WORKING, 'zdata', name), how)
                summary['starts'] += 1
                alice.start(wait=False)
                signed = alice.wait_signed_in(120)
                if not signed:
                    log('%-60s %s: NOT SIGNED IN' % (name, how))
                    if alice.running():
                        alice.kill()
                    continue
                summary['signed in'] += 1
                time.sleep(3)
                told = alice.told()
                counts = settle(alice, BOB, both, 40)
                summary['whole'] += counts['lost'] == 0 and counts['duplicated'] == 0
                summary['told'] += bool(told)
                log(row('%s %s' % (name[-40:], how), counts, 'told: %r' % told[:60]))
                if counts['lost'] and args.shots:
                    screenshot(run, 'damaged-%s-%s.png' % (name.replace('/', '_'), how))
                alice.term()
        log('damaged starts: %(starts)d, signed in %(signed in)d, whole %(whole)d, told %(told)d' % summary)


# --- damaged tables --------------------------------------------------------------------------

def key_queries(run, kind='friendkeysbundlequery'):
    return sum(1 for entry in run.server.state().get('iqs', []) if entry.startswith(kind + '#'))


def received_lines(client, message_id):
    """How often the client logged the message as received, over all its starts."""
    count = 0
    for folder, _, names in os.walk(os.path.join(client.home, WORKING)):
        for name in names:
            if name.endswith('.txt') or name.endswith('.log'):
                try:
                    with open(os.path.join(folder, name), errors='replace') as f:
                        count += sum(1 for line in f if ('message received: ' + message_id) in line)
                except OSError:
                    pass
    return count


def scenario_table(args):
    """Each table file (.ldb) of both of Alice's databases cut in half or with a byte flipped: her chat
    with Bob and the group come back whole, and a message Bob sends then is stored and shown once."""
    with Run(args, 'table') as run:
        alice, bob = run.two_clients()
        run.server.control({'action': 'flood', 'from': BOB, 'to': ALICE, 'count': 60, 'body': 'history'})
        run.server.control({'action': 'flood', 'from': BOB, 'to': GROUP, 'count': 10, 'body': 'group history'})
        alice.open_chat(BOB)
        alice.type('reply 0')
        alice.type('reply 1')
        single = dict(run.server.messages(BOB, ALICE), **run.server.messages(ALICE, BOB))
        group = run.server.messages(BOB, GROUP)
        log(row('before any damage, Bob', settle(alice, BOB, single, 60)))
        log(row('before any damage, group', settle(alice, GROUP, group, 60)))
        # A clean end, and a start and end more: LevelDB writes the first run's log out as a table
        # when it opens the database again.
        alice.term()
        alice.start()
        settle(alice, BOB, single, 60)
        alice.term()
        pristine = os.path.join(run.data, 'alice-pristine')
        shutil.copytree(alice.home, pristine, symlinks=True)
        zdata = os.path.join(pristine, WORKING, 'zdata')
        tables = []
        for folder, _, names in os.walk(zdata):
            for name in sorted(names):
                if name.endswith('.ldb') or name.endswith('.sst'):
                    tables.append(os.path.relpath(os.path.join(folder, name), zdata))
        log('%d tables in zdata/: %s' % (len(tables), ', '.join(tables)))
        summary = {'starts': 0, 'whole': 0, 'told': 0}
        for name in tables:
            if args.only and args.only not in name:
                continue
            for how in ('cut', 'flip', 'flip16'):
                shutil.rmtree(alice.home)
                shutil.copytree(pristine, alice.home, symlinks=True)
                damage(os.path.join(alice.home, WORKING, 'zdata', name), how)
                summary['starts'] += 1
                alice.start(wait=False)
                if not alice.wait_signed_in(120):
                    log('%-60s %s: NOT SIGNED IN' % (name, how))
                    if alice.running():
                        alice.kill()
                    continue
                told = wait_for(alice.told, 5)
                label = '%s %s' % (name[-36:], how)
                rows = {r.get('peer') for r in alice.probe().get('rows', [])}
                wait_for(lambda: {BOB, GROUP} <= {r.get('peer') for r in alice.probe().get('rows', [])}, 30)
                rows = {r.get('peer') for r in alice.probe().get('rows', [])}
                counts = settle(alice, BOB, single, 40)
                group_counts = settle(alice, GROUP, group, 20)
                # A message of Bob's now: stored once, shown once, with at most one key query for him.
                queries = key_queries(run)
                sent = run.server.control({'action': 'message', 'from': BOB, 'to': ALICE, 'body': 'after %s' % label})
                fresh = {sent['id']: 'after %s' % label}
                fresh_counts = settle(alice, BOB, fresh, 30)
                time.sleep(2)
                queries = key_queries(run) - queries
                received = received_lines(alice, sent['id'])
                # A damaged block of the message database may be read only when the chat is paged.
                told = told or alice.told()
                whole = all(c['lost'] == 0 and c['duplicated'] == 0 for c in (counts, group_counts, fresh_counts))
                whole = whole and BOB in rows and GROUP in rows
                summary['whole'] += whole
                summary['told'] += bool(told)
                log(row(label + ', Bob', counts, 'rows: Bob %s, group %s; told: %r' % (
                    BOB in rows, GROUP in rows, told[:40])))
                log(row(label + ', group', group_counts))
                log(row(label + ', a new one', fresh_counts, 'logged received %d times, %d key queries' % (
                    received, queries)))
                alice.term()
        log('damaged tables: %(starts)d starts, whole %(whole)d, told %(told)d' % summary)


# --- restart with unread messages ----------------------------------------------------------------

def scenario_unread(args):
    with Run(args, 'unread') as run:
        alice, bob = run.two_clients()
        run.server.control({'action': 'flood', 'from': BOB, 'to': ALICE, 'count': args.unread, 'body': 'unread'})
        sent = run.server.messages(BOB, ALICE)
        settle(alice, BOB, sent, 60)

        def seen(client):
            # The title as the X server has it (what a task bar shows), not only the window's own.
            window = client.window()
            title = subprocess.run(['xdotool', 'getwindowname', window], capture_output=True,
                                   text=True).stdout.strip() if window else None
            state = client.probe()
            chats = [chat for chat in state.get('chats', []) if chat.get('peer') == BOB]
            return title, state.get('unread'), chats[0].get('unread') if chats else None

        wait_for(lambda: seen(alice)[0] == 'PexiChat (%d)' % args.unread, 20)
        log('before: title %r, total %s, Bob\'s chat %s' % seen(alice))
        screenshot(run, 'unread-before.png')
        for how in ('SIGTERM', 'kill -9'):
            if how == 'SIGTERM':
                alice.term()
            else:
                alice.kill()
            alice.start()
            alice.place(0)
            time.sleep(8)
            log('after %s: title %r, total %s, Bob\'s chat %s' % ((how,) + seen(alice)))
            screenshot(run, 'unread-after-%s.png' % how.replace(' ', '').replace('-', ''))


# --- a chat read just before the program ends ----------------------------------------------------

def scenario_quickquit(args):
    """Bob's new messages read in Alice's window (the chat opened), and the program ended a moment
    later: after the restart the chat has no unread messages, here and on the server."""
    with Run(args, 'quickquit') as run:
        alice, bob = run.two_clients()
        run.server.control({'action': 'message', 'from': BOB, 'to': ALICE, 'body': 'Hi Alice'})
        wait_for(lambda: any(row.get('peer') == BOB for row in alice.probe().get('rows', [])), 30)
        variants = [('SIGTERM', 0.5), ('SIGTERM', 2.0), ('SIGTERM', 5.0), ('kill -9', 0.5), ('kill -9', 2.0)]
        for number, (how, pause) in enumerate(variants):
            run.server.control({'action': 'flood', 'from': BOB, 'to': ALICE, 'count': 3,
                                'body': 'round %d unread' % number})
            sent = run.server.messages(BOB, ALICE)
            settle(alice, BOB, sent, 30)
            before = (alice.ask('chain ' + BOB) or {}).get('unread')
            if not alice.open_chat(BOB):
                raise RuntimeError('Bob\'s chat did not open')
            time.sleep(pause)
            if how == 'SIGTERM':
                alice.term()
            else:
                alice.kill()
            alice.start()
            alice.place(0)
            counts = settle(alice, BOB, sent, 30)
            time.sleep(5)
            unread = (alice.ask('chain ' + BOB) or {}).get('unread')
            title = alice.probe().get('title')
            log(row('%s %.1f s after the chat opened' % (how, pause), counts,
                    'unread %s before, %s after the restart, title %r' % (before, unread, title)))


# --- messages that came while the recipient was away ---------------------------------------------

def scenario_offline(args):
    """Messages Alice sent while Carol had never signed in: at Carol's first sign-in her chat with
    Alice shows them in their order (the newest came first, the others with the pull it set off),
    and so after a restart."""
    with Run(args, 'offline') as run:
        stored = run.server.control({'action': 'store', 'from': ALICE, 'to': CAROL, 'count': 3, 'body': 'while away'})
        ids = stored.get('ids', [])
        texts = {i: 'while away %d' % (n + 1) for n, i in enumerate(ids)}
        carol = run.client('carol', CAROL)
        carol.start()
        carol.place(0)

        def shown():
            chats = [chat for chat in carol.probe().get('chats', []) if chat.get('peer') == ALICE]
            return [m.get('id') for m in (chats[0].get('messages', []) if chats else []) if m.get('id') in texts]

        for moment in ('first sign-in', 'chat opened', 'after a restart'):
            if moment == 'chat opened':
                carol.open_chat(ALICE)
            elif moment == 'after a restart':
                carol.term()
                carol.start()
                carol.place(0)
                carol.open_chat(ALICE)
            wait_for(lambda: len(shown()) == len(ids), 30)
            order = shown()
            counts = tally(carol, ALICE, texts)
            log(row('%s' % moment, counts, 'shown in order: %s (%s)' % (
                order == ids, ', '.join(texts[i].split()[-1] for i in order))))
        screenshot(run, 'offline-after.png')


# --- restart with messages in the sending state --------------------------------------------------

def scenario_sending(args):
    with Run(args, 'sending') as run:
        alice, bob = run.two_clients()
        run.server.control({'action': 'message', 'from': BOB, 'to': ALICE, 'body': 'Hi Alice'})
        wait_for(lambda: any(row.get('peer') == BOB for row in alice.probe().get('rows', [])), 30)
        if not alice.open_chat(BOB):
            raise RuntimeError('Bob\'s chat did not open')
        for variant in ('server stalled', 'offline'):
            if variant == 'server stalled':
                run.server.pause(True)
            else:
                run.server.control({'action': 'streams', 'open': False})
                run.server.control({'action': 'drop', 'user': ALICE})
                wait_for(lambda: ALICE not in run.server.online(), 20)
            texts = ['%s %d' % (variant, i) for i in range(5)]
            for text in texts:
                alice.type(text)

            def typed():
                chain = alice.chain(BOB) or []
                return {entry[1]: entry for entry in chain if entry[1] in texts}
            wait_for(lambda: len(typed()) == 5, 20)
            log('%s: typed 5, states %s' % (variant, [entry[2] for entry in typed().values()]))
            alice.kill()
            if variant == 'server stalled':
                run.server.pause(False)
            else:
                run.server.control({'action': 'streams', 'open': True})
            time.sleep(2)
            alice.start()
            alice.place(0)
            alice.open_chat(BOB)
            started = time.monotonic()
            wait_for(lambda: len(typed()) == 5 and all(entry[2] == 1 for entry in typed().values()), 75)
            settled = time.monotonic() - started
            now = typed()
            states = [entry[2] for entry in now.values()]
            ids = {entry[0]: text for text, entry in now.items()}
            records = [m for m in run.server.state().get('messages', []) if m.get('from') == ALICE]
            taken = [m['id'] for m in records if m['id'] in ids]
            repeats = [m['id'] for m in run.server.state().get('repeats', []) if m['id'] in ids]
            at_bob = settle(bob, ALICE, ids, 30)
            log(row('%s: at Bob' % variant, at_bob, 'server took %d (%d distinct), sent again %d' % (
                len(taken), len(set(taken)), len(repeats))))
            log(row('%s: in Alice\'s chat' % variant, tally(alice, BOB, ids),
                    'states %s (1 sent) %.0f s after the chat opened' % (states, settled)))
            screenshot(run, 'sending-%s.png' % variant.split()[0])


# --- a draft at a forced quit --------------------------------------------------------------------

def scenario_draft(args):
    with Run(args, 'draft') as run:
        alice, bob = run.two_clients()
        run.server.control({'action': 'message', 'from': BOB, 'to': ALICE, 'body': 'Hi Alice'})
        wait_for(lambda: any(row.get('peer') == BOB for row in alice.probe().get('rows', [])), 30)
        # How the client ends, and how long after the last key.
        # The busy ones last: the long text stays in the chat and slows every later start.
        # "cleared": a draft stored, then the composer emptied: it stays empty after the restart.
        variants = [('SIGTERM', 'idle', 0.3), ('kill -9', 'idle', 0.1), ('kill -9', 'idle', 0.3),
                    ('kill -9', 'idle', 0.6), ('kill -9', 'idle', 1.5), ('kill -9', 'idle', 3.0),
                    ('kill -9', 'typing', 0.1), ('kill -9', 'cleared', 0.2), ('kill -9', 'cleared', 0.4),
                    ('kill -9', 'cleared', 2.0), ('SIGTERM', 'busy', 0.3), ('kill -9', 'busy', 3.0)]
        kept = 0
        for how, load, pause in variants:
            alice.open_chat(BOB)
            text = 'draft %s %s %d' % (how.replace(' ', ''), load, random.randrange(1000))
            if load == 'typing':
                # Still typing when the kill comes: a text that takes longer than the 5 s a draft may wait.
                text += ' ' + ' '.join('word%d' % i for i in range(70))
            alice.type(text, enter=False)
            if load == 'cleared':
                time.sleep(1.5)
                subprocess.run(['xdotool', 'key', 'ctrl+a', 'BackSpace'])
                text = ''
            if load == 'busy':
                # The window's thread lays out a long text of links when the signal comes.
                run.server.control({'action': 'message', 'from': BOB, 'to': ALICE,
                                    'body': ' '.join('www.example%d.com/x' % i for i in range(20000))})
            time.sleep(pause)
            started = time.monotonic()
            if how == 'SIGTERM':
                code = alice.term()
            else:
                alice.kill()
                code = -9
            ended = time.monotonic() - started
            alice.start()
            alice.place(0)
            alice.open_chat(BOB)
            wait_for(lambda: alice.probe().get('composer') == text, 5)
            composer = alice.probe().get('composer') or ''
            kept += composer == text
            if composer != text and composer and text.startswith(composer):
                composer += '  (%d of %d characters)' % (len(composer), len(text))
            log('%-8s %s, %.1f s after the last key: ended in %.1f s (%s), composer after the restart %r%s' % (
                how, load, pause, ended, code, composer, '' if composer == text else
                '  BROUGHT BACK (cleared)' if not text else '  LOST (typed %r)' % text))
            # Cleared for the next variant.
            alice.activate()
            subprocess.run(['xdotool', 'key', 'ctrl+a', 'BackSpace'])
            time.sleep(2.5)
        log('drafts as left: %d of %d' % (kept, len(variants)))


def cpu_seconds(pid):
    """User and system time of the process so far."""
    with open('/proc/%d/stat' % pid) as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')


def scenario_flood(args):
    count = args.burst
    for opened in (False, True):
        with Run(args, 'flood-%s' % ('open' if opened else 'closed')) as run:
            alice = run.client('alice', ALICE)
            alice.start()
            alice.place(0)
            run.server.control({'action': 'message', 'from': BOB, 'to': ALICE, 'body': 'hello'})
            wait_for(lambda: alice.ask('last ' + BOB).get('last') == 'hello', 60)
            if opened and not alice.open_chat(BOB):
                log('Bob\'s chat did not open')
                return
            alice.activate()
            time.sleep(3)

            def receipts():
                return run.server.control({'action': 'controls', 'kind': 'read_receipts', 'from': ALICE})['count']
            before = receipts()
            last = 'burst %d' % (count - 1)
            flood = threading.Thread(target=run.server.control, args=(
                {'action': 'flood', 'from': BOB, 'to': ALICE, 'count': count, 'body': 'burst'},))
            cpu = cpu_seconds(alice.process.pid)
            start = time.monotonic()
            flood.start()
            most = 0
            moved = start
            shown = None
            # (time, CPU) every fifth of a second: the burst's work is done when the client has had
            # a second with almost nothing to do.
            samples = [(start, cpu)]
            while True:
                now = time.monotonic()
                samples.append((now, cpu_seconds(alice.process.pid)))
                if shown is None:
                    state = alice.ask('last ' + BOB)
                    most = max(most, state.get('unread', 0))
                    if state.get('last') == last and (not opened or receipts() - before >= count):
                        shown = now - start
                elif len(samples) > 6 and samples[-1][1] - samples[-6][1] < 0.05:
                    break
                if now - start > 1800:
                    log('not through after 30 minutes')
                    break
                if now - moved > 5:
                    # The user at the window: a small move of the mouse over it now and then.
                    subprocess.run(['xdotool', 'mousemove_relative', '--', '1', '0'], timeout=10)
                    subprocess.run(['xdotool', 'mousemove_relative', '--', '-1', '0'], timeout=10)
                    moved = now
                time.sleep(0.2)
            # The end of the work: the last fifth of a second before the quiet that was busy.
            busy = [i for i in range(1, len(samples)) if samples[i][1] - samples[i - 1][1] > 0.02]
            done = samples[busy[-1]] if busy else samples[-1]
            seconds, used = done[0] - start, done[1] - cpu
            flood.join()
            state = alice.ask('last ' + BOB)
            screenshot(run, 'flood-%s.png' % ('open' if opened else 'closed'))
            log('%-7s %6d texts  last shown %6.1f s  done %6.1f s  CPU %6.1f s  unread at most %5d, at the end %5d  '
                'last in view %-5s receipts %d' % ('open' if opened else 'closed', count, shown or -1, seconds, used,
                                                    most, state.get('unread', -1), state.get('lastInView'),
                                                    receipts() - before))


# --- the path to the server cut ----------------------------------------------------------------

def cut_path(base, cut):
    """Drops (or lets through again) every packet to and from the chat server's ports, as a cut
    somewhere on the path would: a policy rule before the loopback's table, which the client's
    watch of the network does not hear of (it listens to links, addresses and routes). What is
    sent on a connection goes nowhere; a new connection is told the host is unreachable, as a
    router on the path would tell it (a blackhole's refusal, EINVAL, is no error a cut gives)."""
    rules = []
    for port in (base, base + 1):
        for side in ('dport', 'sport'):
            rules.append(['pref', '10', 'ipproto', 'tcp', side, str(port), 'unreachable'])
    for rule in rules:
        subprocess.run(['ip', 'rule', 'add' if cut else 'del'] + rule, check=True)


def scenario_cut(args):
    with Run(args, 'cut') as run:
        alice, bob = run.two_clients()
        run.server.control({'action': 'message', 'from': BOB, 'to': ALICE, 'body': 'before the cut'})
        wait_for(lambda: alice.ask('last ' + BOB).get('last') == 'before the cut', 60)
        if not alice.open_chat(BOB):
            raise RuntimeError('Bob\'s chat did not open')
        time.sleep(3)

        def connecting():
            return 'connectingRect' in alice.probe()
        if connecting():
            raise RuntimeError('Alice\'s client is not connected before the cut')
        cut_path(run.base, True)
        started = time.monotonic()
        noticed = None
        texts = ['cut %d' % i for i in range(3)]
        sent_from_bob = {}
        try:
            for i, text in enumerate(texts):
                alice.type(text)
                answer = run.server.control({'action': 'message', 'from': BOB, 'to': ALICE, 'body': 'bob cut %d' % i})
                sent_from_bob[answer.get('id')] = 'bob cut %d' % i
            while time.monotonic() - started < args.cut:
                if noticed is None and connecting():
                    noticed = time.monotonic() - started
                time.sleep(0.5)
        finally:
            cut_path(run.base, False)
        back = time.monotonic()
        wait_for(lambda: not connecting() and ALICE in run.server.online(), 180, 0.5)
        taken_up = time.monotonic() - back
        log('cut %d s: noticed after %s s, connected again %.1f s after the path was back' % (
            args.cut, '%.1f' % noticed if noticed is not None else 'never', taken_up))
        at_alice = settle(alice, BOB, sent_from_bob, 60)
        log(row('cut: Bob\'s texts in Alice\'s chat', at_alice))
        # Alice's texts as her chat has them (the server keeps them encrypted): id, text, state.
        def typed():
            return {entry[0]: entry for entry in alice.chain(BOB) or [] if entry[1] in texts}
        wait_for(lambda: len(typed()) == len(texts) and all(entry[2] == 1 for entry in typed().values()), 60)
        mine = typed()
        taken = {m['id'] for m in run.server.state().get('messages', []) if m.get('from') == ALICE} & set(mine)
        at_bob = settle(bob, ALICE, {i: entry[1] for i, entry in mine.items()}, 60)
        log(row('cut: Alice\'s texts at Bob', at_bob, 'typed %d, server took %d, states %s (1 sent)' % (
            len(texts), len(taken), [entry[2] for entry in mine.values()])))
        screenshot(run, 'cut.png')


def scenario_stranger(args):
    """Texts from Carol, whose keys Alice's client has never held, in bursts of each size: what
    Alice's chat with her holds, shows and counts unread once they are in, and the server's count."""
    for count in args.counts:
        with Run(args, 'stranger-%d' % count) as run:
            alice = run.client('alice', ALICE)
            alice.start()
            alice.place(0)
            started = time.monotonic()
            run.server.control({'action': 'flood', 'from': CAROL, 'to': ALICE, 'count': count, 'body': 'stranger'})
            sent = run.server.messages(CAROL, ALICE)
            counts = settle(alice, CAROL, sent, args.settle)
            took = time.monotonic() - started
            time.sleep(3)
            brief = alice.ask('last ' + CAROL)
            chain = alice.ask('chain ' + CAROL) or {}
            server = run.server.control({'action': 'unread', 'user': ALICE, 'peer': CAROL}).get('unread')
            log(row('%d texts from Carol' % count, counts,
                    'in %.1f s; unread: chat %s, store %s, total %s, server %s' % (
                        took, brief.get('unread'), chain.get('unread'), brief.get('total'), server)))
            alice.term()
            alice.start()
            time.sleep(5)
            brief = alice.ask('last ' + CAROL)
            log(row('%d texts from Carol, restarted' % count, tally(alice, CAROL, sent),
                    'unread: chat %s, total %s' % (brief.get('unread'), brief.get('total'))))


def status_kib(pid, field):
    try:
        with open('/proc/%d/status' % pid) as f:
            for line in f:
                if line.startswith(field):
                    return int(line.split()[1])
    except OSError:
        pass
    return -1


def scenario_large(args):
    """A changed-chats answer of hundreds of megabytes at the sign-in (Bob's chat with a last text of
    --large MB, kept by the server): the window's longest stalls (the client's own stall log), its
    peak memory and what it keeps once the sign-in is through. Works with a Release build (no probe:
    the sign-in is read from the log)."""
    run = Run(args, 'large')
    senders = run.friends(args.chats) if args.chats > 1 else [BOB]
    with run:
        unit = 'lorem ipsum dolor sit amet '
        body = unit * (args.large * 1024 * 1024 // len(unit))
        sent = run.server.control({'action': 'flood', 'senders': senders, 'to': ALICE, 'store': True,
                                   'count': 1, 'body': body})
        del body
        log('stored %s text(s) of %d MB' % (sent.get('sent', len(sent.get('ids', [])) or '?'), args.large))
        alice = run.client('alice', ALICE)
        os.environ['PEXI_STALL_LOG_MS'] = '50'
        started = time.time()
        alice.start(wait=False)
        path = os.path.join(run.data, 'alice.log')
        peak = 0

        def online():
            nonlocal peak
            peak = max(peak, status_kib(alice.process.pid, 'VmHWM:'))
            with open(path, errors='replace') as f:
                return 'online.' in f.read()
        def ended():
            with open(path, errors='replace') as f:
                return 'the sign-in stops' in f.read()
        if not wait_for(lambda: online() or ended(), 600, 0.2):
            raise RuntimeError('alice did not sign in (see alice.log)')
        # An answer past its bound is refused: the sign-in stops and says so; what it leaves held
        # is measured all the same.
        refused = ended()
        signed_in = time.time() - started
        # Settled: what the sign-in applies after it, then the memory it keeps.
        end = time.time() + 20
        while time.time() < end:
            peak = max(peak, status_kib(alice.process.pid, 'VmHWM:'))
            time.sleep(0.2)
        kept = status_kib(alice.process.pid, 'VmRSS:')
        with open(path, errors='replace') as f:
            stalls = sorted((int(word) for line in f if 'Stall: the window did not turn for' in line
                             for word in line.split() if word.isdigit()), reverse=True)
        with open(path, errors='replace') as f:
            text = f.read()
        links = text.count('xmpp connection established')
        log('large: %d MB text, %s after %.1f s, longest stalls %s ms, peak %d MB, kept %d MB; %d connections%s'
            % (args.large, 'the sign-in stopped' if refused else 'signed in', signed_in, stalls[:5], peak // 1024,
               kept // 1024, links, ', told %r' % alice.told()[:40] if refused else ''))
        alice.term()



# --- kills under mixed load, and a killed catch-up -----------------------------------------------

def scenario_mixed(args):
    """--kills kill -9 of Alice at random moments while Bob's texts come to her and to the group and
    she types into Bob's chat: every text the server took is in its chat once, at Alice and at Bob."""
    random.seed(args.seed)
    with Run(args, 'mixed') as run:
        alice, bob = run.two_clients()
        run.server.control({'action': 'message', 'from': BOB, 'to': ALICE, 'body': 'Hi Alice'})
        wait_for(lambda: any(row.get('peer') == BOB for row in alice.probe().get('rows', [])), 30)
        for number in range(args.kills):
            alice.open_chat(BOB)
            floods = [threading.Thread(target=run.server.control, args=(
                {'action': 'flood', 'from': BOB, 'to': target, 'count': count, 'body': 'mixed %d %s' % (number, target)},))
                for target, count in ((ALICE, 200), (GROUP, 100))]
            for flood in floods:
                flood.start()
            typing = threading.Thread(target=alice.type, args=('typed in round %d' % number,))
            typing.start()
            moment = random.uniform(0.2, 3.0)
            time.sleep(moment)
            alice.kill()
            for thread in floods + [typing]:
                thread.join()
            alice.start()
            alice.place(0)
        time.sleep(3)
        for label, client, peer, sender, target in (
                ('Bob\'s texts at Alice', alice, BOB, BOB, ALICE), ('the group\'s at Alice', alice, GROUP, BOB, GROUP),
                ('Alice\'s typed, at Alice', alice, BOB, ALICE, BOB), ('Alice\'s typed, at Bob', bob, ALICE, ALICE, BOB)):
            sent = run.server.messages(sender, target)
            if sender == ALICE:
                # The server keeps Alice's texts encrypted: the ids her chat has for what she typed.
                mine = {entry[0]: entry[1] for entry in alice.chain(BOB) or [] if entry[1].startswith('typed in')}
                sent = {i: mine[i] for i in sent if i in mine}
            log(row('%d kills: %s' % (args.kills, label), settle(client, peer, sent, args.settle)))
        log('Alice typed %d, the server took %d of hers' % (args.kills, len(run.server.messages(ALICE, BOB))))


def scroll_back(client, peer, total, quiet=20):
    """Opens the chat and turns the mouse wheel up over it until it holds total messages or has
    not grown for quiet seconds."""
    client.open_chat(peer)
    window = client.activate()
    last, moved = -1, time.monotonic()
    while time.monotonic() - moved < quiet:
        held = len(client.chain(peer) or [])
        if held >= total:
            return held
        if held != last:
            last, moved = held, time.monotonic()
        subprocess.run(['xdotool', 'mousemove', '--window', window, '560', '400'], timeout=10)
        subprocess.run(['xdotool', 'click', '--repeat', '30', '--delay', '15', '4'], timeout=30)
        time.sleep(0.3)
    return last


def scenario_catchup(args):
    """--burst texts from Bob while Alice's client is off, and the client killed -9 while it catches
    up after its start (at each of --kill-at seconds), then started again: every text once."""
    with Run(args, 'catchup-' + ','.join('%g' % moment for moment in args.kill_at)) as run:
        alice, bob = run.two_clients()
        for number, moment in enumerate(args.kill_at):
            alice.term()
            run.server.control({'action': 'flood', 'from': BOB, 'to': ALICE, 'count': args.burst,
                                'body': 'while away %d' % number})
            alice.start(wait=False)
            # 0: not killed (what the catch-up brings by itself).
            time.sleep(moment)
            held = len({entry[0] for entry in alice.chain(BOB) or []})
            if moment > 0:
                alice.kill()
                alice.start()
            else:
                alice.wait_signed_in()
            alice.place(0)
            sent = run.server.messages(BOB, ALICE)
            # What came while away is pulled a page at a time as the chat is read back: the chat
            # opened and scrolled to its start.
            scroll_back(alice, BOB, len(sent))
            log(row('catch-up killed at %.1f s' % moment if moment > 0 else 'catch-up not killed',
                    settle(alice, BOB, sent, args.settle),
                    '%d in the chat at the kill; unread %s' % (held, alice.ask('last ' + BOB).get('unread'))))


# --- a message read in the open chat, then a kill -9 ---------------------------------------------

def scenario_readopen(args):
    """Bob's chat open in Alice's window, one text of his comes and is shown (read as it came), and
    Alice's client is killed -9 some time later: after the restart the chat has no unread message,
    here and at the server."""
    with Run(args, 'readopen') as run:
        alice, bob = run.two_clients()
        run.server.control({'action': 'message', 'from': BOB, 'to': ALICE, 'body': 'Hi Alice'})
        wait_for(lambda: any(row.get('peer') == BOB for row in alice.probe().get('rows', [])), 30)
        back = 0
        for number, pause in enumerate(args.waits):
            if not alice.open_chat(BOB):
                raise RuntimeError('Bob\'s chat did not open')
            alice.activate()
            time.sleep(1)
            text = 'read as it came %d' % number
            run.server.control({'action': 'message', 'from': BOB, 'to': ALICE, 'body': text})
            wait_for(lambda: alice.ask('last ' + BOB).get('last') == text, 30)
            before = alice.ask('last ' + BOB).get('unread')
            time.sleep(pause)
            alice.kill()
            for n in range(args.away):
                run.server.control({'action': 'message', 'from': BOB, 'to': ALICE,
                                    'body': 'while away %d %d' % (number, n)})
            alice.start()
            alice.place(0)
            sent = run.server.messages(BOB, ALICE)
            counts = settle(alice, BOB, sent, 60)
            # The sign-in's sync has come once every text is there; the count it left, a while after.
            time.sleep(5)
            state = alice.ask('last ' + BOB)
            server = run.server.control({'action': 'unread', 'user': ALICE, 'peer': BOB}).get('unread')
            unread = state.get('unread')
            # Those that came while away are unread; the server may still count the one read here
            # too (its clear would take those with it).
            back += unread != args.away or (not args.away and bool(server))
            log(row('kill -9 %.1f s after it was shown, %d while away' % (pause, args.away), counts,
                    'unread %s before the kill, %s after the restart (server %s), open after it %r' % (
                        before, unread, server, state.get('open'))))
        log('counted wrong after the restart: %d of %d' % (back, len(args.waits)))


# --- each way a chat is read, then the program ended ---------------------------------------------

def unread_of(client, peer):
    return (client.ask('last ' + peer) or {}).get('unread')


def scenario_readways(args):
    """Three texts of Bob's read in Alice's client each way a chat is read (as they come into the
    chat open in the active window, the chat opened with a click, its window activated with the
    chat open in it), the client ended 0.3 s later by SIGTERM or kill -9 and --away texts of Bob's
    while it is off: after the restart the chat counts only those, in Alice's client, at the server
    and in another session of Alice's (a second client of hers, up all along)."""
    with Run(args, 'readways') as run:
        alice, bob = run.two_clients()
        other = run.client('alice2', ALICE)
        other.start()
        other.place(450, 400, 500)
        run.server.control({'action': 'message', 'from': BOB, 'to': ALICE, 'body': 'Hi Alice'})
        wait_for(lambda: any(row.get('peer') == BOB for row in alice.probe().get('rows', [])), 30)

        def server_unread():
            return run.server.control({'action': 'unread', 'user': ALICE, 'peer': BOB}).get('unread')

        def send(count, body):
            for n in range(count):
                run.server.control({'action': 'message', 'from': BOB, 'to': ALICE, 'body': '%s %d' % (body, n)})

        wrong = rows = 0
        for way in ('as they came', 'opened', 'window activated'):
            for how in ('SIGTERM', 'kill -9'):
                rows += 1
                # From a read chat, closed.
                alice.open_chat(BOB)
                wait_for(lambda: server_unread() == 0, 20)
                alice.open_chat(ALICE)
                body = '%s, %s' % (way, how)
                if way == 'as they came':
                    alice.open_chat(BOB)
                    send(3, body)
                elif way == 'opened':
                    send(3, body)
                    wait_for(lambda: unread_of(alice, BOB) == 3, 20)
                    alice.open_chat(BOB)
                else:
                    alice.open_chat(BOB)
                    time.sleep(6)  # the clear of the opening has gone
                    other.activate()
                    send(3, body)
                    wait_for(lambda: unread_of(alice, BOB) == 3, 20)
                    alice.activate()
                wait_for(lambda: unread_of(alice, BOB) == 0, 20)
                up = ''
                if how == 'SIGTERM':
                    # What the server counts while the program runs, two seconds on.
                    time.sleep(2)
                    up = 'at the server %s while up, ' % server_unread()
                else:
                    time.sleep(0.3)
                if how == 'SIGTERM':
                    alice.term()
                else:
                    alice.kill()
                send(args.away, body + ' while away')
                alice.start()
                alice.place(0)
                counts = settle(alice, BOB, run.server.messages(BOB, ALICE), 60)
                time.sleep(5)
                here, server, there = unread_of(alice, BOB), server_unread(), unread_of(other, BOB)
                wrong += not (here == server == there == args.away)
                log(row('%s, %s, %d while away' % (way, how, args.away), counts,
                        '%sunread after the restart: here %s, at the server %s, in the other session %s' % (
                            up, here, server, there)))
        log('counted other than what came while away: %d of %d' % (wrong, rows))


# --- a clear held over a cut ---------------------------------------------------------------------

def scenario_cutclear(args):
    """Alice reads Bob's chat and leaves it while the path to the server is cut (its clear waits),
    Bob sends five texts meanwhile, the path is back after --cut seconds: the five are unread in
    Alice's client, in her other session and at the server, and have no read receipt. (Needs
    root: the cut's rules run in a network namespace of the script's own.)"""
    with Run(args, 'cutclear') as run:
        alice, bob = run.two_clients()
        other = run.client('alice2', ALICE)
        other.start()
        other.place(450, 400, 500)
        run.server.control({'action': 'message', 'from': BOB, 'to': ALICE, 'body': 'before the cut'})
        wait_for(lambda: alice.ask('last ' + BOB).get('last') == 'before the cut', 60)
        if not alice.open_chat(BOB):
            raise RuntimeError('Bob\'s chat did not open')
        wait_for(lambda: run.server.control({'action': 'unread', 'user': ALICE, 'peer': BOB}).get('unread') == 0, 20)
        cut_path(run.base, True)
        started = time.monotonic()
        try:
            alice.open_chat(ALICE)
            answer = run.server.control({'action': 'flood', 'from': BOB, 'to': ALICE, 'count': 5, 'body': 'while cut'})
            ids = set(answer.get('ids', []))
            while time.monotonic() - started < args.cut:
                time.sleep(0.5)
        finally:
            cut_path(run.base, False)
        wait_for(lambda: ALICE in run.server.online() and 'connectingRect' not in alice.probe(), 180, 0.5)
        counts = settle(alice, BOB, run.server.messages(BOB, ALICE), 60)
        time.sleep(15)
        here = unread_of(alice, BOB)
        there = unread_of(other, BOB)
        server = run.server.control({'action': 'unread', 'user': ALICE, 'peer': BOB}).get('unread')
        receipts = run.server.control({'action': 'controls', 'kind': 'read_receipts', 'from': ALICE})['bodies']
        log(row('cut %d s, 5 while cut' % args.cut, counts,
                'unread: here %s, in the other session %s, at the server %s; read receipts for them %d' % (
                    here, there, server, len(ids & set(receipts)))))


# --- a walk of read receipts killed midway -------------------------------------------------------

def scenario_receiptkill(args):
    """--receipts texts from Bob unread in Alice's client, his chat opened (a receipt for each, a
    slice a turn) and the client killed -9 --kill-at seconds later: after the restart every text
    has had exactly one receipt at the server."""
    for moment in args.kill_at:
        with Run(args, 'receiptkill-%.2f' % moment) as run:
            alice = run.client('alice', ALICE)
            alice.start()
            alice.place(0)
            run.server.control({'action': 'message', 'from': BOB, 'to': ALICE, 'body': 'hello'})
            wait_for(lambda: alice.ask('last ' + BOB).get('last') == 'hello', 60)

            def receipts(kind='read_receipts'):
                return run.server.control({'action': 'controls', 'kind': kind, 'from': ALICE})['bodies']
            flooded = run.server.control({'action': 'flood', 'from': BOB, 'to': ALICE, 'count': args.receipts,
                                          'body': 'walked'})
            ids = set(flooded['ids'])
            wait_for(lambda: alice.ask('last ' + BOB).get('unread', 0) >= args.receipts, 300, 1.0)
            unread = alice.ask('last ' + BOB).get('unread')
            if not alice.open_chat(BOB):
                raise RuntimeError('Bob\'s chat did not open')
            time.sleep(moment)
            alice.kill()
            at_kill = len(ids & set(receipts()))
            alice.start()
            alice.place(0)
            last, moved = -1, time.monotonic()
            while time.monotonic() - moved < 60:
                now = len(ids & set(receipts()))
                if now == len(ids):
                    break
                if now != last:
                    last, moved = now, time.monotonic()
                time.sleep(1)
            time.sleep(5)
            times = {}
            for body in receipts():
                if body in ids:
                    times[body] = times.get(body, 0) + 1
            twice = sum(1 for n in times.values() if n > 1)
            delivered = {}
            for body in receipts('recv_receipts'):
                if body in ids:
                    delivered[body] = delivered.get(body, 0) + 1
            state = alice.ask('last ' + BOB)
            server = run.server.control({'action': 'unread', 'user': ALICE, 'peer': BOB}).get('unread')
            counts = tally(alice, BOB, run.server.messages(BOB, ALICE))
            chain = ''
            if len(times) != len(ids):
                # Where the store's unread chain stands: what the walk after the restart went by.
                chain = '; unread chain %s' % json.dumps(alice.ask('unread ' + BOB))
            log(row('receipt walk of %d killed at %.2f s' % (args.receipts, moment), counts,
                    'unread %s before the open; receipts: %d at the kill, %d of %d receipted, %d twice; '
                    'delivery receipts: %d of %d, %d twice; unread after %s (server %s)%s' % (
                        unread, at_kill, len(times), len(ids), twice, len(delivered), len(ids),
                        sum(1 for n in delivered.values() if n > 1), state.get('unread'), server, chain)))


# --- a big first sign-in killed midway -----------------------------------------------------------

def scenario_signinkill(args):
    """Alice's first sign-in with --chats friends, each with a chat (a text of theirs kept by the
    server), ended by kill -9 or SIGTERM a few seconds in, then two restarts: the chats whose keys
    the client still lacks (the probe's "keys"), beside a sign-in not ended."""
    variants = [('clean', None)] + [(how, float(at)) for how, at in
                                    (item.split('@') for item in args.signin_kills)]
    for how, at in variants:
        run = Run(args, 'signinkill-%s-%s' % (how.replace(' ', '').replace('-', ''), at))
        users = run.friends(args.chats)
        with run:
            run.server.control({'action': 'flood', 'senders': users, 'to': ALICE, 'store': True, 'count': 1,
                                'body': 'hello'})
            alice = run.client('alice', ALICE)
            started = time.monotonic()
            alice.start(wait=False)
            if at is not None:
                time.sleep(at)
                if how == 'SIGTERM':
                    alice.term()
                else:
                    alice.kill()
                alice.start(wait=False)
            figures = []
            for start in range(2 if at is None else 3):
                if start:
                    alice.term(60)
                    alice.start(wait=False)
                if not alice.wait_signed_in(900):
                    raise RuntimeError('alice did not sign in (see alice.log)')
                # The sign-in's chats applied and the keys asked for answered.
                wait_for(lambda: alice.ask('keys', 60).get('chats', 0) >= args.chats, 600, 2.0)
                wait_for(lambda: alice.ask('keys', 60).get('asking', 1) == 0, 300, 2.0)
                time.sleep(5)
                keys = alice.ask('keys', 60)
                total = alice.ask('last ' + users[-1]).get('total')
                figures.append('chats %s, without keys %s (%s), unread total %s' % (
                    keys.get('chats'), keys.get('withoutKeys'), ','.join(keys.get('first', [])[:2]), total))
            took = time.monotonic() - started
            queries = key_queries(run)
            log('%-8s %s: %s; %d key queries at the server, %.0f s in all' % (
                how, '' if at is None else 'at %.0f s' % at, ' | '.join(figures), queries, took))


# --- the chat server killed while it delivers ----------------------------------------------------

def kept_by_server(run, sender, target):
    """The texts from sender to target the server's own store holds, id -> body: what it took
    before a kill (its log of messages taken starts again with each start)."""
    import re
    import sqlite3
    db = sqlite3.connect(os.path.join(run.server.data, 'chats.sqlite'))
    try:
        rows = db.execute('SELECT id, xml FROM messages WHERE sender = ?', (sender,)).fetchall()
    finally:
        db.close()
    result = {}
    for message_id, xml in rows:
        if ('to="%s@' % target) in xml:
            body = re.search(r'<body>(.*?)</body>', xml, re.S)
            result[message_id] = body.group(1) if body else ''
    return result


def scenario_serverkill(args):
    """The chat server killed -9 three times just after it sent a burst of Bob's texts to Alice, while
    her client takes them in, started again each time: what the texts it kept became there."""
    random.seed(args.seed)
    with Run(args, 'serverkill') as run:
        alice, bob = run.two_clients()
        for number in range(3):
            def flood():
                try:
                    run.server.control({'action': 'flood', 'from': BOB, 'to': ALICE, 'count': args.burst,
                                        'body': 'server kill %d' % number})
                except OSError:
                    pass
            # The server keeps a burst once it has sent it (its store is written after the step):
            # killed then, while Alice's client still takes the burst in and acknowledges it.
            flood()
            moment = random.uniform(0.0, 1.5)
            time.sleep(moment)
            held = len({entry[0] for entry in alice.chain(BOB) or []})
            run.server.process.kill()
            run.server.process.wait(20)
            run.server.start()
            alice.wait_signed_in(180)
            sent = kept_by_server(run, BOB, ALICE)
            log(row('server killed %d, %.2f s after a burst' % (number, moment), settle(alice, BOB, sent, args.settle),
                    '%d of the burst kept by the server, %d texts in Alice\'s chat at the kill' % (
                        sum(1 for text in sent.values() if text.startswith('server kill %d ' % number)), held)))
        alice.term()
        alice.start()
        sent = kept_by_server(run, BOB, ALICE)
        log(row('Alice after a restart', settle(alice, BOB, sent, args.settle), 'unread %s' % (
            alice.ask('last ' + BOB).get('unread'))))


# --- a chat whose last text is long, kept while the client was away ------------------------------

def scenario_lasttext(args):
    """A text of each of --sizes MB from Bob kept by the server before Alice's first sign-in:
    whether his chat is in her list after it, with the text as its last message and counted
    unread."""
    for size in args.sizes:
        with Run(args, 'lasttext-%d' % size) as run:
            unit = 'lorem ipsum dolor sit amet '
            body = unit * (size * 1024 * 1024 // len(unit))
            run.server.control({'action': 'store', 'from': BOB, 'to': ALICE, 'body': body})
            del body
            alice = run.client('alice', ALICE)
            alice.start()
            wait_for(lambda: any(row.get('peer') == BOB for row in alice.probe().get('rows', [])), 30)
            time.sleep(5)
            last = alice.ask('last ' + BOB)
            rows = [row.get('peer') for row in alice.probe().get('rows', [])]
            log('last text of %4d MB: Bob\'s chat listed %-5s last text %d characters, unread %s, told %r' % (
                size, BOB in rows, len(last.get('last', '')), last.get('unread'), alice.told()[:40]))


# --- a picture of many pixels in few bytes --------------------------------------------------------

def stalls_since(path, offset):
    """The window's stalls (ms, longest first) the client logged past offset of its log."""
    with open(path, errors='replace') as f:
        f.seek(offset)
        return sorted((int(word) for line in f if 'Stall: the window did not turn for' in line
                       for word in line.split() if word.isdigit()), reverse=True)


def settled_rss(client, seconds=20):
    time.sleep(seconds)
    return status_kib(client.process.pid, 'VmRSS:')


def scenario_picture(args):
    """--picture (a GIF of many pixels in few bytes) from a storage server of the test's own, as
    Bob's avatar in Alice's chat list at her first sign-in (beside a run where Bob has none) and as
    the picture of a page card in Bob's open chat (beside a card without one): the window's stalls,
    the client's peak memory and what it keeps."""
    sys.path.insert(0, os.path.join(ROOT, 'tests/testserver'))
    import pexiserver
    os.environ['PEXI_STALL_LOG_MS'] = '50'
    for avatar in (False, True):
        run = Run(args, 'picture-%s' % ('avatar' if avatar else 'none'))
        storage_port = run.base + 7
        config = {'storage_url': 'http://127.0.0.1:%d' % storage_port,
                  'accounts': [dict(account) for account in pexiserver.DEFAULT_CONFIG['accounts']]}
        if avatar:
            for account in config['accounts']:
                if account['user'] == BOB:
                    account['photo_thumb_url'] = 'bigavatar'
        run.config = os.path.join(run.data, 'organisation.json')
        with open(run.config, 'w') as f:
            json.dump(config, f)
        storage_data = os.path.join(run.data, 'storage')
        os.makedirs(os.path.join(storage_data, 'store'))
        for key in ('bigavatar', 'bigcard'):
            shutil.copy(args.picture, os.path.join(storage_data, 'store', key))
        storage = subprocess.Popen([sys.executable, os.path.join(ROOT, 'tests/cloudfile/cloudserver.py'),
                                    '--port', str(storage_port), '--data', storage_data],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        storage.stdout.readline()
        try:
            with run:
                alice, bob = run.two_clients()
                path = os.path.join(run.data, 'alice.log')
                run.server.control({'action': 'message', 'from': BOB, 'to': ALICE, 'body': 'Hi Alice'})
                wait_for(lambda: any(row.get('peer') == BOB for row in alice.probe().get('rows', [])), 30)
                kept = settled_rss(alice, 25)
                log('avatar %-22s RSS %d MB 25 s after the sign-in, peak %d MB; stalls %s ms' % (
                    'of Bob\'s picture:' if avatar else '(none):', kept // 1024,
                    status_kib(alice.process.pid, 'VmHWM:') // 1024, stalls_since(path, 0)[:3]))
                screenshot(run, 'picture-avatar-%s.png' % avatar)
                if not avatar:
                    continue
                # The page card: Bob's link into his open chat, without a picture, then with it.
                alice.open_chat(BOB)
                for with_picture in (False, True):
                    before = settled_rss(alice)
                    peak = status_kib(alice.process.pid, 'VmHWM:')
                    offset = os.path.getsize(path)
                    run.server.control({'action': 'link-image', 'key': 'bigcard' if with_picture else ''})
                    run.server.control({'action': 'message', 'from': BOB, 'to': ALICE,
                                        'body': 'see https://example%d.com/page' % with_picture})
                    after = settled_rss(alice)
                    log('page card %-19s RSS %d MB before, %d MB 20 s after (%+d MB); stalls %s ms; peak %d MB '
                        '(%d MB before)' % (
                            'with the picture:' if with_picture else 'without a picture:', before // 1024,
                            after // 1024, (after - before) // 1024, stalls_since(path, offset)[:3],
                            status_kib(alice.process.pid, 'VmHWM:') // 1024, peak // 1024))
                screenshot(run, 'picture-card.png')
                with open(os.path.join(storage_data, 'requests.jsonl'), errors='replace') as f:
                    lines = f.read()
                log('the storage server was asked for the avatar %d times, the card\'s picture %d times' % (
                    lines.count('bigavatar'), lines.count('bigcard')))
        finally:
            storage.kill()
            storage.wait()


# --- an update package past its bound ------------------------------------------------------------

class PackageServer(threading.Thread):
    """Plain HTTP on the loopback: any path answers size bytes, with their length declared or not;
    how many bytes the client took before it ended the transfer."""

    def __init__(self, port, size, declared):
        super().__init__(daemon=True)
        self.size, self.declared, self.taken, self.done = size, declared, 0, threading.Event()
        self.listener = socket.create_server(('127.0.0.1', port))
        self.port = self.listener.getsockname()[1]
        self.asked = 0

    def run(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            with connection:
                self.asked += 1
                connection.recv(65536)
                head = 'HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n'
                if self.declared:
                    head += 'Content-Length: %d\r\n' % self.size
                connection.sendall((head + '\r\n').encode())
                chunk = bytes(range(256)) * 4096
                try:
                    while self.taken < self.size:
                        piece = chunk[:min(len(chunk), self.size - self.taken)]
                        connection.sendall(piece)
                        self.taken += len(piece)
                except OSError:
                    pass
            self.done.set()

    def stop(self):
        self.listener.close()


def scenario_update(args):
    """An update check at the start names a package served on the loopback: none (the baseline),
    past the package bound with its length declared, and with no length: the client's memory at
    its peak and a while after the download ended, against the baseline."""
    for label, size, declared in (('no package', 0, True), ('1.5 GB, length declared', 1536 << 20, True),
                                  ('3 GB, no length', 3072 << 20, False)):
        with Run(args, 'update-%s' % label.split()[0].split(',')[0]) as run:
            package = None
            if size:
                package = PackageServer(0, size, declared)
                package.start()
                run.server.control({'action': 'upgrade', 'url': 'http://127.0.0.1:%d/pkg/zlinuxupd99999' %
                                    package.port})
            alice = run.client('alice', ALICE)
            started = time.monotonic()
            alice.start()
            peak = 0
            end = time.monotonic() + 40
            while time.monotonic() < end and not (package and package.done.is_set()):
                peak = max(peak, status_kib(alice.process.pid, 'VmHWM:'))
                time.sleep(0.2)
            ended = time.monotonic() - started
            time.sleep(15)
            peak = max(peak, status_kib(alice.process.pid, 'VmHWM:'))
            kept = status_kib(alice.process.pid, 'VmRSS:')
            updates = os.path.join(alice.home, WORKING, 'zupdates')
            left = sum(os.path.getsize(os.path.join(f, n)) for f, _, ns in os.walk(updates) for n in ns) \
                if os.path.isdir(updates) else 0
            log('update, %-24s taken %7.1f MB (%s asks), ended %.1f s after the start; peak %d MB, kept %d MB, '
                'zupdates/ holds %d bytes; told %r' % (
                    label, (package.taken if package else 0) / 1048576, package.asked if package else 0, ended,
                    peak // 1024, kept // 1024, left, alice.told()[:60]))
            if package:
                package.stop()
            alice.term()


SCENARIOS = {'stranger': scenario_stranger, 'kill': scenario_kill, 'diskfull': scenario_diskfull, 'damaged': scenario_damaged,
             'unread': scenario_unread, 'sending': scenario_sending, 'draft': scenario_draft,
             'table': scenario_table, 'quickquit': scenario_quickquit, 'offline': scenario_offline,
             'flood': scenario_flood, 'cut': scenario_cut, 'large': scenario_large,
             'readopen': scenario_readopen, 'receiptkill': scenario_receiptkill,
             'readways': scenario_readways, 'cutclear': scenario_cutclear,
             'signinkill': scenario_signinkill, 'mixed': scenario_mixed, 'catchup': scenario_catchup, 'serverkill': scenario_serverkill, 'update': scenario_update,
             'picture': scenario_picture, 'lasttext': scenario_lasttext}

# The receipts' and full disks' scenarios take the harness from here, as this module.
sys.modules.setdefault('nothinglost', sys.modules[__name__])
import nothinglost_receipts  # noqa: E402
SCENARIOS.update(nothinglost_receipts.SCENARIOS)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('scenario', nargs='+', choices=sorted(SCENARIOS) + ['all'])
    parser.add_argument('--program', default=os.path.join(ROOT, 'build/test/bin/pexichat'))
    parser.add_argument('--data', default=os.path.join(ROOT, 'build/nothinglost'))
    parser.add_argument('--port-base', type=int, default=27700, help='ports N to N+4 (best below the ephemeral range)')
    parser.add_argument('--rounds', type=int, default=5, help='kill, burstkill: bursts, each ended by a kill')
    parser.add_argument('--burst', type=int, default=1000, help='kill, burstkill: messages a burst; flood: texts; receiptreset: texts receipted')
    parser.add_argument('--settle', type=int, default=120, help='seconds a restarted client gets to catch up')
    parser.add_argument('--unread', type=int, default=12)
    parser.add_argument('--counts', type=lambda text: [int(n) for n in text.split(',')], default=[100, 300, 3000],
                        help='stranger: the bursts\' sizes')
    parser.add_argument('--seed', type=int, default=77)
    parser.add_argument('--large', type=int, default=380, help='large: MB of the last text')
    parser.add_argument('--chats', type=int, default=1,
                        help='large: chats with such a last text (more than 1: friends made for them)')
    parser.add_argument('--cut', type=int, default=87, help='cut: seconds the path to the server is cut')
    parser.add_argument('--waits', type=lambda text: [float(n) for n in text.split(',')],
                        default=[0.3, 0.5, 1, 2, 3, 5, 7, 10, 15, 20, 40],
                        help='readopen: seconds between the text shown and the kill')
    parser.add_argument('--away', type=int, default=0, help='readopen: texts of Bob\'s while the client is off')
    parser.add_argument('--kills', type=int, default=20, help='mixed: kills')
    parser.add_argument('--receipts', type=int, default=10000, help='receiptkill: unread texts walked')
    parser.add_argument('--kill-at', type=lambda text: [float(n) for n in text.split(',')], default=[2.2],
                        help='receiptkill: seconds after the chat opened; burstkill: into each burst')
    parser.add_argument('--signin-kills', type=lambda text: text.split(','),
                        default=['kill -9@3', 'SIGTERM@8', 'kill -9@15'],
                        help='signinkill: how@seconds into the first sign-in')
    parser.add_argument('--sizes', type=lambda text: [int(n) for n in text.split(',')], default=[8, 12, 40],
                        help='lasttext: MB of each last text')
    parser.add_argument('--picture', help='picture: the picture file (a GIF of many pixels in few bytes)')
    parser.add_argument('--only', help='damaged: only files whose name has this')
    parser.add_argument('--shots', action='store_true', help='damaged: screenshots of the starts that lost')
    nothinglost_receipts.add_arguments(parser)
    args = parser.parse_args()
    names = sorted(SCENARIOS) if 'all' in args.scenario else args.scenario
    if ('cut' in names or 'cutclear' in names) and not os.environ.get('NOTHINGLOST_NETNS'):
        # The cut's rules in a network namespace of its own, with its own loopback; the loopback's
        # table looked up after them.
        os.environ['NOTHINGLOST_NETNS'] = '1'
        os.execvp('unshare', ['unshare', '-n', 'sh', '-c', 'ip link set lo up && ip rule add pref 100 lookup local'
                              ' && ip rule del pref 0 && exec "$@"', 'netns', sys.executable] + sys.argv)
    for name in names:
        log('=== %s (%s)' % (name, args.program))
        SCENARIOS[name](args)


if __name__ == '__main__':
    main()
