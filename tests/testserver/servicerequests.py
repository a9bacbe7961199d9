"""The service requests of the client's settings, searches, groups, channels and bots: what the test
server answers to each, and how a test makes it refuse, fail or stay silent.

A family is named by its namespace path (the part after the service prefix, or the whole namespace of
a standard one). A test sets the server's behaviour for one family with the control action "mode":

    {"action": "mode", "path": "/protocol/xmpp/iq/querychannel", "mode": "refuse", "code": 5,
     "text": "not allowed"}

Modes: "ok" (the default answer), "refuse" (a result whose header carries the code and text; a JSON
family has none and answers as "error"), "error" (an error IQ whose text is the service's JSON reason
{"description", "return_code"}), "noresult" (a result without payload) and "stall" (no answer at
all). Every request is recorded, with its decoded payload, under "requests" of GET /state.

The two upload-token answers are set with the control action "uploadtokens" (see upload_token and
chunks_upload_token below); an empty command restores the defaults. The cloud capacities are set
per session id with the control action "capacities" (see capacity below).
"""
import base64
import json

from google.protobuf import json_format

from xmlstanza import child, local, ns, serialize, text

REGISTER_NS = 'jabber:iq:register'
LAST_NS = 'jabber:iq:last'

DEFAULT_CHANNELS = [
    {'inner_id': 'ch_news', 'name': 'News', 'organization': 'Pexi', 'manager': 'u1001'},
    {'inner_id': 'ch_sport', 'name': 'Sport news', 'organization': 'Pexi', 'manager': 'u1002'},
]
DEFAULT_BOTS = [
    {'inner_id': 'bot_help', 'name': 'Helper'},
    {'inner_id': 'bot_weather', 'name': 'Weather helper'},
]
DEFAULT_ARTICLES = [
    {'article_id': 'a1', 'channel_inner_id': 'ch_news', 'title': 'First', 'digest': 'd1', 'title_img_key': 'k1',
     'update_time': 1700000000000, 'channel_name': 'News', 'allow_forwarding': True},
    {'article_id': 'a2', 'channel_inner_id': 'ch_news', 'title': 'Second', 'digest': 'd2', 'title_img_key': 'k2'},
]
DEFAULT_DEPARTMENTS = [
    {'departmentId': 1, 'name': 'Head office', 'count': 2, 'parentDepartmentId': 0},
    {'departmentId': 2, 'name': 'Research', 'count': 1, 'parentDepartmentId': 1},
]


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
        self.state.record.setdefault('requests', [])

    # What the families are: (element, path) -> (request type or 'json' or None, response type or None, answer).
    def families(self):
        pb = self.pb
        return {
            ('mucroom', '/protocol/xmpp/iq/mucroom#updatenew'):
                (pb.MucRoomSetPropertiesRequest, pb.MucRoomSetPropertiesResponse, self.ok_reply),
            ('userpublicinfo', '/protocol/xmpp/iq/userpublicinfo'):
                (pb.UserPublicSetRequest, pb.UserPublicSetResponse, self.ok_reply),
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
            ('userpropertise', '/protocol/xmpp/iq/userpropertiesset'): ('json', None, self.json_ok),
            ('user', '/protocol/xmpp/iq/user#setsearchswitch'): ('json', None, self.json_ok),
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
                (pb.SubscribeChannelRequest, pb.SubscribeChannelResponse, self.ok_reply),
            ('unsubscribechannel', '/protocol/xmpp/iq/unsubscribechannel'):
                (pb.UnSubscribeChannelRequest, pb.UnSubscribeChannelResponse, self.ok_reply),
            ('channelarticlehistory', '/protocol/xmpp/iq/channelarticlehistory'):
                (pb.ChannelArticleHistoryQueryRequest, pb.ChannelArticleHistoryQueryResponse, self.articles),
            ('toparticle', '/protocol/xmpp/iq/toparticle'):
                (pb.TopArticleQueryRequest, pb.TopArticleQueryResponse, self.articles),
            ('querybot', '/protocol/xmpp/iq/querybot'): (pb.BotQueryRequest, pb.BotQueryResponse, self.search_bots),
            ('subscribebot', '/protocol/xmpp/iq/subscribebot'):
                (pb.SubscribeBotRequest, pb.SubscribeBotResponse, self.ok_reply),
            ('unsubscribebot', '/protocol/xmpp/iq/unsubscribebot'):
                (pb.UnSubscribeBotRequest, pb.UnSubscribeBotResponse, self.ok_reply),
            ('seaweedfscapacity', '/protocol/xmpp/iq/seaweedfscapacity'):
                (pb.GetZurodazfsCapacityRequest, pb.GetZurodazfsCapacityResponse, self.capacity),
            ('uploadtoken', '/protocol/xmpp/iq/uploadtoken'):
                (pb.GetUploadTokeRequest, pb.GetUploadToketResponse, self.upload_token),
            ('seaweedfschunksuploadtoken', '/protocol/xmpp/iq/seaweedfschunksuploadtoken'):
                (pb.GetZurodazfsUploadTokenRequest, pb.GetZurodazfsUploadTokenResponse, self.chunks_upload_token),
        }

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
            'payload': self.as_dict(request), 'xml': serialize(payload)})
        mode = self.modes.get(path, {'mode': 'ok'})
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
        return None

    def reset(self):
        self.modes.clear()
        self.upload_tokens = {}
        self.capacities = {}

    # The answers.
    def ok_reply(self, conn, request, response_type):
        return self.b64(self.ok(response_type()))

    def json_ok(self, conn, request, response_type):
        return ''

    def create_group(self, conn, request, response_type):
        name = request.get('name', '')
        members = list(request.get('members', []))
        if conn.user not in members:
            members.append(conn.user)
        self.state.groups[name] = {'id': name, 'subject': request.get('subject', ''), 'owner': conn.user,
                                   'members': members}
        return name

    def application_records(self, conn, request, response_type):
        return json.dumps(self.applications)

    def stranger(self, info, user):
        account = self.state.accounts.get(user, {})
        info.username = user
        info.nickname = account.get('nickname', user)
        return info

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
        return ''

    def public_users(self, conn, request, response_type):
        reply = self.ok(response_type())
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

    def department_users(self, conn, request, response_type):
        reply = self.ok(response_type())
        for department in DEFAULT_DEPARTMENTS:
            entry = reply.department.add()
            for key, value in department.items():
                setattr(entry, key, value)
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
                for key, value in bot.items():
                    setattr(info, key, value)
        return self.b64(reply)

    def capacity(self, conn, request, response_type):
        """The numbers set for the session id ("current", "max"; null leaves one out), else 0 used of 1 GiB."""
        reply = self.ok(response_type())
        numbers = self.capacities.get(request.sessionId, {'current': 0, 'max': 1 << 30})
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


STANZA_NS = 'urn:ietf:params:xml:ns:xmpp-stanzas'


def quote(value):
    from xml.sax.saxutils import quoteattr
    return quoteattr(value or '')


def escape(value):
    from xml.sax.saxutils import escape as xml_escape
    return xml_escape(value or '')
