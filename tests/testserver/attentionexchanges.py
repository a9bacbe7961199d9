"""The attention list of a group as the service holds it, set at will by a test: the pages of
sessiongroupattentionmessage (servicerequests.py answers them) list the group's messages with these
sequence numbers, newest first.

Control action:

    {"action": "attentionmarks", "group": "u1001_1", "seqs": [3, 5, 8]}
        replaces the group's marked sequence numbers (an empty list clears them); no push is sent,
        as if the marks were set while the member was away; answers {"marked": <count>}
"""


class AttentionExchanges:
    def __init__(self, server):
        self.server = server

    def control(self, command):
        if command.get('action') != 'attentionmarks':
            return None
        seqs = sorted(int(seq) for seq in command.get('seqs', []))
        self.server.services.attention[command['group']] = seqs
        return {'marked': len(seqs)}
