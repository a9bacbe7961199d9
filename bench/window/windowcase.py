#!/usr/bin/env python3
"""One case of the client program in its window, measured from outside as a user meets it.

Usage: windowcase.py --program PEXICHAT --answers X_ANSWERS CASE [--data DIR] [--keep]

CASE is signin:CHATS, closed:TEXTS, open:TEXTS or unread:TEXTS. An Xvfb with openbox of its own, the test chat
server with an organisation of CHATS friends of Alice (100 for the bursts), each chat holding one
stored text, and the program (a Release build, no test probe) started from a folder of its own with
a fresh home folder and session bus; it signs in as Alice through the loopback token service, as a
user signed in to the desktop does. Once its processor is quiet: the resident memory (the
signed-in start); for signin also the program's processor time to then, each thread's, and the
window's answers to X events from its first show on. For closed and open, TEXTS texts from Bob flooded by the server into Bob's chat
(open: clicked open in the chat list first); the window's answers to the window manager's ping are
timed meanwhile (x_answers). Once quiet and twelve seconds later (what the store lets go is freed
five seconds after, the allocator's give-back a second after the last burst): the resident memory
again. For unread, TEXTS texts flooded into Bob's closed chat and stored, then his row clicked
open: the time, the program's processor time (to the nanosecond) and its window thread's own
and waiting until the server answered every read receipt, with each thread's processor time, reads
and writes over it, and with PEXI_STALL_LOG_MS the window's stalls the program logged meanwhile
(PEXI_WINDOW_CASE_OPEN_QUIET=1: also until the program is quiet and twelve seconds after).
PEXI_WINDOW_CASE_EVICT=1: the account databases' files dropped from the page cache before the open
(with --cold: a cold open from the disk). PEXI_WINDOW_CASE_MALLOC_INFO=1: the allocator's arenas at the end, through gdb (with libc6-dbg: where in
each other thread's heap its resident free room lies, before and after one more malloc_trim). Prints one line,
"window-case" and the figures as JSON, and exits 0; an error is a figure.
"""
import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'e2e'))
from xdisplay import Display  # noqa: E402
ALICE, BOB = 'u1001', 'u1002'
WORKING = '.Dorvatine Desktop'
TICKS = os.sysconf('SC_CLK_TCK')
# Each control request floods this many texts, as bench_memory does.
CHUNK = 1000
# What the store let go is freed five seconds later; the allocator gives back a second after that.
SETTLE_S = 12


def wait_for(predicate, timeout, step=0.2):
    end = time.monotonic() + timeout
    while True:
        result = predicate()
        if result or time.monotonic() > end:
            return result
        time.sleep(step)


def evict_databases(folder):
    """The account databases' files under folder (each 'zdata' folder's) dropped from the page cache,
    so that the open reads its tables from the disk, as after a reboot (the burst just wrote them:
    a restart alone finds them in memory). Only these files: the machine's other work keeps its
    pages. The MiB of the files."""
    total = 0
    for root, _, files in os.walk(folder):
        if 'zdata' not in root.split(os.sep):
            continue
        for name in files:
            path = os.path.join(root, name)
            try:
                fd = os.open(path, os.O_RDONLY)
            except OSError:
                continue
            try:
                os.fdatasync(fd)
                os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
                total += os.fstat(fd).st_size
            finally:
                os.close(fd)
    return total / 1048576.


def status(pid):
    """VmRSS, RssAnon, RssFile and VmHWM of the process, and smaps_rollup's Anonymous and the
    resident pages mapped from files (its Rss less Anonymous), in MiB."""
    figures = {}
    with open('/proc/%d/status' % pid) as f:
        for line in f:
            name, _, value = line.partition(':')
            if name in ('VmRSS', 'RssAnon', 'RssFile', 'VmHWM'):
                figures[name] = int(value.split()[0]) / 1024.
    rollup = {}
    with open('/proc/%d/smaps_rollup' % pid) as f:
        for line in f:
            name, _, value = line.partition(':')
            if name in ('Rss', 'Anonymous'):
                rollup[name] = int(value.split()[0]) / 1024.
    figures['Anonymous'] = rollup.get('Anonymous', 0)
    figures['MappedFile'] = rollup.get('Rss', 0) - rollup.get('Anonymous', 0)
    return figures


def thread_run_wait(pid):
    """The window thread's time on a processor and waiting for one, in seconds."""
    with open('/proc/%d/task/%d/schedstat' % (pid, pid)) as f:
        ran, waited = f.read().split()[:2]
    return int(ran) / 1e9, int(waited) / 1e9


