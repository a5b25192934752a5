#!/usr/bin/env bash
# Makes the seeds of the archive fuzz target with each format's own tool:
# a small tree with folders, long names and a description, in every format
# this build reads, plus a cut copy of each.
#   make_archive_seeds.sh OUTDIR
set -euo pipefail
out=$(realpath -m "$1")
here=$(dirname "$(realpath "$0")")
rm -rf "$out"
mkdir -p "$out"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cd "$tree"
mkdir -p DOCS/DEEPER "Long Folder" EMPTY
printf 'A fine game\r\n' > FILE_ID.DIZ
printf 'MZ' > "Long Folder/hacker-tool.exe"
printf 'described\n' > DOCS/DEEPER/DESC.SDI
printf 'read me\n' > DOCS/README.TXT
ln -s /etc/passwd LINK.DIZ
have() { command -v "$1" >/dev/null; }
have zip && zip -qry "$out/seed.zip" .
have zip && zip -qr -P pw "$out/locked.zip" FILE_ID.DIZ
have 7z && 7z a -bd "$out/seed.7z" . >/dev/null
tar -cf "$out/seed.tar" .
tar -czf "$out/seed.tgz" .
have bzip2 && tar -cjf "$out/seed.tbz" .
have xz && tar -cJf "$out/seed.txz" .
have zstd && tar --zstd -cf "$out/seed.tzst" .
have jlha && jlha a "$out/seed.lzh" FILE_ID.DIZ DOCS >/dev/null
have cpio && find . -mindepth 1 | cpio -o -H newc --quiet > "$out/seed.cpio"
have gcab && gcab -c "$out/seed.cab" FILE_ID.DIZ >/dev/null
have ar && ar rc "$out/seed.a" FILE_ID.DIZ
# Archives inside archives, two levels deep.
have zip && zip -q inner.zip DOCS/README.TXT "Long Folder/hacker-tool.exe" && tar -czf inner.tgz DOCS &&
  zip -q middle.zip inner.zip inner.tgz && zip -q "$out/nested.zip" middle.zip FILE_ID.DIZ &&
  tar -cf "$out/nested.tar" middle.zip && rm inner.zip inner.tgz middle.zip
python3 "$here/../archives/rar.py" "$out/seed.rar" FILE_ID.DIZ DOCS DOCS/README.TXT
python3 "$here/../archives/rar.py" --v5 "$out/seed.rar5" FILE_ID.DIZ DOCS DOCS/README.TXT
# The formats the program reads by their own headers, each of their methods.
have jlha && jlha a1o7 "$out/seed.lh7" FILE_ID.DIZ DOCS >/dev/null
have arj && arj a -r "$out/seed.arj" FILE_ID.DIZ DOCS >/dev/null && arj a -r -m4 "$out/seed.arj4" DOCS >/dev/null
have arc && arc a "$out/seed.arc" FILE_ID.DIZ DOCS/README.TXT DOCS/DEEPER/DESC.SDI >/dev/null
python3 "$here/../archives/zoo.py" "$out/seed.zoo" FILE_ID.DIZ DOCS/README.TXT
for seed in "$out"/seed.*; do
  head -c $(( $(stat -c %s "$seed") / 2 )) "$seed" > "$out/cut-$(basename "$seed")"
done
