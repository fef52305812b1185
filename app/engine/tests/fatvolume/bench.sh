#!/bin/bash
# Benchmark of the FAT writer: FAT32 volumes with 1,000 / 10,000 / 60,000 planned (empty)
# files in one folder (a FAT folder holds at most 65,536 entries), and a 1 GiB file made
# on a volume whose free space is single clusters. Prints the time of each phase.
#   MORVANTIS_BUILD=/path/to/build bash app/engine/tests/fatvolume/bench.sh [counts...]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../../../.." && pwd)
BUILD=${MORVANTIS_BUILD:-$ROOT/build}
source "$ROOT/scripts/common.sh"
OUT=$BUILD/fatvolume-bench
rm -rf "$OUT"
mkdir -p "$OUT"
counts=${*:-1000 10000 60000}
: > "$OUT/bench.tsv"
for n in $counts; do
  img=$OUT/files-$n.img
  truncate -s 1G "$img"
  mkfs.fat -F 32 -s 8 "$img" >/dev/null
  mkdir -p "$OUT/tree-$n/BIG"
  python3 -c "
import sys
for i in range($n): open('$OUT/tree-$n/BIG/F%05d.TXT' % i, 'wb').close()"
  MTOOLS_SKIP_CHECK=1 mcopy -s -m -i "$img" "$OUT/tree-$n/BIG" ::/BIG
  rm -rf "$OUT/tree-$n"
  printf 'files\t%s\t%s\t512\t4096\n' "$img" "$n" >> "$OUT/bench.tsv"
done
# 2.2 GB, 4 KiB clusters; every other cluster of the data area marked bad, so 1 GiB takes
# 262,144 single-cluster pieces.
frag=$OUT/fragmented.img
truncate -s 2200M "$frag"
mkfs.fat -F 32 -s 8 "$frag" >/dev/null
: > "$OUT/EMPTY.BIN"
MTOOLS_SKIP_CHECK=1 mcopy -i "$frag" "$OUT/EMPTY.BIN" ::/EMPTY.BIN
python3 - "$frag" <<'PY'
import struct, sys
path = sys.argv[1]
with open(path, "r+b") as f:
    boot = f.read(512)
    bps, = struct.unpack_from("<H", boot, 11)
    reserved, = struct.unpack_from("<H", boot, 14)
    fats = boot[16]
    size, = struct.unpack_from("<I", boot, 36)
    for i in range(fats):
        f.seek((reserved + i * size) * bps)
        fat = bytearray(f.read(size * bps))
        entries = len(fat) // 4
        for c in range(4, entries, 2):
            if struct.unpack_from("<I", fat, 4 * c)[0] == 0:
                struct.pack_into("<I", fat, 4 * c, 0x0FFFFFF7)
        f.seek((reserved + i * size) * bps)
        f.write(fat)
PY
printf 'fragmented\t%s\t262144\t512\t4096\n' "$frag" >> "$OUT/bench.tsv"
wine_env
start_services
trap stop_services EXIT
MORVANTIS_FAT_BENCH="Z:$OUT" wine "$BUILD/app/app_fatvolume_tests.exe" --gtest_filter='FatBench.*'
