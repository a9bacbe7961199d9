"""The application-server calls of the login screens: the desktop login (a code for the mobile app),
the directory login, the password reset and the self-registration, each answered as the client's
login steps expect it.

The login screens name an account "u" followed by its phone number's digits; the test accounts
also answer to their own user names.
"""
import hashlib
import json
import urllib.parse
import uuid

UNKNOWN_USER = 131473


def account_for(accounts, name):
    """The user name of the account that name means: the user name itself, the phone number, or
    "u" followed by the phone number. None when no account matches."""
    if name in accounts:
        return name
    digits = name[1:] if name.startswith('u') else name
    for user, account in accounts.items():
        if digits and account.get('phone') == digits:
            return user
    return None


def login_code(account):
    """The code of a desktop login to the account."""
    return account.get('code') or LOGIN_CODE


def desktop_login(state, query):
    """GET /app/desktopLogin: a desktop-login session for the account, whose code the user reads
    on the mobile app (here: the account's "code")."""
    user = account_for(state.accounts, query.get('username', ''))
    if user is None:
        return json.dumps({'return_code': UNKNOWN_USER, 'description': ''})
    session = uuid.uuid4().hex
    state.login_sessions[session] = user
    return json.dumps({'return_code': 0, 'description': '', 'sessionId': session})


def directory_user(accounts, directory_id):
    """The account of a directory ID: an account's own "pexiid", else its nickname in lower case."""
    for user, account in accounts.items():
        if directory_id and directory_id == account.get('pexiid', account.get('nickname', '').lower()):
            return user
    return None


def get_user(state, body):
    """POST /app/get_user (type=pexiid&key=ID&passwd=PW): the service user name of a directory
    account whose password matches."""
    form = dict(urllib.parse.parse_qsl(body.decode('utf-8', 'replace'), keep_blank_values=True))
    state.record.setdefault('directory', []).append({'type': form.get('type', ''), 'key': form.get('key', ''),
                                                     'password_ok': False})
    user = directory_user(state.accounts, form.get('key', ''))
    if form.get('type') != 'pexiid' or user is None:
        return json.dumps({'return_code': 1, 'description': 'Unknown Pexi ID'})
    if form.get('passwd') != state.accounts[user]['password']:
        return json.dumps({'return_code': 2, 'description': 'Wrong Pexi ID password'})
    state.record['directory'][-1]['password_ok'] = True
    return json.dumps({'return_code': 0, 'description': '', 'user_name': state.accounts[user].get('directory_name', user)})


# The code every SMS of the test server carries (sign-up and password reset).
SMS_CODE = '13579'
# The code the mobile app shows for a desktop login: an account's own "code", else this one (an
# account made by sign-up, or kept from before accounts had one).
LOGIN_CODE = '24680'
WRONG_SMS_CODE = 65541


def form_of(body):
    return dict(urllib.parse.parse_qsl(body.decode('utf-8', 'replace'), keep_blank_values=True))


def requests_of(state):
    if not hasattr(state, 'signin_requests'):
        state.signin_requests = {}  # reqid -> {'kind', 'user', 'phone', 'verified'}
    return state.signin_requests


def reset_request(state, method, body):
    """GET /app/reset_pwd_req opens a reset request; POST with reqid and username binds the account
    to it and "sends" the SMS code."""
    requests = requests_of(state)
    if method == 'GET':
        reqid = uuid.uuid4().hex
        requests[reqid] = {'kind': 'reset', 'user': None}
        return json.dumps({'return_code': 0, 'description': '', 'reqid': reqid})
    form = form_of(body)
    request = requests.get(form.get('reqid', ''))
    if request is None or request['kind'] != 'reset':
        return json.dumps({'return_code': 3, 'description': 'Unknown request'})
    user = account_for(state.accounts, form.get('username', ''))
    if user is None:
        return json.dumps({'return_code': UNKNOWN_USER, 'description': 'User does not exists.'})
    request['user'] = user
    state.record.setdefault('sms', []).append({'kind': 'reset', 'user': user})
    return json.dumps({'return_code': 0, 'description': ''})


def reset_submit(state, body):
    """POST /app/reset_pwd_submit (reqid, smscode, password): the account's new password."""
    form = form_of(body)
    request = requests_of(state).get(form.get('reqid', ''))
    if request is None or request['kind'] != 'reset' or request['user'] is None:
        return json.dumps({'return_code': 3, 'description': 'Unknown request'})
    if form.get('smscode') != SMS_CODE:
        return json.dumps({'return_code': WRONG_SMS_CODE, 'description': 'Wrong verification code'})
    state.accounts[request['user']]['password'] = form.get('password', '')
    state.record.setdefault('resets', []).append({'user': request['user']})
    del requests_of(state)[form['reqid']]
    return json.dumps({'return_code': 0, 'description': ''})


