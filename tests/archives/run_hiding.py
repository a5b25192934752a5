#!/usr/bin/env python3
"""Archives that try to hide a listed file: archives inside the upload,
bounds on what a run reads, names a format gives twice, leading bytes.
Each case is an upload made here, scanned as a folder and as a zip
holding that folder and, where the case says so, with each of its
archives alone as the scan root. Prints one line a case and
"N passed, N failed, N skipped".

  run_hiding.py PROGRAM [--only NAME]

The tools: zip, 7z (p7zip-full), tar with gzip and xz, jlha (jlha-utils),
xorriso, cpio, gcab, arj. Archives from other projects' tests are read
from ../shared/archives beside the project; a case needing a missing one
is skipped and says so."""

import os
import shlex
import shutil
import struct
import sys
import tarfile
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from harness.processes import sh  # noqa: E402
from harness.trees import make_tree  # noqa: E402
from harness.uploads import Case, Check, found, main, shown  # noqa: E402

# One list for every case; a case's fixtures use words of their own so
# that one fixture's line can't stand in for another's.
WORDS = """HACKER KEYGEN CRACK TROJAN WAREZ SHADOW CUTCD NOEND ALPHA OMEGA UNIPATH PLAIN
DOSDIR UNIXDIR SECRETA SECRETB EVIL ROGUE VILE WICKED EVILEVIL JOLIETXX AAAAAAAA
GNULONG PAXPATH GLOBPATH REGULAR SPNAME PXSPARSE AFTERZ FIEND DEVIL DEMON OGRE
TROLL GHOUL IMP VOLLABEL real_after INNER TEST TEST1 TEST2 NAMED"""
RAR = os.path.join(HERE, "rar.py")


# Archives written byte for byte, where the tools won't make what a case needs.

def zip_bytes(members):
    """A stored zip of dicts: name, data, and where wanted local (the local
    header's name), attr and system (external attributes, the system that
    made them), extra (in the central directory only), share (the index of
    an earlier member whose local header this central entry points at)."""
    body, central, offsets, position = [], [], [], 0
    for m in members:
        data = m.get("data", b"MZ")
        crc = zlib.crc32(data)
        if m.get("share") is None:
            local = m.get("local", m["name"]).encode()
            head = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0, crc, len(data), len(data), len(local), 0)
            offsets.append(position)
            body += [head, local, data]
            position += len(head) + len(local) + len(data)
        else:
            offsets.append(offsets[m["share"]])
        name, extra = m["name"].encode(), m.get("extra", b"")
        central.append(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, m.get("system", 0) << 8 | 20, 20, 0, 0, 0, 0,
                                   crc, len(data), len(data), len(name), len(extra), 0, 0, 0, m.get("attr", 0),
                                   offsets[-1]) + name + extra)
    directory = b"".join(central)
    count = len(members)
    return b"".join(body) + directory + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(directory),
                                                    position, 0)


def zip_of(files):
    return zip_bytes([{"name": name, "data": data} for name, data in files.items()])


def tar_block(name, data=b"", kind=tarfile.REGTYPE):
    info = tarfile.TarInfo(name)
    info.size, info.type, info.mode = len(data), kind, 0o644
    return info.tobuf(tarfile.USTAR_FORMAT) + data + bytes(-len(data) % 512)


def pax(records):
    out = b""
    for key, value in records.items():
        body = f" {key}={value}\n".encode()
        size = len(body) + 1
        while len(str(size)) + len(body) != size:
            size = len(str(size)) + len(body)
        out += str(size).encode() + body
    return out


def tar_of(*blocks):
    data = b"".join(blocks) + bytes(1024)
    return data + bytes(-len(data) % 10240)


def nest(names, bottom):
    """names[0] holding names[1] ... holding names[-1], whose content is `bottom`."""
    data = bottom
    for inner in reversed(names[1:]):
        data = zip_of({inner: data})
    return data


# The uploads.

