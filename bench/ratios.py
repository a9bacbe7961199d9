#!/usr/bin/env python3
"""Reads the JSON results of one bench.sh run and prints each path beside its floor from the same run.

Usage: ratios.py [--once] RESULT.json...  Medians are used when the run had repetitions. A benchmark is
named alone or, where two programs have one of the same name, as program:benchmark (the result file's
name without .json). A row without results says so; the exit status is 1 when a row misses its goal.

A row near its line (within a quarter of its goal either way) moves across it between runs of the same
code on a shared machine: its benchmarks are run twice more by the program that wrote them (named in
the results) and the median of the three ratios stands, marked "(median of 3)". --once reads the
results alone.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

# (path, benchmark, floor benchmark, goal); the ratio is benchmark time / floor time, except where
# the row names a counter that already is the ratio of the two sides measured in one pass, or the
# time per unit of a counter of each ("per:COUNTER:FLOOR": the growth of a cost per message). A side
# written benchmark#counter is that counter of the benchmark (a time in the unit its name ends in). A
# floor written "speed:SIDE" makes the ratio a speed: floor time / time ("now" is ours all the same).
# A floor of "none" is a figure held to its goal's time alone. The rows of one shape are written as a
# table of what differs between them, in the order they are printed.


def _counters(name, rows):
    """Ratios one benchmark measured itself: (path, counter, goal)."""
    return [(path, name, "counter:" + counter, goal) for path, counter, goal in rows]


def _with_thread_cpu(rows):
    """Each row followed by the same in the thread's CPU time (the benchmark's cpu_ratio), for scale."""
    return [row for path, name, floor, goal in rows
            for row in ((path, name, floor, goal), ("the same, thread CPU", name, "counter:cpu_ratio", "(for scale)"))]


def _stalls(rows):
    """The window's longest stall, a time held to its goal: (what, benchmark#counter, goal)."""
    return [("window's longest stall: " + what, side, "none", goal) for what, side, goal in rows]


def _sides(name, large, small, rows):
    """A counter of the benchmark at the large size against the same at the small: (path, counter, goal)."""
    return [(path, "%s/%s#%s" % (name, large, counter), "%s/%s#%s" % (name, small, counter), goal)
            for path, counter, goal in rows]


def _received(open_chat, messages, counter):
    """A counter of bench_memory's texts received into a closed or the open chat."""
    return "BM_MemoryReceived/open:%d/messages:%d#%s" % (open_chat, messages, counter)


def _window(open_chat, messages, counter):
    """A counter of bench_window's texts received into a closed or the open chat."""
    return "BM_WindowReceived/open:%d/messages:%d#%s" % (open_chat, messages, counter)


def _spaced(number):
    return "{:,}".format(number).replace(",", " ")


def _sized(what, one, many, name, sizes, counter="units", stall=None, more=()):
    """The cost per unit at the largest size against the smallest, more rows of the case, then the window's
    longest stall at each size (a text of 15 MB may hold it 100 ms); stall: how a size's row reads, "what,
    N units" when None."""
    stall = stall or "%s, %%s %s" % (what, many)
    return ([("%s, per %s: %s / %s %s" % (what, one, _spaced(sizes[-1]), _spaced(sizes[0]), many),
              "%s/%d" % (name, sizes[-1]), "per:%s:%s/%d" % (counter, name, sizes[0]), "<= 1.5")] + list(more)
            + _stalls([(stall % _spaced(size), "%s/%d#longest_ms" % (name, size),
                        "100 ms" if size >= 10000000 else "50 ms") for size in sizes]))


