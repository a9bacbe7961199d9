#!/usr/bin/python3
"""Sound servers of their own, for clients on a machine without a desktop's: one PulseAudio for each
name, in FOLDER/NAME (its socket FOLDER/NAME/native), whose devices are those of
tests/support/soundserver.py: NAME-microphone (a tone of HZ played into a silent sink NAME-mouth,
on the server's own clock; "mouth" plays nothing) and NAME-speaker (recorded from its monitor).

    /usr/bin/python3 tests/testserver/privatesound.py --folder DIR NAME=HZ [NAME=HZ ...]

Prints one line "sound ready {json}" (each name's server address) once every server takes
connections, starts again a server that ends (as a desktop's sound server comes back after a
restart), and ends the servers when it is ended itself. As a module: start(folder, name, tone)
starts one and returns its process and address, for a caller that keeps its own children.
"""
import argparse
import json
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import soundserver  # noqa: E402


def start(folder, name, tone, log=None, seconds=15):
    """Starts NAME's server in folder/NAME: (process, "unix:<socket>"), or (None, why)."""
    home = os.path.join(os.path.abspath(folder), name)
    os.makedirs(home, exist_ok=True)
    output = log if log is not None else open(os.path.join(home, 'pulse.log'), 'wb')
    process, socket_path = soundserver.start(home, [(name, tone)], output, seconds=seconds)
    if socket_path is None:
        ended = process.poll() is not None
        if not ended:
            process.kill()
            process.wait()
        return None, ('the sound server of %s ended (see %s)' % (name, os.path.join(home, 'pulse.log')) if ended
                      else 'the sound server of %s did not start in time' % name)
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
    # A server that ends (killed, or it crashed) is started again on its socket, as a desktop's sound
    # server comes back: the clients find it there again, as they would after a restart.
    names = [entry.partition('=') for entry in args.servers]
    while True:
        time.sleep(0.5)
        for index, (name, _, tone) in enumerate(names):
            if processes[index].poll() is None:
                continue
            print('privatesound: the sound server of %s ended; starting it again' % name, file=sys.stderr, flush=True)
            process, address = start(args.folder, name, tone or '440')
            if process is None:
                print('privatesound: ' + address, file=sys.stderr, flush=True)
                stop(processes)
                sys.exit(1)
            processes[index] = process


if __name__ == '__main__':
    main()
