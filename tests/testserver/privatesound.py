#!/usr/bin/python3
"""Sound servers of their own, for clients on a machine without a desktop's: one PulseAudio for each
name, in FOLDER/NAME (its socket FOLDER/NAME/native), whose first and default devices are the
name's:
  NAME-microphone  the microphone: the monitor of a silent sink NAME-mouth, remapped into a source
                   (the SIP stack takes no monitor for a microphone); a sine tone of HZ plays into
                   the mouth, so that the tone runs on the sound server's own clock. HZ "mouth"
                   plays nothing: what a benchmark plays into NAME-mouth is what the microphone hears
  NAME-speaker     the speaker: a silent sink, whose sound is recorded from NAME-speaker.monitor

    /usr/bin/python3 tests/testserver/privatesound.py --folder DIR NAME=HZ [NAME=HZ ...]

Prints one line "sound ready {json}" (each name's server address) once every server takes
connections, and ends the servers when it is ended itself. As a module: start(folder, name, tone)
starts one and returns its process and address, for a caller that keeps its own children.
"""
import argparse
import json
import os
import signal
import subprocess
import sys
import time


def script(name, socket_path, tone):
    """The server's start-up commands."""
    lines = [
        'load-module module-native-protocol-unix auth-anonymous=1 socket=%s' % socket_path,
        'load-module module-null-sink sink_name=%s-speaker rate=48000 '
        'sink_properties=device.description=%s-speaker' % (name, name),
        'load-module module-null-sink sink_name=%s-mouth rate=48000 channels=1 '
        'sink_properties=device.description=%s-mouth' % (name, name),
        'load-module module-remap-source source_name=%s-microphone master=%s-mouth.monitor '
        'source_properties=device.description=%s-microphone' % (name, name, name),
        'set-default-sink %s-speaker' % name,
        'set-default-source %s-microphone' % name,
    ]
    if tone != 'mouth':
        lines.append('load-module module-sine sink=%s-mouth frequency=%d' % (name, int(tone)))
    return '\n'.join(lines) + '\n'


def start(folder, name, tone, log=None, seconds=15):
    """Starts NAME's server in folder/NAME: (process, "unix:<socket>"), or (None, why)."""
    home = os.path.join(os.path.abspath(folder), name)
    os.makedirs(home, exist_ok=True)
    socket_path = os.path.join(home, 'native')
    if os.path.exists(socket_path):
        os.unlink(socket_path)
    commands = os.path.join(home, 'default.pa')
    with open(commands, 'w', encoding='utf-8') as f:
        f.write(script(name, socket_path, tone))
    env = dict(os.environ)
    # Everything the server keeps stays in its folder.
    for variable in ('HOME', 'PULSE_RUNTIME_PATH', 'PULSE_STATE_PATH', 'XDG_RUNTIME_DIR', 'XDG_CONFIG_HOME'):
        env[variable] = home
    # Apart from any session bus and display: each server would claim the bus's one name.
    for variable in ('PULSE_SERVER', 'DBUS_SESSION_BUS_ADDRESS', 'DISPLAY', 'XAUTHORITY'):
        env.pop(variable, None)
    output = log if log is not None else open(os.path.join(home, 'pulse.log'), 'wb')
    process = subprocess.Popen(
        ['pulseaudio', '-n', '--daemonize=no', '--exit-idle-time=-1', '--disallow-exit', '--use-pid-file=no',
         '--system=no', '--disable-shm=yes', '-F', commands, '--log-target=stderr'],
        stdout=output, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=env, start_new_session=True)
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and not os.path.exists(socket_path):
        if process.poll() is not None:
            return None, 'the sound server of %s ended (see %s)' % (name, os.path.join(home, 'pulse.log'))
        time.sleep(0.05)
    if not os.path.exists(socket_path):
        process.kill()
        process.wait()
        return None, 'the sound server of %s did not start in time' % name
    return process, 'unix:' + socket_path


def stop(processes):
    for process in processes:
        if process.poll() is None:
            process.terminate()
    for process in processes:
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--folder', required=True, help='where each server keeps its socket and log')
    parser.add_argument('servers', nargs='+', metavar='NAME=HZ', help='a server for NAME, its tone HZ (or "mouth")')
    args = parser.parse_args()
    processes = []
    ready = {}

    def end(*_):
        stop(processes)
        sys.exit(0)

    signal.signal(signal.SIGTERM, end)
    signal.signal(signal.SIGINT, end)
    for entry in args.servers:
        name, _, tone = entry.partition('=')
        if not name or not (tone == 'mouth' or tone.isdigit()):
            print('privatesound: %s is not NAME=HZ' % entry, file=sys.stderr, flush=True)
            end()
        process, address = start(args.folder, name, tone or '440')
        if process is None:
            print('privatesound: ' + address, file=sys.stderr, flush=True)
            stop(processes)
            sys.exit(1)
        processes.append(process)
        ready[name] = address
    print('sound ready ' + json.dumps(ready), flush=True)
    while all(process.poll() is None for process in processes):
        time.sleep(0.5)
    print('privatesound: a sound server ended', file=sys.stderr, flush=True)
    stop(processes)
    sys.exit(1)


if __name__ == '__main__':
    main()
