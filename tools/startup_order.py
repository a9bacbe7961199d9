#!/usr/bin/env python3
"""Writes the functions of the client that a first start runs, for the link's ordering file.

Usage: tools/startup_order.py PROGRAM [OUTPUT] [--seconds N]

Runs PROGRAM (a Release build of pexichat configured with -DPEXI_START_ORDER=OFF: valgrind names
only the functions of a program's .text section, not those the ordered link moved ahead of it)
under valgrind's callgrind as a first-time user (an empty home folder) on an X server of its own,
lets it show its first window and run N seconds more (30 by default: under callgrind the window
takes a while), ends it and writes the mangled names of the program's functions that ran, one a
line, to OUTPUT (SourceFiles/app/startup_order.txt). The link lays them side by side at the start of
the code (SourceFiles/CMakeLists.txt); names that are gone from a later program are passed over,
so the file is refreshed now and then, not on every change. Needs valgrind, Xvfb and a session bus
in the environment (or none: the start without one runs nearly the same code).
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time


def start_server():
    read, write = os.pipe()
    server = subprocess.Popen(['Xvfb', '-displayfd', str(write), '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'],
                              pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b''
    while not number.endswith(b'\n'):
        chunk = os.read(read, 16)
        if not chunk:
            break
        number += chunk
    os.close(read)
    if not number.strip():
        server.kill()
        sys.exit('startup_order: Xvfb did not start')
    return server, ':' + number.decode().strip()


def executed_functions(profile, program):
    """The functions of program that ran, from a callgrind profile written with --demangle=no."""
    objects, functions, ran = {}, {}, set()
    current = None
    for line in open(profile, errors='replace'):
        match = re.match(r'^(c?ob)=\((\d+)\)(?: (.*))?$', line)
        if match:
            if match.group(3):
                objects[match.group(2)] = match.group(3).strip()
            if match.group(1) == 'ob':
                current = objects.get(match.group(2))
            continue
        match = re.match(r'^(c?fn)=\((\d+)\)(?: (.*))?$', line)
        if match:
            if match.group(3):
                functions[match.group(2)] = match.group(3).strip()
            if match.group(1) == 'fn' and current == program:
                # Callgrind marks the levels of a recursion with 'N; addresses have no name.
                name = re.sub(r"'\d+$", '', functions[match.group(2)])
                if not name.startswith('0x') and ' ' not in name:
                    ran.add(name)
    return ran


def with_section_names(names):
    """The names with those the sections go by: a constructor or destructor (C1, D1) is an alias
    of its base-object form (C2, D2), whose name its section carries."""
    result = set(names)
    for name in names:
        match = re.search(r'^(.*[CD])1(E.*)$', name)
        if match:
            result.add(match.group(1) + '2' + match.group(2))
    return result


def main():
    args = [a for a in sys.argv[1:] if not a.startswith('--')]
    seconds = 30
    if '--seconds' in sys.argv:
        seconds = int(sys.argv[sys.argv.index('--seconds') + 1])
        args.remove(str(seconds))
    if not args:
        sys.exit(__doc__)
    program = os.path.realpath(args[0])
    sections = subprocess.run(['readelf', '-SW', program], capture_output=True, text=True).stdout
    if '.text.start' in sections:
        sys.exit('startup_order: the program is linked with the list already; '
                 'profile a build configured with -DPEXI_START_ORDER=OFF')
    output = args[1] if len(args) > 1 else os.path.join(os.path.dirname(__file__), '..', 'SourceFiles', 'app', 'startup_order.txt')
    server, display = start_server()
    try:
        with tempfile.TemporaryDirectory() as home:
            for folder in ('.config', '.local/share', '.cache'):
                os.makedirs(os.path.join(home, folder))
            env = {
                'DISPLAY': display, 'QT_QPA_PLATFORM': 'xcb', 'HOME': home, 'XDG_RUNTIME_DIR': home,
                'XDG_CONFIG_HOME': home + '/.config', 'XDG_DATA_HOME': home + '/.local/share',
                'XDG_CACHE_HOME': home + '/.cache', 'PATH': os.environ.get('PATH', '/usr/bin:/bin'),
                'LANG': os.environ.get('LANG', 'C.UTF-8'),
            }
            if 'DBUS_SESSION_BUS_ADDRESS' in os.environ:
                env['DBUS_SESSION_BUS_ADDRESS'] = os.environ['DBUS_SESSION_BUS_ADDRESS']
            profile = os.path.join(home, 'callgrind.out')
            client = subprocess.Popen(['valgrind', '--tool=callgrind', '--demangle=no', '--callgrind-out-file=' + profile,
                                       program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            shown = threading.Event()

            def read_log():
                # Drained to the end: a full pipe would stop the client.
                for line in client.stderr:
                    if 'Application Info: showing.' in line:
                        shown.set()
            reader = threading.Thread(target=read_log, daemon=True)
            reader.start()
            shown.wait(300)
            if shown.is_set():
                time.sleep(seconds)
            client.send_signal(signal.SIGTERM)
            client.wait(timeout=120)
            reader.join(5)
            if not shown.is_set():
                sys.exit('startup_order: the client showed no window')
            names = sorted(with_section_names(executed_functions(profile, program)))
    finally:
        server.terminate()
        server.wait()
    with open(output, 'w') as out:
        out.write('# The functions of the client a first start runs, laid side by side by the link.\n')
        out.write('# Written by tools/startup_order.py; names no longer in the program are passed over.\n')
        out.write('\n'.join(names) + '\n')
    print(f'startup_order: {len(names)} functions written to {output}')


if __name__ == '__main__':
    main()
