#!/usr/bin/env python3
"""The token service on the loopback address, as the client sees it: a plain HTTP GET whose whole
reply body is the access token.

Usage: token_http.py PORT MODE [BODY]
  answer BODY  answer every GET with BODY
  stall        accept connections and never answer
Writes "ready" once it listens and "GET <path>" for every request it reads.
"""
import http.server
import socket
import sys

PORT = int(sys.argv[1])
MODE = sys.argv[2]
BODY = sys.argv[3].encode("utf-8") if len(sys.argv) > 3 else b""


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        print("GET " + self.path, flush=True)
        self.send_response(200)
        self.send_header("Content-Length", str(len(BODY)))
        self.end_headers()
        self.wfile.write(BODY)

    def log_message(self, *args):
        pass


def stall():
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", PORT))
    server.listen(8)
    print("ready", flush=True)
    held = []
    while True:
        connection, _ = server.accept()
        held.append(connection)
        print("GET (stalled)", flush=True)


if MODE == "stall":
    stall()
else:
    http.server.HTTPServer.allow_reuse_address = True
    server = http.server.HTTPServer(("127.0.0.1", PORT), Handler)
    print("ready", flush=True)
    server.serve_forever()
