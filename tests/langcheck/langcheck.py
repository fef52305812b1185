#!/usr/bin/env python3
"""Checks the language tables of each program set against its English table.

Every table must be UTF-16LE with the byte-order mark and CR LF line ends, hold one
"<id><TAB><text>" entry a line with a non-empty text, no id twice, ids inside the set's
range, the same ids as English and, per id, the same placeholders (%s, %ls, %%, other %)
and escapes (\\n, \\r) in the same order.

Usage: langcheck.py RESOURCES_DIR    (exit 0 when every table passes)
"""
import os
import re
import sys

CODES = ["eng", "cht", "chs", "jpn", "deu"]
SETS = {"main/lang": (20001, 20145), "setup/lang": (20001, 20041)}
TOKEN = re.compile(r"%%|%ls|%s|%|\\n|\\r")
LINE = re.compile(r"^([0-9]+)\t(.*)$", re.S)


def read_table(path, low, high, errors):
    """Returns {id: text} of a table file, appending what is wrong to errors."""
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(b"\xff\xfe"):
        errors.append(f"{path}: no UTF-16LE byte-order mark")
        return {}
    if len(data) % 2:
        errors.append(f"{path}: odd byte count")
    try:
        text = data[2:].decode("utf-16-le")
    except UnicodeDecodeError as e:
        errors.append(f"{path}: not UTF-16LE ({e})")
        return {}
    if text and not text.endswith("\r\n"):
        errors.append(f"{path}: last line has no CR LF")
    table = {}
    lines = text.split("\r\n")
    if lines and lines[-1] == "":
        lines.pop()
    for number, line in enumerate(lines, 1):
        where = f"{path}:{number}"
        if "\r" in line or "\n" in line or "\x1a" in line or "\x00" in line:
            errors.append(f"{where}: line end other than CR LF")
            continue
        m = LINE.match(line)
        if not m:
            errors.append(f"{where}: not '<id><TAB><text>': {line!r}")
            continue
        ident, value = int(m.group(1)), m.group(2)
        if not value:
            errors.append(f"{where}: empty text for {ident}")
        if not low <= ident <= high:
            errors.append(f"{where}: id {ident} outside {low}-{high}")
        if ident in table:
            errors.append(f"{where}: id {ident} twice")
            continue
        table[ident] = value
    return table


def check_set(folder, low, high, errors):
    english = read_table(os.path.join(folder, "eng.txt"), low, high, errors)
    if not english:
        errors.append(f"{folder}: English table empty or unreadable")
        return
    for code in CODES[1:]:
        path = os.path.join(folder, code + ".txt")
        if not os.path.exists(path):
            errors.append(f"{path}: missing")
            continue
        table = read_table(path, low, high, errors)
        for ident in sorted(set(english) - set(table)):
            errors.append(f"{path}: id {ident} missing")
        for ident in sorted(set(table) - set(english)):
            errors.append(f"{path}: id {ident} not in the English table")
        for ident in sorted(set(table) & set(english)):
            want = TOKEN.findall(english[ident])
            got = TOKEN.findall(table[ident])
            if want != got:
                errors.append(f"{path}: id {ident} has placeholders {got}, English {want}")


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    root = sys.argv[1]
    failed = 0
    for sub, (low, high) in SETS.items():
        errors = []
        check_set(os.path.join(root, sub), low, high, errors)
        for e in errors:
            print(e)
        print(f"{sub}: {'FAILED' if errors else 'ok'}")
        failed += bool(errors)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
