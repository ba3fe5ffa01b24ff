#!/usr/bin/env bash
# scripts/check-format on a small repository of its own: it must name each misformatted file once,
# however the files fall into its batches, never a formatted one, and pass once they are fixed.
set -uo pipefail
source_dir=$1
work=$2
fail() {
  echo "CheckFormatTest: $*" >&2
  exit 1
}
command -v clang-format-14 >/dev/null || { echo "CheckFormatTest: clang-format-14 missing, skipped"; exit 77; }

rm -rf "$work"
mkdir -p "$work/scripts" "$work/src"
cp "$source_dir/scripts/check-format" "$work/scripts/"
cp "$source_dir/.clang-format" "$work/"
# More files than one batch holds, two of them misformatted, one with a space in its name.
for i in $(seq 1 150); do printf 'int value%d = %d;\n' "$i" "$i" >"$work/src/good$i.cpp"; done
printf 'int  spaced   =1;\n' >"$work/src/bad one.cpp"
printf 'struct  S{int a;};\n' >"$work/src/bad2.h"
git -C "$work" init -q && git -C "$work" add -A || fail "cannot make the repository"

output=$("$work/scripts/check-format" 2>&1)
status=$?
[ "$status" -eq 1 ] || fail "expected status 1 with misformatted files, got $status: $output"
named=$(printf '%s\n' "$output" | grep -E '^  ' | sed 's/^  //' | sort)
expected=$(printf '%s\n' "src/bad one.cpp" "src/bad2.h" | sort)
[ "$named" = "$expected" ] || fail "named
$named
expected
$expected"

clang-format-14 -i "$work/src/bad one.cpp" "$work/src/bad2.h"
output=$("$work/scripts/check-format" 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "expected the formatted tree to pass, got $status: $output"
rm -rf "$work"
echo "CheckFormatTest: passed"
