#!/usr/bin/env python3
"""Extra FAT images for the writer tests, made with the real formatter and mtools: 64 KiB
clusters, a one-FAT volume whose free space is scattered single clusters (fragmented and
nearly full), and FAT12 and FAT16 volumes with the most clusters their width allows whose
free space and last file lie at the top cluster numbers (0xFF0-0xFF5, 0xFFF0-0xFFF5).
For NTFS sources onto FAT: a FAT16 volume of 4096-byte sectors, and an NTFS volume of
4096-byte sectors (so 4 KiB file records) whose files keep their data in the record, or
have an initialized size below their size with other bytes on the disk past it.
For the times and attributes a copy keeps: a FAT16 and an NTFS volume (512-byte sectors)
whose root holds the sources summer.bin and winter.bin (times in and out of daylight
saving time in TIMES_ZONE, distinct attributes) and the targets T1.BIN and T2.BIN.
Writes NAME.img, NAME.manifest.tsv and extra.tsv (the columns of the fixtures' images.tsv)
into OUT_DIR."""

import os
import random
import shutil
import struct
import subprocess
import datetime
import zoneinfo
import sys
import tempfile


def fat_row(fixtures, out, work, name, image, size, sector, cluster):
    """Lists a FAT image's files (as mtools reads them) into NAME.manifest.tsv; returns its
    extra.tsv line."""
    tree = os.path.join(work, name + "-out")
    os.makedirs(tree)
    fixtures.run(["mcopy", "-s", "-n", "-m", "-i", "%s@@0" % image, "::/*", tree + "/"], env=fixtures.MTOOLS_ENV)
    manifest = os.path.join(out, name + ".manifest.tsv")
    fixtures.write_manifest(manifest, fixtures.manifest_of_tree(tree))
    shutil.rmtree(tree)
    return "\t".join([name, "fat", image, "0", str(size), str(sector), str(cluster), manifest])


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


# NTFS source files: (name, size, initialized size or None). The data of the first two stays
# in the 4 KiB file record; the others lie in clusters, those with an initialized size
# have it patched below their size afterwards (their bytes past it stay on the disk).
NTFS_SOURCES = [
    ("resident 1500.txt", 1500, None),
    ("resident 3000.bin", 3000, None),
    ("stale tail.bin", 3 * 4096 + 100, 5000),
    ("stale whole.bin", 2 * 4096, 0),
    ("plain.bin", 2 * 4096 + 10, None),
]


def ntfs_data_attribute(fixtures, data, name):
    """(byte offset in data of the unnamed DATA attribute of the file named name, that
    attribute) among the first 256 file records."""
    cluster, mft, size = fixtures.ntfs_layout(data)
    wanted = name.encode("utf-16-le")
    for number in range(16, 256):
        r = fixtures.ntfs_record(data, 0, number)
        if r[0:4] != b"FILE" or not struct.unpack_from("<H", r, 22)[0] & 1:
            continue
        a, found, attr = struct.unpack_from("<H", r, 20)[0], False, None
        while a + 8 <= len(r):
            kind, length = struct.unpack_from("<II", r, a)
            if kind == 0xFFFFFFFF or length == 0:
                break
            if kind == 0x30:
                value = a + struct.unpack_from("<H", r, a + 20)[0]
                found |= bytes(r[value + 66:value + 66 + 2 * r[value + 64]]) == wanted
            if kind == 0x80 and r[a + 9] == 0:
                attr = a
            a += length
        if found and attr is not None:
            return mft + number * size + attr, r[attr:attr + struct.unpack_from("<I", r, attr + 4)[0]]
    raise fixtures.CheckFailed("no file record of %s" % name)


def build_ntfs_sources(fixtures, out, name, size):
    image = os.path.join(out, name + ".img")
    if os.path.exists(image):
        os.unlink(image)
    with open(image, "wb") as f:
        f.truncate(size)
    fixtures.run(["mkntfs", "-F", "-Q", "-q", "-L", "SOURCES", "-s", "4096", "-c", "4096", image])
    rng = random.Random(47)
    with fixtures.ntfs_mount(image, read_only=False) as mnt:
        for file_name, length, _ in NTFS_SOURCES:
            with open(os.path.join(mnt, file_name), "wb") as f:
                f.write(bytes(rng.randrange(1, 256) for _ in range(length)))
    data = bytearray(open(image, "rb").read())
    for file_name, length, initialized in NTFS_SOURCES:
        at, attr = ntfs_data_attribute(fixtures, data, file_name)
        resident = attr[8] == 0
        if resident != (length <= 3000):
            raise fixtures.CheckFailed("%s: data %s" % (file_name, "resident" if resident else "in clusters"))
        if initialized is None:
            continue
        # The field must not hold one of the record's update sequence positions.
        if any(i % 512 >= 510 for i in range(at + 56, at + 64)):
            raise fixtures.CheckFailed("%s: initialized size under a fixup" % file_name)
        struct.pack_into("<Q", data, at + 56, initialized)
    with open(image, "r+b") as f:
        f.write(data)
    with fixtures.ntfs_mount(image, read_only=True) as mnt:
        rows = [r for r in fixtures.manifest_of_tree(mnt) if not r[1].startswith("$")]
    manifest = os.path.join(out, name + ".manifest.tsv")
    fixtures.write_manifest(manifest, rows)
    return "\t".join([name, "ntfs", image, "0", str(size), "4096", "4096", manifest])


