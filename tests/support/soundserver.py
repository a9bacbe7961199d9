#!/usr/bin/env python3
"""Private sound servers for the tests, the benchmarks and the try route.

Each voice NAME=HZ gets a silent speaker (sink NAME-speaker: record its monitor to hear what a
client plays) and a microphone (source NAME-microphone, the default source) that is the monitor of a
silent sink NAME-mouth into which a tone of HZ plays. The tone is rendered by that sink, so the
microphone keeps the sound server's own clock and a listener hears the pitch that was sent. (A sine
source runs on a clock of its own that a call's sound card drifts against: 440 Hz arrived as
456-459 Hz, with the jitter buffer dropping sound to keep up.) NAME=mouth leaves the mouth silent:
what is played into NAME-mouth (paplay -d NAME-mouth) is what the microphone hears.

As a program it runs one server with the voices given until it is stopped:
  soundserver.py --socket PATH --voice alice=440 [--voice bob=660 ...] [--rate 48000]
and prints "soundserver ready" once the socket exists. From Python: start(folder, voices, log).
A voice's devices go from a running server as a headset's do when it is pulled out, and come back
as the default devices, as a desktop switches to a headset plugged in:
  soundserver.py --socket PATH --unplug NAME
  soundserver.py --socket PATH --plug NAME=HZ
"""

import argparse
import os
import signal
import subprocess
import sys
import time

RATE = 48000


def voice_lines(name, frequency, rate=RATE):
    """The server's script lines of one voice; the first voice's devices become the defaults."""
    # Without rewinds: an idle null sink renders 2 s ahead, and one that rewinds started each new
    # stream 0.8 to 1.9 s late (a meeting's received sound stalled that long at its start, then
    # played late), where a desktop's sound server starts it within a few ms, as these do.
    lines = [
        'load-module module-null-sink sink_name=%s-speaker rate=%d channels=1 norewinds=1 '
        'sink_properties=device.description=%s-speaker' % (name, rate, name),
        'load-module module-null-sink sink_name=%s-mouth rate=%d channels=1 norewinds=1 '
        'sink_properties=device.description=%s-mouth' % (name, rate, name),
        # A stack takes no monitor for a microphone: the mouth's monitor is remapped into a source.
        'load-module module-remap-source source_name=%s-microphone master=%s-mouth.monitor '
        'source_properties=device.description=%s-microphone' % (name, name, name),
    ]
    if str(frequency) != 'mouth':
        lines.append('load-module module-sine sink=%s-mouth frequency=%d' % (name, int(frequency)))
    return lines


def script(socket_path, voices, rate=RATE):
    """The whole script of a server with these voices ([(name, frequency)], first is default)."""
    lines = ['load-module module-native-protocol-unix auth-anonymous=1 socket=%s' % socket_path]
    for name, frequency in voices:
        lines += voice_lines(name, frequency, rate)
    if voices:
        first = voices[0][0]
        lines += ['set-default-sink %s-speaker' % first, 'set-default-source %s-microphone' % first]
    return '\n'.join(lines) + '\n'


def environment(folder):
    """A server's environment: its files in folder, apart from any session bus and display (each
    server would claim the bus's one name)."""
    env = dict(os.environ)
    env['PULSE_RUNTIME_PATH'] = folder
    env['PULSE_STATE_PATH'] = folder
    env['HOME'] = folder
    env['XDG_RUNTIME_DIR'] = folder
    env['XDG_CONFIG_HOME'] = folder
    for variable in ('PULSE_SERVER', 'DBUS_SESSION_BUS_ADDRESS', 'DISPLAY', 'XAUTHORITY'):
        env.pop(variable, None)
    return env


def command(script_path):
    return ['pulseaudio', '-n', '--daemonize=no', '--exit-idle-time=-1', '--disallow-exit', '--use-pid-file=no',
            '--system=no', '-F', script_path, '--log-target=stderr']


