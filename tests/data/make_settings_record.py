#!/usr/bin/env python3
"""Writes the known-answer settings record, independently of Velkin's code.

settings_record.hex: the 1192-byte AppSettings record with a value other than the default in
nearly every field, laid out from the record's layout table (offsets, sizes, little-endian)
and the Windows SCROLLINFO and LOGFONTW records it embeds.

settings_record_stored.hex: the same record as the profile stores it (Setting\\data) on the
machine whose identity is "3d1219c7" and "52:54:00:12:34:56": Camellia-256-CBC with PKCS#7
padding, key and IV from OpenSSL's EVP_BytesToKey rule with MD5 and 2000 rounds (salt folded
to 8 bytes as POCO's CipherKey does), pass phrase Base64(MD5(volume serial + node id)), salt
FieldSalt of the development deployment. The cipher runs in the openssl command line.

Run it from the repository root; the files are committed, so the tests compare against bytes
made once.
"""
import base64, hashlib, struct, subprocess
from evp_key import bytes_to_key

FIELD_SALT = bytes.fromhex("67161778deab973daee0")  # resources/deployment/development.ini
VOLUME_SERIAL, NODE_ID = "3d1219c7", "52:54:00:12:34:56"

fields = []  # (offset, name, bytes)


def put(offset, name, data):
    fields.append((offset, name, data))


def u32(v):
    return struct.pack("<I", v)


def i32(v):
    return struct.pack("<i", v)


def scroll_info(n_min, n_max, page, pos, track):
    # SCROLLINFO: cbSize, fMask (SIF_ALL), nMin, nMax, nPage, nPos, nTrackPos
    return struct.pack("<IIiiIii", 28, 0x17, n_min, n_max, page, pos, track)


def log_font(height, weight, italic, underline, charset, quality, pitch, face):
    # LOGFONTW: five LONGs, eight BYTEs, WCHAR lfFaceName[32]
    name = face.encode("utf-16-le")
    assert len(name) < 64
    return (struct.pack("<iiiii", height, 0, 0, 0, weight) +
            bytes([italic, underline, 0, charset, 0, 0, quality, pitch]) + name.ljust(64, b"\0"))


put(0, "record size", u32(1192))
put(4, "record marker", u32(0x8ABCEDF6))
hot_keys = [
    (0x11, 0x10, 0x47),  # GrabLink: Ctrl+Shift+G
    (0x00, 0x00, 0x7A),  # PasteLogin: F11
    (0x12, 0x00, 0x7B),  # PastePassword: Alt+F12
    (0x10, 0x00, 0x00),  # OpenLinkPrefix: Shift
    (0x11, 0x5B, 0x43),  # GrabNote: Ctrl+LWin+C
    (0x5C, 0x00, 0x00),  # PasteNotePrefix: RWin
    (0x11, 0x12, 0x4F),  # OpenPanel: Ctrl+Alt+O
    (0x11, 0x12, 0x4C),  # Lock: Ctrl+Alt+L
]
for slot, (fn1, fn2, key) in enumerate(hot_keys):
    put(8 + 4 * slot, "hot key slot %d" % slot, bytes([fn1, fn2, key, 0]))
put(40, "idle minutes", i32(15))
put(44, "automatic lock", bytes([0]))
put(45, "grab notice", bytes([0]))
put(46, "reserved (sync)", bytes([0]))
put(47, "reserved", bytes([0]))
put(48, "sign-in on every sync", bytes([1]))
put(49, "update policy", bytes([2]))
put(50, "reserved", bytes(6))
put(56, "main panel left", i32(-8))
put(60, "main panel top", i32(40))
put(64, "float basket left", i32(1500))
put(68, "float basket top", i32(900))
for view in range(6):
    put(72 + 28 * view, "horizontal scroll, view %d" % view, scroll_info(0, 300 + view, 120, 10 * view, 10 * view))
for view in range(6):
    put(240 + 28 * view, "vertical scroll, view %d" % view, scroll_info(0, 1000 + view, 25, 7 * view, 7 * view + 1))
put(408, "font, text kind 0", log_font(-13, 400, 0, 0, 1, 5, 0x31, "DejaVu Sans Mono"))
put(500, "font, text kind 1", log_font(-12, 700, 1, 1, 0, 4, 0x22, "Liberation Serif"))
put(592, "font, text kind 2", log_font(-16, 400, 0, 0, 134, 5, 0x02, "文泉驿微米黑"))
put(684, "colour, text kind 0", u32(0x00112233))
put(688, "colour, text kind 1", u32(0x00445566))
put(692, "colour, text kind 2", u32(0x000000FF))
put(696, "main panel width, full view", i32(900))
put(700, "main panel width, simple view", i32(420))
put(704, "main panel height", i32(640))
put(708, "tree pane width", i32(310))
put(712, "link fields shown", bytes([0]))
put(713, "reserved", bytes([0]))
put(714, "main panel maximized", bytes([1]))
put(715, "simple view", bytes([1]))
put(716, "reserved", bytes(4))
put(720, "main panel was visible", bytes([0]))
put(721, "float basket was visible", bytes([0]))
put(722, "last option page", bytes([2]))
put(723, "reserved", bytes([0]))
put(724, "last announcement time", u32(1714000000))
put(728, "reserved (Velkin counts the pending comments here)", u32(2))
pending = b"AAAAAAAAAAAAAAAAAAAAAA|BBBBBBBBBBBBBBBBBBBBBB"
put(732, "pending comment identifiers", pending.ljust(460, b"\0"))

record = bytearray()
for offset, name, data in fields:
    assert offset == len(record), (offset, name, len(record))
    record += data
assert len(record) == 1192

passphrase = base64.b64encode(hashlib.md5((VOLUME_SERIAL + NODE_ID).encode()).digest())
key, iv = bytes_to_key(passphrase, FIELD_SALT, 2000, 32, 16)
stored = subprocess.run(["openssl", "enc", "-camellia-256-cbc", "-K", key.hex(), "-iv", iv.hex()],
                        input=bytes(record), capture_output=True, check=True).stdout
assert len(stored) == 1200


def hex_lines(data, width=32):
    return "".join(data[i:i + width].hex() + "\n" for i in range(0, len(data), width))


with open("tests/data/settings_record.hex", "w") as out:
    out.write("# The AppSettings record (1192 bytes), field by field: hex, then '#', offset and field.\n")
    for offset, name, data in fields:
        lines = hex_lines(data).splitlines()
        out.write("%s  # %d %s\n" % (lines[0], offset, name))
        out.writelines(line + "\n" for line in lines[1:])

with open("tests/data/settings_record_stored.hex", "w") as out:
    out.write("# The record of settings_record.hex as Setting\\data of machine %s, %s (1200 bytes).\n"
              % (VOLUME_SERIAL, NODE_ID))
    out.write(hex_lines(stored))
