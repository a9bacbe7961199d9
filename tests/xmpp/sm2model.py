#!/usr/bin/env python3
"""Independent model of the client's SM2/SM3 key arithmetic, written with plain integers.

It writes the golden vectors that the C++ tests compare against (tests/xmpp/data/sm2_vectors.json).
Every 256-bit number and point crosses the client's interfaces little-endian (x then y for points,
no prefix byte), which is where a byte-order slip would survive every round trip of the client
against itself; this model shares no code with the client.

    python3 sm2model.py            # print the vectors
    python3 sm2model.py OUT.json   # write them
"""
import json
import sys

# SM2 recommended curve (GB/T 32918.5), big-endian constants.
P = 0xFFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF
A = P - 3
B = 0x28E9FA9E9D9F5E344D5A9E4BCF6509A7F39789F515AB8F92DDBCBD414D940E93
N = 0xFFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123
G = (0x32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7,
     0xBC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0)


def on_curve(pt):
    x, y = pt
    return (y * y - (x * x * x + A * x + B)) % P == 0


def add(p1, p2):
    if p1 is None:
        return p2
    if p2 is None:
        return p1
    (x1, y1), (x2, y2) = p1, p2
    if x1 == x2 and (y1 + y2) % P == 0:
        return None
    if p1 == p2:
        lam = (3 * x1 * x1 + A) * pow(2 * y1, -1, P) % P
    else:
        lam = (y2 - y1) * pow(x2 - x1, -1, P) % P
    x3 = (lam * lam - x1 - x2) % P
    return (x3, (lam * (x1 - x3) - y1) % P)


def mul(k, pt):
    result = None
    while k:
        if k & 1:
            result = add(result, pt)
        pt = add(pt, pt)
        k >>= 1
    return result


# SM3 (GB/T 32905).
IV = [0x7380166F, 0x4914B2B9, 0x172442D7, 0xDA8A0600, 0xA96F30BC, 0x163138AA, 0xE38DEE4D, 0xB0FB0E4E]


def rotl(x, n):
    n %= 32
    return ((x << n) | (x >> (32 - n))) & 0xFFFFFFFF


def sm3(data: bytes) -> bytes:
    length = len(data) * 8
    msg = data + b'\x80' + b'\x00' * ((55 - len(data)) % 64) + length.to_bytes(8, 'big')
    v = IV[:]
    for off in range(0, len(msg), 64):
        w = [int.from_bytes(msg[off + 4 * i: off + 4 * i + 4], 'big') for i in range(16)]
        for j in range(16, 68):
            x = w[j - 16] ^ w[j - 9] ^ rotl(w[j - 3], 15)
            p1 = x ^ rotl(x, 15) ^ rotl(x, 23)
            w.append(p1 ^ rotl(w[j - 13], 7) ^ w[j - 6])
        w1 = [w[j] ^ w[j + 4] for j in range(64)]
        a, b, c, d, e, f, g, h = v
        for j in range(64):
            t = 0x79CC4519 if j < 16 else 0x7A879D8A
            ss1 = rotl((rotl(a, 12) + e + rotl(t, j)) & 0xFFFFFFFF, 7)
            ss2 = ss1 ^ rotl(a, 12)
            if j < 16:
                ff, gg = a ^ b ^ c, e ^ f ^ g
            else:
                ff, gg = (a & b) | (a & c) | (b & c), (e & f) | (~e & g)
            tt1 = (ff + d + ss2 + w1[j]) & 0xFFFFFFFF
            tt2 = (gg + h + ss1 + w[j]) & 0xFFFFFFFF
            d, c, b, a = c, rotl(b, 9), a, tt1
            h, g, f = g, rotl(f, 19), e
            e = tt2 ^ rotl(tt2, 9) ^ rotl(tt2, 17)
        v = [x ^ y for x, y in zip(v, [a, b, c, d, e, f, g, h])]
    return b''.join(x.to_bytes(4, 'big') for x in v)


def hmac_sm3(key: bytes, data: bytes) -> bytes:
    if len(key) > 64:
        key = sm3(key)
    key = key.ljust(64, b'\x00')
    inner = sm3(bytes(k ^ 0x36 for k in key) + data)
    return sm3(bytes(k ^ 0x5C for k in key) + inner)


# The client's encodings: little-endian numbers, public key = x || y.
def le(n: int) -> bytes:
    return n.to_bytes(32, 'little')


def from_le(b: bytes) -> int:
    return int.from_bytes(b, 'little')


def pub_le(d: int) -> bytes:
    x, y = mul(d, G)
    return le(x) + le(y)


def point_from_le(b: bytes):
    return (from_le(b[:32]), from_le(b[32:64]))


def agree(pub: bytes, priv: bytes) -> bytes:
    pt = mul(from_le(priv), point_from_le(pub))
    assert pt is not None
    return le(pt[0])


def sign_with(data: bytes, d: int, k: int):
    e = from_le(sm3(data))
    x1, _ = mul(k, G)
    r = (e + x1) % N
    s = pow(1 + d, -1, N) * (k - r * d) % N
    assert r and s
    return le(r) + le(s) + pub_le(d)