TIMES_ZONE = "Europe/Berlin"
UTC = datetime.timezone.utc
# Sources: name, size, attributes (read-only 1, hidden 2, system 4, archive 0x20), then the
# creation, last write and last access times (UTC, whole seconds; FAT keeps them in local
# time: creation to 10 ms, last write to 2 s, last access as a date).
TIMES_SOURCES = [
    ("summer.bin", 5000, 0x21, datetime.datetime(2010, 7, 19, 5, 6, 7, tzinfo=UTC),
     datetime.datetime(2010, 7, 20, 1, 2, 4, tzinfo=UTC), datetime.datetime(2010, 7, 21, 10, 0, 0, tzinfo=UTC)),
    ("winter.bin", 6000, 0x06, datetime.datetime(2011, 1, 14, 23, 30, 9, tzinfo=UTC),
     datetime.datetime(2011, 1, 15, 13, 14, 16, tzinfo=UTC), datetime.datetime(2011, 1, 16, 8, 0, 0, tzinfo=UTC)),
]
TIMES_TARGETS = [("T1.BIN", 3000), ("T2.BIN", 3000)]


def fat_fields(when):
    """(date, time, 10-ms byte) of a UTC time in the zone's local time on that date."""
    local = when.astimezone(zoneinfo.ZoneInfo(TIMES_ZONE))
    date = (local.year - 1980) << 9 | local.month << 5 | local.day
    time = local.hour << 11 | local.minute << 5 | local.second // 2
    return date, time, (local.second % 2) * 100 + local.microsecond // 10000


def ntfs_time(when):
    return int((when - datetime.datetime(1601, 1, 1, tzinfo=UTC)).total_seconds()) * 10000000


def build_times(fixtures, out, work, fs):
    """The times volume of fs ("fat" or "ntfs"); returns its extra.tsv line."""
    name = "%s-s512-times" % fs
    image = os.path.join(out, name + ".img")
    if os.path.exists(image):
        os.unlink(image)
    size = 16 << 20
    with open(image, "wb") as f:
        f.truncate(size)
    rng = random.Random(48)
    src = os.path.join(work, name)
    os.makedirs(src)
    files = [(n, length) for n, length, *_ in TIMES_SOURCES] + TIMES_TARGETS
    for file_name, length in files:
        with open(os.path.join(src, file_name), "wb") as f:
            f.write(rng.randbytes(length))
    if fs == "fat":
        fixtures.run(["mkfs.fat", "-i", "1234ABCD", "-n", "TIMES", "-F", "16", "-S", "512", "-s", "4", image])
        at = "%s@@0" % image
        fixtures.run(["mcopy", "-i", at] + [os.path.join(src, n) for n, _ in files] + ["::/"],
                     env=fixtures.MTOOLS_ENV)
        data = bytearray(open(image, "rb").read())
        entries = {e[1]: e[0] for e in fixtures.FatVolume(data, 0).root_files()}
        for file_name, _, attributes, created, written, accessed in TIMES_SOURCES:
            base, ext = file_name.upper().split(".")
            o = entries[(base.ljust(8) + ext.ljust(3)).encode()]
            data[o + 11] = attributes
            date, time, ten = fat_fields(created)
            struct.pack_into("<BHH", data, o + 13, ten, time, date)
            struct.pack_into("<H", data, o + 18, fat_fields(accessed)[0])
            date, time, _ = fat_fields(written)
            struct.pack_into("<HH", data, o + 22, time, date)
        with open(image, "r+b") as f:
            f.write(data)
        return fat_row(fixtures, out, work, name, image, size, 512, 2048)
    fixtures.run(["mkntfs", "-F", "-Q", "-q", "-L", "TIMES", "-s", "512", "-c", "4096", image])
    with fixtures.ntfs_mount(image, read_only=False) as mnt:
        for file_name, _ in files:
            shutil.copyfile(os.path.join(src, file_name), os.path.join(mnt, file_name))
        for file_name, _, attributes, created, written, accessed in TIMES_SOURCES:
            path = os.path.join(mnt, file_name)
            # In this order: setting the creation time first would let the driver set the
            # others to now.
            os.utime(path, (accessed.timestamp(), written.timestamp()))
            os.setxattr(path, "system.ntfs_crtime", struct.pack("<Q", ntfs_time(created)))
            os.setxattr(path, "system.ntfs_attrib", struct.pack("<I", attributes))
    with fixtures.ntfs_mount(image, read_only=True) as mnt:
        rows = [r for r in fixtures.manifest_of_tree(mnt) if not r[1].startswith("$")]
    manifest = os.path.join(out, name + ".manifest.tsv")
    fixtures.write_manifest(manifest, rows)
    return "\t".join([name, "ntfs", image, "0", str(size), "512", "4096", manifest])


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
            rows.append(fat_row(fixtures, out, work, name, image, size, sector, cluster))
        for name, width, size, clusters in TOP_SPECS:
            image = build_top(fixtures, out, work, name, width, size, clusters)
            rows.append(fat_row(fixtures, out, work, name, image, size, 512, 512))
        # The FAT target of 4096-byte sectors, and the NTFS sources of the same sector size.
        name, size = "fat16-s4096-c4k-f2", 24 << 20
        image, _, sector, cluster = fixtures.build_fat(out, name, ["-F", "16", "-S", "4096", "-s", "1", "-f", "2"],
                                                       size, 0, 44, work)
        rows.append(fat_row(fixtures, out, work, name, image, size, sector, cluster))
        rows.append(build_ntfs_sources(fixtures, out, "ntfs-s4096-c4k-sources", 16 << 20))
        rows.append(build_times(fixtures, out, work, "fat"))
        rows.append(build_times(fixtures, out, work, "ntfs"))
    with open(os.path.join(out, "extra.tsv"), "w") as f:
        f.write("# name\tfs\timage\toffset\tvolume_bytes\tsector\tcluster\tmanifest\n")
        f.write("\n".join(rows) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
