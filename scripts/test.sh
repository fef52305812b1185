#!/usr/bin/env bash
# Builds everything and runs every test under Wine; ends with ctest's summary.
set -euo pipefail
source "$(dirname "$0")/common.sh"
install_packages
build_all
trap stop_services EXIT
start_services
cd "$BUILD"
ctest --output-on-failure -j "$(nproc)" "$@"
