"""The black-box cases: a tree, a list, and what the program must print,
leave in the work folder and return. Text is Latin-1, one byte a character;
a tree is laid out by harness.trees, its contents bytes.

Expected console output is written from the program's documented formats
with the helpers below; every case is checked by hand against them.
"""

import os

from harness.console import fill
from harness.trees import DIR, entries


# Standard output is no terminal here: each progress line is a line of its own.
def loading(*names):
    return "".join(f"Loading : {n}\n" for n in names)


def count(n):
    return f"Gavrel Info loaded ({n} FileNames)\n"


def scanning(*entries):
    return "".join(f"Scanning : {{SCAN}}\\{e}\n" for e in entries)


def report(*pairs):
    return "".join(f"List [{base}] found [{name}] (Gavrel-Report)\r\n" for base, name in pairs)


USAGE = "usage: gavrel ROOT LIST WORK\n"
EMPTY_LIST = "gavrel: {LIST}: the list holds no names: nothing can match\n"


def never_matches(word, why="a base name ends at its first character of code 0x30 or lower"):
    return f"gavrel: {{LIST}}: {word} can never match: {why}\n"
QUIET_IF_SCANNED = object()  # standard error empty when the status is 0, else not checked


class Emulation:
    """What a case sets up for the MS-DOS build beyond its tree: the disks
    of a real kernel booted in an emulator, and DOSBox's own settings."""

    def __init__(self, boot_setup=None, dosbox_disk=None, dosbox_version=None, commands=()):
        self.boot_setup = boot_setup     # a function(boot, paths) for a real kernel's disks
        self.commands = commands         # DOS commands run before the program, in DOSBox and on a kernel
        self.dosbox_disk = dosbox_disk   # DOSBox: bytes left free on a hard disk image D:
        self.dosbox_version = dosbox_version  # DOSBox: the DOS version it reports, "3 30"


class Case:
    def __init__(self, name, tree=None, names="", console=None, work=None, status=0,
                 args=None, before=None, setup=None, systems=("linux", "dos"), work_dir="{WORK}", banner=True,
                 stderr=QUIET_IF_SCANNED, untouched=False, launcher=None, untyped=False, tree_at="{ROOT}",
                 emulation=None, finds=None, windows=True, windows_stderr=None, shows=None):
        self.name = name
        # The help or the version instead of a scan: for each system
        # ("linux", "dos", "windows"), the texts standard output must hold
        # and those it must not.
        self.shows = shows
        # False: a Linux case that has no Windows form (a pipe, modes,
        # Latin-1 names); the Windows build under Wine runs the others.
        self.windows = windows
        self.windows_stderr = windows_stderr  # where the Windows build's differs from `stderr`
        # The lines on standard error that say where each find is, checked
        # on Linux, where the host spells each part; None: not checked.
        self.finds = finds
        self.tree = dict(entries(tree or {}))  # a content that is not bytes fails here, at --list
        self.tree_at = tree_at           # where `tree` is laid out
        self.names = names               # the list file's content
        self.console = console           # after the banner and "Open" line; None: not checked
        self.work = work if work is not None else {}  # every file the work folder must hold
        self.status = status
        self.args = args                 # None: ROOT LIST WORK
        self.before = before or {}       # files in the work folder before the run
        self.setup = setup               # a function(paths) for what a dict can't make
        self.systems = systems
        self.work_dir = work_dir
        self.banner = banner             # False: nothing at all on standard output
        # Standard error, checked on Linux; None: not checked. A run that
        # ends with status 0 says nothing there unless a case says otherwise.
        if stderr is QUIET_IF_SCANNED:
            stderr = "" if status == 0 else None
        self.stderr = stderr
        self.untouched = untouched       # nothing at all on disk changes (Linux)
        self.launcher = launcher or []   # a command the program runs under (Linux)
        self.untyped = untyped           # folder reads give no entry type (Linux)
        self.emulation = emulation or Emulation()


EARLIER = {"MESSAGE.DAT": "old", "file_id.diz": "old", "Desc.Sdi": "old"}

# The help on each host: its paths, its options, the exit statuses.
SYSTEMS = ("linux", "dos", "windows")
HELP_EVERYWHERE = ["usage: gavrel [OPTIONS] ROOT LIST WORK\n", "  -q, --quiet ", "  --finds FILE ",
                   "Exit status: 0 scanned whole", "1 LIST can't be opened", "2 not scanned whole"]
HELP = {"linux": (HELP_EVERYWHERE + ["WORK/Message.dat", "ROOT may be an archive"], ["/?", "On Linux", "\\"]),
        "windows": (HELP_EVERYWHERE + ["WORK\\Message.dat", "ROOT may be an archive", "  /? "], ["On Linux"]),
        "dos": (HELP_EVERYWHERE + ["WORK\\Message.dat", "  /? "], ["archive", "On Linux"])}

