#!/usr/bin/env bash
# Writer benchmark: a 1 TiB sparse NTFS volume with N files in one folder (made with mkntfs
# and an ntfs-3g mount), then the disabled benchmark test of app_ntfsvolume_tests over it.
# Usage (from the source tree, as root for the mount):
#   BUILD=build-x bash app/engine/tests/ntfsvolume/bench_writer.sh [N...]
set -euo pipefail
src=$(cd "$(dirname "$0")/../../../.." && pwd)
build=${BUILD:-$src/build}
work=$(mktemp -d)
mnt=$work/mnt
mkdir -p "$mnt"
trap 'umount "$mnt" 2>/dev/null || true; rm -rf "$work"' EXIT
source "$src/scripts/common.sh"
BUILD=$build
wine_env
for n in "${@:-1000 10000}"; do
    img=$work/bench.img
    rm -f "$img"
    truncate -s 1T "$img"
    mkntfs -F -Q -q -s 512 -c 4096 "$img" >/dev/null 2>&1
    ntfs-3g "$img" "$mnt"
    mkdir "$mnt/bench"
    python3 - "$mnt/bench" "$n" <<'PY'
import os, sys
folder, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    with open(os.path.join(folder, "f%06d.bin" % i), "wb") as f:
        f.write(b"x" * 100)
PY
    umount "$mnt"
    NTFS_BENCH_IMAGE=$img NTFS_BENCH_FOLDER=bench NTFS_BENCH_FILES=$n \
        wine "$BUILD/app/app_ntfsvolume_tests.exe" --gtest_also_run_disabled_tests \
        --gtest_filter="Bench.*" | grep -E "^files|Failure|Which is|Expected|rror"
    ntfsfix -n "$img" >/dev/null && echo "ntfsfix -n: clean"
done
