#!/usr/bin/env python3
"""Runs every window row in turn on one set of processors and prints them with their goals.

Usage: rows.py --program PEXICHAT --answers X_ANSWERS --cores LIST [--beside] [--out DIR]
               [--startup BENCH_STARTUP] [--base PEXICHAT] [--quick]

--beside starts two busy loops on the same processors first (a user's machine runs other programs);
run it at the same time as a run without, on processors of its own, for both sides of a table. Each
case's output is kept in DIR (default: a temporary folder), one file a case, and every figure in
DIR/rows.json.

The rows: the start (--startup: bench_startup's rounds, the program beside the text floor by the X
server's MapNotify, and beside --base in the same rounds), a chat of 1 000 / 10 000 / 100 000
unread opened cold (the program started again and the databases' files dropped from the page
cache before the click) and warm (opened right after the burst), the sign-in with 100 / 1 000 /
10 000 / 50 000 chats, and 100 000 texts into a closed chat. --quick leaves out the warm opens and
the sign-in of 50 000; --opens runs the open rows alone.

Each step of the open (1 000 -> 10 000 -> 100 000 unread) and of the sign-in (1 000 -> 10 000 ->
50 000 chats) is held to 1.2x the processor time per unread or per chat of the step below it, the
whole program's and its window thread's. The smaller sides are short (the open of 1 000 takes a
fifth of a second) and move by a quarter from run to run on a shared machine: as bench/ratios.py
does for the other benchmarks, a ratio within a quarter of its goal either way has both cases run
twice more, and the median of the three ratios stands.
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
UNREAD = (1000, 10000, 100000)
SIGNIN = (100, 1000, 10000, 50000)


def run_case(args, out, name, case, extra_env=None, flags=()):
    env = dict(os.environ, **(extra_env or {}))
    command = ['taskset', '-c', args.cores, sys.executable, os.path.join(HERE, 'windowcase.py'),
               '--program', args.program, '--answers', args.answers, case, *flags]
    with open(os.path.join(out, name + '.txt'), 'w') as stdout, open(os.path.join(out, name + '.err'), 'w') as stderr:
        subprocess.run(command, env=env, stdout=stdout, stderr=stderr, check=False)
    try:
        with open(os.path.join(out, name + '.txt')) as result:
            figures = json.loads(result.read().split('window-case ', 1)[1])
    except (IndexError, ValueError):
        figures = {'error': 'no result'}
    if 'error' in figures:
        print('%s: %s (see %s.err)' % (name, figures['error'], os.path.join(out, name)), file=sys.stderr)
        return None
    return figures


def open_unread(args, out, count, cold, round_):
    name = 'unread%d%s.%d' % (count, '' if cold else '-warm', round_)
    environment = {'PEXI_STALL_LOG_MS': '30'}
    if cold:
        environment['PEXI_WINDOW_CASE_EVICT'] = '1'
    return run_case(args, out, name, 'unread:%d' % count, environment, ('--cold',) if cold else ())


def sign_in(args, out, count, round_):
    return run_case(args, out, 'signin%d.%d' % (count, round_), 'signin:%d' % count)


def per_unread(result, key):
    return result[key] / result['read_receipts']


def per_chat(result, key, count):
    return result[key] / count


def near_goal(ratios):
    return any(abs(r - RATIO_GOAL) <= RATIO_GOAL / 4 for r in ratios)


def steps(sizes, results, ratio, rerun):
    """For each step (small, large): the program's and the window thread's ratios, run again twice
    more when one is within a quarter of its goal; the medians and every round."""
    held = {}
    for small, large in zip(sizes, sizes[1:]):
        rounds = []
        if results[small][0] and results[large][0]:
            rounds.append(ratio(results[small][0], small, results[large][0], large))
            if near_goal(rounds[0]):
                for round_ in (2, 3):
                    a, b = rerun(small, round_), rerun(large, round_)
                    results[small].append(a)
                    results[large].append(b)
                    if a and b:
                        rounds.append(ratio(a, small, b, large))
        if rounds:
            held['%d/%d' % (large, small)] = {
                'program': statistics.median(r[0] for r in rounds), 'window': statistics.median(r[1] for r in rounds),
                'rounds': rounds}
    return held


def open_ratio(small, _, large, __):
    return (per_unread(large, 'open_cpu_s') / per_unread(small, 'open_cpu_s'),
            per_unread(large, 'open_window_ran_s') / per_unread(small, 'open_window_ran_s'))


def signin_ratio(small, small_count, large, large_count):
    return (per_chat(large, 'signin_cpu_s', large_count) / per_chat(small, 'signin_cpu_s', small_count),
            per_chat(large, 'signin_window_ran_s', large_count) / per_chat(small, 'signin_window_ran_s', small_count))


def startup(args, out):
    """bench_startup's rounds on the same processors: the program (and --base beside it) against the
    text floor, by the X server's MapNotify."""
    env = dict(os.environ, PEXI_BENCH_CLIENT=os.path.abspath(args.program), PEXI_BENCH_ROUNDS=str(args.rounds))
    if args.base:
        env['PEXI_BENCH_CLIENT_B'] = os.path.abspath(args.base)
    path = os.path.join(out, 'startup.json')
    command = ['taskset', '-c', args.cores, args.startup, '--benchmark_out=' + path, '--benchmark_out_format=json']
    with open(os.path.join(out, 'startup.err'), 'w') as stderr:
        subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=stderr, check=False)
    try:
        with open(path) as f:
            return json.load(f)['benchmarks'][0]
    except (OSError, ValueError, IndexError, KeyError):
        print('startup: no result (see %s)' % os.path.join(out, 'startup.err'), file=sys.stderr)
        return None


