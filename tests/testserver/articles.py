"""The channels' articles as the application server shows them: "/app/show_article?article_id=ID&
username=..." answers the article's page (its title, channel, summary and title picture) as HTML, the
page the client's web view opens for an article; an article nobody published answers a page that
says so, with status 404.

The title pictures live on the storage server (--storage): each article's "title_img_key" is
uploaded there when the server starts, as the service's publishing tool would have put it, so the
article lists and messages show it and the page's picture loads from the same address. Without a
storage server the page shows no picture.
"""
import html
import struct
import threading
import time
import urllib.error
import urllib.request
import uuid
import zlib

ARTICLE_PATH = '/app/show_article'
PICTURE_SIZE = (480, 270)
# Two colours per picture, chosen by its key: the lists tell the pictures apart.
COLOURS = [((46, 125, 50), (129, 199, 132)), ((21, 101, 192), (144, 202, 249)), ((230, 81, 0), (255, 204, 128)),
           ((106, 27, 154), (206, 147, 216))]


def picture_png(key, size=PICTURE_SIZE):
    """A title picture of its own for each key: a diagonal band of two colours, as a PNG."""
    width, height = size
    dark, light = COLOURS[zlib.crc32(key.encode()) % len(COLOURS)]
    rows = []
    for y in range(height):
        row = bytearray(b'\x00')
        for x in range(width):
            band = ((x + y) // 40) % 2
            row += bytes(light if band else dark)
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(b''.join(rows), 9)) + chunk(b'IEND', b''))


def multipart(fields, boundary):
    out = []
    for name, value, filename in fields:
        disposition = 'form-data; name="%s"' % name + ('; filename="%s"' % filename if filename else '')
        out.append(('--%s\r\nContent-Disposition: %s\r\n\r\n' % (boundary, disposition)).encode())
        out.append(value if isinstance(value, bytes) else value.encode())
        out.append(b'\r\n')
    out.append(('--%s--\r\n' % boundary).encode())
    return b''.join(out)


def upload(storage_url, key, data, deadline):
    """Puts one file on the storage server's token back end, trying until the deadline (the
    storage server may still be starting)."""
    boundary = uuid.uuid4().hex
    body = multipart([('token', 'pexiserver-publishing', None), ('key', key, None), ('file', data, key + '.png')],
                     boundary)
    while True:
        try:
            request = urllib.request.Request(storage_url + '/upload', data=body, method='POST',
                                             headers={'Content-Type': 'multipart/form-data; boundary=' + boundary})
            with urllib.request.urlopen(request, timeout=10) as reply:
                return reply.status == 200
        except (urllib.error.URLError, OSError):
            if time.time() > deadline:
                return False
            time.sleep(0.2)


class Articles:
    def __init__(self, server):
        self.server = server
        self.published = threading.Event()

    def all(self):
        """Every article the server offers: the top articles and channel histories a test set, and
        the channels' own."""
        from servicerequests import DEFAULT_ARTICLES
        channels = self.server.channels
        return list(channels.top or []) + list(channels.history or []) + list(DEFAULT_ARTICLES)

    def find(self, article_id):
        return next((a for a in self.all() if a.get('article_id') == article_id), None)

    def publish_pictures(self):
        """The title pictures onto the storage server, on a thread of their own; the event is set
        when they are there (or the storage server never answered)."""
        url = self.server.cfg.get('storage_url')
        keys = sorted({a['title_img_key'] for a in self.all() if a.get('title_img_key')})
        if not url or not keys:
            self.published.set()
            return

        def run():
            deadline = time.time() + 60
            for key in keys:
                upload(url, key, picture_png(key), deadline)
            self.published.set()
        threading.Thread(target=run, name='article pictures', daemon=True).start()

    def page(self, query):
        """(status, HTML, content type) of an article's page."""
        article = self.find(query.get('article_id', ''))
        if article is None:
            body = ('<!DOCTYPE html><html><head><meta charset="utf-8"><title>No such article</title></head>'
                    '<body><h1>No such article</h1><p>This article was never published or has been withdrawn.</p>'
                    '</body></html>')
            return 404, body, 'text/html; charset=utf-8'
        title = html.escape(article.get('title', ''))
        channel = html.escape(article.get('channel_name', ''))
        digest = html.escape(article.get('digest', ''))
        url = self.server.cfg.get('storage_url')
        key = article.get('title_img_key', '')
        picture = ('<p><img src="%s" alt="" width="%d" height="%d"></p>'
                   % (html.escape(url + '/files/' + key), PICTURE_SIZE[0], PICTURE_SIZE[1])) if url and key else ''
        stamp = article.get('update_time')
        when = time.strftime('%Y-%m-%d', time.localtime(stamp / 1000)) if stamp else ''
        body = ('<!DOCTYPE html><html><head><meta charset="utf-8"><title>%s</title>'
                '<style>body{font-family:sans-serif;margin:24px;max-width:640px}'
                '.by{color:#777}</style></head><body><h1>%s</h1><p class="by">%s %s</p>%s<p>%s</p></body></html>'
                % (title, title, channel, when, picture, digest))
        self.server.state.record.setdefault('articles', []).append(query.get('article_id', ''))
        return 200, body, 'text/html; charset=utf-8'

