#!/usr/bin/env bash
# Fails when any C++ file of the tree differs from what .clang-format makes of it. The whole tree is checked,
# not just a change: in CI's fresh clone there is no change to compare against, and a full pass takes seconds.
# Files are those git tracks plus new ones it does not ignore; outside a git checkout, every C++ file.
# `cmake --build build --target format` formats them all.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v clang-format >/dev/null || { echo "check-format: clang-format is not installed" >&2; exit 1; }

list_files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h'
  else
    find src tests bench resources tools -name '*.cpp' -o -name '*.h' 2>/dev/null
  fi
}

# Batches spread over the cores; clang-format names each file it would change in its "file:line:col: error" lines.
status=0
out=$(list_files | sort -u | while IFS= read -r f; do [ -f "$f" ] && printf '%s\0' "$f"; done |
  xargs -0 -r -P "$(nproc)" -n 25 clang-format --dry-run --Werror 2>&1 >/dev/null) || status=$?
[ "$status" -eq 0 ] && exit 0
unformatted=$(printf '%s\n' "$out" | sed -n 's/^\(.*\.\(cpp\|h\)\):[0-9]*:[0-9]*: error:.*/\1/p' | sort -u)
if [ -z "$unformatted" ]; then
  echo "check-format: clang-format failed:" >&2
  printf '%s\n' "$out" | head -20 >&2
  exit 1
fi
echo "check-format: not formatted by .clang-format (run: cmake --build build --target format):" >&2
printf '%s\n' "$unformatted" | sed 's/^/  /' >&2
exit 1