ROWS = _counters("BM_Startup", [
    ("exec to first window, first-time user (x its texts alone)", "text_ratio", "<= 1.2"),
    ("resident memory after start (x its texts alone)", "text_rss_ratio", "<= 1.2"),
    ("the same start without a session bus (x its texts alone)", "nobus_text_ratio", "<= 1.2"),
    ("its memory without a session bus (x its texts alone)", "nobus_text_rss_ratio", "<= 1.2"),
    ("exec to first window (x raster-only bare window)", "raster_ratio", "(for scale)"),
    ("resident memory after start (x raster-only bare window)", "raster_rss_ratio", "(for scale)"),
    ("the same start without a session bus (x raster-only bare window)", "nobus_raster_ratio", "(for scale)"),
    ("its memory without a session bus (x raster-only bare window)", "nobus_raster_rss_ratio", "(for scale)"),
    ("exec to first window (x bare window with GL)", "ratio", "(for scale)"),
    ("resident memory after start (x bare window with GL)", "rss_ratio", "(for scale)"),
])
ROWS += [
    ("send path of an encrypted 1 KiB message", "BM_MessageEncrypt1KiB", "BM_Sm2Sign", "<= 1.3"),
    ("text hit test, 10 000 messages, first hit of each line after layout", "BM_HitTestFirst", "BM_QtHitTestFirst", "<= 2"),
    ("the same, lines hit before", "BM_HitTest", "BM_QtHitTest", "<= 2"),
    ("emoji and shortcut scan, 1 MiB", "scanEmojiAndShortcuts", "plainPass", "<= 5"),
    ("text entities, 1 MB of links x 100 KB (10x the text)", "BM_LinkDenseInTurns", "counter:ratio", "<= 10"),
    ("message text of 15 MB prepared and laid out (x one of 100 KB)", "BM_LongMessageText", "counter:ratio", "<= 1.5"),
]
ROWS += _counters("BM_LongTextsReceived", [
    ("two 15 MB texts received, resident memory kept per text (x its size)", "rss_ratio", "<= 4"),
    ("the same, heap kept per text (x its size)", "heap_ratio", "(for scale)"),
])
ROWS += _stalls([("two 15 MB texts received", "BM_LongTextsReceived#stall_ms", "250 ms")])
ROWS += [("local peer search, 22 000 peers (worst keyword)", "BM_LocalSearch/*", "BM_SearchPlainVector/*", "<= 3")]
ROWS += _with_thread_cpu([
    ("message store, 100 000 messages stored (x raw LevelDB)", "bench_messagestore:BM_StoreMessages", "ratio", "<= 2"),
    ("message store, latest 50 from disk (x raw LevelDB)", "bench_messagestore:BM_LoadLatest50", "ratio", "<= 2"),
    ("chat list of 200 chats from the store", "bench_messagestore:BM_ChatList", "ratio", "<= 2"),
])
ROWS += [("message delivered again (10 000 of a 100 000 chat)", "BM_RedeliverMessages", "ratio", "(lookup)")]
ROWS += _with_thread_cpu([
    ("1 000 messages into a chat of 10 000 unread / into a chat of 0 unread", "BM_IncomingUnread/1", "counter:ratio", "<= 1.2"),
    ("the same without sequence numbers", "BM_IncomingUnread/0", "counter:ratio", "<= 1.2"),
    ("1 000 late messages, times spread through a chat of 10 000 unread / of the same 10 000 read", "BM_IncomingUnreadOutOfOrder/0", "counter:ratio", "<= 1.2"),
    ("the same, numbered (placed by time in the message chain too)", "BM_IncomingUnreadOutOfOrder/1", "counter:ratio", "<= 1.2"),
    ("1 000 late numbered messages into a chat of 10 000 / of 1 000 messages (per message)", "BM_LateNumbered", "counter:ratio", "<= 1.2"),
])
ROWS += [("cloud upload, 256 MiB on loopback (x curl speed)", "BM_Upload#manager_us", "speed:BM_Upload#curl_us", ">= 0.9")]
# The stream parser's passes, PASS#client_us against PASS#floor_us: (path, pass, goal).
ROWS += [(path, "BM_StreamParserInTurns/16/%s#client_us" % run, "BM_StreamParserInTurns/16/%s#floor_us" % run, goal)
         for path, run, goal in [
    ("stream parser, stanza classes and the client's extensions (receiving thread)", "0/0", "<= 2"),
    ("the same, CPU of the whole process (message worker included)", "0/1", "(for scale)"),
    ("the same with the traffic log on, as sessions run (receiving thread)", "1/0", "<= 2"),
    ("the same, CPU of the whole process", "1/1", "<= 2"),
]]
# Against a bare stream reader of the same input: (path, benchmark), for scale.
ROWS += [(path, name, "BM_BareXmlStreamReader/16", "(for scale)") for path, name in [
    ("the same, written to the log's file as the session's logger writes it (receiving thread)", "BM_StreamParserClientPathLogged/16/2"),
    ("the same with the log from a second read (as before)", "BM_StreamParserClientPathLogged/16/0/process_time"),
    ("the same with every element's DOM tree handed over (as before)", "BM_StreamParserClientPathAllDom/16"),
    ("stream parser with stanza classes, no DOM", "BM_StreamParserAndStanzas/16"),
]]
ROWS += [
    ("attribute lookup, 16 000 attributes (x 1 000: 16x the work)", "BM_AttributeLookup/16000", "BM_AttributeLookup/1000", "<= 20"),
    ("payload encode (with base64)", "BM_CodecEncode#codec_us", "BM_CodecEncode#plain_us", "<= 1.5"),
    ("crc32 of 64 KiB", "BM_Crc32Hash/65536", "BM_ZlibCrc32/65536", "<= 1.2"),
    ("chat list row moves, 1 000 messages over 5 000 chats", "BM_ChatListBurst", "counter:ratio", "<= 2"),
]
ROWS += _counters("BM_DepartmentPages", [
    ("department tree, last 300-user page / first", "ratio", "<= 2"),
    ("department tree spread all (x QTreeView)", "spread_ratio", "<= 3"),
    ("department branch opened (x QTreeView)", "branch_ratio", "<= 3"),
])
ROWS += [
    ("organisation peer tree, last 300-user page / first (thread CPU)", "BM_PublicUserPages", "counter:cpu_ratio", "<= 2"),
    ("search reply of 1 000 users applied (x its parse)", "BM_SearchReplyApplied", "counter:ratio", "<= 10"),
    ("audio decode through the player's loader (x bare FFmpeg loop)", "BM_LoaderDecode/*", "BM_BareDecode/*", "(for scale)"),
    ("chat history loaded page by page, 100 000 messages", "BM_HistoryLoad/100000", "BM_StorePages/100000", "<= 2"),
    ("the same, newer pages after a jump to the first message", "BM_HistoryNewerPages/100000", "BM_StorePages/100000", "<= 2"),
    ("chat opened alone, first page of 100 000 messages", "BM_HistoryOpen/100000#open_us", "BM_HistoryOpen/100000#floor_us", "<= 2"),
    ("the same, CPU of the whole process", "BM_HistoryOpen/100000#open_cpu_us", "BM_HistoryOpen/100000#floor_cpu_us", "(for scale)"),
    ("the same, floor read in a pass of its own (means)", "BM_HistoryOpen/100000", "BM_StoreFirstPage/100000", "(for scale)"),
    ("history load per message, 100 000 / 1 000 messages", "BM_HistoryLoad/100000", "per:messages:BM_HistoryLoad/1000", "<= 1.5"),
    ("newer pages per message, 100 000 / 1 000 messages", "BM_HistoryNewerPages/100000", "per:messages:BM_HistoryNewerPages/1000", "<= 1.5"),
]
ROWS += _sides("BM_HistoryOpen", 100000, 1000, [("chat opened, 100 000 / 1 000 messages", "open_us", "<= 1.5")])
ROWS += [
    ("chat history relayout, 100 000 messages, 21 widths", "BM_HistoryRelayout/100000", "BM_QtTextRelayout/100000", "<= 1"),
    ("attention rows, 3 000 inserted and removed (x 300)", "BM_AttentionRows/rows:3000/shown:0", "BM_AttentionRows/rows:300/shown:0", "<= 15"),
    ("attention rows as above, tree shown between (x 300)", "BM_AttentionRows/rows:3000/shown:1", "BM_AttentionRows/rows:300/shown:1", "<= 15"),
    ("attention panel scroll, 300 mixed rows at 1920 x 1080 (x message list)", "BM_AttentionScroll#panel_us", "BM_AttentionScroll#list_us", "<= 1.5"),
    ("screen capture to PNG, 3840 x 2160 (x bare grab and PNG)", "BM_CapturePicture#capture_us", "BM_CapturePicture#bare_us", "<= 1.5"),
    ("selection drag move, 3840 x 2160 (x bare blit; 60 Hz: 16.7 ms)", "BM_DragMove/min_time:2.000/real_time", "BM_BareBlit/min_time:2.000/real_time", "<= 2"),
    ("group member list at a sync, per member: 100 000 / 1 000 members", "BM_GroupMemberSync/100000", "per:members:BM_GroupMemberSync/1000", "<= 1.5"),
    ("group member update at a sync, per member: 100 000 / 1 000 members", "BM_GroupMemberUpdate/100000", "per:members:BM_GroupMemberUpdate/1000", "<= 1.5"),
    ("group list filter, 7 keystrokes over 5 000 groups", "BM_GroupFilter", "BM_GroupSubstringFloor", "<= 3"),
    ("vote list reply to records, 50 x 5 000 voters (x parse)", "BM_VoteListConvert", "counter:ratio", "<= 2"),
    ("history export, 100 000 messages (x store scan)", "BM_HistoryExportAgainstScan/100000", "counter:ratio", "<= 2"),
    ("history export per message, 100 000 / 1 000 messages", "BM_HistoryExportAgainstScan/100000", "per:messages:BM_HistoryExportAgainstScan/1000", "<= 1.5"),
    ("message list scroll frame, 10 000 messages (x QListView)", "BM_MessageListScroll/10000", "BM_QListViewScroll", "16.7 ms"),
    ("photo viewer first frame, 4000 x 3000 JPEG (x read and smooth scale)", "BM_ViewerFirstFrame", "counter:ratio", "<= 1.2"),
    ("overview list, last 24-row page of 10 000 / first", "BM_OverviewPages", "counter:ratio", "<= 2"),
    ("overview list, one screen painted (x QListView)", "BM_OverviewPaint", "counter:ratio", "<= 3"),
    ("audio player's lock, longest wait of the interface thread (x one 10 ms buffer)", "BM_PlayerMutexWait", "counter:buffer_ratio", "<= 1"),
    ("voice note decode from memory, 160 s / 10 s (16x the sound)", "BM_VoiceNoteDecode/160", "BM_VoiceNoteDecode/10", "<= 20"),
]
# The chat list at 50 000 chats against 1 000, per chat.
ROWS += _sides("BM_ChatListScale", 50000, 1000, [
    ("chat list, first message stored, per chat: 50 000 / 1 000 chats", "store_us", "<= 1.2"),
    ("the same, thread CPU", "store_cpu_us", "(for scale)"),
    ("the same records in LevelDB alone, per chat: 50 000 / 1 000 chats", "raw_store_us", "(for scale)"),
    ("the same, thread CPU", "raw_store_cpu_us", "(for scale)"),
    ("chat list opened from the store, per chat: 50 000 / 1 000 chats", "open_us", "<= 1.2"),
    ("the same, thread CPU of the list", "open_cpu_us", "(for scale)"),
    ("the same, CPU of its loading thread", "open_loader_cpu_us", "(for scale)"),
    ("the records it reads in LevelDB alone, per chat: 50 000 / 1 000", "raw_open_us", "(for scale)"),
    ("the same, thread CPU", "raw_open_cpu_us", "(for scale)"),
])
ROWS += _stalls([
    ("1 000 texts into a chat of 10 000 unread", "BM_StallIncoming#longest_ms", "50 ms"),
    ("sign-in sync of 5 000 chats, 20 000-member group", "BM_StallSignIn#longest_ms", "50 ms"),
    ("chat of 100 000 opened, paged to its top", "BM_StallOpenAndPage#longest_ms", "50 ms"),
])
ROWS += _sides("BM_ChatListScale", 50000, 1000, [
    ("chat list, 1 000 incoming, per message: 50 000 / 1 000 chats", "burst_us", "<= 1.2"),
    ("the same, thread CPU", "burst_cpu_us", "(for scale)"),
])
# What the whole client keeps as texts come, and per chat at sign-in (bench_memory, each case in a
# process of its own). A side of "size" is a counter in the unit its name ends in (_kib, _mib),
# held to a goal in KiB or MiB.
ROWS += [
    ("memory kept after 1 000 texts into a closed chat (above the signed-in start)", _received(0, 1000, "growth_mib"), "size", "(for scale)"),
    ("the same after 10 000", _received(0, 10000, "growth_mib"), "size", "(for scale)"),
    ("the same after 100 000", _received(0, 100000, "growth_mib"), "size", "50 MiB"),
    ("the same per text, 100 000 / 1 000", _received(0, 100000, "growth_per_message_kib"), _received(0, 1000, "growth_per_message_kib"), "<= 1.5"),
    ("window's longest stall: 100 000 texts into a closed chat", _received(0, 100000, "longest_ms"), "none", "50 ms"),
    ("resident memory after 1 000 texts into the open chat", _received(1, 1000, "after_mib"), "size", "(for scale)"),
    ("the same after 10 000 (0.8x another client's 160 MiB)", _received(1, 10000, "after_mib"), "size", "128 MiB"),
    ("the same after 100 000", _received(1, 100000, "after_mib"), "size", "(for scale)"),
    ("memory kept per text in the open chat, 100 000 / 1 000", _received(1, 100000, "growth_per_message_kib"), _received(1, 1000, "growth_per_message_kib"), "<= 1.5"),
    ("window's longest stall: 100 000 texts into the open chat", _received(1, 100000, "longest_ms"), "none", "50 ms"),
    ("memory per chat at sign-in, 1 000 chats over 100", "BM_MemorySignIn#per_chat_kib", "size", "10 KiB"),
]
# The same goals on the program itself in its window (bench_window: the Release program under an
# Xvfb with a window manager, signed in as a user is, measured from outside), and how long the
# window let an X event wait meanwhile.
ROWS += [
    ("in its window: memory kept after 100 000 texts into a closed chat", _window(0, 100000, "growth_mib"), "size", "50 MiB"),
    ("in its window: resident memory after 10 000 texts into the open chat", _window(1, 10000, "after_mib"), "size", "128 MiB"),
    ("in its window: memory per chat at sign-in, 1 000 chats over 100", "BM_WindowSignIn#per_chat_kib", "size", "10 KiB"),
    ("window's longest answer to an X event: 100 000 texts into a closed chat", _window(0, 100000, "longest_answer_ms"), "none", "50 ms"),
    ("window's longest answer to an X event: 10 000 texts into the open chat", _window(1, 10000, "longest_answer_ms"), "none", "50 ms"),
]
ROWS += [
    ("SIP call set-up, button to both hearing each other (x two baresip clients)", "BM_Calls#setup_ms", "BM_Calls#baresip_setup_ms", "<= 1.5"),
    ("SIP call, mouth-to-ear latency (x two baresip clients)", "BM_Calls#latency_ms", "BM_Calls#baresip_latency_ms", "(for scale)"),
    ("the same latency less two baresip clients'", "BM_Calls#latency_over_ms", "none", "20 ms"),
    ("SIP call held 10 minutes, each client's processor: last minute / first", "BM_HeldCall", "counter:cpu_growth", "<= 1.5"),
    ("the same, two baresip clients'", "BM_HeldCall", "counter:baresip_cpu_growth", "(for scale)"),
    ("the same, last minute's (x two baresip clients)", "BM_HeldCall", "counter:cpu_x_baresip", "(for scale)"),
    ("its resident memory grown, last minute over first", "BM_HeldCall#rss_growth_mib", "size", "16 MiB"),
    ("the tone's pitch heard / sent, furthest at its start or end", "BM_HeldCall", "counter:pitch_ratio", "within 0.01"),
    ("the same, two baresip clients'", "BM_HeldCall", "counter:baresip_pitch_ratio", "(for scale)"),
    ("SIP call at 10 % loss, tone power kept (x two baresip clients)", "BM_LossyCall", "counter:tone_power_x_baresip", ">= 0.8"),
]

