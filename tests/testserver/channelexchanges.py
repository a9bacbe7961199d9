"""Channels, bots, top articles, the workspace, cloud-disk category names and group owner changes as
the service keeps them; servicerequests.py frames every answer and its fault modes ("mode": refuse,
error, noresult, truncated, stall).

- Channel and bot searches find, in catalogue order, the entries whose id equals the filter or
  (query type 2) whose name contains it. {"action": "catalogue", "channels": [...], "bots": [...]}
  sets the entries (ChannelInfo / BotInfo fields); an absent list keeps the default one.
- Top articles: {"action": "toparticles", "count": 130} makes articles "a1".."a130" (titles
  "Article n", channel "News"), or "articles": [...] sets them as given; a page holds the articles
  from index (counted from 1) on, at most len of them, and totalCount is their number.
- A channel's article history: {"action": "articlehistory", "articles": [...]} sets the articles
  each channel's history is paged from (those whose channel_inner_id is the channel's), as above.
- Workspace: {"action": "workspace", "categories": [{"id", "name", "priority", "apps": [{"id", "name",
  "description", "platform", "appurl", "iconurl", "priority"}]}]} sets the reply; "platform" absent
  leaves the field out.
- Cloud-disk categories: a user's second category of a name already in use is refused (code 409), as
  is a rename to such a name.
- Group owner change: only the group's owner hands the group on, and only to a member (code 403);
  the new owner is kept.

{"action": "addgroup", "id": ..., "subject": ..., "owner": ..., "members": [...]} adds a group (members
sign in with it in their group list). {"action": "channelreset"} restores every default.
"""
from servicerequests import fill_entry
from xmlstanza import ns

REFUSED = 403
NAME_IN_USE = 409
OWNER_PATH = '/protocol/xmpp/iq/mucroomownerchange'
CREATE_PATH = '/protocol/xmpp/iq/selvadirectorycreate'
RENAME_PATH = '/protocol/xmpp/iq/selvadirectorymodify'


class ChannelExchanges:
    def __init__(self, server):
        self.server = server
        services = server.services
        self.services = services
        self.default_channels = services.search_channels
        self.default_bots = services.search_bots
        self.default_articles = services.articles
        self.default_workspace = services.workspace
        self.reset()
        services.search_channels = self.search_channels
        services.search_bots = self.search_bots
        services.articles = self.articles
        services.workspace = self.workspace

    def reset(self):
        self.channels = None
        self.bots = None
        self.top = None
        self.history = None
        self.apps = None

    # Searches.
    def found(self, entries, request):
        return [e for e in entries if request.filter == e['inner_id']
                or (request.query_type == 2 and request.filter and request.filter in e.get('name', ''))]

    def fill(self, info, entry):
        info.versioncode, info.create_time, info.update_time = 1, 1, 1
        fill_entry(info, entry)

    def search_channels(self, conn, request, response_type):
        if self.channels is None:
            return self.default_channels(conn, request, response_type)
        reply = self.services.ok(response_type())
        for entry in self.found(self.channels, request):
            info = reply.channels.add()
            info.organization, info.manager = 'Pexi', 'u1001'
            self.fill(info, entry)
        return self.services.b64(reply)

    def search_bots(self, conn, request, response_type):
        if self.bots is None:
            return self.default_bots(conn, request, response_type)
        reply = self.services.ok(response_type())
        for entry in self.found(self.bots, request):
            self.fill(reply.bots.add(), entry)
        return self.services.b64(reply)

    # Top articles (the history of one channel keeps its own answer).
    def articles(self, conn, request, response_type):
        kind = response_type.DESCRIPTOR.name
        if kind == 'TopArticleQueryResponse' and self.top is not None:
            shown = self.top
        elif kind == 'ChannelArticleHistoryQueryResponse' and self.history is not None:
            shown = [a for a in self.history if a.get('channel_inner_id') == request.channel_inner_id]
        else:
            return self.default_articles(conn, request, response_type)
        reply = self.services.ok(response_type())
        reply.totalCount = len(shown)
        first = max(request.index, 1) - 1
        for article in shown[first:first + request.len]:
            entry = reply.articles.add()
            for key, value in article.items():
                setattr(entry, key, value)
        return self.services.b64(reply)

    # The workspace.
    def workspace(self, conn, request, response_type):
        if self.apps is None:
            return self.default_workspace(conn, request, response_type)
        reply = self.services.ok(response_type())
        for category in self.apps:
            kind = reply.externalAppTypeWithApps.add()
            kind.id, kind.name, kind.priority = category['id'], category['name'], category.get('priority', 0)
            for app in category.get('apps', []):
                entry = kind.externalApplications.add()
                entry.id, entry.name = app['id'], app['name']
                entry.appurl, entry.iconurl = app.get('appurl', ''), app.get('iconurl', '')
                entry.priority = app.get('priority', 0)
                if 'description' in app:
                    entry.description = app['description']
                if 'platform' in app:
                    entry.externalApplicationPlatform = app['platform']
        return self.services.b64(reply)

    # Refusals: the reason, or None when the request goes on to its answer.
    def check(self, conn, path, request):
        if path == OWNER_PATH and isinstance(request, dict):
            group = self.server.state.groups.get(request.get('mucroom', ''))
            if group is None or group.get('owner') != conn.user:
                return REFUSED, 'only the owner hands the group on'
            if request.get('owner') not in group.get('members', []):
                return REFUSED, 'the new owner is no member'
            group['owner'] = request['owner']
            return None
        if path in (CREATE_PATH, RENAME_PATH):
            own = self.services.own_categories(conn)
            taken = any(c['name'] == request.name for number, c in own.items()
                        if path == CREATE_PATH or number != request.directoryId)
            return (NAME_IN_USE, 'name exists') if taken else None
        return None

    async def answer(self, conn, iq, payload):
        services = self.services
        family = services.family_of(payload)
        path = services.path_of(ns(payload))
        if family is None or path not in (OWNER_PATH, CREATE_PATH, RENAME_PATH):
            return False
        if services.modes.get(path, {}).get('mode', 'ok') != 'ok':
            return False  # a test's own mode decides
        refusal = self.check(conn, path, services.decode(payload, family[0]))
        if refusal is None:
            return False
        services.modes[path] = {'mode': 'refuse', 'code': refusal[0], 'text': refusal[1]}
        try:
            return await services.answer(conn, iq, payload)
        finally:
            services.modes.pop(path, None)

    def control(self, command):
        action = command.get('action')
        if action == 'catalogue':
            self.channels = command.get('channels', self.channels)
            self.bots = command.get('bots', self.bots)
            return {}
        if action == 'toparticles':
            if 'articles' in command:
                self.top = list(command['articles'])
            else:
                self.top = [{'article_id': 'a%d' % n, 'channel_inner_id': 'ch_news', 'title': 'Article %d' % n,
                             'digest': 'd%d' % n, 'title_img_key': 'k%d' % n, 'update_time': 1700000000000 + n,
                             'channel_name': 'News'} for n in range(1, command.get('count', 0) + 1)]
            return {}
        if action == 'articlehistory':
            self.history = list(command.get('articles', []))
            return {}
        if action == 'workspace':
            self.apps = list(command.get('categories', []))
            return {}
        if action == 'addgroup':
            self.server.state.groups[command['id']] = {'id': command['id'], 'subject': command.get('subject', ''),
                                                       'owner': command['owner'],
                                                       'members': list(command.get('members', []))}
            return {}
        if action == 'channelreset':
            self.reset()
            return {}
        return None
