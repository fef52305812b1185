#!/usr/bin/env bash
# Builds small NTFS images for the record tests and dumps what the Linux NTFS tools report
# about them; also dumps the NTFS volume images of the shared fixture list when given.
# Usage: make_images.sh OUTDIR [IMAGES_TSV]
# OUTDIR/images.list gets one line per image: NAME<TAB>IMAGE; the dumps are
# NAME.m.txt (volume), NAME.i0/i5/i6.txt (system records), NAME.f<k>.txt (files, folders),
# NAME.files (the number of file dumps).
set -euo pipefail
out=$1
shared=${2:-}
export LC_ALL=C.UTF-8
mkdir -p "$out"
cd "$out"
rm -f ./*.img ./*.txt ./*.files ./*.paths images.list
mnt=$(mktemp -d)
trap 'umount "$mnt" 2>/dev/null || true; rmdir "$mnt"; rm -f "$mnt".*' EXIT

# Fills a volume: small (resident) and large files, a fragmented file, a sparse file, a
# folder with enough names to need index blocks. Through a mount when FUSE is usable,
# else (fewer shapes) with ntfscp. Writes the paths to dump, one a line, to $img.paths.
fill() {
    local img=$1 cs=$2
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
        printf '%s\n' /small.txt /gap1.bin /frag.bin /sparse.bin /Folder >"$img.paths"
    else
        echo small >"$mnt.small"
        ntfscp -q "$img" "$mnt.small" small.txt
        head -c $((cs * 5)) /dev/urandom >"$mnt.big"
        ntfscp -q "$img" "$mnt.big" big.bin
        printf '%s\n' /small.txt /big.bin >"$img.paths"
    fi
}

# Dumps the volume, records 0, 5 and 6 and every path listed in the file $3.
dump() {
    local name=$1 img=$2 paths=$3
    ntfsinfo -v -m "$img" >"$name.m.txt" 2>/dev/null
    local n
    for n in 0 5 6; do
        ntfsinfo -v -i "$n" "$img" >"$name.i$n.txt" 2>/dev/null
    done
    local p k=0
    while IFS= read -r p; do
        if ntfsinfo -v -F "$p" "$img" >"$name.f$k.txt" 2>/dev/null &&
            head -1 "$name.f$k.txt" | grep -q '^Dumping Inode'; then
            k=$((k + 1))
        else
            echo "skipped $name $p" >&2
        fi
    done <"$paths"
    rm -f "$name.f$k.txt"
    echo "$k" >"$name.files"
    printf '%s\t%s\n' "$name" "$img" >>images.list
}

make_image() {
    local name=$1 megs=$2 cs=$3
    truncate -s "${megs}M" "$name.img"
    mkntfs -q -F -f -c "$cs" "$name.img" >/dev/null 2>&1
    fill "$name.img" "$cs"
    dump "$name" "$out/$name.img" "$name.img.paths"
}

make_image small4k 16 4096
make_image large128k 64 131072

# NTFS volume images of the shared fixtures (whole volumes only: offset 0), copied so that
# no other test's mount of the original is in the way.
if [ -n "$shared" ] && [ -f "$shared" ]; then
    while IFS=$'\t' read -r name fs image offset _ _ _ manifest; do
        [ "$fs" = ntfs ] && [ "$offset" = 0 ] || continue
        cp --sparse=always "$image" "$name.img"
        awk -F'\t' '!/^#/ { print "/" $2 }' "$manifest" >"$name.paths"
        dump "$name" "$out/$name.img" "$name.paths"
    done < <(grep -v '^#' "$shared")
fi
