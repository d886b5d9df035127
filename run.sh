#!/usr/bin/env bash
# Installs what is missing, builds, and starts the app.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target orvik

# Lets the browser hand the sign-in callback (orvikpal://...) back to the app: a per-user copy of the desktop entry
# that starts this build, made the handler of the scheme. Best effort: without these tools the app still runs.
register_url_handler() {
  local entry name binary apps
  entry=$(ls resources/*.desktop 2>/dev/null | head -n 1) || true
  [ -n "$entry" ] || return 0
  name=$(basename "$entry")
  binary="$(cd "$build" && pwd)/orvik"
  case "$binary" in
    *[\"\`\$\\\|\&]*) echo "run.sh: orvikpal:// links not registered (unusual characters in $binary)" >&2; return 0 ;;
  esac
  apps=${XDG_DATA_HOME:-$HOME/.local/share}/applications
  mkdir -p "$apps" || return 0
  sed -e "s|^Exec=.*|Exec=\"$binary\" %u|" -e "s|^TryExec=.*|TryExec=$binary|" "$entry" >"$apps/$name.tmp" &&
    mv "$apps/$name.tmp" "$apps/$name" || return 0
  if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database "$apps" >/dev/null 2>&1 || true
  fi
  if command -v xdg-mime >/dev/null 2>&1; then
    xdg-mime default "$name" x-scheme-handler/orvikpal >/dev/null 2>&1 || true
  fi
}
register_url_handler || true

exec "$build/orvik" "$@"
