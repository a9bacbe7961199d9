"""Group votes and reviews as the service keeps them: per group, per kind, numbered from 2^32 + 5
(servicerequests.py keeps the records). Here the answers are kept per member and every reply is
written for the member who asks:

- a vote's option counts and total, and the member's own answer ("my" result), always;
- the list of who answered what only when the record's visibility admits the member: 0 the
  originator, 1 the originator, the group's owner and managers, 2 every member;
- a member's second answer replaces the first (a feedback edit); a closed record takes none;
- a record created by a member leaves its card in the group's chat (relays.py);
- only members of a group the server holds reach its records (code 403); only the originator closes or deletes
  (code 403); a group in silent mode takes new records from its owner and managers only, one in
  voice-only mode from nobody (code 403).

Control actions:

    {"action": "poll", "kind": "vote", "group": "u1001_1", "originator": "u1002", "subject": "Lunch?",
     "options": ["Noodles", "Rice"], "max": 1, "visibility": 2, "status": 0,
     "attachments": [["https://files/1", "menu.pdf"]],
     "answers": [{"user": "u1003", "options": [1], "feedback": "rice!"}]}
        adds a record (a review takes "items": [["Pace", "0-10"], ...] and answers with
        "scores": [[item id, "7"], ...]); answers {"id": <new id>}
    {"action": "pollroom", "group": "u1001_1", "silent": true, "voiceOnly": false,
     "managers": ["u1002"]}
        sets the group's modes and managers as the record rules see them
    {"action": "pollreset"}
        forgets every record and answer
"""

REFUSED = 403