def print_steps(what, held):
    for step, figures in held.items():
        marked = ' (median of %d)' % len(figures['rounds']) if len(figures['rounds']) > 1 else ''
        print(' %s, %s: program %.2fx%s %s, window thread %.2fx %s; goal <= %.1fx'
              % (what, step.replace('/', ' / '), figures['program'], marked, ['%.2f' % r[0] for r in figures['rounds']],
                 figures['window'], ['%.2f' % r[1] for r in figures['rounds']], RATIO_GOAL))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--program', required=True)
    parser.add_argument('--answers', required=True)
    parser.add_argument('--cores', required=True)
    parser.add_argument('--beside', action='store_true')
    parser.add_argument('--out')
    parser.add_argument('--startup', help='the bench_startup program: the start\'s rows first')
    parser.add_argument('--base', help='the program the start is measured beside (the last landed commit\'s)')
    parser.add_argument('--rounds', type=int, default=9, help='bench_startup\'s rounds')
    parser.add_argument('--quick', action='store_true', help='no warm opens, no sign-in of 50 000')
    parser.add_argument('--opens', action='store_true', help='the open rows alone: no sign-in, no closed chat')
    args = parser.parse_args()
    out = args.out or tempfile.mkdtemp(prefix='window-rows-')
    os.makedirs(out, exist_ok=True)
    loops = []
    if args.beside:
        loops = [subprocess.Popen(['taskset', '-c', args.cores, 'bash', '-c', 'while :; do :; done'])
                 for _ in range(2)]
    warmths = (True,) if args.quick else (True, False)
    signins = () if args.opens else SIGNIN[:-1] if args.quick else SIGNIN
    try:
        start = startup(args, out) if args.startup else None
        unread = {cold: {count: [open_unread(args, out, count, cold, 1)] for count in UNREAD} for cold in warmths}
        signin = {count: [sign_in(args, out, count, 1)] for count in signins}
        closed = None if args.opens else run_case(args, out, 'closed100000', 'closed:100000')
        opens = {cold: steps(UNREAD, unread[cold], open_ratio,
                             lambda count, round_, cold=cold: open_unread(args, out, count, cold, round_))
                 for cold in warmths}
        signin_steps = steps(signins[1:], signin, signin_ratio, lambda count, round_: sign_in(args, out, count, round_))
    finally:
        for loop in loops:
            loop.kill()
    side = 'beside two busy loops' if args.beside else 'alone'
    print('== %s on %s (%s)' % (side, args.cores, out))
    if start:
        print(' start: %.1f ms against the text floor\'s %.1f: %.2fx (no bus %.2fx); resident %.1f / %.1f MiB: %.3fx'
              ' (no bus %.3fx); goals <= 0.8x, <= 1.05x'
              % (start['client_ms'], start['text_ms'], start['text_ratio'], start.get('nobus_text_ratio', 0),
                 start['client_rss_MiB'], start['text_rss_MiB'], start['text_rss_ratio'], start.get('nobus_text_rss_ratio', 0)))
        print('        the program\'s processor time to its window %.1f ms, its main thread\'s %.1f (the floor\'s %.1f / %.1f)'
              % (start['client_process_cpu_ms'], start['client_main_cpu_ms'], start['text_process_cpu_ms'],
                 start['text_main_cpu_ms']))
        if args.base:
            print(' start of --base: %.1f ms, %.2fx (no bus %.2fx); resident %.1f MiB: %.3fx'
                  % (start['client_b_ms'], start['b_text_ratio'], start.get('nobus_b_text_ratio', 0),
                     start['client_b_rss_MiB'], start['b_text_rss_ratio']))
    for cold in warmths:
        for count, results in unread[cold].items():
            for d in results:
                if d:
                    print(' unread %6d %s: open %.2f s, program %.0f us an unread, window thread %.0f us (waited %.2f s),'
                          ' longest answer %.1f ms (p99 %.1f), after: anonymous %.1f, files %.1f, resident %.1f MiB'
                          % (count, 'cold' if cold else 'warm', d['open_s'], per_unread(d, 'open_cpu_s') * 1e6,
                             per_unread(d, 'open_window_ran_s') * 1e6, d['open_window_waited_s'],
                             d['open_answers']['longest_ms'], d['open_answers']['p99_ms'],
                             d['after']['Anonymous'], d['after']['MappedFile'], d['after']['VmRSS']))
        print_steps('processor time an unread (%s)' % ('cold' if cold else 'warm'), opens[cold])
    for count, results in signin.items():
        for d in results:
            if d:
                print(' sign-in of %6d chats: %.1f s, program %.2f ms a chat, window thread %.2f ms (waited %.1f s),'
                      ' longest answer %.1f ms (p99 %.1f)'
                      % (count, d['settled_s'], per_chat(d, 'signin_cpu_s', count) * 1e3,
                         per_chat(d, 'signin_window_ran_s', count) * 1e3, d['signin_window_waited_s'],
                         d['signin_answers']['longest_ms'], d['signin_answers']['p99_ms']))
    print_steps('processor time a chat at sign-in', signin_steps)
    first = {count: (signin[count][0] if signin.get(count) else None) for count in SIGNIN}
    if first[100] and first[1000]:
        print(' a chat at the sign-in\'s quiet point: %.1f KiB (later %.1f); goal <= 10'
              % ((first[1000]['signed_in']['VmRSS'] - first[100]['signed_in']['VmRSS']) * 1024 / 900,
                 (first[1000]['after']['VmRSS'] - first[100]['after']['VmRSS']) * 1024 / 900))
    for count in (1000, 10000):
        d = first[count]
        if d:
            print(' sign-in of %d chats: peak / settled %.2fx (%.1f / %.1f MiB); goal <= 1.3x'
                  % (count, d['signed_in']['VmHWM'] / d['signed_in']['VmRSS'], d['signed_in']['VmHWM'], d['signed_in']['VmRSS']))
    if closed:
        print(' 100 000 texts into a closed chat: log %.0f bytes a text, memory kept %.1f MiB (anonymous %.1f; goal 50)'
              % (closed['log_bytes_per_text'], closed['growth_mib'], closed['after']['RssAnon'] - closed['start']['RssAnon']))
    with open(os.path.join(out, 'rows.json'), 'w') as f:
        json.dump({'side': side, 'cores': args.cores, 'start': start,
                   'unread': {('cold' if cold else 'warm'): {str(c): r for c, r in unread[cold].items()} for cold in warmths},
                   'open_steps': {('cold' if cold else 'warm'): opens[cold] for cold in warmths},
                   'signin': {str(c): r for c, r in signin.items()}, 'signin_steps': signin_steps, 'closed': closed}, f)
    return 0


if __name__ == '__main__':
    sys.exit(main())
