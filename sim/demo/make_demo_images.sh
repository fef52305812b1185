#!/usr/bin/env bash
# Makes the demo dock's disk images with the real formatters:
#   bay1.img  source, MBR with one partition from sector 2048, filled with folders and files
#   bay2.img  target, MBR with one partition from sector 2048, freshly formatted, empty
# Usage: make_demo_images.sh [output folder] [source file system: fat32|ntfs] [target: ntfs|fat32]
# Sizes (MiB) from DEMO_SOURCE_MIB and DEMO_TARGET_MIB (default 96 and 128).
set -euo pipefail

OUT=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)}
SOURCE_FS=${2:-fat32}
TARGET_FS=${3:-ntfs}
SOURCE_MIB=${DEMO_SOURCE_MIB:-96}
TARGET_MIB=${DEMO_TARGET_MIB:-128}
START=2048   # first sector of the partition (1 MiB)

for tool in mkfs.fat mkntfs mcopy mmd ntfscp python3; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
done
mkdir -p "$OUT"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# Writes an MBR into the first sector of $1: one primary partition of type $2 from
# sector $START to the end of the disk.
write_mbr() {
  python3 - "$1" "$2" "$START" <<'PY'
import os, struct, sys
path, ptype, start = sys.argv[1], int(sys.argv[2], 16), int(sys.argv[3])
sectors = os.path.getsize(path) // 512
count = sectors - start
entry = struct.pack('<B3sB3sII', 0, b'\xfe\xff\xff', ptype, b'\xfe\xff\xff', start, count)
mbr = bytearray(512)
mbr[440:444] = struct.pack('<I', 0x4D4F5256)     # disk signature
mbr[446:462] = entry
mbr[510:512] = b'\x55\xaa'
with open(path, 'r+b') as f:
    f.write(mbr)
PY
}

# Formats a partition file $1 of $2 MiB with file system $3.
format_partition() {
  local part=$1 mib=$2 fs=$3 sectors
  rm -f "$part"
  truncate -s "$((mib - 1))M" "$part"
  sectors=$(( ($(stat -c %s "$part")) / 512 ))
  case $fs in
    fat32) mkfs.fat -F 32 -h "$START" -n DEMO -S 512 "$part" >/dev/null ;;
    ntfs)  mkntfs -q -F -f -p "$START" -H 255 -S 63 -s 512 -L DEMO "$part" "$sectors" >/dev/null 2>&1 ;;
    *) echo "unknown file system: $fs" >&2; exit 1 ;;
  esac
}

# Some content: folders, small and larger files, a long name, an empty file.
make_content() {
  local dir=$1
  mkdir -p "$dir/Documents/Reports" "$dir/Pictures" "$dir/Music"
  printf 'Quarterly report\r\n' > "$dir/Documents/Reports/report 2024.txt"
  printf 'Notes\r\n' > "$dir/Documents/notes.txt"
  : > "$dir/Documents/empty.txt"
  head -c 300000 /dev/urandom > "$dir/Pictures/holiday photo with a long name.jpg"
  head -c 5000000 /dev/urandom > "$dir/Music/track01.bin"
  seq 1 20000 > "$dir/numbers.txt"
}

fill_fat() {
  local part=$1 src=$2
  export MTOOLS_SKIP_CHECK=1
  (cd "$src" && find . -mindepth 1 -type d | sort | while read -r d; do mmd -i "$part" "::/${d#./}"; done)
  (cd "$src" && find . -type f | sort | while read -r f; do mcopy -i "$part" -m "$f" "::/${f#./}"; done)
}

# ntfscp writes files without mounting; it cannot make folders, so the NTFS source gets
# the files flattened into its root folder.
fill_ntfs() {
  local part=$1 src=$2
  (cd "$src" && find . -type f | sort | while read -r f; do
     ntfscp -f -q "$part" "$f" "$(basename "$f")" >/dev/null; done)
}

assemble() {
  local img=$1 part=$2 mib=$3 ptype=$4
  rm -f "$img"
  truncate -s "${mib}M" "$img"
  dd if="$part" of="$img" bs=1M seek=1 conv=notrunc,sparse status=none
  write_mbr "$img" "$ptype"
}

ptype_of() { [ "$1" = ntfs ] && echo 07 || echo 0C; }

make_content "$WORK/content"

format_partition "$WORK/p1" "$SOURCE_MIB" "$SOURCE_FS"
if [ "$SOURCE_FS" = fat32 ]; then fill_fat "$WORK/p1" "$WORK/content"; else fill_ntfs "$WORK/p1" "$WORK/content"; fi
assemble "$OUT/bay1.img" "$WORK/p1" "$SOURCE_MIB" "$(ptype_of "$SOURCE_FS")"

format_partition "$WORK/p2" "$TARGET_MIB" "$TARGET_FS"
assemble "$OUT/bay2.img" "$WORK/p2" "$TARGET_MIB" "$(ptype_of "$TARGET_FS")"

echo "demo images: $OUT/bay1.img ($SOURCE_FS, source), $OUT/bay2.img ($TARGET_FS, target)"
