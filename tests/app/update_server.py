#!/usr/bin/env python3
"""The application server's update answers and package downloads, over HTTPS on loopback.

Usage: update_server.py PORT CERT KEY FOLDER
Routes:
  /app/firmware/upgrade  the body of FOLDER/check.json (Content-Type application/json)
  /pkg/NAME              the file FOLDER/NAME with its length
  /nolength/NAME         the file FOLDER/NAME without a length; the connection then closes
  /redirect?to=URL       302 to URL
  /redirect-nolocation   302 without a Location
  /loop                  302 to /loop
  /missing               404
  /slow                  headers of a 1 MB answer, then nothing for a minute
  /junk?declare=N&send=M M bytes of junk under a length of N (-1: none, the connection then
                         closes); a client that stops reading ends it
Prints "ready" once it listens and, for every request, "REQ <path> token=<X-Access-Token or ->".
"""
import http.server
import os
import ssl
import sys
import time
import urllib.parse

PORT = int(sys.argv[1])
CERT, KEY, FOLDER = sys.argv[2], sys.argv[3], sys.argv[4]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, code, body, content_type="application/octet-stream", length=True):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        if length:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        token = self.headers.get("X-Access-Token", "-")
        print("REQ %s token=%s" % (self.path, token), flush=True)
        url = urllib.parse.urlsplit(self.path)
        path = url.path
        if path == "/app/firmware/upgrade":
            with open(os.path.join(FOLDER, "check.json"), "rb") as f:
                self.send_body(200, f.read(), "application/json")
        elif path.startswith("/pkg/") or path.startswith("/nolength/"):
            name = os.path.basename(path)
            try:
                with open(os.path.join(FOLDER, name), "rb") as f:
                    data = f.read()
            except OSError:
                self.send_body(404, b"no such package")
                return
            self.send_body(200, data, length=path.startswith("/pkg/"))
        elif path == "/redirect":
            target = urllib.parse.parse_qs(url.query)["to"][0]
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/redirect-nolocation":
            self.send_response(302)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/loop":
            self.send_response(302)
            self.send_header("Location", "/loop")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/slow":
            self.send_response(200)
            self.send_header("Content-Length", str(1 << 20))
            self.end_headers()
            self.wfile.write(b"x" * 100000)
            self.wfile.flush()
            time.sleep(60)
        elif path == "/junk":
            query = urllib.parse.parse_qs(url.query)
            declare, send = int(query["declare"][0]), int(query["send"][0])
            self.send_response(200)
            if declare >= 0:
                self.send_header("Content-Length", str(declare))
            else:
                self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            piece = b"\x5a" * 65536
            try:
                while send > 0:
                    self.wfile.write(piece[:send])
                    send -= len(piece)
                self.wfile.flush()
            except OSError:
                pass
        else:
            self.send_body(404, b"not found")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server(("127.0.0.1", PORT), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(CERT, KEY)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("ready", flush=True)
server.serve_forever()
