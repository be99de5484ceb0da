"""The SAM file of an RDP server that requires NLA, written without the password on any command line:
winpr-hash takes it only as an argument, so the NT hash is computed here."""
import struct

_MASK = 0xFFFFFFFF
# MD4's three rounds: the mixing function, the added constant, the order of the words and the shifts.
_ROUNDS = (
    (lambda x, y, z: (x & y) | (~x & z), 0, (0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), (3, 7, 11, 19)),
    (lambda x, y, z: (x & y) | (x & z) | (y & z), 0x5A827999, (0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15),
     (3, 5, 9, 13)),
    (lambda x, y, z: x ^ y ^ z, 0x6ED9EBA1, (0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15), (3, 9, 11, 15)),
)


def _rotate(value, bits):
    value &= _MASK
    return ((value << bits) | (value >> (32 - bits))) & _MASK


def md4(data):
    """The MD4 digest of data; hashlib has none where OpenSSL 3 keeps it in its legacy provider."""
    message = data + b"\x80" + b"\0" * ((55 - len(data)) % 64) + struct.pack("<Q", len(data) * 8)
    state = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476]
    for offset in range(0, len(message), 64):
        words = struct.unpack("<16I", message[offset:offset + 64])
        a, b, c, d = state
        for function, constant, order, shifts in _ROUNDS:
            for step, index in enumerate(order):
                value = _rotate(a + function(b, c, d) + words[index] + constant, shifts[step % 4])
                a, b, c, d = d, value, b, c
        state = [(old + new) & _MASK for old, new in zip(state, (a, b, c, d))]
    return struct.pack("<4I", *state)


def nt_hash(password):
    """The NT hash winpr-hash prints: MD4 of the UTF-16LE password, in hexadecimal."""
    return md4(password.encode("utf-16-le")).hex()


def sam_line(user, password, domain=""):
    """One account of a SAM file as FreeRDP reads it (user, domain or none, no LM hash)."""
    return f"{user}:{domain}::{nt_hash(password)}:::\n"
