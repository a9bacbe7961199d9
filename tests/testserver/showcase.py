"""What the server offers with --showcase, as scripts/try.sh starts it: beyond the tests' defaults,
every screen of the client has something to show. The discovery reply switches the top articles on
(the channel "News" has two), the global parameters switch the workspace on (its default reply has
one application), and the organisation's users stand in their departments: Alice and Bob in "Head
office", Carol in its "Research", as the department list counts them (the users of a branch), each
with a department group and a duty in the profile. The channels ("News", "Sport news") and bots
("Helper", "Weather helper") of the catalogue are found by the channel and bot boxes' searches; each
channel's history lists articles published over the days before, at working hours (the two newest of
"News" are its top articles); the articles' pages are
served, and with a storage server their title pictures are put on it, and so is the organisation's
logo, whose address the discovery reply names.

The accounts are named as the service names them, "u" and the phone number (ALICE, BOB, CAROL),
so that what a user types on the login screens (the phone number) is the account, and the phone
the settings page reads off the account is the number typed; the tests' accounts (u1001 and on)
are left as they are.

Channels and bots are offered by the client only where the discovery reply names no outside
sign-on platform: start the server with --token-platform none for them (the clients then sign in
with their passwords, not with a token).
"""
import datetime
import json
import threading
import time

from articles import picture_png, upload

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
# The channels' articles, newest first, each with a page and a title picture: (id, channel id,
# channel name, title, digest, published so many days before the server's day, at this local time).
ARTICLES = [
    ('news-welcome', 'ch_news', 'News', 'Welcome to PexiChat',
     'Chats, groups, channels and bots of the whole organisation in one window.', 1, '16:25'),
    ('sport-run', 'ch_sport', 'Sport news', 'Company run on Saturday', 'Five kilometres along the river, start at nine.',
     1, '11:08'),
    ('news-office', 'ch_news', 'News', 'Head office and Research move together',
     'From Monday both departments share the third floor.', 2, '09:42'),
    ('sport-table-tennis', 'ch_sport', 'Sport news', 'Table tennis finals in the lobby',
     'Research against Front desk, Thursday after work.', 4, '17:51'),
    ('news-canteen', 'ch_news', 'News', 'The canteen opens at half past eleven',
     'Lunch starts earlier from next week; the menu is on the first floor.', 5, '10:16'),
    ('news-holidays', 'ch_news', 'News', 'Holiday calendar for next year',
     'The office is closed on the public holidays and the two days after the new year.', 9, '14:33'),
]
TOP_ARTICLES_OF_NEWS = 2
# The organisation's logo, kept on the storage server as a deployment keeps it; the discovery
# reply names its address, and the server box shows it.
LOGO_KEY = 'organisation-logo'
LOGO_SIZE = (160, 160)


def articles(now=None):
    """The articles with their times, in the local time of the server's day."""
    today = datetime.date.fromtimestamp(now if now is not None else time.time())
    result = []
    for article_id, channel, name, title, digest, days, clock in ARTICLES:
        hours, minutes = (int(part) for part in clock.split(':'))
        day = today - datetime.timedelta(days=days)
        published = datetime.datetime(day.year, day.month, day.day, hours, minutes)
        result.append({'article_id': article_id, 'channel_inner_id': channel, 'channel_name': name, 'title': title,
                       'digest': digest, 'title_img_key': article_id + '-picture',
                       'update_time': int(time.mktime(published.timetuple())) * 1000, 'allow_forwarding': True})
    return result


# Where each stands, as their profiles and the settings page show it: department, department group
# and duty.
PLACES = {
    ALICE: {'departmentId': 1, 'group': 'Front desk', 'duty': 'Office manager'},
    BOB: {'departmentId': 1, 'group': 'Front desk', 'duty': 'Assistant'},
    CAROL: {'departmentId': 2, 'group': 'Lab', 'duty': 'Engineer'},
}


def apply(server):
    discovery = server.discovery_body

    storage = server.cfg.get('storage_url')

    def discovery_body():
        body = json.loads(discovery())
        body['functioninfo']['top_article'] = True
        if storage:
            body['serverinfo']['logo_url'] = storage + '/files/' + LOGO_KEY
        return json.dumps(body)

    server.discovery_body = discovery_body
    if storage:
        logo = picture_png(LOGO_KEY, LOGO_SIZE)
        threading.Thread(target=lambda: upload(storage, LOGO_KEY, logo, time.time() + 60), name='logo',
                         daemon=True).start()

    fill_global = server.settings.fill_global

    def fill(params):
        fill_global(params)
        params.workspace.func_open = True

    server.settings.fill_global = fill
    server.services.departments['list'] = DEPARTMENTS
    server.organisation.control({'action': 'organisation', 'members': MEMBERS})
    server.directory.control({'action': 'places', 'places': PLACES})
    published = articles()
    server.channels.control({'action': 'articlehistory', 'articles': published})
    news = [a for a in published if a['channel_inner_id'] == 'ch_news']
    server.channels.control({'action': 'toparticles', 'articles': news[:TOP_ARTICLES_OF_NEWS]})
    # The articles' title pictures onto the storage server, when there is one.
    server.articles.publish_pictures()
