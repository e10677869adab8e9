#!/usr/bin/env python3
"""Computes the known answers used by the field-codec tests, independently of Velkin's code.

Key and IV follow OpenSSL's EVP_BytesToKey rule with MD5 (salt folded to 8 bytes as POCO's
CipherKey does), computed here with hashlib; Camellia-CBC runs in the openssl command line;
zlib comes from Python's zlib module. Run it from the repository root and paste its output
into tests/store/KnownAnswers.h when a vector changes.
"""
import base64, hashlib, subprocess, zlib
from evp_key import bytes_to_key

FIELD_SALT = bytes.fromhex("67161778deab973daee0")  # resources/deployment/development.ini


def camellia(name, key, iv, data, decrypt=False):
    args = ["openssl", "enc", "-" + name, "-K", key.hex(), "-iv", iv.hex()] + (["-d"] if decrypt else [])
    return subprocess.run(args, input=data, capture_output=True, check=True).stdout


def b64(data):
    s = base64.urlsafe_b64encode(data).decode().rstrip("=")
    return "\r\n".join(s[i:i + 72] for i in range(0, len(s), 72)) + ("\r\n" if s and len(s) % 72 == 0 else "")


def scramble_hash(key):
    h = 0
    for b in key.encode() + FIELD_SALT:
        h = (h * 1313 + (b - 256 if b > 127 else b)) & 0xFFFFFFFF
    return h & 0x7FFFFFFF


def c_string(b):
    return '"' + "".join(chr(x) if 32 <= x < 127 and x not in b'"\\' else f"\\x{x:02x}" for x in b) + '"'


key, iv = bytes_to_key(b"0123456789abcd", FIELD_SALT, 2000, 32, 16)
print("// camellia256 key/iv of '0123456789abcd':", key.hex(), iv.hex())
for text in [b"alice@example.org", "笔记 note".encode(), b"x" * 100]:
    print("  {", c_string(text), ",", c_string(b64(camellia("camellia-256-cbc", key, iv, text)).encode()), "},")

note = ("Velkin keeps notes. " * 40).encode()
stored = b64(camellia("camellia-256-cbc", key, iv, zlib.compress(note)))
print("// compressed note of", len(note), "bytes:", c_string(stored.encode()))

for pw in ["hunter2", "密码"]:
    k, v = bytes_to_key(pw.encode(), FIELD_SALT, 2000, 32, 16)
    r = bytes(range(1, 9))
    print("// verifier of", pw, b64(camellia("camellia-256-cbc", k, v, r + r[:7])))

for k in ["0123456789abcd", "a", "ffffffffffffff"]:
    print("// scramble hash of", k, scramble_hash(k))


def scramble(text, key):
    h = scramble_hash(key)
    out = []
    for ch in text:
        c = ord(ch)
        if c <= 0x7F:
            img = (c ^ h) & 0x7F
        elif c > 0xFFFF:
            img = c
        else:
            img = c ^ (h & 0xFFFF)
            if img <= 0x7F or 0xD800 <= img <= 0xDFFF:
                img = c
        out.append(chr(img if img else c))
    return "".join(out)


for text in ["Velkin keeps notes", "笔记本 Ünïcödé 😀"]:
    print("// scrambled under 0123456789abcd:", c_string(text.encode()), c_string(scramble(text, "0123456789abcd").encode()))
