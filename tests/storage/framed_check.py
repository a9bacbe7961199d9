#!/usr/bin/env python3
"""Independent reader and writer of the client's framed local files, their encrypted blocks and
the encrypted values of the key-value database, written from the file formats alone.

Commands (results are printed as JSON):
  read FILE PASSCODE            framed file whose records are a 32-byte salt and then blocks
                                encrypted under the key derived from PASSCODE and that salt; the
                                blocks must hold (QString, quint32, QByteArray)
  write FILE PASSCODE TEXT NUMBER BYTESHEX
                                writes such a file
  map FILE PASSCODE             the map: salt, the local key wrapped under the passcode key and the
                                typed blocks encrypted under the local key
  writemap FILE                 writes a map (empty passcode) with fixed blocks
  settings FILE                 the settings file: salt and the settings blocks
  dbdecrypt KEYHEX CIPHERHEX    decrypts one database value and reads the QVariant in it
  dbencrypt KEYHEX TYPE VALUE   encrypts a QVariant (TYPE: string, int, bytes) as a database value
"""

import hashlib
import json
import os
import struct
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

MAGIC = b"MWF$"
VERSION = 20218


# --- QDataStream (big-endian) ----------------------------------------------------------------

class Reader:
    def __init__(self, data, offset=0):
        self.data = data
        self.pos = offset

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("stream past end")
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]

    def i32(self):
        return struct.unpack(">i", self.take(4))[0]

    def u64(self):
        return struct.unpack(">Q", self.take(8))[0]

    def byte_array(self):
        n = self.u32()
        return None if n == 0xFFFFFFFF else self.take(n)

    def string(self):
        n = self.u32()
        return None if n == 0xFFFFFFFF else self.take(n).decode("utf-16-be")

    def at_end(self):
        return self.pos >= len(self.data)


def w_u32(v):
    return struct.pack(">I", v)


def w_bytes(b):
    return w_u32(0xFFFFFFFF) if b is None else w_u32(len(b)) + b


def w_string(s):
    raw = s.encode("utf-16-be")
    return w_u32(len(raw)) + raw


# --- framed file ------------------------------------------------------------------------------

def signature(payload, version):
    return hashlib.md5(payload + struct.pack("<i", len(payload)) + struct.pack("<i", version) + MAGIC).digest()