CASES = [
    Case("one match, the whole console",
         tree={"HACKER.EXE": b"x", "README.TXT": b"", "SUB": DIR, "SUB/TOOL.COM": b""},
         names="HACKER\nTOOL\n",
         console=loading("HACKER", "TOOL", "") + count(2)
         + scanning(".", "..", "SUB\\.", "SUB\\..", "SUB\\TOOL.COM", "HACKER.EXE", "README.TXT"),
         work={"Message.dat": report(("TOOL", "TOOL.COM"), ("HACKER", "HACKER.EXE"))}),

    Case("nothing found removes the report and the outputs of an earlier run",
         tree={"CLEAN.EXE": b""}, names="HACKER\n", before=EARLIER, work={}),

    Case("list without a final line end: one read less, both names still match",
         tree={"A.EXE": b"", "B.EXE": b""}, names="A\nB",
         console=loading("A", "B") + count(1) + scanning(".", "..", "A.EXE", "B.EXE"),
         work={"Message.dat": report(("A", "A.EXE"), ("B", "B.EXE"))}),

    Case("empty list: one empty read, nothing can match",
         tree={"A.EXE": b""}, names="",
         console=loading("") + count(0) + scanning(".", "..", "A.EXE"), stderr=EMPTY_LIST),

    # No word that begins with "#" can match: from one to its line's end is a comment.
    Case("from a word that begins with # to the end of its line is a comment",
         tree={n + ".EXE": b"" for n in ("BOARD", "COMMENT", "HACKER", "KEYGEN", "LIST", "MY", "NOT")},
         names="# list for my board\r\nHACKER # trailing comment\r\n  #KEYGEN\tLIST\r\nMY\r\n#",
         console=loading("HACKER", "MY", "") + count(2)
         + scanning(".", "..", "BOARD.EXE", "COMMENT.EXE", "HACKER.EXE", "KEYGEN.EXE", "LIST.EXE", "MY.EXE",
                    "NOT.EXE"),
         work={"Message.dat": report(("HACKER", "HACKER.EXE"), ("MY", "MY.EXE"))}),

    # Notepad's "UTF-8" and "Unicode".
    Case("a list saved with a UTF-8 mark is read as its text",
         tree={"HACKER.EXE": b"", "TOOL.COM": b"", "ZAP.EXE": b""},
         names="\xef\xbb\xbfHACKER\r\nTOOL\r\n",
         console=loading("HACKER", "TOOL", "") + count(2) + scanning(".", "..", "HACKER.EXE", "TOOL.COM", "ZAP.EXE"),
         work={"Message.dat": report(("HACKER", "HACKER.EXE"), ("TOOL", "TOOL.COM"))}),

    Case("a list in UTF-16 is read as its text; a name beyond ASCII is told by its line",
         tree={"HACKER.EXE": b"", "TOOL.COM": b"", "ZAP.EXE": b""},
         names="\xff\xfe" + "".join(c + "\0" for c in "HACKER\r\nZ\xe9P\r\n") + "\0".join("TOOL\r\n") + "\0",
         console=loading("HACKER", "", "TOOL", "") + count(3) + scanning(".", "..", "HACKER.EXE", "TOOL.COM", "ZAP.EXE"),
         work={"Message.dat": report(("HACKER", "HACKER.EXE"), ("TOOL", "TOOL.COM"))}, status=2,
         stderr="gavrel: {LIST}: line 2: Z?P is left out, not checked: UTF-16 names are ASCII\n"),

    Case("a NUL byte in a list is told by its line",
         tree={"HACKER.EXE": b""}, names="HACKER\n\0\n", status=2,
         console=loading("HACKER", "") + count(1) + scanning(".", "..", "HACKER.EXE"),
         work={"Message.dat": report(("HACKER", "HACKER.EXE"))},
         stderr="gavrel: {LIST}: line 2: a NUL byte: the list is not plain text\n"),

    Case("Ctrl-Z ends the list, carriage returns and tabs separate names",
         tree={"A.EXE": b"", "B.EXE": b"", "C.EXE": b""}, names="\r\n A\t\r\nB\x1a\nC\n",
         console=loading("A", "B") + count(1) + scanning(".", "..", "A.EXE", "B.EXE", "C.EXE"),
         work={"Message.dat": report(("A", "A.EXE"), ("B", "B.EXE"))}),

    # On Linux no byte of 0x80 or above is a short-name character (C1
    # controls such as U+009B, the terminal's CSI, among them): each
    # becomes "_", so none reaches the console. Matching by the host name
    # still sees the bytes; the base it reports equals a listed word.
    Case("bytes from 0x80 up are part of names, never blanks, and never part of a short name",
         tree={"\xe9T\xe9.EXE": b"", "A\xa0B.COM": b"", "x\xc2\x9b2J.EXE": b""}, names="\xe9T\xe9 a\xa0b\n",
         console=loading("\xe9T\xe9", "a\xa0b", "") + count(2)
         + scanning(".", "..", "A_B~1.COM", "X__2J~1.EXE", "_T_~1.EXE"),
         work={"Message.dat": report(("A\xa0B", "A_B~1.COM"), ("\xe9T\xe9", "_T_~1.EXE"))},
         systems=("linux",),
         windows=False),  # a Windows name is UTF-16, never Latin-1 bytes

    Case("the base name starts after the leading bytes of 0x30 or lower and ends at the next one",
         tree={"PKZ204G.EXE": b"", "A-B.EXE": b"", "0ABC.EXE": b"", "$X.COM": b"", "NOEXT": b"", "-EVIL.EXE": b"",
               "!EVIL.COM": b""},
         names="PKZ204G\nPKZ2\nA\n0ABC\nX\nnoext\nEVIL\n",
         work={"Message.dat": report(("EVIL", "!EVIL.COM"), ("X", "$X.COM"), ("EVIL", "-EVIL.EXE"), ("A", "A-B.EXE"),
                                     ("NOEXT", "NOEXT"), ("PKZ2", "PKZ204G.EXE"))}, stderr=never_matches("PKZ204G") + never_matches("0ABC")),

    Case("duplicates: a name listed twice and equal files in two folders",
         tree={"ONE": DIR, "ONE/HACKER.EXE": b"", "TWO": DIR, "TWO/HACKER.COM": b""},
         names="hacker\nHACKER\n",
         work={"Message.dat": report(*[("HACKER", "HACKER.EXE")] * 2 + [("HACKER", "HACKER.COM")] * 2)}),

    Case("a description in the scan root wins over one the walk meets first",
         tree={"A": DIR, "A/FILE_ID.DIZ": b"from A\n", "FILE_ID.DIZ": b"from root\n",
               "B": DIR, "B/DESC.SDI": b"first\n", "C": DIR, "C/DESC.SDI": b"second\n"},
         work={"FILE_ID.DIZ": "from root\r\n", "DESC.SDI": "first\r\n"}, stderr=EMPTY_LIST),

    Case("a lower-case description is taken; line ends become pairs; Ctrl-Z ends it",
         tree={"SUB": DIR, "SUB/file_id.diz": b"one\r\ntwo\nthree\rfour\x1a never\n"},
         work={"FILE_ID.DIZ": "one\r\ntwo\r\nthreefour"}, stderr=EMPTY_LIST),

    Case("missing scan root: no clean upload",
         names="A\n", args=["{TMP}/NOROOT", "{LIST}", "{WORK}"], status=2,
         console=loading("A", "") + count(1),
         stderr="gavrel: {TMP}/NOROOT: cannot read the scan root: No such file or directory\n"),

    Case("missing list: status 1, an empty report stays, earlier outputs are gone",
         tree={"HACKER.EXE": b""}, before=EARLIER, args=["{ROOT}", "{TMP}/NOLIST.TXT", "{WORK}"],
         status=1, work={"Message.dat": ""},
         stderr="gavrel: {TMP}/NOLIST.TXT: cannot open the list: No such file or directory\n"),

    Case("a list that is a folder cannot be opened",
         args=["{ROOT}", "{WORK}", "{WORK}"], status=1, work={"Message.dat": ""},
         stderr="gavrel: {WORK}: cannot open the list: Is a directory\n"),

    Case("too few arguments: usage, nothing touched",
         before=EARLIER, args=["{ROOT}", "{LIST}"], status=2, work=EARLIER,
         banner=False, stderr=USAGE, untouched=True),

    Case("the option --help: the help for its host, status 0, nothing touched",
         before=EARLIER, args=["--help"], work=EARLIER, shows=HELP, untouched=True, stderr=""),

    Case("the option -h: the help", args=["-h"], work={}, shows=HELP, stderr=""),

    Case("the switch /?: the help on MS-DOS and Windows",
         before=EARLIER, args=["/?"], work=EARLIER, shows=HELP, systems=("dos", "windows"), stderr=""),

    Case("the option --version: the version, status 0",
         args=["--version"], work={}, shows={system: (["gavrel "], ["usage"]) for system in SYSTEMS}, stderr=""),

    Case("the option -V: the version, before three arguments too", args=["-V", "{ROOT}", "{LIST}", "{WORK}"], work={},
         shows={system: (["gavrel "], ["usage", "Gavrel Scanning"]) for system in SYSTEMS}, stderr=""),

    Case("an unknown option is a usage error that names it, nothing touched",
         before=EARLIER, args=["-x", "{ROOT}", "{LIST}", "{WORK}"], status=2, work=EARLIER, banner=False,
         untouched=True, stderr="gavrel: -x: no such option; gavrel --help lists them\n"),

    Case("the options -q and --quiet: no progress lines",
         tree={"HACKER.EXE": b""}, names="HACKER\n", args=["-q", "--quiet", "{ROOT}", "{LIST}", "{WORK}"],
         console=count(1), work={"Message.dat": report(("HACKER", "HACKER.EXE"))}),

    # Run in the folder that holds ROOT, LIST.TXT and WORK.
    Case("the option -- ends the options: a scan root that begins with -",
         tree={"HACKER.EXE": b""}, names="HACKER\n", tree_at="{TMP}/-UP", args=["--", "-UP", "LIST.TXT", "WORK"],
         console=loading("HACKER", "") + count(1) + scanning(".", "..", "HACKER.EXE"),
         work={"Message.dat": report(("HACKER", "HACKER.EXE"))}),

    Case("the option --finds: each find also in the file, with its path, in the order found",
         tree={"SUB": DIR, "SUB/TOOL.COM": b"", "HACKER.EXE": b""}, names="HACKER TOOL",
         args=["--finds", "WORK/FINDS.TXT", "ROOT", "LIST.TXT", "WORK"],
         work={"Message.dat": report(("TOOL", "TOOL.COM"), ("HACKER", "HACKER.EXE")),
               "FINDS.TXT": "TOOL\tTOOL.COM\tROOT/SUB/TOOL.COM\nHACKER\tHACKER.EXE\tROOT/HACKER.EXE\n"},
         systems=("linux",), windows=False),

    Case("the option --finds=: each find also in the file, with its DOS path, in the order found",
         tree={"SUB": DIR, "SUB/TOOL.COM": b"", "HACKER.EXE": b""}, names="HACKER TOOL",
         args=["--finds=WORK\\FINDS.TXT", "ROOT", "LIST.TXT", "WORK"],
         work={"Message.dat": report(("TOOL", "TOOL.COM"), ("HACKER", "HACKER.EXE")),
               "FINDS.TXT": "TOOL\tTOOL.COM\tROOT\\SUB\\TOOL.COM\r\nHACKER\tHACKER.EXE\tROOT\\HACKER.EXE\r\n"},
         systems=("dos", "windows")),

    Case("a scan root too long for a level path: usage, nothing touched",
         before=EARLIER, args=["{TMP}/" + "R" * 4100, "{LIST}", "{WORK}"], status=2, work=EARLIER,
         banner=False, systems=("linux",), untouched=True, stderr="gavrel: {TMP}/" + "R" * 4100 + ": the scan root's path is too long\n"),

    # C:\ and 73 characters, 76 in all: with "\*.*" 80, one too many.
    Case("MS-DOS: a scan root of 76 characters is too long for a level path: usage, nothing touched",
         before=EARLIER, args=["{TMP}/" + "R" * 73, "{LIST}", "{WORK}"], status=2, work=EARLIER,
         banner=False, systems=("dos",)),

    # C:\ and 72 characters, 75 in all: with "\*.*" just 79.
    # DOSBox shows the 72-character host folder only by a short name: the
    # path is taken, and the folder it names is not there.
    Case("MS-DOS: the longest scan root that fits is taken, not refused as too long",
         before=EARLIER, args=["{TMP}/" + "R" * 72, "{LIST}", "{WORK}"], names="A\n", status=2,
         console=loading("A", "") + count(1), work={}, systems=("dos",)),

    Case("a work folder that does not exist: status 2",
         args=["{ROOT}", "{LIST}", "{TMP}/NOWORK"], status=2, work=None,
         stderr="gavrel: {TMP}/NOWORK/Message.dat: cannot create the report: No such file or directory\n"),
]

