#!/usr/bin/env bash
# Shows the demo window and takes a screenshot of the display into the build tree.
#   screenshot.sh DEMO_EXE OUT_DIR
set -u
exe=$1
out=$2
if [ -z "${DISPLAY:-}" ] || ! command -v import >/dev/null; then
  echo "no display or no ImageMagick: screenshot skipped"
  exit 0
fi
mkdir -p "$out"
ready="$out/demo.ready"
rm -f "$ready"
DEMO_HOLD_MS=4000 DEMO_READY="Z:$ready" WINEDEBUG=-all \
  "$(dirname "$0")/../../../scripts/wine-run" "$exe" --gtest_brief=1 &
pid=$!
for _ in $(seq 200); do
  [ -e "$ready" ] && break
  sleep 0.1
done
[ -e "$ready" ] || { echo "demo window did not come up"; wait $pid; exit 1; }
sleep 0.5
import -window root -crop 720x500+0+0 "$out/demo_screen.png"
wait $pid
rc=$?
rm -f "$ready"
exit $rc
