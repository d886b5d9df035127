#!/usr/bin/env bash
# Builds the tests that need no window (support, platform, core and the services up to the store) with
# AddressSanitizer and UndefinedBehaviorSanitizer in a build folder of their own, and runs them. Optimised
# lightly and with line tables only: the build has to fit CI's budget beside the normal one.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${SANITIZE_BUILD_DIR:-build-sanitize}
folders=(support_tests platform platform_ffmpeg platform_opencv core monitor cloud companion voice generation jobs
         store)
targets=()
for f in "${folders[@]}"; do targets+=("${f}_tests"); done
labels=$(IFS='|'; echo "${folders[*]}")

# Under CI in batches, as ./test.sh builds.
unity=OFF
if [ -n "${CI:-}" ]; then
  unity=ON
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Sanitize -DCMAKE_CXX_FLAGS_SANITIZE="-O1 -g1" \
  -DORVIK_SANITIZE=address,undefined -DCMAKE_UNITY_BUILD="$unity" >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"
cd "$build"
# Leak checking stays off: Qt's and fontconfig's process-lifetime caches would drown real reports.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# With them the slow cases labelled for this run: those that feed hostile input to our own parsers.
ctest --output-on-failure --parallel "$(nproc)" -L "^(${labels}|sanitized)$"
