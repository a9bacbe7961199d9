#!/usr/bin/env python3
"""The call service of the tests and the try route: what the clients dial for SIP calls.

On 127.0.0.1, from --port N on:
  N      the SIP host (kamailio, TCP): the clients' video MCU
  N+1    the media unit (mediaunit.py): each call id is a room of two
  N+2    the far end (baresip, N+3 is its own too): a tone and a test pattern, answering by itself,
         registered at the SIP host as "farend"; the media unit brings it into a room while the
         room's caller is alone
  N+4    the far end's control (netstring JSON, baresip's ctrl_tcp): "answermode manual", "accept",
         "hangup"
With --pulse NAME=HZ,... private sound servers too, one for each name (pulse/NAME/native): a sine
tone as its microphone (source NAME-microphone) and a silent speaker (sink NAME-speaker) whose
sound can be recorded from its monitor; NAME=mouth makes the microphone the monitor of a silent sink
NAME-mouth instead, into which a benchmark plays. Everything goes to --data: logs, the far end's recordings (farend/dump-*-dec.wav: what
it heard), the media unit's (media/room-*.wav: what each caller sent).

It prints "callservice ready" once everything listens, and stops everything on SIGTERM or SIGINT.
"""

import argparse
import asyncio
import os
import signal
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mediaunit  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def say(text):
    print(text, flush=True)


def wait_port(port, seconds, process=None):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process is not None and process.poll() is not None:
            return False
        with socket.socket() as probe:
            probe.settimeout(0.2)
            if probe.connect_ex(('127.0.0.1', port)) == 0:
                return True
        time.sleep(0.05)
    return False


def wait_line(path, text, seconds, process=None):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process is not None and process.poll() is not None:
            return False
        try:
            with open(path, encoding='utf-8', errors='replace') as f:
                if text in f.read():
                    return True
        except OSError:
            pass
        time.sleep(0.05)
    return False


