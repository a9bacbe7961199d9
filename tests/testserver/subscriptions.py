"""The users' channel and bot subscriptions as the service keeps them. A subscription request that the
server answers with success is kept and then announced to every client of the user by a presence from
the service: a channel's in the unsubscribe layout (the channel's id in field 3, the layout the client
reads), a bot's with the bot's record. The channel sync carries the subscribed channels (and the
dropped ones) once the user's channel version moved; the bot sync the subscribed bots. What is subscribed
is kept with the server's state in its data folder.

    {"action": "subscriptionpush", "to": "u1001", "channel": "ch_news"}
    {"action": "subscriptionpush", "to": "u1001", "bot": "bot_help", "unsubscribe": true, "from": "u1002"}

subscribes (or unsubscribes) the user as his other device would, and pushes it. "from": "service"
(the server's domain, the default), "self", or any address, as for hubpush; a push from anyone but the
service changes nothing the server keeps. "silent": true keeps the change and pushes nothing.

    {"action": "subscriptions", "to": "u1001", "bots": ["bot_1", "bot_2"]}

sets what the user is subscribed to in one go, without pushes (an organisation of thousands of bots).
"""
import asyncio
import base64
from xml.sax.saxutils import escape, quoteattr

from servicerequests import DEFAULT_BOTS, DEFAULT_CHANNELS, fill_entry

CHANNEL_VERSION = 5
PUSH_DELAY = 0.05


class Subscriptions:
    def __init__(self, server):
        self.server = server
        kept = server.state.subscriptions  # kept with the server's state
        self.channels = kept['channels']  # user -> [channel id], in the order subscribed
        self.dropped = kept['dropped']  # user -> [channel id]: unsubscribed, told by the next channel sync
        self.bots = kept['bots']  # user -> [bot id]
        self._bot_index = None  # (catalogue, its length, {id: entry})

    # The catalogue's entries, as the searches find them.
    def channel_entry(self, channel_id):
        catalogue = self.server.channels.channels or DEFAULT_CHANNELS
        return next((c for c in catalogue if c['inner_id'] == channel_id), None)

    def bot_entry(self, bot_id):
        catalogue = self.server.channels.bots or DEFAULT_BOTS
        # Looked up by id: a sync of a hundred thousand bots reads each once.
        if self._bot_index is None or self._bot_index[0] is not catalogue or self._bot_index[1] != len(catalogue):
            self._bot_index = (catalogue, len(catalogue), {b['inner_id']: b for b in catalogue})
        return self._bot_index[2].get(bot_id)

    def fill(self, info, entry, channel):
        info.versioncode, info.create_time, info.update_time = 1, 1, 1
        if channel:
            info.organization, info.manager = 'Pexi', 'u1001'
        fill_entry(info, entry)

    # What is kept.
    def change(self, user, kind, item, subscribe):
        if kind == 'channel':
            listed = self.channels.setdefault(user, [])
            dropped = self.dropped.setdefault(user, [])
            if subscribe and item in dropped:
                dropped.remove(item)
            elif not subscribe and item not in dropped:
                dropped.append(item)
            self.server.state.versions[user][CHANNEL_VERSION] += 1
        else:
            listed = self.bots.setdefault(user, [])
        if subscribe and item not in listed:
            listed.append(item)
        elif not subscribe and item in listed:
            listed.remove(item)
        self.server.state.changed()

    def fill_channel_sync(self, user, response):
        for channel_id in self.channels.get(user, []):
            entry = self.channel_entry(channel_id)
            if entry is not None:
                self.fill(response.addChannels.add(), entry, True)
        response.deleteChannels.extend(sorted(self.dropped.get(user, ())))

    def fill_bot_sync(self, user, request, response):
        held = {bot.inner_id for bot in request.myBot}
        kept = self.bots.get(user, [])
        for bot_id in kept:
            entry = self.bot_entry(bot_id)
            if entry is not None and bot_id not in held:
                self.fill(response.addBots.add(), entry, False)
        response.deleteBots.extend(sorted(held - set(kept)))

    # The pushes.
    def payload(self, kind, item, subscribe):
        pb = self.server.pb
        if kind == 'channel':
            message = pb.ChannelUnSubscribePrecense()
            message.subscriber, message.subscriber_channels_versioncode = '', 0
            message.channel_inner_id = item
        elif subscribe:
            message = pb.BotSubscribePresence()
            self.fill(message.botInfo, self.bot_entry(item) or {'inner_id': item, 'name': item}, False)
        else:
            message = pb.BotUnSubscribePresence()
            message.bot_inner_id = item
        return base64.b64encode(message.SerializePartialToString()).decode('ascii')

    def push(self, user, kind, item, subscribe, sender=None):
        path = '/protocol/xmpp/iq/%s%s' % ('' if subscribe else 'un', 'subscribechannel' if kind == 'channel'
                                                                        else 'subscribebot')
        sender = sender or self.server.cfg['domain']
        body = self.payload(kind, item, subscribe)
        sent = 0
        for conn in self.server.state.online(user):
            asyncio.ensure_future(conn.send("<presence from=%s to=%s><x xmlns=%s>%s</x></presence>" % (
                quoteattr(sender), quoteattr(conn.full_jid), quoteattr(self.server.prefix(path)), escape(body))))
            sent += 1
        return sent

    def later(self, user, kind, item, subscribe):
        asyncio.get_event_loop().call_later(PUSH_DELAY, self.push, user, kind, item, subscribe)

    # The four requests, answered with success (servicerequests.py frames them and their fault modes).
    def answered(self, kind, subscribe):
        def answer(conn, request, response_type):
            self.change(conn.user, kind, request.inner_id, subscribe)
            self.later(conn.user, kind, request.inner_id, subscribe)
            return self.server.services.b64(self.server.services.ok(response_type()))
        return answer

    def control(self, command):
        if command.get('action') == 'subscriptions':
            self.bots[command['to']] = list(command.get('bots', []))
            return {'bots': len(self.bots[command['to']])}
        if command.get('action') != 'subscriptionpush':
            return None
        user = command['to']
        kind = 'channel' if 'channel' in command else 'bot'
        item = command[kind]
        subscribe = not command.get('unsubscribe')
        sender = self.server.hub.address(user, command.get('from'))
        if sender == self.server.cfg['domain']:
            self.change(user, kind, item, subscribe)
        if command.get('silent'):
            return {'sent': 0}
        return {'sent': self.push(user, kind, item, subscribe, sender)}
