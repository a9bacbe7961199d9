"""The pages of a chat's shared files as the service gives them to the overview page: the stored
messages of one content type (a one-to-one chat, "messagemanagement") or every file-like message (a
group, "capacitymanagement"), newest first, "index" and "len" over that list, "totalCount" its length.
The user's own name with the largest-first sort is the list of files offered for cleaning: the
user's files of every chat, largest first, "index" counted from 1.

Control actions:

    {"action": "files", "from": "u1002", "to": "u1001", "files": [
        {"name": "report.pdf", "size": 2048, "ts": 1700000000000, "kind": "file"}, ...]}
        stores file messages in the chat (kind: file, image, audio or video; ts in ms since the
        epoch, default now); answers {"ids": [...], "seqs": [...]}
    {"action": "categories", "user": "u1001", "list": [{"id": 0, "name": "Default"},
        {"id": 1, "name": "Favourites"}, {"id": 120, "name": "Plans", "seqs": [3, 4]}]}
        replaces the user's cloud-disk categories (the service keeps 0 and 1 for every user)
    A message lives in one category: filing it takes it out of the one it was in.
    {"action": "filedelay", "path": "/protocol/xmpp/iq/messagemanagement", "seconds": 1.5}
        answers every later request of that family after the delay, without holding up others
        (0 or no seconds: at once again)
"""
import asyncio
import json
import uuid
from xml.etree import ElementTree as ET

from xmlstanza import Properties, serialize

# MessageContentType of the schema -> the message kinds it lists.
CONTENT_KINDS = {0: {'text'}, 1: {'image'}, 2: {'audio'}, 3: {'video'}, 4: {'file'}}
FILE_KINDS = {'file', 'image', 'audio', 'video'}


