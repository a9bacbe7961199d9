"""What the server offers with --showcase, as scripts/try.sh starts it: beyond the tests' defaults,
every screen of the client has something to show. The discovery reply switches the top articles on
(the channel "News" has two), the global parameters switch the workspace on (its default reply has
one application), and the organisation's users stand in their departments: Alice and Bob in "Head
office", Carol in its "Research", as the department list counts them (the users of a branch), each
with a department group and a duty in the profile. The channels ("News", "Sport news") and bots
("Helper", "Weather helper") of the catalogue are found by the channel and bot boxes' searches; the
articles' pages are served, and with a storage server their title pictures are put on it.

The accounts are named as the service names them, "u" and the phone number (ALICE, BOB, CAROL),
so that what a user types on the login screens (the phone number) is the account, and the phone
the settings page reads off the account is the number typed; the tests' accounts (u1001 and on)
are left as they are.

Channels and bots are offered by the client only where the discovery reply names no outside
sign-on platform: start the server with --token-platform none for them (the clients then sign in
with their passwords, not with a token).
"""
import json

ALICE, BOB, CAROL = 'u13800000001', 'u13800000002', 'u13800000003'
GROUP = ALICE + '_1'
# What replaces the tests' accounts, friends and group (--config still goes over it).
CONFIG = {
    'accounts': [
        {'user': ALICE, 'password': 'alice-pass', 'phone': '13800000001', 'code': '24680', 'nickname': 'Alice',
         'idcard': 'TEST-ID-0001', 'token': 'alice-token'},
        {'user': BOB, 'password': 'bob-pass', 'phone': '13800000002', 'code': '24680', 'nickname': 'Bob',
         'token': 'bob-token'},
        {'user': CAROL, 'password': 'carol-pass', 'phone': '13800000003', 'code': '24680', 'nickname': 'Carol',
         'token': 'carol-token'},
    ],
    'friends': [[ALICE, BOB], [ALICE, CAROL], [BOB, CAROL]],
    'bundles_in_sync': [BOB],
    'groups': [{'id': GROUP, 'subject': 'Test group', 'owner': ALICE, 'members': [ALICE, BOB, CAROL]}],
}

# The departments and their members, as organisation.py lays them out; a department counts the
# users of its branch.
DEPARTMENTS = [
    {'department_id': 1, 'name': 'Head office', 'count': 3, 'parent_department_id': 0},
    {'department_id': 2, 'name': 'Research', 'count': 1, 'parent_department_id': 1},
]
MEMBERS = {'0': [], '1': [ALICE, BOB], '2': [CAROL]}
# The top articles of "News", each with a page and a title picture.
TOP_ARTICLES = [
    {'article_id': 'news-welcome', 'channel_inner_id': 'ch_news', 'channel_name': 'News', 'title': 'Welcome to PexiChat',
     'digest': 'Chats, groups, channels and bots of the whole organisation in one window.',
     'title_img_key': 'news-welcome-picture', 'update_time': 1767225600000, 'allow_forwarding': True},
    {'article_id': 'news-office', 'channel_inner_id': 'ch_news', 'channel_name': 'News',
     'title': 'Head office and Research move together',
     'digest': 'From Monday both departments share the third floor.',
     'title_img_key': 'news-office-picture', 'update_time': 1767139200000, 'allow_forwarding': True},
]
# Where each stands, as their profiles and the settings page show it: department, department group
# and duty.
PLACES = {
    ALICE: {'departmentId': 1, 'group': 'Front desk', 'duty': 'Office manager'},
    BOB: {'departmentId': 1, 'group': 'Front desk', 'duty': 'Assistant'},
    CAROL: {'departmentId': 2, 'group': 'Lab', 'duty': 'Engineer'},
}


def apply(server):
    discovery = server.discovery_body

    def discovery_body():
        body = json.loads(discovery())
        body['functioninfo']['top_article'] = True
        return json.dumps(body)

    server.discovery_body = discovery_body

    fill_global = server.settings.fill_global

    def fill(params):
        fill_global(params)
        params.workspace.func_open = True

    server.settings.fill_global = fill
    server.services.departments['list'] = DEPARTMENTS
    server.organisation.control({'action': 'organisation', 'members': MEMBERS})
    server.directory.control({'action': 'places', 'places': PLACES})
    server.channels.control({'action': 'toparticles', 'articles': TOP_ARTICLES})
    # The articles' title pictures onto the storage server, when there is one.
    server.articles.publish_pictures()
