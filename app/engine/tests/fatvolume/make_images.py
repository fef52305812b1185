#!/usr/bin/env python3
"""Extra FAT images for the writer tests, made with the real formatter and mtools: 64 KiB
clusters, a one-FAT volume whose free space is scattered single clusters (fragmented and
nearly full), and FAT12 and FAT16 volumes with the most clusters their width allows whose
free space and last file lie at the top cluster numbers (0xFF0-0xFF5, 0xFFF0-0xFFF5).
Writes NAME.img, NAME.manifest.tsv and extra.tsv (the columns of the fixtures' images.tsv)
into OUT_DIR."""

import os
import shutil
import subprocess
import sys
import tempfile


# The largest FAT12 and FAT16 volumes of 512-byte clusters (4084 and 65524 clusters; the
# formatter's unaligned layout), as image bytes.
TOP_SPECS = [
    ("fat12-s512-c512-top", "12", 2070 * 1024 + 512, 4084),
    ("fat16-s512-c512-top", "16", 33034 * 1024 + 512, 65524),
]
TOP_HOLE = 196  # clusters of the content's "hundred k.dat" at 512 bytes
TOP_LAST = 3    # clusters of TOP.BIN, the file on the highest cluster numbers


def build_top(fixtures, out, work, name, width, size, clusters):
    """A full-size FAT12/16 volume with the fixed content, then FILLER.BIN over the free space
    but TOP_HOLE + TOP_LAST clusters, TOP.BIN on the last TOP_LAST clusters and a free hole of
    TOP_HOLE clusters just below it (a file that was there is deleted again)."""
    env = fixtures.MTOOLS_ENV
    image = os.path.join(out, name + ".img")
    if os.path.exists(image):
        os.unlink(image)
    with open(image, "wb") as f:
        f.truncate(size)
    fixtures.run(["mkfs.fat", "-a", "-i", "1234ABCD", "-n", "FIXTURE", "-F", width, "-S", "512", "-s", "1",
                  "-f", "2", image])
    src = os.path.join(work, name)
    fixtures.write_content(src, 43, 512)
    at = "%s@@0" % image
    fixtures.run(["mcopy", "-s", "-m", "-i", at] + [os.path.join(src, n) for n in sorted(os.listdir(src))] +
                 ["::/"], env=env)
    v = fixtures.FatVolume(bytearray(open(image, "rb").read()), 0)
    if v.clusters != clusters:
        raise fixtures.CheckFailed("%s: %d clusters, not %d" % (name, v.clusters, clusters))
    free = sum(1 for c in range(2, clusters + 2) if v.get(c) == 0)

    def put(file_name, count, byte):
        path = os.path.join(work, file_name)
        with open(path, "wb") as f:
            f.write(bytes([byte]) * (count * 512))
        os.utime(path, (fixtures.FIXED_MTIME, fixtures.FIXED_MTIME))
        fixtures.run(["mcopy", "-m", "-i", at, path, "::/" + file_name], env=env)

    put("FILLER.BIN", free - TOP_HOLE - TOP_LAST, 0x5A)
    put("HOLE.BIN", TOP_HOLE, 0xA5)
    put("TOP.BIN", TOP_LAST, 0x3C)
    fixtures.run(["mdel", "-i", at, "::/HOLE.BIN"], env=env)
    v = fixtures.FatVolume(bytearray(open(image, "rb").read()), 0)
    top = clusters + 1
    free = [c for c in range(2, top + 1) if v.get(c) == 0]
    if free != list(range(top - TOP_LAST - TOP_HOLE + 1, top - TOP_LAST + 1)):
        raise fixtures.CheckFailed("%s: the free clusters are not the hole below TOP.BIN" % name)
    return image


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
        for name, width, size, clusters in TOP_SPECS:
            image = build_top(fixtures, out, work, name, width, size, clusters)
            tree = os.path.join(work, name + "-out")
            os.makedirs(tree)
            fixtures.run(["mcopy", "-s", "-n", "-m", "-i", "%s@@0" % image, "::/*", tree + "/"], env=env)
            manifest = os.path.join(out, name + ".manifest.tsv")
            fixtures.write_manifest(manifest, fixtures.manifest_of_tree(tree))
            shutil.rmtree(tree)
            rows.append("\t".join([name, "fat", image, "0", str(size), "512", "512", manifest]))
    with open(os.path.join(out, "extra.tsv"), "w") as f:
        f.write("# name\tfs\timage\toffset\tvolume_bytes\tsector\tcluster\tmanifest\n")
        f.write("\n".join(rows) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
