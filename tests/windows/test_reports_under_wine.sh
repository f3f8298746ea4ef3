#!/bin/sh
# traffic_check.exe under wine, as a Windows user runs it, on every way a
# report could be lost or a run could go on for nobody: each case a command,
# the status it must end with and what must be seen.
# Usage: test_reports_under_wine.sh WINE BIN_DIR HOLD_OPEN_EXE LACKING_DLL WORK_DIR EXPECT_PASSING_RUN
set -u
wine=$1 bin=$2 hold_open=$3 lacking_dll=$4 work=$5 expect_passing_run=$6
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failures=0
fail() { printf "FAIL: %s\n" "$*"; failures=$((failures + 1)); }
check() { "$wine" "$bin/traffic_check.exe" --rates 125 --seconds 1 "$@"; }
# A run that must pass; a busy host may fail it on its pace alone, status 1.
passing_check() { "$expect_passing_run" '125 kbit/s: [0-9]+ and [0-9]+ frames sent' -- "$wine" "$bin/traffic_check.exe" --rates 125 --seconds 1 "$@"; }
# What the run printed, its line ends as a Linux tool reads them; and its last line.
printed() { tr -d '\r' < out.txt; }
last_line() { printed | grep -v '^ *$' | tail -1; }
expect_status() {
    [ "$1" -eq "$2" ] || fail "$3: status $1, expected $2; last line: $(last_line)"
}
expect_printed() {
    printed | grep -q -- "$1" || fail "$2: '$1' not printed"
}
expect_only_files() {
    found=$(ls -A | grep -v '^out.txt$' | sort | tr '\n' ' ')
    [ "$found" = "$1" ] || fail "$2: files '$found', expected '$1'"
}

# One file named twice: Windows names ignore case and drop trailing dots and
# spaces; a folder may be spelled with its drive. Refused before the run,
# whether the file is there yet or not.
here=$("$wine" winepath -w "$work" 2>/dev/null | tr -d '\r')
for exists in no yes; do
    [ $exists = yes ] && echo old > a.json
    for junit in '.\a.json' "$here\\a.json" 'A.JSON' 'a.json.' 'a.json ' 'sub\..\a.json'; do
        check --json a.json --junit "$junit" > out.txt 2>&1
        expect_status $? 2 "--junit '$junit' (file there: $exists)"
        expect_printed "name the same file" "--junit '$junit'"
    done
    [ $exists = yes ] && { [ "$(cat a.json)" = old ] || fail "a refused run changed a.json"; }
done
rm -f a.json
PELAX_BUS_LOG=r.json check --json R.json > out.txt 2>&1
expect_status $? 2 "PELAX_BUS_LOG=r.json --json R.json"
expect_printed "--json and PELAX_BUS_LOG name the same file" "the bus log and the report"

# Device names, in any folder and with any extension, before the first rate.
for device in NUL CON nul.xml 'Aux.json' 'sub\com1.txt'; do
    check --json "$device" > out.txt 2>&1
    expect_status $? 2 "--json '$device'"
    expect_printed "is a device, not a file" "--json '$device'"
    printed | grep -q "kbit/s:" && fail "--json '$device': a rate ran first"
done

# Names beyond the ANSI code page, in a folder and at the top.
mkdir u
passing_check --json 'u\grüße.json' --junit '日本.xml' > out.txt 2>&1
expect_status $? 0 "non-ASCII report names"
grep -q '"rates"' 'u/grüße.json' 2>/dev/null || fail "u/grüße.json is not the JSON report"
grep -q '<testsuite ' '日本.xml' 2>/dev/null || fail "日本.xml is not the JUnit report"
expect_only_files "u 日本.xml " "non-ASCII report names"
[ "$(ls -A u)" = "grüße.json" ] || fail "u holds '$(ls -A u | tr '\n' ' ')'"
rm -rf u 日本.xml

# A previous report that another program holds open with delete sharing:
# the report ends as this run's, also once the holder lets it go.
echo '{"previous": true}' > held.json
"$wine" "$hold_open" held.json release > hold.txt 2>&1 &
holder=$!
for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do grep -q held hold.txt && break; sleep 0.5; done
grep -q held hold.txt || fail "the holder did not open held.json: $(cat hold.txt)"
passing_check --json held.json > out.txt 2>&1
expect_status $? 0 "a held previous report"
touch release
wait $holder
grep -q '"rates"' held.json 2>/dev/null || fail "held.json is not this run's report once its holder closed it"
expect_only_files "held.json hold.txt release " "a held previous report"
rm -f held.json hold.txt release

# Killed as wine kills it when its terminal hangs up (SIGHUP; a Windows
# console's close is caught, wine gives no event): no temporary file stays.
"$wine" "$bin/traffic_check.exe" --rates 125 --seconds 20 --json hup.json > out.txt 2>&1 &
run=$!
sleep 3
kill -HUP $run
wait $run
expect_only_files "" "a run that SIGHUP ended"

# The reader of the output gone (| head -2): the run ends after the rate
# under way, its report written, not after the sweep; status 1, as for
# output that could not be written.
started=$(date +%s)
{ "$wine" "$bin/traffic_check.exe" --rates 125,250,500 --seconds 11 --json gone.json 2> out.txt; echo $? > status.txt; } |
    head -2 > /dev/null
ended=$(date +%s)
expect_status "$(cat status.txt)" 1 "| head -2"
expect_printed "some of the output could not be written" "| head -2"
rates=$(grep -c '"kbit"' gone.json 2>/dev/null)
[ "${rates:-0}" -eq 1 ] || fail "| head -2: $rates rates in the report, expected the 1 under way ($((ended - started)) s)"
grep -q '"interrupted": true' gone.json 2>/dev/null || fail "| head -2: the report does not say interrupted"
rm -f gone.json status.txt

# A library without one of the operations: named, status 2, nothing called.
mkdir lacking && cp "$bin/traffic_check.exe" lacking/ && cp "$lacking_dll" lacking/PELAXx64.dll
"$wine" lacking/traffic_check.exe --rates 125 --seconds 1 > out.txt 2>&1
expect_status $? 2 "a library without PELAX_ReadErrorInfo"
expect_printed "the device library has no PELAX_ReadErrorInfo" "a library without PELAX_ReadErrorInfo"
rm -rf lacking

[ $failures -eq 0 ] && echo "all cases passed"
exit $((failures != 0))
