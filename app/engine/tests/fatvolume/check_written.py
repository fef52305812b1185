#!/usr/bin/env python3
"""Judges the FAT images the writer tests wrote: the file-system checker and every file
against the expected manifest (exactly), writes only inside the allowed regions, and every
FAT copy equal to the first. Passed images are removed; failed ones stay for a look."""

import os
import struct
import sys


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
        copies = fat_copies_equal(image)
        if not copies:
            print("FAIL %s FAT copies differ" % name)
        if ok and not bad and copies:
            print("PASS %s" % name)
            os.remove(image)
        else:
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
