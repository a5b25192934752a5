#!/usr/bin/env python3
"""Checks that the README, the manual page and the help text say what
doc/facts.txt says of the exit statuses, the base-name rule and the
bounds, and that each bound is the value of its constant in the source;
that the README's first screen tells how to install, what to run and how
to read the outcome; and that the Markdown documents' links lead to a
file and a heading that are there. Prints a line a check and "N passed,
N failed".

  docs_agree.py SOURCE_DIR MANUAL PROGRAM [--only NAME]"""

import argparse
import functools
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness.summary import Check, add_only, chosen, run_checks  # noqa: E402

UNITS = {"KiB": 1 << 10, "MiB": 1 << 20, "GiB": 1 << 30, "s": 1}


def read_facts(path):
    """The statuses as (code, keyword, meaning), the base-name sentence,
    and the bounds as (text, value, MS-DOS value, file, constant, less)."""
    statuses, bounds, base_name = [], [], None
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        if not line or line.startswith("#"):
            continue
        fields = [field.strip() for field in line.split("|")]
        if fields[0].startswith("status "):
            statuses.append((fields[0].split()[1], fields[1], fields[2]))
        elif fields[0] == "base name":
            base_name = fields[1]
        elif fields[0].startswith("bound "):
            where = fields[3].split()
            less = int(where[3]) if len(where) == 4 and where[2] == "-" else 0
            bounds.append((fields[0][len("bound "):], fields[1], fields[2], where[0], where[1], less))
        else:
            raise SystemExit(f"{path}: a line of no known kind: {line!r}")
    return statuses, base_name, bounds


def plain(text):
    """Text with blanks of any kind as one space, and no Markdown code marks."""
    return " ".join(text.replace("`", "").split())


def roff_plain(lines):
    """What roff lines print, near enough to compare sentences: requests
    give their words (the font macros' arguments run together), escapes
    their characters."""
    words = []
    for line in lines:
        if line.startswith((".B ", ".I ")):
            words.append(line[3:].replace('"', ""))
        elif re.match(r"\.(BR|IR|RB|RI|BI|IB) ", line):
            words.append("".join(re.findall(r'"[^"]*"|\S+', line[4:])).replace('"', ""))
        elif line.startswith(".") or line.startswith("'"):
            words.append("\n")
        else:
            words.append(line)
    text = " ".join(words)
    for escape, character in (("\\-", "-"), ("\\e", "\\"), ("\\(aq", "'"), ("\\&", ""), ("\\fB", ""), ("\\fI", ""),
                              ("\\fR", ""), ("\\fP", "")):
        text = text.replace(escape, character)
    return text


def manual_items(text, start):
    """The .TP items of the part of the manual from the line `start` to the
    next section: (the tag line, the text after it)."""
    lines = text.split("\n")
    if start not in lines:
        return None
    lines = lines[lines.index(start) + 1:]
    end = next((i for i, line in enumerate(lines) if line.startswith((".SH", ".SS"))), len(lines))
    items, tag, body = [], None, []
    for line in lines[:end] + [".TP"]:
        if line.startswith((".TP", ".PP")):
            if tag is not None:
                items.append((plain(roff_plain([tag])), plain(roff_plain(body))))
            tag, body = None, []
            if line.startswith(".TP"):
                tag = ""
        elif tag == "":
            tag = line
        elif tag is not None:
            body.append(line)
    return items


def readme_rows(text):
    return {plain(line) for line in text.split("\n") if line.startswith("|")}


def source_value(source, path, constant, less):
    with open(os.path.join(source, path)) as f:
        found = re.search(r"\b" + constant + r"\s*=\s*([0-9][0-9A-Za-z <*]*)", f.read())
    if found is None:
        return None
    expression = re.sub(r"(?<=[0-9])(?:ULL|LL|UL|U|L|u|ll|ull)\b", "", found.group(1)).strip()
    if not re.fullmatch(r"[0-9 <*]+", expression):
        return None
    return eval(expression) - less  # digits, shifts and products only


def documented_value(value):
    number, _, unit = value.partition(" ")
    return int(number.replace(",", "")) * UNITS[unit] if unit else int(number.replace(",", ""))


def manual_value(value, dos):
    return value if dos == "-" else f"{value} ({dos} on MS-DOS)"


def check_readme_statuses(statuses, readme):
    rows = readme_rows(readme)
    problems = [f"no row {row!r}" for row in (f"| {code} | {meaning} |" for code, _, meaning in statuses)
                if row not in rows]
    codes = {re.match(r"\| (\d) \|", row).group(1) for row in rows if re.match(r"\| \d \|", row)}
    if codes != {code for code, _, _ in statuses}:
        problems.append(f"the exit-status table names {sorted(codes)}")
    return problems


def check_manual_statuses(statuses, manual):
    items = manual_items(manual, ".SH EXIT STATUS")
    if items is None:
        return ["no EXIT STATUS section"]
    said = dict(items)
    problems = [f"status {code}: {said.get(code)!r} does not start with {meaning!r}" for code, _, meaning in statuses
                if not said.get(code, "").startswith(meaning)]
    if sorted(said) != sorted(code for code, _, _ in statuses):
        problems.append(f"the section names {sorted(said)}")
    return problems


