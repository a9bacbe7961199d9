"""SM2 key pairs for the test accounts, written with plain integers.

Keys cross the wire the way the service hands them out: a private key is 32 bytes, a public key
64 bytes (x then y), every 256-bit number little-endian. Pairs are made from a seeded generator,
so an account's keys are the same in every run of the server.
"""
import random

# SM2 recommended curve (GB/T 32918.5).
P = 0xFFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF
A = P - 3
B = 0x28E9FA9E9D9F5E344D5A9E4BCF6509A7F39789F515AB8F92DDBCBD414D940E93
N = 0xFFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123
GX = 0x32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7
GY = 0xBC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0


def _double(pt):
    x, y, z = pt
    if y == 0:
        return (0, 1, 0)
    yy = y * y % P
    s = 4 * x * yy % P
    zz = z * z % P
    m = 3 * (x - zz) * (x + zz) % P  # a = -3
    x3 = (m * m - 2 * s) % P
    y3 = (m * (s - x3) - 8 * yy * yy) % P
    z3 = 2 * y * z % P
    return (x3, y3, z3)


def _add(p1, p2):
    if p1[2] == 0:
        return p2
    if p2[2] == 0:
        return p1
    x1, y1, z1 = p1
    x2, y2, z2 = p2
    z1z1 = z1 * z1 % P
    z2z2 = z2 * z2 % P
    u1 = x1 * z2z2 % P
    u2 = x2 * z1z1 % P
    s1 = y1 * z2 * z2z2 % P
    s2 = y2 * z1 * z1z1 % P
    if u1 == u2:
        return _double(p1) if s1 == s2 else (0, 1, 0)
    h = (u2 - u1) % P
    r = (s2 - s1) % P
    hh = h * h % P
    hhh = h * hh % P
    v = u1 * hh % P
    x3 = (r * r - hhh - 2 * v) % P
    y3 = (r * (v - x3) - s1 * hhh) % P
    z3 = h * z1 * z2 % P
    return (x3, y3, z3)


def _add_affine(p1, x2, y2):
    """p1 (Jacobian) + (x2, y2) (affine)."""
    x1, y1, z1 = p1
    if z1 == 0:
        return (x2, y2, 1)
    z1z1 = z1 * z1 % P
    u2 = x2 * z1z1 % P
    s2 = y2 * z1 * z1z1 % P
    if u2 == x1:
        return _double(p1) if s2 == y1 else (0, 1, 0)
    h = (u2 - x1) % P
    r = (s2 - y1) % P
    hh = h * h % P
    hhh = h * hh % P
    v = x1 * hh % P
    x3 = (r * r - hhh - 2 * v) % P
    y3 = (r * (v - x3) - y1 * hhh) % P
    return (x3, y3, h * z1 % P)


def _affine(points):
    """Jacobian points (none at infinity) as affine ones, with one inversion for all."""
    products, acc = [], 1
    for _, _, z in points:
        acc = acc * z % P
        products.append(acc)
    inverse = pow(acc, -1, P)
    result = [None] * len(points)
    for i in range(len(points) - 1, -1, -1):
        x, y, z = points[i]
        zi = inverse * products[i - 1] % P if i else inverse
        inverse = inverse * z % P
        zi2 = zi * zi % P
        result[i] = (x * zi2 % P, y * zi2 * zi % P)
    return result


# The base point's multiples by every byte value at every byte position, made once: a public key
# is then 32 additions instead of 256 doublings and 128 additions (a bundle of 102 pairs took a
# third of a second, which a busy machine stretched to tens of seconds of a server that answers
# nothing meanwhile).
WINDOW = 8
_table = []


def _base_table():
    if not _table:
        base = (GX, GY, 1)
        for _ in range(256 // WINDOW):
            row = [base]
            for _ in range((1 << WINDOW) - 2):
                row.append(_add(row[-1], base))
            _table.append(_affine(row))
            for _ in range(WINDOW):
                base = _double(base)
    return _table


def public_point(d):
    table = _base_table()
    result = (0, 1, 0)
    window = 0
    while d:
        digit = d & ((1 << WINDOW) - 1)
        if digit:
            x, y = table[window][digit - 1]
            result = _add_affine(result, x, y)
        d >>= WINDOW
        window += 1
    x, y, z = result
    zi = pow(z, -1, P)
    zi2 = zi * zi % P
    return (x * zi2 % P, y * zi2 * zi % P)


def on_curve(x, y):
    return (y * y - (x * x * x + A * x + B)) % P == 0


def key_pair(rng):
    d = rng.randrange(1, N - 1)
    x, y = public_point(d)
    return d.to_bytes(32, 'little'), x.to_bytes(32, 'little') + y.to_bytes(32, 'little')


class Bundle:
    """Identity, signed and 100 one-time pairs of one account or room."""

    ONE_TIME_KEYS = 100

    def __init__(self, seed):
        rng = random.Random('pexi-test-keys:' + seed)
        self.identity = key_pair(rng)
        self.signed = key_pair(rng)
        self.one_time = [key_pair(rng) for _ in range(self.ONE_TIME_KEYS)]
