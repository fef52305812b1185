#!/usr/bin/env bash
# Test of the import check itself, then the check of every built executable.
#   run.sh CHECKER OBJDUMP DIRECT_FIXTURE SHIMMED_FIXTURE EXE...
set -u
checker=$1 objdump=$2 direct=$3 shimmed=$4
shift 4
fail=0
if python3 "$checker" "$objdump" "$direct" >/dev/null; then
  echo "FAIL: the check passed a program that imports GetTickCount64"; fail=1
fi
if ! python3 "$checker" "$objdump" "$shimmed"; then
  echo "FAIL: the shim did not keep GetTickCount64 out of the import table"; fail=1
fi
python3 "$checker" "$objdump" "$@" || fail=1
exit $fail
