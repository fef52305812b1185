#!/usr/bin/env python3
"""Extra FAT images for the writer tests, made with the real formatter and mtools: 64 KiB
clusters, and a one-FAT volume whose free space is scattered single clusters (fragmented
and nearly full). Writes NAME.img, NAME.manifest.tsv and extra.tsv (the columns of the
fixtures' images.tsv) into OUT_DIR."""

import os
import shutil
import subprocess
import sys
import tempfile


def main():
    src, out = sys.argv[1], sys.argv[2]
    sys.path.insert(0, os.path.join(src, "tests", "fixtures"))
    import fixtures
    os.makedirs(out, exist_ok=True)
    env = fixtures.MTOOLS_ENV
    rows = []
    with tempfile.TemporaryDirectory(dir=out) as work:
        specs = [
            ("fat12-s512-c64k-f2", ["-F", "12", "-S", "512", "-s", "128", "-f", "2"], 64 << 20, 41, False),
            ("fat16-s512-c1k-f1-scattered", ["-F", "16", "-S", "512", "-s", "2", "-f", "1"], 16 << 20, 42, True),
        ]
        for name, args, size, seed, scatter in specs:
            image, _, sector, cluster = fixtures.build_fat(out, name, args, size, 0, seed, work)
            at = "%s@@0" % image
            if scatter:
                # 300 one-cluster files, a filler over the rest, then every other file deleted.
                holes = os.path.join(work, name + "-holes")
                os.makedirs(holes)
                for i in range(300):
                    with open(os.path.join(holes, "H%03d.BIN" % i), "wb") as f:
                        f.write(bytes([i % 251]) * cluster)
                fixtures.run(["mcopy", "-s", "-m", "-i", at, holes, "::/HOLES"], env=env)
                data = bytearray(open(image, "rb").read())
                v = fixtures.FatVolume(data, 0)
                free = sum(1 for c in range(2, v.clusters + 2) if v.get(c) == 0)
                filler = os.path.join(work, "FILLER.BIN")
                with open(filler, "wb") as f:
                    f.write(b"\x5a" * ((free - 2) * cluster))
                fixtures.run(["mcopy", "-m", "-i", at, filler, "::/FILLER.BIN"], env=env)
                for i in range(0, 300, 2):
                    fixtures.run(["mdel", "-i", at, "::/HOLES/H%03d.BIN" % i], env=env)
            tree = os.path.join(work, name + "-out")
            os.makedirs(tree)
            fixtures.run(["mcopy", "-s", "-n", "-m", "-i", at, "::/*", tree + "/"], env=env)
            manifest = os.path.join(out, name + ".manifest.tsv")
            fixtures.write_manifest(manifest, fixtures.manifest_of_tree(tree))
            shutil.rmtree(tree)
            rows.append("\t".join([name, "fat", image, "0", str(size), str(sector), str(cluster),
                                   manifest]))
    with open(os.path.join(out, "extra.tsv"), "w") as f:
        f.write("# name\tfs\timage\toffset\tvolume_bytes\tsector\tcluster\tmanifest\n")
        f.write("\n".join(rows) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
