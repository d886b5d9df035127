#!/usr/bin/env bash
# Installs what is missing, checks the include rule and the format of every C++ file, builds, and runs every
# test. Ends with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
./scripts/check-includes.sh
./scripts/check-format.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$(nproc)"
cd "$build"
exec ctest --output-on-failure --parallel "$(nproc)" --timeout 300
