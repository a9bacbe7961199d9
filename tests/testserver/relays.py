"""What the service relays between peers beyond one-to-one and group texts:

- Messages to a channel or a bot ("ch_news@channel.<domain>", "bot_help@bot.<domain>") are numbered
  and kept in the user's chat with it, and the sender's client gets the stamped copy that confirms
  its send, the user's other clients the same copy. A bot answers its commands: "/start" with its
  greeting, "/help" with the list of what it answers, anything else with the commands it knows. A channel answers nothing
  (its manager reads what comes in). The control action "message" to a channel or bot id sends such
  a line as the user's other device would.
- A group read (or burn) receipt of a member ("muc_read_receipts" / "muc_destroy_receipts" to
  "mucmessagestatus.<domain>") marks the messages read by that member; the sender of each message is
  told once when the first other member read it ("muc_someone_read_receipts") and once when every
  other member did ("muc_all_read_receipts"), from the status service, and the status pulls and
  the group message status query answer with it.
- A change of a user's public profile reaches every user who holds that user's record: the user's
  other devices, the friends and the members of the groups the user is in.
- A change of a group's properties (its name among them) reaches every member from the room, with
  the changing member as the resource, and moves the members' group version so that their next group
  sync brings it.
- A vote or a review created in a group leaves its card in the group's chat, as a message of the
  originator ("muc_vote" / "muc_review" with the card's record in the body).
"""
import asyncio
import base64
import json
import time
import uuid

from xml.sax.saxutils import escape, quoteattr

from xmlstanza import CLIENT_NS, Properties, child, make, properties_element, serialize, text

STATUS_SERVICE = 'mucmessagestatus.'
# MessageStatus of the schema: read by some members, by all, burnt by some, by all.
SOME_READ, ALL_READ, SOME_BURNT, ALL_BURNT = 3, 4, 6, 7
RECEIPT_KINDS = {
    'muc_read_receipts': ('muc_someone_read_receipts', 'muc_all_read_receipts', SOME_READ, ALL_READ),
    'muc_destroy_receipts': ('muc_someone_destroy_receipts', 'muc_all_destroy_receipts', SOME_BURNT, ALL_BURNT),
}
BOT_GREETING = 'Hello, I am %s. Send /help to see what I can do.'
BOT_HELP = ('I answer these commands:\n'
            '/start - who I am\n'
            '/help - this list')
BOT_UNKNOWN = 'I know the commands /start and /help.'


def now_ms():
    return int(time.time() * 1000)


def quote(value):
    return quoteattr(value or '')