def register_request(state, query):
    """GET /app/register_user?username=u<11 digits>: a registration request for a phone number
    nobody uses yet; the SMS code goes to that phone."""
    name = query.get('username', '')
    digits = name[1:]
    if not (name.startswith('u') and len(digits) == 11 and digits.isdigit()):
        return json.dumps({'return_code': 4, 'description': 'The form of phone number is wrong'})
    if account_for(state.accounts, name) is not None:
        return json.dumps({'return_code': 5, 'description': 'The phone number is registered already'})
    reqid = uuid.uuid4().hex
    requests_of(state)[reqid] = {'kind': 'signup', 'user': name, 'verified': False}
    state.record.setdefault('sms', []).append({'kind': 'signup', 'user': name})
    return json.dumps({'return_code': 0, 'description': '', 'reqid': reqid})


def register_verify(state, body):
    """POST /app/register_verify_smscode (reqid, smscode): the phone number is the user's."""
    form = form_of(body)
    request = requests_of(state).get(form.get('reqid', ''))
    if request is None or request['kind'] != 'signup':
        return json.dumps({'return_code': 3, 'description': 'Unknown request'})
    if form.get('smscode') != SMS_CODE:
        return json.dumps({'return_code': WRONG_SMS_CODE, 'description': 'Wrong verification code'})
    request['verified'] = True
    return json.dumps({'return_code': 0, 'description': ''})


REGISTER_FIELDS = ['reqid', 'password', 'name', 'app_plt', 'app_ver', 'nickname', 'sex', 'sn', 'passcode',
                   'keydata', 'ver']


def register_user(state, body):
    """POST /app/register_user (the 11 fields in their order): the new account, which then signs in
    with its password; its key passcode is kept as the digest the client sent."""
    pairs = urllib.parse.parse_qsl(body.decode('utf-8', 'replace'), keep_blank_values=True)
    form = dict(pairs)
    request = requests_of(state).get(form.get('reqid', ''))
    if request is None or request['kind'] != 'signup' or not request['verified']:
        return json.dumps({'return_code': 3, 'description': 'Unknown request'})
    if [key for key, _ in pairs] != REGISTER_FIELDS or form['name'] != request['user']:
        return json.dumps({'return_code': 6, 'description': 'Bad registration form'})
    user = form['name']
    state.accounts[user] = {'user': user, 'password': form['password'], 'phone': user[1:], 'code': LOGIN_CODE,
                            'nickname': form['nickname'], 'sex': form['sex'], 'passcode_md5': form['passcode']}
    if form['passcode'] and form['sn']:
        # The passcode guards the software key whose serial the form names: the service binds it.
        state.accounts[user]['binding_id'] = form['sn']
    state.friends.setdefault(user, set())
    state.versions.setdefault(user, [1, 1, 1, 1, 1, 1, 1])
    state.record.setdefault('registrations', []).append(
        {k: v for k, v in form.items() if k not in ('password', 'passcode')})
    del requests_of(state)[form['reqid']]
    return json.dumps({'return_code': 0, 'description': ''})


def answer(state, method, path, query, body):
    """The reply body of a login-screen call, or None when path is not one of them."""
    if path == '/app/desktopLogin':
        return desktop_login(state, query)
    if path == '/app/get_user' and method == 'POST':
        return get_user(state, body)
    if path == '/app/register_user':
        return register_request(state, query) if method == 'GET' else register_user(state, body)
    if path == '/app/register_verify_smscode' and method == 'POST':
        return register_verify(state, body)
    if path == '/app/reset_pwd_req':
        return reset_request(state, method, body)
    if path == '/app/reset_pwd_submit' and method == 'POST':
        return reset_submit(state, body)
    return None


def software_key_serial(user):
    """The serial of the software key the service keeps for an account with a key passcode."""
    return 'pexi.sw_S' + hashlib.md5(user.encode()).hexdigest()[:11]


def binding_of(user, account):
    """The id of the key bound to an account with a key passcode: the serial its sign-up sent, else
    the account's software key."""
    return account.get('binding_id') or software_key_serial(user)


def vorin_query(server, conn, payload):
    """The "queryvorindata" IQ: the key data of an account with a key passcode ("passcode" in its
    configuration, or the digest its sign-up sent), the passcode as its MD5 digest; return code 1 for
    an account without one."""
    request = server.parse_req(payload, server.pb.OfVorinDataRequestForQR())
    name = request.username.split('@', 1)[0]
    user = account_for(server.state.accounts, name)
    server.state.record.setdefault('vorin', []).append({'user': user or name})
    reply = server.pb.OfVorinDataResponse()
    account = server.state.accounts.get(user, {}) if user else {}
    digest = account.get('passcode_md5') or (hashlib.md5(account['passcode'].encode('utf-8')).hexdigest()
                                             if 'passcode' in account else None)
    if digest is None:
        reply.result.return_code = 1
        reply.result.description = 'no key data'
        return server.b64(reply)
    server.ok(reply)
    reply.vorinData.username = request.username
    reply.vorinData.sn = binding_of(user, account)
    reply.vorinData.passcode = digest
    reply.vorinData.keydata = ''
    return server.b64(reply)


def control(state, command):
    """The control action "account" changes or adds fields of an account ("user" names it; e.g.
    "passcode" gives it a key passcode, "password" a new password). None for other actions."""
    if command.get('action') != 'account':
        return None
    user = account_for(state.accounts, command.get('user', ''))
    if user is None:
        raise ValueError('unknown account %r' % command.get('user'))
    state.accounts[user].update({k: v for k, v in command.items() if k not in ('action', 'user')})
    return {}
