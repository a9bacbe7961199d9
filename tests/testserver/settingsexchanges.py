"""What the settings page changes on the service: the signed-in user's setting switches, search
switches and public profile fields (show phone, screenshot punishment, duty, department, department
group, Pexi ID, labels), kept per user and pushed as the updated profile to the user's connections
and to those of everyone who holds the user's record (friends, members of the user's groups), and
the server's flag that forbids editing the basic information. The notification switch of a chat
("pushstatus", {"jid": ..., "pushstatus": "open" or "close"}) is kept per user and chat, pushed
back as the user's private properties and handed out with them at every sync.

The requests are families of servicerequests.py, so its "mode" action makes them refuse, fail or
stay silent as any other. Besides, the control action "settings" sets:

    {"action": "settings", "push": "drop"}      accepted changes are answered but not pushed
    {"action": "settings", "push": "push"}      (the default) pushed as the updated own profile
    {"action": "settings", "forbidden": true}   editing forbidden: department, group and duty
                                                changes are refused (code 403) and the flag reaches
                                                the clients through the global parameters sync
    {"action": "settings", "taken": ["alice1"]} Pexi IDs that are refused (code 409)

and {"action": "settingsstate", "user": "u1001"} answers what the server holds for that user:
{"private": {...}, "public": {...}, "forbidden": bool}.
"""
import asyncio
import base64
import json
import uuid

from xmlstanza import CLIENT_NS, make, properties_element, serialize

PRIVATE_DEFAULTS = {
    'sendRecvReadReceipts': True, 'sendDestroyReceipts': True, 'showReceiptsLabel': True,
    'secModeSwitchHidden': False, 'publicSwitch': False, 'phonesearch': True, 'pexiidsearch': True,
}
# Public fields that only the editing flag guards.
GUARDED_FIELDS = ('departmentId', 'group', 'duty')
PUBLIC_FIELDS = ('show_phone_switch', 'screenshot_punish', 'pexiid', 'label', 'nickname') + GUARDED_FIELDS
FORBIDDEN_CODE = 403
TAKEN_CODE = 409
PUSH_DELAY = 0.05


