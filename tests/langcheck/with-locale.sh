#!/usr/bin/env bash
# Runs a command under a Unix locale built into a private folder.
#   with-locale.sh LOCALE_DIR ll_CC command args...
# Exits 77 (skipped) when the locale cannot be built on this machine.
set -u
dir=$1 locale=$2
shift 2
if [ ! -d "$dir/$locale.UTF-8" ]; then
  mkdir -p "$dir"
  if ! localedef -i "$locale" -f UTF-8 "$dir/$locale.UTF-8" >/dev/null 2>&1; then
    echo "locale $locale cannot be built here (localedef and the locale sources are needed)"
    exit 77
  fi
fi
exec env LOCPATH="$dir" LC_ALL="$locale.UTF-8" "$@"
