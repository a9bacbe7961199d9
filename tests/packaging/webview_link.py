#!/usr/bin/env python3
"""Stands in for the client on the web view's link, to open a page in an installed web view:

  webview_link.py FOLDER SOCKET_DIR LANG_FILE PAGE_URL

FOLDER is the web-view program's folder as that program sees it (the socket's name comes from it),
SOCKET_DIR where the socket file goes: the private runtime folder the program is given
(XDG_RUNTIME_DIR), as the host sees it. When the program connects, the
configuration goes out as the client sends it, with the toolbar's labels of LANG_FILE (the
client's Chinese texts), then an article's flags and PAGE_URL to show. Prints the labels on one
line, "shown" once the page was sent, and ends when the program leaves or after ten minutes.
"""
import base64
import hashlib
import os
import re
import socket
import sys

# The labels of the toolbar (as the client sends them) and their language keys.
LABELS = [
    ("refreshText", "lng_channel_webbroswer_title_refresh"),
    ("collectText", "lng_channel_webbroswer_title_favor"),
    ("shareText", "lng_channel_webbroswer_title_share"),
    ("webFileText", "lng_channel_webbroswer_title_webfile"),
    ("channelText", "lng_channel_webbroswer_title_channel"),
]
SUFFIX = "-ChannelWebBroswerProcess"


def frame(prefix, command, value):
    return "%s:%s:%s;" % (prefix, command, base64.b64encode(value.encode("utf-8")).decode("ascii"))


def main():
    folder, socket_dir, lang_file, page = sys.argv[1:5]
    texts = dict(re.findall(r'^"(lng_[a-z_]+)" = "(.*)";$', open(lang_file, encoding="utf-8").read(), re.M))
    labels = [(key, texts[name]) for key, name in LABELS]
    name = hashlib.md5(folder.encode()).hexdigest() + SUFFIX
    # The full path may be longer than a socket address holds: bound from its folder.
    os.chdir(socket_dir)
    if os.path.exists(name):
        os.remove(name)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(name)
    server.listen(1)
    server.settimeout(600)
    print(" ".join(text for _, text in labels), flush=True)
    try:
        connection, _ = server.accept()
    except socket.timeout:
        return 1
    frames = [frame("config", "titleBackgroundColor", "119,119,119,255"), frame("config", "title", "PexiChat")]
    frames += [frame("config", key, text) for key, text in labels]
    frames += [frame("config", "accessToken", ""),
               frame("event", "updateOpenOutside", "false"), frame("event", "updateCheckChannel", "true"),
               frame("event", "updateStoreToPexi", "true"), frame("event", "updateShareToFriend", "true"),
               frame("event", "showUrl", page)]
    connection.sendall("".join(frames).encode("ascii"))
    print("shown", flush=True)
    connection.settimeout(600)
    try:
        while connection.recv(4096):
            pass
    except OSError:
        pass
    os.remove(name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