# What only a Linux tree can hold: links, pipes, permissions, long names,
# case twins and depths beyond MS-DOS.
import os


def symlinks(paths):
    os.makedirs(f"{paths['TMP']}/outside")
    with open(f"{paths['TMP']}/outside/HACKER.EXE", "w"):
        pass
    with open(f"{paths['TMP']}/secret", "w") as secret:
        secret.write("the board's user file\n")
    os.symlink(f"{paths['TMP']}/secret", f"{paths['ROOT']}/FILE_ID.DIZ")
    os.symlink(f"{paths['TMP']}/outside", f"{paths['ROOT']}/LINKDIR")
    os.symlink("LOOP", f"{paths['ROOT']}/LOOP")


def pipe(paths):
    os.mkfifo(f"{paths['ROOT']}/DESC.SDI")


def locked(paths):
    os.chmod(f"{paths['ROOT']}/LOCKED", 0)


def chain(depth):
    def make(paths):
        fd = os.open(paths["ROOT"], os.O_RDONLY)
        for _ in range(depth):
            os.mkdir("D", dir_fd=fd)
            inner = os.open("D", os.O_RDONLY, dir_fd=fd)
            os.close(fd)
            fd = inner
        os.close(os.open("DEEP.EXE", os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=fd))
        os.close(fd)
    return make


LINUX = ("linux",)

CASES += [
    Case("links are entries: never entered, never copied from",
         names="LINKDIR\nHACKER\nLOOP\n", setup=symlinks,
         console=loading("LINKDIR", "HACKER", "LOOP", "") + count(3)
         + scanning(".", "..", "FILE_ID.DIZ", "LINKDIR", "LOOP"),
         work={"Message.dat": report(("LINKDIR", "LINKDIR"), ("LOOP", "LOOP"))}, systems=LINUX,
         windows=False),  # Wine leaves a Unix link loop out of a listing

    Case("a pipe named like a description is never opened",
         tree={"A.TXT": b""}, setup=pipe, work={}, systems=LINUX, stderr=EMPTY_LIST),

    Case("a folder that can't be read is handled once, the walk goes on, status 2",
         tree={"A.EXE": b"", "LOCKED": DIR, "LOCKED/X.EXE": b"", "Z.EXE": b""},
         names="LOCKED\nX\nZ\n", setup=locked, status=2,
         console=loading("LOCKED", "X", "Z", "") + count(3)
         + scanning(".", "..", "LOCKED", "A.EXE", "Z.EXE"),
         work={"Message.dat": report(("LOCKED", "LOCKED"), ("Z", "Z.EXE"))}, systems=LINUX,
         stderr="gavrel: {ROOT}/LOCKED: cannot read the folder: Permission denied\n",
         windows=False),  # Wine runs as root here: modes don't hold

    Case("1,024 levels below the scan root are walked whole",
         names="DEEP\n", setup=chain(1024),
         work={"Message.dat": report(("DEEP", "DEEP.EXE"))}, systems=LINUX,
         windows=False),  # Wine resolves each open from the drive's top: minutes at this depth

    Case("a tree deeper than that is scanned as far as it goes, status 2",
         names="DEEP\nD\n", setup=chain(1025), status=2,
         work={"Message.dat": report(("D", "D"))}, systems=LINUX,
         stderr="gavrel: {ROOT}" + "/D" * 1025 + ": the folder lies too deep: the walk goes at most 1024 levels below the scan root\n",
         windows=False),  # Wine resolves each open from the drive's top: minutes at this depth

    Case("long, lower-case, spaced and twin names are seen by their short names",
         tree={"hackertool.exe": b"", "HACKER.EXE": b"", "hacker.exe": b"", "My File.txt": b"",
               "archive.tar.gz": b"", ".profile": b"", "Long Folder Name": DIR,
               "Long Folder Name/inner tool.com": b""},
         names="HACKER~1\nMYFILE~1\ninnert~1\nHACKER\nLONGFO~1\n",
         console=loading("HACKER~1", "MYFILE~1", "innert~1", "HACKER", "LONGFO~1", "") + count(5)
         + scanning(".", "..", "LONGFO~1\\.", "LONGFO~1\\..", "LONGFO~1\\INNERT~1.COM", "ARCHIV~1.GZ",
                    "HACKER.EXE", "HACKER~1.EXE", "HACKER~2.EXE", "MYFILE~1.TXT", "PROFIL~1"),
         work={"Message.dat": report(("INNERT~1", "INNERT~1.COM"), ("HACKER", "HACKER.EXE"),
                                     ("HACKER~1", "HACKER~1.EXE"), ("hacker", "HACKER~1.EXE"),
                                     ("MYFILE~1", "MYFILE~1.TXT"))},
         # Each find by its whole path as the host spells it: twins told apart.
         finds=["gavrel: {ROOT}/Long Folder Name/inner tool.com: listed as INNERT~1",
                "gavrel: {ROOT}/HACKER.EXE: listed as HACKER",
                "gavrel: {ROOT}/hacker.exe: listed as HACKER~1", "gavrel: {ROOT}/hacker.exe: listed as hacker",
                "gavrel: {ROOT}/My File.txt: listed as MYFILE~1"],
         systems=LINUX),

    # The longest base a Linux name can have is matched whole; one byte
    # longer can't be a list word (warned about) and matches nothing.
    Case("a host base of 255 characters is matched by the list word of 255",
         tree={"A" * 255: b"", "B" * 255: b""}, names="A" * 255 + "\n" + "B" * 256 + "\n",
         work={"Message.dat": report(("A" * 255, "AAAAAA~1"))},
         stderr=never_matches("B" * 256, "a base name has at most 255 characters"), systems=LINUX),

    Case("of two description twins the one named FILE_ID.DIZ is copied",
         tree={"SUB": DIR, "SUB/file_id.diz": b"lower\n", "SUB/FILE_ID.DIZ": b"upper\n"},
         work={"FILE_ID.DIZ": "upper\r\n"}, systems=LINUX, stderr=EMPTY_LIST),

    Case("a work folder inside the scanned tree: usage, nothing touched",
         tree={"SUB": DIR, "SUB/FILE_ID.DIZ": b"d\n", "WORK": DIR, "WORK/FILE_ID.DIZ": b"upload's own\n"},
         names="MESSAGE\n", args=["{ROOT}", "{LIST}", "{ROOT}/WORK"], work_dir="{ROOT}/WORK", status=2,
         banner=False, work={"FILE_ID.DIZ": "upload's own\n"},
         systems=LINUX),
]

# What only the MS-DOS capacities show: a level path holds 79 characters
# with "\*.*" appended, which no tree of 59 levels fits.
DOS = ("dos",)
SEVEN_LEVELS = "/".join(["ABCDEFGH"] * 7)  # C:\ROOT and these: 70 characters
AT_THE_EDGE = SEVEN_LEVELS + "/ABCD"  # 75 characters, "\*.*" makes 79

CASES += [
    # The path of ABCD has 75 characters, of ABCDE 76: "\*.*" makes 79 and 80.
    Case("MS-DOS: a folder whose search pattern has 79 characters is entered, one of 80 is not",
         tree={AT_THE_EDGE: DIR, AT_THE_EDGE + "/FITS.EXE": b"",
               SEVEN_LEVELS + "/ABCDE": DIR, SEVEN_LEVELS + "/ABCDE/LOST.EXE": b""},
         names="FITS\nLOST\nABCDE\n", status=2,
         work={"Message.dat": report(("FITS", "FITS.EXE"), ("ABCDE", "ABCDE"))}, systems=DOS),

    Case("MS-DOS: a scan root of 75 characters that exists is scanned",
         tree={AT_THE_EDGE: DIR, AT_THE_EDGE + "/FITS.EXE": b""}, names="FITS\n",
         args=["{ROOT}/" + AT_THE_EDGE, "{LIST}", "{WORK}"],
         work={"Message.dat": report(("FITS", "FITS.EXE"))}, systems=DOS),

    Case("MS-DOS: a chain deeper than a level path can hold is scanned as far as it goes",
         tree={"/".join(["D"] * 40): DIR, "/".join(["D"] * 40) + "/DEEP.EXE": b""},
         names="DEEP\nD\n", status=2, work={"Message.dat": report(("D", "D"))}, systems=DOS),
]

