#!/usr/bin/env python3
"""Loopback HTTPS pages for the web-view tests: two origins on two ports with one certificate.

Origin "a" plays the application server, origin "b" a page elsewhere.
  a: GET /app/show_article?...   an article page: a link to origin b, a download link, and a script
                                 that reports (as /probe?...) whether the bridge is there and, when
                                 it is, the user information it gives
     GET /app/notice             a plain page of the application server
     GET /files/report.pdf       the file to download (PAGE_FILE_SIZE bytes of a fixed pattern)
     GET /away                   302 to origin b
  b: GET /page                   a page that also reports the bridge
Every request is appended to <data>/requests.jsonl with its origin, path and X-Access-Token.
Prints "READY <port a> <port b>" once both listen.
"""

import argparse
import json
import os
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FILE_SIZE = 256 * 1024
LOCK = threading.Lock()


def pattern(size):
    return bytes((i * 7 + (i >> 8)) & 0xFF for i in range(size))


FILE_BYTES = pattern(FILE_SIZE)


def probe_script():
    return (
        "<script>"
        "var kind = typeof pexiwebkitbridge; var info = '';"
        "if (kind == 'object') { pexiwebkitbridge.postLog('article page\\r\\nloaded');"
        " info = pexiwebkitbridge.getCurrentUserInfo(); }"
        "new Image().src = '/probe?bridge=' + kind + '&info=' + info;"
        "document.getElementById('status').textContent = 'Bridge: ' + kind;"
        "</script>"
    )


def article(other):
    return (
        "<html><head><meta charset='utf-8'><title>Quarterly notice</title><style>"
        "body{font-family:'Open Sans',sans-serif;margin:0;color:#333}"
        "a.block{display:block;height:180px;margin:0;padding:24px;box-sizing:border-box;"
        "text-decoration:none;font-size:20px}"
        "#out{background:#e3eef8;color:#1d5f99}#dl{background:#eef5e3;color:#3d6b12}"
        "p{margin:16px 24px}</style></head><body>"
        "<a class='block' id='out' href='%s/page'>Partner portal (another site)</a>"
        "<a class='block' id='dl' href='/files/report.pdf' download='report.pdf'>Download the quarterly report (PDF)</a>"
        "<p>Channel article of the application server, shown in the web view with the access token.</p>"
        "<p id='status'></p>%s</body></html>" % (other, probe_script())
    ).encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, fmt, *args):
        pass

    def record(self):
        entry = {'origin': self.server.origin, 'path': self.path,
                 'token': self.headers.get('X-Access-Token', '')}
        with LOCK:
            with open(os.path.join(self.server.data, 'requests.jsonl'), 'a') as f:
                f.write(json.dumps(entry) + '\n')

    def answer(self, code, body=b'', content_type='text/html; charset=utf-8', headers=None):
        self.send_response(code)
        self.send_header('Content-Type', content_type)
        self.send_header('Content-Length', str(len(body)))
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.end_headers()
        if body:
            self.wfile.write(body)

    def do_GET(self):
        self.record()
        path = self.path.split('?')[0]
        if self.server.origin == 'a':
            if path == '/app/show_article':
                return self.answer(200, article(self.server.other))
            if path == '/app/notice':
                return self.answer(200, b"<html><body><p id='status'></p>" + probe_script().encode() + b"</body></html>")
            if path == '/files/report.pdf':
                return self.answer(200, FILE_BYTES, 'application/pdf')
            if path == '/away':
                return self.answer(302, b'', headers={'Location': self.server.other + '/page'})
        elif path == '/page':
            return self.answer(200, b"<html><body><p id='status'></p>" + probe_script().encode() + b"</body></html>")
        if path == '/probe':
            return self.answer(204)
        return self.answer(404, b'no such page')


def serve(origin, data, context):
    server = ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    server.daemon_threads = True
    server.origin = origin
    server.data = data
    server.socket = context.wrap_socket(server.socket, server_side=True)
    return server


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--data', required=True)
    parser.add_argument('--cert', required=True)
    parser.add_argument('--key', required=True)
    args = parser.parse_args()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    a = serve('a', args.data, context)
    b = serve('b', args.data, context)
    a.other = 'https://127.0.0.1:%d' % b.server_address[1]
    b.other = 'https://127.0.0.1:%d' % a.server_address[1]
    for server in (a, b):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print('READY %d %d' % (a.server_address[1], b.server_address[1]), flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == '__main__':
    sys.exit(main())
