"""The nothing-lost probe's receipt and full-disk scenarios (run through tests/e2e/nothinglost.py,
which holds the harness):

  receiptreset  a reset that drops what the server's system took of Alice's connection and the
             server never read (its reads stalled so), Alice killed -9 1.5 s into it and started
             again: --burst texts into Bob's closed chat (their delivery receipts), and a walk of
             --receipts read receipts of his chat opened; each text receipted once after the restart
  burstkill  --rounds bursts of --burst texts from Bob into Alice's closed chat, each cut by a kill -9
             --kill-at seconds in and a restart: every text stored and delivery-receipted once
             (run with --burst 10000 --kill-at 1 --rounds 10); with --burst-open the chat is opened
             in the active window after each restart: each text read-receipted once too
  fullreceipts  Alice's home on a --disk MB tmpfs filled, 2 000 texts of Bob's while full (his chat
             closed, then open), a kill -9 while full, room, a restart: no receipt for what was not
             kept, then every text receipted once (delivery, and read for the open chat)
  signinfull the first sign-in of --chats friends' chats (run with --chats 10000), Alice's home on a
             --disk MB tmpfs that fills --fill-at seconds in and has room again --room-after seconds
             later, then quit and started again: the account opens again (no new sign-in asked for),
             its chats listed, and no copy kept aside fills the disk again

Each needs root for the tmpfs (a private mount namespace, unshare -m) where it has one.
"""

import os
import subprocess
import threading
import time

from nothinglost import ALICE, BOB, WORKING, Run, fill, free, log, row, settle, tally, wait_for


def receipt_times(run, kind):
    """How often the server took a receipt of kind from Alice, by the message it answers."""
    times = {}
    for body in run.server.control({'action': 'controls', 'kind': kind, 'from': ALICE})['bodies']:
        times[body] = times.get(body, 0) + 1
    return times


def receipted(run, ids, kind):
    """(answered once or more, more than once) of the ids."""
    times = receipt_times(run, kind)
    return sum(1 for i in ids if i in times), sum(1 for i in ids if times.get(i, 0) > 1)


def repeated(run, kind):
    """Receipts the server took again under the id they first went with (and counted once)."""
    return run.server.control({'action': 'controls', 'kind': kind, 'from': ALICE, 'count_only': True})['repeated']


def wait_receipted(run, ids, kind, quiet):
    """Until every id has its receipt of kind, or none came for quiet seconds."""
    last, moved = -1, time.monotonic()
    while time.monotonic() - moved < quiet:
        now = receipted(run, ids, kind)[0]
        if now == len(ids):
            break
        if now != last:
            last, moved = now, time.monotonic()
        time.sleep(1)
    time.sleep(3)
    return receipted(run, ids, kind)


def flood(run, count, body):
    return run.server.control({'action': 'flood', 'from': BOB, 'to': ALICE, 'count': count, 'body': body})['ids']


def greeted(run, alice):
    """Alice's chat with Bob is there (a new chat's sign-in pulls only its newest message)."""
    run.server.control({'action': 'message', 'from': BOB, 'to': ALICE, 'body': 'hello'})
    if not wait_for(lambda: alice.ask('last ' + BOB).get('last') == 'hello', 60):
        raise RuntimeError('Bob\'s hello did not come')


def receipts_text(run, ids, kind, name):
    got, twice = receipted(run, ids, kind)
    return '%s %d of %d, %d twice' % (name, got, len(ids), twice)


# --- a reset that drops what the server's system took -------------------------------------------