def verify(data: bytes, block: bytes) -> bool:
    r, s = from_le(block[:32]), from_le(block[32:64])
    pub = point_from_le(block[64:128])
    if not (0 < r < N and 0 < s < N) or not on_curve(pub):
        return False
    t = (r + s) % N
    pt = add(mul(s, G), mul(t, pub))
    return pt is not None and (from_le(sm3(data)) + pt[0]) % N == r


def scalar(label: str) -> int:
    """A fixed private scalar in 1..n-2, derived from a label so the vectors are reproducible."""
    return from_le(sm3(label.encode())) % (N - 2) + 1


def self_check():
    assert on_curve(G) and mul(N, G) is None
    assert sm3(b'abc').hex() == '66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0'
    assert sm3(b'abcd' * 16).hex() == 'debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732'
    # The signature example of GB/T 32918.2 on the recommended curve (big-endian, with its own e).
    d = 0x3945208F7B2144B13F36E38AC6D39F95889393692860B51A42FB81EF4DF7C5B8
    k = 0x59276E27D506861A16680F3AD9C02DCCEF3CC1FA3CDBE4CE6D54B80DEAC1BC21
    e = 0xF0B43E94BA45ACCAACE692ED534382EB17E6AB5A19CE7B31F4486FDFC0D28640
    r = (e + mul(k, G)[0]) % N
    s = pow(1 + d, -1, N) * (k - r * d) % N
    assert r == 0xF5A03B0648D2C4630EEAC513E1BB81A15944DA3827D5B74143AC7EACEEE720B3
    assert s == 0xB1B6AA29DF212FD8763182BC0D421CA1BB9038FD1F7F42D4840B69C485BBC1AA


def bundle(name: str, indexes):
    keys = {'identity': scalar(name + '/identity'), 'signed': scalar(name + '/signed')}
    for i in indexes:
        keys['otk%d' % i] = scalar('%s/otk/%d' % (name, i))
    return {k: {'private': le(v).hex(), 'public': pub_le(v).hex()} for k, v in keys.items()}


def priv(b, k):
    return bytes.fromhex(b[k]['private'])


def pub(b, k):
    return bytes.fromhex(b[k]['public'])


def vectors():
    self_check()
    out = {}
    out['generator'] = pub_le(1).hex()
    out['points'] = [{'private': le(d).hex(), 'public': pub_le(d).hex()}
                     for d in (2, 4, N - 1, scalar('point/a'))]

    indexes = [0, 7, 99]
    # Whole bundles (100 one-time keys) so that any day's one-time key index finds its keys.
    a, b = bundle('userA', range(100)), bundle('userB', range(100))
    out['bundles'] = {'u1001': a, 'u2002': b}
    out['sharedSecret'] = {
        'u1001,u2002': agree(pub(b, 'identity'), priv(a, 'identity')).hex(),
        'u2002,u1001': agree(pub(a, 'identity'), priv(b, 'identity')).hex(),
        'u1001,u1001': agree(pub(a, 'identity'), priv(a, 'identity')).hex(),
    }
    roots = []
    for i in indexes:
        otk = 'otk%d' % i
        # Sending root of A towards B; B's receiving root of A must be the same bytes.
        send = sm3(agree(pub(b, 'signed'), priv(a, 'identity')) + agree(pub(b, 'identity'), priv(a, otk))
                   + agree(pub(b, 'signed'), priv(a, otk)) + agree(pub(b, otk), priv(a, otk)))
        recv_b = sm3(agree(pub(a, 'identity'), priv(b, 'signed')) + agree(pub(a, otk), priv(b, 'identity'))
                     + agree(pub(a, otk), priv(b, 'signed')) + agree(pub(a, otk), priv(b, otk)))
        assert send == recv_b
        chains = {}
        value = send
        for n in range(1, 1001):
            value = sm3(value)
            if n in (1, 2, 3, 1000):
                chains[str(n)] = value.hex()
        roots.append({'otkIndex': i, 'root': send.hex(), 'chain': chains})
    out['roots'] = roots

    chain = bytes.fromhex(roots[1]['chain']['3'])
    mf_input = 'hello, 世界1700000000123'.encode()
    mf = sm3(mf_input)
    h = sm3(mf)
    t = sm3(chain + h)
    out['messageKeys'] = {'chain': chain.hex(), 'mfInput': mf_input.hex(), 'mf': mf.hex(),
                          'messageKey': t[:16].hex(), 'ivKey': t[16:].hex(), 'macKey': h.hex()}
    out['hmac'] = [{'key': key.hex(), 'data': data.hex(), 'mac': hmac_sm3(key, data).hex()}
                   for key, data in ((bytes(range(32)), b''), (h, b'ciphertext' * 20))]

    signatures = []
    for label, data in (('sig/1', b''), ('sig/2', b'The quick brown fox' * 7)):
        d, k = scalar(label + '/d'), scalar(label + '/k')
        block = sign_with(data, d, k)
        assert verify(data, block)
        signatures.append({'data': data.hex(), 'block': block.hex()})
    out['signatures'] = signatures
    return out


def main():
    text = json.dumps(vectors(), indent=1, sort_keys=True) + '\n'
    if len(sys.argv) > 1:
        with open(sys.argv[1], 'w') as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == '__main__':
    main()
