#!/usr/bin/env python3
"""Writes a RAR archive of stored (uncompressed) members, version 4 or 5,
after the formats' published technical notes, since no free tool makes
RAR files.

  rar.py [--v5] ARCHIVE PATH...   (paths relative to the current folder;
                                   a folder is stored as a folder member)"""

import os
import struct
import sys
import zlib

MARK = b"Rar!\x1a\x07\x00"
MAIN_HEAD, FILE_HEAD, END_HEAD = 0x73, 0x74, 0x7B
LONG_BLOCK = 0x8000  # ADD_SIZE follows the header: always set for files
DIRECTORY = 0x00E0   # dictionary bits all set
HOST_MSDOS = 0
STORE = 0x30
DOS_TIME = (46 << 25) | (1 << 21) | (1 << 16)  # 2026-01-01 00:00


def block(head_type, flags, body):
    """A block: CRC16 (low half of CRC32), type, flags, size, body."""
    head = struct.pack("<BHH", head_type, flags, 7 + len(body)) + body
    return struct.pack("<H", zlib.crc32(head) & 0xFFFF) + head


def member(name, data, is_folder):
    encoded = name.replace("/", "\\").encode("latin-1")
    attrib = 0x10 if is_folder else 0x20
    flags = LONG_BLOCK | (DIRECTORY if is_folder else 0)
    body = struct.pack("<IIBIIBBHI", len(data), len(data), HOST_MSDOS, zlib.crc32(data), DOS_TIME, 20, STORE,
                       len(encoded), attrib) + encoded
    return block(FILE_HEAD, flags, body) + data


def rar4(members):
    """`members`: (name, bytes or None for a folder) in archive order."""
    out = MARK + block(MAIN_HEAD, 0, b"\0" * 6)
    for name, data in members:
        out += member(name, data or b"", data is None)
    return out + block(END_HEAD, 0x4000, b"")


RAR5_MARK = b"Rar!\x1a\x07\x01\x00"
RAR5_MAIN, RAR5_FILE, RAR5_END = 1, 2, 5
RAR5_DATA_AREA = 0x0002
RAR5_FOLDER, RAR5_CRC = 0x0001, 0x0004
RAR5_WINDOWS = 0


def vint(number):
    """RAR 5's variable-length integer: 7 bits a byte, low bits first."""
    out = b""
    while True:
        low = number & 0x7F
        number >>= 7
        out += bytes([low | (0x80 if number else 0)])
        if not number:
            return out


def block5(fields, data=None):
    """CRC32, header size, then the type, flags and fields."""
    head_type, flags, rest = fields
    if data is not None:
        flags |= RAR5_DATA_AREA
        rest = vint(len(data)) + rest
    header = vint(head_type) + vint(flags) + rest
    header = vint(len(header)) + header
    return struct.pack("<I", zlib.crc32(header)) + header + (data or b"")


def rar5(members):
    out = RAR5_MARK + block5((RAR5_MAIN, 0, vint(0)))
    for name, data in members:
        encoded = name.encode("utf-8")
        is_folder = data is None
        data = data or b""
        file_flags = RAR5_FOLDER if is_folder else RAR5_CRC
        fields = vint(file_flags) + vint(len(data)) + vint(0x10 if is_folder else 0x20)
        if not is_folder:
            fields += struct.pack("<I", zlib.crc32(data))
        fields += vint(0) + vint(RAR5_WINDOWS) + vint(len(encoded)) + encoded  # stored, version 0
        out += block5((RAR5_FILE, 0, fields), data)  # libarchive wants a data area, even empty
    return out + block5((RAR5_END, 0, vint(0)))


def main():
    version5 = sys.argv[1] == "--v5"
    arguments = sys.argv[2:] if version5 else sys.argv[1:]
    members = []
    for path in arguments[1:]:
        if os.path.isdir(path):
            members.append((path, None))
        else:
            with open(path, "rb") as f:
                members.append((path, f.read()))
    with open(arguments[0], "wb") as f:
        f.write(rar5(members) if version5 else rar4(members))


if __name__ == "__main__":
    main()
