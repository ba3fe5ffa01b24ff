#!/usr/bin/env bash
# scripts/check-threads on a small tree: it must name exactly the lines of the violating file marked
# "flagged" (not the executor, a test or the clean file), and pass the same tree without that file.
set -uo pipefail
source_dir=$1
work=$2
fixture="$source_dir/tests/data/check-threads"
check="$source_dir/scripts/check-threads"
fail() {
  echo "CheckThreadsTest: $*" >&2
  exit 1
}

output=$("$check" "$fixture")
status=$?
[ "$status" -eq 1 ] || fail "expected status 1 on the violating tree, got $status: $output"
expected=$(grep -n 'flagged$' "$fixture/QuorvaleKit/media/Violating.cpp" | cut -d: -f1 |
  sed 's|^|QuorvaleKit/media/Violating.cpp:|')
[ "$(printf '%s\n' "$expected" | wc -l)" -eq 5 ] || fail "the fixture should mark five lines"
named=$(printf '%s\n' "$output" | grep -E '^  ' | sed 's/^  //')
[ "$named" = "$expected" ] || fail "named
$named
expected
$expected"

rm -rf "$work"
mkdir -p "$work"
cp -r "$fixture/." "$work/"
rm "$work/QuorvaleKit/media/Violating.cpp"
output=$("$check" "$work")
status=$?
[ "$status" -eq 0 ] || fail "expected the clean tree to pass, got $status: $output"
rm -rf "$work"
echo "CheckThreadsTest: passed"