def prepare(folder, voices, rate=RATE, socket_path=None):
    """Writes the server's script into folder; its socket path (folder/native unless given) and
    the script's."""
    os.makedirs(folder, exist_ok=True)
    socket_path = socket_path or os.path.join(folder, 'native')
    if os.path.exists(socket_path):
        os.unlink(socket_path)
    script_path = os.path.join(folder, 'default.pa')
    with open(script_path, 'w') as f:
        f.write(script(socket_path, voices, rate))
    return socket_path, script_path


def wait_socket(process, socket_path, seconds=15):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if os.path.exists(socket_path):
            return True
        if process.poll() is not None:
            return False
        time.sleep(0.05)
    return os.path.exists(socket_path)


def start(folder, voices, log, rate=RATE, start_new_session=True, seconds=15):
    """A server with the voices, its files in folder, its output to the open file log. The process
    and its socket path, or (process, None) when it did not come up in time."""
    socket_path, script_path = prepare(folder, voices, rate)
    process = subprocess.Popen(command(script_path), stdout=log, stderr=subprocess.STDOUT,
                               stdin=subprocess.DEVNULL, env=environment(folder),
                               start_new_session=start_new_session)
    return process, (socket_path if wait_socket(process, socket_path, seconds) else None)


def pactl(socket_path, *words):
    return subprocess.run(['pactl', '--server=unix:' + socket_path] + list(words), stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, universal_newlines=True, timeout=20)


def unplug(socket_path, name):
    """The voice's modules unloaded: its speaker, mouth and microphone go, and their streams with them."""
    listed = pactl(socket_path, 'list', 'short', 'modules')
    if listed.returncode != 0:
        return False
    ours = []
    for line in listed.stdout.splitlines():
        fields = line.split('\t')
        if len(fields) >= 3 and any(('%s=%s-' % (key, name)) in fields[2]
                                    for key in ('sink_name', 'source_name', 'sink')):
            ours.append(fields[0])
    # The tone and the microphone before the sinks they hang on.
    for index in reversed(ours):
        if pactl(socket_path, 'unload-module', index).returncode != 0:
            return False
    return bool(ours)


def plug(socket_path, name, frequency, rate=RATE):
    """The voice's devices loaded again, and made the defaults."""
    for line in voice_lines(name, frequency, rate):
        if pactl(socket_path, *line.split(' ')).returncode != 0:
            return False
    return (pactl(socket_path, 'set-default-sink', name + '-speaker').returncode == 0
            and pactl(socket_path, 'set-default-source', name + '-microphone').returncode == 0)


def parse_voice(text):
    name, _, frequency = text.partition('=')
    return name, frequency or '440'


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--socket', required=True, help="the server's socket; its files go beside it")
    parser.add_argument('--voice', action='append', default=[], metavar='NAME=HZ', help='a voice (HZ or "mouth")')
    parser.add_argument('--rate', type=int, default=RATE)
    parser.add_argument('--unplug', metavar='NAME', help="takes a running server's voice away")
    parser.add_argument('--plug', metavar='NAME=HZ', help='gives a running server a voice, as its defaults')
    args = parser.parse_args()
    socket_path = os.path.abspath(args.socket)
    if args.unplug:
        return 0 if unplug(socket_path, args.unplug) else 1
    if args.plug:
        name, frequency = parse_voice(args.plug)
        return 0 if plug(socket_path, name, frequency, args.rate) else 1
    folder = os.path.dirname(socket_path)
    socket_path, script_path = prepare(folder, [parse_voice(v) for v in args.voice], args.rate, socket_path)
    process = subprocess.Popen(command(script_path), env=environment(folder))
    # Stopped, it stops its server.
    for number in (signal.SIGTERM, signal.SIGINT):
        signal.signal(number, lambda *_: process.terminate())
    if not wait_socket(process, socket_path):
        print('soundserver: the sound server did not start', flush=True)
        process.kill()
        return 1
    print('soundserver ready: %s' % socket_path, flush=True)
    return process.wait()


if __name__ == '__main__':
    sys.exit(main())