# Fewer than three arguments on Linux: the usage line on standard error
# alone, and not a byte changed on disk (the run's folder included).
CASES += [
    Case(f"{title}: usage on standard error, status 2, nothing touched",
         before=EARLIER, args=args, status=2, work=EARLIER, banner=False, stderr=USAGE, untouched=True,
         systems=LINUX)
    for title, args in (("no arguments", []), ("one argument", ["{ROOT}"]))
]


def root_link(target):
    def make(paths):
        os.symlink(target, f"{paths['TMP']}/LINK")
    return make


NESTED = {"SUB": DIR, "SUB/DEEPER": DIR, "SUB/DEEPER/TOOL.COM": b"", "SUB/FILE_ID.DIZ": b"nested\n"}
NESTED_SCAN = scanning(".", "..", "SUB\\.", "SUB\\..", "SUB\\DEEPER\\.", "SUB\\DEEPER\\..",
                       "SUB\\DEEPER\\TOOL.COM", "SUB\\FILE_ID.DIZ")

CASES += [
    # The shim clears d_type below the scan root; a link there must still
    # be taken for an entry, not for the folder it points to. The root's
    # FILE_ID.DIZ is a link: taken first, never copied, so none is.
    Case("entries that come without a type: folders are still entered, links still not",
         tree=NESTED, names="LINKDIR\nHACKER\nLOOP\nTOOL\n", setup=symlinks, untyped=True,
         console=loading("LINKDIR", "HACKER", "LOOP", "TOOL", "") + count(4)
         + NESTED_SCAN + scanning("FILE_ID.DIZ", "LINKDIR", "LOOP"),
         work={"Message.dat": report(("TOOL", "TOOL.COM"), ("LINKDIR", "LINKDIR"), ("LOOP", "LOOP"))},
         systems=LINUX,
         windows=False),  # a Linux folder read; Wine leaves a link loop out

    # Each level keeps a folder open: 1,024 levels need more than a soft
    # limit of 1,024 descriptors, and the hard limit allows the raise.
    Case("1,024 levels under a soft limit of 1,024 open files: the limit is raised, the tree walked whole",
         names="DEEP\n", setup=chain(1024), launcher=["prlimit", "--nofile=1024:20000", "--"],
         work={"Message.dat": report(("DEEP", "DEEP.EXE"))}, systems=LINUX,
         windows=False),  # a Linux descriptor limit, and the depth above

    # The report and the copies go to the work folder, beside the scanned
    # tree, never into it; the tree's own look-alikes stay as they are.
    Case("a scan root inside the work folder",
         tree=dict(NESTED, **{"MESSAGE.DAT": b"the upload's own\n", "desc.sdi": b"root\n"}),
         tree_at="{WORK}/upload files", names="TOOL\nMESSAGE\n", before=EARLIER,
         args=["{WORK}/upload files", "{LIST}", "{WORK}"],
         console=loading("TOOL", "MESSAGE", "") + count(2)
         + NESTED_SCAN + scanning("DESC.SDI", "MESSAGE.DAT"),
         work={"Message.dat": report(("TOOL", "TOOL.COM"), ("MESSAGE", "MESSAGE.DAT")),
               "FILE_ID.DIZ": "nested\r\n", "DESC.SDI": "root\r\n"},
         systems=LINUX),
] + [
    # The command line's own path is followed, links and all; links met
    # inside the tree are still only entries.
    Case(f"a scan root given through {title}",
         tree=NESTED, names="TOOL\n", setup=root_link(target), args=[root, "{LIST}", "{WORK}"],
         console=loading("TOOL", "") + count(1) + NESTED_SCAN,
         work={"Message.dat": report(("TOOL", "TOOL.COM")), "FILE_ID.DIZ": "nested\r\n"},
         systems=LINUX)
    for title, target, root in (("a link to it", "ROOT", "{TMP}/LINK"),
                                ("a link to its parent", ".", "{TMP}/LINK/ROOT"))
]

# Latin-1 case pairs: the upper-case twin of 0xE0 to 0xFE (but 0xF7) is
# 0x20 lower. Only a to z fold, so neither list twin finds the other's
# file; each name finds the file spelled with its own byte.
LATIN_PAIRS = [(chr(low - 0x20), chr(low)) for low in range(0xE0, 0xFF) if low != 0xF7]


def numbered_twins(mark, spelled):
    """Report pairs for the files MARK+byte.EXE: no byte of 0x80 or above
    is a short-name character, so each is MARK_~N.EXE, numbered in the
    byte order of the host names; the walk meets them by short name."""
    pairs = [(f"{mark}{byte}", f"{mark}_~{n}.EXE") for n, byte in enumerate(sorted(spelled), 1)]
    return sorted(pairs, key=lambda pair: pair[1])


CASES += [
    Case("only a to z fold: Latin-1 case twins never match each other",
         tree={f"{mark}{byte}.EXE": b"" for upper, lower in LATIN_PAIRS
               for mark, byte in (("L", upper), ("U", lower), ("S", lower), ("T", upper))},
         names="".join(f"L{lower}\nU{upper}\nS{lower}\nT{upper}\n" for upper, lower in LATIN_PAIRS),
         work={"Message.dat": report(*numbered_twins("S", [lower for _, lower in LATIN_PAIRS])
                                     + numbered_twins("T", [upper for upper, _ in LATIN_PAIRS]))},
         systems=LINUX,
         windows=False),  # a Windows name is UTF-16, never Latin-1 bytes
]

# A list word is cut at the Linux path size (4,100 with its terminator);
# what follows the cut is read and dropped, never taken as a name: the
# count stays at the number of words, and HACKER and B find nothing.
WORD = 4099
CASES += [
    Case("a list word longer than a name is cut, and its rest is never a name",
         tree={"HACKER.EXE": b"", "B.EXE": b"", "TOOL.EXE": b""},
         names="A" * WORD + "HACKER\n" + "Z" * (2 * WORD) + "B TOOL\n",
         console=loading("A" * WORD, "Z" * WORD, "TOOL", "") + count(3)
         + scanning(".", "..", "B.EXE", "HACKER.EXE", "TOOL.EXE"),
         work={"Message.dat": report(("TOOL", "TOOL.EXE"))}, systems=LINUX, stderr=never_matches("A" * WORD, "a base name has at most 255 characters")
         + never_matches("Z" * WORD, "a base name has at most 255 characters")),
]


# A long Linux name must not hide a listed file, a scan root that can't be
# scanned is no clean upload, and every failure says why.
def letters(n, width=4):
    word = ""
    for _ in range(width):
        word = chr(ord("A") + n % 26) + word
        n //= 26
    return word


NAME_TABLE = 131072
CUT_LIST = "".join(letters(i) + "\n" for i in range(NAME_TABLE + 5))


def unsearchable_root(paths):
    os.chmod(paths["ROOT"], 0o444)


def unreadable_root(paths):
    os.chmod(paths["ROOT"], 0o111)


