#!/usr/bin/env python3
"""Fails when program code calls a device-facing system entry directly instead of through
the device binding table (DeviceBinding.<entry>).

Usage: check.py SOURCE_ROOT      scan the program folders, list offenders, exit 1 if any
       check.py --selftest       check the scanner on small snippets
"""
import os
import re
import sys

# Entries that only ever talk to devices, volumes or the device tree: checked in all
# program code. CM_* are the configuration-manager entries bound through the table.
DEVICE_ONLY = [
    "DeviceIoControl", "GetLogicalDrives", "GetDriveTypeA",
    "SetupDiGetClassDevsA", "SetupDiEnumDeviceInfo", "SetupDiEnumDeviceInterfaces",
    "SetupDiGetDeviceInterfaceDetailA", "SetupDiDestroyDeviceInfoList",
    "RegisterDeviceNotificationA", "UnregisterDeviceNotification",
]
DEVICE_PREFIXES = ["CM_"]
# Entries that also serve ordinary files: checked where the disk layer and the copy engine
# live. CreateFileA is how volumes and devices are opened (files use the UTF-16 form).
SHARED = {
    "CreateFileA": ["disk", "app"],
    "LoadLibraryA": ["disk", "app"],
    "GetProcAddress": ["disk", "app"],
    "ReadFile": ["disk"],
    "WriteFile": ["disk"],
    "CloseHandle": ["disk"],
}
PROGRAM_FOLDERS = ["foundation", "disk", "app", "setup", "classlib"]
# The table itself and the platforms that fill it.
EXEMPT_FILES = {"foundation/devicebinding.cpp", "foundation/devicebinding.h"}
EXEMPT_PARTS = {"tests", "native", "sim"}
EXTENSIONS = (".c", ".cpp", ".h", ".hpp")

IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def strip_comments_and_strings(text):
    """Blanks comments, string and character literals, keeping line breaks."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""' + "\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def is_device_name(name, folder):
    if name in DEVICE_ONLY or any(name.startswith(p) for p in DEVICE_PREFIXES):
        return True
    return folder in SHARED.get(name, [])


def offenders(text, folder):
    """(line, name) of every direct use: a call or the taking of the address of an entry,
    not a member of a table (x.Name, x->Name) and not a declaration of a member."""
    clean = strip_comments_and_strings(text)
    found = []
    for m in IDENT.finditer(clean):
        name = m.group(0)
        if not is_device_name(name, folder):
            continue
        before = clean[:m.start()].rstrip()
        if before.endswith(".") or before.endswith("->"):
            continue
        after = clean[m.end():].lstrip()
        # A member of a table of pointers: "(WINAPI *Name)(".
        if before.endswith("*") and after.startswith(")"):
            continue
        if after.startswith("(") or before.endswith("&") or before.endswith("::") or after[:1] in (",", ";", "}"):
            found.append((clean.count("\n", 0, m.start()) + 1, name))
    return found


def scan(root):
    bad = []
    for folder in PROGRAM_FOLDERS:
        base = os.path.join(root, folder)
        for dirpath, dirnames, filenames in os.walk(base):
            rel_dir = os.path.relpath(dirpath, root).replace(os.sep, "/")
            dirnames[:] = [d for d in dirnames if d not in EXEMPT_PARTS]
            for f in sorted(filenames):
                if not f.endswith(EXTENSIONS):
                    continue
                rel = f"{rel_dir}/{f}"
                if rel in EXEMPT_FILES:
                    continue
                with open(os.path.join(dirpath, f), encoding="utf-8", errors="replace") as handle:
                    text = handle.read()
                for line, name in offenders(text, folder):
                    bad.append(f"{rel}:{line}: {name} called directly; use DeviceBinding.{name}")
    return bad


def selftest():
    cases = [
        ("disk", "DeviceIoControl(h, 1, 0, 0, 0, 0, &n, 0);", ["DeviceIoControl"]),
        ("app", "ok = ::DeviceIoControl (h);", ["DeviceIoControl"]),
        ("foundation", "auto f = &GetLogicalDrives;", ["GetLogicalDrives"]),
        ("disk", "Table t = {::ReadFile, ::WriteFile};", ["ReadFile", "WriteFile"]),
        ("disk", "x = CM_Get_Parent(&p, d, 0);", ["CM_Get_Parent"]),
        ("disk", "DeviceBinding.DeviceIoControl(h); b->CM_Get_Parent(1); t.ReadFile(h);", []),
        ("disk", "// DeviceIoControl(h)\n/* GetDriveTypeA(r) */ s = \"CreateFileA(\";", []),
        ("disk", "BOOL(WINAPI *DeviceIoControl)(HANDLE, DWORD);", []),
        ("disk", "Bind(m, \"CM_Get_Parent\", getParent);", []),
        ("foundation", "HANDLE h = CreateFileA(p, 0, 0, 0, 3, 0, 0); ReadFile(h);", []),
        ("app", "HANDLE h = CreateFileA(p);\nReadFile(h, b, n, &got, 0);", [(1, "CreateFileA")]),
        ("disk", "int MyDeviceIoControlHelper(int);", []),
    ]
    failures = 0
    for folder, text, expected in cases:
        got = offenders(text, folder)
        if expected and isinstance(expected[0], tuple):
            ok = got == expected
        else:
            ok = [name for _, name in got] == expected
        if not ok:
            failures += 1
            print(f"FAIL [{folder}] {text!r}: got {got}, expected {expected}")
    print("selftest", "failed" if failures else "passed")
    return 1 if failures else 0


def main(argv):
    if len(argv) == 2 and argv[1] == "--selftest":
        return selftest()
    if len(argv) != 2:
        print(__doc__)
        return 2
    bad = scan(argv[1])
    for line in bad:
        print(line)
    print(f"{len(bad)} direct device call(s)" if bad else "no direct device calls")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