def told_by_content(upload, scratch):
    make_tree(scratch, {"CRACK.EXE": b"MZ"})
    sh("zip -q s.zip CRACK.EXE && cat /bin/true s.zip > INSTALL.EXE && zip -qA INSTALL.EXE", scratch)
    shutil.copy(os.path.join(scratch, "INSTALL.EXE"), upload)
    make_tree(upload, {
        "EXTRAS.ZIP": zip_of({"TOOLS/HACKER.EXE": b"MZ", "FILE_ID.DIZ": b"inner\n", "DESC.SDI": b"inner\n"}),
        "NOTES.DAT": zip_of({"KEYGEN.COM": b"MZ"}),
        "HACKER.ZIP": zip_of({"README.TXT": b"read me\n"}),
        "FAKE.ZIP": b"just some notes\n", "FAKE.ARJ": b"just some notes\n", "FAKE.7Z": b"just some notes\n",
        "DESC.SDI": b"top\n",
    })


NEST = ["A.TGZ", "B.7Z", "C.ISO", "D.CPI", "E.CAB", "F.RAR", "G.LZH", "H.TXZ", "I.ZIP"]


def nested_formats(upload, scratch):
    make_tree(scratch, {"I.ZIP": zip_of({"HACKER.EXE": b"MZ"})})
    sh("tar -cJf H.TXZ I.ZIP && jlha a G.LZH H.TXZ >/dev/null"
       f" && python3 {shlex.quote(RAR)} --v5 F.RAR G.LZH && gcab -c E.CAB F.RAR >/dev/null"
       " && mkdir iso && echo E.CAB | cpio -o -H newc --quiet > iso/D.CPI"
       " && xorriso -as mkisofs -quiet -R -o C.ISO iso 2>/dev/null && 7z a -bd B.7Z C.ISO >/dev/null"
       f" && tar -czf {shlex.quote(upload)}/A.TGZ B.7Z", scratch)


L_CHAIN = [f"L{i:02d}.ZIP" for i in range(1, 17)]
M_CHAIN = [f"M{i:02d}.ZIP" for i in range(1, 18)]


def levels(upload, scratch):
    make_tree(upload, {
        "L01.ZIP": nest(L_CHAIN, zip_of({"HACKER.EXE": b"MZ"})),
        "M01.ZIP": nest(M_CHAIN[:-1], zip_of({"KEYGEN.COM": b"MZ", "M17.ZIP": zip_of({"CRACK.EXE": b"MZ"})})),
    })


def many_members(upload, scratch):
    # 60,009 members and eight zips of 60,000 inside: the bound is passed
    # in the last of them, and only with the outer archive counted.
    crowd = [{"name": f"M{i:05d}.TXT", "data": b""} for i in range(60000)]
    inner = [zip_bytes(crowd)] * 7 + [zip_bytes([{"name": "KEYGEN.COM"}] + crowd[1:])]
    make_tree(upload, {"BIG.ZIP": zip_bytes([{"name": "TOOLS/HACKER.EXE"}] + crowd + [
        {"name": f"IN{i}.ZIP", "data": data} for i, data in enumerate(inner)])})


