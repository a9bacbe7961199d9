#!/usr/bin/python3
"""Janus, the meeting server of the tests and the try route, set up for the client's engine.

    /usr/bin/python3 tests/testserver/janusroom.py --keys keys.json --folder DIR
        [--address 127.0.0.1] [--port 0] [--http-port 0] [--rtp-ports 20000-20999]
        [--session-timeout 6] [--no-tokens] [--media-address ADDR] [--public-address ADDR]

keys.json holds {"ka": ..., "ks": ...}, the "three" keys of the chat server's configuration. Janus
is configured from nothing in DIR (none of /etc/janus is read): the video room plugin alone, with
string room ids (the client's 32-digit ids) and no key of its own (ka is not asked for: every
client holds it, so it would keep nobody from making a room, and the plugin's list of rooms would
show it every private room and its members' ids to ask for); the WebSocket transport (and, when
asked, the HTTP one) on the address; and token authentication with signed tokens whose secret is
ks, so that every request carries a token signed with it (ks itself never crosses the wire and is
never printed). A room is found by nobody it was not given to: the list names no private room, and
the client's rooms are all private. ICE is limited to the address (or --media-address)
and the RTP port range; with --public-address Janus names that address as its own in its
candidates (its 1:1 mapping: a relay of the test's own there passes the media on).
A session that sends nothing for the session timeout is gone, and the other members see it leave.

Prints one line "janus ready {json}" (address, ports) once the WebSocket port takes connections, and
ends Janus when it is ended itself (or when its standard input closes, with --watch-stdin).
"""
import argparse
import glob
import json
import os
import signal
import socket
import subprocess
import sys
import time


def log(text):
    print('janusroom: ' + text, file=sys.stderr, flush=True)


def free_port(address):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind((address, 0))
        return s.getsockname()[1]


def quoted(text):
    return json.dumps(text)


def library_folder(kind):
    found = sorted(glob.glob('/usr/lib/*/janus/' + kind)) + sorted(glob.glob('/usr/lib/janus/' + kind))
    if not found:
        raise SystemExit('janusroom: no Janus ' + kind + ' folder (is the janus package installed?)')
    return found[0]


def write_config(folder, args, keys, ws_port, http_port):
    ice = args.media_address or ice_address(args.address)
    mapping = ('\tnat_1_1_mapping = %s\n\tkeep_private_host = false\n' % quoted(args.public_address)
               if args.public_address else '')
    plugins = library_folder('plugins')
    transports = library_folder('transports')
    others = [os.path.basename(p) for p in glob.glob(os.path.join(plugins, 'libjanus_*.so'))
              if os.path.basename(p) != 'libjanus_videoroom.so']
    kept = {'libjanus_websockets.so'} | ({'libjanus_http.so'} if http_port else set())
    unused = [os.path.basename(p) for p in glob.glob(os.path.join(transports, 'libjanus_*.so'))
              if os.path.basename(p) not in kept]
    tokens = '' if args.no_tokens else (
        '\ttoken_auth = true\n\ttoken_auth_secret = %s\n' % quoted(keys['ks']))
    with open(os.path.join(folder, 'janus.jcfg'), 'w', encoding='utf-8') as f:
        f.write('general: {\n'
                '\tconfigs_folder = %s\n' % quoted(folder)
                + '\tplugins_folder = %s\n' % quoted(plugins)
                + '\ttransports_folder = %s\n' % quoted(transports)
                + '\tevents_folder = %s\n' % quoted(os.path.join(folder, 'none'))
                + '\tloggers_folder = %s\n' % quoted(os.path.join(folder, 'none'))
                + '\tdebug_level = %d\n' % args.debug_level
                + '\tdebug_timestamps = true\n'
                + '\tsession_timeout = %d\n' % args.session_timeout
                + '\treclaim_session_timeout = 0\n'
                + '\tserver_name = "pexi-meetings"\n'
                + '\tinterface = %s\n' % quoted(ice)
                + tokens
                + '}\n'
                'certificates: {\n}\n'
                'media: {\n'
                '\trtp_port_range = %s\n' % quoted(args.rtp_ports)
                + '\tno_media_timer = 2\n'
                + '\tdtls_timeout = 200\n'
                + '}\n'
                'nat: {\n'
                '\tnice_debug = false\n'
                '\tignore_mdns = true\n'
                '\tice_enforce_list = %s\n' % quoted(ice)
                + mapping
                + '}\n'
                'plugins: {\n'
                '\tdisable = %s\n' % quoted(','.join(sorted(others)))
                + '}\n'
                'transports: {\n'
                '\tdisable = %s\n' % quoted(','.join(sorted(unused)))
                + '}\n'
                'events: {\n\tbroadcast = false\n}\n'
                'loggers: {\n\tdisable = "libjanus_jsonlog.so"\n}\n')
    with open(os.path.join(folder, 'janus.plugin.videoroom.jcfg'), 'w', encoding='utf-8') as f:
        f.write('general: {\n'
                '\tstring_ids = true\n'
                '}\n')
    with open(os.path.join(folder, 'janus.transport.websockets.jcfg'), 'w', encoding='utf-8') as f:
        f.write('general: {\n'
                '\tjson = "compact"\n'
                '\tws = true\n'
                '\tws_port = %d\n' % ws_port
                + '\tws_ip = %s\n' % quoted(args.address)
                + '\twss = false\n'
                + '}\n'
                'admin: {\n\tadmin_ws = false\n\tadmin_wss = false\n}\n')
    if http_port:
        with open(os.path.join(folder, 'janus.transport.http.jcfg'), 'w', encoding='utf-8') as f:
            f.write('general: {\n'
                    '\tjson = "compact"\n'
                    '\tbase_path = "/janus"\n'
                    '\thttp = true\n'
                    '\tport = %d\n' % http_port
                    + '\tip = %s\n' % quoted(args.address)
                    + '\thttps = false\n'
                    + '}\n'
                    'admin: {\n\tadmin_http = false\n\tadmin_https = false\n}\n'
                    'cors: {\n}\n')


