#!/usr/bin/env python3
"""Runs every window row in turn on one set of processors and prints them with their goals.

Usage: rows.py --program PEXICHAT --answers X_ANSWERS --cores LIST [--beside] [--out DIR]

--beside starts two busy loops on the same processors first (a user's machine runs other programs);
run it at the same time as a run without, on processors of its own, for both sides of a table. Each
case's output is kept in DIR (default: a temporary folder), one file a case.

The opens' ratios (processor time per unread, 100 000 / 1 000) are near their line on a shared
machine: the open of 1 000 takes a fifth of a second, and beside the loops it moves by a quarter
from run to run. As bench/ratios.py does for the other benchmarks, a ratio within a quarter of its
goal either way has both opens run twice more, and the median of the three ratios stands.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
RATIO_GOAL = 1.2


def run_case(args, out, name, case, extra_env=None, flags=()):
    env = dict(os.environ, **(extra_env or {}))
    command = ['taskset', '-c', args.cores, sys.executable, os.path.join(HERE, 'windowcase.py'),
               '--program', args.program, '--answers', args.answers, case, *flags]
    with open(os.path.join(out, name + '.txt'), 'w') as stdout, open(os.path.join(out, name + '.err'), 'w') as stderr:
        subprocess.run(command, env=env, stdout=stdout, stderr=stderr, check=False)
    try:
        with open(os.path.join(out, name + '.txt')) as result:
            return json.loads(result.read().split('window-case ', 1)[1])
    except (IndexError, ValueError):
        print('%s: no result (see %s.err)' % (name, os.path.join(out, name)), file=sys.stderr)
        return None


def open_unread(args, out, count, round_):
    return run_case(args, out, 'unread%d.%d' % (count, round_), 'unread:%d' % count,
                    {'PEXI_WINDOW_CASE_EVICT': '1', 'PEXI_STALL_LOG_MS': '30'}, ('--cold',))


def per_unread(result, key):
    return result[key] / result['read_receipts']


def ratios(small, large):
    return (per_unread(large, 'open_cpu_s') / per_unread(small, 'open_cpu_s'),
            per_unread(large, 'open_window_ran_s') / per_unread(small, 'open_window_ran_s'))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--program', required=True)
    parser.add_argument('--answers', required=True)
    parser.add_argument('--cores', required=True)
    parser.add_argument('--beside', action='store_true')
    parser.add_argument('--out')
    args = parser.parse_args()
    out = args.out or tempfile.mkdtemp(prefix='window-rows-')
    os.makedirs(out, exist_ok=True)
    loops = []
    if args.beside:
        loops = [subprocess.Popen(['taskset', '-c', args.cores, 'bash', '-c', 'while :; do :; done'])
                 for _ in range(2)]
    try:
        unread = {count: [open_unread(args, out, count, 1)] for count in (1000, 10000, 100000)}
        signin = {count: run_case(args, out, 'signin%d' % count, 'signin:%d' % count) for count in (100, 1000, 10000)}
        closed = run_case(args, out, 'closed100000', 'closed:100000')
        rounds = []
        if unread[1000][0] and unread[100000][0]:
            rounds.append(ratios(unread[1000][0], unread[100000][0]))
            if abs(rounds[0][0] - RATIO_GOAL) <= RATIO_GOAL / 4 or abs(rounds[0][1] - RATIO_GOAL) <= RATIO_GOAL / 4:
                for round_ in (2, 3):
                    small, large = open_unread(args, out, 1000, round_), open_unread(args, out, 100000, round_)
                    unread[1000].append(small)
                    unread[100000].append(large)
                    if small and large:
                        rounds.append(ratios(small, large))
    finally:
        for loop in loops:
            loop.kill()
    side = 'beside two busy loops' if args.beside else 'alone'
    print('== %s on %s (%s)' % (side, args.cores, out))
    for count, results in unread.items():
        for d in results:
            if d:
                print(' unread %6d: open %.2f s, program %.0f us an unread, window thread %.0f us (waited %.2f s),'
                      ' longest answer %.1f ms (p99 %.1f), after: anonymous %.1f, files %.1f, resident %.1f MiB'
                      % (count, d['open_s'], per_unread(d, 'open_cpu_s') * 1e6, per_unread(d, 'open_window_ran_s') * 1e6,
                         d['open_window_waited_s'], d['open_answers']['longest_ms'], d['open_answers']['p99_ms'],
                         d['after']['Anonymous'], d['after']['MappedFile'], d['after']['VmRSS']))
    if rounds:
        program = [r[0] for r in rounds]
        window = [r[1] for r in rounds]
        marked = ' (median of %d)' % len(rounds) if len(rounds) > 1 else ''
        print(' processor time an unread, 100 000 / 1 000: program %.2fx%s %s, window thread %.2fx%s %s; goal <= %.1fx'
              % (statistics.median(program), marked, ['%.2f' % r for r in program],
                 statistics.median(window), marked, ['%.2f' % r for r in window], RATIO_GOAL))
    if unread[10000][0] and unread[100000][0]:
        program, window = ratios(unread[10000][0], unread[100000][0])
        print(' the same, 100 000 / 10 000: program %.2fx, window thread %.2fx' % (program, window))
    if signin[100] and signin[1000]:
        print(' a chat at the sign-in\'s quiet point: %.1f KiB (later %.1f); goal <= 10'
              % ((signin[1000]['signed_in']['VmRSS'] - signin[100]['signed_in']['VmRSS']) * 1024 / 900,
                 (signin[1000]['after']['VmRSS'] - signin[100]['after']['VmRSS']) * 1024 / 900))
    for count in (1000, 10000):
        d = signin[count]
        if d:
            print(' sign-in of %d chats: peak / settled %.2fx (%.1f / %.1f MiB); goal <= 1.3x'
                  % (count, d['signed_in']['VmHWM'] / d['signed_in']['VmRSS'], d['signed_in']['VmHWM'], d['signed_in']['VmRSS']))
    if closed:
        print(' 100 000 texts into a closed chat: log %.0f bytes a text, memory kept %.1f MiB (goal 50)'
              % (closed['log_bytes_per_text'], closed['growth_mib']))
    return 0


if __name__ == '__main__':
    sys.exit(main())
