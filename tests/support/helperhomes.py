#!/usr/bin/env python3
"""Shared test helpers have one home, tests/support, and tests reach them by linking its libraries.

Fails where a test's file includes a header through a relative path ("../gui/x.h") or where a
folder's CMakeLists.txt points a target at another test folder (an include folder, or a header or
source file of another folder but tests/support), and names each place. With --self-check it first
plants such an include and such a folder in a copy and expects both found.
"""
import os
import re
import shutil
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]*\.\./[^"]*)"', re.M)
CALL = re.compile(r'\b(target_include_directories|include_directories|target_sources|pexi_add_test|add_executable|add_library)\s*\(', re.I)
OTHER = re.compile(r'\$\{(?:PROJECT_SOURCE_DIR|CMAKE_SOURCE_DIR)\}/tests/([A-Za-z0-9_./-]+)|\.\./([A-Za-z0-9_./-]+)')


def call_bodies(text):
    for m in CALL.finditer(text):
        depth, i = 0, m.end() - 1
        for j in range(i, len(text)):
            depth += {'(': 1, ')': -1}.get(text[j], 0)
            if depth == 0:
                yield m.group(1), text.count('\n', 0, m.start()) + 1, text[i + 1:j]
                break


def faults(tests):
    found = []
    for folder, dirs, files in os.walk(tests):
        dirs.sort()
        rel = os.path.relpath(folder, tests)
        in_support = rel == 'support' or rel.startswith('support' + os.sep)
        for name in sorted(files):
            path = os.path.join(folder, name)
            if name.endswith(('.cpp', '.h', '.c', '.hpp')):
                with open(path, errors='replace') as f:
                    text = f.read()
                for m in INCLUDE.finditer(text):
                    line = text.count('\n', 0, m.start()) + 1
                    found.append('%s:%d: includes "%s" across folders' % (os.path.relpath(path, tests), line, m.group(1)))
            elif name == 'CMakeLists.txt' and rel != '.' and not in_support:
                with open(path) as f:
                    text = f.read()
                for call, line, body in call_bodies(text):
                    for m in OTHER.finditer(body):
                        target = m.group(1) or m.group(2)
                        folder_call = call.lower().endswith('include_directories')
                        code = target.endswith(('.h', '.hpp', '.cpp', '.c'))
                        if not folder_call and not code:
                            continue  # a script or data file the test runs or reads
                        if m.group(1) and target.startswith('support/') and not folder_call:
                            continue  # a support file named as a source: no folder reached
                        found.append('%s:%d: %s reaches %s' % (os.path.relpath(path, tests), line, call, m.group(0)))
    return found


def self_check(tests):
    with tempfile.TemporaryDirectory() as work:
        copy = os.path.join(work, 'tests')
        os.makedirs(os.path.join(copy, 'one'))
        os.makedirs(os.path.join(copy, 'support'))
        with open(os.path.join(copy, 'one', 'tst_one.cpp'), 'w') as f:
            f.write('#include "testsupport.h"\n  #include "../two/helper.h"\n')
        with open(os.path.join(copy, 'one', 'CMakeLists.txt'), 'w') as f:
            f.write('pexi_add_test(tst_one SOURCES tst_one.cpp LINK pexi_testsupport LABELS core)\n'
                    'target_include_directories(tst_one PRIVATE\n  ${PROJECT_SOURCE_DIR}/tests/two)\n')
        got = faults(copy)
        want = ['one/tst_one.cpp:2: includes', 'one/CMakeLists.txt:2: target_include_directories reaches']
        missed = [w for w in want if not any(g.startswith(w) for g in got)]
        if missed or len(got) != len(want):
            print('helperhomes: the check itself is blind: wanted %s, found %s' % (want, got))
            return False
    return True


def main():
    args = sys.argv[1:]
    check_self = '--self-check' in args
    args = [a for a in args if a != '--self-check']
    tests = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(__file__), '..'))
    if check_self and not self_check(tests):
        return 1
    found = faults(tests)
    for line in found:
        print(line)
    if found:
        print('helperhomes: %d place(s) reach a helper across folders; move the helper to tests/support '
              'and link its library (docs/testing.md, "Adding a test")' % len(found))
        return 1
    print('helperhomes: no test reaches a helper across folders')
    return 0


if __name__ == '__main__':
    sys.exit(main())
