"""What the program shows on its console: the banner, the lines after it,
the progress lines; names are Latin-1, one byte a character."""

BANNER_HEAD = "\nGavrel Scanning V1.0 \n"


def latin(text):
    return text.encode("latin-1")


def fill(template, paths):
    """`template` with each {KEY} replaced by its path."""
    for key, value in paths.items():
        template = template.replace("{" + key + "}", value)
    return template


def operands(args):
    """ROOT, LIST and WORK (and any more): a case's arguments after the options."""
    at = 0
    while at < len(args) and args[at].startswith("-"):
        at += 2 if args[at] == "--finds" else 1
        if args[at - 1] == "--":
            break
    return args[at:]


def list_of(args):
    """The list as the arguments give it."""
    given = operands(args)
    return given[1] if len(given) > 1 else ""


def check_console(case, out, list_path, paths, line_end="\n", system="linux"):
    """A case's console (see cases.Case) after the banner; None when it is right."""
    if case.shows is not None:  # the help or the version, no banner
        text = out.decode("latin-1")
        shows, hides = case.shows.get(system, ([], []))
        missing = [want for want in shows if want.replace("\n", line_end) not in text]
        wrong = [unwanted for unwanted in hides if unwanted in text]
        if missing or wrong:
            return f"output lacks {missing!r} or holds {wrong!r}:\n  {text!r}"
        return None
    if not case.banner:
        return "expected no output" if out else None
    text = out.decode("latin-1")
    head = BANNER_HEAD.replace("\n", line_end)
    if not text.startswith(head):
        return f"banner missing: {text[:80]!r}"
    rest = text[len(head):]
    notice, _, rest = rest.partition(line_end)
    if not notice.strip() or not rest.startswith(line_end):
        return "notice line or empty line after it missing"
    rest = rest[len(line_end):]
    if case.console is None:
        return None
    expected = (f"Open {list_path} \n" + fill(case.console, paths)).replace("\n", line_end)
    return None if rest == expected else f"console differs:\n  want {expected!r}\n  got  {rest!r}"


def scanning_lines(out):
    """The progress lines, without the blanks that pad them."""
    lines = out.replace(b"\n", b"\r").split(b"\r")
    return [line.rstrip(b" ") for line in lines if line.startswith(b"Scanning : ")]
