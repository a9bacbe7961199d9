#!/usr/bin/env python3
"""The desktop's login-token service, as the client sees it on the session bus.

Usage: token_service.py MODE [TOKEN]
  token TOKEN  answer getToken with TOKEN
  noargs       answer with an empty argument list
  error        answer with an error
  stall        answer only after 60 seconds
  slow TOKEN   answer with TOKEN after 1.5 seconds
  sender       answer with the unique bus name of the connection that asked
"""
import sys
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

MODE = sys.argv[1]
TOKEN = sys.argv[2] if len(sys.argv) > 2 else ""


class Frontend(dbus.service.Object):
    @dbus.service.method("xol.desktop.frontend", in_signature="", out_signature="s", sender_keyword="sender")
    def getToken(self, sender=None):
        if MODE == "sender":
            return sender
        if MODE == "stall":
            time.sleep(60)
        if MODE == "slow":
            time.sleep(1.5)
        if MODE == "error":
            raise dbus.exceptions.DBusException("no token for you", name="xol.desktop.frontend.Error.NoToken")
        return TOKEN


class NoArgsFrontend(dbus.service.Object):
    @dbus.service.method("xol.desktop.frontend", in_signature="", out_signature="")
    def getToken(self):
        return None


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = None
    for _ in range(50):
        try:
            name = dbus.service.BusName("xol.desktop.frontend", bus, do_not_queue=True)
            break
        except dbus.exceptions.NameExistsException:
            time.sleep(0.1)
    if name is None:
        print("name taken", flush=True)
        return 1
    if MODE == "noargs":
        NoArgsFrontend(bus, "/xol/desktop/frontend")
    else:
        Frontend(bus, "/xol/desktop/frontend")
    print("ready", flush=True)
    GLib.MainLoop().run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
