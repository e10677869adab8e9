"""OpenSSL's EVP_BytesToKey rule with MD5, as POCO's CipherKey applies it (the salt folded to
8 bytes), for the scripts that make known answers without Velkin's code."""
import hashlib


def fold_salt(salt):
    s = bytearray(salt[i % len(salt)] for i in range(8))
    for i in range(8, len(salt)):
        s[i % 8] ^= salt[i]
    return bytes(s)


def bytes_to_key(password, salt, count, key_len, iv_len):
    out, prev = b"", b""
    while len(out) < key_len + iv_len:
        h = hashlib.md5(prev + password + fold_salt(salt)).digest()
        for _ in range(count - 1):
            h = hashlib.md5(h).digest()
        out += h
        prev = h
    return out[:key_len], out[key_len:key_len + iv_len]
