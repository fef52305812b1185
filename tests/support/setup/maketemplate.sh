#!/usr/bin/env bash
# Makes the template Wine prefixes of the setup scenarios once: ROOT/win32 and ROOT/win64,
# each with its user folders as real folders (a fresh prefix links them to the Linux home).
#   maketemplate.sh ROOT
set -u
root=$1
mkdir -p "$root"

make_one() {
  local arch=$1 dir=$root/$1
  [ -f "$dir/ready" ] && return 0
  rm -rf "$dir.tmp" "$dir.home"
  mkdir -p "$dir.home"
  (
    export HOME=$dir.home WINEPREFIX=$dir.tmp WINEARCH=$arch WINEDEBUG=-all
    export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
    wineboot -i >/dev/null 2>&1 </dev/null
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 </dev/null
    timeout 60 wineserver -w || wineserver -k
  )
  local link
  find "$dir.tmp/drive_c/users" -type l | while read -r link; do
    rm "$link" && mkdir "$link"
  done
  [ -f "$dir.tmp/system.reg" ] || { echo "prefix $arch was not made"; return 1; }
  rm -rf "$dir" "$dir.home"
  mv "$dir.tmp" "$dir" && touch "$dir/ready"
}

make_one win32 & a=$!
make_one win64 & b=$!
rc=0
wait $a || rc=1
wait $b || rc=1
exit $rc