def much_data(upload, scratch):
    # A tar of 450 MiB deflated in a zip: reading it decompresses past the bound.
    with zipfile.ZipFile(os.path.join(upload, "WRAP.ZIP"), "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        z.writestr("TOOLS/HACKER.EXE", b"MZ")
        with z.open("BIG.TAR", "w", force_zip64=True) as f:
            info = tarfile.TarInfo("ZEROS.BIN")
            info.size = 450 << 20
            f.write(info.tobuf(tarfile.USTAR_FORMAT))
            chunk = bytes(1 << 20)
            for _ in range(450):
                f.write(chunk)
            f.write(tar_block("LATER.TXT", b"x") + bytes(1024))


BOMB_LAYERS = ["LIB", "BOOK", "CHAP", "DOC", "PAGE"]


def bomb(upload, scratch):
    # In the shape of 42.zip: five layers of 16 copies, zeros at the bottom.
    def deflated(files):
        path = os.path.join(scratch, "layer.zip")
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
            for name, data in files:
                if callable(data):
                    with z.open(name, "w", force_zip64=True) as f:
                        data(f)
                else:
                    z.writestr(name, data)
        with open(path, "rb") as f:
            return f.read()

    def zeros(f):
        chunk = bytes(1 << 20)
        for _ in range(128):
            f.write(chunk)

    layer = deflated([("ZEROS.BIN", zeros)])
    for name in reversed(BOMB_LAYERS):
        layer = deflated([(f"{name}{i:X}.ZIP", layer) for i in range(16)])
    make_tree(upload, {"42.ZIP": layer, "TOOLS/HACKER.EXE": b"MZ"})


def unreadable(upload, scratch):
    make_tree(scratch, {"HACKER.EXE": b"MZ", "BIG.DAT": os.urandom(200000), "LATER.TXT": b"x"})
    # ARJ is read in place, but not what a password garbled: an archive in it can't be told.
    sh("zip -q INNER.ZIP HACKER.EXE && "
       f"arj a -gX {upload}/OLD.ARJ INNER.ZIP >/dev/null && 7z a -bd -mhe=on -pX {upload}/HIDDEN.7Z HACKER.EXE >/dev/null"
       " && zip -q cut.zip HACKER.EXE BIG.DAT LATER.TXT", scratch)
    with open(os.path.join(scratch, "cut.zip"), "rb") as f:
        data = f.read()
    make_tree(upload, {"CUT.ZIP": data[:len(data) // 2]})


def unicode_path(name, real):
    """An Info-ZIP Unicode Path field: `real` stands for `name`."""
    body = struct.pack("<BI", 1, zlib.crc32(name.encode())) + real.encode()
    return struct.pack("<HH", 0x7075, len(body)) + body


def zip_names(upload, scratch):
    make_tree(upload, {
        "SPLIT.ZIP": zip_bytes([{"name": "CRACK.COM", "local": "GAMES.EXE"}]),
        "LOCAL.ZIP": zip_bytes([{"name": "TOOLS.EXE", "local": "WAREZ.COM"}]),
        # A local header with no name at all: found by the fuzzer.
        "NONAME.ZIP": zip_bytes([{"name": "NAMED.EXE", "local": ""}]),
        "TWIN.ZIP": zip_bytes([{"name": "ALPHA.EXE"}, {"name": "OMEGA.EXE", "share": 0}]),
        "UPATH.ZIP": zip_bytes([{"name": "PLAIN.TXT", "extra": unicode_path("PLAIN.TXT", "UNIPATH.EXE")}]),
    })


def local_header_at_end(name_size):
    """A zip whose second member's local header is the end record's
    comment, its name running `name_size` bytes past the end of the file."""
    data = b"MZ"
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0, zlib.crc32(data), 2, 2, 5, 0) + b"A.TXT" + data
    comment = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0, 0, 0, 0, name_size, 0)

    def central(name, offset, size):
        return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0, zlib.crc32(data) if size else 0,
                           size, size, len(name), 0, 0, 0, 0, 0, offset) + name
    first = central(b"A.TXT", 0, 2)
    end_at = len(local) + len(first) + 46 + len(b"CUTNAME.EXE")
    directory = first + central(b"CUTNAME.EXE", end_at + 22, 0)
    return local + directory + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 2, 2, len(directory), len(local),
                                           len(comment)) + comment


