#!/usr/bin/env python3
"""Builds the NTFS volumes of the writer tests with mkntfs and an ntfs-3g mount: sources
(sparse, resident, plain, in a compressed folder) and targets (plain, resident, with a named
stream, hard links, names differing only in case, an attribute list, a folder with index
blocks), on volumes of 4 KiB, 128 KiB and 2 MiB clusters.
Usage: make_writer_images.py SOURCE_DIR OUT_DIR
OUT_DIR/writer.tsv lists name, fs, image, offset, bytes, sector, cluster and manifest.
OUT_DIR/full.tsv lists, the same way, a nearly full volume (4 KiB clusters) whose free
clusters number FULL_FREE: a target of 16 clusters, sources of 8, 24 (one sparse with 24
real clusters) and 29 clusters, and a filler that takes the rest."""
import os
import random
import sys

sys.path.insert(0, os.path.join(sys.argv[1], "tests", "fixtures"))
import fixtures  # noqa: E402

VOLUMES = [
    # name, cluster, bytes
    ("writer-c4k", 4096, 32 << 20),
    ("writer-c128k", 128 << 10, 48 << 20),
    ("writer-c2m", 2 << 20, 128 << 20),
]


def fill(mnt, cluster, rng):
    def put(path, data):
        full = os.path.join(mnt, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)

    put("src/big.bin", rng.randbytes(50000))
    put("src/resident.txt", b"r" * 300)
    # Sparse: data, a hole of at least three whole clusters, data again.
    with open(os.path.join(mnt, "src/sparse.bin"), "wb") as f:
        f.write(rng.randbytes(cluster + 100))
        f.seek(6 * cluster + 50)
        f.write(rng.randbytes(cluster))
    put("tgt/plain.bin", rng.randbytes(9000))
    put("tgt/small.txt", b"s" * 100)
    put("tgt/named.bin", rng.randbytes(1000))
    os.setxattr(os.path.join(mnt, "tgt/named.bin"), "user.extra", b"stream value " * 4)
    put("tgt/link1.bin", rng.randbytes(3000))
    os.link(os.path.join(mnt, "tgt/link1.bin"), os.path.join(mnt, "tgt/link2.bin"))
    put("tgt/Case.txt", b"upper")
    put("tgt/case.txt", b"lower")
    # Enough long names of one file to move its attributes into extension records.
    put("tgt/listed.bin", rng.randbytes(5000))
    for i in range(4):
        os.link(os.path.join(mnt, "tgt/listed.bin"),
                os.path.join(mnt, "tgt/" + ("listed name %d " % i) + "x" * 200))
    # Small (resident) entries: one folder whose index needs blocks on every cluster size.
    for i in range(40):
        put("tgt/many/entry with a long name %02d.txt" % i, rng.randbytes(rng.randrange(1, 400)))
    if cluster <= 4096:
        os.makedirs(os.path.join(mnt, "packed"))
        try:
            os.setxattr(os.path.join(mnt, "packed"), "system.ntfs_attrib_be",
                        (0x10 | 0x800).to_bytes(4, "big"))
        except OSError:
            pass
        put("packed/squeezed.txt", b"compress me " * 3000)


FULL_FREE = 12


def fill_full(mnt, cluster, rng):
    """The nearly full volume's files; the filler is sized until exactly FULL_FREE clusters
    stay free."""
    def put(path, data):
        full = os.path.join(mnt, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)

    put("tgt/old.bin", rng.randbytes(16 * cluster))
    put("src/fits.bin", rng.randbytes(8 * cluster - 10))
    put("src/grows.bin", rng.randbytes(24 * cluster - 100))
    put("src/toobig.bin", rng.randbytes(29 * cluster))
    # 20 clusters of data, a hole of 8 clusters, 4 clusters of data.
    with open(os.path.join(mnt, "src/sparse.bin"), "wb") as f:
        f.write(rng.randbytes(20 * cluster))
        f.seek(28 * cluster)
        f.write(rng.randbytes(4 * cluster - 7))
    filler = os.path.join(mnt, "filler.bin")
    size = (os.statvfs(mnt).f_bfree - FULL_FREE) * cluster
    for _ in range(8):
        with open(filler, "wb") as f:
            for at in range(0, size, 1 << 20):
                f.write(b"\xA5" * min(1 << 20, size - at))
        os.sync()
        free = os.statvfs(mnt).f_bfree
        if free == FULL_FREE:
            return
        size += (free - FULL_FREE) * cluster
    raise fixtures.CheckFailed("the nearly full volume keeps %d free clusters" % free)


def build_volume(out, name, cluster, size, fill, seed):
    """Formats, fills and lists one volume; returns its writer.tsv line."""
    image = os.path.join(out, name + ".img")
    if os.path.exists(image):
        os.unlink(image)
    with open(image, "wb") as f:
        f.truncate(size)
    fixtures.run(["mkntfs", "-F", "-Q", "-q", "-L", "WRITER", "-s", "512", "-c",
                  str(cluster), image])
    with fixtures.ntfs_mount(image, read_only=False) as mnt:
        fill(mnt, cluster, random.Random(seed))
    with fixtures.ntfs_mount(image, read_only=True) as mnt:
        rows = [r for r in fixtures.manifest_of_tree(mnt) if not r[1].startswith("$")]
    manifest = os.path.join(out, name + ".manifest.tsv")
    fixtures.write_manifest(manifest, rows)
    return "\t".join([name, "ntfs", image, "0", str(size), "512", str(cluster), manifest])


def main():
    out = sys.argv[2]
    os.makedirs(out, exist_ok=True)
    lines = ["# name\tfs\timage\toffset\tvolume_bytes\tsector\tcluster\tmanifest"]
    for i, (name, cluster, size) in enumerate(VOLUMES):
        lines.append(build_volume(out, name, cluster, size, fill, 700 + i))
    with open(os.path.join(out, "writer.tsv"), "w") as f:
        f.write("\n".join(lines) + "\n")
    full = build_volume(out, "writer-full", 4096, 8 << 20, fill_full, 790)
    with open(os.path.join(out, "full.tsv"), "w") as f:
        f.write(lines[0] + "\n" + full + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
