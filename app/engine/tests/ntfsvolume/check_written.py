#!/usr/bin/env python3
"""Judges the NTFS volumes the writer tests left in OUT_DIR: every NAME.img with its
NAME.manifest.tsv passes the shared fixture checkers (ntfsfix -n, ntfsresize -i -f, $MFT
against $MFTMirr, the mounted tree against the manifest). NAME.same.img files must also
equal their NAME.before.img byte for byte (refused writes leave the volume unchanged).
Usage: check_written.py SOURCE_DIR OUT_DIR"""
import glob
import os
import sys

sys.path.insert(0, os.path.join(sys.argv[1], "tests", "fixtures"))
import fixtures  # noqa: E402


def main():
    out = sys.argv[2]
    images = sorted(glob.glob(os.path.join(out, "*.img")))
    checked = 0
    failed = []
    for image in images:
        base = image[:-len(".img")]
        if base.endswith(".before"):
            continue
        if base.endswith(".same"):
            before = base[:-len(".same")] + ".before.img"
            with open(before, "rb") as a, open(image, "rb") as b:
                same = a.read() == b.read()
            print("%s unchanged: %s" % ("PASS" if same else "FAIL", os.path.basename(image)))
            checked += 1
            if not same:
                failed.append(image)
            continue
        manifest = base + ".manifest.tsv"
        ok, results = fixtures.check_image(image, 0, None,
                                           manifest if os.path.exists(manifest) else None, False)
        for check, good, text in results:
            print("%s %s: %s" % ("PASS" if good else "FAIL", check, os.path.basename(image)))
            if not good:
                print("   " + text.replace("\n", "\n   ")[:4000])
        checked += 1
        if not ok:
            failed.append(image)
    if checked == 0:
        print("FAIL no written volumes in %s" % out)
        return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