def zip_shapes(upload, scratch):
    members = [{"name": "CUTCD.EXE"}] + [{"name": f"PAD{i}.TXT"} for i in range(8)]
    whole = zip_bytes(members)
    directory = len(whole) - 22 - sum(46 + len(m["name"]) for m in members)
    make_tree(upload, {
        "FILEDIR.ZIP": zip_bytes([{"name": "SHADOW.COM"}, {"name": "SHADOW.COM/", "data": b"", "attr": 0x10}]),
        "CUTCD.ZIP": whole[:directory + 46 + len("CUTCD.EXE") + 20],  # in the second central entry
        "NOEND.ZIP": zip_bytes([{"name": "NOEND.EXE"}, {"name": "OTHER.TXT"}])[:-22],
        "CUTLOCAL.ZIP": local_header_at_end(40),
        "DOSATTR.ZIP": zip_bytes([{"name": "DOSDIR.EXE", "attr": 0x10, "data": zip_of({"SECRETA.COM": b"MZ"})}]),
        "UNIXATTR.ZIP": zip_bytes([{"name": "UNIXDIR.EXE", "system": 3, "attr": 0o40755 << 16,
                                    "data": zip_of({"SECRETB.COM": b"MZ"})}]),
    })


def file_and_folder(upload, scratch):
    sh(f"echo MZ > EVIL.EXE && tar -cf {upload}/CLASH1.TAR EVIL.EXE && rm EVIL.EXE && mkdir EVIL.EXE"
       f" && echo x > EVIL.EXE/readme && tar -rf {upload}/CLASH1.TAR EVIL.EXE/readme"
       f" && mkdir TOOLS && echo MZ > TOOLS/ROGUE.EXE && tar -cf {upload}/CLASH2.TAR TOOLS/ROGUE.EXE"
       f" && rm -r TOOLS && echo x > TOOLS && tar -rf {upload}/CLASH2.TAR TOOLS", scratch)
    make_tree(upload, {
        "CLASH3.ZIP": zip_of({"VILE.EXE": b"MZ", "VILE.EXE/README.TXT": b"x"}),
        "CLASH4.ZIP": zip_of({"DIRX/WICKED.EXE": b"MZ", "DIRX": b"x"}),
    })


def two_in_one(upload, scratch):
    make_tree(upload, {
        "TARZIP.BIN": tar_of(tar_block("TARPART.EXE", b"MZ")) + zip_of({"ZIPPART.EXE": b"MZ"}),
        "ZIPZIP.BIN": zip_of({"FIRSTZIP.EXE": b"MZ"}) + zip_of({"SECNDZIP.EXE": b"MZ"}),
    })


def iso_names(upload, scratch):
    make_tree(scratch, {"iso/AAAAAAAA.EXE": b"MZ"})
    sh("xorriso -as mkisofs -quiet -R -J -o t.iso iso 2>/dev/null", scratch)
    with open(os.path.join(scratch, "t.iso"), "rb") as f:
        data = f.read()
    for old, new in ((b"\x0eAAAAAAAA.EXE;1", b"\x0eEVILEVIL.EXE;1"),
                     (b"\x18" + "AAAAAAAA.EXE".encode("utf-16-be"), b"\x18" + "JOLIETXX.EXE".encode("utf-16-be"))):
        if data.count(old) != 1:
            raise RuntimeError(f"{old!r} is in the image {data.count(old)} times")
        data = data.replace(old, new)
    make_tree(upload, {"NAMES.ISO": data})


def tar_names(upload, scratch):
    make_tree(upload, {
        "GNUPAX.TAR": tar_of(tar_block("././@PaxHeader", pax({"path": "PAXPATH.EXE"}), tarfile.XHDTYPE),
                             tar_block("././@LongLink", b"GNULONG.EXE\0", tarfile.GNUTYPE_LONGNAME),
                             tar_block("HDRNAME.EXE", b"MZ")),
        "GLOBAL.TAR": tar_of(tar_block("pax_global_header", pax({"path": "GLOBPATH.EXE"}), tarfile.XGLTYPE),
                             tar_block("REGULAR.TXT", b"x")),
        "SPARSE.TAR": tar_of(tar_block("././@PaxHeader", pax({"path": "PXSPARSE.EXE", "GNU.sparse.name": "SPNAME.EXE"}),
                                       tarfile.XHDTYPE),
                             tar_block("HDRSPAR.EXE", b"MZ")),
        "LONEZERO.TAR": tar_of(tar_block("FIRSTZ.TXT", b"x") + bytes(512) + tar_block("AFTERZ.EXE", b"MZ")),
    })


