#!/usr/bin/env python3
"""Independent model of the attachment file cipher, written with plain integers beside sm2model.py.

A file travels as pieces of 512 bytes, each encrypted on its own with SM4-CBC and PKCS#7 padding
(528 bytes a full piece). The key and IV are the two halves of SM3(chain || SM3(MF)), where MF is
the head's messageMF and the chain key is SM3 applied ratchetCount times to the sending root key of
the head's self towards its other at the one-time key index (the four agreements of sm2model.py).
The accounts' keys are the test chat server's (tests/testserver/sm2keys.py). Shares no code with
the client.

    python3 sm4model.py HEAD_JSON CIPHER_FILE PLAIN_OUT    # decrypts as the receiver would
"""
import base64
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'testserver'))

import sm2model  # noqa: E402
import sm2keys  # noqa: E402

SBOX = bytes.fromhex(
    'd690e9fecce13db716b614c228fb2c05' '2b679a762abe04c3aa44132649860699'
    '9c4250f491ef987a33540b43edcfac62' 'e4b31ca9c908e89580df94fa758f3fa6'
    '4707a7fcf37317ba83593c19e6854fa8' '686b81b27164da8bf8eb0f4b70569d35'
    '1e240e5e6358d1a225227c3b01217887' 'd40046579fd327524c3602e7a0c4c89e'
    'eabf8ad240c738b5a3f7f2cef96115a1' 'e0ae5da49b341a55ad933230f58cb1e3'
    '1df6e22e8266ca60c02923ab0d534e6f' 'd5db3745defd8e2f03ff6a726d6c5b51'
    '8d1baf92bbddbc7f11d95c411f105ad8' '0ac13188a5cd7bbd2d74d012b8e5b4b0'
    '8969974a0c96777e65b9f109c56ec684' '18f07dec3adc4d2079ee5f3ed7cb3948')
FK = (0xA3B1BAC6, 0x56AA3350, 0x677D9197, 0xB27022DC)
CK = tuple(int.from_bytes(bytes(((4 * i + j) * 7) & 0xff for j in range(4)), 'big') for i in range(32))


def rotl(x, n):
    return ((x << n) | (x >> (32 - n))) & 0xffffffff


def tau(x):
    return int.from_bytes(bytes(SBOX[b] for b in x.to_bytes(4, 'big')), 'big')


def round_keys(key: bytes):
    k = [int.from_bytes(key[4 * i:4 * i + 4], 'big') ^ FK[i] for i in range(4)]
    for i in range(32):
        b = tau(k[i + 1] ^ k[i + 2] ^ k[i + 3] ^ CK[i])
        k.append(k[i] ^ b ^ rotl(b, 13) ^ rotl(b, 23))
    return k[4:]


def crypt_block(block: bytes, rk):
    x = [int.from_bytes(block[4 * i:4 * i + 4], 'big') for i in range(4)]
    for i in range(32):
        b = tau(x[i + 1] ^ x[i + 2] ^ x[i + 3] ^ rk[i])
        x.append(x[i] ^ b ^ rotl(b, 2) ^ rotl(b, 10) ^ rotl(b, 18) ^ rotl(b, 24))
    return b''.join(v.to_bytes(4, 'big') for v in reversed(x[-4:]))


def cbc_decrypt(data: bytes, key: bytes, iv: bytes) -> bytes:
    rk = list(reversed(round_keys(key)))
    out, prev = bytearray(), iv
    for i in range(0, len(data), 16):
        block = data[i:i + 16]
        out += bytes(a ^ b for a, b in zip(crypt_block(block, rk), prev))
        prev = block
    pad = out[-1]
    if not 1 <= pad <= 16 or out[-pad:] != bytes([pad]) * pad:
        raise ValueError('bad padding')
    return bytes(out[:-pad])


def self_check():
    # The example of GB/T 32907: one block each way.
    key = bytes.fromhex('0123456789abcdeffedcba9876543210')
    rk = round_keys(key)
    assert crypt_block(key, rk).hex() == '681edf34d206965e86b3e94f536e4246'
    assert crypt_block(bytes.fromhex('681edf34d206965e86b3e94f536e4246'), list(reversed(rk))) == key


def keys_of(name):
    bundle = sm2keys.Bundle(name)
    return {'identity': bundle.identity, 'signed': bundle.signed, 'one_time': bundle.one_time}


def sending_root(own, other, otk):
    """Root key of own towards other: agreements as in sm2model.vectors()."""
    agree = sm2model.agree
    a_identity, a_otk = own['identity'][0], own['one_time'][otk][0]
    b_identity, b_signed, b_otk = other['identity'][1], other['signed'][1], other['one_time'][otk][1]
    return sm2model.sm3(agree(b_signed, a_identity) + agree(b_identity, a_otk) + agree(b_signed, a_otk)
                        + agree(b_otk, a_otk))


def decrypt_file(head, cipher: bytes) -> bytes:
    root = sending_root(keys_of(head['self']), keys_of(head['other']), head['otkIndex'])
    chain = root
    for _ in range(head['ratchetCount']):
        chain = sm2model.sm3(chain)
    mf = base64.b64decode(head['messageMF'])
    t = sm2model.sm3(chain + sm2model.sm3(mf))
    key, iv = t[:16], t[16:]
    out = bytearray()
    for i in range(0, len(cipher), 528):
        out += cbc_decrypt(cipher[i:i + 528], key, iv)
    return bytes(out)


def main():
    self_check()
    head = json.loads(sys.argv[1])
    with open(sys.argv[2], 'rb') as f:
        cipher = f.read()
    with open(sys.argv[3], 'wb') as f:
        f.write(decrypt_file(head, cipher))


if __name__ == '__main__':
    main()