# The whole client at one, ten and a hundred times the sizes (bench_scale, then the window's longest
# stall at those sizes in bench_stallscale): the cost per unit at the largest size against the
# smallest (the time over the counter of units), and the window's longest stall at each size.
# (what, one unit, units, benchmark, sizes, counter of units, how a size's stall row reads, more rows).
for _case in [
    ("sign-in", "chat", "chats", "BM_ScaleSignIn", (1000, 10000, 50000), "chats", "sign-in with %s chats",
     [("sign-in with 50 000 chats completes (1: yes)", "BM_ScaleSignIn/50000", "counter:completed", ">= 1")]),
    ("chat opened", "unread read", "unread", "BM_ScaleOpenUnread", (1000, 10000, 100000), "unread", "chat opened with %s unread"),
    ("bot sync at sign-in", "bot", "bots", "BM_ScaleBots", (1000, 10000, 100000), "bots", "bot sync of %s bots"),
    ("picture read", "scan", "scans", "BM_ScalePicture", (10, 1000, 10000), "scans", "picture of %s scans"),
]:
    ROWS += _sized(*_case)
ROWS += [("picture of 10 000 scans, bytes kept per pixel of the picture", "BM_ScalePicture/10000",
          "counter:kept_bytes_per_pixel", "<= 4")]