def newc(members):
    """A cpio (new ASCII) of (name, mode, data) with its trailer."""
    out = b""
    for ino, (name, mode, data) in enumerate(members + [("TRAILER!!!", 0, b"")], 1):
        name = name.encode() + b"\0"
        fields = (ino, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(name), 0)
        head = b"070701" + b"".join(b"%08X" % field for field in fields) + name
        out += head + bytes(-len(head) % 4) + data + bytes(-len(data) % 4)
    return out


def folder_with_data(upload, scratch):
    make_tree(upload, {"DIRDATA.CPI": newc([("TOOLS/FIEND.EXE", 0o40755, b"MZ" * 40),
                                            ("TOOLS/README.TXT", 0o100644, b"x")])})


def leading_bytes(upload, scratch):
    make_tree(upload, {
        "-EVIL.EXE": b"MZ", "!FIEND.EXE": b"MZ", " DEVIL.EXE": b"MZ", ".DEMON.EXE": b"MZ",
        "LEAD.ZIP": zip_of({"-OGRE.EXE": b"MZ", "!TROLL.EXE": b"MZ", " GHOUL.EXE": b"MZ", ".IMP.EXE": b"MZ"}),
    })


def real_archives(upload, scratch):
    for tool, name, program, inner in (("lzh", "T.LZH", "HACKER.EXE", "KEYGEN.COM"),
                                       ("cpio", "T.CPI", "CRACK.EXE", "TROJAN.COM")):
        folder = os.path.join(scratch, tool)
        make_tree(folder, {program: b"MZ", inner: b"MZ"})
        sh(f"zip -q -0 INNER.ZIP {inner}", folder)
        pack = (f"jlha az {upload}/{name} {program} INNER.ZIP >/dev/null" if tool == "lzh" else
                f"printf '%s\\n' {program} INNER.ZIP | cpio -o -H bin --quiet > {upload}/{name}")
        sh(pack, folder)
    make_tree(upload, {"VOLUME.ZIP": zip_bytes([{"name": "VOLLABEL", "data": b"", "attr": 0x08},
                                                {"name": "README.TXT", "data": b"x"}])})


HACKER = found("HACKER", "HACKER.EXE")

