#!/usr/bin/env bash
# Builds small NTFS images for the record tests and dumps what the Linux NTFS tools report
# about them. Usage: make_images.sh OUTDIR
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
rm -f ./*.img ./*.txt
mnt=$(mktemp -d)
trap 'umount "$mnt" 2>/dev/null || true; rmdir "$mnt"' EXIT

# Fills a volume: small (resident) and large files, a fragmented file, a sparse file, a
# folder with enough names to need index blocks. Through a mount when FUSE is usable,
# else (fewer shapes) with ntfscp.
fill() {
    local img=$1 cs=$2
    head -c 100 /dev/zero | tr '\0' 'a' >"$mnt.small"
    if timeout 30 ntfs-3g "$img" "$mnt" 2>/dev/null; then
        echo small >"$mnt/small.txt"
        head -c $((cs * 3)) /dev/urandom >"$mnt/frag.bin"
        sync
        head -c $((cs * 3)) /dev/urandom >"$mnt/gap1.bin"
        sync
        head -c $((cs * 4)) /dev/urandom >>"$mnt/frag.bin"
        truncate -s $((cs * 40)) "$mnt/sparse.bin"
        printf 'x' | dd of="$mnt/sparse.bin" bs=1 seek=$((cs * 20)) conv=notrunc status=none
        mkdir "$mnt/Folder"
        for i in $(seq 1 40); do echo "$i" >"$mnt/Folder/entry with a long name $i.txt"; done
        sync
        umount "$mnt"
        echo "/small.txt /gap1.bin /frag.bin /sparse.bin /Folder" >"$img.paths"
    else
        echo small >"$mnt.small"
        ntfscp -q "$img" "$mnt.small" small.txt
        head -c $((cs * 5)) /dev/urandom >"$mnt.big"
        ntfscp -q "$img" "$mnt.big" big.bin
        echo "/small.txt /big.bin" >"$img.paths"
    fi
    rm -f "$mnt.small" "$mnt.big"
}

make_image() {
    local img=$1 megs=$2 cs=$3
    truncate -s "${megs}M" "$img"
    mkntfs -q -F -f -c "$cs" "$img" >/dev/null 2>&1
    fill "$img" "$cs"
    ntfsinfo -v -m "$img" >"$img.m.txt" 2>/dev/null
    local n
    for n in 0 5 6; do
        ntfsinfo -v -i "$n" "$img" >"$img.i$n.txt" 2>/dev/null
    done
    local p k=0
    for p in $(cat "$img.paths"); do
        ntfsinfo -v -F "$p" "$img" >"$img.f$k.txt" 2>/dev/null
        k=$((k + 1))
    done
    echo "$k" >"$img.files"
}

make_image small4k.img 16 4096
make_image large128k.img 64 131072
