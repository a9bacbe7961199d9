"""The chat server's state kept in its data folder ("chats.sqlite"), so that a restarted server goes on
where it stopped: every chat's messages with their sequence numbers, the unread counts, the groups, the
accounts' versions and passwords, the accounts made by sign-up, and the friends. Tests of a server
restart then see what a user of a real server would.

Messages are written as they are taken (a message is one row), the rest once the step that changed it
is done; everything is written at the latest when the event loop next turns.
"""
import asyncio
import json
import os
import sqlite3

FILE_NAME = 'chats.sqlite'


def key_text(key):
    return json.dumps(list(key))


def key_of(text):
    return tuple(json.loads(text))


def plain(value):
    """What JSON cannot write as it is: sets as sorted lists, anything else as its text."""
    return sorted(value) if isinstance(value, (set, frozenset)) else str(value)


class StateFile:
    def __init__(self, data_dir, fresh=False):
        path = os.path.join(data_dir, FILE_NAME)
        if fresh and os.path.exists(path):
            os.remove(path)
        self.db = sqlite3.connect(path, isolation_level=None)
        self.db.execute('PRAGMA journal_mode=WAL')
        self.db.execute('PRAGMA synchronous=NORMAL')
        self.db.execute('CREATE TABLE IF NOT EXISTS messages (convo TEXT, seq INTEGER, id TEXT, ts INTEGER, '
                        'sender TEXT, xml TEXT, status INTEGER, PRIMARY KEY (convo, seq))')
        self.db.execute('CREATE TABLE IF NOT EXISTS unread (user TEXT, convo TEXT, count INTEGER, '
                        'PRIMARY KEY (user, convo))')
        self.db.execute('CREATE TABLE IF NOT EXISTS kept (name TEXT PRIMARY KEY, value TEXT)')
        self._entries = []  # (conversation key, entry) taken and not written yet
        self._unread = {}  # (user, conversation key) -> count not written yet
        self._snapshot = None  # function giving the kept values, when they may have changed
        self._written = {}  # name -> the JSON text last written
        self._scheduled = False

    # Reading, at the start.
    def conversations(self):
        """{conversation key: [entry, ...]} in sequence order."""
        result = {}
        for convo, seq, msg_id, ts, sender, xml, status in self.db.execute(
                'SELECT convo, seq, id, ts, sender, xml, status FROM messages ORDER BY convo, seq'):
            result.setdefault(key_of(convo), []).append(
                {'id': msg_id, 'seq': seq, 'ts': ts, 'sender': sender, 'xml': xml, 'status': status})
        return result

    def unread(self):
        return {(user, key_of(convo)): count for user, convo, count in
                self.db.execute('SELECT user, convo, count FROM unread')}

    def kept(self, name, default=None):
        row = self.db.execute('SELECT value FROM kept WHERE name = ?', (name,)).fetchone()
        if row is None:
            return default
        self._written[name] = row[0]
        return json.loads(row[0])

    # Writing.
    def entry_taken(self, key, entry):
        self._entries.append((key, entry))
        self._schedule()

    def unread_changed(self, user_key, count):
        self._unread[user_key] = count
        self._schedule()

    def values_changed(self, snapshot):
        self._snapshot = snapshot
        self._schedule()

    def _schedule(self):
        if self._scheduled:
            return
        try:
            loop = asyncio.get_running_loop()
        except RuntimeError:
            self.flush()
            return
        self._scheduled = True
        # After the step that took the message: its text and stamps are complete by then.
        loop.call_soon(self.flush)

    def flush(self):
        self._scheduled = False
        entries, self._entries = self._entries, []
        changed, self._unread = self._unread, {}
        snapshot, self._snapshot = self._snapshot, None
        self.db.execute('BEGIN')
        try:
            self.db.executemany(
                'INSERT OR REPLACE INTO messages (convo, seq, id, ts, sender, xml, status) VALUES (?, ?, ?, ?, ?, ?, ?)',
                [(key_text(key), e['seq'], e['id'], e['ts'], e['sender'], e['xml'], e['status'])
                 for key, e in entries])
            self.db.executemany(
                'INSERT OR REPLACE INTO unread (user, convo, count) VALUES (?, ?, ?)',
                [(user, key_text(key), count) for (user, key), count in changed.items()])
            if snapshot is not None:
                for name, value in snapshot().items():
                    text = json.dumps(value, sort_keys=True, default=plain)
                    if self._written.get(name) != text:
                        self.db.execute('INSERT OR REPLACE INTO kept (name, value) VALUES (?, ?)', (name, text))
                        self._written[name] = text
            self.db.execute('COMMIT')
        except Exception:
            self.db.execute('ROLLBACK')
            raise


class UnreadCounts(dict):
    """The unread counts, (user, conversation key) -> count, written to the state file when set."""

    def __init__(self, initial, state_file):
        super().__init__(initial)
        self._file = state_file

    def __setitem__(self, key, value):
        super().__setitem__(key, value)
        if self._file is not None:
            self._file.unread_changed(key, value)