for _case in [
    ("a presence flood", "presence", "presences", "BM_StallPresences", (1000, 10000, 100000)),
    ("sign-in with a group", "member", "members", "BM_StallGroupSignIn", (1003, 10003, 100003)),
    ("texts without numbers", "text", "texts", "BM_StallUnnumbered", (100, 1000, 10000)),
    ("texts into a chat of 10 000 unread", "text", "texts", "BM_StallAfterUnread", (1000, 10000, 100000)),
    ("a text of links", "link", "links", "BM_StallLinks", (1000, 10000, 100000)),
    ("a long text", "character", "characters", "BM_StallLongText", (150000, 1500000, 15000000)),
]:
    ROWS += _sized(*_case)

UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def plain(name):
    """The benchmark's name without its run options (min time, iterations, repetitions, time kind)."""
    name = re.sub(r"/min_time:[0-9.]+", "", name)
    name = re.sub(r"/iterations:[0-9]+", "", name)
    name = re.sub(r"/repeats:[0-9]+", "", name)
    for suffix in ("/manual_time", "/real_time"):
        name = name.replace(suffix, "")
    return name


def load(paths):
    results = {}
    for path in paths:
        try:
            with open(path) as f:
                data = json.load(f)
        except (OSError, ValueError):
            continue
        program = os.path.splitext(os.path.basename(path))[0]
        executable = data.get("context", {}).get("executable", "")
        for entry in data.get("benchmarks", []):
            if entry.get("run_type") == "aggregate" and entry.get("aggregate_name") != "median":
                continue
            if entry.get("error_occurred"):
                continue
            name = entry.get("run_name", entry["name"])
            # The machine is shared: the time the benchmark's thread ran counts, except where the
            # benchmark measures wall time itself (manual or real time: waits on disk or network).
            timed = "/manual_time" in name or "/real_time" in name
            seconds = entry["real_time" if timed else "cpu_time"] * UNITS.get(entry.get("time_unit", "ns"), 1e-9)
            # Where it came from, to run it again: the program and the benchmark's full name.
            entry = dict(entry, _executable=executable, _run_name=name)
            name = plain(name)
            # Repetitions without aggregates: the last one stands (medians come as aggregates).
            results[name] = (seconds, entry)
            results[program + ":" + name] = (seconds, entry)
    return results


