#!/usr/bin/env bash
# Runs test suites of a scenario test program, each in its own copy of a template prefix
# (made by maketemplate.sh) with a throw-away HOME and its own wineserver, all at once.
#   prefixrun.sh TEMPLATES RUNS EXE VERIFIER STUB SUITE:ARCH...
# The programs find the verifier and the stub main program through MORVANTIS_SETUP_VERIFIER
# and MORVANTIS_SETUP_STUB. Each copy is removed afterwards; the result fails when a suite does.
set -u
templates=$1 runs=$2 exe=$3 verifier=$4 stub=$5
shift 5
mkdir -p "$runs"

# A copy of the template; the Windows folder, which no scenario writes, is hard-linked.
copy_prefix() {
  local from=$1 to=$2 entry
  mkdir -p "$to/drive_c"
  for entry in "$from"/* "$from"/.update-timestamp; do
    case $(basename "$entry") in drive_c | wineserver) ;; *) cp -a "$entry" "$to/" ;; esac
  done
  for entry in "$from"/drive_c/*; do
    if [ "$(basename "$entry")" = windows ]; then cp -al "$entry" "$to/drive_c/"; else cp -a "$entry" "$to/drive_c/"; fi
  done
  # Text files that the system may rewrite in place get copies of their own.
  find "$to/drive_c/windows" -maxdepth 1 -type f \( -name '*.ini' -o -name '*.log' \) | while read -r f; do
    cp --remove-destination "$from/drive_c/windows/$(basename "$f")" "$f"
  done
}

run_one() {
  local suite=$1 arch=$2 dir
  dir=$runs/$suite.$$
  rm -rf "$dir" "$dir.home"
  copy_prefix "$templates/$arch" "$dir"
  mkdir -p "$dir.home"
  local rc
  (
    export HOME=$dir.home WINEPREFIX=$dir WINEARCH=$arch WINEDEBUG=-all LANG=C.UTF-8
    export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
    export MORVANTIS_SETUP_VERIFIER="Z:$verifier" MORVANTIS_SETUP_STUB="Z:$stub"
    # Wine's own services start now, apart from the pipes of the scenario's programs.
    wine cmd.exe /c exit >/dev/null 2>&1 </dev/null
    timeout 240 wine "$exe" --gtest_brief=1 --gtest_filter="$suite.*" </dev/null
    rc=$?
    timeout 30 wineserver -w || wineserver -k
    exit $rc
  ) >"$dir.log" 2>&1
  rc=$?
  echo "== $suite ($arch): exit $rc"
  cat "$dir.log"
  rm -rf "$dir" "$dir.home" "$dir.log"
  return $rc
}

pids=()
for pair in "$@"; do
  run_one "${pair%%:*}" "${pair##*:}" >"$runs/${pair%%:*}.$$.out" 2>&1 &
  pids+=($!)
done
rc=0
for pid in "${pids[@]}"; do wait "$pid" || rc=1; done
for pair in "$@"; do
  cat "$runs/${pair%%:*}.$$.out"
  rm -f "$runs/${pair%%:*}.$$.out"
done
exit $rc
