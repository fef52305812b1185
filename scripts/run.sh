#!/usr/bin/env bash
# Builds the programs and runs the main program on the simulated two-bay dock.
set -euo pipefail
source "$(dirname "$0")/common.sh"
install_packages
build_all
main_exe=$(find "$BUILD" -name 'Morvantis-sim.exe' -print -quit)
if [ -z "$main_exe" ]; then
  echo
  echo "The main program is not built yet. What exists so far:"
  find "$BUILD" -name '*.exe' -not -path '*/wineprefix/*' -printf '  %P\n' | sort
  echo "Run scripts/test.sh to test it."
  exit 0
fi
trap stop_services EXIT
start_services
wine "$main_exe"
