"""Who has read a group message: the group message status query ("mucmessagestatus", JSON with
"mucroom", "messageid" and "messagetype") answered with {"mucmemstatus": [{"username", "status"}]}.

A test sets the answer of one message with the control action "readers":

    {"action": "readers", "group": "u1001_900", "message": "m1", "read": ["u1002"], "unread": ["u1003"]}

A message without a set answer is answered from the read receipts the server holds (relays.py), or,
for a message it does not hold, with the first other member as a reader.
"""
import json


class Readers:
    def __init__(self):
        self.statuses = {}

    def control(self, command):
        if command.get('action') != 'readers':
            return None
        key = (command.get('group', ''), command.get('message', ''))
        self.statuses[key] = ([('read', user) for user in command.get('read', [])]
                              + [('unread', user) for user in command.get('unread', [])])
        return {}

    def reset(self):
        self.statuses = {}

    def has(self, group, message):
        return (group, message) in self.statuses

    def status(self, conn, payload):
        request = json.loads(payload or '{}')
        states = self.statuses.get((request.get('mucroom', ''), request.get('messageid', '')), [])
        return json.dumps({'mucmemstatus': [{'username': user, 'status': status} for status, user in states]},
                          separators=(',', ':'))
