#!/usr/bin/env python3
"""Loopback stand-in for the storage services and the application server of the cloud file tests.

One HTTP(S) server, all roles by path:
  POST /upload[/status/<code>]            token back end: multipart form (token, key, file); the
                                          file part is stored under store/<key>
  POST /<fid>                             chunked back end: one part, stored under store/<fid>
  POST /<fid>?cm=true                     manifest: the chunks it names are joined into store/<fid>
  GET  /app/seaweedfsdownload?fid=&retryCount=   302 to <redirect base>/files/<fid>
  GET  /files/<name>                      the stored file, 404 when missing
  GET  /redirect/<n>/<name>               n redirects (301, then 302 on the last hop, relative) to /files/<name>
  GET  /loop/<name>                       redirects to itself for ever
  GET  /to/<percent-encoded address>      302 to that address
  GET  /status/<code>/<name>              always answers <code>
  GET  /flaky/<n>/<tag>/<name>            500 for the first n requests of <tag>, then the file
  GET  /stall/<name>                      headers and half the body, then nothing
  GET  /hold/<name>                       waits until the file release-<name> exists in the data folder
  ANY  /echo...                           answers what it got as JSON
  ANY  /sleep/<ms>                        answers after ms milliseconds
A file fail-once-<segment> in the data folder makes the next POST to a path ending in <segment>
answer 500 (and is removed). Every request is appended to <data>/requests.jsonl before the answer.
"""

import argparse
import json
import mmap
import select
import os
import shutil
import ssl
import sys
import tempfile
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

BLOCK = 1 << 20
LOG_LOCK = threading.Lock()
COUNT_LOCK = threading.Lock()
COUNTS = {}


def safe_name(name):
    # Stored names may hold "/" (crashDump/x): keep them inside the data folder.
    name = urllib.parse.unquote(name)
    parts = [p for p in name.split('/') if p not in ('', '.', '..')]
    return os.path.join(*parts) if parts else '_'


def parse_disposition(value):
    result = {}
    for item in value.split(';')[1:]:
        if '=' in item:
            k, v = item.strip().split('=', 1)
            if len(v) >= 2 and v[0] == '"' and v[-1] == '"':
                v = v[1:-1]
            result[k.lower()] = v
    return result


def multipart_parts(path, boundary):
    """Offsets of the parts of a spooled multipart body, found without reading it into memory."""
    parts = []
    size = os.path.getsize(path)
    if size == 0:
        return parts
    with open(path, 'rb') as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as mm:
        delim = b'--' + boundary
        pos = mm.find(delim)
        if pos < 0:
            return parts
        while True:
            pos += len(delim)
            if mm[pos:pos + 2] == b'--':
                break
            if mm[pos:pos + 2] != b'\r\n':
                raise ValueError('bad delimiter line')
            header_start = pos + 2
            header_end = mm.find(b'\r\n\r\n', header_start)
            if header_end < 0:
                raise ValueError('no part header end')
            headers = {}
            for line in mm[header_start:header_end].split(b'\r\n'):
                if b':' in line:
                    k, v = line.split(b':', 1)
                    headers[k.strip().lower().decode()] = v.strip().decode('utf-8', 'replace')
            content_start = header_end + 4
            nxt = mm.find(b'\r\n' + delim, content_start)
            if nxt < 0:
                raise ValueError('no closing delimiter')
            parts.append({'headers': headers, 'start': content_start, 'end': nxt})
            pos = nxt + 2
    return parts


def copy_range(src, start, end, dest):
    os.makedirs(os.path.dirname(dest), exist_ok=True)
    with open(src, 'rb') as fin, open(dest + '.part', 'wb') as fout:
        fin.seek(start)
        left = end - start
        while left > 0:
            block = fin.read(min(BLOCK, left))
            if not block:
                raise ValueError('short part')
            fout.write(block)
            left -= len(block)
    os.replace(dest + '.part', dest)


