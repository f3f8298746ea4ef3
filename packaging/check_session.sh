#!/bin/sh
# Runs an operator session on PROGRAM with the keys from a pipe (both
# channels at 1000 kbit/s, sending on for two seconds, off, e) and checks it:
# status 0, sending started and stopped, every frame sent was received, and
# the board report names WANTED (the device library that was loaded).
#
#   sh packaging/check_session.sh PROGRAM [WANTED]
set -u
program=$1
wanted=${2:-Virtual CAN bus}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
(printf '1000\n1\n1000\n1\n\n'; sleep 2; printf '\n'; sleep 1; printf 'e') | "$program" > "$out" 2>&1
status=$?
fail() { echo "check_session: $program: $1" >&2; tail -n 40 "$out" >&2; exit 1; }
[ "$status" -eq 0 ] || fail "exit status $status"
grep -q "str_hw_Type:$wanted" "$out" || fail "the board report does not name '$wanted'"
grep -q '^Started\.\.\.$' "$out" || fail "sending never started"
grep -q '^Stopped\.\.\.$' "$out" || fail "sending never stopped"
# The counters of the last status block before the device was closed.
awk -F: '
  /^the can channel and device is closed/ { exit }
  /^test_recv_count1:/ { r1 = $2 } /^test_recv_count2:/ { r2 = $2 }
  /^test_send_count3:/ { s3 = $2 } /^test_send_count4:/ { s4 = $2 }
  END {
    if (s3 + 0 == 0 || r1 != s4 || r2 != s3) { printf "counters %s %s %s %s\n", r1, r2, s3, s4; exit 1 }
    printf "check_session: %d frames each way, all received\n", s3
  }' "$out" || fail "not every frame sent was received"