def counter_seconds(results, side):
    """The time a counter of a benchmark holds ("benchmark#counter_us"), or None."""
    name, _, counter = side.partition("#")
    found = results.get(name)
    if not found or counter not in found[1]:
        return None
    scale = {"_s": 1.0, "_ms": 1e-3, "_us": 1e-6, "_ns": 1e-9}
    unit = next((u for u in ("_ms", "_us", "_ns", "_s") if counter.endswith(u)), "_s")
    return found[1][counter] * scale[unit]


def figure(seconds):
    if seconds < 0:
        return "-" + figure(-seconds)
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6)):
        if seconds >= scale:
            return "%.3g %s" % (seconds / scale, unit)
    return "%.3g ns" % (seconds / 1e-9)


def missed(goal, ratio, now):
    """Whether a figure misses its goal: "<= x" and ">= x" bound the ratio, "within x" its distance
    from 1, "x ms" the time itself."""
    bound = re.match(r"^([<>]=) ([0-9.]+)$", goal)
    if bound:
        limit = float(bound.group(2))
        return ratio > limit if bound.group(1) == "<=" else ratio < limit
    within = re.match(r"^within ([0-9.]+)$", goal)
    if within:
        return abs(ratio - 1) > float(within.group(1))
    time = re.match(r"^([0-9.]+) ms$", goal)
    if time and now is not None:
        return now > float(time.group(1)) * 1e-3
    size = re.match(r"^([0-9.]+) (KiB|MiB)$", goal)
    if size and now is not None:
        # A size row's figure is in KiB.
        return now > float(size.group(1)) * (1 if size.group(2) == "KiB" else 1024)
    return False