def thread_faults(pid):
    """The window thread's minor and major page faults so far."""
    with open('/proc/%d/task/%d/stat' % (pid, pid)) as f:
        fields = f.read().rpartition(')')[2].split()
    return int(fields[7]), int(fields[9])


def thread_times(pid):
    """Each thread's name and processor time so far (its schedstat), in seconds, by its id."""
    times = {}
    for tid in os.listdir('/proc/%d/task' % pid):
        try:
            with open('/proc/%d/task/%s/stat' % (pid, tid)) as f:
                head = f.read().rpartition(')')[0]
            with open('/proc/%d/task/%s/schedstat' % (pid, tid)) as f:
                ran = int(f.read().split()[0]) / 1e9
            io = {}
            try:  # its reads and writes through the kernel, the page cache's included (root only)
                with open('/proc/%d/task/%s/io' % (pid, tid)) as f:
                    io = dict((k, int(v)) for k, _, v in (line.partition(': ') for line in f))
            except OSError:
                pass
            times[int(tid)] = (head.partition('(')[2], ran,
                               io.get('rchar', 0), io.get('wchar', 0), io.get('read_bytes', 0))
        except OSError:  # the thread ended meanwhile
            pass
    return times


def threads_over(before, after):
    """The processor time each thread took between two thread_times, largest first; a thread
    started meanwhile counts from nothing."""
    grown = []
    for tid, (name, cpu, read, written, disk) in after.items():
        was = before.get(tid, (name, 0.0, 0, 0, 0))
        # disk_read_mb: what its reads took from the disk itself (read_bytes), not from the page cache.
        grown.append({'tid': tid, 'name': name, 'cpu_s': round(cpu - was[1], 3), 'new': tid not in before,
                      'read_mb': round((read - was[2]) / 1e6, 1), 'written_mb': round((written - was[3]) / 1e6, 1),
                      'disk_read_mb': round((disk - was[4]) / 1e6, 1)})
    return sorted((t for t in grown if t['cpu_s'] >= 0.001), key=lambda t: -t['cpu_s'])


def name_threads(pid, threads, least_s=0.1):
    """Each thread that took least_s or more, other than the window's, named by the functions on its
    stack (its threads are all called after the program): gdb's backtraces, the program stopped a
    moment once its figures are taken."""
    wanted = {t['tid'] for t in threads if t['tid'] != pid and t['cpu_s'] >= least_s}
    if not wanted or not shutil.which('gdb'):
        return
    try:
        out = subprocess.run(['gdb', '-batch', '-nx', '-p', str(pid), '-ex', 'thread apply all bt 14'],
                             capture_output=True, text=True, timeout=120).stdout
    except subprocess.TimeoutExpired:
        return
    frames, tid = {}, None
    for line in out.split('\n'):
        if line.startswith('Thread '):
            lwp = line.partition('(LWP ')[2].partition(')')[0]
            tid = int(lwp) if lwp.isdigit() else None
            frames[tid] = []
        elif line.startswith('#') and tid is not None:
            words = line.split()
            name = words[3] if len(words) > 3 and words[2] == 'in' else words[1]
            if name in ('??', '()') and 'from' in words:
                name = os.path.basename(words[words.index('from') + 1])
            frames[tid].append(name)
    for t in threads:
        if t['tid'] in wanted:
            t['stack'] = [f for f in frames.get(t['tid'], []) if not f.startswith('0x')][:10]


