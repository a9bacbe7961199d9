#!/usr/bin/env python3
"""Shared test helpers have one home, tests/support, and tests reach them by linking its libraries.

Fails where a test's file includes a header through a relative path ("../gui/x.h") or where a
folder's CMakeLists.txt points a target at another test folder (an include folder, or a header or
source file of another folder but tests/support), and where a test writes out again what the
support library owns: the signed-in session of its own process (ChatTest::SignedInSession), a
request family and its checks (ChatTest::RequestFamily), free loopback ports picked by hand
(TestSupport::freeLoopbackPortRun), the boxes' recording host (BoxTest::RecordingHost) or the widget
layer's start (GuiTest::startWidgetLayer); it names each place. With --self-check it first plants
each of these in a copy and expects every one found.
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


# What the support library owns, as a test would write it out again.
FAMILY = re.compile(r'^\s*struct\s+\w*Family\s*\{', re.M)
RECORDER = re.compile(r'class\s+\w+\s*(?:final\s*)?:\s*public\s+BoxHost\s*,\s*public\s+Navigation\b')
PORT_PICKER = re.compile(r'^quint16\s+\w+\s*\([^)]*\)\s*\{', re.M)
DISCOVER = re.compile(r'\bdiscoverServer\s*\(')
LOGOUT = re.compile(r'->\s*logout\s*\(')
CLOSE_DB = re.compile(r'\bcloseDB\s*\(')


def body_of(text, start):
    """The text of the brace block that opens at or after start."""
    i = text.find('{', start)
    if i < 0:
        return ''
    depth = 0
    for j in range(i, len(text)):
        depth += {'{': 1, '}': -1}.get(text[j], 0)
        if depth == 0:
            return text[i + 1:j]
    return text[i + 1:]


def function_body(text, name):
    m = re.search(r'\bvoid\s+%s\s*\(\s*\)\s*(?:override\s*)?\{' % name, text)
    return body_of(text, m.start()) if m else ''


def written_out(text):
    """What of the support library's the test's text writes out again, by line and owner."""
    found = []
    def at(pos, what):
        found.append((text.count('\n', 0, pos) + 1, what))
    init, cleanup = function_body(text, 'initTestCase'), function_body(text, 'cleanupTestCase')
    # The server found at the start (the sign-in here or in a test function), the session ended at the end.
    if DISCOVER.search(init) and LOGOUT.search(cleanup) and CLOSE_DB.search(cleanup):
        at(text.find('initTestCase'), 'signs its session in and out itself: ChatTest::SignedInSession (chatserver.h)')
    for m in FAMILY.finditer(text):
        at(m.start(), 'defines a request family of its own: ChatTest::RequestFamily (requestfamilies.h)')
    for m in RECORDER.finditer(text):
        at(m.start(), 'records the boxes\' host itself: BoxTest::RecordingHost (boxtestsupport.h)')
    for m in PORT_PICKER.finditer(text):
        body = body_of(text, m.start())
        if 'QTcpServer' in body and 'listen(' in body:
            at(m.start(), 'picks free loopback ports itself: TestSupport::freeLoopbackPortRun (testsupport.h)')
    starts = [m.start() for m in re.finditer(r'\bstyle::initResources\s*\(', text)]
    if starts and re.search(r'\bstyle::initStyles\s*\(', text):
        at(starts[0], 'starts the widget layer itself: GuiTest::startWidgetLayer (guitestsupport.h)')
    return found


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
                if not in_support:
                    for line, what in written_out(text):
                        found.append('%s:%d: %s' % (os.path.relpath(path, tests), line, what))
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
        with open(os.path.join(copy, 'one', 'tst_two.cpp'), 'w') as f:
            f.write('struct Family {\n};\n'
                    'class Host final : public BoxHost, public Navigation {\n};\n'
                    'quint16 freePortBlock(int count) {\n\tQTcpServer probe;\n\treturn probe.listen(QHostAddress::LocalHost, 20000) ? 20000 : 0;\n}\n'
                    'class T : public QObject {\n'
                    '\tvoid initTestCase() {\n\t\tstyle::initResources();\n\t\tstyle::initStyles();\n'
                    '\t\tQVERIFY(ChatTest::discoverServer());\n\t\tQVERIFY(ChatTest::signIn("u1001", "alice-pass", "r"));\n\t}\n'
                    '\tvoid cleanupTestCase() {\n\t\tXmpp::xmppManager()->logout(true);\n\t\tLocal::DB::closeDB();\n\t}\n};\n')
        # The owners' own use is no fault: the session's calls, a port run asked for, the start asked for.
        with open(os.path.join(copy, 'one', 'tst_three.cpp'), 'w') as f:
            f.write('class T : public QObject {\n'
                    '\tvoid initTestCase() {\n\t\tQVERIFY(GuiTest::startWidgetLayer());\n\t\tQVERIFY(_session.discover());\n'
                    '\t\tQVERIFY(_session.signIn());\n\t\t_port = TestSupport::freeLoopbackPortRun(2);\n\t}\n'
                    '\tvoid cleanupTestCase() {\n\t\t_session.end();\n\t}\n};\n')
        got = faults(copy)
        want = ['one/tst_one.cpp:2: includes', 'one/CMakeLists.txt:2: target_include_directories reaches',
                'one/tst_two.cpp:1: defines a request family', 'one/tst_two.cpp:3: records the boxes',
                'one/tst_two.cpp:5: picks free loopback ports', 'one/tst_two.cpp:11: starts the widget layer',
                'one/tst_two.cpp:10: signs its session']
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
        print('helperhomes: %d place(s) reach a helper across folders or write out what tests/support owns; '
              'move the helper to tests/support, or use its owner, and link its library (docs/testing.md, '
              '"Adding a test")' % len(found))
        return 1
    print('helperhomes: no test reaches a helper across folders or writes out what tests/support owns')
    return 0


if __name__ == '__main__':
    sys.exit(main())
