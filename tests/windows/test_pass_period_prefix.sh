#!/bin/sh
# pass_period under wine with a prefix whose name holds a quote and a shell
# command: the run measures, and nothing named in the prefix is run.
#
#   sh tests/windows/test_pass_period_prefix.sh PASS_PERIOD WINE_PREFIX WINDOWS_PROGRAM
# Exit 77 (skipped) when there is no Windows build or no pass_period.
set -eu
pass_period=$1
prefix=$2
program=$3
[ -x "$pass_period" ] && [ -f "$program" ] || { echo "no pass_period or no Windows build"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The crafted name leads to the tests' own prefix.
crafted="$work/x'; touch PWNED; '"
ln -s "$prefix" "$crafted"
cd "$work"
"$pass_period" --wine "$crafted" "$program" --seconds 1 --runs 1 | tee out.txt
grep -q '^floor (bare sleep loop)' out.txt
[ ! -e PWNED ] && [ ! -e "$work/PWNED" ] || { echo "the prefix's name was run as a command" >&2; exit 1; }
