#!/usr/bin/env bash
# Fails when an `#include "folder/..."` in src/ crosses the layer rule:
#   platform <- core <- services (monitor, pet, sprite, cloud, companion, voice, generation, jobs) <- store
#   <- ui and views (desktop, panel, studio, settings) <- app
# Services include each other only along the links that CMakeLists.txt gives them; the OS back-ends under
# platform/ are for the application object alone. Every allowed edge is listed below: a new one is a
# decision, made here and in CMakeLists.txt together.
set -euo pipefail
cd "$(dirname "$0")/.."

services_below_store="platform platform/ffmpeg platform/opencv core sprite pet cloud voice companion monitor generation jobs"
store_and_below="store $services_below_store"
os_back_ends="platform/libsecret platform/dbus platform/speech platform/multimedia platform/x11"

declare -A allowed=(
  [platform]=""
  [platform/libsecret]="platform"
  [platform/dbus]="platform"
  [platform/speech]="platform"
  [platform/x11]="platform"
  [platform/ffmpeg]="platform"
  [platform/opencv]="platform"
  [platform/heif]="platform"
  [platform/webp]="platform"
  [platform/multimedia]="platform platform/ffmpeg"
  [core]="platform"
  [sprite]="platform"
  [pet]="platform core sprite"
  [cloud]="platform core"
  [voice]="platform core cloud platform/ffmpeg"
  [companion]="platform core sprite pet cloud voice"
  [monitor]="platform core sprite pet"
  [generation]="platform core sprite pet cloud voice companion platform/ffmpeg platform/opencv"
  [jobs]="platform core sprite pet cloud voice companion generation platform/ffmpeg platform/opencv"
  [store]="$services_below_store"
  [ui]="platform core cloud companion"
  [desktop]="$store_and_below ui"
  [panel]="$store_and_below ui"
  [studio]="$store_and_below ui"
  [settings]="$store_and_below ui"
  [app]="$store_and_below ui desktop panel studio settings $os_back_ends"
  [.]="app platform"
)

# Sets `layer` to the layer folder a path inside src/ belongs to: a sub-folder of platform is a layer of its
# own. A variable rather than output, so the loop below forks no subshell per include.
layer_of() {
  local path=$1 first rest second
  first=${path%%/*}
  if [[ $first == platform && $path == */*/* ]]; then
    rest=${path#*/}
    second=${rest%%/*}
    if [[ -d src/platform/$second ]]; then
      layer="platform/$second"
      return
    fi
  fi
  layer=$first
}

violations=0
while IFS= read -r -d '' file; do
  rel=${file#src/}
  if [[ $rel == */* ]]; then
    layer_of "$rel"
    from=$layer
  else
    from=.
  fi
  if [[ -z ${allowed[$from]+set} ]]; then
    echo "$file: the folder '$from' has no entry in scripts/check-includes.sh" >&2
    violations=$((violations + 1))
    continue
  fi
  while IFS=: read -r line included; do
    [[ $included == */* ]] || continue
    layer_of "$included"
    target=$layer
    [[ -d src/${target} ]] || continue  # not one of ours
    [[ $target == "$from" ]] && continue
    if [[ " ${allowed[$from]} " != *" $target "* ]]; then
      echo "$file:$line: $from may not include \"$included\" ($target)" >&2
      violations=$((violations + 1))
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
           sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/' || true)
done < <(find src -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

if ((violations > 0)); then
  echo "check-includes: $violations include(s) cross the layer rule" >&2
  exit 1
fi
echo "check-includes: every include follows the layer rule"