CASES += [
    Case("long names are also matched by their host names; folders still are not",
         tree={"hacker-tool.exe": b"", "Trojan.Horse.exe": b"", "hacker-1.0.exe": b"", "crack.EXE": b"",
               "CRACK.exe": b"", "hackertool.exe": b"", "hacker.dir": DIR},
         names="HACKER\nTROJAN\nCRACK\nhackertool\n",
         console=loading("HACKER", "TROJAN", "CRACK", "hackertool", "") + count(4)
         + scanning(".", "..", "HACKER.DIR\\.", "HACKER.DIR\\..", "CRACK.EXE", "CRACK~1.EXE", "HACKER~1.EXE",
                    "HACKER~2.EXE", "HACKER~3.EXE", "TROJAN~1.EXE"),
         work={"Message.dat": report(("CRACK", "CRACK.EXE"), ("crack", "CRACK~1.EXE"), ("hacker", "HACKER~1.EXE"),
                                     ("hacker", "HACKER~2.EXE"), ("hackertool", "HACKER~3.EXE"),
                                     ("Trojan", "TROJAN~1.EXE"))},
         systems=LINUX),

    # On Linux a scan root that is a file is read as an archive.
    Case("a scan root that is a file but no archive is no clean upload",
         names="A\n", args=["{LIST}", "{LIST}", "{WORK}"], status=2, console=loading("A", "") + count(1),
         stderr="gavrel: {LIST}: cannot read the scan root: no archive this build reads: "
                "Unrecognized archive format\n", systems=LINUX),

    Case("an empty scan root argument is no clean upload",
         names="A\n", args=["", "{LIST}", "{WORK}"], status=2, console=loading("A", "") + count(1),
         stderr="gavrel: : cannot read the scan root: No such file or directory\n", systems=LINUX),

    Case("a scan root that can't be read is no clean upload",
         tree={"A.EXE": b""}, names="A\n", setup=unreadable_root, status=2, console=loading("A", "") + count(1),
         stderr="gavrel: {ROOT}: cannot read the scan root: Permission denied\n", systems=LINUX,
         windows=False),  # Wine runs as root here: modes don't hold

    Case("a scan root that can't be searched is no clean upload",
         tree={"A.EXE": b""}, names="A\n", setup=unsearchable_root, status=2, console=loading("A", "") + count(1),
         stderr="gavrel: {ROOT}: cannot read the scan root: Permission denied\n", systems=LINUX,
         windows=False),  # Wine runs as root here: modes don't hold

    Case("a scan root with a trailing slash gets no second separator",
         tree={"HACKER.EXE": b"", "FILE_ID.DIZ": b"d\n"}, names="HACKER\n", args=["{ROOT}/", "{LIST}", "{WORK}/"],
         console=loading("HACKER", "") + count(1)
         + "".join(f"Scanning : {{ROOT}}/{e}\n" for e in (".", "..", "FILE_ID.DIZ", "HACKER.EXE")),
         work={"Message.dat": report(("HACKER", "HACKER.EXE")), "FILE_ID.DIZ": "d\r\n"}, systems=LINUX),

    Case("a scan root with a trailing backslash gets no second separator",
         tree={"HACKER.EXE": b""}, names="HACKER\n", args=["{ROOT}\\", "{LIST}", "{WORK}"],
         console=loading("HACKER", "") + count(1)
         + "".join(f"Scanning : {{ROOT}}\\{e}\n" for e in (".", "..", "HACKER.EXE")),
         work={"Message.dat": report(("HACKER", "HACKER.EXE"))}, systems=LINUX),

    Case("a list with more names than the table: those that fit are used, the run ends with status 2",
         tree={letters(NAME_TABLE - 1) + ".EXE": b"", letters(NAME_TABLE) + ".EXE": b""}, names=CUT_LIST, status=2,
         work={"Message.dat": report((letters(NAME_TABLE - 1), letters(NAME_TABLE - 1) + ".EXE"))},
         stderr="gavrel: {LIST}: the list was cut: 5 names left out, not checked\n", systems=LINUX),

    Case("list words that can never match are told, and change no status",
         tree={"HACKER.EXE": b""}, names="HACKER.EXE PKZ204G HACKER " + "L" * 256 + "\n",
         work={"Message.dat": report(("HACKER", "HACKER.EXE"))},
         stderr=never_matches("HACKER.EXE") + never_matches("PKZ204G")
         + never_matches("L" * 256, "a base name has at most 255 characters"), systems=LINUX),
]

# The same rules on MS-DOS, where a base name has at most 8 characters.
DOS_CUT_LIST = "".join(letters(i, 3) + "\n" for i in range(405))

CASES += [
    Case("MS-DOS: a missing scan root is no clean upload",
         names="A\n", args=["C:\\NOROOT", "{LIST}", "{WORK}"], status=2, console=loading("A", "") + count(1),
         systems=DOS),

    Case("MS-DOS: a scan root that is a file is no clean upload",
         names="A\n", args=["{LIST}", "{LIST}", "{WORK}"], status=2, console=loading("A", "") + count(1),
         systems=DOS),

    Case("MS-DOS: a scan root with a trailing backslash gets no second separator",
         tree={"HACKER.EXE": b""}, names="HACKER\n", args=["{ROOT}\\", "{LIST}", "{WORK}"],
         console=loading("HACKER", "") + count(1)
         + "".join(f"Scanning : {{ROOT}}\\{e}\n" for e in (".", "..", "HACKER.EXE")),
         work={"Message.dat": report(("HACKER", "HACKER.EXE"))}, systems=DOS),

    Case("MS-DOS: a list with more than 400 names is cut, and the run ends with status 2",
         tree={"AAA.EXE": b"", letters(399, 3) + ".EXE": b"", letters(400, 3) + ".EXE": b""}, names=DOS_CUT_LIST,
         status=2, work={"Message.dat": report(("AAA", "AAA.EXE"), (letters(399, 3), letters(399, 3) + ".EXE"))},
         systems=DOS),

    Case("MS-DOS: list words that can never match change no status",
         tree={"HACKER.EXE": b""}, names="HACKER.EXE HACKERTOOL HACKER\n",
         work={"Message.dat": report(("HACKER", "HACKER.EXE"))}, systems=DOS),
]

# A description copy holds at most 65,536 characters of its source's text.
# Letters only, so each source character is one byte of the copy.


def letter_run(count):
    return "".join(chr(65 + i % 26) for i in range(count))


DESCRIPTION_LIMIT = 65536
GIB = 1 << 30


def sparse_description(paths):
    """A FILE_ID.DIZ of 1 GiB: 100,000 letters, then a hole to the end."""
    with open(f"{paths['ROOT']}/FILE_ID.DIZ", "wb") as f:
        f.write(letter_run(100000).encode())
        f.truncate(GIB)


CASES += [
    Case("a description one character over the limit is cut to it, one just at it is copied whole",
         tree={"FILE_ID.DIZ": letter_run(DESCRIPTION_LIMIT + 1).encode("latin-1"), "SUB": DIR,
               "SUB/DESC.SDI": letter_run(DESCRIPTION_LIMIT).encode("latin-1")},
         names="HACKER\n", work={"FILE_ID.DIZ": letter_run(DESCRIPTION_LIMIT), "DESC.SDI": letter_run(DESCRIPTION_LIMIT)}),

    Case("the description bound counts the bytes read, the carriage returns dropped among them",
         tree={"FILE_ID.DIZ": b"A" + b"\r" * (DESCRIPTION_LIMIT - 2) + b"BCD\n", "SUB": DIR,
               "SUB/DESC.SDI": b"\r" * DESCRIPTION_LIMIT + b"TAIL\n"},
         names="HACKER\n", work={"FILE_ID.DIZ": "AB", "DESC.SDI": ""}),

    # The file-size limit only keeps a program that copies whole from
    # filling the disk: it gets SIGXFSZ long before 1 GiB.
    Case("a sparse 1 GiB description: the copy holds its first 65,536 characters, status 0",
         names="HACKER\n", setup=sparse_description, launcher=["prlimit", f"--fsize={1 << 20}", "--"],
         work={"FILE_ID.DIZ": letter_run(DESCRIPTION_LIMIT)}, systems=LINUX,
         windows=False),  # a Linux file-size limit, which Wine's own start-up runs into
]


def link_to(target, name):
    def make(paths):
        os.symlink(fill(target, paths), fill(name, paths))
    return make


def list_linked_to_output(name):
    """The list is a hard link to an output in the work folder."""
    def make(paths):
        os.remove(paths["LIST"])
        os.link(f"{paths['WORK']}/{name}", paths["LIST"])
    return make


def own_output(list_arg):
    return f"gavrel: {list_arg}: the list is one of the outputs the run writes into the work folder\n"