class OverviewExchanges:
    def __init__(self, server):
        self.server = server
        self.services = server.services
        self.delays = {}  # path -> seconds
        self.kinds = {}  # message id -> kind, for the stored files
        self.sizes = {}  # message id -> size in bytes, for the stored files
        self.services.single_files = self.single_files
        self.services.group_files = self.group_files
        self.services.stored_bytes = self.stored_bytes
        file_messages = self.services.file_messages

        def move_messages(conn, request, response_type):
            own = self.services.own_categories(conn)
            if request.directoryId in own:
                for number, category in own.items():
                    if number != request.directoryId:
                        category['seqs'] = [s for s in category['seqs'] if s not in request.seqNos]
            return file_messages(conn, request, response_type)
        self.services.file_messages = move_messages
        answer = self.services.answer

        async def delayed_answer(conn, iq, payload):
            from xmlstanza import ns
            path = self.services.path_of(ns(payload))
            seconds = self.delays.get(path, 0)
            if not seconds or self.services.family_of(payload) is None:
                return await answer(conn, iq, payload)

            async def later():
                await asyncio.sleep(seconds)
                await answer(conn, iq, payload)
            asyncio.get_event_loop().create_task(later())
            return True
        self.services.answer = delayed_answer

    def kind_of(self, entry):
        # A file a client sent says what it is in its properties, as one stored here does.
        kind = self.kinds.get(entry['id'])
        if kind is None:
            try:
                elem = ET.fromstring(entry.get('xml') or '')
            except ET.ParseError:
                elem = None
            props = Properties(elem, self.server.cfg['properties_ns']) if elem is not None else None
            if props is not None and props.get('message.prop.type') == 'message.prop.type.ctrl':
                kind = props.get('message.prop.ctrl.msgtype')
        return kind or 'text'

    def size_of(self, entry):
        """The bytes a stored message's files take: what its "message.prop.storage" says, as a client's
        file message carries it."""
        size = self.sizes.get(entry['id'])
        if size is None:
            try:
                elem = ET.fromstring(entry.get('xml') or '')
                storage = json.loads(Properties(elem, self.server.cfg['properties_ns']).get('message.prop.storage') or '{}')
                size = int(storage.get('size') or 0) if isinstance(storage, dict) else 0
            except (ET.ParseError, ValueError, TypeError):
                size = 0
            self.sizes[entry['id']] = size
        return size

    def stored_bytes(self, user, session_id):
        """What the cloud storage holds for a session ("<user>_<peer>"): the bytes of its stored files;
        for the user's name alone, those of every chat of the user."""
        state = self.server.state
        if session_id == user:
            peers = state.peers_of(user)
        else:
            peer = self.server.peer_from_session(user, session_id)
            peers = [peer] if peer else []
        return sum(self.size_of(e) for peer in peers for e in state.conversation(user, peer).messages)

    def page(self, reply, entries, index, length):
        ordered = sorted(entries, key=lambda e: (e['ts'], e['seq']), reverse=True)
        reply.totalCount = len(ordered)
        for entry in ordered[index:index + length]:
            reply.msgContent.append(entry['xml'])
        # Every page ends with an entry that is not XML, which the client skips; the total counts files.
        reply.msgContent.append('<message not well formed')
        return self.services.b64(reply)

    def single_files(self, conn, request, response_type):
        peer = self.server.peer_from_session(conn.user, request.sessionId) or ''
        wanted = CONTENT_KINDS.get(int(request.msgtype), set())
        entries = [e for e in self.server.state.conversation(conn.user, peer).messages if self.kind_of(e) in wanted]
        return self.page(self.services.ok(response_type()), entries, request.index, request.len)

    def group_files(self, conn, request, response_type):
        if request.name == conn.user and request.sortType == 0:
            return self.files_to_clean(conn, request, response_type)
        entries = [e for e in self.server.state.conversation(conn.user, request.name).messages
                   if self.kind_of(e) in FILE_KINDS]
        return self.page(self.services.ok(response_type()), entries, request.index, request.len)

    def files_to_clean(self, conn, request, response_type):
        state = self.server.state
        entries = []
        for peer in state.peers_of(conn.user):
            entries += [e for e in state.conversation(conn.user, peer).messages if self.kind_of(e) in FILE_KINDS]
        reply = self.services.ok(response_type())
        ordered = sorted(entries, key=lambda e: (self.size_of(e), e['seq']), reverse=True)
        reply.totalCount = len(ordered)
        first = max(request.index - 1, 0)
        for entry in ordered[first:first + request.len]:
            reply.msgContent.append(entry['xml'])
        return self.services.b64(reply)

    def store_file(self, sender, target, recipe):
        server = self.server
        state = server.state
        chat_type = 'group' if target in state.groups else 'single'
        kind = recipe.get('kind', 'file')
        attachment = {'srcUri': 'https://files.example/%s/%s' % (uuid.uuid4().hex, recipe.get('name', '')),
                      'key': recipe.get('key', uuid.uuid4().hex), 'size': int(recipe.get('size', 0))}
        for extra in ('width', 'height', 'thumbKey', 'mimeType'):
            if extra in recipe:
                attachment[extra] = recipe[extra]
        elem = server.chat_element(sender, target, json.dumps(attachment), recipe.get('id'), chat_type)
        props = Properties(elem, server.cfg['properties_ns'])
        props.set('message.prop.type', 'message.prop.type.ctrl')
        props.set('message.prop.ctrl.msgtype', kind)
        props.set('message.prop.storage', json.dumps({'files': [recipe.get('name', '')], 'keys': [attachment['key']],
                                                      'size': attachment['size']}))
        convo = state.conversation(sender, target)
        elem.set('from', state.jid(sender) + '/pexiserver')
        elem.set('to', state.jid(target))
        entry = convo.add(elem.get('id'), sender, '')
        if 'ts' in recipe:
            entry['ts'] = int(recipe['ts'])
        server.stamp(elem, entry)
        entry['xml'] = serialize(elem)
        self.kinds[entry['id']] = kind
        self.sizes[entry['id']] = attachment['size']
        return entry

    def control(self, command):
        action = command.get('action')
        if action == 'files':
            entries = [self.store_file(command['from'], command['to'], recipe) for recipe in command.get('files', [])]
            return {'ids': [e['id'] for e in entries], 'seqs': [e['seq'] for e in entries]}
        if action == 'categories':
            self.services.categories[command['user']] = {
                int(c['id']): {'name': c.get('name', ''), 'parent': 0, 'seqs': list(c.get('seqs', []))}
                for c in command.get('list', [])}
            return {}
        if action == 'filedelay':
            seconds = float(command.get('seconds') or 0)
            if seconds:
                self.delays[command['path']] = seconds
            else:
                self.delays.pop(command['path'], None)
            return {}
        return None
