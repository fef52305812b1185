#!/usr/bin/env bash
# Disk images of the acceptance scenarios, made and judged with the real file-system tools:
# an MBR with one partition from byte 1 MiB to the end of the disk.
#
#   diskimage.sh make    IMAGE FS MIB SECTOR [FOLDER]  formats FS (fat12|fat16|fat32|ntfs) with
#                                                      sectors of SECTOR bytes, fills in FOLDER
#   diskimage.sh check   IMAGE FS SECTOR               fsck.fat -n, or ntfsresize's check and
#                                                      ntfsfix -n for NTFS; exit code 0 when clean
#   diskimage.sh extract IMAGE FS SECTOR FOLDER        copies every file and folder out
set -euo pipefail
op=$1 image=$2 fs=$3
export MTOOLS_SKIP_CHECK=1 PATH=$PATH:/usr/sbin:/sbin

work=$(mktemp -d "$(dirname "$image")/diskimage.XXXXXX")
mnt=
cleanup() {
  if [ -n "$mnt" ] && mountpoint -q "$mnt"; then unmount_ntfs "$mnt"; fi
  rm -rf "$work"
}
trap cleanup EXIT

# umount of ntfs-3g returns before its last writes: waits for the process too.
unmount_ntfs() {
  local pid n=0
  pid=$(pgrep -f "ntfs-3g .* $1\$" | head -n 1 || true)
  umount "$1"
  while [ -n "$pid" ] && [ $n -lt 500 ] && kill -0 "$pid" 2>/dev/null; do
    n=$((n + 1))
    sleep 0.02
  done
}

# The partition as a file of its own.
part_out() {
  dd if="$image" of="$work/part" bs=1M skip=1 status=none
}

case $op in
make)
  mib=$4 sector=$5 fill=${6:-}
  start=$((1048576 / sector))
  part=$work/part
  truncate -s "$((mib - 1))M" "$part"
  count=$(($(stat -c %s "$part") / sector))
  case $fs in
    fat12) mkfs.fat -F 12 -S "$sector" -s $((4096 / sector)) -h "$start" -n ACCEPT "$part" >/dev/null; type=01 ;;
    fat16) mkfs.fat -F 16 -S "$sector" -s $((4096 / sector)) -h "$start" -n ACCEPT "$part" >/dev/null; type=06 ;;
    fat32) mkfs.fat -F 32 -S "$sector" -s 1 -h "$start" -n ACCEPT "$part" >/dev/null; type=0C ;;
    ntfs) mkntfs -Q -F -q -s "$sector" -c 4096 -p "$start" -H 255 -S 63 -L ACCEPT "$part" "$count" >/dev/null; type=07 ;;
    *) echo "unknown file system $fs" >&2; exit 2 ;;
  esac
  if [ -n "$fill" ] && [ -n "$(ls -A "$fill")" ]; then
    if [ "$fs" = ntfs ]; then
      mnt=$work/mnt
      mkdir -p "$mnt"
      ntfs-3g "$part" "$mnt"
      cp -r "$fill"/. "$mnt"/
      unmount_ntfs "$mnt"
      mnt=
    else
      mcopy -s -p -m -i "$part" "$fill"/* ::/
    fi
  fi
  rm -f "$image"
  truncate -s "${mib}M" "$image"
  dd if="$part" of="$image" bs=1M seek=1 conv=notrunc,sparse status=none
  python3 - "$image" "$type" "$start" "$count" <<'PY'
import struct, sys
path, ptype, start, count = sys.argv[1], int(sys.argv[2], 16), int(sys.argv[3]), int(sys.argv[4])
entry = struct.pack('<B3sB3sII', 0, b'\xfe\xff\xff', ptype, b'\xfe\xff\xff', start, count)
with open(path, 'r+b') as f:
    f.seek(440); f.write(struct.pack('<I', 0x41434350))
    f.seek(446); f.write(entry)
    f.seek(510); f.write(b'\x55\xaa')
PY
  ;;
check)
  part_out
  if [ "$fs" = ntfs ]; then
    ntfsresize --check --force --no-progress-bar "$work/part"
    ntfsfix -n "$work/part"
  else
    fsck.fat -n "$work/part"
  fi
  ;;
extract)
  out=$5
  mkdir -p "$out"
  part_out
  if [ "$fs" = ntfs ]; then
    mnt=$work/mnt
    mkdir -p "$mnt"
    ntfs-3g -o ro "$work/part" "$mnt"
    cp -r "$mnt"/. "$out"/
    rm -rf "$out/System Volume Information"
    unmount_ntfs "$mnt"
    mnt=
  else
    mcopy -s -p -m -i "$work/part" '::/*' "$out"/
  fi
  ;;
*)
  echo "usage: diskimage.sh make|check|extract IMAGE FS ..." >&2
  exit 2
  ;;
esac