def ice_address(address):
    # Janus never offers a loopback address for the media: with the API on loopback, the media
    # goes through the machine's first other address (it stays on the machine).
    if not address.startswith('127.'):
        return address
    try:
        out = subprocess.run(['ip', '-4', '-o', 'addr', 'show', 'scope', 'global'], capture_output=True,
                             text=True, timeout=5).stdout
        for line in out.splitlines():
            words = line.split()
            if 'inet' in words:
                return words[words.index('inet') + 1].split('/')[0]
    except (OSError, subprocess.SubprocessError):
        pass
    raise SystemExit('janusroom: no address other than loopback for the media')


def wait_port(address, port, process, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process.poll() is not None:
            return False
        try:
            with socket.create_connection((address, port), timeout=0.5):
                return True
        except OSError:
            time.sleep(0.1)
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--keys', required=True, help='JSON file with "ka" and "ks"')
    parser.add_argument('--folder', required=True, help='folder for the configuration and the log')
    parser.add_argument('--address', default='127.0.0.1')
    parser.add_argument('--port', type=int, default=0, help='WebSocket port (0: a free one)')
    parser.add_argument('--http-port', type=int, default=-1, help='HTTP API port too (0: a free one)')
    parser.add_argument('--rtp-ports', default='20000-20999')
    parser.add_argument('--media-address', help='the address the media goes through (default: --address, '
                        'or the first other where that is loopback)')
    parser.add_argument('--public-address', help='the address Janus names as its own in its candidates')
    parser.add_argument('--session-timeout', type=int, default=6)
    parser.add_argument('--debug-level', type=int, default=4)
    parser.add_argument('--no-tokens', action='store_true', help='no token authentication (benchmarks)')
    parser.add_argument('--watch-stdin', action='store_true', help='end when standard input closes')
    args = parser.parse_args()
    with open(args.keys, encoding='utf-8') as f:
        keys = json.load(f)
    os.makedirs(args.folder, exist_ok=True)
    ws_port = args.port or free_port(args.address)
    http_port = None if args.http_port < 0 else (args.http_port or free_port(args.address))
    write_config(args.folder, args, keys, ws_port, http_port)
    janus_log = open(os.path.join(args.folder, 'janus.log'), 'ab')
    process = subprocess.Popen(['janus', '-C', os.path.join(args.folder, 'janus.jcfg'), '-F', args.folder, '-o'],
                               stdin=subprocess.DEVNULL, stdout=janus_log, stderr=subprocess.STDOUT)

    def stop(*_):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    if not wait_port(args.address, ws_port, process, 20):
        log('Janus did not start (see %s)' % os.path.join(args.folder, 'janus.log'))
        stop()
        sys.exit(1)
    ready = {'address': args.address, 'port': ws_port, 'pid': process.pid}
    if http_port:
        ready['http_port'] = http_port
    print('janus ready ' + json.dumps(ready), flush=True)
    if args.watch_stdin:
        sys.stdin.read()
        stop()
    code = process.wait()
    log('Janus ended with %d' % code)
    sys.exit(1 if code else 0)


if __name__ == '__main__':
    main()
