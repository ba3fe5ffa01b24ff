#!/usr/bin/env bash
# scripts/check-unused on a small tree: it must name exactly the header lines marked "flagged" (not a
# function called from the application or tools/, an override, a hook, an allowed one), pass once those
# are allowed, and refuse an allow-list line with no reason or one that covers nothing.
set -uo pipefail
source_dir=$1
work=$2
fixture="$source_dir/tests/data/check-unused"
check="$source_dir/scripts/check-unused"
fail() {
  echo "CheckUnusedTest: $*" >&2
  exit 1
}
# A missing prerequisite skips outside CI and fails in CI.
if ! command -v ctags >/dev/null; then
  [ -n "${CI:-}" ] && fail "ctags is missing (universal-ctags)"
  echo "CheckUnusedTest: ctags missing, skipped"
  exit 77
fi
named() { printf '%s\n' "$1" | grep -E '^  ' | sed 's/^  //'; }
fresh_copy() {
  rm -rf "$work"
  mkdir -p "$work"
  cp -r "$fixture/." "$work/"
}

output=$("$check" "$fixture")
status=$?
[ "$status" -eq 1 ] || fail "expected status 1 on the fixture, got $status: $output"
expected=$(cd "$fixture" && grep -n 'flagged$' QuorvaleKit/foundation/TextBits.h QuorvaleUnlockCore/unlock/Gate.h |
  cut -d: -f1,2)
[ "$(printf '%s\n' "$expected" | wc -l)" -eq 5 ] || fail "the fixture should mark five lines"
[ "$(named "$output" | cut -d: -f1,2)" = "$expected" ] || fail "named
$(named "$output")
expected
$expected"
printf '%s\n' "$output" | grep -q 'TextBits.h:[0-9]*: TextBits::neverCalled$' || fail "a member is named with its type"

# The flagged ones allowed, the tree passes.
fresh_copy
printf '%s\n' "onlyInTests reason" "onlyInAComment reason" "countDown reason" "TextBits::neverCalled reason" \
  "Gate::isShut reason" >>"$work/scripts/check-unused.allow"
output=$("$check" "$work")
status=$?
[ "$status" -eq 0 ] || fail "expected the allowed tree to pass, got $status: $output"

# A caller in tools/ counts: without it, its function is named.
rm "$work/tools/Tool.cpp"
output=$("$check" "$work")
status=$?
[ "$status" -eq 1 ] && [ "$(named "$output")" = "QuorvaleKit/foundation/TextBits.h:8: calledFromTools" ] ||
  fail "expected only calledFromTools once tools/ no longer calls it, got $status: $output"

# An entry with no reason is refused; so is one that covers nothing (a removed function stays listed).
fresh_copy
echo "Gate::open" >>"$work/scripts/check-unused.allow"
output=$("$check" "$work" 2>&1)
status=$?
[ "$status" -eq 2 ] && printf '%s\n' "$output" | grep -q 'needs a reason' ||
  fail "expected an entry without a reason to be refused, got $status: $output"
fresh_copy
echo "Gate::removedLongAgo it was public once" >>"$work/scripts/check-unused.allow"
output=$("$check" "$work")
status=$?
[ "$status" -eq 1 ] && named "$output" | grep -qx 'Gate::removedLongAgo' ||
  fail "expected the entry that covers nothing to be named, got $status: $output"

rm -rf "$work"
echo "CheckUnusedTest: passed"
