#!/usr/bin/env bash
# Installs what is missing, checks the include rule and the format of every C++ file, builds, and runs every
# test (CI also runs the window-less tests under the sanitizers first). Ends with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
./scripts/check-includes.sh
./scripts/check-format.sh
build=${BUILD_DIR:-build}
# CI builds from scratch on two cores and reads no debugger's symbols: without debug info a unit compiles in about
# a quarter less time. (-O1 would save more but warns of uninitialised std::optional values that -O2 proves set,
# and warnings are errors.) Both sets are passed every time, so a CI run in a developer's folder leaves nothing
# behind in its cache.
# CI also compiles the sources of each library and test folder in batches (a unity build): every header is parsed
# once per batch instead of once per file. A developer keeps one unit per file, which an edit rebuilds alone.
flags="-O2 -g -DNDEBUG"
unity=OFF
if [ -n "${CI:-}" ]; then
  flags="-O2 -DNDEBUG"
  unity=ON
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" \
  -DCMAKE_UNITY_BUILD="$unity" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
# CI (or ORVIK_SANITIZE_TESTS=1) also runs the window-less tests under AddressSanitizer and UBSan.
if [ -n "${CI:-}" ] || [ -n "${ORVIK_SANITIZE_TESTS:-}" ]; then
  ./scripts/sanitize-tests.sh
fi
cd "$build"
# Each test's own time limit is set where the tests are listed (cmake/OrvikModules.cmake).
exec ctest --output-on-failure --parallel "$(nproc)"
