#!/usr/bin/env bash
# Copy run benchmark: the whole copy of COPYRUN_BENCH_FILES files (default 10000) of
# COPYRUN_BENCH_MIB MiB in all (default 2048; sizes 2 KiB to 8 MiB) from NTFS to NTFS on the
# simulated dock, against the host's cp -a between ntfs-3g mounts. Prints both times, their
# ratio, the metadata bytes read and written and the number of dock commands.
# Needs root, losetup, FUSE, ntfs-3g and python3. Usage: bench.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
source "$root/scripts/common.sh"
BUILD=${1:-${MORVANTIS_BUILD:-$root/build}}
build_all
trap stop_services EXIT
start_services
export MORVANTIS_SOURCE_DIR=$root MORVANTIS_BINARY_DIR=$BUILD
export COPYRUN_BENCH_FILES=${COPYRUN_BENCH_FILES:-10000} COPYRUN_BENCH_MIB=${COPYRUN_BENCH_MIB:-2048}
cd "$BUILD"
wine app/app_copyrunview_tests.exe --gtest_also_run_disabled_tests \
  --gtest_filter='*DISABLED_Benchmark'
