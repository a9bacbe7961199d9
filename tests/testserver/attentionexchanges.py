"""The attention list of a group as the service holds it, set at will by a test: the pages of
sessiongroupattentionmessage (servicerequests.py answers them) list the group's messages with these
sequence numbers, newest first.

Contact cards in the panel name peers the client may not know; it looks them up with the service's
own lookups (userbasic, mucroombasic, querybot, querychannel, answered in servicerequests.py). A
test adds a user whom only the directory knows (no password, nobody's friend), so that the lookup
of a card's user has an answer that differs from what the card says.

Control actions:

    {"action": "attentionmarks", "group": "u1001_1", "seqs": [3, 5, 8]}
        replaces the group's marked sequence numbers (an empty list clears them); no push is sent,
        as if the marks were set while the member was away; answers {"marked": <count>}

    {"action": "directoryuser", "user": "u1042", "nickname": "Dave"}
        a user the user lookup finds; answers {"users": <count of known users>}
"""


class AttentionExchanges:
    def __init__(self, server):
        self.server = server

    def control(self, command):
        action = command.get('action')
        if action == 'attentionmarks':
            seqs = sorted(int(seq) for seq in command.get('seqs', []))
            self.server.services.attention[command['group']] = seqs
            return {'marked': len(seqs)}
        if action == 'directoryuser':
            state = self.server.state
            user = command['user']
            # No password: the user can be found, not signed in as.
            account = state.accounts.setdefault(user, {'user': user, 'password': None})
            account['nickname'] = command.get('nickname', user)
            state.friends.setdefault(user, set())
            return {'users': len(state.accounts)}
        return None