class VoteExchanges:
    def __init__(self, server):
        self.server = server
        self.services = server.services
        self.answers = {'vote': {}, 'review': {}}  # kind -> id -> {user: User*Result}
        self.rooms = {}  # group -> {"silent", "voiceOnly", "managers"}
        services = self.services
        services.create_poll = self.create
        services.query_poll = self.query
        services.list_polls = self.list
        services.answer_poll = self.answer
        services.close_poll = self.close
        services.delete_poll = self.delete

    @property
    def pb(self):
        return self.server.pb

    # Rules.
    def group(self, name):
        return self.server.state.groups.get(name)

    def member(self, conn, name):
        # A group the server does not hold has no records to guard: its answers are empty.
        group = self.group(name)
        return group is None or conn.user in group.get('members', [])

    def managers(self, name):
        group = self.group(name) or {}
        return set(self.rooms.get(name, {}).get('managers', group.get('managers', [])))

    def admitted(self, kind, info, user):
        visibility = info.visible_personnel if info.HasField('visible_personnel') else 0
        if user == info.originator or visibility == 2:
            return True
        if visibility == 1:
            group = self.group(info.mucroomname) or {}
            return user == group.get('owner') or user in self.managers(info.mucroomname)
        return False

    def refused(self, response_type, text, code=REFUSED):
        reply = response_type()
        reply.result.return_code, reply.result.description = code, text
        return self.services.b64(reply)

    def record(self, kind, request):
        info = self.services.polls[kind].get(getattr(request, 'muc_%s_id' % kind))
        if info is None or info.mucroomname != request.mucroomname:
            return None
        return info

    # What one member sees of a record.
    def seen_by(self, kind, info, user):
        seen = (self.pb.MucVoteInfo if kind == 'vote' else self.pb.MucReviewInfo)()
        seen.CopyFrom(info)
        seen.ClearField('result')
        number = getattr(info, 'muc_%s_id' % kind)
        answers = self.answers[kind].get(number, {})
        result = seen.result
        result.total_count = len(answers)
        if kind == 'vote':
            counts = [0] * len(info.option_list)
            for answer in answers.values():
                for index in answer.option_index:
                    if 0 <= index < len(counts):
                        counts[index] += 1
            result.option_count.extend(counts)
        own = answers.get(user)
        if own is not None:
            getattr(result, 'my_voted_result' if kind == 'vote' else 'my_review_result').CopyFrom(own)
        if self.admitted(kind, info, user):
            listed = result.user_vote_result_list if kind == 'vote' else result.user_review_result_list
            for answer in answers.values():
                listed.add().CopyFrom(answer)
        return seen

    # The families' answers.
    def create(self, kind, conn, request, response_type):
        name = request.mucroomname
        if not self.member(conn, name):
            return self.refused(response_type, 'not a member')
        room = self.rooms.get(name, {})
        group = self.group(name) or {}
        if room.get('voiceOnly'):
            return self.refused(response_type, 'voice only')
        if room.get('silent') and conn.user != group.get('owner') and conn.user not in self.managers(name):
            return self.refused(response_type, 'silent')
        reply = self.add(kind, name, conn.user, request)
        # Created in a group the server holds: its card goes to the group's chat.
        if self.group(name) is not None:
            relays = self.server.relays
            info = self.services.polls[kind][self.services.next_poll]
            relays.later(relays.poll_card(kind, name, conn.user, info))
        return reply

    def add(self, kind, name, originator, request):
        services = self.services
        info = (self.pb.MucVoteInfo if kind == 'vote' else self.pb.MucReviewInfo)()
        services.next_poll += 1
        info.mucroomname, info.originator, info.subject = name, originator, request.subject
        setattr(info, 'muc_%s_id' % kind, services.next_poll)
        info.attachment_list.extend(request.attachment_list)
        if kind == 'vote':
            info.option_list.extend(request.option_list)
            info.max_user_option_count = request.max_user_option_count
        else:
            info.muc_review_item_list.extend(request.muc_review_item_list)
        if request.HasField('visible_personnel'):
            info.visible_personnel = request.visible_personnel
        info.status = 0
        services.polls[kind][services.next_poll] = info
        reply = services.ok((self.pb.MucVoteCreateResponse if kind == 'vote' else self.pb.MucReviewCreateResponse)())
        setattr(reply, 'muc_%s_id' % kind, services.next_poll)
        return services.b64(reply)

    def query(self, kind, conn, request, response_type):
        if not self.member(conn, request.mucroomname):
            return self.refused(response_type, 'not a member')
        reply = self.services.ok(response_type())
        info = self.record(kind, request)
        if info is not None:
            getattr(reply, 'muc_%s_info' % kind).CopyFrom(self.seen_by(kind, info, conn.user))
        return self.services.b64(reply)

    def list(self, kind, conn, request, response_type):
        if not self.member(conn, request.mucroomname):
            return self.refused(response_type, 'not a member')
        reply = self.services.ok(response_type())
        for number, info in sorted(self.services.polls[kind].items()):
            if info.mucroomname == request.mucroomname:
                getattr(reply, 'muc_%s_list' % kind).add().CopyFrom(self.seen_by(kind, info, conn.user))
        return self.services.b64(reply)

    def answer(self, kind, conn, request, response_type):
        if not self.member(conn, request.mucroomname):
            return self.refused(response_type, 'not a member')
        info = self.record(kind, request)
        if info is None:
            return self.services.missing_poll(kind, response_type)
        if info.status != 0:
            return self.refused(response_type, 'closed')
        given = request.my_voted_result if kind == 'vote' else request.my_reviewed_result
        answer = (self.pb.UserMucVoteResult if kind == 'vote' else self.pb.UserMucReviewResult)()
        answer.CopyFrom(given)
        # The answer is the asking member's, whatever name it carries.
        if kind == 'vote':
            answer.voter = conn.user
        else:
            answer.reviewer = conn.user
        self.answers[kind].setdefault(getattr(info, 'muc_%s_id' % kind), {})[conn.user] = answer
        return self.services.b64(self.services.ok(response_type()))

    def close(self, kind, conn, request, response_type):
        info = self.record(kind, request)
        if info is None:
            return self.services.missing_poll(kind, response_type)
        if info.originator != conn.user:
            return self.refused(response_type, 'not the originator')
        info.status = 1
        return self.services.b64(self.services.ok(response_type()))

    def delete(self, kind, conn, request, response_type):
        info = self.record(kind, request)
        if info is None:
            return self.services.missing_poll(kind, response_type)
        if info.originator != conn.user:
            return self.refused(response_type, 'not the originator')
        number = getattr(info, 'muc_%s_id' % kind)
        del self.services.polls[kind][number]
        self.answers[kind].pop(number, None)
        return self.services.b64(self.services.ok(response_type()))

    # Control.
    def control(self, command):
        action = command.get('action')
        if action == 'poll':
            return self.seed(command)
        if action == 'pollroom':
            room = self.rooms.setdefault(command['group'], {})
            for key in ('silent', 'voiceOnly', 'managers'):
                if key in command:
                    room[key] = command[key]
            return {}
        if action == 'pollreset':
            self.services.polls = {'vote': {}, 'review': {}}
            self.answers = {'vote': {}, 'review': {}}
            self.rooms = {}
            return {}
        return None

    def seed(self, command):
        kind = command.get('kind', 'vote')
        pb = self.pb
        request = (pb.MucVoteCreateRequest if kind == 'vote' else pb.MucReviewCreateRequest)()
        request.mucroomname = command['group']
        request.subject = command.get('subject', '')
        for url, name in command.get('attachments', []):
            entry = request.attachment_list.add()
            entry.attachment_url, entry.attachment_name = url, name
        if kind == 'vote':
            request.option_list.extend(command.get('options', []))
            request.max_user_option_count = command.get('max', 1)
        else:
            for number, (name, score) in enumerate(command.get('items', [])):
                item = request.muc_review_item_list.add()
                item.item_id, item.name, item.max_score = number, name, score
        if 'visibility' in command:
            request.visible_personnel = command['visibility']
        self.add(kind, command['group'], command.get('originator', ''), request)
        number = self.services.next_poll
        info = self.services.polls[kind][number]
        info.status = command.get('status', 0)
        for given in command.get('answers', []):
            if kind == 'vote':
                answer = pb.UserMucVoteResult(voter=given['user'], feedback=given.get('feedback', ''))
                answer.option_index.extend(given.get('options', []))
            else:
                answer = pb.UserMucReviewResult(reviewer=given['user'], feedback=given.get('feedback', ''))
                for item_id, score in given.get('scores', []):
                    answer.muc_review_item_list.add(item_id=item_id, current_score=score)
            self.answers[kind].setdefault(number, {})[given['user']] = answer
        return {'id': str(number)}
