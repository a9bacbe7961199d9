#!/usr/bin/env python3
"""What left the free pieces between the live blocks at a program's end.

Reads a raw heaptrack file (`heaptrack -r`) of a run that ended without freeing what it held
(`_exit`), finds the gaps between neighbouring live blocks smaller than a page-worth bound, and
charges each gap to the allocations that last lay in it and were freed: their call sites, first
frame in the program's own code, summed by bytes. Prints the live blocks' sites beside it.

    tools/heap_holes.py RUN.raw.zst [--max-gap 4096] [--top 40] [--depth 3]
"""
import argparse
import bisect
import collections
import subprocess
import sys


def lines(path):
    if path.endswith('.zst'):
        proc = subprocess.Popen(['zstdcat', path], stdout=subprocess.PIPE, text=True, bufsize=1 << 20)
        yield from proc.stdout
        proc.wait()
    else:
        with open(path) as f:
            yield from f


def chunk(size):
    # glibc: the request plus a size word, rounded to 16, at least 32; the block starts 16 before.
    return max(32, (size + 8 + 15) & ~15)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('raw')
    ap.add_argument('--max-gap', type=int, default=4096)
    ap.add_argument('--top', type=int, default=40)
    ap.add_argument('--depth', type=int, default=3)
    ap.add_argument('--skip', default='libc.so,libstdc++,libQt5Core,libQt5Gui,libQt5Widgets,libQt5Xml,libQt5Network,heaptrack,ld-linux,libgcc')
    args = ap.parse_args()

    # Pass 1: the live blocks at the end.
    live = {}
    for line in lines(args.raw):
        c = line[:1]
        if c == '+':
            _, size, trace, ptr = line.split()
            live[int(ptr, 16)] = (int(size, 16), int(trace, 16))
        elif c == '-':
            live.pop(int(line[2:], 16), None)
    starts = sorted(live)
    holes_a, holes_b = [], []
    for i in range(len(starts) - 1):
        p, q = starts[i], starts[i + 1]
        end = p - 16 + chunk(live[p][0])
        gap = (q - 16) - end
        if 32 <= gap <= args.max_gap:
            holes_a.append(end)
            holes_b.append(q - 16)
    total = sum(b - a for a, b in zip(holes_a, holes_b))
    print(f'live blocks {len(live)}, {sum(s for s, _ in live.values()) / 1048576:.1f} MiB; '
          f'gaps of 32..{args.max_gap} B between them: {len(holes_a)}, {total / 1048576:.2f} MiB')

    # Pass 2: what lay in each gap last before its end (the last freed block there).
    modules, traces, ips = [], [None], [None]
    occupant = {}  # hole index -> list of (start, end, trace) freed blocks, last wins per byte
    allocs = {}
    for line in lines(args.raw):
        c = line[:1]
        if c == '+':
            _, size, trace, ptr = line.split()
            allocs[int(ptr, 16)] = (int(size, 16), int(trace, 16))
        elif c == '-':
            ptr = int(line[2:], 16)
            entry = allocs.pop(ptr, None)
            if entry is None:
                continue
            a = ptr - 16
            b = a + chunk(entry[0])
            i = bisect.bisect_right(holes_a, a) - 1
            if i < 0 and b > holes_a[0]:
                i = 0
            j = i
            while 0 <= j < len(holes_a) and holes_a[j] < b:
                if holes_b[j] > a:
                    occupant.setdefault(j, []).append((max(a, holes_a[j]), min(b, holes_b[j]), entry[1]))
                j += 1
        elif c == 't':
            _, ip, parent = line.split()
            traces.append((int(ip, 16), int(parent, 16)))
        elif c == 'm':
            parts = line.split()
            if parts[2] == '-':
                continue
            path, base = parts[2], int(parts[3], 16)
            if path == 'x':
                path = exe
            segs = parts[4:]
            for k in range(0, len(segs) - 1, 2):
                off, sz = int(segs[k], 16), int(segs[k + 1], 16)
                modules.append((base + off, base + off + sz, path, base))
        elif c == 'x':
            exe = line.split(None, 2)[2].strip()
    # Per hole: bytes charged to the last occupant of each of its bytes (by order of frees).
    charged = collections.Counter()
    for j, occ in occupant.items():
        a, b = holes_a[j], holes_b[j]
        covered = {}
        for s, e, t in occ:  # later frees overwrite
            for x in range(s - a >> 4, e - a + 15 >> 4):
                covered[x] = t
        for t in covered.values():
            charged[t] += 16
    unknown = total - sum(charged.values())

    modules.sort()
    mstarts = [m[0] for m in modules]

    def where(ip):
        k = bisect.bisect_right(mstarts, ip) - 1
        if k >= 0 and ip < modules[k][1]:
            return modules[k][2], ip - modules[k][3]
        return None, ip

    sym_cache = {}

    def symbolise(keys):
        by_mod = collections.defaultdict(set)
        for ip in keys:
            mod, off = where(ip)
            if mod and (mod, off) not in sym_cache:
                by_mod[mod].add(off)
        for mod, offs in by_mod.items():
            offs = sorted(offs)
            out = subprocess.run(['addr2line', '-f', '-C', '-e', mod] + [hex(o - 1) for o in offs],
                                 capture_output=True, text=True).stdout.split('\n')
            for k, o in enumerate(offs):
                sym_cache[(mod, o)] = out[2 * k] if 2 * k < len(out) else '??'

    def stack(t, n=24):
        out = []
        while t and len(out) < n:
            ip, parent = traces[t]
            out.append(ip)
            t = parent
        return out

    skip = args.skip.split(',')

    def site(t):
        frames = stack(t)
        names = []
        for ip in frames:
            mod, off = where(ip)
            if mod is None:
                continue
            if any(s in mod for s in skip) and not names:
                continue
            names.append(sym_cache.get((mod, off), hex(off)))
            if len(names) >= args.depth:
                break
        return ' < '.join(names) or '?'

    wanted = set()
    for t in list(charged) + list({tr for _, tr in live.values()}):
        wanted.update(stack(t))
    symbolise(wanted)

    by_site = collections.Counter()
    for t, n in charged.items():
        by_site[site(t)] += n
    print(f'\nthe gaps, by what last lay in them (KiB; {unknown / 1024:.0f} KiB held nothing seen):')
    for s, n in by_site.most_common(args.top):
        print(f'{n / 1024:9.1f}  {s}')
    live_site = collections.Counter()
    for size, t in live.values():
        live_site[site(t)] += chunk(size)
    print('\nthe live blocks, by site (KiB):')
    for s, n in live_site.most_common(args.top):
        print(f'{n / 1024:9.1f}  {s}')

    # The pages the live blocks keep: per page, its live bytes and blocks.
    page_live = collections.Counter()
    page_blocks = collections.defaultdict(list)
    for ptr, (size, t) in live.items():
        a = ptr - 16
        b = a + chunk(size)
        for page in range(a >> 12, (b - 1 >> 12) + 1):
            page_live[page] += min(b, page + 1 << 12) - max(a, page << 12)
            page_blocks[page].append(t)
    pinned = collections.Counter()
    pinned_total = 0
    for page, used in page_live.items():
        free = 4096 - min(used, 4096)
        if free <= 0:
            continue
        pinned_total += free
        blocks = page_blocks[page]
        for t in blocks:
            pinned[t] += free / len(blocks)
    by_pinning = collections.Counter()
    for t, n in pinned.items():
        by_pinning[site(t)] += n
    print(f'\nwhat keeps free bytes resident: {pinned_total / 1048576:.1f} MiB free in pages with live blocks, '
          f'charged to those blocks (KiB):')
    for s, n in by_pinning.most_common(args.top):
        print(f'{n / 1024:9.1f}  {s}')


if __name__ == '__main__':
    sys.exit(main())