def malloc_arenas(pid, folder):
    """The allocator's own account of its arenas (malloc_info, called through gdb once the figures
    are taken): each arena's memory from the system and what of it is free, in MiB."""
    path = os.path.join(folder, 'malloc_info.xml')
    try:
        subprocess.run(['gdb', '-batch', '-nx', '-p', str(pid), '-ex', 'set $f = (void *)fopen("%s", "w")' % path,
                        '-ex', 'call (int)malloc_info(0, $f)', '-ex', 'call (int)fclose($f)'],
                       capture_output=True, timeout=120)
        import xml.etree.ElementTree as ElementTree
        root = ElementTree.parse(path).getroot()
    except (OSError, subprocess.TimeoutExpired, SyntaxError):
        return None
    mib = 1024. * 1024.
    arenas = []
    for heap in root.findall('heap'):
        free = sum(int(t.get('size')) for t in heap.findall('total') if t.get('type') in ('fast', 'rest'))
        system = next((int(t.get('size')) for t in heap.findall('system') if t.get('type') == 'current'), 0)
        arenas.append({'nr': int(heap.get('nr')), 'system_mib': round(system / mib, 2), 'free_mib': round(free / mib, 2)})
    mapped = next((int(t.get('size')) for t in root.findall('total') if t.get('type') == 'mmap'), 0)
    result = {'arenas': arenas, 'mmap_mib': round(mapped / mib, 2), 'tops': arena_tops(pid, folder)}
    # What a give-back now would reach: the same once more after a malloc_trim of the program's own.
    subprocess.run(['gdb', '-batch', '-nx', '-p', str(pid), '-ex', 'call (int)malloc_trim(0)'],
                   stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    result['tops_trimmed_again'] = arena_tops(pid, folder)
    return result


def resident_kib(pid, begin, end):
    """The present pages of [begin, end) (whole pages inside it), in KiB, from the kernel's page map."""
    page = 4096
    begin, end = (begin + page - 1) // page, end // page
    if end <= begin:
        return 0
    with open('/proc/%d/pagemap' % pid, 'rb') as f:
        f.seek(begin * 8)
        entries = f.read((end - begin) * 8)
    return sum(4 for i in range(0, len(entries), 8) if entries[i + 7] & 0x80)


def free_chunks(pid, first, top):
    """The chunks of one heap from its first to its top: the free ones' size and resident KiB (the
    pages a trim may give back: whole pages after their links), and the in-use ones' resident KiB
    (the allocator's thread caches and fast lists among them)."""
    first += (16 - (first + 16) % 16) % 16
    result = {'free_kib': 0, 'free_resident_kib': 0, 'free_small_kib': 0, 'free_count': 0, 'used_kib': 0}
    import struct
    with open('/proc/%d/mem' % pid, 'rb', buffering=0) as mem:
        def size_at(chunk):
            mem.seek(chunk + 8)
            return struct.unpack('<Q', mem.read(8))[0]
        chunk, head = first, size_at(first)
        while chunk < top:
            size = head & ~7
            if size < 32 or chunk + size > top:
                result['broken_at'] = chunk
                break
            head = size_at(chunk + size)
            if head & 1:
                result['used_kib'] += size / 1024.
            else:
                result['free_kib'] += size / 1024.
                result['free_count'] += 1
                begin = (chunk + 48 + 4095) // 4096 * 4096
                if chunk + size - begin >= 4096:
                    result['free_resident_kib'] += resident_kib(pid, begin, chunk + size)
                else:
                    result['free_small_kib'] += size / 1024.
            chunk += size
    return {key: round(value) for key, value in result.items()}


def arena_tops(pid, folder):
    """Where each other thread's arena keeps its resident free room: its last heap's resident KiB and
    of them the top chunk's (the untouched room at the heap's end), and the threads attached to it.
    Through gdb and the C library's debugging symbols (libc6-dbg), the program stopped meanwhile."""
    script = os.path.join(folder, 'arena_tops.gdb')
    with open(script, 'w') as f:
        f.write('printf "state %lu\\n", (unsigned long)sizeof(struct malloc_state)\n'
                'set $a = main_arena.next\n'
                'while $a != &main_arena\n'
                'printf "arena %lu %lu %lu %lu\\n", (unsigned long)$a, (unsigned long)$a->top, '
                '(unsigned long)($a->top->mchunk_size & ~7UL), '
                '*(unsigned long *)(((unsigned long)$a->top & ~0x3ffffffUL) + 16)\n'
                'set $a = $a->next\n'
                'end\n'
                'thread apply all printf "attached %lu\\n", (unsigned long)thread_arena\n'
                'thread apply all bt 12\n')
    try:
        out = subprocess.run(['gdb', '-batch', '-nx', '-p', str(pid), '-x', script], stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=120).stdout
    except (OSError, subprocess.TimeoutExpired):
        return None
    arenas, threads, tid, state, stacks, attached = {}, {}, None, 0, {}, {}
    for line in out.split('\n'):
        words = line.split()
        if words[:1] == ['state'] and len(words) == 2:
            state = int(words[1])
        if words[:1] == ['arena'] and len(words) == 5:
            address, top, top_size, heap_size = (int(w) for w in words[1:])
            heap = top & ~((64 << 20) - 1)
            arenas[address] = {'heap_kib': resident_kib(pid, heap, heap + heap_size),
                               'top_kib': resident_kib(pid, top + 16, top + top_size),
                               'top_size_kib': top_size // 1024}
            if state and heap == address & ~((64 << 20) - 1):
                arenas[address].update(free_chunks(pid, address + state, top))
        elif line.startswith('Thread ') and '(LWP ' in line:
            tid = int(line.split('(LWP ')[1].split(')')[0])
        elif words[:1] and words[0].startswith('#') and tid and ' in ' in line:
            stacks.setdefault(tid, []).append(line.split(' in ')[1].split(' (')[0])
        elif words[:1] == ['attached'] and tid:
            try:
                with open('/proc/%d/task/%d/comm' % (pid, tid)) as f:
                    name = f.read().strip()
            except OSError:
                name = '?'
            threads.setdefault(int(words[1]), []).append(name)
            attached[tid] = int(words[1])
    result = []
    for address, figures in arenas.items():
        figures['threads'] = threads.get(address, [])
        if figures['top_kib'] >= 512:
            # Whose heap it is: the frames of the program's own code in its threads' stacks.
            figures['stacks'] = [[f for f in stacks.get(tid, []) if '::' in f][:4]
                                 for tid, arena in attached.items() if arena == address]
        result.append(figures)
    result.sort(key=lambda a: -a['heap_kib'])
    return result


def anonymous_split(pid):
    """The resident anonymous memory (MiB) split by where it lies: the main heap, the allocator's
    arenas of the other threads (their heaps sit on 64 MiB boundaries), the threads' stacks (behind
    a guard page), and the rest (large allocations mapped on their own, the libraries' own maps)."""
    split = {'heap': 0.0, 'arenas': 0.0, 'stacks': 0.0, 'other': 0.0}
    arena_align = 64 << 20
    previous_guard_end = None
    mapping = None

    def close(entry):
        if entry and entry['anon']:
            split[entry['kind']] += entry['anon'] / 1024.

    with open('/proc/%d/smaps' % pid) as f:
        for line in f:
            first = line.split()
            if '-' in first[0] and len(first) >= 5 and ':' not in first[0]:
                close(mapping)
                start, end = (int(x, 16) for x in first[0].split('-'))
                perms, name = first[1], first[5] if len(first) > 5 else ''
                if name == '[heap]':
                    kind = 'heap'
                elif name == '[stack]' or (not name and previous_guard_end == start):
                    kind = 'stacks'
                elif not name and start % arena_align == 0:
                    kind = 'arenas'
                else:
                    kind = 'other'
                previous_guard_end = end if perms == '---p' and end - start == 4096 and not name else None
                mapping = {'kind': kind, 'anon': 0}
            elif first[0] == 'Anonymous:' and mapping is not None:
                mapping['anon'] = int(first[1])
    close(mapping)
    return {key: round(value, 1) for key, value in split.items()}


def log_bytes(folder):
    """What the program's log files hold, in bytes."""
    logs = os.path.join(folder, WORKING, 'DebugLogs')
    if not os.path.isdir(logs):
        return 0
    return sum(os.path.getsize(os.path.join(logs, name)) for name in os.listdir(logs))


STALL = re.compile(r'did not turn for (\d+) ms \(its thread ran ([\d.]+) ms, waited for a processor ([\d.]+) ms\)')


def open_stalls(folder):
    """The window's stalls the program logged (PEXI_STALL_LOG_MS) since the chat was clicked open:
    how many of 30 and of 50 ms and more, and for each of 50 ms and more how long its thread ran
    and waited for a processor during it."""
    logs = os.path.join(folder, WORKING, 'DebugLogs')
    lines = []
    for name in sorted(os.listdir(logs), key=lambda name: os.path.getmtime(os.path.join(logs, name))):
        with open(os.path.join(logs, name), errors='replace') as f:
            lines.extend(f.read().split('\n'))
    opened = max((i for i, line in enumerate(lines) if ' show peer ' in line and ' history' in line), default=0)
    stalls = [(int(m[1]), float(m[2]), float(m[3])) for m in (STALL.search(line) for line in lines[opened:]) if m]
    return {'30ms': sum(1 for ms, _, _ in stalls if ms >= 30), '50ms': sum(1 for ms, _, _ in stalls if ms >= 50),
            'longest_ran_ms': max((ran for _, ran, _ in stalls), default=0),
            'over_50': [{'ms': ms, 'ran_ms': ran, 'waited_ms': waited} for ms, ran, waited in stalls if ms >= 50]}


def cpu_seconds(pid):
    with open('/proc/%d/stat' % pid) as f:
        fields = f.read().rpartition(')')[2].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def process_cpu(pid):
    """The program's processor time so far, every thread's, those ended too, to the nanosecond: the
    kernel's clock of that process (clock_getcpuclockid). The ticks of /proc/PID/stat are 10 ms
    steps, and in them the open of 1 000 (about 0.2 s) read a tenth apart from run to run."""
    return time.clock_gettime(((~pid) << 3) | 2)


class Case:
    def __init__(self, args):
        self.args = args
        self.data = args.data or tempfile.mkdtemp(prefix='windowcase-')
        os.makedirs(self.data, exist_ok=True)
        self.processes = []
        self.client = None
        self.bus_pid = None
        self.x = None

    def spawn(self, command, log, **kw):
        process = subprocess.Popen(command, stdout=open(os.path.join(self.data, log), 'w'),
                                   stderr=subprocess.STDOUT, **kw)
        self.processes.append(process)
        return process

    def server(self, chats):
        accounts = [
            {'user': ALICE, 'password': 'alice-pass', 'phone': '13800000001', 'code': '246810',
             'nickname': 'Alice', 'token': 'alice-token'},
            {'user': BOB, 'password': 'bob-pass', 'nickname': 'Bob'},
        ]
        friends = [[ALICE, BOB]]
        for i in range(chats):
            user = 'u%d' % (20000 + i)
            accounts.append({'user': user, 'nickname': 'Member %d' % i, 'key_seed': 'organisation'})
            friends.append([ALICE, user])
        organisation = os.path.join(self.data, 'organisation.json')
        with open(organisation, 'w') as f:
            json.dump({'accounts': accounts, 'friends': friends}, f)
        folder = os.path.join(self.data, 'server')
        self.spawn(['/usr/bin/python3', os.path.join(ROOT, 'tests/testserver/pexiserver.py'), '--data', folder,
                    '--config', organisation, '--http-port', '0', '--xmpp-port', '0', '--control-port', '0',
                    '--token-service', '0=' + ALICE], 'server.log')
        described = os.path.join(folder, 'server.json')
        if not wait_for(lambda: os.path.exists(described) and b'pexiserver ready' in
                        open(os.path.join(self.data, 'server.log'), 'rb').read(), 120, 0.3):
            raise RuntimeError('the test chat server did not start')
        with open(described) as f:
            self.described = json.load(f)
        self.token_port = int(next(iter(self.described['token_services'])))
        if chats:
            sent = self.control({'action': 'flood', 'senders': ['u%d' % (20000 + i) for i in range(chats)],
                                 'to': ALICE, 'store': True, 'body': 'Hello from the organisation'})
            if sent.get('sent') != chats:
                raise RuntimeError('the chats were not stored')
        return folder

    def control(self, command, path='/control'):
        request = urllib.request.Request('http://127.0.0.1:%d%s' % (self.described['control_port'], path),
                                         data=None if command is None else json.dumps(command).encode(),
                                         headers={'Content-Type': 'application/json'})
        with urllib.request.urlopen(request, timeout=3600) as reply:
            return json.loads(reply.read().decode() or '{}')

    def online(self):
        return ALICE in self.control(None, '/state?online').get('online', [])

    def start_client(self, server_folder):
        program = os.path.join(self.data, 'program')
        os.makedirs(program, exist_ok=True)
        source = os.path.abspath(self.args.program)
        shutil.copy(source, os.path.join(program, 'pexichat'))
        for name in os.listdir(os.path.dirname(source)):
            if name.startswith('pexichat-') and name.endswith('.so') and not os.path.lexists(os.path.join(program, name)):
                os.symlink(os.path.join(os.path.dirname(source), name), os.path.join(program, name))
        for name in ('server_host', 'deployment.json'):
            shutil.copy(os.path.join(server_folder, name), program)
        home = os.path.join(self.data, 'home')
        runtime = tempfile.mkdtemp(prefix='wc-')  # short: the single-instance socket's name
        self.runtime = runtime
        bus = subprocess.run(['dbus-daemon', '--session', '--fork', '--print-address=1', '--print-pid=1'],
                             capture_output=True, text=True, check=True).stdout.split('\n')
        self.bus_pid = int(bus[1])
        env = {key: os.environ[key] for key in ('PATH', 'LANG', 'DISPLAY') if key in os.environ}
        env.update({'HOME': home, 'XDG_CONFIG_HOME': home + '/.config', 'XDG_DATA_HOME': home + '/.local/share',
                    'XDG_CACHE_HOME': home + '/.cache', 'XDG_RUNTIME_DIR': runtime,
                    'DBUS_SESSION_BUS_ADDRESS': bus[0].strip(), 'PEXI_TOKEN_SERVICE_PORT': str(self.token_port)})
        for key in ('PEXI_STALL_LOG_MS', 'PEXI_STALL_STACKS', 'PEXI_UNREAD_READ_AHEAD', 'HEAPTRACK', 'MALLOC_ARENA_MAX', 'GLIBC_TUNABLES'):
            if key in os.environ:
                env[key] = os.environ[key]
        os.makedirs(home, exist_ok=True)
        command = [os.path.join(program, 'pexichat')]
        if self.args.wrap:
            command = self.args.wrap.split() + command
        self.client = self.spawn(command, 'client.log', env=env, cwd=self.data)
        # The program itself when a wrapper (heaptrack, valgrind) started it.
        self.pid = self.client.pid
        if self.args.wrap:
            def program_pid():
                found = subprocess.run(['pgrep', '-P', str(self.client.pid)], capture_output=True, text=True).stdout.split()
                return int(found[0]) if found else None
            self.pid = wait_for(program_pid, 30) or self.client.pid

    def restart_client(self, server_folder):
        """The program ended and started again on the same home folder, signed in and quiet."""
        self.client.send_signal(signal.SIGTERM)
        try:
            self.client.wait(60)
        except subprocess.TimeoutExpired:
            self.client.kill()
            self.client.wait()
        os.kill(self.bus_pid, signal.SIGTERM)
        wait_for(lambda: not self.online(), 60, 0.5)
        self.start_client(server_folder)
        if not wait_for(self.online, 600, 0.5):
            raise RuntimeError('the client did not sign in again')
        window = wait_for(self.window, 60)
        if not window or not self.quiet():
            raise RuntimeError('the second start did not settle')
        return window

    def window(self):
        found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(self.pid), '--name', '^PexiChat$'],
                               capture_output=True, text=True).stdout.split()
        return found[0] if found else None

    def quiet(self, limit=3600, calm=2.0, share=0.03):
        """Until the program's processor time grew by less than share over calm seconds."""
        end = time.monotonic() + limit
        before, since = cpu_seconds(self.pid), time.monotonic()
        while time.monotonic() < end:
            time.sleep(calm)
            now, at = cpu_seconds(self.pid), time.monotonic()
            if now - before < share * (at - since):
                return True
            before, since = now, at
        return False

    def screenshot(self, name):
        path = os.path.join(self.data, name)
        subprocess.run(['ffmpeg', '-loglevel', 'error', '-y', '-f', 'x11grab', '-i', os.environ['DISPLAY'],
                        '-frames:v', '1', path], timeout=60, capture_output=True)
        return path

    def open_chat(self, window):
        """Bob's chat clicked open: his last text put it at the top of the chat list."""
        self.control({'action': 'message', 'from': BOB, 'to': ALICE, 'body': 'Before the burst'})
        self.quiet()
        subprocess.run(['xdotool', 'windowactivate', '--sync', window], timeout=10, capture_output=True)
        geometry = dict(line.split('=') for line in subprocess.run(
            ['xdotool', 'getwindowgeometry', '--shell', window], capture_output=True, text=True).stdout.split())
        # Bob's row: the second of the chat list (the cloud chat is pinned above), below the search field.
        x, y = self.args.row_x, self.args.row_y
        subprocess.run(['xdotool', 'mousemove', '--window', window, str(x), str(y)], timeout=10)
        time.sleep(0.3)
        subprocess.run(['xdotool', 'click', '1'], timeout=10)
        time.sleep(1)
        self.quiet()
        return int(geometry.get('WIDTH', 0)), int(geometry.get('HEIGHT', 0))

    def perf(self):
        """With PEXI_WINDOW_CASE_PERF=FILE, the program's threads sampled with their call stacks from
        here on (the open, or the sign-in from the window's show), PEXI_WINDOW_CASE_PERF_HZ times a
        second (250)."""
        if not os.environ.get('PEXI_WINDOW_CASE_PERF'):
            return None
        hz = os.environ.get('PEXI_WINDOW_CASE_PERF_HZ', '250')
        perf = subprocess.Popen(['perf', 'record', '-F', hz, '--call-graph', 'dwarf,16384', '-p', str(self.pid), '-o',
                                 os.environ['PEXI_WINDOW_CASE_PERF']], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        time.sleep(1)
        return perf

    @staticmethod
    def stop_perf(perf):
        if perf:
            perf.send_signal(signal.SIGINT)
            perf.wait(120)

    def read_receipts(self):
        return self.control({'action': 'controls', 'kind': 'read_receipts', 'from': ALICE, 'count_only': True}).get('count', 0)

    def open_unread(self, window, texts, server_folder):
        """texts from Bob stored unread in his closed chat, then his row clicked open, until the
        server answered a read receipt for each. Cold (--cold): the program started again between
        the burst and the click, so that none of the texts is still held from the burst."""
        for chunk, sent in enumerate(range(0, texts, CHUNK)):
            n = min(CHUNK, texts - sent)
            got = self.control({'action': 'flood', 'from': BOB, 'to': ALICE, 'count': n, 'body': 'Unread %d' % chunk})
            if got.get('sent') != n:
                raise RuntimeError('the texts were not sent')
        if not self.quiet():
            raise RuntimeError('the texts did not settle')
        if self.args.cold:
            window = self.restart_client(server_folder)
        evicted = evict_databases(self.data) if os.environ.get('PEXI_WINDOW_CASE_EVICT') else None
        before = self.read_receipts()
        subprocess.run(['xdotool', 'windowactivate', '--sync', window], timeout=10, capture_output=True)
        answers = subprocess.Popen([self.args.answers, window, '2'], stdout=subprocess.PIPE, text=True)
        perf = self.perf()
        cpu, (ran, waited) = process_cpu(self.pid), thread_run_wait(self.pid)
        threads = thread_times(self.pid)
        minor, major = thread_faults(self.pid)
        opened = time.monotonic()
        subprocess.run(['xdotool', 'mousemove', '--window', window, str(self.args.row_x), str(self.args.row_y)],
                       timeout=10)
        time.sleep(0.3)
        subprocess.run(['xdotool', 'click', '1'], timeout=10)
        # Looked at often near the end: what the program does once the last answer is in is not the open's.
        if not wait_for(lambda: self.read_receipts() - before >= texts * 0.95, 3600, 0.5) \
                or not wait_for(lambda: self.read_receipts() - before >= texts, 3600, 0.02):
            raise RuntimeError('not every read receipt was answered')
        result = {'open_s': time.monotonic() - opened, 'open_cpu_s': process_cpu(self.pid) - cpu}
        result['open_threads'] = threads_over(threads, thread_times(self.pid))
        ran_after, waited_after = thread_run_wait(self.pid)
        result['open_window_ran_s'] = ran_after - ran
        result['open_window_waited_s'] = waited_after - waited
        minor_after, major_after = thread_faults(self.pid)
        result['open_window_faults'] = {'minor': minor_after - minor, 'major': major_after - major}
        self.stop_perf(perf)
        answers.send_signal(signal.SIGTERM)
        result['open_answers'] = json.loads(answers.communicate(timeout=60)[0] or '{}')
        result['read_receipts'] = self.read_receipts() - before
        if evicted is not None:
            result['evicted_mib'] = evicted
        if os.environ.get('PEXI_STALL_LOG_MS'):
            # Read before gdb stops the program for the threads' names: that stop is a stall too.
            time.sleep(0.3)
            result['open_stalls'] = open_stalls(os.path.join(self.data, 'home'))
        name_threads(self.pid, result['open_threads'])
        if os.environ.get('PEXI_WINDOW_CASE_OPEN_QUIET'):
            # The open with the work it leaves behind: what the databases write out once quiet (five
            # seconds after their last write) falls after the last receipt of a small chat's open.
            result['opened'] = status(self.pid)
            self.quiet()
            time.sleep(SETTLE_S)
            result['open_to_settled_s'] = time.monotonic() - opened
            result['open_to_settled_cpu_s'] = process_cpu(self.pid) - cpu
            result['open_to_settled_threads'] = threads_over(threads, thread_times(self.pid))
        return result

    def run(self):
        kind, _, size = self.args.case.partition(':')
        size = int(size)
        chats = size if kind == 'signin' else 100
        texts = 0 if kind == 'signin' else size
        result = {'case': self.args.case}
        self.x = Display(self.data, '1600x1000')
        folder = self.server(chats)
        started = time.monotonic()
        self.start_client(folder)
        signin_answers = perf = None
        if kind == 'signin':
            # The sign-in as its user meets it: the window's answers from its first show on, and the
            # program's processor time until it is quiet.
            window = wait_for(self.window, 60, 0.02)
            if not window:
                raise RuntimeError('no window')
            signin_answers = subprocess.Popen([self.args.answers, window, '2'], stdout=subprocess.PIPE, text=True)
            perf = self.perf()
        if not wait_for(self.online, 600, 0.5):
            raise RuntimeError('the client did not sign in')
        result['online_s'] = time.monotonic() - started
        window = wait_for(self.window, 60)
        if not window:
            raise RuntimeError('no window')
        if not self.quiet():
            raise RuntimeError('the sign-in did not settle')
        result['settled_s'] = time.monotonic() - started
        if signin_answers:
            # Less what the calm the wait looked for took (under 3 % of it).
            result['signin_cpu_s'] = process_cpu(self.pid)
            result['signin_window_ran_s'], result['signin_window_waited_s'] = thread_run_wait(self.pid)
            result['signin_threads'] = threads_over({}, thread_times(self.pid))
            signin_answers.send_signal(signal.SIGTERM)
            result['signin_answers'] = json.loads(signin_answers.communicate(timeout=60)[0] or '{}')
            self.stop_perf(perf)
        result['signed_in'] = status(self.pid)
        result['signed_in_anonymous'] = anonymous_split(self.pid)
        if kind == 'unread':
            result.update(self.open_unread(window, size, folder))
            texts = 0
        if kind == 'open':
            result['window_size'] = self.open_chat(window)
            self.screenshot('opened.png')
        time.sleep(SETTLE_S if kind == 'signin' else 0)
        result['start'] = status(self.pid)
        logged = log_bytes(os.path.join(self.data, 'home'))
        answers = None
        if texts:
            answers = subprocess.Popen([self.args.answers, window, '2'], stdout=subprocess.PIPE, text=True)
            flood = time.monotonic()
            for chunk, sent in enumerate(range(0, texts, CHUNK)):
                n = min(CHUNK, texts - sent)
                got = self.control({'action': 'flood', 'from': BOB, 'to': ALICE, 'count': n, 'body': 'Burst %d' % chunk})
                if got.get('sent') != n:
                    raise RuntimeError('the texts were not sent')
            result['sent_s'] = time.monotonic() - flood
            if not self.quiet():
                raise RuntimeError('the burst did not settle')
            result['seconds'] = time.monotonic() - flood - 2.0  # less the calm the wait looked for
            answers.send_signal(signal.SIGTERM)
            result['answers'] = json.loads(answers.communicate(timeout=60)[0] or '{}')
            result['cpu_s'] = cpu_seconds(self.pid)
            if kind == 'open':
                # Every text of the open chat read, and its receipt answered by the server.
                result['read_receipts'] = sum(1 for control in self.control(None, '/state').get('controls', [])
                                              if control.get('kind') == 'read_receipts')
            time.sleep(SETTLE_S)
            self.screenshot('after.png')
        result['after'] = status(self.pid)
        result['after_anonymous'] = anonymous_split(self.pid)
        if os.environ.get('PEXI_WINDOW_CASE_MALLOC_INFO'):
            result['after_malloc'] = malloc_arenas(self.pid, self.data)
        if texts:
            result['log_bytes_per_text'] = (log_bytes(os.path.join(self.data, 'home')) - logged) / texts
        result['growth_mib'] = result['after']['VmRSS'] - result['start']['VmRSS']
        if self.args.hold:
            # Stops here, the client and its display left running for a look (heaptrack, gdb).
            print('window-case ' + json.dumps(result), flush=True)
            print('held: pid %d, DISPLAY %s, data %s' % (self.pid, os.environ['DISPLAY'], self.data), flush=True)
            signal.pause()
        return result

    def stop(self):
        if self.client and self.client.poll() is None:
            self.client.send_signal(signal.SIGTERM)
            try:
                self.client.wait(30)
            except subprocess.TimeoutExpired:
                self.client.kill()
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
        if self.bus_pid:
            try:
                os.kill(self.bus_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        if self.x:
            self.x.stop()
        if not self.args.keep and not self.args.data:
            shutil.rmtree(self.data, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('case')
    parser.add_argument('--program', required=True)
    parser.add_argument('--answers', required=True, help='the x_answers program')
    parser.add_argument('--data', help='the case\'s folder (default: a temporary one, removed)')
    parser.add_argument('--keep', action='store_true', help='keep the temporary folder')
    parser.add_argument('--hold', action='store_true', help='leave the client running at the end')
    parser.add_argument('--cold', action='store_true', help='unread: the program started again before the open')
    parser.add_argument('--wrap', help='a command the program runs under (heaptrack)')
    parser.add_argument('--row-x', type=int, default=150, help='where the chat list\'s first row is')
    parser.add_argument('--row-y', type=int, default=207)
    args = parser.parse_args()
    case = Case(args)
    try:
        result = case.run()
    except (RuntimeError, OSError, subprocess.SubprocessError) as error:
        result = {'case': args.case, 'error': str(error)}
    finally:
        case.stop()
    print('window-case ' + json.dumps(result), flush=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
