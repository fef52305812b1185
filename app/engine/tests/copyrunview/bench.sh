#!/usr/bin/env bash
# Copy run benchmark: whole runs of large plans on the simulated dock with file views (NTFS
# to NTFS and FAT32 to FAT32), with the time of each step split into the simulation's device
# time and the program's own, the volume reads and writes, vendor commands and metadata
# bytes per copied file, a projection for a real dock next to a host copy's, and the
# targets checked. The fresh images of each plan are kept in the cache folder, so a second
# benchmark (another build) starts from the same disks.
# Needs root, losetup, FUSE, ntfs-3g, dosfstools, mtools and python3.
# Usage: bench.sh [--link MB/s] [--disk MB/s] [--rtt ms] [--plans files:MiB,...]
#                 [--kinds 7,32,32>7] [--host] [--short ms] [--cache folder] [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
link=40 disk=120 rtt=0.5 plans="1000:2048,10000:2048,50000:1024,100000:2048" kinds="7,32" host=0 short=120000
cache=""
build=""
while [ $# -gt 0 ]; do
  case "$1" in
    --link) link=$2; shift 2 ;;
    --disk) disk=$2; shift 2 ;;
    --rtt) rtt=$2; shift 2 ;;
    --plans) plans=$2; shift 2 ;;
    --kinds) kinds=$2; shift 2 ;;
    --host) host=1; shift ;;
    --short) short=$2; shift 2 ;;
    --cache) cache=$2; shift 2 ;;
    *) build=$1; shift ;;
  esac
done
source "$root/scripts/common.sh"
BUILD=${build:-${MORVANTIS_BUILD:-$root/build}}
cache=${cache:-$BUILD/copyrun-bench-cache}
mkdir -p "$cache"
build_all
trap stop_services EXIT
start_services
export MORVANTIS_SOURCE_DIR=$root MORVANTIS_BINARY_DIR=$BUILD
export COPYRUN_BENCH_PLANS=$plans COPYRUN_BENCH_KINDS=$kinds COPYRUN_BENCH_LINK_MBS=$link
export COPYRUN_BENCH_DISK_MBS=$disk COPYRUN_BENCH_RTT_MS=$rtt COPYRUN_BENCH_HOST=$host
export COPYRUN_BENCH_SHORT_MS=$short COPYRUN_BENCH_CACHE=$cache
cd "$BUILD"
wine app/app_copyrunview_tests.exe --gtest_also_run_disabled_tests --gtest_filter='Bench.DISABLED_Benchmark'
