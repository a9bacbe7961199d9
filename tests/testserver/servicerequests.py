"""The service requests of the client's settings, searches, groups, channels and bots: what the test
server answers to each, and how a test makes it refuse, fail or stay silent.

A family is named by its namespace path (the part after the service prefix, or the whole namespace of
a standard one). A test sets the server's behaviour for one family with the control action "mode":

    {"action": "mode", "path": "/protocol/xmpp/iq/querychannel", "mode": "refuse", "code": 5,
     "text": "not allowed"}

Modes: "ok" (the default answer), "refuse" (a result whose header carries the code and text; a JSON
family has none and answers as "error"), "error" (an error IQ whose text is the service's JSON reason
{"description", "return_code"}), "noresult" (a result without payload), "truncated" (the default
answer cut short by its last byte, so that it no longer reads; a family answering in text by its last
character) and "stall" (no answer at all). Every request is recorded, with its decoded payload and when it came ("ms", milliseconds since the
epoch, the clock the client reads), under "requests" of GET /state.

The two upload-token answers are set with the control action "uploadtokens" (see upload_token and
chunks_upload_token below); an empty command restores the defaults. The cloud capacities are set
per session id with the control action "capacities" (see capacity below).

Groups keep attention marks and top messages by sequence number. Marking a message, or confirming
top messages, is pushed back as a presence from the group's room ("{group}@conference.{domain}") to
every member, or to the confirming user; the control action "roompush" sends such a presence at will,
from the room or from any other sender (see room_push). The control action "tops" sets a group's top
messages. Cloud-disk categories are kept per user; their messages are the user's messages with
himself, by sequence number; "categoryanswer" with "omitId" true leaves the new id out of the
creation's answer. Votes and reviews are kept per kind, numbered from 2^32 + 5.

The department list is set with the control action "departments": "list" (entries in the JSON form of
GET /app/getdepartments, any values), or "body" (the raw text answered instead), or "status" (an HTTP
error); an empty command restores the default. A department page (the public-user query of a department) carries the queried department and
its direct sub-departments, or every department for department 0.
"""
import asyncio
import base64
import functools
import json
import time

from google.protobuf import json_format

from xml.etree import ElementTree as ET

from xmlstanza import Properties, child, local, ns, serialize, text

REGISTER_NS = 'jabber:iq:register'
LAST_NS = 'jabber:iq:last'

DEFAULT_CHANNELS = [
    {'inner_id': 'ch_news', 'name': 'News', 'organization': 'Pexi', 'manager': 'u1001'},
    {'inner_id': 'ch_sport', 'name': 'Sport news', 'organization': 'Pexi', 'manager': 'u1002'},
]
# Helper publishes a menu of two texts (type 1) that it answers; "menu" fills BotInfo's repeated field.
DEFAULT_BOTS = [
    {'inner_id': 'bot_help', 'name': 'Helper',
     'menu': [{'name': 'Help', 'type': 1, 'content': '/help'}, {'name': 'Start', 'type': 1, 'content': '/start'}]},
    {'inner_id': 'bot_weather', 'name': 'Weather helper'},
]


def fill_entry(info, entry):
    """Sets a ChannelInfo or BotInfo from a catalogue entry; a bot's "menu" is a list of items."""
    for key, value in entry.items():
        if key == 'menu':
            for item in value:
                added = info.menu.add()
                added.name, added.content = item['name'], item['content']
                if 'type' in item:
                    added.type = item['type']
        else:
            setattr(info, key, value)
DEFAULT_ARTICLES = [
    {'article_id': 'a1', 'channel_inner_id': 'ch_news', 'title': 'First', 'digest': 'd1', 'title_img_key': 'k1',
     'update_time': 1700000000000, 'channel_name': 'News', 'allow_forwarding': True},
    {'article_id': 'a2', 'channel_inner_id': 'ch_news', 'title': 'Second', 'digest': 'd2', 'title_img_key': 'k2'},
]
# In the application server's JSON form (GET /app/getdepartments); the department pages carry them too.
DEFAULT_DEPARTMENTS = [
    {'department_id': 1, 'name': 'Head office', 'count': 2, 'parent_department_id': 0},
    {'department_id': 2, 'name': 'Research', 'count': 1, 'parent_department_id': 1},
]
# JSON member -> field of the schema's Department, for the department pages.
DEPARTMENT_FIELDS = [('department_id', 'departmentId'), ('name', 'name'), ('count', 'count'),
                     ('parent_department_id', 'parentDepartmentId'), ('priority', 'priority'),
                     ('is_virtual', 'is_virtual')]


