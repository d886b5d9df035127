#!/usr/bin/env bash
# Fails when a C++ file that this checkout changes differs from what .clang-format makes of it. Changed means:
# changed since the base (ORVIK_FORMAT_BASE, else the merge base with origin/main or main), staged, unstaged or
# new and not ignored. Outside a git checkout every C++ file counts. `cmake --build build --target format`
# formats them all.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v clang-format >/dev/null || { echo "check-format: clang-format is not installed" >&2; exit 1; }

is_cpp() { case "$1" in *.cpp | *.h) return 0 ;; *) return 1 ;; esac; }

files=()
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  base=${ORVIK_FORMAT_BASE:-}
  if [ -z "$base" ]; then
    for ref in origin/main main; do
      if git rev-parse --verify -q "$ref^{commit}" >/dev/null; then
        base=$(git merge-base HEAD "$ref")
        break
      fi
    done
  fi
  while IFS= read -r f; do
    if [ -f "$f" ] && is_cpp "$f"; then files+=("$f"); fi
  done < <({
    [ -n "$base" ] && git diff --name-only --diff-filter=d "$base"
    git diff --name-only --diff-filter=d HEAD
    git ls-files --others --exclude-standard
  } | sort -u)
else
  while IFS= read -r f; do files+=("$f"); done < <(find src tests bench resources -name '*.cpp' -o -name '*.h' | sort)
fi

[ ${#files[@]} -eq 0 ] && exit 0
unformatted=()
for f in "${files[@]}"; do
  if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then
    unformatted+=("$f")
  fi
done
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "check-format: not formatted by .clang-format (run: cmake --build build --target format):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