class SettingsExchanges:
    def __init__(self, server):
        self.server = server
        self.private = {}  # user -> switch -> bool
        self.public = {}  # user -> field -> value
        self.push_states = {}  # user -> chat id -> notifications on
        self.push = 'push'
        self.forbidden = False
        self.taken = set()

    @property
    def pb(self):
        return self.server.pb

    def private_of(self, user):
        return self.private.setdefault(user, dict(PRIVATE_DEFAULTS))

    def public_of(self, user):
        return self.public.setdefault(user, {})

    # Sync answers carry what the server holds.
    def fill_private(self, user, message):
        for key, value in self.private_of(user).items():
            setattr(message, key, value)
        for peer, on in sorted(self.push_states.get(user, {}).items()):
            entry = message.with_properties.pushstatus.add()
            entry.with_id = peer
            entry.value = on

    def fill_public(self, user, message):
        for key, value in self.public_of(user).items():
            setattr(message, key, value)

    def fill_global(self, params):
        params.forbidden_edit_user_basicinfo = self.forbidden

    # The families' answers.
    def switches(self, conn, request, response_type):
        if not isinstance(request, dict):
            return ''
        changed = {}
        for key, value in request.items():
            if key in PRIVATE_DEFAULTS and value in ('on', 'off'):
                changed[key] = value == 'on'
        self.private_of(conn.user).update(changed)
        self.later(self.push_private(conn.user, changed, conn.full_jid))
        return ''

    def push_state(self, conn, request, response_type):
        peer = str(request.get('jid', '')).split('@', 1)[0] if isinstance(request, dict) else ''
        if not peer or request.get('pushstatus') not in ('open', 'close'):
            return ''
        on = request['pushstatus'] == 'open'
        self.push_states.setdefault(conn.user, {})[peer] = on
        self.later(self.push_private_push_state(conn.user, peer, on, conn.full_jid))
        return ''

    def search_switch(self, conn, request, response_type):
        if not isinstance(request, dict):
            return ''
        changed = {}
        for key in ('phonesearch', 'pexiidsearch'):
            if request.get(key) in ('on', 'off'):
                changed[key] = request[key] == 'on'
        self.private_of(conn.user).update(changed)
        self.later(self.push_private(conn.user, changed, conn.full_jid))
        return ''

    def public_set(self, conn, request, response_type):
        reply = response_type()
        fields = {name: getattr(request, name) for name in PUBLIC_FIELDS if request.HasField(name)}
        if self.forbidden and any(name in fields for name in GUARDED_FIELDS):
            reply.result.return_code = FORBIDDEN_CODE
            reply.result.description = 'editing the basic information is forbidden'
            return self.b64(reply)
        if fields.get('pexiid') in self.taken:
            reply.result.return_code = TAKEN_CODE
            reply.result.description = 'this Pexi ID is taken'
            return self.b64(reply)
        self.public_of(conn.user).update(fields)
        reply.result.return_code = 0
        reply.result.description = ''
        self.later(self.push_public(conn.user, fields, conn.full_jid))
        return self.b64(reply)

    # Pushes.
    def b64(self, message):
        return base64.b64encode(message.SerializePartialToString()).decode()

    def later(self, coroutine):
        if self.push != 'push':
            coroutine.close()
            return
        loop = asyncio.get_event_loop()
        loop.call_later(PUSH_DELAY, lambda: asyncio.ensure_future(coroutine))

    async def send_property(self, user, name, value, to=None, sender=None):
        # A user's changed profile and settings come from the user's address, as the server passes
        # on what the user's device said; the server's own pushes from the domain.
        sender = sender or self.server.cfg['domain']
        for conn in [c for holder in (to or [user]) for c in self.server.state.online(holder)]:
            elem = make('{%s}presence' % CLIENT_NS, {'from': sender, 'to': conn.full_jid, 'id': str(uuid.uuid4())})
            elem.append(properties_element(self.server.cfg['properties_ns'], [(name, value)]))
            await conn.send(serialize(elem))

    async def push_private(self, user, changed, sender):
        versions = self.server.state.versions[user]
        versions[1] += 1
        message = self.pb.UserPrivateSyncResponse()
        message.username = user
        message.versioncode = versions[1]
        for key, value in changed.items():
            setattr(message, key, value)
        await self.send_property(user, 'presence.privateprop.update.info', self.b64(message), sender=sender)

    async def push_private_push_state(self, user, peer, on, sender):
        versions = self.server.state.versions[user]
        versions[1] += 1
        message = self.pb.UserPrivateSyncResponse()
        message.username = user
        message.versioncode = versions[1]
        entry = message.with_properties.pushstatus.add()
        entry.with_id = peer
        entry.value = on
        await self.send_property(user, 'presence.privateprop.update.info', self.b64(message), sender=sender)

    async def push_public(self, user, fields, sender):
        versions = self.server.state.versions[user]
        versions[0] += 1
        message = self.pb.UserPublicPresenceMessage()
        message.username = user
        message.userversioncode = versions[0]
        message.friendsversioncode = versions[3]
        message.update_fields.username = user
        for key, value in fields.items():
            setattr(message.update_fields, key, value)
        # Everyone who holds the user's record hears of it, the user's own devices among them.
        await self.send_property(user, 'presence.prop.update.info', self.b64(message),
                                 self.server.relays.holders_of(user), sender)

    async def push_global(self):
        for user, versions in self.server.state.versions.items():
            versions[6] += 1
            await self.send_property(user, 'presence.prop.update.global.params', 'update')

    # Control.
    async def control(self, command):
        action = command.get('action')
        if action == 'settingsstate':
            user = command['user']
            return {'private': self.private_of(user), 'public': self.public_of(user), 'forbidden': self.forbidden,
                    'pushstatus': self.push_states.get(user, {})}
        if action != 'settings':
            return None
        if 'push' in command:
            self.push = command['push']
        if 'taken' in command:
            self.taken = set(command['taken'])
        if 'forbidden' in command and bool(command['forbidden']) != self.forbidden:
            self.forbidden = bool(command['forbidden'])
            await self.push_global()
        return {}