def side_names(name, floor):
    """The result names a row reads (its wildcards as given)."""
    names = [name]
    for prefix in ("per:", "speed:"):
        if floor.startswith(prefix):
            floor = floor[len(prefix):]
            if prefix == "per:":
                floor = floor.split(":", 1)[1]
    if not floor.startswith("counter:") and floor not in ("ratio", "none", "size"):
        names.append(floor)
    return [n.partition("#")[0] for n in names]


def measure(results, name, floor):
    """A row's figures from one set of results: (now, floor, ratio, seconds) or None for no result."""
    found = results.get(name)
    if floor.startswith("counter:"):
        # A ratio the benchmark measured itself, both sides in one pass.
        counter = floor[len("counter:"):]
        if found and counter in found[1]:
            return "-", "-", found[1][counter], None
        return None
    if floor.startswith("per:"):
        counter, other = floor[len("per:"):].split(":", 1)
        base = results.get(plain(other))
        if found and base and found[1].get(counter) and base[1].get(counter):
            now, then = found[0] / found[1][counter], base[0] / base[1][counter]
            return figure(now), figure(then), now / then, None
        return None
    if floor == "ratio":
        if not found or "ratio" not in found[1]:
            return None
        entry = found[1]
        return "%.3g ms" % entry["store_ms"], "%.3g ms" % entry["raw_ms"], entry["ratio"], None
    if floor == "none":
        now = counter_seconds(results, name)
        return None if now is None else (figure(now), "-", None, now)
    if floor == "size":
        bench, _, counter = name.partition("#")
        found = results.get(bench)
        if not found or counter not in found[1]:
            return None
        value = found[1][counter]
        unit = "KiB" if counter.endswith("_kib") else "MiB"
        return "%.1f %s" % (value, unit), "-", None, value * (1 if unit == "KiB" else 1024)
    speed = floor.startswith("speed:")
    if speed:
        floor = floor[len("speed:"):]
    if "#" in name:
        now, base = counter_seconds(results, name), counter_seconds(results, floor)
        if now is None or not base or (speed and not now):
            return None
        shown = (lambda v: "%.2f KiB" % v) if name.endswith("_kib") else figure
        return shown(now), shown(base), (base / now) if speed else (now / base), now
    pairs = []
    if name.endswith("/*"):
        prefix, floor_prefix = name[:-1], floor[:-1]
        for key in results:
            if key.startswith(prefix) and floor_prefix + key[len(prefix):] in results:
                pairs.append((key, floor_prefix + key[len(prefix):]))
    elif name in results and floor in results:
        pairs.append((name, floor))
    if not pairs:
        return None
    # The worst of the variants stands for the row.
    if speed:
        ratio, now, base = min((results[b][0] / results[a][0], results[a][0], results[b][0]) for a, b in pairs)
    else:
        ratio, now, base = max((results[a][0] / results[b][0], results[a][0], results[b][0]) for a, b in pairs)
    return figure(now), figure(base), ratio, now


