#!/usr/bin/python3
# A Secret Service on the session bus for the tests, where a real keyring would show its prompt:
# no collection exists, creating the default one asks through a prompt that the "user" answers
# after --delay-ms, accepting or dismissing it (--prompt; Reset(answer) of org.pexichat.TestKeyring
# on /org/freedesktop/secrets forgets every collection and sets the next answers). Plain
# sessions only. Prints one line per event on standard output: "secretservice ready",
# "prompt <n>", "completed <accepted|dismissed>", "stored <json: label, attributes, secret length>",
# "deleted <path>".

import argparse
import json

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

SERVICE = 'org.freedesktop.Secret.Service'
COLLECTION = 'org.freedesktop.Secret.Collection'
ITEM = 'org.freedesktop.Secret.Item'
PROMPT = 'org.freedesktop.Secret.Prompt'
PROPERTIES = 'org.freedesktop.DBus.Properties'
BASE = '/org/freedesktop/secrets'
ALIASES = BASE + '/aliases'
CONTROL = 'org.pexichat.TestKeyring'


def say(*words):
    print(' '.join(str(w) for w in words), flush=True)


class WithProperties(dbus.service.Object):
    def properties(self):
        return {}

    @dbus.service.method(PROPERTIES, in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        return self.properties()[name]

    @dbus.service.method(PROPERTIES, in_signature='s', out_signature='a{sv}')
    def GetAll(self, interface):
        return self.properties()

    @dbus.service.method(PROPERTIES, in_signature='ssv')
    def Set(self, interface, name, value):
        pass


class Item(WithProperties):
    def __init__(self, bus, path, collection, label, attributes, secret):
        super().__init__(bus, path)
        self.path, self.collection = path, collection
        self.label, self.attributes, self.secret = label, attributes, secret

    def properties(self):
        return {'Label': dbus.String(self.label), 'Attributes': dbus.Dictionary(self.attributes, signature='ss'),
                'Locked': dbus.Boolean(False), 'Created': dbus.UInt64(0), 'Modified': dbus.UInt64(0)}

    @dbus.service.method(ITEM, in_signature='', out_signature='o')
    def Delete(self):
        self.collection.items.remove(self)
        self.remove_from_connection()
        say('deleted', self.path)
        return dbus.ObjectPath('/')


class NoAlias(dbus.service.FallbackObject):
    """What an alias without a collection answers, as the keyrings do: no such object."""

    @dbus.service.method(COLLECTION, in_signature='a{sv}(oayays)b', out_signature='oo')
    def CreateItem(self, properties, secret, replace):
        raise dbus.exceptions.DBusException('no such collection', name='org.freedesktop.Secret.Error.NoSuchObject')


class Collection(WithProperties):
    SUPPORTS_MULTIPLE_OBJECT_PATHS = True

    def __init__(self, bus, path, label):
        super().__init__(bus, path)
        self.bus, self.path, self.label, self.items, self.next = bus, path, label, [], 1

    def drop(self):
        for item in self.items:
            item.remove_from_connection()
        self.remove_from_connection()

    def properties(self):
        return {'Label': dbus.String(self.label), 'Locked': dbus.Boolean(False),
                'Items': dbus.Array([dbus.ObjectPath(i.path) for i in self.items], signature='o'),
                'Created': dbus.UInt64(0), 'Modified': dbus.UInt64(0)}

    @dbus.service.method(COLLECTION, in_signature='a{sv}(oayays)b', out_signature='oo')
    def CreateItem(self, properties, secret, replace):
        attributes = {str(k): str(v) for k, v in properties.get(ITEM + '.Attributes', {}).items()}
        label = str(properties.get(ITEM + '.Label', ''))
        value = bytes(secret[2])
        if replace:
            for item in [i for i in self.items if i.attributes == attributes]:
                item.Delete()
        item = Item(self.bus, '%s/%d' % (self.path, self.next), self, label, attributes, value)
        self.next += 1
        self.items.append(item)
        say('stored', json.dumps({'label': label, 'attributes': attributes, 'secretLength': len(value),
                                  'contentType': str(secret[3])}, sort_keys=True))
        return dbus.ObjectPath(item.path), dbus.ObjectPath('/')


class Prompt(dbus.service.Object):
    def __init__(self, bus, path, service, answer):
        super().__init__(bus, path)
        self.service, self.answer, self.done = service, answer, False

    @dbus.service.method(PROMPT, in_signature='s', out_signature='')
    def Prompt(self, window):
        self.service.prompts += 1
        say('prompt', self.service.prompts)
        GLib.timeout_add(self.service.delay, self.finish, self.service.mode == 'dismiss')

    @dbus.service.method(PROMPT, in_signature='', out_signature='')
    def Dismiss(self):
        self.finish(True)

    def finish(self, dismissed):
        if self.done:
            return False
        self.done = True
        result = dbus.String('', variant_level=1) if dismissed else self.answer()
        say('completed', 'dismissed' if dismissed else 'accepted')
        self.Completed(dismissed, result)
        return False

    @dbus.service.signal(PROMPT, signature='bv')
    def Completed(self, dismissed, result):
        pass


class Service(WithProperties):
    def __init__(self, bus, mode, delay):
        super().__init__(bus, BASE)
        self.bus, self.mode, self.delay = bus, mode, delay
        self.collections, self.aliases, self.sessions, self.prompts, self.next = [], {}, 0, 0, 1

    def properties(self):
        return {'Collections': dbus.Array([dbus.ObjectPath(c.path) for c in self.collections], signature='o')}

    def items(self):
        return [i for c in self.collections for i in c.items]

    @dbus.service.method(SERVICE, in_signature='sv', out_signature='vo')
    def OpenSession(self, algorithm, data):
        if algorithm != 'plain':
            raise dbus.exceptions.DBusException('only plain', name='org.freedesktop.DBus.Error.NotSupported')
        self.sessions += 1
        return dbus.String('', variant_level=1), dbus.ObjectPath('%s/session/s%d' % (BASE, self.sessions))

    @dbus.service.method(SERVICE, in_signature='a{sv}s', out_signature='oo')
    def CreateCollection(self, properties, alias):
        label = str(properties.get(COLLECTION + '.Label', ''))

        def create():
            collection = Collection(self.bus, '%s/collection/c%d' % (BASE, len(self.collections) + 1), label)
            self.collections.append(collection)
            if alias:
                self.SetAlias(alias, collection.path)
            return dbus.ObjectPath(collection.path, variant_level=1)

        prompt = Prompt(self.bus, '%s/prompt/p%d' % (BASE, self.next), self, create)
        self.next += 1
        return dbus.ObjectPath('/'), dbus.ObjectPath(prompt._object_path)

    @dbus.service.method(SERVICE, in_signature='s', out_signature='o')
    def ReadAlias(self, name):
        collection = self.aliases.get(str(name))
        return dbus.ObjectPath(collection.path if collection else '/')

    @dbus.service.method(SERVICE, in_signature='so', out_signature='')
    def SetAlias(self, name, path):
        for collection in self.collections:
            if collection.path == str(path):
                self.aliases[str(name)] = collection
                collection.add_to_connection(self.bus, ALIASES + '/' + str(name))

    @dbus.service.method(CONTROL, in_signature='s', out_signature='')
    def Reset(self, answer):
        for collection in self.collections:
            collection.drop()
        self.collections, self.aliases, self.prompts, self.mode = [], {}, 0, str(answer)
        say('reset', answer)

    @dbus.service.method(SERVICE, in_signature='a{ss}', out_signature='aoao')
    def SearchItems(self, attributes):
        wanted = {str(k): str(v) for k, v in attributes.items()}
        found = [dbus.ObjectPath(i.path) for i in self.items()
                 if all(i.attributes.get(k) == v for k, v in wanted.items())]
        return dbus.Array(found, signature='o'), dbus.Array([], signature='o')

    @dbus.service.method(SERVICE, in_signature='ao', out_signature='aoo')
    def Unlock(self, objects):
        return dbus.Array(objects, signature='o'), dbus.ObjectPath('/')

    @dbus.service.method(SERVICE, in_signature='aoo', out_signature='a{o(oayays)}')
    def GetSecrets(self, items, session):
        result = {}
        for item in self.items():
            if item.path in [str(p) for p in items]:
                result[dbus.ObjectPath(item.path)] = (session, dbus.ByteArray(b''), dbus.ByteArray(item.secret),
                                                      'text/plain')
        return dbus.Dictionary(result, signature='o(oayays)')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--prompt', choices=['accept', 'dismiss'], default='accept')
    parser.add_argument('--delay-ms', type=int, default=1500)
    args = parser.parse_args()
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    service = Service(bus, args.prompt, args.delay_ms)
    aliases = NoAlias(bus, ALIASES)
    name = dbus.service.BusName('org.freedesktop.secrets', bus, do_not_queue=True)
    say('secretservice ready')
    loop = GLib.MainLoop()
    loop.run()
    del name, service, aliases


if __name__ == '__main__':
    main()