def read_framed(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != MAGIC:
        raise ValueError("bad magic")
    version = struct.unpack("<i", data[4:8])[0]
    payload, sign = data[8:-16], data[-16:]
    if len(data) < 24 or signature(payload, version) != sign:
        raise ValueError("bad signature")
    reader = Reader(payload)
    records = []
    while not reader.at_end():
        records.append(reader.byte_array())
    return version, records


def write_framed(path, records):
    payload = b"".join(w_bytes(r) for r in records)
    with open(path, "wb") as f:
        f.write(MAGIC + struct.pack("<i", VERSION) + payload + signature(payload, VERSION))


# --- local encryption -------------------------------------------------------------------------

def derive_local_key(passcode, salt):
    iterations = 4000 if passcode else 4
    return hashlib.pbkdf2_hmac("sha1", passcode, salt, iterations, 256)


def prepare_aes(key, msg_key, x=8):
    sha1 = lambda b: hashlib.sha1(b).digest()
    a = sha1(msg_key + key[x:x + 32])
    b = sha1(key[32 + x:48 + x] + msg_key + key[48 + x:64 + x])
    c = sha1(key[64 + x:96 + x] + msg_key)
    d = sha1(msg_key + key[96 + x:128 + x])
    aes_key = a[0:8] + b[8:20] + c[4:16]
    aes_iv = a[8:20] + b[0:8] + c[16:20] + d[0:8]
    return aes_key, aes_iv


def xor(a, b):
    return bytes(i ^ j for i, j in zip(a, b))


def ige(data, key, iv, encrypt):
    ecb = Cipher(algorithms.AES(key), modes.ECB())
    op = ecb.encryptor() if encrypt else ecb.decryptor()
    prev_cipher, prev_plain = iv[:16], iv[16:32]
    out = bytearray()
    for i in range(0, len(data), 16):
        block = data[i:i + 16]
        if encrypt:
            result = xor(op.update(xor(block, prev_cipher)), prev_plain)
            prev_cipher, prev_plain = result, block
        else:
            result = xor(op.update(xor(block, prev_plain)), prev_cipher)
            prev_cipher, prev_plain = block, result
        out += result
    return bytes(out)


def encrypt_block(content, key):
    plain = struct.pack("<I", 4 + len(content)) + content
    if len(plain) % 16:
        plain += os.urandom(16 - len(plain) % 16)
    msg_key = hashlib.sha1(plain).digest()[:16]
    aes_key, aes_iv = prepare_aes(key, msg_key)
    return msg_key + ige(plain, aes_key, aes_iv, True)


def decrypt_block(block, key):
    if len(block) <= 16 or len(block) % 16:
        raise ValueError("bad encrypted part size")
    msg_key, cipher = block[:16], block[16:]
    aes_key, aes_iv = prepare_aes(key, msg_key)
    plain = ige(cipher, aes_key, aes_iv, False)
    if hashlib.sha1(plain).digest()[:16] != msg_key:
        raise ValueError("bad decrypt key")
    length = struct.unpack("<I", plain[:4])[0]
    full = len(plain)
    if length > full or length <= full - 16 or length < 4:
        raise ValueError("bad decrypted part size")
    return plain[4:length]


# --- map and settings -------------------------------------------------------------------------

def read_map_blocks(r):
    # 64-bit keys as hexadecimal text, since JSON numbers would lose their low bits.
    key = lambda: "%016x" % r.u64()
    blocks = {}
    while not r.at_end():
        kind = r.u32()
        if kind == 0:
            blocks["login"] = [r.string(), r.string(), r.string()]
        elif kind in (1, 2):
            blocks["drafts" if kind == 1 else "cursors"] = [[key(), r.string()] for _ in range(r.u32())]
        elif kind == 3:
            blocks["images"] = [[key(), key(), key(), r.i32()] for _ in range(r.u32())]
        elif kind in (7, 8, 9, 10, 11):
            blocks["key%d" % kind] = key()
        elif kind == 14:
            blocks["cloud"] = [[key(), r.string(), r.string(), r.i32()] for _ in range(r.u32())]
        elif kind in (17, 18):
            blocks["server" if kind == 17 else "enterprise"] = r.string()
        else:
            raise ValueError("unknown map block %d" % kind)
    return blocks


def read_map(path, passcode):
    version, records = read_framed(path)
    salt, wrapped, encrypted = records
    if len(salt) != 32:
        raise ValueError("bad salt")
    local_key = decrypt_block(wrapped, derive_local_key(passcode, salt))
    if len(local_key) != 256:
        raise ValueError("bad local key")
    return {"version": version, "localkey": local_key.hex(),
            "blocks": read_map_blocks(Reader(decrypt_block(encrypted, local_key)))}


def write_map(path):
    salt, local_key = os.urandom(32), os.urandom(256)
    blocks = (w_u32(1) + w_u32(1) + struct.pack(">Q", 0x1122334455667788) + w_string("p1")
              + w_u32(8) + struct.pack(">Q", 0x99)
              + w_u32(14) + w_u32(1) + struct.pack(">Q", 0x77) + w_string("b") + w_string("f") + struct.pack(">i", 123)
              + w_u32(17) + w_string("cfg") + w_u32(18) + w_string("ent"))
    write_framed(path, [salt, encrypt_block(local_key, derive_local_key(b"", salt)), encrypt_block(blocks, local_key)])
    return {"localkey": local_key.hex()}


def read_settings(path):
    version, records = read_framed(path)
    salt, encrypted = records
    r = Reader(decrypt_block(encrypted, derive_local_key(b"", salt)))
    blocks, order = {}, []
    while not r.at_end():
        block = r.u32()
        order.append(block)
        if block in (32, 67):
            blocks[block] = r.string()
        elif block == 14:
            blocks[block] = [r.i32() for _ in range(6)]
        elif block in (70, 71):
            blocks[block] = [r.i32(), r.i32(), r.take(1)[0]]
        elif block in (72, 73, 80):
            blocks[block] = [r.i32() for _ in range(4)] + [r.take(1)[0], r.take(1)[0]]
        else:
            blocks[block] = r.i32()
    return {"version": version, "blocks": blocks, "order": order}


# --- database values --------------------------------------------------------------------------

QVARIANT_INT, QVARIANT_STRING, QVARIANT_BYTES = 2, 10, 12


def sm4_cbc(data, key, encrypt):
    cipher = Cipher(algorithms.SM4(key[:16]), modes.CBC(key[16:32]))
    if encrypt:
        pad = 16 - len(data) % 16
        data = data + bytes([pad]) * pad
        op = cipher.encryptor()
        return op.update(data) + op.finalize()
    op = cipher.decryptor()
    plain = op.update(data) + op.finalize()
    pad = plain[-1]
    if not 1 <= pad <= 16 or plain[-pad:] != bytes([pad]) * pad:
        raise ValueError("bad padding")
    return plain[:-pad]


def read_qvariant(data):
    r = Reader(data)
    kind = r.u32()
    is_null = r.take(1)[0]
    if kind == QVARIANT_INT:
        return "int", r.i32(), is_null
    if kind == QVARIANT_STRING:
        return "string", r.string(), is_null
    if kind == QVARIANT_BYTES:
        return "bytes", r.byte_array().hex(), is_null
    raise ValueError("unexpected variant type %d" % kind)


def write_qvariant(kind, value):
    if kind == "int":
        return w_u32(QVARIANT_INT) + b"\x00" + struct.pack(">i", int(value))
    if kind == "string":
        return w_u32(QVARIANT_STRING) + b"\x00" + w_string(value)
    if kind == "bytes":
        return w_u32(QVARIANT_BYTES) + b"\x00" + w_bytes(bytes.fromhex(value))
    raise ValueError(kind)


# --- commands ---------------------------------------------------------------------------------

def main(argv):
    command = argv[1]
    if command == "read":
        path, passcode = argv[2], argv[3].encode()
        version, records = read_framed(path)
        salt = records[0]
        key = derive_local_key(passcode, salt)
        blocks = []
        for record in records[1:]:
            r = Reader(decrypt_block(record, key))
            blocks.append({"text": r.string(), "number": r.u32(), "bytes": r.byte_array().hex(), "end": r.at_end()})
        print(json.dumps({"version": version, "salt": salt.hex(), "blocks": blocks}))
    elif command == "write":
        path, passcode, text, number, data = argv[2], argv[3].encode(), argv[4], int(argv[5]), bytes.fromhex(argv[6])
        salt = os.urandom(32)
        key = derive_local_key(passcode, salt)
        block = encrypt_block(w_string(text) + w_u32(number) + w_bytes(data), key)
        write_framed(path, [salt, block])
        print(json.dumps({"salt": salt.hex()}))
    elif command == "map":
        print(json.dumps(read_map(argv[2], argv[3].encode())))
    elif command == "writemap":
        print(json.dumps(write_map(argv[2])))
    elif command == "settings":
        print(json.dumps(read_settings(argv[2])))
    elif command == "dbdecrypt":
        key, cipher = bytes.fromhex(argv[2]), bytes.fromhex(argv[3])
        kind, value, is_null = read_qvariant(sm4_cbc(cipher, key, False))
        print(json.dumps({"type": kind, "value": value, "null": is_null}))
    elif command == "dbencrypt":
        key, kind, value = bytes.fromhex(argv[2]), argv[3], argv[4]
        print(json.dumps({"cipher": sm4_cbc(write_qvariant(kind, value), key, True).hex()}))
    else:
        raise SystemExit("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv)