class Service:
    def __init__(self, args):
        self.args = args
        self.data = os.path.abspath(args.data)
        self.children = []
        self.pulse_servers = []

    def start(self, name, command, env=None):
        log = open(os.path.join(self.data, name + '.log'), 'wb')
        process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                   env=env, start_new_session=True)
        self.children.append(process)
        return process

    def stop(self):
        # Twice: the far end takes the first as a request to sign off, the second as an order.
        for _ in range(2):
            for process in reversed(self.children):
                if process.poll() is None:
                    try:
                        os.killpg(process.pid, signal.SIGTERM)
                    except OSError:
                        pass
            time.sleep(0.2)
        for process in reversed(self.children):
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()

    def start_pulse(self, name, frequency):
        """A sound server of the name's own: the stack opens the server's first devices by name,
        so each client gets a server whose first are its tone and its speaker. A frequency of
        "mouth" makes the microphone the monitor of a silent sink NAME-mouth: what is played into
        that sink is what the microphone hears."""
        folder = os.path.join(self.data, 'pulse', name)
        os.makedirs(folder, exist_ok=True)
        socket_path = os.path.join(folder, 'native')
        if os.path.exists(socket_path):
            os.unlink(socket_path)
        script = os.path.join(folder, 'default.pa')
        if frequency == 'mouth':
            # The stack takes no monitor for a microphone: the monitor is remapped into a source.
            microphone = ['load-module module-null-sink sink_name=%s-mouth rate=48000 channels=1 '
                          'sink_properties=device.description=%s-mouth' % (name, name),
                          'load-module module-remap-source source_name=%s-microphone master=%s-mouth.monitor '
                          'source_properties=device.description=%s-microphone' % (name, name, name),
                          'set-default-source %s-microphone' % name]
        else:
            microphone = ['load-module module-sine-source source_name=%s-microphone frequency=%s rate=48000'
                          % (name, frequency), 'set-default-source %s-microphone' % name]
        with open(script, 'w') as f:
            f.write('\n'.join([
                'load-module module-native-protocol-unix auth-anonymous=1 socket=%s' % socket_path,
                'load-module module-null-sink sink_name=%s-speaker rate=48000 '
                'sink_properties=device.description=%s-speaker' % (name, name),
                'set-default-sink %s-speaker' % name,
            ] + microphone) + '\n')
        env = dict(os.environ)
        env['PULSE_RUNTIME_PATH'] = folder
        env['PULSE_STATE_PATH'] = folder
        env['HOME'] = folder
        # Apart from any session bus and display: each server would claim the bus's one name.
        for variable in ('PULSE_SERVER', 'DBUS_SESSION_BUS_ADDRESS', 'DISPLAY', 'XAUTHORITY'):
            env.pop(variable, None)
        process = self.start('pulse-' + name, [
            'pulseaudio', '-n', '--daemonize=no', '--exit-idle-time=-1', '--disallow-exit', '--use-pid-file=no',
            '--system=no', '-F', script, '--log-target=stderr'], env)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and not os.path.exists(socket_path):
            if process.poll() is not None:
                return False
            time.sleep(0.05)
        if not os.path.exists(socket_path):
            return False
        self.pulse_servers.append('%s=unix:%s' % (name, socket_path))
        return True

    def start_kamailio(self):
        port = self.args.port
        folder = os.path.join(self.data, 'kamailio')
        os.makedirs(folder, exist_ok=True)
        process = self.start('kamailio', [
            'kamailio', '-f', os.path.join(HERE, 'callhost.cfg'), '-DD', '-E', '-m', '32', '-M', '8',
            '-l', 'tcp:127.0.0.1:%d' % port, '-Y', folder, '-P', os.path.join(folder, 'kamailio.pid'),
            '-A', 'MEDIA_UNIT="sip:127.0.0.1:%d;transport=tcp"' % (port + 1)])
        return wait_port(port, 15, process)

    def start_farend(self):
        port = self.args.port + 2
        control = self.args.port + 4
        folder = os.path.join(self.data, 'farend')
        os.makedirs(folder, exist_ok=True)
        picture = os.path.join(folder, 'camera.mp4')
        if not os.path.exists(picture):
            # Colour bars and a running clock, a minute of them (the far end plays it in a loop).
            made = subprocess.run(['ffmpeg', '-v', 'error', '-y', '-f', 'lavfi', '-i',
                                   'testsrc=size=320x240:rate=15', '-t', '60', '-c:v', 'mpeg4', '-q:v', '5',
                                   picture + '.part.mp4'])
            if made.returncode != 0:
                return False
            os.rename(picture + '.part.mp4', picture)
        with open(os.path.join(folder, 'config'), 'w') as f:
            f.write('\n'.join([
                'poll_method epoll',
                'sip_listen 127.0.0.1:%d' % port,
                'net_interface 127.0.0.1',
                'call_max_calls 1',
                'audio_player alsa,null',
                # The tone is made at 48 kHz and resampled for the codec.
                'ausrc_srate 48000',
                'ausrc_channels 2',
                'auplay_srate 48000',
                'audio_source ausine,%d' % self.args.farend_tone,
                'audio_alert alsa,null',
                'video_source avformat,%s' % picture,
                'video_display fakevideo,nil',
                'video_size 320x240',
                'video_fps 15.00',
                'snd_path %s' % folder,
                'ctrl_tcp_listen 127.0.0.1:%d' % control,
                'module_path /usr/lib/baresip/modules',
                'module g711.so',
                'module ausine.so',
                'module alsa.so',
                'module sndfile.so',
                'module vp8.so',
                'module fakevideo.so',
                'module avformat.so',
                'module_tmp uuid.so',
                'module_tmp account.so',
                'module_app menu.so',
                'module_app ctrl_tcp.so',
            ]) + '\n')
        with open(os.path.join(folder, 'accounts'), 'w') as f:
            f.write('<sip:farend@127.0.0.1:%d;transport=tcp>;regint=600;answermode=auto\n' % self.args.port)
        log = os.path.join(self.data, 'farend.log')
        process = self.start('farend', ['baresip', '-f', folder])
        return wait_line(log, '200 OK', 20, process) and wait_port(control, 10, process)

    def run(self):
        os.makedirs(self.data, exist_ok=True)
        for entry in filter(None, self.args.pulse.split(',')):
            name, _, frequency = entry.partition('=')
            if not self.start_pulse(name, frequency or '440'):
                say('callservice: the sound server of %s did not start (see %s/pulse-%s.log)' % (name, self.data, name))
                return 1
        if not self.start_kamailio():
            say('callservice: the SIP host did not start on %d (see %s/kamailio.log)' % (self.args.port, self.data))
            return 1
        unit = mediaunit.MediaUnit(self.args.port + 1, ('127.0.0.1', self.args.port), 'farend',
                                   os.path.join(self.data, 'media'))
        os.makedirs(unit.record_dir, exist_ok=True)

        async def serve():
            loop = asyncio.get_running_loop()
            stopped = asyncio.Event()
            for number in (signal.SIGTERM, signal.SIGINT):
                loop.add_signal_handler(number, stopped.set)
            task = loop.create_task(unit.serve())
            await asyncio.sleep(0.2)
            if task.done():
                say('callservice: the media unit did not start on %d' % (self.args.port + 1))
                return 1
            started = await loop.run_in_executor(None, self.start_farend)
            if not started:
                say('callservice: the far end did not start (see %s/farend.log)' % self.data)
                return 1
            say('callservice ready: SIP host 127.0.0.1:%d, far end control 127.0.0.1:%d%s' % (
                self.args.port, self.args.port + 4,
                ''.join(', sound server %s' % server for server in self.pulse_servers)))
            await stopped.wait()
            task.cancel()
            return 0

        try:
            return asyncio.run(serve())
        finally:
            self.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--port', type=int, required=True, help='first of five ports on 127.0.0.1')
    parser.add_argument('--data', required=True, help='folder of the logs and recordings')
    parser.add_argument('--farend-tone', type=int, default=880, help="the far end's tone in Hz")
    parser.add_argument('--pulse', default='', metavar='NAME=HZ,...', help='a private sound server with these')
    return Service(parser.parse_args()).run()


if __name__ == '__main__':
    sys.exit(main())