class ServiceRequests:
    """Answers of the service families; `server` gives the state, the schema and the helpers."""

    def __init__(self, server):
        self.server = server
        self.state = server.state
        self.pb = server.pb
        self.modes = {}
        self.applications = []  # records of the join applications, as the server sends them
        self.upload_tokens = {}  # what the two upload-token answers hold (see "uploadtokens")
        self.issued_tokens = 0
        self.capacities = {}  # session id -> {"current", "max"} (see "capacities")
        self.stored_bytes = lambda user, session_id: 0  # what a session's stored files take
        self.attention = {}  # group -> marked sequence numbers
        self.tops = {}  # group -> top sequence numbers (see "tops")
        self.top_confirmed = {}  # (user, group) -> confirmed sequence numbers
        self.categories = {}  # user -> {id: {"name", "parent", "seqs"}}
        self.next_category = 100
        self.category_answer = {}
        self.polls = {'vote': {}, 'review': {}}  # kind -> id -> MucVoteInfo or MucReviewInfo
        self.next_poll = (1 << 32) + 5
        self.departments = {}  # see "departments"
        self.state.record.setdefault('requests', [])

    # What the families are: (element, path) -> (request type or 'json' or None, response type or None, answer).
    def families(self):
        pb = self.pb
        subscriptions = self.server.subscriptions
        return {
            ('mucroom', '/protocol/xmpp/iq/mucroom#updatenew'):
                (pb.MucRoomSetPropertiesRequest, pb.MucRoomSetPropertiesResponse, self.room_properties),
            ('userpublicinfo', '/protocol/xmpp/iq/userpublicinfo'):
                (pb.UserPublicSetRequest, pb.UserPublicSetResponse, self.server.settings.public_set),
            ('create', '/protocol/xmpp/iq/mucroom'): ('json', None, self.create_group),
            ('quit', '/protocol/xmpp/iq/mucroom#quit'): ('json', None, self.json_ok),
            ('roomdestroy', '/protocol/xmpp/iq/mucroom#roomdestroy'): ('json', None, self.json_ok),
            ('invitemember', '/protocol/xmpp/iq/mucroom#invitemember'): ('json', None, self.json_ok),
            ('kickmember', '/protocol/xmpp/iq/mucroom#kickmember'): ('json', None, self.json_ok),
            ('mucroom', '/protocol/xmpp/iq/mucroomownerchange'): ('json', None, self.json_ok),
            ('mucroom', '/protocol/xmpp/iq/mucroom#reply'): ('json', None, self.json_ok),
            ('mucroom', '/protocol/xmpp/iq/mucroom#sub'): ('json', None, self.json_ok),
            ('mucroom', '/protocol/xmpp/iq/mucroom#request_new'): ('json', None, self.application_records),
            ('joinallmucroom', '/protocol/xmpp/iq/joinallmucroom'): (None, None, self.json_ok),
            ('mucroombasic', '/protocol/xmpp/iq/mucroombasic'):
                (pb.MucroomBasicGetRequest, pb.MucroomBasicGetResponse, self.search_groups),
            ('userbasic', '/protocol/xmpp/iq/userbasic'):
                (pb.UserBasicGetRequest, pb.UserBasicGetResponse, self.search_users),
            ('addfriend', '/protocol/xmpp/iq/addfriend'): (pb.AddFriendRequest, pb.AddFriendResponse, self.ok_reply),
            ('mucmessagestatus', '/protocol/xmpp/iq/mucmessagestatus'): ('json', None, self.group_message_status),
            ('messagemanagement', '/protocol/xmpp/iq/messagemanagement'):
                (pb.MessageManagementGetRequest, pb.MessageManagementGetResponse, self.single_files),
            ('capacitymanagement', '/protocol/xmpp/iq/capacitymanagement'):
                (pb.CapacityManagementGetRequest, pb.CapacityManagementGetResponse, self.group_files),
            ('query', LAST_NS): (None, None, self.json_ok),
            ('query', REGISTER_NS): (None, None, self.change_password),
            ('userexproperties', '/protocol/xmpp/iq/userexpropertiesset'): ('json', None, self.json_ok),
            ('userpropertise', '/protocol/xmpp/iq/userpropertiesset'): ('json', None, self.server.settings.switches),
            ('user', '/protocol/xmpp/iq/user#setsearchswitch'): ('json', None, self.server.settings.search_switch),
            ('pushstatus', '/protocol/xmpp/iq/userprop#pushstatus'): ('json', None, self.server.settings.push_state),
            ('xiaomipush', '/protocol/xmpp/iq/xiaomipush'): ('json', None, self.json_ok),
            ('publicuser', '/protocol/xmpp/iq/publicuser'):
                (pb.PublicUserGetRequest, pb.PublicUserGetResponse, self.public_users),
            ('publicmuc', '/protocol/xmpp/iq/publicmuc'):
                (pb.PublicMucGetRequest, pb.PublicMucGetResponse, self.public_groups),
            ('publicuserdepartment', '/protocol/xmpp/iq/publicuserdepartment'):
                (pb.PublicUserDepartmentRequest, pb.PublicUserDepartmentResponse, self.department_users),
            ('externalapplications', '/protocol/xmpp/iq/externalapplications'):
                (pb.ExternalApplicationsRequest, pb.ExternalApplicationsResponse, self.workspace),
            ('querychannel', '/protocol/xmpp/iq/querychannel'):
                (pb.ChannelQueryRequest, pb.ChannelQueryResponse, self.search_channels),
            ('subscribechannel', '/protocol/xmpp/iq/subscribechannel'):
                (pb.SubscribeChannelRequest, pb.SubscribeChannelResponse, subscriptions.answered('channel', True)),
            ('unsubscribechannel', '/protocol/xmpp/iq/unsubscribechannel'):
                (pb.UnSubscribeChannelRequest, pb.UnSubscribeChannelResponse, subscriptions.answered('channel', False)),
            ('channelarticlehistory', '/protocol/xmpp/iq/channelarticlehistory'):
                (pb.ChannelArticleHistoryQueryRequest, pb.ChannelArticleHistoryQueryResponse, self.articles),
            ('toparticle', '/protocol/xmpp/iq/toparticle'):
                (pb.TopArticleQueryRequest, pb.TopArticleQueryResponse, self.articles),
            ('querybot', '/protocol/xmpp/iq/querybot'): (pb.BotQueryRequest, pb.BotQueryResponse, self.search_bots),
            ('subscribebot', '/protocol/xmpp/iq/subscribebot'):
                (pb.SubscribeBotRequest, pb.SubscribeBotResponse, subscriptions.answered('bot', True)),
            ('unsubscribebot', '/protocol/xmpp/iq/unsubscribebot'):
                (pb.UnSubscribeBotRequest, pb.UnSubscribeBotResponse, subscriptions.answered('bot', False)),
            ('seaweedfscapacity', '/protocol/xmpp/iq/seaweedfscapacity'):
                (pb.GetZurodazfsCapacityRequest, pb.GetZurodazfsCapacityResponse, self.capacity),
            ('uploadtoken', '/protocol/xmpp/iq/uploadtoken'):
                (pb.GetUploadTokeRequest, pb.GetUploadToketResponse, self.upload_token),
            ('seaweedfschunksuploadtoken', '/protocol/xmpp/iq/seaweedfschunksuploadtoken'):
                (pb.GetZurodazfsUploadTokenRequest, pb.GetZurodazfsUploadTokenResponse, self.chunks_upload_token),
            ('sessiongroupattentionmessage', '/protocol/xmpp/iq/sessiongroupattentionmessage'):
                (pb.GroupAttentionMessageGetRequest, pb.GroupAttentionMessageGetResponse, self.attention_page),
            ('attentionmessagemanagement', '/protocol/xmpp/iq/attentionmessagemanagement'):
                (pb.AttentionMessageManagementRequest, pb.AttentionMessageManagementResponse, self.set_attention),
            ('sessiongrouptopmessagequery', '/protocol/xmpp/iq/sessiongrouptopmessagequery'):
                (pb.GroupUnconfirmedTopMessageGetRequest, pb.GroupUnconfirmedTopMessageGetResponse, self.top_page),
            ('sessiongrouptopmessageconfirm', '/protocol/xmpp/iq/sessiongrouptopmessageconfirm'):
                (pb.GroupTopMessageConfirmRequest, pb.GroupTopMessageConfirmResponse, self.confirm_tops),
            ('selvadirectorycreate', '/protocol/xmpp/iq/selvadirectorycreate'):
                (pb.SelvaDirectoryCreateRequest, pb.SelvaDirectoryCreateResponse, self.create_category),
            ('selvadirectoryquery', '/protocol/xmpp/iq/selvadirectoryquery'):
                (None, pb.SelvaDirectoryQueryResponse, self.list_categories),
            ('selvadirectorydelete', '/protocol/xmpp/iq/selvadirectorydelete'):
                (pb.SelvaDirectoryDeleteRequest, pb.SelvaDirectoryDeleteResponse, self.delete_category),
            ('selvadirectorymodify', '/protocol/xmpp/iq/selvadirectorymodify'):
                (pb.SelvaDirectoryModifyRequest, pb.SelvaDirectoryModifyResponse, self.rename_category),
            ('selvamessageset', '/protocol/xmpp/iq/selvamessageset'):
                (pb.SelvaMessageSetRequest, pb.SelvaMessageSetResponse, self.file_messages),
            ('selvamessagedirectoryquery', '/protocol/xmpp/iq/selvamessagedirectoryquery'):
                (pb.SelvaMessageDirectoryQueryRequest, pb.SelvaMessageDirectoryQueryResponse, self.category_messages),
            **self.poll_families('vote', 'mucvote', {
                'create': (pb.MucVoteCreateRequest, pb.MucVoteCreateResponse),
                'query': (pb.MucVoteInfoQueryRequest, pb.MucVoteInfoQueryResponse),
                'list': (pb.MucVoteInfoListRequest, pb.MucVoteInfoListResponse),
                'vote': (pb.MucVoteRequest, pb.MucVoteResponse),
                'close': (pb.MucVoteCloseRequest, pb.MucVoteCloseResponse),
                'delete': (pb.MucVoteDeleteRequest, pb.MucVoteDeleteResponse)}),
            **self.poll_families('review', 'mucreview', {
                'create': (pb.MucReviewCreateRequest, pb.MucReviewCreateResponse),
                'query': (pb.MucReviewInfoQueryRequest, pb.MucReviewInfoQueryResponse),
                'list': (pb.MucReviewInfoListRequest, pb.MucReviewInfoListResponse),
                'review': (pb.MucReviewRequest, pb.MucReviewResponse),
                'close': (pb.MucReviewCloseRequest, pb.MucReviewCloseResponse),
                'delete': (pb.MucReviewDeleteRequest, pb.MucReviewDeleteResponse)}),
        }

    def poll_families(self, kind, element, operations):
        handlers = {'create': self.create_poll, 'query': self.query_poll, 'list': self.list_polls,
                    'vote': self.answer_poll, 'review': self.answer_poll, 'close': self.close_poll,
                    'delete': self.delete_poll}
        return {(element, '/protocol/xmpp/iq/%s#%s' % (element, operation)):
                (request, response, functools.partial(handlers[operation], kind))
                for operation, (request, response) in operations.items()}

    def path_of(self, namespace):
        prefix = self.server.cfg['service_ns_prefix']
        return namespace[len(prefix):] if namespace.startswith(prefix) else namespace

    def family_of(self, payload):
        return self.families().get((local(payload), self.path_of(ns(payload))))

    # Answering.
    async def answer(self, conn, iq, payload):
        """Records and answers one request of a family; False when the request is no family's."""
        family = self.family_of(payload)
        if family is None:
            return False
        request_type, response_type, handler = family
        path = self.path_of(ns(payload))
        request = self.decode(payload, request_type)
        self.state.record['requests'].append({
            'element': local(payload), 'path': path, 'type': iq.get('type', ''), 'id': iq.get('id', ''),
            'to': iq.get('to', ''), 'lang': iq.get('{http://www.w3.org/XML/1998/namespace}lang', ''),
            'payload': self.as_dict(request), 'xml': serialize(payload), 'ms': int(time.time() * 1000)})
        mode = self.mode_of(path)
        kind = mode.get('mode', 'ok')
        iq_id = iq.get('id', '')
        if kind == 'stall':
            return True
        if kind == 'error' or (kind == 'refuse' and response_type is None):
            reason = json.dumps({'description': mode.get('text', 'refused'), 'return_code': mode.get('code', 1)})
            await conn.send("<iq type='error' id=%s to=%s><error type='cancel'><undefined-condition xmlns='%s'/>"
                            "<text xmlns='%s'>%s</text></error></iq>"
                            % (quote(iq_id), quote(conn.full_jid), STANZA_NS, STANZA_NS, escape(reason)))
            return True
        if kind == 'noresult':
            body = ''
        elif kind == 'truncated':
            answer = handler(conn, request, response_type)
            # A family without a protobuf answer answers in text, cut as a protobuf answer's bytes are.
            body = (answer[:-1] if response_type is None
                    else base64.b64encode(base64.b64decode(answer)[:-1]).decode())
        elif kind == 'refuse':
            reply = response_type()
            reply.result.return_code = int(mode.get('code', 1))
            reply.result.description = mode.get('text', '')
            body = self.b64(reply)
        else:
            body = handler(conn, request, response_type)
        await conn.send("<iq type='result' id=%s to=%s><%s xmlns=%s><result>%s</result></%s></iq>"
                        % (quote(iq_id), quote(conn.full_jid), local(payload), quote(ns(payload)), escape(body),
                           local(payload)))
        return True

    def mode_of(self, path):
        """How a request of the path is answered; a mode set with "times" holds for that many
        requests (each resend of one counts), then the path answers "ok" again."""
        mode = self.modes.get(path)
        if mode is None:
            return {'mode': 'ok'}
        if 'times' in mode:
            left = int(mode['times']) - 1
            if left <= 0:
                self.modes.pop(path, None)
            else:
                mode['times'] = left
        return mode

    def decode(self, payload, request_type):
        data = text(child(payload, 'req'))
        if request_type == 'json':
            try:
                return json.loads(data) if data else None
            except ValueError:
                return data
        if request_type is None:
            return None
        message = request_type()
        if data:
            message.MergeFromString(base64.b64decode(data + '=' * (-len(data) % 4)))
        return message

    def as_dict(self, request):
        if request is None or isinstance(request, (dict, list, str)):
            return request
        return json_format.MessageToDict(request, preserving_proto_field_name=True,
                                         including_default_value_fields=False)

    def b64(self, message):
        return base64.b64encode(message.SerializePartialToString()).decode()

    def ok(self, reply):
        reply.result.return_code = 0
        reply.result.description = ''
        return reply

    def control(self, command):
        if command.get('action') == 'mode':
            mode = {k: v for k, v in command.items() if k not in ('action', 'path')}
            if mode.get('mode', 'ok') == 'ok':
                self.modes.pop(command['path'], None)
            else:
                self.modes[command['path']] = mode
            return {}
        if command.get('action') == 'applications':
            self.applications = command.get('records', [])
            return {}
        if command.get('action') == 'capacities':
            self.capacities = command.get('sessions', {})
            return {}
        if command.get('action') == 'uploadtokens':
            self.upload_tokens = {k: v for k, v in command.items() if k != 'action'}
            return {}
        if command.get('action') == 'tops':
            self.tops[command['group']] = list(command.get('seqs', []))
            return {}
        if command.get('action') == 'departments':
            self.departments = {k: v for k, v in command.items() if k != 'action'}
            return {}
        if command.get('action') == 'categoryanswer':
            self.category_answer = {k: v for k, v in command.items() if k != 'action'}
            return {}
        if command.get('action') == 'roompush':
            return self.room_push(command)
        return None

    def reset(self):
        self.modes.clear()
        self.upload_tokens = {}
        self.capacities = {}
        self.category_answer = {}
        self.departments = {}

    # The answers.
    def ok_reply(self, conn, request, response_type):
        return self.b64(self.ok(response_type()))

    def json_ok(self, conn, request, response_type):
        return ''

    def room_properties(self, conn, request, response_type):
        # Taken (profileexchanges.py refuses what a member may not change): the members hear of it.
        relays = self.server.relays
        relays.later(relays.room_changed(conn, request.mucroommname, request))
        return self.ok_reply(conn, request, response_type)

    def create_group(self, conn, request, response_type):
        name = request.get('name', '')
        members = list(request.get('members', []))
        if conn.user not in members:
            members.append(conn.user)
        self.state.groups[name] = {'id': name, 'subject': request.get('subject', ''), 'owner': conn.user,
                                   'members': members}
        # As the service does: the members' room lists change, and each member online is invited from
        # the room, which makes the clients ask for their rooms again. After the answer, on the same stream.
        room = '%s@conference.%s' % (name, self.server.cfg['domain'])
        reason = escape(json.dumps({'inviter': conn.user}))
        for member in members:
            if member in self.state.versions:
                self.state.versions[member][4] += 1
            for other in self.state.online(member):
                asyncio.get_event_loop().call_later(0.05, asyncio.ensure_future, other.send(
                    "<message from=%s to=%s><x xmlns='http://jabber.org/protocol/muc#user'>"
                    "<invite from=%s><reason>%s</reason></invite></x></message>"
                    % (quote(room), quote(other.full_jid), quote(self.state.jid(conn.user)), reason)))
        return name

    def application_records(self, conn, request, response_type):
        return json.dumps(self.applications)

    def stranger(self, info, user):
        account = self.state.accounts.get(user, {})
        info.username = user
        info.nickname = account.get('nickname', user)
        return self.server.directory.place(user, info)

    def room(self, info, group):
        info.mucroommname = group['id']
        info.versioncode = 1
        info.subject = group.get('subject', '')
        info.owner = group.get('owner', '')
        info.memberCount = len(group.get('members', []))
        return info

    def search_groups(self, conn, request, response_type):
        reply = self.ok(response_type())
        for group in self.state.groups.values():
            if request.filter and (request.filter == group['id'] or request.filter in group.get('subject', '')):
                entry = reply.mucrooms.add()
                self.room(entry.mucroom, group)
                entry.isMember = conn.user in group.get('members', [])
                self.stranger(entry.owner, group.get('owner', ''))
        return self.b64(reply)

    def matching_users(self, key):
        return [u for u, a in sorted(self.state.accounts.items())
                if not key or key == u or key in a.get('nickname', '') or key == a.get('phone')]

    def search_users(self, conn, request, response_type):
        reply = self.ok(response_type())
        for user in self.matching_users(request.filter):
            entry = reply.users.add()
            self.stranger(entry.user, user)
            entry.isFriend = user in self.state.friends.get(conn.user, ())
        return self.b64(reply)

    def group_message_status(self, conn, request, response_type):
        request = request if isinstance(request, dict) else {}
        # A test's own answer first, then the read receipts of a message the server holds.
        if self.server.readers.has(request.get('mucroom', ''), request.get('messageid', '')):
            return self.server.readers.status(conn, json.dumps(request))
        held = self.server.relays.message_status(request.get('mucroom', ''), request.get('messageid', ''), conn.user)
        if held is not None:
            return json.dumps(held)
        group = self.state.groups.get(request.get('mucroom', ''), {})
        others = [m for m in group.get('members', []) if m != conn.user]
        # The first other member has read the message; the rest have not. A former member is listed too.
        statuses = [{'username': m, 'status': 'read' if i == 0 else 'unread'} for i, m in enumerate(others)]
        statuses.append({'username': 'u1999', 'status': 'read'})
        return json.dumps({'mucmemstatus': statuses})

    def files_of(self, conn, peer, reply, index, length):
        convo = self.state.conversation(conn.user, peer)
        reply.totalCount = len(convo.messages) + 1
        for entry in convo.messages[index:index + length]:
            reply.msgContent.append(entry['xml'])
        reply.msgContent.append('<message not well formed')
        return self.b64(reply)

    def single_files(self, conn, request, response_type):
        peer = self.server.peer_from_session(conn.user, request.sessionId) or ''
        return self.files_of(conn, peer, self.ok(response_type()), request.index, request.len)

    def group_files(self, conn, request, response_type):
        return self.files_of(conn, request.name, self.ok(response_type()), request.index, request.len)

    def change_password(self, conn, request, response_type):
        # The account takes the new password, so that the next password login needs it (the last
        # recorded request is this one).
        password = text(child(ET.fromstring(self.state.record['requests'][-1]['xml']), 'password'))
        if password and conn.user in self.state.accounts:
            self.state.accounts[conn.user]['password'] = password
        return ''

    def public_users(self, conn, request, response_type):
        reply = self.ok(response_type())
        if self.server.organisation.active():
            self.server.organisation.public_page(
                reply, request, self.stranger, lambda user: self.state.accounts.get(user, {}).get('nickname', user))
            return self.b64(reply)
        users = self.matching_users(request.filter)
        reply.totalCount = len(users)
        for user in users[request.index:request.index + request.len]:
            self.stranger(reply.publicUserList.add(), user)
        return self.b64(reply)

    def public_groups(self, conn, request, response_type):
        reply = self.ok(response_type())
        groups = [g for _, g in sorted(self.state.groups.items())
                  if not request.filter or request.filter in g.get('subject', '') or request.filter == g['id']]
        reply.totalCount = len(groups)
        first = max(request.index, 1) - 1
        for group in groups[first:first + request.len]:
            entry = reply.publicMucList.add()
            self.room(entry.mucroom, group)
            entry.isMember = conn.user in group.get('members', [])
            self.stranger(entry.owner, group.get('owner', ''))
        return self.b64(reply)

    def department_list(self):
        return self.departments.get('list', DEFAULT_DEPARTMENTS)

    def department_answer(self):
        """(status, body) of GET /app/getdepartments."""
        if 'status' in self.departments:
            return self.departments['status'], json.dumps({'return_code': self.departments['status']})
        if 'body' in self.departments:
            return 200, self.departments['body']
        return 200, json.dumps(self.department_list())

    def department_users(self, conn, request, response_type):
        reply = self.ok(response_type())
        wanted = request.departmentId
        for department in self.department_list():
            number = department.get('department_id')
            if not isinstance(number, int):
                continue
            if wanted and number != wanted and department.get('parent_department_id') != wanted:
                continue
            entry = reply.department.add()
            for member, field in DEPARTMENT_FIELDS:
                value = department.get(member)
                if field == 'name':
                    if isinstance(value, str):
                        entry.name = value
                elif field == 'is_virtual':
                    if isinstance(value, bool):
                        entry.is_virtual = value
                elif isinstance(value, int) and not isinstance(value, bool):
                    setattr(entry, field, value & 0xFFFFFFFFFFFFFFFF)
            if not entry.HasField('name'):
                entry.name = ''
            for field in ('count', 'parentDepartmentId'):
                if not entry.HasField(field):
                    setattr(entry, field, 0)
        if self.server.organisation.active():
            self.server.organisation.page(reply, request, self.stranger)
            return self.b64(reply)
        users = sorted(self.state.accounts)
        reply.totalCount = len(users)
        for user in users[request.index:request.index + request.len]:
            self.stranger(reply.publicUserList.add(), user)
        return self.b64(reply)

    def workspace(self, conn, request, response_type):
        reply = self.ok(response_type())
        kind = reply.externalAppTypeWithApps.add()
        kind.id, kind.name, kind.priority = 1, 'Office', 1
        app = kind.externalApplications.add()
        app.id, app.name, app.appurl, app.iconurl, app.priority = 7, 'Mail', 'https://mail.test', 'icon', 1
        return self.b64(reply)

    def search_channels(self, conn, request, response_type):
        reply = self.ok(response_type())
        for channel in DEFAULT_CHANNELS:
            if request.filter == channel['inner_id'] or (request.query_type != 0 and request.filter in channel['name']):
                info = reply.channels.add()
                info.versioncode, info.create_time, info.update_time = 1, 1, 1
                for key, value in channel.items():
                    setattr(info, key, value)
        return self.b64(reply)

    def articles(self, conn, request, response_type):
        reply = self.ok(response_type())
        reply.totalCount = len(DEFAULT_ARTICLES)
        first = max(request.index, 1) - 1
        for article in DEFAULT_ARTICLES[first:first + request.len]:
            entry = reply.articles.add()
            for key, value in article.items():
                setattr(entry, key, value)
        return self.b64(reply)

    def search_bots(self, conn, request, response_type):
        reply = self.ok(response_type())
        for bot in DEFAULT_BOTS:
            if request.filter == bot['inner_id'] or (request.query_type != 0 and request.filter in bot['name']):
                info = reply.bots.add()
                info.versioncode, info.create_time, info.update_time = 1, 1, 1
                fill_entry(info, bot)
        return self.b64(reply)

    def capacity(self, conn, request, response_type):
        """The numbers set for the session id ("current", "max"; null leaves one out), else the bytes
        of the files stored in the session (in every chat of the user for the user's name) of 1 GiB."""
        reply = self.ok(response_type())
        numbers = self.capacities.get(request.sessionId)
        if numbers is None:
            numbers = {'current': self.stored_bytes(conn.user, request.sessionId), 'max': 1 << 30}
        if numbers.get('current') is not None:
            reply.currentcapacity = numbers['current']
        if numbers.get('max') is not None:
            reply.maxcapacity = numbers['max']
        return self.b64(reply)

    def upload_token(self, conn, request, response_type):
        """A new token for every request ("token-<n>-<user>"); "token": null leaves it out, a text is
        sent as given."""
        reply = self.ok(response_type())
        self.issued_tokens += 1
        token = self.upload_tokens.get('token', 'token-%d-%s' % (self.issued_tokens, conn.user))
        if token is not None:
            reply.uploadToken = token
        return self.b64(reply)

    def chunks_upload_token(self, conn, request, response_type):
        """A file id and address for the chunked storage: "fid" (default "7,<n>"), "publicUrl",
        "url" and "count" as set (null leaves a field out); with "chunksize" one chunk id
        "<fid>_<i>" per chunk the size needs, unless "chunkfidList" gives them."""
        reply = self.ok(response_type())
        self.issued_tokens += 1
        answer = self.upload_tokens
        fields = {'fid': answer.get('fid', '7,%d' % self.issued_tokens), 'publicUrl': answer.get('publicUrl', ''),
                  'url': answer.get('url'), 'count': answer.get('count')}
        for name, value in fields.items():
            if value is not None:
                setattr(reply, name, value)
        chunk = answer.get('chunksize')
        if chunk is not None:
            reply.chunksize = chunk
        chunks = answer.get('chunkfidList')
        if chunks is None and chunk:
            chunks = ['%s_%d' % (reply.fid, i + 1) for i in range((request.size + chunk - 1) // chunk)]
        reply.chunkfidList.extend(chunks or [])
        return self.b64(reply)

    # Attention marks and top messages of a group.
    def group_of(self, conn, session_id):
        group = self.server.peer_from_session(conn.user, session_id)
        return group if group in self.state.groups else None

    def im_message(self, group, seq, attention=False):
        """The group's message with that number as the server lists it, or None."""
        for entry in self.state.conversation('', group).messages:
            if entry['seq'] == seq:
                message = self.pb.IMMessage()
                message.id, message.seqNo, message.timestamp = entry['id'], entry['seq'], entry['ts']
                elem = ET.fromstring(entry['xml'])
                if attention:
                    Properties(elem, self.server.cfg['properties_ns']).set('message.prop.attention', 'attention')
                message.content = serialize(elem)
                message.status, message.security = self.pb.Sended, False
                return message
        return None

    def page(self, group, seqs, start, length, reply, attention=False):
        """The numbers up to start (all when 0), newest first, at most -length of them, after one
        entry that is not XML."""
        bad = reply.msgs.add()
        bad.id, bad.seqNo, bad.timestamp, bad.content, bad.status = 'bad', 0, 0, '<message not well formed', 0
        bad.security = False
        chosen = sorted((s for s in seqs if not start or s <= start), reverse=True)
        for seq in chosen[:max(-length - 1, 0)]:
            message = self.im_message(group, seq, attention)
            if message is not None:
                reply.msgs.add().CopyFrom(message)
        return self.b64(reply)

    def attention_page(self, conn, request, response_type):
        reply = self.ok(response_type())
        group = self.group_of(conn, request.sessionId)
        return self.page(group, self.attention.get(group, []), request.messageSeqNo, request.len, reply, True)

    def top_page(self, conn, request, response_type):
        reply = self.ok(response_type())
        group = self.group_of(conn, request.sessionId)
        confirmed = self.top_confirmed.get((conn.user, group), set())
        seqs = [s for s in self.tops.get(group, []) if s not in confirmed]
        return self.page(group, seqs, request.messageSeqNo, request.len, reply)

    def room_presence(self, user, group, kind, seqs, cancel):
        if kind == 'attention':
            message = self.pb.AttentionMessageManagementPresence()
            message.cancel = cancel
            path = '/protocol/xmpp/presence/attentionmessagemanagement'
        else:
            message = self.pb.GroupTopMessageConfirmPresence()
            path = '/protocol/xmpp/presence/sessiongrouptopmessageconfirm'
        message.sessionId = '%s_%s' % (user, group)
        message.seqNos.extend(seqs)
        return path, self.b64(message)

    def room_push(self, command):
        """A mark ("attention", with "cancel") or a confirmation ("top") of a group's messages pushed to
        a user, from the group's room unless "from" names another sender."""
        group, user = command['group'], command['to']
        path, payload = self.room_presence(user, group, command.get('kind', 'attention'), command.get('seqs', []),
                                           bool(command.get('cancel')))
        sender = command.get('from') or '%s@conference.%s' % (group, self.server.cfg['domain'])
        self.push(user, sender, path, payload)
        return {'sent': len(self.state.online(user))}

    def push(self, user, sender, path, payload):
        for conn in self.state.online(user):
            asyncio.ensure_future(conn.send("<presence from=%s to=%s><x xmlns=%s>%s</x></presence>" % (
                quote(sender), quote(conn.full_jid), quote(self.server.prefix(path)), escape(payload))))

    def set_attention(self, conn, request, response_type):
        group = self.group_of(conn, request.sessionId)
        if group is None or conn.user not in self.state.groups[group]['members']:
            reply = response_type()
            reply.result.return_code, reply.result.description = 403, 'not a member'
            return self.b64(reply)
        marks = set(self.attention.get(group, []))
        marks = marks - set(request.seqNos) if request.cancel else marks | set(request.seqNos)
        self.attention[group] = sorted(marks)
        room = '%s@conference.%s' % (group, self.server.cfg['domain'])
        for member in self.state.groups[group]['members']:
            self.push(member, room, *self.room_presence(member, group, 'attention', request.seqNos, request.cancel))
        return self.b64(self.ok(response_type()))

    def confirm_tops(self, conn, request, response_type):
        group = self.group_of(conn, request.sessionId)
        self.top_confirmed.setdefault((conn.user, group), set()).update(request.seqNos)
        room = '%s@conference.%s' % (group, self.server.cfg['domain'])
        self.push(conn.user, room, *self.room_presence(conn.user, group, 'top', request.seqNos, False))
        return self.b64(self.ok(response_type()))

    # Cloud-disk categories.
    def own_categories(self, conn):
        return self.categories.setdefault(conn.user, {})

    def create_category(self, conn, request, response_type):
        reply = self.ok(response_type())
        self.next_category += 1
        self.own_categories(conn)[self.next_category] = {'name': request.name, 'parent': request.parentDirectoryId,
                                                         'seqs': []}
        if not self.category_answer.get('omitId'):
            reply.directoryId = self.next_category
        return self.b64(reply)

    def list_categories(self, conn, request, response_type):
        reply = self.ok(response_type())
        for number, category in sorted(self.own_categories(conn).items()):
            entry = reply.selvaDirectory.add()
            entry.directoryId, entry.name, entry.count = number, category['name'], len(category['seqs'])
            if category['parent']:
                entry.parentDirectoryId = category['parent']
        return self.b64(reply)

    def missing_category(self, response_type):
        reply = response_type()
        reply.result.return_code, reply.result.description = 404, 'no such category'
        return self.b64(reply)

    def delete_category(self, conn, request, response_type):
        if self.own_categories(conn).pop(request.directoryId, None) is None:
            return self.missing_category(response_type)
        return self.b64(self.ok(response_type()))

    def rename_category(self, conn, request, response_type):
        category = self.own_categories(conn).get(request.directoryId)
        if category is None:
            return self.missing_category(response_type)
        category['name'] = request.name
        return self.b64(self.ok(response_type()))

    def file_messages(self, conn, request, response_type):
        category = self.own_categories(conn).get(request.directoryId)
        if category is None:
            return self.missing_category(response_type)
        category['seqs'].extend(s for s in request.seqNos if s not in category['seqs'])
        return self.b64(self.ok(response_type()))

    def category_messages(self, conn, request, response_type):
        """A page of the category's messages, then one entry that is not XML; the total counts it."""
        category = self.own_categories(conn).get(request.directoryId)
        if category is None:
            return self.missing_category(response_type)
        reply = self.ok(response_type())
        own = {e['seq']: e['xml'] for e in self.state.conversation(conn.user, conn.user).messages}
        reply.totalCount = len(category['seqs']) + 1
        for seq in category['seqs'][request.index:request.index + request.len]:
            if seq in own:
                reply.msgContent.append(own[seq])
        reply.msgContent.append('<message not well formed')
        return self.b64(reply)

    # Votes and reviews.
    def poll(self, kind, request, response_type):
        info = self.polls[kind].get(getattr(request, 'muc_%s_id' % kind))
        if info is None or info.mucroomname != request.mucroomname:
            return None
        return info

    def missing_poll(self, kind, response_type):
        reply = response_type()
        reply.result.return_code, reply.result.description = 404, 'no such %s' % kind
        return self.b64(reply)

    def create_poll(self, kind, conn, request, response_type):
        info = (self.pb.MucVoteInfo if kind == 'vote' else self.pb.MucReviewInfo)()
        self.next_poll += 1
        info.mucroomname, info.originator, info.subject = request.mucroomname, conn.user, request.subject
        setattr(info, 'muc_%s_id' % kind, self.next_poll)
        info.attachment_list.extend(request.attachment_list)
        if kind == 'vote':
            info.option_list.extend(request.option_list)
            info.max_user_option_count = request.max_user_option_count
        else:
            info.muc_review_item_list.extend(request.muc_review_item_list)
        if request.HasField('visible_personnel'):
            info.visible_personnel = request.visible_personnel
        info.status = 0
        self.polls[kind][self.next_poll] = info
        reply = self.ok(response_type())
        setattr(reply, 'muc_%s_id' % kind, self.next_poll)
        return self.b64(reply)

    def query_poll(self, kind, conn, request, response_type):
        reply = self.ok(response_type())
        info = self.poll(kind, request, response_type)
        if info is not None:
            getattr(reply, 'muc_%s_info' % kind).CopyFrom(info)
        return self.b64(reply)

    def list_polls(self, kind, conn, request, response_type):
        reply = self.ok(response_type())
        for number, info in sorted(self.polls[kind].items()):
            if info.mucroomname == request.mucroomname:
                getattr(reply, 'muc_%s_list' % kind).add().CopyFrom(info)
        return self.b64(reply)

    def answer_poll(self, kind, conn, request, response_type):
        info = self.poll(kind, request, response_type)
        if info is None:
            return self.missing_poll(kind, response_type)
        if kind == 'vote':
            info.result.user_vote_result_list.add().CopyFrom(request.my_voted_result)
        else:
            info.result.user_review_result_list.add().CopyFrom(request.my_reviewed_result)
        info.result.total_count += 1
        return self.b64(self.ok(response_type()))

    def close_poll(self, kind, conn, request, response_type):
        info = self.poll(kind, request, response_type)
        if info is None:
            return self.missing_poll(kind, response_type)
        info.status = 1
        return self.b64(self.ok(response_type()))

    def delete_poll(self, kind, conn, request, response_type):
        if self.poll(kind, request, response_type) is None:
            return self.missing_poll(kind, response_type)
        del self.polls[kind][getattr(request, 'muc_%s_id' % kind)]
        return self.b64(self.ok(response_type()))


STANZA_NS = 'urn:ietf:params:xml:ns:xmpp-stanzas'


def quote(value):
    from xml.sax.saxutils import quoteattr
    return quoteattr(value or '')


def escape(value):
    from xml.sax.saxutils import escape as xml_escape
    return xml_escape(value or '')
