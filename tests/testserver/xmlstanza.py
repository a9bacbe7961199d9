"""Small XML helpers: element names, serialisation with default-namespace declarations, and the
message-properties element of chat messages."""
from xml.etree import ElementTree as ET
from xml.sax.saxutils import escape, quoteattr

XML_NS = 'http://www.w3.org/XML/1998/namespace'
CLIENT_NS = 'jabber:client'


def split(tag):
    if tag.startswith('{'):
        ns, local = tag[1:].split('}', 1)
        return ns, local
    return '', tag


def local(elem):
    return split(elem.tag)[1]


def ns(elem):
    return split(elem.tag)[0]


def child(elem, name, namespace=None):
    """First child element with that local name (and namespace, when given)."""
    for c in elem:
        n, l = split(c.tag)
        if l == name and (namespace is None or n == namespace):
            return c
    return None


def text(elem):
    return '' if elem is None else ''.join(elem.itertext())


def serialize(elem, parent_ns=CLIENT_NS):
    """The element as text; a namespace differing from the parent's is declared as the default."""
    namespace, name = split(elem.tag)
    out = ['<', name]
    if namespace != parent_ns and namespace:
        out.append(' xmlns=' + quoteattr(namespace))
    elif not namespace:
        namespace = parent_ns
    for key, value in elem.attrib.items():
        kns, kname = split(key)
        if kns == XML_NS:
            kname = 'xml:' + kname
        elif kns:
            continue
        out.append(' %s=%s' % (kname, quoteattr(value)))
    body = []
    if elem.text:
        body.append(escape(elem.text))
    for c in elem:
        body.append(serialize(c, namespace))
        if c.tail:
            body.append(escape(c.tail))
    if body:
        out.append('>')
        out.extend(body)
        out.append('</%s>' % name)
    else:
        out.append('/>')
    return ''.join(out)


def make(tag, attrs=None, text_value=None, children=()):
    elem = ET.Element(tag, {k: v for k, v in (attrs or {}).items() if v is not None})
    if text_value is not None:
        elem.text = text_value
    for c in children:
        elem.append(c)
    return elem


class Properties:
    """The "properties" extension of a chat message: ordered (name, value) pairs."""

    def __init__(self, message, namespace):
        self.message = message
        self.namespace = namespace
        self.elem = child(message, 'properties')

    def get(self, name):
        if self.elem is None:
            return None
        found = None
        for prop in self.elem:
            if local(prop) != 'property':
                continue
            n = child(prop, 'name')
            v = child(prop, 'value')
            if n is not None and v is not None and text(n) == name:
                found = text(v)
        return found

    def set(self, name, value):
        if self.elem is None:
            self.elem = make('{%s}properties' % self.namespace)
            self.message.append(self.elem)
        pns = ns(self.elem)
        for prop in self.elem:
            n = child(prop, 'name')
            if n is not None and text(n) == name:
                v = child(prop, 'value')
                if v is None:
                    v = make('{%s}value' % pns, {'type': 'string'})
                    prop.append(v)
                v.text = value
                return
        prop = make('{%s}property' % pns)
        prop.append(make('{%s}name' % pns, text_value=name))
        prop.append(make('{%s}value' % pns, {'type': 'string'}, value))
        self.elem.append(prop)

    def remove(self, name):
        if self.elem is None:
            return
        for prop in list(self.elem):
            n = child(prop, 'name')
            if n is not None and text(n) == name:
                self.elem.remove(prop)

    def items(self):
        result = []
        if self.elem is not None:
            for prop in self.elem:
                n = child(prop, 'name')
                v = child(prop, 'value')
                if n is not None and v is not None:
                    result.append((text(n), text(v)))
        return result


def properties_element(namespace, pairs):
    elem = make('{%s}properties' % namespace)
    for name, value in pairs:
        if value is None or value == '':
            continue
        prop = make('{%s}property' % namespace)
        prop.append(make('{%s}name' % namespace, text_value=name))
        prop.append(make('{%s}value' % namespace, {'type': 'string'}, value))
        elem.append(prop)
    return elem