# A list that is one of the run's outputs in WORK, however it is spelled
# or reached: a usage error before anything is touched. The tree holds a
# listed file, so a run that went ahead would leave a report.
BOTH = ("linux", "dos")
CASES += [
    Case(f"the list is {title}: usage, nothing touched",
         tree={"HACKER.EXE": b""}, before={name: "HACKER\n"}, args=["{ROOT}", list_arg, "{WORK}"],
         setup=setup, status=2, work={name: "HACKER\n"}, banner=False, stderr=own_output(list_arg),
         untouched=True, systems=systems)
    for title, name, list_arg, setup, systems in (
        ("the report", "Message.dat", "{WORK}/Message.dat", None, BOTH),
        ("the report spelled in capitals", "MESSAGE.DAT", "{WORK}/MESSAGE.DAT", None, BOTH),
        ("the report in lower case", "message.dat", "{WORK}/message.dat", None, BOTH),
        ("the FILE_ID.DIZ copy", "FILE_ID.DIZ", "{WORK}/FILE_ID.DIZ", None, BOTH),
        ("the FILE_ID.DIZ copy in lower case", "file_id.diz", "{WORK}/file_id.diz", None, BOTH),
        ("the DESC.SDI copy", "Desc.Sdi", "{WORK}/Desc.Sdi", None, BOTH),
        ("the report reached through ..", "Message.dat", "{WORK}/../WORK/Message.dat", None, LINUX),
        ("a hard link to the DESC.SDI copy", "desc.sdi", "{LIST}", list_linked_to_output("desc.sdi"), LINUX),
        ("a symbolic link to the report", "Message.dat", "{TMP}/REPORT-LINK",
         link_to("{WORK}/Message.dat", "{TMP}/REPORT-LINK"), LINUX),
    )
]

# A bare name is in the current folder; a drive's root is "C:\\", whatever
# the drive's current folder.
CASES += [
    Case("the list is the report by its bare name, the work folder \".\": usage, nothing touched",
         tree={"HACKER.EXE": b""}, args=["{ROOT}", "Message.dat", "."], status=2, work={}, banner=False, stderr=own_output("Message.dat"), untouched=True, systems=BOTH),
    Case("the list is the report in a drive's root, the work folder that root, the drive's current folder "
         "another: usage", tree={"HACKER.EXE": b""}, args=["{ROOT}", "{TMP}\\MESSAGE.DAT", "{TMP}\\"], status=2,
         work={}, banner=False, systems=DOS, emulation=Emulation(commands=("CD \\ROOT",))),
]

CASES += [
    Case("arguments after the third are ignored, and a warning says so",
         tree={"HACKER.EXE": b""}, names="HACKER\n", args=["{ROOT}", "{LIST}", "{WORK}", "/x", "more"],
         work={"Message.dat": report(("HACKER", "HACKER.EXE"))},
         stderr="gavrel: /x: the arguments from this one on are ignored\n"),
]

# The same when the output is not there yet: the run would create it,
# then read it as the list.
CASES += [
    Case(f"the list is {title}, not there yet: usage, nothing touched",
         tree={"HACKER.EXE": b""}, args=["{ROOT}", list_arg, "{WORK}"], status=2, work={}, banner=False,
         stderr=own_output(list_arg), untouched=True, systems=systems)
    for title, list_arg, systems in (
        ("the report", "{WORK}/Message.dat", BOTH),
        ("the DESC.SDI copy in lower case", "{WORK}/desc.sdi", BOTH),
        ("the report reached through ..", "{WORK}/../WORK/Message.dat", LINUX),
    )
]

# A work folder that is the scan root or lies anywhere under it: a usage
# error, and the upload keeps its own files of the outputs' names.
UPLOAD_WITH_OUTPUT_NAMES = {
    "FILE_ID.DIZ": b"the upload's own\n", "DESC.SDI": b"its own too\n", "Message.dat": b"and this\n",
    "HACKER.EXE": b"", "SUB": DIR, "SUB/DEEPER": DIR, "SUB/Message.dat": b"the folder's own\n",
}
ROOT_FILES = {name: data.decode("latin-1") for name, data in UPLOAD_WITH_OUTPUT_NAMES.items()
              if "/" not in name and data is not DIR}


def in_upload(work_arg):
    return f"gavrel: {work_arg}: the work folder lies in the scan root: the run would change the upload\n"


CASES += [
    Case(f"a work folder that is {title}: usage, nothing touched",
         tree=UPLOAD_WITH_OUTPUT_NAMES, names="HACKER\nMESSAGE\n", args=[root_arg, "{LIST}", work_arg],
         setup=setup, status=2, work_dir="{ROOT}", work=ROOT_FILES, banner=False, stderr=in_upload(work_arg),
         untouched=True, systems=systems)
    for title, root_arg, work_arg, setup, systems in (
        ("the scan root", "{ROOT}", "{ROOT}", None, BOTH),
        ("the scan root with a final separator", "{ROOT}", "{ROOT}/", None, LINUX),
        ("the scan root spelled in lower case", "{ROOT}", "{TMP}/root", None, DOS),
        ("a folder of the scan root", "{ROOT}", "{ROOT}/SUB", None, BOTH),
        ("two levels down in the scan root", "{ROOT}", "{ROOT}/SUB/DEEPER", None, BOTH),
        ("in the scan root, spelled with ..", "{ROOT}", "{ROOT}/SUB/../SUB", None, LINUX),
        ("a link to the scan root", "{ROOT}", "{TMP}/LINK", link_to("{ROOT}", "{TMP}/LINK"), LINUX),
        ("a link to a folder in the scan root", "{ROOT}", "{TMP}/LINK", link_to("{ROOT}/SUB/DEEPER", "{TMP}/LINK"),
         LINUX),
        ("in the scan root given through a link", "{TMP}/LINK", "{ROOT}/SUB", link_to("{ROOT}", "{TMP}/LINK"),
         LINUX),
    )
]

# Started with standard descriptors closed: the program's console output
# must not land in a file it opens, the report least of all. The progress
# lines of 200 entries outgrow standard output's buffer, so they are written out
# while the report is open.
MANY_ENTRIES = {f"F{i:03d}.TXT": b"" for i in range(200)}
CASES += [
    Case(f"started with {title} closed: the report holds only its lines",
         tree=dict(MANY_ENTRIES, **{"HACKER.EXE": b"", "SUB": DIR, "SUB/TOOL.COM": b""}), names="HACKER\nTOOL\n",
         launcher=["sh", "-c", f'exec "$@" {redirections}', "sh"],
         work={"Message.dat": report(("TOOL", "TOOL.COM"), ("HACKER", "HACKER.EXE"))}, banner=False, systems=LINUX,
         windows=False)  # Wine makes the standard handles from Unix descriptors 0 to 2 itself
    for title, redirections in (("standard output", ">&-"), ("standard input and output", "<&- >&-"),
                                ("standard input, output and error", "<&- >&- 2>&-"))
]

# What only a real DOS kernel shows: folders in their slot order, drive
# roots without "." and "..", attribute bits, long-name slots, disk errors.
# `boot` is the kernel runner's boot: its disk A:, and B: to set up.
KERNELS = ("freedos", "msdos4")


def reused_slot(boot, paths):
    disk = boot.disk
    for name in ("A.EXE", "B.EXE", "C.EXE"):
        disk.write(f"ROOT/{name}", "")
    disk.remove("ROOT/B.EXE")
    disk.write("ROOT/Z.EXE", "")


def attributes(boot, paths):
    disk = boot.disk
    for name in ("ARCHIVE.EXE", "HIDDEN.EXE", "PLAIN.EXE", "READONLY.EXE", "SYSTEM.EXE"):
        disk.write(f"ROOT/{name}", "")
    for name in ("HIDDIR", "SYSDIR"):
        disk.mkdir(f"ROOT/{name}")
        disk.write(f"ROOT/{name}/INSIDE.EXE", "")
    disk.attrib("ROOT/HIDDEN.EXE", "+h")
    disk.attrib("ROOT/SYSTEM.EXE", "+s")
    disk.attrib("ROOT/HIDDIR", "+h")
    disk.attrib("ROOT/SYSDIR", "+s")
    disk.attrib("ROOT/READONLY.EXE", "+r")
    disk.attrib("ROOT/ARCHIVE.EXE", "+a")
    disk.attrib("ROOT/PLAIN.EXE", "-a")


def long_name(boot, paths):
    boot.disk.write("ROOT/hackertool.exe", "", long_names=True)


def tree_on_b(root):
    def make(boot, paths):
        disk = boot.blank_b()
        disk.mkdir("SUB")
        disk.write("SUB/TOOL.COM", "")
        disk.write("FILE_ID.DIZ", "on B\r\n")
        disk.write("HACKER.EXE", "")
        paths["ROOT"] = root
    return make


def empty_b(root):
    def make(boot, paths):
        boot.blank_b()
        paths["ROOT"] = root
    return make


def work_on_b(read_only=False, medium=True):
    def make(boot, paths):
        if medium:
            boot.blank_b().mkdir("WORK")
            boot.drive_b.read_only = read_only
        else:
            boot.drive_b = boot.no_medium()
        paths["WORK"] = "B:\\WORK"
    return make


