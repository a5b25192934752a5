#!/usr/bin/env python3
"""Writes a ZOO archive of stored members, byte for byte: Debian has no
tool that makes one any more. zoo() also takes members packed elsewhere
(ZOO's method 2 packs as LZH's -lh5- does).

  zoo.py ARCHIVE FILE...   (run in the folder the FILEs' paths start at)"""

import os
import struct
import sys

TAG = 0xFDC4A7DC
HEADER_SIZE = 34
ENTRY_FIXED = 56  # a type 2 entry before its variable part


def crc16(data, crc=0):
    """The CRC ZOO checks members and entries by (ARC's CRC-16)."""
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def short_name(name):
    stem, _, extension = name.upper().rpartition(".") if "." in name else (name.upper(), "", "")
    return os.fsencode(stem[:8] + ("." + extension[:3] if extension else ""))


def entry(path, data, at, next_at, data_at, method=0, packed=None):
    packed = data if packed is None else packed
    folder, _, name = path.rpartition("/")
    long_name, folder_name = os.fsencode(name) + b"\0", os.fsencode(folder) + b"\0" if folder else b""
    variable = (struct.pack("<BB", len(long_name), len(folder_name)) + long_name + folder_name +
                struct.pack("<H", 1) + b"\0\0\0" + struct.pack("<HH", 0, 0))
    fixed = struct.pack("<IBBIIHHHIIBBBBIH13sHBH", TAG, 2, method, next_at, data_at, 0x5A21, 0, crc16(data), len(data),
                        len(packed), 1, 0, 0, 0, 0, 0, short_name(name), len(variable), 127, 0)
    whole = fixed + variable
    # The entry's own CRC is of the entry with that field zero.
    return whole[:54] + struct.pack("<H", crc16(whole)) + whole[56:]


def zoo(members):
    """The archive of (path, data) pairs, or of (path, data, method, the
    data as that method packed it)."""
    text = b"ZOO 2.10 Archive.\x1a".ljust(20, b"\0")
    out = text + struct.pack("<IIiBB", TAG, HEADER_SIZE, -HEADER_SIZE, 2, 0)
    for path, data, *packing in members:
        method, packed = packing if packing else (0, data)
        size = len(entry(path, data, 0, 0, 0, method, packed))
        at = len(out)
        data_at = at + size
        out += entry(path, data, at, data_at + len(packed), data_at, method, packed) + packed
    # The chain ends at an entry whose next is 0.
    return out + struct.pack("<IBBII", TAG, 2, 0, 0, 0) + bytes(ENTRY_FIXED - 14)


if __name__ == "__main__":
    paths = [p for p in sys.argv[2:] if os.path.isfile(p)]
    members = []
    for path in paths:
        with open(path, "rb") as f:
            members.append((path.replace(os.sep, "/"), f.read()))
    with open(sys.argv[1], "wb") as f:
        f.write(zoo(members))