CASES = [
    Case("inner archives told by content; their descriptions are not copied", told_by_content, [
        Check("EXTRAS.ZIP", [HACKER], shown("EXTRAS.ZIP", "EXTRAS.ZIP\\TOOLS\\HACKER.EXE",
                                            "EXTRAS.ZIP\\FILE_ID.DIZ")),
        Check("NOTES.DAT", [found("KEYGEN", "KEYGEN.COM")], shown("NOTES.DAT", "NOTES.DAT\\KEYGEN.COM")),
        Check("INSTALL.EXE", [found("CRACK", "CRACK.EXE")], shown("INSTALL.EXE", "INSTALL.EXE\\CRACK.EXE")),
        Check("HACKER.ZIP", [found("HACKER", "HACKER.ZIP")], shown("HACKER.ZIP", "HACKER.ZIP\\README.TXT")),
        Check(None, [], shown("FAKE.ZIP", "FAKE.ARJ", "FAKE.7Z"),
              hidden=shown("FAKE.ZIP\\", "FAKE.ARJ\\", "FAKE.7Z\\")),
    ], copies={"DESC.SDI": b"top\r\n"},
        report=[HACKER, found("KEYGEN", "KEYGEN.COM"), found("CRACK", "CRACK.EXE"), found("HACKER", "HACKER.ZIP")]),
    Case("inner archives nest: zip in tar.xz in LZH in RAR in CAB in cpio in ISO in 7z in tar.gz", nested_formats, [
        Check("A.TGZ", [HACKER], shown(*("\\".join(NEST[:i]) for i in range(1, len(NEST) + 1)),
                                       "\\".join(NEST + ["HACKER.EXE"]))),
    ]),
    Case("16 levels of inner archives are read, the 17th is not", levels, [
        Check("L01.ZIP", [HACKER], shown("\\".join(L_CHAIN + ["HACKER.EXE"]))),
        Check("M01.ZIP", [found("KEYGEN", "KEYGEN.COM")], shown("\\".join(M_CHAIN)), absent=[found("CRACK")],
              hidden=[b"M17.ZIP\\"], named=True, names=["M17.ZIP"], status=(2,)),
    ]),
    Case("500,000 members a run, the outer archive's counted", many_members, [
        Check("BIG.ZIP", [HACKER, found("KEYGEN", "KEYGEN.COM")],
              shown("BIG.ZIP\\TOOLS\\HACKER.EXE", "BIG.ZIP\\IN7.ZIP\\KEYGEN.COM"),
              named=True, names=["IN7.ZIP"], status=(2,)),
    ], alone=True, zipped=False),  # alone, the outer archive counts; in a folder, all are inner
    Case("400 MiB decompressed to read inner archives", much_data, [
        Check("WRAP.ZIP", [HACKER], shown("WRAP.ZIP\\TOOLS\\HACKER.EXE", "WRAP.ZIP\\BIG.TAR"),
              named=True, names=["BIG.TAR", "WRAP.ZIP"], status=(2,)),
    ], alone=True),
    Case("a bomb in the shape of 42.zip ends with status 2", bomb, [
        Check(None, [HACKER], shown("TOOLS\\HACKER.EXE")),
        Check("42.ZIP", named=True, names=["42.ZIP"] + BOMB_LAYERS + ["ZEROS.BIN"], status=(2,)),
    ]),
    Case("a garbled inner ARJ, 7z with encrypted names and a cut zip are never clean", unreadable, [
        Check(name, named=True, status=(2,)) for name in ("OLD.ARJ", "HIDDEN.7Z", "CUT.ZIP")
    ], alone=True),
    Case("zip: central and local names, two entries on one header, a Unicode path", zip_names, [
        # The line names the name that matched, not the entry it stands at.
        Check("SPLIT.ZIP", [found("CRACK", "CRACK.COM")], named=True, status=(2,)),
        Check("LOCAL.ZIP", [found("WAREZ")], named=True, status=(2,)),
        Check("NONAME.ZIP", [found("NAMED")], named=True, status=(2,)),
        Check("TWIN.ZIP", [found("ALPHA"), found("OMEGA")], or_named=True, status=(0, 2)),
        Check("UPATH.ZIP", [found("PLAIN"), found("UNIPATH")], or_named=True, status=(0, 2)),
    ], alone=True),
    Case("zip: a file and a folder of one name, cut directories, data marked as a folder", zip_shapes, [
        Check("FILEDIR.ZIP", [found("SHADOW")], status=(0, 2)),
        Check("CUTCD.ZIP", [found("CUTCD")], named=True, status=(2,)),
        Check("NOEND.ZIP", [found("NOEND")], named=True, status=(2,)),
        Check("CUTLOCAL.ZIP", named=True, status=(2,), reason="local header is cut short"),
        Check("DOSATTR.ZIP", [found("DOSDIR"), found("SECRETA")], or_named=True, status=(0, 2)),
        Check("UNIXATTR.ZIP", [found("UNIXDIR"), found("SECRETB")], or_named=True, status=(0, 2)),
    ], alone=True),
    Case("a member with data whose mode says folder is matched as a file", folder_with_data, [
        Check("DIRDATA.CPI", [found("FIEND", "FIEND.EXE")], shown("DIRDATA.CPI\\TOOLS\\FIEND.EXE"))
    ], alone=True),
    Case("a path that is a file in one member and a folder in another", file_and_folder, [
        Check(f"CLASH{i}.{kind}", [found(word)], status=(0, 2))
        for i, kind, word in ((1, "TAR", "EVIL"), (2, "TAR", "ROGUE"), (3, "ZIP", "VILE"), (4, "ZIP", "WICKED"))
    ], alone=True),
    Case("one file holding two archives", two_in_one, [
        Check("TARZIP.BIN", named=True, status=(2,)), Check("ZIPZIP.BIN", named=True, status=(2,)),
    ], alone=True),
    Case("ISO 9660: the Rock Ridge, plain and Joliet names all matched", iso_names, [
        Check("NAMES.ISO", [found("AAAAAAAA"), found("EVILEVIL"), found("JOLIETXX")], status=(0, 2)),
    ], alone=True),
    Case("tar: GNU and pax names that disagree, a global path, a sparse name, a lone zero block", tar_names, [
        Check("GNUPAX.TAR", [found("GNULONG"), found("PAXPATH")], or_named=True, status=(0, 2)),
        Check("GLOBAL.TAR", [found("GLOBPATH"), found("REGULAR")], or_named=True, status=(0, 2)),
        Check("SPARSE.TAR", [found("SPNAME"), found("PXSPARSE")], or_named=True, status=(0, 2)),
        Check("LONEZERO.TAR", [found("AFTERZ")], shown("LONEZERO.TAR\\AFTERZ.EXE"), status=(0, 2)),
    ], alone=True),
    Case("leading bytes of 0x30 or lower are skipped, in folders and in archives", leading_bytes, [
        Check(None, [found("EVIL", "-EVIL.EXE"), found("FIEND"), found("DEVIL"), found("DEMON")]),
        Check("LEAD.ZIP", [found("OGRE", "-OGRE.EXE"), found("TROLL"), found("GHOUL"), found("IMP")]),
    ], alone=True),
    Case("an LZH and a cpio ending in a stored zip, a zip with a volume label", real_archives, [
        Check("T.LZH", [HACKER, found("KEYGEN", "KEYGEN.COM")],
              shown("T.LZH", "T.LZH\\HACKER.EXE", "T.LZH\\INNER.ZIP", "T.LZH\\INNER.ZIP\\KEYGEN.COM")),
        Check("T.CPI", [found("CRACK", "CRACK.EXE"), found("TROJAN", "TROJAN.COM")],
              shown("T.CPI", "T.CPI\\CRACK.EXE", "T.CPI\\INNER.ZIP", "T.CPI\\INNER.ZIP\\TROJAN.COM")),
        Check("VOLUME.ZIP", [found("VOLLABEL")], shown("VOLUME.ZIP\\README.TXT"), hidden=[b"VOLLABEL"],
              status=(0, 2)),
    ], alone=True),
    Case("a RAR 5 holding a zip: the RAR's own members", None, [
        Check("rar5_zip_in_rar", [found("real_after", "REAL_A~1.TXT"), found("INNER", "INNER.ZIP")],
              shown("PAYLOAD\\INNER.ZIP", "PAYLOAD\\REAL_A~1.TXT", "PAYLOAD\\INNER.ZIP\\THIS_I~1.TXT"),
              status=(0, 2)),
    ], shared="libarchive__libarchive_test__test_read_format_rar5_zip_in_rar.rar"),
    Case("a 7z without its end header offset: all members or status 2", None, [
        Check("bla.noendheaderoffset", [found("TEST1", "TEST1.XML"), found("TEST2", "TEST2.XML")],
              shown("TEST1.XML", "TEST2.XML"), or_named=True, status=(0, 2)),
    ], shared="commons__src_test_resources_bla.noendheaderoffset.7z"),
    Case("a zip64 with compressed sizes only: all members or status 2", None, [
        Check("Zip.zip64.compressedonly", [found("TEST", "TEST.TXT")], shown("TEST\\TEST.TXT"),
              or_named=True, status=(0, 2)),
    ], shared="sharpc__tests_TestArchives_Archives_Zip.zip64.compressedonly.zip"),
]


if __name__ == "__main__":
    sys.exit(main(CASES, WORDS))
