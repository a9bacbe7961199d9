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
With --control PORT a line on 127.0.0.1:PORT makes the service fail as a real one would: "fail STATUS"
ends every ringing call with that SIP status, "lose" takes the SIP host and the media unit away at
once (no BYE, no media), "loss SHARE" has the media unit drop that share of the media packets it
relays (0 to 1; 0 again for none). With --pulse NAME=HZ,... private sound servers too, one for each name
(pulse/NAME/native): a tone as its microphone (source NAME-microphone) and a silent speaker (sink
NAME-speaker) whose sound can be recorded from its monitor; the tone plays into a silent sink NAME-mouth whose monitor is
the microphone (tests/support/soundserver.py), and NAME=mouth leaves it silent for a benchmark to
play into. Everything goes to --data: logs, the far end's recordings (farend/dump-*-dec.wav: what
it heard), the media unit's (media/room-*.wav: what each caller sent), and the home and runtime
folder its programs run with (home/, run/): they write nothing into the caller's.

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
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'support'))
import mediaunit  # noqa: E402
import soundserver  # noqa: E402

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
        self.kamailio = None
        self.env = None

    def environment(self):
        """The children's environment: a home and a runtime folder in the data folder, not the
        caller's. The far end's sound library (through ALSA) keeps its runtime link in the home's
        configuration and its files in a temporary folder, and starts no sound server."""
        home = os.path.join(self.data, 'home')
        runtime = os.path.join(self.data, 'run')
        for folder in (home, runtime):
            os.makedirs(folder, mode=0o700, exist_ok=True)
            os.chmod(folder, 0o700)
        client_conf = os.path.join(home, 'pulse-client.conf')
        with open(client_conf, 'w') as f:
            f.write('autospawn = no\n')
        env = dict(os.environ)
        env.update({'HOME': home, 'XDG_CONFIG_HOME': os.path.join(home, '.config'),
                    'XDG_CACHE_HOME': os.path.join(home, '.cache'), 'XDG_DATA_HOME': os.path.join(home, '.local', 'share'),
                    'XDG_STATE_HOME': os.path.join(home, '.local', 'state'), 'XDG_RUNTIME_DIR': runtime,
                    'PULSE_CLIENTCONFIG': client_conf})
        return env

    def start(self, name, command, env=None):
        log = open(os.path.join(self.data, name + '.log'), 'wb')
        process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                   env=env or self.env, start_new_session=True)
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
        """A sound server of the name's own: a call takes the server's default devices, so each
        client gets a server whose defaults are its microphone and its speaker
        (tests/support/soundserver.py: a tone played into a silent sink whose monitor is the
        microphone, so the pitch keeps the server's clock; "mouth" leaves it silent)."""
        folder = os.path.join(self.data, 'pulse', name)
        log = open(os.path.join(self.data, 'pulse-' + name + '.log'), 'wb')
        process, socket_path = soundserver.start(folder, [(name, frequency)], log)
        self.children.append(process)
        if socket_path is None:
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
        self.kamailio = process
        return wait_port(port, 15, process)

    async def control(self, unit, reader, writer):
        """The test's orders, one a line; each answered "ok" once done."""
        try:
            while True:
                line = (await reader.readline()).decode('utf-8', 'replace').strip()
                if not line:
                    break
                words = line.split()
                if words[0] == 'fail' and len(words) == 2 and words[1].isdigit():
                    await unit.fail_ringing(int(words[1]))
                elif words[0] == 'loss' and len(words) == 2:
                    try:
                        unit.set_loss(float(words[1]))
                    except ValueError:
                        writer.write(b'unknown\n')
                        continue
                    say('callservice: loss %.2f' % unit.loss)
                elif words[0] == 'lose':
                    if self.kamailio is not None and self.kamailio.poll() is None:
                        os.killpg(self.kamailio.pid, signal.SIGKILL)
                        self.kamailio.wait()
                    unit.lose()
                    say('callservice: lost')
                else:
                    writer.write(b'unknown\n')
                    continue
                writer.write(b'ok\n')
                await writer.drain()
        except (ConnectionError, OSError):
            pass
        finally:
            writer.close()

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
                                   picture + '.part.mp4'], env=self.env)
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
        # Tried again when it ends at once: beside a loaded suite one of its ports can be taken for
        # a moment by another test's connection.
        for attempt in range(3):
            process = self.start('farend', ['baresip', '-f', folder])
            if wait_line(log, '200 OK', 20, process) and wait_port(control, 10, process):
                return True
            ended = process.poll() is not None
            try:
                with open(log, encoding='utf-8', errors='replace') as f:
                    tail = f.read()[-1500:]
            except OSError:
                tail = ''
            # Not in the "callservice: " form, which the tests take for the service's last word.
            say('far end %s (try %d); its log ends:\n%s' % ('ended' if ended else 'did not register', attempt + 1, tail))
            if not ended:
                return False
            self.children.remove(process)
            time.sleep(2)
        return False

    def run(self):
        os.makedirs(self.data, exist_ok=True)
        self.env = self.environment()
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
            if self.args.control:
                await asyncio.start_server(lambda r, w: self.control(unit, r, w), '127.0.0.1', self.args.control)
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
    parser.add_argument('--control', type=int, default=0, metavar='PORT', help='where the tests make it fail')
    return Service(parser.parse_args()).run()


if __name__ == '__main__':
    sys.exit(main())
