#!/usr/bin/env python3
"""Judges the FAT images the writer tests wrote: the file-system checker and every file
against the expected manifest (exactly), writes only inside the allowed regions, and every
FAT copy equal to the first; for the images times.tsv lists, the times and attributes each
target file took from its source, read back with mtools and ntfsinfo. Passed images are
removed; failed ones stay for a look."""

import datetime
import os
import re
import struct
import subprocess
import sys
import zoneinfo

UTC = datetime.timezone.utc
# The zone the writer tests run in (their TZ), one with daylight saving time.
ZONE = zoneinfo.ZoneInfo("Europe/Berlin")


def fat_times(fixtures, image, name):
    """Attributes (read-only, hidden, system, archive) and the creation, last write and last
    access times (local, as the entry holds them; access at midnight) of a root file, from
    its entry, checked against what mtools lists."""
    env = fixtures.MTOOLS_ENV
    data = open(image, "rb").read()
    base, ext = name.upper().split(".")
    key = (base.ljust(8) + ext.ljust(3)).encode()
    entry = [data[o:o + 32] for o, short, _, _ in fixtures.FatVolume(data, 0).root_files() if short == key][0]

    def local(date, time=0, ten=0):
        return datetime.datetime((date >> 9) + 1980, date >> 5 & 15, date & 31, time >> 11, time >> 5 & 63,
                                 (time & 31) * 2 + ten // 100, ten % 100 * 10000)

    ten, ctime, cdate, adate = struct.unpack_from("<BHHH", entry, 13)
    wtime, wdate = struct.unpack_from("<HH", entry, 22)
    info = {"attributes": entry[11] & 0x27, "created": local(cdate, ctime, ten), "written": local(wdate, wtime),
            "accessed": local(adate)}
    _, listed = fixtures.run(["mattrib", "-i", image, "::/" + name], env=env)
    letters = listed.split("::/")[0]
    bits = sum(bit for letter, bit in (("R", 1), ("H", 2), ("S", 4), ("A", 0x20)) if letter in letters)
    _, listing = fixtures.run(["mdir", "-a", "-i", image, "::/" + name], env=env)
    stamp = re.search(r"(\d{4})-(\d\d)-(\d\d) +(\d+):(\d\d)", listing)
    shown = datetime.datetime(*map(int, stamp.groups())) if stamp else None
    problems = []
    if bits != info["attributes"]:
        problems.append("mattrib shows %#x, the entry holds %#x" % (bits, info["attributes"]))
    if shown != info["written"].replace(second=0, microsecond=0):
        problems.append("mdir shows %s, the entry holds %s" % (shown, info["written"]))
    return info, problems


def ntfs_times(image, path):
    """Attributes and the four times (UTC) of a file's $STANDARD_INFORMATION and of its entry
    in the parent's index, with the data sizes, as ntfsinfo shows them."""
    def fields(text):
        def when(label):
            m = re.search(label + r":\s+(.+ UTC)", text)
            return datetime.datetime.strptime(m.group(1), "%a %b %d %H:%M:%S %Y UTC").replace(tzinfo=UTC)
        m = re.search(r"File attributes:\s+.*\((0x[0-9a-f]+)\)", text)
        size = re.search(r"Data Size:\s+(\d+)", text)
        return {"created": when("File Creation Time"), "written": when("File Altered Time"),
                "changed": when("MFT Changed Time"), "accessed": when("Last Accessed Time"),
                "attributes": int(m.group(1), 16), "size": int(size.group(1)) if size else None}

    record = subprocess.run(["ntfsinfo", "-v", "-F", "/" + path, image], capture_output=True, text=True).stdout
    si = fields(record.split("$STANDARD_INFORMATION")[1].split("Dumping attribute")[0])
    si["size"] = int(re.search(r"Data size:\s+(\d+)", record.split("Dumping attribute $DATA")[1]).group(1))
    parent = subprocess.run(["ntfsinfo", "-v", "-F", "/" + os.path.dirname(path), image], capture_output=True,
                            text=True).stdout
    entry = [e for e in parent.split("Entry length:") if "Filename:\t\t '%s'" % os.path.basename(path) in e]
    return si, fields(entry[0]) if entry else None


def check_times(fixtures, written, target_file, source_image, source_file):
    """Problems of one copied file's times and attributes. Between FAT's local times and
    UTC the writers apply the zone's offset of the time of the copy (as the system's own FAT
    driver does), so a FAT to FAT copy keeps the entry's fields exactly."""
    now = datetime.datetime.now(ZONE).utcoffset()
    problems = []

    def read(image, name):
        if fixtures.fs_of(image, 0) == "fat":
            info, tool = fat_times(fixtures, image, name)
            problems.extend(tool)
            return "fat", info
        si, entry = ntfs_times(image, name)
        return "ntfs", (si, entry)

    source_fs, source = read(source_image, source_file)
    target_fs, target = read(written, target_file)
    if source_fs == "fat":
        utc = {k: (source[k] - now).replace(tzinfo=UTC) for k in ("created", "written", "accessed")}
        utc["changed"] = utc["written"]
        attributes = source["attributes"]
    else:
        utc = {k: source[0][k] for k in ("created", "written", "accessed", "changed")}
        attributes = source[0]["attributes"]
    if target_fs == "fat":
        if source_fs == "fat":
            wanted = {k: source[k] for k in ("created", "written", "accessed")}
        else:
            local = {k: (utc[k] + now).replace(tzinfo=None) for k in ("created", "written", "accessed")}
            wanted = {"created": local["created"],
                      "written": local["written"].replace(second=local["written"].second // 2 * 2),
                      "accessed": local["accessed"].replace(hour=0, minute=0, second=0)}
        wanted["attributes"] = attributes & 0x27
        for key, value in wanted.items():
            if target[key] != value:
                problems.append("%s: %s, not %s" % (key, target[key], value))
        return problems
    si, entry = target
    wanted = dict(utc, attributes=attributes & (0x27 if source_fs == "fat" else 0xFFFFFFFF))
    # Times of NTFS are shown to the second, those from FAT entries can hold hundredths.
    for key, value in wanted.items():
        got = si[key]
        if key != "attributes":
            value = value.replace(microsecond=0)
        if got != value:
            problems.append("$STANDARD_INFORMATION %s: %s, not %s" % (key, got, value))
    if entry is None:
        problems.append("no entry in the parent's index")
    else:
        for key in ("created", "written", "changed", "accessed", "attributes", "size"):
            if entry[key] != si[key]:
                problems.append("index entry %s: %s, the record %s" % (key, entry[key], si[key]))
    return problems


def fat_copies_equal(path):
    with open(path, "rb") as f:
        boot = f.read(512)
        bps, = struct.unpack_from("<H", boot, 11)
        reserved, = struct.unpack_from("<H", boot, 14)
        fats = boot[16]
        size, = struct.unpack_from("<H", boot, 22)
        if size == 0:
            size, = struct.unpack_from("<I", boot, 36)
        copies = []
        for i in range(fats):
            f.seek((reserved + i * size) * bps)
            copies.append(f.read(size * bps))
    return all(c == copies[0] for c in copies)


def main():
    src, written = sys.argv[1], sys.argv[2]
    sys.path.insert(0, os.path.join(src, "tests", "fixtures"))
    import fixtures
    cases = os.path.join(written, "cases.tsv")
    lines = [l.rstrip("\n").split("\t") for l in open(cases) if l.strip() and not l.startswith("#")]
    if not lines:
        print("FAIL no written images listed in", cases)
        return 1
    times = {}
    times_list = os.path.join(written, "times.tsv")
    if os.path.exists(times_list):
        for line in open(times_list):
            if line.strip() and not line.startswith("#"):
                row = line.rstrip("\n").split("\t")
                times.setdefault(row[0], []).append(row[1:])
    failed = 0
    for image, before, manifest, regions_file in lines:
        name = os.path.basename(image)
        ok, results = fixtures.check_image(image, 0, None, manifest, True, quiet=True)
        for check, good, text in results:
            if not good:
                print("FAIL %s %s: %s" % (name, check, text))
        regions = [fixtures.parse_region(l.strip()) for l in open(regions_file) if l.strip()]
        bad = fixtures.check_regions(before, image, regions)
        for s, e in bad[:10]:
            print("FAIL %s write outside the allowed regions: bytes %d-%d" % (name, s, e))
        copies = fixtures.fs_of(image, 0) != "fat" or fat_copies_equal(image)
        if not copies:
            print("FAIL %s FAT copies differ" % name)
        kept = True
        for target_file, source_image, source_file in times.get(image, []):
            for problem in check_times(fixtures, image, target_file, source_image, source_file):
                print("FAIL %s %s from %s: %s" % (name, target_file, source_file, problem))
                kept = False
        if ok and not bad and copies and kept:
            print("PASS %s" % name)
            os.remove(image)
        else:
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