def help_statuses(text):
    """Each status the help names, after its first "status", with the text
    up to the next: a digit alone at the start of a line or clause."""
    at = text.lower().find("status")
    if at < 0:
        return {}
    tail = text[at:]
    starts = list(re.finditer(r"(?:^|(?<=[:;,\n]))[ \t]*([0-9])[ \t:=-]+(?=\S)", tail, re.M))
    return {match.group(1): tail[match.end():(starts[i + 1].start() if i + 1 < len(starts) else len(tail))]
            for i, match in enumerate(starts)}


def check_help_statuses(statuses, program):
    done = subprocess.run([program, "--help"], capture_output=True, timeout=60)
    if done.returncode != 0:
        return [f"--help: status {done.returncode}"]
    said = help_statuses(done.stdout.decode("ascii", "replace"))
    problems = [f"status {code}: {said.get(code)!r} does not say {keyword!r}" for code, keyword, _ in statuses
                if keyword.lower() not in said.get(code, "").lower()]
    if sorted(said) != sorted(code for code, _, _ in statuses):
        problems.append(f"--help names the statuses {sorted(said)}")
    return problems


def check_base_name(sentence, readme, manual):
    problems = []
    if plain(sentence) not in plain(readme):
        problems.append("the README does not hold the sentence")
    if plain(sentence) not in plain(roff_plain(manual.split("\n"))):
        problems.append("the manual page does not hold the sentence")
    return problems


def check_bound(bound, source, readme, manual):
    text, value, dos, path, constant, less = bound
    problems = []
    hosts = [(path, value)]
    if dos != "-":
        hosts.append((path.replace("src/platform/shared/capacity.h", "src/platform/dos/limits.h"), dos))
    for where, documented in hosts:
        got = source_value(source, where, constant, less)
        if got != documented_value(documented):
            problems.append(f"{where}: {constant}{f' - {less}' if less else ''} is {got}, the documents say {documented}")
    if f"| {text} | {value} | {dos} |" not in readme_rows(readme):
        problems.append(f"the README has no row | {text} | {value} | {dos} |")
    items = manual_items(manual, ".SS Bounds") or []
    if (text, manual_value(value, dos)) not in items:
        problems.append(f"the manual's Bounds has no item {text!r}: {manual_value(value, dos)!r}")
    return problems


# What a first screen (24 lines) must show, each by a word it can't do without.
FIRST_SCREEN = {"how to install": ["apt-get install", "cmake --install", "windows.zip", "GAVREL.COM"],
                "the command": ["    gavrel ROOT LIST WORK"],
                "how to read the outcome": ["status 0", "Message.dat", "any other status"]}


def check_first_screen(readme):
    screen = "\n".join(readme.split("\n")[:24])
    return [f"the first screen does not show {what}: no {word!r}" for what, words in FIRST_SCREEN.items()
            for word in words if word not in screen]


def anchor(heading):
    """The anchor a Markdown heading gets: lower case, punctuation dropped, blanks as hyphens."""
    return re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")


def markdown_documents(source):
    found = []
    for folder, subfolders, files in os.walk(source):
        subfolders[:] = sorted(d for d in subfolders if not d.startswith(("build", ".", "deps")))
        found += [os.path.join(folder, name) for name in sorted(files) if name.endswith(".md")]
    return found


def check_links(source):
    problems = []
    for document in markdown_documents(source):
        text = open(document, encoding="utf-8").read()
        for target in re.findall(r"\]\(([^)\s]+)\)", text):
            if re.match(r"[a-z]+:", target):
                continue
            path, _, fragment = target.partition("#")
            linked = os.path.normpath(os.path.join(os.path.dirname(document), path)) if path else document
            where = f"{os.path.relpath(document, source)}: ({target})"
            if not os.path.exists(linked):
                problems.append(f"{where}: no such file")
            elif fragment and linked.endswith(".md"):
                headings = re.findall(r"^#+ (.*)$", open(linked, encoding="utf-8").read(), re.M)
                if fragment not in {anchor(heading) for heading in headings}:
                    problems.append(f"{where}: no such heading")
    return problems


def main():
    parser = argparse.ArgumentParser()
    for name in ("source", "manual", "program"):
        parser.add_argument(name)
    add_only(parser)
    options = parser.parse_args()
    source = os.path.abspath(options.source)
    statuses, base_name, bounds = read_facts(os.path.join(source, "doc", "facts.txt"))
    readme = open(os.path.join(source, "README.md"), encoding="utf-8").read()
    manual = open(options.manual, encoding="utf-8").read()
    checks = [
        Check("the README's exit statuses", functools.partial(check_readme_statuses, statuses, readme)),
        Check("the manual's exit statuses", functools.partial(check_manual_statuses, statuses, manual)),
        Check("the help's exit statuses", functools.partial(check_help_statuses, statuses, os.path.abspath(options.program))),
        Check("the base-name rule", functools.partial(check_base_name, base_name, readme, manual)),
        Check("the README's first screen", functools.partial(check_first_screen, readme)),
        Check("the documents' links", functools.partial(check_links, source)),
    ] + [Check(f"bound: {bound[0]}", functools.partial(check_bound, bound, source, readme, manual)) for bound in bounds]
    return run_checks(chosen(parser, checks, options.only))


if __name__ == "__main__":
    sys.exit(main())
