#!/usr/bin/env bash
# The test channel is linked into the simulated-dock build and never into the shipped program.
#   check.sh NM SHIPPED_EXE SIM_EXE
set -u
nm=$1 shipped=$2 sim=$3
pattern='InstallTestChannel|RegisterTestCommand|RegisterTestDescriber|InstallSimBuildSupport'
count() { "$nm" -C "$1" 2>/dev/null | grep -cE "$pattern"; }
fail=0
in_sim=$(count "$sim")
in_shipped=$(count "$shipped")
if [ "$in_sim" -eq 0 ]; then
  echo "FAIL: no channel symbol found in $sim: the check would prove nothing"; fail=1
fi
if [ "$in_shipped" -ne 0 ]; then
  echo "FAIL: $shipped carries the test channel:"; "$nm" -C "$shipped" | grep -E "$pattern"; fail=1
fi
if grep -q "MorvantisTestChannel\|error unknown command" "$shipped"; then
  echo "FAIL: $shipped holds the channel's texts"; fail=1
fi
[ $fail -eq 0 ] && echo "channel symbols: $in_sim in the simulated-dock build, none in the shipped program"
exit $fail
