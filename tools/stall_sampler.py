#!/usr/bin/env python3
"""Where a benchmark's stalls went: running, waiting for a processor, or asleep.

Usage: stall_sampler.py [--every-ms 2] [--from-ms 40] [--until-ms 5000] [--child] -- BENCHMARK [ARGS...]

Runs the benchmark (a program whose window's thread is its main thread, with PEXI_STALL_LOG_MS set
so that it logs "stall of N ms, ended at T ms (monotonic)"), reads that thread's
/proc/PID/task/PID/schedstat (time run, time runnable and waiting for a processor) every few
milliseconds, and splits each logged stall of --from-ms and more into the three (stalls longer
than --until-ms are a benchmark's own set-up, storing what a case starts from, and left out). With
--child the thread sampled is the main thread of the benchmark's newest child process running the same program, for a
benchmark that runs each case in a process of its own. The benchmark's
output passes through; the split stalls and their sums follow it on the error output.
"""
import argparse
import bisect
import os
import re
import subprocess
import sys
import threading
import time

STALL = re.compile(r'stall of (\d+) ms, ended at ([0-9.]+) ms \(monotonic\)')


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--every-ms', type=float, default=2.)
    parser.add_argument('--from-ms', type=int, default=40)
    parser.add_argument('--until-ms', type=int, default=5000)
    parser.add_argument('--child', action='store_true')
    parser.add_argument('command', nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ['--'] else args.command
    if not command:
        parser.error('no benchmark to run')
    process = subprocess.Popen(command, stderr=subprocess.PIPE, text=True, bufsize=1)
    stalls = []

    def read_errors():
        for line in process.stderr:
            sys.stderr.write(line)
            found = STALL.search(line)
            if found:
                stalls.append((int(found.group(1)), float(found.group(2))))

    reader = threading.Thread(target=read_errors, daemon=True)
    reader.start()
    series = {}  # pid: (times, runs, waits)

    def comm(pid):
        try:
            with open('/proc/%d/comm' % pid) as f:
                return f.read()
        except OSError:
            return None

    def sampled():
        if not args.child:
            return process.pid
        try:
            with open('/proc/%d/task/%d/children' % (process.pid, process.pid)) as f:
                children = f.read().split()
        except OSError:
            return None
        # The case's process is the program started again; the chat server is a child too.
        for child in reversed(children):
            if comm(int(child)) == comm(process.pid):
                return int(child)
        return None

    while process.poll() is None:
        pid = sampled()
        try:
            with open('/proc/%d/task/%d/schedstat' % (pid, pid)) as f:
                run, wait = f.read().split()[:2]
        except (OSError, ValueError, TypeError):
            time.sleep(args.every_ms / 1e3)
            continue
        times, runs, waits = series.setdefault(pid, ([], [], []))
        times.append(time.clock_gettime(time.CLOCK_MONOTONIC) * 1e3)
        runs.append(int(run) / 1e6)
        waits.append(int(wait) / 1e6)
        time.sleep(args.every_ms / 1e3)
    process.wait()
    reader.join()

    def at(samples, values, ms):
        i = bisect.bisect_left(samples, ms)
        if i <= 0 or i >= len(samples):
            return None
        share = (ms - samples[i - 1]) / max(samples[i] - samples[i - 1], 1e-9)
        return values[i - 1] + share * (values[i] - values[i - 1])

    def split(start, end):
        for times, runs, waits in series.values():
            parts = [at(times, runs, end), at(times, runs, start), at(times, waits, end), at(times, waits, start)]
            if None not in parts:
                return parts[0] - parts[1], parts[2] - parts[3]
        return None

    total = [0., 0., 0.]
    counted = 0
    for length, end in sorted(stalls, key=lambda s: s[1]):
        if length < args.from_ms or length > args.until_ms:
            continue
        found = split(end - length, end)
        if not found:
            continue
        ran, waited = found
        slept = max(0., length - ran - waited)
        total = [total[0] + ran, total[1] + waited, total[2] + slept]
        counted += 1
        sys.stderr.write('sampled stall of %d ms at %.1f: ran %.1f, waited for a processor %.1f, asleep %.1f ms\n'
                         % (length, end, ran, waited, slept))
    whole = sum(total)
    if counted and whole > 0:
        sys.stderr.write('sampled %d stalls of %d ms and more: ran %.0f%%, waited for a processor %.0f%%, asleep %.0f%%\n'
                         % (counted, args.from_ms, 100 * total[0] / whole, 100 * total[1] / whole,
                            100 * total[2] / whole))
    return process.returncode


if __name__ == '__main__':
    sys.exit(main())