def root_on_empty_b(boot, paths):
    boot.drive_b = boot.no_medium()
    paths["ROOT"] = "B:\\ROOT"


def one_diskette_drive(boot, paths):
    boot.drive_b = None  # B: is A:'s drive under another name


def one_drive(key, value):
    def make(boot, paths):
        one_diskette_drive(boot, paths)
        paths[key] = value
    return make


def full_work_drive(boot, paths):
    boot.blank_b().mkdir("WORK")
    boot.drive_b_disk().fill(leave=2048)  # two clusters
    paths["WORK"] = "B:\\WORK"


def break_at_search(n):
    def make(boot, paths):
        if boot.breaker is None:
            raise RuntimeError("this case needs BREAKER.COM (--breaker)")
        boot.disk.write("BREAKER.COM", open(boot.breaker, "rb").read())
        boot.before.append("BREAK ON")  # the kernel looks for a break at every call
        boot.launcher = f"BREAKER {n}"
    return make


def few_handles(boot, paths):
    boot.config.append("FILES=6")


# Sixty matches make a report of 2,640 bytes; the full disk takes 2,048.
SIXTY = [f"H{chr(65 + i // 26)}{chr(65 + i % 26)}" for i in range(60)]  # no digit: "0" ends a base name
FULL_REPORT = report(*[(name, name + ".EXE") for name in SIXTY])
DRIVE_ROOT = ("SUB\\.", "SUB\\..", "SUB\\TOOL.COM", "FILE_ID.DIZ", "HACKER.EXE")

CASES += [
    Case("a folder whose freed slot was reused lists A, Z, C",
         names="A Z C\n", emulation=Emulation(boot_setup=reused_slot),
         console=loading("A", "Z", "C", "") + count(3) + scanning(".", "..", "A.EXE", "Z.EXE", "C.EXE"),
         work={"Message.dat": report(("A", "A.EXE"), ("Z", "Z.EXE"), ("C", "C.EXE"))}, systems=KERNELS),

    Case("hidden and system files and folders are left out, read-only and archive ones scanned",
         names="ARCHIVE HIDDEN PLAIN READONLY SYSTEM HIDDIR SYSDIR INSIDE\n", emulation=Emulation(boot_setup=attributes),
         console=loading("ARCHIVE", "HIDDEN", "PLAIN", "READONLY", "SYSTEM", "HIDDIR", "SYSDIR", "INSIDE", "")
         + count(8) + scanning(".", "..", "ARCHIVE.EXE", "PLAIN.EXE", "READONLY.EXE"),
         work={"Message.dat": report(("ARCHIVE", "ARCHIVE.EXE"), ("PLAIN", "PLAIN.EXE"),
                                     ("READONLY", "READONLY.EXE"))}, systems=KERNELS),

    Case("a file made with a long name is seen by its short name",
         names="HACKER~1 hackertool\n", emulation=Emulation(boot_setup=long_name),
         console=loading("HACKER~1", "hackertool", "") + count(2) + scanning(".", "..", "HACKER~1.EXE"),
         work={"Message.dat": report(("HACKER~1", "HACKER~1.EXE"))}, systems=KERNELS),

    # {ROOT} is "B:": the lines read "B:\SUB\." and so on.
    Case("a drive root given as B: has no . and .. and is scanned whole",
         names="HACKER TOOL\n", emulation=Emulation(boot_setup=tree_on_b("B:")),
         console=loading("HACKER", "TOOL", "") + count(2) + scanning(*DRIVE_ROOT),
         work={"FILE_ID.DIZ": "on B\r\n",
               "Message.dat": report(("TOOL", "TOOL.COM"), ("HACKER", "HACKER.EXE"))}, systems=KERNELS),

    # "B:\" gets no second separator: the patterns are "B:\*.*" and
    # "B:\SUB\*.*", which every kernel must search.
    Case("a drive root given as B:\\ is scanned whole on every kernel",
         names="HACKER TOOL\n", emulation=Emulation(boot_setup=tree_on_b("B:\\")),
         console=loading("HACKER", "TOOL", "") + count(2)
         + "".join(f"Scanning : B:\\{e}\n" for e in DRIVE_ROOT),
         work={"FILE_ID.DIZ": "on B\r\n",
               "Message.dat": report(("TOOL", "TOOL.COM"), ("HACKER", "HACKER.EXE"))}, systems=KERNELS),

    # An empty drive root has no "." and "..": its search finds no entry
    # at all, which is a clean, empty scan, with either separator.
    *[Case(f"an empty drive root given as {root} is a clean scan on every kernel",
           names="HACKER\n", emulation=Emulation(boot_setup=empty_b(root)), console=loading("HACKER", "") + count(1),
           work={}, systems=KERNELS) for root in ("B:\\", "B:/")],

    Case("a work drive that is write-protected: no prompt, status 2",
         tree={"HACKER.EXE": b""}, names="HACKER\n", emulation=Emulation(boot_setup=work_on_b(read_only=True)), status=2,
         work={}, systems=("freedos",)),

    Case("a work drive with no diskette: no prompt, status 2",
         tree={"HACKER.EXE": b""}, names="HACKER\n", emulation=Emulation(boot_setup=work_on_b(medium=False)), status=2,
         systems=("freedos",)),

    Case("a scan root on a drive with no diskette: no prompt, status 2",
         names="HACKER\n", emulation=Emulation(boot_setup=root_on_empty_b), status=2,
         console=loading("HACKER", "") + count(1), systems=("freedos",)),

    Case("a scan root on a drive that needs the diskette swapped: no prompt, status 2",
         names="HACKER\n", emulation=Emulation(boot_setup=one_drive("ROOT", "B:\\ROOT")), status=2,
         console=loading("HACKER", "") + count(1), systems=KERNELS),

    # A path without a drive letter is on the current drive, whatever its first letter.
    Case("a scan root without a drive letter that begins with B, on one diskette drive: scanned, no swap",
         tree={"HACKER.EXE": b""}, tree_at="{TMP}/BOARD", args=["BOARD", "{LIST}", "{WORK}"], names="HACKER\n",
         work={"Message.dat": report(("HACKER", "HACKER.EXE"))}, emulation=Emulation(boot_setup=one_diskette_drive),
         systems=KERNELS),

    Case("a work folder on a drive that needs the diskette swapped: no prompt, status 2",
         tree={"HACKER.EXE": b""}, names="HACKER\n", emulation=Emulation(boot_setup=one_drive("WORK", "B:\\WORK")), status=2,
         systems=KERNELS),

    # A write that takes fewer bytes than it was given, without an error.
    # Each report line is written as it is found: FreeDOS takes the bytes
    # that fit, MS-DOS 4 none of a line that does not fit whole.
    Case("a full work drive: the report keeps what was written, status 2",
         tree={name + ".EXE": b"" for name in SIXTY}, names=" ".join(SIXTY), emulation=Emulation(boot_setup=full_work_drive), status=2,
         work={"Message.dat": FULL_REPORT[:2048]}, systems=("freedos",)),
    Case("MS-DOS 4: a full work drive: the report keeps the lines that fit whole, status 2",
         tree={name + ".EXE": b"" for name in SIXTY}, names=" ".join(SIXTY), emulation=Emulation(boot_setup=full_work_drive), status=2,
         work={"Message.dat": FULL_REPORT[:FULL_REPORT.rindex("\r\n", 0, 2048) + 2]}, systems=("msdos4",)),

    # DOSBox: the work folder on a hard disk image as D:. (A full host disk
    # is never reported to the program, and DOSBox's writes spoil the FAT
    # of a floppy image.)
    Case("DOSBox: a full work drive: the report keeps what was written, status 2",
         tree={name + ".EXE": b"" for name in SIXTY}, names=" ".join(SIXTY), status=2,
         args=["{ROOT}", "{LIST}", "D:\\WORK"], work_dir="D:\\WORK", emulation=Emulation(dosbox_disk=2048),
         work={"Message.dat": FULL_REPORT[:2048]}, systems=("dos",)),

    # Searches: the root's pre-pass, the walk's start, A, the root again,
    # then B, where the break comes: A's line is in the report, B's not.
    Case("Ctrl-Break stops the walk; the report keeps its lines, status 2",
         tree={"A": DIR, "A/HACKER.EXE": b"", "B": DIR, "B/HACKER.EXE": b""}, names="HACKER\n",
         emulation=Emulation(boot_setup=break_at_search(5)), status=2,
         work={"Message.dat": report(("HACKER", "HACKER.EXE"))}, systems=KERNELS),

    Case("Ctrl-Break at the first search: no report, status 2",
         tree={"HACKER.EXE": b""}, names="HACKER\n", emulation=Emulation(boot_setup=break_at_search(1)), status=2,
         work={}, systems=KERNELS),

    Case("out of file handles: a copy that can't be made leaves no file, status 2",
         tree={"FILE_ID.DIZ": b"d\n", "DESC.SDI": b"s\n", "HACKER.EXE": b""}, names="HACKER\n",
         emulation=Emulation(boot_setup=few_handles), status=2,
         work={"Message.dat": report(("HACKER", "HACKER.EXE"))}, systems=("msdos4",)),
]

