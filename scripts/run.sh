#!/usr/bin/env bash
# Builds the programs and runs the main program (Morvantis-sim.exe) on the simulated two-bay
# demo dock, whose volumes also appear as drive letters (file views) so that a copy works end
# to end. On a display the window shows there until it is closed; without one the program
# runs under Xvfb, a screenshot of its main window is saved into the build tree, and the
# program is ended through its own quit question.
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

wine "$main_exe" >/dev/null 2>&1 </dev/null &
program_pid=$!
title="Zelk Morvantis 2-Bays "
shot="$BUILD/screenshots/run-main.bmp"
# The selector frame is up once the page list has shown its first page.
timeout 120 wine "$channel" --title "$title" --timeout 90 wait BottomLine >/dev/null
timeout 60 wine "$channel" --title "$title" capture MainForm "Z:$shot" >/dev/null
convert "$shot" "${shot%.bmp}.png" 2>/dev/null && shot=${shot%.bmp}.png
echo "Screenshot of the main window: $shot"
# End it as a user would: close, then Yes to the quit question.
printf 'close\nwait Yes\nanswer Yes\nended\n' | timeout 60 wine "$channel" --title "$title" --timeout 30 >/dev/null
wait "$program_pid" 2>/dev/null || true
program_pid=
echo "Morvantis-sim.exe ended."