class PeerRelays:
    def __init__(self, server):
        self.server = server
        kept = server.state.file.kept if server.state.file is not None else (lambda name, default=None: default)
        # "group|message id" -> {"read": [members], "burnt": [members]}
        self.group_marks = kept('group_marks', {})
        server.state.extra_kept['group_marks'] = lambda: self.group_marks

    @property
    def state(self):
        return self.server.state

    @property
    def domain(self):
        return self.server.cfg['domain']

    @property
    def props_ns(self):
        return self.server.cfg['properties_ns']

    def later(self, coroutine):
        """After the answer of the step at hand has gone out."""
        asyncio.get_event_loop().call_soon(asyncio.ensure_future, coroutine)

    # Channels and bots.
    def service_peer(self, bare):
        """("channel" or "bot", id) of a channel or bot address the catalogue knows, else None."""
        local_part, _, host = bare.partition('@')
        if host == 'channel.' + self.domain and self.server.subscriptions.channel_entry(local_part):
            return 'channel', local_part
        if host == 'bot.' + self.domain and self.server.subscriptions.bot_entry(local_part):
            return 'bot', local_part
        return None

    async def to_service_peer(self, conn, kind, peer, elem, user=None):
        """A user's message to a channel or a bot: kept, the stamped copy to every client of the user
        (to the sending one it confirms the send), and a bot's answer. Without a connection, the
        user's line from a device that is not connected here."""
        user = conn.user if conn is not None else user
        msg_id = elem.get('id') or str(uuid.uuid4())
        elem.set('id', msg_id)
        convo = self.state.conversation(user, peer)
        if await self.server.taken_before(conn, convo, msg_id, user) is not None:
            return None
        elem.set('from', conn.full_jid if conn is not None else self.state.jid(user) + '/pexiserver')
        entry = convo.add(msg_id, user, '')
        self.server.stamp(elem, entry)
        entry['xml'] = serialize(elem)
        self.state.record['messages'].append(self.server.message_record(elem, msg_id, user, peer, entry))
        for other in self.state.online(user):
            copy = ET_copy(entry['xml'])
            copy.set('to', other.full_jid)
            await other.send(copy)
        if kind == 'bot':
            await self.bot_answer(user, peer, text(child(elem, 'body')))
        return entry

    async def bot_answer(self, user, bot, said):
        entry = self.server.subscriptions.bot_entry(bot) or {}
        command = said.strip().split(' ', 1)[0].lower()
        if command == '/start':
            answer = BOT_GREETING % entry.get('name', bot)
        elif command == '/help':
            answer = BOT_HELP
        else:
            answer = BOT_UNKNOWN
        address = '%s@bot.%s' % (bot, self.domain)
        msg_id = str(uuid.uuid4())
        elem = make('{%s}message' % CLIENT_NS, {'from': address, 'to': self.state.jid(user), 'id': msg_id,
                                                'type': 'chat'})
        elem.append(make('{%s}body' % CLIENT_NS, text_value=answer))
        elem.append(properties_element(self.props_ns, [
            ('message.prop.type', 'message.prop.type.chat'),
            ('message.prop.time', time.strftime('%a %b %d %H:%M:%S %Y')),
            ('message.prop.chattype', 'bot'),
            ('message.prop.id', msg_id),
            ('message.prop.security', 'plain'),
            ('message.prop.destroy', 'never_burn'),
            ('message.prop.with', address),
            ('message.prop.im.msgtype', 'text'),
        ]))
        convo = self.state.conversation(user, bot)
        entry = convo.add(msg_id, bot, '')
        self.server.stamp(elem, entry)
        entry['xml'] = serialize(elem)
        key = (user, convo.key)
        self.state.unread[key] = self.state.unread.get(key, 0) + 1
        self.state.record['messages'].append(self.server.message_record(elem, msg_id, bot, user, entry))
        for other in self.state.online(user):
            copy = ET_copy(entry['xml'])
            copy.set('to', other.full_jid)
            await other.send(copy)

    # Group read and burn receipts.
    def marks(self, group, msg_id):
        return self.group_marks.get('%s|%s' % (group, msg_id), {})

    def readers_of(self, group, msg_id):
        """(sender, readers) of a group message the server holds, or None."""
        convo = self.state.conversations.get(('group', group))
        entry = convo.find(msg_id) if convo is not None else None
        if entry is None:
            return None
        return entry['sender'], list(self.marks(group, msg_id).get('read', []))

    async def group_receipt(self, conn, kind, body):
        try:
            request = json.loads(body or '{}')
        except ValueError:
            return
        if not isinstance(request, dict):
            return
        group_id = request.get('mucroom', '')
        ids = request.get('messageidlist', [])
        group = self.state.groups.get(group_id)
        if group is None or conn.user not in group['members'] or not isinstance(ids, list):
            return
        some_kind, all_kind, some_status, all_status = RECEIPT_KINDS[kind]
        mark = 'read' if kind == 'muc_read_receipts' else 'burnt'
        convo = self.state.conversation(conn.user, group_id)
        for msg_id in ids:
            entry = convo.find(msg_id) if isinstance(msg_id, str) else None
            if entry is None or entry['sender'] == conn.user:
                continue
            marks = self.group_marks.setdefault('%s|%s' % (group_id, msg_id), {})
            done = marks.setdefault(mark, [])
            if conn.user in done:
                continue
            done.append(conn.user)
            others = [m for m in group['members'] if m != entry['sender']]
            told = None
            if all(m in done for m in others):
                told, entry['status'] = all_kind, all_status
            elif len(done) == 1:
                told, entry['status'] = some_kind, some_status
            if told is None:
                continue
            if self.state.file is not None:
                self.state.file.entry_taken(convo.key, entry)
            await self.tell_sender(entry['sender'], told, group_id, msg_id)

    async def tell_sender(self, sender, kind, group_id, msg_id):
        body = json.dumps({'mucroom': group_id, 'messageid': msg_id}, separators=(',', ':'))
        for conn in self.state.online(sender):
            stanza_id = str(uuid.uuid4())
            elem = make('{%s}message' % CLIENT_NS, {'from': STATUS_SERVICE + self.domain, 'to': conn.full_jid,
                                                    'id': stanza_id, 'type': 'chat'})
            elem.append(make('{%s}body' % CLIENT_NS, text_value=body))
            elem.append(properties_element(self.props_ns, [
                ('message.prop.type', 'message.prop.type.ctrl'),
                ('message.prop.ctrl.msgtype', kind),
                ('message.prop.time', time.strftime('%a %b %d %H:%M:%S %Y')),
                ('message.prop.timestamp', str(now_ms())),
                ('message.prop.id', stanza_id),
            ]))
            await conn.send(elem)

    def message_status(self, group_id, msg_id, asker):
        """The group message status answer of a message the server holds ({"mucmemstatus": [...]}
        with every member but its sender), or None."""
        known = self.readers_of(group_id, msg_id)
        group = self.state.groups.get(group_id)
        if known is None or group is None:
            return None
        sender, readers = known
        return {'mucmemstatus': [{'username': m, 'status': 'read' if m in readers else 'unread'}
                                 for m in group['members'] if m != sender]}

    # Profiles and groups.
    def holders_of(self, user):
        """The users who hold the user's record: the user, the friends, the members of the user's groups."""
        result = {user} | set(self.state.friends.get(user, ()))
        for group in self.state.groups.values():
            if user in group.get('members', []):
                result.update(group['members'])
        return sorted(result)

    async def room_changed(self, conn, group_id, request):
        group = self.state.groups.get(group_id)
        if group is None:
            return
        if request.HasField('subject') and request.subject:
            group['subject'] = request.subject
        pb = self.server.pb
        for member in group['members']:
            if member in self.state.versions:
                self.state.versions[member][4] += 1
        self.state.changed()
        update = pb.MucRoomUpdatePresenceMessage()
        update.update_fields.CopyFrom(request)
        update.username = conn.user
        update.versioncode = self.state.versions.get(conn.user, [1] * 7)[4]
        update.listversioncode = update.versioncode
        info = json.dumps({'name': group_id, 'protoinfo': base64.b64encode(update.SerializePartialToString()).decode()},
                          separators=(',', ':'))
        room = '%s@conference.%s/%s' % (group_id, self.domain, conn.user)
        for member in group['members']:
            for other in self.state.online(member):
                await other.send("<message from=%s to=%s id=%s><x xmlns='http://jabber.org/protocol/muc#roomupdate'>"
                                 "<roominfo>%s</roominfo></x></message>"
                                 % (quote(room), quote(other.full_jid), quote(str(uuid.uuid4())), escape(info)))

    # Vote and review cards.
    async def poll_card(self, kind, group_id, originator, info):
        pb = self.server.pb
        if kind == 'vote':
            card = pb.MucVoteMessageInfo()
            card.muc_vote_id = info.muc_vote_id
            card.option_list.extend(info.option_list)
            card.max_user_option_count = info.max_user_option_count
        else:
            card = pb.MucReviewMessageInfo()
            card.muc_review_id = info.muc_review_id
        card.subject = info.subject
        card.attachment_list.extend(info.attachment_list)
        if info.HasField('visible_personnel'):
            card.visible_personnel = info.visible_personnel
        body = base64.b64encode(card.SerializePartialToString()).decode()
        elem = self.server.chat_element(originator, group_id, body, chat_type='group')
        props = Properties(elem, self.props_ns)
        props.set('message.prop.type', 'message.prop.type.ctrl')
        props.set('message.prop.ctrl.msgtype', 'muc_' + kind)
        await self.server.deliver_group(originator, group_id, elem)


def ET_copy(xml):
    from xml.etree import ElementTree as ET
    return ET.fromstring(xml)