# Standard descriptors closed again: an archive scanned (its banner and
# progress are written out while the report is open), and a folder that
# can't be read (its reason flushes the progress before it is told).


def zipped(paths):
    import zipfile
    with zipfile.ZipFile(f"{paths['TMP']}/UP.ZIP", "w") as archive:
        for folder, _, files in os.walk(paths["ROOT"]):
            for name in files:
                path = os.path.join(folder, name)
                archive.write(path, os.path.relpath(path, paths["ROOT"]))


def locked_and_closed(paths):
    os.chmod(f"{paths['ROOT']}/SUB", 0)


ARCHIVE_SCANNED = ("an archive scanned", ["{TMP}/UP.ZIP", "{LIST}", "{WORK}"], zipped, 0, "HACKER\nTOOL\n",
                   {"Message.dat": report(("TOOL", "TOOL.COM"), ("HACKER", "HACKER.EXE"))})
# Nothing is found: a report left holds what reached it from standard error.
FOLDER_UNREADABLE = ("a folder that can't be read", None, locked_and_closed, 2, "TOOL\n", {})
CASES += [
    Case(f"started with {title} closed, {what}: the report holds only its lines",
         tree=dict(MANY_ENTRIES, **{"HACKER.EXE": b"", "SUB": DIR, "SUB/TOOL.COM": b""}), names=names,
         launcher=["sh", "-c", f'exec "$@" {redirections}', "sh"], args=args, setup=setup, status=status,
         work=work, banner=False, stderr=None, systems=LINUX,
         windows=False)  # Wine makes the standard handles from Unix descriptors 0 to 2 itself
    for title, redirections, (what, args, setup, status, names, work) in (
        ("standard output", ">&-", ARCHIVE_SCANNED),
        ("standard output", ">&-", FOLDER_UNREADABLE),
        ("standard input and output", "<&- >&-", ARCHIVE_SCANNED),
        ("standard input and output", "<&- >&-", FOLDER_UNREADABLE),
        ("standard input, output and error", "<&- >&- 2>&-", ARCHIVE_SCANNED),
        ("standard input, output and error", "<&- >&- 2>&-", FOLDER_UNREADABLE),
    )
]

# Where the work folder lies in the scan root only for the whole paths the
# kernel makes (INT 21h 60h): through "..", and without a drive letter (on
# the current drive, which needs no diskette swapped). DOSBox also reports
# MS-DOS 3.30, the first version with whole paths. A drive root as the scan
# root holds every folder of its drive.
def sibling_folder(paths):
    os.makedirs(f"{paths['TMP']}/ROOT2")


def sibling_on_disk(boot, paths):
    boot.disk.mkdir("ROOT2")


CASES += [
    Case(f"a work folder {title}: usage, nothing touched",
         tree=UPLOAD_WITH_OUTPUT_NAMES, names="HACKER\nMESSAGE\n", args=[root_arg, "{LIST}", work_arg],
         setup=sibling_folder, status=2, work_dir=work_dir, work=work, banner=False, stderr=in_upload(work_arg),
         untouched=True, systems=systems, emulation=Emulation(boot_setup=sibling_on_disk, dosbox_version=version))
    for title, root_arg, work_arg, work_dir, work, version, systems in (
        ("in the scan root through a sibling and ..", "{ROOT}", "{TMP}/ROOT2/../ROOT/SUB", "{ROOT}/SUB",
         {"Message.dat": "the folder's own\n"}, None, BOTH),
        ("in the scan root through a sibling and .., on MS-DOS 3.30", "{ROOT}", "{TMP}/ROOT2/../ROOT/SUB",
         "{ROOT}/SUB", {"Message.dat": "the folder's own\n"}, "3 30", DOS),
        ("in the scan root spelled with a final dot", "{ROOT}", "{TMP}/ROOT./SUB", "{ROOT}/SUB",
         {"Message.dat": "the folder's own\n"}, None, DOS),
        ("in the scan root, spelled without its drive letter", "{ROOT}", "/ROOT/SUB", "{ROOT}/SUB",
         {"Message.dat": "the folder's own\n"}, None, DOS),
        # No whole paths from the kernel: the drive is the current one.
        ("in a scan root given without its drive letter, on MS-DOS 2.11", "/ROOT", "{ROOT}/SUB", "{ROOT}/SUB",
         {"Message.dat": "the folder's own\n"}, "2 11", DOS),
        ("on the drive root given as the scan root", "{TMP}/", "{TMP}/WORK", "{WORK}", {}, None, BOTH),
    )
]


# Without whole paths from the kernel a path is rebuilt as the kernel
# stores its parts, extensions and all: a folder beside the scan root
# whose name differs in its extension alone is no folder of it.
def folder_beside(name):
    def make(paths):
        os.makedirs(f"{paths['TMP']}/{name}")
    return make


def folder_beside_on_disk(name):
    def make(boot, paths):
        boot.disk.mkdir(name)
    return make


CASES += [
    Case("a work folder beside the scan root, its name the root's but the extension, on MS-DOS 2.11: scanned",
         tree={"HACKER.EXE": b""}, tree_at="{TMP}/UP.LD", args=["{TMP}/UP.LD", "{LIST}", "{TMP}/UP.LX"],
         names="HACKER\n", setup=folder_beside("UP.LX"), work_dir="{TMP}/UP.LX",
         work={"Message.dat": report(("HACKER", "HACKER.EXE"))}, systems=DOS,
         emulation=Emulation(boot_setup=folder_beside_on_disk("UP.LX"), dosbox_version="2 11")),
]

# A kernel may leave AX = 0 after a close that succeeded (BREAKER Z makes
# every close answer so): the carry flag alone tells a failure.
def closes_answer_zero(boot, paths):
    if boot.breaker is None:
        raise RuntimeError("this case needs BREAKER.COM (--breaker)")
    boot.disk.write("BREAKER.COM", open(boot.breaker, "rb").read())
    boot.launcher = "BREAKER Z"


CASES += [
    Case("a close that succeeds with AX = 0 is a success",
         tree={"HACKER.EXE": b"", "FILE_ID.DIZ": b"d\n"}, names="HACKER\n", emulation=Emulation(boot_setup=closes_answer_zero),
         work={"Message.dat": report(("HACKER", "HACKER.EXE")), "FILE_ID.DIZ": "d\r\n"}, systems=KERNELS),
]

CASES += [
    # On a machine with one diskette drive, B: is A:; a path without a
    # letter is on the current drive, which needs no swap.
    Case("paths without a drive letter are on the current drive",
         tree={"HACKER.EXE": b"", "FILE_ID.DIZ": b"d\n"}, names="HACKER\n", args=["/ROOT", "/LIST.TXT", "/WORK"],
         work={"Message.dat": report(("HACKER", "HACKER.EXE")), "FILE_ID.DIZ": "d\r\n"}, systems=DOS),
]


def too_long_to_search(paths):
    """Folders of eight letters down to the first whose path can't be
    searched: 4,095 characters and its "\\*.*" are the most a level holds.
    That folder's path is {DEEPEST}, for the expected reason."""
    depth = (4095 - len(paths["ROOT"])) // 9 + 1
    chain(depth)(paths)
    fd = os.open(paths["ROOT"], os.O_RDONLY)
    for _ in range(depth):
        os.rename("D", "DDDDDDDD", src_dir_fd=fd, dst_dir_fd=fd)
        inner = os.open("DDDDDDDD", os.O_RDONLY, dir_fd=fd)
        os.close(fd)
        fd = inner
    os.close(fd)
    paths["DEEPEST"] = paths["ROOT"] + "/DDDDDDDD" * depth


CASES += [
    Case("a folder whose path is too long to be searched is told, status 2",
         names="DEEP\n", setup=too_long_to_search, status=2, work={}, systems=LINUX,
         stderr="gavrel: {DEEPEST}: the path is too long for the folder to be searched\n",
         windows=False),  # Wine resolves each open from the drive's top: minutes at this depth
]
