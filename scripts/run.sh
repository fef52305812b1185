#!/usr/bin/env bash
# Builds the programs and runs the main program (Morvantis-sim.exe) on the simulated two-bay
# demo dock, whose volumes also appear as drive letters (file views) so that a copy works end
# to end. On a display the window shows there until it is closed; without one the copy runs
# as a demo under Xvfb: screenshots of the selector with the plan, the progress page and the
# result page and the saved report are left in the build tree, and their paths printed.
set -euo pipefail
source "$(dirname "$0")/common.sh"
install_packages
build_all
main_exe=$BUILD/app/ui/Morvantis-sim.exe
channel=$BUILD/tests/channel.exe
run=$BUILD/run
demo=$BUILD/simdemo
[ -f "$demo/bay1.img" ] && [ -f "$demo/bay2.img" ] || bash "$ROOT/sim/demo/make_demo_images.sh" "$demo"
mkdir -p "$run/data" "$run/views" "$BUILD/screenshots"

# The demo description with the images of the build tree and the file views on.
sed -e "s|^image=bay\([12]\)\.img|image=$demo/bay\1.img\nfile_view=1|" \
    -e "s|^strict=1|strict=1\nview_root=$run/views\nview_helper=$ROOT/sim/fileview.sh|" \
    "$ROOT/sim/demo/demo_dock.ini" >"$run/dock.ini"

# Mounts and loop devices that a program ended from outside may have left behind.
release_views() {
  local m dev
  for m in $(findmnt -rn -o TARGET 2>/dev/null | grep "^$run/views" || true); do
    umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true
  done
  for dev in $(losetup -j "$demo/bay1.img" -O NAME -n 2>/dev/null) $(losetup -j "$demo/bay2.img" -O NAME -n 2>/dev/null); do
    losetup -d "$dev" 2>/dev/null || true
  done
}

program_pid=
finish() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  stop_services
  release_views
}
trap finish EXIT

had_display=${DISPLAY:-}
start_services
export MORVANTIS_SIM_DOCK="Z:$run/dock.ini" MORVANTIS_DATA_ROOT="Z:$run/data"

if [ -n "$had_display" ]; then
  echo "Morvantis-sim.exe on the demo dock (bay 1: E:, the source; bay 2: F:, the target)."
  wine "$main_exe"
  exit 0
fi

# Without a display: the copy as a demo. Morvantis-sim.exe on copies of the demo images plans
# Documents, Music and numbers.txt from bay 1 onto bay 2 by drag and drop, copies them, saves
# the report and quits (tests/acceptance/demo/demo_test.cpp, driven through the test channel).
shots=$BUILD/screenshots
rm -f "$shots"/demo-*.png "$shots/demo-report.txt"
if MORVANTIS_SOURCE_DIR=$ROOT MORVANTIS_BINARY_DIR=$BUILD \
   timeout 300 wine "$BUILD/tests/acceptance/acceptance_demo_tests.exe" --gtest_brief=1 </dev/null; then
  echo "The demo copied Documents, Music and numbers.txt from E: (FAT32) to F: (NTFS)."
else
  echo "The demo failed (see above)." >&2
fi
for f in demo-selector.png demo-progress.png demo-result.png demo-report.txt; do
  [ -f "$shots/$f" ] && echo "  $shots/$f"
done
[ -f "$shots/demo-report.txt" ]
