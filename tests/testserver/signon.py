"""Token login for the test chat server: the three outside sign-on platforms, served on the HTTPS
port, and the two local services a desktop hands the client its access token with (a plain HTTP
port on loopback, and "xol.desktop.frontend" on the session bus).

Every account has an access token ("token" in the configuration). A platform that is given a known
token answers with the account's login name without its leading "u" (the client signs in as "u" +
that number) and its password, in the platform's own reply form; an unknown token gets HTTP 401.
"""
import asyncio
import json
import threading
import urllib.parse

PLATFORMS = ('quellmarkyunpingtai', 'pretoxapingtai', 'ketrova')

QUELLMARK_PATH = '/api/sso/user'
PRETOXA_PATH = '/api/oauth/sso/'
KETROVA_PATH = '/WPKN_RHTTTS/cas/auth/authToken'


def discovery_sections(platform, host, port):
    """The parts of the discovery reply that offer token login through platform."""
    return {
        'token-login': platform,
        'quellmarkyunpingtai': {'host': host, 'port': port},
        'pretoxapingtai': {'host': host, 'port': port},
        'ketrova': {'token_host': host, 'token_port': port, 'push_host': host, 'push_port': port},
    }


def account_of(accounts, token):
    if not token:
        return None
    return next((a for a in accounts.values() if a.get('token') == token), None)


def _number(account):
    user = account['user']
    return user[1:] if user.startswith('u') else user


def answer(accounts, record, method, path, query, body):
    """(status, JSON text) for a sign-on platform request, None for any other path."""
    if path == QUELLMARK_PATH and method == 'POST':
        platform = 'quellmarkyunpingtai'
        form = dict(urllib.parse.parse_qsl(body.decode('utf-8', 'replace'), keep_blank_values=True))
        token = form.get('access_token', '')
    elif path.startswith(PRETOXA_PATH) and method == 'GET':
        platform = 'pretoxapingtai'
        token = urllib.parse.unquote(path[len(PRETOXA_PATH):])
    elif path == KETROVA_PATH and method == 'GET':
        platform = 'ketrova'
        token = query.get('token', '')
    else:
        return None
    account = account_of(accounts, token)
    record.append({'platform': platform, 'user': account['user'] if account else '', 'ok': account is not None})
    if account is None:
        return 401, json.dumps({'error': 'invalid token'})
    if platform == 'quellmarkyunpingtai':
        reply = {'mobile': _number(account), 'password': account['password']}
    elif platform == 'pretoxapingtai':
        reply = {'phone': _number(account), 'password': account['password']}
    else:
        reply = {'props': {'user': {'userBaseInfo': {
            'userId': account['user'], 'phoneNum': _number(account), 'userPassword': account['password']}}}}
    return 200, json.dumps(reply)


async def start_token_service(port, token):
    """The loopback token service: every request is answered with the token as the whole body."""
    async def on_request(reader, writer):
        try:
            await reader.readuntil(b'\r\n\r\n')
            data = token.encode('utf-8')
            writer.write(b'HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n'
                         b'Connection: close\r\n\r\n' % len(data) + data)
            await writer.drain()
        except (ConnectionError, asyncio.IncompleteReadError, asyncio.LimitOverrunError):
            pass
        finally:
            writer.close()

    return await asyncio.start_server(on_request, '127.0.0.1', port)


def start_bus_token_service(token):
    """"xol.desktop.frontend" on the session bus, answering getToken with the token, on a thread of
    its own. Raises when the bus or the name is not to be had."""
    import dbus
    import dbus.service
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()

    class Frontend(dbus.service.Object):
        @dbus.service.method('xol.desktop.frontend', in_signature='', out_signature='s')
        def getToken(self):
            return token

    name = dbus.service.BusName('xol.desktop.frontend', bus, do_not_queue=True)
    frontend = Frontend(bus, '/xol/desktop/frontend')
    loop = GLib.MainLoop()
    thread = threading.Thread(target=loop.run, name='bus-token-service', daemon=True)
    thread.start()
    return name, frontend, loop