def near(goal, ratio, seconds):
    """Whether a figure lies within a quarter of its goal's line, on either side."""
    bound = re.match(r"^[<>]= ([0-9.]+)$", goal)
    if bound:
        line = float(bound.group(1))
        return line / 1.25 <= ratio <= line * 1.25
    time = re.match(r"^([0-9.]+) ms$", goal)
    if time and seconds is not None:
        line = float(time.group(1)) * 1e-3
        return line / 1.25 <= seconds <= line * 1.25
    return False


def run_again(results, names):
    """The benchmarks behind names run once more by the program that wrote them; their results, or
    an empty set when they could not be run."""
    entries = []
    for name in names:
        if name.endswith("/*"):
            entries += [e for key, (_, e) in results.items() if plain(e["_run_name"]).startswith(name[:-1])]
        elif name in results:
            entries.append(results[name][1])
    programs = {}
    for entry in entries:
        if entry["_executable"] and os.access(entry["_executable"], os.X_OK):
            programs.setdefault(entry["_executable"], set()).add(entry["_run_name"])
    if len(programs) != 1:
        return {}
    executable, runs = next(iter(programs.items()))
    pattern = "^(" + "|".join(re.escape(run) for run in sorted(runs)) + ")$"
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, os.path.basename(executable) + ".json")
        environment = dict(os.environ, QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM", "offscreen"))
        try:
            subprocess.run([executable, "--benchmark_filter=" + pattern, "--benchmark_out=" + out,
                            "--benchmark_out_format=json"], env=environment, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=1800, check=False)
        except (OSError, subprocess.SubprocessError):
            return {}
        return load([out])


def main():
    args = sys.argv[1:]
    once = "--once" in args
    results = load([a for a in args if a != "--once"])
    misses = 0
    print("%-52s %12s %12s %8s %8s" % ("path", "now", "floor", "ratio", "goal"))

    for path, name, floor, goal in ROWS:
        name, floor = plain(name), plain(floor)
        figures = measure(results, name, floor)
        if figures is None:
            print("%-52s %12s" % (path, "no result"))
            continue
        note = ""
        if not once and near(goal, figures[2] if figures[2] is not None else 0., figures[3]):
            taken = [figures]
            for _ in range(2):
                again = measure(run_again(results, side_names(name, floor)), name, floor)
                if again is not None:
                    taken.append(again)
            if len(taken) > 1:
                taken.sort(key=lambda f: f[2] if f[2] is not None else f[3])
                figures = taken[len(taken) // 2] if len(taken) % 2 else taken[0 if goal.startswith(">=") else -1]
                note = "  (median of %d)" % len(taken)
        now, base, ratio, seconds = figures
        miss = missed(goal, ratio, seconds)
        misses += miss
        shown = "-" if ratio is None else "%.2fx" % ratio
        print("%-52s %12s %12s %8s %8s%s%s" % (path, now, base, shown, goal, "  MISSED" if miss else "", note))
    return 1 if misses else 0


if __name__ == "__main__":
    sys.exit(main())