class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    server_version = 'CloudTest/1'

    def log_message(self, fmt, *args):
        pass

    # -- helpers -------------------------------------------------------------------------

    @property
    def data(self):
        return self.server.data_dir

    def record(self, **extra):
        entry = {
            'method': self.command,
            'target': self.path,
            'headers': {k.lower(): v for k, v in self.headers.items()},
            'host': self.headers.get('Host', ''),
        }
        entry.update(extra)
        with LOG_LOCK:
            with open(os.path.join(self.data, 'requests.jsonl'), 'a') as f:
                f.write(json.dumps(entry) + '\n')

    def answer(self, code, body=b'', content_type='text/plain', headers=None):
        self.send_response(code)
        self.send_header('Content-Type', content_type)
        self.send_header('Content-Length', str(len(body)))
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.end_headers()
        if body and self.command != 'HEAD':
            self.wfile.write(body)

    def spool(self):
        """The request body into a temporary file; returns its path and size."""
        fd, path = tempfile.mkstemp(dir=self.server.spool_dir)
        total = 0
        with os.fdopen(fd, 'wb') as out:
            if self.headers.get('Transfer-Encoding', '').lower() == 'chunked':
                while True:
                    line = self.rfile.readline()
                    n = int(line.split(b';')[0].strip(), 16)
                    if n == 0:
                        while self.rfile.readline() not in (b'\r\n', b'\n', b''):
                            pass
                        break
                    left = n
                    while left:
                        block = self.rfile.read(min(BLOCK, left))
                        out.write(block)
                        left -= len(block)
                        total += len(block)
                    self.rfile.readline()
            else:
                left = int(self.headers.get('Content-Length', '0'))
                while left > 0:
                    block = self.rfile.read(min(BLOCK, left))
                    if not block:
                        break
                    out.write(block)
                    left -= len(block)
                    total += len(block)
        return path, total

    def boundary(self):
        ctype = self.headers.get('Content-Type', '')
        for item in ctype.split(';')[1:]:
            item = item.strip()
            if item.lower().startswith('boundary='):
                value = item[len('boundary='):]
                if len(value) >= 2 and value[0] == '"' and value[-1] == '"':
                    value = value[1:-1]
                return value.encode()
        return None

    def fail_once(self, segment):
        marker = os.path.join(self.data, 'fail-once-' + segment.replace('/', '_'))
        try:
            os.remove(marker)
            return True
        except FileNotFoundError:
            return False

    def count(self, tag):
        with COUNT_LOCK:
            COUNTS[tag] = COUNTS.get(tag, 0) + 1
            return COUNTS[tag]

    def send_file(self, name, stall=False):
        path = os.path.join(self.data, 'store', safe_name(name))
        if not os.path.isfile(path):
            self.answer(404, b'not found')
            return
        size = os.path.getsize(path)
        self.send_response(200)
        self.send_header('Content-Type', 'application/octet-stream')
        self.send_header('Content-Length', str(size))
        self.end_headers()
        with open(path, 'rb') as f:
            if stall:
                self.wfile.write(f.read(size // 2))
                self.wfile.flush()
                # Nothing more: wait until the client gives up.
                deadline = time.time() + 60
                while time.time() < deadline:
                    readable, _, _ = select.select([self.connection], [], [], 0.05)
                    if not readable:
                        continue
                    try:
                        if not self.connection.recv(1):
                            break
                    except (BlockingIOError, ssl.SSLWantReadError):
                        continue
                    except Exception:
                        break
                self.close_connection = True
                return
            if isinstance(self.connection, ssl.SSLSocket):
                shutil.copyfileobj(f, self.wfile, BLOCK)
            else:
                self.wfile.flush()
                self.connection.sendfile(f)

    # -- methods -------------------------------------------------------------------------

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        segments = url.path.split('/')[1:]
        self.record()
        if url.path.startswith('/echo'):
            return self.echo(b'')
        if segments[0] == 'sleep':
            time.sleep(int(segments[1]) / 1000.0)
            return self.answer(200, b'slept')
        if url.path == '/app/seaweedfsdownload':
            query = urllib.parse.parse_qs(url.query)
            fid = query.get('fid', [''])[0]
            return self.answer(302, b'', headers={
                'Location': self.server.redirect_base + '/files/' + urllib.parse.quote(fid, safe=',')})
        if segments[0] == 'files':
            return self.send_file('/'.join(segments[1:]))
        if segments[0] == 'redirect':
            n = int(segments[1])
            rest = '/'.join(segments[2:])
            if n <= 1:
                return self.answer(302, b'moved', headers={'Location': '/files/' + rest})
            return self.answer(301, b'moved permanently, this body is not the file',
                               headers={'Location': '/redirect/%d/%s' % (n - 1, rest)})
        if segments[0] == 'to':
            return self.answer(302, b'', headers={'Location': urllib.parse.unquote(url.path[len('/to/'):])})
        if segments[0] == 'loop':
            return self.answer(302, b'', headers={'Location': url.path})
        if segments[0] == 'status':
            return self.answer(int(segments[1]), b'status body')
        if segments[0] == 'flaky':
            n, tag = int(segments[1]), segments[2]
            if self.count(tag) <= n:
                return self.answer(500, b'try again')
            return self.send_file('/'.join(segments[3:]))
        if segments[0] == 'stall':
            return self.send_file('/'.join(segments[1:]), stall=True)
        if segments[0] == 'hold':
            name = '/'.join(segments[1:])
            deadline = time.time() + 60
            while time.time() < deadline and not os.path.exists(os.path.join(self.data, 'release-' + name)):
                time.sleep(0.02)
            return self.send_file(name)
        return self.answer(404, b'no such path')

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path.startswith('/echo'):
            path, size = self.spool()
            with open(path, 'rb') as f:
                body = f.read()
            os.remove(path)
            self.record(body_size=size)
            return self.echo(body)
        if url.path.startswith('/sleep/'):
            path, size = self.spool()
            os.remove(path)
            self.record(body_size=size)
            time.sleep(int(url.path.split('/')[2]) / 1000.0)
            return self.answer(200, b'slept')
        if url.path == '/upload/stall':
            # Takes nothing and answers nothing until the client gives up.
            self.record()
            time.sleep(30)
            self.close_connection = True
            return
        path, size = self.spool()
        try:
            boundary = self.boundary()
            parts = multipart_parts(path, boundary) if boundary else []
            info = []
            for p in parts:
                disp = parse_disposition(p['headers'].get('content-disposition', ''))
                info.append({'name': disp.get('name'), 'filename': disp.get('filename'),
                             'disposition': p['headers'].get('content-disposition', ''),
                             'headers': sorted(p['headers'].keys()), 'size': p['end'] - p['start']})
            segment = url.path.rsplit('/', 1)[-1]
            if self.fail_once(segment):
                self.record(body_size=size, parts=info, answered=500)
                return self.answer(500, b'injected failure')
            if url.path.startswith('/upload'):
                return self.token_upload(url, path, parts, info, size)
            return self.chunk_upload(url, path, parts, info, size)
        finally:
            os.remove(path)

    def token_upload(self, url, path, parts, info, size):
        segments = url.path.split('/')[1:]
        if len(segments) >= 3 and segments[1] == 'status':
            code = int(segments[2])
            self.record(body_size=size, parts=info, answered=code)
            return self.answer(code, b'refused')
        values = {}
        for p, i in zip(parts, info):
            if i['name'] in ('token', 'key') and p['end'] - p['start'] < 4096:
                with open(path, 'rb') as f:
                    f.seek(p['start'])
                    values[i['name']] = f.read(p['end'] - p['start']).decode('utf-8')
        files = [(p, i) for p, i in zip(parts, info) if i['name'] == 'file']
        if not values.get('token') or len(files) != 1:
            self.record(body_size=size, parts=info, answered=400)
            return self.answer(400, b'bad form')
        key = values.get('key') or ('nokey-' + str(time.time_ns()))
        p, _ = files[0]
        copy_range(path, p['start'], p['end'], os.path.join(self.data, 'store', safe_name(key)))
        self.record(body_size=size, parts=info, token=values['token'], key=key, answered=200)
        body = json.dumps({'hash': 'h', 'key': key}).encode()
        return self.answer(200, body, 'application/json')

    def chunk_upload(self, url, path, parts, info, size):
        fid = urllib.parse.unquote(url.path[1:])
        manifest = urllib.parse.parse_qs(url.query).get('cm', [''])[0] == 'true'
        if len(parts) != 1 or info[0]['name'] != 'file':
            self.record(body_size=size, parts=info, answered=400)
            return self.answer(400, b'one part named file expected')
        p = parts[0]
        if not manifest:
            # Every body is an object under its own id; a manifest joins such objects.
            copy_range(path, p['start'], p['end'], os.path.join(self.data, 'store', safe_name(fid)))
            self.record(body_size=size, parts=info, fid=fid, answered=201)
            return self.answer(201, json.dumps({'name': info[0]['filename'], 'size': p['end'] - p['start']}).encode(),
                               'application/json')
        with open(path, 'rb') as f:
            f.seek(p['start'])
            text = f.read(p['end'] - p['start'])
        with open(os.path.join(self.data, 'manifest-' + safe_name(fid).replace('/', '_')), 'wb') as f:
            f.write(text)
        doc = json.loads(text)
        dest = os.path.join(self.data, 'store', safe_name(fid))
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        expected = 0
        with open(dest + '.part', 'wb') as out:
            for chunk in doc['chunks']:
                if chunk['offset'] != expected:
                    self.record(body_size=size, parts=info, fid=fid, answered=400)
                    return self.answer(400, b'chunks do not follow each other')
                src = os.path.join(self.data, 'store', safe_name(chunk['fid']))
                if not os.path.isfile(src) or os.path.getsize(src) != chunk['size']:
                    self.record(body_size=size, parts=info, fid=fid, answered=400)
                    return self.answer(400, b'missing or short chunk')
                with open(src, 'rb') as fin:
                    shutil.copyfileobj(fin, out, BLOCK)
                expected += chunk['size']
        if expected != doc['size']:
            self.record(body_size=size, parts=info, fid=fid, answered=400)
            return self.answer(400, b'size mismatch')
        os.replace(dest + '.part', dest)
        self.record(body_size=size, parts=info, fid=fid, manifest=True, answered=201)
        return self.answer(201, json.dumps({'size': expected}).encode(), 'application/json')

    def echo(self, body):
        doc = {
            'method': self.command,
            'target': self.path,
            'headers': {k.lower(): v for k, v in self.headers.items()},
            'body': body.decode('utf-8', 'replace'),
        }
        return self.answer(200, json.dumps(doc).encode(), 'application/json')


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, address, data_dir, redirect_base, context):
        self.data_dir = data_dir
        self.spool_dir = os.path.join(data_dir, 'spool')
        os.makedirs(self.spool_dir, exist_ok=True)
        os.makedirs(os.path.join(data_dir, 'store'), exist_ok=True)
        self.redirect_base = redirect_base
        self.context = context
        super().__init__(address, Handler)

    def get_request(self):
        sock, addr = super().get_request()
        if self.context:
            # The handshake runs in the handler's thread, on its first read.
            sock = self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, addr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--port', type=int, required=True)
    parser.add_argument('--data', required=True)
    parser.add_argument('--cert')
    parser.add_argument('--key')
    parser.add_argument('--redirect-base', default='')
    args = parser.parse_args()

    context = None
    scheme = 'http'
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        context.load_cert_chain(args.cert, args.key)
        scheme = 'https'
    redirect_base = args.redirect_base or '%s://127.0.0.1:%d' % (scheme, args.port)
    server = Server(('127.0.0.1', args.port), args.data, redirect_base, context)
    print('READY %d' % args.port, flush=True)
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass


if __name__ == '__main__':
    sys.exit(main())