def scenario_receiptreset(args):
    """Alice's connection read no more by the server, what its system takes of it lost when the
    connection ends (the stall's "lost"); Alice killed -9 1.5 s later and started again, her new
    session ending the old one: each text has one receipt at the server after the restart."""
    for walk in (False, True):
        with Run(args, 'receiptreset-%s' % ('walk' if walk else 'delivery')) as run:
            alice = run.client('alice', ALICE)
            alice.start()
            alice.place(0)
            greeted(run, alice)

            def stall(on):
                run.server.control({'action': 'stall', 'user': ALICE, 'reads': on, 'lost': on})
            kind = 'read_receipts' if walk else 'recv_receipts'
            if walk:
                ids = flood(run, args.receipts, 'walked')
                wait_for(lambda: alice.ask('last ' + BOB).get('unread', 0) >= len(ids), 300, 1.0)
                if not alice.open_chat(BOB):
                    raise RuntimeError('Bob\'s chat did not open')
                wait_for(lambda: receipted(run, ids, kind)[0] >= len(ids) // 10, 60, 0.2)
                stall(True)
            else:
                stall(True)
                ids = flood(run, args.burst, 'receipted')
                wait_for(lambda: alice.stored(ids) == len(ids), 120, 0.5)
            time.sleep(1.5)
            alice.kill()
            at_kill = receipted(run, ids, kind)[0]
            repeats = repeated(run, kind)
            alice.start()
            alice.place(0)
            lost = len(run.server.state().get('unread_lost', []))
            stall(False)
            got, twice = wait_receipted(run, ids, kind, 60)
            delivered = receipts_text(run, ids, 'recv_receipts', 'delivery receipts')
            counts = tally(alice, BOB, run.server.messages(BOB, ALICE))
            log(row('reset, %s of %d' % ('read walk' if walk else 'delivery receipts', len(ids)), counts,
                    '%d at the kill, %d connection(s) ended unread; after the restart %d of %d receipted, %d twice, '
                    '%d sent again under their ids; %s' % (at_kill, lost, got, len(ids), twice,
                                                           repeated(run, kind) - repeats, delivered)))


# --- kills inside bursts over a catch-up page ----------------------------------------------------

def scenario_burstkill(args):
    """--rounds bursts of --burst texts from Bob into Alice's chat with him, closed, each cut by a
    kill -9 (at the --kill-at seconds in turn) and followed by a restart: every text of it is stored
    and has one delivery receipt at the server, none two."""
    with Run(args, 'burstkill') as run:
        alice = run.client('alice', ALICE)
        alice.start()
        alice.place(0)
        greeted(run, alice)
        every = []
        for number in range(args.rounds):
            moment = args.kill_at[number % len(args.kill_at)]
            result = {}
            burst = threading.Thread(target=lambda: result.update(ids=flood(run, args.burst, 'burst %d' % number)))
            before = alice.ask('last ' + BOB).get('unread', 0)
            burst.start()
            time.sleep(moment)
            held = alice.ask('last ' + BOB).get('unread', 0) - before
            alice.kill()
            burst.join()
            ids = result['ids']
            every += ids
            alice.start()
            alice.place(0)
            if args.burst_open:
                if not alice.open_chat(BOB):
                    raise RuntimeError('Bob\'s chat did not open')
                alice.activate()
            wait_for(lambda: alice.stored(ids) == len(ids), args.settle, 1.0)
            stored = alice.stored(ids)
            got, twice = wait_receipted(run, ids, 'recv_receipts', 60)
            read = ''
            if args.burst_open:
                wait_receipted(run, ids, 'read_receipts', 60)
                read = '; ' + receipts_text(run, ids, 'read_receipts', 'read receipts')
            log('burst %d of %d, kill -9 at %.2f s (%d in): stored %d, delivery receipts %d of %d, %d twice, '
                '%d never%s' % (number, len(ids), moment, held, stored, got, len(ids), twice, len(ids) - got, read))
        got, twice = receipted(run, every, 'recv_receipts')
        log('%d bursts killed: stored %d of %d, delivery receipts %d, %d twice, %d never%s; unread %s (server %s)' % (
            args.rounds, alice.stored(every), len(every), got, twice, len(every) - got,
            ('; ' + receipts_text(run, every, 'read_receipts', 'read receipts')) if args.burst_open else '',
            alice.ask('last ' + BOB).get('unread'),
            run.server.control({'action': 'unread', 'user': ALICE, 'peer': BOB}).get('unread')))


# --- receipts while the disk is full -------------------------------------------------------------

def scenario_fullreceipts(args):
    """Alice's home on a small tmpfs: 40 texts of Bob's kept, the disk filled, 20 more (the writes
    fail), 2 000 while full, Bob's chat closed or open in the active window (each read as it comes);
    no receipt goes for what is not kept. Killed -9 while full, room, started again (the open chat
    opened again): every text stored and receipted once, delivery and, for the open chat, read."""
    for opened in (False, True):
        with Run(args, 'fullreceipts-%s' % ('open' if opened else 'closed')) as run:
            holder = run.tmpfs_holder(os.path.join(run.data, 'alice'), args.disk)
            alice = run.client('alice', ALICE, holder)
            alice.start()
            alice.place(0)
            greeted(run, alice)
            if opened:
                if not alice.open_chat(BOB):
                    raise RuntimeError('Bob\'s chat did not open')
                alice.activate()
            kept = flood(run, 40, 'kept')
            settle(alice, BOB, dict.fromkeys(kept, ''), 60)
            wait_receipted(run, kept, 'recv_receipts', 20)
            left = fill(alice, holder)
            filling = flood(run, 20, 'filling')
            told = wait_for(alice.told, 30)
            full = flood(run, args.while_full, 'while full')
            texts = run.server.messages(BOB, ALICE)
            counts = settle(alice, BOB, {i: texts[i] for i in full}, 120)
            time.sleep(3)
            label = 'chat %s' % ('open' if opened else 'closed')
            log(row('%s, %d while full (%d KB left)' % (label, len(full), left), counts, '%s; %s; told %r' % (
                receipts_text(run, full, 'recv_receipts', 'delivery receipts'),
                receipts_text(run, full, 'read_receipts', 'read receipts'), told[:30])))
            alice.kill()
            free(alice, holder)
            alice.start()
            alice.place(0)
            every = kept + filling + full
            if opened:
                alice.open_chat(BOB)
                alice.activate()
            counts = settle(alice, BOB, {i: texts[i] for i in every}, args.settle)
            wait_receipted(run, every, 'recv_receipts', 60)
            if opened:
                wait_receipted(run, every, 'read_receipts', 60)
            log(row('%s, room, restarted' % label, counts, '%s; %s; unread %s (server %s)' % (
                receipts_text(run, every, 'recv_receipts', 'delivery receipts'),
                receipts_text(run, every, 'read_receipts', 'read receipts'),
                alice.ask('last ' + BOB).get('unread'),
                run.server.control({'action': 'unread', 'user': ALICE, 'peer': BOB}).get('unread'))))


# --- a first sign-in that meets a full disk ------------------------------------------------------

def copies_aside(client, holder):
    """Bytes of the databases' copies kept aside in the client's working folder (on the tmpfs, seen
    from its mount namespace)."""
    found = subprocess.run(['nsenter', '-t', str(holder), '-m', '--', 'find', os.path.join(client.home, WORKING),
                            '-path', '*.damaged-*', '-type', 'f', '-printf', '%s\\n'],
                           capture_output=True, text=True).stdout.split()
    return sum(int(size) for size in found)


def disk_free_kb(client, holder):
    usage = subprocess.run(['nsenter', '-t', str(holder), '-m', '--', 'df', '-k', client.home],
                           capture_output=True, text=True).stdout.split('\n')[1].split()
    return int(usage[3])


def scenario_signinfull(args):
    """Alice's first sign-in with --chats friends, each with a text kept by the server, her home on a
    tmpfs of --disk MB filled --fill-at seconds in and given room again --room-after seconds later;
    a while on the program is quit and started again, twice: each start opens the account (the main
    screen, no box asking for a new sign-in), lists every chat, and keeps no copy that fills the
    disk again."""
    run = Run(args, 'signinfull')
    users = run.friends(args.chats)
    with run:
        run.server.control({'action': 'flood', 'senders': users, 'to': ALICE, 'store': True, 'count': 1,
                            'body': 'hello'})
        holder = run.tmpfs_holder(os.path.join(run.data, 'alice'), args.disk)
        alice = run.client('alice', ALICE, holder)
        started = time.monotonic()
        alice.start(wait=False)
        time.sleep(args.fill_at)
        signed = alice.probe().get('screen')
        left = fill(alice, holder)
        filled = time.monotonic() - started
        time.sleep(args.room_after)
        told = alice.told()
        free(alice, holder)
        log('first sign-in of %d chats: the disk filled %.1f s in (%d KB left, screen %s), room %.0f s later '
            '(told then %r)' % (args.chats, filled, left, signed, args.room_after, told[:40]))

        def listed():
            return alice.ask('keys', 60).get('chats', 0)
        for start in range(3):
            if start:
                alice.term(60)
                alice.start(wait=False)
            opened = alice.wait_signed_in(600)
            wait_for(lambda: listed() >= args.chats, 300, 2.0)
            time.sleep(5)
            state = alice.probe()
            log('%-22s %s: screen %s, chats %d of %d, unread total %s, told %r; copies aside %d KB, '
                'disk %d KB free' % ('the first sign-in' if not start else 'quit and started (%d)' % start,
                                      'opened' if opened else 'NOT OPENED', state.get('screen'), listed(),
                                      args.chats, state.get('unread'), alice.told()[:40],
                                      copies_aside(alice, holder) // 1024, disk_free_kb(alice, holder)))


SCENARIOS = {'receiptreset': scenario_receiptreset, 'burstkill': scenario_burstkill,
             'fullreceipts': scenario_fullreceipts, 'signinfull': scenario_signinfull}


def add_arguments(parser):
    parser.add_argument('--burst-open', action='store_true', help='burstkill: the chat opened after each restart')
    parser.add_argument('--disk', type=int, default=20, help='fullreceipts, signinfull: MB of Alice\'s tmpfs')
    parser.add_argument('--while-full', type=int, default=2000, help='fullreceipts: texts while the disk is full')
    parser.add_argument('--fill-at', type=float, default=3, help='signinfull: seconds into the sign-in')
    parser.add_argument('--room-after', type=float, default=20, help='signinfull: seconds the disk stays full')
