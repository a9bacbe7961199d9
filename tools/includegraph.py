#!/usr/bin/env python3
"""The include graph of SourceFiles/ by library, in the order the build adds them: each library's
folder and files, upward include lines and the include cycles (a unit is a header with its sources
of the same stem).

  tools/includegraph.py build/test/layers.txt          # the table
  tools/includegraph.py build/test/layers.txt --cycle  # also the largest cycle's units
  tools/includegraph.py build/test/layers.txt --cycle pexi_xmpp  # those of one library's largest
  tools/includegraph.py other/layers.txt --root other  # another checkout

The libraries come from the layers.txt the build writes (name|folder|links). A quoted include is
resolved as the compiler does: beside the file, then below SourceFiles/, then by bare name in the
folders of the file's library and of those it links."""

import os
import re
import sys
from collections import defaultdict

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def load_layers(path, root):
    layers = []
    for line in open(path, encoding='utf-8'):
        line = line.strip()
        if not line:
            continue
        name, folder, links = line.split('|')
        layers.append((name, os.path.join(root, folder), [l for l in links.split(',') if l]))
    return layers


def owner(path, layers):
    best, found = -1, None
    for name, folder, _ in layers:
        if path.startswith(folder + os.sep) and len(folder) > best and '/SourceFiles' in folder:
            best, found = len(folder), name
    return found


def reachable(name, links):
    seen, queue = {name}, [name]
    while queue:
        for link in links.get(queue.pop(), []):
            if link not in seen:
                seen.add(link)
                queue.append(link)
    return seen


def unit(path):
    return os.path.splitext(path)[0]


def sccs(graph):
    # Tarjan, iterative.
    index, low, on, stack, result, counter = {}, {}, set(), [], [], [0]
    for start in graph:
        if start in index:
            continue
        work = [(start, iter(graph[start]))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on.add(start)
        while work:
            node, edges = work[-1]
            advanced = False
            for nxt in edges:
                if nxt not in index:
                    index[nxt] = low[nxt] = counter[0]
                    counter[0] += 1
                    stack.append(nxt)
                    on.add(nxt)
                    work.append((nxt, iter(graph.get(nxt, ()))))
                    advanced = True
                    break
                if nxt in on:
                    low[node] = min(low[node], index[nxt])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    top = stack.pop()
                    on.discard(top)
                    component.append(top)
                    if top == node:
                        break
                result.append(component)
    return result


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
    if '--root' in sys.argv:
        root = os.path.abspath(sys.argv[sys.argv.index('--root') + 1])
    sources = os.path.join(root, 'SourceFiles')
    layers = load_layers(sys.argv[1], root)
    links = {name: l for name, _, l in layers}
    folders = {name: folder for name, folder, _ in layers}

    files = {}
    for base, _, names in os.walk(sources):
        for name in names:
            if name.endswith(('.cpp', '.h')):
                path = os.path.join(base, name)
                lib = owner(path, layers)
                if lib:
                    files[path] = lib

    per_lib = defaultdict(int)
    for lib in files.values():
        per_lib[lib] += 1

    graph = defaultdict(set)
    upward = []
    for path, lib in files.items():
        allowed = reachable(lib, links)
        text = open(path, encoding='utf-8', errors='replace').read()
        for name in INCLUDE.findall(text):
            candidates = [os.path.join(os.path.dirname(path), name), os.path.join(sources, name)]
            if '/' not in name:
                candidates += [os.path.join(folders[l], name) for l in allowed if l in folders]
                candidates += [os.path.join(folders[l], name) for l in folders if l not in allowed]
            target = next((os.path.normpath(c) for c in candidates if os.path.normpath(c) in files), None)
            if not target:
                continue
            if files[target] not in allowed:
                upward.append('%s: %s -> %s (%s)' % (os.path.relpath(path, root), lib, files[target], name))
            if unit(target) != unit(path):
                graph[unit(path)].add(unit(target))
            graph.setdefault(unit(target), set())

    unit_lib = {}
    for path, lib in files.items():
        unit_lib.setdefault(unit(path), set()).add(lib)
    cycles = [c for c in sccs(graph) if len(c) > 1]
    spanning = [c for c in cycles if len(set().union(*(unit_lib[u] for u in c))) > 1]
    largest = max(cycles, key=len) if cycles else []

    largest_in = defaultdict(int)
    for c in cycles:
        for lib in set().union(*(unit_lib[u] for u in c)):
            largest_in[lib] = max(largest_in[lib], len(c))
    print('%-18s %-26s %6s %14s' % ('library', 'folder', 'files', 'largest cycle'))
    for name, folder, _ in layers:
        if per_lib.get(name):
            print('%-18s %-26s %6d %14d' % (name, os.path.relpath(folder, root), per_lib[name], largest_in[name]))
    print('%-18s %-26s %6d' % ('total', '', sum(per_lib.values())))
    print('upward include lines: %d' % len(upward))
    for line in upward:
        print('  ' + line)
    print('include cycles: %d, spanning two libraries or more: %d, largest: %d units'
          % (len(cycles), len(spanning), len(largest)))
    for c in spanning:
        libs = sorted(set().union(*(unit_lib[u] for u in c)))
        print('  %d units over %s' % (len(c), ', '.join(libs)))
    if '--cycle' in sys.argv:
        at = sys.argv.index('--cycle') + 1
        if at < len(sys.argv) and sys.argv[at] in folders:
            own = [c for c in cycles if sys.argv[at] in set().union(*(unit_lib[u] for u in c))]
            largest = max(own, key=len) if own else []
        for u in sorted(largest):
            print('  ' + os.path.relpath(u, sources))


if __name__ == '__main__':
    main()
